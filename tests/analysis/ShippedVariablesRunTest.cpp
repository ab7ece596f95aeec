// The shipped variable set evaluated on a patient whose stage holds a lateral, a frontal
// and both arch sets, each digitized completely: no shipped definition drops out. The
// only stage is its own reference, so the change variables get a value too.
#include "MathLib.h"
#include "PatientDocFixture.h"
#include "PredefinedStructures.h"
#include "ShippedDefinitions.h"
#include "TextbookLateral.h"
#include "Variable.h"
#include "VariableDefinition.h"

#include <QFile>
#include <QMap>
#include <QPointF>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <map>

namespace {

const QString kSystem = QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/");

// The second reference point of each view, which the regimen predicts from nothing.
const QMap<QString, QPointF> kSecondReference = {
    {"Frontal", {4800, 0}}, {"UpperArch", {0, -3500}}, {"LowerArch", {0, -3000}}};

QString PointXml(const QString& id, double x, double y)
{
    return QString("<Point Id=\"%1\"><X>%2</X><Y>%3</Y></Point>").arg(id, FloatToStrDot(x), FloatToStrDot(y));
}

// Every landmark of the view's digitizing sequence in the shipped regimen, each placed
// where the regimen predicts it ("base(dx,dy)"), the first reference at the origin.
QString DigitizedAsPredicted(const QString& view)
{
    pugi::xml_document regimen;
    EXPECT_TRUE(regimen.load_file(QFile::encodeName(kSystem + "RegimenComplete.xml").constData()));
    const auto sequence =
        regimen.select_node(("//PointSequence[@Id='" + view + "']").toUtf8().constData()).node();
    EXPECT_TRUE(sequence) << view.toStdString();
    static const QRegularExpression prediction(R"(^([\w.]+)\((-?\d+),(-?\d+)\)$)");
    QMap<QString, QPointF> placed;
    QString xml;
    for (const auto& x : sequence.select_nodes(".//Point")) {
        const QString id = QString::fromUtf8(x.node().child_value()).trimmed();
        QPointF at = id == "ref2" ? kSecondReference.value(view) : QPointF();
        const auto m = prediction.match(QString::fromUtf8(x.node().attribute("Prediction").value()));
        if (m.hasMatch()) {
            EXPECT_TRUE(placed.contains(m.captured(1))) << id.toStdString() << " predicted from a later point";
            at = placed.value(m.captured(1)) + QPointF(m.captured(2).toDouble(), m.captured(3).toDouble());
        }
        placed[id] = at;
        xml += PointXml(id, at.x(), at.y());
    }
    return "<" + view + "><Points>" + xml + "</Points><CalculatedPoints/><Variables/></" + view + ">";
}

QString TextbookLateralSet()
{
    QString xml;
    for (const auto& p : kTextbook)
        xml += PointXml(p.id, p.x, p.y);
    return "<Lateral><Points>" + xml + "</Points><CalculatedPoints/><Variables/></Lateral>";
}

const char* const kViews[] = {"Lateral", "Frontal", "UpperArch", "LowerArch"};

// A patient of the sex, 14 years old at the stage, whose skeleton is forced to an age or
// recorded by its bone stages on the stage's day, digitized in every view.
QString FourteenYearOld(const QString& sex, const QString& forcedSkeletalAge, const QString& rusStages)
{
    return "<Patient><MainData><BirthDate>2010-01-01</BirthDate><Sex>" + sex +
           "</Sex></MainData><Stages><Stage><No>1</No><Type>MA</Type><Regimen>Complete</Regimen>"
           "<Date>2024-01-01</Date><DateOfRusStages>2024-01-01</DateOfRusStages><RusStages>" +
           rusStages + "</RusStages><ForcedSkeletalAge>" + forcedSkeletalAge +
           "</ForcedSkeletalAge><DateOfTeeth/><NoOfTeeth/><ForcedDentalAge/><DateOfHeight/><Height/>"
           "<CDS><ChronologicalAge/><SkeletalAge/><DentalAge/><MeanHeight/><PredictedHeight/></CDS>" +
           TextbookLateralSet() + DigitizedAsPredicted("Frontal") + DigitizedAsPredicted("UpperArch") +
           DigitizedAsPredicted("LowerArch") + "</Stage></Stages><Simulations/></Patient>";
}

// What the recomputation gives that patient: its skeletal age text and, by view and
// variable, the mean and the deviation (NaN where there is none).
struct TNormsRead {
    QString chronological, skeletal;
    std::map<QString, std::pair<double, double>> byVariable;
};
TNormsRead ReadNorms(const TShippedDefinitions& shipped, const QString& sex, const QString& forced,
                     const QString& rus = QString())
{
    TPatientDoc p(FourteenYearOld(sex, forced, rus));
    const IXMLStagePtr stage = p.patient->GetStage(1);
    stage->SetVisible(true);
    QStringList messages;
    p.patient->UpdateAll(shipped.vdefs, shipped.sc, shipped.pss, messages);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    TNormsRead read{stage->CDS()->ChildText("ChronologicalAge"), stage->CDS()->ChildText("SkeletalAge"), {}};
    for (const char* view : kViews) {
        const IXMLVariablesPtr vars = stage->GetAnalysis(view)->GetVariables();
        for (auto v = vars->GetFirst(); v; v = vars->GetNext(v))
            read.byVariable[QString(view) + "/" + v->GetAttribute("Id")] = {
                v->GetMean().isEmpty() ? NAN : v->GetRealMean(),
                v->GetDeviation().isEmpty() ? NAN : v->GetRealDeviation()};
    }
    return read;
}

} // namespace

// A skeleton that is grown, forced so, forced to 18 years or with every bone at its last
// stage, takes the adult norms whatever the calendar says; a month younger it takes
// nearly the same, so that no deviation steps at 18 years.
TEST(ShippedVariablesRun, ASkeletallyAdultFourteenYearOldTakesTheAdultNorms)
{
    const TShippedDefinitions shipped;
    for (const QString sex : {"Male", "Female"}) {
        SCOPED_TRACE(sex.toStdString());
        const TNormsRead before = ReadNorms(shipped, sex, "17:11");
        EXPECT_EQ(before.chronological, "14");
        EXPECT_EQ(before.skeletal, "17:11");
        const struct {
            const char* road;
            TNormsRead read;
        } adults[] = {{"forced 18:0", ReadNorms(shipped, sex, "18:0")},
                      {"forced Adult", ReadNorms(shipped, sex, "Adult")},
                      {"mature bones", ReadNorms(shipped, sex, "", "II-III-III-II-III")}};
        for (const auto& a : adults) {
            SCOPED_TRACE(a.road);
            EXPECT_EQ(a.read.skeletal, "Adult");
            ASSERT_EQ(a.read.byVariable.size(), before.byVariable.size());
            int normed = 0;
            for (const auto& [key, norm] : a.read.byVariable) {
                const QString view = key.section('/', 0, 0), id = key.section('/', 1);
                const IXMLVariableDefPtr def = shipped.vdefs->GetVariableDefs(view)->GetVariableDef(id);
                const double adultMean = def->Mean(sex, 0, true);
                if (adultMean == 9999) {
                    EXPECT_TRUE(std::isnan(norm.first)) << key.toStdString();
                    continue;
                }
                ++normed;
                EXPECT_NEAR(norm.first, adultMean, 1e-9) << key.toStdString();
                const double step = norm.second - before.byVariable.at(key).second;
                EXPECT_LE(std::abs(step), 0.15) << key.toStdString() << " steps from 17:11";
            }
            EXPECT_EQ(normed, 86); // every normed definition but the articulator's
        }
    }
}

TEST(ShippedVariablesRun, EveryDefinitionOfTheDigitizedViewsGetsAValue)
{
    TPatientDoc p("<Patient><MainData><Sex>Male</Sex></MainData><Stages><Stage><No>1</No><Type>MA</Type>"
                  "<Regimen>Complete</Regimen><CDS><ChronologicalAge>30</ChronologicalAge><SkeletalAge>Adult</SkeletalAge></CDS>" +
                  TextbookLateralSet() + DigitizedAsPredicted("Frontal") + DigitizedAsPredicted("UpperArch") +
                  DigitizedAsPredicted("LowerArch") + "</Stage></Stages><Simulations/></Patient>");
    ASSERT_TRUE(p.patient);
    const IXMLStagePtr stage = p.patient->GetStage(1);
    ASSERT_TRUE(stage);
    stage->SetVisible(true);
    TXMLDocument structuresDoc;
    TXMLPredefinedStructures::RegisterRoot(structuresDoc);
    structuresDoc.LoadFromFile(kSystem + "PredefinedStructures.xml");
    TXMLVariableDefsSets sets(kSystem);
    const IXMLVariableDefsSetPtr standard = sets.GetVariableDefsSet("Standard");
    ASSERT_TRUE(standard);
    QStringList messages;
    p.patient->UpdateAllVariables(standard, structuresDoc.Root<IXMLPredefinedStructures>(), messages);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    for (const char* view : {"Lateral", "Frontal", "UpperArch", "LowerArch"}) {
        SCOPED_TRACE(view);
        const IXMLPointDataPtr set = stage->GetAnalysis(view);
        ASSERT_TRUE(set);
        const auto defs = standard->GetVariableDefs(view);
        ASSERT_TRUE(defs);
        int valued = 0;
        for (auto g = defs->GetFirst(); g; g = defs->GetNext(g))
            for (auto d = g->GetFirst(); d; d = g->GetNext(d)) {
                const std::string id = d->GetIdentifier().toStdString();
                const auto v = set->GetVariables()->GetVariable(d->GetIdentifier());
                EXPECT_TRUE(v && !v->GetVarValue().isEmpty()) << id;
                valued += v && !v->GetVarValue().isEmpty();
            }
        EXPECT_GT(valued, 10);
    }
}
