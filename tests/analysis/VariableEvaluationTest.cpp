// The evaluation of variable definitions on the landmark sets of a patient:
// operands, methods, norms by sex and age, deviation and interpretation.

#include "AnalysisRegistry.h"
#include "ExpandedRule.h"
#include "KalvoErrors.h"
#include "MathLib.h"
#include "Patient.h"
#include "Point.h"
#include "SexRule.h"
#include "Variable.h"
#include "VariableDefinition.h"
#include "VariableEvaluation.h"
#include "document/FakeAnalysis.h"

#include <QLocale>
#include <clocale>
#include <cstring>
#include <functional>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

// A landmark element of a "Points" group: "id:x,y" or "id:x,y,z".
QString PointXml(const QString& text)
{
    const QStringList parts = text.split(':');
    const QStringList c = parts[1].split(',');
    QString xml = QString("<Point Id=\"%1\"><X>%2</X><Y>%3</Y>").arg(parts[0], c[0], c[1]);
    if (c.size() > 2)
        xml += QString("<Z>%1</Z>").arg(c[2]);
    return xml + "</Point>";
}

// A landmark set with its digitized landmarks (blank-separated specs).
QString SetXml(const QString& view, const QString& points)
{
    QString xml = "<" + view + "><Points>";
    for (const QString& p : points.split(' ', Qt::SkipEmptyParts))
        xml += PointXml(p);
    return xml + "</Points><CalculatedPoints/><Variables/></" + view + ">";
}

// A stage with its ages (years:months, "Adult" or empty) and landmark sets.
QString StageXml(int no, const QString& sets, const QString& skeletal = "", const QString& chronological = "")
{
    return QString("<Stage><No>%1</No><Type>MA</Type><Regimen>Complete</Regimen>"
                   "<CDS><ChronologicalAge>%2</ChronologicalAge><SkeletalAge>%3</SkeletalAge></CDS>%4</Stage>")
        .arg(no)
        .arg(chronological, skeletal, sets);
}

QString SimulationXml(int no, const QString& reference, const QString& period, const QString& sets)
{
    return QString("<Simulation><No>%1</No><Type>Growth</Type><Reference1>%2</Reference1><Reference2>None</Reference2>"
                   "<GeneralData><Period>%3</Period></GeneralData>%4</Simulation>")
        .arg(no)
        .arg(reference, period, sets);
}

struct TPatientDoc {
    TXMLDocument doc;
    IXMLPatientPtr patient;
    QStringList messages;

    TXMLNodeFactory FOtherSimulation; // put back afterwards, so other tests keep their simulation class

    TPatientDoc(const QString& stages, const QString& simulations = "", const QString& sex = "Male")
    {
        RegisterAnalysisClasses();
        FOtherSimulation = TXMLClassRegistry::Find("Simulation");
        TXMLClassRegistry::Register("Simulation", MakeNode<TFakeSimulation>);
        RegisterPatientRoot(doc);
        doc.LoadFromXML(QString("<Patient><MainData><Sex>%1</Sex></MainData><Stages>%2</Stages>"
                                "<Simulations>%3</Simulations></Patient>")
                            .arg(sex, stages, simulations)
                            .toUtf8());
        patient = doc.Root<IXMLPatient>();
        for (const IXMLStagePtr& s : patient->Stages()->ChildrenAs<IXMLStage>())
            s->SetVisible(true);
    }
    ~TPatientDoc() { TXMLClassRegistry::Register("Simulation", FOtherSimulation); }
    IXMLPointDataPtr StageSet(int no, const QString& view = "Lateral") const
    {
        return patient->GetStage(no)->GetAnalysis(view);
    }
    IXMLPointDataPtr SimulationSet(int no, const QString& view = "Lateral") const
    {
        return patient->GetSimulation(no)->GetAnalysis(view);
    }
};

IXMLVariablePtr Var(const IXMLPointDataPtr& set, const QString& id) { return set->GetVariables()->GetVariable(id); }

// A definition: operands are "P:x" (landmark), "V:x" (variable), "C:x" (constant).
QString DefXml(const QString& id, const QString& method, const QStringList& operands, const QString& extra = "")
{
    QString calc = "<Method>" + method + "</Method>";
    for (const QString& o : operands) {
        const QString kind = o.startsWith("P:") ? "Point" : o.startsWith("V:") ? "Variable" : "Constant";
        calc += QString("<%1>%2</%1>").arg(kind, o.mid(2));
    }
    return QString("<VariableDefinition Id=\"%1\">%2<Calculation>%3</Calculation></VariableDefinition>")
        .arg(id, extra, calc);
}

// Norms that make the mean the age in years for men (adult 30) and 100 + age for
// women (adult 130), with standard deviations 2 and 4.
const QString kAgeNorm = "<MeanMaleAdult>30</MeanMaleAdult><MeanFemaleAdult>130</MeanFemaleAdult>"
                         "<MeanMale7_16>7 8 9 10 11 12 13 14 15 16</MeanMale7_16>"
                         "<MeanFemale7_16>107 108 109 110 111 112 113 114 115 116</MeanFemale7_16>"
                         "<StdMale>2</StdMale><StdFemale>4</StdFemale>";

// An adult norm: mean and standard deviation for both sexes.
QString AdultNorm(double mean, double sd)
{
    return QString("<MeanMaleAdult>%1</MeanMaleAdult><MeanFemaleAdult>%1</MeanFemaleAdult>"
                   "<MeanMale7_16>9999 9999 9999 9999 9999 9999 9999 9999 9999 9999</MeanMale7_16>"
                   "<MeanFemale7_16>9999 9999 9999 9999 9999 9999 9999 9999 9999 9999</MeanFemale7_16>"
                   "<StdMale>%2</StdMale><StdFemale>%2</StdFemale>")
        .arg(mean)
        .arg(sd);
}

struct TDefs {
    TXMLDocument doc;
    IXMLVariableDefsSetPtr set;
    // views: "Lateral=<definitions>" pieces; all definitions of a view go in one group.
    explicit TDefs(const QStringList& views)
    {
        QString xml = "<VariableDefinitionsSet Id=\"Test\">";
        for (const QString& v : views) {
            const int eq = v.indexOf('=');
            xml += QString("<VariableDefinitions Id=\"%1\"><VariableDefinitionGroup Id=\"G\">%2"
                           "</VariableDefinitionGroup></VariableDefinitions>")
                       .arg(v.left(eq), v.mid(eq + 1));
        }
        doc.RegisterRootClass("VariableDefinitionsSet", MakeNode<TXMLVariableDefsSet>);
        doc.LoadFromXML((xml + "</VariableDefinitionsSet>").toUtf8());
        set = doc.Root<IXMLVariableDefsSet>();
    }
};

// The value of one definition on a lone adult stage holding the landmarks.
double Evaluate(const QString& points, const QString& method, const QStringList& operands)
{
    TPatientDoc p(StageXml(1, SetXml("Lateral", points), "Adult"));
    TDefs d({"Lateral=" + DefXml("x", method, operands)});
    p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
    const IXMLVariablePtr v = Var(p.StageSet(1), "x");
    if (!v)
        return NAN;
    return v->GetVarValue().isEmpty() ? NAN : v->GetRealValue();
}

const QStringList kFourPoints = {"P:a", "P:b", "P:c", "P:d"};

struct TAngleCase {
    const char* name;
    const char* points;
    double expected;
};

} // namespace

TEST(VariableEvaluation, AngleCountsFromTheFirstLineToTheSecond)
{
    // Far-out landmarks keep the rounding to whole hundredths below 1e-6 degrees.
    const TAngleCase cases[] = {
        {"+X then +Y", "a:0,0 b:100000000,0 c:0,0 d:0,100000000", 90},
        {"+Y then +X", "a:0,0 b:0,100000000 c:0,0 d:100000000,0", 270},
        {"30 up then +X", "a:0,0 b:86602540,50000000 c:0,0 d:100000000,0", -30},
        {"50 up then +X", "a:0,0 b:64278761,76604444 c:0,0 d:100000000,0", 310},
        {"+X then 30 down", "a:0,0 b:100000000,0 c:0,0 d:86602540,-50000000", 330},
    };
    for (const TAngleCase& c : cases)
        EXPECT_NEAR(Evaluate(c.points, "angle", kFourPoints), c.expected, 1e-6) << c.name;
}

TEST(VariableEvaluation, LengthsAndCoordinatesInMillimetres)
{
    struct {
        const char* points;
        const char* method;
        QStringList operands;
        double expected;
    } const cases[] = {
        {"a:0,0 b:3000,4000", "length", {"P:a", "P:b"}, 50},
        {"a:0,0 b:1000,0 c:2000,0", "signedlength", {"P:a", "P:b", "P:c"}, 10},
        {"a:0,0 b:1000,0 c:-1000,0", "signedlength", {"P:a", "P:b", "P:c"}, -10},
        {"a:0,0 b:3000,4000 c:0,0 d:0,1000", "proplength", kFourPoints, 5},
        {"a:300,400 b:0,0 c:1000,0", "refcoordx", {"P:a", "P:b", "P:c"}, 3},
        {"a:300,400 b:0,0 c:1000,0", "refcoordy", {"P:a", "P:b", "P:c"}, 4},
        {"a:300,400 b:0,0 c:0,1000", "refcoordy", {"P:a", "P:b", "P:c"}, -3},
        {"a:1,2,250", "refcoordz", {"P:a"}, 2.5},
        {"a:1,2", "refcoordz", {"P:a"}, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Evaluate(c.points, c.method, c.operands), c.expected) << c.method << " " << c.points;
}

TEST(VariableEvaluation, ArchLengthFollowsTheFittedArch)
{
    // The arch through (+-2000, 1000) above the vertex: longer than the straight
    // half-span and than the chord to the end point, shorter than going round the corner.
    const double length = Evaluate("o:500,-300 v:0,-300 e:2000,700", "archlength", {"P:o", "P:v", "P:e"});
    EXPECT_GT(length, std::hypot(20.0, 10.0));
    EXPECT_LT(length, 30.0);
}

TEST(VariableEvaluation, ArchLengthsRepeatedMirroredOrMovedAreThoseOfTheFit)
{
    // One set's archlength variables evaluated in turn, each landmark set differing
    // from an earlier one in one coordinate or in the side of the arch only, then
    // the first again: every length is the fit's for its own landmarks.
    struct {
        double o[2], v[2], e[2];
    } const arches[] = {
        {{500, -300}, {1600, -300}, {2000, 700}},  {{500, -300}, {-1600, -300}, {-2000, 700}},
        {{500, -300}, {1600, -300}, {2000, 701}},  {{500, -300}, {1600, -300}, {2001, 700}},
        {{500, -300}, {1600, -299}, {2000, 700}},  {{500, -300}, {1601, -300}, {2000, 700}},
        {{500, -299}, {1600, -300}, {2000, 700}},  {{501, -300}, {1600, -300}, {2000, 700}},
        {{500, -300}, {1600, -300}, {2000, 700}},
    };
    TPatientDoc p(StageXml(1, SetXml("Lateral", "o:0,0 v:0,0 e:0,0"), "Adult"));
    TDefs d({"Lateral=" + DefXml("x", "archlength", {"P:o", "P:v", "P:e"})});
    const IXMLPointsPtr points = p.StageSet(1)->Points();
    for (const auto& a : arches) {
        for (const auto& [id, c] : {std::pair{"o", a.o}, std::pair{"v", a.v}, std::pair{"e", a.e}}) {
            points->GetPoint(id)->SetX(c[0]);
            points->GetPoint(id)->SetY(c[1]);
        }
        p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
        const double fit = CatenaryArcLength(a.o[0], a.o[1], a.v[0], a.v[1], a.e[0], a.e[1]) / 100;
        EXPECT_EQ(Var(p.StageSet(1), "x")->GetVarValue().toStdString(), FloatToStrDot(fit).toStdString())
            << a.o[0] << "," << a.o[1] << " " << a.v[0] << "," << a.v[1] << " " << a.e[0] << "," << a.e[1];
    }
}

TEST(VariableEvaluation, VariableMethods)
{
    struct {
        const char* method;
        QStringList operands;
        double expected;
    } const cases[] = {
        {"diff", {"V:two", "V:three"}, 1},
        {"sum", {"V:two", "V:three"}, 5},
        {"div", {"V:two", "V:three"}, 1.5},
        {"linear", {"V:two", "V:three", "C:1", "C:10"}, 21},
        {"linear", {"V:two", "C:1", "C:10"}, 21},
        {"linear", {"V:two", "V:three", "V:two", "V:three", "C:1", "C:1", "C:1", "C:1", "C:1"}, 11},
    };
    for (const auto& c : cases) {
        TPatientDoc p(StageXml(1, SetXml("Lateral", "a:0,0 b:200,0 c:300,0"), "Adult"));
        TDefs d({"Lateral=" + DefXml("two", "length", {"P:a", "P:b"}) + DefXml("three", "length", {"P:a", "P:c"}) +
                 DefXml("x", c.method, c.operands)});
        p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
        const IXMLVariablePtr v = Var(p.StageSet(1), "x");
        ASSERT_TRUE(v) << c.method;
        EXPECT_DOUBLE_EQ(v->GetRealValue(), c.expected) << c.method;
        EXPECT_TRUE(p.messages.isEmpty()) << p.messages.join('\n').toStdString();
    }
}

TEST(VariableEvaluation, MissingOperandsAndZeroDivisorRemoveTheVariable)
{
    TPatientDoc p(StageXml(1, SetXml("Lateral", "a:0,0 b:200,0")));
    const IXMLPointDataPtr set = p.StageSet(1);
    for (const char* id : {"gone", "ratio", "needsvar"})
        set->GetVariables()->AddVariable(id)->SetVarValue("7");
    TDefs d({"Lateral=" + DefXml("zero", "length", {"P:a", "P:a"}) + DefXml("two", "length", {"P:a", "P:b"}) +
             DefXml("gone", "length", {"P:a", "P:missing"}) + DefXml("ratio", "div", {"V:zero", "V:two"}) +
             DefXml("needsvar", "sum", {"V:two", "V:nothere"}) + DefXml("empty", "length", {})});
    p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
    EXPECT_FALSE(Var(set, "gone"));
    EXPECT_FALSE(Var(set, "ratio"));
    EXPECT_FALSE(Var(set, "needsvar"));
    EXPECT_FALSE(Var(set, "empty"));
    EXPECT_DOUBLE_EQ(Var(set, "two")->GetRealValue(), 2);
    EXPECT_TRUE(p.messages.isEmpty());
}

TEST(VariableEvaluation, OneBadVariableIsReportedAndTheOthersGoOn)
{
    TPatientDoc p(StageXml(1, SetXml("Lateral", "a:0,0 b:200,0"), "12:0"));
    TDefs d({"Lateral=" + DefXml("prop", "proplength", {"P:a", "P:b", "P:a", "P:a"}, kAgeNorm) +
             DefXml("odd", "mystery", {"P:a", "P:b"}, kAgeNorm) + DefXml("short", "angle", {"P:a", "P:b"}, kAgeNorm) +
             DefXml("onprop", "sum", {"V:prop", "V:two"}, kAgeNorm) + DefXml("two", "length", {"P:a", "P:b"}, kAgeNorm) +
             DefXml("badconst", "linear", {"V:two", "C:1,5"}, kAgeNorm)});
    // "onprop" names "two", which only the earlier run left.
    p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
    p.messages.clear();
    p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
    const IXMLPointDataPtr set = p.StageSet(1);
    for (const char* id : {"prop", "odd", "short", "onprop", "badconst"}) {
        const IXMLVariablePtr v = Var(set, id);
        ASSERT_TRUE(v) << id;
        EXPECT_EQ(v->GetVarValue(), "") << id;
        EXPECT_EQ(v->GetDeviation(), "") << id;
        EXPECT_EQ(v->GetInterpretation(), "") << id;
    }
    EXPECT_EQ(Var(set, "prop")->GetMean(), "12");
    EXPECT_DOUBLE_EQ(Var(set, "two")->GetRealDeviation(), (2.0 - 12) / 2);
    EXPECT_EQ(p.messages,
              QStringList({"Stage 1, Lateral, variable \"prop\": the dividing distance is zero",
                           "Stage 1, Lateral, variable \"odd\": the calculation method \"mystery\" is not known",
                           "Stage 1, Lateral, variable \"short\": the method \"angle\" needs 4 landmarks",
                           "Stage 1, Lateral, variable \"onprop\": the variable \"prop\" has no value",
                           "Stage 1, Lateral, variable \"badconst\": the constant \"1,5\" is not a number"}));
}

TEST(VariableEvaluation, UnreadableAgeKeepsValuesAndReportsOnce)
{
    TPatientDoc p(StageXml(1, SetXml("Lateral", "a:0,0 b:200,0"), "ten"));
    TDefs d({"Lateral=" + DefXml("two", "length", {"P:a", "P:b"}, kAgeNorm) +
             DefXml("again", "length", {"P:a", "P:b"}, kAgeNorm)});
    p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
    EXPECT_DOUBLE_EQ(Var(p.StageSet(1), "again")->GetRealValue(), 2);
    EXPECT_EQ(Var(p.StageSet(1), "again")->GetMean(), "");
    ASSERT_EQ(p.messages.size(), 1);
    EXPECT_TRUE(p.messages[0].startsWith("Stage 1, Lateral: the age cannot be read")) << p.messages[0].toStdString();
}

TEST(VariableEvaluation, NormsBySexAndAge)
{
    struct {
        const char* name;
        QString stageSkeletal, stageChronological;
        const char* period; // a simulation of that many months on the stage; null: the stage itself
        const char* sex;
        const char* mean;   // expected text
    } const cases[] = {
        {"chronological 14", "", "14:0", nullptr, "Male", "14"},
        {"skeletal wins", "9:0", "14:0", nullptr, "Male", "9"},
        {"skeletal adult", "Adult", "", nullptr, "Male", "30"},
        {"chronological adult", "", "Adult", nullptr, "Male", "30"},
        {"skeletal adult wins over chronological 14", "Adult", "14:0", nullptr, "Male", "30"},
        {"skeletal 17:11 wins over chronological adult", "17:11", "Adult", nullptr, "Male", "29.4166666666667"},
        {"no age", "", "", nullptr, "Male", ""},
        {"female", "", "14:0", nullptr, "Female", "114"},
        {"any other sex text is female", "", "14:0", nullptr, "male", "114"},
        {"empty sex is female", "", "14:0", nullptr, "", "114"},
        {"10 years plus 24 months", "10:0", "", "24", "Male", "12"},
        {"6.2 years takes the age-7 norm", "6:0", "", "2.4", "Male", "7"},
        {"16.01 years starts toward the adult norm", "16:0", "", "0.12", "Male", "16.07"},
        {"17 years is halfway to the adult norm", "17:0", "", "0", "Male", "23"},
        {"18 years takes the adult norm", "18:0", "", "0", "Male", "30"},
        {"16 years takes m16", "16:0", "", "0", "Male", "16"},
        {"7.5 years interpolates", "7:0", "", "6", "Male", "7.5"},
        {"simulation of an adult stage", "Adult", "", "24", "Male", "30"},
        {"simulation of a skeletally adult 14-year-old", "Adult", "14:0", "24", "Male", "30"},
        {"simulation without ages", "", "", "24", "Male", ""},
    };
    for (const auto& c : cases) {
        const QString lateral = SetXml("Lateral", "a:0,0 b:2000,0");
        TPatientDoc p(StageXml(1, lateral, c.stageSkeletal, c.stageChronological),
                      c.period ? SimulationXml(1, "1", c.period, "<Lateral><CalculatedPoints>" + PointXml("a:0,0") +
                                                                     PointXml("b:2000,0") +
                                                                     "</CalculatedPoints><Variables/></Lateral>")
                               : QString(),
                      c.sex);
        TDefs d({"Lateral=" + DefXml("v", "length", {"P:a", "P:b"}, kAgeNorm)});
        p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
        const IXMLVariablePtr v = Var(c.period ? p.SimulationSet(1) : p.StageSet(1), "v");
        ASSERT_TRUE(v) << c.name;
        EXPECT_EQ(v->GetMean(), c.mean) << c.name;
        if (QString(c.mean).isEmpty())
            EXPECT_EQ(v->GetDeviation(), "") << c.name;
        else
            EXPECT_DOUBLE_EQ(v->GetRealDeviation(), (20 - QString(c.mean).toDouble()) / (IsMale(c.sex) ? 2 : 4))
                << c.name;
        EXPECT_TRUE(p.messages.isEmpty()) << c.name;
    }
}

TEST(VariableEvaluation, NoNormWithoutStandardDeviationOrMean)
{
    TPatientDoc p(StageXml(1, SetXml("Lateral", "a:0,0 b:2000,0"), "Adult"));
    TDefs d({"Lateral=" + DefXml("nomean", "length", {"P:a", "P:b"}, AdultNorm(9999, 2)) +
             DefXml("nosd", "length", {"P:a", "P:b"}, AdultNorm(20, 9999)) +
             DefXml("nonorm", "length", {"P:a", "P:b"})});
    p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
    const IXMLPointDataPtr set = p.StageSet(1);
    EXPECT_EQ(Var(set, "nomean")->GetMean(), "");
    EXPECT_EQ(Var(set, "nomean")->GetDeviation(), "");
    EXPECT_EQ(Var(set, "nosd")->GetMean(), "20");
    EXPECT_EQ(Var(set, "nosd")->GetDeviation(), "");
    EXPECT_EQ(Var(set, "nonorm")->GetMean(), "");
}

TEST(VariableEvaluation, InterpretationFromThePartnersDeviation)
{
    struct {
        const char* name;
        const char* reference;
        const char* ownLength; // x of landmark "o": own value in mm is x / 100, norm 10 +- 1
        const char* expected;
    } const cases[] = {
        {"opposite signs give C", "+partner", "1030", "C"},
        {"a minus reference turns the partner round", "-partner", "1030", "D"},
        {"same signs give D", "+partner", "970", "D"},
        {"own deviation 0.2 is too small", "+partner", "1020", ""},
        {"unknown partner", "+nobody", "1030", ""},
    };
    for (const auto& c : cases) {
        // The partner measures 9.5 mm against 10 +- 1: deviation -0.5.
        TPatientDoc p(StageXml(1, SetXml("Lateral", QString("a:0,0 p:950,0 o:%1,0").arg(c.ownLength)), "Adult"));
        TDefs d({"Lateral=" + DefXml("partner", "length", {"P:a", "P:p"}, AdultNorm(10, 1)) +
                 DefXml("own", "length", {"P:a", "P:o"},
                        QString("<Reference>%1</Reference>").arg(c.reference) + AdultNorm(10, 1))});
        p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
        EXPECT_EQ(Var(p.StageSet(1), "own")->GetInterpretation(), c.expected) << c.name;
    }
}

// A variable that only a later evaluation can compute (its operand defined after it) is
// not appended after the others: the list stands in the definitions' order, as a
// recomputation after a reopen leaves it; a variable no definition writes stays last.
TEST(VariableEvaluation, AVariableComputedOnALaterRunStandsInDefinitionOrder)
{
    TPatientDoc p(StageXml(1, SetXml("Lateral", "a:0,0 b:200,0"), "Adult"));
    const IXMLPointDataPtr set = p.StageSet(1);
    set->GetVariables()->AddVariable("typed")->SetVarValue("7");
    TDefs d({"Lateral=" + DefXml("first", "length", {"P:a", "P:b"}) + DefXml("later", "sum", {"V:first", "V:two"}) +
             DefXml("two", "length", {"P:a", "P:b"})});
    const auto ids = [&] {
        QStringList list;
        for (IXMLVariablePtr v = set->GetVariables()->GetFirst(); v; v = set->GetVariables()->GetNext(v))
            list << v->GetAttribute("Id");
        return list;
    };
    p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
    EXPECT_EQ(ids(), QStringList({"first", "two", "typed"}));
    p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
    EXPECT_DOUBLE_EQ(Var(set, "later")->GetRealValue(), 4);
    EXPECT_EQ(ids(), QStringList({"first", "later", "two", "typed"}));
    // Found again by Id after the move.
    EXPECT_DOUBLE_EQ(Var(set, "typed")->GetRealValue(), 7);
    EXPECT_DOUBLE_EQ(Var(set, "two")->GetRealValue(), 2);
}

TEST(VariableEvaluation, PartnerDefinedLaterCountsFromTheSecondRun)
{
    TPatientDoc p(StageXml(1, SetXml("Lateral", "a:0,0 p:950,0 o:1030,0"), "Adult"));
    TDefs d({"Lateral=" +
             DefXml("own", "length", {"P:a", "P:o"}, "<Reference>+partner</Reference>" + AdultNorm(10, 1)) +
             DefXml("partner", "length", {"P:a", "P:p"}, AdultNorm(10, 1))});
    p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
    EXPECT_EQ(Var(p.StageSet(1), "own")->GetInterpretation(), "");
    p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
    EXPECT_EQ(Var(p.StageSet(1), "own")->GetInterpretation(), "C");
    p.patient->DeleteAllVariables();
    EXPECT_FALSE(p.StageSet(1)->GetVariables()->GetFirst());
    p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
    EXPECT_EQ(Var(p.StageSet(1), "own")->GetInterpretation(), "");
}

TEST(VariableEvaluation, ReferenceAndBaseStages)
{
    // Landmark "a" lies at x = 100 * stage number; "ref.a" and "base.a" measured from the origin.
    QString stages;
    for (int no = 1; no <= 3; ++no)
        stages += StageXml(no, SetXml("Lateral", QString("o:0,0 a:%1,0").arg(100 * no)));
    const QString defs = "Lateral=" + DefXml("ref", "length", {"P:o", "P:ref.a"}) +
                         DefXml("base", "length", {"P:o", "P:base.a"});
    struct {
        const char* name;
        bool stage1AsReference;
        bool hide2;
        double ref1, ref3, base3;
    } const cases[] = {
        {"previous visible stage; stage 1 is its own reference", false, false, 1, 2, 1},
        {"a hidden stage is passed over", false, true, 1, 1, 1},
        {"stage 1 as reference", true, false, 1, 1, 1},
    };
    for (const auto& c : cases) {
        TPatientDoc p(stages);
        TDefs d({defs});
        p.patient->SetVariableStage1AsReference(c.stage1AsReference);
        p.patient->GetStage(2)->SetVisible(!c.hide2);
        p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
        EXPECT_DOUBLE_EQ(Var(p.StageSet(1), "ref")->GetRealValue(), c.ref1) << c.name;
        EXPECT_DOUBLE_EQ(Var(p.StageSet(3), "ref")->GetRealValue(), c.ref3) << c.name;
        EXPECT_DOUBLE_EQ(Var(p.StageSet(3), "base")->GetRealValue(), c.base3) << c.name;
    }
}

TEST(VariableEvaluation, SimulationReferenceStage)
{
    QString stages;
    for (int no = 1; no <= 3; ++no)
        stages += StageXml(no, SetXml("Lateral", QString("o:0,0 a:%1,0").arg(100 * no)));
    const QString simulated = "<Lateral><CalculatedPoints>" + PointXml("o:0,0") + "</CalculatedPoints><Variables/></Lateral>";
    struct {
        const char* name;
        const char* reference1;
        bool hide2;
        double ref; // NaN: no variable
    } const cases[] = {
        {"the named stage", "2", false, 2},
        {"the last visible stage when it is hidden", "2", true, 3},
        {"no reference stage", "None", false, NAN},
        {"a stage that does not exist", "7", false, NAN},
    };
    for (const auto& c : cases) {
        TPatientDoc p(stages, SimulationXml(1, c.reference1, "0", simulated));
        TDefs d({"Lateral=" + DefXml("ref", "length", {"P:o", "P:ref.a"}) +
                 DefXml("base", "length", {"P:o", "P:base.a"})});
        p.patient->GetStage(2)->SetVisible(!c.hide2);
        p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
        const IXMLPointDataPtr set = p.SimulationSet(1);
        EXPECT_FALSE(Var(set, "base")) << c.name;
        if (std::isnan(c.ref))
            EXPECT_FALSE(Var(set, "ref")) << c.name;
        else
            EXPECT_DOUBLE_EQ(Var(set, "ref")->GetRealValue(), c.ref) << c.name;
        EXPECT_TRUE(p.messages.isEmpty()) << c.name;
    }
}

TEST(VariableEvaluation, SexAgesAndReferencesAreReadAgainOnEveryPass)
{
    QString stages;
    for (int no = 1; no <= 3; ++no)
        stages += StageXml(no, SetXml("Lateral", QString("o:0,0 a:%1,0").arg(100 * no)), QString("%1:0").arg(8 + no));
    const QString simulated = "<Lateral><CalculatedPoints>" + PointXml("o:0,0") + PointXml("a:50,0") +
                              "</CalculatedPoints><Variables/></Lateral>";
    const QString simulations = SimulationXml(1, "2", "12", simulated);
    TDefs d({"Lateral=" + DefXml("len", "length", {"P:o", "P:a"}, kAgeNorm) +
             DefXml("ref", "length", {"P:o", "P:ref.a"}, kAgeNorm) + DefXml("base", "length", {"P:o", "P:base.a"})});
    // Each edit stays made for the later passes.
    const std::vector<std::function<void(TPatientDoc&)>> edits = {
        [](TPatientDoc&) {},
        [](TPatientDoc& p) { p.patient->Maindata()->SetChildText("Sex", "Female"); },
        [](TPatientDoc& p) { p.patient->GetStage(2)->CDS()->SetChildText("SkeletalAge", "12:0"); },
        [](TPatientDoc& p) { p.patient->GetStage(2)->SetVisible(false); },
        [](TPatientDoc& p) { p.patient->GetSimulation(1)->SetChildText("Reference1", "1"); },
        [](TPatientDoc& p) { p.patient->GetSimulation(1)->ChildNode("GeneralData")->SetChildText("Period", "36"); },
        [](TPatientDoc& p) { p.patient->GetSimulation(1)->SetChildText("Reference1", "x"); },
        [](TPatientDoc& p) { p.patient->GetSimulation(1)->SetChildText("Reference1", "3"); },
        [](TPatientDoc& p) { p.patient->GetStage(1)->CDS()->SetChildText("SkeletalAge", "Adult"); },
    };
    TPatientDoc recomputed(stages, simulations);
    for (size_t i = 0; i < edits.size(); ++i) {
        edits[i](recomputed);
        recomputed.messages.clear();
        recomputed.patient->UpdateAllVariables(d.set, nullptr, recomputed.messages);
        TPatientDoc first(stages, simulations);
        for (size_t k = 0; k <= i; ++k)
            edits[k](first);
        first.patient->UpdateAllVariables(d.set, nullptr, first.messages);
        EXPECT_EQ(recomputed.doc.SaveToXML().toStdString(), first.doc.SaveToXML().toStdString()) << "edit " << i;
        EXPECT_EQ(recomputed.messages, first.messages) << "edit " << i;
    }
    EXPECT_EQ(recomputed.messages.size(), 0);
}

TEST(VariableEvaluation, MalformedSimulationReferenceIsReported)
{
    TPatientDoc p(StageXml(1, SetXml("Lateral", "o:0,0 a:100,0")),
                  SimulationXml(1, "two", "0",
                                "<Lateral><CalculatedPoints>" + PointXml("o:0,0") + PointXml("a:300,0") +
                                    "</CalculatedPoints><Variables/></Lateral>"));
    TDefs d({"Lateral=" + DefXml("len", "length", {"P:o", "P:a"})});
    p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
    EXPECT_DOUBLE_EQ(Var(p.SimulationSet(1), "len")->GetRealValue(), 3);
    EXPECT_DOUBLE_EQ(Var(p.StageSet(1), "len")->GetRealValue(), 1);
    EXPECT_EQ(p.messages, QStringList({"Simulation 1: the reference stage \"two\" is not a stage number"}));
}

TEST(VariableEvaluation, OperandsOfOtherViewsPhotoAndNestedGroups)
{
    const QString lateral = "<Lateral><Points>" + PointXml("o:0,0") + PointXml("a:500,0") +
                            "</Points><PhotoPoints>" + PointXml("prn:0,700") +
                            "</PhotoPoints><CalculatedPoints/><Variables/></Lateral>";
    const QString articulator = "<Articulator><Points><Points Id=\"LowerMain\">" + PointXml("cpg:10,20,-300") +
                                "</Points></Points><CalculatedPoints/><Variables/></Articulator>";
    TPatientDoc p(StageXml(1, lateral + SetXml("Frontal", "f:0,900") + articulator, "Adult"));
    TDefs d({"Lateral=" + DefXml("photo", "length", {"P:o", "P:photo.prn"}) +
                 DefXml("fromfrontal", "length", {"P:o", "P:Frontal.f"}),
             "Frontal=" + DefXml("lat", "diff", {"V:Lateral.fromfrontal", "V:Lateral.photo"}),
             "Articulator=" + DefXml("z", "refcoordz", {"P:LowerMain.cpg"})});
    p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
    EXPECT_DOUBLE_EQ(Var(p.StageSet(1), "photo")->GetRealValue(), 7);
    EXPECT_DOUBLE_EQ(Var(p.StageSet(1), "fromfrontal")->GetRealValue(), 9);
    EXPECT_DOUBLE_EQ(Var(p.StageSet(1, "Frontal"), "lat")->GetRealValue(), -2);
    EXPECT_DOUBLE_EQ(Var(p.StageSet(1, "Articulator"), "z")->GetRealValue(), -3);
    EXPECT_TRUE(p.messages.isEmpty()) << p.messages.join('\n').toStdString();
}

TEST(VariableEvaluation, VisibilityComesFromTheDefinition)
{
    TPatientDoc p(StageXml(1, SetXml("Lateral", "a:0,0 b:100,0")));
    TDefs d({"Lateral=<VariableDefinition Id=\"hidden\" Visible=\"False\"><Calculation><Method>length</Method>"
             "<Point>a</Point><Point>b</Point></Calculation></VariableDefinition>"
             "<VariableDefinition Id=\"shown\" Visible=\"false\"><Calculation><Method>length</Method>"
             "<Point>a</Point><Point>b</Point></Calculation></VariableDefinition>"});
    p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
    EXPECT_EQ(Var(p.StageSet(1), "hidden")->GetAttribute("Visible"), "False");
    EXPECT_EQ(Var(p.StageSet(1), "shown")->GetAttribute("Visible"), "True");
}

// A plan is read from the definition's elements themselves; it must take what
// the definition's readers give: the first of two calculations or references,
// an empty method when there is none, an Id beyond ASCII.
TEST(VariableEvaluation, APlanTakesWhatTheDefinitionsReadersGive)
{
    TPatientDoc p(StageXml(1, SetXml("Lateral", "a:0,0 b:100,0 c:0,300 p:950,0 o:1030,0"), "Adult"));
    const QString twoCalculations =
        "<VariableDefinition Id=\"two\"><Calculation><Method>length</Method><Point>a</Point><Point>b</Point>"
        "</Calculation><Calculation><Method>length</Method><Point>a</Point><Point>c</Point></Calculation>"
        "</VariableDefinition>";
    const QString noMethod = "<VariableDefinition Id=\"bare\"><Calculation><Point>a</Point><Point>b</Point>"
                             "</Calculation></VariableDefinition>";
    TDefs d({"Lateral=" + twoCalculations + noMethod + DefXml("partner", "length", {"P:a", "P:p"}, AdultNorm(10, 1)) +
             DefXml("own", "length", {"P:a", "P:o"},
                    "<Reference>+partner</Reference><Reference>-partner</Reference>" + AdultNorm(10, 1)) +
             DefXml(QString::fromUtf8("\u00e4ngle"), "length", {"P:a", "P:c"})});
    const IXMLVariableDefsPtr defs = d.set->GetVariableDefs("Lateral");
    p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
    const IXMLPointDataPtr set = p.StageSet(1);
    EXPECT_EQ(defs->GetVariableDef("two")->GetCalculation()->GetPoint(1), "b");
    EXPECT_DOUBLE_EQ(Var(set, "two")->GetRealValue(), 1);
    EXPECT_EQ(defs->GetVariableDef("own")->Reference(), "+partner");
    EXPECT_EQ(Var(set, "own")->GetInterpretation(), "C");
    EXPECT_EQ(Var(set, "bare")->GetVarValue(), "");
    EXPECT_TRUE(p.messages.join('\n').contains("the calculation method \"\" is not known"))
        << p.messages.join('\n').toStdString();
    ASSERT_TRUE(Var(set, QString::fromUtf8("\u00e4ngle")));
    EXPECT_DOUBLE_EQ(Var(set, QString::fromUtf8("\u00e4ngle"))->GetRealValue(), 3);
}

TEST(VariableEvaluation, DeletedLandmarkRemovesTheVariableWhereItIsMissing)
{
    TPatientDoc p(StageXml(1, SetXml("Lateral", "a:0,0 b:100,0")) + StageXml(2, SetXml("Lateral", "a:0,0 b:200,0")));
    TDefs d({"Lateral=" + DefXml("len", "length", {"P:a", "P:b"})});
    p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
    ASSERT_TRUE(Var(p.StageSet(1), "len"));
    p.StageSet(2)->DeletePoint("b");
    p.patient->DeleteAllVariables();
    p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
    EXPECT_DOUBLE_EQ(Var(p.StageSet(1), "len")->GetRealValue(), 1);
    EXPECT_FALSE(Var(p.StageSet(2), "len"));
}

TEST(VariableEvaluation, CurrentViewOnTheCurrentStageAndLater)
{
    QString stages;
    for (int no = 1; no <= 3; ++no)
        stages += StageXml(no, SetXml("Lateral", "a:0,0 b:100,0") + SetXml("Frontal", "a:0,0 b:300,0"));
    const QString simulated = "<Lateral><CalculatedPoints>" + PointXml("a:0,0") + PointXml("b:500,0") +
                              "</CalculatedPoints><Variables/></Lateral>";
    TPatientDoc p(stages, SimulationXml(1, "1", "0", simulated));
    TDefs d({"Lateral=" + DefXml("len", "length", {"P:a", "P:b"}), "Frontal=" + DefXml("len", "length", {"P:a", "P:b"})});
    p.patient->Stages()->SetCurrent(p.patient->GetStage(2));
    p.patient->UpdateCurrentVariables(d.set, nullptr, "Lateral", p.messages);
    EXPECT_FALSE(Var(p.StageSet(1), "len"));
    EXPECT_TRUE(Var(p.StageSet(2), "len"));
    EXPECT_TRUE(Var(p.StageSet(3), "len"));
    EXPECT_TRUE(Var(p.SimulationSet(1), "len"));
    for (int no = 1; no <= 3; ++no)
        EXPECT_FALSE(Var(p.StageSet(no, "Frontal"), "len")) << no;

    // Opened rows of a set and its variables ask for every view.
    const IXMLPointDataPtr frontal = p.StageSet(2, "Frontal");
    SetExpanded(frontal, true);
    p.patient->UpdateCurrentVariables(d.set, nullptr, "Lateral", p.messages);
    EXPECT_FALSE(Var(p.StageSet(1, "Frontal"), "len")) << "the variables row is closed";
    SetExpanded(frontal->ChildNode("Variables"), true);
    p.patient->UpdateCurrentVariables(d.set, nullptr, "Lateral", p.messages);
    EXPECT_TRUE(Var(p.StageSet(1, "Frontal"), "len"));
    EXPECT_TRUE(Var(p.StageSet(1), "len"));
    EXPECT_EQ(frontal->GetAttribute("Expanded"), "True");
}

TEST(VariableEvaluation, CurrentSimulationDecidesTheExpandedTest)
{
    const QString simulated = "<Lateral Expanded=\"True\"><CalculatedPoints>" + PointXml("a:0,0") +
                              PointXml("b:500,0") + "</CalculatedPoints><Variables Expanded=\"True\"/></Lateral>";
    TPatientDoc p(StageXml(1, SetXml("Lateral", "a:0,0 b:100,0") + SetXml("Frontal", "a:0,0 b:300,0")),
                  SimulationXml(1, "None", "0", simulated));
    TDefs d({"Lateral=" + DefXml("len", "length", {"P:a", "P:b"}), "Frontal=" + DefXml("len", "length", {"P:a", "P:b"})});
    p.patient->UpdateCurrentVariables(d.set, nullptr, "Lateral", p.messages);
    EXPECT_FALSE(Var(p.StageSet(1), "len")) << "no current stage or simulation";
    EXPECT_FALSE(Var(p.SimulationSet(1), "len"));
    p.patient->Simulations()->SetCurrent(p.patient->GetSimulation(1));
    p.patient->UpdateCurrentVariables(d.set, nullptr, "Frontal", p.messages);
    EXPECT_TRUE(Var(p.StageSet(1, "Frontal"), "len"));
    EXPECT_DOUBLE_EQ(Var(p.SimulationSet(1), "len")->GetRealValue(), 5);
}

namespace {

// Nasion at the origin, sella on a line rising at atan(1/7); A point and B point
// placed so that SNA is atan(7) and SNB atan(4), whole-number landmarks throughout.
const QString kSellaNasion = "sa:7000,1000 n:0,0 ss:1400,-4800 sm:1100,-2700";
const double kSNA = std::atan(7.0) * 180 / M_PI;
const double kSNB = std::atan(4.0) * 180 / M_PI;

struct TStandardRun {
    QString sna, snb, anb, snaMean, snaDeviation;
    QStringList messages;
};

TStandardRun RunStandardSet()
{
    TXMLVariableDefsSets sets(KALVO_SYSTEM_DIR "/Kalvo/");
    const IXMLVariableDefsSetPtr standard = sets.GetVariableDefsSet("Standard");
    EXPECT_TRUE(standard);
    TPatientDoc p(StageXml(1, SetXml("Lateral", kSellaNasion), "", "12:0"));
    TStandardRun r;
    p.patient->UpdateAllVariables(standard, nullptr, r.messages);
    const IXMLPointDataPtr set = p.StageSet(1);
    r.sna = Var(set, "s-n-ss")->GetVarValue();
    r.snb = Var(set, "s-n-sm")->GetVarValue();
    r.anb = Var(set, "ss-n-sm")->GetVarValue();
    r.snaMean = Var(set, "s-n-ss")->GetMean();
    r.snaDeviation = Var(set, "s-n-ss")->GetDeviation();
    return r;
}

// Each definition is evaluated three times in a row, which only a definition that
// reads its own variable can tell: here it adds "two" to itself once per pass.
TEST(VariableEvaluation, ADefinitionReadingItsOwnVariableSeesEachEarlierPass)
{
    for (const char* own : {"acc", "ref.acc", "Lateral.acc"}) {
        TPatientDoc p(StageXml(1, SetXml("Lateral", "a:0,0 b:200,0"), "Adult"));
        const IXMLPointDataPtr set = p.StageSet(1);
        set->GetVariables()->AddVariable("acc")->SetVarValue("10");
        TDefs d({"Lateral=" + DefXml("two", "length", {"P:a", "P:b"}) + DefXml("acc", "sum", {"V:two", QString("V:") + own})});
        p.patient->UpdateAllVariables(d.set, nullptr, p.messages);
        EXPECT_DOUBLE_EQ(Var(set, "acc")->GetRealValue(), 16) << own;
    }
}

} // namespace

TEST(VariableEvaluation, SellaNasionAnglesOfTheShippedSet)
{
    const TStandardRun r = RunStandardSet();
    EXPECT_NEAR(StrToFloatDot(r.sna), kSNA, 1e-9);
    EXPECT_NEAR(StrToFloatDot(r.snb), kSNB, 1e-9);
    EXPECT_NEAR(StrToFloatDot(r.anb), kSNA - kSNB, 1e-9);
    // A 12-year-old boy: the mean of the age-12 column and the Swedish boys' SD of 3.6.
    EXPECT_EQ(r.snaMean, "81.9");
    EXPECT_NEAR(StrToFloatDot(r.snaDeviation), (kSNA - 81.9) / 3.6, 1e-9);
    EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join('\n').toStdString();
}

TEST(VariableEvaluation, SameNumbersUnderADecimalCommaLocale)
{
    const TStandardRun dot = RunStandardSet();
    const QLocale before;
    const std::string cBefore = std::setlocale(LC_ALL, nullptr);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const TStandardRun comma = RunStandardSet();
    std::setlocale(LC_ALL, cBefore.c_str());
    QLocale::setDefault(before);
    EXPECT_EQ(comma.sna, dot.sna);
    EXPECT_EQ(comma.snb, dot.snb);
    EXPECT_EQ(comma.anb, dot.anb);
    EXPECT_EQ(comma.snaMean, dot.snaMean);
    EXPECT_EQ(comma.snaDeviation, dot.snaDeviation);
    EXPECT_TRUE(dot.sna.contains('.'));
    EXPECT_FALSE(comma.sna.contains(','));
}

TEST(VariableEvaluation, VisitedSetsAreRecomputedEvenWithoutDefinitions)
{
    // The lateral recipe copies "sa" into the derived "tp2".
    TPatientDoc p(StageXml(1, SetXml("Lateral", "sa:100,200")) + StageXml(2, SetXml("Lateral", "sa:300,400")));
    TDefs d({"Frontal=" + DefXml("len", "length", {"P:a", "P:b"})});
    p.patient->Stages()->SetCurrent(p.patient->GetStage(2));
    p.patient->UpdateCurrentVariables(d.set, nullptr, "Lateral", p.messages);
    EXPECT_FALSE(p.StageSet(1)->GetPointExists("tp2"));
    ASSERT_TRUE(p.StageSet(2)->GetPointExists("tp2"));
    EXPECT_EQ(p.StageSet(2)->GetPoint("tp2")->GetX(), 300);
    EXPECT_FALSE(p.StageSet(2)->GetVariables()->GetFirst());
}

// What a recomputation planned of a definition is taken again by the next one
// only while the definition reads the same: after each edit, made through the
// layer or beneath it, the patient ends as one recomputed the same way with a
// fresh copy of the edited definitions each time.
TEST(VariableEvaluation, DefinitionsEditedBetweenRecomputationsAreReadAgain)
{
    const QString stages = StageXml(1, SetXml("Lateral", "a:0,0 b:100,0 c:0,300"), "Adult");
    TDefs d({"Lateral=" + DefXml("len", "length", {"P:a", "P:b"}, AdultNorm(2, 0.5)) +
             DefXml("other", "length", {"P:a", "P:c"}, AdultNorm(1, 0.5))});
    const IXMLVariableDefsPtr defs = d.set->GetVariableDefs("Lateral");
    const IXMLVariableDefPtr len = defs->GetVariableDef("len");
    const auto calc = [&] { return len->Node().child("Calculation"); };
    const std::vector<std::function<void()>> edits = {
        [] {},
        [&] { len->GetCalculation()->GetPointNode(1)->SetText("c"); },
        [&] { calc().child("Point").text().set("b"); },
        [&] { calc().child("Method").text().set("signedlength"); },
        [&] { calc().append_child("Point").text().set("c"); },
        [&] { len->SetAttribute("Visible", "False"); },
        [&] { len->Node().append_child("Reference").text().set("+other"); },
        [&] { len->Node().child("MeanMaleAdult").text().set("3"); },
        [&] { len->SetAttribute("Id", "renamed"); },
        [&] { len->RemoveChild(len->GetCalculation()); },
    };
    TPatientDoc recomputed(stages), fresh(stages);
    for (size_t i = 0; i < edits.size(); ++i) {
        edits[i]();
        recomputed.patient->UpdateAllVariables(d.set, nullptr, recomputed.messages);
        TXMLDocument copy;
        copy.RegisterRootClass("VariableDefinitionsSet", MakeNode<TXMLVariableDefsSet>);
        copy.LoadFromXML(d.doc.SaveToXML());
        fresh.patient->UpdateAllVariables(copy.Root<IXMLVariableDefsSet>(), nullptr, fresh.messages);
        EXPECT_EQ(recomputed.doc.SaveToXML().toStdString(), fresh.doc.SaveToXML().toStdString()) << "edit " << i;
    }
    EXPECT_EQ(recomputed.messages, fresh.messages);
}

// One context serves every definition evaluated on a set, and keeps what it found
// of the set between them: a group or a variable list that left the set meanwhile
// must not be read again, and a landmark added to a kept group is found.
TEST(VariableEvaluation, AContextFollowsGroupsAndListsReplacedBetweenEvaluations)
{
    TPatientDoc p(StageXml(1, SetXml("Lateral", "a:0,0 b:100,0"), "Adult"));
    TDefs d({"Lateral=" + DefXml("len", "length", {"P:a", "P:b"}) + DefXml("cal", "length", {"P:a", "P:c"})});
    const IXMLVariableDefsPtr defs = d.set->GetVariableDefs("Lateral");
    const IXMLVariableDefPtr len = defs->GetVariableDef("len"), cal = defs->GetVariableDef("cal");
    const IXMLPointDataPtr set = p.StageSet(1);
    TVariableContext ctx;
    ctx.Set = set;
    ctx.IsAdult = true;
    const auto value = [&](const QString& id) {
        const IXMLVariablePtr v = Var(set, id);
        return v && !v->GetVarValue().isEmpty() ? v->GetRealValue() : NAN;
    };
    EvaluateVariableDefinition(ctx, len, p.messages);
    EXPECT_DOUBLE_EQ(value("len"), 1);
    EvaluateVariableDefinition(ctx, cal, p.messages);
    EXPECT_TRUE(std::isnan(value("cal")));

    // A landmark added to the kept derived group.
    set->CalculatedPoints()->AddPoint("c")->SetXY(0, 300);
    EvaluateVariableDefinition(ctx, cal, p.messages);
    EXPECT_DOUBLE_EQ(value("cal"), 3);

    // The digitized group replaced by another one.
    set->RemoveChild(set->Points());
    const IXMLPointsPtr points = std::dynamic_pointer_cast<IXMLPoints>(set->InsertChild("Points", 0));
    ASSERT_TRUE(points);
    points->AddPoint("a")->SetXY(0, 0);
    points->AddPoint("b")->SetXY(200, 0);
    EvaluateVariableDefinition(ctx, len, p.messages);
    EXPECT_DOUBLE_EQ(value("len"), 2);

    // The variable list replaced: the next result goes into the new one.
    set->RemoveChild(set->GetVariables());
    set->AddChild("Variables");
    EvaluateVariableDefinition(ctx, len, p.messages);
    EXPECT_DOUBLE_EQ(value("len"), 2);
    EXPECT_EQ(set->GetVariables()->ChildCount(), 1);
    EXPECT_EQ(p.messages, QStringList());
}

// A whole recomputation takes the variable elements of the one before again; after
// any edit it must leave the document as a first recomputation of the edited
// patient leaves it, element order and visibility included.
TEST(VariableEvaluation, ARepeatedRecomputationEndsAsAFirstOne)
{
    const QString stages = StageXml(1, SetXml("Lateral", "a:0,0 b:100,0 c:0,100"), "Adult") +
                           StageXml(2, SetXml("Lateral", "a:0,0 b:200,0 c:0,50"), "Adult");
    const QString lateral = DefXml("len", "length", {"P:a", "P:b"}, AdultNorm(1, 0.5)) +
                            DefXml("sum", "sum", {"V:len", "V:height"}) +
                            DefXml("height", "length", {"P:a", "P:c"}, AdultNorm(1, 0.5) + "<Reference>+len</Reference>") +
                            "<VariableDefinition Id=\"hidden\" Visible=\"False\"><Calculation><Method>length</Method>"
                            "<Point>b</Point><Point>c</Point></Calculation></VariableDefinition>" +
                            DefXml("refLen", "diff", {"V:ref.len", "V:len"});
    TDefs d({"Lateral=" + lateral});
    // Each edit, made on the recomputed patient and on a fresh copy.
    const std::vector<std::function<void(TPatientDoc&)>> edits = {
        [](TPatientDoc&) {},
        [](TPatientDoc& p) { p.StageSet(1)->GetPoint("a")->SetX(30); },
        [](TPatientDoc& p) { p.StageSet(2)->DeletePoint("b"); },
        [](TPatientDoc& p) { p.StageSet(2)->AddPoint("b")->SetXY(150, 0); },
        [](TPatientDoc& p) { p.StageSet(1)->DeletePoint("c"); },
    };
    TPatientDoc recomputed(stages);
    recomputed.patient->UpdateAll(d.set, nullptr, nullptr, recomputed.messages);
    ASSERT_TRUE(Var(recomputed.StageSet(2), "refLen"));
    EXPECT_EQ(recomputed.messages, QStringList());
    TPatientDoc fresh(stages);
    for (size_t i = 0; i < edits.size(); ++i) {
        edits[i](recomputed);
        recomputed.patient->UpdateAll(d.set, nullptr, nullptr, recomputed.messages);
        edits[i](fresh);
        TPatientDoc first(QString::fromUtf8(fresh.doc.SaveToXML()).section("<Stages>", 1).section("</Stages>", 0, 0));
        first.patient->UpdateAll(d.set, nullptr, nullptr, first.messages);
        EXPECT_EQ(recomputed.doc.SaveToXML(), first.doc.SaveToXML()) << "edit " << i;
    }
}

// A variable keeps the numbers of its texts; one read afresh reads as the
// general reader of document numbers reads it, bit for bit.
TEST(VariableEvaluation, VariableTextsReadAsTheGeneralReaderReadsThem)
{
    TPatientDoc p(StageXml(1, SetXml("Lateral", "a:0,0")));
    const IXMLVariablePtr v = p.StageSet(1)->GetVariables()->AddVariable("x");
    for (const char* text : {"12.3456789012346", "-0", "0", "1.", ".5", "1.5E-7", "2e+3", "+2", " 1.5", "1e400",
                             "1e-400", "-1E-400", "NAN", "INF", "1e", "1.2.3", "--1", "1e5e", "", "\u0661"}) {
        v->SetVarValue(QString::fromUtf8(text));
        double expected = 0;
        bool number = true;
        try {
            expected = StrToFloatDot(QString::fromUtf8(text));
        } catch (const EConvertError&) {
            number = false;
        }
        if (!number) {
            EXPECT_THROW(v->GetRealValue(), EConvertError) << text;
            continue;
        }
        const double read = v->GetRealValue();
        EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << text << " " << read << " " << expected;
    }
}

// The plans and the norms found for them are made afresh by every recomputation:
// definitions edited between two passes give what a first pass with them gives,
// also when they ask for the variables in another order than the pass before.
TEST(VariableEvaluation, ARecomputationFollowsTheDefinitionsAsTheyStandNow)
{
    const QString stages = StageXml(1, SetXml("Lateral", "a:0,0 b:100,0 c:0,100"), "Adult") +
                           StageXml(2, SetXml("Lateral", "a:0,0 b:200,0 c:0,50"), "Adult") +
                           StageXml(3, SetXml("Lateral", "a:0,0 b:300,0 c:0,70"), "10:0");
    const QString lateral = DefXml("len", "length", {"P:a", "P:b"}, kAgeNorm) +
                            DefXml("height", "length", {"P:a", "P:c"}, AdultNorm(1, 0.5) + "<Reference>+len</Reference>") +
                            DefXml("sum", "sum", {"V:len", "V:height"}) +
                            DefXml("refLen", "diff", {"V:ref.len", "V:len"}, AdultNorm(0, 1));
    const auto def = [](TDefs& d, const char* id) { return d.set->GetVariableDefs("Lateral")->GetVariableDef(id); };
    const auto group = [](TDefs& d) { return d.set->GetVariableDefs("Lateral")->GetFirst(); };
    const std::vector<std::pair<const char*, std::function<void(TDefs&)>>> edits = {
        {"none", [](TDefs&) {}},
        {"norm text", [&](TDefs& d) { def(d, "len")->ChildNode("MeanMaleAdult")->SetText("2"); }},
        {"age norm text", [&](TDefs& d) { def(d, "len")->ChildNode("MeanMale7_16")->SetText("1 1 1 5 1 1 1 1 1 1"); }},
        {"norm removed", [&](TDefs& d) { def(d, "height")->RemoveChild(def(d, "height")->ChildNode("StdMale")); }},
        {"norm put first", [&](TDefs& d) { def(d, "len")->InsertChild("StdMale", 0)->SetText("0.25"); }},
        {"order", [&](TDefs& d) { group(d)->MoveChild(1, 0); }},
        {"reversed", [&](TDefs& d) {
             group(d)->MoveChild(3, 0);
             group(d)->MoveChild(3, 1);
         }},
        {"operand", [&](TDefs& d) { def(d, "len")->GetCalculation()->GetPointNode(1)->SetText("c"); }},
        {"method", [&](TDefs& d) { def(d, "sum")->GetCalculation()->ChildNode("Method")->SetText("diff"); }},
        {"definition removed", [&](TDefs& d) { group(d)->RemoveChild(def(d, "height")); }},
        {"definition added", [&](TDefs& d) { group(d)->InsertCopy(def(d, "len"), 0)->SetAttribute("Id", "first"); }},
    };
    TDefs d({"Lateral=" + lateral});
    TPatientDoc recomputed(stages);
    recomputed.patient->UpdateAll(d.set, nullptr, nullptr, recomputed.messages);
    ASSERT_TRUE(Var(recomputed.StageSet(2), "refLen"));
    for (const auto& [name, edit] : edits) {
        edit(d);
        recomputed.patient->UpdateAll(d.set, nullptr, nullptr, recomputed.messages);
        TPatientDoc first(stages);
        first.patient->UpdateAll(d.set, nullptr, nullptr, first.messages);
        EXPECT_EQ(recomputed.doc.SaveToXML(), first.doc.SaveToXML()) << name;
    }
}
