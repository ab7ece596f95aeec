#include "UiFixture.h"

#include "Simulations.h"
#include "Stages.h"
#include "StatusLine.h"
#include "Variable.h"
#include "VariableView.h"

#include <QAction>
#include <QActionGroup>
#include <QMenuBar>

using VariableCommands = UiFixture;

namespace {

// The number of variables of the open patient that hold a value.
int ValuedVariables(const IXMLPatientPtr& patient)
{
    int n = 0;
    for (const IXMLStagePtr& s : patient->Stages()->ChildrenAs<IXMLStage>())
        for (const QString& view : AnalysisNames())
            if (const IXMLPointDataPtr set = s->GetAnalysis(view); set && set->GetVariables())
                for (auto v = set->GetVariables()->GetFirst(); v; v = set->GetVariables()->GetNext(v))
                    n += v->GetVarValue().isEmpty() ? 0 : 1;
    return n;
}

} // namespace

TEST_F(VariableCommands, SetCommandsDesignationAndColumns)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    form.CreateVariableSetActions();

    // One exclusive command per set, its name in its data, in the "Var&iable" menu.
    const QStringList names = form.Definitions.VariableDefsSets->VariableDefsSetNames;
    ASSERT_FALSE(names.isEmpty());
    ASSERT_TRUE(form.VariableSetGroup->isExclusive());
    ASSERT_EQ(form.VariableSetGroup->actions().size(), names.size());
    QAction* first = form.VariableSetGroup->actions()[0];
    EXPECT_EQ(first->text(), "Variable: " + names[0]);
    EXPECT_EQ(first->data().toString(), names[0]);
    EXPECT_EQ(first->objectName(), "Variable" + names[0] + "Action");
    EXPECT_EQ(static_cast<QAction*>(form.ActionTable.GetObject(first->objectName())), first);

    // Choosing a set recomputes every variable of the patient.
    const IXMLPatientPtr patient = form.Patient();
    patient->DeleteAllVariables();
    EXPECT_EQ(ValuedVariables(patient), 0);
    first->trigger();
    EXPECT_GT(ValuedVariables(patient), 0);
    EXPECT_TRUE(first->isChecked());

    // An unknown set keeps the current one and says so on the status line.
    const IXMLVariableDefsSetPtr before = form.VariableDefinitions;
    form.SelectVariableDefsSet("NoSuchSet");
    EXPECT_EQ(form.VariableDefinitions, before);
    EXPECT_TRUE(form.Status->ShownText().contains("NoSuchSet"));

    // The designation commands relabel the grid.
    form.VariableDesignationDefinitionAction->trigger();
    EXPECT_EQ(form.VariableView->Designation(), "Definition");
    EXPECT_TRUE(form.VariableDesignationDefinitionAction->isChecked());
    form.VariableDesignationNameAction->trigger();
    EXPECT_EQ(form.VariableView->Designation(), "Name");
    form.CheckDesignationAction("Definition");
    EXPECT_TRUE(form.VariableDesignationDefinitionAction->isChecked());

    // One column per visible data set, also one without the current view's analysis.
    int visible = 0;
    for (const IXMLStagePtr& s : patient->Stages()->ChildrenAs<IXMLStage>())
        visible += s->Visible() ? 1 : 0;
    for (const IXMLSimulationPtr& s : patient->Simulations()->ChildrenAs<IXMLSimulation>())
        visible += s->Visible() ? 1 : 0;
    form.RefreshVariableView(true);
    EXPECT_EQ(form.VariableView->ColCount(), visible + 1);
    patient->Stages()->ChildrenAs<IXMLStage>()[0]->SetVisible(false);
    form.RefreshVariableView(false);
    EXPECT_EQ(form.VariableView->ColCount(), visible);
}
