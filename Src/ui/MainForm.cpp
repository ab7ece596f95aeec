#include "MainForm.h"

#include "PatientLock.h"

#include "Drawing.h"
#include "KoglJawView.h"
#include "KoglMainView.h"
#include "FileBugs.h"
#include "KalvoErrors.h"
#include "Prompter.h"
#include "StringLib.h"
#include "ValueListEditorExt.h"
#include "VariableView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// The left panel's width when its grids' keys and values fit into it; a larger font
// widens it to what they need.
constexpr int kLeftPanelWidth = 257;
constexpr int kBottomPanelHeight = 137;
// The main view keeps a lateral film whole as it starts (its middle 1 cm before and
// 4 cm below sella), with this margin on each side; the variable grid and the left
// panel get what remains. The film of a 20 x 24 cm cassette, once the reference frame
// has put sella at the origin, lies within these reaches (in 0.01 mm) of that middle
// when sella lies in about the film's middle third, as on the demo's films.
constexpr double kFilmReachX = 12200;
constexpr double kFilmReachY = 12500;
constexpr int kFilmMargin = 20;
// The stage grid's key column: never narrower than the grid's own, and leaving the
// values at least this much of the panel.
constexpr int kMinKeyColumn = 120;
constexpr int kMinValueColumn = 110;
// A value is drawn 2 pixels into its cell and keeps this much to the cell's right edge.
constexpr int kValueTextMargin = 2 + 4;
// Rows that no command writes (a file from elsewhere may hold them): their keys may be cut.
const char* const kUnwrittenKeys[] = {"BackupPoints", "BackupCalculatedPoints"};
// The levels of the stage grid whose keys are read in full: the stage's own values,
// its analyses' and ages' rows, and the pictures' rows below those.
constexpr int kKeyLevels = 3;
// The indentation of a grid row per level below the root.
constexpr int kLevelIndent = 8;

// The landmark sets whose pictures a stage loads, with their picture elements, in loading order.
struct TPictureSet {
    const char* Analysis;
    std::initializer_list<const char*> Pictures;
};
const TPictureSet kPictureSets[] = {
    {"Lateral", {"Xray", "Photo"}},
    {"Frontal", {"Xray", "Photo"}},
    {"UpperArch", {"Model"}},
    {"LowerArch", {"Model"}},
};

std::vector<IXMLStagePtr> StagesOf(const IXMLPatientPtr& patient)
{
    const IXMLStagesPtr stages = patient ? patient->Stages() : nullptr;
    return stages ? stages->ChildrenAs<IXMLStage>() : std::vector<IXMLStagePtr>();
}

std::vector<IXMLSimulationPtr> SimulationsOf(const IXMLPatientPtr& patient)
{
    const IXMLSimulationsPtr sims = patient ? patient->Simulations() : nullptr;
    return sims ? sims->ChildrenAs<IXMLSimulation>() : std::vector<IXMLSimulationPtr>();
}

QString Quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// A file dialog that closes while its name box's completion list is open leaves
// that list, a popup window of its own, over the main window, where it takes the
// next click; the list goes with its dialog.
class TFileDialogTidier : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            if (const auto* dialog = qobject_cast<QFileDialog*>(watched))
                for (const QLineEdit* box : dialog->findChildren<QLineEdit*>())
                    if (const QCompleter* completer = box->completer())
                        if (QAbstractItemView* list = completer->popup(); list && list->isVisible())
                            list->hide();
        return false;
    }
};

// The width a grid's key column needs for the rows of a schema type down to the given
// levels: the key begins 16 pixels in plus its level's indentation, a foldable one in
// bold, and keeps 4 pixels to the column's edge.
int KeyColumnWidthFor(const IXMLTypeDefPtr& type, int level, const QFontMetrics& plain, const QFontMetrics& bold)
{
    int width = 0;
    if (!type || level >= kKeyLevels)
        return width;
    for (const IXMLElementDefPtr& def : type->ElementDefs()) {
        if (std::find(std::begin(kUnwrittenKeys), std::end(kUnwrittenKeys), def->Name()) != std::end(kUnwrittenKeys))
            continue;
        const QString label = TValueListEditor::KeyLabel(def->Name());
        const IXMLTypeDefPtr child = def->DataType();
        const bool foldable = child && child->IsComplex();
        width = std::max(width, 16 + level * kLevelIndent + (foldable ? bold : plain).horizontalAdvance(label) + 4);
        if (foldable)
            width = std::max(width, KeyColumnWidthFor(child, level + 1, plain, bold));
    }
    return width;
}

int KeyColumnWidthFor(const TXMLKSchemaDoc& schema, const QStringList& types, const QFont& font)
{
    QFont boldFont = font;
    boldFont.setBold(true);
    const QFontMetrics plain(font), bold(boldFont);
    int width = 0;
    for (const QString& name : types)
        width = std::max(width, KeyColumnWidthFor(schema.FindTypeDef(name), 0, plain, bold));
    return width;
}

// The widest value of a fixed form a stage shows: its thirteen hand-wrist bone
// stages, A to I in five groups, each at the widest of those letters.
int BoneStagesTextWidth(const QFont& font)
{
    const QFontMetrics metrics(font);
    QChar widest = QLatin1Char('A');
    for (char c = 'B'; c <= 'I'; ++c)
        if (metrics.horizontalAdvance(QLatin1Char(c)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(c);
    QString text = QStringLiteral("XX-XXX-XXX-XX-XXX");
    text.replace(QLatin1Char('X'), widest);
    return metrics.horizontalAdvance(text);
}

// The width a grid needs for a key column of that width and a value of that width,
// with its vertical scroll bar shown.
int GridWidthFor(const QAbstractScrollArea& grid, int keyColumn, int value)
{
    const int scrollBar = grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid.verticalScrollBar());
    return 2 * grid.frameWidth() + keyColumn + 1 + kValueTextMargin + value + scrollBar;
}

// A grid of few rows as high as its rows, so the room below goes to the panel's other grids.
void FitHeightToRows(QTableView& grid)
{
    const int rows = std::max(1, grid.model() ? grid.model()->rowCount() : 0);
    grid.setFixedHeight(2 * grid.frameWidth() + rows * grid.verticalHeader()->defaultSectionSize());
}

// The client size the main view needs to show a lateral film whole at its start zoom.
QSize FilmViewSize(const TKOGLComponent& view)
{
    if (!(view.ScaleX > 0 && view.ScaleY > 0))
        return view.size();
    return {2 * (int(std::ceil(kFilmReachX / view.ScaleX)) + kFilmMargin),
            2 * (int(std::ceil(kFilmReachY / view.ScaleY)) + kFilmMargin)};
}

} // namespace

int RightPanelWidth(int screenWidth)
{
    return int(std::nearbyint(double(screenWidth) * 500.0 / 1920.0));
}

int LeftPanelWidth(int content, int room)
{
    return std::max(kLeftPanelWidth, std::min(content, room));
}

double DefaultZoomRatio(double zoom, int screenHeight)
{
    return screenHeight > 0 ? zoom * 1200.0 / double(screenHeight) : zoom;
}

TKalvoForm::TKalvoForm(const QStringList& arguments, QWidget* parent) : QMainWindow(parent), FArguments(arguments)
{
    Q_INIT_RESOURCE(kalvo5);
    setWindowTitle(QStringLiteral("Kalvo5"));
    setWindowIcon(QIcon(QStringLiteral(":/kalvo5/kalvo5.png")));
    TimerCommandlineParameters.setSingleShot(true);
    TimerCommandlineParameters.setInterval(1000);
    connect(&TimerCommandlineParameters, &QTimer::timeout, this, [this] {
        try {
            TimerCommandlineParametersTimer();
        } catch (const EKalvoError& e) {
            SetStatusError(e.Message());
        }
    });
    try {
        FormCreate();
    } catch (const EKalvoError& e) {
        FStartFailed = true;
        FStartError = e.Message();
        ShowError(QStringLiteral("Kalvo5 cannot start:\n") + e.Message());
    } catch (const std::exception& e) {
        FStartFailed = true;
        FStartError = QString::fromLocal8Bit(e.what());
        ShowError(QStringLiteral("Kalvo5 cannot start:\n") + FStartError);
    }
}

TKalvoForm::~TKalvoForm()
{
    // FormDestroy: the session goes first, which closes the history's log.
    if (PS && PS->Patient)
        PS->Patient->Clean();
    PS.reset();
}

// ---------------------------------------------------------------------------
// Start-up

void TKalvoForm::FormCreate()
{
    // 1. status line and flags
    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    MainSplitter = new QSplitter(Qt::Horizontal, central);
    outer->addWidget(MainSplitter, 1);
    StatusBar = new TPaintPanel(central);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    outer->addWidget(StatusBar);
    setCentralWidget(central);
    Status = new TStatusLine(StatusBar, this);
    Status->CurrentDataSet = [this]() -> EStatusDataSet {
        const IXMLPatientPtr p = Patient();
        if (!p)
            return SDNone;
        if (const IXMLSimulationsPtr sims = p->Simulations(); sims && sims->Current())
            return SDSimulation;
        if (const IXMLStagesPtr stages = p->Stages(); stages && stages->Current())
            return SDStage;
        return SDNone;
    };
    IsInitializing = true;
    Loading = false;

    // 2. command line; the user name becomes a folder name, so it must be one
    ParseCommandLine();
    if (!CL.User.isEmpty() && !IsPlainPathComponent(CL.User))
        throw EKalvoError(QStringLiteral("The user name %1 of the command line is not a plain folder name.")
                              .arg(Quoted(CL.User)));

    // 3. settings; without a home folder they would be sought at the root of the file system
    EnsureHomeFolder();
    LoadEnvironment();
    // 4.
    if (Environment->GetPropertyText(QStringLiteral("Main.Language")) == QLatin1String("EnglishUS"))
        GridDateFormat = QStringLiteral("mm-dd-yy");
    // 5. upgrade; rewritten only when it changed and the file may be written
    if (!Environment->UpdateEnvironment() && !Environment->IsProgramDefault()
        && QFileInfo(EnvironmentFilename).isWritable()) {
        try {
            XMLEnvironmentDoc->SaveToFile(EnvironmentFilename);
        } catch (const EFileError& e) {
            SetStatusWarning(QStringLiteral("The upgraded settings cannot be written: ") + e.Message());
        }
    }

    // 6. session and its history; the log lives with the user's files, never beside the executable
    PS = std::make_unique<TPatientSelector>(GetExeFolder());
    if (!UserFolder.isEmpty()) {
        const QString log = UserFolder + QStringLiteral("History.xml");
        PS->History->SetHistoryFilename(log);
        if (!PS->History->HasHistoryFile())
            SetStatusWarning(QStringLiteral("The action log %1 cannot be written; this run keeps no log of its actions.")
                                 .arg(Quoted(log)));
    }
    // 7.
    ZoomRatio = GetDefaultZoomRatio();
    // 8.
    CreateViews();
    // 12.
    InitializeSounds();
    BuildActionTable();
    RefreshToolBar();
    PS->AnalysisView = AVLateral;
    // 9.
    LoadInitializationFiles();
    // 11. the variable definition set the settings name, else the first
    const QString setName = Environment->GetPropertyText(QStringLiteral("Variable.CephalometricAnalysis"));
    VariableDefinitions = Definitions.VariableDefsSets->GetVariableDefsSet(setName);
    if (!VariableDefinitions) {
        const QString first = Definitions.VariableDefsSets->VariableDefsSetNames.value(0);
        VariableDefinitions = Definitions.VariableDefsSets->GetVariableDefsSet(first);
        SetStatusWarning(QStringLiteral("The variable definition set %1 of the settings does not exist; %2 is used")
                             .arg(Quoted(setName), Quoted(first)));
    }
    VariableView->SetVariableDefs(VariableDefinitions ? VariableDefinitions->GetVariableDefs(QStringLiteral("Lateral"))
                                                      : nullptr);
    VariableView->SetDesignation(Environment->GetPropertyText(QStringLiteral("Variable.Designation")));
    CreateVariableSetActions();
    // The commands of each unit of the window.
    ConnectFileCommands();
    ConnectViewCommands();
    ConnectDigitizingCommands();
    ConnectUndoHelpCommands();
    ConnectDataSetCommands();
    ConnectStageGrid();
    ConnectMaindataGrid();
    ConnectPrintCommand();
    ConnectToolDialogs();
    ConnectManagerCommands();
    ConnectStatisticsCommands();
    ConnectImportExportCommands();
    // 13.
    SetAnalysisView(AVLateral);
    // 14. the empty patient
    Modified = false;
    FileNewActionExecute();
    ReportRecoveryCopies();
    // 15.
    if (!OpenCommandLineFile()) {
        FNoDocument = true;
        Modified = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
    // 16.
    SetAnalysisView(AVLateral);
    BindRegimenStructures();
    ConnectViews();
    // 17.
    LoadCursors();
    // 19.
    LoadViewSwitches();
    // 21.
    InitPanelLayout();
    TimerCommandlineParameters.start();
}

void TKalvoForm::ParseCommandLine()
{
    CL = ::ParseCommandLine(FArguments);
    if (!CL.Hint.isEmpty())
        SetStatusHint(CL.Hint);
    if (!CL.User.isEmpty())
        SetStatusHint(CL.User);
}

void TKalvoForm::LoadEnvironment()
{
    const TEnvironmentLocation loc = LocateEnvironment(GetExeFolder(), CL.User);
    EnvironmentFilename = loc.FileName;
    UserFolder = loc.Folder;
    SettingsFallback = loc.Warning;
    XMLEnvironmentDoc = std::make_unique<TXMLDocument>();
    TXMLEnvironment::RegisterRoot(*XMLEnvironmentDoc);
    LoadRootedDocument(*XMLEnvironmentDoc, EnvironmentFilename, QStringLiteral("Environment"));
    Environment = XMLEnvironmentDoc->Root<IXMLEnvironment>();
    // The shipped defaults are every new user's: they are read, never written, and
    // their folders, which lie in the program's own folder, are no user's data folders.
    Environment->SetProgramDefault(!loc.Warning.isEmpty());
    if (loc.Copied && !MakeDataFolders(Environment))
        SetStatusWarning(QStringLiteral("The data folders of %1 cannot all be made").arg(Quoted(EnvironmentFilename)));
    if (!loc.Warning.isEmpty()) {
        const QString wanted = loc.Wanted.isEmpty() ? QStringLiteral("the users' settings folder")
                                                    : Quoted(loc.Wanted);
        SetStatusWarning(QStringLiteral("Your own settings cannot be used. %1\nThey belong in %2.\nThis run uses the "
                                        "program's default settings: changes to them are not kept, no action log is "
                                        "written, and the commands that need a data folder have none.")
                             .arg(loc.Warning, wanted));
    }
}

void TKalvoForm::SetStatusWarning(const QString& text)
{
    if (!FStartWarningsShown)
        StartWarnings << text;
    Status->SetStatusWarning(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

void TKalvoForm::ShowStartWarnings()
{
    if (FStartWarningsShown)
        return;
    FStartWarningsShown = true;
    if (StartWarnings.isEmpty())
        return;
    const QString text = StartWarnings.size() == 1
                             ? StartWarnings.first()
                             : QStringLiteral("The start found %1 problems:\n\n").arg(StartWarnings.size())
                                   + StartWarnings.join(QStringLiteral("\n\n"));
    Prompter().ShowMessage(MKWarning, text, {}, QStringLiteral("Kalvo5 start"));
}

QString TKalvoForm::CommandDataFolder(const QString& key, const QString& command)
{
    const QString folder = DataFolder(Environment, key);
    if (!folder.isEmpty())
        return folder;
    const QString why = Environment && Environment->IsProgramDefault()
                            ? QStringLiteral("the program runs on its default settings, whose folders would lie in "
                                             "the program's own folder.\n") + SettingsFallback
                            : QStringLiteral("the setting %1 names no folder.").arg(Quoted(key));
    ShowError(QStringLiteral("%1 needs a data folder (%2), and there is none: %3").arg(command, key, why));
    return {};
}

void TKalvoForm::LoadInitializationFiles()
{
    ::LoadInitializationFiles(Definitions, GetExeFolder());
}

double TKalvoForm::GetDefaultZoomRatio() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return DefaultZoomRatio(SettingReal(Environment, QStringLiteral("View.DefaultZoom")),
                            screen ? screen->geometry().height() : 0);
}

TPaintPanel* TKalvoForm::MakeHeading(const QString& caption, QWidget* parent)
{
    auto* heading = new TPaintPanel(parent);
    heading->SetCaption(caption);
    heading->Color = QColor(128, 128, 128);
    heading->setFixedHeight(19);
    heading->OnPaint = [](TPaintPanel* sender, QPainter& painter) {
        QFont font = sender->font();
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(sender->rect().adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, sender->Caption());
    };
    return heading;
}

template <class TView>
TView* TKalvoForm::MakeView(QWidget* parent, const QString& name)
{
    // Each view renders itself, from the shared session and drawing settings, at the default zoom.
    auto* view = new TView(parent);
    view->setObjectName(name);
    view->OnRender = [view] { view->RenderStd(); };
    view->OnRenderFast = [view] { view->RenderFast(); };
    view->PS = PS.get();
    view->DS = StandardDrawingSettings.get();
    view->SetZoomRatio(ZoomRatio);
    view->DefaultZoom = ZoomRatio;
    return view;
}

void TKalvoForm::CreateViews()
{
    StandardDrawingSettings = std::make_unique<TDrawingSettings>();

    LeftPanel = new QWidget(MainSplitter);
    LeftPanel->setObjectName(QStringLiteral("LeftPanel"));
    auto* left = new QVBoxLayout(LeftPanel);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    left->addWidget(MakeHeading(QStringLiteral("Maindata"), LeftPanel));
    Maindata = new TValueListEditorExt(LeftPanel);
    Maindata->setObjectName(QStringLiteral("Maindata"));
    Maindata->SetDateFormat(GridDateFormat);
    left->addWidget(Maindata);
    const auto fitMaindata = [this] { FitHeightToRows(*Maindata); };
    connect(Maindata->model(), &QAbstractItemModel::rowsInserted, Maindata, fitMaindata);
    connect(Maindata->model(), &QAbstractItemModel::rowsRemoved, Maindata, fitMaindata);
    connect(Maindata->model(), &QAbstractItemModel::modelReset, Maindata, fitMaindata);
    fitMaindata();
    // The data-set list and, under it, the grid of the current stage or simulation.
    auto* dataSets = new QWidget(LeftPanel);
    dataSets->setObjectName(QStringLiteral("DataSetPanel"));
    auto* dataSetLayout = new QVBoxLayout(dataSets);
    dataSetLayout->setContentsMargins(0, 0, 0, 0);
    dataSetLayout->setSpacing(0);
    ActiveDatasetCombo = new QComboBox(dataSets);
    ActiveDatasetCombo->setObjectName(QStringLiteral("ActiveDatasetCombo"));
    dataSetLayout->addWidget(ActiveDatasetCombo);
    SndValueListEditor = new TValueListEditorExt(dataSets);
    SndValueListEditor->setObjectName(QStringLiteral("SndValueListEditor"));
    SndValueListEditor->SetDateFormat(GridDateFormat);
    SndValueListEditor->hide();
    dataSetLayout->addWidget(SndValueListEditor, 1);
    left->addWidget(dataSets, 1);

    MiddleSplitter = new QSplitter(Qt::Vertical, MainSplitter);
    MiddlePanel = new QWidget(MiddleSplitter);
    MiddlePanel->setObjectName(QStringLiteral("MiddlePanel"));
    auto* middle = new QVBoxLayout(MiddlePanel);
    middle->setContentsMargins(0, 0, 0, 0);
    auto* mainView = MakeView<TKOGLMainView>(MiddlePanel, QStringLiteral("MainView"));
    mainView->OnRenderCurrent = [mainView] { mainView->RenderCurrent(); };
    MainView = mainView;
    middle->addWidget(MainView);
    BottomPanel = new QWidget(MiddleSplitter);
    BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    auto* bottom = new QVBoxLayout(BottomPanel);
    bottom->setContentsMargins(0, 0, 0, 0);
    VariableView = new TVariableView(BottomPanel);
    VariableView->setObjectName(QStringLiteral("VariableView"));
    bottom->addWidget(VariableView);
    MiddleSplitter->setStretchFactor(0, 1);
    MiddleSplitter->setStretchFactor(1, 0);

    RightPanel = new QWidget(MainSplitter);
    RightPanel->setObjectName(QStringLiteral("RightPanel"));
    auto* right = new QVBoxLayout(RightPanel);
    right->setContentsMargins(0, 0, 0, 0);
    auto* jaw = MakeView<TKOGLJawView>(RightPanel, QStringLiteral("JawView"));
    mainView->OnCurrentWorldChange = [jaw](QObject* sender, double tx, double ty, double rotation) {
        jaw->OnCurrentJawWorldChange(sender, tx, ty, rotation);
    };
    JawView = jaw;
    right->addWidget(JawView);

    MainSplitter->setStretchFactor(0, 0);
    MainSplitter->setStretchFactor(1, 1);
    MainSplitter->setStretchFactor(2, 0);
    MainSplitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: grey; }"));
    MiddleSplitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: grey; }"));
    MiddlePanel->installEventFilter(this);
    BottomPanel->installEventFilter(this);
    qApp->installEventFilter(new TFileDialogTidier(this));
}

void TKalvoForm::ConnectViews()
{
    for (TKOGLComponent* view : {static_cast<TKOGLComponent*>(JawView), static_cast<TKOGLComponent*>(MainView)}) {
        view->OnNotification = [this](QObject*, const QString& text, ENotification kind) {
            ViewNotification(text, kind);
        };
        view->Regimens = Definitions.Regimens.get();
        view->PredefinedStructures = Definitions.PredefinedStructures;
        view->Environment = Environment;
    }
    MainView->OnSimulationImageProgress = [this](QObject*, const QString& text) { SetStatusMessage(text); };
}

void TKalvoForm::ViewNotification(const QString& text, int kind)
{
    switch (ENotification(kind)) {
    case NError:
        SetStatusError(text);
        break;
    case NWarning:
        SetStatusWarning(text);
        break;
    case NMessage:
        SetStatusMessage(text);
        break;
    case NHint:
        SetStatusHint(text);
        break;
    case NHelp:
        SetStatusHelp(text);
        break;
    }
}

void TKalvoForm::BindRegimenStructures()
{
    const TXMLRegimens& regimens = *Definitions.Regimens;
    for (int i = 0; i < regimens.GetSize(); ++i) {
        const IXMLRegimenPtr r = regimens.GetRegimenWithIndex(i);
        for (IXMLNodePtr d = r->GetFirstDrawing(); d; d = r->GetNextDrawing(d))
            if (const auto drawing = std::dynamic_pointer_cast<IXMLDrawing>(d))
                drawing->SetPredefinedStructures(Definitions.PredefinedStructures);
    }
}

void TKalvoForm::InitPanelLayout()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : 1920;
    const int rightWidth = RightPanelWidth(screenWidth);
    const int handles = 2 * MainSplitter->handleWidth();
    const int total =
        (MainSplitter->width() > kLeftPanelWidth + rightWidth + handles ? MainSplitter->width() : screenWidth) - handles;
    const QSize film = FilmViewSize(*MainView);
    // The stage's and simulation's keys are read in full, and beside them its widest
    // value, as far as the main view keeps the film's breadth too.
    const int keys = std::max(kMinKeyColumn, KeyColumnWidthFor(Definitions.PatientSchema,
                                                               {QStringLiteral("TStage"), QStringLiteral("TSimulation")},
                                                               SndValueListEditor->font()));
    const int content = GridWidthFor(*SndValueListEditor, keys, BoneStagesTextWidth(SndValueListEditor->font()));
    const int leftWidth = LeftPanelWidth(content, total - rightWidth - film.width());
    MainSplitter->setSizes({leftWidth, std::max(0, total - leftWidth - rightWidth), rightWidth});
    SndValueListEditor->SetKeyColumnWidth(std::min(keys, std::max(kMinKeyColumn, leftWidth - kMinValueColumn)));
    FitHeightToRows(*Maindata);
    const int height = std::max(MiddleSplitter->height(), 600);
    const int views = height - MiddleSplitter->handleWidth();
    const int bottom = std::max(kBottomPanelHeight, views - film.height());
    MiddleSplitter->setSizes({views - bottom, bottom});
}

void TKalvoForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The panels get their start-up sizes once the window has its own.
    if (!FLaidOut) {
        FLaidOut = true;
        QMetaObject::invokeMethod(this, [this] { InitPanelLayout(); }, Qt::QueuedConnection);
        // Once the window is up, so that the box stands before it, not before nothing.
        QMetaObject::invokeMethod(this, [this] { ShowStartWarnings(); }, Qt::QueuedConnection);
    }
}

bool TKalvoForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && !IsInitializing && (watched == MiddlePanel || watched == BottomPanel))
        SetStatusHint(MainWindowSizeHint(MainView->width(), MainView->height()));
    return QMainWindow::eventFilter(watched, event);
}

void TKalvoForm::TimerCommandlineParametersTimer()
{
    SetCursorAll(QCursor(Qt::WaitCursor));
    // Only the hourglass is lifted at the end: each control gets its own cursor back,
    // so a walk begun during the load keeps its digitizing or move cursor.
    const auto hourglass = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    // Pictures that the load road already found stay; only the missing ones are sought,
    // quietly: the status line keeps what the start said.
    PictureProblems = LoadPictures(false, false);
    if (!PictureProblems.isEmpty())
        SetStatusWarning(PictureProblems.join(QStringLiteral("; ")));
    RepaintMainView();
    TimerCommandlineParameters.stop();
    IsInitializing = false;
}

// ---------------------------------------------------------------------------
// Command line

bool TKalvoForm::OpenCommandLineFile()
{
    for (const QString& w : CL.Warnings)
        SetStatusWarning(w);
    if (CL.Filename.isEmpty())
        return false;
    const QString name = CommandLineDocument(CL.Filename, DataFolder(Environment, QStringLiteral("Data.AnalyPath")));
    if (QFileInfo::exists(name)) {
        const QString loading = QStringLiteral("Loading file ") + Quoted(name);
        SetStatusMessage(loading);
        PictureProblems.clear();
        if (LoadPatientDocument(name)) {
            LoadPatientFile(loading);
            const QString loaded = QStringLiteral("File: ") + Quoted(name) + QStringLiteral(" loaded");
            if (PictureProblems.isEmpty())
                SetStatusMessage(loaded);
            else
                SetStatusWarning(loaded + QStringLiteral("; ") + PictureProblems.join(QStringLiteral("; ")));
        } else {
            // The empty patient stays; the status line says so rather than that it is still loading.
            SetStatusError(QStringLiteral("File: ") + Quoted(name) + QStringLiteral(" not loaded: ") +
                           QString(LoadError).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        }
    } else {
        PS->Filename = name;
        HoldPatientFile(name, FileFingerprint(name));
        SetModified();
    }
    UpdateCaption();
    WriteIdentity();
    return true;
}

void TKalvoForm::WriteIdentity()
{
    const IXMLPatientPtr patient = Patient();
    const IXMLMaindataPtr md = patient ? patient->Maindata() : nullptr;
    if (!md || !CL.HasIdentity())
        return;
    const QString ids = Environment->GetPropertyText(QStringLiteral("Main.IdSettings"));
    auto write = [&](bool valid, const IXMLNodePtr& node, const QString& value) {
        if (valid && node)
            node->SetText(value);
    };
    if (ids == QLatin1String("ID+Date") || ids == QLatin1String("ID+CPR"))
        write(CL.IdentifierValid, md->IdentifierNode(), CL.Identifier);
    write(CL.FirstnameValid, md->FirstNameNode(), CL.Firstname);
    write(CL.LastnameValid, md->LastNameNode(), CL.Lastname);
    if (ids == QLatin1String("ID+Date"))
        write(CL.BirthdateValid, md->ChildNode(QStringLiteral("BirthDate")), CL.Birthdate);
    if ((ids == QLatin1String("ID+CPR") || ids == QLatin1String("CPR")) && CL.CPRValid && md->CPRNode())
        MaindataCheckValue(QStringLiteral("CPR"), CL.CPR);
    write(CL.SexValid, md->SexNode(), CL.Sex);
    write(CL.KeywordsValid, md->KeywordsNode(), CL.Keywords);
    ShowMaindata();
    SetModified();
}

// ---------------------------------------------------------------------------
// Patient file

IXMLPatientPtr TKalvoForm::Patient() const
{
    return PS ? PS->Patient : nullptr;
}

QString TKalvoForm::PatientFilename() const
{
    return PS ? PS->Filename : QString();
}

void TKalvoForm::NewPatientDocument()
{
    LeaveStatisticsMode();
    if (PS->Patient)
        PS->Patient->Clean();
    IdentifierMask = QStringLiteral(">") + Environment->GetPropertyText(QStringLiteral("Main.IdMask"));
    auto doc = std::make_unique<TXMLDocument>();
    RegisterPatientRoot(*doc);
    ClearDataSets();
    PS->Patient.reset();
    XMLPatientDoc = std::move(doc);
    PS->Filename.clear();
    HoldPatientFile(QString(), {});
    InsertIdentifierNodes();
    PS->DetermineInputPictures();
    RecomputeMessages.clear();
    ShowMaindata();
    SetDataSets();
    UpdateAllVariables();
    ShowPatientFromStart();
    RepaintMainView();
    RepaintJawView();
    UpdateCaption();
    Modified = false;
    StampDocumentVersion();
}

void TKalvoForm::ShowPatientFromStart()
{
    MainView->Rotation = 0;
    MainView->SetZoomRatio(MainView->DefaultZoom);
    CheckAction(QStringLiteral("ViewLateralAction"), true);
    SetAnalysisView(AVLateral);
    SetImageView(IVXray);
    PS->IsOverlay = false;
    ResetSelectView();
    EnableOverlayActions(false);
    // Columns of the same number may be other data sets than the last patient's.
    RefreshVariableView(true);
}

void TKalvoForm::InsertIdentifierNodes()
{
    const IXMLNodePtr root = XMLPatientDoc->CreateRoot(QStringLiteral("Patient"));
    Definitions.PatientSchema.CreateChildTree(root, nullptr);
    PS->Patient = XMLPatientDoc->Root<IXMLPatient>();
    const IXMLMaindataPtr md = PS->Patient ? PS->Patient->Maindata() : nullptr;
    if (!md)
        return;
    const QString ids = Environment->GetPropertyText(QStringLiteral("Main.IdSettings"));
    QStringList names;
    if (ids == QLatin1String("ID+Date"))
        names = {QStringLiteral("Identifier"), QStringLiteral("BirthDate")};
    else if (ids == QLatin1String("ID+CPR"))
        names = {QStringLiteral("Identifier"), QStringLiteral("CPR")};
    else if (ids == QLatin1String("CPR"))
        names = {QStringLiteral("CPR")};
    else
        names = {QStringLiteral("Identifier"), QStringLiteral("BirthDate"), QStringLiteral("CPR")};
    for (const QString& n : names)
        if (!md->HasChildNode(n))
            Definitions.PatientSchema.InsertNode(md, n);
    if (VariableStage1AsReferenceAction)
        PS->Patient->SetVariableStage1AsReference(VariableStage1AsReferenceAction->isChecked());
}

bool TKalvoForm::LoadPatientDocument(const QString& fileName, bool refuseUnreadableNumbers)
{
    // Read and upgrade into a document of its own: the open patient is replaced
    // only by a document that read and upgraded.
    auto doc = std::make_unique<TXMLDocument>();
    RegisterPatientRoot(*doc);
    QString mask;
    // Taken before reading: a change made while it reads makes the save ask, never go unseen.
    const TFileFingerprint loaded = FileFingerprint(fileName);
    try {
        RefuseDocumentType(fileName);
        LoadRootedDocument(*doc, fileName, QStringLiteral("Patient"));
        const IXMLPatientPtr patient = doc->Root<IXMLPatient>();
        const IXMLNodePtr props = patient->ChildNode(QStringLiteral("Properties"));
        const QString version = props ? props->ChildText(QStringLiteral("Version")) : QString();
        if (!version.isEmpty() && PatientVersionBefore(QLatin1String(kPatientDocumentVersion), version))
            throw EKalvoError(QStringLiteral("%1 has the document version %2, later than this program's %3; it is "
                                             "not opened.")
                                  .arg(Quoted(fileName), version, QLatin1String(kPatientDocumentVersion)));
        // The mask follows the identifier as it was stored.
        const IXMLMaindataPtr md = patient->Maindata();
        mask = QStringLiteral(">") + Environment->GetPropertyText(QStringLiteral("Main.IdMask"));
        if (md && !md->EmptyIdentifier() && md->IdentifierNode())
            mask = md->DetermineIdentifierMask(md->IdentifierNode()->Text());
        UpgradeNotes = UpgradePatientDocument(patient, Definitions.SimulationConstants,
                                              Definitions.PredefinedStructures, Definitions.Regimens.get(), Environment);
        if (refuseUnreadableNumbers)
            RefuseUnreadableNumbers(patient);
    } catch (const EXMLParseError& e) {
        LoadError = e.Message();
        ShowError(QStringLiteral("The patient document cannot be read:\n") + e.Message());
        return false;
    } catch (const EKalvoError& e) {
        LoadError = e.Message();
        ShowError(QStringLiteral("The patient document %1 cannot be opened:\n%2").arg(Quoted(fileName), e.Message()));
        return false;
    }
    AdoptPatientDocument(std::move(doc), fileName, mask, loaded);
    return true;
}

void TKalvoForm::AdoptPatientDocument(std::unique_ptr<TXMLDocument> doc, const QString& fileName, const QString& mask,
                                      const TFileFingerprint& loaded)
{
    LoadError.clear();
    LeaveStatisticsMode();
    if (PS->Patient)
        PS->Patient->Clean();
    PS->Patient.reset();
    XMLPatientDoc = std::move(doc);
    PS->Patient = XMLPatientDoc->Root<IXMLPatient>();
    PS->Filename = fileName;
    HoldPatientFile(fileName, loaded);
    IdentifierMask = mask;
}

void TKalvoForm::PrepareRecomputation(const IXMLPatientPtr& patient)
{
    if (!patient)
        return;
    // The difference variables follow "Use Stage1 As DiffRef" as it is checked.
    if (VariableStage1AsReferenceAction)
        patient->SetVariableStage1AsReference(VariableStage1AsReferenceAction->isChecked());
    // Every data set is shown once the patient is: the difference variables are
    // computed against the references the window then shows.
    for (const IXMLStagePtr& s : StagesOf(patient))
        s->SetVisible(true);
    for (const IXMLSimulationPtr& s : SimulationsOf(patient))
        s->SetVisible(true);
}

bool TKalvoForm::UpdatePatient()
{
    RecomputeMessages.clear();
    const IXMLPatientPtr patient = Patient();
    if (!patient)
        return false;
    try {
        patient->UpdateAll(VariableDefinitions, Definitions.SimulationConstants, Definitions.PredefinedStructures,
                           RecomputeMessages);
    } catch (const EKalvoError& e) {
        // What was computed stays; the patient is shown with what it holds.
        RecomputeMessages << e.Message();
        return false;
    }
    return true;
}

void TKalvoForm::ReportRecomputeMessages(const QString& fileName)
{
    if (RecomputeMessages.isEmpty())
        return;
    Prompter().ShowMessage(MKWarning,
                           QStringLiteral("The recomputation of %1 reports %2 message(s). The first:\n%3")
                               .arg(Quoted(fileName))
                               .arg(RecomputeMessages.size())
                               .arg(RecomputeMessages.first()),
                           RecomputeMessages);
}

void TKalvoForm::LoadPatientFile(const QString& closingStatus)
{
    // Also when an error ends the showing: the later commands recompute what they change.
    const QScopedValueRollback<bool> loading(Loading, true);
    SetDefaultExpandedState(Patient());
    UpdateCaption();
    // Each variable is evaluated once, by one recomputation: the one that checked
    // the document's numbers, else this one.
    bool recomputed = true;
    if (const IXMLPatientPtr shown = Patient(); shown && CheckedPatient.lock() == shown) {
        RecomputeMessages = CheckedMessages;
    } else {
        PrepareRecomputation(shown);
        recomputed = UpdatePatient();
    }
    CheckedPatient.reset();
    CheckedMessages.clear();
    ShowMaindata();
    const IXMLPatientPtr patient = Patient();
    // Every data set is shown; the first stage is current, else the first simulation.
    SetDataSets();
    const std::vector<IXMLSimulationPtr> sims = SimulationsOf(patient);
    for (auto it = sims.rbegin(); it != sims.rend(); ++it)
        SelectSimulation(*it, false);
    const std::vector<IXMLStagePtr> stages = StagesOf(patient);
    bool pinsSet = false;
    for (auto it = stages.rbegin(); it != stages.rend(); ++it) {
        if (const IXMLNodePtr artic = (*it)->ChildNode(QStringLiteral("Articulator"))) {
            const IXMLNodePtr pin = artic->ChildNode(QStringLiteral("PinHeight"));
            if (pin && pin->Text().isEmpty()) {
                pin->SetText(QStringLiteral("0"));
                pinsSet = true;
            }
        }
        SelectStage(*it, false);
    }
    if (!stages.empty())
        SelectStage(stages.front(), true);
    else
        SelectFirstVisibleDataSet();
    // The session works on the kind of data set now current.
    const IXMLSimulationsPtr simList = patient->Simulations();
    PS->State = simList && simList->Current() ? SSimulation : PS->CurrentStage() ? SStage : SData;
    // A pin height set above is read by its stage's variables; a recomputation that
    // stopped left variables out.
    if (pinsSet || !recomputed)
        UpdateAllVariables();
    else
        RefreshVariableView(false);
    ShowPatientFromStart();
    Modified = false;
    SetStatusMessage(QStringLiteral("Loading images ..."));
    LoadStageImages(true);
    SetStatusMessage(closingStatus);
    RepaintMainView();
    Loading = false;
    ReportRecomputeMessages(PatientFilename());
}

void TKalvoForm::LoadStageImages(bool repaintAfterFirstStage)
{
    // The upgrade already named the pictures it could not find, with what became of their frames.
    PictureProblems = UpgradeNotes;
    for (const QString& problem : LoadPictures(repaintAfterFirstStage, true))
        if (std::none_of(UpgradeNotes.cbegin(), UpgradeNotes.cend(),
                         [&](const QString& note) { return note.startsWith(problem); }))
            PictureProblems << problem;
    UpgradeNotes.clear();
}

QStringList TKalvoForm::LoadPictures(bool repaintAfterFirstStage, bool withStatus)
{
    QStringList problems;
    // Stages that share one film name it once.
    const auto note = [&](const QString& problem) {
        if (!problems.contains(problem))
            problems << problem;
    };
    const std::vector<IXMLStagePtr> stages = StagesOf(Patient());
    // Textures belong to the main view's context; without one there is nothing to load into.
    if (stages.empty() || !MainView->MakeCurrentContext())
        return problems;
    for (const IXMLStagePtr& stage : stages) {
        for (const TPictureSet& set : kPictureSets) {
            const IXMLNodePtr analysis = stage->ChildNode(QLatin1String(set.Analysis));
            if (!analysis)
                continue;
            if (withStatus)
                SetStatusMessage(QStringLiteral("Loading images (Stage%1 %2)...").arg(stage->No(), set.Analysis));
            for (const char* name : set.Pictures) {
                const IXMLPicturePtr picture = analysis->ChildAs<IXMLPicture>(QLatin1String(name));
                // A picture is decoded once per load: one found through the folders
                // is not decoded again when the start seeks the missing ones.
                if (!picture || picture->GetFilename().isEmpty() || picture->HasImageOfFilename())
                    continue;
                try {
                    if (picture->LoadEx(Environment, GetExeFolder()).isNull())
                        note(PictureNotLoadedText(picture));
                    else if (!UnreadablePictures.isEmpty())
                        UnreadablePictures.remove(picture->FindFile(Environment));
                } catch (const EKalvoError& e) {
                    note(e.Message());
                    ReportUnreadablePicture(picture, e.Message());
                }
            }
            if (repaintAfterFirstStage && stage == stages.front() && set.Analysis == kPictureSets[0].Analysis)
                MainView->Repaint();
        }
    }
    return problems;
}

void TKalvoForm::UpdateCaption()
{
    QString caption = QStringLiteral("Kalvo5");
    if (PS && PS->IsStatistics) {
        caption += QStringLiteral(" [statistics]");
        if (StatisticsGroup && !StatisticsGroup->Filename.isEmpty())
            caption += QStringLiteral(" - ") + StatisticsGroup->Filename;
    } else if (!PatientFilename().isEmpty())
        caption += QStringLiteral(" - ") + PatientFilename();
    setWindowTitle(caption);
}

void TKalvoForm::StampDocumentVersion()
{
    const IXMLPatientPtr patient = Patient();
    if (!patient)
        return;
    IXMLNodePtr props = patient->ChildNode(QStringLiteral("Properties"));
    if (!props)
        props = Definitions.PatientSchema.InsertNode(patient, QStringLiteral("Properties"));
    props->SetChildText(QStringLiteral("Version"), QLatin1String(kPatientDocumentVersion), true);
}

void TKalvoForm::SetModified()
{
    if (!Loading)
        Modified = true;
}

void TKalvoForm::RepaintMainView()
{
    UpdateStatusBar();
    if (MainView)
        MainView->Repaint();
}

void TKalvoForm::RepaintCurrentSet()
{
    UpdateStatusBar();
    if (MainView)
        MainView->RepaintCurrent();
}

void TKalvoForm::RepaintJawView()
{
    if (JawView)
        JawView->Repaint();
}

QString TKalvoForm::GetAnalysisViewName() const
{
    return PS ? AnalysisViewToStr(PS->AnalysisView) : QStringLiteral("Lateral");
}

void TKalvoForm::ShowMaindata()
{
    if (!Maindata)
        return;
    const IXMLPatientPtr patient = Patient();
    Maindata->SetIdMask(IdentifierMask);
    Maindata->SetRootNode(patient ? patient->Maindata() : nullptr);
}
