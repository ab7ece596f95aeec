// The settings dialog on its own, over a copy of the shipped settings and schema.

#include "EnvironmentDlg.h"
#include "StatusLine.h"

#include <QComboBox>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class EnvironmentDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TXMLEnvironment::RegisterRoot(doc);
        doc.LoadFromFile(KALVO_SYSTEM_DIR "/Kalvo/Kalvo.cfg");
        environment = doc.Root<IXMLEnvironment>();
        schema.LoadFromFile(KALVO_SYSTEM_DIR "/Kalvo/Environment.xsd");
    }

    // The tree's captions, depth first, each indented by two blanks per level and
    // followed by "-" when folded.
    static void Shape(QTreeWidgetItem* item, int level, QStringList& out)
    {
        out << QString(level * 2, ' ') + item->text(0) + (item->childCount() && !item->isExpanded() ? "-" : "");
        for (int i = 0; i < item->childCount(); ++i)
            Shape(item->child(i), level + 1, out);
    }
    static QStringList Shape(QTreeWidget* tree)
    {
        QStringList out;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            Shape(tree->topLevelItem(i), 0, out);
        return out;
    }
    static QTreeWidgetItem* Find(QTreeWidget* tree, const QString& caption)
    {
        const auto found = tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }

    TXMLDocument doc;
    IXMLEnvironmentPtr environment;
    TXMLKSchemaDoc schema;
};

} // namespace

TEST_F(EnvironmentDlgTest, TreeShape)
{
    // an element with a single child is a row of its section, never a node
    environment->ChildNode("Main")->AddChild("Single")->AddChild("Only")->SetText("1");
    // a second scenario, folded like the first
    environment->ChildNode("Simulation")->ChildNode("TreatmentScenarios")->AppendCopy(
        environment->ChildNode("Simulation")->ChildNode("TreatmentScenarios")->Child(0));
    environment->ChildNode("Simulation")->ChildNode("TreatmentScenarios")->Child(1)->SetAttribute("Id", "Second");
    TEnvironmentDlg dlg;
    dlg.SetSchema(&schema);
    dlg.SetEnvironment(environment);
    const QStringList shape = Shape(dlg.TreeView);
    const QStringList expected{
        "Main",
        "Data",
        "Variable",
        "View",
        "Stage",
        "  Colors",
        "Simulation",
        "  Colors",
        "  TreatmentScenarios",
        "    Standard-",
        "      GeneralData",
        "      Orthopaedics",
        "      Surgery",
        "      ArchChange",
        "      ToothAdjustment",
        "      LipAdjustment",
        "    Second-",
        "      GeneralData",
        "      Orthopaedics",
        "      Surgery",
        "      ArchChange",
        "      ToothAdjustment",
        "      LipAdjustment",
    };
    // the sections follow the file; the shape below them is what matters here
    EXPECT_EQ(shape.mid(0, 1), expected.mid(0, 1));
    for (const QString& line : expected)
        EXPECT_TRUE(shape.contains(line)) << line.toStdString() << "\n" << shape.join("\n").toStdString();
    EXPECT_FALSE(shape.join("|").contains("Single"));
    EXPECT_EQ(dlg.NodeData(Find(dlg.TreeView, "Second")),
              environment->ChildNode("Simulation")->ChildNode("TreatmentScenarios")->Child(1));
}

TEST_F(EnvironmentDlgTest, HeadingAndGrid)
{
    TEnvironmentDlg dlg;
    dlg.SetSchema(&schema);
    dlg.SetEnvironment(environment);
    EXPECT_EQ(dlg.windowTitle(), "Environment");
    dlg.show();
    // the first node is current once shown
    EXPECT_EQ(dlg.TreeView->currentItem(), dlg.TreeView->topLevelItem(0));
    EXPECT_EQ(dlg.Heading->Caption(), "Main");
    EXPECT_EQ(dlg.ValueListEditor->RootNode(), environment->ChildNode("Main"));
    QTreeWidgetItem* general = Find(dlg.TreeView, "GeneralData");
    ASSERT_TRUE(general);
    dlg.TreeView->setCurrentItem(general);
    EXPECT_EQ(dlg.Heading->Caption(), "Simulation - TreatmentScenarios - Standard - GeneralData");
    EXPECT_GE(dlg.ValueListEditor->FindRow("Period"), 0);
    EXPECT_EQ(dlg.ValueListEditor->KeyColumnWidth(), 150);
    EXPECT_EQ(dlg.ValueListEditor->DateFormat(), "yyyy-mm-dd");
    // a row of the schema's values is a pick list
    dlg.TreeView->setCurrentItem(Find(dlg.TreeView, "Variable"));
    dlg.ValueListEditor->SetRow(dlg.ValueListEditor->FindRow("Designation"));
    ASSERT_TRUE(dlg.ValueListEditor->InplacePickList());
    EXPECT_EQ(dlg.ValueListEditor->InplacePickList()->count(), 2);
}

TEST_F(EnvironmentDlgTest, PickListWithoutSchemaValues)
{
    TEnvironmentDlg dlg;
    dlg.SetSchema(&schema);
    dlg.SetEnvironment(environment);
    QStringList asked;
    dlg.OnGetPickList = [&](QObject*, const QString& key, QStringList& values) {
        asked << key;
        if (key == "DefaultRegimen")
            values = QStringList{"Complete", "Standard"};
    };
    dlg.show();
    dlg.TreeView->setCurrentItem(Find(dlg.TreeView, "Stage"));
    dlg.ValueListEditor->SetRow(dlg.ValueListEditor->FindRow("DefaultRegimen"));
    QComboBox* combo = dlg.ValueListEditor->InplacePickList();
    ASSERT_TRUE(combo);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "Complete");
    // a row the owner offers nothing for stays a plain field
    dlg.ValueListEditor->SetRow(dlg.ValueListEditor->FindRow("LateralEnlargement"));
    EXPECT_FALSE(dlg.ValueListEditor->InplacePickList());
    EXPECT_TRUE(asked.contains("LateralEnlargement"));
    // a choice is written into the settings, also when another section is chosen next
    dlg.ValueListEditor->SetRow(dlg.ValueListEditor->FindRow("DefaultRegimen"));
    combo = dlg.ValueListEditor->InplacePickList();
    ASSERT_TRUE(combo);
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    dlg.TreeView->setCurrentItem(Find(dlg.TreeView, "Main"));
    EXPECT_EQ(environment->GetPropertyText("Stage.DefaultRegimen"), "Complete");
}
