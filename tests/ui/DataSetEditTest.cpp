/*
 * Drives the patient form as a user would: adds, deletes and renumbers stages, simulations and
 * analyses, then checks what the form and the document hold. Each test opens a patient, either the
 * demo file or a demo text edited as a string and written to a new file, and shows the form active
 * before issuing commands by shortcut, by action or by direct call. The results are read from the
 * XML nodes, the data set combo, the stage and simulation actions, the value grid and the Modified
 * flag. Questions and messages go through the prompter, so an answer has to be queued before the
 * command that asks for it.
 */
#include "DataSetFixture.h"

#include "PatientSelector.h"
#include "Point.h"
#include "Variable.h"

using DataSetEdit = DataSetFixture;

namespace {

// Serialises the whole document, so comparing the bytes from before and after a command shows
// whether a refused command left even a small trace in the patient.
QByteArray Saved(TKalvoForm& form)
{
    return form.XMLPatientDoc->SaveToXML();
}

// The current data set's number, typed into the stage grid and committed.
void EditNumber(TKalvoForm& form, const QString& no)
{
    TValueListEditorExt* grid = form.SndValueListEditor;
    const int row = grid->FindRow("No");
    // A failed ASSERT returns from this helper alone, and the calling test goes on. The macro also
    // requires the function to return void.
    ASSERT_GE(row, 0);
    grid->SetRow(row);
    grid->SetValues(row, no);
    // This commits the typed text to the node and is needed before anything reads the new number.
    // The renumbering test then calls RenumberStageDataSet or RenumberSimulationDataSet itself.
    grid->CheckContent(row);
}

// A missing set, a missing point list and a missing point all give false. A false result therefore
// doesn't prove that the set was recomputed, and the articulator test checks the number of points
// as well.
bool HasCalculatedPoint(const IXMLPointDataPtr& set, const QString& id)
{
    return set && set->CalculatedPoints() && set->CalculatedPoints()->GetPoint(id);
}

} // namespace

// Runs one add per row and expects the type that follows the type of stage 2. With "MS" in stage
// 2, for example, the added stage is number 3 with type "BS". "SS" is followed by itself, and the
// type "XY" gives "TA", as "MA" and "GP" do.
TEST_F(DataSetEdit, AddStageTakesItsTypeFromTheStageBefore)
{
    struct Row {
        const char* before; // the type of stage 2; null: a new patient without stages
        const char* expected;
        const char* no;
    };
    const Row rows[] = {
        {nullptr, "MA", "1"}, {"MA", "TA", "3"}, {"GP", "TA", "3"}, {"TA", "SA", "3"}, {"MS", "BS", "3"},
        {"PS", "AS", "3"},    {"AS", "SS", "3"}, {"SS", "SS", "3"}, {"XY", "TA", "3"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.before ? r.before : "none");
        QByteArray text = DemoText();
        // Number and type are matched as one piece, with the line break and six spaces of the demo
        // text between them, so that the type of stage 2 changes and not that of another stage. A
        // change to the demo's indentation has to be repeated here.
        if (r.before)
            Replace(text, "<No>2</No>\n      <Type>TA</Type>", "<No>2</No>\n      <Type>" + QByteArray(r.before) + "</Type>");
        auto form = Open(WritePatient("Types.k4xd", text));
        // The row without a type also opens the demo first; the New command then replaces it with
        // an empty patient, so the added stage gets number 1.
        if (!r.before)
            form->FileNewActionExecute();
        ShowActive(*form);
        // Goes through the shortcut rather than the action, so the key binding is tested too. Qt
        // matches shortcuts against the active window, which is why ShowActive comes first.
        QTest::keyClick(form.get(), Qt::Key_A, Qt::ControlModifier);
        const IXMLStagePtr added = form->Patient()->Stages()->GetLast();
        // Guards the dereferences below. A failure here ends the whole test, so later rows don't
        // run; the trace names the row that failed.
        ASSERT_TRUE(added);
        EXPECT_EQ(added->No(), r.no);
        EXPECT_EQ(added->StageType(), r.expected);
        EXPECT_TRUE(form->Modified);
    }
}

// The new stage copies the tooth and bone records in both rows, but it gets their dates in the
// complete row alone. In the second row the blank inside "E E" is copied as it stands while both
// date fields stay empty.
TEST_F(DataSetEdit, AddStageAfterThreeStagesTakesStageOnesRecords)
{
    struct Row {
        const char* what;
        QByteArray rus, teeth;
        QString rusDate, teethDate;
    };
    const Row rows[] = {
        {"complete records: dates copied", "FF-EEE-EEE-EE-EEE", "12", "2020-04-15", "2020-04-15"},
        {"a bone stage missing, no tooth count: no dates", "FF-EEE-E E-EE-EEE", "", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        QByteArray text = DemoText();
        // Makes stage 3 a copy of stage 2, which has type "TA" in the demo. By the table of the
        // previous test the fourth stage must then be "SA".
        AddStageCopies(text, 2, {3});
        Replace(text, "<RusStages>FF-EEE-EEE-EE-EEE</RusStages>", "<RusStages>" + r.rus + "</RusStages>");
        Replace(text, "<NoOfTeeth>12</NoOfTeeth>", "<NoOfTeeth>" + r.teeth + "</NoOfTeeth>");
        auto form = Open(WritePatient("Three.k4xd", text));
        ShowActive(*form);
        // Set before the command runs, because the added stage takes its regimen name from this
        // setting.
        form->Environment->SetPropertyText("Stage.DefaultRegimen", "Standard");
        form->Action("StageAddAction")->trigger();
        const IXMLPatientPtr p = form->Patient();
        const IXMLStagePtr four = p->GetStage(4);
        ASSERT_TRUE(four);
        EXPECT_EQ(four->StageType(), "SA");
        EXPECT_EQ(four->RegimenName(), "Standard");
        EXPECT_EQ(four->ChildText("RusStages"), QString::fromLatin1(r.rus));
        EXPECT_EQ(four->ChildText("NoOfTeeth"), QString::fromLatin1(r.teeth));
        EXPECT_EQ(four->ChildText("DateOfRusStages"), r.rusDate);
        EXPECT_EQ(four->ChildText("DateOfTeeth"), r.teethDate);
        // The stage's own date is left empty even in the row where the dates of the records are
        // copied.
        EXPECT_EQ(four->ChildText("Date"), "");
        // Shown and current, entered at the end of the list.
        EXPECT_EQ(Current(p), "Stage4");
        EXPECT_TRUE(four->Visible());
        EXPECT_TRUE(form->Action("Stage4Action")->isVisible());
        EXPECT_TRUE(form->Action("Stage4Action")->isChecked());
        EXPECT_EQ(ComboItems(form->ActiveDatasetCombo).last(), "Stage4");
        EXPECT_EQ(form->ActiveDatasetCombo->currentText(), "Stage4");
        EXPECT_EQ(form->SndValueListEditor->RootNode(), four);
        // The focus may sit on the grid itself or on an editor inside it. A widget doesn't count
        // as its own ancestor in Qt, so both cases are asked.
        EXPECT_TRUE(form->SndValueListEditor->isAncestorOf(QApplication::focusWidget())
                    || form->SndValueListEditor->hasFocus());
    }
}

// The lowest free number is used, and the type follows the stage just below the gap. Stage 1 is
// "MS", so stage 2 becomes "BS"; following the last stage, of type "TA", would have given "SA".
TEST_F(DataSetEdit, AddStageFillsAGapWithTheTypeOfTheStageBelow)
{
    // Stages 1 ("MS") and 3: the new stage is number 2 and follows stage 1's type.
    QByteArray text = DemoText();
    Replace(text, "<No>1</No>\n      <Type>MA</Type>", "<No>1</No>\n      <Type>MS</Type>");
    Replace(text, "<Stage>\n      <No>2</No>", "<Stage>\n      <No>3</No>");
    // The simulations' references to the former stage 2 are changed along with its number, so that
    // they still point to the same stage.
    Replace(text, "<Reference2>2</Reference2>", "<Reference2>3</Reference2>");
    Replace(text, "<Reference1>2</Reference1>", "<Reference1>3</Reference1>");
    auto form = Open(WritePatient("Gap.k4xd", text));
    ShowActive(*form);
    form->Action("StageAddAction")->trigger();
    const IXMLPatientPtr p = form->Patient();
    QStringList order;
    for (const IXMLStagePtr& s : p->Stages()->ChildrenAs<IXMLStage>())
        order << s->No();
    // The stage node is placed between its neighbours by number, whereas its combo entry is
    // appended at the end, as checked below.
    EXPECT_EQ(order, QStringList({"1", "2", "3"}));
    EXPECT_EQ(p->GetStage(2)->StageType(), "BS");
    EXPECT_EQ(Current(p), "Stage2");
    EXPECT_EQ(ComboItems(form->ActiveDatasetCombo).last(), "Stage2");
}

TEST_F(DataSetEdit, NoTenthStageOrSimulation)
{
    QByteArray text = DemoText();
    // The demo's two stages and the seven copies make nine, the highest count allowed.
    AddStageCopies(text, 2, {3, 4, 5, 6, 7, 8, 9});
    // Cuts out the block of simulation 3, from its opening tag to the closing tag of the list. It
    // is the last one in the demo, so the slice holds a single simulation, including its final
    // line break.
    const QByteArray sim = text.mid(text.indexOf("    <Simulation>\n      <No>3</No>"),
                                    text.indexOf("  </Simulations>") - text.indexOf("    <Simulation>\n      <No>3</No>"));
    QByteArray more;
    // Numbers 4 to 9 add six simulations to the demo's three, which makes nine here too.
    for (int n = 4; n <= 9; ++n) {
        QByteArray copy = sim;
        Replace(copy, "<No>3</No>", "<No>" + QByteArray::number(n) + "</No>");
        more += copy;
    }
    Replace(text, "  </Simulations>", more + "  </Simulations>");
    const QString file = WritePatient("Nine.k4xd", text);
    auto form = Open(file);
    ShowActive(*form);
    // Taken after opening, so anything that loading itself changes in the document is not counted
    // as an effect of the commands.
    const QByteArray before = Saved(*form);
    // Also when the commands are triggered while enabled, the rules are asked.
    form->EnableAction("StageAddAction", true);
    form->EnableAction("SimulationAddAction", true);
    QTest::keyClick(form.get(), Qt::Key_A, Qt::ControlModifier);
    form->Action("SimulationAddAction")->trigger();
    EXPECT_EQ(form->Patient()->Stages()->Count(), 9);
    EXPECT_EQ(form->Patient()->Simulations()->Count(), 9);
    EXPECT_EQ(Saved(*form), before);
    EXPECT_FALSE(form->Modified);
}

TEST_F(DataSetEdit, AddSimulationRefersToTheCurrentStageAndRuns)
{
    auto form = Open(demo);
    ShowActive(*form);
    // Ctrl+Shift with a digit makes that stage the current one. The new simulation takes its first
    // reference from it, hence the "2" expected below.
    QTest::keyClick(form.get(), Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
    // The settings' defaults of the schema's scenario go into the new simulation.
    const IXMLNodePtr scenario =
        form->Environment->ChildNode("Simulation")->ChildNode("TreatmentScenarios")->AddChild("TreatmentScenario");
    // The Id has to equal the scenario name that the new simulation carries, since the defaults
    // are found by it.
    scenario->SetAttribute("Id", "Standard");
    scenario->AddChild("GeneralData")->AddChild("Period")->SetText("30");
    scenario->AddChild("Orthopaedics")->AddChild("MaxSagInhib")->SetText("7");
    form->Action("SimulationAddAction")->trigger();
    const IXMLPatientPtr p = form->Patient();
    const IXMLSimulationPtr sim = p->GetSimulation(4);
    ASSERT_TRUE(sim);
    EXPECT_EQ(sim->GetReference1(), "2");
    EXPECT_EQ(sim->GetTreatmentScenario(), "Standard");
    EXPECT_EQ(sim->ChildNode("GeneralData")->ChildText("Period"), "30");
    EXPECT_EQ(sim->ChildNode("Orthopaedics")->ChildText("MaxSagInhib"), "7");
    // The group that received a default value is shown open in the grid; the surgery group, for
    // which no default was set, stays closed.
    EXPECT_TRUE(TValueListEditorExt::Expanded(sim->ChildNode("Orthopaedics")));
    EXPECT_FALSE(TValueListEditorExt::Expanded(sim->ChildNode("Surgery")));
    EXPECT_EQ(Current(p), "Simulation4");
    EXPECT_TRUE(sim->Visible());
    EXPECT_TRUE(form->Action("Simulation4Action")->isChecked());
    EXPECT_EQ(form->ActiveDatasetCombo->currentText(), "Simulation4");
    EXPECT_EQ(form->SndValueListEditor->RootNode(), sim);
    // It ran: its lateral set was built from stage 2's, with its variables.
    ASSERT_TRUE(sim->Lateral());
    EXPECT_GT(sim->Lateral()->CalculatedPoints()->ChildCount(), 0);
    EXPECT_GT(sim->Lateral()->GetVariables()->ChildCount(), 0);
    EXPECT_TRUE(form->Modified);
}

// Starts with a stage that has no analysis and adds the five sets one after the other to the same
// form. Each pass checks the enlargement from the settings, or the initial points for the
// articulator, and where the grid cursor lands.
TEST_F(DataSetEdit, AddAnalysisInEachViewTakesItsDefaults)
{
    // Stage 2 without its landmark sets.
    QByteArray text = DemoText();
    const QByteArray two = StageBlock(text, 2);
    QByteArray bare = two;
    // The sets are removed from a copy of stage 2's block, which is then swapped into the text.
    // Stage 1 has sets with the same names, and working on the whole text could hit those instead.
    for (const QByteArray name : {"Lateral", "Frontal", "UpperArch", "LowerArch", "Articulator"})
        Replace(bare, AnalysisBlock(bare, name), "");
    Replace(text, two, bare);
    struct Row {
        EAnalysisView view;
        const char* name;
        // Both arches read the same setting, so their two rows expect the same enlargement.
        const char* setting; // null: the articulator
        const char* picture;
    };
    const Row rows[] = {
        {AVLateral, "Lateral", "Stage.LateralEnlargement", "Xray"},
        {AVFrontal, "Frontal", "Stage.FrontalEnlargement", "Xray"},
        {AVUpperArch, "UpperArch", "Stage.ArchEnlargement", "Model"},
        {AVLowerArch, "LowerArch", "Stage.ArchEnlargement", "Model"},
        {AVArticulator, "Articulator", nullptr, nullptr},
    };
    auto form = Open(WritePatient("Bare.k4xd", text));
    ShowActive(*form);
    QTest::keyClick(form.get(), Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
    const IXMLStagePtr stage = form->Patient()->GetStage(2);
    ASSERT_FALSE(stage->Lateral());
    // The three values differ, so a view that reads the setting of another kind of picture is
    // noticed.
    form->Environment->SetPropertyText("Stage.LateralEnlargement", "11.5");
    form->Environment->SetPropertyText("Stage.FrontalEnlargement", "8.5");
    form->Environment->SetPropertyText("Stage.ArchEnlargement", "2.5");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The command's state is not the command's business: the sets are added one after the other.
        form->PS->AnalysisView = r.view;
        form->EnableAction("AnalysisAddAction", true);
        // Cleared in every pass, since the flag set by the previous addition would otherwise hide
        // an addition that fails to set it.
        form->Modified = false;
        QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
        const IXMLPointDataPtr set = stage->GetAnalysis(r.name);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->ChildText("Date"), "2023-05-10");
        EXPECT_EQ(set->GetAttribute("Expanded"), "True");
        if (r.setting)
            EXPECT_EQ(set->GetPicture(r.picture)->GetEnlargement(), form->Environment->GetReal(r.setting));
        else
            EXPECT_GT(set->Points()->ChildCount(), 0);
        EXPECT_EQ(form->SndValueListEditor->RootNode(), stage);
        // The cursor is put on the date of the new set. The key joins the set's name and the
        // field, as in "Lateral.Date".
        EXPECT_EQ(form->SndValueListEditor->Keys(form->SndValueListEditor->Row()), QString(r.name) + ".Date");
        EXPECT_TRUE(form->Modified);
    }
    // The stage holds its sets in the schema's order.
    QStringList names;
    for (const IXMLNodePtr& child : stage->ChildNodes())
        names << child->NodeName();
    // The comparison starts at "CDS"; the stage's fields before it don't matter here.
    EXPECT_EQ(names.mid(names.indexOf("CDS")),
              QStringList({"CDS", "Lateral", "Frontal", "UpperArch", "LowerArch", "Articulator"}));
}

TEST_F(DataSetEdit, AddAnalysisOfAnExistingViewIsAnError)
{
    auto form = Open(demo);
    ShowActive(*form);
    form->PS->AnalysisView = AVFrontal;
    // Its state is stale: the command is enabled, as it was for the lateral view of a new stage.
    form->EnableAction("AnalysisAddAction", true);
    const QByteArray before = Saved(*form);
    // Drops anything recorded while the form was opened, so the count below covers this command
    // alone.
    prompter.ClearRecords();
    form->Action("AnalysisAddAction")->trigger();
    // Has to be an ASSERT: the next lines index the first message, which must not happen on an
    // empty list.
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Kind, MKError);
    EXPECT_EQ(prompter.Messages[0].Text, "Frontal analysis already exists");
    EXPECT_EQ(Saved(*form), before);
    EXPECT_FALSE(form->Modified);
}

// Runs every deletion with No and with Cancel, each time on a newly opened form, so the four rows
// make eight runs. The exact question is checked, and the document must stay the same to the byte.
TEST_F(DataSetEdit, DeletionsAskAndOnlyYesDeletes)
{
    // Stage 3 refers to nothing and nothing refers to it.
    QByteArray text = DemoText();
    AddStageCopies(text, 2, {3});
    const QString file = WritePatient("Three.k4xd", text);
    struct Row {
        const char* command;
        QList<std::pair<Qt::Key, Qt::KeyboardModifiers>> select;
        const char* question;
    };
    const Row rows[] = {
        {"StageDeleteAction", {{Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier}}, "Do you want to remove stage 3"},
        {"SimulationDeleteAction", {{Qt::Key_2, Qt::AltModifier | Qt::ShiftModifier}},
         "Do you want to remove simulation 2"},
        {"AnalysisDeleteAction", {{Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier}},
         "Do you want to remove Frontal analysis from stage 3"},
        {"StagePhotoDeleteAction", {{Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier}},
         "Do you want to remove the photo from the Lateral analysis of stage 1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.command);
        for (const EPromptButton answer : {PBNo, PBCancel}) {
            auto form = Open(file);
            ShowActive(*form);
            // A frontal set may go; a lateral set beside others may not.
            form->PS->AnalysisView = AVFrontal;
            // The photo belongs to the lateral set, as its question says, so this row needs the
            // lateral view.
            if (QLatin1String(r.command) == "StagePhotoDeleteAction")
                form->PS->AnalysisView = AVLateral;
            for (const auto& [key, modifiers] : r.select)
                QTest::keyClick(form.get(), key, modifiers);
            // Taken after the data set is selected, so whatever selecting it may write to the
            // document doesn't disturb the comparison.
            const QByteArray before = Saved(*form);
            prompter.ClearRecords();
            // Queued beforehand because trigger() runs the command, and with it the question,
            // before it returns.
            prompter.QueueAnswer(answer);
            // The command states enable each of them for this data set; they are asked here directly.
            form->EnableAction(r.command, true);
            form->Action(r.command)->trigger();
            ASSERT_EQ(prompter.Questions.size(), 1u);
            EXPECT_EQ(prompter.Questions[0].Text, r.question);
            EXPECT_EQ(prompter.Questions[0].Buttons, PBYesNoCancel);
            EXPECT_EQ(Saved(*form), before);
            // The flag isn't reset after the selection, so this also shows that choosing a view
            // and a data set doesn't count as a change.
            EXPECT_FALSE(form->Modified);
        }
    }
}

TEST_F(DataSetEdit, DeleteStageRemovesItsEntryAndCommand)
{
    QByteArray text = DemoText();
    AddStageCopies(text, 2, {3});
    auto form = Open(WritePatient("Three.k4xd", text));
    ShowActive(*form);
    const IXMLPatientPtr p = form->Patient();
    // A stage that a simulation refers to is kept, and nothing is asked.
    QTest::keyClick(form.get(), Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
    prompter.ClearRecords();
    // A disabled action ignores trigger(). Enabling it by force lets the test reach the check
    // inside the command, which must refuse the stage without relying on the action's state.
    form->EnableAction("StageDeleteAction", true);
    form->Action("StageDeleteAction")->trigger();
    EXPECT_TRUE(prompter.Questions.empty());
    EXPECT_TRUE(p->GetStage(2));
    EXPECT_FALSE(form->Modified);

    QTest::keyClick(form.get(), Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
    prompter.QueueAnswer(PBYes);
    form->Action("StageDeleteAction")->trigger();
    EXPECT_FALSE(p->GetStage(3));
    EXPECT_EQ(p->Stages()->Count(), 2);
    EXPECT_FALSE(ComboItems(form->ActiveDatasetCombo).contains("Stage3"));
    EXPECT_FALSE(form->Action("Stage3Action")->isVisible());
    EXPECT_FALSE(form->Action("Stage3Action")->isChecked());
    // Stage 1 becomes current after the deletion, not stage 2, which had been selected before
    // stage 3. The grid must move with it and no longer show the removed node.
    EXPECT_EQ(Current(p), "Stage1");
    EXPECT_EQ(form->SndValueListEditor->RootNode(), p->GetStage(1));
    EXPECT_TRUE(form->Modified);
}

TEST_F(DataSetEdit, DeletingTheCurrentSimulationWithNoStageShownLeavesNone)
{
    auto form = Open(demo);
    ShowActive(*form);
    const IXMLPatientPtr p = form->Patient();
    // Plain Ctrl or Alt with a digit switches the display of a stage or simulation. Hiding
    // simulations 2 and 3 and both stages leaves simulation 1 as the current data set.
    for (const auto& [key, modifiers] : QList<std::pair<Qt::Key, Qt::KeyboardModifiers>> {
             {Qt::Key_2, Qt::AltModifier}, {Qt::Key_3, Qt::AltModifier}, {Qt::Key_1, Qt::ControlModifier},
             {Qt::Key_2, Qt::ControlModifier}})
        QTest::keyClick(form.get(), key, modifiers);
    ASSERT_EQ(Current(p), "Simulation1");
    prompter.QueueAnswer(PBYes);
    form->Action("SimulationDeleteAction")->trigger();
    EXPECT_FALSE(p->GetSimulation(1));
    EXPECT_EQ(Current(p), "");
    // The combo has no selection although it still lists four entries, because hidden data sets
    // stay in the list.
    EXPECT_EQ(form->ActiveDatasetCombo->currentIndex(), -1);
    EXPECT_EQ(ComboItems(form->ActiveDatasetCombo),
              QStringList({"Stage1", "Stage2", "Simulation2", "Simulation3"}));
    EXPECT_FALSE(form->SndValueListEditor->isVisible());
    EXPECT_EQ(form->SndValueListEditor->RowCount(), 0);
    EXPECT_FALSE(form->Action("Simulation1Action")->isVisible());
    EXPECT_TRUE(form->Modified);
    // A later command commits nothing into the simulation that is gone.
    prompter.ClearRecords();
    form->Action("ViewZoomInAction")->trigger();
    EXPECT_TRUE(prompter.Messages.empty());
}

TEST_F(DataSetEdit, DeletingTheArticulatorRecomputesTheStageAndItsSimulations)
{
    // Stage 1 gets stage 2's articulator casts.
    QByteArray text = DemoText();
    const QByteArray one = StageBlock(text, 1);
    QByteArray withArticulator = one;
    // Inserted just before the closing tag, which makes the articulator the last child of the
    // stage, the place it has in the schema's order.
    Replace(withArticulator, "    </Stage>\n", AnalysisBlock(StageBlock(text, 2), "Articulator") + "    </Stage>\n");
    Replace(text, one, withArticulator);
    auto form = Open(WritePatient("Artic.k4xd", text));
    ShowActive(*form);
    const IXMLPatientPtr p = form->Patient();
    const IXMLStagePtr stage = p->GetStage(1);
    ASSERT_TRUE(stage->Articulator());
    // These two points must be there at the start; otherwise their absence after the deletion
    // would prove nothing.
    ASSERT_TRUE(HasCalculatedPoint(stage->Lateral(), "lacp"));
    ASSERT_TRUE(HasCalculatedPoint(stage->Lateral(), "laiii"));
    // Kept for comparison: afterwards the count has to be lower than this but above zero, which
    // tells a recomputed set from one that was merely emptied.
    const int lateralPoints = stage->Lateral()->CalculatedPoints()->ChildCount();
    ASSERT_TRUE(p->GetSimulation(1)->ChildNode("Articulator"));
    ASSERT_TRUE(p->GetSimulation(2)->ChildNode("Articulator"));
    ASSERT_TRUE(p->GetSimulation(3)->ChildNode("Articulator"));

    prompter.ClearRecords();
    prompter.QueueAnswer(PBYes);
    // Called directly with the stage and its set, so neither the analysis view nor the state of
    // the delete action plays a part.
    form->DeleteAnalysis(stage, stage->Articulator());
    ASSERT_EQ(prompter.Questions.size(), 1u);
    EXPECT_EQ(prompter.Questions[0].Text, "Do you want to remove Articulator analysis from stage 1");
    EXPECT_FALSE(stage->ChildNode("Articulator"));
    // The lateral landmarks carried from the articulator are gone; the lateral set's own are back.
    EXPECT_FALSE(HasCalculatedPoint(stage->Lateral(), "lacp"));
    EXPECT_FALSE(HasCalculatedPoint(stage->Lateral(), "laiii"));
    EXPECT_GT(stage->Lateral()->CalculatedPoints()->ChildCount(), 0);
    EXPECT_LT(stage->Lateral()->CalculatedPoints()->ChildCount(), lateralPoints);
    // The simulations of stage 1 lose their articulator and run again; simulation 3 (stage 2) keeps its own.
    for (int n : {1, 2}) {
        const IXMLSimulationPtr sim = p->GetSimulation(n);
        EXPECT_FALSE(sim->ChildNode("Articulator")) << n;
        EXPECT_GT(sim->Lateral()->CalculatedPoints()->ChildCount(), 0) << n;
    }
    EXPECT_TRUE(p->GetSimulation(3)->ChildNode("Articulator"));
    EXPECT_EQ(form->SndValueListEditor->RootNode(), stage);
    EXPECT_TRUE(form->Modified);
}

TEST_F(DataSetEdit, DeletePhotoRemovesThePhotoLandmarks)
{
    auto form = Open(demo);
    ShowActive(*form);
    const IXMLPointDataPtr lateral = form->Patient()->GetStage(1)->Lateral();
    // The demo must have photo points to begin with, or the zero below would hold without any
    // deletion.
    ASSERT_GT(lateral->PhotoPoints()->ChildCount(), 0);
    prompter.QueueAnswer(PBYes);
    // Nothing is selected beforehand: the test counts on the demo opening with stage 1 as the
    // current data set and its lateral analysis in view.
    form->StagePhotoDeleteActionExecute();
    EXPECT_EQ(lateral->PhotoPoints()->ChildCount(), 0);
    EXPECT_TRUE(form->Modified);
}

// Editing the number in the grid changes the node, and the renumber call that follows brings the
// combo, the actions and the references into line. Stage 2 becomes 5 and simulation 2 becomes 7,
// in the same form one after the other.
TEST_F(DataSetEdit, RenumberingMovesTheEntryTheCommandAndTheReferences)
{
    auto form = Open(demo);
    ShowActive(*form);
    const IXMLPatientPtr p = form->Patient();
    QTest::keyClick(form.get(), Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
    const IXMLStagePtr stage = p->GetStage(2);

    // The grid's number unchanged: only Add Analysis is looked at.
    form->RenumberStageDataSet();
    EXPECT_EQ(ComboItems(form->ActiveDatasetCombo),
              QStringList({"Stage1", "Stage2", "Simulation1", "Simulation2", "Simulation3"}));

    EditNumber(*form, "5");
    EXPECT_EQ(stage->No(), "5");
    form->RenumberStageDataSet();
    // The renamed entry leaves its old place and is appended, so "Stage5" stands after the
    // simulations.
    EXPECT_EQ(ComboItems(form->ActiveDatasetCombo),
              QStringList({"Stage1", "Simulation1", "Simulation2", "Simulation3", "Stage5"}));
    EXPECT_EQ(form->ActiveDatasetCombo->currentText(), "Stage5");
    EXPECT_FALSE(form->Action("Stage2Action")->isVisible());
    EXPECT_FALSE(form->Action("Stage2Action")->isChecked());
    EXPECT_TRUE(form->Action("Stage5Action")->isVisible());
    EXPECT_TRUE(form->Action("Stage5Action")->isChecked());
    // Both kinds of reference follow the stage from 2 to 5, while the reference to stage 1 is left
    // alone.
    EXPECT_EQ(p->GetSimulation(3)->GetReference1(), "5");
    EXPECT_EQ(p->GetSimulation(1)->GetReference2(), "5");
    EXPECT_EQ(p->GetSimulation(1)->GetReference1(), "1");
    // Ctrl+5 now hides it.
    QTest::keyClick(form.get(), Qt::Key_5, Qt::ControlModifier);
    EXPECT_FALSE(stage->Visible());
    EXPECT_EQ(Current(p), "Stage1");

    QTest::keyClick(form.get(), Qt::Key_2, Qt::AltModifier | Qt::ShiftModifier);
    EditNumber(*form, "7");
    // The node can already be found under 7 before the renumber call, since committing the grid
    // has written the number.
    EXPECT_EQ(p->GetSimulation(7), p->Simulations()->Current());
    form->RenumberSimulationDataSet();
    EXPECT_EQ(ComboItems(form->ActiveDatasetCombo),
              QStringList({"Stage1", "Simulation1", "Simulation3", "Stage5", "Simulation7"}));
    EXPECT_EQ(form->ActiveDatasetCombo->currentText(), "Simulation7");
    EXPECT_FALSE(form->Action("Simulation2Action")->isVisible());
    EXPECT_TRUE(form->Action("Simulation7Action")->isChecked());
    QStringList order;
    for (const IXMLSimulationPtr& s : p->Simulations()->ChildrenAs<IXMLSimulation>())
        order << s->No();
    // The nodes are put in order of their numbers: without the move, the renumbered simulation
    // would still stand second, giving 1, 7, 3. The combo keeps the order of entry instead.
    EXPECT_EQ(order, QStringList({"1", "3", "7"}));
}

// Makes one kind of change per row and then closes the form, which must ask once whether to save.
// The row that merely opens a file is the counterpart and must close without a question.
TEST_F(DataSetEdit, EveryChangeAsksOnClosing)
{
    QByteArray text = DemoText();
    AddStageCopies(text, 2, {3});
    const QString file = WritePatient("Three.k4xd", text);
    struct Row {
        const char* what;
        std::function<void(TKalvoForm&)> change;
    };
    // Queues the consent for a deletion. The rows call it right before the command, so that the
    // answer goes to that question.
    const auto yes = [this] { prompter.QueueAnswer(PBYes); };
    const Row rows[] = {
        {"only opened", [](TKalvoForm&) {}},
        {"add stage", [](TKalvoForm& f) { f.Action("StageAddAction")->trigger(); }},
        {"add simulation", [](TKalvoForm& f) { f.Action("SimulationAddAction")->trigger(); }},
        {"add analysis",
         [](TKalvoForm& f) {
             f.Action("StageAddAction")->trigger();
             // Adding the stage has set the flag already. It is cleared so that the question on
             // closing can come from the added analysis alone; the new stage is needed because it
             // has no such set yet.
             f.Modified = false;
             f.Action("AnalysisAddAction")->trigger();
         }},
        {"delete stage",
         [&](TKalvoForm& f) {
             // The handler is called directly and learns from the action it is given which stage
             // to make current. Stage 3 is used because no simulation refers to it, so it may be
             // deleted.
             f.ForceStageActionExecute(f.Action("ForceStage3Action"));
             yes();
             f.Action("StageDeleteAction")->trigger();
         }},
        {"delete simulation",
         [&](TKalvoForm& f) {
             f.ForceSimulationActionExecute(f.Action("ForceSimulation2Action"));
             yes();
             f.Action("SimulationDeleteAction")->trigger();
         }},
        {"delete analysis",
         [&](TKalvoForm& f) {
             f.PS->AnalysisView = AVFrontal;
             f.ForceStageActionExecute(f.Action("ForceStage3Action"));
             yes();
             f.Action("AnalysisDeleteAction")->trigger();
         }},
        {"delete photo",
         [&](TKalvoForm& f) {
             yes();
             f.StagePhotoDeleteActionExecute();
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        for (const QString& name : {file, demo}) {
            // The demo file is used just for the row without changes, as some other rows need the
            // stage 3 that the prepared file has.
            if (name == demo && QLatin1String(r.what) != "only opened")
                continue;
            auto form = Open(name);
            ShowActive(*form);
            // Delete Analysis is enabled by the stage state; here it is asked for directly.
            form->EnableAction("AnalysisDeleteAction", true);
            r.change(*form);
            // A deletion has recorded a question of its own; dropping it leaves the one asked on
            // closing as the first and single entry.
            prompter.ClearRecords();
            // Answering No closes the form without saving, so the following rows find the file as
            // it was written.
            prompter.QueueAnswer(PBNo);
            form->close();
            if (QLatin1String(r.what) == "only opened") {
                EXPECT_TRUE(prompter.Questions.empty());
            } else {
                ASSERT_EQ(prompter.Questions.size(), 1u);
                EXPECT_EQ(prompter.Questions[0].Text, "Save changes to " + name + "?");
            }
            // When nothing was changed, the queued No is never used up. Left in the queue, it
            // would answer a question in a later row, such as one that expects Yes for a deletion.
            prompter.Answers.clear();
        }
    }
}
