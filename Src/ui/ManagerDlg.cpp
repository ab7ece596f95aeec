/*
 * Shows the patient's stages as toolbars, one bar for a stage, with buttons for the stage, its
 * analyses and the simulations that refer to it. The Tag properties of a bar and of its button
 * together name the selected item, and the info list, the Delete button and the deletion all work
 * from them. Deleting is left to the OnDelete handlers; the dialog then asks Patient what remains
 * and selects again. Patient and the handlers must be set after construction, which clears them,
 * and before showing, when the bars are laid out.
 */
#include "ManagerDlg.h"

#include "Picture.h"
#include "Point.h"
#include "ValueListEditorExtSimple.h"

#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QPushButton>
#include <QShowEvent>
#include <QToolBar>
#include <QToolButton>

namespace {

// The widths depend on each other: 15 buttons of 39 plus 2 separators of 8 make the bar's 601, and
// a margin of 8 on both sides makes 617. Change one and the others must follow.
constexpr int kClientWidth = 617;
constexpr int kMargin = 8;
constexpr int kBarWidth = 601;
// A button height of 38 leaves a gap of 7 pixels between two bars.
constexpr int kBarPitch = 45;
constexpr int kButtonWidth = 39;
constexpr int kButtonHeight = 38;
constexpr int kPictureSize = 30;
constexpr int kGridHeight = 88;
// Tag 0 is the stage, 1 to 5 are its analyses, and simulation n has tag n + 5.
constexpr int kFirstSimulationTag = 6;
constexpr int kSimulationIndexOffset = 2; // simulation tag t sits at index t + 2

const QColor kStageColour(0x00, 0x80, 0x00);
const QColor kSimulationColour(0x80, 0x00, 0x80);
const QColor kViewColour(0x2F, 0x5F, 0x9F);

// The analyses of tags 1 to 5, in the bars' order.
const std::array<const char*, 5> kAnalysisNames {"Lateral", "Frontal", "LowerArch", "UpperArch", "Articulator"};

// The tag must be 1 to 5. The array access is not range-checked, and tag 0 would reach far outside
// it.
QString AnalysisName(int tag)
{
    return QString::fromLatin1(kAnalysisNames[size_t(tag - 1)]);
}

// The analysis set of an analysis button's tag (1 to 5); null without stage or set.
IXMLPointDataPtr AnalysisOfTag(const IXMLStagePtr& stage, int tag)
{
    return stage ? stage->GetAnalysis(AnalysisName(tag)) : nullptr;
}

// A bar holds the stage at index 0, the analyses at 2 to 6 and the simulations from 8 on, with
// separators at 1 and 7.
bool IsSeparatorIndex(int index) { return index == 1 || index == 7; }

// Turns a bar index into a tag: 2 gives 1, 6 gives 5 and 8 gives 6. Separator indexes must be
// sorted out beforehand, as 7 would also give 5. ToolButtonClick holds the reverse calculation, so
// the two have to change together.
int TagOfIndex(int index)
{
    if (index == 0)
        return 0;
    return index <= 6 ? index - 1 : index - kSimulationIndexOffset;
}

// A rounded tile in the colour with a white number, for stages and simulations.
void DrawNumberTile(QPainter& p, const QColor& colour, const QString& number, bool arrow)
{
    // The inset leaves room for the outline inside the picture: the tile runs from 1.5 to 28.5 of
    // 30 pixels.
    const QRectF tile(1.5, 1.5, kPictureSize - 3, kPictureSize - 3);
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    p.drawRoundedRect(tile, 5, 5);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(arrow ? 15 : 19);
    p.setFont(font);
    p.setPen(Qt::white);
    if (!arrow) {
        p.drawText(tile, Qt::AlignCenter, number);
        return;
    }
    // A simulation looks ahead: an arrow over its number.
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(7, 9), QPointF(22, 9));
    p.drawLine(QPointF(18, 5), QPointF(22, 9));
    p.drawLine(QPointF(18, 13), QPointF(22, 9));
    p.drawText(QRectF(tile.left(), 12, tile.width(), 16), Qt::AlignCenter, number);
}

void DrawLateral(QPainter& p)
{
    // A face in profile, looking left.
    QPainterPath face;
    face.moveTo(20, 3);
    face.cubicTo(13, 3, 10, 7, 10, 11);
    face.lineTo(6, 16);
    face.lineTo(10, 17);
    face.lineTo(9, 20);
    face.lineTo(11, 21);
    face.lineTo(10, 24);
    face.cubicTo(12, 27, 16, 27, 18, 26);
    face.lineTo(20, 28);
    p.drawPath(face);
    // Qt counts arcs in sixteenths of a degree, and a negative span runs clockwise. This one
    // starts at the top and goes 200 degrees round the right side, forming the back of the head.
    p.drawArc(QRectF(14, 3, 14, 18), 90 * 16, -200 * 16);
}

void DrawFrontal(QPainter& p)
{
    p.drawEllipse(QRectF(7, 3, 16, 23));
    p.drawPoint(QPointF(12, 12));
    p.drawPoint(QPointF(18, 12));
    p.drawLine(QPointF(15, 13), QPointF(15, 17));
    // From 200 to 340 degrees lies within the lower half of the ellipse, which gives a smiling
    // mouth.
    p.drawArc(QRectF(11, 17, 8, 5), 200 * 16, 140 * 16);
}

// A dental arch of small teeth along a U, opening up (upper arch) or down (lower arch).
void DrawArch(QPainter& p, bool upper)
{
    const double cx = 15, rx = 10, ry = 15;
    const double baseY = upper ? 6 : 24;
    const double sign = upper ? 1 : -1;
    for (int i = 0; i <= 8; ++i) {
        // Nine teeth are spread evenly over half a turn. For the upper arch i = 0 lies at (5, 6),
        // i = 4 at (15, 19.5) and i = 8 at (25, 6); for the lower arch the middle tooth is at y =
        // 10.5.
        const double a = M_PI * i / 8;
        const QPointF centre(cx - rx * std::cos(a), baseY + sign * ry * std::sin(a) * 0.9);
        p.drawEllipse(centre, 2.2, 2.2);
    }
}

void DrawArticulator(QPainter& p)
{
    // Two jaws on a hinge at the back.
    p.drawLine(QPointF(5, 9), QPointF(23, 9));
    p.drawLine(QPointF(5, 21), QPointF(23, 21));
    p.drawLine(QPointF(23, 9), QPointF(23, 21));
    p.drawEllipse(QPointF(23, 15), 2.5, 2.5);
    for (int x = 7; x <= 19; x += 4) {
        p.drawRect(QRectF(x, 10, 3, 3));
        p.drawRect(QRectF(x, 17, 3, 3));
    }
}

void DrawView(QPainter& p, int tag)
{
    p.setPen(QPen(kViewColour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (tag) {
    case 1: DrawLateral(p); break;
    case 2: DrawFrontal(p); break;
    case 3: DrawArch(p, false); break;
    case 4: DrawArch(p, true); break;
    default: DrawArticulator(p); break;
    }
}

QImage Greyed(const QImage& image)
{
    // The plain ARGB format is needed because the loop sets grey and alpha separately; in the
    // premultiplied format the colour values would depend on the alpha.
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            // The grey is squeezed into the upper half of the range, so black becomes 128 and
            // white stays 255, while opacity is halved. The result looks faded on the dialog.
            const int g = 128 + qGray(line[x]) / 2;
            line[x] = qRgba(g, g, g, qAlpha(line[x]) / 2);
        }
    }
    return grey;
}

// The bars' metrics: fifteen buttons and two separators of 8 pixels fill the 601
// pixels of a bar exactly, without margins between them.
class TStageBarStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // The bars are given a fixed width of 601, so extra pixels from the application's style
        // would leave too little room for the last buttons.
        switch (metric) {
        case PM_ToolBarItemSpacing:
        case PM_ToolBarItemMargin:
        case PM_ToolBarFrameWidth:
        case PM_ToolBarHandleExtent:
            return 0;
        case PM_ToolBarSeparatorExtent:
            return 8;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

QLabel* MakeBoldLabel(QWidget* parent, const QString& name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    // No layout manages these labels and they are only moved later, so they must take their size
    // from the bold text here.
    label->adjustSize();
    return label;
}

} // namespace

// StageNo matters only for tag 0. A simulation's number comes from its tag, so tag 6 shows "1" on
// whichever bar it stands.
QPixmap ManagerButtonPicture(int Tag, int StageNo, bool Enabled)
{
    QImage image(kPictureSize, kPictureSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is used below; painting must be
        // finished by then.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        if (Tag == 0)
            DrawNumberTile(p, kStageColour, QString::number(StageNo), false);
        else if (Tag < kFirstSimulationTag)
            DrawView(p, Tag);
        else
            DrawNumberTile(p, kSimulationColour, QString::number(Tag - kFirstSimulationTag + 1), true);
    }
    return QPixmap::fromImage(Enabled ? image : Greyed(image));
}

TManagerDlg::TManagerDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ManagerDlg"));
    setWindowTitle(QStringLiteral("File Manager"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The proxy style takes the application's style as its base and is owned by the dialog.
    FBarStyle = new TStageBarStyle;
    FBarStyle->setParent(this);
    for (int bar = 1; bar <= BarCount; ++bar)
        CreateBar(bar);

    ValueList = new TValueListEditorExtSimple(this);
    ValueList->setObjectName(QStringLiteral("ValueList"));
    ValueList->setFrameShape(QFrame::NoFrame);
    ValueList->SetEditing(false);
    // The list takes the button colour as its background, so that it blends with the dialog
    // instead of looking like an input field.
    QPalette palette = ValueList->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    ValueList->setPalette(palette);
    ValueList->setColumnWidth(0, 150);
    ValueList->setColumnWidth(1, 449);

    NoInfoLabel = MakeBoldLabel(this, QStringLiteral("NoInfoLabel"), QStringLiteral("[No Info]"));
    PhotoLabel = MakeBoldLabel(this, QStringLiteral("PhotoLabel"),
                               QStringLiteral("To Delete a Photo go to the Stage Menu"));
    PhotoLabel->setStyleSheet(QStringLiteral("color: #008000"));

    ButtonDelete = new QPushButton(QStringLiteral("Delete"), this);
    ButtonDelete->setObjectName(QStringLiteral("ButtonDelete"));
    ButtonClose = new QPushButton(QStringLiteral("Close"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setDefault(true);
    connect(ButtonDelete, &QPushButton::clicked, this, [this] { ButtonDeleteClick(); });
    connect(ButtonClose, &QPushButton::clicked, this, [this] { ButtonCloseClick(); });
    // These calls come last because FormShow uses the bars, list, labels and buttons made above.
    // With Patient still null it lays out the empty dialog.
    FormCreate();
    FormShow();
}

// Builds one bar with its full set of buttons, whatever the patient holds. FormShow later decides
// which are shown and enabled, and where the bar stands.
void TManagerDlg::CreateBar(int Bar)
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("StageBar%1").arg(Bar));
    bar->setProperty("Tag", Bar);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(kPictureSize, kPictureSize));
    bar->setStyle(FBarStyle);
    bar->setStyleSheet(QStringLiteral("QToolBar { border: none; background: transparent; }"));
    StageBar[size_t(Bar - 1)] = bar;
    for (int index = 0; index < ButtonCount; ++index) {
        if (IsSeparatorIndex(index)) {
            bar->addSeparator();
            continue;
        }
        const int tag = TagOfIndex(index);
        QString hint = QStringLiteral("Stage");
        if (tag >= kFirstSimulationTag)
            hint = QStringLiteral("Simulation");
        else if (tag > 0)
            hint = AnalysisName(tag);
        QIcon icon;
        // The disabled picture is supplied as well, so the greyed look is the one from Greyed and
        // not one the style makes up.
        icon.addPixmap(ManagerButtonPicture(tag, Bar, true), QIcon::Normal);
        icon.addPixmap(ManagerButtonPicture(tag, Bar, false), QIcon::Disabled);
        QAction* action = bar->addAction(icon, hint);
        action->setCheckable(true);
        action->setToolTip(hint);
        // Stored by bar index, separators included in the count. ButtonAction can then use the
        // index directly, and the places of the separators get no action.
        FActions[size_t(Bar - 1)][size_t(index)] = action;
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
        button->setObjectName(QStringLiteral("StageBar%1Button%2").arg(Bar).arg(index));
        button->setProperty("Tag", tag);
        button->setFixedSize(kButtonWidth, kButtonHeight);
        // triggered is sent for a user's click but not for setChecked. The selection code can
        // therefore press and release buttons without calling itself again.
        connect(action, &QAction::triggered, this, [this, button] { ToolButtonClick(button); });
    }
    bar->setGeometry(kMargin, kMargin, kBarWidth, kButtonHeight);
}

void TManagerDlg::FormCreate()
{
    Patient = nullptr;
    Changes = false;
    OnDeleteStage = nullptr;
    OnDeleteAnalysis = nullptr;
    OnDeleteSimulation = nullptr;
}

void TManagerDlg::showEvent(QShowEvent* event)
{
    // A spontaneous event comes from the window system, for example when a minimised window
    // returns. Rebuilding then would throw away the user's selection.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

QAction* TManagerDlg::ButtonAction(int Bar, int Index) const
{
    if (Bar < 1 || Bar > BarCount || Index < 0 || Index >= ButtonCount)
        return nullptr;
    return FActions[size_t(Bar - 1)][size_t(Index)];
}

QToolButton* TManagerDlg::BarButton(int Bar, int Index) const
{
    QAction* action = ButtonAction(Bar, Index);
    return action ? qobject_cast<QToolButton*>(StageBar[size_t(Bar - 1)]->widgetForAction(action)) : nullptr;
}

// Returns the stage number of the button's bar, or 0 for a null button or one that is not on these
// bars. Bars count from 1, so 0 cannot be mistaken for a stage.
int TManagerDlg::BarTag(const QToolButton* Button) const
{
    const auto* bar = Button ? qobject_cast<const QToolBar*>(Button->parentWidget()) : nullptr;
    if (!bar || std::find(StageBar.begin(), StageBar.end(), bar) == StageBar.end())
        return 0;
    return bar->property("Tag").toInt();
}

// A foreign or null button gives -1, because 0 already stands for the stage button.
int TManagerDlg::ButtonTag(const QToolButton* Button) const
{
    return BarTag(Button) > 0 ? Button->property("Tag").toInt() : -1;
}

void TManagerDlg::ResetButtons()
{
    for (const auto& bar : FActions)
        for (QAction* action : bar)
            if (action)
                action->setChecked(false);
}

// Rebuilds the layout from Patient and can be run repeatedly: it releases the buttons and hides
// the bars before it shows what is there. The dialog's height follows the number of stages found.
void TManagerDlg::FormShow()
{
    Changes = false;
    ResetButtons();
    SelectedToolButton = nullptr;
    for (QToolBar* bar : StageBar)
        bar->hide();
    int n = 0;
    for (int i = 1; Patient && i <= BarCount; ++i) {
        const IXMLStagePtr stage = Patient->GetStage(i);
        if (!stage)
            continue;
        // Bars are stacked by n, not by stage number, so missing stages leave no gap. With stages
        // 1 and 3 the bars stand at y = 8 and y = 53, and the dialog is 90 + 133 = 223 pixels
        // high.
        StageBar[size_t(i - 1)]->move(kMargin, n * kBarPitch + kMargin);
        StageBar[size_t(i - 1)]->show();
        ++n;
        for (int index = 2; index <= 6; ++index)
            ButtonAction(i, index)->setEnabled(bool(AnalysisOfTag(stage, index - 1)));
        // Simulation buttons are hidden first and then shown one by one where they apply, so those
        // of an earlier layout do not linger.
        for (int index = 8; index < ButtonCount; ++index)
            ButtonAction(i, index)->setVisible(false);
        const QString no = QString::number(i);
        const IXMLSimulationsPtr simulations = Patient->Simulations();
        for (IXMLSimulationPtr simulation = simulations ? simulations->GetFirst() : nullptr; simulation;
             simulation = simulations->GetNext(simulation)) {
            const int simulationNo = simulation->No().toInt();
            // A simulation appears on the bars of both stages it refers to: number 2 with
            // references 1 and 3 shows at index 9 of bars 1 and 3. A number that is not numeric
            // turns into 0 and is passed over by the range test.
            if ((simulation->GetReference1() == no || simulation->GetReference2() == no) && simulationNo >= 1
                && simulationNo <= BarCount)
                ButtonAction(i, simulationNo + 7)->setVisible(true);
        }
    }
    const int h = n * kBarPitch;
    ValueList->setGeometry(kMargin, h + kMargin, kBarWidth, kGridHeight);
    NoInfoLabel->move(kMargin, h + kMargin);
    ButtonDelete->setGeometry(kClientWidth - 2 * (75 + kMargin), h + 100, 75, 25);
    ButtonClose->setGeometry(kClientWidth - 75 - kMargin, h + 100, 75, 25);
    PhotoLabel->move(kMargin, h + 104);
    // Disabled for the case without stages; otherwise ShowSelectionAgain presses a stage button
    // and sets it anew.
    ButtonDelete->setEnabled(false);
    setFixedSize(kClientWidth, h + 133);
    ShowSelectionAgain();
}

void TManagerDlg::ShowSelectionAgain()
{
    // The lowest stage shown is pressed; normally that is stage 1.
    QToolButton* first = nullptr;
    // isHidden tells whether the bar itself was hidden. isVisible would be false for all bars here
    // whenever the dialog is not yet on screen, as in the constructor and in showEvent.
    for (int i = 1; i <= BarCount && !first; ++i)
        if (!StageBar[size_t(i - 1)]->isHidden())
            first = BarButton(i, 0);
    if (first) {
        ToolButtonClick(first);
        ValueList->show();
        NoInfoLabel->hide();
    } else {
        ValueList->hide();
        NoInfoLabel->show();
    }
}

// Makes Sender the only selection, fills the list and decides whether Delete is offered. It is
// called for a click and also directly by ShowSelectionAgain.
void TManagerDlg::ToolButtonClick(QToolButton* Sender)
{
    const int bar = BarTag(Sender);
    if (bar == 0)
        return;
    // Releasing everything and pressing the chosen button again makes the bars act as one group.
    // It also undoes the toggle when an already pressed button is clicked.
    ResetButtons();
    SelectedToolButton = Sender;
    const int tag = ButtonTag(Sender);
    // Reverse of TagOfIndex: tag 3 gives index 4, and tag 6 gives index 8.
    const int index = tag == 0 ? 0 : tag + (tag < kFirstSimulationTag ? 1 : kSimulationIndexOffset);
    if (tag >= kFirstSimulationTag) {
        // A simulation can stand on several bars, so its button is pressed on all of them; on the
        // bars where it is hidden this has no visible effect.
        for (int i = 1; i <= BarCount; ++i)
            ButtonAction(i, index)->setChecked(true);
    } else {
        ButtonAction(bar, index)->setChecked(true);
    }
    const IXMLStagePtr stage = Patient ? Patient->GetStage(bar) : nullptr;
    bool deletable = tag >= kFirstSimulationTag;
    if (tag == 0)
        deletable = Patient && Patient->CanDeleteStage(stage);
    else if (tag < kFirstSimulationTag)
        deletable = Patient->CanDeleteAnalysis(AnalysisOfTag(stage, tag));
    ButtonDelete->setEnabled(deletable);
    ShowSelectionInfo();
}

void TManagerDlg::ShowSelectionInfo()
{
    ValueList->Initialized = false;
    ValueList->SetStrings({});
    // Without a selection the bar is 0 and the tag -1, none of the branches below applies, and the
    // list stays empty.
    const int bar = BarTag(SelectedToolButton);
    const int tag = ButtonTag(SelectedToolButton);
    const IXMLStagePtr stage = Patient ? Patient->GetStage(bar) : nullptr;
    if (tag == 0 && stage) {
        ValueList->InsertRow(QStringLiteral("Stage No"), stage->No());
        ValueList->InsertRow(QStringLiteral("Stage Type"), stage->StageType());
    } else if (tag >= 1 && tag < kFirstSimulationTag && stage) {
        const IXMLPointDataPtr analysis = AnalysisOfTag(stage, tag);
        ValueList->InsertRow(QStringLiteral("Analysis"), AnalysisName(tag));
        // Lateral and frontal analyses list an X-ray and a photo, the two arches a model, and the
        // articulator gets no picture rows.
        if (tag <= 2) {
            ShowPictureInfo(analysis);
            ShowPhotoPictureInfo(analysis);
        } else if (tag <= 4) {
            ShowModelPictureInfo(analysis);
        }
    } else if (tag >= kFirstSimulationTag && Patient) {
        if (const IXMLSimulationPtr simulation = Patient->GetSimulation(tag - kFirstSimulationTag + 1)) {
            ValueList->InsertRow(QStringLiteral("Simulation No"), simulation->No());
            ValueList->InsertRow(QStringLiteral("Simulation Type"), simulation->GetSimulationType());
            ValueList->InsertRow(QStringLiteral("Reference1"), simulation->GetReference1());
            ValueList->InsertRow(QStringLiteral("Reference2"), simulation->GetReference2());
        }
        ButtonDelete->setEnabled(true);
    }
    ValueList->Initialized = true;
}

// Adds up to two rows for one kind of picture, for example "Xray data" and "Xray image". The
// second is left out when no file name is stored.
void TManagerDlg::AddPictureRows(const IXMLPointDataPtr& Analysis, const QString& Kind, const QString& ReferenceId)
{
    if (!Analysis)
        return;
    QString data = QStringLiteral("[none]");
    // The reference point tells how the data came in: a missing point means none, an empty HwRef
    // attribute screen digitizing, a filled one hardware digitizing.
    if (Analysis->GetPointExists(ReferenceId)) {
        const IXMLPointPtr reference = Analysis->GetPoint(ReferenceId);
        data = reference->GetAttribute(QStringLiteral("HwRef")).isEmpty() ? QStringLiteral("[ScreenDigitized]")
                                                                           : QStringLiteral("[HwDigitized]");
    }
    ValueList->InsertRow(Kind + QStringLiteral(" data"), data);
    const IXMLPicturePtr picture = Analysis->GetPicture(Kind);
    if (picture && !picture->GetFilename().isEmpty())
        ValueList->InsertRow(Kind + QStringLiteral(" image"),
                             picture->GetFilename() + (picture->HasImage() ? QStringLiteral(" [Valid]")
                                                                           : QStringLiteral(" [Invalid]")));
}

void TManagerDlg::ShowPictureInfo(const IXMLPointDataPtr& Analysis)
{
    AddPictureRows(Analysis, QStringLiteral("Xray"), QStringLiteral("re1"));
}

// X-ray and photo data lie in the same analysis, so the photo's reference point has a prefixed
// name of its own.
void TManagerDlg::ShowPhotoPictureInfo(const IXMLPointDataPtr& Analysis)
{
    AddPictureRows(Analysis, QStringLiteral("Photo"), QStringLiteral("photo.re1"));
}

void TManagerDlg::ShowModelPictureInfo(const IXMLPointDataPtr& Analysis)
{
    AddPictureRows(Analysis, QStringLiteral("Model"), QStringLiteral("re1"));
}

// Calls the handler for the selected item and then looks at Patient again rather than assuming
// success. If the handler is not set or the item was kept, its button stays usable.
void TManagerDlg::ButtonDeleteClick()
{
    const int bar = BarTag(SelectedToolButton);
    const int tag = ButtonTag(SelectedToolButton);
    if (bar == 0 || !Patient)
        return;
    const IXMLStagePtr stage = Patient->GetStage(bar);
    if (tag == 0) {
        if (OnDeleteStage)
            OnDeleteStage(stage);
        // Only the visibility changes here; positions and the dialog's height are worked out in
        // FormShow.
        StageBar[size_t(bar - 1)]->setVisible(bool(Patient->GetStage(bar)));
    } else if (tag < kFirstSimulationTag) {
        if (OnDeleteAnalysis && stage)
            OnDeleteAnalysis(stage, AnalysisOfTag(stage, tag));
        ButtonAction(bar, tag + 1)->setEnabled(bool(AnalysisOfTag(stage, tag)));
    } else {
        const int no = tag - kFirstSimulationTag + 1;
        if (OnDeleteSimulation)
            OnDeleteSimulation(Patient->GetSimulation(no));
        // Once the simulation is gone its button has to vanish from all bars, since it may have
        // stood on two.
        if (!Patient->GetSimulation(no))
            for (int i = 1; i <= BarCount; ++i)
                ButtonAction(i, tag + kSimulationIndexOffset)->setVisible(false);
    }
    // The old selection is dropped before a new one is made, because its button may now be hidden
    // or disabled. Selection returns to the lowest stage still shown.
    ResetButtons();
    SelectedToolButton = nullptr;
    ButtonDelete->setEnabled(false);
    ShowSelectionAgain();
}

void TManagerDlg::ButtonCloseClick()
{
    close();
}
