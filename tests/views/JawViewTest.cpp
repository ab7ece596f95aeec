// The jaw view under a virtual X server: the session's arch offsets, the jaws
// placed on the first visible data set's incisors, and the jaw overlay.

#include "views/KoglViewFixture.h"

#include "DrawingSettings.h"
#include "Environment.h"
#include "KoglJawView.h"
#include "Point.h"
#include "Simulations.h"
#include "Stages.h"
#include "ViewClasses.h"
#include "analysis/DemoPatient.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace kogl_fixture;

namespace {

class JawView : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterViewClasses(); }
    void SetUp() override
    {
        TXMLEnvironment::RegisterRoot(envDoc);
        envDoc.LoadFromFile(QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/Kalvo.cfg"));
        ps.Patient = demo.patient;
        demo.patient->Stages()->SetCurrent(demo.patient->GetStage(2));
        view.PS = &ps;
        view.DS = &ds;
        view.Environment = envDoc.Root<IXMLEnvironment>();
        view.Regimens = &shipped.regimens;
        view.PredefinedStructures = shipped.pss;
        view.OnRender = [this] { view.RenderStd(); };
        view.OnRenderFast = [this] { view.RenderFast(); };
        view.SetZoomRatio(1);
        view.ResetWorld();
        lo.fill(7);
        up.fill(7);
    }
    // Data sets with a "Lateral" set in the order the offsets index them.
    std::vector<IXMLDataSetPtr> Indexed() const
    {
        std::vector<IXMLDataSetPtr> sets;
        for (const IXMLStagePtr& s : demo.Stages())
            if (s->Visible() && s->Lateral())
                sets.push_back(s);
        for (const IXMLSimulationPtr& s : demo.Simulations())
            if (s->Visible() && s->Lateral())
                sets.push_back(s);
        return sets;
    }
    // The expected offset of the set's incisor along the first set's axis.
    static double Along(const IXMLPointDataPtr& first, const IXMLPointDataPtr& set, const char* tip, const char* axis)
    {
        const IXMLPointPtr a = first->GetPoint(tip), b = first->GetPoint(axis), t = set->GetPoint(tip);
        const double ux = b->GetX() - a->GetX(), uy = b->GetY() - a->GetY(), l = std::hypot(ux, uy);
        // Positive away from the axis point.
        return -((t->GetX() - a->GetX()) * ux + (t->GetY() - a->GetY()) * uy) / l;
    }
    QPointF Screen(double x, double y) const
    {
        const double s = view.ZoomRatio() * 20;
        return {view.width() / 2.0 + (x + view.TranslationX) / s, view.height() / 2.0 - (y + view.TranslationY) / s};
    }

    TShippedDefinitions shipped;
    TDemoPatient demo{shipped};
    TXMLDocument envDoc;
    TDrawingSettings ds;
    TPatientSelector ps{QString()};
    TKOGLJawView view;
    std::array<double, kArchOffsetCount> lo{}, up{};
};

} // namespace

TEST_F(JawView, OffsetsAlongTheFirstVisibleIncisorAxis)
{
    ps.CalculateArchOffsets(lo, up);
    const std::vector<IXMLDataSetPtr> sets = Indexed();
    ASSERT_GE(sets.size(), 3u);
    const IXMLPointDataPtr first = sets[0]->Lateral();
    for (size_t i = 0; i < sets.size(); ++i) {
        EXPECT_NEAR(up[i], Along(first, sets[i]->Lateral(), "uj_isi", "uj_csm"), 1e-6) << i;
        EXPECT_NEAR(lo[i], Along(first, sets[i]->Lateral(), "lj_iii", "lj_cim"), 1e-6) << i;
    }
    EXPECT_NEAR(up[0], 0, 1e-9);
    EXPECT_EQ(up[sets.size()], 7);
}

TEST_F(JawView, NoVisibleDataSetComputesNothing)
{
    for (const IXMLStagePtr& s : demo.Stages())
        s->SetVisible(false);
    for (const IXMLSimulationPtr& s : demo.Simulations())
        s->SetVisible(false);
    ps.CalculateArchOffsets(lo, up);
    for (size_t i = 0; i < lo.size(); ++i) {
        EXPECT_EQ(lo[i], 7);
        EXPECT_EQ(up[i], 7);
    }
}

TEST_F(JawView, SetWithoutUpperIncisorKeepsItsEntryWhileTheIndexAdvances)
{
    const std::vector<IXMLDataSetPtr> sets = Indexed();
    sets[1]->Lateral()->ClearCalculationPoint("uj_isi");
    sets[1]->Lateral()->DeletePoint("uj_isi");
    ASSERT_FALSE(sets[1]->Lateral()->GetPointExists("uj_isi"));
    ps.CalculateArchOffsets(lo, up);
    EXPECT_EQ(up[1], 7);
    EXPECT_NE(lo[1], 7);
    EXPECT_NEAR(up[2], Along(sets[0]->Lateral(), sets[2]->Lateral(), "uj_isi", "uj_csm"), 1e-6);
}

TEST_F(JawView, PlacedArchPictureMovesTheJawsApart)
{
    EXPECT_EQ(view.JawOffset(), 3000);
    const IXMLPointDataPtr arch = demo.patient->GetStage(1)->UpperArch();
    ASSERT_TRUE(arch);
    arch->AddPoint("re1")->SetXY(0, 0);
    EXPECT_EQ(view.JawOffset(), 6500);
}

TEST_F(JawView, IncisorTipsLandAtTheirPlaces)
{
    ShowView(view, 800, 800);
    view.TranslationX = 3500;
    view.TranslationY = 0;
    view.SetZoomRatio(0.6);
    const QImage image = view.grabFramebuffer();
    image.save(QDir::temp().filePath("kalvo-jaw-view.png"));
    // The first visible set is stage 1, type "MA" (red).
    const auto red = [](quint32 c) {
        const int r = int(c >> 16) & 0xFF, g = int(c >> 8) & 0xFF;
        return r > g + 60;
    };
    for (const double y : {3000.0, -3000.0}) {
        const QPointF p = Screen(-3500, y);
        bool found = false;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                found = found || red(Rgb(image, int(p.x()) + dx, int(p.y()) + dy));
        EXPECT_TRUE(found) << y;
    }
}

TEST_F(JawView, OverlayAtItsStartTransformCoversTheJaw)
{
    // Stage 2 alone, superimposed on its mandibular reference group.
    demo.patient->GetStage(1)->SetVisible(false);
    for (const IXMLSimulationPtr& s : demo.Simulations())
        s->SetVisible(false);
    ps.AnalysisView = AVLateral;
    ps.ImageView = IVXray;
    ps.DetermineInputPictures();
    ps.StartInputSequence(shipped.regimens.GetRegimen("Complete"));
    ps.Group = ps.GetPointSequenceGroup("ma1");
    ASSERT_TRUE(ps.Group);
    ShowView(view, 700, 700);
    view.TranslationX = 3500;
    const QImage plain = view.grabFramebuffer();
    for (const EJawOverlay jaw : {JOUpper, JOLower}) {
        view.StartJawOverlay(jaw, 120, -40, 3);
        view.OnCurrentJawWorldChange(nullptr, 120, -40, 3);
        EXPECT_EQ(view.JawOverlay(), jaw);
        const QImage overlaid = view.grabFramebuffer();
        int differ = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                differ += Rgb(plain, x, y) != Rgb(overlaid, x, y) ? 1 : 0;
        // Drawn later, the jaw's smoothed edges blend differently where they
        // cross other lines and the landmarks' marks: a few pixels, nothing displaced.
        EXPECT_LT(differ, 90) << jaw;
        // Moving the main view's overlay moves the jaw.
        view.OnCurrentJawWorldChange(nullptr, 1120, -40, 3);
        EXPECT_NE(view.grabFramebuffer(), plain);
        view.EndJawOverlay();
        EXPECT_EQ(view.JawOverlay(), JONone);
        EXPECT_EQ(view.CurrentTranslationX, 0);
        EXPECT_EQ(view.BaseTranslationX, 0);
        EXPECT_EQ(view.grabFramebuffer(), plain);
    }
    // Without an overlay the main view's changes are not followed.
    view.OnCurrentJawWorldChange(nullptr, 500, 0, 0);
    EXPECT_EQ(view.CurrentTranslationX, 0);
}

TEST_F(JawView, MouseMapping)
{
    struct Case {
        TShiftState shift;
        ETransformationMode mode;
    };
    for (const Case c : {Case{ssLeft, TSMeasure}, Case{ssLeft | ssAlt, TSRotate}, Case{ssRight, TSZoom},
                         Case{ssLeft | ssCtrl, TSMove}, Case{ssLeft | ssShift, TSNone}, Case{ssMiddle, TSNone},
                         Case{ssLeft | ssDouble, TSNone}, Case{ssRight | ssAlt, TSNone}}) {
        EXPECT_EQ(view.GetTransformationMode(c.shift), c.mode) << c.shift;
    }
}
