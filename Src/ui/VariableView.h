#pragma once
// The variable grid below the main view: one row per definition group and per
// visible variable definition of the current definition set, one column per
// visible stage or simulation; each value cell shows the measured value, the
// norm mean, the deviation and the interpretation, tinted when the deviation is
// large. Group rows fold and unfold with a click on their picture.

#include "KalvoCommon.h"
#include "Variable.h"
#include "VariableDefinition.h"
#include "XMLNode.h"

#include <QColor>
#include <QPixmap>
#include <QStringList>
#include <QTableView>
#include <vector>

class TVariableViewModel;

class TVariableView : public QTableView {
    Q_OBJECT
public:
    explicit TVariableView(QWidget* parent = nullptr);
    ~TVariableView() override;

    // "Definition" labels the rows by identifier, any other text by name; a
    // change repaints.
    QString Designation() const { return FDesignation; }
    void SetDesignation(const QString& Value);
    // Builds the rows from the definitions of one view (null: only the heading
    // row); every group starts unfolded; the value columns are dropped.
    void SetVariableDefs(const IXMLVariableDefsPtr& Value);
    IXMLVariableDefsPtr VariableDefs() const { return VDefs; }
    // Drops the value columns, their headings and their variables.
    void Clear();
    // Heading Index of the value columns (from 0); the columns grow to hold it.
    void SetHeading(int Index, const QString& Text);
    // The variables shown under a heading (null: none); a heading not shown is ignored.
    void SetVariables(const QString& Heading, const IXMLVariablesPtr& Vars);

    // The grid in rows and columns: row 0 the headings, column 0 the labels.
    int RowCount() const { return 1 + int(VariableDefNodes.size()); }
    int ColCount() const { return 1 + int(FHeadings.size()); }
    QStringList Headings() const { return FHeadings; }
    // The group or definition node of row r (from 1); null beyond the rows.
    IXMLNodePtr RowNode(int ARow) const;
    // A click at (X, Y) in the label column, in the grid's own coordinates
    // (the heading row included): a group's picture folds or unfolds it.
    void MouseDown(int X, int Y);
    // The rectangle of a cell in grid coordinates (right and bottom are its grid lines).
    QRect CellRect(int ACol, int ARow) const;

    // Headings and group rows, definition labels (the system's button face), value
    // cells, and the tints of deviations below -0.5 and above 0.5.
    QColor CaptionColor, CaptionTextColor;
    QColor CaptionColor2, CaptionTextColor2;
    QColor NeutralColor, SmallColor, LargeColor;

    QPixmap Plus, Minus;

protected:
    // Paints one cell of the grid into Rect (right and bottom are its grid lines).
    virtual void DrawCell(QPainter& canvas, int ACol, int ARow, const QRect& Rect);

private:
    friend class TVariableViewDelegate;
    friend class TVariableViewHeader;
    bool IsGroup(size_t entry) const;
    void DrawValueCell(QPainter& canvas, int ACol, int ARow, const QRect& Rect);
    void DrawLabelCell(QPainter& canvas, int ARow, const QRect& Rect);
    void Rebuilt();
    bool eventFilter(QObject* watched, QEvent* event) override;

    TVariableViewModel* FModel;
    IXMLVariableDefsPtr VDefs;
    QStringList FHeadings;
    std::vector<IXMLVariablesPtr> VariableLists;
    std::vector<IXMLNodePtr> VariableDefNodes;
    QString FDesignation = QStringLiteral("Definition");
};
