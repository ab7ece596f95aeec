#include "ValueListEditorTestSupport.h"
#include "ValueListEditorTextbook.h"

#include "Prompter.h"
#include "Variable.h"

#include <gtest/gtest.h>

using namespace gridtest;

// What the stage grid's folding tells the variable evaluation: with a landmark
// set and its "Variables" row unfolded, evaluating one view evaluates all five.
TEST(VariableViewUpdate, UnfoldedVariablesMakeTheEvaluationCoverEveryView)
{
    TAnsweringPrompter prompter;
    TPrompterScope scope(&prompter);
    TShippedDefinitions d;

    const struct {
        bool unfoldSet, unfoldVariables, allViews;
    } cases[] = {{false, false, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        TTextbookStage t(d);
        t.Patient->Stages()->SetCurrent(t.Stage);
        TValueListEditorExt grid;
        grid.setFont(TestFont());
        grid.resize(400, 600);
        t.Attach(grid);
        grid.SetRootNode(t.Stage);
        if (c.unfoldSet)
            grid.ExpandNode(t.Stage->ChildNode("Lateral"));
        if (c.unfoldVariables)
            grid.ExpandNode(t.Stage->ChildNode("Lateral")->ChildNode("Variables"));

        // A lateral variable emptied: only an evaluation of the lateral view fills it again.
        const IXMLVariablesPtr lateral = t.Stage->Lateral()->GetVariables();
        const IXMLVariablePtr first = lateral->GetFirst();
        ASSERT_NE(first, nullptr);
        const QString id = first->GetId();
        lateral->ClearVariable(id);
        QStringList messages;
        t.Patient->UpdateCurrentVariables(d.vdefs, d.pss, "Frontal", messages);
        EXPECT_EQ(!lateral->GetVariable(id)->GetVarValue().isEmpty(), c.allViews)
            << c.unfoldSet << c.unfoldVariables;
    }
}
