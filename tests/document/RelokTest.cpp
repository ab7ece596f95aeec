#include "FakeAnalysis.h"
#include "Patient.h"

#include <gtest/gtest.h>

namespace {

// A stage with two sets: "Lateral" (the reference frame) and "Frontal" (the result frame).
struct Frames {
    TXMLDocument doc;
    IXMLStagePtr stage;
    IXMLPointDataPtr ref, res;
    explicit Frames(const char* refPoints, const char* resPoints)
    {
        RegisterFakeClasses();
        RegisterPatientRoot(doc);
        doc.LoadFromXML(QByteArray("<Patient><Stages><Stage><No>1</No>"
                                   "<Lateral><Points>") + refPoints + "</Points><CalculatedPoints/></Lateral>"
                        "<Frontal><Points>" + resPoints + "</Points><CalculatedPoints/></Frontal>"
                        "</Stage></Stages></Patient>");
        stage = doc.Root<IXMLPatient>()->GetStage(1);
        ref = stage->Lateral();
        res = stage->Frontal();
    }
    QString Calculated(const IXMLPointDataPtr& set, const QString& id) const
    {
        auto p = set->CalculatedPoints()->GetPoint(id);
        if (!p)
            return "missing";
        return p->ChildText("X") + "," + p->ChildText("Y");
    }
};

QByteArray P(const char* id, int x, int y)
{
    return QByteArray("<Point Id=\"") + id + "\"><X>" + QByteArray::number(x) + "</X><Y>" + QByteArray::number(y) +
           "</Y></Point>";
}

} // namespace

TEST(Relok, XYCarriesAPointOntoTheOtherFrame)
{
    Frames f(P("b", 0, 0) + P("d", 100, 0) + P("p", 50, 50), P("b", 1000, 1000) + P("d", 1000, 1100));
    f.stage->RelokXY(f.res, f.ref, "p", "b", "d");
    // Turned a quarter to the left about b, then moved by (1000, 1000).
    EXPECT_EQ(f.Calculated(f.res, "p"), "950,1050");
    EXPECT_EQ(f.Calculated(f.ref, "p"), "missing");
}

TEST(Relok, XYChangesNothingWhenALandmarkOrSetIsMissing)
{
    struct Row { QByteArray ref, res; };
    const Row rows[] = {
        {P("b", 0, 0) + P("d", 100, 0), P("b", 1000, 1000) + P("d", 1000, 1100)},             // p missing in ref
        {P("b", 0, 0) + P("p", 5, 5), P("b", 1000, 1000) + P("d", 1000, 1100)},               // ref direction missing
        {P("b", 0, 0) + P("d", 100, 0) + P("p", 5, 5), P("d", 1000, 1100)},                   // res base missing
        {P("b", 0, 0) + P("d", 100, 0) + P("p", 5, 5), "<Point Id=\"b\"><X>1</X><Y/></Point>" + P("d", 1, 1)},
    };
    for (const Row& r : rows) {
        Frames f(r.ref, r.res);
        f.stage->RelokXY(f.res, f.ref, "p", "b", "d");
        EXPECT_EQ(f.res->CalculatedPoints()->ChildCount(), 0) << r.ref.constData() << " / " << r.res.constData();
    }
    Frames f(P("b", 0, 0) + P("d", 100, 0) + P("p", 50, 50), P("b", 1000, 1000) + P("d", 1000, 1100));
    f.stage->RelokXY(nullptr, f.ref, "p", "b", "d");
    f.stage->RelokXY(f.res, nullptr, "p", "b", "d");
    EXPECT_EQ(f.res->CalculatedPoints()->ChildCount(), 0);
}

TEST(Relok, MXYWritesOnlyThePresentLandmarks)
{
    Frames f(P("rb", 0, 0) + P("rd", 0, 100) + P("b", 200, 0) + P("d", 200, 100) + P("a", 10, 20) + P("c", -5, 7), "");
    f.stage->RelokMXY(f.ref, {"a", "missing", "c"}, "b", "d", "rb", "rd");
    EXPECT_EQ(f.Calculated(f.ref, "a"), "210,20");
    EXPECT_EQ(f.Calculated(f.ref, "c"), "195,7");
    EXPECT_EQ(f.Calculated(f.ref, "missing"), "missing");
    f.stage->RelokMXY(f.ref, {"a"}, "b", "gone", "rb", "rd");
    f.stage->RelokMXY(nullptr, {"a"}, "b", "d", "rb", "rd");
}

TEST(Relok, MCrossXYPairsTheLists)
{
    Frames f(P("b", 0, 0) + P("d", 100, 0) + P("p", 10, 0) + P("q", 0, 10), P("B", 500, 0) + P("D", 600, 0));
    f.stage->RelokMCrossXY(f.res, {"p2", "none2", "q2"}, "B", "D", f.ref, {"p", "none", "q"}, "b", "d");
    EXPECT_EQ(f.Calculated(f.res, "p2"), "510,0");
    EXPECT_EQ(f.Calculated(f.res, "q2"), "500,10");
    EXPECT_EQ(f.Calculated(f.res, "none2"), "missing");
    // Lists of different lengths pair nothing.
    f.stage->RelokMCrossXY(f.res, {"x"}, "B", "D", f.ref, {"p", "q"}, "b", "d");
    EXPECT_EQ(f.Calculated(f.res, "x"), "missing");
}

// A landmark counts as present when any of its elements is set, even where the
// first one found is empty; one with no set element is never carried.
TEST(Relok, CarriesALandmarkWhoseFirstElementIsEmpty)
{
    const QByteArray ref = P("b", 0, 0) + P("d", 100, 0) + "<Point Id=\"p\"><X/><Y/></Point>" +
                           "<Point Id=\"e\"><X/><Y/></Point>";
    const QByteArray res = P("b", 500, 0) + P("d", 600, 0);
    using TCarry = void (*)(const Frames&);
    const std::pair<const char*, TCarry> carries[] = {
        {"XY", [](const Frames& f) { f.stage->RelokXY(f.res, f.ref, "p", "b", "d"); f.stage->RelokXY(f.res, f.ref, "e", "b", "d"); }},
        {"MCrossXY", [](const Frames& f) { f.stage->RelokMCrossXY(f.res, {"p", "e"}, "b", "d", f.ref, {"p", "e"}, "b", "d"); }},
    };
    for (const auto& [what, carry] : carries) {
        SCOPED_TRACE(what);
        Frames f(ref, res);
        f.ref->CalculatedPoints()->AddPoint("p")->SetXY(10, 0);
        carry(f);
        EXPECT_NE(f.Calculated(f.res, "p"), "missing");
        EXPECT_EQ(f.Calculated(f.res, "e"), "missing");
    }
    Frames f(P("rb", 0, 0) + P("rd", 0, 100) + P("b", 200, 0) + P("d", 200, 100) +
                 "<Point Id=\"a\"><X/><Y/></Point><Point Id=\"e\"><X/><Y/></Point>",
             "");
    f.ref->CalculatedPoints()->AddPoint("a")->SetXY(10, 20);
    f.stage->RelokMXY(f.ref, {"a", "e"}, "b", "d", "rb", "rd");
    EXPECT_NE(f.ref->CalculatedPoints()->GetPoint("a")->ChildText("X"), "10");
    EXPECT_EQ(f.ref->CalculatedPoints()->GetPoint("e"), nullptr);
}

TEST(Relok, FrameLandmarkWhoseFirstElementIsEmptyStillCounts)
{
    Frames f("<Point Id=\"b\"><X/><Y/></Point>" + P("d", 100, 0) + P("p", 50, 50),
             P("b", 1000, 1000) + "<Point Id=\"d\"><X/><Y/></Point>");
    f.stage->RelokXY(f.res, f.ref, "p", "b", "d");
    EXPECT_EQ(f.Calculated(f.res, "p"), "missing"); // the result frame has no set "d"
    f.ref->CalculatedPoints()->AddPoint("b")->SetXY(0, 0);
    f.res->CalculatedPoints()->AddPoint("d")->SetXY(1000, 1100);
    f.stage->RelokXY(f.res, f.ref, "p", "b", "d");
    EXPECT_NE(f.Calculated(f.res, "p"), "missing");
}
