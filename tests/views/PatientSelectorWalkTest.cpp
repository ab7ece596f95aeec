// The digitizing walk through a regimen's point sequence: the main and grid
// reference frames, conditional and optional groups, teeth, predictions and
// stepping back; and whole walks along the shipped base regimen.

#include "PatientSelectorFixture.h"

#include "Drawing.h"
#include "DrawingSettings.h"
#include "MathLib.h"
#include "ViewClasses.h"
#include "analysis/ShippedDefinitions.h"

#include <memory>

using namespace session_fixtures;

namespace {

// A session on a first lateral stage of the given type, walking the test regimen.
struct TWalk : TSession {
    TXMLRegimens regimens{DataFile("regimens")};
    std::vector<IXMLPointPtr> events;

    explicit TWalk(const QString& type = "MA", const QString& view = "Lateral", EImageView image = IVXray)
        : TSession(PatientXml(StageXml(1, {view}, type)))
    {
        ps.AnalysisView = *StrToAnalysisView(view);
        Select(1, image);
        ps.OnInputEvent = [this](TPatientSelector* sender, const IXMLPointPtr& p) {
            EXPECT_EQ(sender, &ps);
            events.push_back(p);
        };
        ps.StartInputSequence(regimens.GetRegimen("Walk"));
    }
    IXMLPointDataPtr L() const { return ps.CurrentAnalysis; }
    QString Next() const { return ps.Point ? ps.Point->GetIdentifier() : QString(); }
    void Click(double x, double y) { ps.InsertPoint(x, y); }
    // Enters the main reference and the cranial base.
    void ThroughCranialBase()
    {
        Click(-7000, 0);
        Click(0, 0);
        Click(-7000, 0);
        Click(1500, -1500);
    }
};

// Enters the landmark the walk asks for at its prediction (a tooth as the view's
// preview would place it); false when there is none.
bool ClickAtPrediction(TPatientSelector& ps)
{
    double x, y;
    if (!ps.HasPrediction(x, y))
        return false;
    if (ps.IsTooth)
        GetOrAddDigitizedPoint(ps.CurrentAnalysis, ps.Point->GetIdentifier())->SetXY(x, y);
    ps.InsertPoint(x, y);
    return true;
}

} // namespace

TEST(SessionWalk, MainReferenceGivesTheSetItsFrame)
{
    struct Case {
        QPointF cbr1, sa;
        bool nslCorrection;
        double angle; // the turn that brings the reference line onto the negative x axis
        double rotation;
    };
    for (const Case& c : {Case{{500, 300}, {1500, 300}, true, 0, 0}, Case{{0, 1000}, {1000, 0}, false, 45, -45}}) {
        TWalk w;
        w.ps.NSLHorizontalCorrection = c.nslCorrection;
        const std::vector<QPointF> corners = {{-2000, 2000}, {-2000, -2000}, {2000, 2000}};
        for (int i = 0; i < 3; ++i)
            w.In(w.L(), QString("re%1").arg(i + 1), corners[size_t(i)].x(), corners[size_t(i)].y());
        EXPECT_EQ(w.Next(), "cbr1");
        EXPECT_FALSE(w.ps.CanDelete());
        w.Click(c.cbr1.x(), c.cbr1.y());
        EXPECT_EQ(w.Next(), "sa");
        EXPECT_FALSE(w.ps.CanDelete()); // the main reference cannot be taken back
        w.Click(c.sa.x(), c.sa.y());
        EXPECT_EQ(w.Next(), "n");
        const double length = std::hypot(c.cbr1.x() - c.sa.x(), c.cbr1.y() - c.sa.y());
        EXPECT_EQ(w.At(w.L(), "sa"), QPointF(0, 0));
        EXPECT_EQ(w.At(w.L(), "cbr1"), QPointF(RoundEven(-length), 0));
        EXPECT_EQ(w.At(w.L(), "n"), QPointF(RoundEven(-length), 0));
        for (int i = 0; i < 3; ++i) {
            double x, y;
            RotatePoint(corners[size_t(i)].x(), corners[size_t(i)].y(), c.sa.x(), c.sa.y(), c.angle, x, y);
            EXPECT_EQ(w.At(w.L(), QString("re%1").arg(i + 1)), QPointF(RoundEven(x - c.sa.x()), RoundEven(y - c.sa.y())))
                << i;
        }
        EXPECT_NEAR(w.patient->Maindata()->LateralRotation(), c.rotation, 1e-9);
    }
}

// A click is kept as the whole hundredths of a millimetre the file keeps, from the
// moment it is stored: what is computed next reads what a reopened patient reads.
TEST(SessionWalk, ClicksCountAsTheFileKeepsThem)
{
    struct Case {
        QPointF cbr1, sa;
        double turn;
    };
    for (const Case& c : {Case{{500.4, 300.5}, {1500.6, 301.5}, 0.0859}, Case{{1500, 300}, {500, 300}, 180}}) {
        TWalk w;
        const std::vector<QPointF> corners = {{-2000.3, 2000.7}, {-2000.3, -1999.5}, {2000.5, 2000.7}};
        for (int i = 0; i < 3; ++i)
            w.In(w.L(), QString("re%1").arg(i + 1), corners[size_t(i)].x(), corners[size_t(i)].y());
        w.Click(c.cbr1.x(), c.cbr1.y());
        const IXMLPointPtr cbr1 = w.L()->GetPoint("cbr1");
        EXPECT_EQ(cbr1->GetX(), RoundEven(c.cbr1.x()));
        EXPECT_EQ(cbr1->GetY(), RoundEven(c.cbr1.y()));
        EXPECT_TRUE(std::isnan(w.ps.MainReferenceTurn));
        w.Click(c.sa.x(), c.sa.y());
        // The re-based landmarks too read as their texts.
        for (const char* id : {"re1", "re2", "re3", "cbr1", "n"}) {
            const IXMLPointPtr p = w.L()->GetPoint(id);
            EXPECT_EQ(p->GetX(), p->ChildText("X").toDouble()) << id;
            EXPECT_EQ(p->GetY(), p->ChildText("Y").toDouble()) << id;
        }
        EXPECT_NEAR(std::fabs(std::remainder(w.ps.MainReferenceTurn, 360.0)), c.turn, 1e-3);
        w.Click(-3000, -2000);
        EXPECT_TRUE(std::isnan(w.ps.MainReferenceTurn));
    }
}

TEST(SessionWalk, NoRebasingWithoutTheFirstReference)
{
    TWalk w;
    w.Click(500, 300);
    w.L()->DeletePoint("cbr1");
    w.Click(1500, 300);
    EXPECT_EQ(w.At(w.L(), "sa"), QPointF(1500, 300)); // stored, not re-based
    for (const char* corner : {"re1", "re2", "re3"})
        EXPECT_FALSE(w.L()->GetHasPoint(corner)) << corner; // corners are never created
    EXPECT_FALSE(w.L()->GetHasPoint("n"));
}

TEST(SessionWalk, AMainReferenceOfOneSpotIsNotRebased)
{
    TWalk w;
    w.In(w.L(), "re1", -2000, 2000);
    w.Click(500, 300);
    w.Click(500, 300);
    EXPECT_EQ(w.At(w.L(), "re1"), QPointF(-2000, 2000));
    EXPECT_EQ(w.At(w.L(), "sa"), QPointF(500, 300));
    EXPECT_EQ(w.Next(), "n");
}

TEST(SessionWalk, GridReferencePutsTheFirstLandmarkAtTheOrigin)
{
    TWalk w("MA", "UpperArch");
    EXPECT_TRUE(w.ps.IsGridReference);
    EXPECT_EQ(w.Next(), "ref2");
    EXPECT_EQ(w.ps.PointInfoString(), "GridReference: Front -  Back");
    w.In(w.L(), "re1", 0, 2000);
    w.In(w.L(), "ref1", 1000, 1000); // where the view's preview put it
    w.Click(1000, -3000);
    EXPECT_EQ(w.At(w.L(), "ref1"), QPointF(0, 0));
    EXPECT_EQ(w.At(w.L(), "ref2"), QPointF(0, -4000));
    EXPECT_EQ(w.At(w.L(), "re1"), QPointF(-1000, 1000));
    EXPECT_EQ(w.Next(), "r6m");
    EXPECT_FALSE(w.ps.IsGridReference);
}

TEST(SessionWalk, OptionalGroupsAndStageTypes)
{
    struct Case {
        const char* type;
        QStringList walked;
    };
    for (const Case& c : {Case{"MA", {"ma", "nps"}}, Case{"MS", {"ma", "nps"}}, Case{"PS", {"nma", "ps"}},
                          Case{"AS", {"nma", "ps"}}, Case{"BS", {"nma", "nps"}}}) {
        TWalk w(c.type);
        w.ThroughCranialBase();
        ASSERT_EQ(w.Next(), "o1");
        EXPECT_TRUE(w.ps.CanSkip());
        EXPECT_EQ(w.ps.PointInfoString(),
                  "Optional one [o1] in Optional (o1-o2) (skip)   -   may be skipped");
        w.ps.Skip();
        // every conditional group fails: the optional group was skipped, and a
        // condition naming no group cannot hold
        QStringList walked;
        while (!w.ps.IsTooth && !w.ps.EndOfSequence) {
            walked << w.Next();
            w.Click(1, 1);
        }
        EXPECT_EQ(walked, c.walked) << c.type;
        EXPECT_EQ(w.Next(), "isi");
    }
}

TEST(SessionWalk, AReferenceLinesHintSpeaksOfTheOverlayOnlyDuringIt)
{
    TWalk w;
    const IXMLPointSequenceGroupPtr g =
        w.regimens.GetRegimen("Walk")->GetPointSequence("Lateral")->GetGroup("MaxillaryReferenceLine");
    ASSERT_TRUE(g);
    g->SetAttribute("Hint", "superimpose on the palate");
    w.ps.Group = g;
    w.ps.Point = g->GetFirst();
    // Clicked as landmarks on the first stage: no word of superimposing.
    w.ps.IsOverlay = false;
    EXPECT_FALSE(w.ps.PointInfoString().contains("superimpose")) << w.ps.PointInfoString().toStdString();
    EXPECT_TRUE(w.ps.PointInfoString().contains("MaxillaryReferenceLine"));
    w.ps.IsOverlay = true;
    EXPECT_TRUE(w.ps.PointInfoString().endsWith("   -   superimpose on the palate"))
        << w.ps.PointInfoString().toStdString();
}

TEST(SessionWalk, ConditionsHoldOnceTheirGroupIsEntered)
{
    TWalk w;
    w.ThroughCranialBase();
    w.Click(10, 10);
    EXPECT_EQ(w.Next(), "o2");
    EXPECT_FALSE(w.ps.CanSkip());
    EXPECT_EQ(w.ps.PointInfoString(), "Optional two [o2] in Optional (o1-o2)   -   may be skipped");
    w.Click(20, 20);
    EXPECT_EQ(w.Next(), "c1");
    w.Click(30, 30);
    EXPECT_EQ(w.Next(), "c2");
    w.Click(40, 40);
    EXPECT_EQ(w.Next(), "ma");
    w.ps.Skip(); // not an optional group
    EXPECT_EQ(w.Next(), "ma");
}

TEST(SessionWalk, TeethAreEnteredAsPairsAndDeleteStepsBackOverThem)
{
    TWalk w;
    w.ThroughCranialBase();
    w.ps.Skip();
    w.Click(1, 1); // ma
    w.Click(2, 2); // nps
    ASSERT_TRUE(w.ps.IsTooth);
    EXPECT_EQ(w.ps.PointInfoString(), "Tooth: Tip -  Apex");
    // both tooth landmarks exist at once, without coordinates until the preview places them
    EXPECT_TRUE(w.L()->GetHasPoint("isi") && w.L()->GetHasPoint("asi"));
    w.In(w.L(), "isi", 100, 100);
    w.In(w.L(), "asi", 200, 300);
    w.Click(5, 5); // a standard tooth keeps the preview's landmarks
    EXPECT_EQ(w.Next(), "asi");
    w.Click(6, 6);
    EXPECT_EQ(w.At(w.L(), "asi"), QPointF(200, 300));
    EXPECT_EQ(w.Next(), "at");
    EXPECT_FALSE(w.ps.IsTooth);
    w.Click(7, 7);
    ASSERT_EQ(w.Next(), "iii");
    ASSERT_TRUE(w.ps.IsTooth);
    w.In(w.L(), "iii", 1, 1);

    // in a tooth group: the pair goes, and so does the last landmark before the group
    ASSERT_TRUE(w.ps.CanDelete());
    w.ps.Delete();
    EXPECT_FALSE(w.L()->GetHasPoint("iii") || w.L()->GetHasPoint("aii"));
    EXPECT_FALSE(w.L()->GetHasPoint("at"));
    EXPECT_EQ(w.Next(), "at");
    EXPECT_FALSE(w.ps.IsTooth);
    // stepping back into an earlier tooth keeps its landmarks and offers the pair again
    w.ps.Delete();
    EXPECT_TRUE(w.ps.IsTooth);
    EXPECT_EQ(w.Next(), "isi");
    EXPECT_EQ(w.ps.PointT2->GetIdentifier(), "asi");
    EXPECT_EQ(w.At(w.L(), "asi"), QPointF(200, 300));
    // with a free tooth length the second click places the apex
    w.ps.StandardTooth = false;
    w.Click(0, 0);
    w.Click(250, 350);
    EXPECT_EQ(w.At(w.L(), "asi"), QPointF(250, 350));
    EXPECT_TRUE(w.events.size() >= 10 && w.events.back() == nullptr); // "at" is not there yet
}

TEST(SessionWalk, PlacedAtANamedTooth)
{
    TWalk w;
    w.ps.SetTooth("iii");
    EXPECT_TRUE(w.ps.IsTooth);
    EXPECT_EQ(w.ps.PointT1->GetIdentifier(), "iii");
    EXPECT_EQ(w.Next(), "aii");
    EXPECT_EQ(w.ps.PointT2, w.ps.Point);
    EXPECT_EQ(w.events, std::vector<IXMLPointPtr>{nullptr});
    w.ps.SetGrid("nothing");
    EXPECT_FALSE(w.ps.IsGridReference);
    EXPECT_FALSE(w.ps.Point);
}

TEST(SessionWalk, DeleteKeepsTheReferenceFrame)
{
    TWalk w;
    w.Click(-7000, 0);
    w.Click(0, 0);
    // at "n", the landmark set by the main reference itself
    EXPECT_FALSE(w.ps.CanDelete());
    w.Click(-7000, 0);
    // at "s", Delete would remove "n"
    EXPECT_FALSE(w.ps.CanDelete());
    w.Click(1500, -1500);
    EXPECT_TRUE(w.ps.CanDelete());
    w.ps.Delete();
    EXPECT_EQ(w.Next(), "s");
    EXPECT_FALSE(w.L()->GetHasPoint("s"));

    // nothing entered before the point: nothing to take back
    TWalk empty;
    empty.ps.SetPoint("s");
    EXPECT_EQ(empty.Next(), "s");
    EXPECT_EQ(empty.events.size(), 1u);
    EXPECT_FALSE(empty.ps.CanDelete());
    empty.ps.Delete();
    EXPECT_EQ(empty.Next(), "s");
    empty.ps.SetPoint("nothing");
    EXPECT_FALSE(empty.ps.Group || empty.ps.Point);
}

TEST(SessionWalk, Predictions)
{
    TWalk w("MA", "Lateral", IVPhoto);
    EXPECT_EQ(w.ps.FirstRefId, "photo.cbr1");
    EXPECT_EQ(w.ps.ThirdRefId, "photo.ft");
    w.In(w.L(), "photo.n", 10, 20);
    w.ps.SetPoint("photo.prn");
    double x = 0, y = 0;
    ASSERT_TRUE(w.ps.HasPrediction(x, y));
    EXPECT_EQ(x, 6110);
    EXPECT_EQ(y, -3180);

    TWalk xray;
    xray.In(xray.L(), "n", 10, 20);
    for (const char* id : {"z1", "z2", "z3", "o2"}) {
        xray.ps.SetPoint(id);
        EXPECT_FALSE(xray.ps.HasPrediction(x, y)) << id;
    }
    xray.ps.SetPoint("n"); // its base "cbr1" is not there
    EXPECT_FALSE(xray.ps.HasPrediction(x, y));

    QString base;
    int dx, dy;
    EXPECT_TRUE(ParsePrediction("sa", base, dx, dy));
    EXPECT_EQ(base, "sa");
    EXPECT_EQ(dx, 0);
    EXPECT_TRUE(ParsePrediction("photo.cbr1(-1200,2000)", base, dx, dy));
    EXPECT_EQ(base, "photo.cbr1");
    EXPECT_EQ(dx, -1200);
    EXPECT_EQ(dy, 2000);
}

TEST(SessionWalk, AFirstStagePlacesItsReferenceLinesByPrediction)
{
    for (bool handler : {true, false}) {
        TWalk w;
        if (!handler)
            w.ps.OnInputEvent = nullptr;
        w.In(w.L(), "sa", 0, 0);
        w.In(w.L(), "n", 0, 0);
        w.In(w.L(), "s", 0, 500); // a vertical guide line gives no point at x = 100
        w.In(w.L(), "o1", 1000, 1000);
        w.ps.SetPoint("z3");
        w.Click(5, 5);
        if (!handler) {
            EXPECT_EQ(w.Next(), "mx1");
            EXPECT_FALSE(w.L()->GetHasPoint("mx1"));
            continue;
        }
        EXPECT_TRUE(w.L()->GetHasPoint("mx1"));
        EXPECT_FALSE(w.L()->GetPointExists("mx1"));
        EXPECT_EQ(w.At(w.L(), "mx2"), QPointF(200, 200));
        // only the group reached is placed; the next reference group waits for its clicks
        EXPECT_EQ(w.Next(), "ma1");
        EXPECT_FALSE(w.L()->GetHasPoint("ma1"));
        EXPECT_FALSE(w.ps.IsOverlay); // a first stage is its own reference
    }
}

TEST(SessionWalk, EveryShippedPredictionParses)
{
    TXMLRegimens regimens(QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/"));
    int predictions = 0;
    for (int i = 0; i < regimens.GetSize(); ++i) {
        const IXMLNodePtr sequences = regimens.GetRegimenWithIndex(i)->ChildNode("PointSequences");
        ASSERT_TRUE(sequences);
        for (const IXMLNodePtr& sequence : sequences->ChildNodes()) {
            QStringList ids;
            for (const IXMLNodePtr& group : sequence->ChildNodes())
                for (const IXMLNodePtr& point : group->ChildNodesNamed("Point")) {
                    const QString text = point->GetAttribute("Prediction");
                    QString base;
                    int dx, dy;
                    if (!text.isEmpty()) {
                        ++predictions;
                        EXPECT_TRUE(ParsePrediction(text, base, dx, dy)) << text.toStdString();
                        // a prediction builds on a landmark entered before it
                        EXPECT_TRUE(ids.contains(base)) << text.toStdString();
                    }
                    ids << point->Text();
                }
        }
    }
    EXPECT_GT(predictions, 100);
}

TEST(SessionWalk, ABaseLateralWalkOnAnEmptyFirstStage)
{
    RegisterViewClasses();
    TShippedDefinitions defs;
    TSession s(PatientXml(StageXml(1, {"Lateral"})));
    s.Select(1);
    const IXMLPointDataPtr set = s.ps.CurrentAnalysis;
    s.In(set, "re1", -12000, 9000);
    s.In(set, "re2", -12000, -15000);
    s.In(set, "re3", 8000, 9000);
    std::vector<IXMLPointPtr> events;
    int ends = 0;
    s.ps.OnInputEvent = [&](TPatientSelector* sender, const IXMLPointPtr& p) {
        events.push_back(p);
        ends += sender->EndOfSequence;
    };
    s.ps.StartInputSequence(defs.regimens.GetRegimen("Complete"));
    s.ps.InsertPoint(-6500, 2800);
    s.ps.InsertPoint(300, 100);
    int clicks = 2;
    while (!s.ps.EndOfSequence && clicks < 500) {
        ASSERT_TRUE(ClickAtPrediction(s.ps)) << s.ps.Point->GetIdentifier().toStdString();
        ++clicks;
    }
    EXPECT_TRUE(s.ps.EndOfSequence);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), nullptr);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(events.size(), size_t(clicks));
    EXPECT_EQ(s.At(set, "sa"), QPointF(0, 0));
    EXPECT_EQ(s.At(set, "cbr1").y(), 0);
    EXPECT_LT(s.At(set, "cbr1").x(), -6000);
    // the reference lines of a first stage come from their predictions
    for (const char* id : {"mx1", "mx2", "ma1", "ma2", "ft", "sme"})
        EXPECT_TRUE(set->GetPointExists(id)) << id;

    s.patient->UpdateAll(defs.vdefs, defs.sc, defs.pss);
    QStringList words;
    s.patient->DetermineDrawingConditionsFromStage(s.StageNo(1), words);
    TDrawingSettings settings;
    settings.ShowArticCorrectedTracing = false; // the stage has no articulator set
    settings.AddConditions(words);
    auto drawing = std::dynamic_pointer_cast<TXMLDrawing>(defs.regimens.GetRegimen("Complete")->GetDrawing("Lateral"));
    ASSERT_TRUE(drawing);
    QStringList incomplete;
    for (auto st = drawing->GetFirstStructure(); st; st = drawing->GetNextStructure(st))
        if (drawing->IsStructureEnabled(st, words) &&
            !std::dynamic_pointer_cast<TXMLStructure>(st)->AllPointsExist(set))
            incomplete << st->GetAttribute("Id");
    EXPECT_EQ(incomplete.join(", ").toStdString(), "");
}

TEST(SessionWalk, APhotoWalkOnASecondStageAfterTheMainReference)
{
    RegisterViewClasses();
    TShippedDefinitions defs;
    TSession s(PatientXml(StageXml(1, {"Lateral"}) + StageXml(2, {"Lateral"})));
    s.In(s.Set(1), "cbr1", -7000, 0);
    s.In(s.Set(1), "sa", 0, 0);
    s.StageNo(1)->SetVisible(true);
    s.Select(2, IVPhoto);
    ASSERT_EQ(s.ps.ReferenceStage, s.StageNo(1));
    s.In(s.Set(2), "photo.re1", 0, 1000);
    std::vector<IXMLPointPtr> events;
    s.ps.OnInputEvent = [&](TPatientSelector*, const IXMLPointPtr& p) { events.push_back(p); };
    s.ps.StartInputSequence(defs.regimens.GetRegimen("Complete"));
    // the main window opens a photo walk with the main reference overlay
    s.ps.IsOverlay = true;
    s.ps.ModeView = MVMainReference;
    ASSERT_TRUE(s.ps.AcceptReference(100, 0, 90));
    EXPECT_FALSE(s.ps.IsOverlay);
    EXPECT_EQ(s.ps.ModeView, MVInput);
    EXPECT_EQ(s.At(s.Set(2), "photo.cbr1"), QPointF(-7000, 0));
    EXPECT_EQ(s.At(s.Set(2), "photo.sa"), QPointF(0, 0));
    EXPECT_EQ(s.At(s.Set(2), "photo.re1"), QPointF(-1000, 100));
    EXPECT_EQ(s.ps.Point->GetIdentifier(), "photo.ft");
    int clicks = 0;
    while (!s.ps.EndOfSequence && clicks < 100) {
        ASSERT_TRUE(ClickAtPrediction(s.ps)) << s.ps.Point->GetIdentifier().toStdString();
        ++clicks;
    }
    EXPECT_TRUE(s.ps.EndOfSequence);
    EXPECT_EQ(events.back(), nullptr);
    EXPECT_EQ(s.At(s.Set(2), "photo.ft"), QPointF(-7000 - 1200 + 6000, 2000 - 3000));
    EXPECT_EQ(s.Set(2)->PhotoPoints()->Count(), clicks + 3);
    EXPECT_FALSE(s.Set(2)->Points() && s.Set(2)->Points()->Count() > 0); // nothing went to the X-ray's landmarks
}
