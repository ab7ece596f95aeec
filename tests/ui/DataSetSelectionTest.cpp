/*
 * Drives the data-set keys, the drop-down list and the commands of a shown window, and checks that
 * they agree with the patient document on which data sets are shown and which one is current. Each
 * test opens a patient through the fixture, makes the window active so that keys reach it, acts,
 * and reads the state back with Shown, Current and ShownCommands. The expected lists rest on the
 * demo patient having stages 1 and 2 and simulations 1 to 3. Tests that need other numbers edit a
 * copy of its text and open that instead.
 */
#include "DataSetFixture.h"

#include "KoglMainView.h"
#include "PatientSelector.h"
#include "VariableView.h"

#include <QAbstractItemView>
#include <QLineEdit>

using DataSetSelection = DataSetFixture;

namespace {

// The closed list is green while a stage is current and purple while a simulation is. ComboColor
// reads a single pixel and the tests compare it exactly, so even a slight change of shade fails
// them.
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kPurple(0x80, 0x00, 0x80);

} // namespace

TEST_F(DataSetSelection, ALoadedPatientShowsEveryDataSetWithTheFirstStageCurrent)
{
    auto form = Open(demo);
    ShowActive(*form);
    const IXMLPatientPtr p = form->Patient();
    EXPECT_EQ(ComboItems(form->ActiveDatasetCombo),
              QStringList({"Stage1", "Stage2", "Simulation1", "Simulation2", "Simulation3"}));
    EXPECT_EQ(form->ActiveDatasetCombo->currentText(), "Stage1");
    EXPECT_EQ(ComboColor(form->ActiveDatasetCombo), kGreen);
    EXPECT_EQ(Current(p), "Stage1");
    EXPECT_EQ(Shown(p), QStringList({"Stage1", "Stage2", "Simulation1", "Simulation2", "Simulation3"}));
    const QStringList commands {"Stage1Action", "Stage2Action", "Simulation1Action", "Simulation2Action",
                                "Simulation3Action"};
    // A command is visible when its data set exists and checked when the data set is shown. After
    // loading both lists are the same; after SetDataSets further down only the visible one is
    // still filled.
    EXPECT_EQ(ShownCommands(*form, false), commands);
    EXPECT_EQ(ShownCommands(*form, true), commands);
    EXPECT_TRUE(form->SndValueListEditor->isVisible());
    // The second grid must stand on the very node of the current data set, not merely on one that
    // looks like it.
    EXPECT_EQ(form->SndValueListEditor->RootNode(), p->GetStage(1));
    EXPECT_EQ(form->SndValueListEditor->Keys(form->SndValueListEditor->Row()), "No");
    // Showing a stored patient is no change to it, although entering a simulation is one.
    EXPECT_FALSE(form->Modified);

    // The list's entries: grey, in bold white.
    form->ActiveDatasetCombo->showPopup();
    QAbstractItemView* view = form->ActiveDatasetCombo->view();
    // The popup has to be laid out and painted before its pixels and row rectangles are read.
    QCoreApplication::processEvents();
    const QImage popup = view->viewport()->grab().toImage();
    // Row 4 is the fifth entry, Simulation3.
    const QRect last = view->visualRect(view->model()->index(4, 0));
    // Three pixels in from the right edge, well away from the text, the plain background shows.
    EXPECT_EQ(popup.pixelColor(last.right() - 3, last.center().y()), QColor(128, 128, 128));
    bool white = false;
    // Where the letters fall depends on the font, so up to 60 pixels along the middle of the row
    // are searched, and one pure white pixel is enough.
    for (int x = last.left(); x < last.left() + 60 && !white; ++x)
        white = popup.pixelColor(x, last.center().y()) == QColor(Qt::white);
    EXPECT_TRUE(white);
    const int height = view->visualRect(view->model()->index(0, 0)).height();
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(view->visualRect(view->model()->index(i, 0)).height(), height);
    form->ActiveDatasetCombo->hidePopup();

    // SetDataSets enters them all again, hidden and unchecked, stage 1 current.
    form->SetDataSets();
    EXPECT_EQ(ComboItems(form->ActiveDatasetCombo),
              QStringList({"Stage1", "Stage2", "Simulation1", "Simulation2", "Simulation3"}));
    EXPECT_EQ(ShownCommands(*form, false), commands);
    EXPECT_TRUE(ShownCommands(*form, true).isEmpty());
    EXPECT_TRUE(Shown(p).isEmpty());
    // Being current does not depend on being shown: stage 1 is current here although Shown is
    // empty.
    EXPECT_EQ(Current(p), "Stage1");
}

// One walk through the data-set keys, done once with the focus in each grid.
TEST_F(DataSetSelection, DataSetKeysShowHideAndSelect)
{
    // The steps build on each other: each starts from the state the one before it left, so
    // inserting or moving a step changes what the later ones must expect.
    struct Step {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* current; // "" none
        // In the order Shown gives: stages first, then simulations.
        QStringList shown;
        QColor color;
        bool selects; // a data set was selected: the grid stands on its "No"
    };
    const QStringList all {"Stage1", "Stage2", "Simulation1", "Simulation2", "Simulation3"};
    const QStringList noStage2 {"Stage1", "Simulation1", "Simulation2", "Simulation3"};
    const QStringList noSim3 {"Stage1", "Stage2", "Simulation1", "Simulation2"};
    // The plain key hides a data set that is shown and shows and selects one that is hidden.
    // Hiding the current one passes the selection on: the third step hides stage 2, so Stage1
    // becomes current. With Shift the key selects and does not hide. A number without a data set
    // changes nothing, as with Ctrl+9.
    const Step steps[] = {
        {"Ctrl+2 hides stage 2, not current", Qt::Key_2, Qt::ControlModifier, "Stage1", noStage2, kGreen, false},
        {"Ctrl+2 with stage 1 shown selects stage 2", Qt::Key_2, Qt::ControlModifier, "Stage2", all, kGreen, true},
        {"Ctrl+2 again: the first shown stage", Qt::Key_2, Qt::ControlModifier, "Stage1", noStage2, kGreen, true},
        {"Ctrl+Shift+2 while unchecked", Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier, "Stage2", all, kGreen, true},
        {"Ctrl+Shift+2 never hides", Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier, "Stage2", all, kGreen, true},
        {"Ctrl+Shift+3 without a stage 3", Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier, "Stage2", all,
         kGreen, false},
        {"Alt+3 hides simulation 3", Qt::Key_3, Qt::AltModifier, "Stage2", noSim3, kGreen, false},
        {"Alt+3 selects simulation 3", Qt::Key_3, Qt::AltModifier, "Simulation3", all, kPurple, true},
        {"Ctrl+9 without a stage 9", Qt::Key_9, Qt::ControlModifier, "Simulation3", all, kPurple, false},
        {"Alt+Shift+1 selects simulation 1", Qt::Key_1, Qt::AltModifier | Qt::ShiftModifier, "Simulation1", all,
         kPurple, true},
        {"Ctrl+1 hides stage 1", Qt::Key_1, Qt::ControlModifier, "Simulation1",
         {"Stage2", "Simulation1", "Simulation2", "Simulation3"}, kPurple, false},
        {"Ctrl+Shift+1 selects stage 1", Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier, "Stage1", all,
         kGreen, true},
    };
    // A new window for each grid, so that the second walk also starts with everything shown and
    // stage 1 current.
    for (const char* grid : {"Maindata", "SndValueListEditor"}) {
        SCOPED_TRACE(grid);
        auto form = Open(demo);
        ShowActive(*form);
        const IXMLPatientPtr p = form->Patient();
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            // The keys reach the commands from the value editor of either grid.
            TValueListEditorExt* g = QLatin1String(grid) == "Maindata" ? form->Maindata : form->SndValueListEditor;
            // Row and editor are fetched anew in each step, because the key before may have put
            // another data set into the second grid.
            g->SetRow(1);
            // A row without an editor leaves the grid itself to take the key.
            QWidget* target = g->InplaceEditor() ? g->InplaceEditor() : static_cast<QWidget*>(g);
            target->setFocus();
            QCoreApplication::processEvents();
            // Read before the key is sent, to compare with what a selected simulation leaves in
            // place.
            const IXMLRegimenPtr regimen = form->PS->Regimen;
            QTest::keyClick(target, s.key, s.modifiers);
            QCoreApplication::processEvents();
            EXPECT_EQ(Current(p), s.current);
            EXPECT_EQ(Shown(p), s.shown);
            EXPECT_EQ(form->ActiveDatasetCombo->currentText(), s.current);
            EXPECT_EQ(ComboColor(form->ActiveDatasetCombo), s.color);
            // The commands mirror what is shown.
            QStringList checked;
            // A command is named after the identifier, so Stage2 gives Stage2Action, and the order
            // matches that of ShownCommands.
            for (const QString& id : s.shown)
                checked << id + "Action";
            EXPECT_EQ(ShownCommands(*form, true), checked);
            // The simulation is asked for first, as in Current. Both branches are converted to the
            // data-set pointer because the conditional operator needs one common type.
            const IXMLDataSetPtr current = p->Simulations()->Current()
                                               ? IXMLDataSetPtr(p->Simulations()->Current())
                                               : IXMLDataSetPtr(p->Stages()->Current());
            EXPECT_EQ(form->SndValueListEditor->RootNode(), current);
            if (s.selects) {
                EXPECT_EQ(form->SndValueListEditor->Keys(form->SndValueListEditor->Row()), "No");
            }
            if (p->Simulations()->Current()) {
                // At most one data set is current: selecting a simulation clears the current
                // stage.
                EXPECT_EQ(p->Stages()->Current(), nullptr);
                // A simulation keeps the regimen of the stage before it.
                EXPECT_EQ(form->PS->Regimen, regimen);
            }
        }
        // After all twelve steps the patient still counts as unchanged, so hiding, showing and
        // selecting alone must not lead to a question about saving.
        EXPECT_FALSE(form->Modified);
    }
}

TEST_F(DataSetSelection, HidingTheOnlyShownDataSetLeavesNone)
{
    // The order of the keys decides which kind of data set is the last one to be hidden. In the
    // second case Ctrl+1 leaves only Simulation3 shown, and Alt+3 then hides that too.
    struct Case {
        const char* what;
        QList<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
    };
    const Case cases[] = {
        {"a stage last", {{Qt::Key_1, Qt::AltModifier}, {Qt::Key_2, Qt::AltModifier}, {Qt::Key_3, Qt::AltModifier},
                          {Qt::Key_2, Qt::ControlModifier}, {Qt::Key_1, Qt::ControlModifier}}},
        {"a simulation last", {{Qt::Key_1, Qt::AltModifier}, {Qt::Key_2, Qt::AltModifier}, {Qt::Key_2, Qt::ControlModifier},
                               {Qt::Key_1, Qt::ControlModifier}, {Qt::Key_3, Qt::AltModifier}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto form = Open(demo);
        ShowActive(*form);
        // Here the keys go to the window itself, not to a grid's editor as in the walk above.
        for (const auto& [key, modifiers] : c.keys)
            QTest::keyClick(form.get(), key, modifiers);
        QCoreApplication::processEvents();
        const IXMLPatientPtr p = form->Patient();
        EXPECT_TRUE(Shown(p).isEmpty());
        EXPECT_EQ(Current(p), "");
        EXPECT_EQ(p->Stages()->Current(), nullptr);
        EXPECT_FALSE(form->SndValueListEditor->isVisible());
        // Index -1 means that no entry is chosen. The five entries stay in the list, so a hidden
        // data set can still be picked from it.
        EXPECT_EQ(form->ActiveDatasetCombo->currentIndex(), -1);
        EXPECT_EQ(ComboItems(form->ActiveDatasetCombo).size(), 5);
        EXPECT_TRUE(ShownCommands(*form, true).isEmpty());
        EXPECT_EQ(ShownCommands(*form, false).size(), 5);
    }
}

TEST_F(DataSetSelection, ChoosingASimulationInTheListSelectsItAndRecomputes)
{
    auto form = Open(demo);
    ShowActive(*form);
    const IXMLPatientPtr p = form->Patient();
    const IXMLSimulationPtr sim = p->GetSimulation(1);
    // Simulation 1 is shown but not current after loading, so triggering its command once hides
    // it.
    form->Action("Simulation1Action")->trigger();
    ASSERT_FALSE(sim->Visible());
    // The variables are emptied first, so that a count above zero at the end can only come from a
    // computation made on selecting the simulation.
    sim->DeleteAllVariables();
    ASSERT_EQ(sim->Lateral()->GetVariables()->ChildCount(), 0);

    QComboBox* combo = form->ActiveDatasetCombo;
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    QCoreApplication::processEvents();
    const QRect item = view->visualRect(view->model()->index(combo->findText("Simulation1"), 0));
    // A real click on the entry takes the user's whole way through the popup, unlike setting the
    // index from code.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    QCoreApplication::processEvents();
    EXPECT_EQ(Current(p), "Simulation1");
    EXPECT_TRUE(sim->Visible());
    EXPECT_TRUE(form->Action("Simulation1Action")->isChecked());
    EXPECT_EQ(combo->currentText(), "Simulation1");
    EXPECT_EQ(ComboColor(combo), kPurple);
    EXPECT_EQ(form->SndValueListEditor->RootNode(), sim);
    EXPECT_GT(sim->Lateral()->GetVariables()->ChildCount(), 0);
}

TEST_F(DataSetSelection, TheFirstShownDataSetIsSoughtOverEveryNumber)
{
    // Stages 1 and 3: hiding the current stage 1 leaves stage 3, not a simulation.
    QByteArray text = DemoText();
    // Replace changes the first match only and fails the test when there is none, so a changed
    // demo text is noticed here.
    Replace(text, "<Stage>\n      <No>2</No>", "<Stage>\n      <No>3</No>");
    // The two reference values of 2 become 3 along with the stage's number, so that they do not
    // keep the number that is gone.
    Replace(text, "<Reference2>2</Reference2>", "<Reference2>3</Reference2>");
    Replace(text, "<Reference1>2</Reference1>", "<Reference1>3</Reference1>");
    auto form = Open(WritePatient("Gap.k4xd", text));
    ShowActive(*form);
    EXPECT_EQ(ComboItems(form->ActiveDatasetCombo),
              QStringList({"Stage1", "Stage3", "Simulation1", "Simulation2", "Simulation3"}));
    // Stage 2 is missing now. A search that gave up at the first gap would pass over stage 3 and
    // end at a simulation.
    QTest::keyClick(form.get(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(Current(form->Patient()), "Stage3");
    EXPECT_EQ(form->ActiveDatasetCombo->currentText(), "Stage3");
    EXPECT_TRUE(form->Action("Stage3Action")->isChecked());
}

TEST_F(DataSetSelection, NumbersWithoutACommandChangeNoCommand)
{
    // A damaged document: stage 2 and simulation 2 carry numbers that no command has.
    for (const QByteArray no : {"0", "10", "Add", "Delete", ""}) {
        SCOPED_TRACE(no.toStdString());
        QByteArray text = DemoText();
        Replace(text, "<Stage>\n      <No>2</No>", "<Stage>\n      <No>" + no + "</No>");
        Replace(text, "<Simulation>\n      <No>2</No>", "<Simulation>\n      <No>" + no + "</No>");
        auto form = Open(WritePatient("Damaged.k4xd", text));
        ShowActive(*form);
        EXPECT_TRUE(ComboItems(form->ActiveDatasetCombo).contains("Stage" + no));
        // The commands numbered 2 are hidden, because no data set carries that number any more.
        EXPECT_EQ(ShownCommands(*form, false),
                  QStringList({"Stage1Action", "Simulation1Action", "Simulation3Action"}));
        for (const char* name : {"StageAddAction", "StageDeleteAction", "SimulationAddAction", "SimulationDeleteAction"})
            EXPECT_TRUE(form->Action(name)->isVisible()) << name;
        // No key finds them; the list does.
        const QString current = Current(form->Patient());
        // The Shift forms are used because they would select stage 2 or simulation 2 if either
        // were found.
        QTest::keyClick(form.get(), Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(form.get(), Qt::Key_2, Qt::AltModifier | Qt::ShiftModifier);
        EXPECT_EQ(Current(form->Patient()), current);
        // Stage1 is chosen first so that the choice after it is a real change. Setting the index
        // from code does not emit Qt's activated signal, so the handler is called by hand.
        form->ActiveDatasetCombo->setCurrentIndex(form->ActiveDatasetCombo->findText("Stage1"));
        form->ActiveDatasetComboSelect();
        EXPECT_EQ(Current(form->Patient()), "Stage1");
        form->ActiveDatasetCombo->setCurrentIndex(form->ActiveDatasetCombo->findText("Stage" + no));
        form->ActiveDatasetComboSelect();
        EXPECT_EQ(Current(form->Patient()), "Stage" + no);
    }
}
