// The shipped lateral norms against a skull built from published true-size means: a
// patient at the norms reads normal, and grown by the simulation from 9 to 16 years
// reaches the 16-year lengths.
#include "DemoPatient.h"
#include "LandmarkSetFixture.h"
#include "NormSkull.h"
#include "ShippedDefinitions.h"
#include "Simulation.h"
#include "Stage.h"
#include "Variable.h"
#include "VariableEvaluation.h"

#include <gtest/gtest.h>

using norm_skull::AtlasLength;
using norm_skull::AtlasSD;
using norm_skull::TNorm;
using norm_skull::TNormSkull;

namespace {

const char* const kLengths[] = {"s-n", "n-gn", "sp-gn", "s-go", "pm-sp", "ar-pg"};

struct TAge {
    const char* name;
    double years; // 0: adult
};
const TAge kAges[] = {{"9 years", 9}, {"12 years", 12}, {"16 years", 16}, {"adult", 0}};

// The shipped lateral norm of the variable for the sex and age (0: adult).
TNorm ShippedNorm(const IXMLVariableDefsPtr& defs, const QString& sex, double age, const char* id)
{
    const IXMLVariableDefPtr d = defs->GetVariableDef(QLatin1String(id));
    if (!d)
        return {0, 1};
    const double mean = d->Mean(sex, age, age == 0);
    return {mean, 1 / d->Deviation(sex, 0, 1)};
}

// True when the calculation reads an operand of another stage ("ref." or "base.").
bool ReadsAnotherStage(const IXMLCalculationPtr& calc)
{
    for (int i = 0; i < calc->GetPointCount(); ++i)
        if (calc->GetPoint(i).contains('.'))
            return true;
    for (int i = 0; i < calc->GetVariableCount(); ++i)
        if (calc->GetVariable(i).contains('.'))
            return true;
    return false;
}

} // namespace

TEST(NormSkull, APatientAtTheTrueSizeNormsReadsNormal)
{
    TShippedDefinitions shipped;
    const IXMLVariableDefsPtr defs = shipped.vdefs->GetVariableDefs("Lateral");
    ASSERT_TRUE(defs);
    for (const QString& sex : {QStringLiteral("Male"), QStringLiteral("Female")})
        for (const TAge& age : kAges) {
            SCOPED_TRACE(sex.toStdString() + ", " + age.name);
            TNormSkull skull(sex == "Male", age.years == 0 ? 17 : age.years,
                             [&](const char* id) { return ShippedNorm(defs, sex, age.years, id); });
            TSet s;
            skull.PlaceInto(*s.set, shipped.pss);
            TVariableContext ctx;
            ctx.Set = s.set;
            ctx.Sex = sex;
            ctx.AgeKnown = age.years != 0;
            ctx.Age = age.years;
            ctx.IsAdult = age.years == 0;
            QStringList messages;
            // Later definitions may read earlier ones; three passes settle every partner.
            for (int pass = 0; pass < 3; ++pass)
                for (auto g = defs->GetFirst(); g; g = defs->GetNext(g))
                    for (auto d = g->GetFirst(); d; d = g->GetNext(d))
                        EvaluateVariableDefinition(ctx, d, messages);
            int normed = 0;
            for (auto g = defs->GetFirst(); g; g = defs->GetNext(g))
                for (auto d = g->GetFirst(); d; d = g->GetNext(d)) {
                    if (ReadsAnotherStage(d->GetCalculation()))
                        continue;
                    const auto v = s.set->GetVariables()->GetVariable(d->GetIdentifier());
                    ASSERT_TRUE(v) << d->GetIdentifier().toStdString();
                    if (v->GetDeviation().isEmpty())
                        continue;
                    ++normed;
                    // The upper incisor's norms to the palatal line (the Swedish sample) and
                    // to A-Pg (Ricketts) ask for another angle between those two lines than
                    // the skeleton's norms give them: the skull splits the difference.
                    const QString id = d->GetIdentifier();
                    const bool sourcesDisagree = id == "ILs/NL" || id == "ILs/MML";
                    EXPECT_LE(std::abs(v->GetRealDeviation()), sourcesDisagree ? 1.0 : 0.5)
                        << d->GetIdentifier().toStdString() << " = " << v->GetVarValue().toStdString() << ", norm "
                        << v->GetMean().toStdString() << ", " << v->GetDeviation().toStdString() << " SD";
                }
            EXPECT_EQ(normed, 37);
            // The lengths are the atlas' at true size, whatever the file says.
            for (const char* id : kLengths) {
                const auto v = s.set->GetVariables()->GetVariable(QLatin1String(id));
                ASSERT_TRUE(v) << id;
                const double atlas = AtlasLength(id, sex == "Male", age.years == 0 ? 16 : age.years) / 100;
                EXPECT_NEAR(v->GetRealValue(), atlas, 0.5 * AtlasSD(id, sex == "Male") / 100) << id;
            }
        }
}

TEST(NormSkull, GrownFromNineToSixteenItReachesTheSixteenYearLengths)
{
    TShippedDefinitions shipped;
    const IXMLVariableDefsPtr defs = shipped.vdefs->GetVariableDefs("Lateral");
    ASSERT_TRUE(defs);
    for (const QString& sex : {QStringLiteral("Male"), QStringLiteral("Female")}) {
        SCOPED_TRACE(sex.toStdString());
        // The demo's growth simulation, from its first stage, made a 9-year-old at the
        // norms (the age by the calendar, without a bone age) grown for seven years.
        TXMLDocument doc;
        RegisterAnalysisClasses();
        RegisterPatientRoot(doc);
        doc.LoadFromFile(DemoPatientPath());
        const IXMLPatientPtr patient = doc.Root<IXMLPatient>();
        UpgradePatientDocument(patient, shipped.sc, shipped.pss, &shipped.regimens);
        patient->Maindata()->SetChildText("Sex", sex);
        const IXMLStagePtr stage = patient->GetStage(1);
        ASSERT_TRUE(stage);
        const QDate date = QDate::fromString(stage->ChildNode("Date")->Text(), Qt::ISODate);
        ASSERT_TRUE(date.isValid());
        patient->Maindata()->SetChildText("BirthDate", date.addYears(-9).toString(Qt::ISODate));
        stage->SetChildText("RusStages", QString());
        const IXMLPointDataPtr lateral = stage->Lateral();
        lateral->Points()->DeleteAllPoints();
        lateral->Points()->Rehash();
        TNormSkull skull(sex == "Male", 9, [&](const char* id) { return ShippedNorm(defs, sex, 9, id); });
        for (const auto& [id, p] : skull.P)
            lateral->AddPoint(id)->SetXY(p.x, p.y);
        const IXMLSimulationPtr growth = patient->GetSimulation(1);
        ASSERT_TRUE(growth);
        ASSERT_EQ(growth->ChildNode("Type")->Text(), "Growth");
        growth->ChildNode("GeneralData")->SetChildText("Period", "84");
        for (const IXMLStagePtr& s : patient->Stages()->ChildrenAs<IXMLStage>())
            s->SetVisible(true);
        growth->SetVisible(true);
        QStringList messages;
        patient->UpdateAll(shipped.vdefs, shipped.sc, shipped.pss, messages);
        const IXMLPointDataPtr grown = growth->GetAnalysis("Lateral");
        ASSERT_TRUE(grown);
        for (const char* id : kLengths) {
            const auto start = lateral->GetVariables()->GetVariable(QLatin1String(id));
            const auto v = grown->GetVariables()->GetVariable(QLatin1String(id));
            ASSERT_TRUE(start && v) << id;
            const double atlas = AtlasLength(id, sex == "Male", 16) / 100;
            // One amount carries the mandible, the atlas' growth of Ar-Pg; a girl's N-Me
            // and ANS-Me, which the atlas has grow less than her Ar-Pg, end about 0.4 SD long.
            EXPECT_NEAR(v->GetRealValue(), atlas, 0.5 * AtlasSD(id, sex == "Male") / 100)
                << id << " grew from " << start->GetRealValue() << " to " << v->GetRealValue();
        }
    }
}
