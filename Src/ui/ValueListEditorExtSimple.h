#pragma once
// The plain property grid: key and value rows that the owner writes itself, with
// the edit rules and the commit of the document property grid but without a root
// node, folding, track bars, undo or highlighted rows. The file manager shows
// its information in one.

#include "ValueListEditorExt.h"

class TValueListEditorExtSimple : public TValueListEditor {
    Q_OBJECT
public:
    explicit TValueListEditorExtSimple(QWidget* parent = nullptr);

    // Replaces every row by lines of a key, "=" and a value (a line without "="
    // is a key with an empty value); the node and definition lists are emptied.
    void SetStrings(const QStringList& lines);
    // Appends a row with a key and a value.
    void InsertRow(const QString& key, const QString& value);
    // Rewrites the row of one node from the node: its text, a date in the display
    // format; nothing when the node has no row.
    void ForcedUpdate(const IXMLNodePtr& Node);

    // The owner may fill these beside the rows, one entry per row.
    std::vector<IXMLNodePtr>& NodeList() { return Nodes; }
    std::vector<IXMLElementDefPtr>& ElementDefList() { return ElementDefs; }

protected:
    void DrawCell(QPainter& canvas, int ACol, int ARow, const QRect& Rect, bool Selected) override;
    void StringsChange() override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
