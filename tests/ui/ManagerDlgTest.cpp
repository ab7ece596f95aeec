/*
 * Drives the manager dialog with mouse clicks on a patient loaded from a demo document, and checks
 * what its stage bars, its grid of rows and its delete button then show. The fixture owns one form
 * and keeps that form's patient at hand; a test edits the patient first and then builds a dialog
 * on it. Dialogs built by the fixture have no delete handler, so they serve to check selection and
 * layout. Deletion itself is tested through the form's own command, which opens the dialog
 * modally, asks its questions through the prompter and changes the patient.
 */
#include "UiFixture.h"

#include "ManagerDlg.h"
#include "ModalAnswer.h"
#include "Picture.h"
#include "Point.h"
#include "ValueListEditorExtSimple.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

// The grid's rows as "key=value".
QStringList Rows(const TManagerDlg& dialog)
{
    QStringList rows;
    for (int i = 0; i < dialog.ValueList->RowCount(); ++i)
        rows << dialog.ValueList->Keys(i) + "=" + dialog.ValueList->Values(i);
    return rows;
}

bool Pressed(const QToolButton* button)
{
    // A missing button counts as not pressed, so the slots of a bar without a button need no check
    // by the caller.
    return button && button->isChecked();
}

// Whether the button is shown on its bar (a hidden action hides its button).
bool Shown(const QToolButton* button)
{
    // The action's own flag is read, not the widget's, so the answer does not depend on whether
    // the bar or the dialog is on screen.
    return button && button->defaultAction()->isVisible();
}

void RemoveSimulations(const IXMLPatientPtr& patient)
{
    const IXMLSimulationsPtr simulations = patient->Simulations();
    // The first child is fetched anew after each removal, so no position in the shrinking list is
    // kept; a null pointer ends the loop. An empty list is left as it is, which lets a test call
    // this repeatedly.
    while (const IXMLSimulationPtr s = simulations->GetFirst())
        simulations->RemoveChild(s);
}

} // namespace

class ManagerDlg : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        form = std::make_unique<TKalvoForm>(QStringList {"kalvo5", demo});
        // A fatal failure leaves SetUp before the patient is set. GoogleTest then skips the test
        // body but still runs TearDown, where the form exists already.
        ASSERT_FALSE(form->StartFailed()) << form->StartError().toStdString();
        patient = form->Patient();
    }
    void TearDown() override
    {
        // Tests edit the patient, so the flag is cleared before the form goes. The form is
        // destroyed before the base fixture is torn down, the reverse of the order in SetUp.
        form->Modified = false;
        form.reset();
        UiFixture::TearDown();
    }
    // A shown dialog on the open patient, without delete events.
    std::unique_ptr<TManagerDlg> Show()
    {
        // The dialog holds a raw pointer to the form and must go first. Tests keep it in a local
        // variable, which ends before TearDown resets the form.
        auto dialog = std::make_unique<TManagerDlg>(form.get());
        dialog->Patient = patient;
        // Unlike exec(), show() returns at once; the events processed next settle layout and
        // visibility before a test reads them.
        dialog->show();
        QCoreApplication::processEvents();
        return dialog;
    }
    std::unique_ptr<TKalvoForm> form;
    // Taken from the form, so a test that replaces the form must fetch it again.
    IXMLPatientPtr patient;
};

TEST_F(ManagerDlg, APatientWithoutStagesShowsNoInfo)
{
    const IXMLStagesPtr stages = patient->Stages();
    // Simulations refer to stages, so they go first and none is left pointing to a removed stage.
    RemoveSimulations(patient);
    while (const IXMLStagePtr s = stages->GetFirst())
        stages->RemoveChild(s);
    const auto dialog = Show();
    EXPECT_EQ(dialog->windowTitle(), "File Manager");
    EXPECT_TRUE(dialog->NoInfoLabel->isVisible());
    EXPECT_EQ(dialog->NoInfoLabel->text(), "[No Info]");
    EXPECT_FALSE(dialog->ValueList->isVisible());
    EXPECT_FALSE(dialog->ButtonDelete->isEnabled());
    for (const QToolBar* bar : dialog->StageBar)
        EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(dialog->SelectedToolButton, nullptr);
    EXPECT_EQ(dialog->size(), QSize(617, 133));
    EXPECT_TRUE(dialog->PhotoLabel->isVisible());
    EXPECT_EQ(dialog->PhotoLabel->text(), "To Delete a Photo go to the Stage Menu");
}

TEST_F(ManagerDlg, BarsLieOnePerStageWithTheirButtons)
{
    const auto dialog = Show();
    // Each visible bar adds 45 to the 133 of a dialog without bars: two stages give 90 + 133 =
    // 223.
    EXPECT_EQ(dialog->size(), QSize(617, 2 * 45 + 133));
    // All nine bars exist whatever the patient holds, and those past its two stages are hidden.
    // Bars count from 1 here and in BarButton, but StageBar is indexed from 0.
    for (int bar = 1; bar <= 9; ++bar) {
        SCOPED_TRACE(bar);
        const QToolBar* toolBar = dialog->StageBar[size_t(bar - 1)];
        EXPECT_EQ(toolBar->objectName(), QString("StageBar%1").arg(bar));
        EXPECT_EQ(toolBar->isVisible(), bar <= 2);
        for (int index = 0; index < 17; ++index) {
            const QToolButton* button = dialog->BarButton(bar, index);
            // Slots 1 and 7 hold no button, and BarButton returns null for them.
            EXPECT_EQ(button == nullptr, index == 1 || index == 7) << index;
            if (!button)
                continue;
            EXPECT_TRUE(button->isCheckable());
            EXPECT_EQ(button->size(), QSize(39, 38));
            EXPECT_EQ(dialog->BarTag(button), bar);
        }
    }
    EXPECT_EQ(dialog->StageBar[0]->pos(), QPoint(8, 8));
    // One bar height of 45 below the first: 8 + 45 = 53.
    EXPECT_EQ(dialog->StageBar[1]->pos(), QPoint(8, 53));
    // The tags and hints of one bar.
    struct Button {
        int index, tag;
        const char* hint;
    };
    // Tags number the buttons without the two empty slots, so they lag behind the index by one
    // from slot 2 and by two from slot 8: index 6 has tag 5, index 8 has tag 6, index 16 has tag
    // 14.
    for (const Button& b : {Button {0, 0, "Stage"}, Button {2, 1, "Lateral"}, Button {3, 2, "Frontal"},
             Button {4, 3, "LowerArch"}, Button {5, 4, "UpperArch"}, Button {6, 5, "Articulator"},
             Button {8, 6, "Simulation"}, Button {16, 14, "Simulation"}}) {
        EXPECT_EQ(dialog->ButtonTag(dialog->BarButton(2, b.index)), b.tag) << b.index;
        EXPECT_EQ(dialog->BarButton(2, b.index)->toolTip(), b.hint) << b.index;
    }
    // The analyses each stage has: stage 1 of the demo has no articulator.
    for (int index = 2; index <= 6; ++index) {
        EXPECT_EQ(dialog->BarButton(1, index)->isEnabled(), index != 6) << index;
        EXPECT_TRUE(dialog->BarButton(2, index)->isEnabled()) << index;
    }
    // All nine simulations fit on a bar, without an overflow button.
    for (int index = 8; index < 17; ++index)
        dialog->BarButton(1, index)->defaultAction()->setVisible(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->BarButton(1, 0)->x(), 0);
    // QRect's right() is x + width - 1, so the last button ends a width of 601, the same as the
    // grid's. Fifteen buttons of 39 take 585 of it, which leaves 16 for the two empty slots.
    EXPECT_EQ(dialog->BarButton(1, 16)->geometry().right(), 600);
    // A QToolBar has an extension button of its own, also a QToolButton, which appears when items
    // do not fit. Telling the buttons apart by object name catches it.
    for (const QToolButton* button : dialog->StageBar[0]->findChildren<QToolButton*>())
        EXPECT_EQ(button->isVisible(), button->objectName().startsWith("StageBar1Button"))
            << button->objectName().toStdString();
    // The grid and the buttons below the bars.
    EXPECT_EQ(dialog->ValueList->geometry(), QRect(8, 98, 601, 88));
    EXPECT_EQ(dialog->ButtonDelete->y(), 190);
    EXPECT_EQ(dialog->ButtonClose->y(), 190);
    EXPECT_EQ(dialog->PhotoLabel->y(), 194);
    EXPECT_FALSE(dialog->NoInfoLabel->isVisible());
}

TEST_F(ManagerDlg, StageOneIsPressedAndDeleteFollowsThePatientsRules)
{
    {
        const auto dialog = Show();
        EXPECT_EQ(dialog->SelectedToolButton, dialog->BarButton(1, 0));
        EXPECT_TRUE(Pressed(dialog->BarButton(1, 0)));
        EXPECT_EQ(Rows(*dialog), QStringList({"Stage No=1", "Stage Type=MA"}));
    }
    struct Case {
        const char* what;
        bool withSimulations;
        // The index is the slot on the bar: 0 is the stage, 2 to 6 are the analyses, and
        // simulation n sits at n + 7.
        int bar, index;
        bool deletable;
    };
    // The cases without simulations come last: they remove them.
    for (const Case& c : {Case {"stage 1 beside stage 2", true, 1, 0, false},
             Case {"stage 2, the simulations' reference", true, 2, 0, false},
             Case {"the base lateral while stage 2 has one", true, 1, 2, false},
             Case {"a frontal set", true, 1, 3, true}, Case {"a lower arch", true, 2, 4, true},
             Case {"the articulator of a simulation's reference", true, 2, 6, false},
             Case {"a simulation", true, 1, 8, true}, Case {"stage 2 without simulations", false, 2, 0, true},
             Case {"an articulator no simulation needs", false, 2, 6, true}}) {
        SCOPED_TRACE(c.what);
        if (!c.withSimulations)
            RemoveSimulations(patient);
        // A new dialog for each case starts with stage 1 selected again. Delete is disabled at
        // that point in every case, as stage 2 is still there.
        const auto dialog = Show();
        EXPECT_FALSE(dialog->ButtonDelete->isEnabled());
        QTest::mouseClick(dialog->BarButton(c.bar, c.index), Qt::LeftButton);
        EXPECT_EQ(dialog->SelectedToolButton, dialog->BarButton(c.bar, c.index));
        EXPECT_TRUE(Pressed(dialog->BarButton(c.bar, c.index)));
        // In the first case the clicked button is the one pressed from the start, so it must not
        // be expected to be released.
        if (c.index != 0 || c.bar != 1) {
            EXPECT_FALSE(Pressed(dialog->BarButton(1, 0)));
        }
        EXPECT_EQ(dialog->ButtonDelete->isEnabled(), c.deletable);
    }
    // The only stage may go once nothing refers to it.
    RemoveSimulations(patient);
    // With stage 2 gone as well, stage 1 is selected on opening and can be deleted without a
    // click.
    patient->Stages()->RemoveChild(patient->GetStage(2));
    const auto dialog = Show();
    EXPECT_TRUE(dialog->ButtonDelete->isEnabled());
}

TEST_F(ManagerDlg, ASimulationShowsUnderEachStageItRefersTo)
{
    // The demo: simulation 1 refers to stages 1 and 2, simulation 2 to stage 1, simulation 3 to stage 2.
    const auto dialog = Show();
    struct Case {
        int bar, simulation;
        bool shown;
    };
    // Simulation n is at index n + 7, so 1 is at slot 8 and 9 at slot 16. Numbers 4 and 9 are not
    // in the demo and their buttons stay hidden.
    for (const Case& c : {Case {1, 1, true}, Case {2, 1, true}, Case {1, 2, true}, Case {2, 2, false},
             Case {1, 3, false}, Case {2, 3, true}, Case {1, 4, false}, Case {2, 9, false}})
        EXPECT_EQ(Shown(dialog->BarButton(c.bar, c.simulation + 7)), c.shown) << c.bar << " " << c.simulation;
    // Pressing the button under stage 2 presses it under stage 1 as well, and nothing else.
    QTest::mouseClick(dialog->BarButton(2, 8), Qt::LeftButton);
    EXPECT_TRUE(Pressed(dialog->BarButton(1, 8)));
    EXPECT_TRUE(Pressed(dialog->BarButton(2, 8)));
    EXPECT_FALSE(Pressed(dialog->BarButton(1, 0)));
    EXPECT_FALSE(Pressed(dialog->BarButton(1, 9)));
    EXPECT_EQ(Rows(*dialog),
              QStringList({"Simulation No=1", "Simulation Type=Growth", "Reference1=1", "Reference2=2"}));
    EXPECT_TRUE(dialog->ButtonDelete->isEnabled());
    // And the other way: a stage button releases both.
    QTest::mouseClick(dialog->BarButton(1, 3), Qt::LeftButton);
    EXPECT_FALSE(Pressed(dialog->BarButton(1, 8)));
    EXPECT_FALSE(Pressed(dialog->BarButton(2, 8)));
    // A second click on the pressed button keeps it pressed.
    QTest::mouseClick(dialog->BarButton(1, 3), Qt::LeftButton);
    EXPECT_TRUE(Pressed(dialog->BarButton(1, 3)));
}

TEST_F(ManagerDlg, TheRowsDescribeHowEachPictureWasDigitized)
{
    const IXMLStagePtr stage1 = patient->GetStage(1);
    const IXMLPointDataPtr lateral = stage1->Lateral();
    // Builds a new dialog for every press, so the rows reflect the edits made to the patient since
    // the last call. They are returned by value and outlive the dialog.
    const auto press = [&](int bar, int index) {
        const auto dialog = Show();
        QTest::mouseClick(dialog->BarButton(bar, index), Qt::LeftButton);
        return Rows(*dialog);
    };
    // The demo's picture is not loaded here: its file is not beside the copy.
    lateral->Xray()->SetFilename("DemoXray.bmp");
    EXPECT_EQ(press(1, 2), QStringList({"Analysis=Lateral", "Xray data=[ScreenDigitized]",
                               "Xray image=DemoXray.bmp [Invalid]", "Photo data=[none]"}));
    // One landmark with a filled HwRef is enough to turn the X-ray line from ScreenDigitized to
    // HwDigitized.
    lateral->GetPoint("re1")->SetAttribute("HwRef", "12 34");
    // The photo's image row appears only once a file name is set; the expectation before this one
    // has no such row. Without a loaded image the name is marked invalid.
    lateral->Photo()->SetFilename("face.jpg");
    EXPECT_EQ(press(1, 2), QStringList({"Analysis=Lateral", "Xray data=[HwDigitized]",
                               "Xray image=DemoXray.bmp [Invalid]", "Photo data=[none]",
                               "Photo image=face.jpg [Invalid]"}));
    // An empty HwRef is a landmark set on the screen.
    lateral->GetPoint("re1")->SetAttribute("HwRef", "");
    // QStringList's value() gives an empty string past the end, so a list that is too short fails
    // the comparison instead of stopping the program.
    EXPECT_EQ(press(1, 2).value(1), "Xray data=[ScreenDigitized]");
    EXPECT_EQ(press(1, 3), QStringList({"Analysis=Frontal", "Xray data=[none]", "Photo data=[none]"}));
    // The row shows the whole path as it was set, with single backslashes; they are doubled only
    // in the C++ literal.
    stage1->LowerArch()->Model()->SetFilename("C:\\Models\\lower.bmp");
    EXPECT_EQ(press(1, 4), QStringList({"Analysis=LowerArch", "Model data=[none]",
                               "Model image=C:\\Models\\lower.bmp [Invalid]"}));
    EXPECT_EQ(press(1, 5), QStringList({"Analysis=UpperArch", "Model data=[none]"}));
    EXPECT_EQ(press(2, 6), QStringList({"Analysis=Articulator"}));
    EXPECT_EQ(press(2, 0), QStringList({"Stage No=2", "Stage Type=" + patient->GetStage(2)->StageType()}));
}

TEST_F(ManagerDlg, ALoadedPictureIsValid)
{
    const QString xray = work.filePath("DemoXray.bmp");
    // The picture has to lie beside the document before the images are loaded, so the form from
    // SetUp is replaced after the copy.
    ASSERT_TRUE(QFile::copy(KALVO_SOURCE_DIR "/examples/DemoXray.bmp", xray));
    form = std::make_unique<TKalvoForm>(QStringList {"kalvo5", demo});
    // The earlier pointer belongs to the form just replaced; Show() would otherwise put the dialog
    // on the old patient.
    patient = form->Patient();
    form->show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    form->LoadStageImages(false);
    KeepGLDriverLoaded();
    // Checked first, so that a picture that failed to load is not mistaken for a wrong row in the
    // dialog.
    ASSERT_TRUE(patient->GetStage(1)->Lateral()->Xray()->HasImage());
    const auto dialog = Show();
    QTest::mouseClick(dialog->BarButton(1, 2), Qt::LeftButton);
    EXPECT_EQ(Rows(*dialog).value(2), "Xray image=DemoXray.bmp [Valid]");
}

TEST_F(ManagerDlg, DeleteAsksTheWindowAndKeepsWhatTheUserKeeps)
{
    // Each step presses a button in the dialog the command shows and answers the question.
    struct Step {
        const char* what;
        int bar, index;
        EPromptButton answer;
        const char* question;
    };
    // The order matters, as each step works on what the last one left. Simulations 3 and 1 both
    // refer to stage 2 and must be gone before its delete button is enabled; simulation 2 refers
    // to stage 1 only and may stay. No and Cancel both keep the item.
    const std::vector<Step> steps {
        {"simulation 3 kept", 2, 10, PBNo, "Do you want to remove simulation 3"},
        {"simulation 3 removed", 2, 10, PBYes, "Do you want to remove simulation 3"},
        {"simulation 1 removed", 1, 8, PBYes, "Do you want to remove simulation 1"},
        {"stage 2 kept", 2, 0, PBCancel, "Do you want to remove stage 2"},
        {"stage 2 removed", 2, 0, PBYes, "Do you want to remove stage 2"},
        {"frontal kept", 1, 3, PBNo, "Do you want to remove Frontal analysis from stage 1"},
        {"frontal removed", 1, 3, PBYes, "Do you want to remove Frontal analysis from stage 1"},
    };
    std::vector<QStringList> questions;
    // What the dialog shows after a step, copied while it is open because later steps change it.
    // The checks after the command compare these records by the step's index.
    struct Seen {
        bool simulation3Bar2, simulation1Bar1, simulation1Bar2, stage2Bar, frontal, deleteEnabled;
        QPoint bar1;
    };
    std::vector<Seen> seen;
    // Must exist before the command is triggered: the command does not return until the dialog
    // closes, so these steps run from the timer inside the dialog's event loop.
    TModalAnswer answer("ManagerDlg", [&](QWidget* widget) {
        auto* dialog = static_cast<TManagerDlg*>(widget);
        for (const Step& step : steps) {
            // Clearing the records leaves only this step's questions to be copied. The answer is
            // queued before the click on delete, since the question is asked during that click.
            prompter.ClearRecords();
            prompter.QueueAnswer(step.answer);
            QTest::mouseClick(dialog->BarButton(step.bar, step.index), Qt::LeftButton);
            EXPECT_TRUE(dialog->ButtonDelete->isEnabled()) << step.what;
            QTest::mouseClick(dialog->ButtonDelete, Qt::LeftButton);
            QStringList asked;
            for (const auto& q : prompter.Questions)
                asked << q.Text;
            questions.push_back(asked);
            seen.push_back({Shown(dialog->BarButton(2, 10)), Shown(dialog->BarButton(1, 8)),
                Shown(dialog->BarButton(2, 8)), dialog->StageBar[1]->isVisible(), dialog->BarButton(1, 3)->isEnabled(),
                dialog->ButtonDelete->isEnabled(), dialog->StageBar[0]->pos()});
            // The selection is shown again from stage 1.
            EXPECT_EQ(dialog->SelectedToolButton, dialog->BarButton(1, 0)) << step.what;
        }
        // Ends the modal loop; without it the trigger below would not return.
        QTest::mouseClick(dialog->ButtonClose, Qt::LeftButton);
    });
    form->Action("ManagerAction")->trigger();
    ASSERT_TRUE(answer.Done);
    // The checks below index the records directly, so a missing one has to end the test here.
    ASSERT_EQ(seen.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].what);
        // Comparing whole lists also proves that each step asked exactly one question.
        EXPECT_EQ(questions[i], QStringList {steps[i].question});
        // The first bar keeps its place after the second one is hidden.
        EXPECT_EQ(seen[i].bar1, QPoint(8, 8));
    }
    EXPECT_TRUE(seen[0].simulation3Bar2);
    EXPECT_FALSE(seen[1].simulation3Bar2);
    EXPECT_TRUE(seen[1].simulation1Bar1 && seen[1].simulation1Bar2);
    EXPECT_FALSE(seen[2].simulation1Bar1 || seen[2].simulation1Bar2);
    EXPECT_TRUE(seen[3].stage2Bar);
    EXPECT_FALSE(seen[4].stage2Bar);
    EXPECT_TRUE(seen[5].frontal);
    EXPECT_FALSE(seen[6].frontal);
    // Stage 1 is the only stage now, but simulation 2 still refers to it.
    EXPECT_FALSE(seen[6].deleteEnabled);
    EXPECT_EQ(patient->GetSimulation(3), nullptr);
    EXPECT_EQ(patient->GetSimulation(1), nullptr);
    EXPECT_NE(patient->GetSimulation(2), nullptr);
    EXPECT_EQ(patient->GetStage(2), nullptr);
    EXPECT_EQ(patient->GetStage(1)->Frontal(), nullptr);
    EXPECT_NE(patient->GetStage(1)->Lateral(), nullptr);
    EXPECT_TRUE(form->Modified);
}

TEST_F(ManagerDlg, DeleteWithoutAHandlerDoesNothing)
{
    const auto dialog = Show();
    // Simulation 1 and the frontal analysis of stage 1 can both be deleted, as the tests above
    // show, so the click reaches an enabled button and still changes nothing.
    for (const std::pair<int, int>& button : {std::pair {1, 8}, std::pair {1, 3}}) {
        QTest::mouseClick(dialog->BarButton(button.first, button.second), Qt::LeftButton);
        QTest::mouseClick(dialog->ButtonDelete, Qt::LeftButton);
    }
    EXPECT_TRUE(prompter.Questions.empty());
    EXPECT_NE(patient->GetSimulation(1), nullptr);
    EXPECT_NE(patient->GetStage(1)->Frontal(), nullptr);
    EXPECT_TRUE(Shown(dialog->BarButton(1, 8)));
    EXPECT_TRUE(dialog->BarButton(1, 3)->isEnabled());
}

TEST_F(ManagerDlg, ButtonPicturesAreDrawnForEveryTag)
{
    // Every picture differs from the others and its disabled form is grey.
    std::vector<QImage> pictures;
    // These are the tags the bar buttons carry, from 0 for the stage to 14 for the ninth
    // simulation.
    for (int tag = 0; tag <= 14; ++tag) {
        const QImage on = ManagerButtonPicture(tag, 3, true).toImage();
        const QImage off = ManagerButtonPicture(tag, 3, false).toImage();
        ASSERT_FALSE(on.isNull());
        bool coloured = false, grey = true;
        for (int y = 0; y < on.height(); ++y)
            for (int x = 0; x < on.width(); ++x) {
                const QColor c = on.pixelColor(x, y), d = off.pixelColor(x, y);
                // One strongly coloured pixel is enough for the enabled picture, while every
                // visible pixel of the disabled one must be nearly grey. Transparent pixels are
                // passed over, as their colour is not seen. QColor's saturation runs from 0 to
                // 255.
                coloured = coloured || (c.alpha() > 0 && c.saturation() > 60);
                grey = grey && (d.alpha() == 0 || d.saturation() < 10);
            }
        EXPECT_TRUE(coloured) << tag;
        EXPECT_TRUE(grey) << tag;
        // Each picture is compared with the earlier ones only, which covers every pair once.
        for (const QImage& other : pictures)
            EXPECT_NE(on, other) << tag;
        pictures.push_back(on);
    }
    // For tag 0 the number is part of the picture, so stages 1 and 2 look different.
    EXPECT_NE(ManagerButtonPicture(0, 1, true).toImage(), ManagerButtonPicture(0, 2, true).toImage());
}
