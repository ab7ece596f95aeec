#include "ValueListEditorExt.h"
#include "ValueListEditorTestSupport.h"

#include "AnalysisRegistry.h"
#include "Patient.h"
#include "Prompter.h"
#include "Stage.h"
#include "Stages.h"
#include "Variable.h"
#include "XMLKSchema.h"
#include "analysis/ShippedDefinitions.h"

#include <gtest/gtest.h>

using namespace gridtest;

// What the stage grid's folding tells the variable evaluation: with a landmark
// set and its "Variables" row unfolded, evaluating one view evaluates all five.
TEST(VariableViewUpdate, UnfoldedVariablesMakeTheEvaluationCoverEveryView)
{
    RegisterAnalysisClasses();
    TAnsweringPrompter prompter;
    TPrompterScope scope(&prompter);
    TShippedDefinitions d;
    TXMLKSchemaDoc schema;
    schema.LoadFromFile(d.system + "Patient.xsd");

    const struct {
        bool unfoldSet, unfoldVariables, allViews;
    } cases[] = {{false, false, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        TXMLDocument doc;
        RegisterPatientRoot(doc);
        doc.LoadFromFile(QStringLiteral(KALVO_TEST_DATA "/patients/Textbook.k4xd"));
        const IXMLPatientPtr patient = doc.Root<IXMLPatient>();
        QStringList messages;
        patient->UpdateAll(d.vdefs, d.sc, d.pss, messages);
        const auto stage = std::dynamic_pointer_cast<IXMLStage>(patient->Stages()->Child(0));
        patient->Stages()->SetCurrent(stage);

        TValueListEditorExt grid;
        grid.setFont(TestFont());
        grid.resize(400, 600);
        grid.OnGetElementDef = [&](QObject*, const IXMLNodePtr& n, IXMLElementDefPtr& def) {
            def = schema.DetermineNodeElementDef(n);
        };
        grid.SetRootNode(stage);
        if (c.unfoldSet)
            grid.ExpandNode(stage->ChildNode("Lateral"));
        if (c.unfoldVariables)
            grid.ExpandNode(stage->ChildNode("Lateral")->ChildNode("Variables"));

        // A lateral variable emptied: only an evaluation of the lateral view fills it again.
        const IXMLVariablesPtr lateral = stage->Lateral()->GetVariables();
        const IXMLVariablePtr first = lateral->GetFirst();
        ASSERT_NE(first, nullptr);
        const QString id = first->GetId();
        lateral->ClearVariable(id);
        patient->UpdateCurrentVariables(d.vdefs, d.pss, "Frontal", messages);
        EXPECT_EQ(!lateral->GetVariable(id)->GetVarValue().isEmpty(), c.allViews)
            << c.unfoldSet << c.unfoldVariables;
    }
}
