// The demo patient that ships with the program: it opens at the current version,
// recomputes in full with the shipped definitions without a message, every
// simulation builds its sets, every shipped variable of every set gets a value, the
// boy grows as a boy does and each simulation moves the jaws as it plans, and the
// recomputed document validates and comes back unchanged from a save.
#include "DemoPatient.h"
#include "Variable.h"
#include "document/SchemaValidation.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// The text of every leaf element under node by its path, each step named by the element
// and its "Id" (else its place among the siblings of that name), so that neither the
// order of landmarks nor how an empty element is written counts.
void Content(const IXMLNodePtr& node, const QString& path, std::map<QString, QString>& out)
{
    if (node->ChildCount() == 0) {
        out[path] = node->Text();
        return;
    }
    std::map<QString, int> seen;
    for (const IXMLNodePtr& c : node->ChildNodes()) {
        const QString id = c->GetAttribute("Id");
        const int n = seen[c->NodeName()]++;
        Content(c, path + "/" + c->NodeName() + "[" + (id.isEmpty() ? QString::number(n) : id) + "]", out);
    }
}

std::map<QString, QString> Content(TXMLDocument& doc)
{
    std::map<QString, QString> out;
    Content(doc.DocumentElement(), QString(), out);
    return out;
}

// The entries of a that b lacks or holds with another text (the first few), then, unless
// onlyLost, the entries of b that a lacks; empty when there are none.
std::string Differences(const std::map<QString, QString>& a, const std::map<QString, QString>& b,
                        bool onlyLost = false)
{
    QStringList out;
    for (const auto& [path, text] : a)
        if (const auto it = b.find(path); (it == b.end() || it->second != text) && out.size() < 10)
            out << path + ": '" + text + "' against " + (it == b.end() ? "nothing" : "'" + it->second + "'");
    if (!onlyLost)
        for (const auto& [path, text] : b)
            if (!a.count(path) && out.size() < 10)
                out << path + ": nothing against '" + text + "'";
    return out.join('\n').toStdString();
}

// Every set of a data set, by view name.
std::vector<std::pair<QString, IXMLPointDataPtr>> Sets(const IXMLDataSetPtr& ds)
{
    std::vector<std::pair<QString, IXMLPointDataPtr>> out;
    for (const QString& view : AnalysisNames())
        if (const IXMLPointDataPtr set = ds->GetAnalysis(view))
            out.emplace_back(view, set);
    return out;
}

// The identifiers of the shipped definitions of view.
QStringList DefinitionIds(const IXMLVariableDefsSetPtr& vdefs, const QString& view)
{
    QStringList ids;
    const IXMLVariableDefsPtr defs = vdefs->GetVariableDefs(view);
    for (auto g = defs ? defs->GetFirst() : nullptr; g; g = defs->GetNext(g))
        for (auto d = g->GetFirst(); d; d = g->GetNext(d))
            ids << d->GetIdentifier();
    return ids;
}

// The value of a variable of the data set's view; NaN when it has none.
double Value(const IXMLDataSetPtr& ds, const char* view, const char* id)
{
    const IXMLPointDataPtr set = ds->GetAnalysis(view);
    const IXMLVariablePtr v = set ? set->GetVariables()->GetVariable(id) : nullptr;
    return v && !v->GetVarValue().isEmpty() ? v->GetRealValue() : std::nan("");
}

double Lateral(const IXMLDataSetPtr& ds, const char* id) { return Value(ds, "Lateral", id); }

// The reference group of a point sequence, the one whose entry fixes the set's frame.
IXMLPointSequenceGroupPtr ReferenceGroup(const IXMLPointSequencePtr& seq)
{
    for (auto g = seq ? seq->GetFirstGroup() : nullptr; g; g = seq->GetNextGroup(g))
        if (g->NodeName() == QLatin1String("MainReference") || g->NodeName() == QLatin1String("GridReference"))
            return g;
    return nullptr;
}

class DemoPatient : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        shipped = new TShippedDefinitions;
        demo = new TDemoPatient(*shipped);
    }
    static void TearDownTestSuite()
    {
        delete demo;
        delete shipped;
    }
    static TShippedDefinitions* shipped;
    static TDemoPatient* demo;
};

TShippedDefinitions* DemoPatient::shipped = nullptr;
TDemoPatient* DemoPatient::demo = nullptr;

TEST_F(DemoPatient, IsCurrentSoTheUpgradeChangesNothing)
{
    EXPECT_EQ(demo->patient->ChildNode("Properties")->ChildText("Version"), "3.6");
    EXPECT_EQ(demo->upgraded, demo->loaded);
}

TEST_F(DemoPatient, ShippedFileValidates) { EXPECT_TRUE(ValidatesWithXmllint(DemoPatientPath())); }

TEST_F(DemoPatient, HasTwoLateralStagesYearsApartAndASimulationOfEachType)
{
    ASSERT_EQ(demo->Stages().size(), 2u);
    EXPECT_EQ(demo->patient->GetNumberOfAnalyses("Lateral"), 2);
    EXPECT_EQ(demo->Stages()[0]->CDS()->ChildText("ChronologicalAge"), "9:1");
    EXPECT_EQ(demo->Stages()[1]->CDS()->ChildText("ChronologicalAge"), "12:2");
    QStringList types;
    for (const IXMLSimulationPtr& s : demo->Simulations())
        types << s->GetSimulationType();
    EXPECT_EQ(types, QStringList({"Growth", "Ortho", "Surgical"}));
}

TEST_F(DemoPatient, RecomputesWithoutAMessage)
{
    EXPECT_TRUE(demo->messages.isEmpty()) << demo->messages.join('\n').toStdString();
    for (const IXMLStagePtr& s : demo->Stages())
        for (const char* result : {"SkeletalAge", "DentalAge", "MeanHeight", "PredictedHeight"})
            EXPECT_FALSE(s->CDS()->ChildText(result).isEmpty()) << s->No().toStdString() << " " << result;
}

TEST_F(DemoPatient, EverySimulationGetsTheSetsOfItsReferenceStage)
{
    for (const IXMLSimulationPtr& sim : demo->Simulations()) {
        SCOPED_TRACE(sim->Identifier().toStdString());
        const IXMLStagePtr reference = demo->patient->SimulationReference1(sim);
        ASSERT_TRUE(reference);
        const auto referenceSets = Sets(reference);
        const auto simulatedSets = Sets(sim);
        ASSERT_EQ(simulatedSets.size(), referenceSets.size());
        for (size_t i = 0; i < simulatedSets.size(); ++i) {
            EXPECT_EQ(simulatedSets[i].first, referenceSets[i].first);
            // The articulator keeps its landmarks in jaw groups, the other sets directly.
            const IXMLPointsPtr calculated = simulatedSets[i].second->CalculatedPoints();
            EXPECT_TRUE(calculated && calculated->ChildCount() > 0) << simulatedSets[i].first.toStdString();
        }
    }
}

TEST_F(DemoPatient, EveryShippedVariableOfEverySetHasAValue)
{
    int checked = 0;
    std::vector<IXMLDataSetPtr> dataSets;
    for (const IXMLStagePtr& s : demo->Stages())
        dataSets.push_back(s);
    for (const IXMLSimulationPtr& s : demo->Simulations())
        dataSets.push_back(s);
    for (const IXMLDataSetPtr& ds : dataSets)
        for (const auto& [view, set] : Sets(ds))
            for (const QString& id : DefinitionIds(shipped->vdefs, view)) {
                ++checked;
                const IXMLVariablePtr v = set->GetVariables()->GetVariable(id);
                EXPECT_TRUE(v && !v->GetVarValue().isEmpty() && std::isfinite(v->GetRealValue()))
                    << ds->Identifier().toStdString() << " " << view.toStdString() << ": " << id.toStdString();
            }
    EXPECT_GT(checked, 500);
}

TEST_F(DemoPatient, TheBoyGrowsTheMandibleMostAndTheSimulationsDoWhatTheyPlan)
{
    const IXMLStagePtr at9 = demo->Stages()[0], at12 = demo->Stages()[1];
    const auto grew = [&](const char* id) { return Lateral(at12, id) / Lateral(at9, id); };
    EXPECT_GT(grew("s-n"), 1.02);
    EXPECT_GT(grew("ar-pg"), grew("s-n"));
    EXPECT_GT(grew("n-gn"), grew("s-n"));
    // A Class II: the chin behind, a large overjet.
    EXPECT_GT(Lateral(at12, "ss-n-pg"), 2);
    EXPECT_GT(Lateral(at12, "Overjet"), 5);

    const IXMLSimulationPtr growth = demo->Simulations()[0], activator = demo->Simulations()[1],
                            surgery = demo->Simulations()[2];
    // Growth over the 37 months between the stages comes near the second stage.
    EXPECT_NEAR(Lateral(growth, "s-n"), Lateral(at12, "s-n"), 1.5);
    EXPECT_NEAR(Lateral(growth, "ar-pg"), Lateral(at12, "ar-pg"), 2);
    // The activator brings the chin forward.
    EXPECT_GT(Lateral(activator, "s-n-pg"), Lateral(at9, "s-n-pg") + 1);
    // ... and reduces the overjet while the upper incisor stays on the lower incisal edge.
    EXPECT_LT(Lateral(activator, "Overjet"), Lateral(at9, "Overjet") - 2);
    EXPECT_NEAR(Lateral(activator, "Overbite"), Lateral(at9, "Overbite"), 1.5);
    // The 3.5 mm advancement on the casts closes the overjet to a normal one.
    EXPECT_NEAR(Lateral(surgery, "Overjet"), Lateral(at12, "Overjet") - 3.5, 1);
    EXPECT_GT(Lateral(surgery, "Overbite"), 0);
    EXPECT_GT(Lateral(surgery, "s-n-pg"), Lateral(at12, "s-n-pg") + 1.5);
}

// Each set lies where the digitizing walk puts a set it enters, so that a stage digitized
// beside the demo's superimposes on them: after a main reference its last point at the
// origin and its first on the negative x axis, after a grid reference the first at the
// origin and the last on the negative y axis. The walk gives a photo, and a later stage's
// lateral X-ray, the reference stage's X-ray point as the first point.
TEST_F(DemoPatient, EverySetLiesInTheFrameTheWalkGivesIt)
{
    const IXMLRegimenPtr regimen = shipped->regimens.GetRegimen("Complete");
    const IXMLStagePtr first = demo->Stages()[0];
    int checked = 0;
    for (const IXMLStagePtr& stage : demo->Stages())
        for (const auto& [view, set] : Sets(stage))
            for (const QString prefix : {QString(), QStringLiteral("photo.")}) {
                const IXMLPointSequenceGroupPtr group = ReferenceGroup(regimen->GetPointSequence(prefix + view));
                if (!group || !set->GetPointExists(group->GetFirst()->GetIdentifier()))
                    continue;
                ++checked;
                const QString firstId = group->GetFirst()->GetIdentifier(), lastId = group->GetLast()->GetIdentifier();
                const IXMLPointPtr f = set->GetPoint(firstId), l = set->GetPoint(lastId);
                const std::string where = stage->Identifier().toStdString() + " " + (prefix + view).toStdString();
                ASSERT_TRUE(l && l->GetExists()) << where;
                if (group->NodeName() == QLatin1String("GridReference")) {
                    EXPECT_EQ(f->GetX(), 0) << where;
                    EXPECT_EQ(f->GetY(), 0) << where;
                    EXPECT_EQ(l->GetX(), 0) << where;
                    EXPECT_LT(l->GetY(), 0) << where;
                    continue;
                }
                EXPECT_EQ(l->GetX(), 0) << where;
                EXPECT_EQ(l->GetY(), 0) << where;
                EXPECT_LT(f->GetX(), 0) << where;
                EXPECT_EQ(f->GetY(), 0) << where;
                if (!prefix.isEmpty() || (view == QLatin1String("Lateral") && stage != first)) {
                    const IXMLPointPtr taken = first->GetAnalysis(view)->GetPoint(firstId.mid(prefix.size()));
                    EXPECT_EQ(f->GetX(), taken->GetX()) << where;
                }
            }
    // Two stages: lateral and frontal, each on the X-ray and the photo, and both arches;
    // the second stage's articulator.
    EXPECT_EQ(checked, 13);
}

// The arch models are a boy's: the molars wider apart than the premolars, the upper and
// lower points of Pont, which occlude, equally far apart, and each width within two
// standard deviations of the mean that a published sample gives at those points.
TEST_F(DemoPatient, TheArchesHaveABoysWidthsAtPontsPoints)
{
    struct TWidth {
        const char* Upper;
        const char* Lower;
        double Mean, Sd;
    };
    const TWidth widths[] = {{"Width r4-l4", "Width l4-r4", 36.67, 2.50}, {"Width r6-l6", "Width l6-r6", 45.21, 2.90}};
    for (const IXMLStagePtr& stage : demo->Stages()) {
        const std::string where = stage->Identifier().toStdString();
        EXPECT_LT(Value(stage, "UpperArch", widths[0].Upper), Value(stage, "UpperArch", widths[1].Upper)) << where;
        EXPECT_LT(Value(stage, "LowerArch", widths[0].Lower), Value(stage, "LowerArch", widths[1].Lower)) << where;
        for (const TWidth& w : widths) {
            const double upper = Value(stage, "UpperArch", w.Upper), lower = Value(stage, "LowerArch", w.Lower);
            EXPECT_NEAR(upper, lower, 2) << where << " " << w.Upper;
            EXPECT_NEAR(upper, w.Mean, 2 * w.Sd) << where << " " << w.Upper;
            EXPECT_NEAR(lower, w.Mean, 2 * w.Sd) << where << " " << w.Lower;
        }
    }
    // The boy's arches widen as he grows.
    const IXMLStagePtr at9 = demo->Stages()[0], at12 = demo->Stages()[1];
    EXPECT_GT(Value(at12, "UpperArch", "Width r6-l6"), Value(at9, "UpperArch", "Width r6-l6"));
}

TEST_F(DemoPatient, SavedRecomputedDocumentValidatesAndReloadsUnchanged)
{
    QTemporaryDir dir;
    const QString saved = dir.filePath("Demo.k4xd");
    demo->doc.SaveToFile(saved);
    EXPECT_TRUE(ValidatesWithXmllint(saved));
    TXMLDocument reloaded;
    RegisterPatientRoot(reloaded);
    reloaded.LoadFromFile(saved);
    EXPECT_EQ(Differences(Content(reloaded), Content(demo->doc)), "");
    // Upgrading and recomputing the reloaded document changes and drops nothing. It may
    // add an element: one pass recomputes a stage's sets before the cross-view transfers
    // that feed them, so a simulation copies some landmarks of its reference stage only
    // on the second pass (an articulator copy then carries its Z).
    TDemoPatient again(*shipped, saved);
    EXPECT_TRUE(again.messages.isEmpty()) << again.messages.join('\n').toStdString();
    EXPECT_EQ(Differences(Content(demo->doc), Content(again.doc), true), "");
}

} // namespace

namespace {

IXMLVariablesPtr StageVariables(TDemoPatient& p, int stage)
{
    return p.patient->GetStage(stage)->Lateral()->GetVariables();
}

// One step of a session: an edit, then the click's evaluation of the lateral view
// or the whole recomputation.
struct SessionStep {
    const char* name;
    std::function<void(TDemoPatient&)> edit;
    bool all = false;
};

void MoveNasion(TDemoPatient& p, double by)
{
    const IXMLPointPtr n = p.patient->GetStage(1)->Lateral()->Points()->GetPoint("n");
    n->SetX(n->GetX() + by);
}

} // namespace

// A session of clicks, moves and edits of variables, a stage copied, edits of the
// definitions, of visibility and of the current stage saves the same bytes as the same session on a twin whose variable
// lists never know their order: it takes turns with two equal definition documents,
// so that no list meets the Ids it was last found to follow.
TEST_F(DemoPatient, ASessionSavesAsOneWhoseListsNeverKnowTheirOrder)
{
    TShippedDefinitions defs, equal;
    TDemoPatient kept(defs), unknowing(defs);
    ASSERT_EQ(kept.doc.SaveToXML(), unknowing.doc.SaveToXML());
    const std::vector<SessionStep> steps = {
        {"AClick", [](TDemoPatient& p) { MoveNasion(p, 100); }},
        {"AnotherClick", [](TDemoPatient& p) { MoveNasion(p, -100); }},
        {"AMove", [](TDemoPatient& p) { MoveNasion(p, 100); }, true},
        {"AVariableMovedFirst",
         [](TDemoPatient& p) {
             const IXMLVariablesPtr v = StageVariables(p, 1);
             v->MoveChild(v->ChildCount() - 1, 0);
         }},
        {"AVariableMovedBetweenOthers", [](TDemoPatient& p) { StageVariables(p, 2)->MoveChild(4, 1); }},
        {"AVariableRenamed", [](TDemoPatient& p) { StageVariables(p, 2)->ChildNodes()[2]->SetAttribute("Id", "Renamed"); }},
        {"AVariableRemoved", [](TDemoPatient& p) { StageVariables(p, 2)->RemoveChildAt(1); }},
        {"AVariableAdded", [](TDemoPatient& p) { StageVariables(p, 1)->AddChild("Variable")->SetAttribute("Id", "Extra"); }},
        {"AStageCopied",
         [](TDemoPatient& p) {
             const IXMLStagesPtr stages = p.patient->Stages();
             const IXMLNodePtr copy = stages->InsertCopy(p.patient->GetStage(2), stages->ChildCount());
             std::dynamic_pointer_cast<IXMLStage>(copy)->SetNo("3");
         },
         true},
        {"TheCopysVariableMovedFirst",
         [](TDemoPatient& p) {
             const IXMLVariablesPtr v = StageVariables(p, 3);
             v->MoveChild(v->ChildCount() - 1, 0);
         }},
        {"TheSecondStageCurrent", [](TDemoPatient& p) { p.patient->Stages()->SetCurrent(p.patient->GetStage(2)); }},
        {"TheFirstStageHidden", [](TDemoPatient& p) { p.patient->GetStage(1)->SetVisible(false); }},
        {"TheFirstStageShownAgain", [](TDemoPatient& p) { p.patient->GetStage(1)->SetVisible(true); }},
        {"TheSexChanged", [](TDemoPatient& p) { p.patient->Maindata()->SetChildText("Sex", "Female"); }},
        {"AClickAfterAll", [](TDemoPatient& p) { MoveNasion(p, -100); }},
        {"AMoveAfterAll", [](TDemoPatient& p) { MoveNasion(p, 100); }, true},
    };
    kept.patient->Stages()->SetCurrent(kept.patient->GetStage(1));
    unknowing.patient->Stages()->SetCurrent(unknowing.patient->GetStage(1));
    int turn = 0;
    for (const SessionStep& step : steps) {
        const QString first = StageVariables(kept, 1)->ChildNodes().front()->GetAttribute("Id");
        for (TDemoPatient* p : {&kept, &unknowing}) {
            step.edit(*p);
            const TShippedDefinitions& d = p == &kept || turn++ % 2 ? defs : equal;
            p->messages.clear();
            if (step.all)
                p->patient->UpdateAll(d.vdefs, d.sc, d.pss, p->messages);
            else
                p->patient->UpdateCurrentVariables(d.vdefs, d.pss, "Lateral", p->messages);
        }
        ASSERT_TRUE(kept.doc.SaveToXML() == unknowing.doc.SaveToXML()) << step.name;
        // The moved variable went back where a recomputation puts it.
        if (std::string(step.name) == "AVariableMovedFirst") {
            EXPECT_EQ(StageVariables(kept, 1)->ChildNodes().front()->GetAttribute("Id"), first);
        }
        // The definitions change alike in both documents, between the steps.
        if (std::string(step.name) == "TheFirstStageShownAgain")
            for (const TShippedDefinitions* d : {&defs, &equal}) {
                const IXMLVariableDefGroupPtr g = d->vdefs->GetVariableDefs("Lateral")->GetFirst();
                g->MoveChild(0, g->ChildCount() - 1);
            }
    }
}
