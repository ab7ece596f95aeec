// The variable commands of the main window: the choice of the definition set,
// the designation of the grid's rows, the reference of difference variables,
// and the evaluation and display of the open patient's variables.

#include "MainForm.h"

#include "KalvoErrors.h"
#include "PatientSelector.h"
#include "Prompter.h"
#include "Simulations.h"
#include "Stages.h"
#include "VariableView.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

namespace {

const QString kVariableMenu = QStringLiteral("Var&iable");

// The "Var&iable" menu of the menu bar, added at its end when there is none yet.
QMenu* VariableMenu(QMenuBar* bar)
{
    // The menu is recognised by its exact text, ampersand included; a menu titled "Variable" would
    // not match and a second one would be added.
    for (QAction* a : bar->actions())
        if (a->menu() && a->text() == kVariableMenu)
            return a->menu();
    return bar->addMenu(kVariableMenu);
}

} // namespace

void TKalvoForm::CreateVariableSetActions()
{
    QMenu* menu = VariableMenu(menuBar());
    // A second call (new definition files) replaces the set commands of the first.
    if (VariableSetGroup) {
        // actions() returns a copy of the group's list, so deleting an action, which also takes it
        // out of the group, does not disturb the loop. The table and handler entries go first
        // because their key is read from the action itself.
        for (QAction* a : VariableSetGroup->actions()) {
            ActionTable.DeleteKey(a->objectName());
            CommandHandlers.remove(a->objectName());
            delete a;
        }
        delete VariableSetGroup;
    } else {
        // The separator is added on the first call only; later calls find the group already there
        // and append their commands after the existing entries.
        menu->addSeparator();
    }
    VariableSetGroup = new QActionGroup(this);
    VariableSetGroup->setExclusive(true);
    const QString current = Environment->GetPropertyText(QStringLiteral("Variable.CephalometricAnalysis"));
    // Without definition sets the list is empty and the loop below does not run, which is why its
    // body can use VariableDefsSets without a test of its own.
    const QStringList names = Definitions.VariableDefsSets ? Definitions.VariableDefsSets->VariableDefsSetNames
                                                           : QStringList();
    for (const QString& name : names) {
        auto* a = new QAction(QStringLiteral("Variable: ") + name, this);
        // A set named "Abc" gets the object name "VariableAbcAction". That name is the key in both
        // ActionTable and CommandHandlers, and the removal at the top of this method depends on
        // it.
        a->setObjectName(QStringLiteral("Variable") + name + QStringLiteral("Action"));
        a->setCheckable(true);
        a->setData(name);
        menu->addAction(a);
        ActionTable.SetObject(a->objectName(), a);
        VariableSetGroup->addAction(a);
        // setChecked emits toggled but not triggered, so marking the current set does not run its
        // command.
        a->setChecked(name == current);
        SetActionHandler(a->objectName(), [this](QAction* sender) { VariableSetActionExecute(sender); });
        connect(a, &QAction::triggered, this, [this, a] { RunCommand(a); });
        // The set keeps its action so that SelectVariableDefsSet can move the check mark when a
        // set is chosen by name.
        if (const IXMLVariableDefsSetPtr set = Definitions.VariableDefsSets->GetVariableDefsSet(name))
            set->SetAction(a);
    }
    // These three must be fetched before CheckDesignationAction is called at the end, since it
    // does nothing while VariableDesignationNameAction is null.
    VariableDesignationNameAction = Action(QStringLiteral("VariableDesignationNameAction"));
    VariableDesignationDefinitionAction = Action(QStringLiteral("VariableDesignationDefinitionAction"));
    VariableStage1AsReferenceAction = Action(QStringLiteral("VariableStage1AsReferenceAction"));
    for (QAction* a : {VariableDesignationNameAction, VariableDesignationDefinitionAction})
        SetActionHandler(a->objectName(), [this](QAction* sender) { VariableDesignationActionExecute(sender); });
    SetActionHandler(VariableStage1AsReferenceAction->objectName(),
                     [this](QAction*) { VariableStage1AsReferenceActionExecute(); });
    CheckDesignationAction(Environment->GetPropertyText(QStringLiteral("Variable.Designation")));
}

void TKalvoForm::SelectVariableDefsSet(const QString& Name)
{
    const IXMLVariableDefsSetPtr set =
        Definitions.VariableDefsSets ? Definitions.VariableDefsSets->GetVariableDefsSet(Name) : nullptr;
    if (!set) {
        // The current set stays: its grid and its variables still belong together.
        SetStatusWarning(QStringLiteral("There is no variable definition set \"%1\"").arg(Name));
        // A click has already moved the exclusive check mark to the set that was not found;
        // checking the current set's action moves it back.
        if (VariableDefinitions && VariableDefinitions->GetAction())
            VariableDefinitions->GetAction()->setChecked(true);
        return;
    }
    VariableDefinitions = set;
    // SetVariableDefs also empties the headings and columns of the grid, so it has to come before
    // UpdateAllVariables, whose refresh can fill them again.
    if (VariableView)
        VariableView->SetVariableDefs(set->GetVariableDefs(GetAnalysisViewName()));
    if (const IXMLPatientPtr patient = Patient()) {
        // Variables evaluated with the former set are removed first, so that none of them remains
        // beside those of the new set.
        patient->DeleteAllVariables();
        UpdateAllVariables();
    }
    RepaintMainView();
    RepaintJawView();
    // On a click the mark is already there; this serves a choice made by name.
    if (set->GetAction())
        set->GetAction()->setChecked(true);
}

void TKalvoForm::CheckDesignationAction(const QString& Designation)
{
    if (!VariableDesignationNameAction)
        return;
    // Any text other than "Definition", an empty one included, selects the designation by name.
    if (Designation == QLatin1String("Definition"))
        VariableDesignationDefinitionAction->setChecked(true);
    else
        VariableDesignationNameAction->setChecked(true);
}

void TKalvoForm::VariableSetActionExecute(QAction* Sender)
{
    SelectVariableDefsSet(Sender->data().toString());
}

void TKalvoForm::VariableDesignationActionExecute(QAction* Sender)
{
    const QString designation =
        Sender == VariableDesignationDefinitionAction ? QStringLiteral("Definition") : QStringLiteral("Name");
    if (VariableView)
        VariableView->SetDesignation(designation);
    UpdateAllVariables();
    RepaintMainView();
    RepaintJawView();
}

void TKalvoForm::VariableStage1AsReferenceActionExecute()
{
    // The choice is stored in the patient before the evaluation that follows. Without a patient
    // UpdateAllVariables returns at once and only the views are repainted.
    if (const IXMLPatientPtr patient = Patient())
        patient->SetVariableStage1AsReference(VariableStage1AsReferenceAction->isChecked());
    UpdateAllVariables();
    RepaintMainView();
    RepaintJawView();
}

void TKalvoForm::UpdateAllVariables()
{
    const IXMLPatientPtr patient = Patient();
    if (!patient)
        return;
    QStringList messages;
    patient->UpdateAllVariables(VariableDefinitions, Definitions.PredefinedStructures, messages);
    RefreshVariableView(false);
}

void TKalvoForm::UpdateCurrentVariables()
{
    const IXMLPatientPtr patient = Patient();
    if (!patient)
        return;
    QStringList messages;
    // Unlike UpdateAllVariables, this passes the name of the current analysis view to the patient
    // along with the definitions.
    patient->UpdateCurrentVariables(VariableDefinitions, Definitions.PredefinedStructures, GetAnalysisViewName(),
                                    messages);
    RefreshVariableView(false);
}

void TKalvoForm::RefreshVariableView(bool Force)
{
    const IXMLPatientPtr patient = Patient();
    if (!patient || !VariableView)
        return;
    // The order of this list is the order of the columns: visible stages first, then visible
    // simulations.
    std::vector<IXMLDataSetPtr> visible;
    if (const IXMLStagesPtr stages = patient->Stages())
        for (const IXMLStagePtr& s : stages->ChildrenAs<IXMLStage>())
            if (s->Visible())
                visible.push_back(s);
    if (const IXMLSimulationsPtr sims = patient->Simulations())
        for (const IXMLSimulationPtr& s : sims->ChildrenAs<IXMLSimulation>())
            if (s->Visible())
                visible.push_back(s);
    const bool digitizing = PS && PS->State == SDigitize;
    // The added one is the label column: two visible stages and one visible simulation need a
    // ColCount of 4. Only the number is compared, so a change that keeps it, such as one stage
    // shown in place of another, rebuilds the columns only while digitizing or with Force.
    if (VariableView->ColCount() != int(visible.size()) + 1 || digitizing || Force) {
        VariableView->Clear();
        const QString view = GetAnalysisViewName();
        int k = 0;
        for (const IXMLDataSetPtr& ds : visible) {
            // The heading has to be set before the variables, because SetVariables finds its
            // column by this text.
            VariableView->SetHeading(k++, ds->Identifier());
            // A data set without this view's analysis gets its column with empty cells.
            const IXMLPointDataPtr set = ds->GetAnalysis(view);
            VariableView->SetVariables(ds->Identifier(), set ? set->GetVariables() : nullptr);
        }
    }
    // When the columns were not rebuilt, they keep the variable lists they hold, and this repaint
    // reads the present contents of those lists.
    VariableView->viewport()->update();
}
