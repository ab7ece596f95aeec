#pragma once
// The property grids: two columns of keys and values over document nodes, with
// an editor on the current value cell whose rules come from the schema's element
// definitions (pick lists, edit masks, ranges, dates, labels, "..." buttons,
// track bars).
//
// TValueListEditor is the key and value grid both property grids stand on: the
// rows, the current row with its editor (a masked line edit, a pick list or a
// line edit with a "..." button), the schema rules and the commit of a value.
// TValueListEditorExt adds the tree: the rows of a document node and everything
// below it, folded and unfolded, painted with indentation and fold pictures.

#include "KalvoCommon.h"
#include "XMLNode.h"
#include "XMLSchema.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <vector>

class QComboBox;
class QLineEdit;
class QPainter;

// The colour of a window colour number (red in the low byte, blue in the high
// byte; a negative number names a system colour).
QColor ColorToQColor(TColor color);

// The fold pictures of the grids: a minus for an unfolded row, a plus for a folded one.
QPixmap FoldPicture(bool unfolded);

// Readies a table view whose cells the grid paints itself: no frame, no grid
// lines, no selection, no editing of its own, white below the last row.
void PrepareDrawnGrid(QTableView* view);

// The editor a value cell gets.
enum TEditStyle { esSimple, esEllipsis, esPickList };

using TOnGetRangeEvent =
    std::function<void(QObject* Sender, const QString& KeyName, double& Min, double& Max, double& Accuracy)>;
using TOnCheckValueEvent =
    std::function<void(QObject* Sender, const QString& KeyName, const QString& Value, bool& Ok)>;
using TOnValueChangedEvent = std::function<void(QObject* Sender, const QString& KeyName, const QString& Value)>;
using TOnGetElementDefEvent =
    std::function<void(QObject* Sender, const IXMLNodePtr& Node, IXMLElementDefPtr& ElementDef)>;
using TOnUndoEvent = std::function<void(QObject* Sender)>;
using TOnShowHintEvent = std::function<void(QObject* Sender, const QString& Hint)>;
using TOnGetPickListEvent = std::function<void(QObject* Sender, const QString& KeyName, QStringList& Values)>;
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TSelectCellEvent = std::function<void(QObject* Sender, int ACol, int ARow, bool& CanSelect)>;

// The key and value of every row, column 0 the keys and column 1 the values.
class TValueListStrings : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The number of rows.
    int Count() const { return int(FRows.size()); }
    // The key or value of a row; empty beyond the rows.
    QString Key(int row) const;
    QString Value(int row) const;
    // Whether the row's value may be edited; false beyond the rows.
    bool Editable(int row) const;
    // Replaces a row's value and reports the change; nothing beyond the rows.
    void SetValue(int row, const QString& value);
    void SetReadOnly(int row, bool readOnly);
    struct TRowText {
        QString Key;
        QString Value;
        bool ReadOnly = false;
    };
    // Appends a row.
    void Append(const QString& key, const QString& value, bool readOnly);
    // Inserts rows before row (clamped to the rows).
    void Insert(int row, const std::vector<TRowText>& rows);
    // Removes count rows from row on; out-of-range parts are ignored.
    void Remove(int row, int count);
    // Keeps the first count rows.
    void Truncate(int count) { Remove(count, Count() - count); }

    // While an update runs, value changes are not reported.
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate() { --FUpdateCount; }

signals:
    // A row's value was replaced.
    void Changed();

private:
    std::vector<TRowText> FRows;
    int FUpdateCount = 0;
};

class TValueListEditor : public QTableView {
    Q_OBJECT
public:
    explicit TValueListEditor(QWidget* parent = nullptr);
    ~TValueListEditor() override;

    // ---- Rows -------------------------------------------------------------
    TValueListStrings* Strings() const { return FStrings; }
    int RowCount() const { return FStrings->Count(); }
    // The key or value text of a row; empty beyond the rows.
    QString Keys(int row) const { return FStrings->Key(row); }
    QString Values(int row) const { return FStrings->Value(row); }
    // Writes a row's value (and the editor's text when it is the current row);
    // the rows report the change as a typed one does. Nothing beyond the rows.
    void SetValues(int row, const QString& value);
    // The row of a key; -1 when no row has it.
    int FindRow(const QString& key) const;
    // The current row; -1 when there is none.
    int Row() const { return FRow; }
    // Makes a row current as a click would (the row left is committed first);
    // nothing for a row that does not exist.
    void SetRow(int row);
    // The node and the element definition of a row; null beyond the lists.
    IXMLNodePtr GetNode(int index) const;
    IXMLElementDefPtr GetElementDef(int index) const;

    // ---- Editor -----------------------------------------------------------
    // The editor of the current value cell; null when the row has none.
    QWidget* InplaceEditor() const { return FEditor; }
    // The line edit of the editor; null for a pick list or no editor.
    QLineEdit* InplaceLineEdit() const;
    // The pick list of the editor; null for other editors.
    QComboBox* InplacePickList() const;
    // The entries the editor's pick list offers.
    QStringList& PickList() { return FPickList; }
    // Whether cells may be edited at all (no editor is shown when not).
    bool Editing() const { return FEditing; }
    void SetEditing(bool value);
    // The width of the key column, without its grid line.
    int KeyColumnWidth() const;
    void SetKeyColumnWidth(int width);

    // ---- Rules of a row -----------------------------------------------------
    // The edit mask of a value cell in the grid's mask notation: '9' a digit that
    // may be left out, 'L' a letter, '>' upper case for what follows, any other
    // character as it stands. Empty: no mask.
    virtual QString GetEditMask(int ACol, int ARow);
    // The editor of a value cell; a pick list is filled from the definition's
    // enumerations (then OnGetPickList may change it).
    virtual TEditStyle GetEditStyle(int ACol, int ARow);
    // The range of a row from its definition (its own attributes first, then its
    // type's facets); 0, 0, 0 without definition or type.
    void GetRange(int ARow, double& Min, double& Max, double& Accuracy) const;
    // Commits the text of a row (callers pass the current row): checks it, writes
    // it into the row's node and reports a change; a refused text is replaced by
    // the row's old text and a message says why.
    void CheckContent(int ARow);
    // A node without children or with one child that is not an element.
    static bool IsLeaf(const IXMLNodePtr& Node);
    // A node with two children or more, or one that is not text.
    static bool IsFoldable(const IXMLNodePtr& Node);
    // Whether the row is a date row, a track-bar row, an ellipsis row, a number row.
    bool IsDateRow(int ARow) const;
    bool IsTrackBarRow(int ARow) const;
    bool IsEllipsisRow(int ARow) const;
    bool IsNumberRow(int ARow) const;
    // The value of the current row when it was entered or last committed.
    QString OldText() const { return FOldText; }
    // Whether the current row shows a text not yet committed.
    bool HasUncommittedText() const { return FRow >= 0 && Values(FRow) != FOldText; }
    // The type-ahead timer's tick: the letters typed so far are forgotten.
    void TypeAheadTimer();
    // Whether the type-ahead timer runs.
    bool TypeAheadRunning() const { return Timer.isActive(); }

    // ---- Settings and events ------------------------------------------------
    QString XMLDateFormat() const { return FXMLDateFormat; }
    void SetXMLDateFormat(const QString& value) { FXMLDateFormat = value; }
    QChar XMLDateSeparator() const { return FXMLDateSeparator; }
    void SetXMLDateSeparator(QChar value) { FXMLDateSeparator = value; }
    QString DateFormat() const { return FDateFormat; }
    void SetDateFormat(const QString& value) { FDateFormat = value; }
    QChar DateSeparator() const { return FDateSeparator; }
    void SetDateSeparator(QChar value) { FDateSeparator = value; }
    int TwoDigitYearCenturyWindow() const { return FTwoDigitYearCenturyWindow; }
    void SetTwoDigitYearCenturyWindow(int value) { FTwoDigitYearCenturyWindow = value; }
    // A date typed in the display format as stored text; false when it is no date.
    bool DateToStored(const QString& text, QString& stored) const;
    // A stored date ("yyyy-mm-dd") in the display format; empty for an empty or bad text.
    QString StoredToDate(const QString& stored) const;

    // Declared for owners; the grid itself never raises it.
    TOnGetRangeEvent OnGetRange;
    TOnCheckValueEvent OnCheckValue;
    TOnValueChangedEvent OnValueChanged;
    TOnGetElementDefEvent OnGetElementDef;
    TOnGetPickListEvent OnGetPickList;
    TNotifyEvent OnEditButtonClick;
    // Raised after each change the user types into the current row's editor.
    TNotifyEvent OnEditing;
    TSelectCellEvent OnSelectCell;

    // False while rows are being written: no commit, no change reaction.
    bool Initialized = false;

    // The label of a key: its last part with "_" shown as blanks.
    static QString KeyLabel(const QString& key);

    // Painting for tests and for the subclasses: the cell rectangle of a cell in
    // the platform grid's sense (right and bottom are the grid-line pixels).
    QRect CellRect(int ACol, int ARow) const;

protected:
    // Paints one cell into Rect (right and bottom are its grid-line pixels).
    virtual void DrawCell(QPainter& canvas, int ACol, int ARow, const QRect& Rect, bool Selected) = 0;
    // Called when the current row is about to change to ARow (the commit of the
    // row left happens here); false keeps the old row.
    virtual bool SelectCell(int ACol, int ARow);
    // The rows' text changed.
    virtual void StringsChange() {}
    // Keys reaching the grid or its editor; true when the key was used up.
    virtual bool KeyPress(QKeyEvent* event);
    virtual bool KeyDown(QKeyEvent* event);
    virtual void KeyUp(QKeyEvent* /*event*/) {}
    // The focus left the grid: the current row is committed.
    virtual void DoExit();
    // Where the editor of a row goes, in viewport coordinates.
    virtual QRect EditorRect(int ARow) const;
    // The value text of a node: its text, a date in the display format.
    QString NodeValueText(const IXMLNodePtr& node, const IXMLElementDefPtr& def) const;
    // The summary a folded node shows; empty here.
    virtual QString ChildValueString(const IXMLNodePtr& /*node*/) { return {}; }

    // Shared painting of a value cell (text, clipped) and of the bottom grid line.
    void DrawValueText(QPainter& canvas, int ARow, const QRect& Rect);
    // The splitter of the key column; true when the event was used up.
    bool SplitterMouseDown(QMouseEvent* event);
    bool SplitterMouseMove(QMouseEvent* event);
    // Opens the editor of the current row (closing any other).
    void ShowEditor();
    void HideEditor();
    // Moves the current row without commit (rows were rebuilt).
    void PlaceCurrentRow(int row);
    // The current row's number after rows were inserted or removed around it; its editor stays.
    void MoveCurrentRow(int row);
    // The text of a value cell's editor as a row value.
    QString EditorValue() const;

    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

    std::vector<IXMLNodePtr> Nodes;
    std::vector<IXMLElementDefPtr> ElementDefs;
    QString FOldText;
    QString FXMLDateFormat = QStringLiteral("yyyy-mm-dd");
    QChar FXMLDateSeparator = QLatin1Char('-');
    QString FDateFormat = QStringLiteral("yyyy-mm-dd");
    QChar FDateSeparator = QLatin1Char('-');
    int FTwoDigitYearCenturyWindow = 70;
    QTimer Timer;
    QString TimerString;
    bool SplitterDrag = false;
    int DragOffset = 0;
    TValueListStrings* FStrings;
    int FRow = -1;
    // Set while rows are rebuilt or the current row is placed: no selection reaction.
    bool FSelecting = false;
    // The editor's own undo (keys and context menu) is switched off.
    bool FEditorUndoBlocked = false;

private:
    friend class TValueListDelegate;
    QWidget* CreateEditor(QWidget* parent, int row);
    void EditorTextEdited();
    void PickListActivated(int index);
    void SyncEditor();
    void TypeAhead(const QString& text);
    void RestoreOldText(int ARow);
    bool CheckText(int ARow, const QString& text);
    // The field, its unit and what it takes, as the input messages name them.
    QString InputForm(int ARow, double Min, double Max, bool whole) const;
    void StringsChanged();
    void FocusLeft(QFocusEvent* event);

    QWidget* FEditor = nullptr;
    int FEditorRow = -1;
    QString FEditorMask;
    QStringList FPickList;
    bool FEditing = true;
    bool FCommitting = false;
};

class TValueListEditorExt : public TValueListEditor {
    Q_OBJECT
public:
    explicit TValueListEditorExt(QWidget* parent = nullptr);

    // Shows the node's children and everything below them as rows (null: no
    // rows); the same node again rebuilds the rows.
    void SetRootNode(const IXMLNodePtr& Node);
    IXMLNodePtr RootNode() const { return FRootNode; }
    // Rewrites every row's value from its node (the document changed from outside).
    void ForcedUpdate();
    // Makes the row of the node current; nothing when it has none.
    void SelectNode(const IXMLNodePtr& Node);
    // Unfolds or folds the row of the node; nothing when it has none.
    void ExpandNode(const IXMLNodePtr& Node);
    void CollapseNode(const IXMLNodePtr& Node);
    // Unfolds or folds a row, writing the node's "Expanded"; the current row is committed first.
    void ExpandRow(int Index);
    void CollapseRow(int Index);
    // Whether the node is unfolded (its "Expanded" is "True"); false for null.
    static bool Expanded(const IXMLNodePtr& Node);
    // The depth of a row's node below the root node (0 for the root's children); 0 beyond the rows.
    int NodeLevel(int ARow) const;
    // The summary of a folded node: "[x,y]" for a landmark, empty for others.
    QString ChildValueString(const IXMLNodePtr& Node) override;
    // The row of a node; -1 when it has none.
    int RowOfNode(const IXMLNodePtr& Node) const;

    QString GetEditMask(int ACol, int ARow) override;

    // The key of the row painted black (the current analysis view's row).
    QString ActiveCaption() const { return FActiveCaption; }
    void SetActiveCaption(const QString& value);
    // The edit mask of the row keyed "Identifier", in the grid's mask notation.
    QString IdMask() const { return FIdMask; }
    void SetIdMask(const QString& value);

    // Track bars: the value drawn on a row's scale, and the mouse on it (x in
    // viewport coordinates). Clicks and drags set the value; the release commits.
    void DrawTrackBar(QPainter& canvas, int Row);
    void DrawTrackBarValue(QPainter& canvas, int Row, int Value);
    void TrackBarMouseDown(int X);
    void TrackBarMouseMove(int X);
    void TrackBarMouseUp();
    void PlaceTrackBarEditor();

    TOnUndoEvent OnUndoEvent;
    TOnShowHintEvent OnShowHint;

    QPixmap Plus, Minus;

protected:
    void DrawCell(QPainter& canvas, int ACol, int ARow, const QRect& Rect, bool Selected) override;
    bool SelectCell(int ACol, int ARow) override;
    void StringsChange() override;
    bool KeyPress(QKeyEvent* event) override;
    bool KeyDown(QKeyEvent* event) override;
    void KeyUp(QKeyEvent* event) override;
    QRect EditorRect(int ARow) const override;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Rows about to be inserted, with their nodes, definitions and levels.
    struct TNewRows {
        std::vector<IXMLNodePtr> Nodes;
        std::vector<IXMLElementDefPtr> Defs;
        std::vector<int> Levels;
        std::vector<TValueListStrings::TRowText> Rows;
    };
    // Every row from the root node down, for the unfolded nodes.
    void RebuildRows();
    // The rows of the node's children and of their unfolded descendants.
    void AddChildRows(const IXMLNodePtr& node, const QString& prefix, int level, TNewRows& out);
    void InsertRows(int at, const TNewRows& rows);
    // Removes the rows from from up to (not including) end.
    void RemoveRows(int from, int end);
    // Makes the row of current the current row again after a fold (fallback when it has none).
    void FollowCurrentNode(const IXMLNodePtr& current, int fallback);
    void DrawCurrentRowFrame(QPainter& canvas);
    // The scale of a track-bar row: its left L, right R and usable width W.
    void TrackBarGeometry(int Row, int& L, int& R, int& W) const;
    int RowValueAsInt(int Row) const;

    IXMLNodePtr FRootNode;
    std::vector<int> FLevels;
    // How many rows carry each key.
    QHash<QString, int> FKeyCount;
    QString FActiveCaption;
    QString FIdMask = QStringLiteral("L");
    bool TrackBarDragging = false;
};
