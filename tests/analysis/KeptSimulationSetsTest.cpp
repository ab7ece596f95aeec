// A recomputation keeps the simulations' landmark sets and rewrites them in place.
// Whatever changed since the pass before, it must leave the document byte for byte
// as a pass that builds those sets from nothing leaves it.

#include "DemoPatient.h"
#include "Point.h"
#include "Stage.h"
#include "Variable.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>

namespace {

TShippedDefinitions& Shipped()
{
    static TShippedDefinitions shipped;
    return shipped;
}

void RemoveSimulationSets(const TDemoPatient& p)
{
    for (const IXMLSimulationPtr& s : p.Simulations())
        for (const QString& view : AnalysisNames())
            while (const IXMLNodePtr set = s->ChildNode(view))
                s->RemoveChild(set);
}

// The first line where the two documents differ, with both; empty when they agree.
std::string FirstDifference(const QByteArray& a, const QByteArray& b)
{
    const QList<QByteArray> la = a.split('\n'), lb = b.split('\n');
    for (qsizetype i = 0; i < std::max(la.size(), lb.size()); ++i) {
        const QByteArray x = i < la.size() ? la[i] : "<end>", y = i < lb.size() ? lb[i] : "<end>";
        if (x != y)
            return "line " + std::to_string(i + 1) + ": " + x.trimmed().toStdString() + " against " +
                   y.trimmed().toStdString();
    }
    return {};
}

IXMLStagePtr Stage(const TDemoPatient& p, int no) { return p.patient->GetStage(no); }
IXMLSimulationPtr Simulation(const TDemoPatient& p, int no) { return p.patient->GetSimulation(no); }

void MoveX(const IXMLPointPtr& p, double by) { p->SetX(p->GetX() + by); }

// The demo's stage 2 as stored, where a lost set is taken from again.
const IXMLStagePtr& StoredStage2()
{
    static TXMLDocument doc;
    static const IXMLStagePtr stage = [] {
        RegisterPatientRoot(doc);
        doc.LoadFromFile(DemoPatientPath());
        return doc.Root<IXMLPatient>()->GetStage(2);
    }();
    return stage;
}

struct TEdit {
    const char* what;
    std::function<void(TDemoPatient&)> edit;
};

} // namespace

// The demo patient twice in step: one recomputed as the program does, the other with
// its simulations' sets removed before each pass. After each edit both must agree.
TEST(KeptSimulationSets, EveryPassLeavesWhatAPassFromNothingLeaves)
{
    const auto lateralN = [](const TDemoPatient& p) { return Stage(p, 1)->Lateral()->Points()->GetPoint("n"); };
    const TEdit edits[] = {
        {"nothing", [](TDemoPatient&) {}},
        {"a reference landmark moved by a millimetre", [&](TDemoPatient& p) { MoveX(lateralN(p), 100); }},
        {"a reference landmark deleted", [](TDemoPatient& p) { Stage(p, 1)->Lateral()->DeletePoint("n"); }},
        {"the landmark added again, now last",
         [](TDemoPatient& p) { Stage(p, 1)->Lateral()->AddPoint("n")->SetXY(-6900, 700); }},
        {"a reference landmark renamed",
         [](TDemoPatient& p) { Stage(p, 1)->Lateral()->Points()->GetPoint("s")->SetAttribute("Id", "sx"); }},
        {"and named back",
         [](TDemoPatient& p) { Stage(p, 1)->Lateral()->Points()->GetPoint("sx")->SetAttribute("Id", "s"); }},
        {"a reference landmark cleared", [](TDemoPatient& p) { Stage(p, 1)->Lateral()->Points()->ClearPoint("ar"); }},
        {"a landmark of a jaw group of the reference articulator renamed",
         [](TDemoPatient& p) { Stage(p, 2)->Articulator()->Points()->GetPoint("LowerMain.cim")->SetAttribute("Id", "cimx"); }},
        {"a reference photo landmark gone",
         [](TDemoPatient& p) {
             const IXMLPointsPtr photo = Stage(p, 2)->Lateral()->PhotoPoints();
             ASSERT_TRUE(photo && photo->GetFirst());
             photo->RemoveChild(photo->GetFirst());
         }},
        {"a derived landmark of the reference gone",
         [](TDemoPatient& p) { Stage(p, 2)->Lateral()->Points()->DeletePoint("pg"); }},
        {"a reference stage without its frontal set",
         [](TDemoPatient& p) { Stage(p, 1)->RemoveChild(Stage(p, 1)->Frontal()); }},
        {"the frontal set back", [](TDemoPatient& p) { Stage(p, 1)->SetFrontal(Stage(p, 2)->Frontal()); }},
        {"a reference stage without its articulator",
         [](TDemoPatient& p) { Stage(p, 2)->RemoveChild(Stage(p, 2)->Articulator()); }},
        {"the articulator back", [](TDemoPatient& p) { Stage(p, 2)->SetArticulator(StoredStage2()->Articulator()); }},
        {"a growth simulation made orthodontic", [](TDemoPatient& p) { Simulation(p, 1)->SetSimulationType("Ortho"); }},
        {"and growth again", [](TDemoPatient& p) { Simulation(p, 1)->SetSimulationType("Growth"); }},
        {"the surgical simulation on the other stage",
         [](TDemoPatient& p) { Simulation(p, 3)->GetReference1Node()->SetText("1"); }},
        {"and back", [](TDemoPatient& p) { Simulation(p, 3)->GetReference1Node()->SetText("2"); }},
        {"a simulation whose run throws",
         [](TDemoPatient& p) { Simulation(p, 2)->GetGeneralData()->SetChildText("Period", "soon"); }},
        {"its run mended", [](TDemoPatient& p) { Simulation(p, 2)->GetGeneralData()->SetChildText("Period", "24"); }},
        {"a simulation whose reference is gone",
         [](TDemoPatient& p) { Simulation(p, 1)->GetReference1Node()->SetText("7"); }},
        {"and found again", [](TDemoPatient& p) { Simulation(p, 1)->GetReference1Node()->SetText("1"); }},
        {"a simulation set with more than a pass writes",
         [](TDemoPatient& p) { Simulation(p, 2)->Lateral()->AddChild("PhotoPoints"); }},
        {"a landmark of a simulation set edited",
         [](TDemoPatient& p) { Simulation(p, 3)->Lateral()->GetCalculatedPoint("n")->ChildNode("X")->SetText("1"); }},
    };
    TDemoPatient kept(Shipped()), fresh(Shipped());
    ASSERT_EQ(FirstDifference(kept.doc.SaveToXML(), fresh.doc.SaveToXML()), "");
    for (const TEdit& e : edits) {
        SCOPED_TRACE(e.what);
        e.edit(kept);
        e.edit(fresh);
        QStringList keptMessages, freshMessages;
        kept.patient->UpdateAll(Shipped().vdefs, Shipped().sc, Shipped().pss, keptMessages);
        RemoveSimulationSets(fresh);
        fresh.patient->UpdateAll(Shipped().vdefs, Shipped().sc, Shipped().pss, freshMessages);
        EXPECT_EQ(keptMessages, freshMessages);
        EXPECT_EQ(FirstDifference(kept.doc.SaveToXML(), fresh.doc.SaveToXML()), "");
    }
}

// What a pass writes again keeps its element and binding: a view's handles on a
// simulation's sets, landmarks and variables stay bound across passes.
TEST(KeptSimulationSets, HandlesOnTheSetsStayBound)
{
    TDemoPatient demo(Shipped());
    const IXMLSimulationPtr surgery = Simulation(demo, 3);
    const IXMLPointDataPtr lateral = surgery->Lateral();
    const IXMLArticulatorDataPtr articulator = surgery->Articulator();
    ASSERT_TRUE(lateral && articulator);
    const IXMLPointPtr n = lateral->GetCalculatedPoint("n");
    const IXMLPointPtr photo = lateral->GetCalculatedPoint("photo.sa");
    const IXMLVariablePtr variable = lateral->GetVariables()->GetFirst();
    ASSERT_TRUE(n && photo && variable);
    const QString id = variable->GetAttribute("Id");
    MoveX(Stage(demo, 2)->Lateral()->Points()->GetPoint("n"), 100);
    const double x = n->GetX();
    demo.patient->UpdateAll(Shipped().vdefs, Shipped().sc, Shipped().pss);
    ASSERT_EQ(surgery->Lateral(), lateral);
    ASSERT_EQ(surgery->Articulator(), articulator);
    EXPECT_EQ(lateral->GetCalculatedPoint("n"), n);
    EXPECT_EQ(lateral->GetCalculatedPoint("photo.sa"), photo);
    EXPECT_EQ(lateral->GetVariables()->GetVariable(id), variable);
    EXPECT_NE(n->GetX(), x);
    // Nothing of the pass's own is left behind.
    for (const IXMLSimulationPtr& s : demo.Simulations())
        EXPECT_FALSE(s->HasChildNode("KeptLandmarkSets"));
    EXPECT_FALSE(TXMLPoints::TRewritePass::Active());
}

// A document saved with its simulations' sets and opened again: its first pass makes
// the landmarks of those sets anew where nothing holds their group, and takes them
// back where something does; either way the document ends byte for byte as a pass
// that builds the sets from nothing leaves it, and what was held stays bound.
TEST(KeptSimulationSets, AReopenedDocumentLeavesWhatAPassFromNothingLeaves)
{
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saved = dir.filePath("Saved.k4xd");
    {
        TDemoPatient demo(Shipped());
        demo.doc.SaveToFile(saved);
    }
    // Each loaded as the program opens a document, before its first pass.
    struct TOpened : TDemoPatient {
        explicit TOpened(const QString& file) : TDemoPatient(Shipped(), file, false) {}
        QByteArray Pass()
        {
            QStringList passMessages;
            patient->UpdateAll(Shipped().vdefs, Shipped().sc, Shipped().pss, passMessages);
            return doc.SaveToXML() + passMessages.join('\n').toUtf8();
        }
    };
    TOpened fresh(saved), untouched(saved), held(saved);
    const auto sets = [](const TOpened& o) { return o.Simulations(); };
    ASSERT_EQ(sets(fresh).size(), 3u);
    for (const IXMLSimulationPtr& s : sets(fresh))
        for (const QString& view : AnalysisNames())
            while (const IXMLNodePtr set = s->ChildNode(view))
                s->RemoveChild(set);
    // Held: the surgical simulation's set and its variables, and in the last one
    // also a landmark, which binds the landmarks' group.
    const IXMLPointDataPtr lateral = sets(untouched)[2]->Lateral();
    ASSERT_TRUE(lateral && lateral->GetVariables());
    const IXMLVariablePtr variable = lateral->GetVariables()->GetFirst();
    ASSERT_TRUE(variable);
    const IXMLPointPtr n = sets(held)[2]->Lateral()->GetCalculatedPoint("n");
    const IXMLPointPtr photo = sets(held)[2]->Lateral()->GetCalculatedPoint("photo.sa");
    ASSERT_TRUE(n && photo);
    const QByteArray expected = fresh.Pass();
    EXPECT_EQ(FirstDifference(untouched.Pass(), expected), "");
    EXPECT_EQ(FirstDifference(held.Pass(), expected), "");
    EXPECT_EQ(sets(untouched)[2]->Lateral(), lateral);
    EXPECT_EQ(lateral->GetVariables()->GetVariable(variable->GetAttribute("Id")), variable);
    EXPECT_TRUE(variable->IsBound());
    EXPECT_EQ(sets(held)[2]->Lateral()->GetCalculatedPoint("n"), n);
    EXPECT_EQ(sets(held)[2]->Lateral()->GetCalculatedPoint("photo.sa"), photo);
    // A second pass takes back what the first one made.
    const IXMLPointPtr made = lateral->GetCalculatedPoint("n");
    ASSERT_TRUE(made);
    EXPECT_EQ(FirstDifference(untouched.Pass(), fresh.Pass()), "");
    EXPECT_EQ(lateral->GetCalculatedPoint("n"), made);
}
