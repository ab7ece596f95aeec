// A whole-patient recomputation leaves alone the stages and simulations that
// nothing has changed since they last settled. Whatever is edited between two
// recomputations, and however (through the layer or straight into the XML), the
// document and the messages must end as a recomputation of everything leaves them.

#include "DemoPatient.h"
#include "Point.h"
#include "PointDataIntf.h"
#include "SimulationIntf.h"
#include "Stage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct TRun {
    TShippedDefinitions shipped;
    std::unique_ptr<TDemoPatient> demo = std::make_unique<TDemoPatient>(shipped);
    QStringList messages;
    explicit TRun(bool incremental)
    {
        dynamic_cast<TXMLPatient&>(*demo->patient).SetIncrementalRecomputation(incremental);
    }
    void UpdateAll()
    {
        messages.clear();
        demo->patient->UpdateAll(shipped.vdefs, shipped.sc, shipped.pss, messages);
    }
    IXMLStagePtr Stage(int no) const { return demo->patient->GetStage(no); }
    IXMLSimulationPtr Simulation(int index) const { return demo->Simulations().at(size_t(index)); }
};

pugi::xml_node PointNode(const IXMLPointDataPtr& set, const char* id)
{
    return set->Points()->Node().find_child_by_attribute("Point", "Id", id);
}

using TEdit = std::function<void(TRun&)>;

// Edits of what one stage or simulation reads, made as the program or a
// hand-edited file would make them; they add up, one after the other.
const std::vector<std::pair<const char*, TEdit>>& Edits()
{
    static const std::vector<std::pair<const char*, TEdit>> edits = {
        {"nothing", [](TRun&) {}},
        {"stage 2 landmark moved", [](TRun& r) { r.Stage(2)->Lateral()->GetPoint("n")->SetX(-7100); }},
        {"stage 1 coordinate text written beneath",
         [](TRun& r) { PointNode(r.Stage(1)->Lateral(), "n").child("Y").text().set("950"); }},
        {"stage 2 value cached unrounded", [](TRun& r) {
             const IXMLPointPtr n = r.Stage(2)->Lateral()->GetPoint("n");
             n->SetX(n->GetX() + 0.3);
         }},
        {"simulation constant", [](TRun& r) {
             r.shipped.constantsDoc.Raw().document_element().child("Constants").child("Constant").text().set("0.2");
         }},
        {"predefined structure", [](TRun& r) {
             r.shipped.structuresDoc.Raw().document_element().child("Structure").child("Point").child("X").text().set("5");
         }},
        {"sex", [](TRun& r) { r.demo->patient->Maindata()->SetChildText("Sex", "Female"); }},
        {"birth date written beneath",
         [](TRun& r) { r.demo->patient->Maindata()->Node().child("BirthDate").text().set("2010-03-08"); }},
        {"stage 2 type", [](TRun& r) { r.Stage(2)->SetStageType("MA"); }},
        {"simulation reference", [](TRun& r) { r.Simulation(2)->SetChildText("Reference1", "1"); }},
        {"simulation result written beneath", [](TRun& r) {
             r.Simulation(0)->Lateral()->CalculatedPoints()->Node().child("Point").child("X").text().set("1");
         }},
        {"stage 2 landmark deleted", [](TRun& r) { r.Stage(2)->Lateral()->DeletePoint("n"); }},
        // As in a document whose results were never computed, which takes two
        // recomputations to settle.
        {"stage 1 derived landmarks cleared", [](TRun& r) {
             for (const QString& view : AnalysisNames())
                 if (const IXMLPointDataPtr set = r.Stage(1)->GetAnalysis(view))
                     set->CalculatedPoints()->RemoveAllChildren();
         }},
        {"stage 1 landmark added", [](TRun& r) { r.Stage(1)->Lateral()->AddPoint("extra")->SetXY(100, 200); }},
    };
    return edits;
}

} // namespace

TEST(IncrementalRecompute, EveryEditEndsAsARecomputationOfEverything)
{
    TRun incremental(true), full(false);
    for (TRun* r : {&incremental, &full})
        for (int i = 0; i < 3; ++i)
            r->UpdateAll();
    for (const auto& [what, edit] : Edits()) {
        edit(incremental);
        edit(full);
        // Right after the edit, and again once the edited data set may have settled.
        for (int pass = 0; pass < 3; ++pass) {
            incremental.UpdateAll();
            full.UpdateAll();
            ASSERT_EQ(incremental.demo->doc.SaveToXML(), full.demo->doc.SaveToXML()) << what << ", pass " << pass;
            ASSERT_EQ(incremental.messages, full.messages) << what << ", pass " << pass;
        }
    }
}

// A simulation run again rebuilds its landmark sets, so a handle on one shows
// whether the run was left out.
TEST(IncrementalRecompute, LeavesAloneOnlyWhatNothingChanged)
{
    TRun r(true);
    r.UpdateAll();
    r.UpdateAll();
    // The demo's simulations 1 and 2 start from stage 1, simulation 3 from stage 2;
    // simulation 1 also reads stage 2, its second reference.
    const auto handles = [&] {
        std::vector<IXMLPointDataPtr> sets;
        for (int i = 0; i < 3; ++i)
            sets.push_back(r.Simulation(i)->Lateral());
        return sets;
    };
    const auto bound = [](const std::vector<IXMLPointDataPtr>& sets) {
        std::vector<bool> b;
        for (const IXMLPointDataPtr& s : sets)
            b.push_back(s->IsBound());
        return b;
    };
    std::vector<IXMLPointDataPtr> sets = handles();
    r.UpdateAll();
    EXPECT_EQ(bound(sets), std::vector<bool>({true, true, true})) << "nothing edited";
    r.Stage(2)->Lateral()->GetPoint("n")->SetX(-7100);
    r.UpdateAll();
    EXPECT_EQ(bound(sets), std::vector<bool>({false, true, false})) << "stage 2 edited";
    sets = handles();
    r.demo->patient->Maindata()->SetChildText("Sex", "Female");
    r.UpdateAll();
    EXPECT_EQ(bound(sets), std::vector<bool>({false, false, false})) << "main data edited";
}
