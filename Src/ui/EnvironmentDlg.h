#pragma once
// The settings dialog: the sections of the user's settings document as a tree,
// and the values of the chosen section in a property grid driven by the
// settings schema. The grid writes every accepted value straight into the
// document; the caller makes the changes lasting or drops them.

#include "Environment.h"
#include "ValueListEditorExt.h"
#include "XMLKSchema.h"

#include <QDialog>
#include <QHash>

class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class TPaintPanel;

// The grid of the settings: a row whose schema type lists no values is still a
// pick list when OnGetPickList offers entries for its key.
class TEnvironmentValueListEditor : public TValueListEditorExt {
    Q_OBJECT
public:
    using TValueListEditorExt::TValueListEditorExt;
    TEditStyle GetEditStyle(int ACol, int ARow) override;
};

class TEnvironmentDlg : public QDialog {
    Q_OBJECT
public:
    explicit TEnvironmentDlg(QWidget* parent = nullptr);

    // Stores the settings document and builds the tree of its sections (null: an empty tree).
    void SetEnvironment(const IXMLEnvironmentPtr& Value);
    // The schema the grid's rows follow; null: rows without rules.
    void SetSchema(const TXMLKSchemaDoc* Value) { FSchema = Value; }
    // Asked for the entries of a row's pick list, the schema's values already in Values.
    TOnGetPickListEvent OnGetPickList;

    // Selects the first tree node, which fills the grid.
    void FormShow();
    // The heading becomes the node's path (its ancestors' texts first, joined by " - "),
    // the grid shows the node's settings node; null clears both.
    void TreeViewChange(QTreeWidgetItem* Node);
    void HeadingPaint(TPaintPanel* Sender, QPainter& Canvas);
    void ValueListEditorGetElementDef(QObject* Sender, const IXMLNodePtr& Node, IXMLElementDefPtr& ElementDef);
    void ValueListEditorGetPickList(QObject* Sender, const QString& KeyName, QStringList& Values);
    // The settings node a tree node stands for; null for none.
    IXMLNodePtr NodeData(QTreeWidgetItem* Node) const;

    QTreeWidget* TreeView = nullptr;
    QSplitter* Splitter = nullptr;
    TPaintPanel* Heading = nullptr;
    TEnvironmentValueListEditor* ValueListEditor = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    // OK first commits the value typed into the grid's current row.
    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    // A tree node under Parent for every child of Node that holds more than one value.
    void AddTreeNodes(QTreeWidgetItem* Parent, const IXMLNodePtr& Node);
    QTreeWidgetItem* AddNode(QTreeWidgetItem* Parent, const QString& Caption, const IXMLNodePtr& Node);

    IXMLEnvironmentPtr FEnvironment;
    const TXMLKSchemaDoc* FSchema = nullptr;
    QHash<QTreeWidgetItem*, IXMLNodePtr> FNodeData;
    bool FShown = false;
};
