// Accepting a reference overlay, the growth correction of the maxillary
// references, the fixers and the re-basing of a corrected reference frame.

#include "PatientSelectorFixture.h"

#include "MathLib.h"

#include <cmath>

using namespace session_fixtures;

namespace {

// Stage 1 is the visible reference of stage 2; both lateral, walked with the test regimen.
struct TOverlay : TSession {
    // Built before the constructor body runs, because that body takes the Walk regimen from it.
    TXMLRegimens regimens{DataFile("regimens")};
    QStringList warnings;

    // The type and the ages go to stage 2, the one being edited; stage 1 keeps the fixture's
    // defaults. The sex belongs to the patient.
    explicit TOverlay(const QString& type = "MA", const QString& sex = "Male", const QString& ages = "")
        : TSession(PatientXml(StageXml(1, {"Lateral"}) + StageXml(2, {"Lateral"}, type, ages), sex))
    {
        // Stage 1 must be visible before stage 2 is selected: selecting chooses the reference
        // stage, and with stage 1 hidden, stage 2 would become its own reference.
        StageNo(1)->SetVisible(true);
        Select(2);
        ps.Regimen = regimens.GetRegimen("Walk");
        // The handler captures this, so a copied session would go on writing to the warnings of
        // the first one.
        ps.OnWarning = [this](TPatientSelector*, const QString& text) { warnings << text; };
    }
    IXMLPointDataPtr Ref() const { return Set(1); }
    IXMLPointDataPtr Cur() const { return Set(2); }
    // The walk standing at the first point of the group of id, its overlay on.
    void OverlayAt(const QString& id, EModeView mode)
    {
        // This comes first because it puts the walk on its own starting point, which the next
        // lines replace. The overlay flag and the mode are then set by hand to stand for an
        // overlay in progress.
        ps.StartInputSequence(ps.Regimen);
        ps.Group = ps.GetPointSequenceGroup(id);
        ps.Point = ps.Group->GetFirst();
        ps.IsOverlay = true;
        ps.ModeView = mode;
    }
};

// Gives the position that a reference landmark should get in the current stage: the inverse
// transform, rounded half to even to whole units, as the stored coordinates are.
QPointF Inv(QPointF p, double tx, double ty, double r)
{
    TPatientSelector ps(".");
    double x, y;
    ps.TransformInv2(x, y, p.x(), p.y(), tx, ty, r);
    return QPointF(RoundEven(x), RoundEven(y));
}

} // namespace

TEST(SessionOverlay, TransformsAreInverse)
{
    TPatientSelector ps(".");
    double x, y, bx, by;
    // The shift comes before the turn: (0, 1000) is moved to (100, 1000), and 90 degrees about the
    // origin then gives (-1000, 100). Turning first would give (-900, 0).
    ps.Transform2(x, y, 0, 1000, 100, 0, 90);
    EXPECT_NEAR(x, -1000, 1e-9);
    EXPECT_NEAR(y, 100, 1e-9);
    // The same shift and angle go to both calls; the inverse has to turn back first and take the
    // shift off afterwards. The angles cover no turn and both directions.
    for (double r : {0.0, 33.0, -170.0}) {
        ps.Transform2(x, y, 1234, -567, 40, -80, r);
        ps.TransformInv2(bx, by, x, y, 40, -80, r);
        EXPECT_NEAR(bx, 1234, 1e-9) << r;
        EXPECT_NEAR(by, -567, 1e-9) << r;
    }
}

// The main reference carries the current stage into the reference's frame: sa and cbr1 are taken
// over as they stand there, while landmarks already entered go through the forward transform.
TEST(SessionOverlay, MainReferenceTakesTheReferenceFrame)
{
    TOverlay o;
    o.In(o.Ref(), "cbr1", -7000, 0);
    o.In(o.Ref(), "sa", 0, 0);
    o.In(o.Cur(), "re1", 0, 1000);
    o.OverlayAt("cbr1", MVMainReference);
    // Set by hand so that the check for an empty centre below shows that accepting cleared it.
    o.ps.RotationCenter = "sa";
    ASSERT_TRUE(o.ps.AcceptReference(100, 0, 90));
    EXPECT_EQ(o.At(o.Cur(), "sa"), QPointF(0, 0));
    EXPECT_EQ(o.At(o.Cur(), "cbr1"), QPointF(-7000, 0));
    // (0, 1000) becomes (100, 1000) by the shift and (-1000, 100) by the turn.
    EXPECT_EQ(o.At(o.Cur(), "re1"), QPointF(-1000, 100));
    EXPECT_FALSE(o.ps.IsOverlay);
    EXPECT_TRUE(o.ps.RotationCenter.isEmpty());
    EXPECT_EQ(o.ps.ModeView, MVInput);
    EXPECT_EQ(o.ps.Point->GetIdentifier(), "n");
    // corners that were never placed are not created
    EXPECT_FALSE(o.Cur()->GetHasPoint("re2"));
}

// A refusal must be decided before the first write: overlay, mode and walk position stay as they
// were, and a landmark that could have been copied, such as mx1, is not copied either.
TEST(SessionOverlay, AReferenceWithoutTheGroupsLandmarksIsRefused)
{
    TOverlay o;
    o.In(o.Ref(), "mx1", 100, 100); // "mx2" is missing
    o.OverlayAt("mx1", MVReference);
    EXPECT_FALSE(o.ps.AcceptReference(0, 0, 0));
    EXPECT_TRUE(o.ps.IsOverlay);
    EXPECT_EQ(o.ps.ModeView, MVReference);
    EXPECT_EQ(o.ps.Point->GetIdentifier(), "mx1");
    EXPECT_FALSE(o.Cur()->GetHasPoint("mx1"));
    o.In(o.Ref(), "mx2", 200, 100);
    // Both landmarks are there from here on, so the transform is the one remaining ground for
    // refusal.
    EXPECT_FALSE(o.ps.AcceptReference(std::nan(""), 0, 0)); // a transform that is not finite
    EXPECT_FALSE(o.ps.AcceptReference(0, 0, INFINITY));
    EXPECT_TRUE(o.ps.IsOverlay);
    EXPECT_FALSE(o.Cur()->GetHasPoint("mx1"));

    TOverlay m;
    m.OverlayAt("cbr1", MVMainReference); // the reference stage has no main reference
    EXPECT_FALSE(m.ps.AcceptReference(0, 0, 0));
    EXPECT_TRUE(m.ps.IsOverlay);
    EXPECT_FALSE(m.Cur()->GetHasPoint("sa"));
    // a mode without an overlay accepts nothing
    m.ps.ModeView = MVNormal;
    // The result is true although nothing was placed, so a caller can't read it as proof that
    // landmarks were copied.
    EXPECT_TRUE(m.ps.AcceptReference(0, 0, 0));
}

// Here the current stage keeps its frame and the reference's landmarks are brought into it, so the
// inverse transform applies, the other way round from the main reference. The first case changes
// nothing; the second shows a wrong direction or order.
TEST(SessionOverlay, AReferenceGroupCopiesItsLandmarks)
{
    struct Case {
        double tx, ty, r;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{100, 50, 30}}) {
        TOverlay o;
        o.In(o.Ref(), "mx1", 4000, -1000);
        o.In(o.Ref(), "mx2", -1000, -1200);
        o.In(o.Ref(), "ss", 4500, -900);
        // A calculated point, so it is created through its own accessor. It has to be copied along
        // with the entered landmarks.
        o.Ref()->GetCalculatedPointSafe("nl2")->SetXY(300, -800);
        // ref_mxrp stands here without ref_mxcr, so the four references used by the growth
        // correction stay incomplete even after ref_mx1 and ref_mx2 are made.
        o.In(o.Cur(), "ref_mxrp", 1, 1);
        o.In(o.Cur(), "dl1", 5, 5);
        o.In(o.Cur(), "dl2", 6, 6);
        o.OverlayAt("mx1", MVReference);
        ASSERT_TRUE(o.ps.AcceptReference(c.tx, c.ty, c.r));
        // For the second case mx1 at (4000, -1000) is turned back by 30 degrees to about (2964.1,
        // -2866.0); taking off (100, 50) and rounding gives (2864, -2916).
        for (const char* id : {"mx1", "mx2", "ss", "nl2"})
            EXPECT_EQ(o.At(o.Cur(), id), Inv(o.At(o.Ref(), id), c.tx, c.ty, c.r)) << id << " " << c.r;
        // the maxillary references keep the reference's own frame
        EXPECT_EQ(o.At(o.Cur(), "ref_mx1"), QPointF(4000, -1000));
        EXPECT_EQ(o.At(o.Cur(), "ref_mx2"), QPointF(-1000, -1200));
        EXPECT_FALSE(o.Cur()->GetHasPoint("xx_mx1") || o.Cur()->GetHasPoint("ref_gone") ||
                     o.Cur()->GetHasPoint("gone"));
        // Both were entered above, so their absence shows that accepting the maxillary group
        // removes them.
        EXPECT_FALSE(o.Cur()->GetHasPoint("dl1") || o.Cur()->GetHasPoint("dl2"));
        EXPECT_FALSE(o.Cur()->GetPointExists("tp1")); // no full set of references: no growth correction
        // the walk moves on to the next reference group, overlaid in turn
        EXPECT_EQ(o.ps.Point->GetIdentifier(), "ma1");
        EXPECT_TRUE(o.ps.IsOverlay);
        EXPECT_EQ(o.ps.ModeView, MVReference);
        // The centre is replaced by that of the new group, whereas accepting the main reference
        // leaves it empty.
        EXPECT_EQ(o.ps.RotationCenter, "pg");
    }
}

// The type of the current stage decides what accepting writes: ref_ma1 is made for MA but not for
// PS or AS, and the maxillary group brings ss for MA but pm for the other two.
TEST(SessionOverlay, SurgicalStagesCorrectTheirReferencesDifferently)
{
    struct Case {
        const char* type;
        bool mandibularRefs;
        bool maxillaryRelok; // "pm" and "nl2" instead of the group's list ("ss", "nl2")
    };
    for (const Case& c : {Case{"MA", true, false}, Case{"PS", false, true}, Case{"AS", false, true}}) {
        TOverlay o(c.type);
        // The landmarks share one spot because the test asks which ids are made, not where.
        // Accepting requires them to be there, not to lie apart.
        for (const char* id : {"ma1", "ma2", "mx1", "mx2", "pm", "ss"})
            o.In(o.Ref(), id, 100, 200);
        o.Ref()->GetCalculatedPointSafe("nl2")->SetXY(300, 400);
        // The fixer turns the overlay on and sets the rotation centre itself, unlike the walk,
        // which the fixture positions by hand.
        o.ps.StartReferenceFixer("ma1");
        EXPECT_TRUE(o.ps.IsOverlay);
        EXPECT_EQ(o.ps.RotationCenter, "pg");
        ASSERT_TRUE(o.ps.AcceptReference(0, 0, 0));
        EXPECT_EQ(o.Cur()->GetHasPoint("ref_ma1"), c.mandibularRefs) << c.type;
        // A fixer handles one group and returns to the normal mode; a walk would go on to the next
        // reference group with the overlay still on.
        EXPECT_EQ(o.ps.ModeView, MVNormal);
        EXPECT_FALSE(o.ps.IsOverlay);
        o.ps.StartReferenceFixer("mx1");
        ASSERT_TRUE(o.ps.AcceptReference(0, 0, 0));
        // GetPointExists asks for coordinates; GetHasPoint is already true for an entry without
        // them.
        EXPECT_TRUE(o.Cur()->Points()->GetPointExists("nl2")) << c.type;
        EXPECT_EQ(o.Cur()->Points()->GetPointExists("pm"), c.maxillaryRelok) << c.type;
        EXPECT_EQ(o.Cur()->Points()->GetPointExists("ss"), !c.maxillaryRelok) << c.type;
    }
}

// Accepting the mandibular group moves the four maxillary references by a factor times the change
// of spg between the stages. The factor comes from sex and age; everything else is kept equal so
// that the shift can be computed by hand.
TEST(SessionOverlay, GrowthCorrectionOfTheMaxillaryReferences)
{
    struct Case {
        const char* sex;
        const char* ages;
        double factor; // the length moved, per unit of the change of spg
        bool warned;
    };
    const char* const seven = "<CDS><ChronologicalAge>7:0</ChronologicalAge><SkeletalAge/></CDS>";
    // Zero has two meanings here. With a known age of 15:6 or 16:0 for a female, or a skeletal age
    // of Adult that overrides seven years, it is a valid result without a warning. Without a
    // chronological age it comes with one. The written-out formula gives about 0.419.
    for (const Case& c : {Case{"Male", seven, 0.392, false},
                          Case{"Female", "<CDS><ChronologicalAge>16:0</ChronologicalAge><SkeletalAge/></CDS>", 0,
                               false},
                          Case{"Female", "<CDS><ChronologicalAge>15:6</ChronologicalAge><SkeletalAge/></CDS>", 0,
                               false},
                          Case{"Male", "<CDS><ChronologicalAge>7:0</ChronologicalAge><SkeletalAge>Adult</SkeletalAge></CDS>",
                               0, false},
                          Case{"male", seven, 0.3 * std::sqrt(80.75 * 49 / 81) / 5, false}, // one sex rule
                          Case{"Male", "<CDS><ChronologicalAge/><SkeletalAge/></CDS>", 0, true},
                          Case{"Male", "", 0, true}}) {
        TOverlay o("MA", c.sex, c.ages);
        // the two stages differ only in how far pogonion's tangent point lies along n-spg
        for (const IXMLPointDataPtr& set : {o.Ref(), o.Cur()}) {
            o.In(set, "n", -7000, 0);
            o.In(set, "sa", 0, 0);
            o.In(set, "s", 1500, -1500);
            o.In(set, "pg", -6000, -11000);
            o.In(set, "ma1", -2000, -9000);
            o.In(set, "ma2", -5500, -11000);
        }
        // on one ray from n, so that the angle at n stays the same
        o.In(o.Ref(), "spg", -6400, -12000);
        // From n at (-7000, 0) the two points lie at (600, -12000) and (500, -10000), both in the
        // ratio 1 to -20.
        o.In(o.Cur(), "spg", -6500, -10000);
        const std::vector<QPointF> refs = {{-2000, -5000}, {-5000, -5200}, {-1000, -4500}, {-4000, -5000}};
        const QStringList ids = {"ref_mx1", "ref_mx2", "ref_mxrp", "ref_mxcr"};
        for (int i = 0; i < 4; ++i)
            o.In(o.Cur(), ids[i], refs[size_t(i)].x(), refs[size_t(i)].y());
        // Reference minus current: the sign decides which way the references move. The length is
        // measured by the session's own method, so this test checks the correction and not the
        // measurement.
        const double dSpg =
            o.Ref()->GetChangeLength("spg", "n", "pg") - o.Cur()->GetChangeLength("spg", "n", "pg");
        // Without a clear difference every factor would give the same positions. At 500 units,
        // 0.392 and 0.419 are still some 13 units apart, far beyond the tolerance below.
        ASSERT_GT(std::abs(dSpg), 500);
        o.ps.StartReferenceFixer("ma1");
        ASSERT_TRUE(o.ps.AcceptReference(0, 0, 0));

        // This is where n stands. The point is made in every case, also when the factor is zero.
        EXPECT_EQ(o.At(o.Cur(), "tp1"), QPointF(-7000, 0)) << c.sex << c.ages;
        // everything moves along n -> ref_mxrp by the corrected length
        const QPointF along = QPointF(-1000 + 7000, -4500) / std::hypot(6000, 4500);
        // The vector from n to ref_mxrp is (6000, -4500) with length 7500, so the direction is
        // (0.8, -0.6). The four points get the same shift and keep their places relative to one
        // another.
        for (int i = 0; i < 4; ++i) {
            const QPointF expected = refs[size_t(i)] + along * (c.factor * dSpg);
            const QPointF got = o.At(o.Cur(), ids[i]);
            // Stored coordinates are whole units, so rounding alone may account for half a unit;
            // the rest allows for floating-point error.
            EXPECT_NEAR(got.x(), expected.x(), 0.51) << ids[i].toStdString() << " " << c.sex << c.ages;
            EXPECT_NEAR(got.y(), expected.y(), 0.51) << ids[i].toStdString() << " " << c.sex << c.ages;
        }
        EXPECT_EQ(o.warnings.size(), c.warned ? 1 : 0) << c.sex << c.ages;
    }
}

TEST(SessionOverlay, MainReferenceFixerCarriesTheWholeSet)
{
    TOverlay o;
    o.In(o.Ref(), "cbr1", -7000, 0);
    o.In(o.Cur(), "cbr1", -6900, 50);
    o.In(o.Cur(), "sa", 10, 20);
    o.In(o.Cur(), "n", 0, 1000);
    // The group is found by its second landmark here; cbr1 belongs to it as well and is corrected
    // too.
    o.ps.StartMainReferenceFixer("sa");
    EXPECT_EQ(o.ps.ModeView, MVMainReferenceFixer);
    EXPECT_EQ(o.ps.RotationCenter, "sa");
    ASSERT_TRUE(o.ps.AcceptReference(100, 0, 90));
    // Taken over from the reference stage. The transform would have put the current cbr1 at (-50,
    // -6800).
    EXPECT_EQ(o.At(o.Cur(), "cbr1"), QPointF(-7000, 0));
    // The test gives the reference stage no sa, yet the point ends at the origin of the frame.
    EXPECT_EQ(o.At(o.Cur(), "sa"), QPointF(0, 0));
    EXPECT_EQ(o.At(o.Cur(), "n"), QPointF(-1000, 100));
    EXPECT_EQ(o.ps.ModeView, MVNormal);
}

TEST(SessionOverlay, AnAbandonedToothFixerPutsTheToothBack)
{
    TOverlay o;
    o.In(o.Cur(), "isi", 1234, -567);
    o.In(o.Cur(), "asi", 2000, 1500);
    // Starting the fixer has to record the positions of both tooth landmarks, because restoring
    // relies on them. Naming the second of the pair still finds the first, and the named one
    // becomes the active point.
    o.ps.StartToothFixer("asi");
    EXPECT_EQ(o.ps.ModeView, MVToothFixer);
    EXPECT_EQ(o.ps.PointT1->GetIdentifier(), "isi");
    EXPECT_EQ(o.ps.Point, o.ps.PointT2);
    EXPECT_EQ(o.ps.PointT2->GetIdentifier(), "asi");
    // Both ends are moved, as in a drag, so restoring the active point alone would not pass.
    o.Cur()->GetPoint("isi")->SetXY(1.5, 2.5);
    o.Cur()->GetPoint("asi")->SetXY(-3, -4);
    o.ps.RestoreFixerPoints();
    EXPECT_EQ(o.At(o.Cur(), "isi"), QPointF(1234, -567));
    EXPECT_EQ(o.At(o.Cur(), "asi"), QPointF(2000, 1500));
    EXPECT_EQ(o.Cur()->GetPoint("isi")->GetX(), 1234);
}

TEST(SessionOverlay, RebasingACorrectedMainReference)
{
    TOverlay o;
    o.ps.DetermineInputPictures();
    o.ps.StartInputSequence(o.ps.Regimen);
    o.In(o.Cur(), "cbr1", 1000, 1000);
    o.In(o.Cur(), "sa", 2000, 1000);
    o.In(o.Cur(), "s", 2000, 2000);
    const auto group = o.ps.GetPointSequenceGroup("sa");
    // The line from sa to cbr1 already lies on the negative x axis, so there is no turn.
    // Subtracting sa, (2000, 1000), takes s to (0, 1000), and n is created where cbr1 ends.
    o.ps.RelokMainReference(group);
    EXPECT_EQ(o.At(o.Cur(), "sa"), QPointF(0, 0));
    EXPECT_EQ(o.At(o.Cur(), "cbr1"), QPointF(-1000, 0));
    EXPECT_EQ(o.At(o.Cur(), "s"), QPointF(0, 1000));
    EXPECT_EQ(o.At(o.Cur(), "n"), QPointF(-1000, 0));
    // a main reference of one point has no direction: nothing moves
    o.In(o.Cur(), "cbr1", 0, 0);
    o.ps.RelokMainReference(group);
    EXPECT_EQ(o.At(o.Cur(), "s"), QPointF(0, 1000));
    // Nothing is checked afterwards: the call without a group just has to return.
    o.ps.RelokMainReference(nullptr);
}

TEST(SessionOverlay, RebasingACorrectedGridReference)
{
    TSession s(PatientXml(StageXml(1, {"UpperArch"})));
    // The view is set before selecting, since the selection looks for the landmark set of that
    // view.
    s.ps.AnalysisView = AVUpperArch;
    s.Select(1);
    TXMLRegimens regimens(DataFile("regimens"));
    s.ps.Regimen = regimens.GetRegimen("Walk");
    const auto set = s.Set(1, "UpperArch");
    s.In(set, "ref1", 0, 0);
    s.In(set, "ref2", 0, -4000);
    s.In(set, "r6m", 1000, -1000);
    // This also sets the group that is handed to the re-basing below.
    s.ps.StartGridReferenceFixer("ref1");
    EXPECT_EQ(s.ps.ModeView, MVGridReferenceFixer);
    // the user drags the grid reference
    s.In(set, "ref1", 100, 100);
    s.In(set, "ref2", 100, -3900);
    // ref1 goes back to the origin, so (100, 100) is taken off the set: r6m moves from (1000,
    // -1000) to (900, -1100). The reference line kept its direction, so there is no turn.
    s.ps.RelokGridReference(s.ps.Group);
    EXPECT_EQ(s.At(set, "ref1"), QPointF(0, 0));
    EXPECT_EQ(s.At(set, "ref2"), QPointF(0, -4000));
    EXPECT_EQ(s.At(set, "r6m"), QPointF(900, -1100));
}

TEST(SessionOverlay, ChangeOfTheReferenceGroupForTheJawOverlay)
{
    TOverlay o;
    // The outputs start at one so that the zeros below prove they are written even when there is
    // no group.
    double tx = 1, ty = 1, r = 1;
    o.ps.GetCurrentReferenceRelok(tx, ty, r, 0, 0, 0, 10, 10, 10); // no group
    EXPECT_EQ(QPointF(tx, ty), QPointF(0, 0));
    EXPECT_EQ(r, 0);
    o.ps.Group = o.ps.GetPointSequenceGroup("ma1");
    o.In(o.Ref(), "ma1", -2000, -9000);
    o.In(o.Ref(), "ma2", -2000, -9000);
    o.ps.GetCurrentReferenceRelok(tx, ty, r, 0, 0, 0, 10, 10, 10); // one point: no direction
    EXPECT_EQ(r, 0);
    o.In(o.Ref(), "ma2", -5500, -11000);
    // Equal transforms before and after mean no change, even though neither is zero itself.
    o.ps.GetCurrentReferenceRelok(tx, ty, r, 30, 40, 5, 30, 40, 5);
    EXPECT_NEAR(r, 0, 1e-9);
    EXPECT_NEAR(tx, 0, 1e-6);
    EXPECT_NEAR(ty, 0, 1e-6);
    // Just the angle differs, so the whole 10 degrees must come out as the turn; the shift is
    // merely required to be finite.
    o.ps.GetCurrentReferenceRelok(tx, ty, r, 0, 0, 0, 0, 0, 10);
    EXPECT_NEAR(r, 10, 1e-9);
    EXPECT_TRUE(std::isfinite(tx) && std::isfinite(ty));
}
