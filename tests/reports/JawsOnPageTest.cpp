// The jaw block: segment alignment, the anchors of the reference incisors, the
// jaws laid on the first data set's, and the arches standing in one row.

#include "SheetsFixture.h"

#include "Point.h"

#include <QRandomGenerator>

namespace {

struct TMapped {
    double x, y;
};

TMapped Mapped(const TAffineTransformation& at, double x, double y)
{
    TMapped m{};
    TKalvoPrinter::TransformPrintPoint(at, x, y, m.x, m.y);
    return m;
}

} // namespace

TEST(AlignSegmentTest, LaysTheFirstSegmentOnTheSecond)
{
    struct Case {
        double x1, y1, x2, y2, x3, y3, x4, y4;
        double px, py, ex, ey; // a point of the first segment's frame and where it lands
    };
    for (const Case& c : {Case{0, 0, 100, 0, 500, 500, 500, 800, 0, 0, 500, 500},
                         Case{0, 0, 100, 0, 500, 500, 500, 800, 100, 0, 500, 600},
                         Case{0, 0, 100, 0, 0, 0, -300, 0, 100, 0, -100, 0},
                         Case{10, 10, 10, 20, 0, 0, 50, 0, 10, 30, 20, 0}}) {
        TAffineTransformation at;
        at.Translate(123, 456);
        TKalvoPrinter::AlignSegment(at, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4);
        const TMapped m = Mapped(at, c.px, c.py);
        EXPECT_NEAR(m.x, c.ex, 1e-3) << c.px << "," << c.py;
        EXPECT_NEAR(m.y, c.ey, 1e-3) << c.px << "," << c.py;
    }
    // Random segments: the first points meet, the direction turns onto the second's,
    // and lengths and angles stay.
    QRandomGenerator random(7);
    for (int i = 0; i < 200; ++i) {
        double v[8];
        for (double& d : v)
            d = random.bounded(20000.0) - 10000;
        TAffineTransformation at;
        TKalvoPrinter::AlignSegment(at, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        const TMapped a = Mapped(at, v[0], v[1]), b = Mapped(at, v[2], v[3]);
        EXPECT_NEAR(a.x, v[4], 0.05);
        EXPECT_NEAR(a.y, v[5], 0.05);
        EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), std::hypot(v[2] - v[0], v[3] - v[1]), 0.05);
        const double turned = std::atan2(b.y - a.y, b.x - a.x), wanted = std::atan2(v[7] - v[5], v[6] - v[4]);
        EXPECT_NEAR(std::remainder(turned - wanted, 2 * M_PI), 0, 1e-4);
        // A third point keeps its distance from the first.
        const TMapped c = Mapped(at, v[0] + 300, v[1] - 400);
        EXPECT_NEAR(std::hypot(c.x - a.x, c.y - a.y), 500, 0.05);
    }
}

class JawsOnPage : public SheetsTest {
protected:
    JawsOnPage() { Load("Jaws.k4xd"); }
    IXMLStagePtr Stage(int i) const { return data.patient->Stages()->ChildrenAs<IXMLStage>()[i]; }
    // The jaw block alone on a page.
    QImage Jaws(const QString& sheet, bool ex, bool arches, bool landscape = true, double enlargement = 0)
    {
        return Page(sheet, [&] {
            if (landscape)
                printer.BeginPrintingLandscape(sheet, false);
            else
                printer.BeginPrintingPortrait(sheet, false);
            printer.SetPenWidth(6);
            if (ex)
                printer.PrintJawsEx(printer.Canvas(), enlargement, arches);
            else
                printer.PrintJaws(printer.Canvas(), enlargement, arches);
        });
    }
};

TEST_F(JawsOnPage, AlignSegmentByPointsNeedsFourWholePoints)
{
    const IXMLPointDataPtr set = Stage(0)->Lateral();
    TAffineTransformation at;
    at.Translate(5, 7);
    const TFloatMatrix before = at.Matrix;
    set->GetPoint("uj_mx2")->ChildNode("Y")->SetText("");
    set->GetPoint("uj_mx2")->Update();
    EXPECT_FALSE(TKalvoPrinter::AlignSegmentByPoints(set->GetPoint("uj_mx1"), set->GetPoint("uj_mx2"),
                                                     set->GetPoint("uj_mx1"), set->GetPoint("lj_ma1"), at));
    EXPECT_EQ(at.Matrix, before);
    EXPECT_FALSE(TKalvoPrinter::AlignSegmentByPoints(nullptr, set->GetPoint("uj_mx1"), set->GetPoint("uj_mx1"),
                                                     set->GetPoint("lj_ma1"), at));
    EXPECT_EQ(at.Matrix, before);
    EXPECT_TRUE(TKalvoPrinter::AlignSegmentByPoints(set->GetPoint("uj_mx1"), set->GetPoint("lj_ma1"),
                                                    set->GetPoint("uj_mx1"), set->GetPoint("lj_ma1"), at));
    EXPECT_NE(at.Matrix, before);
}

TEST_F(JawsOnPage, ReferenceIncisorsLandOnTheirAnchorsAndPointRight)
{
    Stage(1)->SetVisible(false);
    struct Case {
        bool ex, arches, landscape;
        QPoint upper, lower; // 0.1 mm
    };
    int n = 0;
    for (const Case& c : {Case{false, true, true, {2300, 350}, {1700, 1600}},
                         Case{false, false, true, {1700, 950}, {1700, 1150}},
                         Case{true, true, false, {1200, 750}, {1200, 2150}},
                         Case{true, false, false, {1700, 950}, {1700, 1150}}}) {
        SCOPED_TRACE(++n);
        const QImage page = Jaws(QString("Anchors%1").arg(n), c.ex, c.arches, c.landscape);
        for (const QPoint anchor : {c.upper, c.lower}) {
            // The incisor line (18 mm long) starts on the anchor and runs to the right.
            const QRect line = BoxOf(PixelsOf(page, kMA, QRect(anchor - QPoint(60, 6), QSize(300, 13))));
            EXPECT_NEAR(line.left(), anchor.x(), 3) << anchor.x() << "," << anchor.y();
            const QRect across = BoxOf(PixelsOf(page, kMA, QRect(anchor + QPoint(100, -20), QSize(1, 41))));
            EXPECT_NEAR(across.center().y(), anchor.y(), 2) << anchor.x() << "," << anchor.y();
            EXPECT_NEAR(line.width(), 180, 5);
        }
    }
}

TEST_F(JawsOnPage, EnlargementScalesTheBlockAboutTheAnchors)
{
    Stage(1)->SetVisible(false);
    const QImage page = Jaws("Enlarged", false, false, true, 10);
    const QRect line = BoxOf(PixelsOf(page, kMA, QRect(1640, 944, 300, 13)));
    EXPECT_NEAR(line.left(), 1700, 3);
    EXPECT_NEAR(line.width(), 198, 5);
}

TEST_F(JawsOnPage, EveryJawLiesOnTheFirstAndTheArchesStandInTheFirstIncisorsRow)
{
    // Stage 2's incisor, 5 mm forward and 7 mm down along the reference segment, lands
    // turned like the first stage's incisor line (from its incisor toward uj_csm).
    const double theta = std::atan2(1000, 1500);
    const double dx = 500 * std::cos(theta) - 700 * std::sin(theta);
    const double dy = -500 * std::sin(theta) - 700 * std::cos(theta);
    const QPoint second(int(std::lround(2300 + dx / 10)), int(std::lround(350 - dy / 10)));
    const QImage page = Jaws("Superimposed", false, true);
    const QRect jaw2 = BoxOf(PixelsOf(page, kTP, QRect(second - QPoint(60, 6), QSize(300, 13))));
    EXPECT_NEAR(jaw2.left(), second.x(), 3);
    EXPECT_NEAR(jaw2.width(), 180, 5);
    // The arches: 20 mm lines down from the first incisor's row, each at its own incisor.
    const QRect arch1 = BoxOf(PixelsOf(page, kMA, QRect(2297, 340, 7, 260)));
    const QRect arch2 = BoxOf(PixelsOf(page, kTP, QRect(second.x() - 3, 300, 7, 300)));
    EXPECT_NEAR(arch1.top(), 350, 3);
    EXPECT_NEAR(arch1.bottom(), 550, 3);
    EXPECT_NEAR(arch2.top(), 350, 3);
    EXPECT_NEAR(arch2.bottom(), 550, 3);
    ASSERT_GT(second.y() - 350, 50);

    // Without "re1" the first stage draws no upper arch, and the second fixes the row.
    Stage(0)->UpperArch()->GetPoint("re1")->Clear();
    const QImage next = Jaws("SecondFixesTheRow", false, true);
    EXPECT_TRUE(PixelsOf(next, kMA, QRect(2297, 380, 7, 200)).empty());
    const QRect fixed = BoxOf(PixelsOf(next, kTP, QRect(second.x() - 3, 300, 7, 400)));
    EXPECT_NEAR(fixed.top(), second.y(), 3);
    EXPECT_NEAR(fixed.bottom(), second.y() + 200, 3);

    // Without arches the anchors move and no arch is drawn.
    const QImage bare = Jaws("NoArches", false, false);
    EXPECT_TRUE(PixelsOf(bare, kMA, QRect(1697, 980, 7, 120)).empty());
}

TEST_F(JawsOnPage, NothingWithoutTheFirstDataSetsLateralSet)
{
    Stage(0)->RemoveChild(Stage(0)->Lateral());
    const QImage page = Jaws("NoReference", false, true);
    EXPECT_TRUE(PixelsOf(page, kTP).empty());
    EXPECT_TRUE(PixelsOf(page, kMA).empty());
}
