#include "GridWindowFixture.h"

#include "XMLKSchema.h"

namespace {

const QString kValid7 = "080311-0077"; // modulus 11, last digit odd
const QString kValid4 = "080311-0034";
const QString kZeroSerial = "080311-0003";
const QString kInvalid = "080311-0078";

} // namespace

class MaindataGrid : public GridWindow {
protected:
    void SetUp() override
    {
        GridWindow::SetUp();
        md = Patient()->Maindata();
        form->Definitions.PatientSchema.InsertNode(md, "CPR");
        form->Maindata->SetRootNode(md);
        BindStage(1);
        form->PS->History->Clear();
    }
    // Writes the old value back as the Undo command does: the history is told it is undoing.
    void UndoTop()
    {
        THistory& h = *form->PS->History;
        ASSERT_TRUE(h.CanUndo());
        const QString id = h.Id(), before = h.Before();
        {
            THistory::TUndoScope undoing(h);
            TValueListEditorExt* grid = form->Maindata;
            const int row = grid->FindRow(id);
            grid->SetRow(row);
            grid->SetValues(row, before);
            grid->SetRow(row == 0 ? 1 : 0);
            h.PopHistoryEntry();
        }
    }
    QString Sex() const { return md->SexNode()->Text(); }

    IXMLMaindataPtr md;
};

TEST_F(MaindataGrid, AnEditIsOneHistoryEntryThatUndoRestores)
{
    form->Modified = false;
    Commit(form->Maindata, "FirstName", "Anna");
    EXPECT_EQ(md->FirstNameNode()->Text(), "Anna");
    EXPECT_TRUE(form->Modified);
    THistory& h = *form->PS->History;
    EXPECT_EQ(h.Id(), "FirstName");
    EXPECT_EQ(h.Before(), "Demo");
    EXPECT_EQ(h.After(), "Anna");
    UndoTop();
    EXPECT_EQ(md->FirstNameNode()->Text(), "Demo");
    EXPECT_FALSE(h.CanUndo());
}

TEST_F(MaindataGrid, SexAndBirthDateRecomputeEveryStage)
{
    const IXMLCDSPtr cds = Stage(1)->CDS();
    const QString maleHeight = cds->GetPredictedHeightNode()->Text();
    Commit(form->Maindata, "Sex", "Female");
    EXPECT_EQ(Sex(), "Female");
    EXPECT_NE(cds->GetPredictedHeightNode()->Text(), maleHeight);
    EXPECT_NE(Stage(2)->CDS()->GetPredictedHeightNode()->Text(), "");
    // the stage grid shows the new values
    EXPECT_EQ(Grid()->Values(Grid()->RowOfNode(cds->GetPredictedHeightNode())), cds->GetPredictedHeightNode()->Text());

    const QString age = cds->GetChronologicalAge()->Text();
    Commit(form->Maindata, "BirthDate", "080312");
    EXPECT_EQ(md->BirthDateNode()->Text(), "2012-03-08");
    EXPECT_NE(cds->GetChronologicalAge()->Text(), age);
}

TEST_F(MaindataGrid, PersonNumbers)
{
    struct TCase {
        QString Value;
        QString Stored;
        QString Sex;
        bool Message;
    };
    const TCase cases[] = {
        {kValid4, kValid4, "Female", false},
        {kValid7, kValid7, "Male", false},
        {kZeroSerial, kZeroSerial, "Male", false},
        {kInvalid, kZeroSerial, "Male", true},
        {"", "", "Male", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value.toStdString());
        prompter.ClearRecords();
        Commit(form->Maindata, "CPR", QString(c.Value).remove('-'));
        EXPECT_EQ(md->CPRNode()->Text(), c.Stored);
        EXPECT_EQ(Sex(), c.Sex);
        EXPECT_EQ(form->Maindata->Values(form->Maindata->FindRow("Sex")), c.Sex);
        ASSERT_EQ(prompter.Messages.size(), c.Message ? 1u : 0u);
        if (c.Message)
            EXPECT_EQ(prompter.Messages[0].Text, "Invalid CPR: " + c.Value);
    }
    bool ok = form->MaindataCheckValue("CPR", "      -    ");
    EXPECT_TRUE(ok);
    EXPECT_EQ(md->CPRNode()->Text(), "      -    ");
}

TEST_F(MaindataGrid, APersonNumberThatChangesTheSexRecomputesAndItsUndoPutsTheSexBack)
{
    const IXMLCDSPtr cds = Stage(1)->CDS();
    const QString maleHeight = cds->GetPredictedHeightNode()->Text();
    Commit(form->Maindata, "CPR", QString(kValid4).remove('-'));
    EXPECT_EQ(Sex(), "Female");
    EXPECT_NE(cds->GetPredictedHeightNode()->Text(), maleHeight);
    UndoTop();
    EXPECT_EQ(md->CPRNode()->Text(), "");
    EXPECT_EQ(Sex(), "Male");
    EXPECT_EQ(cds->GetPredictedHeightNode()->Text(), maleHeight);
}

TEST_F(MaindataGrid, APersonNumberWithoutBirthDateGivesTheAges)
{
    md->RemoveChild(md->ChildNode("BirthDate"));
    form->Maindata->SetRootNode(md);
    const IXMLCDSPtr cds = Stage(1)->CDS();
    Commit(form->Maindata, "CPR", "0803120013"); // a valid number of 8 March 2012
    ASSERT_EQ(md->CPRNode()->Text(), "080312-0013") << "not a valid number: pick another";
    EXPECT_EQ(cds->GetChronologicalAge()->Text(), "8:1");
}

TEST_F(MaindataGrid, LateralRotationTurnsTheLateralViewOnly)
{
    form->PS->AnalysisView = AVFrontal;
    form->MainView->Rotation = 0;
    Commit(form->Maindata, "LateralRotation", "10");
    EXPECT_EQ(form->MainView->Rotation, 0);
    form->PS->AnalysisView = AVLateral;
    Commit(form->Maindata, "LateralRotation", "12");
    EXPECT_EQ(form->MainView->Rotation, 12);
}

TEST_F(MaindataGrid, SelectingARowShowsItsHint)
{
    form->Maindata->SetRow(form->Maindata->FindRow("FirstName"));
    EXPECT_EQ(form->Status->FHint, "First name");
}
