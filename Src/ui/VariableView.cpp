/*
 * Shows variable definitions as rows, in groups that fold, against one column of results per data
 * set. VariableDefNodes is the flat list of the rows on display, each group followed by its shown
 * definitions, and folding edits this list instead of hiding table rows. The caller sets the
 * definitions, then the headings, then the variables, since a column is found by its heading. The
 * Qt model supplies only counts; cells and both headers are painted through DrawCell, where row 0
 * is the heading row and column 0 holds the labels. Changes to rows or headings end in Rebuilt,
 * which resets the model and repaints.
 */
#include "VariableView.h"

#include <algorithm>

#include "KalvoErrors.h"
#include "MathLib.h"
#include "ValueListEditorExt.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Rows are 16 pixels and one of grid line, columns 100 and one.
constexpr int kRowHeight = 17;
constexpr int kColumnWidth = 101;
constexpr int kLabelWidth = 161;

// Value, mean and deviation each get a third of the column; with the screen's
// font a three-digit angle ("123.0") is wider than a third of the classic
// column, so the thirds grow with the font instead of running into the label.
int ValueSlotWidth(const QFontMetrics& metrics)
{
    // The classic third is 101 / 3 = 33 pixels; the sample text stands for the widest number
    // expected, and 7 pixels keep neighbouring numbers apart.
    return std::max(kColumnWidth / 3, metrics.horizontalAdvance(QStringLiteral("-888.8")) + 7);
}

// The longest label of the shown definitions, its indent and its unit fit;
// never narrower than the classic column, never wider than a third of a small screen.
int LabelColumnWidth(const QFontMetrics& metrics, const std::vector<IXMLNodePtr>& nodes)
{
    int widest = 0;
    for (const IXMLNodePtr& node : nodes)
        widest = std::max(widest, metrics.horizontalAdvance(node->ChildText(QStringLiteral("Name"))));
    // 14 is the indent DrawLabelCell gives the label and 30 leaves room for the unit at the right
    // edge. A widest name of 100 pixels gives 144, raised to 161; one of 200 gives 244; one of 320
    // gives 364, cut to 340.
    return std::clamp(widest + 14 + 30, kLabelWidth, 340);
}

int ValueColumnWidth(const QFontMetrics& metrics)
{
    // The interpretation is drawn behind the deviation and runs past the third slot, so the column
    // gets the width of two wide letters on top of the three slots.
    return std::max(kColumnWidth, 3 * ValueSlotWidth(metrics) + metrics.horizontalAdvance(QStringLiteral("DD")));
}

const QString kGroup = QStringLiteral("VariableDefinitionGroup");

// The definition's Visible attribute is not "False".
bool IsShown(const IXMLNodePtr& def)
{
    return def->GetAttribute(QStringLiteral("Visible")) != QLatin1String("False");
}

// The picture with its four corners in the caption colour, so that it sits on the group row.
QPixmap WithCorners(const QPixmap& picture, const QColor& color)
{
    // An indexed picture could not take an arbitrary colour for a single pixel, hence the
    // conversion before the corners are set.
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return picture;
    const int w = image.width() - 1, h = image.height() - 1;
    for (const QPoint p : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)})
        image.setPixelColor(p, color);
    return QPixmap::fromImage(image);
}

// A number as the grid writes it: one decimal, "." as separator.
QString OneDecimal(double value)
{
    // The value is rounded before formatting, so printf has no rounding decision left to make.
    // asprintf ignores the locale and writes a point. The width of 3 never pads, as even "0.0" has
    // three characters.
    return QString::asprintf("%3.1f", RoundToDecimals(value, 1));
}

} // namespace

// The value cells: one row per entry, one column per heading.
class TVariableViewModel : public QAbstractTableModel {
public:
    explicit TVariableViewModel(TVariableView* view) : QAbstractTableModel(view), FView(view) {}
    // The view's count includes the heading row, which Qt keeps in a header and not in the model,
    // so the model has one row less; the columns follow the same rule for the labels. A valid
    // parent has no children because the table is flat.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : FView->RowCount() - 1; }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : FView->ColCount() - 1;
    }
    // No text is supplied here; the delegate and the headers paint from the view's own lists.
    QVariant data(const QModelIndex&, int) const override { return {}; }
    QVariant headerData(int, Qt::Orientation, int) const override { return {}; }
    void Reset()
    {
        // A reset makes the table and both headers ask for the row and column counts again,
        // whatever has changed in the lists.
        beginResetModel();
        endResetModel();
    }

private:
    TVariableView* FView;
};

class TVariableViewDelegate : public QStyledItemDelegate {
public:
    explicit TVariableViewDelegate(TVariableView* view) : QStyledItemDelegate(view), FView(view) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // save and restore stand outside the try block, so a cell that throws halfway leaves no
        // pen or font behind for the next one.
        painter->save();
        try {
            const QRect r = option.rect;
            // Model indexes start at the first value cell, grid coordinates at the corner: index
            // (0, 0) is grid cell (1, 1).
            FView->DrawCell(*painter, index.column() + 1, index.row() + 1,
                            QRect(r.left(), r.top(), r.width(), r.height()));
        } catch (const std::exception&) {
            // A cell that cannot be painted stays blank; the others are painted.
        }
        painter->restore();
    }

private:
    TVariableView* FView;
};

// The heading row and the label column stay in place while the cells scroll.
class TVariableViewHeader : public QHeaderView {
public:
    TVariableViewHeader(Qt::Orientation orientation, TVariableView* view) : QHeaderView(orientation, view), FView(view)
    {
        setSectionsClickable(false);
        setHighlightSections(false);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        painter->save();
        try {
            if (orientation() == Qt::Horizontal)
                FView->DrawCell(*painter, logicalIndex + 1, 0, rect);
            else
                FView->DrawCell(*painter, 0, logicalIndex + 1, rect);
        } catch (const std::exception&) {
            // As for the cells.
        }
        painter->restore();
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (orientation() == Qt::Vertical) {
            const QPoint p = event->position().toPoint();
            // The label header starts below the heading row, while MouseDown counts from the top
            // of the grid. A press at y = 20 becomes 37, from which MouseDown takes the 17 off
            // again.
            FView->MouseDown(p.x(), p.y() + kRowHeight);
        }
        // The base handler is not called, so a press starts neither a selection nor a resize in
        // the header.
        event->accept();
    }

private:
    TVariableView* FView;
};

TVariableView::TVariableView(QWidget* parent) : QTableView(parent), FModel(new TVariableViewModel(this))
{
    CaptionColor = ColorToQColor(0x808080);
    CaptionTextColor = ColorToQColor(0xFFFFFF);
    CaptionColor2 = palette().color(QPalette::Button);
    CaptionTextColor2 = ColorToQColor(0x000000);
    NeutralColor = ColorToQColor(0xFFFFFF);
    SmallColor = ColorToQColor(0xCCCCFF);
    LargeColor = ColorToQColor(0xCCFFCC);
    // CaptionColor must be set by now, because it is painted into the corners of both pictures.
    Plus = WithCorners(FoldPicture(false), CaptionColor);
    Minus = WithCorners(FoldPicture(true), CaptionColor);

    setHorizontalHeader(new TVariableViewHeader(Qt::Horizontal, this));
    setVerticalHeader(new TVariableViewHeader(Qt::Vertical, this));
    // The headers are already in place, so setModel connects them to the model as well.
    setModel(FModel);
    setItemDelegate(new TVariableViewDelegate(this));
    PrepareDrawnGrid(this);
    setFocusPolicy(Qt::NoFocus);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultSectionSize(ValueColumnWidth(QFontMetrics(font())));
    horizontalHeader()->setFixedHeight(kRowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The style's own minimum follows the font and could exceed kRowHeight; CellRect and MouseDown
    // rely on rows of exactly that height.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    // A fixed width sets the minimum width too, and CellRect reads the label column's width from
    // there.
    verticalHeader()->setFixedWidth(kLabelWidth);
    // The corner above the labels is painted in the caption colours.
    if (auto* corner = findChild<QAbstractButton*>())
        corner->installEventFilter(this);
    // Disabled, the corner no longer selects the whole table when clicked.
    setCornerButtonEnabled(false);
}

TVariableView::~TVariableView() = default;

bool TVariableView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && qobject_cast<QAbstractButton*>(watched)) {
        auto* corner = static_cast<QWidget*>(watched);
        QPainter painter(corner);
        painter.fillRect(corner->rect(), CaptionColor);
        painter.setPen(Qt::white);
        painter.drawLine(corner->width() - 1, 0, corner->width() - 1, corner->height() - 1);
        painter.drawLine(0, corner->height() - 1, corner->width(), corner->height() - 1);
        // Returning true keeps the button from painting itself over the caption colours.
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void TVariableView::Rebuilt()
{
    FModel->Reset();
    viewport()->update();
    horizontalHeader()->viewport()->update();
    verticalHeader()->viewport()->update();
}

void TVariableView::SetDesignation(const QString& Value)
{
    if (Value == FDesignation)
        return;
    FDesignation = Value;
    Rebuilt();
}

void TVariableView::SetVariableDefs(const IXMLVariableDefsPtr& Value)
{
    // The definitions are kept beside the row list because MouseDown reads a group's rows from
    // them again when it unfolds.
    VDefs = Value;
    VariableDefNodes.clear();
    if (Value) {
        for (const IXMLNodePtr& group : Value->ChildNodes()) {
            // A group is listed even when none of its definitions is shown. Every group starts
            // unfolded, so folds made under earlier definitions are gone.
            VariableDefNodes.push_back(group);
            for (const IXMLNodePtr& def : group->ChildNodes())
                if (IsShown(def))
                    VariableDefNodes.push_back(def);
        }
    }
    FHeadings.clear();
    VariableLists.clear();
    verticalHeader()->setFixedWidth(LabelColumnWidth(QFontMetrics(font()), VariableDefNodes));
    Rebuilt();
}

void TVariableView::Clear()
{
    // Only the columns are dropped; the rows stay as they are, including which groups are folded.
    FHeadings.clear();
    VariableLists.clear();
    // Only listed rows are measured, so the names in folded groups do not count towards the width.
    verticalHeader()->setFixedWidth(LabelColumnWidth(QFontMetrics(font()), VariableDefNodes));
    Rebuilt();
}

void TVariableView::SetHeading(int Index, const QString& Text)
{
    if (Index < 0)
        return;
    // Missing places are filled with empty headings: index 2 on an empty list gives two empty ones
    // and then the text.
    while (FHeadings.size() <= Index)
        FHeadings << QString();
    FHeadings[Index] = Text;
    Rebuilt();
}

void TVariableView::SetVariables(const QString& Heading, const IXMLVariablesPtr& Vars)
{
    // A heading that SetHeading has not set before is not found, and the variables are then
    // ignored.
    const qsizetype column = FHeadings.indexOf(Heading);
    if (column < 0)
        return;
    // The list grows only as far as needed. Setting column 2 first makes three entries, the first
    // two null, and DrawValueCell leaves cells of a null entry in the neutral colour.
    if (VariableLists.size() <= size_t(column))
        VariableLists.resize(size_t(column) + 1);
    VariableLists[size_t(column)] = Vars;
    // The number of rows and columns is unchanged, so a repaint is enough and no model reset is
    // needed.
    viewport()->update();
}

IXMLNodePtr TVariableView::RowNode(int ARow) const
{
    // Grid row 1 is entry 0. The test for ARow >= 1 comes first, since a negative number turned
    // into size_t would become huge; the heading row and rows past the end give null.
    return ARow >= 1 && size_t(ARow - 1) < VariableDefNodes.size() ? VariableDefNodes[size_t(ARow - 1)] : nullptr;
}

bool TVariableView::IsGroup(size_t entry) const
{
    return entry < VariableDefNodes.size() && VariableDefNodes[entry]->NodeName() == kGroup;
}

QRect TVariableView::CellRect(int ACol, int ARow) const
{
    // The column position already includes horizontal scrolling, so x can fall left of the label
    // column's right edge. Unscrolled and with labels 161 pixels wide, column 1 starts at 161.
    const int x = ACol == 0 ? 0 : verticalHeader()->minimumWidth() + columnViewportPosition(ACol - 1);
    const int y = ARow == 0 ? 0 : kRowHeight + rowViewportPosition(ARow - 1);
    const int w = ACol == 0 ? verticalHeader()->minimumWidth() : columnWidth(ACol - 1);
    return QRect(x, y, w, kRowHeight);
}

void TVariableView::MouseDown(int X, int Y)
{
    // The heading row maps to no entry.
    if (Y < kRowHeight)
        return;
    // logicalIndexAt takes scrolling into account and gives -1 below the last row. Only the first
    // 20 pixels of a group row react, the area around its fold picture.
    const int entry = verticalHeader()->logicalIndexAt(Y - kRowHeight);
    if (entry < 0 || !IsGroup(size_t(entry)) || X >= 20)
        return;
    const size_t e = size_t(entry);
    // The folded state is not stored anywhere: a group is unfolded when the entry after it is not
    // a group. One without shown definitions therefore counts as folded, and a click on it inserts
    // nothing.
    const bool unfolded = e + 1 < VariableDefNodes.size() && !IsGroup(e + 1);
    if (unfolded) {
        // end stops at the next group or at the end of the list. For the entries G1, a, b, G2 and
        // a click on G1, e is 0 and end is 3, so a and b go and G2 moves up behind G1.
        size_t end = e + 1;
        while (end < VariableDefNodes.size() && !IsGroup(end))
            ++end;
        VariableDefNodes.erase(VariableDefNodes.begin() + std::ptrdiff_t(e + 1), VariableDefNodes.begin() + std::ptrdiff_t(end));
    } else if (VDefs) {
        const QString id = VariableDefNodes[e]->GetAttribute(QStringLiteral("Id"));
        IXMLNodePtr group;
        for (const IXMLNodePtr& g : VDefs->ChildNodes())
            if (g->GetAttribute(QStringLiteral("Id")) == id)
                group = g;
        // The rows are collected with the same IsShown test as in SetVariableDefs, so folding and
        // unfolding a group brings back the same rows in the same order.
        std::vector<IXMLNodePtr> shown;
        if (group)
            for (const IXMLNodePtr& def : group->ChildNodes())
                if (IsShown(def))
                    shown.push_back(def);
        VariableDefNodes.insert(VariableDefNodes.begin() + std::ptrdiff_t(e + 1), shown.begin(), shown.end());
    }
    Rebuilt();
}

void TVariableView::DrawCell(QPainter& canvas, int ACol, int ARow, const QRect& Rect)
{
    // Rect spans the cell and its grid lines: right and bottom are the lines.
    const QRect cell(Rect.left(), Rect.top(), Rect.width() - 1, Rect.height() - 1);
    // Each cell starts from the plain font; the heading and group cells switch to bold for
    // themselves.
    QFont font = this->font();
    font.setBold(false);
    canvas.setFont(font);
    // The test for row 0 comes before the labels, so the corner cell (0, 0) is painted as part of
    // the heading row and without text.
    if (ACol >= 1 && ARow >= 1) {
        DrawValueCell(canvas, ACol, ARow, cell);
    } else if (ARow == 0) {
        canvas.fillRect(cell, CaptionColor);
        if (ACol >= 1) {
            font.setBold(true);
            canvas.setFont(font);
            canvas.setPen(CaptionTextColor);
            canvas.drawText(QRect(cell.left() + 2, cell.top() + 2, cell.width() - 2, cell.height() - 2),
                            Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, FHeadings.value(ACol - 1));
        }
    } else {
        DrawLabelCell(canvas, ARow, cell);
    }
    // The grid lines are drawn here and not in the cell methods, so a cell that returns early
    // still gets its lines.
    canvas.setPen(Qt::white);
    canvas.drawLine(Rect.right(), Rect.top(), Rect.right(), Rect.bottom());
    canvas.drawLine(Rect.left(), Rect.bottom(), Rect.right() + 1, Rect.bottom());
}

void TVariableView::DrawValueCell(QPainter& canvas, int ACol, int ARow, const QRect& cell)
{
    canvas.fillRect(cell, NeutralColor);
    const size_t column = size_t(ACol - 1);
    const IXMLVariablesPtr vars = column < VariableLists.size() ? VariableLists[column] : nullptr;
    const IXMLNodePtr node = RowNode(ARow);
    // This comes before the group test, so a column without variables stays neutral in the group
    // rows as well.
    if (!vars || !node)
        return;
    if (node->NodeName() == kGroup) {
        canvas.fillRect(cell, CaptionColor);
        return;
    }
    // A row node that is not an IXMLVariableDef is looked up by its Id attribute instead.
    const auto def = std::dynamic_pointer_cast<IXMLVariableDef>(node);
    const IXMLVariablePtr var =
        vars->GetVariable(def ? def->GetIdentifier() : node->GetAttribute(QStringLiteral("Id")));
    if (!var)
        return;
    // Text that is no number makes StrToFloatDot throw. Caught here, it leaves out that one
    // number; passed on, it would end the painting of the whole cell.
    const auto number = [](const QString& text, double& out) {
        try {
            out = StrToFloatDot(text);
            return true;
        } catch (const EConvertError&) {
            return false;
        }
    };
    double deviation = 0;
    const bool hasDeviation = !var->GetDeviation().isEmpty() && number(var->GetDeviation(), deviation);
    // The limits themselves stay neutral, and the comparison uses the unrounded deviation: 0.5 is
    // not coloured, whereas 0.52 is, although both are written as "0.5".
    if (hasDeviation && deviation < -0.5)
        canvas.fillRect(cell, SmallColor);
    else if (hasDeviation && deviation > 0.5)
        canvas.fillRect(cell, LargeColor);
    const QFontMetrics metrics(canvas.font());
    // ValueColumnWidth works with the same slot width, which keeps the three numbers and the
    // interpretation inside the column.
    const int w3 = ValueSlotWidth(metrics);
    const auto drawEnding = [&](const QString& text, int right, const QColor& color) {
        canvas.setPen(color);
        // drawText with a point takes the baseline, so the ascent is added to the top; subtracting
        // the text's width makes the numbers end in line.
        canvas.drawText(QPoint(right - metrics.horizontalAdvance(text), cell.top() + 2 + metrics.ascent()), text);
    };
    double v = 0;
    // With slots of 40 pixels and the cell at 0, the value ends at 35, the mean at 75 and the
    // deviation at 107, and the interpretation starts at 109. A number that is empty or unreadable
    // leaves its slot blank without moving the others.
    if (!var->GetVarValue().isEmpty() && number(var->GetVarValue(), v))
        drawEnding(OneDecimal(v), cell.left() + w3 - 5, Qt::black);
    if (!var->GetMean().isEmpty() && number(var->GetMean(), v))
        drawEnding(OneDecimal(v), cell.left() + 2 * w3 - 5, Qt::gray);
    if (hasDeviation) {
        drawEnding(OneDecimal(deviation), cell.left() + 3 * w3 - 13, Qt::black);
        canvas.drawText(QPoint(cell.left() + 3 * w3 - 11, cell.top() + 2 + metrics.ascent()), var->GetInterpretation());
    }
}

void TVariableView::DrawLabelCell(QPainter& canvas, int ARow, const QRect& cell)
{
    const IXMLNodePtr node = RowNode(ARow);
    if (!node) {
        canvas.fillRect(cell, CaptionColor2);
        return;
    }
    QFont font = canvas.font();
    const QFontMetrics metrics(font);
    if (node->NodeName() == kGroup) {
        canvas.fillRect(cell, CaptionColor);
        font.setBold(true);
        canvas.setFont(font);
        canvas.setPen(CaptionTextColor);
        canvas.drawText(QRect(cell.left() + 16, cell.top() + 2, cell.width() - 16, cell.height() - 2),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, node->GetAttribute(QStringLiteral("Id")));
        // MouseDown uses the same test, so the picture agrees with what a click will do; the two
        // must be changed together.
        const size_t e = size_t(ARow - 1);
        const bool unfolded = e + 1 < VariableDefNodes.size() && !IsGroup(e + 1);
        canvas.drawPixmap(cell.left() + 4, cell.top() + 4, unfolded ? Minus : Plus);
        return;
    }
    canvas.fillRect(cell, CaptionColor2);
    canvas.setPen(CaptionTextColor2);
    const QString label = FDesignation == QLatin1String("Definition") ? node->GetAttribute(QStringLiteral("Id"))
                                                                      : node->ChildText(QStringLiteral("Name"));
    canvas.drawText(QRect(cell.left() + 14, cell.top() + 2, cell.width() - 14, cell.height() - 2),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, label);
    // QRect::right() is the last pixel inside, so one is added to get the edge. A label column of
    // 161 pixels gives a cell of 160, and the unit starts at 138 with 22 pixels of room.
    const int unitX = cell.right() + 1 - 22;
    canvas.setPen(Qt::gray);
    canvas.drawText(QRect(unitX, cell.top() + 2, cell.right() + 1 - unitX, cell.height() - 2),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, node->ChildText(QStringLiteral("Unit")));
}
