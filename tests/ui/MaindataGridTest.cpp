#include "GridWindowFixture.h"

#include "XMLKSchema.h"

#include <QClipboard>
#include <QDate>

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
    // The window's Undo command, as the menu or Ctrl+U runs it.
    void UndoTop()
    {
        QAction* undo = form->Action("EditUndoAction");
        ASSERT_TRUE(undo->isEnabled());
        undo->trigger();
        QApplication::processEvents();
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
        if (c.Message) {
            EXPECT_EQ(prompter.Messages[0].Text, "Invalid CPR: " + c.Value);
        }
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

TEST_F(MaindataGrid, SelectingARowShowsItsHintAndEndsAFixer)
{
    form->PS->ModeView = MVFixer;
    form->FixerTimer.start();
    form->Maindata->SetRow(form->Maindata->FindRow("FirstName"));
    EXPECT_EQ(form->Status->FHint, "First name");
    EXPECT_EQ(form->PS->ModeView, MVNormal);
    EXPECT_FALSE(form->FixerTimer.isActive());
}

TEST_F(MaindataGrid, UndoAndRedoThroughTheWindowsCommands)
{
    QAction* undo = form->Action("EditUndoAction");
    QAction* redo = form->Action("EditRedoAction");
    EXPECT_FALSE(undo->isEnabled());
    Commit(form->Maindata, "FirstName", "Anna");
    Commit(form->Maindata, "FirstName", "Anne");
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    const int row = form->Maindata->FindRow("FirstName");
    for (const QString& expected : {QStringLiteral("Anna"), QStringLiteral("Demo")}) {
        UndoTop();
        EXPECT_EQ(md->FirstNameNode()->Text(), expected);
        EXPECT_EQ(form->Maindata->Values(row), expected);
        ASSERT_TRUE(form->Maindata->InplaceLineEdit());
        EXPECT_EQ(form->Maindata->InplaceLineEdit()->text(), expected);
    }
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(form->PS->History->CanUndo());
    // the history keeps no undone edits: Redo stays disabled and brings nothing back
    EXPECT_FALSE(redo->isEnabled());
    redo->trigger();
    EXPECT_EQ(md->FirstNameNode()->Text(), "Demo");


    // the sex undone through the command recomputes the stages again
    const IXMLCDSPtr cds = Stage(1)->CDS();
    const QString maleHeight = cds->GetPredictedHeightNode()->Text();
    Commit(form->Maindata, "Sex", "Female");
    ASSERT_NE(cds->GetPredictedHeightNode()->Text(), maleHeight);
    UndoTop();
    EXPECT_EQ(Sex(), "Male");
    EXPECT_EQ(cds->GetPredictedHeightNode()->Text(), maleHeight);
    EXPECT_EQ(form->Maindata->Values(form->Maindata->FindRow("Sex")), "Male");
}

// The keys reach their commands from an open cell editor, which would otherwise take
// Ctrl+U (delete the line) and Ctrl+Shift+Z for itself.
TEST_F(MaindataGrid, UndoKeysFromAnOpenEditor)
{
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    THistory& h = *form->PS->History;
    auto typeInto = [](TValueListEditorExt* grid, const QString& key, const QString& text) {
        grid->setFocus();
        grid->SetRow(grid->FindRow(key));
        QLineEdit* edit = grid->InplaceLineEdit();
        EXPECT_TRUE(edit) << key.toStdString();
        if (!edit)
            return edit;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        return edit;
    };

    // A value still being typed is committed by Ctrl+U and then undone: the old name is back.
    const QString lastName = md->ChildText("LastName");
    QLineEdit* edit = typeInto(form->Maindata, "LastName", "PatientQ");
    ASSERT_TRUE(edit);
    QTest::keyClick(edit, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(md->ChildText("LastName"), lastName);
    ASSERT_TRUE(form->Maindata->InplaceLineEdit());
    EXPECT_EQ(form->Maindata->InplaceLineEdit()->text(), lastName);
    EXPECT_FALSE(h.CanUndo());

    // Ctrl+Shift+Z is the key of Redo, which is disabled: it neither undoes nor edits.
    Commit(form->Maindata, "FirstName", "Anna");
    edit = typeInto(form->Maindata, "FirstName", "Typed");
    ASSERT_TRUE(edit);
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(edit->text(), "Typed");
    EXPECT_EQ(md->FirstNameNode()->Text(), "Anna");
    EXPECT_EQ(h.Id(), "FirstName");
    QTest::keyClick(edit, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(md->FirstNameNode()->Text(), "Anna");
    EXPECT_EQ(form->Maindata->InplaceLineEdit()->text(), "Anna");

    // A stage value is no undo step: Ctrl+U in an open Height editor commits the height
    // typed (the cell is not emptied), and the older main-data edit is not undone in its place.
    Commit(form->Maindata, "FirstName", "Berta");
    ASSERT_TRUE(h.CanUndo());
    edit = typeInto(form->SndValueListEditor, "Height", "136.5");
    ASSERT_TRUE(edit);
    QTest::keyClick(edit, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(Stage(1)->ChildText("Height"), "136.5");
    const int height = form->SndValueListEditor->FindRow("Height");
    EXPECT_EQ(form->SndValueListEditor->Values(height), "136.5");
    EXPECT_EQ(md->FirstNameNode()->Text(), "Berta");
    EXPECT_FALSE(h.CanUndo());
    EXPECT_FALSE(form->Action("EditUndoAction")->isEnabled());
    // With nothing left to undo, Ctrl+U leaves a typed height alone.
    edit = typeInto(form->SndValueListEditor, "Height", "140");
    ASSERT_TRUE(edit);
    QTest::keyClick(edit, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "140");
}

// Paste works on the text being typed: the first digits of a height are not committed
// (nor checked) before the pasted rest completes them in the editor.
TEST_F(MaindataGrid, PasteCompletesTheTextBeingTyped)
{
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    TValueListEditorExt* grid = form->SndValueListEditor;
    const QString height = Stage(1)->ChildText("Height");
    grid->setFocus();
    grid->SetRow(grid->FindRow("Height"));
    QLineEdit* edit = grid->InplaceLineEdit();
    ASSERT_TRUE(edit);
    edit->setFocus();
    edit->setText("13");
    edit->end(false);
    QApplication::clipboard()->setText("6.5");
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "136.5");
    EXPECT_TRUE(prompter.Messages.empty());
    EXPECT_EQ(Stage(1)->ChildText("Height"), height);
}

// Outside a walk a cell being edited keeps the editing keys of a text field: Ctrl+A
// selects the cell's text (typing then replaces it) instead of adding a stage, Ctrl+X
// cuts and Ctrl+V pastes in the cell; with no cell being edited Ctrl+A adds a stage.
TEST_F(MaindataGrid, ACellBeingEditedKeepsTheEditingKeys)
{
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const auto stageCount = [this] { return Patient()->Stages()->ChildrenAs<IXMLStage>().size(); };
    const qsizetype stages = stageCount();
    struct TCase {
        TValueListEditorExt* Grid;
        QString Key;
        QString Old;
        QString Typed;
        std::function<QString()> Stored;
    };
    Commit(form->Maindata, "Keywords", "class II");
    Commit(form->SndValueListEditor, "Height", "131.5");
    const TCase cases[] = {
        {form->Maindata, "Keywords", "class II", "open bite", [this] { return md->ChildText("Keywords"); }},
        {form->SndValueListEditor, "Height", "131.5", "136.5", [this] { return Stage(1)->ChildText("Height"); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Key.toStdString());
        c.Grid->setFocus();
        c.Grid->SetRow(c.Grid->FindRow(c.Key));
        QLineEdit* edit = c.Grid->InplaceLineEdit();
        ASSERT_TRUE(edit);
        edit->setFocus();
        edit->end(false);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(edit->selectedText(), c.Old);
        QTest::keyClicks(edit, c.Typed);
        EXPECT_EQ(edit->text(), c.Typed);
        EXPECT_EQ(stageCount(), stages);
        // Cut and paste stay in the cell.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
        EXPECT_EQ(edit->text(), "");
        EXPECT_EQ(QApplication::clipboard()->text(), c.Typed);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit->text(), c.Typed);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(c.Stored(), c.Typed);
        EXPECT_EQ(stageCount(), stages);
    }
    EXPECT_TRUE(prompter.Messages.empty());

    // Ctrl+Z in a main-data cell is the grid's undo: the typed text goes, the value stays.
    {
        TValueListEditorExt* grid = form->Maindata;
        grid->setFocus();
        grid->SetRow(grid->FindRow("Keywords"));
        QLineEdit* edit = grid->InplaceLineEdit();
        ASSERT_TRUE(edit);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, "typed");
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_EQ(md->ChildText("Keywords"), "open bite");
        ASSERT_TRUE(grid->InplaceLineEdit());
        EXPECT_EQ(grid->InplaceLineEdit()->text(), "open bite");
        EXPECT_EQ(stageCount(), stages);
    }

    // With no cell being edited the key is Add Stage's.
    ASSERT_TRUE(form->Action("StageAddAction")->isEnabled());
    form->MainView->setFocus();
    QApplication::processEvents();
    ASSERT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(stageCount(), stages + 1);
}

TEST_F(MaindataGrid, AStageGridEditIsNoUndoStep)
{
    // Only main-data edits are undone, and a stage edit ends what Undo can reach: a
    // landmark coordinate stays, and the main-data edit before it stays too.
    QAction* undo = form->Action("EditUndoAction");
    Commit(form->Maindata, "FirstName", "Anna");
    ASSERT_TRUE(undo->isEnabled());
    const IXMLPointPtr go = Stage(1)->Lateral()->Points()->GetPoint("go");
    TValueListEditorExt* grid = form->SndValueListEditor;
    grid->ExpandNode(Stage(1)->Lateral());
    grid->ExpandNode(Stage(1)->Lateral()->Points());
    grid->ExpandNode(go);
    const QString x = QString::number(go->GetX() + 10, 'f', 0);
    Commit(grid, "Lateral.Points.Point.go.X", x);
    ASSERT_EQ(go->ChildText("X"), x);
    EXPECT_FALSE(form->PS->History->CanUndo());
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(go->ChildText("X"), x);
    EXPECT_EQ(md->FirstNameNode()->Text(), "Anna");
    // A main-data edit after it is undone as ever.
    Commit(form->Maindata, "FirstName", "Berta");
    UndoTop();
    EXPECT_EQ(md->FirstNameNode()->Text(), "Anna");
    EXPECT_EQ(go->ChildText("X"), x);
    EXPECT_FALSE(undo->isEnabled());
}

using NewPatientIdentifier = GridWindow;

TEST_F(NewPatientIdentifier, TakesLettersAndDigitsAndIsSavedAsTyped)
{
    // An opened patient keeps the mask its own identifier gives.
    EXPECT_EQ(form->Maindata->IdMask(), ">LLLL");
    prompter.QueueAnswer(PBNo);
    form->Action("FileNewAction")->trigger();
    QApplication::processEvents();
    Commit(form->Maindata, "Identifier", "AB12");
    const IXMLMaindataPtr md = Patient()->Maindata();
    ASSERT_TRUE(md && md->IdentifierNode());
    EXPECT_EQ(md->IdentifierNode()->Text(), "AB12");
    const QString saved = work.filePath("AB12.k4xd");
    form->SaveDocument(saved);
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("<Identifier>AB12</Identifier>"));
}

// A typed or pasted character that XML does not allow is refused as other bad input
// is, the old value put back, so that the saved patient opens again.
TEST_F(MaindataGrid, ATextWithACharacterXmlForbidsIsRefused)
{
    form->Modified = false;
    for (const QChar bad : {QChar(0x01), QChar(0x1b), QChar(0xFFFE)}) {
        prompter.ClearRecords();
        // as a paste puts it in: typing does not insert control characters
        form->Maindata->setFocus();
        form->Maindata->SetRow(form->Maindata->FindRow("LastName"));
        QLineEdit* edit = form->Maindata->InplaceLineEdit();
        ASSERT_TRUE(edit);
        edit->selectAll();
        edit->insert(QStringLiteral("Han") + bad + QStringLiteral("sen"));
        ASSERT_TRUE(edit->text().contains(bad));
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(md->LastNameNode()->Text(), "Patient");
        ASSERT_EQ(prompter.Messages.size(), 1u);
        EXPECT_EQ(prompter.Messages[0].Caption, "Error");
        EXPECT_TRUE(prompter.Messages[0].Text.contains("which a document cannot hold"))
            << prompter.Messages[0].Text.toStdString();
    }
    EXPECT_FALSE(form->Modified);
    Commit(form->Maindata, "LastName", QStringLiteral("S\u00f8rensen"));
    EXPECT_EQ(md->LastNameNode()->Text(), QStringLiteral("S\u00f8rensen"));
}

namespace {

QString DayAfter(const QString& stored, int days)
{
    return QDate::fromString(stored, QStringLiteral("yyyy-MM-dd")).addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// Input errors say what the field takes, and no date of a stage may lie before the birth.
TEST_F(MaindataGrid, InputErrorsNameTheFieldAndDatesKeepTheirOrder)
{
    auto errors = [this] {
        QStringList out;
        for (const auto& m : prompter.Messages)
            if (m.Kind == MKError)
                out << m.Caption + ": " + m.Text;
        prompter.ClearRecords();
        return out;
    };
    const QString height = Stage(1)->ChildText("Height");
    const struct {
        const char* Text;
        const char* Message;
    } heights[] = {
        {"13x.5", "Error: 13x.5 is not valid input (Height in cm, 0 to 250)"},
        {"99999999", "Error: 99999999 is out of range (Height in cm, 0 to 250)"},
    };
    for (const auto& c : heights) {
        Commit("Height", c.Text);
        EXPECT_EQ(errors(), QStringList {c.Message});
        EXPECT_EQ(Stage(1)->ChildText("Height"), height);
    }

    const QString birth = md->BirthDateNode()->Text();
    const QString stageDate = Stage(1)->ChildText("Date");
    ASSERT_FALSE(birth.isEmpty());
    ASSERT_FALSE(stageDate.isEmpty());
    // A birth date a day after the stage's date is refused; the old one stays.
    const QString lateBirth = form->Maindata->StoredToDate(DayAfter(stageDate, 1));
    Commit(form->Maindata, "BirthDate", lateBirth);
    EXPECT_EQ(md->BirthDateNode()->Text(), birth);
    EXPECT_EQ(errors(), QStringList {"Error: The birth date " + lateBirth + " lies after the date " +
                                     form->Maindata->StoredToDate(stageDate) + " of stage 1: not taken"});
    EXPECT_FALSE(form->PS->History->CanUndo());
    // A stage date a day before the birth likewise.
    const QString early = Grid()->StoredToDate(DayAfter(birth, -1));
    Commit("Date", early);
    EXPECT_EQ(Stage(1)->ChildText("Date"), stageDate);
    EXPECT_EQ(errors(), QStringList {"Error: The date " + early + " lies before the birth date " +
                                     Grid()->StoredToDate(birth) + ": not taken"});
    // On the birth day itself both are taken.
    Commit("DateOfHeight", Grid()->StoredToDate(birth));
    EXPECT_EQ(Stage(1)->ChildText("DateOfHeight"), birth);
    EXPECT_TRUE(errors().isEmpty());
}
