// The shipped tooth outlines and variable set on a textbook-normal lateral tracing: the
// lateral recipe places its tooth points on the outlines where they belong, and every
// landmark the shipped lateral variables read exists afterwards.
#include "AnalysisRegistry.h"
#include "LandmarkSetFixture.h"
#include "MathLib.h"
#include "PredefinedStructures.h"
#include "TextbookLateral.h"
#include "Variable.h"
#include "VariableDefinition.h"
#include "VariableEvaluation.h"

#include <gtest/gtest.h>

namespace {

const QString kSystem = QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/");

struct TTextbook {
    TXMLDocument structuresDoc;
    IXMLPredefinedStructuresPtr pss;
    TSet s;
    TTextbook()
    {
        RegisterAnalysisClasses();
        TXMLPredefinedStructures::RegisterRoot(structuresDoc);
        structuresDoc.LoadFromFile(kSystem + "PredefinedStructures.xml");
        pss = structuresDoc.Root<IXMLPredefinedStructures>();
        for (const auto& p : kTextbook)
            s.In(p.id, p.x, p.y);
        s.set->Update(pss, "");
    }
    double Across(const char* p, const char* a, const char* b) const
    {
        auto P = s.P(p), A = s.P(a), B = s.P(b);
        return AcrossLineCoordinate(P->GetX(), P->GetY(), A->GetX(), A->GetY(), B->GetX(), B->GetY());
    }
    double Along(const char* p, const char* a, const char* b) const
    {
        auto P = s.P(p), A = s.P(a), B = s.P(b);
        return AlongLineCoordinate(P->GetX(), P->GetY(), A->GetX(), A->GetY(), B->GetX(), B->GetY());
    }
};

} // namespace

TEST(ShippedOutlines, ToothPointsLandOnTheirTeeth)
{
    TTextbook t;
    ASSERT_TRUE(t.pss);
    for (const char* id : {"iic", "cim", "oim", "csm", "osm", "dsb", "dib", "ispi", "mop"})
        EXPECT_TRUE(t.s.set->GetPointExists(id)) << id;
    // The upper incisor's contact point lies on the palatal face of its crown, about an
    // overbite above the incisal point: the occlusion puts the lower incisal edge there.
    const double length = Distance(-7200, -7800, -6358, -5606);
    EXPECT_NEAR(t.Along("iic", "isi", "asi") / length, 112.0 / 940, 0.01);
    EXPECT_NEAR(std::abs(t.Across("iic", "isi", "asi")), 140, 1);
    EXPECT_GT(t.s.P("iic")->GetX(), t.s.P("isi")->GetX()) << "palatal of the incisal point";
    // The molar cusps lie distal of (+x) and toward the occlusal plane from the mesial
    // contact points; the distal contact points a crown width further back.
    EXPECT_GT(t.s.P("cim")->GetX(), t.s.P("mim")->GetX());
    EXPECT_GT(t.s.P("cim")->GetY(), t.s.P("mim")->GetY());
    EXPECT_LT(t.s.P("csm")->GetY(), t.s.P("msm")->GetY());
    EXPECT_NEAR(t.s.P("oim")->GetX() - t.s.P("mim")->GetX(), 1100, 150);
    EXPECT_NEAR(t.s.P("osm")->GetX() - t.s.P("msm")->GetX(), 1000, 150);
    // The line from the upper incisal point to the upper molar cusp meets the lower
    // incisor on its labial face (-x of its axis), below the lower incisal point.
    const double across = t.Across("ispi", "iii", "aii");
    EXPECT_LT(across, -50);
    EXPECT_GT(across, -350);
    EXPECT_LT(t.s.P("ispi")->GetY(), t.s.P("iii")->GetY());
    EXPECT_GT(t.s.P("ispi")->GetY(), t.s.P("iii")->GetY() - 600);
}

TEST(ShippedOutlines, EveryLandmarkTheLateralVariablesReadExists)
{
    TTextbook t;
    TXMLVariableDefsSets sets(kSystem);
    auto defs = sets.GetVariableDefsSet("Standard")->GetVariableDefs("Lateral");
    ASSERT_TRUE(defs);
    int checked = 0;
    for (auto g = defs->GetFirst(); g; g = defs->GetNext(g))
        for (auto d = g->GetFirst(); d; d = g->GetNext(d)) {
            auto calc = d->GetCalculation();
            for (int i = 0; i < calc->GetPointCount(); ++i, ++checked)
                EXPECT_TRUE(t.s.set->GetPointExists(calc->GetPoint(i)))
                    << d->GetIdentifier().toStdString() << " reads " << calc->GetPoint(i).toStdString();
        }
    EXPECT_GT(checked, 100);
}

namespace {

// Points of the shared tracing moved for this test: a soft-tissue profile drawn to the
// profile angles, the upper molar raised to the occlusal plane's tilt, pogonion set
// back to the incisors' angles with the chin line and both incisors 1 mm back, which
// puts prosthion over A point; the upper incisor's axis stands between its norms to the
// palatal line, to A-Pg and to the lower incisor, which no one face meets together.
const struct {
    const char* id;
    double x, y;
} kTextbookProfile[] = {
    {"pgs", -8600, -10800}, {"nst", -9805, -3612}, {"sts", -8500, -7590},
    {"msm", -4100, -7050},  {"rsm", -3900, -5250}, {"pg", -6324, -10140},
    {"isi", -7100, -7800},  {"asi", -6277, -5599}, {"iii", -6800, -7550},
    {"aii", -5725, -9412},
};

// True when the calculation reads an operand of the reference stage ("ref.").
bool ReadsAnEarlierStage(const IXMLCalculationPtr& calc)
{
    for (int i = 0; i < calc->GetPointCount(); ++i)
        if (calc->GetPoint(i).startsWith("ref."))
            return true;
    for (int i = 0; i < calc->GetVariableCount(); ++i)
        if (calc->GetVariable(i).startsWith("ref."))
            return true;
    return false;
}

} // namespace

TEST(ShippedOutlines, TextbookAnglesLieWithinOneDeviationOfTheirNorms)
{
    // An adult man's tracing drawn to the textbook angles: every lateral variable that
    // does not need an earlier stage gets a value, and every angle with a norm lies
    // within one standard deviation of it. The lengths are left out: the tracing is drawn
    // to the textbook angles only.
    TTextbook t;
    for (const auto& p : kTextbookProfile)
        t.s.In(p.id, p.x, p.y);
    t.s.set->Update(t.pss, "");
    TXMLVariableDefsSets sets(kSystem);
    auto defs = sets.GetVariableDefsSet("Standard")->GetVariableDefs("Lateral");
    ASSERT_TRUE(defs);
    TVariableContext ctx;
    ctx.Set = t.s.set;
    ctx.Sex = "Male";
    ctx.IsAdult = true;
    QStringList messages;
    // Later definitions may read earlier ones; three passes settle every partner.
    for (int pass = 0; pass < 3; ++pass)
        for (auto g = defs->GetFirst(); g; g = defs->GetNext(g))
            for (auto d = g->GetFirst(); d; d = g->GetNext(d))
                EvaluateVariableDefinition(ctx, d, messages);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    int angles = 0;
    for (auto g = defs->GetFirst(); g; g = defs->GetNext(g))
        for (auto d = g->GetFirst(); d; d = g->GetNext(d)) {
            const std::string id = d->GetIdentifier().toStdString();
            const auto v = t.s.set->GetVariables()->GetVariable(d->GetIdentifier());
            if (ReadsAnEarlierStage(d->GetCalculation())) {
                EXPECT_FALSE(v) << id << " needs an earlier stage";
                continue;
            }
            if (!v) {
                ADD_FAILURE() << id << " has no value";
                continue;
            }
            EXPECT_FALSE(v->GetVarValue().isEmpty()) << id;
            if (d->GetCalculation()->GetMethod() != "angle" || v->GetDeviation().isEmpty())
                continue;
            ++angles;
            EXPECT_LE(std::abs(v->GetRealDeviation()), 1.0)
                << id << " = " << v->GetVarValue().toStdString() << ", norm " << v->GetMean().toStdString();
        }
    EXPECT_GT(angles, 20);
}
