#include "FakeAnalysis.h"
#include "KalvoErrors.h"
#include "Patient.h"

#include <gtest/gtest.h>

namespace {

// A stage element: number, type and the landmark sets named in sets (comma
// separated; "Lateral+re1" gives the set a digitized "re1").
QByteArray StageXml(const char* no, const char* sets = "", const char* type = "MA")
{
    QByteArray xml = QByteArray("<Stage><No>") + no + "</No><Type>" + type + "</Type><Regimen>Complete</Regimen>";
    for (const QString& s : QString(sets).split(',', Qt::SkipEmptyParts)) {
        const QStringList parts = s.split('+');
        xml += "<" + parts[0].toUtf8() + "><Points>";
        if (parts.size() > 1)
            xml += "<Point Id=\"" + parts[1].toUtf8() + "\"><X>1</X><Y>2</Y></Point>";
        xml += "</Points><Variables><Variable Id=\"v\"/></Variables></" + parts[0].toUtf8() + ">";
    }
    return xml + "</Stage>";
}

QByteArray SimulationXml(const char* no, const char* type = "Ortho", const char* sets = "")
{
    QByteArray xml = QByteArray("<Simulation><No>") + no + "</No><Type>" + type + "</Type>";
    for (const QString& s : QString(sets).split(',', Qt::SkipEmptyParts))
        xml += "<" + s.toUtf8() + "/>";
    return xml + "</Simulation>";
}

struct Doc {
    TXMLDocument doc;
    IXMLPatientPtr patient;
    IXMLStagesPtr stages;
    IXMLSimulationsPtr simulations;
    explicit Doc(const QByteArray& stageXml, const QByteArray& simulationXml = {})
    {
        RegisterFakeClasses();
        RegisterPatientRoot(doc);
        doc.LoadFromXML("<Patient><Properties><Version>3.6</Version></Properties><MainData/>\n"
                        "<Stages>\n  " + stageXml + "\n</Stages>\n<Simulations>\n  " + simulationXml +
                        "\n</Simulations></Patient>");
        patient = doc.Root<IXMLPatient>();
        stages = patient->Stages();
        simulations = patient->Simulations();
    }
    QString Numbers() const
    {
        QStringList out;
        for (auto s = stages->GetFirst(); s; s = stages->GetNext(s))
            out << s->No();
        return out.join(',');
    }
    QString Offered(int current)
    {
        stages->SetCurrent(patient->GetStage(current));
        QStringList values;
        patient->AddValidStagesNumbers(values);
        return values.join(',');
    }
};

} // namespace

TEST(StageList, WhitespaceOnlyListIsEmpty)
{
    Doc d("   ", "   ");
    EXPECT_EQ(d.stages->GetFirst(), nullptr);
    EXPECT_EQ(d.stages->GetLast(), nullptr);
    EXPECT_EQ(d.stages->Count(), 0);
    EXPECT_EQ(d.simulations->GetFirst(), nullptr);
    EXPECT_EQ(d.simulations->Count(), 0);
    EXPECT_EQ(d.patient->GetFirstVisibleDataSet(), nullptr);
    EXPECT_EQ(d.patient->GetReferenceStage("Lateral"), nullptr);
    EXPECT_EQ(d.patient->GetBaseReferenceStage("Lateral"), nullptr);
    EXPECT_EQ(d.patient->GetNumberOfAnalyses("Lateral"), 0);
}

TEST(StageList, WalksAndLookups)
{
    Doc d(StageXml("1") + StageXml("3", "", "TA") + "<!-- note -->" + StageXml("3", "", "TA") + StageXml("2"));
    EXPECT_EQ(d.stages->Count(), 4);
    EXPECT_EQ(d.Numbers(), "1,3,3,2");
    auto last = d.stages->GetLast();
    EXPECT_EQ(last->No(), "2");
    EXPECT_EQ(d.stages->GetPrevious(last).get(), d.stages->GetStage(3).get());
    EXPECT_EQ(d.stages->GetPrevious(d.stages->GetFirst()), nullptr);
    // The later of two equal numbers wins; the type lookup takes the first.
    EXPECT_EQ(d.stages->GetStage(3).get(), d.stages->GetPrevious(last).get());
    EXPECT_EQ(d.stages->FindWithType("TA").get(), d.stages->GetNext(d.stages->GetFirst()).get());
    EXPECT_EQ(d.stages->GetStageWithIdentifier("Stage3").get(), d.stages->GetStage(3).get());
    EXPECT_EQ(d.stages->GetStageWithIdentifier("Stage9"), nullptr);
    EXPECT_EQ(d.stages->GetStage(9), nullptr);
    EXPECT_EQ(d.stages->FindVisibleWithType("TA"), nullptr);
    d.stages->GetFirst()->SetVisible(true);
    EXPECT_EQ(d.stages->FindVisibleWithType("MA").get(), d.stages->GetFirst().get());
}

TEST(StageList, GetNextAfterRemovalRestartsAtTheFirst)
{
    Doc d(StageXml("1") + StageXml("2") + StageXml("3"));
    auto second = d.stages->GetStage(2);
    d.stages->RemoveChild(second);
    EXPECT_EQ(d.stages->GetNext(second)->No(), "1");
    EXPECT_EQ(d.stages->GetPrevious(second), nullptr);
}

TEST(StageList, VisibleWalks)
{
    Doc d(StageXml("1", "Lateral") + StageXml("2") + StageXml("3", "Lateral"));
    EXPECT_EQ(d.stages->GetLastVisibleStage(), nullptr);
    d.patient->GetStage(1)->SetVisible(true);
    EXPECT_EQ(d.stages->GetLastVisibleStage()->No(), "1");
    EXPECT_EQ(d.stages->GetPreviousVisible(d.patient->GetStage(3))->No(), "1");
    EXPECT_EQ(d.stages->GetPreviousVisible(d.patient->GetStage(1)), nullptr);
    d.patient->GetStage(3)->SetVisible(true);
    EXPECT_EQ(d.stages->GetLastVisibleStage()->No(), "3");
    EXPECT_EQ(d.stages->GetNoVisibleAnalyses("Lateral"), 2);
    EXPECT_EQ(d.patient->GetNoVisibleAnalyses("Lateral"), 2);
    EXPECT_EQ(d.patient->GetFirstVisibleDataSet()->Identifier(), "Stage1");
}

TEST(StageList, SortRestoresNumberOrder)
{
    struct Row { QByteArray stages; const char* sorted; };
    const Row rows[] = {
        {StageXml("1") + StageXml("3") + StageXml("2"), "1,2,3"},
        {StageXml("1") + StageXml("2") + StageXml("3"), "1,2,3"},
        {StageXml("2") + StageXml("x") + StageXml("1"), "x,1,2"},
    };
    for (const Row& r : rows) {
        Doc d(r.stages);
        auto kept = d.stages->GetLast();
        kept->SetVisible(true);
        d.stages->Sort();
        EXPECT_EQ(d.Numbers(), QString(r.sorted));
        // Entries are moved, not copied: bindings and flags survive.
        EXPECT_TRUE(kept->IsBound());
        EXPECT_TRUE(kept->Visible());
    }
}

TEST(SimulationList, WalksLookupsAndSort)
{
    Doc d(StageXml("1"), SimulationXml("2", "Growth", "Lateral") + SimulationXml("1", "Ortho") +
                             SimulationXml("3", "Growth"));
    EXPECT_EQ(d.simulations->Count(), 3);
    EXPECT_EQ(d.simulations->GetSimulation(1)->GetSimulationType(), "Ortho");
    EXPECT_EQ(d.simulations->FindWithType("Growth")->No(), "2");
    EXPECT_EQ(d.simulations->FindVisibleWithType("Growth"), nullptr);
    EXPECT_EQ(d.patient->GetSimulation(3)->Identifier(), "Simulation3");
    d.patient->GetSimulation(2)->SetVisible(true);
    EXPECT_EQ(d.patient->GetFirstVisibleDataSet()->Identifier(), "Simulation2");
    EXPECT_EQ(d.patient->GetNoVisibleAnalyses("Lateral"), 1);
    d.simulations->Sort();
    QStringList order;
    for (auto s = d.simulations->GetFirst(); s; s = d.simulations->GetNext(s))
        order << s->No();
    EXPECT_EQ(order.join(','), "1,2,3");
    EXPECT_EQ(d.simulations->GetLast()->No(), "3");
    EXPECT_EQ(d.simulations->GetPrevious(d.simulations->GetLast())->No(), "2");
}

TEST(Patient, ReferenceStages)
{
    Doc d(StageXml("1", "Lateral,Articulator") + StageXml("2", "Lateral+re1,Frontal"));
    EXPECT_EQ(d.patient->GetReferenceStage("Lateral")->No(), "1");
    EXPECT_EQ(d.patient->GetReferenceStage("Frontal")->No(), "2");
    EXPECT_EQ(d.patient->GetBaseReferenceStage("Lateral")->No(), "2");
    EXPECT_EQ(d.patient->GetBaseReferenceStage("Articulator")->No(), "1");
    EXPECT_EQ(d.patient->GetBaseReferenceStage("Frontal"), nullptr);
    EXPECT_EQ(d.patient->GetNumberOfAnalyses("Lateral"), 2);
    EXPECT_EQ(d.patient->GetNumberOfAnalyses("UpperArch"), 0);
}

TEST(Patient, ValidStageNumbers)
{
    Doc d(StageXml("1", "Lateral+re1") + StageXml("2", "Lateral") + StageXml("3", "Lateral"));
    EXPECT_EQ(d.Offered(1), "1");
    EXPECT_EQ(d.Offered(3), "3,4,5,6,7,8,9");
    EXPECT_EQ(d.Offered(2), "2,4,5,6,7,8,9");

    // The base reference of a view may not pass a later stage of that view.
    Doc base(StageXml("1") + StageXml("2", "Lateral+re1") + StageXml("5", "Lateral"));
    EXPECT_EQ(base.Offered(2), "2,3,4");

    Doc none(StageXml("1"));
    QStringList values;
    none.patient->AddValidStagesNumbers(values);
    EXPECT_TRUE(values.isEmpty());
    Doc bad(StageXml("x"));
    bad.stages->SetCurrent(bad.stages->GetFirst());
    EXPECT_THROW(bad.patient->AddValidStagesNumbers(values), EConvertError);
}

TEST(Patient, CleanRemovesEveryStageAndSimulation)
{
    Doc d(StageXml("1", "Lateral,Articulator") + StageXml("2", "Frontal"), SimulationXml("1"));
    auto lateral = std::dynamic_pointer_cast<TFakePointData>(d.patient->GetStage(1)->Lateral());
    auto articulator = std::dynamic_pointer_cast<TFakePointData>(d.patient->GetStage(1)->GetAnalysis("Articulator"));
    ASSERT_TRUE(lateral && articulator);
    d.stages->SetCurrent(d.patient->GetStage(2));
    d.simulations->SetCurrent(d.patient->GetSimulation(1));
    d.patient->SetVariableStage1AsReference(true);
    d.patient->Clean();
    EXPECT_EQ(lateral->FCleaned, 1);
    EXPECT_EQ(articulator->FCleaned, 0);
    EXPECT_FALSE(lateral->IsBound());
    EXPECT_EQ(d.stages->Count(), 0);
    EXPECT_EQ(d.simulations->Count(), 0);
    EXPECT_EQ(d.stages->Current(), nullptr);
    EXPECT_EQ(d.simulations->Current(), nullptr);
    EXPECT_FALSE(d.patient->GetVariableStage1AsReference());
}

TEST(Patient, MissingListsAreSkipped)
{
    RegisterFakeClasses();
    TXMLDocument doc;
    RegisterPatientRoot(doc);
    doc.LoadFromXML(QByteArray("<Patient/>"));
    auto p = doc.Root<IXMLPatient>();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Stages(), nullptr);
    EXPECT_EQ(p->Maindata(), nullptr);
    EXPECT_EQ(p->GetStage(1), nullptr);
    EXPECT_EQ(p->GetSimulation(1), nullptr);
    EXPECT_EQ(p->GetFirstVisibleDataSet(), nullptr);
    EXPECT_EQ(p->GetNoVisibleAnalyses("Lateral"), 0);
    EXPECT_EQ(p->GetBaseReferenceStage("Lateral"), nullptr);
    QStringList values;
    p->AddValidStagesNumbers(values);
    EXPECT_TRUE(values.isEmpty());
    p->Clean();
    p->SetValueAttribute("Sex", "A", "B");
    EXPECT_EQ(p->GetValueAttribute("Sex", "A"), "");
}

TEST(DataSet, NumberIdentifierAndVisibility)
{
    Doc d("<Stage><Type>MA</Type><Lateral/></Stage>");
    auto s = d.stages->GetFirst();
    EXPECT_EQ(s->No(), "0");
    EXPECT_EQ(s->Identifier(), "Stage0");
    EXPECT_FALSE(s->Visible());
    s->SetNo("3");
    EXPECT_EQ(s->Child(s->ChildCount() - 1)->NodeName(), "No");
    EXPECT_EQ(s->Identifier(), "Stage3");
    s->SetNo("4");
    EXPECT_EQ(s->ChildNodesNamed("No").size(), 1u);
    EXPECT_EQ(s->ChildText("No"), "4");
}

TEST(DataSet, WritingASetKeepsTheSetsLastInViewOrder)
{
    Doc d("<Stage><No>1</No><Articulator/><Frontal/><Type>MA</Type></Stage>"
          "<Stage><No>2</No><Lateral><Points/></Lateral></Stage>");
    auto s = d.patient->GetStage(1);
    auto added = s->SetLateral(d.patient->GetStage(2)->Lateral());
    QStringList order;
    for (const auto& c : s->ChildNodes())
        order << c->NodeName();
    EXPECT_EQ(order.join(','), "No,Type,Lateral,Frontal,Articulator");
    ASSERT_TRUE(added);
    EXPECT_EQ(added.get(), s->Lateral().get());
    EXPECT_TRUE(added->HasChildNode("Points"));
    EXPECT_TRUE(d.patient->GetStage(2)->Lateral());
    // Writing a set the data set already holds moves it, keeping its binding.
    auto frontal = s->Frontal();
    EXPECT_EQ(s->SetFrontal(frontal).get(), frontal.get());
    EXPECT_EQ(s->ChildCount(), 5);
    EXPECT_THROW(s->SetUpperArch(nullptr), EXMLError);
}

TEST(DataSet, DeleteAllVariablesSkipsSetsWithoutVariables)
{
    Doc d(StageXml("1", "Lateral,UpperArch") + "<Stage><No>2</No><Frontal><Points/></Frontal></Stage>");
    auto s = d.patient->GetStage(1);
    s->DeleteAllVariables();
    EXPECT_EQ(s->Lateral()->ChildNode("Variables")->ChildCount(), 0);
    EXPECT_EQ(s->UpperArch()->ChildNode("Variables")->ChildCount(), 0);
    d.patient->GetStage(2)->DeleteAllVariables();
    EXPECT_TRUE(d.patient->GetStage(2)->Frontal());
}

// The sets are found once and kept, yet every change of the data set's children
// is seen: a set added, removed, replaced by another of its name placed first,
// the stage removed from the patient and the document loaded anew.
TEST(DataSet, KeptSetsFollowEveryChangeOfTheDataSet)
{
    Doc d(StageXml("1", "Frontal") + StageXml("2", "Lateral"));
    auto s = d.patient->GetStage(1);
    EXPECT_EQ(s->Lateral(), nullptr);
    const auto frontal = s->Frontal();
    ASSERT_TRUE(frontal);
    EXPECT_EQ(s->GetAnalysis("Frontal").get(), frontal.get());
    // Added.
    const auto lateral = s->SetLateral(d.patient->GetStage(2)->Lateral());
    ASSERT_TRUE(lateral);
    EXPECT_EQ(s->Lateral().get(), lateral.get());
    // Another of the name placed before it is the one found.
    const auto first = s->InsertChild("Lateral", 0);
    EXPECT_EQ(s->Lateral().get(), dynamic_cast<IXMLPointData*>(first.get()));
    s->RemoveChild(first);
    EXPECT_EQ(s->Lateral().get(), lateral.get());
    // Removed.
    s->RemoveChild(frontal);
    EXPECT_EQ(s->Frontal(), nullptr);
    EXPECT_EQ(s->GetAnalysis("Frontal"), nullptr);
    // Out of the document, the stage finds none.
    d.stages->RemoveChild(s);
    EXPECT_EQ(s->Lateral(), nullptr);
    // Loaded anew, the document's own sets are found.
    d.doc.LoadFromXML(QByteArray("<Patient><Properties><Version>3.6</Version></Properties><MainData/><Stages>") +
                      StageXml("1", "UpperArch") + "</Stages><Simulations/></Patient>");
    const auto reloaded = d.doc.Root<IXMLPatient>()->GetStage(1);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->Lateral(), nullptr);
    EXPECT_TRUE(reloaded->UpperArch());
}

TEST(DataSet, UnregisteredSetsReadAsMissing)
{
    Doc d(StageXml("1", "Lateral"));
    auto s = d.patient->GetStage(1);
    EXPECT_TRUE(s->GetAnalysis("Lateral"));
    EXPECT_EQ(s->GetAnalysis("Type"), nullptr);
    EXPECT_EQ(s->GetAnalysis("Nothing"), nullptr);
    EXPECT_EQ(s->Articulator(), nullptr);
}

TEST(Stage, TextsAndNodes)
{
    Doc d("<Stage><No>1</No><Type>MA</Type><Regimen>Complete</Regimen><RusStages>x</RusStages>"
          "<NoOfTeeth>20</NoOfTeeth><Height>150.5</Height></Stage><Stage><No>2</No></Stage>");
    auto s = d.patient->GetStage(1);
    EXPECT_EQ(s->StageType(), "MA");
    EXPECT_EQ(s->RegimenName(), "Complete");
    s->SetStageType("TA");
    s->SetRegimenName("Other");
    EXPECT_EQ(s->ChildText("Type"), "TA");
    EXPECT_EQ(s->ChildText("Regimen"), "Other");
    EXPECT_EQ(s->RusStagesNode()->Text(), "x");
    EXPECT_EQ(s->NoOfTeethNode()->Text(), "20");
    EXPECT_EQ(s->HeightNode()->Text(), "150.5");
    auto bare = d.patient->GetStage(2);
    EXPECT_EQ(bare->StageType(), "");
    EXPECT_EQ(bare->RusStagesNode(), nullptr);
    EXPECT_THROW(bare->SetStageType("MA"), EXMLError);
    EXPECT_THROW(bare->SetRegimenName("Complete"), EXMLError);
    EXPECT_FALSE(bare->HasChildNode("Type"));
}

TEST(Stage, CleanCleansTheImageSetsOnly)
{
    Doc d(StageXml("1", "Lateral,Frontal,UpperArch,LowerArch,Articulator"));
    auto s = d.patient->GetStage(1);
    s->Clean();
    for (const char* name : {"Lateral", "Frontal", "UpperArch", "LowerArch"})
        EXPECT_EQ(std::dynamic_pointer_cast<TFakePointData>(s->GetAnalysis(name))->FCleaned, 1) << name;
    EXPECT_EQ(std::dynamic_pointer_cast<TFakePointData>(s->GetAnalysis("Articulator"))->FCleaned, 0);
}
