// Tracings drawn from real landmark sets: a lateral set digitized along the
// base regimen's walk, its recipe run, and the lateral drawing's structures
// checked for landmarks.

#include "Drawing.h"
#include "analysis/LandmarkSetFixture.h"
#include "DrawingSettings.h"
#include "Point.h"
#include "PointData.h"
#include "PredefinedStructures.h"
#include "Regimen.h"
#include "Stage.h"
#include "AnalysisRegistry.h"
#include "ViewClasses.h"

#include <QPointF>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// A stage of type "MA" holding empty landmark sets of the given views.
struct TStageDoc {
    TXMLDocument doc;
    IXMLStagePtr stage;
    explicit TStageDoc(const QStringList& views)
    {
        RegisterAnalysisClasses();
        doc.RegisterRootClass("Stage", MakeNode<TXMLStage>);
        QString xml = "<Stage><No>1</No><Type>MA</Type><Regimen>Complete</Regimen>";
        for (const QString& view : views)
            xml += QString("<%1><Points/><PhotoPoints/><CalculatedPoints/></%1>").arg(view);
        doc.LoadFromXML(xml + "</Stage>");
        stage = doc.Root<IXMLStage>();
    }
    std::shared_ptr<TXMLPointData> Set(const QString& view) const
    {
        return std::dynamic_pointer_cast<TXMLPointData>(stage->GetAnalysis(view));
    }
};

struct TDefinitions {
    TXMLDocument pssDoc;
    IXMLPredefinedStructuresPtr pss;
    std::unique_ptr<TXMLRegimens> regimens;
    TDefinitions()
    {
        RegisterViewClasses();
        TXMLPredefinedStructures::RegisterRoot(pssDoc);
        pssDoc.LoadFromFile(QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/PredefinedStructures.xml"));
        pss = pssDoc.Root<IXMLPredefinedStructures>();
        regimens = std::make_unique<TXMLRegimens>(QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/"));
        regimens->SetBaseRegimen("Complete");
    }
};

// Enters every landmark of a sequence where the walk expects it: at its
// prediction, and for a reference group of a first stage on the line from its
// guide to its destination landmark. The first group's two points are given.
void WalkByPredictions(const IXMLPointSequencePtr& seq, TXMLPointData& set, QPointF first, QPointF second)
{
    static const QRegularExpression form("^([A-Za-z0-9_.]+)(?:\\((-?[0-9]+),(-?[0-9]+)\\))?$");
    bool start = true;
    for (auto g = seq->GetFirstGroup(); g; g = seq->GetNextGroup(g)) {
        for (auto p = g->GetFirst(); p; p = g->GetNext(p)) {
            const QString id = p->GetIdentifier();
            if (start) {
                const QPointF at = p == g->GetFirst() ? first : second;
                set.AddPoint(id)->SetXY(at.x(), at.y());
                continue;
            }
            const auto m = form.match(p->GetAttribute("Prediction"));
            ASSERT_TRUE(m.hasMatch()) << id.toStdString();
            auto base = set.GetPoint(m.captured(1));
            ASSERT_TRUE(base && base->GetExists()) << id.toStdString();
            double x = base->GetX() + m.captured(2).toDouble();
            double y = base->GetY() + m.captured(3).toDouble();
            if (g->NodeName() == "Reference") {
                auto guide = set.GetPoint(p->GetAttribute("ReferenceGuidePoint"));
                auto dest = set.GetPoint(p->GetAttribute("ReferenceDestinationPoint"));
                ASSERT_TRUE(guide && dest) << id.toStdString();
                y = guide->GetY() + (x - guide->GetX()) * (dest->GetY() - guide->GetY()) / (dest->GetX() - guide->GetX());
            }
            set.AddPoint(id)->SetXY(x, y);
        }
        start = false;
    }
}

// The structures of the drawing that the words enable but that lack a landmark.
QStringList IncompleteStructures(const IXMLDrawingPtr& drawing, const IXMLPointDataPtr& pd, const QStringList& words)
{
    auto d = std::dynamic_pointer_cast<TXMLDrawing>(drawing);
    QStringList out;
    for (auto s = d->GetFirstStructure(); s; s = d->GetNextStructure(s)) {
        auto st = std::dynamic_pointer_cast<TXMLStructure>(s);
        // A landmark's mark shows once the landmark is entered; an optional one may not be.
        if (st->GetName() == "Point" && s->GetAttribute("Id").startsWith("Mark-"))
            continue;
        if (d->IsStructureEnabled(s, words) && !st->AllPointsExist(pd)) {
            QStringList missing;
            for (int i = 0; i < st->GetPointCount(); ++i)
                if (!pd->GetPointExists(st->GetPointName(i)))
                    missing << st->GetPointName(i);
            out << s->GetAttribute("Id") + " (" + missing.join(' ') + ")";
        }
    }
    return out;
}

} // namespace

TEST(Tracing, AllPointsExistAsksTheLandmarkSet)
{
    TSet l("Lateral");
    l.set->AddPoint("sa")->SetXY(0, 0);
    l.set->AddPoint("n"); // an element without coordinates
    l.set->PhotoPoints()->AddPoint("sn")->SetXY(1, 1);
    TXMLDocument doc;
    doc.RegisterRootClass("Drawing", MakeNode<TXMLDrawing>);
    doc.LoadFromXML(QByteArray("<Drawing><Line><Point>sa</Point></Line>"
                               "<Line><Point>sa</Point><Point>n</Point></Line>"
                               "<Line><Point>sa</Point><!-- c --><Point>photo.sn</Point></Line>"
                               "<Text/><Line><Point>gone</Point></Line></Drawing>"));
    auto d = doc.Root<IXMLDrawing>();
    std::vector<bool> got;
    for (auto s = d->GetFirstStructure(); s; s = d->GetNextStructure(s))
        got.push_back(std::dynamic_pointer_cast<TXMLStructure>(s)->AllPointsExist(l.set));
    EXPECT_EQ(got, std::vector<bool>({true, false, true, true, false}));
    // without a landmark set only a structure without points is complete
    auto first = std::dynamic_pointer_cast<TXMLStructure>(d->GetFirstStructure());
    EXPECT_FALSE(first->AllPointsExist(nullptr));
}

TEST(Tracing, ADigitizedLateralStageHasEveryLandmarkItsTracingNames)
{
    TDefinitions defs;
    auto complete = defs.regimens->GetRegimen("Complete");
    ASSERT_TRUE(complete);
    TSet l("Lateral");
    // the main reference as the walk leaves it: sella at the origin, nasion on the negative x axis
    WalkByPredictions(complete->GetPointSequence("Lateral"), *l.set, {-7000, 0}, {0, 0});
    WalkByPredictions(complete->GetPointSequence("photo.Lateral"), *l.set, {-7000, 0}, {0, 0});
    for (const char* corner : {"re1", "re2", "re3"})
        l.set->AddPoint(corner);
    l.set->GetPoint("re1")->SetXY(-12000, 9000);
    l.set->GetPoint("re2")->SetXY(-12000, -15000);
    l.set->GetPoint("re3")->SetXY(8000, 9000);
    l.set->Update(defs.pss, "");

    // an orthodontic stage with every contour digitized, every switch that
    // shows more on, the articulator's tracings off (the stage has none)
    QStringList words = {"Stage", "Ortho", "MedBasContour", "CondContour", "PalatalContour"};
    TDrawingSettings settings;
    settings.ShowGuideLines = settings.ShowSymmetryLines = settings.Show1 = settings.Show2 = true;
    settings.ShowIds = settings.ShowCurveDefinitionLines = settings.ShowPhotoContour = true;
    settings.ShowArticCorrectedTracing = false;
    settings.AddConditions(words);
    for (const char* drawing : {"Lateral", "LowerJaw", "UpperJaw"}) {
        auto d = std::dynamic_pointer_cast<IXMLDrawing>(complete->GetDrawing(drawing));
        ASSERT_TRUE(d) << drawing;
        EXPECT_EQ(IncompleteStructures(d, l.set, words).join(", ").toStdString(), "") << drawing;
    }
    // without the contours the plain structures take their place
    QStringList plain = {"Stage", "Ortho", "MedBas", "Cond", "NL"};
    settings.AddConditions(plain);
    auto lateral = std::dynamic_pointer_cast<IXMLDrawing>(complete->GetDrawing("Lateral"));
    EXPECT_EQ(IncompleteStructures(lateral, l.set, plain).join(", ").toStdString(), "");
}

TEST(Tracing, ADigitizedFrontalStageHasEveryLandmarkItsTracingNames)
{
    TDefinitions defs;
    auto standard = defs.regimens->GetRegimen("Standard");
    TSet f("Frontal");
    WalkByPredictions(standard->GetPointSequence("Frontal"), *f.set, {-4800, 0}, {0, 0});
    WalkByPredictions(standard->GetPointSequence("photo.Frontal"), *f.set, {-4800, 0}, {0, 0});
    f.set->Update(defs.pss, "");
    QStringList words = {"Stage", "Ortho"};
    TDrawingSettings settings;
    settings.ShowGuideLines = settings.ShowSymmetryLines = settings.Show1 = settings.ShowPhotoContour = true;
    settings.AddConditions(words);
    auto d = std::dynamic_pointer_cast<IXMLDrawing>(standard->GetDrawing("Frontal"));
    ASSERT_TRUE(d);
    EXPECT_EQ(IncompleteStructures(d, f.set, words).join(", ").toStdString(), "");
}

TEST(Tracing, DigitizedArchModelsHaveEveryLandmarkTheirTracingsName)
{
    TDefinitions defs;
    auto complete = defs.regimens->GetRegimen("Complete");
    for (const char* view : {"UpperArch", "LowerArch"}) {
        TSet a(view);
        // the grid reference as the walk leaves it: ref1 at the origin, ref2 on the negative y axis
        WalkByPredictions(complete->GetPointSequence(view), *a.set, {0, 0}, {0, -4000});
        a.set->Update(defs.pss, "");
        // the shadow molars come from the stage's lateral set, which this test has not
        QStringList words = {"Stage", "Ortho"};
        TDrawingSettings settings;
        settings.ShowGuideLines = settings.ShowSymmetryLines = settings.Show1 = settings.ShowIds = true;
        settings.ShowArchTeethMirrors = false;
        settings.AddConditions(words);
        auto d = std::dynamic_pointer_cast<IXMLDrawing>(complete->GetDrawing(view));
        ASSERT_TRUE(d) << view;
        EXPECT_EQ(IncompleteStructures(d, a.set, words).join(", ").toStdString(), "") << view;
        // the arch form is symmetric about the midline and opens away from the incisors
        auto lcm = a.set->GetPoint("LCM"), rcm = a.set->GetPoint("RCM"), lim = a.set->GetPoint("LIM");
        EXPECT_DOUBLE_EQ(lcm->GetX(), -rcm->GetX());
        EXPECT_LT(lcm->GetY(), lim->GetY());
        EXPECT_LT(a.set->GetPoint("l6d")->GetY(), a.set->GetPoint("l6m")->GetY());
    }
}

TEST(Tracing, AStageWithArchModelsShowsTheLateralMolarsOnTheArches)
{
    TDefinitions defs;
    auto complete = defs.regimens->GetRegimen("Complete");
    TStageDoc s({"Lateral", "UpperArch", "LowerArch"});
    auto stage = s.stage;
    auto lateral = s.Set("Lateral");
    ASSERT_TRUE(lateral);
    WalkByPredictions(complete->GetPointSequence("Lateral"), *lateral, {-7000, 0}, {0, 0});
    for (const char* view : {"UpperArch", "LowerArch"}) {
        ASSERT_TRUE(s.Set(view));
        WalkByPredictions(complete->GetPointSequence(view), *s.Set(view), {0, 0}, {0, -4000});
    }
    for (const char* view : {"Lateral", "UpperArch", "LowerArch"})
        stage->GetAnalysis(view)->Update(defs.pss, "MA");
    stage->Update(defs.pss);

    QStringList words = {"Stage", "Ortho", "MedBasContour", "CondContour", "PalatalContour"};
    TDrawingSettings settings;
    settings.ShowGuideLines = settings.ShowSymmetryLines = settings.Show1 = true;
    // the stage has no articulator, so nothing the articulator places
    settings.ShowArticCorrectedTracing = false;
    settings.AddConditions(words);
    for (const char* view : {"UpperArch", "LowerArch"}) {
        auto d = std::dynamic_pointer_cast<IXMLDrawing>(complete->GetDrawing(view));
        EXPECT_EQ(IncompleteStructures(d, stage->GetAnalysis(view), words).join(", ").toStdString(), "") << view;
    }
    auto d = std::dynamic_pointer_cast<IXMLDrawing>(complete->GetDrawing("Lateral"));
    EXPECT_EQ(IncompleteStructures(d, lateral, words).join(", ").toStdString(), "");
}

TEST(Tracing, AStageWithAnArticulatorDrawsTheCastsInTheArticulator)
{
    TDefinitions defs;
    auto complete = defs.regimens->GetRegimen("Complete");
    TStageDoc s({"Lateral", "Articulator"});
    auto stage = s.stage;
    auto lateral = s.Set("Lateral");
    auto art = std::dynamic_pointer_cast<IXMLArticulatorData>(stage->GetAnalysis("Articulator"));
    ASSERT_TRUE(lateral && art);
    WalkByPredictions(complete->GetPointSequence("Lateral"), *lateral, {-7000, 0}, {0, 0});
    art->Init(lateral);
    // the main reference: the rear mark behind the hinge, the hinge axis at the origin
    art->AddPoint("ref1")->SetXY(-2000, 0);
    art->AddPoint("ref2")->SetXY(0, 0);
    // casts mounted in the articulator: X forward from the hinge, Y up, Z across
    struct In {
        const char* id;
        double x, y, z;
    };
    const In casts[] = {
        {"LowerMain.iii", 10000, 4800, 0},     {"LowerMain.idr", 6300, 4850, 2400},
        {"LowerMain.idrl", 6300, 4850, -2400}, {"UpperMain.isi", 10250, 4950, 0},
        {"UpperMain.sdr", 6400, 5000, 2500},   {"UpperMain.sdrl", 6400, 5000, -2500},
        {"UpperSplit.csc", 9300, 4900, 1600},  {"UpperSplit.csp", 8100, 4900, 2300},
        {"UpperSplit.cscl", 9300, 4900, -1600}, {"UpperSplit.cspl", 8100, 4900, -2300},
    };
    for (const In& c : casts)
        for (const QString& group : {QString(), QString("2")}) {
            QString id = c.id;
            id.replace(".", group + ".");
            auto p = art->Points()->Add3DPoint(id);
            // the planned position 2 mm forward
            p->SetXY(c.x + (group.isEmpty() ? 0 : 200), c.y);
            p->SetZ(c.z);
        }
    // the front views follow the computed copies one recomputation later
    for (int pass = 0; pass < 2; ++pass) {
        lateral->Update(defs.pss, "MA");
        art->Update(defs.pss, "MA");
        stage->Update(defs.pss);
    }
    QStringList words = {"Stage", "Ortho", "MedBasContour", "CondContour", "PalatalContour"};
    TDrawingSettings settings;
    settings.ShowGuideLines = settings.ShowSymmetryLines = settings.Show1 = settings.Show2 = true;
    settings.AddConditions(words);
    auto d = std::dynamic_pointer_cast<IXMLDrawing>(complete->GetDrawing("Articulator"));
    ASSERT_TRUE(d);
    EXPECT_EQ(IncompleteStructures(d, art, words).join(", ").toStdString(), "");
    // and the lateral tracing shows the lower jaw as the articulator places it
    auto l = std::dynamic_pointer_cast<IXMLDrawing>(complete->GetDrawing("Lateral"));
    EXPECT_EQ(IncompleteStructures(l, lateral, words).join(", ").toStdString(), "");
}
