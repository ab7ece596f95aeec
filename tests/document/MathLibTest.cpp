#include "KalvoErrors.h"
#include "MathLib.h"

#include <QLocale>
#include <array>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// ---- Number text -------------------------------------------------------------

struct ReadCase {
    const char* text;
    double value;
};

TEST(MathLibNumbers, StrToFloatDotReadsDecimalText)
{
    const ReadCase cases[] = {
        {"3.5", 3.5},     {"-3.25", -3.25}, {"+2", 2},       {"12", 12},
        {"1.5E3", 1500},  {"1.5e-3", 0.0015}, {"2E+2", 200}, {".5", 0.5},
        {"5.", 5},        {" 7 ", 7},       {"0", 0},        {"-0.0", 0},
        {"1e-400", 0},    {"000123.4500", 123.45},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(StrToFloatDot(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(MathLibNumbers, StrToFloatDotRefusesMalformedText)
{
    const char* bad[] = {"",    " ",    "3,5",  "abc", "3.5x", "x3.5", "1e",  "1e+", "--1",
                         "1.2.3", ".",  "+",    "inf", "nan",  "0x10", "1 000", "1e400", "-1e400",
                         "3.5\x01"};
    for (const char* text : bad) {
        const QString t = QString::fromLatin1(text);
        try {
            StrToFloatDot(t);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + t + "' is not a valid floating point value");
        }
    }
    // Digits of other scripts are no number either.
    EXPECT_THROW(StrToFloatDot(QString::fromUtf8("\u0663")), EConvertError);
}

struct WriteCase {
    double value;
    const char* text;
};

TEST(MathLibNumbers, FloatToStrDotWritesGeneralFormat)
{
    const WriteCase cases[] = {
        {0.1 + 0.2, "0.3"},
        {1e-6, "1E-6"},
        {-2.5e-7, "-2.5E-7"},
        {2.0, "2"},
        {12, "12"},
        {0.5, "0.5"},
        {-3.25, "-3.25"},
        {0.00001, "0.00001"},
        {0.000123, "0.000123"},
        {1.0 / 3, "0.333333333333333"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
        {1e20, "1E20"},
        {1500, "1500"},
        {0, "0"},
        {-0.0, "0"},
        {kNaN, "NAN"},
        {kInf, "INF"},
        {-kInf, "-INF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStrDot(c.value).toStdString(), c.text) << c.value;
}

TEST(MathLibNumbers, WrittenNumbersReadBack)
{
    for (double v : {3.5, -1234.5678, 1e-6, 6.02e23, 0.1, 2.0 / 3, 1e15, 123456.789})
        EXPECT_NEAR(StrToFloatDot(FloatToStrDot(v)), v, std::abs(v) * 1e-14) << v;
}

// Sets a decimal-comma locale for the C library and Qt, restores both after.
class DecimalCommaLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        FOldC = std::setlocale(LC_ALL, nullptr);
        FOldQt = QLocale();
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
            << "the de_DE.UTF-8 locale is missing (scripts/setup.sh installs it)";
        QLocale::setDefault(QLocale(QLocale::German));
    }
    void TearDown() override
    {
        std::setlocale(LC_ALL, FOldC.c_str());
        QLocale::setDefault(FOldQt);
    }

private:
    std::string FOldC;
    QLocale FOldQt;
};

TEST_F(DecimalCommaLocale, NumberTextKeepsItsDot)
{
    // The locales are really in effect ...
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    ASSERT_EQ(QLocale().toString(1.5), "1,5");
    // ... and number text ignores them.
    EXPECT_DOUBLE_EQ(StrToFloatDot("3.5"), 3.5);
    EXPECT_DOUBLE_EQ(StrToFloatDot("-1.25E2"), -125);
    EXPECT_THROW(StrToFloatDot("3,5"), EConvertError);
    EXPECT_EQ(FloatToStrDot(3.5), "3.5");
    EXPECT_EQ(FloatToStrDot(1e-6), "1E-6");
    EXPECT_EQ(FormatFixed(2, 1.5), "1.50");
    EXPECT_EQ(FormatFixed(8, 0.000001), "0.00000100");
}

// ---- Rounding ----------------------------------------------------------------

TEST(MathLibRounding, RoundEvenTakesHalvesToEven)
{
    const struct {
        double value;
        qint64 result;
    } cases[] = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2}, {2.4999, 2}, {2.5001, 3},
        {kNaN, 0}, {1e300, std::numeric_limits<qint64>::max()},
        {-1e300, std::numeric_limits<qint64>::min()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundEven(c.value), c.result) << c.value;
}

TEST(MathLibRounding, RoundToDecimals)
{
    const struct {
        double value;
        int decimals;
        double result;
    } cases[] = {
        {0.125, 2, 0.12}, {0.375, 2, 0.38}, {2.5, 0, 2},    {3.5, 0, 4},      {-2.5, 0, -2},
        {1.23456, 3, 1.235}, {123.4, -1, 120}, {155, -1, 160}, {145, -1, 140}, {1e300, 2, 1e300},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RoundToDecimals(c.value, c.decimals), c.result) << c.value << " " << c.decimals;
    EXPECT_TRUE(std::isnan(RoundToDecimals(kNaN, 2)));
}

TEST(MathLibRounding, FormatFixed)
{
    const struct {
        int decimals;
        double value;
        const char* text;
    } cases[] = {
        {2, 1.5, "1.50"},      {2, 7, "7.00"},    {0, 7, "7"},         {1, 5, "5.0"},
        {1, -12.34, "-12.3"},  {1, -0.04, "0.0"}, {-1, 123.4, "120"},  {0, 2.5, "2"},
        {3, 0.0005, "0.000"},  {8, 0.000001, "0.00000100"},           {2, 1e20, "100000000000000000000.00"},
        {2, kNaN, "NAN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFixed(c.decimals, c.value).toStdString(), c.text) << c.value;
}

TEST(MathLibNumbers, AnglesRangesAndCombinations)
{
    EXPECT_DOUBLE_EQ(RadToDeg(kPi), 180);
    EXPECT_DOUBLE_EQ(DegToRad(90), kPi / 2);
    const struct {
        double v, a, b;
        bool in;
    } ranges[] = {
        {1, 0, 2, true}, {1, 2, 0, true}, {0, 0, 2, true}, {2, 2, 0, true},
        {3, 0, 2, false}, {-1, 2, 0, false}, {kNaN, 0, 2, false},
    };
    for (const auto& r : ranges)
        EXPECT_EQ(InRange(r.v, r.a, r.b), r.in) << r.v << " " << r.a << " " << r.b;
    EXPECT_DOUBLE_EQ(LinearCombination4(1, 2, 3, 4, 5, 10, 20, 30, 40), 305);
}

// ---- Plane geometry ----------------------------------------------------------

struct LineCase {
    double x1, y1, x2, y2, result;
};

TEST(MathLibGeometry, LineSlope)
{
    const LineCase cases[] = {
        {0, 0, 0, 0, 0}, {0, 0, 0.000001, 5, 1e11}, {0, 0, 2, 1, 0.5},
        {0, 0, 5, 0, 0}, {1, 1, -1, 3, -1},          {3, 0, 3, -4, 1e11},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(LineSlope(c.x1, c.y1, c.x2, c.y2), c.result);
}

TEST(MathLibGeometry, LineAngleBothConventions)
{
    const LineCase angle[] = {
        {0, 0, 1, 0, 0},          {0, 0, 0, 1, kPi / 2},  {0, 0, -1, 0, kPi},
        {0, 0, 0, -1, 3 * kPi / 2}, {0, 0, 1, -1, 7 * kPi / 4}, {0, 0, -1, -1, 5 * kPi / 4},
        {0, 0, 0, 0, -kPi / 2},
    };
    for (const auto& c : angle)
        EXPECT_NEAR(LineAngle(c.x1, c.y1, c.x2, c.y2), c.result, 1e-15)
            << c.x2 << "," << c.y2;
    const LineCase alt[] = {
        {0, 0, 0, -1, 0},      {0, 0, -1, 0, kPi / 2}, {0, 0, 0, 1, kPi},
        {0, 0, 1, 0, 3 * kPi / 2}, {0, 0, 0, 0, 0},        {0, 0, 1, 1, 5 * kPi / 4},
    };
    for (const auto& c : alt)
        EXPECT_NEAR(LineAngleAlt(c.x1, c.y1, c.x2, c.y2), c.result, 1e-15)
            << c.x2 << "," << c.y2;
}

TEST(MathLibGeometry, AngleBetweenLines)
{
    // A line at 0 and one at 7*pi/4, both ways round.
    EXPECT_NEAR(AngleBetweenLines(0, 0, 1, 0, 0, 0, 1, -1), 7 * kPi / 4, 1e-15);
    EXPECT_NEAR(AngleBetweenLines(0, 0, 1, -1, 0, 0, 1, 0), kPi / 4, 1e-15);
    // Just above -pi/4 stays negative.
    EXPECT_NEAR(AngleBetweenLines(0, 0, 0, 1, 0, 0, 1, 1), -kPi / 4, 1e-15);
}

TEST(MathLibGeometry, Distances)
{
    EXPECT_DOUBLE_EQ(Distance(0, 0, 3, 4), 5);
    // Negative when P3 lies nearer P1 than P2 does, positive when nearer P2.
    EXPECT_DOUBLE_EQ(SignedDistance(0, 0, 3, 4, 3, 5), 5);
    EXPECT_DOUBLE_EQ(SignedDistance(0, 0, 3, 4, -1, 0), -5);
    // Equally far counts as negative.
    EXPECT_DOUBLE_EQ(SignedDistance(0, 0, 2, 0, 1, 5), -2);
}

TEST(MathLibGeometry, Intersections)
{
    double x, y;
    LineIntersection(0, 0, 2, 0, 4, 1, 6, 1, x, y);  // parallel horizontal lines
    EXPECT_DOUBLE_EQ(x, 3);
    EXPECT_DOUBLE_EQ(y, 0);
    LineIntersection(0, 0, 2, 2, 0, 2, 2, 0, x, y);
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_DOUBLE_EQ(y, 1);
    LineIntersection(5, -1, 5, 1, 0, 2, 10, 2, x, y);  // vertical against horizontal
    EXPECT_NEAR(x, 5, 1e-9);
    EXPECT_NEAR(y, 2, 1e-3);

    // Line A is y = x; the line through (0, 4) parallel to y = -x meets it at (2, 2).
    LineIntersectionSlope(0, 4, 0, 0, 1, 1, 0, 0, 1, -1, x, y);
    EXPECT_DOUBLE_EQ(x, 2);
    EXPECT_DOUBLE_EQ(y, 2);
    LineIntersectionSlope(0, 4, 0, 0, 1, 1, 5, 5, 6, 6, x, y);  // parallel: no finite point
    EXPECT_FALSE(std::isfinite(x));
}

TEST(MathLibGeometry, PointsOnLines)
{
    using PointOnLine = void (*)(double, double, double, double, double, double, double&, double&);
    const struct {
        const char* what;
        PointOnLine fn;
        double px, py, x1, y1, x2, y2, x, y, tolerance;
    } cases[] = {
        {"at x", PointOnLineAtX, 4, 99, 0, 1, 2, 2, 4, 3, 0},
        {"at y", PointOnLineAtY, 99, 3, 0, 1, 2, 2, 4, 3, 0},
        {"at y, horizontal", PointOnLineAtY, 0, 5, 0, 1, 2, 1, 1e11, 5, 0},
        {"foot", PerpendicularFoot, 0, 2, 0, 0, 1, 1, 1, 1, 0},
        {"foot, horizontal", PerpendicularFoot, 3, 7, 0, 2, 5, 2, 3, 2, 0},
        // A vertical line goes through its stand-in slope, so only nearly.
        {"foot, vertical", PerpendicularFoot, 3, 7, 1, 0, 1, 5, 1, 7, 1e-3},
    };
    for (const auto& c : cases) {
        double x, y;
        c.fn(c.px, c.py, c.x1, c.y1, c.x2, c.y2, x, y);
        EXPECT_NEAR(x, c.x, c.tolerance + 1e-15 * std::abs(c.x)) << c.what;
        EXPECT_NEAR(y, c.y, c.tolerance + 1e-15 * std::abs(c.y)) << c.what;
    }
}

TEST(MathLibGeometry, Rotations)
{
    double x, y;
    RotatePoint(6, 5, 5, 5, 90, x, y);  // counter-clockwise with y upward
    EXPECT_NEAR(x, 5, 1e-12);
    EXPECT_NEAR(y, 6, 1e-12);
    RotateThenOffset(1, 0, 1, 1, 90, x, y);  // (1, 0) turned by -90 is (0, -1)
    EXPECT_NEAR(x, -1, 1e-12);
    EXPECT_NEAR(y, -2, 1e-12);

    // Line 1 along +X from (1, 1), line 2 along +Y from (10, 10): (2, 1) goes to (10, 11).
    SuperimposePoint(2, 1, 1, 1, 3, 1, 10, 10, 10, 12, x, y);
    EXPECT_NEAR(x, 10, 1e-12);
    EXPECT_NEAR(y, 11, 1e-12);

    // Along / across a line from (1, 1) at 45 degrees.
    EXPECT_NEAR(AlongLineCoordinate(3, 3, 1, 1, 2, 2), std::sqrt(8.0), 1e-12);
    EXPECT_NEAR(AcrossLineCoordinate(3, 3, 1, 1, 2, 2), 0, 1e-12);
    EXPECT_NEAR(AcrossLineCoordinate(0, 2, 1, 1, 2, 2), std::sqrt(2.0), 1e-12);  // left
    EXPECT_NEAR(AcrossLineCoordinate(2, 0, 1, 1, 2, 2), -std::sqrt(2.0), 1e-12);
}

// The move worked out once must carry every point to exactly the bits that
// turning each point on its own about P1 and moving it gives.
TEST(MathLibGeometry, SuperimpositionWorkedOnceAgreesBitForBit)
{
    const double lines[][8] = {
        {1, 1, 3, 1, 10, 10, 10, 12},           {0, 0, 0, 0, 5, 5, 6, 6},
        {-120, 3400, 870, 2900, 15, -7, 15, -900}, {4480, -1290, 4470, -1230, -3300, 7100, -3310, 7170},
        {12, 7, -5, 7, 3, 3, 3, -3},           {0.5, 0.25, 0.5, 9, 100, 100, 90, 110},
    };
    const double points[][2] = {{0, 0}, {2, 1}, {-3517, 12093}, {0.1, -0.3}, {99999, -77777}};
    std::vector<std::array<double, 8>> all;
    for (const auto& l : lines)
        all.push_back({l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7]});
    // And landmark-like lines in every direction.
    unsigned seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return double(int(seed >> 8) % 20001 - 10000);
    };
    for (int i = 0; i < 300; ++i)
        all.push_back({next(), next(), next(), next(), next(), next(), next(), next()});
    for (const auto& l : all) {
        const TSuperimposition move(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7]);
        const double angle = RadToDeg(AngleBetweenLines(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7]));
        for (const auto& p : points) {
            double rx, ry, x, y, sx, sy;
            RotatePoint(p[0], p[1], l[0], l[1], angle, rx, ry);
            move.Map(p[0], p[1], x, y);
            SuperimposePoint(p[0], p[1], l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7], sx, sy);
            EXPECT_EQ(x, rx + (l[4] - l[0]));
            EXPECT_EQ(y, ry + (l[5] - l[1]));
            EXPECT_EQ(sx, x);
            EXPECT_EQ(sy, y);
        }
    }
}

TEST(MathLibGeometry, RotatePointAboutAxis3D)
{
    const struct {
        double p[3], a1[3], a2[3], angle, r[3];
    } cases[] = {
        {{1, 2, 3}, {5, 5, 5}, {5, 5, 5}, 90, {1, 2, 3}},  // no axis: unchanged
        {{1, 2, 3}, {0, 0, 0}, {0, 0, 1}, 0, {1, 2, 3}},   // no angle: unchanged
        {{2, 1, 4}, {1, 1, 0}, {1, 1, 7}, 90, {1, 2, 4}},  // about +Z through (1, 1), right-handed
        {{0, 1, 0}, {0, 0, 0}, {2, 0, 0}, 90, {0, 0, 1}},  // about +X: +Y goes to +Z
        {{0, 1, 0}, {2, 0, 0}, {0, 0, 0}, 90, {0, 0, -1}}, // the axis reversed turns the other way
    };
    for (const auto& c : cases) {
        double x, y, z;
        RotatePointAboutAxis3D(c.p[0], c.p[1], c.p[2], c.a1[0], c.a1[1], c.a1[2], c.a2[0], c.a2[1],
                               c.a2[2], c.angle, x, y, z);
        EXPECT_NEAR(x, c.r[0], 1e-12);
        EXPECT_NEAR(y, c.r[1], 1e-12);
        EXPECT_NEAR(z, c.r[2], 1e-12);
    }
}

// ---- Catenary arch form --------------------------------------------------------

TEST(MathLibCatenary, CurveIsEvenWithItsVertexAtTheOrigin)
{
    for (double a : {1.0, 7.5, 300.0})
        for (double b : {0.0, 0.01, 0.2}) {
            EXPECT_EQ(CatenaryY(a, b, 0), 0);
            EXPECT_DOUBLE_EQ(CatenaryY(a, b, 12.5), CatenaryY(a, b, -12.5));
        }
}

TEST(MathLibCatenary, FitPassesThroughTheSecondPoint)
{
    double a, b;
    FitCatenary(13, 2, 20, 0, a, b);  // second point on the vertex line: flat
    EXPECT_EQ(b, 0);
    EXPECT_EQ(CatenaryY(a, b, 17), 0);

    const struct {
        double x1, y1, x2, y2;
    } arches[] = {{1500, 900, 2500, -2600}, {-1800, 1400, 2200, 2600}, {10, 3, 25, 30}};
    for (const auto& c : arches) {
        FitCatenary(c.x1, c.y1, c.x2, c.y2, a, b);
        EXPECT_GE(a, 1.0);
        EXPECT_LE(a, 1000.0);
        EXPECT_NEAR(CatenaryXAtY(a, b, 1, c.y2), std::abs(c.x2), 1e-9 * std::abs(c.x2));
        EXPECT_NEAR(CatenaryXAtY(a, b, -1, c.y2), -std::abs(c.x2), 1e-9 * std::abs(c.x2));
        EXPECT_NEAR(CatenaryY(a, b, c.x2), std::abs(c.y2), 1e-9 * std::abs(c.y2));
    }
    // The chosen a is the best of the grid for the first point.
    FitCatenary(10, 3, 25, 30, a, b);
    const double best = std::abs(CatenaryY(a, b, 10) - 3);
    for (double other : {a - 0.1, a + 0.1}) {
        const double bo = std::acosh(30 / (2 * other) + 1) / 25;
        EXPECT_GE(std::abs(CatenaryY(other, bo, 10) - 3), best);
    }
}

// Every candidate tried in turn, as the fit is defined: the fit must choose the same a.
void FitCatenaryByEveryCandidate(double x1, double y1, double x2, double y2, double& a, double& b)
{
    auto bOf = [&](double aa) {
        const double z = std::abs(y2) / (2 * aa) + 1;
        return std::log(z + std::sqrt(z * z - 1)) / std::abs(x2);
    };
    a = 1.0;
    double bestError = 1e17;
    for (int i = 10; i <= 10000; ++i) {
        const double aa = i * 0.1;
        const double m = bOf(aa) * x1;
        const double error = std::abs(aa * (std::exp(m) + std::exp(-m) - 2) - std::abs(y1));
        if (error < bestError) {
            bestError = error;
            a = aa;
        }
    }
    b = bOf(a);
}

TEST(MathLibCatenary, FitChoosesWhatTryingEveryCandidateChooses)
{
    std::vector<std::array<double, 4>> cases = {
        {1500, 900, 2500, 2600}, {-1800, 1400, 2200, 2600}, {10, 3, 25, 30}, {13, 2, 20, 0},
        {20, 30, 20, 30},        {0, 5, 10, 7},             {5, 0, 10, 7},   {30, 5, 10, 7},
        {1, 1e6, 2, 3},          {5, 5, 0, 10},             {1e-3, 1e-3, 1e-3, 1e-3}};
    // Arches of the sizes the models and the variables fit, in hundredths of a millimetre.
    unsigned state = 12345;
    auto next = [&state](double range) {
        state = state * 1103515245u + 12345u;
        return range * double((state >> 8) & 0xffff) / 65535.0;
    };
    for (int k = 0; k < 300; ++k)
        cases.push_back({next(4000) - 2000, next(3000) - 1500, next(4000) - 2000, next(4000) - 2000});
    for (const auto& c : cases) {
        double a = 0, b = 0, ra = 0, rb = 0;
        FitCatenary(c[0], c[1], c[2], c[3], a, b);
        FitCatenaryByEveryCandidate(c[0], c[1], c[2], c[3], ra, rb);
        EXPECT_EQ(a, ra) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
        if (!std::isnan(rb)) {
            EXPECT_EQ(b, rb) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
        }
    }
}

TEST(MathLibCatenary, DegenerateFitsStillSetTheirResults)
{
    double a = -1, b = -1;
    FitCatenary(5, 5, 0, 10, a, b);
    EXPECT_EQ(a, 1.0);
    EXPECT_TRUE(std::isinf(b));
}

TEST(MathLibCatenary, ArcLength)
{
    EXPECT_EQ(CatenaryArcLength(0, 0, 10, 5, 0, 20), 0);
    EXPECT_DOUBLE_EQ(CatenaryArcLength(99, 40, 10, 40, -25, 40), 25);  // flat arch
    // A curved half arch is longer than its chord and than its width.
    const double len = CatenaryArcLength(0, 0, 1500, 900, 2500, 2600);
    EXPECT_GT(len, Distance(0, 0, 2500, 2600));
    EXPECT_LT(len, 2500 + 2600);
}

TEST(MathLibCatenary, PointAtDistance)
{
    double x, y;
    CatenaryPointAtDistance(5, 0.1, 3, 1, 7, 8, 0, x, y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);

    double a, b;
    FitCatenary(1500, 900, 2500, 2600, a, b);
    for (double side : {1.0, -1.0}) {
        const double y0 = -CatenaryY(a, b, 0) - 100;
        CatenaryPointAtDistance(a, b, 100, side, 0, y0, 800, x, y);
        EXPECT_NEAR(Distance(0, y0, x, y), 800, 0.0001);
        EXPECT_NEAR(y, -CatenaryY(a, b, x) - 100, 1e-9);
        EXPECT_GT(x * side, 0);
    }
}

}  // namespace
