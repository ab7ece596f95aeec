#include "ArchChange.h"

#include "SimulationFixture.h"

#include <cmath>

namespace {

// An arch model of the simulation with the given landmarks set (X along the arch).
IXMLPointDataPtr SimArch(TSimulationFixture& f, const QString& name,
                         const std::vector<std::tuple<const char*, double, double>>& points)
{
    IXMLPointDataPtr arch = f.sim->GetAnalysis(name);
    if (!arch) {
        arch = std::dynamic_pointer_cast<IXMLPointData>(f.sim->AddChild(name));
        arch->AddChild("CalculatedPoints");
    }
    for (const auto& [id, x, y] : points)
        arch->GetCalculatedPointSafe(id)->SetXY(x, y);
    return arch;
}

void MarkMissing(TSimulationFixture& f, const char* list, const char* tooth)
{
    f.sim->GetArchChange()->ChildNode(list)->ChildNode(tooth)->SetText("Missing");
}

} // namespace

TEST(ArchChange, DefaultWidthsWithoutArchSets)
{
    TSimulationFixture f;
    const auto C = f.Context();
    const auto upper = f.sim->GetArchChange()->GetUpperExtractions();
    const auto lower = f.sim->GetArchChange()->GetLowerExtractions();
    ASSERT_TRUE(upper && lower);
    const double expectedUpper[6] = {890, 690, 800, 680, 670, 1060};
    const double expectedLower[6] = {550, 600, 700, 690, 720, 1070};
    for (int t = 1; t <= 6; ++t) {
        const QString id = "r" + QString::number(t);
        upper->SetTooth(id, "Missing");
        lower->SetTooth(id, "Missing");
        int count = 0;
        EXPECT_EQ(GetMissingToothWidth(C, count, upper, "UpperArch", id, id + "d", id + "m"), expectedUpper[t - 1]);
        EXPECT_EQ(GetMissingToothWidth(C, count, lower, "LowerArch", id, id + "d", id + "m"), expectedLower[t - 1]);
        EXPECT_EQ(count, 2);
    }
    int count = 0;
    EXPECT_EQ(GetMissingToothWidth(C, count, upper, "UpperArch", "l4", "l4d", "l4m"), 0);
    EXPECT_EQ(count, 0);
    // The predicted segments from the default widths alone.
    const TSegmentWidths s = GetToothWidth(C);
    EXPECT_NEAR(s.Upper, 0.81 * 690 + 698 + 0.54 * 1060 + 0.56 * 600, 1e-9);
    EXPECT_NEAR(s.Lower, 0.71 * 690 + 696 + 0.39 * 1060 + 0.86 * 600, 1e-9);
}

TEST(ArchChange, ExtractionChoicesAndMissingTeeth)
{
    struct Case {
        const char* choice;
        const char* missingLower; // a lower right tooth marked missing, or nullptr
        int lr, ll, ur, ul;
        double lrWidth, urWidth;
    };
    const Case cases[] = {
        {"FourBicuspids", nullptr, 1, 1, 1, 1, 700, 700},
        {"None", nullptr, 0, 0, 0, 0, 0, 0},
        {"LowerBicuspids", nullptr, 1, 1, 0, 0, 700, 0},
        {"UpperBicuspids", nullptr, 0, 0, 1, 1, 0, 700},
        {"None", "r4", 1, 0, 0, 0, 720, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        TSimulationFixture f;
        f.sim->GetArchChange()->SetExtractions(c.choice);
        SimArch(f, "LowerArch", {{"r4d", 0, 0}, {"r4m", 720, 0}});
        if (c.missingLower)
            MarkMissing(f, "LowerExtractions", c.missingLower);
        // Without the lists the choice alone counts.
        if (!c.missingLower) {
            f.sim->GetArchChange()->RemoveChild(f.sim->GetArchChange()->ChildNode("LowerExtractions"));
        }
        const TMissingTeeth m = BuildExtractions(f.Context());
        EXPECT_EQ(m.LowerRightCount, c.lr);
        EXPECT_EQ(m.LowerLeftCount, c.ll);
        EXPECT_EQ(m.UpperRightCount, c.ur);
        EXPECT_EQ(m.UpperLeftCount, c.ul);
        EXPECT_EQ(m.LowerRightWidth, c.lrWidth);
        EXPECT_EQ(m.UpperRightWidth, c.urWidth);
    }
}

TEST(ArchChange, MissingCanineTakesWhatTheSegmentLeaves)
{
    TSimulationFixture f;
    SimArch(f, "UpperArch", {{"l4d", 0, 0}, {"l4m", 700, 0}, {"l5d", 0, 100}, {"l5m", 720, 100}});
    MarkMissing(f, "UpperExtractions", "l3");
    const auto C = f.Context();
    int count = 0;
    const double w = GetMissingToothWidth(C, count, f.sim->GetArchChange()->GetUpperExtractions(), "UpperArch", "l3",
                                          "l3d", "l3m");
    EXPECT_EQ(count, 1);
    EXPECT_NEAR(w, GetToothWidth(C).Upper - 1420, 1e-9);
}

TEST(ArchChange, LateralIncisorFromTheCentralIncisor)
{
    TSimulationFixture f;
    SimArch(f, "LowerArch", {{"l1d", 0, 0}, {"l1m", 550, 0}});
    SimArch(f, "UpperArch", {{"l1d", 0, 0}, {"l1m", 890, 0}, {"l6d", 0, 0}, {"l6m", 1000, 0}});
    const TSegmentWidths s = GetToothWidth(f.Context());
    EXPECT_NEAR(s.Upper, 0.81 * 690 + 698 + 0.54 * 1000 + 0.56 * 600, 1e-9);
    const TArchToothWidths w = GetArchToothWidth(f.Context(), f.sim->LowerArch(),
                                                 {"l5d", "l5m", "l4d", "l4m", "l3d", "l3m", "l2d", "l2m"});
    EXPECT_NEAR(w.W2, 600, 1e-9);
    EXPECT_NEAR(w.W3 + w.W4 + w.W5, s.Lower, 1e-9);
}

TEST(ArchChange, WidthIdsNameEachSidesTeethFiveToTwo)
{
    for (const char side : {'l', 'r', 'x', 'l'}) {
        QStringList expected;
        for (const char* id : {"5d", "5m", "4d", "4m", "3d", "3m", "2d", "2m"})
            expected << QLatin1Char(side) + QString::fromLatin1(id);
        EXPECT_EQ(ArchToothWidthIds(QLatin1Char(side)), expected);
    }
}

namespace {

// A small lateral set: an occlusal line along y = 0 with the lower incisor above it and
// both molars on it, and the reference equal to the simulation.
void OcclusalLateral(TSimulationFixture& f, bool leftMolars)
{
    const std::vector<std::tuple<const char*, double, double>> points = {
        {"cp", 0, 0},     {"cim", -3000, 0}, {"pop", -4000, 0}, {"opc", 2000, 0},  {"opa", 4000, 0},
        {"iii", 0, 100},  {"iip", 0, 0},     {"aii", 300, -2000}, {"iic", 50, 150}, {"asi", 400, 2200},
        {"isi", 100, 200}, {"isp", 100, 0},  {"mip", -2500, 0}, {"mim", -2600, 50}, {"rim", -2700, -1500},
        {"oim", -3100, 0}, {"msp", -2300, 0}, {"msm", -2400, 50}, {"rsm", -2500, 1500}, {"csm", -2800, 0},
        {"osm", -2900, 0}};
    for (const auto& [id, x, y] : points)
        f.In(id, x, y);
    if (leftMolars)
        for (const auto& [id, x, y] : points) {
            const QString s(id);
            if (s.startsWith("mi") || s.startsWith("ri") || s.startsWith("oi") || s.startsWith("ms")
                || s.startsWith("rs") || s.startsWith("cs") || s.startsWith("os"))
                f.In(s + "l", x, y);
        }
    f.In("ciml", -3000, 0);
}

} // namespace

TEST(ArchChange, NoChangeOnlySetsTheIncisorOnTheOcclusalLine)
{
    TSimulationFixture f;
    OcclusalLateral(f, true);
    f.sim->GetGeneralData()->SetCompensPrinciple("NoChange");
    f.sim->GetGeneralData()->SetPeriod(6);
    f.sim->CopyReferencePointSet(f.Ref());
    auto C = f.Context();
    SimulateArchChange(C);
    // Onto "iip" at (0, 0), then 1.6 mm perpendicular to the occlusal line.
    const IXMLPointPtr iii = f.Sim()->GetPoint("iii");
    EXPECT_NEAR(iii->GetX(), 0, 1e-6);
    EXPECT_NEAR(std::abs(iii->GetY()), 160, 1e-6);
    ExpectAt(f.Sim(), "iip", 0, 0);
    // The upper incisor keeps contact with the lower one.
    ExpectAt(f.Sim(), "iic", iii->GetX(), iii->GetY());
    EXPECT_EQ(C.ArchesExpansion, 0);
}
