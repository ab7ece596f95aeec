/*
 * Shows the settings as a tree whose selected item decides what the property grid edits.
 * SetEnvironment fills the tree and, through AddNode, a hash from each item to its document node.
 * A change of current item runs TreeViewChange, which commits the pending row, rewrites the
 * heading and hands the node to the grid. The grid calls back for schema definitions and pick list
 * entries. The first show selects the first section, so the document should be set before then for
 * the grid to open filled.
 */
#include "EnvironmentDlg.h"

#include "DialogButtons.h"
#include "KalvoErrors.h"
#include "Prompter.h"
#include "StatusLine.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kTreeWidth = 201;
constexpr int kHeadingHeight = 33;
constexpr int kKeyColumnWidth = 150;

} // namespace

TEditStyle TEnvironmentValueListEditor::GetEditStyle(int ACol, int ARow)
{
    const TEditStyle style = TValueListEditorExt::GetEditStyle(ACol, ARow);
    // Only a plain text row can be turned into a pick list; a style the base class found stands.
    // The range test comes before Keys(ARow) is read.
    if (style != esSimple || !OnGetPickList || ARow < 0 || ARow >= RowCount())
        return style;
    QStringList entries;
    OnGetPickList(this, Keys(ARow), entries);
    // With no entries offered the row stays a plain text field instead of opening an empty list.
    if (entries.isEmpty())
        return style;
    PickList() = entries;
    return esPickList;
}

TEnvironmentDlg::TEnvironmentDlg(QWidget* parent) : QDialog(parent)
{
    FormCreate();
}

void TEnvironmentDlg::FormCreate()
{
    setWindowTitle(QStringLiteral("Environment"));
    setObjectName(QStringLiteral("EnvironmentDlg"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);

    Splitter = new QSplitter(Qt::Horizontal, this);
    TreeView = new QTreeWidget(Splitter);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    TreeView->setFrameShape(QFrame::NoFrame);
    TreeView->setIndentation(19);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(TreeView, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
                // The error is shown here because an exception must not pass through Qt's signal
                // delivery.
                try {
                    TreeViewChange(current);
                } catch (const EKalvoError& e) {
                    ShowError(e.Message());
                }
            });

    auto* right = new QWidget(Splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    Heading = new TPaintPanel(right);
    Heading->setObjectName(QStringLiteral("Heading"));
    Heading->setFixedHeight(kHeadingHeight);
    // HeadingPaint draws with the matching Inactive text colour; change both together to keep the
    // caption readable.
    Heading->Color = palette().color(QPalette::Inactive, QPalette::Highlight);
    Heading->OnPaint = [this](TPaintPanel* sender, QPainter& canvas) { HeadingPaint(sender, canvas); };
    rightLayout->addWidget(Heading);
    ValueListEditor = new TEnvironmentValueListEditor(right);
    ValueListEditor->setObjectName(QStringLiteral("ValueListEditor"));
    ValueListEditor->setFrameShape(QFrame::NoFrame);
    ValueListEditor->SetKeyColumnWidth(kKeyColumnWidth);
    ValueListEditor->SetDateFormat(QStringLiteral("yyyy-mm-dd"));
    ValueListEditor->SetDateSeparator(QLatin1Char('-'));
    ValueListEditor->SetTwoDigitYearCenturyWindow(70);
    ValueListEditor->OnGetElementDef = [this](QObject* sender, const IXMLNodePtr& node, IXMLElementDefPtr& def) {
        ValueListEditorGetElementDef(sender, node, def);
    };
    ValueListEditor->OnGetPickList = [this](QObject* sender, const QString& key, QStringList& values) {
        ValueListEditorGetPickList(sender, key, values);
    };
    rightLayout->addWidget(ValueListEditor, 1);
    // Both panes are already children of the splitter. Adding them again fixes their order, tree
    // at index 0 and grid at 1, which the stretch factors and sizes below rely on.
    Splitter->addWidget(TreeView);
    Splitter->addWidget(right);
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);
    // At the initial width of 534 this asks for 201 for the tree and 333 for the grid; later
    // widening goes to the grid.
    Splitter->setSizes({kTreeWidth, 534 - kTreeWidth});
    outer->addWidget(Splitter, 1);

    // This call sets both button pointers, so they can be used only after it.
    AddOkCancelButtons(this, outer, OKButton, CancelButton);
    // The grid's editor keeps Enter for itself; only a click or Escape closes.
    OKButton->setAutoDefault(false);
    CancelButton->setAutoDefault(false);
    resize(534, 364);
}

QTreeWidgetItem* TEnvironmentDlg::AddNode(QTreeWidgetItem* Parent, const QString& Caption, const IXMLNodePtr& Node)
{
    auto* item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(TreeView);
    item->setText(0, Caption);
    // The hash is keyed by the item's address, so its entries must go whenever the tree's items
    // are deleted.
    FNodeData.insert(item, Node);
    return item;
}

void TEnvironmentDlg::SetEnvironment(const IXMLEnvironmentPtr& Value)
{
    FEnvironment = Value;
    // The grid lets go of the old document before the tree is cleared, since clearing can itself
    // report a change of current item and run TreeViewChange.
    ValueListEditor->SetRootNode(nullptr);
    TreeView->clear();
    FNodeData.clear();
    if (!Value)
        return;
    // Sections get a tree item however few children they have; the count test applies only below
    // them.
    for (const IXMLNodePtr& section : Value->ChildNodes()) {
        QTreeWidgetItem* item = AddNode(nullptr, section->NodeName(), section);
        AddTreeNodes(item, section);
        item->setExpanded(true);
    }
}

void TEnvironmentDlg::AddTreeNodes(QTreeWidgetItem* Parent, const IXMLNodePtr& Node)
{
    for (const IXMLNodePtr& child : Node->ChildNodes()) {
        // A single value is a row of its parent's grid, not a node of its own.
        if (child->ChildCount() <= 1)
            continue;
        // The Id tells apart siblings that share an element name.
        const QString id = child->GetAttribute(QStringLiteral("Id"));
        QTreeWidgetItem* item = AddNode(Parent, id.isEmpty() ? child->NodeName() : id, child);
        AddTreeNodes(item, child);
        // A TreatmentScenario starts collapsed, though its subtree is built like the others.
        item->setExpanded(child->NodeName() != QLatin1String("TreatmentScenario"));
    }
}

IXMLNodePtr TEnvironmentDlg::NodeData(QTreeWidgetItem* Node) const
{
    // A missing or null key yields a null node and adds no entry, which lets
    // TreeViewChange(nullptr) empty the grid.
    return FNodeData.value(Node);
}

void TEnvironmentDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Show events come again after hiding, and the flag keeps the section the user chose by then.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TEnvironmentDlg::done(int r)
{
    // Cancel and Escape also end here, with a code other than Accepted, and so skip the commit.
    if (r == QDialog::Accepted && ValueListEditor->Row() >= 0) {
        try {
            ValueListEditor->CheckContent(ValueListEditor->Row());
        } catch (const EKalvoError& e) {
            ShowError(e.Message());
        }
    }
    QDialog::done(r);
}

void TEnvironmentDlg::FormShow()
{
    if (QTreeWidgetItem* first = TreeView->topLevelItem(0)) {
        // Qt may already have made the first item current, and setting it again would emit no
        // signal, so the grid is filled directly.
        if (TreeView->currentItem() == first)
            TreeViewChange(first);
        else
            TreeView->setCurrentItem(first);
    }
}

void TEnvironmentDlg::TreeViewChange(QTreeWidgetItem* Node)
{
    QStringList path;
    for (QTreeWidgetItem* n = Node; n; n = n->parent())
        path.prepend(n->text(0));
    // A value typed in the section left is kept, as leaving its row would keep it.
    if (ValueListEditor->Row() >= 0)
        ValueListEditor->CheckContent(ValueListEditor->Row());
    Heading->SetCaption(path.join(QStringLiteral(" - ")));
    Heading->setToolTip(Heading->Caption());
    // This comes after the commit above, which needs the rows of the section being left.
    ValueListEditor->SetRootNode(NodeData(Node));
}

void TEnvironmentDlg::HeadingPaint(TPaintPanel* Sender, QPainter& Canvas)
{
    QFont font = Sender->font();
    font.setBold(true);
    Canvas.setFont(font);
    Canvas.setPen(Sender->palette().color(QPalette::Inactive, QPalette::HighlightedText));
    const QFontMetrics metrics(font);
    Canvas.setClipRect(Sender->rect());
    // A deep path that does not fit ends in an ellipsis; the tip shows it whole.
    const QString text = metrics.elidedText(Sender->Caption(), Qt::ElideRight, std::max(0, Sender->width() - 20));
    // The point given to drawText is the baseline, so adding the ascent puts the top of the text
    // 10 pixels down. The 20 taken off the width leaves 10 on each side: a 333 pixel panel gives
    // the text 313.
    Canvas.drawText(QPoint(10, 10 + metrics.ascent()), text);
}

void TEnvironmentDlg::ValueListEditorGetElementDef(QObject*, const IXMLNodePtr& Node, IXMLElementDefPtr& ElementDef)
{
    // Without a schema ElementDef stays as the grid passed it.
    if (FSchema)
        ElementDef = FSchema->DetermineNodeElementDef(Node);
}

void TEnvironmentDlg::ValueListEditorGetPickList(QObject* Sender, const QString& KeyName, QStringList& Values)
{
    // With no handler Values is left alone, so GetEditStyle sees an empty list and keeps the plain
    // style.
    if (OnGetPickList)
        OnGetPickList(Sender, KeyName, Values);
}
