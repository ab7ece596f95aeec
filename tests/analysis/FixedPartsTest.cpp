#include "DemoPatient.h"
#include "Point.h"
#include "PointDataIntf.h"
#include "PredefinedStructures.h"
#include "RecomputeParts.h"
#include "SubtreeDigest.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TXMLPatient& Of(const TDemoPatient& p) { return dynamic_cast<TXMLPatient&>(*p.patient); }

// The demo's first simulation reads both stages; without its second reference
// the patient falls into two parts, one for each stage.
void SplitIntoTwoParts(TDemoPatient& p) { p.patient->GetSimulation(1)->SetChildText("Reference2", "None"); }

void MoveLandmark(TDemoPatient& p, int stage, const char* view, const char* id = nullptr)
{
    const IXMLPointsPtr points = p.patient->GetStage(stage)->GetAnalysis(QString::fromLatin1(view))->Points();
    const IXMLPointPtr point = id ? points->GetPoint(QString::fromLatin1(id)) : points->GetFirst();
    ASSERT_TRUE(point && point->GetExists()) << view;
    point->SetXY(point->GetX() + 100, point->GetY() - 100);
}

// The upper incisor's outline moved by 1.5 mm.
void ChangeAStructure(TShippedDefinitions& shipped)
{
    const IXMLPredefinedStructurePtr incisor = shipped.pss->GetStructure("LateralUpInc");
    ASSERT_TRUE(incisor);
    for (int i = 0; i < incisor->GetPointCount(); ++i) {
        const IXMLPointPtr p = incisor->GetPoint(i);
        p->SetX(p->GetX() + 60);
    }
}

} // namespace

// A pass that leaves out the parts the pass before left unchanged writes what a
// pass running every stage and simulation writes, after any kind of edit.
TEST(FixedParts, LeavingThemOutGivesWhatRunningThemGives)
{
    struct Case {
        const char* what;
        std::function<void(TDemoPatient&)> edit;            // on each of the two documents
        std::function<void(TShippedDefinitions&)> shared; // once, on the definitions both read
    };
    const Case cases[] = {
        {"nothing", [](TDemoPatient&) {}, {}},
        {"a landmark of the first stage", [](TDemoPatient& p) { MoveLandmark(p, 1, "Lateral", "n"); }, {}},
        {"a landmark of the second stage", [](TDemoPatient& p) { MoveLandmark(p, 2, "Lateral", "pg"); }, {}},
        {"a frontal landmark of the second stage", [](TDemoPatient& p) { MoveLandmark(p, 2, "Frontal"); }, {}},
        {"the sex", [](TDemoPatient& p) { p.patient->Maindata()->SetChildText("Sex", "Male"); }, {}},
        {"the birth date", [](TDemoPatient& p) { p.patient->Maindata()->SetChildText("BirthDate", "2007-01-02"); }, {}},
        {"the date of the second stage",
         [](TDemoPatient& p) { p.patient->GetStage(2)->SetChildText("Date", "2024-09-30"); }, {}},
        {"a simulation's period",
         [](TDemoPatient& p) { p.patient->GetSimulation(3)->ChildNode("GeneralData")->SetChildText("Period", "30"); }, {}},
        {"a simulation's reference stage",
         [](TDemoPatient& p) { p.patient->GetSimulation(3)->SetChildText("Reference1", "1"); }, {}},
        {"the two parts joined again",
         [](TDemoPatient& p) { p.patient->GetSimulation(1)->SetChildText("Reference2", "2"); }, {}},
        {"a derived landmark's text beneath the layer",
         [](TDemoPatient& p) {
             const IXMLPointDataPtr set = p.patient->GetStage(2)->Lateral();
             const IXMLPointPtr point = set->CalculatedPoints()->GetFirst();
             point->Node().child("X").text().set("12345");
             point->Update();
         },
         {}},
        {"a simulation's set removed",
         [](TDemoPatient& p) {
             const IXMLSimulationPtr s = p.patient->GetSimulation(3);
             s->RemoveChild(s->ChildNode("Lateral"));
         },
         {}},
        {"a stage removed", [](TDemoPatient& p) { p.patient->Stages()->RemoveChild(p.patient->GetStage(2)); }, {}},
        {"a predefined structure", [](TDemoPatient&) {}, ChangeAStructure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TShippedDefinitions shipped;
        TDemoPatient skipping(shipped), running(shipped);
        const auto pass = [&] {
            skipping.messages.clear();
            running.messages.clear();
            skipping.patient->UpdateAll(shipped.vdefs, shipped.sc, shipped.pss, skipping.messages);
            Of(running).ForgetFixedParts();
            running.patient->UpdateAll(shipped.vdefs, shipped.sc, shipped.pss, running.messages);
            EXPECT_EQ(skipping.doc.SaveToXML(), running.doc.SaveToXML());
            EXPECT_EQ(skipping.messages, running.messages);
        };
        SplitIntoTwoParts(skipping);
        SplitIntoTwoParts(running);
        for (int i = 0; i < 3; ++i)
            pass();
        ASSERT_EQ(Of(skipping).FixedPartCount(), 2);
        c.edit(skipping);
        c.edit(running);
        if (c.shared)
            c.shared(shipped);
        for (int i = 0; i < 3; ++i)
            pass();
    }
}

// A landmark moved in one stage runs that stage's part only; the other stays fixed.
TEST(FixedParts, AnEditRunsOnlyItsPart)
{
    const TShippedDefinitions shipped;
    TDemoPatient demo(shipped);
    SplitIntoTwoParts(demo);
    for (int i = 0; i < 3; ++i)
        demo.patient->UpdateAll(shipped.vdefs, shipped.sc, shipped.pss, demo.messages);
    ASSERT_EQ(Of(demo).FixedPartCount(), 2);
    const std::uint64_t secondStage = SubtreeDigest(demo.patient->GetStage(2)->Node(), true);
    MoveLandmark(demo, 1, "Lateral", "n");
    demo.patient->UpdateAll(shipped.vdefs, shipped.sc, shipped.pss, demo.messages);
    // The moved stage's part ran and changed; the other was left out and is still fixed.
    EXPECT_EQ(Of(demo).FixedPartCount(), 1);
    EXPECT_EQ(SubtreeDigest(demo.patient->GetStage(2)->Node(), true), secondStage);
    // The first pass after loading runs everything and finds nothing fixed.
    TDemoPatient fresh(shipped);
    EXPECT_EQ(Of(fresh).FixedPartCount(), 0);
}

// Stages fall into parts by the simulations that read them; a part is fixed
// when the pass before found it unchanged and it is unchanged still.
TEST(FixedParts, PartsFollowTheSimulationsReferences)
{
    pugi::xml_document doc;
    doc.load_string("<P><S><X>1</X></S><S><X>2</X></S><S><X>3</X></S><S><X>4</X></S>"
                    "<M>a</M><M>b</M><M>c</M><M>d</M></P>");
    std::vector<pugi::xml_node> stages, sims;
    for (pugi::xml_node n : doc.child("P").children("S"))
        stages.push_back(n);
    for (pugi::xml_node n : doc.child("P").children("M"))
        sims.push_back(n);
    const auto parts = [&](const TRecomputeMemo& memo) {
        std::vector<TRecomputeParts::TSimulation> runs(4);
        runs[0] = {sims[0], {0, -1}, true};  // reads stage 1
        runs[1] = {sims[1], {1, 2}, true};   // joins stages 2 and 3
        runs[2] = {sims[2], {-1, -1}, true}; // reads no stage
        runs[3] = {sims[3], {-1, -1}, false}; // references that cannot be told
        return TRecomputeParts(7, stages, runs, memo);
    };
    TRecomputeMemo memo = parts({}).End();
    EXPECT_EQ(memo.Parts.size(), 4u); // stage 1, stages 2+3, stage 4, the simulation of no stage
    TRecomputeParts next = parts(memo);
    for (size_t s = 0; s < 4; ++s)
        EXPECT_TRUE(next.StageFixed(s)) << s;
    QStringList warnings;
    EXPECT_FALSE(next.SimulationFixed(3, warnings));
    stages[2].child("X").text().set("30");
    TRecomputeParts third = parts(next.End());
    EXPECT_TRUE(third.StageFixed(0));
    EXPECT_FALSE(third.StageFixed(1));
    EXPECT_FALSE(third.StageFixed(2));
    EXPECT_TRUE(third.SimulationFixed(0, warnings));
    EXPECT_FALSE(third.SimulationFixed(1, warnings));
    EXPECT_TRUE(third.SimulationFixed(2, warnings));
    // A part whose run failed, or whose sets a second recomputation changed, is not fixed.
    third.StageFailed(1);
    TRecomputeParts fourth = parts(third.End());
    EXPECT_FALSE(fourth.StageFixed(1));
    fourth.SetUnsettled(stages[1]);
    EXPECT_FALSE(parts(fourth.End()).StageFixed(2));
}
