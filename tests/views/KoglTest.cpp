// The view control under a virtual X server: its guide records, its scale,
// the mouse actions driven by QTest and the picture read back from its framebuffer.

#include "views/KoglViewFixture.h"

#include "MathLib.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace kogl_fixture;

namespace {
// Opaque white as the view clears it: each channel 255 / 256.
constexpr quint32 kWhite = 0xFEFEFEu;
} // namespace

// ---- Guide records ------------------------------------------------------------

TEST(GuideRecords, NewLineIsHiddenWithoutMarks)
{
    TReferenceLine line;
    EXPECT_FALSE(line.Visible());
    EXPECT_EQ(line.NHatches(), 0);
    EXPECT_EQ(line.Color, 0u);
    EXPECT_EQ(line.X1 + line.Y1 + line.X2 + line.Y2, 0.0);
}

TEST(GuideRecords, HidingTheLineForgetsItsMarks)
{
    TReferenceLine line;
    line.SetVisible(true);
    line.Hatches = {1, 2, 3, 4};
    line.SetNHatches(4);
    EXPECT_EQ(line.NHatches(), 4);
    line.SetVisible(false);
    EXPECT_EQ(line.NHatches(), 0);
    line.SetVisible(true);
    EXPECT_TRUE(line.Visible());
    EXPECT_EQ(line.NHatches(), 0);
    line.SetNHatches(9);
    EXPECT_EQ(line.NHatches(), 4);
}

TEST(GuideRecords, NewGridSpansSixStepsEachWay)
{
    TReferenceGrid grid;
    EXPECT_FALSE(grid.Visible);
    EXPECT_EQ(grid.XL, 6);
    EXPECT_EQ(grid.YL, 6);
    TReferencePoint point;
    EXPECT_FALSE(point.Visible);
}

// ---- The control ----------------------------------------------------------------

namespace {

class KoglView : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.SetZoomRatio(1);
        view.Mapping = {{ssLeft | ssCtrl, TSMove}, {ssRight, TSZoom}, {ssLeft | ssAlt, TSRotate},
                        {ssLeft, TSMeasure}};
        view.PS = &ps;
    }
    QPointF World(int x, int y)
    {
        double rx = 0, ry = 0;
        view.ScreenToAbsoluteTransform(rx, ry, x, y);
        return {rx, ry};
    }
    TPatientSelector ps{QString()};
    TTestView view;
};

} // namespace

TEST_F(KoglView, EightHundredPixelsShowSixteenThousandUnits)
{
    view.OnRender = [] {
        TKOGLComponent::GLSetColor(0xFFFF0000u);
        Square(0, 0, 8000);
    };
    ShowView(view, 800, 600);
    EXPECT_DOUBLE_EQ(World(800, 300).x() - World(0, 300).x(), 16000.0);
    EXPECT_DOUBLE_EQ(World(400, 300).x(), 0.0);
    EXPECT_DOUBLE_EQ(World(400, 300).y(), 0.0);
    // The square of 16000 units fills the width exactly; a narrower one leaves the edge white.
    QImage image = view.grabFramebuffer();
    ASSERT_EQ(image.width(), 800);
    EXPECT_EQ(Rgb(image, 0, 300), 0xFE0000u);
    EXPECT_EQ(Rgb(image, 799, 300), 0xFE0000u);
    view.OnRender = [] {
        TKOGLComponent::GLSetColor(0xFFFF0000u);
        Square(0, 0, 7960);
    };
    image = view.grabFramebuffer();
    EXPECT_EQ(Rgb(image, 0, 300), kWhite);
    EXPECT_EQ(Rgb(image, 2, 300), 0xFE0000u);
    EXPECT_EQ(Rgb(image, 797, 300), 0xFE0000u);
    EXPECT_EQ(Rgb(image, 799, 300), kWhite);
}

TEST_F(KoglView, PanKeepsTheGrabbedPointUnderThePointer)
{
    ShowView(view, 400, 300);
    struct Case {
        double rotation;
        EFaceOrientation face;
    };
    for (const Case c : {Case{0, FOLeft}, Case{45, FOLeft}, Case{90, FOLeft}, Case{170, FOLeft},
                         Case{0, FORight}, Case{170, FORight}}) {
        SCOPED_TRACE(testing::Message() << c.rotation << (c.face == FORight ? " mirrored" : ""));
        ps.FaceOrientation = c.face;
        view.Rotation = c.rotation;
        view.TranslationX = 1000;
        view.TranslationY = -500;
        const QPointF grabbed = World(100, 80);
        QTest::mousePress(&view, Qt::LeftButton, Qt::ControlModifier, QPoint(100, 80));
        QTest::mouseMove(&view, QPoint(250, 200));
        QTest::mouseMove(&view, QPoint(300, 220));
        EXPECT_NEAR(World(300, 220).x(), grabbed.x(), 1e-6);
        EXPECT_NEAR(World(300, 220).y(), grabbed.y(), 1e-6);
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::ControlModifier, QPoint(300, 220));
        EXPECT_NEAR(World(300, 220).x(), grabbed.x(), 1e-6);
        EXPECT_NEAR(World(300, 220).y(), grabbed.y(), 1e-6);
        EXPECT_EQ(view.TransformationMode(), TSNone);
    }
}

TEST_F(KoglView, CenterAtPutsThePointInTheMiddleAtAnyRotation)
{
    ShowView(view, 400, 300);
    for (double rotation : {0.0, 45.0, 90.0, 170.0}) {
        view.Rotation = rotation;
        view.CenterAt(1200, -700);
        EXPECT_NEAR(World(200, 150).x(), 1200, 1e-6) << rotation;
        EXPECT_NEAR(World(200, 150).y(), -700, 1e-6) << rotation;
    }
    // With the face to the right the caller passes x mirrored.
    ps.FaceOrientation = FORight;
    view.Rotation = 30;
    view.CenterAt(-1200, -700);
    EXPECT_NEAR(World(200, 150).x(), 1200, 1e-6);
    EXPECT_NEAR(World(200, 150).y(), -700, 1e-6);
}

TEST_F(KoglView, MeasureReportsTheLengthAtEveryMoveAndKeepsItOnRelease)
{
    ShowView(view, 400, 300);
    std::vector<double> lengths;
    std::vector<std::pair<QString, ENotification>> notes;
    view.OnMeasureLength = [&](QObject*, double, double, double, double, double length) {
        lengths.push_back(length);
    };
    view.OnNotification = [&](QObject*, const QString& text, ENotification kind) { notes.emplace_back(text, kind); };
    // Pixel (200, 150) is the world origin; 15 and 20 pixels are 300 and 400 units.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    EXPECT_TRUE(view.ReferenceLine.Visible());
    EXPECT_EQ(view.ReferenceLine.Color, 0xFFFF0000u);
    QTest::mouseMove(&view, QPoint(215, 130));
    QTest::mouseMove(&view, QPoint(215, 130));
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_DOUBLE_EQ(lengths[0], 500.0);
    EXPECT_DOUBLE_EQ(lengths[1], 500.0);
    EXPECT_DOUBLE_EQ(view.ReferenceLine.X2, 300.0);
    EXPECT_DOUBLE_EQ(view.ReferenceLine.Y2, 400.0);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(215, 130));
    EXPECT_FALSE(view.ReferenceLine.Visible());
    // The reading stays on the status line until the next message replaces it.
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(lengths.size(), 2u);
}

TEST_F(KoglView, BorderAndOutsidePointerPositionsAreIgnored)
{
    ShowView(view, 400, 300);
    int reports = 0;
    view.OnMeasureLength = [&](QObject*, double, double, double, double, double) { ++reports; };
    view.HandleMouseDown(Qt::LeftButton, ssLeft, 200, 150);
    for (const QPoint p : {QPoint(0, 100), QPoint(100, 0), QPoint(400, 100), QPoint(100, 300), QPoint(-5, 100),
                           QPoint(100, 900)})
        view.HandleMouseMove(ssLeft, p.x(), p.y());
    EXPECT_EQ(reports, 0);
    view.HandleMouseMove(ssLeft, 1, 1);
    EXPECT_EQ(reports, 1);
}

TEST_F(KoglView, SmallZoomBoxTogglesTheDefaultZoom)
{
    ShowView(view, 400, 300);
    view.DefaultZoom = 2;
    view.Default = QPoint(-1000, 4000);
    view.SetZoomRatio(2);
    view.TranslationX = 5;
    QTest::mouseClick(&view, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_DOUBLE_EQ(view.ZoomRatio(), 2.5);
    EXPECT_EQ(view.TranslationX, -1000);
    EXPECT_EQ(view.TranslationY, 4000);
    QTest::mouseClick(&view, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_DOUBLE_EQ(view.ZoomRatio(), 2.0);
    // 5 pixels at 40 units each stay below 300 units both ways.
    QTest::mousePress(&view, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(&view, QPoint(107, 107));
    QTest::mouseRelease(&view, Qt::RightButton, Qt::NoModifier, QPoint(107, 107));
    EXPECT_DOUBLE_EQ(view.ZoomRatio(), 2.5);
}

TEST_F(KoglView, ZoomBoxComesIntoViewAtAnyRotationAndMirroring)
{
    view.OnRender = [] {};
    ShowView(view, 400, 300);
    struct Case {
        double rotation;
        EFaceOrientation face;
    };
    for (const Case c : {Case{0, FOLeft}, Case{90, FOLeft}, Case{0, FORight}, Case{170, FORight}}) {
        SCOPED_TRACE(c.rotation);
        ps.FaceOrientation = c.face;
        view.Rotation = c.rotation;
        view.SetZoomRatio(1);
        view.TranslationX = view.TranslationY = 0;
        // A box of 100 x 50 pixels: half the width of 399 pixels (up to the last column).
        const QPointF a = World(100, 100), b = World(200, 150);
        QTest::mousePress(&view, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
        QTest::mouseMove(&view, QPoint(200, 150));
        const QImage during = view.grabFramebuffer();
        QTest::mouseRelease(&view, Qt::RightButton, Qt::NoModifier, QPoint(200, 150));
        EXPECT_NEAR(view.ZoomRatio(), 100.0 / 399.0, 1e-12);
        const QPointF centre = World(200, 150);
        EXPECT_NEAR(centre.x(), (a.x() + b.x()) / 2, 1e-6);
        EXPECT_NEAR(centre.y(), (a.y() + b.y()) / 2, 1e-6);
        // The box was drawn over the pixels the pointer spanned, bluish.
        // Blended at alpha 0.1 over white: (0.1 * 127 + 0.9 * 254) for red and green.
        const quint32 inside = Rgb(during, 150, 125);
        EXPECT_EQ(inside & 0xFF, 0xFEu);
        EXPECT_NEAR(int(inside >> 16), 241, 1);
        EXPECT_EQ(Rgb(during, 300, 250), kWhite);
    }
}

TEST_F(KoglView, ClickWithARotationStoresItsWorldPointForTheFixer)
{
    ShowView(view, 400, 300);
    view.Mapping = {{ssLeft, TSFixer}};
    view.Rotation = 30;
    view.TranslationX = 200;
    QPointF clicked;
    view.OnFixer = [&](QObject*, double x, double y) { clicked = {x, y}; };
    const QPointF expected = World(120, 40);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(120, 40));
    EXPECT_DOUBLE_EQ(clicked.x(), expected.x());
    EXPECT_DOUBLE_EQ(clicked.y(), expected.y());
    // And the world point maps back onto the clicked pixel.
    const double a = DegToRad(30);
    const double vx = std::cos(a) * expected.x() - std::sin(a) * expected.y() + 200;
    const double vy = std::sin(a) * expected.x() + std::cos(a) * expected.y();
    EXPECT_NEAR(vx / 20 + 200, 120, 1e-9);
    EXPECT_NEAR(150 - vy / 20, 40, 1e-9);
    EXPECT_EQ(view.TransformationMode(), TSNone);
}

TEST_F(KoglView, DoubleClickSecondPressMapsToNothing)
{
    EXPECT_EQ(view.GetTransformationMode(ssLeft), TSMeasure);
    EXPECT_EQ(view.GetTransformationMode(ssLeft | ssDouble), TSNone);
    EXPECT_EQ(TKOGLComponent::ShiftStateOf(Qt::LeftButton | Qt::RightButton, Qt::ShiftModifier | Qt::AltModifier),
              TShiftState(ssLeft | ssRight | ssShift | ssAlt));
}

TEST_F(KoglView, ZoomThatIsNotFiniteIsRefused)
{
    ShowView(view, 400, 300);
    view.SetZoomRatio(1e308);
    QTest::mousePress(&view, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(&view, QPoint(390, 290));
    QTest::mouseRelease(&view, Qt::RightButton, Qt::NoModifier, QPoint(390, 290));
    EXPECT_DOUBLE_EQ(view.ZoomRatio(), 1e308);
}

TEST_F(KoglView, TestSceneAndGuidesAreDrawn)
{
    ShowView(view, 400, 300);
    QImage image = view.grabFramebuffer();
    // The blue square of the test scene spans 2000 units about the origin.
    EXPECT_EQ(Rgb(image, 160, 110), 0x0000FEu);
    EXPECT_NE(view.FontBase, 0u);
    view.OnRender = [] {};
    view.ReferencePoint.Visible = true;
    view.ReferencePoint.Color = 0xFFFF0000u;
    // Off the pixel edges, so each arm covers one row or column of pixels.
    view.ReferencePoint.X = 1010;
    view.ReferencePoint.Y = -10;
    image = view.grabFramebuffer();
    // The cross at pixel (250, 150), arms of 5 pixels.
    EXPECT_EQ(Rgb(image, 253, 150), 0xFE0000u);
    EXPECT_EQ(Rgb(image, 250, 147), 0xFE0000u);
    EXPECT_EQ(Rgb(image, 258, 150), kWhite);
}
