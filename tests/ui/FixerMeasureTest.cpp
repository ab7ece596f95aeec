#include "DigitizingFixture.h"

#include <QAction>

namespace {

// The demo as the load road shows it, with the stage of that number current.
void MakeCurrent(TKalvoForm& form, int no)
{
    const IXMLStagePtr stage = form.Patient()->GetStage(no);
    ASSERT_TRUE(stage);
    form.SelectStage(stage, true);
    form.PS->State = SStage;
    form.SetAnalysisView(AVLateral);
}

QPointF At(const IXMLPointDataPtr& set, const QString& id)
{
    const IXMLPointPtr p = set->GetPoint(id);
    return p && p->GetExists() ? QPointF(p->GetX(), p->GetY()) : QPointF(1e9, 1e9);
}

} // namespace

TEST(MeasureLengthReadOut, LengthsAndEnlargements)
{
    struct TCase {
        double X2, Enlargement;
        const char* Text;
    };
    const TCase cases[] = {
        {3000, 0,
            "Measuring From: (0,0) To: (30,0)    Length = 30 mm   XrayEnlargement for 30 | 40 | 50 mm:  0%  | -25%  | "
            "-40%"},
        {3000, 20,
            "Measuring From: (0,0) To: (30,0)    Length = 30 mm   XrayEnlargement for 30 | 40 | 50 mm:  20%  | -10%  | "
            "-28%"},
        // Hundredths round half to even before they become millimetres.
        {1234.5, 0,
            "Measuring From: (0,0) To: (12.34,0)    Length = 12.34 mm   XrayEnlargement for 30 | 40 | 50 mm:  -58.8%  | "
            "-69.1%  | -75.3%"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MeasureLengthText(0, 0, c.X2, 0, c.X2, c.Enlargement), c.Text) << c.X2 << " " << c.Enlargement;
}

using FixersOnTheDemo = DigitizingFixture;

TEST_F(FixersOnTheDemo, LeftDragMeasuresOnTheStatusLine)
{
    form = std::make_unique<TKalvoForm>(QStringList {"kalvo5", demo});
    ASSERT_FALSE(form->StartFailed());
    TKalvoForm& f = *form;
    f.resize(1280, 1000);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    Settle();
    f.TimerCommandlineParameters.stop();
    MakeCurrent(f, 1);
    // What the view measured, passed on to the window's read-out.
    double length = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const auto measure = f.MainView->OnMeasureLength;
    f.MainView->OnMeasureLength = [&](QObject* s, double a, double b, double c, double d, double l) {
        x1 = a, y1 = b, x2 = c, y2 = d, length = l;
        measure(s, a, b, c, d, l);
    };
    for (double enlargement : {0.0, 20.0}) {
        f.PS->CurrentPicture->SetEnlargement(enlargement);
        const QPoint from = WorldToScreen(*f.MainView, -2000, -1000).toPoint();
        const QPoint to = WorldToScreen(*f.MainView, 1000, -1000).toPoint();
        QTest::mousePress(f.MainView, Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), f.MainView->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.MainView, &move);
        EXPECT_NEAR(length, 3000, 2 * PixelWorldSize(*f.MainView));
        EXPECT_EQ(f.Status->FMessage, MeasureLengthText(x1, y1, x2, y2, length, enlargement));
        EXPECT_TRUE(f.MainView->cursor() == f.ScreenCursor(f.MeasurementCursor));
        QTest::mouseRelease(f.MainView, Qt::LeftButton, Qt::NoModifier, to);
        Settle(2);
        // Let go, the reading is still there to be read.
        EXPECT_EQ(f.Status->ShownText(), MeasureLengthText(x1, y1, x2, y2, length, enlargement));
    }
}

TEST_F(FixersOnTheDemo, ToothFixerInterruptedByAViewSwitchPutsThePointsBack)
{
    form = std::make_unique<TKalvoForm>(QStringList {"kalvo5", demo});
    ASSERT_FALSE(form->StartFailed());
    TKalvoForm& f = *form;
    MakeCurrent(f, 1);
    const IXMLPointDataPtr set = f.PS->CurrentAnalysis;
    ASSERT_TRUE(set);
    const QPointF tip = At(set, "isi"), apex = At(set, "asi");
    ASSERT_LT(tip.x(), 1e8);
    f.FixerPointName = "isi";
    f.FixerType = MVToothFixer;
    f.FixerTimerTimer();
    EXPECT_EQ(f.PS->ModeView, MVToothFixer);
    EXPECT_FALSE(f.Action("DigitizeDeleteAction")->isEnabled());
    // The preview moves the tooth under the pointer.
    set->GetPoint("isi")->SetXY(tip.x() + 500, tip.y() - 300);
    set->GetPoint("asi")->SetXY(apex.x() + 500, apex.y() - 300);
    f.Action("ViewFrontalAction")->trigger();
    EXPECT_EQ(f.PS->ModeView, MVNormal);
    EXPECT_EQ(At(set, "isi"), tip);
    EXPECT_EQ(At(set, "asi"), apex);
    EXPECT_TRUE(f.DelayedRepaintTimer.isActive());
}

TEST_F(FixersOnTheDemo, PointFixerClickMovesTheLandmarkAndStaysArmed)
{
    form = std::make_unique<TKalvoForm>(QStringList {"kalvo5", demo});
    ASSERT_FALSE(form->StartFailed());
    TKalvoForm& f = *form;
    MakeCurrent(f, 1);
    f.FixerPointName = "pg";
    f.FixerType = MVFixer;
    f.FixerTimerTimer();
    ASSERT_EQ(f.PS->ModeView, MVFixer);
    EXPECT_TRUE(f.MainView->cursor() == f.ScreenCursor(f.DigitizerCursor));
    f.MainView->OnFixer(f.MainView, 1234, -5678);
    EXPECT_EQ(At(f.PS->CurrentAnalysis, "pg"), QPointF(1234, -5678));
    EXPECT_EQ(f.PS->ModeView, MVFixer);
    EXPECT_TRUE(f.Modified);
    // A command ends it and keeps what was clicked.
    f.Action("ViewLateralAction")->trigger();
    EXPECT_EQ(f.PS->ModeView, MVNormal);
    EXPECT_EQ(At(f.PS->CurrentAnalysis, "pg"), QPointF(1234, -5678));
}

TEST_F(FixersOnTheDemo, ReferenceFixerOnMa1MovesTheLowerJawOverlay)
{
    form = std::make_unique<TKalvoForm>(QStringList {"kalvo5", demo});
    ASSERT_FALSE(form->StartFailed());
    TKalvoForm& f = *form;
    f.resize(1280, 1000);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    Settle();
    MakeCurrent(f, 2);
    ASSERT_TRUE(f.PS->ReferenceAnalysis);
    f.FixerPointName = "ma1";
    f.FixerType = MVReferenceFixer;
    f.FixerTimerTimer();
    EXPECT_EQ(f.PS->ModeView, MVReferenceFixer);
    EXPECT_TRUE(f.PS->IsOverlay);
    EXPECT_EQ(f.MainView->cursor().shape(), Qt::SizeAllCursor);
    EXPECT_EQ(f.JawView->JawOverlay(), JOLower);
    EXPECT_TRUE(f.Action("DigitizeAcceptReferenceAction")->isEnabled());
    // The overlay starts where the reference holds the group: ma1 of stage 2 lands on stage 1's.
    double sx = 0, sy = 0;
    const IXMLPointPtr c1 = f.PS->CurrentAnalysis->GetPoint("ma1");
    f.PS->Transform2(sx, sy, c1->GetX(), c1->GetY(), f.MainView->CurrentTranslationX, f.MainView->CurrentTranslationY,
                     f.MainView->CurrentRotation);
    const QPointF r1 = At(f.PS->ReferenceAnalysis, "ma1");
    EXPECT_NEAR(sx, r1.x(), 1e-6);
    EXPECT_NEAR(sy, r1.y(), 1e-6);
    EXPECT_EQ(f.JawView->BaseTranslationX, f.MainView->CurrentTranslationX);
    // Moving the main view's overlay moves the jaw's with it.
    f.MainView->OnCurrentWorldChange(f.MainView, f.MainView->CurrentTranslationX + 300, 40, 2);
    EXPECT_EQ(f.JawView->CurrentTranslationX, f.MainView->CurrentTranslationX + 300);
    EXPECT_EQ(f.JawView->CurrentTranslationY, 40);
    EXPECT_EQ(f.JawView->CurrentRotation, 2);
    // A command ends the fixer and the jaw's overlay.
    f.Action("ViewLateralAction")->trigger();
    EXPECT_EQ(f.PS->ModeView, MVNormal);
    EXPECT_FALSE(f.PS->IsOverlay);
    EXPECT_EQ(f.JawView->JawOverlay(), JONone);
    EXPECT_EQ(f.MainView->CurrentTranslationX, 0);
}
