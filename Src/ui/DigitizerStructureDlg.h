#pragma once
// The dialog that adds or removes the optional structures of one landmark set:
// the groups of the regimen's point sequence that the digitizing walk lets the
// user skip, each with a check box, checked while the group's first landmark
// exists. OK removes the landmarks of unchecked groups and adds those of checked
// ones at the positions their "Copy" attribute gives.

#include "Point.h"
#include "PointDataIntf.h"
#include "Regimen.h"

#include <QDialog>
#include <QStringList>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// Where an added landmark goes: Base's position (when Base exists) plus (Dx, Dy)
// in hundredths of a millimetre.
struct TCopyPosition {
    QString Base;
    int Dx = 0;
    int Dy = 0;
    // False for a text of no known form; Dx and Dy are then 0.
    bool Valid = true;
};

// Reads a "Copy" attribute: "Base(dx,dy)", "(dx,dy)" or "Base".
TCopyPosition ParseCopy(const QString& Copy);

class TDigitizerStructureDlg : public QDialog {
    Q_OBJECT
public:
    explicit TDigitizerStructureDlg(QWidget* parent = nullptr);

    // Fills the tree from the sequence of the analysis's view in the regimen (the
    // photo sequence when SImage is "Photo"); empty without analysis or sequence.
    void FormShow();
    // The selected node's box is ticked or cleared.
    void TreeViewClick();
    // With Accepted and a sequence, removes and adds the groups' landmarks as the boxes say.
    void FormClose(int Result);
    // Moves the landmarks of Points that the sequence names to the end, in the
    // sequence's order; the others keep their order at the front.
    static void ReorderPointsBySequence(const IXMLPointsPtr& Points, const IXMLPointSequencePtr& Sequence);
    // The state of a node: 1 a ticked box, 2 an empty one.
    static int StateIndex(const QTreeWidgetItem* Node);
    static void SetStateIndex(QTreeWidgetItem* Node, int State);

    IXMLRegimenPtr Regimen;
    IXMLPointDataPtr Analysis;
    QString SImage;
    // After OK, one text each: a point whose "Copy" could not be read, and an added
    // group with landmarks that have no place to start from (no "Copy", or one whose
    // base landmark is missing), naming them.
    QStringList Warnings;

    QTreeWidget* TreeView = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void AddGroup(const IXMLPointSequenceGroupPtr& Group);
    void RemoveGroup(const IXMLPointSequenceGroupPtr& Group);
    // Places the landmark by its "Copy"; false when that gives it no place to start from.
    bool PlacePoint(const IXMLPointPtr& Point, const IXMLPointSequencePointPtr& SequencePoint);

    IXMLPointSequencePtr PS;
    bool FShown = false;
};
