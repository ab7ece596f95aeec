#include "RecipeFixture.h"

#include <functional>

namespace {

struct TLandmark {
    const char* Id;
    double X, Y;
};

// A lateral tracing laid out on round numbers: n-spg is the vertical x = 7000,
// so acr-sa is the x axis; the palate sp-pm and the occlusal line pop-cim are
// horizontal; the incisor axes are vertical. "cim" is digitized here, which
// stands in for the lower molar point of the tooth outline (the digitized
// landmark is found first), so that the occlusal block can be followed by hand.
const TLandmark kTracing[] = {
    {"sa", 0, 0},          {"n", 7000, 2000},      {"spg", 7000, -10000}, {"re1", -5000, 5000},
    {"re2", -5000, -5000}, {"cbr1", -3000, 4000},  {"mlp", 10000, -10000}, {"iii", 6000, -5000},
    {"aii", 6000, -14300}, {"isi", 6500, -4000},   {"asi", 6500, -2100},  {"sp", 8000, -2500},
    {"pm", 3000, -2500},   {"fin", 6000, -1000},   {"ss", 7500, -3000},   {"pg", 7500, -13000},
    {"sts", 9000, -3500},  {"sti", 9000, -4500},   {"ma1", 2000, -8000},  {"ma2", 5000, -12000},
    {"cim", 4000, -4500},  {"pop", 8000, -4500},   {"photo.sts", 9100, -3600}, {"photo.sti", 9100, -4600},
};

// Worked out by hand from the construction of each landmark.
const TLandmark kExpected[] = {
    // reference construction: tp1 is the foot of sa on the picture edge x = -5000,
    // tp2 60 mm beyond it through sa; the cranial base offsets are 5 mm square to
    // sa-cbr1 (length 5000, direction (-0.6, 0.8)) and then pulled 5 mm together.
    {"tp1", -5000, 0},
    {"tp2", 6000, 0},
    {"cbr1_r", -2300, 3900},
    {"cbr2_r", 100, 700},
    {"pfh1", 4800, -4800},
    {"pfh2", 8500, -8500},
    {"vgl1", 6000, 10000},
    {"vgl2", 6000, -10000},
    {"acr", 7000, 0},
    // along the incisor axes: iii->aii is (0, -9300), isi->asi (0, 1900)
    {"id", 4500, -9000},
    {"cri", 7400, -9100},
    {"syc", 7500, -13300},
    {"pr", 6190, -3100},
    {"crs", 6810, -3100},
    {"mop", 4000, -4500},
    // occlusal line y = -4500, cranial vertical x axis, ss-pg the line x = 7500
    {"iip", 6000, -4500},
    {"isp", 6500, -4500},
    {"isip", 6500, 0},
    {"prp", 6190, 0},
    {"isf", 7500, -4000},
    {"iie", 7500, -5000},
    {"cp", 7500, -4500},
    {"opp", 7000, -4500},
    {"opc", 3000, -4500},
    {"nlp", 7000, -2500},
    {"mxcr", 4000, -1250},
    // onto n-sa, direction (7000, 2000), |d|^2 = 53e6: isi at t = 37.5/53, ma1 at t = -2/53
    {"uip", 262500.0 / 53, 75000.0 / 53},
    {"map", -14000.0 / 53, -4000.0 / 53},
    {"spp", 8000, 0},
    {"ssp", 7500, 0},
    {"idp", 4500, 0},
    {"spgp", 7000, 0},
    {"stf", 7500, -3500},
    {"stsp", 9000, 0},
    {"stip", 9000, -4500},
    {"sto", 9000, -3750},
    // palate y = -2500: the canal point, its offsets, and the ladder toward pm
    {"taisi", 6500, -2500},
    {"ficp", 6000, -2500},
    {"fipp", 6000, -1000},
    {"finp", 6000, -3000},
    {"ficp1", 6150, -2500},
    {"ficp2", 6000, -2650},
    {"ficp3", 6150, -2650},
    {"ppc1", 5700, -2500},
    {"ppp1", 5700, -1300},
    {"ppn1", 5700, -3000},
    {"ppc2", 5400, -2500},
    {"ppp2", 5400, -1500},
    {"ppn2", 5400, -3000},
    {"ppc9", 3300, -2500},
    // the tenth rung reaches pm; a rung on pm has no direction and stays
    {"ppc10", 3000, -2500},
    {"ppc13", 3000, -2500},
    {"ppp13", 3000, -1500},
    {"ppn13", 3000, -3000},
    {"photo.stf", 7500, -3600},
    {"photo.stsp", 9100, 0},
    {"photo.stip", 9100, -4600},
    {"photo.sto", 9100, -3850},
    {"fps", 7000, -2100},
    {"fpi", 7000, -14300},
    {"fms", 7375, -1750},
    // the lower jaw's base ma1->ma2 (direction (0.6, -0.8)) turned onto sa->cbr1:
    // a half turn about ma1, so p goes to ma1 - p
    {"lj_ma1", 0, 0},
    {"lj_ma2", -3000, 4000},
    {"lj_mlp", -8000, 2000},
    {"lj_id", -2500, 1000},
    {"lj_spg", -5000, 2000},
    {"lj_pg", -5500, 5000},
    {"lj_cp", -5500, -3500},
    {"lj_iii", -4000, -3000},
    {"lj_aii", -4000, 6300},
    {"lj_cri", -5400, 1100},
    {"lj_cim", -2000, -3500},
};

// Results whose inputs the tracing lacks.
const char* const kMissing[] = {
    "arp",    "csc6", "ctc1",  "cfc3",   "pspr",  "pscrs", "iic",   "csm",   "ispi",  "iipl",
    "opa",    "opcl", "iib",   "mip",    "mipl",  "mxrp",  "lie",   "lip",   "stoq",  "mn",
    "taiii",  "iodp", "nl",    "nl0",    "nl1",   "nl1l",  "photo.lie", "photo.colp", "photo.mn",
    "fxs",    "tgo",  "hyp",   "lj_cd",  "lj_omci", "uj_mx1", "uj_isi", "uj_sp",
};

// The tracing turned by angle (radians) about the origin, then moved by (dx, dy).
void Place(TViewSet& s, const TLandmark& p, double dx, double dy, double angle)
{
    const double c = std::cos(angle), si = std::sin(angle);
    s.In(p.Id, c * p.X - si * p.Y + dx, si * p.X + c * p.Y + dy);
}

void Digitize(TViewSet& s, double dx = 0, double dy = 0, double angle = 0)
{
    for (const auto& p : kTracing)
        Place(s, p, dx, dy, angle);
}

} // namespace

TEST(LateralRecipe, HandComputedTracing)
{
    TViewSet s;
    Digitize(s);
    s.Update();
    for (const auto& e : kExpected)
        ExpectAt(s, e.Id, e.X, e.Y);
    for (const char* id : kMissing)
        ExpectUnset(s, id);
}

TEST(LateralRecipe, SecondUpdateChangesNothing)
{
    TViewSet s;
    Digitize(s);
    s.In("osm", 4400, -4000);
    s.In("iic", 7000, -4000);
    s.Update();
    const QByteArray first = s.doc.SaveToXML();
    s.Update();
    EXPECT_EQ(s.doc.SaveToXML(), first);
}

TEST(LateralRecipe, TranslatedInputsTranslateEveryResult)
{
    // Turned a little, so that no line is vertical and the comparison is not
    // blurred by the slope that stands for vertical lines.
    const double dx = 1234, dy = -567, turn = 0.3;
    TViewSet a, b;
    Digitize(a, 0, 0, turn);
    Digitize(b, dx, dy, turn);
    for (auto* s : {&a, &b}) {
        const double ox = s == &b ? dx : 0, oy = s == &b ? dy : 0;
        // pm moved back, so that the palatal ladder stops short of it: a rung
        // that lands on pm within rounding takes its next step in no defined direction.
        for (const TLandmark& p : {TLandmark{"osm", 4400, -4000}, TLandmark{"iic", 7000, -4000},
                                   TLandmark{"pm", -1000, -2500}})
            Place(*s, p, ox, oy, turn);
        s->Update();
    }
    int compared = 0;
    std::function<void(const IXMLNodePtr&, const QString&)> walk = [&](const IXMLNodePtr& group,
                                                                     const QString& prefix) {
        for (const auto& child : group->ChildNodes()) {
            const QString id = prefix + child->GetAttribute("Id");
            if (child->NodeName() == "Points") {
                walk(child, id + ".");
                continue;
            }
            const auto pa = a.Res(id), pb = b.Res(id);
            ASSERT_TRUE(pb) << id.toStdString();
            ASSERT_EQ(pa->GetExists(), pb->GetExists()) << id.toStdString();
            if (!pa->GetExists())
                continue;
            EXPECT_NEAR(pb->GetX(), pa->GetX() + dx, 1e-6) << id.toStdString();
            EXPECT_NEAR(pb->GetY(), pa->GetY() + dy, 1e-6) << id.toStdString();
            ++compared;
        }
    };
    walk(a.set->CalculatedPoints(), "");
    EXPECT_GT(compared, 100);
}

TEST(LateralRecipe, OnlyTheCranialAxis)
{
    TViewSet s;
    s.In("sa", 0, 0);
    s.In("n", 7000, 2000);
    s.In("spg", 7000, -10000);
    s.In("isi", 6500, -4000);
    s.Update();
    ExpectAt(s, "acr", 7000, 0);
    ExpectAt(s, "isip", 6500, 0);
    ExpectUnset(s, "tp1");
    // tp2 stays the copy of sa: its move needs tp1.
    ExpectAt(s, "tp2", 0, 0);
}

namespace {

// A LeFort tracing: palate y = -2500, upper incisor point iic and molar points
// digitized (they stand in for the outline points).
void LeFortTracing(TViewSet& s, double molarX, bool leftMolar)
{
    s.In("sp", 8000, -2500);
    s.In("pm", 3000, -2500);
    s.In("pml", 3000, -2600);
    s.In("iic", 7000, -4000);
    s.In("osm", molarX, -4000);
    if (leftMolar)
        s.In("osml", 4000, -4100);
}

} // namespace

TEST(LateralRecipe, LeFortStartsByTheIncisorToMolarSpan)
{
    struct Case {
        double molarX; // iic is at x = 7000 on the molar's height
        double nl0X;
    };
    // 26 mm or more starts the line 18.5 mm from the molar, less 12 mm.
    const Case cases[] = {{4400, 6250}, {4400.1, 5600.1}, {3000, 4850}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.molarX);
        TViewSet s;
        LeFortTracing(s, c.molarX, false);
        s.Update();
        ExpectAt(s, "nl0", c.nl0X, -4000);
        // 10 mm square to nl0-osm, to the left of the direction toward the molar
        ExpectAt(s, "nl3", c.nl0X, -5000);
        ExpectAt(s, "nl1", c.nl0X, -2500);
        ExpectAt(s, "nl2", c.nl0X, -2500);
        ExpectAt(s, "nl", 8000, -2500);
        // the left half lacks its molar and writes nothing; nl0 keeps the right value
        EXPECT_FALSE(s.Res("nl1l"));
        EXPECT_FALSE(s.Res("nl3l"));
    }
}

TEST(LateralRecipe, LeFortLeftHalf)
{
    TViewSet s;
    LeFortTracing(s, 4400, true);
    s.Update();
    ExpectAt(s, "nl1", 6250, -2500);
    // osml-iic = 3000.33..: 18.5 mm toward iic along (3000, 100)
    const double len = std::hypot(3000.0, 100.0), x = 4000 + 1850 * 3000 / len, y = -4100 + 1850 * 100 / len;
    ExpectAt(s, "nl0", x, y);
    // square to nl0->osml (direction (-3000, -100)/len), 10 mm to its left
    ExpectAt(s, "nl3l", x + 1000 * 100 / len, y - 1000 * 3000 / len);
    ASSERT_TRUE(s.Has("nl1l"));
    EXPECT_NEAR(s.Res("nl1l")->GetY(), -2500 + (s.Res("nl1l")->GetX() - 8000) * 100 / 5000, kNear);
    ExpectAt(s, "nl2l", s.Res("nl1l")->GetX(), s.Res("nl1l")->GetY());
}

TEST(LateralRecipe, LeFortKeptBeforeAndAfterSurgeryAndInSimulations)
{
    struct Case {
        const char* parent;
        const char* stageType;
        bool runs;
    };
    const Case cases[] = {{"Stage", "", true},       {"Stage", "PS", false}, {"Stage", "AS", false},
                          {"Stage", "ps", true},     {"Simulation", "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.parent) + " " + c.stageType);
        TViewSet s("Lateral", c.parent);
        LeFortTracing(s, 4400, true);
        for (const char* id : {"nl", "nl0", "nl1", "nl2", "nl3", "nl1l", "nl2l", "nl3l"})
            s.Calc(id, 1, 2);
        s.Update(c.stageType);
        if (c.runs)
            ExpectAt(s, "nl1", 6250, -2500);
        else
            for (const char* id : {"nl", "nl0", "nl1", "nl2", "nl3", "nl1l", "nl2l", "nl3l"})
                ExpectAt(s, id, 1, 2);
    }
}

TEST(LateralRecipe, PresurgicalIncisorPointsNeedTheirOwnIncisor)
{
    TViewSet s;
    s.In("isi", 6500, -4000);
    s.In("asi", 6500, -2100);
    s.Calc("pspr", 1, 1);
    s.Calc("pscrs", 1, 1);
    s.Update();
    ExpectAt(s, "pr", 6190, -3100);
    ExpectAt(s, "crs", 6810, -3100);
    ExpectUnset(s, "pspr");
    ExpectUnset(s, "pscrs");
    // an earlier presurgical copy of the incisor is read as it stands
    s.Calc("psisi", 6500, -4000);
    s.Calc("psasi", 6500, -2100);
    s.Update();
    ExpectAt(s, "pspr", 6190, -3100);
}

TEST(LateralRecipe, PhotoResultsLiveInTheirOwnGroup)
{
    TViewSet s;
    s.In("sa", 0, 0);
    s.In("n", 7000, 2000);
    s.In("spg", 7000, -10000);
    s.Update();
    // no photo landmarks: no photo group appears
    for (const auto& child : s.set->CalculatedPoints()->ChildNodes())
        EXPECT_NE(child->GetAttribute("Id"), "photo");

    s.In("photo.ns", 100, 200);
    s.In("photo.prn", 300, 400);
    s.Update();
    ExpectAt(s, "photo.mn", 200, 300);
    EXPECT_EQ(s.set->CalculatedPoints()->Child(0)->GetAttribute("Id"), "photo");
    EXPECT_FALSE(s.set->CalculatedPoints()->GetPoint("mn"));

    // results left from an earlier run are emptied, their elements kept
    s.set->DeletePoint("photo.ns");
    s.Update();
    ASSERT_TRUE(s.Res("photo.mn"));
    ExpectUnset(s, "photo.mn");
}

// A stage's "photo.sl" is placed from its own lips as a simulation places its own,
// without lip adjustments; a simulation's set keeps the one its soft-tissue step wrote.
TEST(LateralRecipe, PhotoSlFromTheStagesOwnLips)
{
    const auto lips = [](TViewSet& s) {
        // acr-sa is the x axis; the photo's lip line ls-pgs the vertical x = 10000.
        s.In("sa", 0, 0);
        s.In("n", 7000, 2000);
        s.In("spg", 7000, -10000);
        s.In("photo.sts", 9000, -3500);
        s.In("photo.sti", 9000, -4500);
        s.In("photo.ls", 10000, -3000);
        s.In("photo.lst", 9500, -3400);
        s.In("photo.pgs", 10000, -9000);
    };
    TViewSet stage;
    lips(stage);
    stage.Update();
    // sto (9000, -3750); its foot on ls-pgs (10000, -3750), E = 0.75 x 750, H = (1000 / 3
    // + 500) / 2; the foot 0.5 mm further out, then -1.9 E - 100 toward pgs and
    // -2.4 H - 75 back toward sto.
    ExpectAt(stage, "photo.sto", 9000, -3750);
    ExpectAt(stage, "photo.stoq", 10000, -3750);
    ExpectAt(stage, "photo.sl", 8963.8696, -4918.6970);

    // Without the chin there is nothing to place it from.
    stage.set->DeletePoint("photo.pgs");
    stage.Update();
    EXPECT_FALSE(stage.set->GetPointExists("photo.sl"));

    TViewSet sim("Lateral", "Simulation");
    lips(sim);
    sim.Calc("photo.sl", 1, 2);
    sim.Update();
    ExpectAt(sim, "photo.sl", 1, 2);
}

TEST(LateralRecipe, UpperJawCopiesNeedItsBase)
{
    TViewSet s;
    s.In("sa", 0, 0);
    s.In("cbr1", -3000, 4000);
    s.In("mx1", 2000, -8000);
    s.In("mx2", 5000, -12000);
    s.In("isi", 6500, -4000);
    s.Update();
    ExpectAt(s, "uj_mx1", 0, 0);
    ExpectAt(s, "uj_isi", 2000 - 6500, -8000 + 4000);
    ExpectUnset(s, "uj_asi");
    s.set->DeletePoint("mx2");
    s.Update();
    ExpectUnset(s, "uj_mx1");
    ExpectUnset(s, "uj_isi");
}


TEST(LateralRecipe, ToothPointsFromTheOutlines)
{
    // Each tooth stands on vertical axes 1900 or 2000 long: the outline is scaled
    // by 1.9 or 2, mirrored in x, and turned half round when the axis points down.
    const TLandmark digitized[] = {
        {"isi", 6500, -4000}, {"asi", 6500, -2100},  {"mim", 4000, -5000}, {"rim", 4000, -7000},
        {"miml", 4100, -5100}, {"riml", 4100, -7100}, {"msm", 4000, -4000}, {"rsm", 4000, -2000},
        {"msml", 4100, -3900}, {"rsml", 4100, -1900}, {"csb", 5000, -4000}, {"asb", 5000, -2000},
        {"cib", 5000, -5000}, {"aib", 5000, -7000},
    };
    const TLandmark expected[] = {
        {"iic", 6690, -3050},  {"cim", 4600, -4600},  {"oim", 3400, -4600},  {"csm", 4600, -4500},
        {"osm", 3600, -3000},  {"dsb", 4800, -3800},  {"ciml", 4700, -4700}, {"oiml", 3500, -4700},
        {"csml", 4700, -4400}, {"osml", 3700, -2900}, {"dib", 5200, -5200},  {"mop", 4600, -4600},
        {"mopl", 4700, -4700},
    };
    TTeeth teeth;
    TViewSet s;
    for (const auto& p : digitized)
        s.In(p.Id, p.X, p.Y);
    s.set->Update(teeth.pss, "");
    for (const auto& e : expected)
        ExpectAt(s, e.Id, e.X, e.Y);
}

TEST(LateralRecipe, IncisorPointOnTheLabialFace)
{
    // The lower incisor stands on iii = (0, 0) and aii = (0, -1000), so its outline
    // point (x, y) lies at (x, -y). The line isi-csm, y = -200 + x / 10, first
    // meets the front walk 23, 22, 21 ... on the segment 21-20, from (130, -150)
    // to (140, -250), at s = 37/101 of it.
    struct Case {
        double isiY, csmY;
        double x, y;
    };
    const Case cases[] = {
        {-100, -300, 13500.0 / 101, -18850.0 / 101},
        // crossing the axis above the tooth: the axis point stays
        {100, 300, 0, 200},
    };
    TTeeth teeth;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.isiY);
        TViewSet s;
        s.In("iii", 0, 0);
        s.In("aii", 0, -1000);
        s.In("isi", 1000, c.isiY);
        s.In("csm", -1000, c.csmY);
        s.set->Update(teeth.pss, "");
        ExpectAt(s, "ispi", c.x, c.y);
    }
}

TEST(LateralRecipe, WritesItsLandmarksInItsOrder)
{
    // Every input of the recipe, at scattered places, so that no construction degenerates.
    const char* inputs =
        "sa re1 re2 cbr1 mlp scim scia scip tcsa tcia tcip tcsp fcsa fcia fcip fcsp n spg ar iii aii isi asi "
        "psisi psasi mim rim msm rsm csb asb miml riml msml rsml cib aib pop popl ss pg pm pml sp mx1 mx2 ma1 "
        "ma2 sm li lnt ct ls sts sti sss sms pgs ns prn go pgn iod s iop fin rli gn hy rsm ma1l ma2l cd ara cds "
        "cdp rls ag mla cdl aral cdsl cdpl arl rlsl rlil gol mlpl agl mlal sym omci omdi omcs omds oscs osci "
        "osds osdi iiil aiil mx1l mx2l psnl psnl1 psnl1l oxmi oxni pal pspal psss pssp isil asil "
        "photo.li photo.lnt photo.ct photo.ls photo.sts photo.sti photo.col photo.sss photo.sms photo.pgs "
        "photo.ns photo.prn";
    TViewSet s;
    unsigned seed = 12345;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 8) % 20000) - 10000;
    };
    for (const auto& id : QString(inputs).split(' '))
        s.In(id, next(), next());
    TTeeth teeth;
    s.set->Update(teeth.pss, "");

    QStringList expected;
    const auto add = [&](const char* ids) { expected << QString(ids).split(' '); };
    add("tp1 tp2 cbr1_r cbr2_r pfh1 pfh2 vgl1 vgl2 csc6 ctc1 ctc2 ctc3 ctc4 ctc5 ctc6 ctc7 cfc1 cfc2 cfc3 cfc4 "
        "cfc5 cfc6 cfc7 acr arp id cri syc pr crs pspr pscrs iic cim oim csm osm dsb ciml oiml csml osml dib "
        "mop mopl ispi iip iipl isp isip prp isf iib iie mip mipl msp mspl cp opp opa opc opcl nlp mxrp mxcr "
        "mxp map uip spp ssp idp smp spgp lie lip lse lsp stf stsp stip sto tsp smsp stoq mn taiii tacim "
        "taisi tacsm iodp ficp fipp finp ficp1 ficp2 ficp3");
    for (int k = 1; k <= 13; ++k)
        expected << QString("ppc%1").arg(k) << QString("ppp%1").arg(k) << QString("ppn%1").arg(k);
    add("nl0 nl3 nl1 nl2 nl nl3l nl1l nl2l fxs fxi fps fpi fms tgo hyp");
    const char* lower =
        "ma1 ma2 ma1l ma2l cd ara cds cdp ar rls rli go mlp ag mla cdl aral cdsl cdpl arl rlsl rlil gol mlpl "
        "agl mlal id sm spg pg pgn gn sym syc cri omci omdi omcs omds oscs osci osds osdi opa cp opc iii aii "
        "iiil aiil cib aib dib mim rim cim oim miml riml ciml oiml";
    const char* upper =
        "mx1 mx2 mx1l mx2l sp nl nl1 nl1l psnl psnl1 psnl1l pm nl2 pml nl2l oxmi oxni pal crs pr ss pspal "
        "pscrs pspr psss pssp opa cp opc isi asi isil asil psisi psasi csb asb dsb msm rsm csm osm msml rsml "
        "csml osml";
    for (const auto& id : QString(lower).split(' '))
        expected << "lj_" + id;
    for (const auto& id : QString(upper).split(' '))
        expected << "uj_" + id;

    QStringList written, photo;
    for (const auto& child : s.set->CalculatedPoints()->ChildNodes()) {
        if (child->NodeName() == "Points") {
            EXPECT_EQ(child->GetAttribute("Id"), "photo");
            for (const auto& p : child->ChildNodes())
                photo << p->GetAttribute("Id");
            continue;
        }
        written << child->GetAttribute("Id");
    }
    EXPECT_EQ(written, expected);
    EXPECT_EQ(photo, QString("lie lip lse lsp stf stsp stip sto colp tsp smsp stoq mn sl").split(' '));
    for (const auto& id : expected)
        EXPECT_TRUE(s.Has(id)) << id.toStdString();
}
