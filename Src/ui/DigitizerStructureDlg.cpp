/*
 * Lets the user tick which optional groups a landmark set has, then brings the set in line with
 * the ticks. Regimen, Analysis and SImage must be set before the dialog is first shown, because
 * the first showEvent runs FormShow, which finds the sequence and keeps it in PS for the closing
 * step. Closing goes through done, which hides the dialog and calls FormClose; that walks the tree
 * rows and the sequence side by side, so both must keep the same order. What the user should hear
 * afterwards gathers in Warnings.
 */
#include "DigitizerStructureDlg.h"

#include "DialogButtons.h"
#include "KalvoErrors.h"
#include "Prompter.h"

#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A whole number of the "Copy" form: digits with an optional sign, blanks around allowed.
bool ReadOffset(const QString& text, int& value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

} // namespace

TCopyPosition ParseCopy(const QString& Copy)
{
    TCopyPosition position;
    const qsizetype open = Copy.indexOf(QLatin1Char('('));
    if (open < 0) {
        position.Base = Copy.trimmed();
        // An empty text comes out as valid, with no base and no offsets; PlacePoint has to tell
        // that case apart itself.
        position.Valid = !Copy.contains(QLatin1Char(')')) && !Copy.contains(QLatin1Char(','));
        return position;
    }
    position.Base = Copy.left(open).trimmed();
    const QString pair = Copy.mid(open + 1);
    const qsizetype comma = pair.indexOf(QLatin1Char(','));
    // For "A(150,-200)" pair is "150,-200)": the part before the comma gives 150, the rest without
    // its bracket -200. Locals take the numbers so that "A(5,x)" does not leave Dx at 5 when the
    // second one fails.
    int dx = 0, dy = 0;
    position.Valid = comma >= 0 && pair.endsWith(QLatin1Char(')')) && ReadOffset(pair.left(comma), dx) &&
                     ReadOffset(pair.mid(comma + 1).chopped(1), dy);
    if (position.Valid) {
        position.Dx = dx;
        position.Dy = dy;
    }
    return position;
}

TDigitizerStructureDlg::TDigitizerStructureDlg(QWidget* parent) : QDialog(parent)
{
    // Named as the command that opens it, not by its class.
    setWindowTitle(QStringLiteral("Add/Remove Structures"));
    setObjectName(QStringLiteral("DigitizerStructureDlg"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);
    TreeView = new QTreeWidget(this);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    TreeView->setIndentation(19);
    TreeView->setRootIsDecorated(false);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(TreeView, &QTreeWidget::itemClicked, this, [this] { TreeViewClick(); });
    outer->addWidget(TreeView, 1);

    AddOkCancelButtons(this, outer, OKButton, CancelButton);
    resize(338, 397);
}

int TDigitizerStructureDlg::StateIndex(const QTreeWidgetItem* Node)
{
    // A null node counts as unticked.
    return Node && Node->checkState(0) == Qt::Checked ? 1 : 2;
}

void TDigitizerStructureDlg::SetStateIndex(QTreeWidgetItem* Node, int State)
{
    if (Node)
        Node->setCheckState(0, State == 1 ? Qt::Checked : Qt::Unchecked);
}

void TDigitizerStructureDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Showing the dialog again must not refill the tree, or the user's ticks would be lost.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TDigitizerStructureDlg::FormShow()
{
    PS = nullptr;
    TreeView->clear();
    if (Analysis && Regimen) {
        const QString view = Analysis->NodeName();
        PS = Regimen->GetPointSequence(SImage == QLatin1String("Photo") ? QStringLiteral("photo.") + view : view);
    }
    if (!PS)
        return;
    for (IXMLPointSequenceGroupPtr g = PS->GetFirstGroup(); g; g = PS->GetNextGroup(g)) {
        if (g->GetAttribute(QStringLiteral("Attr")) != QLatin1String("Skip"))
            continue;
        // Rows are added in the sequence's order, and FormClose relies on that to find their
        // groups in a single pass.
        auto* item = new QTreeWidgetItem(TreeView);
        item->setText(0, g->GetAttribute(QStringLiteral("Id")));
        // The box is drawn from the state; a click anywhere on the row toggles it (TreeViewClick).
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        const IXMLPointSequencePointPtr first = g->GetFirst();
        // The first landmark alone decides; a group with no landmarks starts unticked.
        SetStateIndex(item, first && Analysis->GetPointExists(first->GetIdentifier()) ? 1 : 2);
    }
}

// The items lack Qt::ItemIsUserCheckable, so Qt does not flip the box itself. With that flag a
// click on the box would flip it twice and seem to do nothing.
void TDigitizerStructureDlg::TreeViewClick()
{
    QTreeWidgetItem* node = TreeView->currentItem();
    if (node)
        SetStateIndex(node, StateIndex(node) == 1 ? 2 : 1);
}

// OK, Cancel and the window's close button all arrive here. QDialog::done comes last, after an
// error too, because it announces the result and Warnings should be filled by then.
void TDigitizerStructureDlg::done(int r)
{
    // The dialog is out of sight while the landmarks change.
    hide();
    try {
        FormClose(r);
    } catch (const EKalvoError& e) {
        ShowError(e.Message());
    }
    QDialog::done(r);
}

void TDigitizerStructureDlg::FormClose(int Result)
{
    Warnings.clear();
    if (Result != QDialog::Accepted || !PS || !Analysis)
        return;
    bool added = false;
    IXMLPointSequenceGroupPtr group = PS->GetFirstGroup();
    for (int i = 0; i < TreeView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* node = TreeView->topLevelItem(i);
        // Rows are only some of the groups. With groups A, B, C, D and rows B and D, the first row
        // moves group from A to B and the second from C to D.
        while (group && group->GetAttribute(QStringLiteral("Id")) != node->text(0))
            group = PS->GetNextGroup(group);
        if (!group)
            break;
        const IXMLPointSequencePointPtr first = group->GetFirst();
        // Presence is compared with the tick, so a group whose tick agrees with it is not touched
        // and its landmarks keep their positions.
        const bool present = first && Analysis->GetPointExists(first->GetIdentifier());
        if (present && StateIndex(node) == 2) {
            RemoveGroup(group);
        } else if (!present && StateIndex(node) == 1) {
            AddGroup(group);
            added = true;
        }
        group = PS->GetNextGroup(group);
    }
    if (added)
        ReorderPointsBySequence(SImage == QLatin1String("Photo") ? Analysis->PhotoPoints() : Analysis->Points(), PS);
}

void TDigitizerStructureDlg::RemoveGroup(const IXMLPointSequenceGroupPtr& Group)
{
    for (IXMLPointSequencePointPtr p = Group->GetFirst(); p; p = Group->GetNext(p))
        Analysis->DeletePoint(p->GetIdentifier());
}

void TDigitizerStructureDlg::AddGroup(const IXMLPointSequenceGroupPtr& Group)
{
    QStringList unplaced;
    // Each landmark is placed before the next is added, so a base named in "Copy" is looked up
    // among those there at that moment.
    for (IXMLPointSequencePointPtr p = Group->GetFirst(); p; p = Group->GetNext(p))
        if (!PlacePoint(Analysis->AddPoint(p->GetIdentifier()), p))
            unplaced << (p->GetName().isEmpty() ? QString() : p->GetName() + QLatin1Char(' ')) + QLatin1Char('[') +
                            p->GetIdentifier() + QLatin1Char(']');
    // A landmark put at the origin looks digitized there (on sella in a walked lateral
    // set): the user must hear that it still has to be moved to its place.
    if (!unplaced.isEmpty())
        Warnings << QStringLiteral("%1 was added, but %2 %3 no place to start from and %4 at the origin of the set. "
                                   "Select %5 in the stage grid and click %6 place.")
                        .arg(Group->GetAttribute(QStringLiteral("Id")), unplaced.join(QStringLiteral(", ")),
                             unplaced.size() == 1 ? QStringLiteral("has") : QStringLiteral("have"),
                             unplaced.size() == 1 ? QStringLiteral("stands") : QStringLiteral("stand"),
                             unplaced.size() == 1 ? QStringLiteral("its row") : QStringLiteral("each row"),
                             unplaced.size() == 1 ? QStringLiteral("its") : QStringLiteral("the landmark's"));
}

bool TDigitizerStructureDlg::PlacePoint(const IXMLPointPtr& Point, const IXMLPointSequencePointPtr& SequencePoint)
{
    const QString copy = SequencePoint->GetAttribute(QStringLiteral("Copy"));
    const TCopyPosition position = ParseCopy(copy);
    if (!position.Valid)
        Warnings << QStringLiteral("The position \"%1\" of the landmark %2 cannot be read; it is placed without offsets")
                        .arg(copy, SequencePoint->GetIdentifier());
    // With the base at (1000, 500), offsets (150, -200) give (1150, 300). If the base is missing
    // the offsets stand alone, and the landmark is reported as unplaced.
    double x = position.Dx, y = position.Dy;
    const bool based = !position.Base.isEmpty() && Analysis->GetPointExists(position.Base);
    if (based) {
        const IXMLPointPtr base = Analysis->GetPoint(position.Base);
        x += base->GetX();
        y += base->GetY();
    }
    Point->SetXY(x, y);
    // Offsets alone, without a base, are a place only when the text says nothing more.
    return based || (position.Valid && position.Base.isEmpty() && copy.contains(QLatin1Char('(')));
}

void TDigitizerStructureDlg::ReorderPointsBySequence(const IXMLPointsPtr& Points, const IXMLPointSequencePtr& Sequence)
{
    if (!Points || !Sequence)
        return;
    // Moving each landmark to the end in turn leaves them in sequence order. For a list X, B, A
    // and a sequence A, B, moving A gives X, B, A and moving B gives X, A, B.
    for (IXMLPointSequenceGroupPtr g = Sequence->GetFirstGroup(); g; g = Sequence->GetNextGroup(g)) {
        for (IXMLPointSequencePointPtr p = g->GetFirst(); p; p = g->GetNext(p)) {
            const QString identifier = p->GetIdentifier();
            const qsizetype dot = identifier.indexOf(QLatin1Char('.'));
            // The list is searched without the part up to the first dot: "v.N" is looked up as
            // "N".
            const QString id = dot < 0 ? identifier : identifier.mid(dot + 1);
            const IXMLPointPtr point = Points->GetPoint(id);
            const IXMLNodePtr parent = point ? point->ParentNode() : nullptr;
            // Only the list's own landmarks move; one of a nested group stays where it is.
            if (!parent || parent->Node() != Points->Node())
                continue;
            // The index is asked for anew each time, since every move shifts the landmarks behind
            // it.
            Points->MoveChild(Points->IndexOf(point), Points->ChildCount() - 1);
        }
    }
    Points->Rehash();
}
