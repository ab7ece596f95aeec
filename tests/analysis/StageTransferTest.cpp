#include "AnalysisRegistry.h"
#include "Point.h"
#include "Stage.h"

#include <gtest/gtest.h>

#include <QSet>
#include <cmath>
#include <map>

namespace {

// A stage with the landmark sets of the given views, each with empty groups.
struct TStageSets {
    TXMLDocument doc;
    IXMLStagePtr stage;

    explicit TStageSets(const QStringList& views)
    {
        RegisterAnalysisClasses();
        doc.RegisterRootClass("Stage", MakeNode<TXMLStage>);
        QString xml = "<Stage><No>1</No><Type>MA</Type><Regimen>Complete</Regimen>";
        for (const QString& view : views)
            xml += QString("<%1><Points/><CalculatedPoints/></%1>").arg(view);
        doc.LoadFromXML(xml + "</Stage>");
        stage = doc.Root<IXMLStage>();
    }
    IXMLPointDataPtr Set(const QString& view) const { return stage->GetAnalysis(view); }
    // A digitized landmark; a dotted id lands in the nested group, with Z.
    void In(const QString& view, const QString& id, double x, double y, double z = 0)
    {
        const IXMLPointPtr p = Set(view)->Points()->Add3DPoint(id);
        p->SetXY(x, y);
        p->SetZ(z);
    }
    void Update() { stage->Update(nullptr); }
    bool Has(const QString& view, const QString& id) const { return Set(view)->GetPointExists(id); }
    double X(const QString& view, const QString& id) const { return Set(view)->GetPoint(id)->GetX(); }
    double Y(const QString& view, const QString& id) const { return Set(view)->GetPoint(id)->GetY(); }
};

// Every element of a landmark group and its nested groups, as dotted ids.
void CollectIds(const IXMLNodePtr& group, const QString& prefix, QSet<QString>& ids)
{
    for (const IXMLNodePtr& child : group->ChildNodes()) {
        const QString id = prefix + child->GetAttribute("Id");
        if (child->NodeName() == "Point")
            ids.insert(id);
        else
            CollectIds(child, id + ".", ids);
    }
}

QSet<QString> DerivedIds(const IXMLPointDataPtr& set)
{
    QSet<QString> ids;
    if (set->CalculatedPoints())
        CollectIds(set->CalculatedPoints(), QString(), ids);
    return ids;
}

// An upper or lower arch model: incisor at the origin, canines and first molars
// on either side, the midline ref1-ref2 along -y.
void ArchModel(TStageSets& s, const QString& view)
{
    const struct {
        const char* id;
        double x, y;
    } points[] = {
        {"LIM", 0, 0},      {"LCM", 1500, -1000}, {"RCM", -1500, -1000}, {"LMM", 2500, -3000},
        {"RMM", -2500, -3000}, {"l6m", 2300, -2500}, {"l6d", 2500, -3500}, {"r6m", -2300, -2500},
        {"r6d", -2500, -3500}, {"ref1", 0, 0},   {"ref2", 0, -5000},
    };
    for (const auto& p : points)
        s.In(view, p.id, p.x, p.y);
}

} // namespace

// ---- arch blocks -------------------------------------------------------------------

TEST(StageTransfer, UpperArchAloneRunsOnlyItsBlock)
{
    TStageSets s({"Lateral", "UpperArch"});
    ArchModel(s, "UpperArch");
    s.In("Lateral", "isi", 0, 0);
    s.In("Lateral", "msm", -2500, -300);
    s.In("Lateral", "csm", -2600, 200);
    s.In("Lateral", "msp", -3000, 0);
    // Lower landmarks are there but the stage has no lower arch.
    s.In("Lateral", "iii", 100, -200);
    s.In("Lateral", "mim", -2400, -500);
    s.In("Lateral", "cim", -2500, -700);
    s.In("Lateral", "mip", -3000, -500);
    s.Update();

    EXPECT_EQ(DerivedIds(s.Set("UpperArch")), QSet<QString>({"lal6m", "lal6d", "lar6m", "lar6d", "l6mp", "r6mp"}));
    EXPECT_EQ(DerivedIds(s.Set("Lateral")), QSet<QString>({"mspal", "mspapl", "mspa", "mspap"}));
    for (const char* id : {"lal6m", "lal6d", "lar6m", "lar6d", "l6mp", "r6mp"})
        EXPECT_TRUE(s.Has("UpperArch", id)) << id;

    // The incisor moved toward the molar by the arch's molar depth (2500), and the
    // companion 10 mm off it, on the other side than in the lower jaw.
    EXPECT_NEAR(s.X("UpperArch", "l6mp"), 0, 1e-6);
    EXPECT_NEAR(s.Y("UpperArch", "l6mp"), -2500, 1e-6);
    for (const char* id : {"mspal", "mspa"}) {
        EXPECT_NEAR(s.X("Lateral", id), -2500, 1e-6) << id;
        EXPECT_NEAR(s.Y("Lateral", id), 0, 1e-6) << id;
    }
    for (const char* id : {"mspapl", "mspap"}) {
        EXPECT_NEAR(s.X("Lateral", id), -2500, 1e-6) << id;
        EXPECT_NEAR(s.Y("Lateral", id), -1000, 1e-6) << id;
    }
}

TEST(StageTransfer, LowerLeftUsesItsOwnMolarOnlyWhenBothOwnLandmarksExist)
{
    // Without "ciml" the left side is placed from "cim" and "mim" and grown toward "mip".
    const struct {
        bool withCiml;
        double x, y; // expected "mipal"
    } cases[] = {{false, 100 - 2500, -200}, {true, 100, -200 - 2500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.withCiml);
        TStageSets s({"Lateral", "LowerArch"});
        ArchModel(s, "LowerArch");
        s.In("Lateral", "iii", 100, -200);
        s.In("Lateral", "isi", 100, 500);
        s.In("Lateral", "mim", -2400, -500);
        s.In("Lateral", "cim", -2500, -700);
        s.In("Lateral", "mip", -3000, -200);
        s.In("Lateral", "miml", -2200, -600);
        s.In("Lateral", "mipl", 100, -4000);
        if (c.withCiml)
            s.In("Lateral", "ciml", -2300, -800);
        s.Update();
        EXPECT_NEAR(s.X("Lateral", "mipal"), c.x, 1e-6);
        EXPECT_NEAR(s.Y("Lateral", "mipal"), c.y, 1e-6);
        // The right side always grows toward "mip"; its companion stands off the
        // line to "isi", the left one off the line to "iii".
        EXPECT_NEAR(s.X("Lateral", "mipa"), 100 - 2500, 1e-6);
        EXPECT_NEAR(s.Y("Lateral", "mipa"), -200, 1e-6);
        // mipap stands 10 mm to the left of the line mipa-isi, mipapl of mipal-iii.
        const double ux = 100 - s.X("Lateral", "mipa"), uy = 500 - s.Y("Lateral", "mipa");
        const double n = std::hypot(ux, uy);
        EXPECT_NEAR(s.X("Lateral", "mipap"), s.X("Lateral", "mipa") - 1000 * uy / n, 1e-6);
        EXPECT_NEAR(s.Y("Lateral", "mipap"), s.Y("Lateral", "mipa") + 1000 * ux / n, 1e-6);
        EXPECT_EQ(DerivedIds(s.Set("Lateral")), QSet<QString>({"mipal", "mipapl", "mipa", "mipap"}));
        EXPECT_TRUE(s.Has("LowerArch", "lal6m"));
        EXPECT_TRUE(s.Has("LowerArch", "lar6d"));
    }
}

TEST(StageTransfer, NoLateralSetNoTransfer)
{
    TStageSets s({"UpperArch", "LowerArch"});
    ArchModel(s, "UpperArch");
    ArchModel(s, "LowerArch");
    s.Update();
    EXPECT_TRUE(DerivedIds(s.Set("UpperArch")).isEmpty());
    EXPECT_TRUE(DerivedIds(s.Set("LowerArch")).isEmpty());
}

// ---- articulator block -------------------------------------------------------------

namespace {

// The lateral landmarks the articulator block reads.
const struct {
    const char* id;
    double x, y;
} kLateral[] = {
    {"isi", 0, 0},         {"csm", -2000, -300},  {"sdr", -2600, 700},   {"asi", -300, 900},
    {"ss", -200, 2500},    {"sp", -4500, 2200},   {"pm", -2500, 1800},   {"rsm", -2300, -400},
    {"msm", -1900, -350},  {"iii", 100, -300},    {"cim", -1950, -350},  {"idr", -2500, -900},
    {"aii", -200, -1100},  {"pg", -100, -3800},   {"rim", -2300, -450},  {"mim", -1900, -400},
    {"ar", -7000, 900},    {"ara", -7100, 800},   {"cds", -6800, 1500},  {"cd", -6900, 1300},
    {"cdp", -7000, 1200},  {"rls", -6500, -1000}, {"rli", -6400, -2500}, {"go", -6600, -3500},
    {"mlp", -3000, -3900}, {"ag", -5500, -3800},  {"mla", -4000, -3500}, {"gn", -200, -4300},
    {"pgn", 0, -4000},     {"spg", -300, -3300},  {"sm", -350, -2500},   {"sym", -700, -3600},
    {"ma1", -3000, -1500}, {"ma2", -4000, -2000}, {"iip", -300, -1800},  {"iic", -150, -400},
    {"mip", -2200, -1900}, {"oim", -2000, -380},  {"opa", -100, -300},   {"opp", -5000, -500},
    {"pop", -3500, -420},  {"mop", -1000, -330},  {"opc", -2000, -360},  {"cp", -6000, -600},
    {"n", 300, 7000},
};

// The lateral set and an articulator whose jaws stand where the lateral ones do,
// the lower jaw moved by (dx, dy).
struct TArticulatorStage : TStageSets {
    explicit TArticulatorStage(double dx = 0, double dy = 0, const QStringList& without = {})
        : TStageSets({"Lateral", "Articulator"})
    {
        for (const auto& p : kLateral)
            if (!without.contains(p.id))
                In("Lateral", p.id, p.x, p.y);
        for (const char* id : {"isi", "csm", "sdr"})
            In("Articulator", QString("UpperMain.") + id, X0(id), Y0(id), 1000);
        for (const char* id : {"iii", "cim", "idr"})
            In("Articulator", QString("LowerMain.") + id, X0(id) + dx, Y0(id) + dy, 1000);
    }
    static double X0(const QString& id) { return Find(id).x; }
    static double Y0(const QString& id) { return Find(id).y; }
    static const decltype(kLateral[0])& Find(const QString& id)
    {
        for (const auto& p : kLateral)
            if (id == p.id)
                return p;
        throw std::out_of_range("no such landmark");
    }
};

} // namespace

TEST(StageTransfer, LateralJawsGoIntoTheArticulatorAndComeBack)
{
    TArticulatorStage s;
    s.Update();
    // Rows 1 to 10: identical frames copy the landmarks.
    const std::pair<const char*, const char*> copied[] = {
        {"UpperMain.asi", "asi"}, {"UpperMain.ss", "ss"},   {"UpperMain.pm", "pm"},
        {"UpperMain.msm", "msm"}, {"LowerMain.aii", "aii"}, {"LowerMain.pg", "pg"},
        {"LowerMain.rim", "rim"},
    };
    for (auto [target, source] : copied) {
        ASSERT_TRUE(s.Has("Articulator", target)) << target;
        EXPECT_NEAR(s.X("Articulator", target), s.X0(source), 1e-6) << target;
        EXPECT_NEAR(s.Y("Articulator", target), s.Y0(source), 1e-6) << target;
    }
    // Rows 12 to 15: the computed jaws come back where they were.
    for (auto [target, source] : {std::pair{"laisi", "isi"}, {"laasi", "asi"}, {"lasdr", "sdr"}, {"laiii", "iii"},
                                  {"laidr", "idr"}, {"laaii", "aii"}}) {
        ASSERT_TRUE(s.Has("Lateral", target)) << target;
        EXPECT_NEAR(s.X("Lateral", target), s.X0(source), 1e-6) << target;
        EXPECT_NEAR(s.Y("Lateral", target), s.Y0(source), 1e-6) << target;
    }
    // Rows 39 to 41: an unmoved lower jaw leaves the "la" copies in place.
    for (auto [target, source] : {std::pair{"laar", "ar"}, {"lago", "go"}, {"lamop", "mop"}, {"laiip", "iip"}}) {
        ASSERT_TRUE(s.Has("Lateral", target)) << target;
        EXPECT_NEAR(s.X("Lateral", target), s.X0(source), 1e-6) << target;
    }
    // Row 44: "laopa" lies on the occlusal line below "laiic".
    EXPECT_NEAR(s.X("Lateral", "laopa"), s.X0("iic"), 1e-6);
}

TEST(StageTransfer, TheLateralLowerJawFollowsTheArticulatorsLowerIncisor)
{
    const double dx = 400, dy = -150;
    TArticulatorStage s(dx, dy);
    s.Update();
    EXPECT_NEAR(s.X("Lateral", "laiii"), s.X0("iii") + dx, 1e-6);
    EXPECT_NEAR(s.Y("Lateral", "laiii"), s.Y0("iii") + dy, 1e-6);
    EXPECT_NEAR(s.X("Lateral", "tp1"), s.X0("idr") + dx, 1e-6);
    EXPECT_NEAR(s.X("Lateral", "tp2"), s.X0("idr"), 1e-6);
    // Row 41 carries the 25 copied landmarks with the jaw; the rest of row 39 stays.
    for (const char* id : {"ar", "ara", "cds", "cd", "cdp", "rls", "rli", "go", "mlp", "ag", "mla", "gn", "pgn",
                           "pg", "spg", "sm", "sym", "ma1", "ma2", "iip", "iic", "mip", "oim", "pop", "mop"}) {
        const QString la = QString("la") + id;
        EXPECT_NEAR(s.X("Lateral", la), s.X0(id) + dx, 1e-6) << id;
        EXPECT_NEAR(s.Y("Lateral", la), s.Y0(id) + dy, 1e-6) << id;
    }
    // "laopa" is recomputed on the moved occlusal line; "laopc" from "pm".
    EXPECT_NEAR(s.X("Lateral", "laopa"), s.X0("iic") + dx, 1e-6);
    EXPECT_NEAR(s.X("Lateral", "laopc"), s.X0("pm"), 1e-6);
    // Rows 46 to 48: points at fixed fractions of the moved incisor.
    const double ax = s.X("Lateral", "laiii"), ay = s.Y("Lateral", "laiii");
    const double bx = s.X("Lateral", "laaii"), by = s.Y("Lateral", "laaii");
    EXPECT_NEAR(bx, s.X0("aii") + dx, 1e-6);
    const double len = std::hypot(bx - ax, by - ay);
    const double alongX = (bx - ax) / len, alongY = (by - ay) / len;
    for (auto [id, l1, l2] : {std::tuple{"laid", 15.0, 40.0}, {"lacri", -14.0, 41.0}, {"lasyc", -15.0, 83.0}}) {
        const double px = s.X("Lateral", id) - ax, py = s.Y("Lateral", id) - ay;
        EXPECT_NEAR(px * alongX + py * alongY, len * l2 / 93, 0.5) << id;
        EXPECT_NEAR(std::abs(px * alongY - py * alongX), len * std::abs(l1) / 93, 0.5) << id;
    }
}

TEST(StageTransfer, WithoutSdrTheRowsThroughItDoNothing)
{
    // The second frame is turned against the first, so the two frames give different results.
    TArticulatorStage turned;
    turned.In("Articulator", "UpperMain.sdr", -2000, 1500, 1000);
    turned.Update();
    ASSERT_TRUE(turned.Has("Articulator", "UpperMain.asi"));
    EXPECT_GT(std::abs(turned.X("Articulator", "UpperMain.asi") - TArticulatorStage::X0("asi")), 10);

    TArticulatorStage s(0, 0, {"sdr"});
    s.In("Articulator", "UpperMain.sdr", -2000, 1500, 1000);
    s.Update();
    for (const char* id : {"UpperMain.ss", "UpperMain.sp", "UpperMain.pm"})
        EXPECT_FALSE(s.Set("Articulator")->GetCalculatedPoint(id)) << id;
    // Row 1 through "csm" stands.
    EXPECT_NEAR(s.X("Articulator", "UpperMain.asi"), TArticulatorStage::X0("asi"), 1e-6);
    EXPECT_NEAR(s.Y("Articulator", "UpperMain.asi"), TArticulatorStage::Y0("asi"), 1e-6);
    EXPECT_TRUE(s.Has("Lateral", "laisi"));
    EXPECT_FALSE(s.Set("Lateral")->GetCalculatedPoint("lasdr"));
}

TEST(StageTransfer, WithoutIdrTheJawIsCarriedAlongTheCanine)
{
    const double dx = 400, dy = -150;
    TArticulatorStage s(dx, dy, {"idr"});
    s.Update();
    EXPECT_NEAR(s.X("Lateral", "tp2"), s.X0("cim"), 1e-6);
    EXPECT_NEAR(s.Y("Lateral", "tp2"), s.Y0("cim"), 1e-6);
    EXPECT_NEAR(s.X("Lateral", "tp1"), s.X("Lateral", "lacim"), 1e-6);
    EXPECT_NEAR(s.X("Lateral", "lacim"), s.X0("cim") + dx, 1e-6);
    EXPECT_NEAR(s.X("Lateral", "laar"), s.X0("ar") + dx, 1e-6);
}

TEST(StageTransfer, NoArticulatorNoLaLandmarks)
{
    TStageSets s({"Lateral", "LowerArch", "UpperArch"});
    for (const auto& p : kLateral)
        s.In("Lateral", p.id, p.x, p.y);
    ArchModel(s, "LowerArch");
    ArchModel(s, "UpperArch");
    s.Update();
    for (const QString& id : DerivedIds(s.Set("Lateral")))
        EXPECT_FALSE(id.startsWith("la")) << id.toStdString();
    EXPECT_EQ(DerivedIds(s.Set("Lateral")).size(), 8);
}

// A landmark that several rows carry is made where the first row that carries it
// makes it: through the articulator's "UpperMain.ccsm" "laasi" comes before
// "lasdr"; without that frame only the row through "UpperMain.csdr" carries it,
// after "lasdr". Either way it has the value of the last row that carries it.
TEST(StageTransfer, LandmarksAreMadeInTheOrderTheRowsFirstCarryThem)
{
    for (const bool frame : {true, false}) {
        SCOPED_TRACE(frame ? "with UpperMain.csm" : "without UpperMain.csm");
        TArticulatorStage s;
        s.In("Articulator", "UpperMain.sdr", -2000, 1500, 1000);
        if (!frame)
            s.Set("Articulator")->GetPoint("UpperMain.csm")->Clear();
        s.Update();
        QStringList order;
        for (const IXMLNodePtr& child : s.Set("Lateral")->CalculatedPoints()->ChildNodes())
            order << child->GetAttribute("Id");
        ASSERT_TRUE(order.contains("laasi"));
        ASSERT_TRUE(order.contains("lasdr"));
        EXPECT_EQ(order.indexOf("laasi") < order.indexOf("lasdr"), frame);
        // The row through "UpperMain.csdr" carries "UpperMain.casi" back onto "isi"-"sdr".
        const IXMLPointDataPtr art = s.Set("Articulator"), lat = s.Set("Lateral");
        const auto along = [](const IXMLPointDataPtr& set, const QString& p, const QString& base, const QString& dir) {
            const double bx = set->GetPoint(base)->GetX(), by = set->GetPoint(base)->GetY();
            const double dx = set->GetPoint(dir)->GetX() - bx, dy = set->GetPoint(dir)->GetY() - by;
            const double px = set->GetPoint(p)->GetX() - bx, py = set->GetPoint(p)->GetY() - by;
            return std::pair{(px * dx + py * dy) / std::hypot(dx, dy), (py * dx - px * dy) / std::hypot(dx, dy)};
        };
        const auto [a1, c1] = along(art, "UpperMain.casi", "UpperMain.cisi", "UpperMain.csdr");
        const auto [a2, c2] = along(lat, "laasi", "isi", "sdr");
        EXPECT_NEAR(a1, a2, 1);
        EXPECT_NEAR(c1, c2, 1);
    }
}

// Two relocations of one list worked out together end as the two one after
// another leave the set: the second's line read where the first put it, a
// digitized landmark of a listed id read instead of what the first wrote, and a
// missing line leaving its relocation out.
TEST(StageTransfer, TwoRelocationsAtOnceEndAsOneAfterAnother)
{
    struct Case {
        const char* what;
        bool digitized, firstLine, secondLine;
    };
    const Case cases[] = {
        {"both", false, true, true},
        {"a digitized landmark of a listed id", true, true, true},
        {"without the first line", false, false, true},
        {"without the second line", false, true, false},
    };
    const QStringList ids{"p1", "r1", "p2", "r2"};
    const QString isi = "isi", csm = "csm", sdr = "sdr", r1 = "r1", r2 = "r2";
    const TXMLDataSet::TRelokLines first{isi, csm, r1, r2}, second{isi, sdr, r1, r2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TStageSets got({"Lateral"}), want({"Lateral"});
        for (TStageSets* s : {&got, &want}) {
            const IXMLPointDataPtr lat = s->Set("Lateral");
            s->In("Lateral", "isi", 1000, 40);
            if (c.firstLine)
                s->In("Lateral", "csm", 2600, -150);
            if (c.secondLine)
                s->In("Lateral", "sdr", 3100, -60);
            if (c.digitized)
                s->In("Lateral", "p2", 777, 333);
            lat->GetCalculatedPointSafe("p1")->SetXY(1500, 300);
            lat->GetCalculatedPointSafe("r1")->SetXY(900, 20);
            lat->GetCalculatedPointSafe("p2")->SetXY(2100, -400);
            lat->GetCalculatedPointSafe("r2")->SetXY(2400, -90);
        }
        auto& stage = dynamic_cast<TXMLStage&>(*got.stage);
        stage.RelokMXYTwice(got.Set("Lateral"), ids, first, second);
        auto& plain = dynamic_cast<TXMLStage&>(*want.stage);
        plain.RelokMXY(want.Set("Lateral"), ids, isi, csm, r1, r2);
        plain.RelokMXY(want.Set("Lateral"), ids, isi, sdr, r1, r2);
        EXPECT_EQ(got.Set("Lateral")->XML().toStdString(), want.Set("Lateral")->XML().toStdString());
        for (const QString& id : ids) {
            SCOPED_TRACE(id.toStdString());
            EXPECT_EQ(got.Set("Lateral")->GetCalculatedPoint(id)->GetX(),
                      want.Set("Lateral")->GetCalculatedPoint(id)->GetX());
            EXPECT_EQ(got.Set("Lateral")->GetCalculatedPoint(id)->GetY(),
                      want.Set("Lateral")->GetCalculatedPoint(id)->GetY());
        }
    }
}

// Rows 39 to 41 write the carried copies once, where the copy and its carry
// would leave them: doing the three rows again by hand for them, one after
// another, changes nothing. A digitized landmark of a carried id is what row 41
// carries, and the copy of its id takes where the carry puts the digitized one.
TEST(StageTransfer, CopiesOfTheLowerJawAreWhereCopyingAndCarryingLeaveThem)
{
    for (const bool digitized : {false, true}) {
        SCOPED_TRACE(digitized ? "digitized lago" : "no digitized copy");
        TArticulatorStage s(400, -150);
        if (digitized)
            s.In("Lateral", "lago", 123, 456);
        s.Update();
        const IXMLPointDataPtr lat = s.Set("Lateral");
        const QString before = lat->XML();
        std::map<QString, std::pair<double, double>> kept;
        QStringList carried;
        for (const char* id : {"ar", "ara", "cds", "cd", "cdp", "rls", "rli", "go", "mlp", "ag", "mla", "gn", "pgn",
                               "pg", "spg", "sm", "sym", "ma1", "ma2", "iip", "iic", "mip", "oim", "pop", "mop"}) {
            carried << QString("la") + id;
            kept[carried.last()] = {lat->GetCalculatedPoint(carried.last())->GetX(),
                                    lat->GetCalculatedPoint(carried.last())->GetY()};
            lat->AssignPoint(carried.last(), id);
        }
        lat->AssignPoint("tp2", "idr");
        lat->AssignPoint("tp1", "laidr");
        dynamic_cast<TXMLStage&>(*s.stage).RelokMXY(lat, carried, "laiii", "tp1", "iii", "tp2");
        EXPECT_EQ(lat->XML().toStdString(), before.toStdString());
        for (const auto& [id, xy] : kept) {
            SCOPED_TRACE(id.toStdString());
            EXPECT_EQ(lat->GetCalculatedPoint(id)->GetX(), xy.first);
            EXPECT_EQ(lat->GetCalculatedPoint(id)->GetY(), xy.second);
        }
        if (digitized)
            EXPECT_NE(lat->GetCalculatedPoint("lago")->GetX(), s.X0("go") + 400);
    }
}
