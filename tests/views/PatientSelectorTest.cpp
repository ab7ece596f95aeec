// The session's selection of stages, landmark sets and pictures, and its small queries.

#include "PatientSelectorFixture.h"

#include "Simulations.h"

#include <gtest/gtest.h>

using namespace session_fixtures;

TEST(PatientSelector, StartsOnTheLateralXrayWithNothingSelected)
{
    TPatientSelector ps("/opt/kalvo");
    EXPECT_EQ(ps.Home, "/opt/kalvo");
    EXPECT_TRUE(ps.Filename.isEmpty());
    EXPECT_EQ(ps.AnalysisView, AVLateral);
    EXPECT_EQ(ps.ImageView, IVXray);
    EXPECT_EQ(ps.SelectView, SVCurrent);
    EXPECT_EQ(ps.ModeView, MVNormal);
    EXPECT_EQ(ps.TracingView, TVTracing);
    EXPECT_EQ(ps.State, SData);
    EXPECT_EQ(ps.FaceOrientation, FOLeft);
    EXPECT_FALSE(ps.IsStatistics || ps.IsOverlay);
    EXPECT_TRUE(ps.StandardTooth && ps.ShowReferenceTracing && ps.NSLHorizontalCorrection && ps.PreDigitizeShowFill);
    // An assertion that stops the test, because the next line dereferences the history.
    ASSERT_TRUE(ps.History);
    EXPECT_FALSE(ps.History->CanUndo());
    EXPECT_EQ(ps.Statistics, nullptr);
    EXPECT_FALSE(ps.Patient || ps.CurrentStage() || ps.OnInputEvent);
    ps.DetermineInputPictures(); // without a patient nothing is chosen
    EXPECT_FALSE(ps.CurrentAnalysis || ps.CurrentPicture || ps.ReferenceStage);
}

TEST(PatientSelector, ViewNamesBothWays)
{
    const QStringList names = {"Lateral", "Frontal", "UpperArch", "LowerArch", "Articulator"};
    // The index is cast to the enum, so the list above must follow the order of the enum's values.
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(AnalysisViewToStr(EAnalysisView(i)), names[i]);
        EXPECT_EQ(StrToAnalysisView(names[i]), EAnalysisView(i));
    }
    // Names must match exactly: lower case, an empty text and a trailing blank give no view, nor
    // does the name of an image view.
    for (const char* unknown : {"lateral", "", "Lateral ", "Xray"})
        EXPECT_FALSE(StrToAnalysisView(unknown).has_value()) << unknown;
    EXPECT_EQ(ImageViewToStr(IVNoImage), "NoImage");
    EXPECT_EQ(ImageViewToStr(IVModel), "Model");
    EXPECT_EQ(PictureOriginOffset(AVLateral), QPoint(40, 50));
    EXPECT_EQ(PictureOriginOffset(AVArticulator), QPoint(50, 50));
}

TEST(PatientSelector, BaseAndReferenceStages)
{
    TSession s(PatientXml(StageXml(1, {"Frontal"}) + StageXml(2, {"Lateral"}) + StageXml(3, {"Lateral"})));
    s.Select(3);
    // stage 1 lacks the view: the lowest-numbered stage holding it is the base
    EXPECT_EQ(s.ps.BaseReferenceStage, s.StageNo(2));
    EXPECT_EQ(s.ps.BaseReferenceAnalysis, s.Set(2));
    EXPECT_EQ(s.ps.BaseReferencePicture, s.Set(2)->Xray());
    // stage 2 hidden: the current stage is its own reference
    EXPECT_EQ(s.ps.ReferenceStage, s.StageNo(3));
    EXPECT_EQ(s.ps.CurrentAnalysis, s.Set(3));
    EXPECT_EQ(s.ps.CurrentPicture, s.Set(3)->Xray());
    EXPECT_EQ(s.ps.ReferencePicture, s.Set(3)->Xray());
    s.StageNo(2)->SetVisible(true);
    // The choice has to be made again after a stage is shown; the pointers checked below come from
    // this call.
    s.ps.DetermineInputPictures();
    EXPECT_EQ(s.ps.ReferenceStage, s.StageNo(2));
    EXPECT_EQ(s.ps.ReferenceAnalysis, s.Set(2));
    EXPECT_EQ(s.ps.ReferencePicture, s.Set(2)->Xray());
}

TEST(PatientSelector, PhotoIsComparedWithItsOwnXrayOncePlaced)
{
    TSession s(PatientXml(StageXml(1, {"Lateral"}) + StageXml(2, {"Lateral"})));
    s.StageNo(1)->SetVisible(true);
    // Nothing is placed on stage 2 yet, so its photo is compared with the X-ray of the visible
    // stage 1.
    s.Select(2, IVPhoto);
    EXPECT_EQ(s.ps.CurrentPicture, s.Set(2)->Photo());
    EXPECT_EQ(s.ps.ReferencePicture, s.Set(1)->Xray());
    // One corner of the X-ray, an id without the photo prefix, is enough for the stage's own X-ray
    // to count as placed.
    s.In(s.Set(2), "re1", -100, 100);
    s.ps.DetermineInputPictures();
    EXPECT_EQ(s.ps.ReferencePicture, s.Set(2)->Xray());
    // The base picture stays with stage 1; placing the X-ray changes the reference picture alone.
    EXPECT_EQ(s.ps.BaseReferencePicture, s.Set(1)->Xray());
}

TEST(PatientSelector, ArchViewsCompareModelsAndTheArticulatorNoPicture)
{
    TSession s(PatientXml(StageXml(1, {"Lateral", "UpperArch", "Articulator"})));
    s.ps.AnalysisView = AVUpperArch;
    s.Select(1);
    EXPECT_EQ(s.ps.CurrentPicture, s.Set(1, "UpperArch")->Model());
    EXPECT_EQ(s.ps.ReferencePicture, s.Set(1, "UpperArch")->Model());
    s.ps.AnalysisView = AVArticulator;
    // Assigning the view is not enough; the sets and pictures are looked up again by this call.
    // The articulator set is then found, though it has no picture to show.
    s.ps.DetermineInputPictures();
    EXPECT_TRUE(s.ps.CurrentAnalysis);
    EXPECT_FALSE(s.ps.CurrentPicture || s.ps.ReferencePicture || s.ps.BaseReferencePicture);
}

// With a simulation current there is no current set or picture, but there is still something to
// compare with. Stage 1 has just a frontal set, so the search for the lateral view ends at stage
// 2, which need not be visible.
TEST(PatientSelector, SimulationCurrentTakesTheFirstStageHoldingTheView)
{
    TSession s(PatientXml(StageXml(1, {"Frontal"}) + StageXml(2, {"Lateral"}) + StageXml(3, {"Lateral"}), "Male",
                          "<Simulation><No>1</No></Simulation>"));
    auto simulation = s.patient->Simulations()->GetFirst();
    ASSERT_TRUE(simulation);
    s.patient->Simulations()->SetCurrent(simulation);
    s.ps.DetermineInputPictures();
    EXPECT_FALSE(s.ps.CurrentAnalysis || s.ps.CurrentPicture);
    EXPECT_EQ(s.ps.ReferenceStage, s.StageNo(2));
    EXPECT_EQ(s.ps.ReferencePicture, s.Set(2)->Xray());
    EXPECT_EQ(s.ps.BaseReferencePicture, s.Set(2)->Xray());
}

// Three corners do not count as digitized; the landmark after them does. X-ray and photo are
// counted separately: when the photo case starts, the same set already has a digitized X-ray, yet
// the photo is still reported as not digitized.
TEST(PatientSelector, DigitizedFromTheFourthLandmark)
{
    TSession s(PatientXml(StageXml(1, {"Lateral"})));
    const auto set = s.Set(1);
    struct Case {
        const char* prefix;
        IXMLPicturePtr picture;
    };
    for (const Case& c : {Case{"", set->Xray()}, Case{"photo.", set->Photo()}}) {
        const QString p = c.prefix;
        for (const char* corner : {"re1", "re2", "re3"})
            s.In(set, p + corner, 1, 1);
        EXPECT_FALSE(s.ps.IsDigitized(set, c.picture)) << c.prefix;
        s.In(set, p + "sa", 0, 0);
        EXPECT_TRUE(s.ps.IsDigitized(set, c.picture)) << c.prefix;
    }
    // Without a landmark set the answer is false, so callers may ask before a set exists.
    EXPECT_FALSE(s.ps.IsDigitized(nullptr, set->Xray()));
}

TEST(PatientSelector, AnArticulatorSetNeverPrecedesTheFirstOne)
{
    TSession s(PatientXml(StageXml(1, {"Lateral"}) + StageXml(2, {"Lateral"}) + StageXml(3, {"Lateral", "Articulator"}) +
                          StageXml(4, {"Lateral"})));
    s.ps.AnalysisView = AVArticulator;
    // The first articulator set is on stage 3. Stage 2 lies before it, stage 3 already has one,
    // and stage 4 comes after it, so just the last may take another.
    const std::vector<std::pair<int, bool>> cases = {{2, false}, {3, false}, {4, true}};
    for (const auto& [no, can] : cases) {
        s.Select(no);
        EXPECT_EQ(s.ps.CanAddAnalysis(), can) << no;
    }
    // a lateral set may always be added where there is none; a frontal one needs a placed lateral set
    TSession t(PatientXml(StageXml(1, {"Lateral"}) + StageXml(2, {})));
    t.ps.AnalysisView = AVLateral;
    t.Select(1);
    // Stage 1 already holds a lateral set, and a second one of the same view is refused.
    EXPECT_FALSE(t.ps.CanAddAnalysis());
    t.Select(2);
    EXPECT_TRUE(t.ps.CanAddAnalysis());
    t.ps.AnalysisView = AVFrontal;
    t.Select(1);
    EXPECT_FALSE(t.ps.CanAddAnalysis());
    // One corner makes the lateral set count as placed. Its coordinates are zero, which is a valid
    // position and not the same as a landmark without coordinates.
    t.In(t.Set(1), "re1", 0, 0);
    EXPECT_TRUE(t.ps.CanAddAnalysis());
}

TEST(PatientSelector, DeletePhotoEmptiesThePhotoLandmarksAndPicture)
{
    TSession s(PatientXml(StageXml(1, {"Lateral"})));
    const auto set = s.Set(1);
    s.In(set, "photo.sn", 5, 5);
    // A landmark of the X-ray in the same set, which has to survive the deletion of the photo.
    s.In(set, "sa", 1, 1);
    set->Photo()->SetFilename("face.jpg");
    s.ps.DeletePhoto(set);
    // The entries themselves are gone, not just their coordinates.
    EXPECT_EQ(set->PhotoPoints()->Count(), 0);
    EXPECT_FALSE(set->GetPointExists("photo.sn"));
    EXPECT_TRUE(set->GetPointExists("sa"));
    EXPECT_TRUE(set->Photo()->GetFilename().isEmpty());
    // A missing set must be accepted; the call has nothing to delete and just has to return.
    s.ps.DeletePhoto(nullptr);
}
