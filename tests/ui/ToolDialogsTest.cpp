// The settings and structures commands of the window, on a copy of the demo and a
// copy of the fixed files with a second variable definition set; each dialog is
// driven while it is shown modally.

#include "UiFixture.h"

#include "DigitizerStructureDlg.h"
#include "EnvironmentDlg.h"
#include "KalvoPrinter.h"
#include "KoglJawView.h"
#include "KoglMainView.h"
#include "PrettyPrint.h"
#include "Stage.h"
#include "Stages.h"
#include "StatusLine.h"
#include "Variable.h"
#include "VariableView.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

namespace {

// Reads the raw bytes with no text translation, so the checks for CR LF see what is on disk. A
// file that cannot be opened gives an empty array, the same as an empty file.
QByteArray FileBytes(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs work on the dialog of type T once it is shown modally; work closes it.
template <class T>
void WhenShown(const std::function<void(T&)>& work)
{
    // Call this before the action is triggered: the trigger does not return while the dialog is
    // modal, and the zero timer fires inside the dialog's own event loop. The work is copied into
    // the lambda because this function has returned by then. Locals the work captures by reference
    // stay alive, as the test is still waiting in the trigger.
    QTimer::singleShot(0, [work] {
        T* dlg = qobject_cast<T*>(QApplication::activeModalWidget());
        // A failed ASSERT here leaves the lambda, not the test, which goes on after its trigger.
        // The cast gives null when no modal widget is open and also when the open one is of
        // another type.
        ASSERT_TRUE(dlg) << "no dialog";
        work(*dlg);
        // Work that returns early, through a failed ASSERT or because it merely reads the dialog,
        // leaves it open and the trigger would never return. After accept or reject the dialog is
        // hidden already, so its result is kept.
        if (dlg->isVisible())
            dlg->reject();
    });
}

// Chooses a value of a settings row through the grid, as a click in its pick list does.
void ChooseInGrid(TEnvironmentDlg& dlg, const QString& section, const QString& key, const QString& value)
{
    const auto items = dlg.TreeView->findItems(section, Qt::MatchExactly);
    ASSERT_FALSE(items.isEmpty()) << section.toStdString();
    // The section has to be current before the row is looked up, since the grid is searched by the
    // key alone.
    dlg.TreeView->setCurrentItem(items.first());
    TValueListEditorExt* grid = dlg.ValueListEditor;
    grid->SetRow(grid->FindRow(key));
    QComboBox* combo = grid->InplacePickList();
    ASSERT_TRUE(combo) << key.toStdString();
    const int index = combo->findText(value);
    // findText gives -1 for a value that is not offered, so a misspelt or missing choice stops
    // here instead of clearing the combo box below.
    ASSERT_GE(index, 0) << value.toStdString();
    combo->setCurrentIndex(index);
    // Setting the index in code does not emit activated, which Qt keeps for a choice by the user,
    // so the signal is sent by hand.
    emit combo->activated(index);
    // as leaving the row does
    grid->CheckContent(grid->Row());
}

// Counts the Lateral variables with a non-empty value over the patient's stages. The tests use it
// as a probe for a recompute: they delete the variables first, so a count above 0 afterwards means
// that values were computed anew.
int ValuedVariables(const IXMLPatientPtr& patient)
{
    int n = 0;
    for (const IXMLStagePtr& s : patient->Stages()->ChildrenAs<IXMLStage>())
        if (const IXMLPointDataPtr set = s->GetAnalysis("Lateral"); set && set->GetVariables())
            for (auto v = set->GetVariables()->GetFirst(); v; v = set->GetVariables()->GetNext(v))
                n += v->GetVarValue().isEmpty() ? 0 : 1;
    return n;
}

class ToolDialogs : public UiFixture {
protected:
    // The order matters: the second definition file must be on disk and the program folder set
    // before the form is built, because the form loads its definitions from there. A failed ASSERT
    // in here makes the test body be skipped, while TearDown still runs.
    void SetUp() override
    {
        UiFixture::SetUp();
        // A second definition set beside the shipped one.
        const QString kalvo = CopySystem(fixed);
        QByteArray second = FileBytes(kalvo + "/Variables.xml");
        // The second set has the same variables as the first under another Id, so a test can tell
        // which set is selected by the Id while the recompute still finds the same landmarks. If
        // the text were not found, the replace would change nothing and both sets would be
        // "Standard".
        second.replace("<VariableDefinitionsSet Id=\"Standard\">", "<VariableDefinitionsSet Id=\"Second\">");
        QFile f(kalvo + "/VariablesSecond.xml");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(second);
        f.close();
        SetExeFolder(fixed.path());
        form = std::make_unique<TKalvoForm>(QStringList{"kalvo5", demo});
        ASSERT_FALSE(form->StartFailed()) << form->StartError().toStdString();
        settings = form->EnvironmentFilename;
        // The tests rewrite this file and change its permissions, so they go on only if it lies in
        // the users folder.
        ASSERT_TRUE(settings.startsWith(UsersFolder())) << settings.toStdString();
    }
    void TearDown() override
    {
        // The window goes before the base fixture takes down what it was built on, the reverse of
        // SetUp.
        form.reset();
        UiFixture::TearDown();
    }

    // Declared before the form, so it is destroyed after it: the folder with the definitions
    // outlasts the window that uses them.
    QTemporaryDir fixed;
    std::unique_ptr<TKalvoForm> form;
    QString settings;
};

} // namespace

TEST_F(ToolDialogs, SettingsPickListsHoldTheLoadedDefinitions)
{
    // The seed value shows whether a list is replaced or extended: it must be gone after the first
    // call, just as the regimen names must be gone after the second.
    QStringList values{"from the schema"};
    form->EnvironmentGetPickList(nullptr, "DefaultRegimen", values);
    EXPECT_EQ(values, form->Definitions.Regimens->RegimenNames);
    EXPECT_TRUE(values.contains("Complete"));
    form->EnvironmentGetPickList(nullptr, "CephalometricAnalysis", values);
    EXPECT_EQ(values, (QStringList{"Standard", "Second"}));
    // A key with no loaded definitions behind it keeps the list it came with.
    values = QStringList{"Name", "Definition"};
    form->EnvironmentGetPickList(nullptr, "Designation", values);
    EXPECT_EQ(values, (QStringList{"Name", "Definition"}));

    // in the dialog, the regimen row offers the loaded regimens
    QStringList offered;
    // This work does not close the dialog; WhenShown rejects it afterwards, so reading the list
    // changes no setting.
    WhenShown<TEnvironmentDlg>([&](TEnvironmentDlg& dlg) {
        EXPECT_EQ(dlg.windowTitle(), "Environment");
        const auto items = dlg.TreeView->findItems("Stage", Qt::MatchExactly);
        ASSERT_FALSE(items.isEmpty());
        dlg.TreeView->setCurrentItem(items.first());
        dlg.ValueListEditor->SetRow(dlg.ValueListEditor->FindRow("DefaultRegimen"));
        QComboBox* combo = dlg.ValueListEditor->InplacePickList();
        ASSERT_TRUE(combo);
        for (int i = 0; i < combo->count(); ++i)
            offered << combo->itemText(i);
    });
    form->Action("EnvironmentAction")->trigger();
    EXPECT_EQ(offered, form->Definitions.Regimens->RegimenNames);
}

TEST_F(ToolDialogs, SettingsOkAppliesAndWritesCancelDrops)
{
    const IXMLVariableDefsSetPtr standard = form->VariableDefinitions;
    ASSERT_EQ(standard->GetAttribute("Id"), "Standard");

    // Cancel: the edits are dropped, the file is read again and handed to the views
    const QByteArray original = FileBytes(settings);
    WhenShown<TEnvironmentDlg>([&](TEnvironmentDlg& dlg) {
        ChooseInGrid(dlg, "Variable", "CephalometricAnalysis", "Second");
        // An edit reaches the environment while the dialog is still open, before OK. Cancel
        // therefore has to bring the old value back, which the checks after the trigger look for.
        EXPECT_EQ(form->Environment->GetPropertyText("Variable.CephalometricAnalysis"), "Second");
        dlg.reject();
    });
    form->Action("EnvironmentAction")->trigger();
    EXPECT_EQ(form->Environment->GetPropertyText("Variable.CephalometricAnalysis"), "Standard");
    EXPECT_EQ(form->VariableDefinitions, standard);
    // Reading the file again may give a new environment object, so the views are compared with the
    // form's present one. A view left with the old object would go on using the dropped edits.
    EXPECT_EQ(form->MainView->Environment, form->Environment);
    EXPECT_EQ(form->JawView->Environment, form->Environment);
    EXPECT_EQ(FileBytes(settings), original);

    // OK: the other set is selected and the patient recomputed; the file is rewritten
    ASSERT_TRUE(form->KalvoPrinter);
    const QString printed = form->KalvoPrinter->Designation;
    ASSERT_EQ(printed, "Name");
    form->Patient()->DeleteAllVariables();
    // The count starts from 0, so the later check for more than 0 cannot pass on values left from
    // loading.
    ASSERT_EQ(ValuedVariables(form->Patient()), 0);
    WhenShown<TEnvironmentDlg>([&](TEnvironmentDlg& dlg) {
        ChooseInGrid(dlg, "Variable", "CephalometricAnalysis", "Second");
        ChooseInGrid(dlg, "Variable", "Designation", "Definition");
        ChooseInGrid(dlg, "View", "NSLHorizontalCorrection", "False");
        QTest::mouseClick(dlg.OKButton, Qt::LeftButton);
    });
    form->Action("EnvironmentAction")->trigger();
    ASSERT_TRUE(form->VariableDefinitions);
    EXPECT_EQ(form->VariableDefinitions->GetAttribute("Id"), "Second");
    EXPECT_GT(ValuedVariables(form->Patient()), 0);
    EXPECT_TRUE(form->Action("VariableSecondAction")->isChecked());
    // the designation relabels the variable grid, not the printed rows
    EXPECT_EQ(form->VariableView->Designation(), "Definition");
    EXPECT_EQ(form->KalvoPrinter->Designation, printed);
    EXPECT_TRUE(form->VariableDesignationDefinitionAction->isChecked());
    EXPECT_FALSE(form->PS->NSLHorizontalCorrection);
    EXPECT_FALSE(form->Action("NSLHorizontalCorrectionAction")->isChecked());
    // written by the document writer: no declaration, CR LF, the new values
    const QByteArray written = FileBytes(settings);
    EXPECT_EQ(written, form->XMLEnvironmentDoc->SaveToXML());
    EXPECT_FALSE(written.contains("<?xml"));
    // The line breaks and spaces are part of the match: they pin the two-space indent per level
    // and Designation as the first child of Variable.
    EXPECT_TRUE(written.contains("\r\n  <Variable>\r\n    <Designation>Definition</Designation>\r\n"));
    EXPECT_TRUE(written.contains("<CephalometricAnalysis>Second</CephalometricAnalysis>"));
    EXPECT_TRUE(written.endsWith("</Environment>\r\n"));
}

TEST_F(ToolDialogs, SettingsThatCannotBeWrittenStillApply)
{
    // a read-only file: applied, warned, the bytes left alone
    const QByteArray original = FileBytes(settings);
    QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    WhenShown<TEnvironmentDlg>([&](TEnvironmentDlg& dlg) {
        ChooseInGrid(dlg, "Variable", "Designation", "Definition");
        dlg.accept();
    });
    form->Action("EnvironmentAction")->trigger();
    EXPECT_EQ(form->VariableView->Designation(), "Definition");
    EXPECT_EQ(FileBytes(settings), original);
    // The read-only case is reported in the status line, and the empty prompter below shows that
    // no box came up with it.
    EXPECT_TRUE(form->Status->ShownText().contains("read-only")) << form->Status->ShownText().toStdString();
    EXPECT_TRUE(prompter.Messages.empty());
    QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // a write that fails: a message names the file; the running program keeps the change
    const QString unwritable = settings + "/Kalvo.cfg"; // below a regular file
    // A path that has a regular file as its folder cannot be opened for writing whatever the
    // user's rights are, so this failure does not depend on permission bits.
    form->EnvironmentFilename = unwritable;
    WhenShown<TEnvironmentDlg>([&](TEnvironmentDlg& dlg) {
        // The first half left the designation at "Definition", so "Name" is a real change and the
        // check after the trigger can tell that it was applied.
        ChooseInGrid(dlg, "Variable", "Designation", "Name");
        dlg.accept();
    });
    form->Action("EnvironmentAction")->trigger();
    EXPECT_EQ(form->VariableView->Designation(), "Name");
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Kind, MKError);
    EXPECT_TRUE(prompter.Messages[0].Text.contains(unwritable)) << prompter.Messages[0].Text.toStdString();
    EXPECT_EQ(FileBytes(settings), original);
}

TEST_F(ToolDialogs, StructuresRemoveAddAndRecompute)
{
    const IXMLStagePtr stage = form->PS->CurrentStage();
    ASSERT_TRUE(stage);
    const IXMLPointDataPtr lateral = stage->GetAnalysis("Lateral");
    ASSERT_TRUE(lateral->GetPointExists("hy"));
    // The whole document is kept as text, so the comparison after Cancel would catch a change
    // anywhere in the patient, not just in the landmarks.
    const QByteArray before = form->XMLPatientDoc->SaveToXML();

    // Cancel changes nothing
    WhenShown<TDigitizerStructureDlg>([&](TDigitizerStructureDlg& dlg) {
        EXPECT_EQ(dlg.windowTitle(), "Add/Remove Structures");
        for (int i = 0; i < dlg.TreeView->topLevelItemCount(); ++i)
            TDigitizerStructureDlg::SetStateIndex(dlg.TreeView->topLevelItem(i), 1);
        QTest::mouseClick(dlg.CancelButton, Qt::LeftButton);
    });
    form->Action("DigitizerStructuresAction")->trigger();
    EXPECT_EQ(form->XMLPatientDoc->SaveToXML(), before);
    EXPECT_FALSE(form->Modified);

    // unticking the hyoid removes its landmark; the patient is recomputed and modified
    form->Patient()->DeleteAllVariables();
    WhenShown<TDigitizerStructureDlg>([&](TDigitizerStructureDlg& dlg) {
        const auto found = dlg.TreeView->findItems("Hyoid", Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        // State 1 is a ticked structure and 2 an unticked one. The click below takes the Hyoid
        // from 1 to 2, and the next dialog is expected to open with it at 2.
        EXPECT_EQ(TDigitizerStructureDlg::StateIndex(found[0]), 1);
        // TreeViewClick takes no item, so the row to toggle must be made current first.
        dlg.TreeView->setCurrentItem(found[0]);
        dlg.TreeViewClick();
        dlg.accept();
    });
    form->Action("DigitizerStructuresAction")->trigger();
    EXPECT_FALSE(lateral->GetPoint("hy"));
    EXPECT_GT(ValuedVariables(form->Patient()), 0);
    EXPECT_TRUE(form->Modified);
    EXPECT_EQ(form->Status->ShownText(), "");

    // ticking it again adds the landmark where its (absent) "Copy" puts it
    WhenShown<TDigitizerStructureDlg>([&](TDigitizerStructureDlg& dlg) {
        const auto found = dlg.TreeView->findItems("Hyoid", Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(TDigitizerStructureDlg::StateIndex(found[0]), 2);
        TDigitizerStructureDlg::SetStateIndex(found[0], 1);
        dlg.accept();
    });
    // Cleared just before the trigger, so the single message counted below belongs to this run of
    // the command.
    prompter.ClearRecords();
    form->Action("DigitizerStructuresAction")->trigger();
    ASSERT_TRUE(lateral->GetPointExists("hy"));
    EXPECT_EQ(lateral->GetPoint("hy")->GetX(), 0);
    EXPECT_EQ(lateral->GetPoint("hy")->GetY(), 0);
    // ...which is no place of its own: a box says so and names the landmark.
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Kind, MKWarning);
    const QString said = prompter.Messages[0].Text;
    EXPECT_TRUE(said.startsWith("Hyoid was added")) << said.toStdString();
    EXPECT_TRUE(said.contains("Hyoidale, most anterior superior point of the hyoid [hy] has no place"))
        << said.toStdString();
}

TEST_F(ToolDialogs, StructuresEmptyTreeStillRecomputes)
{
    // the photo sequence of the demo's regimen has no optional groups
    form->PS->ImageView = IVPhoto;
    form->Patient()->DeleteAllVariables();
    // Starting at -1 keeps a dialog that never opened apart from one that opened with an empty
    // tree, which gives 0.
    int shown = -1;
    WhenShown<TDigitizerStructureDlg>([&](TDigitizerStructureDlg& dlg) {
        shown = dlg.TreeView->topLevelItemCount();
        dlg.accept();
    });
    form->Action("DigitizerStructuresAction")->trigger();
    EXPECT_EQ(shown, 0);
    EXPECT_GT(ValuedVariables(form->Patient()), 0);
    EXPECT_TRUE(form->Modified);

    // without a current stage nothing is shown
    form->Patient()->Stages()->SetCurrent(nullptr);
    bool opened = false;
    // WhenShown would fail here because it insists on a dialog. This timer accepts that there is
    // none, and closes one that does appear so that the trigger can return.
    QTimer::singleShot(0, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            opened = true;
            w->close();
        }
    });
    form->Action("DigitizerStructuresAction")->trigger();
    // With no dialog there was no event loop to fire the timer. It is run here, before the flag is
    // read and while the flag it refers to still exists.
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened);
}

TEST_F(ToolDialogs, SettingsOkAppliesTheImageViewAndTheViewSwitchesAgain)
{
    form->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(form->PS->ImageView, IVXray);
    QAction* fill = form->Action("ViewShowFillAction");
    ASSERT_TRUE(fill->isChecked());
    ASSERT_TRUE(form->StandardDrawingSettings->ShowFill);
    // out of step with the image view, as a hand-set command would leave them
    form->CheckAction(form->Action("ViewXrayAction"), false);
    // The dialog below edits just ShowToothFill, so this switch and the X-ray command can come
    // back on only if OK applies the image view again as well.
    form->StandardDrawingSettings->ShowXrayContour = false;

    WhenShown<TEnvironmentDlg>([&](TEnvironmentDlg& dlg) {
        ChooseInGrid(dlg, "View", "ShowToothFill", "False");
        dlg.accept();
    });
    form->Action("EnvironmentAction")->trigger();
    EXPECT_TRUE(form->Action("ViewXrayAction")->isChecked());
    EXPECT_TRUE(form->StandardDrawingSettings->ShowXrayContour);
    EXPECT_FALSE(fill->isChecked());
    EXPECT_FALSE(form->StandardDrawingSettings->ShowFill);

    // Cancel re-applies nothing
    WhenShown<TEnvironmentDlg>([&](TEnvironmentDlg& dlg) {
        ChooseInGrid(dlg, "View", "ShowToothFill", "True");
        dlg.reject();
    });
    form->Action("EnvironmentAction")->trigger();
    // The OK before wrote "False", and the "True" chosen here was dropped with the dialog, so the
    // command stays unchecked.
    EXPECT_FALSE(fill->isChecked());
}

TEST_F(ToolDialogs, StructuresPutAnAddedGroupInTheRegimensOrder)
{
    const IXMLStagePtr stage = form->PS->CurrentStage();
    ASSERT_TRUE(stage);
    form->PS->CurrentAnalysis = stage->GetAnalysis("Lateral");
    const IXMLPointsPtr points = stage->GetAnalysis("Lateral")->Points();
    // Lists the Ids in document order and reads them afresh on each call, so the same lambda
    // serves before and after the two dialogs.
    auto ids = [&] {
        QStringList out;
        for (const IXMLPointPtr& p : points->ChildrenAs<IXMLPoint>())
            out << p->GetAttribute("Id");
        return out;
    };
    const QStringList before = ids();
    ASSERT_TRUE(before.contains("hy"));
    // If the landmark were last to begin with, one appended and never sorted would look the same
    // as one put back in its place.
    ASSERT_NE(before.constLast(), "hy");
    // The first pass unticks the group and removes the landmark, the second ticks it and adds it
    // again. The order must be this one, since a group that is still present would not be added.
    for (bool tick : {false, true}) {
        WhenShown<TDigitizerStructureDlg>([&](TDigitizerStructureDlg& dlg) {
            const auto found = dlg.TreeView->findItems("Hyoid", Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1);
            TDigitizerStructureDlg::SetStateIndex(found[0], tick ? 1 : 2);
            dlg.accept();
        });
        form->Action("DigitizerStructuresAction")->trigger();
    }
    // added at the end of the list, the landmark is sorted back beside its neighbours
    const QStringList after = ids();
    const qsizetype was = before.indexOf("hy"), is = after.indexOf("hy");
    // An index of -1 means the Id is missing and 0 means it has no left neighbour; either would
    // make the index minus one below invalid.
    ASSERT_GT(was, 0);
    ASSERT_GT(is, 0);
    // For example, a, hy, b becomes a, b and then a, b, hy when the landmark is appended; sorted,
    // it is a, hy, b again, with a on its left as before. Without the sort the left neighbour
    // would be b.
    EXPECT_EQ(after[is - 1], before[was - 1]);
    EXPECT_NE(after.constLast(), "hy");
}
