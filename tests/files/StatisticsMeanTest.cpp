// The mean patient of a statistics group, against means worked out by hand
// from the members A, B and C of tests/data/statistics.

#include "FilesFixture.h"
#include "Picture.h"
#include "Point.h"
#include "PointDataIntf.h"
#include "Regimen.h"
#include "SimulationIntf.h"
#include "Stage.h"
#include "Statistics.h"
#include "StatisticsFixture.h"

#include "StringLib.h"

#include <QTemporaryDir>

#include <functional>

namespace {

// Builds a group of members, computes its mean patient in the constructor and leaves the result in
// group for a test to inspect. The order is fixed: load the members, open their documents, let
// prepare edit them, keep the documents, then CreateMean followed by CalculateMean. Since
// everything runs in the constructor, an exception from CalculateMean leaves no object to look at,
// so the tests that expect one repeat these steps by hand on a plain TStatistics.
struct TGroup {
    TStatistics group;
    // Raw members are taken as stored: a recomputation without simulation
    // constants would drop their simulations' landmark sets.
    // prepare may change the loaded members before the mean is computed.
    explicit TGroup(const QStringList& members, bool raw = false,
                    const std::function<void(TStatistics&)>& prepare = {})
    {
        RegisterAnalysisClasses();
        for (const QString& m : members) {
            group.AddPatient(StatisticsData(m));
            // A member whose name starts with "Damaged" is left to LoadPatients even in raw mode,
            // so that the group itself meets the file and reports it. AnUnloadedMemberTakesNoPart
            // relies on the resulting warning.
            if (raw && !m.startsWith(QLatin1String("Damaged"))) {
                TStatisticsPatient& p = *group.Patients.back();
                p.XMLPatientDoc = std::make_unique<TXMLDocument>();
                RegisterPatientRoot(*p.XMLPatientDoc);
                p.XMLPatientDoc->LoadFromFile(StatisticsData(m));
                p.Patient = p.XMLPatientDoc->Root<IXMLPatient>();
                p.Data = std::make_unique<TStatisticsMemberData>(*p.Patient, true);
            }
        }
        group.LoadPatients(nullptr, nullptr, nullptr);
        OpenMemberDocuments(group);
        // The default prepare is an empty std::function, which tests as false; calling it
        // unchecked would throw std::bad_function_call.
        if (prepare)
            prepare(group);
        // Edits belong between OpenMemberDocuments and this call, while each member's Patient is
        // open. Tests that build their group by hand keep the same order.
        KeepMemberDocuments(group);
        group.CreateMean(PatientSchema());
        group.CalculateMean(PatientSchema(), &SystemRegimens(), nullptr);
    }
    // Gives a lateral landmark of a mean stage, or null when the stage, its lateral analysis or
    // the landmark is missing. A null alone does not tell which of them was absent, and callers
    // must check before dereferencing.
    IXMLPointPtr Point(int stage, const QString& id) const
    {
        const IXMLStagePtr s = group.MeanPatient->GetStage(stage);
        return s && s->Lateral() ? s->Lateral()->Points()->GetPoint(id) : nullptr;
    }
};

} // namespace

// CreateMean alone, with no members and no CalculateMean, already has to supply the birth date
// element and the stages container.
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
    // The members are read raw so that the landmark sets of their simulations survive loading.
    TGroup g({"A.k4xd", "B.k4xd", "C.k4xd"}, true);
    const IXMLPatientPtr mean = g.group.MeanPatient;
    ASSERT_TRUE(mean);
    const IXMLMaindataPtr md = mean->Maindata();
    EXPECT_EQ(md->ChildText(QStringLiteral("Keywords")), QStringLiteral("Statistics Mean"));
    EXPECT_EQ(md->ChildText(QStringLiteral("Sex")), QStringLiteral("Male"));
    EXPECT_EQ(md->ChildText(QStringLiteral("BirthDate")), QStringLiteral("2011-01-01"));
    EXPECT_EQ(md->ChildText(QStringLiteral("EthnicGroup")), QStringLiteral("Caucasian"));
    // Only the first three messages are compared here. For the same three members the list goes on
    // with messages about simulations, which SimulationsTakeFirstTextsAndMeanNumbers checks from
    // index 3.
    EXPECT_EQ(g.group.Errors.mid(0, 3), QStringList({"Warning: Mixed sex group with 1 female(s) and 2 male(s)",
                                           "Error: Stage2 only include 2 of 3 Stage",
                                           "Error: 1 stage1 stages have no Lateral point s"}));
    const IXMLStagePtr s1 = mean->GetStage(1);
    const IXMLStagePtr s2 = mean->GetStage(2);
    ASSERT_TRUE(s1 && s2);
    EXPECT_FALSE(mean->GetStage(3));
    EXPECT_EQ(s1->StageType(), QStringLiteral("MA"));
    EXPECT_EQ(s2->StageType(), QStringLiteral("TP"));
    // The date lies 3652 days after the mean birth date 2011-01-01, which is ten years of 365.25
    // days (3652.5) without the half day. 2021-01-01 would be 3653 days away, because 2012, 2016
    // and 2020 each add a leap day.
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
    // Landmark s is averaged over two members only, as the third error above says, while n of
    // stage 1 has all three. The tolerance of 0.5 lets the stage 2 value 1200.5 pass whether it is
    // stored as 1200, 1200.5 or 1201.
    for (const Case& c : std::vector<Case>{{1, "n", 6200, 1300}, {1, "s", -1400, 400}, {2, "n", 6200, 1200.5},
                                           {1, "re2", -1000, -18000}}) {
        const IXMLPointPtr p = g.Point(c.stage, QLatin1String(c.id));
        ASSERT_TRUE(p) << c.id;
        EXPECT_NEAR(p->GetX(), c.x, 0.5) << c.id;
        EXPECT_NEAR(p->GetY(), c.y, 0.5) << c.id;
    }
    // Point would also return null for a missing stage or lateral analysis, but the loop has just
    // found n in stage 2, so here the null means that s itself is absent.
    EXPECT_FALSE(g.Point(2, QStringLiteral("s")));
}

TEST(StatisticsMean, TheMeanSurvivesItsOwnRecomputation)
{
    TGroup g({"A.k4xd", "B.k4xd"}, true);
    const IXMLStagePtr s1 = g.group.MeanPatient->GetStage(1);
    // The age is read before the recomputation, so that the comparison below is against the
    // calculated value and not against a constant.
    const QString age = s1->CDS()->ChildText(QStringLiteral("ChronologicalAge"));
    // One male and one female: the tie gives "Female", with the warning.
    EXPECT_EQ(g.group.MeanPatient->Maindata()->ChildText(QStringLiteral("Sex")), QStringLiteral("Female"));
    EXPECT_TRUE(g.group.Errors.contains(QStringLiteral("Warning: Mixed sex group with 1 female(s) and 1 male(s)")));
    // The recomputation gets null for all its arguments. The age must come out unchanged, and the
    // averaged simulation must still have its landmark n afterwards, although members recomputed
    // without simulation constants would lose theirs.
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
    // mid(3) runs to the end of the list, so this also proves that no further message follows.
    // Together with the first three, checked in ThreeMembersGiveHandComputedMeans, it fixes the
    // whole list for A, B and C.
    EXPECT_EQ(g.group.Errors.mid(3), QStringList({"Error: Simulation1 only include 2 of 3 Simulation",
                                                  "Different simulation types for simulation1: Growth Surgical"}));
    ASSERT_TRUE(sim->Lateral());
    const IXMLPointPtr n = sim->Lateral()->GetPoint(QStringLiteral("n"));
    ASSERT_TRUE(n);
    // Only A and B have a simulation 1. A's x is 100, as
    // DataSetsNumberedOutsideOneToNineTakeNoPart shows, so B's must be 300 to give a mean of 200.
    EXPECT_NEAR(n->GetX(), 200, 0.5);
    EXPECT_NEAR(n->GetY(), 300, 0.5);
}

// The group is built step by step because CalculateMean has to throw inside the try block, with
// the group still alive afterwards for the check of Updating.
TEST(StatisticsMean, AMemberSimulationWithoutAFrameNamesMemberAndField)
{
    RegisterAnalysisClasses();
    TStatistics group;
    group.AddPatient(StatisticsData(QStringLiteral("A.k4xd")));
    group.LoadPatients(nullptr, nullptr, nullptr);
    OpenMemberDocuments(group);
    const IXMLSimulationPtr sim = group.Patients[0]->Patient->GetSimulation(1);
    // MaxSpaceToClose is looked up below Surgery, so removing that node makes the calculation fail
    // at a known field, which the message must name along with the member and the simulation.
    sim->RemoveChild(sim->ChildNode(QStringLiteral("Surgery")));
    KeepMemberDocuments(group);
    group.CreateMean(PatientSchema());
    try {
        group.CalculateMean(PatientSchema(), &SystemRegimens(), nullptr);
        // FAIL records a fatal failure and returns from the test; it throws nothing, so the
        // handler below sees only errors from CalculateMean.
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("(A1) simulation 1, Surgery MaxSpaceToClose")))
            << e.Message().toStdString();
    }
    // Updating must be cleared on the error path too, not only after a successful calculation.
    EXPECT_FALSE(group.Updating);
}

TEST(StatisticsMean, AnEmptyDigitizedLandmarkDoesNotHideItsCalculatedOne)
{
    // A's nasion of stage 1 stands only among the calculated landmarks, its
    // digitized element left empty: it counts, with its coordinates, in the mean
    // and in A's cells of the table.
    TGroup g({"A.k4xd", "B.k4xd", "C.k4xd"}, true, [](TStatistics& group) {
        const IXMLPointDataPtr lateral = group.Patients[0]->Patient->GetStage(1)->Lateral();
        const IXMLPointPtr n = lateral->Points()->GetPoint(QStringLiteral("n"));
        // Inside a lambda a failing ASSERT returns from the lambda only. The failure is recorded,
        // but the constructor of TGroup goes on with the mean.
        ASSERT_TRUE(n);
        // The coordinates are copied to the calculated landmarks before Clear empties the
        // digitized element they are read from.
        lateral->SetCalculatedXY(QStringLiteral("n"), n->GetX(), n->GetY());
        n->Clear();
    });
    const IXMLPointPtr n = g.Point(1, QStringLiteral("n"));
    ASSERT_TRUE(n);
    // The value is the same as with A's landmark digitized. If A were left out, the x values of B
    // and C, 12600 together, would give 6300 and fail the tolerance.
    EXPECT_NEAR(n->GetX(), 6200, 0.5);
    EXPECT_NEAR(n->GetY(), 1300, 0.5);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("group.csv"));
    g.group.WriteFile(file);
    // Without this flag a table that lacks the row would pass, since the comparison in the loop
    // would not run at all.
    bool seen = false;
    for (const QByteArray& line : ReadAll(file).split('\n')) {
        // trimmed also removes a carriage return left at the end of the line by splitting at the
        // line feed.
        const QStringList cells = SplitStatisticsLine(FromAnsi(line).trimmed());
        if (cells.value(0) == QLatin1String("Stage.1.Lateral.n.x")) {
            // Column 6 holds A's own value, not the mean of 6200. QStringList::value gives an
            // empty string for an index out of range, so a row that is too short fails the
            // comparison instead of reading past the end.
            EXPECT_EQ(cells.value(6), QStringLiteral("6000")) << line.toStdString();
            seen = true;
        }
    }
    EXPECT_TRUE(seen);
}

TEST(StatisticsMean, AnUnloadedMemberTakesNoPart)
{
    TGroup g({"A.k4xd", "Damaged.k4xd"}, true);
    // Exactly one message also means that there is no "only include 1 of 2" line: the unloaded
    // member is not counted in the totals either. The size is asserted because the next lines
    // index the list.
    ASSERT_EQ(g.group.Errors.size(), 1);
    EXPECT_TRUE(g.group.Errors[0].startsWith(QStringLiteral("Warning: ")));
    EXPECT_TRUE(g.group.Errors[0].contains(QStringLiteral("Damaged.k4xd")));
    const IXMLPointPtr n = g.Point(1, QStringLiteral("n"));
    ASSERT_TRUE(n);
    // This is A's own coordinate, so the mean was not divided by two members.
    EXPECT_NEAR(n->GetX(), 6000, 0.5);
}

TEST(StatisticsMean, StageOneOnlyAndMergeUseEachMembersFirstStage)
{
    RegisterAnalysisClasses();
    // Without merge the mean has a single stage made from the members' first stages. With merge
    // the first stages are spread by type over stages 1 to 3: MA, TP and TA. Neither mode gives
    // the mean any simulations.
    for (bool merge : {false, true}) {
        TStatistics group;
        for (const char* m : {"A.k4xd", "B.k4xd", "C.k4xd"})
            group.AddPatient(StatisticsData(QLatin1String(m)));
        group.LoadPatients(nullptr, nullptr, nullptr);
        (merge ? group.StageMerge : group.StageOneOnly) = true;
        // The second pass computes again on the same group and expects the same results, so a
        // first calculation must not leave renumbered stages or extra counts behind for the next
        // one. When merging, it also starts with a member already drawn.
        for (int pass = 0; pass < 2; ++pass) {
            group.CreateMean(PatientSchema());
            group.CalculateMean(PatientSchema(), &SystemRegimens(), nullptr);
            const IXMLStagesPtr stages = group.MeanPatient->Stages();
            EXPECT_EQ(stages->Count(), merge ? 3 : 1) << merge;
            EXPECT_EQ(group.MeanPatient->Simulations()->Count(), 0) << merge;
            if (merge) {
                // Only one member contributes to stage 3, as the message checked below says, so
                // the mean height is simply that member's 142.5.
                EXPECT_EQ(group.MeanPatient->GetStage(3)->ChildText(QStringLiteral("Height")),
                          QStringLiteral("142.5"));
                EXPECT_EQ(group.MeanPatient->GetStage(1)->StageType(), QStringLiteral("MA"));
                EXPECT_EQ(group.MeanPatient->GetStage(2)->StageType(), QStringLiteral("TP"));
                EXPECT_EQ(group.MeanPatient->GetStage(3)->StageType(), QStringLiteral("TA"));
                // The member's drawn document shows its first stage as renumbered.
                group.Patients[2]->Visible = true;
                group.UpdateDrawnMembers();
                ASSERT_TRUE(group.Patients[2]->Patient);
                EXPECT_EQ(group.Patients[2]->Patient->GetStage(3)->ChildText(QStringLiteral("Height")),
                          QStringLiteral("142.5"));
                EXPECT_EQ(group.Patients[2]->Patient->GetStage(3)->StageType(), QStringLiteral("TA"));
                EXPECT_TRUE(group.Errors.contains(QStringLiteral("Error: Stage3 only include 1 of 3 Stage")));
            }
        }
    }
}

namespace {

// Takes a member by its index from 0 and a stage by its number. The member's Patient must be set,
// so it is called after OpenMemberDocuments. GetStage can return null, so the stage must exist
// before the result is used.
IXMLStagePtr MemberStage(TStatistics& group, int member, int stage)
{
    return group.Patients[size_t(member)]->Patient->GetStage(stage);
}

} // namespace

TEST(StatisticsMean, AnAdultAgeCountsAsEighteenYearsWithoutAChronologicalAge)
{
    // A's skeletal age is "Adult": with its chronological age emptied it counts 6574.5
    // days; B's "Adult" counts as B's chronological age of 10 years.
    struct Case {
        const char* otherSkeletal;
        const char* mean;
    };
    // 6574.5 days are 18 years of 365.25 days. With B at 18:0 the mean is 18 years, written as
    // "Adult"; with B's "Adult" taken as 10 years it is (18 + 10) / 2 = 14; with B at 17:0 it is
    // 17.5 years, written as 17:6.
    for (const Case& c : {Case{"18:0", "Adult"}, Case{"Adult", "14"}, Case{"17:0", "17:6"}}) {
        // Capturing the loop variable by reference is fine because prepare runs within the
        // constructor of TGroup and is not kept.
        TGroup g({"A.k4xd", "B.k4xd"}, true, [&](TStatistics& group) {
            MemberStage(group, 0, 1)->CDS()->ChildAs<IXMLAge>(QStringLiteral("ChronologicalAge"))->SetText(QString());
            MemberStage(group, 1, 1)->CDS()->ChildAs<IXMLAge>(QStringLiteral("SkeletalAge"))->SetText(
                QLatin1String(c.otherSkeletal));
        });
        const IXMLStagePtr s1 = g.group.MeanPatient->GetStage(1);
        EXPECT_EQ(s1->CDS()->ChildText(QStringLiteral("SkeletalAge")), QLatin1String(c.mean)) << c.otherSkeletal;
        // The chronological mean comes from B alone. If A's emptied age counted as zero, the
        // result would be 5.
        EXPECT_EQ(s1->CDS()->ChildText(QStringLiteral("ChronologicalAge")), QStringLiteral("10")) << c.otherSkeletal;
        EXPECT_TRUE(g.group.Errors.contains(QStringLiteral("Warning: 1 stage1 stages have no ChronologicalAge value")));
    }
}

TEST(StatisticsMean, WithoutAnyBirthDateTheMeanBirthDateStaysEmpty)
{
    TGroup g({"A.k4xd", "B.k4xd"}, true, [](TStatistics& group) {
        for (const auto& m : group.Patients)
            m->Patient->Maindata()->RemoveChild(m->Patient->Maindata()->BirthDateNode());
    });
    const IXMLMaindataPtr md = g.group.MeanPatient->Maindata();
    // The element must remain although it has no text, just as CreateMean puts it there for an
    // empty group.
    ASSERT_TRUE(md->HasChildNode(QStringLiteral("BirthDate")));
    EXPECT_EQ(md->ChildText(QStringLiteral("BirthDate")), QString());
    // These errors stand at the front of the list, one for each member in the order of the group.
    EXPECT_EQ(g.group.Errors.mid(0, 2), QStringList({"Error: A1 did not have a birthdate or CPR",
                                                     "Error: B2 did not have a birthdate or CPR"}));
}

TEST(StatisticsMean, DataSetsNumberedOutsideOneToNineTakeNoPart)
{
    TGroup g({"A.k4xd", "B.k4xd"}, true, [](TStatistics& group) {
        // 10 and 0 lie just outside the two ends of the accepted range 1 to 9. Both are whole
        // numbers, so they cause a message and an exclusion but no exception.
        MemberStage(group, 0, 2)->SetNo(QStringLiteral("10"));
        group.Patients[1]->Patient->GetSimulation(1)->SetNo(QStringLiteral("0"));
    });
    EXPECT_TRUE(g.group.Errors.contains(QStringLiteral("Error: (A1) stage 10 is not numbered 1 to 9 and takes no part")));
    EXPECT_TRUE(
        g.group.Errors.contains(QStringLiteral("Error: (B2) simulation 0 is not numbered 1 to 9 and takes no part")));
    // The total still counts both members; only the number of included data sets drops to one.
    EXPECT_TRUE(g.group.Errors.contains(QStringLiteral("Error: Stage2 only include 1 of 2 Stage")));
    EXPECT_TRUE(g.group.Errors.contains(QStringLiteral("Error: Simulation1 only include 1 of 2 Simulation")));
    // Stage 2 is B's alone, simulation 1 A's alone.
    EXPECT_EQ(g.group.MeanPatient->GetStage(2)->ChildText(QStringLiteral("Height")), QStringLiteral("151"));
    const IXMLPointPtr n = g.group.MeanPatient->GetSimulation(1)->Lateral()->GetPoint(QStringLiteral("n"));
    ASSERT_TRUE(n);
    // With B's simulation included the mean x would be 200.
    EXPECT_NEAR(n->GetX(), 100, 0.5);

    // A number that is no whole number at all stops the calculation.
    TStatistics broken;
    broken.AddPatient(StatisticsData(QStringLiteral("A.k4xd")));
    broken.LoadPatients(nullptr, nullptr, nullptr);
    OpenMemberDocuments(broken);
    MemberStage(broken, 0, 2)->SetNo(QStringLiteral("two"));
    KeepMemberDocuments(broken);
    broken.CreateMean(PatientSchema());
    EXPECT_THROW(broken.CalculateMean(PatientSchema(), &SystemRegimens(), nullptr), EConvertError);
    EXPECT_FALSE(broken.Updating);
}

TEST(StatisticsMean, ASimulationWithoutAReferenceStageKeepsItsAveragedLandmarks)
{
    // "None" names no stage, and "7" names one that the mean does not have. In both cases the
    // averaged landmarks must stay as they are, at the same coordinates that
    // SimulationsTakeFirstTextsAndMeanNumbers expects.
    for (const char* reference : {"None", "7"}) {
        TGroup g({"A.k4xd", "B.k4xd"}, true, [&](TStatistics& group) {
            for (const auto& m : group.Patients)
                m->Patient->GetSimulation(1)->ChildNode(QStringLiteral("Reference1"))->SetText(
                    QLatin1String(reference));
        });
        const IXMLSimulationPtr sim = g.group.MeanPatient->GetSimulation(1);
        ASSERT_TRUE(sim && sim->Lateral()) << reference;
        EXPECT_EQ(sim->GetReference1(), QLatin1String(reference));
        const IXMLPointPtr n = sim->Lateral()->GetPoint(QStringLiteral("n"));
        ASSERT_TRUE(n) << reference;
        EXPECT_NEAR(n->GetX(), 200, 0.5) << reference;
        EXPECT_NEAR(n->GetY(), 300, 0.5) << reference;
    }
}

TEST(StatisticsMean, AFailedCalculationLeavesNoHalfBuiltMean)
{
    // Each breaks the second member's document so that the calculation ends part way.
    struct Case {
        const char* what;
        std::function<void(TStatistics&)> damage;
    };
    // The four cases fail at different kinds of data: a stage height, a stage number, a tooth
    // count and a simulation's surgery data. All of them damage member 1, so member 0 is intact in
    // every case.
    const std::vector<Case> cases = {
        {"height", [](TStatistics& g) { MemberStage(g, 1, 2)->HeightNode()->SetText(QStringLiteral("tall")); }},
        {"stage number", [](TStatistics& g) { MemberStage(g, 1, 2)->SetNo(QStringLiteral("two")); }},
        {"teeth", [](TStatistics& g) { MemberStage(g, 1, 1)->NoOfTeethNode()->SetText(QStringLiteral("many")); }},
        {"simulation frame",
         [](TStatistics& g) {
             const IXMLSimulationPtr sim = g.Patients[1]->Patient->GetSimulation(1);
             sim->RemoveChild(sim->ChildNode(QStringLiteral("Surgery")));
         }},
    };
    RegisterAnalysisClasses();
    for (const Case& c : cases) {
        // Adds the name of the case to any failure in this pass, since the expectations below
        // carry no message of their own.
        SCOPED_TRACE(c.what);
        TStatistics group;
        for (const char* m : {"A.k4xd", "B.k4xd"})
            group.AddPatient(StatisticsData(QLatin1String(m)));
        group.LoadPatients(nullptr, nullptr, nullptr);
        OpenMemberDocuments(group);
        // The damage functions dereference this pointer, so a member that did not load must end
        // the test here.
        ASSERT_TRUE(group.Patients[1]->Patient);
        c.damage(group);
        KeepMemberDocuments(group);
        group.CreateMean(PatientSchema());
        EXPECT_THROW(group.CalculateMean(PatientSchema(), &SystemRegimens(), nullptr), EConvertError);
        // CreateMean had already set up the mean patient, so it is CalculateMean that has to drop
        // both the patient and its document when it throws.
        EXPECT_FALSE(group.MeanPatient);
        EXPECT_FALSE(group.XMLMeanPatientDoc);
        EXPECT_FALSE(group.Updating);
    }
}

TEST(StatisticsMean, AnalysesWithoutADateOrAnEnlargementAreReportedAndAveragedOverTheOthers)
{
    struct Case {
        const char* name;
        std::function<void(TStatistics&)> prepare;
        QStringList messages; // in this order, one after another
        const char* meanDate; // of stage 1's lateral analysis
        const char* meanEnlargement;
    };
    // The lambdas in cases capture this helper by reference, so it has to stay in scope for as
    // long as they are called, which is until the end of the loop.
    auto lateral = [](TStatistics& g, int member) { return MemberStage(g, member, 1)->Lateral(); };
    // Without A's date the mean moves to 2021-07-02, which is 3835 days after the mean birth date,
    // or ten and a half years instead of ten. A missing date is reported as an error in the
    // summary, while a partly missing enlargement is only a warning.
    const std::vector<Case> cases = {
        {"one date",
         [&](TStatistics& g) { lateral(g, 0)->RemoveChild(lateral(g, 0)->Date()); },
         {"Error: (A1) stage 1 has no Lateral Date", "Error: 1 stage1 stages have no Lateral Date value"},
         "2021-07-02", "10"},
        {"one enlargement",
         [&](TStatistics& g) {
             lateral(g, 1)->Xray()->SetChildText(QStringLiteral("Enlargement"), QString());
             // C is set to 13 so that the result shows who was counted: A's 10 and C's 13 give
             // 11.5, while counting B's empty value as zero would give about 7.7.
             lateral(g, 2)->Xray()->SetChildText(QStringLiteral("Enlargement"), QStringLiteral("13"));
         },
         {"Error: (B2) stage 1 has no Lateral Enlargement", "Warning: 1 stage1 stages have no Lateral Enlargement value"},
         "2020-12-31", "11.5"},
        {"no picture",
         [&](TStatistics& g) { lateral(g, 2)->RemoveChild(lateral(g, 2)->Xray()); },
         {"Error: (C3) stage 1 has no Lateral Enlargement", "Warning: 1 stage1 stages have no Lateral Enlargement value"},
         "2020-12-31", "10"},
        {"every date and enlargement",
         [&](TStatistics& g) {
             // With all three members emptied the messages run member by member, date before
             // enlargement, and the two summaries come last. These carry no count, and the one for
             // the enlargement is now an error instead of a warning.
             for (int k = 0; k < 3; ++k) {
                 lateral(g, k)->Date()->SetText(QString());
                 lateral(g, k)->Xray()->SetChildText(QStringLiteral("Enlargement"), QString());
             }
         },
         {"Error: (A1) stage 1 has no Lateral Date", "Error: (A1) stage 1 has no Lateral Enlargement",
          "Error: (B2) stage 1 has no Lateral Date", "Error: (B2) stage 1 has no Lateral Enlargement",
          "Error: (C3) stage 1 has no Lateral Date", "Error: (C3) stage 1 has no Lateral Enlargement",
          "Error: stage1 stages have no Lateral Date value", "Error: stage1 stages have no Lateral Enlargement value"},
         // Nothing is written: the picture keeps the enlargement a new one gets.
         "", "0"},
    };
    for (const Case& c : cases) {
        TGroup g({"A.k4xd", "B.k4xd", "C.k4xd"}, true, c.prepare);
        const QStringList& e = g.group.Errors;
        // Other messages may stand before the expected ones, so the first is searched for and the
        // rest must follow it without a gap. The assertion below stops the test if it is not
        // found, before the index is used.
        const qsizetype at = e.indexOf(c.messages.front());
        ASSERT_GE(at, 0) << c.name << ": " << qPrintable(e.join(QLatin1Char('\n')));
        EXPECT_EQ(e.mid(at, c.messages.size()), c.messages) << c.name;
        // Each message once: stage 2 of A and B has its date and its enlargement.
        for (const QString& m : c.messages)
            EXPECT_EQ(e.count(m), 1) << c.name << ": " << qPrintable(m);
        EXPECT_FALSE(e.contains(QStringLiteral("Error: (A1) stage 2 has no Lateral Date"))) << c.name;
        const IXMLPointDataPtr mean = g.group.MeanPatient->GetStage(1)->Lateral();
        // The mean needs its picture in every case, even when a member has none or when no
        // enlargement could be averaged.
        ASSERT_TRUE(mean && mean->Xray()) << c.name;
        EXPECT_EQ(mean->ChildText(QStringLiteral("Date")), QLatin1String(c.meanDate)) << c.name;
        EXPECT_EQ(mean->Xray()->ChildText(QStringLiteral("Enlargement")), QLatin1String(c.meanEnlargement)) << c.name;
    }
    // With every member's dates present nothing of the kind is said.
    TGroup whole({"A.k4xd", "B.k4xd", "C.k4xd"}, true);
    // The leading space in " Date" limits the search to the separate word, so a text such as
    // "BirthDate" would not match.
    for (const QString& m : whole.group.Errors)
        EXPECT_FALSE(m.contains(QLatin1String(" Date")) || m.contains(QLatin1String("Enlargement"))) << qPrintable(m);
}
