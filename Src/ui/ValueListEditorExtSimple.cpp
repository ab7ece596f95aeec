/*
 * Fills, paints and handles the mouse for a grid of keys and values whose rows the caller supplies
 * as text. Row writes in SetStrings and InsertRow are wrapped in the inherited flag FSelecting,
 * while Initialized decides whether StringsChange passes the current row to OnValueChanged. Mouse
 * input goes to the splitter between the columns first and reaches the rows only when the splitter
 * does not take it.
 */
#include "ValueListEditorExtSimple.h"

#include "KalvoErrors.h"
#include "Prompter.h"

#include <QMouseEvent>
#include <QPainter>

TValueListEditorExtSimple::TValueListEditorExtSimple(QWidget* parent) : TValueListEditor(parent)
{
    // The grid counts as initialised from its creation; the owner clears the flag
    // while it rewrites the rows.
    Initialized = true;
}

void TValueListEditorExtSimple::SetStrings(const QStringList& lines)
{
    // The flag is saved, not simply set to true afterwards, so an owner that cleared it around
    // several calls finds it still cleared.
    const bool wasInitialized = Initialized;
    Initialized = false;
    HideEditor();
    FSelecting = true;
    Strings()->BeginUpdate();
    Strings()->Truncate(0);
    Nodes.clear();
    ElementDefs.clear();
    for (const QString& line : lines) {
        // Only the first "=" separates, so "Formula=a=b" gives the key "Formula" and the value
        // "a=b".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        Strings()->Append(eq < 0 ? line : line.left(eq), eq < 0 ? QString() : line.mid(eq + 1), false);
    }
    Strings()->EndUpdate();
    FSelecting = false;
    Initialized = wasInitialized;
    PlaceCurrentRow(Row());
    FOldText = Values(Row());
}

void TValueListEditorExtSimple::InsertRow(const QString& key, const QString& value)
{
    FSelecting = true;
    Strings()->Append(key, value, false);
    FSelecting = false;
    // StringsChange reports nothing while no row is current, so the first row added becomes the
    // current one.
    if (Row() < 0)
        PlaceCurrentRow(0);
}

void TValueListEditorExtSimple::ForcedUpdate(const IXMLNodePtr& Node)
{
    // Entry i of Nodes belongs to row i. The loop runs on after a match, so a node listed for two
    // rows updates both.
    for (size_t i = 0; i < Nodes.size(); ++i)
        if (Node && Nodes[i] == Node)
            SetValues(int(i), NodeValueText(Node, GetElementDef(int(i))));
}

void TValueListEditorExtSimple::StringsChange()
{
    if (Initialized && Row() >= 0 && OnValueChanged)
        OnValueChanged(this, Keys(Row()), Values(Row()));
}

void TValueListEditorExtSimple::DrawCell(QPainter& canvas, int ACol, int ARow, const QRect& Rect, bool Selected)
{
    const QRect fill(Rect.left(), Rect.top(), Rect.width() - 1, Rect.height() - 1);
    canvas.fillRect(fill, Selected ? QColor(Qt::white) : ColorToQColor(0xE4D7C5));
    canvas.setFont(font());
    if (ACol == 1) {
        DrawValueText(canvas, ARow, Rect);
    } else {
        canvas.setPen(Qt::black);
        canvas.drawText(QRect(Rect.left() + 16, Rect.top() + 2, Rect.width() - 16, Rect.height() - 2),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, KeyLabel(Keys(ARow)));
        canvas.setPen(Qt::white);
        canvas.drawLine(Rect.right(), Rect.top(), Rect.right(), Rect.bottom());
        canvas.setPen(ColorToQColor(0xBF9F75));
        canvas.drawLine(Rect.right(), Rect.top() + 3, Rect.right(), Rect.bottom() - 3);
    }
    canvas.setPen(Qt::white);
    canvas.drawLine(Rect.left(), Rect.bottom(), Rect.right() + 1, Rect.bottom());
}

void TValueListEditorExtSimple::mousePressEvent(QMouseEvent* event)
{
    try {
        // The splitter is asked first; otherwise a press meant to drag the column border would
        // also change the current row.
        if (SplitterMouseDown(event))
            return;
        const int x = int(event->position().x());
        if (x < KeyColumnWidth()) {
            // A click on a key moves to the value of its row.
            SetRow(rowAt(int(event->position().y())));
            return;
        }
        TValueListEditor::mousePressEvent(event);
    } catch (const EKalvoError& e) {
        Prompter().ShowMessage(MKError, e.Message(), {}, QStringLiteral("Error"));
    }
}

void TValueListEditorExtSimple::mouseMoveEvent(QMouseEvent* event)
{
    // The base handler is not called, so dragging over the rows does not start the table's own
    // selection by mouse.
    SplitterMouseMove(event);
}

void TValueListEditorExtSimple::mouseReleaseEvent(QMouseEvent* event)
{
    SplitterDrag = false;
    TValueListEditor::mouseReleaseEvent(event);
}
