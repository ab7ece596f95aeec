/*
 * Drives a TVariableView through its calls and header clicks and checks the rows, columns and
 * pixels that result. The fixture loads the definitions from a test file, starts an empty set of
 * variables and gives the shown view its definitions, so a test begins with the rows in place. A
 * test then names columns with SetHeading and fills them by that name with SetVariables. Pixels
 * come from a new grab of the widget at each check.
 */
#include "VariableView.h"
#include "ValueListEditorTestSupport.h"

#include <QHeaderView>
#include <gtest/gtest.h>
#include <memory>

using namespace gridtest;

namespace {

class VariableViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defsDoc.RegisterRootClass("VariableDefinitions", MakeNode<TXMLVariableDefs>);
        defsDoc.LoadFromFile(QStringLiteral(KALVO_TEST_DATA "/grids/VariableDefinitions.xml"));
        defs = defsDoc.Root<IXMLVariableDefs>();
        varsDoc.RegisterRootClass("Variables", MakeNode<TXMLVariables>);
        varsDoc.CreateRoot("Variables");
        vars = varsDoc.Root<IXMLVariables>();
        view = std::make_unique<TVariableView>();
        view->setFont(TestFont());
        view->resize(600, 300);
        ShowAndSettle(view.get());
        view->SetVariableDefs(defs);
    }
    // Adds a variable with a value, a mean and a deviation text.
    void AddVariable(const QString& id, const QString& deviation)
    {
        const IXMLVariablePtr v = vars->AddVariable(id);
        v->SetVarValue("81.25");
        v->SetMean("82");
        v->SetDeviation(deviation);
        v->SetInterpretation(deviation.isEmpty() ? QString() : "N");
    }
    int RowOfId(const QString& id) const
    {
        // Row 0 is the heading, so the search starts at 1. A row folded away or hidden is not
        // found and gives -1.
        for (int r = 1; r < view->RowCount(); ++r)
            if (view->RowNode(r)->GetAttribute("Id") == id)
                return r;
        return -1;
    }
    unsigned Pixel(int col, int row, QPoint offset = {1, 1}) const
    {
        return PixelAt(view.get(), view->CellRect(col, row).topLeft() + offset);
    }

    // Members are destroyed in reverse order, so the view goes before the nodes and documents it
    // was given.
    TXMLDocument defsDoc, varsDoc;
    IXMLVariableDefsPtr defs;
    IXMLVariablesPtr vars;
    std::unique_ptr<TVariableView> view;
};

} // namespace

TEST_F(VariableViewTest, HiddenDefinitionsStayHiddenAfterAFold)
{
    // Heading, two groups, four visible definitions.
    EXPECT_EQ(view->RowCount(), 1 + 2 + 4);
    EXPECT_EQ(RowOfId("Hidden"), -1);
    const int skeletal = RowOfId("Skeletal");
    const QRect group = view->CellRect(0, skeletal);
    // A click right of the picture does nothing.
    Click(view->verticalHeader()->viewport(), QPoint(30, group.top() - 17 + 8));
    EXPECT_EQ(view->RowCount(), 7);
    // The same height at x 8 folds the group: its two definitions leave 5 of the 7 rows, and
    // "Dental" moves up directly below "Skeletal".
    Click(view->verticalHeader()->viewport(), QPoint(8, group.top() - 17 + 8));
    EXPECT_EQ(view->RowCount(), 1 + 2 + 2);
    EXPECT_EQ(RowOfId("Dental"), skeletal + 1);
    Click(view->verticalHeader()->viewport(), QPoint(8, group.top() - 17 + 8));
    EXPECT_EQ(view->RowCount(), 7);
    EXPECT_EQ(RowOfId("SNA"), skeletal + 1);
    EXPECT_EQ(RowOfId("Hidden"), -1);

    view->SetVariableDefs(nullptr);
    EXPECT_EQ(view->RowCount(), 1);
}

TEST_F(VariableViewTest, OneColumnPerHeadingAndUnknownHeadingsIgnored)
{
    view->SetHeading(0, "Stage1");
    // Heading 2 without a heading 1 leaves an empty name between them. Three headings and the
    // label column make 4 columns.
    view->SetHeading(2, "Simulation1");
    EXPECT_EQ(view->ColCount(), 4);
    EXPECT_EQ(view->Headings(), (QStringList{"Stage1", "", "Simulation1"}));
    view->SetVariables("Stage3", vars);
    view->Clear();
    EXPECT_EQ(view->ColCount(), 1);
}

TEST_F(VariableViewTest, DeviationsTintTheirCells)
{
    // The limit itself is not tinted: -0.5 and 0.5 stay white, while -0.6 and 0.6 take their
    // colours.
    const struct {
        const char* id;
        const char* deviation;
        unsigned colour;
    } cases[] = {
        {"SNA", "-0.6", 0xFFCCCC},
        {"SNB", "0.6", 0xCCFFCC},
        {"ILs", "-0.5", 0xFFFFFF},
        {"ILi", "0.5", 0xFFFFFF},
    };
    for (const auto& c : cases)
        AddVariable(c.id, c.deviation);
    view->SetHeading(0, "Stage1");
    view->SetHeading(1, "Stage2");
    view->SetVariables("Stage1", vars);
    for (const auto& c : cases)
        EXPECT_EQ(Pixel(1, RowOfId(c.id)), c.colour) << c.id;
    // A column without variables is white; group rows of a filled column are grey.
    EXPECT_EQ(Pixel(2, RowOfId("SNA")), 0xFFFFFFu);
    EXPECT_EQ(Pixel(1, RowOfId("Skeletal")), 0x808080u);
    EXPECT_EQ(Pixel(0, RowOfId("Skeletal"), {100, 1}), 0x808080u);
    EXPECT_EQ(Pixel(1, 0, {90, 1}), 0x808080u);
    // A deviation that is not computed tints nothing.
    vars->GetVariable("SNA")->SetDeviation("");
    // The deviation was emptied in the node without another SetVariables, so the view must read it
    // again when it paints.
    EXPECT_EQ(Pixel(1, RowOfId("SNA")), 0xFFFFFFu);
}

TEST_F(VariableViewTest, DesignationRelabelsTheRows)
{
    const int row = RowOfId("SNA");
    const QRect label = view->CellRect(0, row);
    const QImage byId = view->grab(label).toImage();
    view->SetDesignation("Name");
    EXPECT_EQ(view->Designation(), "Name");
    const QImage byName = view->grab(label).toImage();
    EXPECT_NE(byId, byName);
    view->SetDesignation("Definition");
    // Going back to "Definition" gives the first image again, so that was also the designation at
    // the start.
    EXPECT_EQ(view->grab(label).toImage(), byId);
}
