#include "DigitizingFixture.h"

#include "VariableView.h"

#include <QAction>

// The variable grid during a walk shows the columns of the data sets the main view shows.
using VariableGridWalk = DigitizingFixture;

TEST_F(VariableGridWalk, ColumnsFollowTheDataSetsTheWalkShows)
{
    Open(2);
    TKalvoForm& f = *form;
    ASSERT_EQ(f.VariableView->Headings(),
              QStringList({"Stage1", "Stage2", "Simulation1", "Simulation2", "Simulation3"}));
    // the superimposition shows the reference stage beside the walked one; the simulations are hidden
    Trigger("DigitizeStartAction");
    ASSERT_TRUE(f.PS->IsOverlay);
    ASSERT_TRUE(f.Patient()->GetStage(1)->Visible());
    ASSERT_FALSE(f.Patient()->GetSimulation(1)->Visible());
    EXPECT_EQ(f.VariableView->Headings(), QStringList({"Stage1", "Stage2"}));
    // accepted, the reference stage goes before the first landmark is entered
    Trigger("DigitizeAcceptReferenceAction");
    EXPECT_EQ(f.VariableView->Headings(), QStringList({"Stage2"}));
    ClickWorld(100, 100);
    EXPECT_EQ(f.VariableView->Headings(), QStringList({"Stage2"}));
}

TEST_F(VariableGridWalk, StageOneWalkShowsStageOneAlone)
{
    Open(1);
    TKalvoForm& f = *form;
    Trigger("DigitizeStartAction");
    ASSERT_FALSE(f.PS->IsOverlay);
    EXPECT_EQ(f.VariableView->Headings(), QStringList({"Stage1"}));
}
