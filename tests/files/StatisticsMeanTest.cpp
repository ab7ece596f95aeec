// The mean patient of a statistics group, against means worked out by hand
// from the members A, B and C of tests/data/statistics.

#include "FilesFixture.h"
#include "Point.h"
#include "PointDataIntf.h"
#include "Regimen.h"
#include "SimulationIntf.h"
#include "Stage.h"
#include "Statistics.h"
#include "StatisticsFixture.h"

namespace {

struct TGroup {
    TStatistics group;
    // Raw members are taken as stored: a recomputation without simulation
    // constants would drop their simulations' landmark sets.
    explicit TGroup(const QStringList& members, bool raw = false)
    {
        RegisterAnalysisClasses();
        for (const QString& m : members) {
            group.AddPatient(StatisticsData(m));
            if (raw && !m.startsWith(QLatin1String("Damaged"))) {
                TStatisticsPatient& p = *group.Patients.back();
                p.XMLPatientDoc = std::make_unique<TXMLDocument>();
                RegisterPatientRoot(*p.XMLPatientDoc);
                p.XMLPatientDoc->LoadFromFile(StatisticsData(m));
                p.Patient = p.XMLPatientDoc->Root<IXMLPatient>();
            }
        }
        group.LoadPatients(nullptr, nullptr, nullptr);
        group.CreateMean(PatientSchema());
        group.CalculateMean(PatientSchema(), &SystemRegimens(), nullptr);
    }
    IXMLPointPtr Point(int stage, const QString& id) const
    {
        const IXMLStagePtr s = group.MeanPatient->GetStage(stage);
        return s && s->Lateral() ? s->Lateral()->Points()->GetPoint(id) : nullptr;
    }
};

} // namespace

TEST(StatisticsMean, AnEmptyMeanCarriesTheRequiredTreeAndABirthDate)
{
    TStatistics group;
    group.CreateMean(PatientSchema());
    ASSERT_TRUE(group.MeanPatient);
    EXPECT_TRUE(group.MeanPatient->Maindata()->HasChildNode(QStringLiteral("BirthDate")));
    EXPECT_TRUE(group.MeanPatient->Stages());
}

TEST(StatisticsMean, ThreeMembersGiveHandComputedMeans)
{
    TGroup g({"A.k4xd", "B.k4xd", "C.k4xd"}, true);
    const IXMLPatientPtr mean = g.group.MeanPatient;
    ASSERT_TRUE(mean);
    const IXMLMaindataPtr md = mean->Maindata();
    EXPECT_EQ(md->ChildText(QStringLiteral("Keywords")), QStringLiteral("Statistics Mean"));
    EXPECT_EQ(md->ChildText(QStringLiteral("Sex")), QStringLiteral("Male"));
    EXPECT_EQ(md->ChildText(QStringLiteral("BirthDate")), QStringLiteral("2011-01-01"));
    EXPECT_EQ(md->ChildText(QStringLiteral("EthnicGroup")), QStringLiteral("Caucasian"));
    EXPECT_EQ(g.group.Errors.mid(0, 3), QStringList({"Warning: Mixed sex group with 1 female(s) and 2 male(s)",
                                           "Error: Stage2 only include 2 of 3 Stage",
                                           "Error: 1 stage1 stages have no Lateral point s"}));
    const IXMLStagePtr s1 = mean->GetStage(1);
    const IXMLStagePtr s2 = mean->GetStage(2);
    ASSERT_TRUE(s1 && s2);
    EXPECT_FALSE(mean->GetStage(3));
    EXPECT_EQ(s1->StageType(), QStringLiteral("MA"));
    EXPECT_EQ(s2->StageType(), QStringLiteral("TP"));
    EXPECT_EQ(s1->ChildText(QStringLiteral("Date")), QStringLiteral("2020-12-31")); // 2020 is a leap year
    EXPECT_EQ(s1->ChildText(QStringLiteral("Height")), QStringLiteral("141.2"));
    EXPECT_EQ(s2->ChildText(QStringLiteral("Height")), QStringLiteral("150.5"));
    EXPECT_EQ(s1->CDS()->ChildText(QStringLiteral("ChronologicalAge")), QStringLiteral("10"));
    // A's adult skeletal age counts as its chronological age.
    EXPECT_EQ(s1->CDS()->ChildText(QStringLiteral("SkeletalAge")), QStringLiteral("10"));
    EXPECT_EQ(s1->CDS()->ChildText(QStringLiteral("MeanHeight")), QStringLiteral("150"));
    EXPECT_EQ(s1->ChildText(QStringLiteral("DateOfTeeth")), QStringLiteral("2020-12-31"));
    EXPECT_EQ(s1->ChildText(QStringLiteral("NoOfTeeth")), QString());

    struct Case {
        int stage;
        const char* id;
        double x, y;
    };
    for (const Case& c : std::vector<Case>{{1, "n", 6200, 1300}, {1, "s", -1400, 400}, {2, "n", 6200, 1200.5},
                                           {1, "re2", -1000, -18000}}) {
        const IXMLPointPtr p = g.Point(c.stage, QLatin1String(c.id));
        ASSERT_TRUE(p) << c.id;
        EXPECT_NEAR(p->GetX(), c.x, 0.5) << c.id;
        EXPECT_NEAR(p->GetY(), c.y, 0.5) << c.id;
    }
    EXPECT_FALSE(g.Point(2, QStringLiteral("s")));
}

TEST(StatisticsMean, TheMeanSurvivesItsOwnRecomputation)
{
    TGroup g({"A.k4xd", "B.k4xd"}, true);
    const IXMLStagePtr s1 = g.group.MeanPatient->GetStage(1);
    const QString age = s1->CDS()->ChildText(QStringLiteral("ChronologicalAge"));
    // One male and one female: the tie gives "Female", with the warning.
    EXPECT_EQ(g.group.MeanPatient->Maindata()->ChildText(QStringLiteral("Sex")), QStringLiteral("Female"));
    EXPECT_TRUE(g.group.Errors.contains(QStringLiteral("Warning: Mixed sex group with 1 female(s) and 1 male(s)")));
    g.group.MeanPatient->UpdateAll(nullptr, nullptr, nullptr);
    EXPECT_EQ(s1->CDS()->ChildText(QStringLiteral("ChronologicalAge")), age);
    const IXMLSimulationPtr sim = g.group.MeanPatient->GetSimulation(1);
    ASSERT_TRUE(sim && sim->Lateral());
    EXPECT_TRUE(sim->Lateral()->GetPointExists(QStringLiteral("n")));
}

TEST(StatisticsMean, SimulationsTakeFirstTextsAndMeanNumbers)
{
    TGroup g({"A.k4xd", "B.k4xd", "C.k4xd"}, true);
    const IXMLSimulationPtr sim = g.group.MeanPatient->GetSimulation(1);
    ASSERT_TRUE(sim);
    EXPECT_FALSE(g.group.MeanPatient->GetSimulation(2));
    // Growth and Surgical differ; "Ortho" is part of "Ortho+Surgical"; an empty
    // first growth type gives way to the second member's.
    EXPECT_EQ(sim->GetSimulationType(), QStringLiteral("Growth"));
    EXPECT_EQ(sim->GetTreatmentScenario(), QStringLiteral("Ortho+Surgical"));
    const IXMLNodePtr general = sim->ChildNode(QStringLiteral("GeneralData"));
    ASSERT_TRUE(general);
    EXPECT_EQ(general->ChildText(QStringLiteral("GrowthType")), QStringLiteral("Normal"));
    EXPECT_EQ(general->ChildText(QStringLiteral("Period")), QStringLiteral("12")); // 12.5 to even
    EXPECT_EQ(general->ChildText(QStringLiteral("LoSpaceRight")), QStringLiteral("1.2")); // 1.25 to even
    EXPECT_EQ(g.group.Errors.mid(3), QStringList({"Error: Simulation1 only include 2 of 3 Simulation",
                                                  "Different simulation types for simulation1: Growth Surgical"}));
    ASSERT_TRUE(sim->Lateral());
    const IXMLPointPtr n = sim->Lateral()->GetPoint(QStringLiteral("n"));
    ASSERT_TRUE(n);
    EXPECT_NEAR(n->GetX(), 200, 0.5);
    EXPECT_NEAR(n->GetY(), 300, 0.5);
}

TEST(StatisticsMean, AMemberSimulationWithoutAFrameNamesMemberAndField)
{
    RegisterAnalysisClasses();
    TStatistics group;
    group.AddPatient(StatisticsData(QStringLiteral("A.k4xd")));
    group.LoadPatients(nullptr, nullptr, nullptr);
    const IXMLSimulationPtr sim = group.Patients[0]->Patient->GetSimulation(1);
    sim->RemoveChild(sim->ChildNode(QStringLiteral("Surgery")));
    group.CreateMean(PatientSchema());
    try {
        group.CalculateMean(PatientSchema(), &SystemRegimens(), nullptr);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("(A1) simulation 1, Surgery MaxSpaceToClose")))
            << e.Message().toStdString();
    }
    EXPECT_FALSE(group.Updating);
}

TEST(StatisticsMean, AnUnloadedMemberTakesNoPart)
{
    TGroup g({"A.k4xd", "Damaged.k4xd"}, true);
    ASSERT_EQ(g.group.Errors.size(), 1);
    EXPECT_TRUE(g.group.Errors[0].startsWith(QStringLiteral("Warning: ")));
    EXPECT_TRUE(g.group.Errors[0].contains(QStringLiteral("Damaged.k4xd")));
    const IXMLPointPtr n = g.Point(1, QStringLiteral("n"));
    ASSERT_TRUE(n);
    EXPECT_NEAR(n->GetX(), 6000, 0.5);
}

TEST(StatisticsMean, StageOneOnlyAndMergeUseEachMembersFirstStage)
{
    RegisterAnalysisClasses();
    for (bool merge : {false, true}) {
        TStatistics group;
        for (const char* m : {"A.k4xd", "B.k4xd", "C.k4xd"})
            group.AddPatient(StatisticsData(QLatin1String(m)));
        group.LoadPatients(nullptr, nullptr, nullptr);
        (merge ? group.StageMerge : group.StageOneOnly) = true;
        for (int pass = 0; pass < 2; ++pass) {
            group.CreateMean(PatientSchema());
            group.CalculateMean(PatientSchema(), &SystemRegimens(), nullptr);
            const IXMLStagesPtr stages = group.MeanPatient->Stages();
            EXPECT_EQ(stages->Count(), merge ? 3 : 1) << merge;
            if (merge) {
                EXPECT_EQ(group.MeanPatient->GetStage(3)->ChildText(QStringLiteral("Height")),
                          QStringLiteral("142.5"));
                EXPECT_EQ(group.MeanPatient->GetStage(1)->StageType(), QStringLiteral("MA"));
                EXPECT_EQ(group.MeanPatient->GetStage(2)->StageType(), QStringLiteral("TP"));
                EXPECT_EQ(group.MeanPatient->GetStage(3)->StageType(), QStringLiteral("TA"));
                EXPECT_EQ(group.Patients[2]->Patient->GetStage(3)->ChildText(QStringLiteral("Height")),
                          QStringLiteral("142.5"));
                EXPECT_TRUE(group.Errors.contains(QStringLiteral("Error: Stage3 only include 1 of 3 Stage")));
            }
        }
    }
}
