/*
 * Looks up a patient's stages and simulations, answers which edits and drawing conditions they
 * allow, and recomputes their results. UpdateAll drives a whole pass: it updates the landmark sets
 * of the stages, runs the simulations on their reference stages, then rebuilds the variables of
 * both. Parts that TRecomputeParts reports as fixed are skipped, and FFreshSets lists the sets
 * that the variable evaluation need not update again. The evaluation methods share caches that
 * last until the outermost TEvaluationScope ends. In UpdateAll an EKalvoError from one stage or
 * simulation becomes a message and the pass goes on.
 */
#include "Patient.h"

#include "ExpandedRule.h"
#include "KalvoErrors.h"
#include "MathLib.h"
#include "VariableEvaluation.h"
#include "Point.h"
#include "PredefinedStructures.h"
#include "Regimen.h"
#include "SimulationConstants.h"
#include "SubtreeDigest.h"
#include "Variable.h"

#include <QScopedValueRollback>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// The stage number a "No" or a simulation's reference holds; false for a text that is none.
bool ReadStageNumber(const QString& text, int& number)
{
    bool ok = false;
    // Blanks around the number are accepted, so " 2 " reads as 2. A failed toInt leaves 0 in
    // number, so callers must go by the result and not by the number.
    number = text.trimmed().toInt(&ok);
    return ok;
}

// The throwing form of ReadStageNumber, for callers that cannot go on without a number; the
// message quotes the text as it was stored, blanks included.
int StageNumber(const QString& text)
{
    int n = 0;
    if (!ReadStageNumber(text, n))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return n;
}

// The recomputation step of the landmark set view, named as the simulation run names its steps.
QString UpdateStepName(const QString& view)
{
    return QStringLiteral("Update") + view;
}

// Every variable list of a patient while one pass rebuilds all variables: the
// lists read as emptied, and the pass takes their elements again (Variable.h).
// The evaluation of a set ends its list's recycling; at the end, however the
// pass ends, what it did not take again is removed from the others.
class TRecycledVariables {
public:
    explicit TRecycledVariables(const std::vector<IXMLDataSetPtr>& dataSets)
    {
        // Sets without a variable list are passed over. A list that is first created during the
        // pass is not in FLists either; it has nothing old to recycle.
        for (const IXMLDataSetPtr& ds : dataSets)
            for (const QString& view : AnalysisNames())
                if (const IXMLPointDataPtr set = ds->GetAnalysis(view))
                    if (IXMLVariablesPtr variables = set->GetVariables()) {
                        variables->BeginRecycling();
                        FLists.push_back(std::move(variables));
                    }
    }
    ~TRecycledVariables()
    {
        // For a set that was evaluated this is a second EndRecycling. It matters for the lists the
        // pass never finished, such as those of a set whose landmark update failed, or all of them
        // when there were no definitions.
        for (const IXMLVariablesPtr& variables : FLists)
            variables->EndRecycling();
    }
    // A copy would end the recycling of the same lists when it is destroyed, possibly while the
    // pass is still taking elements back.
    TRecycledVariables(const TRecycledVariables&) = delete;
    TRecycledVariables& operator=(const TRecycledVariables&) = delete;

private:
    std::vector<IXMLVariablesPtr> FLists;
};

// Removes every landmark set element of a simulation.
void RemoveLandmarkSets(IXMLNode& simulation)
{
    // The inner loop asks for the name again after each removal, so several elements of one name
    // all go.
    for (const QString& view : AnalysisNames())
        while (const IXMLNodePtr set = simulation.ChildNode(view))
            simulation.RemoveChild(set);
}

} // namespace

void RegisterPatientRoot(TXMLDocument& doc)
{
    doc.RegisterRootClass(QStringLiteral("Patient"), MakeNode<TXMLPatient>);
}

void TXMLPatient::RegisterChildNodes()
{
    TXMLNode::RegisterChildNodes();
    RegisterChildNode("MainData", MakeNode<TXMLMaindata>);
    RegisterChildNode("Stages", MakeNode<TXMLStages>);
    RegisterChildNode("Simulations", MakeNode<TXMLSimulations>);
}

// The handles come back in a vector of their own, so a caller's loop does not depend on the
// element list staying as it is. Without a "Stages" element the vector is empty, never an error.
std::vector<IXMLStagePtr> TXMLPatient::AllStages() const
{
    const IXMLStagesPtr stages = Stages();
    return stages ? stages->ChildrenAs<IXMLStage>() : std::vector<IXMLStagePtr>();
}

// Empties both lists but keeps the "Stages" and "Simulations" elements themselves. Each entry is
// cleaned while it still belongs to its list and only then removed, and GetFirst is asked anew
// because the removal makes another entry the first.
void TXMLPatient::Clean()
{
    // DataSetContext reads this flag to choose a stage's reference, so an emptied patient goes
    // back to comparing with the previous visible stage.
    FVariableStage1AsReference = false;
    if (const IXMLStagesPtr stages = Stages()) {
        while (const IXMLStagePtr s = stages->GetFirst()) {
            s->Clean();
            stages->RemoveChild(s);
        }
        // Otherwise the list would go on naming a stage that was just removed as its current one.
        stages->SetCurrent(nullptr);
    }
    if (const IXMLSimulationsPtr simulations = Simulations()) {
        while (const IXMLSimulationPtr s = simulations->GetFirst()) {
            s->Clean();
            simulations->RemoveChild(s);
        }
        simulations->SetCurrent(nullptr);
    }
}

IXMLStagePtr TXMLPatient::GetStage(int no) const
{
    const IXMLStagesPtr stages = Stages();
    return stages ? stages->GetStage(no) : nullptr;
}

IXMLSimulationPtr TXMLPatient::GetSimulation(int no) const
{
    const IXMLSimulationsPtr simulations = Simulations();
    return simulations ? simulations->GetSimulation(no) : nullptr;
}

// The id is the name of a child element of "MainData". A missing element gives an empty string, so
// the caller cannot tell it from an attribute that is empty.
QString TXMLPatient::GetValueAttribute(const QString& id, const QString& attr) const
{
    const IXMLMaindataPtr main = Maindata();
    const IXMLNodePtr n = main ? main->ChildNode(id) : nullptr;
    return n ? n->GetAttribute(attr) : QString();
}

void TXMLPatient::SetValueAttribute(const QString& id, const QString& attr, const QString& value)
{
    const IXMLMaindataPtr main = Maindata();
    // A missing element is not created: the value is then dropped and the document stays as it
    // was.
    if (const IXMLNodePtr n = main ? main->ChildNode(id) : nullptr)
        n->SetAttribute(attr, value);
}

// Stages come before simulations, so a visible simulation is returned only when no stage is
// visible; null when nothing is shown.
IXMLDataSetPtr TXMLPatient::GetFirstVisibleDataSet() const
{
    for (const IXMLStagePtr& s : AllStages())
        if (s->Visible())
            return s;
    if (const IXMLSimulationsPtr simulations = Simulations())
        for (const IXMLSimulationPtr& s : simulations->ChildrenAs<IXMLSimulation>())
            if (s->Visible())
                return s;
    return nullptr;
}

QString TXMLPatient::GetPatientIdentifier() const
{
    const IXMLMaindataPtr main = Maindata();
    // The test is for the element, not for its text: an "Identifier" that is present but empty
    // gives an empty string, and "CPR" is not looked at.
    if (main && main->HasChildNode(QStringLiteral("Identifier")))
        return main->ChildText(QStringLiteral("Identifier"));
    if (main && main->HasChildNode(QStringLiteral("CPR")))
        return main->ChildText(QStringLiteral("CPR"));
    return QStringLiteral("No Identifier");
}

// The first stage in list order whose set of this view can serve as a base. For "Articulator" the
// set need only exist; for the other views landmark re1 must be set as well, so a stage with a
// still empty set is passed over. GetReferenceStage is the looser lookup that takes any first set.
IXMLStagePtr TXMLPatient::GetBaseReferenceStage(const QString& analysis) const
{
    const bool articulator = analysis == QLatin1String("Articulator");
    for (const IXMLStagePtr& s : AllStages()) {
        const IXMLPointDataPtr set = s->GetAnalysis(analysis);
        if (set && (articulator || set->GetPointExists(QStringLiteral("re1"))))
            return s;
    }
    return nullptr;
}

// Counts stages only; the sets of simulations are left out, which CanDeleteAnalysis relies on when
// it asks whether another stage has the view.
int TXMLPatient::GetNumberOfAnalyses(const QString& analysis) const
{
    int n = 0;
    for (const IXMLStagePtr& s : AllStages())
        if (s->GetAnalysis(analysis))
            ++n;
    return n;
}

IXMLStagePtr TXMLPatient::GetReferenceStage(const QString& view) const
{
    for (const IXMLStagePtr& s : AllStages())
        if (s->GetAnalysis(view))
            return s;
    return nullptr;
}

int TXMLPatient::GetNoVisibleAnalyses(const QString& analysisType) const
{
    const IXMLStagesPtr stages = Stages();
    const IXMLSimulationsPtr simulations = Simulations();
    return (stages ? stages->GetNoVisibleAnalyses(analysisType) : 0)
         + (simulations ? simulations->GetNoVisibleAnalyses(analysisType) : 0);
}

// Appends, in ascending order, the numbers from 1 to 9 that the current stage may take. It starts
// from the free numbers, lets each view with a base stage withdraw those that would put a set on
// the wrong side of its base, and puts the stage's own number back at the end. With stages 1, 2
// and 4 that all have a usable lateral set and 2 current, number 1 is withdrawn and the result is
// 2, 3, 5, 6, 7, 8, 9.
void TXMLPatient::AddValidStagesNumbers(QStringList& values) const
{
    const IXMLStagesPtr stages = Stages();
    const IXMLStagePtr current = stages ? stages->Current() : nullptr;
    if (!current || !current->IsBound())
        return;
    const int c = StageNumber(current->No());
    // Stage 1 can only keep its number, whatever others are free.
    if (c == 1) {
        values << QStringLiteral("1");
        return;
    }
    // Slot 0 stays unused so that a stage number is its own index; every write below must
    // therefore stay within 1 to 9.
    bool offered[10] = {};
    for (int n = 1; n <= 9; ++n)
        offered[n] = !stages->GetStage(n);
    for (const QString& view : AnalysisNames()) {
        const IXMLStagePtr base = GetBaseReferenceStage(view);
        if (!base)
            continue;
        const int b = StageNumber(base->No());
        if (b == c) {
            // Later stages of this view must keep numbers above the base.
            for (int n = std::max(b + 1, 1); n <= 9; ++n) {
                const IXMLStagePtr s = stages->GetStage(n);
                if (s && s->GetAnalysis(view)) {
                    // With base 2 and the next set of this view in stage 5, numbers 5 to 9 are
                    // withdrawn while 3 and 4 remain if they are free. The first such stage
                    // settles it, since later ones would only withdraw part of the same range.
                    for (int m = n; m <= 9; ++m)
                        offered[m] = false;
                    break;
                }
            }
        } else if (current->GetAnalysis(view)) {
            // A stage that has the view but is not its base may not move to the base's number or
            // below it: base 3 withdraws 1 to 3. The minimum keeps the index inside the array when
            // the base number is above 9.
            for (int m = 1; m <= std::min(b, 9); ++m)
                offered[m] = false;
        }
    }
    // The stage itself occupies its number, so the search for free numbers had ruled it out. The
    // range check protects the array from a current number outside 1 to 9.
    if (c >= 1 && c <= 9)
        offered[c] = true;
    for (int n = 1; n <= 9; ++n)
        if (offered[n])
            values << QString::number(n);
}

// ---- variable evaluation ---------------------------------------------------------

std::vector<IXMLSimulationPtr> TXMLPatient::AllSimulations() const
{
    const IXMLSimulationsPtr simulations = Simulations();
    return simulations ? simulations->ChildrenAs<IXMLSimulation>() : std::vector<IXMLSimulationPtr>();
}

// Forgets the definition lists when the outermost evaluation ends, however it ends.
class TXMLPatient::TEvaluationScope {
public:
    // Scopes nest: UpdateAllVariables opens one, and so do UpdateVariables and
    // UpdatePointDataVariables beneath it. Only the step from depth 1 to 0 clears the caches, so
    // every set evaluated in between shares them.
    explicit TEvaluationScope(TXMLPatient& patient) : FPatient(patient) { ++FPatient.FEvaluationDepth; }
    ~TEvaluationScope()
    {
        // The entries are found by element address alone. Once the evaluation is over, elements
        // may be edited or freed, and an old address could then lead to results that no longer
        // fit.
        if (--FPatient.FEvaluationDepth == 0) {
            FPatient.FDefinitionRuns.clear();
            FPatient.FDataSetContexts.clear();
        }
    }
    TEvaluationScope(const TEvaluationScope&) = delete;
    TEvaluationScope& operator=(const TEvaluationScope&) = delete;

private:
    TXMLPatient& FPatient;
};

// Turns a definition list into the plans to run, once per list and evaluation; later calls find
// the result by the element's address. VDefs must not be null, and the call belongs inside an
// evaluation scope, since only the end of a scope clears FDefinitionRuns. The returned reference
// must not be used after that. FLastIds, in contrast, outlives the evaluation, so that an
// unchanged list can hand out the same ids again.
const TXMLPatient::TDefinitionList& TXMLPatient::DefinitionRuns(const IXMLVariableDefsPtr& VDefs)
{
    const void* key = VDefs->Node().internal_object();
    for (const auto& [list, runs] : FDefinitionRuns)
        if (list == key)
            return runs;
    TDefinitionList found;
    for (IXMLVariableDefGroupPtr g = VDefs->GetFirst(); g; g = VDefs->GetNext(g))
        for (IXMLVariableDefPtr d = g->GetFirst(); d; d = g->GetNext(d))
            // Three passes in a row with the same arguments; a definition that reads its own
            // variable (directly or through the reference set) sees the earlier pass's value.
            // For any other definition the later passes would write what the first wrote.
            if (TVariablePlanPtr plan = PlanVariableDefinition(d)) {
                const int passes = ReadsItsOwnVariable(*plan) ? 3 : 1;
                found.Runs.push_back({std::move(plan), passes});
            }
    // Compared whole, so that an edited definition list is never mistaken for the last.
    auto last = std::find_if(FLastIds.begin(), FLastIds.end(), [&](const TLastIds& l) { return l.List == key; });
    if (last == FLastIds.end()) {
        // One entry a view; definitions loaded again and again leave no trail.
        if (FLastIds.size() >= 2 * size_t(AnalysisNames().size()))
            FLastIds.erase(FLastIds.begin());
        last = FLastIds.insert(FLastIds.end(), TLastIds{key, {}, {}});
    }
    // Plans are compared as handles, not by content: two lists match only when every definition
    // yields the same plan object as before, in the same order and number.
    const auto samePlan = [](const TVariablePlanPtr& plan, const TDefinitionRun& run) { return plan == run.Plan; };
    if (!std::equal(last->Plans.begin(), last->Plans.end(), found.Runs.begin(), found.Runs.end(), samePlan)) {
        // A list of its own: what the variables kept of the old one never matches it.
        QList<QByteArray> utf8;
        utf8.reserve(qsizetype(found.Runs.size()));
        last->Plans.clear();
        for (const TDefinitionRun& run : found.Runs) {
            utf8 << PlannedVariableId(*run.Plan).toUtf8();
            last->Plans.push_back(run.Plan);
        }
        last->Utf8 = std::move(utf8);
    }
    // For an unchanged list these are the ids of the evaluation before; only a difference in the
    // plans brings a newly built list.
    found.Ids = last->Utf8;
    FDefinitionRuns.emplace_back(key, std::move(found));
    return FDefinitionRuns.back().second;
}

void TXMLPatient::UpdateAllVariables(const IXMLVariableDefsSetPtr& VDefSet, const IXMLPredefinedStructuresPtr& PSS,
                                     QStringList& Messages)
{
    // Opened here although UpdateVariables opens its own: without this outer scope the contexts of
    // the stages and simulations would be forgotten after each view and found again for the next.
    const TEvaluationScope scope(*this);
    if (!VDefSet)
        return;
    // The order of the views matters: UpdatePointDataVariables counts on the first name being
    // evaluated before the others.
    for (const QString& view : AnalysisNames())
        UpdateVariables(VDefSet->GetVariableDefs(view), PSS, Messages);
}

void TXMLPatient::UpdateVariables(const IXMLVariableDefsPtr& VDefs, const IXMLPredefinedStructuresPtr& PSS,
                                  QStringList& Messages)
{
    const TEvaluationScope scope(*this);
    if (!VDefs)
        return;
    // The "Id" of a definition list is the view it applies to, and so the name under which each
    // data set is asked for its landmark set.
    const QString view = VDefs->GetAttribute(QStringLiteral("Id"));
    // Stages go before simulations because the reference set of a simulation belongs to a stage,
    // and its variables should be computed before a simulation's definitions read them.
    for (const IXMLStagePtr& s : AllStages())
        UpdatePointDataVariables(s->GetAnalysis(view), VDefs, PSS, s->StageType(), Messages);
    for (const IXMLSimulationPtr& s : AllSimulations())
        UpdateSimulationVariables(s, view, VDefs, PSS, Messages);
}

// Recomputes what a change to the current stage or simulation can reach in one view. A current
// stage takes the stages after it and all simulations along; a current simulation is evaluated
// alone. If the current data set has an expanded variable list in some view, all views of the
// whole patient are evaluated instead.
void TXMLPatient::UpdateCurrentVariables(const IXMLVariableDefsSetPtr& VDefSet,
                                         const IXMLPredefinedStructuresPtr& PSS, const QString& View,
                                         QStringList& Messages)
{
    const TEvaluationScope scope(*this);
    const IXMLStagesPtr stages = Stages();
    const IXMLSimulationsPtr simulations = Simulations();
    // A current entry that has left its list is no current entry.
    IXMLStagePtr stage = stages ? stages->Current() : nullptr;
    if (stage && stages->IndexOf(stage) < 0)
        stage.reset();
    IXMLSimulationPtr simulation = simulations ? simulations->Current() : nullptr;
    if (simulation && simulations->IndexOf(simulation) < 0)
        simulation.reset();
    // When both lists have a current entry, the simulation decides whether everything is
    // evaluated; the parts below still handle both.
    const IXMLDataSetPtr current = simulation ? IXMLDataSetPtr(simulation) : IXMLDataSetPtr(stage);
    if (current && HasExpandedAnalysis(current)) {
        UpdateAllVariables(VDefSet, PSS, Messages);
        return;
    }
    // Without a definition set VDefs is null, and UpdatePointDataVariables then only updates the
    // landmarks and leaves the variables alone.
    const IXMLVariableDefsPtr VDefs = VDefSet ? VDefSet->GetVariableDefs(View) : nullptr;
    if (stage) {
        // A later stage can have this one as its reference or base, and a simulation can name any
        // stage, so the evaluation cannot stop at the current stage.
        for (IXMLStagePtr s = stage; s; s = stages->GetNext(s))
            UpdatePointDataVariables(s->GetAnalysis(View), VDefs, PSS, s->StageType(), Messages);
        for (const IXMLSimulationPtr& s : AllSimulations())
            UpdateSimulationVariables(s, View, VDefs, PSS, Messages);
    }
    if (simulation)
        UpdateSimulationVariables(simulation, View, VDefs, PSS, Messages);
}

void TXMLPatient::DeleteAllVariables()
{
    for (const IXMLStagePtr& s : AllStages())
        s->DeleteAllVariables();
    for (const IXMLSimulationPtr& s : AllSimulations())
        s->DeleteAllVariables();
}

bool TXMLPatient::HasExpandedAnalysis(const IXMLDataSetPtr& ds) const
{
    for (const QString& view : AnalysisNames()) {
        const IXMLNodePtr set = ds->ChildNode(view);
        // The set must be open as well as its "Variables" element. The order of the tests matters
        // too: the set is dereferenced only after IsExpanded has accepted it.
        if (IsExpanded(set) && IsExpanded(set->ChildNode(QStringLiteral("Variables"))))
            return true;
    }
    return false;
}

// The lenient counterpart of SimulationReference1: a text that is no number gives a message and
// null instead of an exception, so the variables can still be evaluated without a reference.
// "None" gives null without a message.
IXMLStagePtr TXMLPatient::SimulationReferenceStage(const IXMLSimulation& simulation, QStringList& Messages) const
{
    const QString text = simulation.GetReference1();
    if (text == QLatin1String("None"))
        return nullptr;
    bool ok = false;
    const int no = text.trimmed().toInt(&ok);
    if (!ok) {
        AddVariableMessage(Messages, QStringLiteral("%1 %2: the reference stage \"%3\" is not a stage number")
                                         .arg(simulation.NodeName(), simulation.No(), text));
        return nullptr;
    }
    return GetStage(no);
}

struct TXMLPatient::TDataSetContext {
    TVariableContext Context; // all but the sets
    // Base is filled for a stage only; for a simulation it stays null, and so does the base set in
    // VariableContext.
    IXMLStagePtr Base, Reference;
    // Kept apart from Reference, which can be another stage when the named one is hidden.
    IXMLStagePtr Named;  // the reference stage a simulation names
    QStringList Messages; // what finding these reported
};

void TXMLPatient::UpdateSimulationVariables(const IXMLSimulationPtr& simulation, const QString& view,
                                            const IXMLVariableDefsPtr& VDefs, const IXMLPredefinedStructuresPtr& PSS,
                                            QStringList& Messages)
{
    const IXMLPointDataPtr set = simulation->GetAnalysis(view);
    if (!set)
        return;
    const TEvaluationScope scope(*this);
    // While a scope is open the context is stored behind a pointer in FDataSetContexts, so this
    // reference stays good while UpdatePointDataVariables looks up contexts of its own. The stage
    // type comes from the stage the simulation names, even when that stage is hidden.
    const IXMLStagePtr& reference = DataSetContext(simulation, Messages).Named;
    UpdatePointDataVariables(set, VDefs, PSS, reference ? reference->StageType() : QString(), Messages);
}

// Finds what the evaluation of a stage or simulation needs besides the sets: sex, norm age, base
// and reference stage. None of it depends on the view, so one context serves all sets of the data
// set. Within an evaluation it is found once and then looked up by element address.
const TXMLPatient::TDataSetContext& TXMLPatient::DataSetContext(const IXMLNodePtr& dataSet,
                                                                QStringList& Messages) const
{
    // A null data set is allowed: it gets a null key, and a context that holds the sex but no
    // stages.
    const void* key = dataSet ? dataSet->Node().internal_object() : nullptr;
    for (const auto& [node, known] : FDataSetContexts)
        if (node == key) {
            // The messages are repeated on each lookup, so a caller that passes another list is
            // told of them too.
            for (const QString& m : known->Messages)
                AddVariableMessage(Messages, m);
            return *known;
        }
    auto found = std::make_shared<TDataSetContext>();
    TVariableContext& ctx = found->Context;
    const IXMLMaindataPtr main = Maindata();
    ctx.Sex = main ? main->ChildText(QStringLiteral("Sex")) : QString();
    if (const IXMLStagePtr stage = CastHandle<IXMLStage>(IXMLNodePtr(dataSet))) {
        ctx.DataSet = stage;
        const IXMLStagesPtr stages = CastHandle<IXMLStages>(stage->ParentNode());
        found->Base = stages ? stages->GetFirst() : nullptr;
        // With the flag set, every stage is compared with the first one. Otherwise the stage that
        // GetPreviousVisible gives is used, and the line below falls back to the first stage when
        // there is none.
        found->Reference = FVariableStage1AsReference || !stages ? found->Base : stages->GetPreviousVisible(stage);
        if (!found->Reference)
            found->Reference = found->Base; // the first stage is its own reference
        FindNormAge(ctx, stage, nullptr);
    } else if (const IXMLSimulationPtr simulation = CastHandle<IXMLSimulation>(IXMLNodePtr(dataSet))) {
        ctx.DataSet = simulation;
        found->Named = SimulationReferenceStage(*simulation, found->Messages);
        const IXMLStagesPtr stages = Stages();
        // A hidden reference stage is replaced by the last visible one, so that the comparison is
        // with a stage on display. The norm age below still follows the stage the simulation
        // names.
        found->Reference = found->Named && !found->Named->Visible() && stages ? stages->GetLastVisibleStage() : found->Named;
        FindNormAge(ctx, found->Named, simulation);
    }
    for (const QString& m : found->Messages)
        AddVariableMessage(Messages, m);
    // Outside an evaluation nothing would forget it again.
    if (FEvaluationDepth == 0) {
        // Keeps the context alive for the returned reference. The next call outside an evaluation
        // on the same thread replaces it, so a caller must be done with one result before it asks
        // for another, as VariableContext is.
        thread_local std::shared_ptr<const TDataSetContext> last;
        last = std::move(found);
        return *last;
    }
    FDataSetContexts.emplace_back(key, std::move(found));
    return *FDataSetContexts.back().second;
}

TVariableContext TXMLPatient::VariableContext(const IXMLPointDataPtr& PD, QStringList& Messages) const
{
    const TDataSetContext& known = DataSetContext(PD->ParentNode(), Messages);
    // A copy, because the stored context is shared by all views of the data set, while the three
    // sets filled in below belong to this view.
    TVariableContext ctx = known.Context;
    ctx.Set = PD;
    const QString view = PD->NodeName();
    ctx.BaseSet = known.Base ? known.Base->GetAnalysis(view) : nullptr;
    // The base and reference sets are those of the same view in the other stages; each is null
    // when its stage lacks the view.
    ctx.ReferenceSet = known.Reference ? known.Reference->GetAnalysis(view) : nullptr;
    return ctx;
}

// Updates the landmarks of one set, unless they are known to be current, and then runs every plan
// of VDefs against a single context. A null set is ignored, and with null definitions only the
// landmarks are updated. When the update fails, the message is recorded and the method returns
// before any variable is evaluated.
void TXMLPatient::UpdatePointDataVariables(const IXMLPointDataPtr& PD, const IXMLVariableDefsPtr& VDefs,
                                           const IXMLPredefinedStructuresPtr& PSS, const QString& StageType,
                                           QStringList& Messages)
{
    const TEvaluationScope scope(*this);
    if (!PD)
        return;
    const auto dataSet = CastHandle<IXMLDataSet>(PD->ParentNode());
    try {
        // UpdateAll fills FFreshSets and empties it when its pass ends, so a call from elsewhere
        // finds nothing listed and updates the set.
        if (std::find(FFreshSets.begin(), FFreshSets.end(), PD->Node().internal_object()) == FFreshSets.end()) {
            // The first view is read only once recomputed again; the others are read
            // as they stood before by the variables of the views before them.
            const bool watch = FParts && PD->NodeName() != AnalysisNames().first();
            // The digests before and after show whether this update changed anything. If it did,
            // variables of earlier views may have been computed from the old state, so the data
            // set is reported as unsettled.
            const std::uint64_t before = watch ? SubtreeDigest(PD->Node(), true) : 0;
            // The step carries the name of the data set, or of the set itself when its parent is
            // not a data set.
            RunStep(dataSet ? dataSet->Identifier() : PD->NodeName(), UpdateStepName(PD->NodeName()),
                    [&] { PD->Update(PSS, StageType); });
            if (watch && SubtreeDigest(PD->Node(), true) != before)
                FParts->SetUnsettled(PD->Node().parent());
        }
    } catch (const EKalvoError& e) {
        // UpdateAll resets this count at its start and calls the pass clean only when it is still
        // 0 at the end, so failures in the variable evaluation count as well.
        ++FFailedSteps;
        if (FParts)
            FParts->SetUnsettled(PD->Node().parent());
        // Variables measured on a half-recomputed set would mislead; the set is reported instead.
        AddVariableMessage(Messages, e.Message());
        return;
    }
    if (!VDefs)
        return;
    ++FVariableSetEvaluations;
    // The evaluation writes only variables, so what it reads besides them holds for the whole set.
    const TVariableContext ctx = VariableContext(PD, Messages);
    const TDefinitionList& definitions = DefinitionRuns(VDefs);
    // Definitions are evaluated in the order of their list, and a definition that needs several
    // passes finishes them all before the next one starts.
    for (const TDefinitionRun& run : definitions.Runs)
        for (int pass = 0; pass < run.Passes; ++pass)
            EvaluateVariablePlan(ctx, *run.Plan, Messages);
    // A pass that rebuilds every variable evaluates each set once, so what the set
    // did not take again can go now, while its variables are at hand; the list
    // then reads as it did, holding what the pass added.
    if (const IXMLVariablesPtr variables = PD->GetVariables()) {
        variables->EndRecycling();
        // A variable that only this later pass could compute (its reference stage
        // shown only now) was appended: it goes where a recomputation puts it, so
        // that the saved patient does not depend on what was shown when.
        variables->ArrangeAs(definitions.Ids);
    }
}

// Evaluates one definition on the set as it stands: the landmarks are not updated first. It opens
// no scope, so outside an evaluation the context is found anew, and changes to the stages are seen
// at once.
void TXMLPatient::UpdatePointDataVariable(const IXMLPointDataPtr& PD, const IXMLVariableDefPtr& VDef,
                                          QStringList& Messages)
{
    if (!PD || !VDef)
        return;
    EvaluateVariableDefinition(VariableContext(PD, Messages), VDef, Messages);
}

// Brings the landmarks into the order of the sequence by moving each listed one to the end in
// turn. Landmarks that are not listed keep their order and end up in front: A, B, C, D with the
// sequence C, A becomes A, B, D, C and then B, D, C, A.
void TXMLPatient::SortBySequence(const IXMLPointsPtr& points, const IXMLPointSequencePtr& ps, bool photo)
{
    if (!points || !ps)
        return;
    for (IXMLPointSequenceGroupPtr g = ps->GetFirstGroup(); g; g = ps->GetNextGroup(g))
        for (IXMLPointSequencePointPtr e = g->GetFirst(); e; e = g->GetNext(e)) {
            QString id = e->GetIdentifier();
            if (photo) {
                // Only the part up to the first dot is cut off, so "a.b" is looked up as "b" and
                // "a.b.c" as "b.c"; an id without a dot stays whole.
                const int dot = id.indexOf(QLatin1Char('.'));
                if (dot >= 0)
                    id = id.mid(dot + 1);
            }
            const IXMLPointPtr p = points->GetPoint(id);
            // Only direct landmarks move; a dotted id reaching into a nested group stays put.
            if (!p || !p->GetExists() || points->IndexOf(p) < 0)
                continue;
            // Moving keeps the element and its binding; the layer drops the index.
            points->MoveChild(points->IndexOf(p), points->ChildCount() - 1);
            // Done after every single move, since the next entry of the sequence is looked up in
            // the list just changed.
            points->Rehash();
        }
}

void TXMLPatient::SortPoints(const IXMLPointsPtr& points, const IXMLPointSequencePtr& ps)
{
    SortBySequence(points, ps, false);
}

void TXMLPatient::SortPhotoPoints(const IXMLPointsPtr& points, const IXMLPointSequencePtr& ps)
{
    SortBySequence(points, ps, true);
}

// ---- editing rules ---------------------------------------------------------------

namespace {

const QString kLateral = QStringLiteral("Lateral");
const QString kStatisticsMean = QStringLiteral("Statistics Mean");
// Applies to stages and to simulations separately, and matches the numbers 1 to 9 that
// AddValidStagesNumbers offers.
constexpr int kMaxDataSets = 9;

// Simulation elements are read by name, so that the rules hold whatever class
// a simulation element is bound to.
IXMLNodeList SimulationElementsOf(const IXMLPatient& patient)
{
    const IXMLNodePtr list = patient.ChildNode(QStringLiteral("Simulations"));
    return list ? list->ChildNodesNamed(QStringLiteral("Simulation")) : IXMLNodeList();
}

} // namespace

bool TXMLPatient::CanSimulate() const
{
    for (const IXMLStagePtr& s : AllStages())
        if (CanSimulateFromStage(s))
            return true;
    return false;
}

// The lateral set need only exist; whether its landmarks are set is not asked here, unlike in
// CanAddSimulation.
bool TXMLPatient::CanSimulateFromStage(const IXMLStagePtr& stage) const
{
    return stage && stage->Lateral();
}

// A set counts as usable once landmark re1 is set, the same condition GetBaseReferenceStage uses
// for views other than "Articulator".
bool TXMLPatient::HasValidAnalysisData(const IXMLPointDataPtr& analysis) const
{
    return analysis && analysis->GetPointExists(QStringLiteral("re1"));
}

// The first stage can always be added. Any further one needs a usable lateral set in the first
// stage of the list, and at nine stages the answer is no.
bool TXMLPatient::CanAddStage() const
{
    const std::vector<IXMLStagePtr> stages = AllStages();
    return (stages.empty() || HasValidAnalysisData(stages.front()->Lateral())) && int(stages.size()) != kMaxDataSets;
}

bool TXMLPatient::CanAddSimulation() const
{
    const std::vector<IXMLStagePtr> stages = AllStages();
    // Unlike a stage, a simulation cannot come first: without any stage there is nothing to
    // simulate from.
    return !stages.empty() && HasValidAnalysisData(stages.front()->Lateral()) &&
           int(SimulationElementsOf(*this).size()) != kMaxDataSets;
}

// Either of the two references is enough to tie a stage to a simulation. They are compared with
// the stage's number as texts, and it makes no difference whether the simulation can be run.
bool TXMLPatient::IsReferenceForSimulation(const IXMLStagePtr& stage) const
{
    if (!stage)
        return false;
    const QString no = stage->No();
    for (const IXMLNodePtr& s : SimulationElementsOf(*this))
        if (s->ChildText(QStringLiteral("Reference1")) == no || s->ChildText(QStringLiteral("Reference2")) == no)
            return true;
    return false;
}

bool TXMLPatient::CanDeleteStage(const IXMLStagePtr& stage) const
{
    if (!stage)
        return false;
    // Stage 1 can go only as the last one left; while others exist it stays.
    if (stage->No() == QLatin1String("1") && AllStages().size() >= 2)
        return false;
    return !IsReferenceForSimulation(stage);
}

// Decides for a set of a stage whether other data leans on it. The lateral set has the strictest
// rules, because it can be the base of the view for other stages and has to outlast the other
// views of its own stage. A null set and a set of a simulation are refused.
bool TXMLPatient::CanDeleteAnalysis(const IXMLPointDataPtr& analysis) const
{
    if (!analysis)
        return false;
    // The sets of a simulation are rebuilt by every recomputation; only a stage's are the user's.
    const auto stage = CastHandle<IXMLStage>(analysis->ParentNode());
    if (!stage)
        return false;
    const QString name = analysis->NodeName();
    if (name == kLateral) {
        // A lateral set that is the only one in the patient has no other stage depending on it, so
        // the base rule applies only from two on.
        if (GetNumberOfAnalyses(name) >= 2) {
            const IXMLStagePtr base = GetBaseReferenceStage(name);
            if (base && base->GetAnalysis(name) == analysis)
                return false;
        }
        // The other views have to be deleted first; as long as one is present the stage keeps its
        // lateral set.
        for (const char* other : {"Frontal", "UpperArch", "LowerArch", "Articulator"})
            if (stage->HasChildNode(QLatin1String(other)))
                return false;
    }
    // A stage that a simulation names as a reference has to keep its articulator set.
    if (name == QLatin1String("Articulator") && IsReferenceForSimulation(stage))
        return false;
    return true;
}

bool TXMLPatient::CanDeletePhoto(const IXMLPointDataPtr& analysis) const
{
    const IXMLPointsPtr photo = analysis ? analysis->PhotoPoints() : nullptr;
    // There is something to delete only when at least one photo landmark is present; an empty
    // photo list answers no.
    return photo && photo->GetFirst();
}

// ---- drawing -----------------------------------------------------------------------

IXMLRegimenPtr TXMLPatient::GetDrawingRegimen(const QString& analysisName, const TXMLRegimens* regimens) const
{
    if (!regimens)
        return nullptr;
    const std::vector<IXMLStagePtr> stages = AllStages();
    // The first round looks at visible stages only, the second at all of them. A stage counts only
    // if it has the view and its regimen name is found in regimens, so an unknown name lets the
    // search go on; "Standard" is the last resort.
    for (const bool visibleOnly : {true, false})
        for (const IXMLStagePtr& s : stages)
            if ((!visibleOnly || s->Visible()) && s->HasChildNode(analysisName))
                if (IXMLRegimenPtr r = regimens->GetRegimen(s->RegimenName()))
                    return r;
    return regimens->GetRegimen(QStringLiteral("Standard"));
}

namespace {

bool Has(const IXMLPointDataPtr& set, const char* id)
{
    // A missing set reads like a landmark that is not set, which spares the callers a null check.
    return set && set->GetPointExists(QLatin1String(id));
}

void AddLateralContourWords(const IXMLPointDataPtr& lateral, QStringList& conditions)
{
    if (!lateral)
        return;
    // Each of the three lines adds exactly one word of its pair, the contour word when the
    // landmark is set. A missing lateral set adds none of them.
    conditions << (Has(lateral, "sta") ? QStringLiteral("MedBasContour") : QStringLiteral("MedBas"));
    conditions << (Has(lateral, "ara") ? QStringLiteral("CondContour") : QStringLiteral("Cond"));
    conditions << (Has(lateral, "voa") ? QStringLiteral("PalatalContour") : QStringLiteral("NL"));
}

// Whether the osteotomy moved the segment: the two calculated landmarks' X differ
// in whole hundredths. A landmark that is not set shows no cut.
bool CutMoved(const IXMLPointDataPtr& lateral, const char* a, const char* b)
{
    const IXMLPointPtr pa = lateral ? lateral->GetCalculatedPoint(QLatin1String(a)) : nullptr;
    const IXMLPointPtr pb = lateral ? lateral->GetCalculatedPoint(QLatin1String(b)) : nullptr;
    if (!pa || !pb || !pa->GetExists() || !pb->GetExists())
        return false;
    // Rounding first keeps tiny differences from counting as a cut: 10.001 and 10.004 both give
    // 1000, while 10.00 and 10.02 give 1000 and 1002.
    return RoundEven(pa->GetX() * 100) != RoundEven(pb->GetX() * 100);
}

} // namespace

// Fills conditions anew; a null stage leaves the list empty. Every stage gets "Stage", then either
// the surgical words or "Ortho", and at the end the contour words of its lateral set.
void TXMLPatient::DetermineDrawingConditionsFromStage(const IXMLStagePtr& stage, QStringList& conditions) const
{
    conditions.clear();
    if (!stage)
        return;
    conditions << QStringLiteral("Stage");
    const IXMLPointDataPtr lateral = stage->Lateral();
    static const QStringList surgical{"MS", "BS", "PS", "AS", "SS"};
    if (surgical.contains(stage->StageType())) {
        // A stage always gets the word without the correction; only a simulation can get
        // "SurgicalAntMaxCorrection".
        conditions << QStringLiteral("SurgicalStage") << QStringLiteral("SurgicalNoAntMaxCorrection");
        if (!stage->HasChildNode(QStringLiteral("Articulator")))
            conditions << QStringLiteral("SurgicalNoArticStage");
        conditions << (Has(lateral, "idr") ? QStringLiteral("SurgicalDentRef") : QStringLiteral("SurgicalNoDentRefStage"));
        // One of the two landmarks is enough for the word that says there is a second lower one;
        // the upper pair below works the same way.
        conditions << (Has(lateral, "laidr2") || Has(lateral, "lacim2") ? QStringLiteral("ArticHasLowerMain2")
                                                                      : QStringLiteral("ArticHasNoLowerMain2"));
        conditions << (Has(lateral, "lasdr2") || Has(lateral, "lacsm2") ? QStringLiteral("ArticHasUpperMain2")
                                                                      : QStringLiteral("ArticHasNoUpperMain2"));
    } else
        conditions << QStringLiteral("Ortho");
    AddLateralContourWords(lateral, conditions);
}

// The counterpart for simulations. There is no "Stage" word, and the surgical branch depends on
// the treatment scenario and on whether an articulator set is present, not on a stage type.
void TXMLPatient::DetermineDrawingConditionsFromSimulation(const IXMLSimulationPtr& simulation,
                                                           QStringList& conditions) const
{
    conditions.clear();
    if (!simulation)
        return;
    const IXMLPointDataPtr lateral = simulation->Lateral();
    if (simulation->GetSimulationType() != QLatin1String("Surgical"))
        conditions << QStringLiteral("Ortho");
    else {
        const QString scenario = simulation->GetTreatmentScenario();
        const bool articulator = simulation->HasChildNode(QStringLiteral("Articulator"));
        conditions << QStringLiteral("SurgicalSim");
        // The correction word needs both: the scenario "Ortho+Surgical" and no articulator set.
        // Every other combination gets the opposite word, so exactly one of the two is present.
        conditions << (!articulator && scenario == QLatin1String("Ortho+Surgical")
                           ? QStringLiteral("SurgicalAntMaxCorrection")
                           : QStringLiteral("SurgicalNoAntMaxCorrection"));
        // With an articulator set both Main2 words are the negative ones, without looking at the
        // landmarks as a stage does. Without it neither Main2 word is added.
        if (articulator)
            conditions << QStringLiteral("ArticHasNoUpperMain2") << QStringLiteral("ArticHasNoLowerMain2");
        else
            conditions << QStringLiteral("SurgicalNoArticSim");
        conditions << (Has(lateral, "idr") ? QStringLiteral("SurgicalDentRef") : QStringLiteral("SurgicalNoDentRefSim"));
        if (scenario == QLatin1String("Surgical") || scenario == QLatin1String("Ortho+Surgical")) {
            static const std::pair<const char*, std::pair<const char*, const char*>> cuts[] = {
                {"MandSagCut", {"omdi", "omci"}},      {"ChinCut", {"osds", "osdi"}},
                {"MaxPostVertCut", {"oxpi", "oxci"}},  {"MaxPostHorizCut", {"oxcs", "oxps"}},
                {"MaxAntHorizCut", {"oxds", "oxdi"}},  {"MaxAntVertCut", {"oxns", "oxms"}}};
            // Each word stands for two calculated landmarks and is added when CutMoved finds them
            // apart. The cuts are independent, so several words or none can result.
            for (const auto& [word, ids] : cuts)
                if (CutMoved(lateral, ids.first, ids.second))
                    conditions << QLatin1String(word);
        }
    }
    AddLateralContourWords(lateral, conditions);
}

// ---- recomputation -------------------------------------------------------------------

QString TXMLPatient::Keywords() const
{
    const IXMLMaindataPtr main = Maindata();
    return main ? main->ChildText(QStringLiteral("Keywords")) : QString();
}

// Null for "None" and for a null simulation; a text that is no stage number throws, which
// RunSimulation relies on to have the bad reference reported.
IXMLStagePtr TXMLPatient::SimulationReference1(const IXMLSimulationPtr& simulation) const
{
    if (!simulation)
        return nullptr;
    const QString text = simulation->GetReference1();
    if (text == QLatin1String("None"))
        return nullptr;
    return GetStage(StageNumber(text));
}

bool TXMLPatient::WillSimulate(const IXMLSimulationPtr& simulation) const
{
    const IXMLStagePtr reference = SimulationReference1(simulation);
    // The reference stage must have a lateral set, and the keywords must not contain the mean
    // patient text, since such a patient keeps its stored results.
    return reference && reference->Lateral() && !Keywords().contains(kStatisticsMean);
}

void TXMLPatient::UpdateAllSimulations(const IXMLSimulationConstantsPtr& SimulationConstants,
                                       const IXMLPredefinedStructuresPtr& PSS)
{
    // Errors are not caught here: the first simulation that throws ends the loop, whereas
    // UpdateAll reports it and goes on.
    for (const IXMLSimulationPtr& simulation : AllSimulations())
        UpdateSimulation(simulation, SimulationConstants, PSS);
}

void TXMLPatient::UpdateSimulation(const IXMLSimulationPtr& Simulation,
                                   const IXMLSimulationConstantsPtr& SimulationConstants,
                                   const IXMLPredefinedStructuresPtr& PSS)
{
    RunSimulation(Simulation, SimulationConstants, PSS);
}

// Runs one simulation and updates the sets it produced. False means that it was not to be run and
// that nothing was changed; true means that every step succeeded. A failing step throws and may
// leave half-built sets behind, which UpdateAll clears away.
bool TXMLPatient::RunSimulation(const IXMLSimulationPtr& Simulation,
                                const IXMLSimulationConstantsPtr& SimulationConstants,
                                const IXMLPredefinedStructuresPtr& PSS)
{
    if (!Simulation)
        return false;
    const QString place = Simulation->Identifier();
    bool simulate = false;
    // Wrapped in a step so that an unreadable first reference is reported under the name
    // "Reference1".
    RunStep(place, QStringLiteral("Reference1"), [&] { simulate = WillSimulate(Simulation); });
    if (!simulate)
        return false;
    // WillSimulate has just read the same text and found the stage, so this lookup is not null
    // here.
    const IXMLStagePtr reference1 = SimulationReference1(Simulation);
    IXMLStagePtr reference2;
    RunStep(place, QStringLiteral("Reference2"), [&] {
        const QString text2 = Simulation->GetReference2();
        // The second reference is optional: with "None" the simulation runs with a null one.
        reference2 = text2 == QLatin1String("None") ? nullptr : GetStage(StageNumber(text2));
    });
    const IXMLMaindataPtr main = Maindata();
    const QString sex = main ? main->ChildText(QStringLiteral("Sex")) : QString();
    const QString ethnic = main ? main->ChildText(QStringLiteral("EthnicGroup")) : QString();
    // The run names the failing one of its own steps.
    Simulation->Simulate(reference1, reference2, sex, ethnic, SimulationConstants, PSS);
    // The sets are updated under the stage type of the first reference stage, as the simulation
    // has none of its own.
    const QString stageType = reference1->StageType();
    // "Lateral" first: the run creates it; the others only when present.
    for (const QString& view : {QStringLiteral("Lateral"), QStringLiteral("Frontal"), QStringLiteral("LowerArch"),
                                QStringLiteral("UpperArch"), QStringLiteral("Articulator")})
        if (const IXMLPointDataPtr set = Simulation->GetAnalysis(view))
            RunStep(place, UpdateStepName(view), [&] { set->Update(PSS, stageType); });
    return true;
}

// Collects what the coming pass depends on, so that TRecomputeParts can compare it with the memo
// of the pass before. The vectors keep the order of stages and simulations, because UpdateAll asks
// for each part by its index there.
TRecomputeParts TXMLPatient::FindParts(const std::vector<IXMLStagePtr>& stages,
                                       const std::vector<IXMLSimulationPtr>& simulations, const IXMLNode* pss,
                                       const IXMLNode* sc, TRecomputeMemo memo) const
{
    TDigest context;
    const pugi::xml_node node = Node();
    AddAttributes(context, node);
    // "Stages" and "Simulations" are left out because their entries are followed one by one.
    // Everything else in the patient goes into the common context, as do the two constant trees
    // below, so a change there concerns all parts.
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (std::strcmp(c.name(), "Stages") != 0 && std::strcmp(c.name(), "Simulations") != 0)
            AddSubtree(context, c, false);
    AddSubtree(context, pss ? pss->Node() : pugi::xml_node(), false);
    AddSubtree(context, sc ? sc->Node() : pugi::xml_node(), false);
    std::vector<pugi::xml_node> stageNodes;
    for (const IXMLStagePtr& s : stages)
        stageNodes.push_back(s->Node());
    const auto indexOf = [&](const IXMLStagePtr& stage) {
        // Gives -1 for a null stage and for one that is not in the list, so a readable number
        // without a stage still yields a definite answer.
        const auto at = std::find(stages.begin(), stages.end(), stage);
        return stage && at != stages.end() ? int(at - stages.begin()) : -1;
    };
    // The stages a simulation reads, as RunSimulation finds them.
    const auto reference = [&](const QString& text, int& index) {
        if (text == QLatin1String("None"))
            return true;
        int no = 0;
        // Reads without throwing, unlike RunSimulation: an unreadable reference only makes the
        // simulation not known, and the pass itself then reports it.
        const bool ok = ReadStageNumber(text, no);
        index = ok ? indexOf(GetStage(no)) : -1;
        return ok;
    };
    std::vector<TRecomputeParts::TSimulation> runs;
    for (const IXMLSimulationPtr& s : simulations) {
        TRecomputeParts::TSimulation run;
        run.Node = s->Node();
        // When the first reference cannot be read the second is not looked at; the run is not
        // known either way.
        run.Known = reference(s->GetReference1(), run.References[0]) && reference(s->GetReference2(), run.References[1]);
        runs.push_back(run);
    }
    return TRecomputeParts(context.Value(), std::move(stageNodes), std::move(runs), memo);
}

// The phases depend on their order: simulations start from the updated stages, and the variables
// read the finished sets of both. Failures and warnings are collected in Messages. An exception
// that is not an EKalvoError leaves the method at once, with FFixedParts empty and FLastPassClean
// false.
void TXMLPatient::UpdateAll(const IXMLVariableDefsSetPtr& VDefSet, const IXMLSimulationConstantsPtr& SimulationConstants,
                            const IXMLPredefinedStructuresPtr& PSS, QStringList& Messages)
{
    const QString keywords = Keywords();
    const IXMLMaindataPtr main = Maindata();
    const QString sex = main ? main->ChildText(QStringLiteral("Sex")) : QString();
    const QString ethnic = main ? main->ChildText(QStringLiteral("EthnicGroup")) : QString();
    const IXMLDatePtr birthDate = main ? main->BirthDateNode() : nullptr;
    const std::vector<IXMLStagePtr> stages = AllStages();
    const std::vector<IXMLSimulationPtr> simulations = AllSimulations();
    // A pass that does not end leaves nothing known to be fixed.
    TRecomputeMemo memo;
    std::swap(memo, FFixedParts);
    FLastPassClean = false;
    FFailedSteps = 0;
    std::optional<TRecomputeParts> parts;
    // The first pass has no earlier one to compare with, so it does without the digests and
    // computes everything; FFixedParts also stays empty after it.
    if (FPassesRun++ > 0)
        parts.emplace(FindParts(stages, simulations, PSS.get(), SimulationConstants.get(), std::move(memo)));
    // Lets UpdatePointDataVariables report to the parts of this pass, and puts the old pointer
    // back however the pass ends, so that it never outlives the local object.
    const QScopedValueRollback<TRecomputeParts*> watching(FParts, parts ? &*parts : nullptr);
    // One stage or simulation that cannot be recomputed is reported and the pass goes
    // on, so that a single bad stored value never keeps the rest of the patient stale.
    for (size_t i = 0; i < stages.size(); ++i) {
        if (parts && parts->StageFixed(i))
            continue;
        const IXMLStagePtr& stage = stages[i];
        const QString place = stage->Identifier();
        try {
            const QString type = stage->StageType();
            for (const QString& view : AnalysisNames())
                if (const IXMLPointDataPtr set = stage->GetAnalysis(view))
                    RunStep(place, UpdateStepName(view), [&] { set->Update(PSS, type); });
            // Comes after the loop because it works across views and needs each of them updated.
            // All steps of a stage share one try, so a failure skips the rest of that stage only.
            RunStep(place, QStringLiteral("CrossViewTransfer"), [&] { stage->Update(PSS); });
            if (keywords != kStatisticsMean)
                if (const IXMLCDSPtr cds = stage->CDS())
                    RunStep(place, QStringLiteral("UpdateAgesAndHeights"),
                            [&] { cds->Update(birthDate, sex, ethnic, SimulationConstants); });
        } catch (const EKalvoError& e) {
            ++FFailedSteps;
            if (parts)
                parts->StageFailed(i);
            AddVariableMessage(Messages, e.Message());
        }
    }
    // A statistics group's mean patient keeps its stored simulation results.
    const bool rebuild = !keywords.contains(kStatisticsMean);
    // The sets are fresh for this pass only, however it ends.
    struct TForget {
        // The list holds plain element addresses, which would mean nothing to a later pass once
        // elements have been removed or replaced.
        std::vector<const void*>& sets;
        ~TForget() { sets.clear(); }
    } forget{FFreshSets};
    // Sets the variable pass finds current: nothing the later simulations run
    // writes reaches a simulation's sets, and a set's Update reads only the set;
    // a fixed part's stage sets stand as their second Update would leave them.
    const auto fresh = [&](const IXMLDataSet& dataSet) {
        for (const QString& view : AnalysisNames())
            if (const IXMLNodePtr set = dataSet.ChildNode(view))
                FFreshSets.push_back(set->Node().internal_object());
    };
    // Only fixed stages are listed. The sets of a stage recomputed above are updated a second time
    // in the variable pass, after the transfer between its views.
    for (size_t i = 0; i < stages.size(); ++i)
        if (parts && parts->StageFixed(i))
            fresh(*stages[i]);
    // Each run builds its sets whole, as if they had been removed first, but takes
    // back the elements of the sets it built the pass before instead of creating them anew.
    const TXMLPoints::TRewritePass rewrite;
    for (size_t i = 0; i < simulations.size(); ++i) {
        const IXMLSimulationPtr& simulation = simulations[i];
        QStringList warnings;
        if (parts && parts->SimulationFixed(i, warnings)) {
            // A skipped simulation repeats the warnings kept from its earlier run, so the user
            // sees the same messages as if it had run again.
            Messages << warnings;
            fresh(*simulation);
            continue;
        }
        try {
            if (RunSimulation(simulation, SimulationConstants, PSS)) {
                Messages << simulation->Warnings();
                if (parts)
                    parts->SimulationRan(i, simulation->Warnings());
                // Only reached after a complete run, whose last steps updated these very sets; a
                // second update would change nothing.
                fresh(*simulation);
            } else if (rebuild) {
                // A simulation that is not run has no results.
                RemoveLandmarkSets(*simulation);
            }
        } catch (const EKalvoError& e) {
            ++FFailedSteps;
            if (parts)
                parts->SimulationFailed(i);
            AddVariableMessage(Messages, e.Message());
            // Half-run sets are no result; every set there now came from this pass.
            if (rebuild)
                RemoveLandmarkSets(*simulation);
        }
    }
    std::vector<IXMLDataSetPtr> dataSets(stages.begin(), stages.end());
    dataSets.insert(dataSets.end(), simulations.begin(), simulations.end());
    // As if every variable were deleted first, without dropping and rebuilding the elements.
    {
        // The inner block makes the recycling end before the parts are closed below, so variables
        // nobody took again are gone by then. Without a definition set nothing is taken again, and
        // every variable is removed.
        const TRecycledVariables recycled(dataSets);
        if (VDefSet)
            UpdateAllVariables(VDefSet, PSS, Messages);
    }
    if (parts)
        FFixedParts = parts->End();
    FLastPassClean = FFailedSteps == 0;
}
