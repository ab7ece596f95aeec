/*
 * Triggers the view commands of the main form on the demo patient and checks that the program
 * state, the check marks of the actions and the drawn frames agree. Most tests open the patient
 * through the fixture, trigger actions by name and read the result from the form, its views and
 * its drawing settings. The steps within a test build on each other, since a command starts from
 * the state the previous one left. The settings test builds its own form instead, because the
 * settings file must be written before the form starts.
 */
#include "DigitizingFixture.h"

#include <QAction>
#include <QFile>

using ViewCommandsOnTheDemo = DigitizingFixture;

namespace {

// Every drawing switch as its condition words.
QStringList Switches(const TDrawingSettings& ds)
{
    // The four contour switches follow the condition words as plain numbers, told apart only by
    // their position, so two lists are comparable only as a whole.
    QStringList words;
    ds.AddConditions(words);
    words << QString::number(ds.ShowXrayContour) << QString::number(ds.ShowPhotoContour)
          << QString::number(ds.ShowXrayContourShadow) << QString::number(ds.ShowPhotoContourShadow);
    return words;
}

// The number of pixels in which the two frames differ.
int DifferingPixels(const QImage& a, const QImage& b)
{
    // Frames of different size give -1, which fails both kinds of check made below: more than 500
    // differing pixels, and exactly 0.
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// The number of pixels that differ within the box around the pixel.
int DifferingPixelsNear(const QImage& a, const QImage& b, const QRect& box)
{
    // Where the box reaches beyond the frame, copy fills both cut-outs alike, so those pixels do
    // not count as different.
    return DifferingPixels(a.copy(box), b.copy(box));
}

} // namespace

TEST_F(ViewCommandsOnTheDemo, AnalysisViewsPictureCommandsAndAxes)
{
    Open(1);
    TKalvoForm& f = *form;
    struct TCase {
        const char* Command;
        EAnalysisView View;
        EImageView Image;
        bool Xray, Photo, Model;
        double Sign;
        TColor32 Background;
    };
    // The order matters, as each view is entered from the one above it. The lateral view comes
    // twice, after the articulator and after the lower arch, so the picture must return to the
    // X-ray both from no image and from the model. The articulator alone turns both axes round and
    // has its own background.
    const TCase cases[] = {
        {"ViewArticulatorAction", AVArticulator, IVNoImage, false, false, false, -1, 0xFFFFFFFFu},
        {"ViewLateralAction", AVLateral, IVXray, true, true, false, 1, 0xFFBFBFBFu},
        {"ViewUpperArchAction", AVUpperArch, IVModel, false, false, true, 1, 0xFFBFBFBFu},
        {"ViewFrontalAction", AVFrontal, IVXray, true, true, false, 1, 0xFFBFBFBFu},
        {"ViewLowerArchAction", AVLowerArch, IVModel, false, false, true, 1, 0xFFBFBFBFu},
        {"ViewLateralAction", AVLateral, IVXray, true, true, false, 1, 0xFFBFBFBFu},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Command);
        Trigger(c.Command);
        EXPECT_EQ(f.PS->AnalysisView, c.View);
        EXPECT_EQ(f.GetAnalysisViewName(), AnalysisViewToStr(c.View));
        EXPECT_TRUE(f.Action(c.Command)->isChecked());
        EXPECT_EQ(f.PS->ImageView, c.Image);
        EXPECT_EQ(f.Action("ViewXrayAction")->isVisible(), c.Xray);
        EXPECT_EQ(f.Action("ViewPhotoAction")->isVisible(), c.Photo);
        EXPECT_EQ(f.Action("ViewModelAction")->isVisible(), c.Model);
        EXPECT_EQ(f.MainView->SignX, c.Sign);
        EXPECT_EQ(f.MainView->SignY, c.Sign);
        EXPECT_EQ(f.MainView->BackgroundColor(), c.Background);
        EXPECT_EQ(f.JawView->BackgroundColor(), c.Background);
        EXPECT_EQ(f.SndValueListEditor->ActiveCaption(), AnalysisViewToStr(c.View));
        // Only the lateral X-ray of stage 1 has its small picture to digitize.
        EXPECT_EQ(f.Action("DigitizeStartAction")->isEnabled(), c.View == AVLateral);
        if (c.Image == IVXray) {
            EXPECT_TRUE(f.Action("ViewXrayAction")->isChecked());
        }
        if (c.Image == IVNoImage) {
            EXPECT_TRUE(f.Action("ViewNoImagesAction")->isChecked());
        }
    }
}

TEST_F(ViewCommandsOnTheDemo, OpacityStaysBetweenFiftyAndTwoHundred)
{
    Open(1);
    TKalvoForm& f = *form;
    for (const char* name : {"MiscIncreaseAlphaAction", "MiscDecreaseAlphaAction"})
        f.ShowAction(name, true);
    struct TCase {
        int From;
        const char* Command;
        int To;
    };
    // A step is 10, cut off at the limits: 195 would become 205 and stops at 200, 55 would become
    // 45 and stops at 50. At a limit the command changes nothing, and 120 and 130 show the full
    // step in each direction.
    const TCase cases[] = {{195, "MiscIncreaseAlphaAction", 200}, {200, "MiscIncreaseAlphaAction", 200},
        {120, "MiscIncreaseAlphaAction", 130}, {55, "MiscDecreaseAlphaAction", 50},
        {50, "MiscDecreaseAlphaAction", 50}, {130, "MiscDecreaseAlphaAction", 120}};
    for (const TCase& c : cases) {
        // Each case sets its own starting value, so the cases do not depend on their order.
        f.MainView->SetMasterAlpha(c.From);
        Trigger(c.Command);
        EXPECT_EQ(f.MainView->MasterAlpha(), c.To) << c.Command << " from " << c.From;
    }
}

TEST_F(ViewCommandsOnTheDemo, DrawingSwitchesFollowTheirCommands)
{
    Open(1);
    TKalvoForm& f = *form;
    TDrawingSettings& ds = *f.StandardDrawingSettings;
    // The statistics switches change no drawing setting.
    for (const char* name : {"StageOneOnlyAction", "ShortDataSetAction", "StageMergeAction"}) {
        // The list is taken anew for each command, so a failure names the command that changed a
        // setting.
        const QStringList before = Switches(ds);
        Trigger(name);
        EXPECT_TRUE(f.Action(name)->isChecked()) << name;
        EXPECT_EQ(Switches(ds), before) << name;
    }
    struct TCase {
        const char* Command;
        bool* Setting;
    };
    // The table points into the form's own drawing settings, so the commands have to change that
    // object in place; a replaced object would leave these pointers behind.
    const TCase cases[] = {{"ViewShowIdsAction", &ds.ShowIds}, {"ViewShowGuideLinesAction", &ds.ShowGuideLines},
        {"ViewShowFillAction", &ds.ShowFill}, {"ViewShowCurvesAction", &ds.ShowCurves},
        {"ShowRightSideAction", &ds.ShowRightSide}, {"ShowSurgicalCutlinesAction", &ds.ShowSurgicalCutlines},
        {"OffsetCranialRefAction", &ds.ShowOffsetCranialRef}};
    for (const TCase& c : cases) {
        // Two rounds compare the setting with the check mark after switching one way and after
        // switching back.
        for (int round = 0; round < 2; ++round) {
            Trigger(c.Command);
            EXPECT_EQ(*c.Setting, f.Action(c.Command)->isChecked()) << c.Command;
        }
    }
    // Tooth fill also sets what the walk restores at its end.
    Trigger("ViewShowFillAction");
    EXPECT_EQ(f.PS->PreDigitizeShowFill, f.Action("ViewShowFillAction")->isChecked());
    Trigger("NSLHorizontalCorrectionAction");
    EXPECT_EQ(f.PS->NSLHorizontalCorrection, f.Action("NSLHorizontalCorrectionAction")->isChecked());
    // The alternative facial contour: the other picture kind's contour as shadow.
    Trigger("ShowContourShadowAction");
    ASSERT_TRUE(ds.ShowContourShadow);
    EXPECT_TRUE(ds.ShowXrayContour);
    EXPECT_TRUE(ds.ShowPhotoContourShadow);
    // The shadow switch stays on from the step before. Changing the picture swaps the roles: the
    // photo contour becomes the plain one and the X-ray contour the shadow.
    Trigger("ViewPhotoAction");
    EXPECT_TRUE(ds.ShowPhotoContour);
    EXPECT_TRUE(ds.ShowXrayContourShadow);
    EXPECT_FALSE(ds.ShowXrayContour);
    EXPECT_TRUE(f.Action("ViewPhotoAction")->isChecked());
}

TEST_F(ViewCommandsOnTheDemo, OverlayImagesOfThePictureKind)
{
    Open(1);
    TKalvoForm& f = *form;
    for (const char* name : {"ViewShowXrayAndXrayImageAction", "ViewShowXrayCurrentImageAction",
             "ViewShowReferenceImageAction", "ViewShowPhotoAndXrayImageAction", "ViewShowPhotoCurrentImageAction",
             "MiscToggleImagesAction"})
        f.ShowAction(name, true);
    Trigger("ViewShowXrayAndXrayImageAction");
    EXPECT_EQ(f.PS->SelectView, SVAll);
    EXPECT_TRUE(f.Action("ViewShowXrayAndXrayImageAction")->isChecked());
    Trigger("ViewShowXrayCurrentImageAction");
    EXPECT_EQ(f.PS->SelectView, SVCurrent);
    // The toggle goes from the current image to the reference image, and the second one goes back.
    Trigger("MiscToggleImagesAction");
    EXPECT_EQ(f.PS->SelectView, SVReference);
    EXPECT_TRUE(f.Action("ViewShowReferenceImageAction")->isChecked());
    Trigger("MiscToggleImagesAction");
    EXPECT_EQ(f.PS->SelectView, SVCurrent);
    // With the photo, the photo's own commands choose; the X-ray's change nothing.
    Trigger("ViewPhotoAction");
    Trigger("ViewShowReferenceImageAction");
    EXPECT_EQ(f.PS->SelectView, SVReference);
    EXPECT_TRUE(f.Action("ViewShowReferenceImageAction")->isChecked());
    // The selection stands at SVReference here, so an X-ray command that still worked would show
    // as SVAll. The photo's own command then does reach SVAll.
    Trigger("ViewShowXrayAndXrayImageAction");
    EXPECT_EQ(f.PS->SelectView, SVReference);
    Trigger("ViewShowPhotoAndXrayImageAction");
    EXPECT_EQ(f.PS->SelectView, SVAll);
    // The reference tracing flips.
    f.ShowAction("ViewShowReferenceTracingAction", true);
    // The test compares with the state it finds, so it holds whichever way the switch starts.
    const bool shown = f.PS->ShowReferenceTracing;
    Trigger("ViewShowReferenceTracingAction");
    EXPECT_NE(f.PS->ShowReferenceTracing, shown);
    EXPECT_EQ(f.Action("ViewShowReferenceTracingAction")->isChecked(), f.PS->ShowReferenceTracing);
}

TEST_F(ViewCommandsOnTheDemo, ZoomCentreAndCursors)
{
    Open(1);
    TKalvoForm& f = *form;
    const double zoom = f.MainView->ZoomRatio();
    Trigger("ViewZoomInAction");
    // Zooming in makes the ratio smaller. One step in and two steps out give zoom / 1.25 * 1.25 *
    // 1.25, which is zoom * 1.25.
    EXPECT_DOUBLE_EQ(f.MainView->ZoomRatio(), zoom / 1.25);
    Trigger("ViewZoomOutAction");
    Trigger("ViewZoomOutAction");
    EXPECT_DOUBLE_EQ(f.MainView->ZoomRatio(), zoom * 1.25);
    Trigger("ViewCenterPictureAction");
    const QPointF origin = WorldToScreen(*f.MainView, 0, 0);
    // The world origin must land in the middle of the view; the tolerance of 1.5 pixels leaves
    // room for rounding.
    EXPECT_NEAR(origin.x(), f.MainView->width() / 2.0, 1.5);
    EXPECT_NEAR(origin.y(), f.MainView->height() / 2.0, 1.5);

    // The five cursors are distinct; the chosen digitizing cursor shows at once while digitizing.
    for (int i = 1; i <= 5; ++i)
        for (int j = i + 1; j <= 5; ++j)
            EXPECT_FALSE(f.ScreenCursor(i) == f.ScreenCursor(j)) << i << " " << j;
    EXPECT_TRUE(f.Action("ViewDigitizerCursor1Action")->isChecked());
    // With the measurement cursor on the view, choosing cursor 3 is only remembered:
    // DigitizerCursor becomes 3, but the view shows cursor 5. Once the view carries cursor 3,
    // choosing 4 changes it at once.
    f.MainView->setCursor(f.ScreenCursor(f.MeasurementCursor));
    Trigger("ViewDigitizerCursor3Action");
    EXPECT_EQ(f.DigitizerCursor, 3);
    EXPECT_TRUE(f.MainView->cursor() == f.ScreenCursor(5));
    EXPECT_TRUE(f.Action("ViewDigitizerCursor3Action")->isChecked());
    EXPECT_FALSE(f.Action("ViewDigitizerCursor1Action")->isChecked());
    f.MainView->setCursor(f.ScreenCursor(3));
    Trigger("ViewDigitizerCursor4Action");
    EXPECT_TRUE(f.MainView->cursor() == f.ScreenCursor(4));
    EXPECT_EQ(f.DigitizerCursor, 4);
    EXPECT_FALSE(f.Action("ViewDigitizerCursor3Action")->isChecked());
    // The white cursor, too, shows its check mark when chosen (in the menu as well).
    EXPECT_TRUE(f.Action("ViewDigitizerCursor4Action")->isChecked());
    // Choosing the cursor already in use must not clear its check mark; only choosing another one
    // does.
    Trigger("ViewDigitizerCursor4Action");
    EXPECT_TRUE(f.Action("ViewDigitizerCursor4Action")->isChecked());
    Trigger("ViewDigitizerCursor2Action");
    EXPECT_FALSE(f.Action("ViewDigitizerCursor4Action")->isChecked());
    EXPECT_TRUE(f.Action("ViewDigitizerCursor2Action")->isChecked());
}

TEST_F(ViewCommandsOnTheDemo, SettingsSwitchesHoldFromTheFirstPaint)
{
    // The user's settings say no NSL correction and no tooth fill before the window starts.
    QDir().mkpath(UsersFolder());
    QFile source(QStringLiteral(KALVO_SOURCE_DIR "/System/Kalvo/Kalvo.cfg"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray text = source.readAll();
    // A replace that finds no match changes nothing and reports nothing. If the shipped file
    // spelled an element differently, its old value would stay and show up only in the checks
    // below.
    text.replace("<NSLHorizontalCorrection>True</NSLHorizontalCorrection>",
                 "<NSLHorizontalCorrection>False</NSLHorizontalCorrection>");
    text.replace("<ShowToothFill>True</ShowToothFill>", "<ShowToothFill>False</ShowToothFill>");
    text.replace("<FaceOrientation>Left</FaceOrientation>", "<FaceOrientation>Right</FaceOrientation>");
    QFile user(UsersFolder() + "/Kalvo.cfg");
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    user.write(text);
    // Closing writes out what is still buffered, so the form started next reads the whole file.
    user.close();
    TKalvoForm f({"kalvo5", demo});
    ASSERT_FALSE(f.StartFailed()) << f.StartError().toStdString();
    EXPECT_FALSE(f.Action("NSLHorizontalCorrectionAction")->isChecked());
    EXPECT_FALSE(f.PS->NSLHorizontalCorrection);
    EXPECT_FALSE(f.Action("ViewShowFillAction")->isChecked());
    EXPECT_FALSE(f.StandardDrawingSettings->ShowFill);
    EXPECT_FALSE(f.PS->PreDigitizeShowFill);
    EXPECT_EQ(f.PS->FaceOrientation, FORight);
    // Settings equal to the commands change nothing.
    EXPECT_EQ(f.Action("ViewShowArchTeethMirrorsAction")->isChecked(),
              f.Environment->GetBoolean("View.ShowXRayTeethMirrors"));
    EXPECT_EQ(f.StandardDrawingSettings->ShowArchTeethMirrors, f.Action("ViewShowArchTeethMirrorsAction")->isChecked());
}

// The landmark ids are drawn as text beside the landmarks, in the main view and in
// the jaw view, whose tracings are compiled into display lists; off, they are gone.
TEST_F(ViewCommandsOnTheDemo, LandmarkIdsAreDrawnInBothViews)
{
    ShowDemo();
    // A fatal failure inside a helper ends only the helper, so the test has to stop here itself
    // before it uses the form.
    ASSERT_FALSE(HasFatalFailure());
    TKalvoForm& f = *form;
    KeepGLDriverLoaded();
    // Repaints both views, lets the events run and returns the frames, main view first and jaw
    // view second.
    const auto frames = [&] {
        f.RepaintMainView();
        f.RepaintJawView();
        Settle();
        return std::pair {f.MainView->grabFramebuffer(), f.JawView->grabFramebuffer()};
    };
    const auto plain = frames();
    // Two null images have the same size and no differing pixels, so without this check the
    // comparison at the end could pass on nothing.
    ASSERT_FALSE(plain.first.isNull());
    ASSERT_FALSE(plain.second.isNull());

    Trigger("ViewShowIdsAction");
    ASSERT_TRUE(f.StandardDrawingSettings->ShowIds);
    const auto ids = frames();
    // Dozens of ids of a few letters each, a dozen pixels high.
    EXPECT_GT(DifferingPixels(plain.first, ids.first), 500);
    EXPECT_GT(DifferingPixels(plain.second, ids.second), 500);
    // The id begins at its landmark and runs to the right, above the baseline.
    const IXMLPointPtr nasion = f.Patient()->GetStage(1)->Lateral()->GetPoint("n");
    ASSERT_TRUE(nasion && nasion->GetExists());
    // The framebuffer counts device pixels while the widget position does not, so position and box
    // are both scaled. At a ratio of 1 the box is 16 pixels square, starting 14 above the
    // landmark; at 2 it is 32 square, starting 28 above.
    const qreal dpr = ids.first.devicePixelRatio();
    const QPoint at = (WorldToScreen(*f.MainView, nasion->GetX(), nasion->GetY()) * dpr).toPoint();
    EXPECT_GT(DifferingPixelsNear(plain.first, ids.first, QRect(at.x(), at.y() - int(14 * dpr), int(16 * dpr),
                                                           int(16 * dpr))),
              5);

    Trigger("ViewShowIdsAction");
    EXPECT_FALSE(f.StandardDrawingSettings->ShowIds);
    const auto again = frames();
    // Not one pixel may differ once the ids are off, so the frames must repeat exactly and no id
    // may remain, in the jaw view's display lists either.
    EXPECT_EQ(DifferingPixels(plain.first, again.first), 0);
    EXPECT_EQ(DifferingPixels(plain.second, again.second), 0);
}
