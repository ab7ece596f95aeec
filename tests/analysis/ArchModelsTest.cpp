#include "ArchModels.h"

#include "ArchModelFixture.h"
#include "ArticulatorFollowUp.h"
#include "SimulationFixture.h"

namespace {

IXMLPointDataPtr SimArch(TSimulationFixture& f, const QString& name)
{
    f.sim->CopyReferencePointSet(AddSymmetricArch(f.stage, name));
    return f.sim->GetAnalysis(name);
}

// Every placed tooth landmark lies on the arch form through the (widened) arch points.
void ExpectOnArchForm(const IXMLPointDataPtr& arch, QChar side, double cx, double cy, double mx, double my)
{
    const double s = -arch->GetPoint("LIM")->GetY();
    double a = 0, b = 0;
    FitCatenary(cx, cy + s, mx, my + s, a, b);
    for (int t = 1; t <= 6; ++t)
        for (char end : {'m', 'd'}) {
            const QString id = side + QString::number(t) + end;
            SCOPED_TRACE(id.toStdString());
            const IXMLPointPtr p = arch->GetPoint(id);
            ASSERT_TRUE(p && p->GetExists());
            EXPECT_NEAR(p->GetY(), -CatenaryY(a, b, p->GetX()) - s, 0.01);
        }
}

} // namespace

TEST(ArchModels, SymmetricArchIsSetAlongItsArchForm)
{
    TSimulationFixture f;
    const auto arch = SimArch(f, "UpperArch");
    const auto ref = f.stage->UpperArch();
    auto C = f.Context();
    UpdateUpperArchModel(C);
    ExpectAt(arch, "l1m", 0, 0);
    ExpectAt(arch, "r1m", 0, 0);
    ExpectOnArchForm(arch, 'l', 1100, -500, 2500, -2200);
    ExpectOnArchForm(arch, 'r', -1100, -500, -2500, -2200);
    // Widths kept: the first and last tooth measured in the reference.
    EXPECT_NEAR(arch->GetLength("l1m", "l1d"), ref->GetLength("l1m", "l1d"), 0.01);
    EXPECT_NEAR(arch->GetLength("r6m", "r6d"), ref->GetLength("r6m", "r6d"), 0.01);
    EXPECT_NEAR(arch->GetLength("l4m", "l4d"), ref->GetLength("l4m", "l4d"), 0.01);
    // The carried canine landmark follows its tooth; the arch points end on the teeth.
    EXPECT_TRUE(arch->GetPointExists("L3C"));
    ExpectAt(arch, "LMM", arch->GetPoint("l6m")->GetX(), arch->GetPoint("l6m")->GetY());
    ExpectAt(arch, "RCM", arch->GetPoint("r3m")->GetX(), arch->GetPoint("r3m")->GetY());
}

TEST(ArchModels, TransverseStimulationAndExpansionWidenTheArch)
{
    struct Case {
        const char* arch;
        double T, E;
        double canine, molar; // outward move of each side, world units
    };
    const Case cases[] = {
        {"UpperArch", 4, 0, 132, 200},
        {"UpperArch", 0, 2, 100, 100},
        {"LowerArch", 4, 0, 0, 0},
        {"LowerArch", 0, 2, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arch) + " T " + std::to_string(c.T) + " E " + std::to_string(c.E));
        TSimulationFixture f;
        const auto arch = SimArch(f, c.arch);
        f.sim->GetOrthopaedics()->SetMaxTransStim(c.T);
        auto C = f.Context();
        C.ArchesExpansion = c.E;
        const double left = QString(c.arch) == "UpperArch" ? 1 : -1;
        if (left > 0)
            UpdateUpperArchModel(C);
        else
            UpdateLowerArchModel(C);
        ExpectOnArchForm(arch, 'l', left * (1100 + c.canine), -500, left * (2500 + c.molar), -2200);
        ExpectOnArchForm(arch, 'r', -left * (1100 + c.canine), -500, -left * (2500 + c.molar), -2200);
    }
}

TEST(ArchModels, MissingPremolarIsPlacedWithNoWidthAndRemoved)
{
    TSimulationFixture f;
    const auto arch = SimArch(f, "UpperArch");
    f.sim->GetArchChange()->GetUpperExtractions()->SetTooth("r5", "Missing");
    auto C = f.Context();
    EXPECT_EQ(GetToothStatus(C, "r5", arch), "Missing");
    EXPECT_EQ(GetToothStatus(C, "r4", arch), "Erupted");
    EXPECT_EQ(GetToothStatus(C, "r5", f.stage->UpperArch()), "Missing");
    EXPECT_EQ(GetArchToothWidthsWithMissing(C, arch, 'r').W5, 0);
    UpdateUpperArchModel(C);
    EXPECT_FALSE(arch->GetHasPoint("r5m"));
    EXPECT_FALSE(arch->GetHasPoint("r5d"));
    // The molar starts where the premolar would have.
    ExpectAt(arch, "r6m", arch->GetPoint("r4d")->GetX(), arch->GetPoint("r4d")->GetY());
    EXPECT_TRUE(arch->GetPointExists("l5m"));
}

TEST(ArchModels, EachSideFollowsItsOwnToothStatuses)
{
    TSimulationFixture f;
    const auto arch = SimArch(f, "UpperArch");
    const auto ref = f.stage->UpperArch();
    const auto extractions = f.sim->GetArchChange()->GetUpperExtractions();
    extractions->SetTooth("l4", "Extracted");
    extractions->SetTooth("r3", "Missing");
    // A status written beneath the layer is the one the placement reads.
    extractions->Node().child("r3").text().set("Extracted");
    auto C = f.Context();
    UpdateUpperArchModel(C);
    // Extracted teeth keep their width for the teeth behind them, then go.
    EXPECT_FALSE(arch->GetHasPoint("l4m"));
    EXPECT_FALSE(arch->GetHasPoint("l4d"));
    EXPECT_FALSE(arch->GetHasPoint("r3m"));
    EXPECT_FALSE(arch->GetHasPoint("r3d"));
    EXPECT_TRUE(arch->GetPointExists("r4m"));
    EXPECT_TRUE(arch->GetPointExists("l3m"));
    EXPECT_NEAR(arch->GetLength("l3d", "l5m"), ref->GetLength("l4m", "l4d"), 0.01);
    EXPECT_NEAR(arch->GetLength("r2d", "r4m"), ref->GetLength("r3m", "r3d"), 0.01);
}

TEST(ArchModels, ModelWithoutArchPointsIsLeftAsCopied)
{
    TSimulationFixture f;
    const auto arch = SimArch(f, "LowerArch");
    arch->ClearCalculationPoint("RMM");
    const double x = arch->GetPoint("l3m")->GetX();
    auto C = f.Context();
    C.ArchesExpansion = 2;
    UpdateLowerArchModel(C);
    EXPECT_EQ(arch->GetPoint("l3m")->GetX(), x);
    EXPECT_EQ(arch->GetPoint("LCM")->GetX(), -1100);
}

TEST(ArchModels, UpperShadowMolarFromTheRightLateralMolarWithoutTheLeft)
{
    TSimulationFixture f;
    SimArch(f, "UpperArch");
    f.In("isi", 6000, -5000);
    f.In("msm", 3000, -5200);
    f.In("csm", 2500, -5200);
    f.sim->CopyReferencePointSet(f.Ref());
    auto C = f.Context();
    PlaceUpperShadowMolars(C);
    const auto arch = f.sim->UpperArch();
    ASSERT_TRUE(arch->GetPointExists("lal6m") && arch->GetPointExists("lar6m"));
    // Both sides from the same lateral molar: mirror images.
    EXPECT_NEAR(arch->GetPoint("lal6m")->GetX(), -arch->GetPoint("lar6m")->GetX(), 1e-6);
    EXPECT_NEAR(arch->GetPoint("lal6m")->GetY(), arch->GetPoint("lar6m")->GetY(), 1e-6);
}

TEST(ArticulatorFollowUp, FrameHeightsByArticulatorType)
{
    for (const auto& [type, height] : {std::pair<const char*, double>{"SAMII", 9200}, {"Other", 10700}}) {
        SCOPED_TRACE(type);
        TSimulationFixture f;
        f.sim->CopyReferencePointSet(f.Ref());
        auto art = std::dynamic_pointer_cast<IXMLArticulatorData>(f.sim->AddChild("Articulator"));
        ASSERT_TRUE(art);
        art->SetArticulatorType(type);
        auto C = f.Context();
        UpdateArticulatorFromLateral(C);
        ExpectAt(art, "Frame.p4", 0, height);
        ExpectAt(art, "Frame.p5", 12300, height);
        ExpectAt(art, "Frame.p6", 12300, 0);
    }
}

TEST(ArticulatorFollowUp, PlannedPositionsFollowTheSimulatedJaws)
{
    TSimulationFixture f;
    // The simulated upper incisor and "sdr" are 100 units to the right of the plan.
    f.In("isi", 1100, 0);
    f.In("sdr", 3100, 0);
    f.In("iii", 1000, -500);
    f.Calc("laisi2", 1000, 0);
    f.Calc("lasdr2", 3000, 0);
    f.Calc("laiii2", 900, -500);
    f.sim->CopyReferencePointSet(f.Ref());
    auto art = std::dynamic_pointer_cast<IXMLArticulatorData>(f.sim->AddChild("Articulator"));
    art->AddChild("CalculatedPoints");
    art->GetCalculatedPointSafe("UpperMain2.cisi")->SetXY(0, 5000);
    art->GetCalculatedPointSafe("UpperMain2.csdr")->SetXY(0, 7000);
    auto C = f.Context();
    UpdateArticulatorFromLateral(C);
    const auto lat = f.Sim();
    ExpectAt(lat, "larisi", 1000, 0);
    ExpectAt(lat, "laisi2", 1100, 0);
    ExpectAt(lat, "laiii2", 1000, -500);
    // Written back turned by 90 degrees onto the articulator's incisor-"sdr" line.
    ExpectAt(art, "LowerMain2.ciii", 500, 5000);
    ExpectAt(art, "UpperMain2.cisi", 0, 5100);
}

namespace {

// A simulation ready for the write-back: the simulated lateral jaws, their
// planned copies (the molar "lacsm2" among them when molar) and the
// articulator's planned upper incisor, molar and "sdr" (unless without "sdr").
struct TWriteBack {
    TSimulationFixture f;
    IXMLArticulatorDataPtr art;
    TWriteBack(bool molar, bool sdr2, bool csdr)
    {
        f.In("isi", 1100, 40);
        f.In("sdr", 3100, -60);
        f.In("csm", 2600, -150);
        f.Calc("laisi2", 1000, 0);
        if (sdr2)
            f.Calc("lasdr2", 3000, 10);
        if (molar)
            f.Calc("lacsm2", 2500, -120);
        f.Calc("laiii2", 900, -500);
        f.Calc("lapm2", 2000, 700);
        f.sim->CopyReferencePointSet(f.Ref());
        art = std::dynamic_pointer_cast<IXMLArticulatorData>(f.sim->AddChild("Articulator"));
        art->AddChild("CalculatedPoints");
        art->GetCalculatedPointSafe("UpperMain2.cisi")->SetXY(0, 5000);
        art->GetCalculatedPointSafe("UpperMain2.ccsm")->SetXY(-300, 6500);
        if (csdr)
            art->GetCalculatedPointSafe("UpperMain2.csdr")->SetXY(40, 7000);
    }
    // UpdateArticulatorFromLateral as its relocations one after another, for the
    // landmarks set up here, in the order its write-backs take them.
    void StepByStep()
    {
        const IXMLPointDataPtr lat = f.Sim();
        lat->AssignPoint("larisi", "laisi2");
        lat->AssignPoint("larsdr", "lasdr2");
        lat->AssignPoint("larcsm", "lacsm2");
        const QStringList planned{"lapm2", "laiii2", "laisi2", "lasdr2", "lacsm2"};
        const QStringList results{"UpperMain2.cpm", "LowerMain2.ciii", "UpperMain2.cisi", "UpperMain2.csdr",
                                  "UpperMain2.ccsm"};
        const bool molar = lat->GetPointExists("lacsm2");
        if (molar)
            f.sim->RelokMXY(lat, planned, "isi", "csm", "laisi2", "lacsm2");
        f.sim->RelokMXY(lat, planned, "isi", "sdr", "laisi2", "lasdr2");
        if (molar)
            f.sim->RelokMCrossXY(art, results, "UpperMain2.cisi", "UpperMain2.ccsm", lat, planned, "larisi", "larcsm");
        f.sim->RelokMCrossXY(art, results, "UpperMain2.cisi", "UpperMain2.csdr", lat, planned, "larisi", "larsdr");
        art->GetCalculatedPointSafe("Frame.p4")->SetXY(0, 10700);
        art->GetCalculatedPointSafe("Frame.p5")->SetXY(12300, 10700);
        art->GetCalculatedPointSafe("Frame.p6")->SetXY(12300, 0);
    }
};

} // namespace

// The write-back along the molar leaves of its landmarks only what the write-back
// along "sdr" reads and does not write over; the articulator ends as the two
// relocations one after another leave it, texts, elements and values alike.
TEST(ArticulatorFollowUp, WriteBackEndsAsItsRelocationsOneAfterAnother)
{
    struct Case {
        const char* what;
        bool molar, sdr2, csdr;
    };
    const Case cases[] = {
        {"both write-backs", true, true, true},
        {"without molar", false, true, true},
        {"the second without its line", true, false, true},
        {"the second's base made by the first", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TWriteBack got(c.molar, c.sdr2, c.csdr), want(c.molar, c.sdr2, c.csdr);
        auto C = got.f.Context();
        UpdateArticulatorFromLateral(C);
        want.StepByStep();
        EXPECT_EQ(got.art->XML().toStdString(), want.art->XML().toStdString());
        EXPECT_EQ(got.f.Sim()->XML().toStdString(), want.f.Sim()->XML().toStdString());
        for (const char* id : {"UpperMain2.cpm", "LowerMain2.ciii", "UpperMain2.cisi", "UpperMain2.csdr"}) {
            SCOPED_TRACE(id);
            const auto g = got.art->GetCalculatedPoint(id), w = want.art->GetCalculatedPoint(id);
            ASSERT_TRUE(g && w);
            EXPECT_EQ(g->GetX(), w->GetX());
            EXPECT_EQ(g->GetY(), w->GetY());
        }
    }
}

TEST(ArticulatorFollowUp, PresurgicalCopiesRelocatedOnlyWithoutArticulator)
{
    for (bool articulator : {false, true}) {
        SCOPED_TRACE(articulator);
        TSimulationFixture f;
        f.sim->SetChildText("TreatmentScenario", "Ortho+Surgical");
        f.In("isi", 100, 100);
        f.In("sp", 200, 300);
        f.Calc("nl1", 0, 0);
        f.Calc("oxni", 1000, 0);
        f.Calc("nl2", 0, 50);
        f.Calc("oxmi", 1000, 50);
        f.sim->CopyReferencePointSet(f.Ref());
        if (articulator)
            f.sim->AddChild("Articulator");
        auto C = f.Context();
        StorePresurgicalPoints(C);
        const double dy = articulator ? 0 : 50;
        ExpectAt(f.Sim(), "psisi", 100, 100 + dy);
        ExpectAt(f.Sim(), "pssp", 200, 300 + dy);
        EXPECT_FALSE(f.Sim()->GetPointExists("psasi"));
    }
}
