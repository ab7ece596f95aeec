/*
 * Builds small patient documents from XML strings, or loads older saved ones, runs
 * UpgradePatientDocument and UpdateAll on them, and compares the resulting tree with what went in.
 * The string-built tests call UpdateAll alone and pin down one rule each: which simulations keep
 * their sets, when ages are recomputed, and what happens to variables. The file-based tests
 * upgrade first, and the round trip then recomputes, saves, reloads and repeats the cycle. Helper
 * functions flatten landmarks and leaf texts into maps, so that states before and after can be
 * compared key by key.
 */
#include "FileBugs.h"
#include "KalvoErrors.h"
#include "PatientDocFixture.h"
#include "ShippedDefinitions.h"
#include "Variable.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Counts over all stages and the views in AnalysisNames(); a view without a set, or a set without
// a variables group, adds nothing.
int VariableCount(const IXMLPatientPtr& patient)
{
    int n = 0;
    for (const IXMLStagePtr& s : patient->Stages()->ChildrenAs<IXMLStage>())
        for (const QString& view : AnalysisNames())
            if (const IXMLPointDataPtr set = s->GetAnalysis(view))
                if (const IXMLVariablesPtr v = set->GetVariables())
                    n += v->ChildCount();
    return n;
}

// The stored age of 3:0 contradicts the dates on purpose: birth on 2010-01-01 and a stage on
// 2020-01-01 make ten years, so a recomputed age is told apart from a kept one. The variable "old"
// likewise marks a leftover that recomputing must remove.
const char* kStage = R"(<Stage><No>1</No><Type>MA</Type><Date>2020-01-01</Date><CDS><ChronologicalAge>3:0</ChronologicalAge>
<SkeletalAge/><DentalAge/><MeanHeight/><PredictedHeight/></CDS><Lateral><Points><Point Id="sa"><X>0</X><Y>0</Y></Point>
<Point Id="n"><X>-7000</X><Y>800</Y></Point></Points><CalculatedPoints/>
<Variables><Variable Id="old"><Value>1</Value></Variable></Variables></Lateral></Stage>)";

QString Patient(const QString& keywords, const QString& simulations)
{
    // The three-argument arg() fills all places in one pass, so a percent sign inside an inserted
    // text is not taken for a placeholder.
    return QString("<Patient><MainData><BirthDate>2010-01-01</BirthDate><Sex>Male</Sex><Keywords>%1</Keywords></MainData>"
                   "<Stages>%2</Stages><Simulations>%3</Simulations></Patient>")
        .arg(keywords, kStage, simulations);
}

QString Simulation(const QString& reference1)
{
    return QString("<Simulation><No>1</No><Reference1>%1</Reference1><Reference2>None</Reference2>"
                   "<Lateral><CalculatedPoints/></Lateral><Frontal/><Articulator/></Simulation>")
        .arg(reference1);
}

TEST(UpdateAll, EmptyDocumentUnchanged)
{
    TShippedDefinitions shipped;
    TUpgradeDoc d("<Patient><MainData/><Stages/><Simulations/></Patient>");
    const QByteArray before = d.doc.SaveToXML();
    d.patient->UpdateAll(shipped.vdefs, shipped.sc, shipped.pss);
    EXPECT_EQ(d.doc.SaveToXML(), before);
}

TEST(UpdateAll, SimulationWithoutReferenceLosesItsSets)
{
    // The only stage is number 1, so "7" is a valid number that refers to no stage, and it must
    // end like "None".
    for (const char* reference : {"None", "7"}) {
        TUpgradeDoc d(Patient("", Simulation(reference)));
        d.patient->UpdateAll(nullptr, nullptr, nullptr);
        EXPECT_EQ(ChildNames(d.Simulation(0)), QStringList({"No", "Reference1", "Reference2"})) << reference;
    }
}

TEST(UpdateAll, ReferenceThatIsNoNumberIsReportedAndTheSimulationLosesItsSets)
{
    // Unlike "7", this text fails at conversion. The error has to arrive in the message list,
    // naming simulation and step, instead of as an exception.
    TUpgradeDoc d(Patient("", Simulation("first")));
    QStringList messages;
    EXPECT_NO_THROW(d.patient->UpdateAll(nullptr, nullptr, nullptr, messages));
    EXPECT_EQ(messages, QStringList({"Simulation1, step Reference1: 'first' is not a valid integer value"}));
    EXPECT_EQ(ChildNames(d.Simulation(0)), QStringList({"No", "Reference1", "Reference2"}));
}

TEST(UpdateAll, NoDefinitionSetLeavesEveryVariablesGroupEmpty)
{
    TUpgradeDoc d(Patient("", ""));
    // The one variable is "old" from kStage; without it the zero below would prove nothing.
    ASSERT_EQ(VariableCount(d.patient), 1);
    d.patient->UpdateAll(nullptr, nullptr, nullptr);
    EXPECT_EQ(VariableCount(d.patient), 0);
    // Only the contents go: the group element itself stays in the set.
    EXPECT_TRUE(d.Stage(0)->Lateral()->GetVariables());
}

TEST(UpdateAll, StatisticsMeanKeepsAgesOnlyForTheExactText)
{
    // The keyword acts at two strengths. The exact text keeps both ages and simulation sets; with
    // " group A" added the sets stay but 3:0 is replaced; without it both are lost.
    struct {
        const char* keywords;
        bool agesKept;
        bool setsKept;
    } cases[] = {{"Statistics Mean", true, true}, {"Statistics Mean group A", false, true}, {"", false, false}};
    for (const auto& c : cases) {
        TUpgradeDoc d(Patient(c.keywords, Simulation("None")));
        d.patient->UpdateAll(nullptr, nullptr, nullptr);
        const QString age = d.Stage(0)->CDS()->ChildText("ChronologicalAge");
        EXPECT_EQ(age == "3:0", c.agesKept) << c.keywords << " " << age.toStdString();
        EXPECT_EQ(d.Simulation(0)->HasChildNode("Lateral"), c.setsKept) << c.keywords;
    }
}

TEST(UpdateAll, CalculatedLandmarksAndVariablesWithTheShippedSet)
{
    TShippedDefinitions shipped;
    ASSERT_TRUE(shipped.vdefs);
    TUpgradeDoc d(Patient("", ""));
    d.patient->UpdateAll(shipped.vdefs, shipped.sc, shipped.pss);
    EXPECT_GT(VariableCount(d.patient), 0);
    EXPECT_FALSE(d.Stage(0)->Lateral()->GetVariables()->ChildNodesNamed("Variable").empty());
    // This loop would pass on an empty group, which is why the line before demands at least one
    // Variable.
    for (const IXMLNodePtr& v : d.Stage(0)->Lateral()->GetVariables()->ChildNodes())
        EXPECT_NE(v->GetAttribute("Id"), "old");
}

// Every digitized landmark with coordinates, as "set/group/id" -> "x y".
std::map<QString, QString> Digitized(const IXMLPatientPtr& patient)
{
    // The key holds stage number, view and group, so equal ids in different places stay apart;
    // under one key the last point wins.
    std::map<QString, QString> out;
    for (const IXMLStagePtr& s : patient->Stages()->ChildrenAs<IXMLStage>())
        for (const QString& view : AnalysisNames())
            if (const IXMLPointDataPtr set = s->GetAnalysis(view))
                for (const IXMLPointsPtr& g : {set->Points(), set->PhotoPoints()})
                    if (g)
                        for (const IXMLNodePtr& c : g->ChildNodesNamed("Point"))
                            if (auto p = std::dynamic_pointer_cast<IXMLPoint>(c); p && p->GetExists())
                                out[s->No() + "/" + view + "/" + g->NodeName() + "/" + p->GetId()] =
                                    QString("%1 %2").arg(p->GetX()).arg(p->GetY());
    return out;
}

// The texts of every leaf element under node, as "path" -> text.
void Leaves(const IXMLNodePtr& node, const QString& path, std::map<QString, QString>& out)
{
    // Siblings of the same name share a path and the last one wins. Starting from an empty path, a
    // direct child gets a key such as "/Sex".
    if (node->ChildCount() == 0) {
        out[path] = node->Text();
        return;
    }
    for (const IXMLNodePtr& c : node->ChildNodes())
        Leaves(c, path + "/" + c->NodeName(), out);
}

struct TFixtureCase {
    const char* file;
    bool coordinatesKept; // no step of this version moves a digitized landmark
};

class FixtureRoundTripTest : public ::testing::TestWithParam<TFixtureCase> {};

TEST_P(FixtureRoundTripTest, UpgradesRecomputesAndSavesWithoutLoss)
{
    TShippedDefinitions shipped;
    TUpgradeDoc d("<Patient/>");
    d.Load(QString(KALVO_TEST_DATA "/patient-older/") + GetParam().file);
    // Both snapshots must be taken before the upgrade, which changes the same document in place.
    const auto digitizedBefore = Digitized(d.patient);
    std::map<QString, QString> mainBefore;
    Leaves(d.patient->Maindata(), "", mainBefore);
    // Guards the comparisons below, which would pass trivially if the file had yielded no
    // landmarks.
    ASSERT_GT(digitizedBefore.size(), 20u);

    UpgradePatientDocument(d.patient, shipped.sc, shipped.pss, &shipped.regimens);
    QStringList messages;
    d.patient->UpdateAll(shipped.vdefs, shipped.sc, shipped.pss, messages);
    EXPECT_EQ(d.Version(), "3.6");
    EXPECT_GT(VariableCount(d.patient), 0);

    QTemporaryDir dir;
    const QString saved = dir.filePath("saved.k4xd");
    d.doc.SaveToFile(saved);
    // A second document read from disk makes the comparison cover what was written, not what is
    // still in memory.
    TUpgradeDoc again("<Patient/>");
    again.Load(saved);
    const auto digitizedAfter = Digitized(again.patient);
    // Runs over the old keys only, so landmarks may be added but none may disappear. The assertion
    // also keeps at() from throwing on a missing key.
    for (const auto& [key, xy] : digitizedBefore) {
        ASSERT_TRUE(digitizedAfter.count(key)) << key.toStdString();
        if (GetParam().coordinatesKept) {
            EXPECT_EQ(digitizedAfter.at(key), xy) << key.toStdString();
        }
    }
    std::map<QString, QString> mainAfter;
    Leaves(again.patient->Maindata(), "", mainAfter);
    for (const auto& [key, text] : mainBefore)
        EXPECT_EQ(mainAfter[key], text) << key.toStdString();

    // The saved document is current: loading, upgrading and recomputing it again changes nothing.
    UpgradePatientDocument(again.patient, shipped.sc, shipped.pss, &shipped.regimens);
    again.patient->UpdateAll(shipped.vdefs, shipped.sc, shipped.pss);
    EXPECT_EQ(again.doc.SaveToXML(), d.doc.SaveToXML());
}

// For the 2.0 file only the presence of each landmark is checked, since its coordinates may move;
// the 3.4 file must keep them exactly.
INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureRoundTripTest,
                         ::testing::Values(TFixtureCase{"version-2.0.k4xd", false},
                                           TFixtureCase{"version-3.4.k4xd", true}));

TEST(Fixtures, OldSimulationFramesKeepTheirValues)
{
    TShippedDefinitions shipped;
    TUpgradeDoc d("<Patient/>");
    d.Load(QString(KALVO_TEST_DATA "/patient-older/version-2.0.k4xd"));
    // No UpdateAll follows, so the values below show the work of the upgrade alone.
    UpgradePatientDocument(d.patient, shipped.sc, shipped.pss, &shipped.regimens);
    const IXMLNodePtr sim = d.Simulation(0);
    EXPECT_EQ(sim->ChildNode("GeneralData")->ChildText("Period"), "24");
    EXPECT_EQ(sim->ChildNode("ArchChange")->ChildText("ArchesSagAdjust"), "0.5");
    EXPECT_EQ(sim->ChildNode("ArchChange")->ChildText("ArchesExpansion"), "1");
    EXPECT_TRUE(sim->HasChildNode("ToothAdjustment"));
    EXPECT_EQ(d.Stage(0)->Lateral()->GetPoint("re1")->GetAttribute("HwRef"), "40 -25");
    // The first stage must hold cbr1 as an existing point, while for the second it is enough that
    // the node is there.
    EXPECT_TRUE(d.Stage(0)->Lateral()->Points()->GetPointExists("cbr1"));
    EXPECT_TRUE(d.Stage(1)->Lateral()->GetPoint("cbr1"));
}

} // namespace
