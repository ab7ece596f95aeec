#include "KalvoErrors.h"
#include "MathLib.h"
#include "RecipeFixture.h"

namespace {

struct TArticulatorSet : TViewSet {
    explicit TArticulatorSet(const QString& parent = "Stage") : TViewSet("Articulator", parent) {}
    TXMLArticulatorData& Art() const { return *Articulator(); }
};

} // namespace

TEST(ArticulatorRecipe, FrameHeightByType)
{
    struct Case {
        const char* type;
        double height;
    };
    const Case cases[] = {{"SAMII", 9200}, {"samii", 10700}, {"", 10700}, {"Other", 10700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        TArticulatorSet s;
        s.Art().SetArticulatorType(c.type);
        s.Art().SetPinHeight(0);
        s.Update();
        ExpectAt3(s, "Frame.p0", 0, 0, 0);
        ExpectAt3(s, "Frame.p2", 12300, -1400, 0);
        ExpectAt3(s, "Frame.p4", 0, c.height, 0);
        ExpectAt3(s, "Frame.p5", 12300, c.height, 0);
        ExpectAt3(s, "Frame.p10", -3500, c.height, 0);
    }
}

TEST(ArticulatorRecipe, PinHeightTurnsTheLowerGroupsAboutTheHinge)
{
    struct Case {
        double pin;
        double angle; // degrees
    };
    // 123 mm over the 123 mm from the hinge to the pin: 45 degrees
    const Case cases[] = {{0, 0}, {123, 45}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pin);
        TArticulatorSet s;
        s.Art().SetPinHeight(c.pin);
        s.In3("LowerMain.iii", 1000, 0, 500);
        s.In3("UpperMain.isi", 1000, 0, 500);
        s.Update();
        const double a = DegToRad(c.angle);
        ExpectAt3(s, "LowerMain.ciii", 1000 * std::cos(a), 1000 * std::sin(a), 500);
        // the upper jaw stays where it is
        ExpectAt3(s, "UpperMain.cisi", 1000, 0, 500);
        ExpectAt3(s, "Frame.p6", 12300 * std::cos(a), 12300 * std::sin(a), 0);
    }
}

TEST(ArticulatorRecipe, ComputedCopiesTakeTheirDepthFromTheirTooth)
{
    TArticulatorSet s;
    s.Art().SetPinHeight(0);
    s.In3("LowerMain.iii", 9000, 100, 0);
    s.In("LowerMain.aii", 8000, -1000);
    s.In3("LowerMain.idr", 3000, 0, 2500);
    s.In("LowerMain.mim", 3500, 0);
    s.In("LowerMain.pg", 8500, -2100);
    s.Update();
    ExpectAt3(s, "LowerMain.caii", 8000, -1000, 0);
    // without a 3-D molar point the molar copies take the depth of idr
    ExpectAt3(s, "LowerMain.cmim", 3500, 0, 2500);
    EXPECT_FALSE(s.Res("LowerMain.ccim"));
    // fossa point: 6 mm out from idr and 0.8 * (pg - iii) = -1760 in Y
    ExpectAt3(s, "LowerMain.cfgo", 3000, -1760, 3100);
    ExpectUnset(s, "LowerMain.cfgol");
}

// The fossa copy is moved where the moves find it: a digitized landmark of its
// id, when one is set, takes the moves, and the copy stays on its tooth point.
TEST(ArticulatorRecipe, FossaMovesGoToADigitizedLandmarkOfTheSameId)
{
    for (const bool digitized : {false, true}) {
        SCOPED_TRACE(digitized ? "digitized cfgo" : "no digitized cfgo");
        TArticulatorSet s;
        s.Art().SetPinHeight(0);
        s.In3("LowerMain.iii", 9000, 100, 0);
        s.In3("LowerMain.idr", 3000, 0, 2500);
        s.In("LowerMain.pg", 8500, -2100);
        if (digitized)
            s.In3("LowerMain.cfgo", 100, 200, 300);
        s.Update();
        if (digitized) {
            ExpectAt3(s, "LowerMain.cfgo", 3000, 0, 2500);
            const auto p = s.set->Points()->GetPoint("LowerMain.cfgo");
            EXPECT_NEAR(p->GetY(), 200 - 1760, kNear);
            EXPECT_NEAR(p->GetZ(), 300 + 600, kNear);
        } else {
            ExpectAt3(s, "LowerMain.cfgo", 3000, -1760, 3100);
        }
    }
}

TEST(ArticulatorRecipe, SplintPointsAimTheMaxillaryCut)
{
    struct Case {
        bool splint;
        double cxciY; // after its last move
        double cxdiZ;
    };
    // With the splint: csdr (3000, 0) moved 8 mm toward ccsp (8000, 0), the back
    // cut point 30 mm below it, then 3 mm toward it. Without it ctp is cisi,
    // off that line, and the front point takes 0.75 of csdr's depth.
    const Case cases[] = {{true, -300, 300}, {false, 0, 0.75 * 2500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.splint);
        TArticulatorSet s;
        s.Art().SetPinHeight(0);
        s.In3("UpperMain.isi", 10000, 1000, 0);
        s.In3("UpperMain.sdr", 3000, 0, 2500);
        if (c.splint) {
            s.In3("UpperSplit.csp", 8000, 0, 100);
            s.In3("UpperSplit.csc", 9000, 100, 300);
        }
        s.Update();
        ASSERT_TRUE(s.Has("UpperMain.cxci"));
        if (c.splint) {
            ExpectAt3(s, "UpperMain.cxci", 3800, c.cxciY, 2500);
            ExpectAt3(s, "UpperMain.cxcs", 3800, -3000, 2500);
        } else {
            EXPECT_NE(s.Res("UpperMain.cxci")->GetY(), -300);
        }
        EXPECT_NEAR(s.Res("UpperMain.cxdi")->GetZ(), c.cxdiZ, kNear);
    }
}

TEST(ArticulatorRecipe, SeedingKeepsPlannedLandmarksThatAreSet)
{
    TArticulatorSet s;
    s.Art().SetPinHeight(0);
    s.In3("LowerMain.iii", 9000, 100, 0);
    s.In3("LowerMain.idr", 3000, 0, 2500);
    s.In3("LowerMain.idrl", 3000, 0, -2500);
    s.In3("UpperMain2.isi", 9000, 300, 0);
    s.In3("UpperMain2.sdr", 3000, 200, 2500);
    s.In3("UpperMain2.sdrl", 3000, 200, -2500);
    s.In3("LowerMain2.iii", 1, 2, 3);
    s.set->Points()->Add3DPoint("LowerMain2.idr");
    s.Update();
    const auto p = s.set->GetPoint("LowerMain2.iii");
    EXPECT_EQ(p->GetX(), 1);
    EXPECT_EQ(p->GetZ(), 3);
    const auto q = s.set->GetPoint("LowerMain2.idr");
    EXPECT_EQ(q->GetX(), 3000);
    EXPECT_EQ(q->GetZ(), 2500);
    // no element for idrl in the planned group: nothing is created for it
    EXPECT_FALSE(s.set->Points()->GetPoint("LowerMain2.idrl"));
    ExpectAt3(s, "LowerMain2.cidr", 3000, 0, 2500);
}

TEST(ArticulatorRecipe, FrontViewCopiesFollowOneUpdateLate)
{
    TArticulatorSet s;
    s.Art().SetPinHeight(0);
    s.In3("LowerMain.iii", 1000, 200, 4000);
    s.Update();
    EXPECT_FALSE(s.Res("LowerMain.ciiifv"));
    s.Update();
    ExpectAt(s, "LowerMain.ciiifv", 500, 200);
    s.set->GetPoint("LowerMain.iii")->SetY(300);
    s.Update();
    ExpectAt(s, "LowerMain.ciiifv", 500, 200);
    s.Update();
    ExpectAt(s, "LowerMain.ciiifv", 500, 300);
}

TEST(ArticulatorRecipe, ReferenceCopiesOnlyAtRest)
{
    struct Case {
        const char* parent;
        bool midline; // MidlineShift 1 instead of no settings
        bool refreshed;
    };
    const Case cases[] = {{"Stage", false, true}, {"Stage", true, false}, {"Simulation", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.parent) + (c.midline ? " shifted" : ""));
        TArticulatorSet s(c.parent);
        if (c.midline)
            s.Art().SetMidlineShift(1);
        s.Calc3("UpperMain.cftu", 100, 200, 4000);
        s.Calc3("UpperMain.cxcs", 1, 2, 3);
        s.Calc3("UpperMain.cxcr", 9, 9, 9);
        s.Calc("UpperMain.csdrfvpr", 9, 9);
        s.Update();
        if (c.refreshed) {
            // the copies as they stood before the run
            ExpectAt(s, "UpperMain.csdrfvpr", 500, 200);
            ExpectAt3(s, "UpperMain.cxcr", 1, 2, 3);
        } else {
            ExpectAt(s, "UpperMain.csdrfvpr", 9, 9);
            ExpectAt3(s, "UpperMain.cxcr", 9, 9, 9);
        }
        ExpectAt(s, "UpperMain.csdrfvp", 500, 200);
    }
}

TEST(ArticulatorRecipe, SettingsAtRestReadLeniently)
{
    TArticulatorSet s;
    s.Art().SetMidlineShift(0);
    s.set->SetChildText("VerticalShift", "x", true);
    s.Calc3("UpperMain.cxcs", 1, 2, 3);
    s.Update();
    ExpectAt3(s, "UpperMain.cxcr", 1, 2, 3);

    s.set->SetChildText("HorizRotIncCen", "x", true);
    EXPECT_THROW(s.Update(), EConvertError);
}

namespace {

void PlannedJaws(TArticulatorSet& s)
{
    s.Art().SetPinHeight(0);
    s.In3("LowerMain2.iii", 1000, 0, 100);
    s.In3("UpperMain2.isi", 2000, 500, 0);
    s.In3("UpperMain2.sdr", 0, 500, 2500);
    s.In3("UpperMain2.sdrl", 0, 500, -2500);
}

} // namespace

TEST(ArticulatorRecipe, MidlineShiftMovesEveryPlannedLandmark)
{
    TArticulatorSet s;
    PlannedJaws(s);
    s.Art().SetMidlineShift(2);
    s.Update();
    ExpectAt3(s, "LowerMain2.ciii", 1000, 0, 300);
    ExpectAt3(s, "UpperMain2.cisi", 2000, 500, 200);
    ExpectAt3(s, "UpperMain2.csdr", 0, 500, 2700);
}

TEST(ArticulatorRecipe, TurnsAboutTheUpperIncisor)
{
    struct Case {
        const char* setting;
        double value;
    };
    const Case cases[] = {{"HorizRotIncCen", 10}, {"VertRotIncCen", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        TArticulatorSet s;
        PlannedJaws(s);
        s.set->SetChildText(c.setting, "10", true);
        s.Update();
        // LowerMain2.ciii relative to UpperMain2.cisi: (-1000, -500, 100), turned by -10 degrees
        const double a = DegToRad(-c.value), co = std::cos(a), si = std::sin(a);
        if (QString(c.setting) == "HorizRotIncCen")
            ExpectAt3(s, "LowerMain2.ciii", 2000 + co * -1000 - si * 100, 0, si * -1000 + co * 100);
        else
            ExpectAt3(s, "LowerMain2.ciii", 1000, 500 + co * -500 - si * 100, si * -500 + co * 100);
        ExpectAt3(s, "UpperMain2.cisi", 2000, 500, 0);
    }
}

TEST(ArticulatorRecipe, RepeatedUpdatesSettle)
{
    TArticulatorSet s;
    PlannedJaws(s);
    s.In3("LowerMain.iii", 9000, 100, 0);
    s.In3("LowerMain.idr", 3000, 0, 2500);
    s.In3("LowerMain.idrl", 3000, 0, -2500);
    s.In3("UpperMain.isi", 9500, 300, 0);
    s.In3("UpperMain.sdr", 3000, 200, 2500);
    s.In3("UpperMain.sdrl", 3000, 200, -2500);
    s.Art().SetPinHeight(12);
    s.Art().SetMidlineShift(1.5);
    s.Art().SetHorizRotIncCen(3);
    s.Art().SetRightMaxVertAdjust(2);
    s.Art().SetLeftMaxVertAdjust(1);
    s.Art().SetVerticalShift(-1);
    s.Art().SetVertRotIncCen(4);
    s.Update();
    // the front-view copies catch up with the first repeat, then nothing changes
    s.Update();
    const QByteArray second = s.doc.SaveToXML();
    s.Update();
    EXPECT_EQ(s.doc.SaveToXML(), second);
}

TEST(ArticulatorRecipe, SimulationSetsOnlyGetTheirFrontViews)
{
    TArticulatorSet s("Simulation");
    s.Art().SetVerticalShift(2);
    s.Calc3("UpperMain2.cisi", 2000, 500, 0);
    s.Calc3("LowerMain2.ciii", 1000, 0, 100);
    s.Update();
    s.Update();
    // the stage's results, copied in, already carry the moves
    ExpectAt3(s, "LowerMain2.ciii", 1000, 0, 100);
    ExpectAt(s, "LowerMain2.ciiifv", 100 - 3500, 0);
    EXPECT_FALSE(s.Res("Frame.p0"));
}

TEST(ArticulatorRecipe, OptionalCopiesOfVanishedLandmarksAreEmptied)
{
    TArticulatorSet s;
    PlannedJaws(s);
    s.Art().SetPinHeight(30);
    s.Calc3("LowerMain2.cmlal", 100, 200, 300);
    s.Calc3("LowerMain.ccim", 100, 200, 300);
    s.Update();
    // not turned by the hinge at every run, but emptied; and nothing new is made
    ExpectUnset(s, "LowerMain2.cmlal");
    ExpectUnset(s, "LowerMain.ccim");
    EXPECT_FALSE(s.Res("LowerMain2.cma1l"));
    EXPECT_FALSE(s.Res("UpperMain2.cpml"));
}

namespace {

// The maxillary cut of the first upper group, side l ("" or "l"), by its
// steps one after another, through the set's own operations.
void CutStepByStep(IXMLPointData& set, const QString& l)
{
    const QString aim = "UpperMain.ctp", cisi = "UpperMain.cisi", csdr = "UpperMain.csdr" + l;
    const QString cxci = "UpperMain.cxci" + l, cxcs = "UpperMain.cxcs" + l, cxdi = "UpperMain.cxdi" + l,
                  cxds = "UpperMain.cxds" + l, ccsp = "UpperSplit.ccsp" + l, ccsc = "UpperSplit.ccsc" + l;
    set.Assign3DPoint(aim, cisi);
    if (set.GetPointExists(ccsp))
        set.Assign3DPoint(aim, ccsp);
    set.Assign3DPoint(cxci, csdr);
    set.Assign3DPoint(cxcs, cxci);
    set.Grow({cxci}, aim, -800);
    set.CalculateInverseProjection1(cxcs, cxci, csdr, 3000);
    set.Grow({cxci}, cxcs, -300);
    if (set.GetPointExists(ccsc)) {
        set.Assign3DPoint(cxdi, ccsc);
    } else {
        set.Assign3DPoint(cxdi, cisi);
        set.Grow({cxdi}, csdr, -800);
        set.GetCalculatedPointSafe(cxdi)->SetZ(0.75 * set.GetPoint(csdr)->GetZ());
    }
    set.Assign3DPoint(cxds, cxdi);
    set.CalculateInverseProjection1(cxds, cxdi, cisi, -3000);
    set.Grow({cxdi}, cxds, -300);
}

// The upper jaw and, as chosen, the splint's points of both sides, digitized
// (digitized true) or as the computed copies that the cut starts from.
void UpperJawForTheCut(TArticulatorSet& s, bool digitized, bool splintPoint, bool splintCanine)
{
    const auto put = [&](const QString& id, double x, double y, double z) {
        if (digitized)
            return s.In3(id, x, y, z);
        const int dot = id.indexOf('.');
        s.Calc3(id.left(dot + 1) + "c" + id.mid(dot + 1), x, y, z);
    };
    put("UpperMain.isi", 9500, 300, 10);
    put("UpperMain.sdr", 3000, 200, 2500);
    put("UpperMain.sdrl", 3100, 250, -2400);
    if (splintPoint) {
        put("UpperSplit.csp", 8000, -40, 900);
        put("UpperSplit.cspl", 7900, 60, -950);
    }
    if (splintCanine) {
        put("UpperSplit.csc", 8800, 120, 1300);
        put("UpperSplit.cscl", 8700, 90, -1250);
    }
}

} // namespace

// The recipe writes the cut's landmarks once each; they hold exactly what the
// steps one after another leave in them, texts and unrounded values alike.
TEST(ArticulatorRecipe, MaxillaryCutWrittenAtOnceIsTheCutOfItsSteps)
{
    for (const bool splintPoint : {false, true})
        for (const bool splintCanine : {false, true}) {
            SCOPED_TRACE(std::string(splintPoint ? "splint point" : "no splint point") +
                         (splintCanine ? ", splint canine" : ", no splint canine"));
            TArticulatorSet recipe;
            recipe.Art().SetPinHeight(0);
            UpperJawForTheCut(recipe, true, splintPoint, splintCanine);
            recipe.Update();
            TArticulatorSet steps;
            UpperJawForTheCut(steps, false, splintPoint, splintCanine);
            for (const QString l : {"", "l"}) {
                CutStepByStep(*steps.set, l);
                for (const char* id : {"cxci", "cxcs", "cxdi", "cxds"}) {
                    const QString full = "UpperMain." + QString(id) + l;
                    SCOPED_TRACE(full.toStdString());
                    const auto got = recipe.Res(full), want = steps.Res(full);
                    ASSERT_TRUE(got && want && want->GetExists3D());
                    EXPECT_EQ(got->GetX(), want->GetX());
                    EXPECT_EQ(got->GetY(), want->GetY());
                    EXPECT_EQ(got->GetZ(), want->GetZ());
                    EXPECT_EQ(got->XML(), want->XML());
                }
            }
        }
}

// A digitized landmark of a cut's id is what the steps read back and move, so
// the cut is then made step by step: the digitized landmark takes the moves.
TEST(ArticulatorRecipe, MaxillaryCutMovesADigitizedLandmarkOfItsId)
{
    TArticulatorSet recipe, steps;
    recipe.Art().SetPinHeight(0);
    UpperJawForTheCut(recipe, true, true, true);
    UpperJawForTheCut(steps, false, true, true);
    for (TArticulatorSet* s : {&recipe, &steps})
        s->In3("UpperMain.cxci", 100, 200, 300);
    recipe.Update();
    CutStepByStep(*steps.set, "");
    const auto moved = recipe.set->Points()->GetPoint("UpperMain.cxci");
    const auto want = steps.set->Points()->GetPoint("UpperMain.cxci");
    EXPECT_EQ(moved->GetX(), want->GetX());
    EXPECT_EQ(moved->GetY(), want->GetY());
    EXPECT_NE(moved->GetX(), 100);
    // the derived copy keeps what the first step gave it
    ExpectAt3(recipe, "UpperMain.cxci", 3000, 200, 2500);
    for (const char* id : {"UpperMain.cxcs", "UpperMain.cxdi", "UpperMain.cxds"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(recipe.Res(id)->XML(), steps.Res(id)->XML());
        EXPECT_EQ(recipe.Res(id)->GetX(), steps.Res(id)->GetX());
    }
}
