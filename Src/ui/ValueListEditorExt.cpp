/*
 * Shows an XML tree as a two-column grid of names and values and writes edits back to its nodes.
 * The row texts live in TValueListStrings, with Nodes, ElementDefs and FLevels running parallel to
 * them, so a change of rows must touch all four at the same place. Typing alters the row's text
 * alone; CheckContent, run on Enter, on leaving the row or the grid, or on a pick-list choice,
 * then stores the text in the node or puts FOldText back. FRow is the grid's own current row, and
 * FSelecting marks index changes that must not count as the user's.
 */
#include "ValueListEditorExt.h"

#include "CommandLine.h"
#include "Date.h"
#include "ExpandedRule.h"
#include "KalvoErrors.h"
#include "MathLib.h"
#include "Prompter.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <cmath>

namespace {

// The schema's patterns, each compiled once for the whole text it must match.
const QRegularExpression& AnchoredExpression(const QString& pattern)
{
    // The compiled patterns stay for the life of the program, so a commit does not compile its
    // pattern again. A pattern that does not compile is kept too, which is why CheckText asks
    // isValid(). The reference returned should be used before the next call, since an insertion
    // can move the entries.
    static QHash<QString, QRegularExpression> compiled;
    auto at = compiled.find(pattern);
    if (at == compiled.end())
        at = compiled.insert(pattern, QRegularExpression(QRegularExpression::anchoredPattern(pattern)));
    return *at;
}

// Rows are 16 pixels of cell and one of grid line.
constexpr int kRowHeight = 17;
constexpr int kTypeAheadMs = 700;

void GridError(const QString& text)
{
    Prompter().ShowMessage(MKError, text, {}, QStringLiteral("Error"));
}

// The names of the built-in number types of XML Schema.
bool IsBuiltinNumber(const QString& name, bool& whole)
{
    static const QStringList wholeNames = {
        "integer",          "int",          "long",          "short",           "byte",
        "nonNegativeInteger", "positiveInteger", "nonPositiveInteger", "negativeInteger", "unsignedInt",
        "unsignedLong",     "unsignedShort", "unsignedByte"};
    whole = wholeNames.contains(name);
    return whole || name == QLatin1String("decimal") || name == QLatin1String("double") ||
           name == QLatin1String("float");
}

// Whether the type is a number type or restricts one; whole tells whether whole numbers only.
bool IsNumberType(IXMLTypeDefPtr type, bool& whole)
{
    whole = false;
    // Climbs the chain of base types until it meets a built-in one. The limit of 32 steps ends the
    // walk when types derive from one another in a ring; such a type counts as no number. A base
    // known by name alone is judged by that name.
    for (int depth = 0; type && depth < 32; ++depth) {
        if (type->IsBuiltin())
            return IsBuiltinNumber(type->Name(), whole);
        const IXMLTypeDefPtr base = type->BaseType();
        if (!base)
            return IsBuiltinNumber(type->BaseTypeName(), whole);
        type = base;
    }
    return false;
}

// The app-information item "ui_style" says attribute="true".
bool HasUiStyle(const IXMLElementDefPtr& def, const QString& attribute)
{
    if (!def)
        return false;
    // The attribute must read exactly "true"; a "1" or "True" does not switch the style on.
    for (const TXMLAppInfo& info : def->AppInfo())
        if (info.Name == QLatin1String("ui_style") && info.Attributes.value(attribute) == QLatin1String("true"))
            return true;
    return false;
}

// This is a lookup of the pattern's exact text, not a translation. A pattern that is not in the
// table gives an empty mask, so the editor takes free text and CheckText alone holds it to the
// pattern.
QString PatternToEditMask(const QString& pattern)
{
    static const QList<QPair<QString, QString>> table = {
        {"[A-I]{2}-[A-I]{3}-[A-I]{3}-[A-I]{2}-[A-I]{3}", ">LL-LLL-LLL-LL-LLL"},
        {"[0-9]{2}-[0-9]{4}", "99-9999"},
        {"[A-Z][0-9]{4}", ">L9999"},
        {"[A-Z]-[0-9]{4}", ">L-9999"},
        {"[0-9]{6}-[0-9]{4}", "999999-9999"},
        {"[0-9]{6}-[0-9]{5}", "999999-99999"},
        {"[0-9]{4}", "9999"},
        {"[0-9]{5}", "99999"},
        {"[0-9]{6}", "999999"},
    };
    for (const auto& [p, mask] : table)
        if (p == pattern)
            return mask;
    return {};
}

// The grid's mask notation as a Qt input mask: '9' an optional digit, 'L' a
// letter, 'a' an optional letter or digit, '>' upper case; every other character
// literal, escaped where Qt would read it as a mask character. Blanks stand for
// what is not typed.
QString TranslateEditMask(const QString& mask)
{
    static const QString qtSpecial = QStringLiteral("AaNnXx90DdHhBb#<>!{}[]\\;");
    QString out;
    // For example ">L-9999" becomes ">A-0000", and a literal 'd' becomes "\\d" because Qt would
    // take a bare 'd' for a digit place.
    for (QChar c : mask) {
        if (c == QLatin1Char('9'))
            out += QLatin1Char('0');
        else if (c == QLatin1Char('L'))
            out += QLatin1Char('A');
        else if (c == QLatin1Char('a'))
            out += QLatin1Char('n');
        else if (c == QLatin1Char('>'))
            out += c;
        else {
            if (qtSpecial.contains(c))
                out += QLatin1Char('\\');
            out += c;
        }
    }
    return out;
}

// For each shown position of a translated mask, whether the user types there.
std::vector<bool> MaskInputPositions(const QString& qtMask)
{
    static const QString inputs = QStringLiteral("AaNnXx90DdHhBb#");
    std::vector<bool> out;
    // For ">A-0000" the result is true, false and four times true: six entries for the six
    // characters on show. '>' takes no place on the screen and an escaped character takes one, so
    // the positions line up with displayText() in EditorValue.
    for (qsizetype i = 0; i < qtMask.size(); ++i) {
        const QChar c = qtMask[i];
        if (c == QLatin1Char('>') || c == QLatin1Char('<') || c == QLatin1Char('!'))
            continue;
        if (c == QLatin1Char('\\')) {
            ++i;
            out.push_back(false);
            continue;
        }
        out.push_back(inputs.contains(c));
    }
    return out;
}

// A scratch date element for dates of nodes that are not bound as dates, and for
// reading a typed date before anything is written.
IXMLDatePtr ScratchDate()
{
    static TXMLDocument doc;
    static IXMLDatePtr date;
    // The one element is shared by every caller, so a date must be set and read back before
    // anything else uses it. It is made on the first call and again if it has lost its node.
    if (!date || !date->IsBound()) {
        doc.RegisterRootClass(QStringLiteral("Date"), MakeNode<TXMLDate>);
        date = std::dynamic_pointer_cast<IXMLDate>(doc.CreateRoot(QStringLiteral("Date")));
    }
    return date;
}

// The line edit of the editor: its own undo does nothing (undo is the owner's
// business), also from its context menu.
class TInplaceEdit : public QLineEdit {
public:
    TInplaceEdit(QWidget* parent, bool undoBlocked) : QLineEdit(parent), FUndoBlocked(undoBlocked) {}

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        if (!FUndoBlocked) {
            QLineEdit::contextMenuEvent(event);
            return;
        }
        QMenu* menu = createStandardContextMenu();
        // The menu's undo and redo carry the line edit's own texts (translated as it translates them).
        for (QAction* a : menu->actions())
            if (a->text().startsWith(QLineEdit::tr("&Undo")) || a->text().startsWith(QLineEdit::tr("&Redo")))
                a->setEnabled(false);
        // The menu belongs to the caller and popup() returns at once, so the menu deletes itself
        // when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

private:
    bool FUndoBlocked;
};

} // namespace

QPixmap FoldPicture(bool unfolded)
{
    // The pictures are XPM text, which is C source: they are compiled in and need no resource file.
#include "../../resources/grids/Minus.xpm"
#include "../../resources/grids/Plus.xpm"
    return QPixmap(unfolded ? Minus : Plus);
}

void PrepareDrawnGrid(QTableView* view)
{
    // Turns off what the table view would draw or start by itself. This grid draws its lines in
    // DrawCell and opens its editors in ShowEditor. Without a selection the view still has a
    // current index, and that is what the grid follows.
    view->setFrameShape(QFrame::NoFrame);
    view->setShowGrid(false);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QPalette p = view->palette();
    p.setColor(QPalette::Base, Qt::white);
    view->setPalette(p);
}

QColor ColorToQColor(TColor color)
{
    // fromRgb() ignores the alpha bits, so the colour comes out opaque whatever they hold.
    return QColor::fromRgb(ColorToColor32(color));
}

// ---------------------------------------------------------------------------
// TValueListStrings

int TValueListStrings::rowCount(const QModelIndex& parent) const
{
    // The rows are a flat list: a valid parent is a cell, and a cell has no rows below it.
    return parent.isValid() ? 0 : Count();
}

int TValueListStrings::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TValueListStrings::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return index.column() == 0 ? Key(index.row()) : Value(index.row());
}

Qt::ItemFlags TValueListStrings::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QString TValueListStrings::Key(int row) const
{
    // A row out of range gives an empty text, so callers may pass FRow while it is -1.
    return row >= 0 && row < Count() ? FRows[size_t(row)].Key : QString();
}

QString TValueListStrings::Value(int row) const
{
    return row >= 0 && row < Count() ? FRows[size_t(row)].Value : QString();
}

bool TValueListStrings::Editable(int row) const
{
    return row >= 0 && row < Count() && !FRows[size_t(row)].ReadOnly;
}

void TValueListStrings::SetValue(int row, const QString& value)
{
    if (row < 0 || row >= Count())
        return;
    FRows[size_t(row)].Value = value;
    // The value is stored before the signals go out, because their receivers read it back. Changed
    // can lead through StringsChanged to a commit of the current row; it is held back while
    // FUpdateCount is not zero.
    const QModelIndex i = index(row, 1);
    emit dataChanged(i, i);
    if (FUpdateCount == 0)
        emit Changed();
}

void TValueListStrings::SetReadOnly(int row, bool readOnly)
{
    if (row >= 0 && row < Count())
        FRows[size_t(row)].ReadOnly = readOnly;
}

void TValueListStrings::Append(const QString& key, const QString& value, bool readOnly)
{
    beginInsertRows({}, Count(), Count());
    FRows.push_back({key, value, readOnly});
    endInsertRows();
}

void TValueListStrings::Insert(int row, const std::vector<TRowText>& rows)
{
    // With no rows the last row number would lie before the first, which beginInsertRows does not
    // accept.
    if (rows.empty())
        return;
    row = std::clamp(row, 0, Count());
    beginInsertRows({}, row, row + int(rows.size()) - 1);
    FRows.insert(FRows.begin() + row, rows.begin(), rows.end());
    endInsertRows();
}

void TValueListStrings::Remove(int row, int count)
{
    // Both ends are cut to the rows there are: removing 10 rows from row 3 of 5 removes 2. A count
    // that comes out as zero or less returns before the model's begin call.
    row = std::max(row, 0);
    count = std::min(count, Count() - row);
    if (count <= 0)
        return;
    beginRemoveRows({}, row, row + count - 1);
    FRows.erase(FRows.begin() + row, FRows.begin() + row + count);
    endRemoveRows();
}

// ---------------------------------------------------------------------------
// The delegate hands painting and editors to the grid.

class TValueListDelegate : public QStyledItemDelegate {
public:
    explicit TValueListDelegate(TValueListEditor* grid) : QStyledItemDelegate(grid), FGrid(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        try {
            // DrawCell changes the pen, brush and font of a painter that goes on to the next cell,
            // so its state is put back on both ways out.
            painter->save();
            const bool selected = index.column() == 1 && index.row() == FGrid->Row();
            FGrid->DrawCell(*painter, index.column(), index.row(), FGrid->CellRect(index.column(), index.row()),
                            selected);
            painter->restore();
        } catch (const std::exception&) {
            // A cell that cannot be painted stays as it is; the grid keeps working.
            painter->restore();
        }
        Q_UNUSED(option);
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // CreateEditor also records the widget in the grid's FEditor, so the grid knows its editor
        // as soon as openPersistentEditor returns.
        return FGrid->CreateEditor(parent, index.row());
    }
    // No text passes through the delegate. SyncEditor carries it from the row to the editor,
    // EditorTextEdited and PickListActivated carry it back.
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        editor->setGeometry(FGrid->EditorRect(index.row()));
    }

protected:
    // The grid handles the editor's keys and focus itself.
    bool eventFilter(QObject*, QEvent*) override { return false; }

private:
    TValueListEditor* FGrid;
};

// ---------------------------------------------------------------------------
// TValueListEditor

TValueListEditor::TValueListEditor(QWidget* parent) : QTableView(parent), FStrings(new TValueListStrings(this))
{
    setModel(FStrings);
    setItemDelegate(new TValueListDelegate(this));
    PrepareDrawnGrid(this);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Tab then moves the focus on to the next widget instead of to the next cell.
    setTabKeyNavigation(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The minimum is lowered before the row height is set, since the style's own minimum may be
    // more than 17 pixels and would win.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setStretchLastSection(true);
    // 120 pixels of key and one of grid line, so KeyColumnWidth starts at 120.
    setColumnWidth(0, 121);
    // Mouse moves must arrive without a button held, so that SplitterMouseMove can change the
    // cursor near the column border.
    viewport()->setMouseTracking(true);

    Timer.setInterval(kTypeAheadMs);
    Timer.setSingleShot(true);
    connect(&Timer, &QTimer::timeout, this, [this] { TypeAheadTimer(); });
    connect(FStrings, &TValueListStrings::Changed, this, [this] { StringsChanged(); });
}

TValueListEditor::~TValueListEditor() = default;

void TValueListEditor::StringsChanged()
{
    // This runs inside a signal, where an exception must not travel on through Qt, so a failed
    // commit ends in a message.
    try {
        StringsChange();
    } catch (const EKalvoError& e) {
        GridError(e.Message());
    }
}

int TValueListEditor::KeyColumnWidth() const
{
    return columnWidth(0) - 1;
}

void TValueListEditor::SetKeyColumnWidth(int width)
{
    setColumnWidth(0, std::max(width, 0) + 1);
}

QRect TValueListEditor::CellRect(int ACol, int ARow) const
{
    const QRect r = visualRect(FStrings->index(ARow, ACol));
    // The platform grid's cell: right and bottom name the grid-line pixels.
    return QRect(QPoint(r.left(), r.top()), QPoint(r.left() + r.width() - 1, r.top() + kRowHeight - 1));
}

QRect TValueListEditor::EditorRect(int ARow) const
{
    const QRect r = CellRect(1, ARow);
    // The editor leaves the grid-line pixels free: 16 of the row's 17 pixels in height and one
    // less than the cell in width.
    return QRect(r.left(), r.top(), r.width() - 1, r.height() - 1);
}

IXMLNodePtr TValueListEditor::GetNode(int index) const
{
    // The length is checked against the list itself and not against RowCount(), because rows and
    // lists differ in length for a moment while rows are inserted or removed.
    return index >= 0 && size_t(index) < Nodes.size() ? Nodes[size_t(index)] : nullptr;
}

IXMLElementDefPtr TValueListEditor::GetElementDef(int index) const
{
    return index >= 0 && size_t(index) < ElementDefs.size() ? ElementDefs[size_t(index)] : nullptr;
}

int TValueListEditor::FindRow(const QString& key) const
{
    // Takes the first row with the key. Keys can repeat, as InsertRows reports duplicates but
    // keeps them; RowOfNode tells such rows apart.
    for (int i = 0; i < RowCount(); ++i)
        if (Keys(i) == key)
            return i;
    return -1;
}

void TValueListEditor::SetValues(int row, const QString& value)
{
    if (row < 0 || row >= RowCount())
        return;
    // This changes the shown text, not the node. On a pick-list row the signal it raises can
    // commit at once and even bring the old text back, so SyncEditor reads the row again rather
    // than using value.
    FStrings->SetValue(row, value);
    if (row == FRow)
        SyncEditor();
}

void TValueListEditor::SetEditing(bool value)
{
    // ShowEditor does both directions: it closes the open editor first and opens a new one just
    // when editing is on.
    FEditing = value;
    ShowEditor();
}

void TValueListEditor::SetRow(int row)
{
    // A row out of range is ignored, so Up on the first row may simply ask for row -1. For a valid
    // row FRow follows through currentChanged, where the move can still be refused; after the call
    // FRow need not be the row asked for.
    if (row < 0 || row >= RowCount())
        return;
    setCurrentIndex(FStrings->index(row, 1));
}

void TValueListEditor::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // The setCurrentIndex calls below come back into this method. The flag ends the inner call,
    // which would otherwise commit and select again.
    if (FSelecting)
        return;
    int row = current.isValid() ? current.row() : -1;
    FSelecting = true;
    try {
        // A real change of row is first offered to OnSelectCell, which can veto it, and then to
        // SelectCell, which commits the row being left and moves FRow. After a veto the row falls
        // back to FRow and the index is set back to it.
        if (row != FRow && row >= 0) {
            bool can = true;
            if (OnSelectCell)
                OnSelectCell(this, 1, row, can);
            if (can)
                can = SelectCell(1, row);
            if (!can)
                row = FRow;
        }
        // The value column is the only one that is current.
        if (row >= 0 && (row != current.row() || current.column() != 1))
            setCurrentIndex(FStrings->index(row, 1));
        else if (row < 0 && FRow >= 0 && FRow < RowCount())
            setCurrentIndex(FStrings->index(FRow, 1));
    } catch (const EKalvoError& e) {
        GridError(e.Message());
    }
    FSelecting = false;
    viewport()->update();
}

bool TValueListEditor::SelectCell(int /*ACol*/, int ARow)
{
    // The order matters. CheckContent compares with FOldText and falls back to it, so the old row
    // must be committed before that field takes the new row's text. The new text is read after the
    // commit, which may have rewritten other rows, and ShowEditor needs the new FRow.
    if (Initialized)
        CheckContent(FRow);
    FOldText = Values(ARow);
    FRow = ARow;
    ShowEditor();
    return true;
}

void TValueListEditor::PlaceCurrentRow(int row)
{
    // In a grid of 5 rows, 9 becomes 4 and -1 becomes 0; in an empty grid the row ends as -1 and
    // the index is cleared. Nothing is committed here, and FOldText is left to the callers, which
    // set it right after.
    if (row >= RowCount())
        row = RowCount() - 1;
    if (row < 0 && RowCount() > 0)
        row = 0;
    FRow = row;
    FSelecting = true;
    if (row >= 0)
        setCurrentIndex(FStrings->index(row, 1));
    else
        setCurrentIndex({});
    FSelecting = false;
    ShowEditor();
}

void TValueListEditor::MoveCurrentRow(int row)
{
    // The editor's cell moved with its row; only the numbers follow.
    FRow = row;
    // HideEditor closes the editor by this number, so a stale one would point it at another row's
    // cell.
    if (FEditor)
        FEditorRow = row;
    FSelecting = true;
    setCurrentIndex(FStrings->index(row, 1));
    FSelecting = false;
}

void TValueListEditor::HideEditor()
{
    if (FEditor) {
        const bool hadFocus = FEditor->hasFocus() || FEditor->isAncestorOf(QApplication::focusWidget());
        // The grid takes the focus before the editor goes, so that it never wanders off.
        if (hadFocus)
            setFocus();
        // The member is cleared and the filters are taken off before the widget goes, so that
        // events sent while it closes find no editor and commit nothing.
        QWidget* e = FEditor;
        FEditor = nullptr;
        e->removeEventFilter(this);
        if (QLineEdit* edit = e->findChild<QLineEdit*>())
            edit->removeEventFilter(this);
        // The view finds a persistent editor by its cell. When the row is gone there is no cell to
        // name, and the widget is deleted directly.
        if (FEditorRow >= 0 && FEditorRow < RowCount())
            closePersistentEditor(FStrings->index(FEditorRow, 1));
        else
            e->deleteLater();
        // Deletion waits for the event loop, so the widget is hidden now to keep it from showing
        // in the meantime.
        e->hide();
    }
    FEditorRow = -1;
}

void TValueListEditor::ShowEditor()
{
    // This has to be asked before HideEditor, which moves the focus to the grid. The new editor
    // then takes the focus just when the grid or the old editor had it, and does not steal it from
    // another widget.
    const bool hadFocus = hasFocus() || (FEditor && FEditor->isAncestorOf(QApplication::focusWidget())) ||
                          (FEditor && FEditor->hasFocus());
    HideEditor();
    if (!FEditing || FRow < 0 || FRow >= RowCount() || !FStrings->Editable(FRow))
        return;
    FEditorRow = FRow;
    // The view calls the delegate, the delegate calls CreateEditor, and that sets FEditor, which
    // is why FEditor can be tested on the next line.
    openPersistentEditor(FStrings->index(FRow, 1));
    if (FEditor && hadFocus)
        FEditor->setFocus();
}

QWidget* TValueListEditor::CreateEditor(QWidget* parent, int row)
{
    // GetEditStyle fills FPickList as a side effect, so the list is emptied before that call and
    // read after it.
    FPickList.clear();
    const TEditStyle style = GetEditStyle(1, row);
    FEditorMask = GetEditMask(1, row);
    QWidget* editor = nullptr;
    if (style == esPickList) {
        auto* combo = new QComboBox(parent);
        combo->addItems(FPickList);
        // activated comes from the user's choice and not from setCurrentIndex, so SyncEditor can
        // set the entry without starting a commit.
        connect(combo, qOverload<int>(&QComboBox::activated), this, [this](int i) { PickListActivated(i); });
        combo->installEventFilter(this);
        editor = combo;
    } else {
        auto* edit = new TInplaceEdit(parent, FEditorUndoBlocked);
        edit->setFrame(false);
        if (!FEditorMask.isEmpty())
            edit->setInputMask(TranslateEditMask(FEditorMask));
        // textEdited reports typing but not setText, so text put in by SyncEditor does not come
        // back as an edit.
        connect(edit, &QLineEdit::textEdited, this, [this] { EditorTextEdited(); });
        edit->installEventFilter(this);
        editor = edit;
        if (style == esEllipsis) {
            auto* box = new QWidget(parent);
            auto* layout = new QHBoxLayout(box);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
            edit->setParent(box);
            layout->addWidget(edit);
            auto* button = new QToolButton(box);
            button->setText(QStringLiteral("\u2026"));
            // A click on the button leaves the focus in the line edit; otherwise the click would
            // move it away from the text being typed.
            button->setFocusPolicy(Qt::NoFocus);
            button->setFixedWidth(kRowHeight);
            layout->addWidget(button);
            connect(button, &QToolButton::clicked, this, [this] {
                try {
                    if (OnEditButtonClick)
                        OnEditButtonClick(this);
                } catch (const EKalvoError& e) {
                    GridError(e.Message());
                }
            });
            // The box stands for the editor in FEditor, so a focus given to it must pass on to the
            // line edit inside.
            box->setFocusProxy(edit);
            editor = box;
        }
    }
    // The cell's own text is drawn beneath the editor and would show through without a filled
    // background.
    editor->setAutoFillBackground(true);
    FEditor = editor;
    SyncEditor();
    return editor;
}

QLineEdit* TValueListEditor::InplaceLineEdit() const
{
    if (!FEditor)
        return nullptr;
    if (auto* e = qobject_cast<QLineEdit*>(FEditor))
        return e;
    // In an ellipsis row the line edit is a child of the box. The pick list is not editable, so it
    // has no line edit and the result is null.
    return FEditor->findChild<QLineEdit*>();
}

QComboBox* TValueListEditor::InplacePickList() const
{
    return qobject_cast<QComboBox*>(FEditor);
}

void TValueListEditor::SyncEditor()
{
    const QString value = Values(FRow);
    if (QComboBox* combo = InplacePickList()) {
        // The combo is filled with its signals blocked, since this is the row's text going to the
        // editor and not a choice by the user.
        const QSignalBlocker block(combo);
        if (combo->count() != FPickList.size() || [&] {
                for (int i = 0; i < combo->count(); ++i)
                    if (combo->itemText(i) != FPickList[i])
                        return true;
                return false;
            }()) {
            combo->clear();
            combo->addItems(FPickList);
        }
        const int i = combo->findText(value, Qt::MatchExactly);
        combo->setCurrentIndex(i);
        // A value outside the list has no entry to select. It is shown as placeholder text, so the
        // user still sees what the row holds.
        combo->setPlaceholderText(i < 0 ? value : QString());
    } else if (QLineEdit* edit = InplaceLineEdit()) {
        // Equal text is left alone because setText would move the cursor to the end.
        if (EditorValue() != value || edit->text().isEmpty() != value.isEmpty()) {
            const QSignalBlocker block(edit);
            edit->setText(value);
        }
    }
}

QString TValueListEditor::EditorValue() const
{
    const QLineEdit* edit = InplaceLineEdit();
    if (!edit)
        return Values(FRow);
    if (edit->inputMask().isEmpty())
        return edit->text();
    // text() would drop the blanks and push the typed characters together, while displayText()
    // keeps each at its place in the mask. The part of the mask after ';' names the blank
    // character and is no position, so it is cut off below.
    const QString shown = edit->displayText();
    const std::vector<bool> inputs = MaskInputPositions(edit->inputMask().section(QLatin1Char(';'), 0, 0));
    bool typed = false, literals = false;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const bool input = size_t(i) < inputs.size() && inputs[size_t(i)];
        literals = literals || !input;
        // Two traces: in the mask "99-9999" the input 12 and 3 shows as "12-3" with three blanks,
        // and these stay because the '-' is a literal. In "99999" the input 123 shows with two
        // blanks, which are chopped to give "123".
        typed = typed || (input && shown[i] != QLatin1Char(' '));
    }
    // Nothing typed: the empty text, or the blank template when that is what the row held.
    if (!typed)
        return FOldText == shown ? FOldText : QString();
    // A fixed layout keeps its blanks; a free-length mask ends with what was typed.
    if (literals)
        return shown;
    QString out = shown;
    while (!out.isEmpty() && out.back() == QLatin1Char(' '))
        out.chop(1);
    return out;
}

void TValueListEditor::EditorTextEdited()
{
    if (FRow < 0)
        return;
    // The text goes to the strings directly and not through SetValues, whose SyncEditor could
    // rewrite the line edit while the user types in it. The node stays as it is until
    // CheckContent.
    FStrings->SetValue(FRow, EditorValue());
    if (OnEditing)
        OnEditing(this);
}

void TValueListEditor::PickListActivated(int index)
{
    if (index >= 0 && index < FPickList.size())
        SetValues(FRow, FPickList[index]);
}

TEditStyle TValueListEditor::GetEditStyle(int /*ACol*/, int ARow)
{
    // A row without a definition gets a plain line edit. The schema's enumeration decides whether
    // there is a pick list at all; the owner's handler can then change the entries, but it is not
    // asked for a type without an enumeration.
    const IXMLElementDefPtr def = GetElementDef(ARow);
    if (!def)
        return esSimple;
    TEditStyle style = esSimple;
    const IXMLTypeDefPtr type = def->DataType();
    if (type && !type->Enumerations().isEmpty()) {
        FPickList = type->Enumerations();
        if (OnGetPickList)
            OnGetPickList(this, Keys(ARow), FPickList);
        style = esPickList;
    }
    // The ellipsis style is tested last and so wins over a pick list.
    if (HasUiStyle(def, QStringLiteral("ellipsis")))
        style = esEllipsis;
    return style;
}

QString TValueListEditor::GetEditMask(int /*ACol*/, int ARow)
{
    const IXMLElementDefPtr def = GetElementDef(ARow);
    const IXMLTypeDefPtr type = def ? def->DataType() : nullptr;
    if (!type)
        return {};
    QString mask;
    // The mask follows the length of the date format: 8 characters take the 8 places of
    // "99-99-99", any other length takes the mask with 10.
    if (type->Name() == QLatin1String("date"))
        mask = FDateFormat.size() == 8 ? QStringLiteral("99-99-99") : QStringLiteral("9999-99-99");
    // A pattern has the last word and replaces the date mask, also with an empty mask when the
    // table does not know the pattern.
    if (!type->Pattern().isEmpty())
        mask = PatternToEditMask(type->Pattern());
    return mask;
}

void TValueListEditor::GetRange(int ARow, double& Min, double& Max, double& Accuracy) const
{
    Min = Max = Accuracy = 0;
    const IXMLElementDefPtr def = GetElementDef(ARow);
    const IXMLTypeDefPtr type = def ? def->DataType() : nullptr;
    if (!type)
        return;
    // An attribute on the element wins over the facet of its type. Whatever is absent, blank or
    // unreadable leaves its 0, and callers read a Min and Max of 0 as no range and an Accuracy of
    // 0 as whole numbers.
    const auto read = [&](const QString& name, double& out) {
        QString text = def->Attribute(name);
        if (text.isEmpty() && type->HasFacet(name))
            text = type->Facet(name);
        if (text.trimmed().isEmpty())
            return;
        try {
            out = StrToFloatDot(text);
        } catch (const EConvertError&) {
            // A schema with an unreadable bound gives no bound rather than no grid.
        }
    };
    read(QStringLiteral("minInclusive"), Min);
    read(QStringLiteral("maxInclusive"), Max);
    read(QStringLiteral("fractionDigits"), Accuracy);
}

bool TValueListEditor::IsDateRow(int ARow) const
{
    const IXMLElementDefPtr def = GetElementDef(ARow);
    const IXMLTypeDefPtr type = def ? def->DataType() : nullptr;
    return type && type->Name() == QLatin1String("date");
}

bool TValueListEditor::IsEllipsisRow(int ARow) const
{
    return HasUiStyle(GetElementDef(ARow), QStringLiteral("ellipsis"));
}

bool TValueListEditor::IsTrackBarRow(int ARow) const
{
    return HasUiStyle(GetElementDef(ARow), QStringLiteral("trackbar"));
}

bool TValueListEditor::IsNumberRow(int ARow) const
{
    const IXMLElementDefPtr def = GetElementDef(ARow);
    const IXMLTypeDefPtr type = def ? def->DataType() : nullptr;
    if (!type)
        return false;
    bool whole = false;
    if (IsNumberType(type, whole))
        return true;
    // A type that is not derived from a number still counts as one when it carries a bound or a
    // number of decimals.
    double min, max, accuracy;
    GetRange(ARow, min, max, accuracy);
    return min != 0 || max != 0 || accuracy != 0;
}

bool TValueListEditor::DateToStored(const QString& text, QString& stored) const
{
    // The text is read into the shared scratch element, so a typed date can be tried without
    // touching the node. stored is filled on failure too, so the caller must look at the result
    // first.
    const IXMLDatePtr scratch = ScratchDate();
    const bool ok = scratch->SetDateString(text, FDateFormat, FDateSeparator, FTwoDigitYearCenturyWindow);
    stored = scratch->Text();
    return ok;
}

QString TValueListEditor::StoredToDate(const QString& stored) const
{
    const IXMLDatePtr scratch = ScratchDate();
    scratch->SetText(stored);
    return scratch->GetDateString(FDateFormat, FDateSeparator, FTwoDigitYearCenturyWindow);
}

QString TValueListEditor::NodeValueText(const IXMLNodePtr& node, const IXMLElementDefPtr& def) const
{
    if (!node)
        return {};
    const IXMLTypeDefPtr type = def ? def->DataType() : nullptr;
    if (!type || type->Name() != QLatin1String("date"))
        return node->Text();
    // A node bound as a date formats itself. Any other node of the date type goes through the
    // scratch element, so both show the same format.
    if (const auto date = std::dynamic_pointer_cast<IXMLDate>(node))
        return date->GetDateString(FDateFormat, FDateSeparator, FTwoDigitYearCenturyWindow);
    return StoredToDate(node->Text());
}

void TValueListEditor::RestoreOldText(int ARow)
{
    // SetValues raises Changed, which on a pick-list row leads back to CheckContent. FCommitting
    // is set at this point, so the inner call returns at once.
    SetValues(ARow, FOldText);
}

// What a row takes, for its input messages: the field with its unit, then the
// range or the kind of number ("Height in cm, 0 to 250", "NoOfTeeth, a whole
// number 0 to 32", "PinHeight, a number").
QString TValueListEditor::InputForm(int ARow, double Min, double Max, bool whole) const
{
    const IXMLNodePtr node = GetNode(ARow);
    const IXMLElementDefPtr def = GetElementDef(ARow);
    QString form = node ? node->NodeName() : Keys(ARow);
    const QString unit = def ? def->Attribute(QStringLiteral("unit")) : QString();
    if (!unit.isEmpty())
        form += QStringLiteral(" in ") + unit;
    form += whole ? QStringLiteral(", a whole number") : QString();
    if (Min != 0 || Max != 0)
        return form + (whole ? QStringLiteral(" ") : QStringLiteral(", ")) + FloatToStrDot(Min) +
               QStringLiteral(" to ") + FloatToStrDot(Max);
    return whole ? form : form + QStringLiteral(", a number with \".\" for decimals");
}

// The range, number and pattern rules of a row; false (after the message) when the text breaks one.
bool TValueListEditor::CheckText(int ARow, const QString& text)
{
    // The rules come in a fixed order: first the characters XML can hold, then the range, then the
    // kind of number or the pattern. The range is checked for an unchanged text as well; the other
    // rules pass over a text equal to FOldText.
    double Min, Max, Accuracy;
    GetRange(ARow, Min, Max, Accuracy);
    const IXMLElementDefPtr def = GetElementDef(ARow);
    const IXMLTypeDefPtr type = def ? def->DataType() : nullptr;
    bool whole = false;
    const bool numberType = type && IsNumberType(type, whole);
    // The message names the field, its unit and what it takes, so the user can mend the entry.
    const auto refuse = [&](const QString& what, bool wholeNumber) {
        GridError(what + QStringLiteral(" (") + InputForm(ARow, Min, Max, wholeNumber) + QStringLiteral(")"));
        return false;
    };
    const QString notValid = (text.trimmed().isEmpty() ? QStringLiteral("An empty text") : text) +
                             QStringLiteral(" is not valid input");
    // Such a character would make a document that no reader opens again.
    if (const QString problem = NonXmlValueProblem(text); !problem.isEmpty() && text != FOldText) {
        GridError(QStringLiteral("The value ") + problem);
        return false;
    }
    if (Min != 0 || Max != 0) {
        double value = 0;
        // A blank text counts as 0 against the range. With 0 to 250 it is accepted; with 1 to 32
        // it is refused, and the message speaks of an empty text instead of one out of range.
        if (!text.trimmed().isEmpty()) {
            if (Accuracy != 0) {
                try {
                    value = StrToFloatDot(text);
                } catch (const EConvertError&) {
                    return refuse(notValid, false);
                }
            } else {
                bool ok = false;
                // Without decimals the text must be a whole number: "10.9" is refused here as
                // invalid input before any comparison with the bounds.
                value = double(text.trimmed().toLongLong(&ok));
                if (!ok)
                    return refuse(notValid, true);
            }
        }
        // The number itself is compared: 10.9 is above a maximum of 10.
        if (value < Min || value > Max)
            return refuse(text.trimmed().isEmpty() ? notValid : text + QStringLiteral(" is out of range"),
                          Accuracy == 0);
        return true;
    }
    // A value already stored is not refused again; only new text is checked.
    if (text == FOldText)
        return true;
    if (numberType) {
        // An empty number is a valid entry just where the schema lets the element be absent.
        if (text.trimmed().isEmpty()) {
            if (def->MinOccurs() == 0)
                return true;
            return refuse(notValid, whole);
        }
        bool ok = false;
        if (whole)
            text.trimmed().toLongLong(&ok);
        else {
            try {
                StrToFloatDot(text);
                ok = true;
            } catch (const EConvertError&) {
            }
        }
        if (!ok)
            return refuse(notValid, whole);
        return true;
    }
    // Dates are left out here because CheckContent tests them with DateToStored, in the format the
    // user types and not the stored one.
    if (type && !type->Pattern().isEmpty() && !IsDateRow(ARow)) {
        // An untouched entry (empty, or blanks between the mask's separators) is no value yet.
        bool blank = true;
        for (QChar c : text)
            if (c.isLetterOrNumber())
                blank = false;
        if (blank)
            return true;
        // Several patterns of one type are alternatives: the text must match one of them.
        bool matched = false, anyValid = false;
        for (const QString& pattern : type->Patterns()) {
            const QRegularExpression& re = AnchoredExpression(pattern);
            anyValid = anyValid || re.isValid();
            matched = matched || (re.isValid() && re.match(text).hasMatch());
        }
        // A pattern that does not compile is passed over. When none of them compiles there is
        // nothing to hold the text against, and it is accepted.
        if (anyValid && !matched) {
            const IXMLNodePtr node = GetNode(ARow);
            QString form = node ? node->NodeName() : Keys(ARow);
            // The editor's mask is the form the user types into; '>' only upper-cases.
            const QString mask = GetEditMask(1, ARow).remove(QLatin1Char('>'));
            QStringList legend;
            if (mask.contains(QLatin1Char('9')))
                legend << QStringLiteral("9 a digit");
            if (mask.contains(QLatin1Char('L')))
                legend << QStringLiteral("L a letter");
            if (!mask.isEmpty())
                form += QStringLiteral(", in the form ") + mask +
                        (legend.isEmpty() ? QString() : QStringLiteral("; ") + legend.join(QStringLiteral(", ")));
            GridError(notValid + QStringLiteral(" (") + form + QStringLiteral(")"));
            return false;
        }
    }
    return true;
}

void TValueListEditor::CheckContent(int ARow)
{
    // The commit writes rows itself, and each such write can raise Changed and lead back here. The
    // flag makes the inner call return instead of checking a half-finished state.
    if (FCommitting)
        return;
    FCommitting = true;
    try {
        // FOldText belongs to the current row, so no other row can be checked against it or
        // restored from it.
        if (ARow >= 0 && ARow < RowCount() && ARow == FRow) {
            const QString key = Keys(ARow);
            QString text = Values(ARow);
            // The grid's own rules come first, and the owner's handler is asked just about texts
            // that passed them. Either can refuse, and the node is written after both have agreed.
            bool accepted = CheckText(ARow, text);
            if (accepted && OnCheckValue) {
                bool ok = true;
                OnCheckValue(this, key, text, ok);
                accepted = ok;
            }
            const IXMLNodePtr node = GetNode(ARow);
            // Writing text to a node that has child elements would harm its content, so only a
            // leaf takes the row's text.
            if (accepted && node && IsLeaf(node)) {
                if (IsDateRow(ARow)) {
                    QString stored;
                    if (!DateToStored(text, stored)) {
                        // An unreadable date is refused; the stored date stays.
                        GridError(QStringLiteral("'%1' is an invalid date").arg(text));
                        accepted = false;
                    } else if (stored != node->Text()) {
                        // The comparison is made in the stored form, so the same date typed in
                        // another way writes nothing. The date was already read once by
                        // DateToStored, so an unreadable one does not get this far.
                        if (const auto date = std::dynamic_pointer_cast<IXMLDate>(node))
                            date->SetDateString(text, FDateFormat, FDateSeparator, FTwoDigitYearCenturyWindow);
                        else
                            node->SetText(stored);
                    }
                } else if (node->Text() != text) {
                    node->SetText(text);
                }
                if (accepted) {
                    // The row of a Point shows its children's texts joined together, so it has to
                    // be built anew when one of them changes. It is found by node and may have no
                    // row, as when the point is itself the root.
                    const IXMLNodePtr parent = node->ParentNode();
                    if (parent && parent->NodeName() == QLatin1String("Point")) {
                        const auto it = std::find(Nodes.begin(), Nodes.end(), parent);
                        if (it != Nodes.end())
                            SetValues(int(it - Nodes.begin()), ChildValueString(parent));
                    }
                }
            }
            if (!accepted) {
                RestoreOldText(ARow);
            } else {
                // The text is read from the row again, as a handler may have rewritten the row in
                // the meantime. The owner hears of the commit just when the text differs from
                // FOldText, so leaving an untouched row reports nothing.
                text = Values(ARow);
                if (FOldText != text && OnValueChanged) {
                    // The owner reads OldText as the text before the edit; a failing owner
                    // still leaves the row committed.
                    struct TCommitted {
                        TValueListEditor* Grid;
                        int Row;
                        ~TCommitted() { Grid->FOldText = Grid->Values(Row); }
                    } committed{this, ARow};
                    OnValueChanged(this, key, text);
                }
                FOldText = Values(ARow);
            }
        }
        // The owner may offer entries that depend on the value just committed, so an open pick
        // list asks for them again.
        if (OnGetPickList && FEditor && FRow >= 0) {
            if (InplacePickList()) {
                OnGetPickList(this, Keys(FRow), FPickList);
                SyncEditor();
            }
        }
    } catch (...) {
        // The flag must be cleared when something throws as well. Left set, it would make each
        // later commit return at once.
        FCommitting = false;
        throw;
    }
    FCommitting = false;
}

void TValueListEditor::TypeAheadTimer()
{
    TimerString.clear();
    Timer.stop();
}

void TValueListEditor::TypeAhead(const QString& text)
{
    TimerString += text.toUpper();
    Timer.start(kTypeAheadMs);
    QString current = Values(FRow);
    const qsizetype n = TimerString.size();
    // The loop runs from the end, and an entry replaces the current one when it starts with the
    // typed text and the current one does not. With Male, Mixed and Female and an empty row, "m"
    // finds Mixed and keeps it against Male; "ma" then finds Male. A value that already matches
    // stays.
    for (qsizetype i = FPickList.size() - 1; i >= 0; --i) {
        const QString& entry = FPickList[i];
        if (entry.size() >= n && entry.toUpper().startsWith(TimerString) && entry.left(n) != current.left(n))
            current = entry;
    }
    if (current != Values(FRow))
        SetValues(FRow, current);
}

bool TValueListEditor::KeyPress(QKeyEvent* event)
{
    if (!FEditing)
        return false;
    const QString text = event->text();
    // Printable keys go to the type-ahead. Enter carries a control character as its text, so on a
    // pick list too it falls through to the commit below.
    if (InplacePickList() && !text.isEmpty() && text[0].isPrint()) {
        TypeAhead(text);
        return true;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        CheckContent(FRow);
        return true;
    }
    return false;
}

bool TValueListEditor::KeyDown(QKeyEvent* event)
{
    // Up, down and page keys move the current row, also from the editor.
    const int pageRows = std::max(1, viewport()->height() / kRowHeight - 1);
    // A page is the rows in view less one, so that one row stays visible as a guide: 170 pixels
    // hold 10 rows and move by 9. It is at least 1, also in a very low grid.
    int target = -1;
    switch (event->key()) {
    case Qt::Key_Up:
        target = FRow - 1;
        break;
    case Qt::Key_Down:
        target = FRow + 1;
        break;
    case Qt::Key_PageUp:
        target = std::max(0, FRow - pageRows);
        break;
    case Qt::Key_PageDown:
        target = std::min(RowCount() - 1, FRow + pageRows);
        break;
    default:
        return false;
    }
    // Keys with Ctrl or Alt are left to others, among them Alt+Down, which opens a combo box.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    // While the list is open, the arrow keys belong to it and move its highlight, not the grid's
    // row.
    if (QComboBox* combo = InplacePickList(); combo && combo->view()->isVisible())
        return false;
    SetRow(target);
    return true;
}

void TValueListEditor::keyPressEvent(QKeyEvent* event)
{
    try {
        // A key that was used stops here. The table view would otherwise move the current cell by
        // its own rules on top.
        if (KeyDown(event) || KeyPress(event))
            return;
    } catch (const EKalvoError& e) {
        GridError(e.Message());
        return;
    }
    QTableView::keyPressEvent(event);
}

void TValueListEditor::keyReleaseEvent(QKeyEvent* event)
{
    QTableView::keyReleaseEvent(event);
    try {
        KeyUp(event);
    } catch (const EKalvoError& e) {
        GridError(e.Message());
    }
}

bool TValueListEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Events of the line edit inside an ellipsis box count as the editor's own. When no editor is
    // open, as while HideEditor is closing it, the event goes straight to the base class.
    if (!FEditor || (watched != FEditor && !FEditor->isAncestorOf(qobject_cast<QWidget*>(watched))))
        return QTableView::eventFilter(watched, event);
    try {
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // The editor's own undo and redo keys never reach it.
            auto* key = static_cast<QKeyEvent*>(event);
            // Accepting the override makes Qt send the key on as an ordinary key press instead of
            // firing a shortcut. The branch below then offers it to KeyPress, where the extended
            // grid hands Ctrl+Z to its owner.
            if (FEditorUndoBlocked && (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo))) {
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (KeyDown(key) || KeyPress(key))
                return true;
            // What KeyPress did not take is swallowed, so the line edit does not run an undo of
            // its own that the owner would know nothing of.
            if (FEditorUndoBlocked && (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)))
                return true;
            break;
        }
        case QEvent::KeyRelease:
            KeyUp(static_cast<QKeyEvent*>(event));
            break;
        case QEvent::FocusOut:
            FocusLeft(static_cast<QFocusEvent*>(event));
            break;
        default:
            break;
        }
    } catch (const EKalvoError& e) {
        GridError(e.Message());
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void TValueListEditor::FocusLeft(QFocusEvent* event)
{
    // A popup, such as the combo's list or the context menu, and a switch to another window are no
    // end of the edit; a commit there would judge a half-typed text.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    // Qt has already set the new focus widget when the old one hears of the loss. Focus that moves
    // between the grid and its editor is therefore recognised here and commits nothing.
    QWidget* next = QApplication::focusWidget();
    if (next && (next == this || isAncestorOf(next)))
        return;
    DoExit();
}

void TValueListEditor::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    // The grid passes the focus on, so a user who tabs or clicks into it can type at once.
    if (FEditor)
        FEditor->setFocus();
}

void TValueListEditor::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    try {
        FocusLeft(event);
    } catch (const EKalvoError& e) {
        GridError(e.Message());
    }
}

void TValueListEditor::DoExit()
{
    if (FRow >= 0)
        CheckContent(FRow);
}

void TValueListEditor::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Double clicks do nothing beyond the click.
    event->accept();
}

QString TValueListEditor::KeyLabel(const QString& key)
{
    // "Points.Point.S_N" gives "S N". A key without a dot is kept whole, since lastIndexOf then
    // returns -1 and the text is taken from position 0.
    QString label = key.mid(key.lastIndexOf(QLatin1Char('.')) + 1);
    label.replace(QLatin1Char('_'), QLatin1Char(' '));
    return label;
}

void TValueListEditor::DrawValueText(QPainter& canvas, int ARow, const QRect& Rect)
{
    // The value cell reaches one pixel further right, over its grid line.
    const QRect r(Rect.left(), Rect.top(), Rect.width() + 1, Rect.height());
    canvas.setPen(Qt::black);
    canvas.save();
    canvas.setClipRect(r);
    canvas.drawText(QRect(r.left() + 2, r.top() + 2, r.width() - 2, r.height() - 2),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Values(ARow));
    canvas.restore();
}

bool TValueListEditor::SplitterMouseDown(QMouseEvent* event)
{
    const int x = int(event->position().x());
    if (std::abs(x - KeyColumnWidth()) <= 4) {
        SplitterDrag = true;
        // The offset keeps the border from jumping to the pointer: with a width of 120 and a press
        // at 118 it is 2, and a move to 150 gives 152.
        DragOffset = KeyColumnWidth() - x;
        return true;
    }
    return false;
}

bool TValueListEditor::SplitterMouseMove(QMouseEvent* event)
{
    int x = int(event->position().x());
    viewport()->setCursor(std::abs(x - KeyColumnWidth()) <= 4 ? Qt::SplitHCursor : Qt::ArrowCursor);
    if (!SplitterDrag)
        return false;
    // Both columns keep about 40 pixels. In a grid narrower than 80 the upper bound would fall
    // below the lower one, which std::clamp does not allow, so it is held at 40.
    x = std::clamp(x, 40, std::max(40, width() - 40));
    SetKeyColumnWidth(x + DragOffset);
    return true;
}

// ---------------------------------------------------------------------------
// TValueListEditorExt

TValueListEditorExt::TValueListEditorExt(QWidget* parent) : TValueListEditor(parent)
{
    // Undo is the owner's business: the editor's own undo does nothing.
    FEditorUndoBlocked = true;
    Plus = FoldPicture(false);
    Minus = FoldPicture(true);
}

bool TValueListEditorExt::Expanded(const IXMLNodePtr& Node)
{
    return IsExpanded(Node);
}

bool TValueListEditor::IsLeaf(const IXMLNodePtr& Node)
{
    if (!Node)
        return true;
    // A leaf has no child or a single one that is not an element, which is its text. A null node
    // counts as a leaf too, but IsFoldable says false for it.
    const pugi::xml_node n = Node->Node();
    const pugi::xml_node first = n.first_child();
    return !first || (!first.next_sibling() && first.type() != pugi::node_element);
}

bool TValueListEditor::IsFoldable(const IXMLNodePtr& Node)
{
    if (!Node)
        return false;
    // This is not the plain opposite of IsLeaf: a node whose single child is a comment is a leaf
    // there and foldable here. Code that needs one of the two answers must ask for that one.
    const pugi::xml_node n = Node->Node();
    const pugi::xml_node first = n.first_child();
    if (!first)
        return false;
    if (first.next_sibling())
        return true;
    return first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata;
}

int TValueListEditorExt::NodeLevel(int ARow) const
{
    return ARow >= 0 && size_t(ARow) < FLevels.size() ? FLevels[size_t(ARow)] : 0;
}

int TValueListEditorExt::RowOfNode(const IXMLNodePtr& Node) const
{
    if (!Node)
        return -1;
    // The node is found by its pointer, so a key shared by several rows does not matter. A node
    // under a folded parent has no row and gives -1.
    const auto it = std::find(Nodes.begin(), Nodes.end(), Node);
    return it == Nodes.end() ? -1 : int(it - Nodes.begin());
}

QString TValueListEditorExt::ChildValueString(const IXMLNodePtr& Node)
{
    if (!Node || Node->NodeName() != QLatin1String("Point") || !Node->HasAttribute(QStringLiteral("Id")))
        return {};
    QString out = QStringLiteral("[");
    const IXMLNodeList children = Node->ChildNodes();
    for (const IXMLNodePtr& c : children)
        out += c->Text() + QLatin1Char(',');
    // The last comma goes: texts 12 and 34 build "[12,34," and end as "[12,34]". Two empty texts
    // leave "[,]", which is shown as "[]".
    if (children.size() > 1)
        out.chop(1);
    out += QLatin1Char(']');
    return out == QLatin1String("[,]") ? QStringLiteral("[]") : out;
}

void TValueListEditorExt::SetActiveCaption(const QString& value)
{
    FActiveCaption = value;
    viewport()->update();
}

void TValueListEditorExt::SetIdMask(const QString& value)
{
    FIdMask = value;
    // The editor of the identifier row takes the new mask at once.
    if (Keys(FRow) == QLatin1String("Identifier"))
        ShowEditor();
}

void TValueListEditorExt::SetRootNode(const IXMLNodePtr& Node)
{
    // With Initialized off no row of the old tree is committed while the rows change. A text still
    // uncommitted in the current row is dropped, so a caller that wants to keep it must commit it
    // first.
    Initialized = false;
    HideEditor();
    FSelecting = true;
    FStrings->BeginUpdate();
    FRootNode = Node;
    RebuildRows();
    FStrings->EndUpdate();
    FSelecting = false;
    Initialized = true;
    // The current row keeps its number as far as the new tree has that many rows. FOldText is read
    // after this, because the number may have been changed here.
    PlaceCurrentRow(FRow);
    FOldText = Values(FRow);
}

void TValueListEditorExt::AddChildRows(const IXMLNodePtr& node, const QString& prefix, int level, TNewRows& out)
{
    // Walks the tree depth first and gathers rows in out without touching the grid, so that
    // InsertRows can put them in as one block. A folded node adds its own row but none for its
    // children.
    for (const IXMLNodePtr& child : node->ChildNodes()) {
        IXMLElementDefPtr def;
        if (OnGetElementDef)
            OnGetElementDef(this, child, def);
        // The Id keeps siblings of one name apart: under the prefix "Points." a Point with Id S
        // gets the key "Points.Point.S". The key then serves as the prefix for its own children.
        QString key = prefix + child->NodeName();
        if (child->HasAttribute(QStringLiteral("Id")))
            key += QLatin1Char('.') + child->GetAttribute(QStringLiteral("Id"));
        const bool leaf = IsLeaf(child);
        out.Nodes.push_back(child);
        out.Defs.push_back(def);
        out.Levels.push_back(level);
        // The last value tells whether the row is read-only. A leaf is so just with the label
        // style; a node with children always is, since its text is made from theirs.
        if (leaf)
            out.Rows.push_back({key, NodeValueText(child, def), HasUiStyle(def, QStringLiteral("label"))});
        else
            out.Rows.push_back({key, ChildValueString(child), true});
        if (!leaf && Expanded(child))
            AddChildRows(child, key + QLatin1Char('.'), level + 1, out);
    }
}

void TValueListEditorExt::InsertRows(int at, const TNewRows& rows)
{
    const bool wasInitialized = Initialized;
    Initialized = false;
    QStringList duplicates;
    // The count is read before it is raised, so the first row with a key passes and the second is
    // reported. The counts outlast the call, which also catches a key that an earlier block
    // brought in.
    for (const TValueListStrings::TRowText& r : rows.Rows)
        if (FKeyCount[r.Key]++ > 0)
            duplicates << r.Key;
    // The parallel lists grow before the strings do. The strings tell the view of the new rows,
    // and by then each row must find its node, definition and level.
    Nodes.insert(Nodes.begin() + at, rows.Nodes.begin(), rows.Nodes.end());
    ElementDefs.insert(ElementDefs.begin() + at, rows.Defs.begin(), rows.Defs.end());
    FLevels.insert(FLevels.begin() + at, rows.Levels.begin(), rows.Levels.end());
    FStrings->Insert(at, rows.Rows);
    // The messages wait until here, because the grid may be painted while a box is open and its
    // rows and lists must agree by then.
    Initialized = wasInitialized;
    // Each node keeps its own row, also under a key that another row has.
    for (const QString& key : duplicates)
        GridError(QStringLiteral("Duplicate key: ") + key);
}

void TValueListEditorExt::RebuildRows()
{
    // The rows go first and the lists after them, so no row is left without its entries. The key
    // counts must start from nothing as well, or the new rows would be reported as duplicates of
    // the old.
    FStrings->Truncate(0);
    Nodes.clear();
    ElementDefs.clear();
    FLevels.clear();
    FKeyCount.clear();
    if (!FRootNode)
        return;
    TNewRows rows;
    AddChildRows(FRootNode, QString(), 0, rows);
    InsertRows(0, rows);
}

void TValueListEditorExt::ExpandRow(int Index)
{
    // The pending edit is committed while FRow still names its row; the rows below the folded one
    // get new numbers afterwards.
    CheckContent(FRow);
    const IXMLNodePtr node = GetNode(Index);
    if (!node)
        return;
    // The current row is remembered by its node, since its number may change when rows are put in
    // above it.
    const IXMLNodePtr current = GetNode(FRow);
    const bool wasExpanded = Expanded(node);
    SetExpanded(node, true);
    FSelecting = true;
    // The rows above and below the node's own stay as they are; its descendants are
    // read from the document (again, when it was unfolded already).
    if (wasExpanded) {
        // The descendants are the rows that follow with a deeper level. For a row 4 of level 1
        // followed by levels 2, 3, 2 and 1, end stops at 8 and rows 5 to 7 go.
        int end = Index + 1;
        while (end < RowCount() && NodeLevel(end) > NodeLevel(Index))
            ++end;
        // An editor standing in a row about to be removed is closed first, while its cell still
        // exists.
        if (FRow > Index && FRow < end)
            HideEditor();
        RemoveRows(Index + 1, end);
    }
    if (!IsLeaf(node)) {
        TNewRows rows;
        AddChildRows(node, Keys(Index) + QLatin1Char('.'), NodeLevel(Index) + 1, rows);
        InsertRows(Index + 1, rows);
    }
    FSelecting = false;
    FollowCurrentNode(current, Index);
}

void TValueListEditorExt::FollowCurrentNode(const IXMLNodePtr& current, int fallback)
{
    // An editor that is still open has moved along with its cell, so just the numbers are adjusted
    // and the cursor stays where it was. Otherwise the row is placed anew, and a node that has
    // lost its row leaves the folded row as current.
    const int row = RowOfNode(current);
    if (row >= 0 && InplaceEditor())
        MoveCurrentRow(row);
    else
        PlaceCurrentRow(row >= 0 ? row : fallback);
    // The caller has committed the row before moving it, so its present text is the right one to
    // fall back to.
    FOldText = Values(FRow);
}

void TValueListEditorExt::RemoveRows(int from, int end)
{
    if (end <= from)
        return;
    // The counts are lowered before the rows go, because the keys are read from the rows. A key
    // whose count reaches zero is taken out and may be used again without a message.
    for (int i = from; i < end; ++i)
        if (--FKeyCount[Keys(i)] <= 0)
            FKeyCount.remove(Keys(i));
    // Here the strings shrink before the lists, the reverse of InsertRows. In both cases the lists
    // are at least as long as the rows when the view hears of the change.
    FStrings->Remove(from, end - from);
    Nodes.erase(Nodes.begin() + from, Nodes.begin() + end);
    ElementDefs.erase(ElementDefs.begin() + from, ElementDefs.begin() + end);
    FLevels.erase(FLevels.begin() + from, FLevels.begin() + end);
}

void TValueListEditorExt::CollapseRow(int Index)
{
    // As in ExpandRow, the edit is committed before its row can vanish; a text typed below the
    // folded node would otherwise be lost.
    CheckContent(FRow);
    const IXMLNodePtr node = GetNode(Index);
    if (!node)
        return;
    const IXMLNodePtr current = GetNode(FRow);
    SetExpanded(node, false);
    const int level = NodeLevel(Index);
    int end = Index + 1;
    while (end < RowCount() && NodeLevel(end) > level)
        ++end;
    if (FRow > Index && FRow < end)
        HideEditor();
    FSelecting = true;
    RemoveRows(Index + 1, end);
    FSelecting = false;
    FollowCurrentNode(current, Index);
}

void TValueListEditorExt::ExpandNode(const IXMLNodePtr& Node)
{
    // A node without a row, such as one under a folded parent, is passed over; its parents are not
    // unfolded to reach it.
    const int row = RowOfNode(Node);
    if (row >= 0)
        ExpandRow(row);
}

void TValueListEditorExt::CollapseNode(const IXMLNodePtr& Node)
{
    const int row = RowOfNode(Node);
    if (row >= 0)
        CollapseRow(row);
}

void TValueListEditorExt::SelectNode(const IXMLNodePtr& Node)
{
    // The move goes through SetRow, so it commits the row being left and can be refused like a
    // move by the user.
    const int row = RowOfNode(Node);
    if (row >= 0)
        SetRow(row);
}

void TValueListEditorExt::ForcedUpdate()
{
    // Reads the values from the nodes again but adds and removes no rows. A text typed in the
    // current row and not committed yet is overwritten by the node's. Held between these two
    // calls, the changes are not taken for choices from a pick list.
    FStrings->BeginUpdate();
    for (int i = 0; i < RowCount(); ++i) {
        const IXMLNodePtr node = GetNode(i);
        if (!node)
            continue;
        const QString value = IsLeaf(node) ? NodeValueText(node, GetElementDef(i)) : ChildValueString(node);
        if (value != Values(i))
            SetValues(i, value);
    }
    FStrings->EndUpdate();
    // The rewritten text is what the row now holds; leaving it reports no change.
    FOldText = Values(FRow);
    viewport()->update();
}

QString TValueListEditorExt::GetEditMask(int ACol, int ARow)
{
    // The identifier's mask comes from the owner and not from the schema. It is written in the
    // grid's notation, as CreateEditor translates it like any other.
    if (Keys(ARow) == QLatin1String("Identifier"))
        return FIdMask;
    return TValueListEditor::GetEditMask(ACol, ARow);
}

bool TValueListEditorExt::SelectCell(int ACol, int ARow)
{
    // The base class opens the new row's editor, so the track-bar editor can be brought to its
    // small size just after this call.
    const bool result = TValueListEditor::SelectCell(ACol, ARow);
    if (IsTrackBarRow(ARow))
        PlaceTrackBarEditor();
    viewport()->update();
    return result;
}

void TValueListEditorExt::StringsChange()
{
    // The signal does not say which row changed, and the current one is looked at in any case.
    // While rows are being built there is no edit to commit.
    if (!Initialized || FRow < 0)
        return;
    const IXMLElementDefPtr def = GetElementDef(FRow);
    const IXMLTypeDefPtr type = def ? def->DataType() : nullptr;
    // A choice from a pick list commits at once.
    if (type && !type->Enumerations().isEmpty())
        CheckContent(FRow);
}

bool TValueListEditorExt::KeyPress(QKeyEvent* event)
{
    if (!Editing())
        return false;
    // Ctrl+Z alone: Ctrl+Shift+Z is redo, which the grid has none of.
    if (event->key() == Qt::Key_Z && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        // Without a handler the key is reported as unused, and the editor's event filter then
        // swallows it.
        if (OnUndoEvent) {
            OnUndoEvent(this);
            return true;
        }
        return false;
    }
    // A comma typed in a number row is sent to the line edit as a period, because numbers are read
    // with a dot. The new event passes through the event filter too, but it holds no comma and so
    // does not come back here.
    if (event->text() == QLatin1String(",") && IsNumberRow(FRow)) {
        if (QLineEdit* edit = InplaceLineEdit()) {
            QKeyEvent dot(QEvent::KeyPress, Qt::Key_Period, event->modifiers(), QStringLiteral("."));
            QApplication::sendEvent(edit, &dot);
            return true;
        }
    }
    const bool used = TValueListEditor::KeyPress(event);
    if (IsTrackBarRow(FRow))
        viewport()->update();
    return used;
}

bool TValueListEditorExt::KeyDown(QKeyEvent* event)
{
    const IXMLNodePtr node = GetNode(FRow);
    // Right unfolds and Left folds, each just when there is something to do. On rows that cannot
    // be folded both keys go on to the editor, where they move the cursor.
    if (node && IsFoldable(node) && !(event->modifiers() & Qt::ControlModifier)) {
        if (event->key() == Qt::Key_Right && !Expanded(node)) {
            ExpandRow(FRow);
            return true;
        }
        if (event->key() == Qt::Key_Left && Expanded(node)) {
            CollapseRow(FRow);
            return true;
        }
    }
    if (TValueListEditor::KeyDown(event))
        return true;
    if (Editing() && event->key() == Qt::Key_Right && (event->modifiers() & Qt::ControlModifier)) {
        // Ctrl+Right does by keyboard what the ellipsis button does. The key counts as used even
        // when no handler is set.
        if (IsEllipsisRow(FRow)) {
            if (OnEditButtonClick)
                OnEditButtonClick(this);
            return true;
        }
    }
    return false;
}

void TValueListEditorExt::KeyUp(QKeyEvent*)
{
    if (IsTrackBarRow(FRow)) {
        PlaceTrackBarEditor();
        viewport()->update();
    }
}

QRect TValueListEditorExt::EditorRect(int ARow) const
{
    if (!IsTrackBarRow(ARow))
        return TValueListEditor::EditorRect(ARow);
    // The editor takes 20 by 14 pixels at the left of the cell, which leaves the rest to the bar
    // that DrawTrackBarValue draws from 30 pixels on.
    const QRect r = CellRect(1, ARow);
    return QRect(r.left() + 2, r.top() + 2, 20, 14);
}

void TValueListEditorExt::PlaceTrackBarEditor()
{
    // A width other than 20 shows that the editor has not got its small size; at full width it
    // would hide the bar and take its clicks. The number must agree with EditorRect.
    if (InplaceEditor() && IsTrackBarRow(FRow) && InplaceEditor()->width() != 20)
        InplaceEditor()->setGeometry(EditorRect(FRow));
}

void TValueListEditorExt::DrawCell(QPainter& canvas, int ACol, int ARow, const QRect& Rect, bool /*Selected*/)
{
    const QRect fill(Rect.left(), Rect.top(), Rect.width() - 1, Rect.height() - 1);
    QColor background = ACol == 1 ? QColor(Qt::white) : palette().color(QPalette::Button);
    bool emphasised = false;
    if (const IXMLNodePtr node = GetNode(ARow)) {
        // The node's name picks the band: names in the first list get the dark one, those in the
        // second the light one. Both also turn the label of a foldable row bold and white.
        static const QStringList grey = {"Lateral", "Frontal", "UpperArch", "LowerArch", "Articulator", "CDS"};
        static const QStringList silver = {"Photo",       "Xray",     "Model", "Points", "PhotoPoints",
                                           "CalculatedPoints", "Variables"};
        const QString name = node->NodeName();
        if (grey.contains(name)) {
            background = ColorToQColor(0x808080);
            emphasised = true;
        } else if (silver.contains(name)) {
            background = ColorToQColor(0xC0C0C0);
            emphasised = true;
        }
    }
    // This test comes after the bands and so wins over them.
    if (!FActiveCaption.isEmpty() && Keys(ARow) == FActiveCaption)
        background = ColorToQColor(0x000000);
    canvas.fillRect(fill, background);
    QFont font = this->font();
    if (ACol == 1) {
        canvas.setFont(font);
        DrawValueText(canvas, ARow, Rect);
        if (IsTrackBarRow(ARow))
            DrawTrackBar(canvas, ARow);
    } else {
        // Each level moves the label 8 pixels to the right. At level 2 the picture starts at 18
        // and the text at 32, and mousePressEvent takes a click left of 28 as one on the picture,
        // so the three sums have to change together.
        const int level = NodeLevel(ARow);
        const QString label = KeyLabel(Keys(ARow));
        const IXMLNodePtr node = GetNode(ARow);
        const QRect textRect(Rect.left() + level * 8 + 16, Rect.top() + 2, Rect.width(), Rect.height() - 2);
        if (node && IsFoldable(node)) {
            if (emphasised)
                font.setBold(true);
            canvas.setFont(font);
            canvas.setPen(emphasised ? Qt::white : Qt::black);
            canvas.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, label);
            const QPixmap& picture = Expanded(node) ? Minus : Plus;
            const QPoint at(Rect.left() + level * 8 + 2, Rect.top() + 4);
            canvas.drawPixmap(at, picture);
            if (emphasised && !picture.isNull()) {
                const QColor corner = ColorToQColor(0xDF967A);
                const int w = picture.width() - 1, h = picture.height() - 1;
                canvas.setPen(corner);
                canvas.drawPoint(at);
                canvas.drawPoint(at + QPoint(w, 0));
                canvas.drawPoint(at + QPoint(0, h));
                canvas.drawPoint(at + QPoint(w, h));
            }
        } else {
            canvas.setFont(font);
            canvas.setPen(Qt::black);
            canvas.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, label);
        }
        // The view's own grid is switched off, so the cell draws its lines itself, on the last
        // pixel column and row that CellRect includes in the cell.
        canvas.setPen(Qt::white);
        canvas.drawLine(Rect.right(), Rect.top(), Rect.right(), Rect.bottom());
    }
    canvas.setPen(Qt::white);
    canvas.drawLine(Rect.left(), Rect.bottom(), Rect.right() + 1, Rect.bottom());
}

void TValueListEditorExt::paintEvent(QPaintEvent* event)
{
    TValueListEditor::paintEvent(event);
    try {
        // The frame is drawn after the base class has painted the cells, as they would cover it
        // otherwise.
        QPainter canvas(viewport());
        DrawCurrentRowFrame(canvas);
    } catch (const std::exception&) {
        // The frame is decoration; a failure must not stop the paint.
    }
}

void TValueListEditorExt::DrawCurrentRowFrame(QPainter& canvas)
{
    if (FRow < 0)
        return;
    // A row has 16 pixels of cell and one of line, so the frame runs along the grid lines above
    // and below: for a row that starts at 34 these are 33 and 50.
    const int y = CellRect(1, FRow).top();
    QPen pen(ColorToQColor(0x808080));
    pen.setStyle(Qt::DotLine);
    canvas.setPen(pen);
    const int right = viewport()->width() - 1;
    canvas.drawLine(0, y - 1, right - 1, y - 1);
    canvas.drawLine(0, y + 16, right - 1, y + 16);
}

void TValueListEditorExt::TrackBarGeometry(int Row, int& L, int& R, int& W) const
{
    const QRect r = CellRect(1, Row);
    // For a cell that starts at 121 and is 200 wide, L is 151, R is 318 and W is 163. The scale
    // runs from L + 2 to L + 2 + W, here 153 to 316, which leaves two pixels free at both ends.
    L = r.left() + 30;
    R = r.left() + r.width() - 1 - 2;
    W = R - L - 4;
}

int TValueListEditorExt::RowValueAsInt(int Row) const
{
    bool ok = false;
    // A text that is no whole number, such as an empty one or "12.5", counts as 0 for the bar; the
    // row's text itself is not changed.
    const int v = Values(Row).trimmed().toInt(&ok);
    return ok ? v : 0;
}

void TValueListEditorExt::DrawTrackBar(QPainter& canvas, int Row)
{
    DrawTrackBarValue(canvas, Row, RowValueAsInt(Row));
}

void TValueListEditorExt::DrawTrackBarValue(QPainter& canvas, int Row, int Value)
{
    int L, R, W;
    TrackBarGeometry(Row, L, R, W);
    const int top = CellRect(1, Row).top();
    canvas.setPen(Qt::black);
    canvas.setBrush(Qt::white);
    for (int i = 0; i <= 10; ++i) {
        // Eleven marks split the scale into tenths: with W at 160 they stand 16 pixels apart.
        const int x = int(RoundEven(W * i / 10.0)) + L + 2;
        canvas.drawLine(x, top + 14, x, top + 10);
    }
    double Min, Max, Accuracy;
    GetRange(Row, Min, Max, Accuracy);
    // Without a range there is no scale to place the pointer on, and the division below would be
    // by zero. The marks are drawn all the same.
    if (Max == Min)
        return;
    // The share of the range becomes pixels: the value 20 in 0 to 50 on a scale of 160 gives 64,
    // so the pointer's tip stands at L + 66.
    const int c = int(RoundEven((Value - Min) * W / (Max - Min)));
    const int px = L + 2 + c;
    canvas.drawLine(px - 2, top + 3, px + 2, top + 3);
    canvas.drawLine(px - 2, top + 3, px, top + 12);
    canvas.drawLine(px + 2, top + 3, px, top + 12);
}

void TValueListEditorExt::TrackBarMouseDown(int X)
{
    double Min, Max, Accuracy;
    GetRange(FRow, Min, Max, Accuracy);
    if (Max == Min)
        return;
    int L, R, W;
    TrackBarGeometry(FRow, L, R, W);
    int v = RowValueAsInt(FRow);
    const int px = L + 2 + int(RoundEven((v - Min) * W / (Max - Min)));
    // A press within 2 pixels of the pointer takes hold of it and starts a drag. Elsewhere on the
    // bar it moves the value by one tenth of the range towards the press, and outside the bar it
    // does nothing.
    if (std::abs(X - px) < 3) {
        TrackBarDragging = true;
        v = int(RoundEven(Min + (Max - Min) * (X - L - 2) / W));
    } else if (L < X && X < R) {
        const int step = int(RoundEven((Max - Min) / 10));
        v += X > px ? step : -step;
        // The step stops at the ends of the range: from 95 in 0 to 100 a step of 10 gives 100, not
        // 105.
        v = int(std::clamp<qint64>(v, RoundEven(Min), RoundEven(Max)));
    } else {
        return;
    }
    SetValues(FRow, QString::number(v));
    viewport()->update();
}

void TValueListEditorExt::TrackBarMouseMove(int X)
{
    if (!TrackBarDragging)
        return;
    double Min, Max, Accuracy;
    GetRange(FRow, Min, Max, Accuracy);
    int L, R, W;
    TrackBarGeometry(FRow, L, R, W);
    // In a very narrow column no scale is left, and W can be zero or negative.
    if (W <= 0 || Max == Min)
        return;
    // This undoes the sum in DrawTrackBarValue: at L + 66 on a scale of 160, 64 pixels of the
    // range 0 to 50 give 20. The pointer may be dragged beyond the bar, so the result is held
    // within the range.
    const qint64 v = std::clamp<qint64>(RoundEven(Min + (Max - Min) * (X - L - 2) / W), RoundEven(Min),
                                        RoundEven(Max));
    SetValues(FRow, QString::number(v));
    viewport()->update();
}

void TValueListEditorExt::TrackBarMouseUp()
{
    TrackBarDragging = false;
    // The moves have changed just the row's text. The commit comes once, on release, so the owner
    // hears of a whole drag as one change.
    CheckContent(FRow);
}

void TValueListEditorExt::mousePressEvent(QMouseEvent* event)
{
    try {
        const int X = int(event->position().x());
        const int Y = int(event->position().y());
        // The border between the columns is tested first, so a press on it neither selects a row
        // nor folds one.
        if (!SplitterMouseDown(event)) {
            if (X < KeyColumnWidth()) {
                const int row = rowAt(Y);
                if (row >= 0) {
                    SetRow(row);
                    const IXMLNodePtr node = GetNode(row);
                    // The row is made current before it is folded, so the old row's edit is
                    // committed first. Below the last row rowAt() gives -1 and nothing happens.
                    if (node && IsFoldable(node) && X < NodeLevel(row) * 8 + 12) {
                        if (Expanded(node))
                            CollapseRow(row);
                        else
                            ExpandRow(row);
                    }
                }
            } else {
                TValueListEditor::mousePressEvent(event);
            }
        }
        // By now FRow is the row that was pressed, if the move was allowed, so a single press can
        // select a track-bar row and work its bar as well.
        if (IsTrackBarRow(FRow)) {
            PlaceTrackBarEditor();
            if (event->button() == Qt::LeftButton)
                TrackBarMouseDown(X);
            viewport()->update();
        }
    } catch (const EKalvoError& e) {
        GridError(e.Message());
    }
}

void TValueListEditorExt::mouseMoveEvent(QMouseEvent* event)
{
    try {
        // The base class is not called for moves: with the button held, the table view would let
        // the current row follow the pointer.
        if (SplitterMouseMove(event))
            return;
        if (IsTrackBarRow(FRow))
            TrackBarMouseMove(int(event->position().x()));
    } catch (const EKalvoError& e) {
        GridError(e.Message());
    }
}

void TValueListEditorExt::mouseReleaseEvent(QMouseEvent* event)
{
    try {
        // The drag of the border ends before anything that can throw, so an error in the commit
        // below does not leave the border stuck to the pointer.
        SplitterDrag = false;
        TValueListEditor::mouseReleaseEvent(event);
        if (IsTrackBarRow(FRow)) {
            PlaceTrackBarEditor();
            TrackBarMouseUp();
            viewport()->update();
        }
    } catch (const EKalvoError& e) {
        GridError(e.Message());
    }
}
