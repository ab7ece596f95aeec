#include "DigitizingFixture.h"
#include "FileBytes.h"

#include "Regimen.h"
#include "VariableView.h"

#include <QAction>
#include <QLineEdit>
#include <QRegularExpression>

#include <map>
#include <numbers>

namespace {

// The position of the landmark, or a marker far outside when it is not set.
QPointF At(const IXMLPointPtr& p)
{
    if (!p || !p->GetExists())
        return {1e9, 1e9};
    return {p->GetX(), p->GetY()};
}

QString NextLandmark(const TKalvoForm& f)
{
    return f.PS->Point ? f.PS->Point->GetIdentifier() : QString();
}

bool IsSet(const IXMLPointPtr& p)
{
    return p && p->GetExists();
}

bool Near(QPointF a, QPointF b, double tolerance)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

bool HasMessage(const TAnsweringPrompter& prompter, const QString& text)
{
    for (const auto& m : prompter.Messages)
        if (m.Text == text)
            return true;
    return false;
}

} // namespace

using DigitizingTheDemo = DigitizingFixture;

TEST_F(DigitizingTheDemo, StageOneWalkStoresStepsBackAndStops)
{
    Open(1);
    TKalvoForm& f = *form;
    EXPECT_TRUE(f.Action("DigitizeStartAction")->isEnabled());
    const QPointF re1 = At(Landmark("re1")), re2 = At(Landmark("re2")), re3 = At(Landmark("re3"));

    Trigger("DigitizeStartAction");
    // The first landmark at once: no superimposition on stage 1.
    EXPECT_EQ(f.PS->ModeView, MVInput);
    EXPECT_FALSE(f.PS->IsOverlay);
    ASSERT_TRUE(f.PS->Point);
    EXPECT_EQ(f.PS->Point->GetIdentifier(), "cbr1");
    EXPECT_TRUE(f.MainView->cursor() == f.ScreenCursor(f.DigitizerCursor));
    EXPECT_EQ(f.Status->FMessage, f.PS->PointInfoString());
    EXPECT_FALSE(f.Action("DigitizeStartAction")->isEnabled());

    const double pixel = PixelWorldSize(*f.MainView);
    ClickWorld(500, 300);
    ClickWorld(1500, 300);
    // The main reference puts sella at the origin and nasion on the negative x axis.
    EXPECT_TRUE(Near(At(Landmark("sa")), {0, 0}, pixel)) << At(Landmark("sa")).x();
    EXPECT_TRUE(Near(At(Landmark("cbr1")), {-1000, 0}, 2 * pixel)) << At(Landmark("cbr1")).x();
    EXPECT_TRUE(Near(At(Landmark("n")), {-1000, 0}, 2 * pixel)) << At(Landmark("n")).x();
    EXPECT_TRUE(f.Modified);

    // Further clicks store their landmarks, one after the other.
    QStringList entered;
    const QPointF targets[] = {{-3000, -2000}, {-2500, -3500}, {-1500, -4500}};
    for (QPointF t : targets) {
        ASSERT_TRUE(f.PS->Point);
        const QString id = f.PS->Point->GetIdentifier();
        ClickWorld(t.x(), t.y());
        EXPECT_TRUE(Near(At(Landmark(id)), t, pixel)) << id.toStdString();
        EXPECT_EQ(f.Status->FMessage, f.PS->PointInfoString());
        entered << id;
    }
    // Delete steps back one: the last landmark is gone and is the next to enter again.
    ASSERT_TRUE(f.Action("DigitizeDeleteAction")->isEnabled());
    Trigger("DigitizeDeleteAction");
    EXPECT_FALSE(IsSet(Landmark(entered.last())));
    ASSERT_TRUE(f.PS->Point);
    EXPECT_EQ(f.PS->Point->GetIdentifier(), entered.last());
    EXPECT_TRUE(IsSet(Landmark(entered.first())));

    // Stop answered No keeps the walk and its landmarks.
    prompter.QueueAnswer(PBNo);
    Trigger("DigitizeStopAction");
    EXPECT_EQ(f.PS->ModeView, MVInput);
    EXPECT_TRUE(IsSet(Landmark("sa")));
    EXPECT_TRUE(IsSet(Landmark(entered.first())));

    // Yes deletes every landmark of the set and puts the corners back at 40 % and 50 %.
    prompter.ClearRecords();
    prompter.QueueAnswer(PBYes);
    Trigger("DigitizeStopAction");
    EXPECT_EQ(f.PS->ModeView, MVNormal);
    EXPECT_EQ(f.PS->State, SStage);
    EXPECT_EQ(lateral->Points()->GetHashKeys().size(), 3);
    EXPECT_FALSE(IsSet(Landmark("sa")));
    EXPECT_TRUE(Near(At(Landmark("re1")), re1, 1e-6));
    EXPECT_TRUE(Near(At(Landmark("re2")), re2, 1e-6));
    EXPECT_TRUE(Near(At(Landmark("re3")), re3, 1e-6));
    EXPECT_EQ(f.Status->FHint, "End of point sequence");
    EXPECT_TRUE(HasMessage(prompter, "End of point sequence"));
    EXPECT_TRUE(f.MainView->cursor().shape() == Qt::ArrowCursor);
    EXPECT_TRUE(f.Action("DigitizeStartAction")->isEnabled());
}

// The picture stays where the user aims: a walk started again after Stop > Yes keeps
// it still over the first reference click (it moves with the reference alignment of
// the second), and Delete and Skip leave the view alone while the next landmark is in
// clear view.
TEST_F(DigitizingTheDemo, ThePictureStaysUnderTheAim)
{
    Open(1);
    TKalvoForm& f = *form;
    const auto corner = [&] { return WorldToScreen(*f.MainView, Landmark("re1")->GetX(), Landmark("re1")->GetY()); };
    const auto still = [](QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()) <= 1.0; };
    for (int road = 0; road < 2; ++road) {
        SCOPED_TRACE(road == 0 ? "first Start" : "Start after Stop > Yes");
        Trigger("DigitizeStartAction");
        ASSERT_EQ(NextLandmark(f), "cbr1");
        const QPointF before = corner();
        ClickWorld(500, 300);
        ASSERT_EQ(NextLandmark(f), "sa");
        EXPECT_TRUE(still(corner(), before)) << corner().x() << "," << corner().y() << " was " << before.x() << ","
                                             << before.y();
        ClickWorld(1500, 300);
        ASSERT_TRUE(IsSet(Landmark("sa")));
        // Landmarks close to sella, in clear view: the view stays over them.
        ClickWorld(-300, 200);
        ClickWorld(200, -300);
        const QPointF walked = corner();
        Trigger("DigitizeDeleteAction");
        EXPECT_TRUE(still(corner(), walked)) << "Delete moved the picture";
        prompter.QueueAnswer(PBYes);
        Trigger("DigitizeStopAction");
    }

    // A next landmark out of clear view is still brought into view by Delete.
    Trigger("DigitizeStartAction");
    ClickWorld(500, 300);
    ClickWorld(1500, 300);
    ClickWorld(-300, 200);
    ClickWorld(200, -300);
    f.MainView->CenterAt(60000, 60000);
    Settle(2);
    Trigger("DigitizeDeleteAction");
    double px = 0, py = 0;
    ASSERT_TRUE(f.PS->HasPrediction(px, py));
    const QPointF next = WorldToScreen(*f.MainView, px, py);
    EXPECT_TRUE(f.MainView->IsClearPixel(next.x(), next.y())) << next.x() << "," << next.y();
}

// A film not digitized yet is shown whole: when it is first placed on its stage, and
// again after Stop > Yes has put its corners back.
TEST_F(DigitizingTheDemo, AFilmNotYetDigitizedIsShownWhole)
{
    ShowDemo();
    TKalvoForm& f = *form;
    stage = f.Patient()->GetStage(1);
    lateral = stage->Lateral();
    xray = lateral->ChildAs<IXMLPicture>("Xray");
    ASSERT_TRUE(xray);
    // A tall film: 700 x 1000 pixels, about 24 cm high as placed.
    const QString film = work.filePath("Film.bmp");
    QImage img(700, 1000, QImage::Format_RGB32);
    img.fill(qRgb(90, 90, 90));
    ASSERT_TRUE(img.save(film, "BMP"));
    xray->SetFilename(film);
    lateral->Points()->DeleteAllPoints();
    lateral->Points()->Rehash();
    f.SelectStage(stage, true);
    f.PS->State = SStage;
    f.PS->DetermineInputPictures();
    const auto whole = [&](const char* when) {
        SCOPED_TRACE(when);
        const IXMLPointPtr re1 = Landmark("re1"), re2 = Landmark("re2"), re3 = Landmark("re3");
        ASSERT_TRUE(IsSet(re1) && IsSet(re2) && IsSet(re3));
        const QPointF corners[] = {{re1->GetX(), re1->GetY()}, {re2->GetX(), re2->GetY()}, {re3->GetX(), re3->GetY()},
                                   {re2->GetX() + re3->GetX() - re1->GetX(), re2->GetY() + re3->GetY() - re1->GetY()}};
        for (QPointF c : corners) {
            const QPointF at = WorldToScreen(*f.MainView, c.x(), c.y());
            EXPECT_TRUE(at.x() >= 0 && at.y() >= 0 && at.x() <= f.MainView->width() && at.y() <= f.MainView->height())
                << at.x() << "," << at.y() << " in " << f.MainView->width() << "x" << f.MainView->height();
        }
    };
    // The film placed anew, as the stage grid's picture choice places it.
    f.LoadPicture(lateral, xray);
    Settle();
    whole("placed");
    Trigger("DigitizeStartAction");
    ClickWorld(-1000, 0);
    ClickWorld(0, 0);
    prompter.QueueAnswer(PBYes);
    Trigger("DigitizeStopAction");
    whole("after Stop > Yes");
}

TEST_F(DigitizingTheDemo, StageTwoBeginsWithTheSuperimposition)
{
    Open(2);
    TKalvoForm& f = *form;
    ASSERT_TRUE(f.Action("DigitizeStartAction")->isEnabled());
    Trigger("DigitizeStartAction");
    EXPECT_EQ(f.PS->ModeView, MVMainReference);
    EXPECT_TRUE(f.PS->IsOverlay);
    EXPECT_EQ(f.MainView->cursor().shape(), Qt::SizeAllCursor);
    EXPECT_TRUE(f.Action("DigitizeAcceptReferenceAction")->isEnabled());
    EXPECT_EQ(f.PS->SelectView, SVAll);
    EXPECT_TRUE(f.Action("ViewShowXrayAndXrayImageAction")->isChecked());
    ASSERT_TRUE(f.PS->ReferenceStage);
    EXPECT_TRUE(f.PS->ReferenceStage->Visible());

    Trigger("DigitizeAcceptReferenceAction");
    // On to the first landmark after the main reference, which came from stage 1.
    EXPECT_EQ(f.PS->ModeView, MVInput);
    EXPECT_FALSE(f.PS->IsOverlay);
    EXPECT_TRUE(f.MainView->cursor() == f.ScreenCursor(f.DigitizerCursor));
    EXPECT_FALSE(f.Action("DigitizeAcceptReferenceAction")->isEnabled());
    EXPECT_TRUE(Near(At(Landmark("sa")), {0, 0}, 1e-6));
    const IXMLPointPtr reference = f.PS->ReferenceAnalysis->GetPoint("cbr1");
    EXPECT_TRUE(Near(At(Landmark("cbr1")), At(reference), 1e-6));
    ASSERT_TRUE(f.PS->Point);
    EXPECT_NE(f.PS->Point->GetIdentifier(), "sa");
    EXPECT_EQ(f.Status->FMessage, f.PS->PointInfoString());
}

TEST_F(DigitizingTheDemo, ForcedStopKeepsEveryLandmarkEntered)
{
    Open(1);
    TKalvoForm& f = *form;
    Trigger("DigitizeStartAction");
    ClickWorld(500, 300);
    ClickWorld(1500, 300);
    ASSERT_TRUE(f.PS->Point);
    const QString third = f.PS->Point->GetIdentifier();
    ClickWorld(-3000, -2000);
    const QPointF corner = At(Landmark("re1"));
    f.PS->State = SDigitize;
    f.ForceDigitizeStop();
    EXPECT_EQ(f.PS->ModeView, MVNormal);
    EXPECT_EQ(f.PS->State, SStage);
    for (const QString& id : {QStringLiteral("cbr1"), QStringLiteral("sa"), QStringLiteral("n"), third})
        EXPECT_TRUE(IsSet(Landmark(id))) << id.toStdString();
    EXPECT_TRUE(Near(At(Landmark("re1")), corner, 1e-6));
    EXPECT_TRUE(f.Modified);
    // No question, no box.
    EXPECT_TRUE(prompter.Questions.empty());
    EXPECT_FALSE(HasMessage(prompter, "End of point sequence"));
}

TEST_F(DigitizingTheDemo, TheLastLandmarkEndsTheWalk)
{
    Open(1);
    TKalvoForm& f = *form;
    Trigger("DigitizeStartAction");
    ClickWorld(500, 300);
    ClickWorld(1500, 300);
    // Every further landmark, skipping what may be skipped, until the walk ends.
    int guard = 0;
    while (f.PS->ModeView == MVInput && f.PS->Point && ++guard < 400) {
        if (f.PS->CanSkip())
            Trigger("DigitizeSkipAction");
        else
            ClickWorld(-2000 - 7 * (guard % 50), -2000 - 11 * (guard % 40));
    }
    EXPECT_TRUE(f.PS->EndOfSequence);
    EXPECT_EQ(f.PS->ModeView, MVNormal);
    EXPECT_EQ(f.PS->State, SStage);
    EXPECT_EQ(f.Status->FHint, "End of point sequence");
    EXPECT_TRUE(HasMessage(prompter, "End of point sequence"));
    for (const char* view :
         {"ViewLateralAction", "ViewFrontalAction", "ViewUpperArchAction", "ViewLowerArchAction", "ViewArticulatorAction"})
        EXPECT_TRUE(f.Action(view)->isEnabled()) << view;
    EXPECT_FALSE(f.Action("DigitizeSkipAction")->isEnabled());
    EXPECT_FALSE(f.Action("DigitizeDeleteAction")->isEnabled());
    // Digitized now: the stage cannot be started again.
    EXPECT_FALSE(f.Action("DigitizeStartAction")->isEnabled());
}

TEST_F(DigitizingTheDemo, ExpertModeEndsWithoutTheBox)
{
    Open(1);
    TKalvoForm& f = *form;
    f.Environment->SetPropertyText("Main.Mode", "Expert");
    f.PS->State = SDigitize;
    f.DigitizeEndOfSequence();
    EXPECT_EQ(f.Status->FHint, "End of point sequence");
    EXPECT_FALSE(HasMessage(prompter, "End of point sequence"));
}

TEST_F(DigitizingTheDemo, AnErrorOfTheInputEventShowsOnTheStatusLine)
{
    Open(1);
    TKalvoForm& f = *form;
    Trigger("DigitizeStartAction");
    // A stored value the recomputation cannot read.
    f.Patient()->Maindata()->LateralRotationNode()->SetText("twelve");
    ClickWorld(500, 300);
    EXPECT_TRUE(IsSet(Landmark("cbr1")));
    EXPECT_EQ(f.Status->StatusType, STError);
    EXPECT_FALSE(f.Status->FMessage.isEmpty());
    EXPECT_EQ(f.PS->ModeView, MVInput);
}

TEST(LandmarkDefinitionPicture, OnlyPlainIdsWithAFile)
{
    const QString exe = QStringLiteral(KALVO_SOURCE_DIR "/");
    EXPECT_TRUE(LandmarkDefinitionPictureFile(exe, "n", false).endsWith("System/PointDefinitions/pd_n.jpg"));
    EXPECT_TRUE(LandmarkDefinitionPictureFile(exe, "sa", true).endsWith("System/PointDefinitions/rpd_sa.jpg"));
    for (const char* id : {"", "../n", "a/b", "no_such_landmark"})
        EXPECT_TRUE(LandmarkDefinitionPictureFile(exe, id, false).isEmpty()) << id;
}

TEST(LandmarkDefinitionPicture, EveryLandmarkOfTheShippedLateralWalkHasOne)
{
    const QString exe = QStringLiteral(KALVO_SOURCE_DIR "/");
    TXMLRegimens regimens(exe + "System/Kalvo/");
    const IXMLRegimenPtr complete = regimens.GetRegimen("Complete");
    ASSERT_TRUE(complete);
    const IXMLPointSequencePtr lateral = complete->GetPointSequence("Lateral");
    ASSERT_TRUE(lateral);
    int missing = 0, count = 0;
    for (IXMLPointSequenceGroupPtr g = lateral->GetFirstGroup(); g; g = lateral->GetNextGroup(g))
        for (IXMLPointSequencePointPtr p = g->GetFirst(); p; p = g->GetNext(p)) {
            ++count;
            if (LandmarkDefinitionPictureFile(exe, p->GetIdentifier(), false).isEmpty())
                ++missing;
        }
    EXPECT_GT(count, 50);
    EXPECT_EQ(missing, 0);
}

// The pictures of the start are loaded a second after it under the hourglass; a
// walk begun within that second keeps its cursor when the load ends.
TEST_F(DigitizingTheDemo, AWalkBegunDuringThePictureLoadKeepsItsCursor)
{
    struct TCase {
        int Stage;
        bool Superimposition;
    };
    for (const TCase c : {TCase {1, false}, TCase {2, true}}) {
        SCOPED_TRACE(c.Stage);
        Open(c.Stage);
        TKalvoForm& f = *form;
        f.TimerCommandlineParameters.start();
        Trigger("DigitizeStartAction");
        const QCursor walk = c.Superimposition ? QCursor(Qt::SizeAllCursor) : f.ScreenCursor(f.DigitizerCursor);
        ASSERT_TRUE(f.MainView->cursor() == walk);
        f.TimerCommandlineParametersTimer();
        EXPECT_EQ(f.PS->State, SDigitize);
        EXPECT_TRUE(f.MainView->cursor() == walk);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(f.Maindata->cursor().shape(), Qt::ArrowCursor);
        form.reset();
    }
}

namespace {

// Each data-set command is checked exactly while its data set is shown.
void ExpectCommandsMirrorVisible(TKalvoForm& f, const std::string& when)
{
    const IXMLPatientPtr p = f.Patient();
    for (const IXMLStagePtr& s : p->Stages()->ChildrenAs<IXMLStage>())
        EXPECT_EQ(f.DataSetAction("Stage", s->No())->isChecked(), s->Visible()) << when << ": stage " << s->No().toStdString();
    for (const IXMLSimulationPtr& s : p->Simulations()->ChildrenAs<IXMLSimulation>())
        EXPECT_EQ(f.DataSetAction("Simulation", s->No())->isChecked(), s->Visible())
            << when << ": simulation " << s->No().toStdString();
}

} // namespace

TEST_F(DigitizingTheDemo, StopShowsWhatTheWalkHidAndSavesAsAfterReopening)
{
    ShowDemo();
    ASSERT_FALSE(HasFatalFailure());
    TKalvoForm& f = *form;
    if (!f.Patient()->GetStage(3)) {
        // A third stage with a lateral set, stored and opened again as a stage of the document.
        Trigger("StageAddAction");
        Trigger("AnalysisAddAction");
        const QString three = work.filePath("Three.k4xd");
        ASSERT_TRUE(f.SavePatientAs(three));
        ASSERT_TRUE(f.LoadPatientDocument(three));
        f.LoadPatientFile(QString());
    }
    ASSERT_TRUE(f.Patient()->GetStage(3) && f.Patient()->GetStage(3)->Lateral());
    PrepareStage(3);
    ASSERT_FALSE(HasFatalFailure());
    QStringList shown;
    auto visible = [&f] {
        QStringList out;
        for (const IXMLStagePtr& s : f.Patient()->Stages()->ChildrenAs<IXMLStage>())
            if (s->Visible())
                out << s->Identifier();
        for (const IXMLSimulationPtr& s : f.Patient()->Simulations()->ChildrenAs<IXMLSimulation>())
            if (s->Visible())
                out << s->Identifier();
        return out;
    };
    shown = visible();
    ASSERT_GE(shown.size(), 4);
    ExpectCommandsMirrorVisible(f, "before the walk");

    ASSERT_TRUE(f.Action("DigitizeStartAction")->isEnabled());
    Trigger("DigitizeStartAction");
    ExpectCommandsMirrorVisible(f, "after Start");
    EXPECT_LT(visible().size(), shown.size());
    Trigger("DigitizeAcceptReferenceAction");
    ExpectCommandsMirrorVisible(f, "after Accept Reference");
    ClickWorld(500, 300);
    ClickWorld(1500, 300);
    ExpectCommandsMirrorVisible(f, "after two landmarks");
    prompter.QueueAnswer(PBYes);
    Trigger("DigitizeStopAction");
    EXPECT_EQ(f.PS->State, SStage);
    ExpectCommandsMirrorVisible(f, "after Stop");
    EXPECT_EQ(visible(), shown);
    EXPECT_EQ(f.VariableView->Headings(), shown);

    // What a save writes is what the same patient saves after it is opened again.
    const QString afterStop = work.filePath("after-stop.k4xd");
    const QString reopened = work.filePath("reopened.k4xd");
    ASSERT_TRUE(f.SavePatientAs(afterStop));
    ASSERT_TRUE(f.LoadPatientDocument(afterStop));
    f.LoadPatientFile(QString());
    ASSERT_TRUE(f.SavePatientAs(reopened));
    // Only the grid's fold marks, stored in the document, may differ: the end of the walk
    // unfolds the landmarks it entered, and a document shown afresh gets the default marks.
    const auto withoutFoldMarks = [](const QString& file) {
        return QString::fromUtf8(FileBytes(file)).remove(QRegularExpression(QStringLiteral(" Expanded=\"\\w+\""))).toUtf8();
    };
    const QList<QByteArray> a = withoutFoldMarks(afterStop).split('\n'), b = withoutFoldMarks(reopened).split('\n');
    qsizetype first = 0;
    while (first < a.size() && first < b.size() && a[first] == b[first])
        ++first;
    EXPECT_TRUE(first == a.size() && first == b.size())
        << "line " << first + 1 << " of " << a.size() << " and " << b.size() << ":\n"
        << a.mid(std::max<qsizetype>(0, first - 12), 16).join('\n').toStdString() << "\n---- after reopening:\n"
        << b.mid(std::max<qsizetype>(0, first - 12), 16).join('\n').toStdString();
}

// A frontal stage digitized beside the demo's, on a film of the boy at 12 lying askew: the
// walk turns its reference line onto the line of the demo's frontal stages, and its
// reference points onto those of the demo's stage of the same age, so the tracings superimpose.
TEST_F(DigitizingTheDemo, ANewFrontalStageLiesOnTheDemoStagesReferenceLine)
{
    ShowDemo();
    ASSERT_FALSE(HasFatalFailure());
    TKalvoForm& f = *form;
    const std::vector<IXMLStagePtr> demoStages {f.Patient()->GetStage(1), f.Patient()->GetStage(2)};
    Trigger("StageAddAction");
    const IXMLStagePtr added = f.Patient()->GetStage(3);
    ASSERT_TRUE(added);
    // The new stage's lateral analysis with its X-ray placed first, which a frontal analysis needs.
    Trigger("ViewLateralAction");
    ASSERT_FALSE(f.Action("ViewFrontalAction")->isChecked());
    Trigger("AnalysisAddAction");
    ASSERT_TRUE(f.MainView->MakeCurrentContext());
    const IXMLPointDataPtr newLateral = added->Lateral();
    ASSERT_TRUE(newLateral);
    const IXMLPicturePtr lateralXray = newLateral->ChildAs<IXMLPicture>("Xray");
    lateralXray->SetFilename(picture);
    ASSERT_EQ(lateralXray->LoadEx(f.Environment, GetExeFolder()), QPoint(400, 300));
    f.PS->ResetReferencePoints(newLateral, lateralXray, PictureOriginOffset(AVLateral));
    f.SelectStage(added, true);
    Trigger("ViewFrontalAction");
    ASSERT_TRUE(f.Action("AnalysisAddAction")->isEnabled());
    Trigger("AnalysisAddAction");
    const IXMLPointDataPtr frontal = added->GetAnalysis("Frontal");
    ASSERT_TRUE(frontal);
    const IXMLPicturePtr frontalXray = frontal->ChildAs<IXMLPicture>("Xray");
    frontalXray->SetFilename(picture);
    ASSERT_EQ(frontalXray->LoadEx(f.Environment, GetExeFolder()), QPoint(400, 300));
    f.PS->ResetReferencePoints(frontal, frontalXray, PictureOriginOffset(AVFrontal));
    f.SelectStage(added, true);
    f.PS->DetermineInputPictures();
    Settle();

    Trigger("DigitizeStartAction");
    ASSERT_TRUE(f.PS->Point);
    EXPECT_EQ(f.PS->Point->GetIdentifier(), "ref1");
    // Crista galli, then the horizontal reference point to its right as far as on the demo's
    // second stage, the film turned by 7 degrees.
    const IXMLPointDataPtr at12 = demoStages[1]->GetAnalysis("Frontal");
    ASSERT_TRUE(at12);
    const QPointF demoRef1 = At(at12->GetPoint("ref1")), demoRef2 = At(at12->GetPoint("ref2"));
    const double width = std::hypot(demoRef2.x() - demoRef1.x(), demoRef2.y() - demoRef1.y());
    const double turn = 7 * std::numbers::pi / 180;
    ClickWorld(-2000, 1000);
    ASSERT_TRUE(f.PS->Point);
    EXPECT_EQ(f.PS->Point->GetIdentifier(), "ref2");
    ClickWorld(-2000 + width * std::cos(turn), 1000 + width * std::sin(turn));
    const IXMLPointPtr ref1 = frontal->GetPoint("ref1"), ref2 = frontal->GetPoint("ref2");
    ASSERT_TRUE(IsSet(ref1) && IsSet(ref2));
    // Within a millimetre of the demo stage's own reference points (a click lands within a pixel).
    ASSERT_LT(PixelWorldSize(*f.MainView), 50);
    EXPECT_TRUE(Near(At(ref1), demoRef1, 100)) << At(ref1).x() << " " << At(ref1).y();
    EXPECT_TRUE(Near(At(ref2), demoRef2, 100)) << At(ref2).x() << " " << At(ref2).y();
    for (const IXMLStagePtr& s : demoStages) {
        const IXMLPointDataPtr d = s->GetAnalysis("Frontal");
        ASSERT_TRUE(d);
        const QPointF a = At(d->GetPoint("ref1")), b = At(d->GetPoint("ref2"));
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        ASSERT_GT(length, 1000);
        // The distance of each new reference point from the demo stage's line, in world units.
        for (const IXMLPointPtr& p : {ref1, ref2}) {
            const double across = ((b.x() - a.x()) * (p->GetY() - a.y()) - (b.y() - a.y()) * (p->GetX() - a.x())) / length;
            EXPECT_LT(std::abs(across), 100) << s->No().toStdString() << " " << p->GetAttribute("Id").toStdString();
        }
        // Crista galli lies on the same side of the horizontal reference point as on the demo's stages.
        EXPECT_GT((ref2->GetX() - ref1->GetX()) * (b.x() - a.x()) + (ref2->GetY() - ref1->GetY()) * (b.y() - a.y()), 0);
    }
}

namespace {

// The LastName cell of the main-data grid opened with the text typed into it, the focus in its editor.
QLineEdit* TypeIntoLastName(TKalvoForm& f, const QString& text)
{
    f.Maindata->setFocus();
    f.Maindata->SetRow(f.Maindata->FindRow("LastName"));
    QLineEdit* edit = f.Maindata->InplaceLineEdit();
    if (!edit)
        return nullptr;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    return edit;
}

// The document's lines, the grid's fold marks left out: the end of a walk unfolds the
// landmarks it entered, and a document shown afresh gets the default marks.
QList<QByteArray> LinesWithoutFoldMarks(const QString& file)
{
    return QString::fromUtf8(FileBytes(file))
        .remove(QRegularExpression(QStringLiteral(" Expanded=\"\\w+\"")))
        .toUtf8()
        .split('\n');
}

} // namespace

// The walk's keys reach their commands while a grid cell is being edited: the cell's
// text is committed first, then the command runs; the key of a disabled command does
// nothing at all (no undo of the main data, no cutting or selecting in the cell).
TEST_F(DigitizingTheDemo, TheWalksKeysReachTheirCommandsFromAGridEditor)
{
    Open(1);
    TKalvoForm& f = *form;
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    const IXMLNodePtr lastName = f.Patient()->Maindata()->ChildNode("LastName");
    const QString oldName = lastName->Text();
    Trigger("DigitizeStartAction");
    ClickWorld(500, 300);
    ClickWorld(1500, 300);

    // Skip is disabled here: Ctrl+Z neither skips nor undoes.
    ASSERT_FALSE(f.PS->CanSkip());
    const QString first = NextLandmark(f);
    QLineEdit* edit = TypeIntoLastName(f, "Walker");
    ASSERT_TRUE(edit);
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    Settle(2);
    EXPECT_EQ(NextLandmark(f), first);
    EXPECT_EQ(edit->text(), "Walker");
    EXPECT_EQ(lastName->Text(), oldName);

    // A landmark clicked while the name is still being typed keeps the name: it is
    // committed, not dropped when the grids are shown afresh.
    ClickWorld(-3000, -2000);
    EXPECT_EQ(lastName->Text(), "Walker");
    EXPECT_EQ(f.Maindata->Values(f.Maindata->FindRow("LastName")), "Walker");
    EXPECT_TRUE(IsSet(Landmark(first)));

    // Ctrl+X deletes the landmark entered last, after the typed name is committed.
    const QString second = NextLandmark(f);
    ClickWorld(-2500, -3500);
    ASSERT_TRUE(IsSet(Landmark(second)));
    ASSERT_TRUE(f.Action("DigitizeDeleteAction")->isEnabled());
    edit = TypeIntoLastName(f, "Walker");
    ASSERT_TRUE(edit);
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    Settle(2);
    EXPECT_FALSE(IsSet(Landmark(second)));
    EXPECT_EQ(NextLandmark(f), second);
    EXPECT_EQ(lastName->Text(), "Walker");
    ASSERT_TRUE(f.Maindata->InplaceLineEdit());
    EXPECT_EQ(f.Maindata->InplaceLineEdit()->text(), "Walker");

    // Add Stage is disabled during the walk: Ctrl+A adds none and selects nothing.
    const qsizetype stages = f.Patient()->Stages()->ChildrenAs<IXMLStage>().size();
    edit = TypeIntoLastName(f, "Walk");
    ASSERT_TRUE(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    Settle(2);
    EXPECT_EQ(f.Patient()->Stages()->ChildrenAs<IXMLStage>().size(), stages);
    EXPECT_FALSE(edit->hasSelectedText());
    EXPECT_EQ(edit->text(), "Walk");

    // At the first landmark of an optional group Ctrl+Z skips it.
    int guard = 0;
    while (!f.PS->CanSkip() && f.PS->ModeView == MVInput && ++guard < 200)
        ClickWorld(-2000 - 7 * (guard % 50), -2000 - 11 * (guard % 40));
    ASSERT_TRUE(f.PS->CanSkip());
    const IXMLPointSequenceGroupPtr optional = f.PS->Group;
    edit = TypeIntoLastName(f, "Skipper");
    ASSERT_TRUE(edit);
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    Settle(2);
    EXPECT_NE(f.PS->Group, optional);
    EXPECT_EQ(lastName->Text(), "Skipper");
    EXPECT_EQ(f.Status->FMessage, f.PS->PointInfoString());

    // After the walk Add Stage is enabled again, but in the cell Ctrl+A is the cell's:
    // it selects the text, and no stage is added.
    prompter.QueueAnswer(PBYes);
    Trigger("DigitizeStopAction");
    ASSERT_TRUE(f.Action("StageAddAction")->isEnabled());
    edit = TypeIntoLastName(f, "Staged");
    ASSERT_TRUE(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    Settle(2);
    EXPECT_EQ(edit->selectedText(), "Staged");
    EXPECT_EQ(f.Patient()->Stages()->ChildrenAs<IXMLStage>().size(), stages);
}

// A whole lateral walk, saved, opened again and saved: the same numbers, because the open
// patient was computed from the whole hundredths of a millimetre that the file keeps.
TEST_F(DigitizingTheDemo, AWalkedPatientSavesTheSameAfterReopening)
{
    Open(1);
    TKalvoForm& f = *form;
    Trigger("DigitizeStartAction");
    // Clicks between the pixels, as a hand makes them.
    ClickWorld(503.37, 298.61);
    ClickWorld(1507.77, 301.29);
    int guard = 0;
    while (f.PS->ModeView == MVInput && f.PS->Point && ++guard < 400) {
        if (f.PS->CanSkip())
            Trigger("DigitizeSkipAction");
        else
            ClickWorld(-2000.31 - 7.13 * (guard % 50), -2000.77 - 11.41 * (guard % 40));
    }
    ASSERT_TRUE(f.PS->EndOfSequence);
    const QString walked = work.filePath("walked.k4xd");
    const QString reopened = work.filePath("walked-reopened.k4xd");
    ASSERT_TRUE(f.SavePatientAs(walked));
    ASSERT_TRUE(f.LoadPatientDocument(walked));
    f.LoadPatientFile(QString());
    ASSERT_TRUE(f.SavePatientAs(reopened));
    // The same bytes but for the fold marks, which an open sets to their defaults: every
    // number, and every element in its place.
    const QList<QByteArray> before = LinesWithoutFoldMarks(walked), after = LinesWithoutFoldMarks(reopened);
    // The first line that differs, with its neighbours, says what moved.
    qsizetype first = 0;
    while (first < before.size() && first < after.size() && before[first] == after[first])
        ++first;
    EXPECT_TRUE(before == after) << "from line " << first + 1 << ":\n"
                             << before.mid(first, 6).join('\n').toStdString() << "\n---\n"
                             << after.mid(first, 6).join('\n').toStdString();
}

// A click in the empty area beside the picture is asked about; No leaves the walk where it was.
TEST_F(DigitizingTheDemo, AClickBesideThePictureAsksFirst)
{
    Open(1);
    TKalvoForm& f = *form;
    Trigger("DigitizeStartAction");
    ClickWorld(500, 300);
    ClickWorld(1500, 300);
    ClickWorld(-3000, -2000);
    EXPECT_TRUE(prompter.Questions.empty());
    // A tenth of the picture's width to the left of its left edge, at half its height.
    const QPointF re1 = At(Landmark("re1")), re2 = At(Landmark("re2")), re3 = At(Landmark("re3"));
    const QPointF beside = re1 + (re1 - re3) * 0.1 + (re2 - re1) * 0.5;
    const QPointF pixel = WorldToScreen(*f.MainView, beside.x(), beside.y());
    ASSERT_TRUE(QRectF(f.MainView->rect()).contains(pixel)) << pixel.x() << " " << pixel.y();
    const QString next = NextLandmark(f);
    prompter.QueueAnswer(PBNo);
    ClickWorld(beside.x(), beside.y());
    ASSERT_EQ(prompter.Questions.size(), 1u);
    EXPECT_TRUE(prompter.Questions.front().Text.startsWith("The click lies outside the picture. Store it as "));
    EXPECT_TRUE(prompter.Questions.front().Text.contains("[" + next + "]"));
    EXPECT_EQ(NextLandmark(f), next);
    EXPECT_FALSE(IsSet(Landmark(next)));
    prompter.QueueAnswer(PBYes);
    ClickWorld(beside.x(), beside.y());
    EXPECT_TRUE(IsSet(Landmark(next)));
    EXPECT_NE(NextLandmark(f), next);
}

// A main reference that turns the picture by more than a right angle says that the film
// may face the other way and names the picture's Mirror row; a level one says nothing.
TEST_F(DigitizingTheDemo, AFilmFacingTheOtherWayIsPointedOut)
{
    struct TCase {
        QPointF Cbr1, Sa;
        bool Hint;
    };
    for (const TCase c : {TCase {{1500, 300}, {500, 300}, true}, TCase {{500, 300}, {1500, 300}, false}}) {
        SCOPED_TRACE(c.Hint);
        Open(1);
        TKalvoForm& f = *form;
        Trigger("DigitizeStartAction");
        ClickWorld(c.Cbr1.x(), c.Cbr1.y());
        ClickWorld(c.Sa.x(), c.Sa.y());
        EXPECT_EQ(f.Status->StatusType == STWarning, c.Hint);
        EXPECT_EQ(f.Status->FMessage.contains("the film may face the other way"), c.Hint) << f.Status->FMessage.toStdString();
        EXPECT_EQ(f.Status->FMessage.contains("set Lateral.Xray.Mirror to True"), c.Hint);
        EXPECT_TRUE(f.Status->FMessage.endsWith(f.PS->PointInfoString()));
        // The next landmark clears it.
        ClickWorld(-3000, -2000);
        EXPECT_EQ(f.Status->FMessage, f.PS->PointInfoString());
        form.reset();
    }
}

// The end of a walk leaves no landmark named on the status line once its hint runs out.
TEST_F(DigitizingTheDemo, TheEndOfAWalkClearsTheStatusLine)
{
    Open(1);
    TKalvoForm& f = *form;
    Trigger("DigitizeStartAction");
    ClickWorld(500, 300);
    ASSERT_FALSE(f.Status->FMessage.isEmpty());
    prompter.QueueAnswer(PBYes);
    Trigger("DigitizeStopAction");
    EXPECT_EQ(f.Status->FHint, "End of point sequence");
    f.Status->TimerHintTimer();
    EXPECT_EQ(f.Status->ShownText(), "");
}
