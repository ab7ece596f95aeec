#include "CatenaryFit.h"
#include "LandmarkSetFixture.h"
#include "MathLib.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace {

using TOp = std::function<void(TXMLPointData&)>;

} // namespace

// ---- derived points: formulas ----------------------------------------------------

TEST(Geometry, DerivedPointFormulas)
{
    struct Case {
        const char* name;
        TOp op;
        double x, y;
    };
    const Case cases[] = {
        {"trans", [](TXMLPointData& d) { d.CalculateTrans("r", "o", "x9300", 15.0 / 93, 40.0 / 93); }, 4000, -1500},
        {"inverse1", [](TXMLPointData& d) { d.CalculateInverseProjection1("r", "o", "x1000", 500); }, 0, 500},
        {"inverse2", [](TXMLPointData& d) { d.CalculateInverseProjection2("r", "o", "x1000", 500); }, 0, -500},
        {"inverse1 coinciding", [](TXMLPointData& d) { d.CalculateInverseProjection1("r", "q", "q", 500); }, 300,
         400},
        {"inverse2 coinciding", [](TXMLPointData& d) { d.CalculateInverseProjection2("r", "q", "q", 500); }, 300,
         400},
        {"vert projection", [](TXMLPointData& d) { d.CalculateVertProjection("r", "p", "o", "d1000"); }, 500, 500},
        {"hori projection", [](TXMLPointData& d) { d.CalculateHoriProjection("r", "p", "o", "d1000"); }, 900, 900},
        {"hori projection on a horizontal line",
         [](TXMLPointData& d) { d.CalculateHoriProjection("r", "p", "o", "x1000"); }, 1e11, 900},
        {"projection", [](TXMLPointData& d) { d.CalculateProjection("r", "p", "o", "d1000"); }, 700, 700},
        {"mean", [](TXMLPointData& d) { d.CalculateMean("r", "o", "q"); }, 150, 200},
        {"prop mean", [](TXMLPointData& d) { d.CalculatePropMean("r", "o", "q", 0.25); }, 75, 100},
        {"rotation", [](TXMLPointData& d) { d.CalculateRotation("r", "o", "x1000", 90); }, 0, 1000},
        {"intersection", [](TXMLPointData& d) { d.CalculateIntersection("r", "o", "d1000", "x1000", "p"); }, 1800 / 2.8, 1800 / 2.8},
        {"parallel intersection: mean x on line L",
         [](TXMLPointData& d) { d.CalculateIntersection("r", "o", "x1000", "h1", "h2"); }, 625, 0},
        {"par projection", [](TXMLPointData& d) { d.CalculateParProjection("r", "p", "o", "x1000", "o", "d1000"); },
         -400, 0},
        {"3-D assign", [](TXMLPointData& d) { d.Assign3DPoint("r", "z3"); }, 100, 200},
        {"front view of an articulator landmark", [](TXMLPointData& d) { d.AssignFArtPoint("r", "z3"); }, 500, 200},
        {"relok", [](TXMLPointData& d) { d.AssignRelok({"r"}, {"q"}, "o", "y1000", "o", "x1000"); }, -400, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSet s;
        s.In("o", 0, 0);
        s.In("x9300", 9300, 0);
        s.In("x1000", 1000, 0);
        s.In("y1000", 0, 1000);
        s.In("d1000", 1000, 1000);
        s.In("p", 500, 900);
        s.In("q", 300, 400);
        s.In("h1", 500, 500);
        s.In("h2", 1000, 500);
        s.In3("z3", 100, 200, 4000);
        c.op(*s.set);
        auto r = s.Res("r");
        ASSERT_TRUE(r);
        EXPECT_NEAR(r->GetX(), c.x, 1e-6);
        EXPECT_NEAR(r->GetY(), c.y, 1e-6);
    }
}

TEST(Geometry, AssignCopiesOnlyWhatItSays)
{
    TSet s;
    s.In("a", 10, 20);
    s.In3("z", 1, 2, 3);
    auto r = s.set->GetCalculatedPointSafe("r");
    r->SetZ(77);
    s.set->AssignPoint("r", "a");
    EXPECT_EQ(r->GetZ(), 77); // Z untouched
    s.set->Assign3DPoint("r", "a");
    EXPECT_EQ(r->GetZ(), 0); // an unset Z copies 0
    EXPECT_TRUE(r->GetExists3D());
    s.set->Assign3DPoint("r", "z");
    EXPECT_EQ(r->GetZ(), 3);
}

TEST(Geometry, Assign3DInputPointWritesOnlyAnExistingElement)
{
    TSet s;
    s.In3("LowerMain.iii", 1, 2, 3);
    s.set->Points()->Add3DPoint("LowerMain2.iii");
    s.set->Assign3DInputPoint("LowerMain2.iii", "LowerMain.iii");
    EXPECT_EQ(s.P("LowerMain2.iii")->GetZ(), 3);
    EXPECT_TRUE(s.set->GetPointExists3D("LowerMain2.iii"));

    s.set->Assign3DInputPoint("LowerMain2.aii", "LowerMain.iii");
    EXPECT_FALSE(s.set->GetHasPoint("LowerMain2.aii"));

    s.set->Points()->Add3DPoint("LowerMain2.idr")->SetXY(9, 9);
    s.set->Assign3DInputPoint("LowerMain2.idr", "LowerMain.missing");
    EXPECT_EQ(s.P("LowerMain2.idr")->GetX(), 9);
}

// ---- missing inputs ---------------------------------------------------------------

TEST(Geometry, MissingInputEmptiesDerivedResultsExceptThePerpendicularOffsets)
{
    struct Case {
        const char* name;
        TOp op;
        bool emptied; // false: the earlier value stays
    };
    const Case cases[] = {
        {"assign", [](TXMLPointData& d) { d.AssignPoint("r", "gone"); }, true},
        {"assign 3-D", [](TXMLPointData& d) { d.Assign3DPoint("r", "gone"); }, true},
        {"front view", [](TXMLPointData& d) { d.AssignFArtPoint("r", "gone"); }, true},
        {"mean", [](TXMLPointData& d) { d.CalculateMean("r", "a", "gone"); }, true},
        {"prop mean", [](TXMLPointData& d) { d.CalculatePropMean("r", "gone", "a", 0.3); }, true},
        {"trans", [](TXMLPointData& d) { d.CalculateTrans("r", "a", "gone", 1, 1); }, true},
        {"rotation", [](TXMLPointData& d) { d.CalculateRotation("r", "a", "gone", 10); }, true},
        {"projection", [](TXMLPointData& d) { d.CalculateProjection("r", "a", "b", "gone"); }, true},
        {"vert projection", [](TXMLPointData& d) { d.CalculateVertProjection("r", "gone", "a", "b"); }, true},
        {"hori projection", [](TXMLPointData& d) { d.CalculateHoriProjection("r", "a", "gone", "b"); }, true},
        {"intersection", [](TXMLPointData& d) { d.CalculateIntersection("r", "a", "b", "c", "gone"); }, true},
        {"par projection", [](TXMLPointData& d) { d.CalculateParProjection("r", "a", "b", "c", "d", "gone"); },
         true},
        {"tooth coord", [](TXMLPointData& d) { d.CalculateToothCoord("r", "c1", "a", "gone", "T", nullptr); }, true},
        {"tooth intersection",
         [](TXMLPointData& d) { d.CalculateToothIntersection("r", "a", "b", "c", "gone", "T", nullptr, {0, 1}); },
         true},
        {"relok frame", [](TXMLPointData& d) { d.AssignRelok({"r"}, {"a"}, "a", "b", "c", "gone"); }, true},
        {"relok point", [](TXMLPointData& d) { d.AssignRelok({"r"}, {"gone"}, "a", "b", "c", "d"); }, true},
        {"inverse 1", [](TXMLPointData& d) { d.CalculateInverseProjection1("r", "a", "gone", 100); }, false},
        {"inverse 2", [](TXMLPointData& d) { d.CalculateInverseProjection2("r", "gone", "a", 100); }, false},
        {"arch cross", [](TXMLPointData& d) {
             double x = 1, y = 2;
             d.PlaceToothOnArchCross(x, y, 1, 10, 0.001, 0, "r", "r2", "a", "gone");
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSet s;
        s.In("a", 100, 200);
        s.In("b", 300, 500);
        s.In("c", -100, 700);
        s.In("d", 900, -50);
        s.Calc("r", 11, 22);
        auto before = s.Res("r");
        c.op(*s.set);
        auto r = s.Res("r");
        ASSERT_EQ(r.get(), before.get()); // the element is kept
        if (c.emptied) {
            EXPECT_FALSE(r->GetExists());
            EXPECT_EQ(r->ChildText("X"), "");
        } else {
            EXPECT_EQ(r->GetX(), 11);
            EXPECT_EQ(r->GetY(), 22);
        }
    }
}

TEST(Geometry, EmptyingAMissingResultCreatesNothing)
{
    TSet s;
    s.set->CalculateProjection("photo.lie", "photo.li", "photo.lnt", "photo.ct");
    EXPECT_EQ(s.set->CalculatedPoints()->ChildCount(), 0);
}

TEST(Geometry, NonFiniteResultEmptiesTheTarget)
{
    TSet s;
    s.In("p", 100, 100);
    s.In("a", 0, 0);
    s.In("b", 1000, 0);
    s.In("c", 0, 500);
    s.In("d", 1000, 500);
    s.Calc("r", 5, 5);
    // The parallel through p never meets a line of the same direction.
    s.set->CalculateParProjection("r", "p", "a", "b", "c", "d");
    EXPECT_FALSE(s.Res("r")->GetExists());
    EXPECT_EQ(s.Res("r")->ChildText("X"), "");
}

TEST(Geometry, RelokListsOfDifferentLengthWriteNothing)
{
    TSet s;
    for (const char* id : {"a", "b", "c", "k1", "k2", "l1", "l2"})
        s.In(id, 10, QString(id).size() * 100.0);
    s.Calc("r1", 1, 1);
    s.set->AssignRelok({"r1", "r2"}, {"a", "b", "c"}, "k1", "k2", "l1", "l2");
    EXPECT_EQ(s.Res("r1")->GetX(), 1);
    EXPECT_FALSE(s.Res("r2"));
}

TEST(Geometry, RelokPrefixCopiesUnderThePrefix)
{
    TSet s;
    s.In("sa", 1000, 1000);
    s.In("cbr1", 1000, 3000); // the target frame points up
    s.In("ma1", 0, 0);
    s.In("ma2", 500, 0); // the source frame points along +x
    s.In("n", 100, 50);
    s.set->AssignRelokPrefix("lj_", {"ma1", "n", "gone"}, "sa", "cbr1", "ma1", "ma2");
    EXPECT_NEAR(s.Res("lj_ma1")->GetX(), 1000, 1e-9);
    EXPECT_NEAR(s.Res("lj_ma1")->GetY(), 1000, 1e-9);
    EXPECT_NEAR(s.Res("lj_n")->GetX(), 950, 1e-9);
    EXPECT_NEAR(s.Res("lj_n")->GetY(), 1100, 1e-9);
    EXPECT_FALSE(s.Res("lj_gone"));
}

// ---- measures ----------------------------------------------------------------------

TEST(Geometry, Measures)
{
    struct Case {
        const char* name;
        std::function<double(const TXMLPointData&)> measure;
        double expected;
    };
    const Case cases[] = {
        {"length", [](const TXMLPointData& d) { return d.GetLength("o", "p100"); }, 100},
        {"length missing", [](const TXMLPointData& d) { return d.GetLength("o", "gone"); }, 0},
        {"change nearer", [](const TXMLPointData& d) { return d.GetChangeLength("o", "p100", "r300"); }, 100},
        {"change farther", [](const TXMLPointData& d) { return d.GetChangeLength("o", "p100", "rm300"); }, -100},
        {"change equidistant", [](const TXMLPointData& d) { return d.GetChangeLength("o", "p100", "r50"); }, -100},
        {"change missing", [](const TXMLPointData& d) { return d.GetChangeLength("o", "p100", "gone"); }, 0},
        {"L +x, K -y", [](const TXMLPointData& d) { return d.GetAngleFromLineLToK("o", "p100", "o", "my"); }, 270},
        {"L -y, K +x", [](const TXMLPointData& d) { return d.GetAngleFromLineLToK("o", "my", "o", "p100"); }, 90},
        {"L +x, K at -30", [](const TXMLPointData& d) { return d.GetAngleFromLineLToK("o", "p100", "o", "m30"); },
         330},
        {"horizontal +y", [](const TXMLPointData& d) { return d.GetAngleFromHorizontal("o", "py"); }, 90},
        {"horizontal -x", [](const TXMLPointData& d) { return d.GetAngleFromHorizontal("o", "mx"); }, 180},
        {"horizontal coinciding", [](const TXMLPointData& d) { return d.GetAngleFromHorizontal("o", "o"); }, -90},
    };
    TSet s;
    s.In("o", 0, 0);
    s.In("p100", 100, 0);
    s.In("r300", 300, 0);
    s.In("rm300", -300, 0);
    s.In("r50", 50, 40);
    s.In("my", 0, -100);
    s.In("py", 0, 100);
    s.In("mx", -100, 0);
    s.In("m30", 100 * std::cos(-M_PI / 6), 100 * std::sin(-M_PI / 6));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.measure(*s.set), c.expected, 1e-9);
    }
}

// ---- moves -----------------------------------------------------------------------

TEST(Geometry, GrowNeedsTheFirstMember)
{
    TSet s;
    s.In("ref", 0, 0);
    s.In("b", 500, 500);
    s.set->Grow({"a", "b"}, "ref", 100);
    EXPECT_EQ(s.P("b")->GetX(), 500);
    EXPECT_EQ(s.P("b")->GetY(), 500);
}

TEST(Geometry, GrowMovesEveryMemberByTheFirstMembersDirection)
{
    TSet s;
    s.In("ref", 100, 100);
    s.In("first", 700, 900); // 1000 from ref
    s.In("other", 0, 0);
    s.set->Grow({"first", "gone", "other"}, "ref", -500);
    EXPECT_NEAR(s.P("first")->GetX(), 400, 1e-9);
    EXPECT_NEAR(s.P("first")->GetY(), 500, 1e-9);
    EXPECT_NEAR(s.set->GetLength("first", "ref"), 500, 1e-9);
    EXPECT_NEAR(s.P("other")->GetX(), -300, 1e-9);
    EXPECT_NEAR(s.P("other")->GetY(), -400, 1e-9);
    EXPECT_FALSE(s.set->GetHasPoint("gone"));
    // First on RefP: no direction, no move.
    s.set->Grow({"ref", "other"}, "ref", 300);
    EXPECT_NEAR(s.P("other")->GetX(), -300, 1e-9);
}

TEST(Geometry, MovesWithoutTheirReferenceChangeNothing)
{
    const TOp moves[] = {
        [](TXMLPointData& d) { d.Grow({"a"}, "gone", 100); },
        [](TXMLPointData& d) { d.Rotate({"a"}, "gone", 10); },
        [](TXMLPointData& d) { d.RotateHoriz({"a"}, "gone", 10); },
        [](TXMLPointData& d) { d.RotateVert({"a"}, "gone", 10); },
        [](TXMLPointData& d) { d.Rotate3D({"a"}, "b", "gone", 10); },
    };
    for (const auto& op : moves) {
        TSet s;
        s.In3("a", 100, 200, 300);
        s.In3("b", 10, 20, 30);
        const QByteArray before = s.doc.SaveToXML();
        op(*s.set);
        EXPECT_EQ(s.doc.SaveToXML(), before);
    }
}

TEST(Geometry, MoveFormulas)
{
    struct Case {
        const char* name;
        TOp op;
        double x, y, z;
    };
    const Case cases[] = {
        {"translate", [](TXMLPointData& d) { d.Translate({"m"}, 5, -7); }, 105, 193, 300},
        {"shift", [](TXMLPointData& d) { d.Shift({"m"}, 2); }, 100, 200, 500},
        {"shift vert", [](TXMLPointData& d) { d.ShiftVert({"m"}, -1.5); }, 100, 50, 300},
        {"rotate", [](TXMLPointData& d) { d.Rotate({"m"}, "c", 90); }, -200, 100, 300},
        {"rotate horiz", [](TXMLPointData& d) { d.RotateHoriz({"m"}, "c", 90); }, -300, 200, 100},
        {"rotate vert", [](TXMLPointData& d) { d.RotateVert({"m"}, "c", 90); }, 100, -300, 200},
        {"rotate 3-D about z", [](TXMLPointData& d) { d.Rotate3D({"m"}, "c", "cz", 90); }, -200, 100, 300},
        {"rotate 3-D, zero axis", [](TXMLPointData& d) { d.Rotate3D({"m"}, "c", "c", 90); }, 100, 200, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSet s;
        s.In3("m", 100, 200, 300);
        s.In3("c", 0, 0, 0);
        s.In3("cz", 0, 0, 1000);
        c.op(*s.set);
        EXPECT_NEAR(s.P("m")->GetX(), c.x, 1e-9);
        EXPECT_NEAR(s.P("m")->GetY(), c.y, 1e-9);
        EXPECT_NEAR(s.P("m")->GetZ(), c.z, 1e-9);
    }
}

TEST(Geometry, MovesChangeLandmarksWhereTheyAreHeld)
{
    TSet s;
    s.In("dig", 10, 10);
    s.Calc("der", 20, 20);
    s.set->PhotoPoints()->AddPoint("ph")->SetXY(30, 30);
    s.set->Translate({"dig", "der", "photo.ph"}, 1, 2);
    EXPECT_EQ(s.set->Points()->GetPoint("dig")->GetX(), 11);
    EXPECT_EQ(s.set->CalculatedPoints()->GetPoint("der")->GetY(), 22);
    EXPECT_EQ(s.set->PhotoPoints()->GetPoint("ph")->GetY(), 32);
}

// ---- invariance ------------------------------------------------------------------

namespace {

// Ids of n landmarks put at random places.
QStringList MakeCloud(TSet& s, std::mt19937& rng, int n)
{
    std::uniform_int_distribution<int> coord(-20000, 20000);
    QStringList c;
    for (int i = 0; i < n; ++i) {
        const QString id = QString("m%1").arg(i);
        const double x = coord(rng), y = coord(rng), z = coord(rng);
        s.In3(id, x, y, z);
        c << id;
    }
    return c;
}

std::vector<double> PairwiseDistances(const TSet& s, const QStringList& ids)
{
    std::vector<double> d;
    for (int i = 0; i < ids.size(); ++i)
        for (int j = i + 1; j < ids.size(); ++j) {
            const auto a = s.P(ids[i]), b = s.P(ids[j]);
            d.push_back(std::sqrt(std::pow(a->GetX() - b->GetX(), 2) + std::pow(a->GetY() - b->GetY(), 2) +
                                  std::pow(a->GetZ() - b->GetZ(), 2)));
        }
    return d;
}

} // namespace

TEST(Geometry, RigidMovesKeepPairwiseDistances)
{
    struct Case {
        const char* name;
        TOp op;
    };
    const Case cases[] = {
        {"rotate", [](TXMLPointData& d) { d.Rotate({"m0", "m1", "m2", "m3", "m4", "m5"}, "c", 37.3); }},
        {"rotate 3-D", [](TXMLPointData& d) { d.Rotate3D({"m0", "m1", "m2", "m3", "m4", "m5"}, "c", "c2", -71.9); }},
        {"translate", [](TXMLPointData& d) { d.Translate({"m0", "m1", "m2", "m3", "m4", "m5"}, 1234.5, -987.25); }},
        {"shift", [](TXMLPointData& d) { d.Shift({"m0", "m1", "m2", "m3", "m4", "m5"}, 12.345); }},
    };
    std::mt19937 rng(7);
    for (const auto& c : cases)
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(QString("%1 #%2").arg(c.name).arg(round).toStdString());
            TSet s;
            const QStringList cloud = MakeCloud(s, rng, 6);
            std::uniform_int_distribution<int> coord(-20000, 20000);
            s.In3("c", coord(rng), coord(rng), coord(rng));
            s.In3("c2", coord(rng), coord(rng), coord(rng));
            const auto before = PairwiseDistances(s, cloud);
            c.op(*s.set);
            const auto unrounded = PairwiseDistances(s, cloud);
            s.set->Points()->Update(); // read back the whole numbers of the document
            const auto rounded = PairwiseDistances(s, cloud);
            for (size_t i = 0; i < before.size(); ++i) {
                EXPECT_NEAR(unrounded[i], before[i], 1e-6);
                // Each coordinate moves by at most half a unit when it is rounded.
                EXPECT_NEAR(rounded[i], before[i], std::sqrt(3.0));
            }
        }
}

TEST(Geometry, TranslatingTheInputsTranslatesTheResult)
{
    struct Case {
        const char* name;
        TOp op;
    };
    const Case cases[] = {
        {"projection", [](TXMLPointData& d) { d.CalculateProjection("r", "p", "a", "b"); }},
        {"vert projection", [](TXMLPointData& d) { d.CalculateVertProjection("r", "p", "a", "b"); }},
        {"hori projection", [](TXMLPointData& d) { d.CalculateHoriProjection("r", "p", "a", "b"); }},
        {"par projection", [](TXMLPointData& d) { d.CalculateParProjection("r", "p", "a", "b", "c", "e"); }},
        {"intersection", [](TXMLPointData& d) { d.CalculateIntersection("r", "a", "b", "c", "e"); }},
        {"inverse 1", [](TXMLPointData& d) { d.CalculateInverseProjection1("r", "a", "b", 777); }},
        {"inverse 2", [](TXMLPointData& d) { d.CalculateInverseProjection2("r", "a", "b", 777); }},
        {"trans", [](TXMLPointData& d) { d.CalculateTrans("r", "a", "b", 0.3, -0.7); }},
    };
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> coord(-20000, 20000);
    for (const auto& c : cases)
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(QString("%1 #%2").arg(c.name).arg(round).toStdString());
            double in[5][2];
            for (auto& p : in) {
                p[0] = coord(rng);
                p[1] = coord(rng);
            }
            const double tx = coord(rng), ty = coord(rng);
            double res[2][2];
            for (int shifted = 0; shifted < 2; ++shifted) {
                TSet s;
                const char* ids[] = {"p", "a", "b", "c", "e"};
                for (int i = 0; i < 5; ++i)
                    s.In(ids[i], in[i][0] + shifted * tx, in[i][1] + shifted * ty);
                c.op(*s.set);
                ASSERT_TRUE(s.Res("r") && s.Res("r")->GetExists());
                res[shifted][0] = s.Res("r")->GetX();
                res[shifted][1] = s.Res("r")->GetY();
            }
            // Relative to the coordinates' size the arithmetic loses a few digits.
            const double tol = 1e-6 * (1 + std::abs(res[0][0]) + std::abs(res[0][1]));
            EXPECT_NEAR(res[1][0], res[0][0] + tx, tol);
            EXPECT_NEAR(res[1][1], res[0][1] + ty, tol);
        }
}

// The remembered fit is the fit: for inputs met again, for inputs that differ
// only in a sign or in the last bit, and after so many others that the
// remembered ones have been replaced.
TEST(Geometry, RememberedCatenaryFitIsTheFit)
{
    std::vector<std::array<double, 4>> inputs;
    for (int i = 0; i < 700; ++i)
        inputs.push_back({1500.0 + i, -900.0 - 3 * i, 2500.0 + 2 * i, -300.0 - i});
    inputs.push_back({-1500, -900, -2500, -300});
    inputs.push_back({1500, 900, 2500, 300});
    inputs.push_back({std::nextafter(1500.0, 2000.0), -900, 2500, -300});
    inputs.push_back({1500, -900, 0, -300});
    inputs.push_back({NAN, -900, 2500, -300});
    for (int round = 0; round < 3; ++round)
        for (const auto& in : inputs) {
            double a = 0, b = 0, ka = 1, kb = 1;
            FitCatenary(in[0], in[1], in[2], in[3], a, b);
            FitCatenaryKept(in[0], in[1], in[2], in[3], ka, kb);
            const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
            ASSERT_EQ(bits(ka), bits(a)) << in[0] << " " << in[1] << " " << in[2] << " " << in[3];
            ASSERT_EQ(bits(kb), bits(b)) << in[0] << " " << in[1] << " " << in[2] << " " << in[3];
        }
}
