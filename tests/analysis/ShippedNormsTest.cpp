// The shipped norms against the samples they are taken from. A patient exactly at a
// sample's mean, measured and judged by the program's own evaluation, reads normal; the
// numbers the file names are the samples' own; no norm steps from one month to the
// next; the angles between lines that close a triangle or a quadrilateral within one
// sample close at every age; the growth tables move as the norms do.
#include "LandmarkSetFixture.h"
#include "NormSkull.h"
#include "ShippedDefinitions.h"
#include "Variable.h"
#include "VariableEvaluation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

using norm_skull::Dir;
using norm_skull::Polar;
using norm_skull::TPt;

namespace {

const QString kSexes[] = {QStringLiteral("Male"), QStringLiteral("Female")};

// One mean (and SD, 0 when the source prints none) of a published sample.
struct TCell {
    const char* id;
    bool male;
    double age;
    double mean, sd;
};

// Thilander B, Persson M, Adolfsson U, Eur J Orthod 2005, Swedish longitudinal sample,
// the same Scandinavian lines as the program's: mean/SD at 7, 10, 13, 16, 19, 31 years.
struct TThilanderRow {
    const char* id;
    bool male;
    double mean[6], sd[6];
};
const double kThilanderAges[6] = {7, 10, 13, 16, 19, 31};
const TThilanderRow kThilander[] = {
    {"n-s-ar", true, {122.3, 122.2, 121.9, 121.9, 122.3, 120.7}, {5.0, 4.5, 4.6, 4.6, 3.8, 4.5}},
    {"n-s-ar", false, {123.8, 123.5, 123.2, 123.2, 122.4, 122.3}, {5.0, 4.1, 4.1, 4.8, 4.6, 3.5}},
    {"s-n-ss", true, {81.3, 81.2, 82.3, 82.7, 82.5, 82.2}, {3.2, 3.2, 3.4, 3.7, 3.9, 3.3}},
    {"s-n-ss", false, {81.8, 82.6, 83.4, 83.5, 83.1, 83.2}, {3.0, 2.7, 3.0, 4.1, 2.8, 3.0}},
    {"s-n-sm", true, {77.7, 78.5, 79.7, 80.6, 80.8, 80.9}, {3.1, 3.1, 3.0, 2.9, 3.7, 2.8}},
    {"s-n-sm", false, {77.8, 79.0, 80.5, 81.5, 81.3, 81.5}, {2.6, 2.6, 2.8, 3.5, 2.9, 2.3}},
    {"ss-n-sm", true, {3.6, 2.8, 2.6, 2.0, 1.7, 1.3}, {1.8, 1.8, 1.8, 2.6, 2.7, 2.9}},
    {"ss-n-sm", false, {4.0, 3.6, 2.9, 2.0, 1.9, 1.7}, {2.3, 1.8, 1.7, 1.7, 1.2, 2.1}},
    {"NSL/NL", true, {6.3, 6.7, 6.3, 6.8, 6.6, 6.4}, {3.3, 2.8, 2.7, 2.5, 2.6, 2.5}},
    {"NSL/NL", false, {7.5, 7.7, 6.8, 5.9, 6.0, 5.3}, {2.9, 2.8, 3.2, 2.7, 2.6, 2.7}},
    {"NSL/ML", true, {33.5, 32.2, 30.7, 28.6, 28.8, 27.8}, {5.3, 5.3, 4.3, 3.9, 4.6, 5.1}},
    {"NSL/ML", false, {32.8, 31.7, 29.9, 28.2, 28.3, 26.4}, {4.2, 4.2, 4.3, 5.4, 4.3, 4.8}},
    {"NL/ML", true, {27.3, 25.5, 24.4, 21.9, 22.2, 21.3}, {4.9, 4.9, 4.5, 4.5, 5.7, 5.9}},
    {"NL/ML", false, {25.2, 24.0, 23.1, 22.3, 21.3, 21.1}, {4.6, 4.2, 4.4, 5.1, 4.2, 4.9}},
    {"ML/RLar", true, {128.4, 126.6, 125.1, 121.4, 121.0, 120.2}, {4.6, 4.6, 4.2, 4.9, 3.8, 5.9}},
    {"ML/RLar", false, {127.4, 125.4, 124.5, 121.6, 120.8, 117.3}, {5.7, 5.4, 5.1, 6.3, 3.1, 5.6}},
    {"ILs/NL", true, {106.2, 110.4, 110.7, 111.5, 107.2, 109.1}, {6.0, 5.3, 5.4, 4.7, 7.9, 8.4}},
    {"ILs/NL", false, {108.2, 110.9, 110.6, 109.4, 110.0, 107.9}, {5.1, 4.8, 5.0, 4.4, 4.7, 5.3}},
    {"ILi/ML", true, {90.1, 91.3, 94.5, 95.6, 92.2, 91.6}, {6.7, 6.8, 6.2, 7.1, 6.1, 7.0}},
    {"ILi/ML", false, {93.5, 96.0, 95.1, 93.4, 90.9, 96.3}, {4.1, 4.4, 5.1, 5.3, 6.7, 5.1}},
    {"ILs/ILi", true, {137.1, 130.7, 130.4, 131.0, 134.5, 137.9}, {9.1, 8.3, 8.4, 8.3, 8.7, 8.9}},
    {"ILs/ILi", false, {133.3, 129.2, 131.2, 134.8, 132.9, 134.6}, {7.5, 6.8, 7.6, 7.5, 7.7, 6.1}},
};
// Their rows that the file takes as they stand; the others follow from these where the
// lines close (ANB, NL/ML, the interincisal angle of children).
bool TakenAsPrinted(const char* id, bool adult)
{
    const QString s = QLatin1String(id);
    return s != "ss-n-sm" && s != "NL/ML" && (s != "ILs/ILi" || adult);
}

// The Michigan atlas (Riolo et al. 1974) SDs at film size, 7 to 16 years, in the rows of
// norm_skull::kAtlas.
struct TAtlasSDs {
    const char* id;
    double male[10], female[10];
};
const TAtlasSDs kAtlasSDs[] = {
    {"s-n", {3.1, 3.0, 3.3, 3.2, 2.9, 3.3, 3.8, 4.1, 4.0, 3.8}, {2.6, 2.9, 2.7, 2.8, 3.0, 3.0, 3.1, 2.9, 2.8, 3.9}},
    {"n-gn", {5.8, 5.6, 5.4, 5.7, 6.0, 6.3, 7.0, 7.9, 7.8, 7.9}, {5.3, 5.4, 5.7, 6.7, 6.4, 6.0, 5.8, 5.9, 6.4, 5.1}},
    {"sp-gn", {4.4, 4.4, 4.3, 4.9, 4.8, 5.1, 5.6, 5.8, 6.4, 6.2}, {4.1, 4.2, 4.6, 4.9, 4.6, 3.8, 4.5, 5.0, 5.3, 5.2}},
    {"s-go", {4.6, 4.3, 4.4, 4.6, 4.9, 5.3, 6.1, 5.6, 5.6, 5.9}, {4.4, 4.0, 4.4, 4.1, 4.4, 5.1, 4.4, 5.5, 5.1, 4.3}},
    {"pm-sp", {2.5, 2.9, 2.9, 2.6, 2.4, 3.1, 3.1, 3.6, 3.6, 3.7}, {2.9, 2.5, 3.2, 3.1, 4.0, 3.2, 3.0, 2.9, 2.7, 4.4}},
    {"ar-pg", {3.2, 3.3, 3.5, 3.4, 4.0, 4.2, 5.2, 5.4, 4.3, 5.0}, {4.9, 5.5, 5.2, 5.2, 5.2, 5.0, 4.8, 5.0, 5.9, 4.9}},
};

// Ricketts RM, Angle Orthod 1981, Table 7: the lower lip to the nose-chin line at 8, 13,
// 15, 18 and 23 years (18 and 23: men; both sexes take them); p. 137: the upper lip lies
// about 2 mm further behind.
const double kRickettsAges[] = {8, 13, 15, 18, 23};
const double kRickettsLowerLip[] = {-1.25, -2.5, -3.0, -3.75, -5.0};
constexpr double kUpperLipBehind = 2;

// da Motta AFJ et al., Aust Orthod J 2010: upper incisor exposure at rest, 12-15 years.
const TCell kDaMotta[] = {{"isi-sts", true, 12, 3.35, 0}, {"isi-sts", false, 12, 4.45, 0}};

double Rms(const double* v, int n)
{
    double s = 0;
    for (int i = 0; i < n; ++i)
        s += v[i] * v[i];
    return std::sqrt(s / n);
}
double Round1(double x) { return std::floor(x * 10 + 0.5 + 1e-9) / 10; }

// Every retrieved sample mean the norms must pass, with the program's own age course.
std::vector<TCell> SampleMeans()
{
    std::vector<TCell> cells;
    for (const TThilanderRow& r : kThilander)
        for (int i = 0; i < 6; ++i)
            cells.push_back({r.id, r.male, kThilanderAges[i], r.mean[i], r.sd[i]});
    for (const auto& row : norm_skull::kAtlas)
        for (bool male : {true, false})
            for (int age = 7; age <= 16; ++age)
                cells.push_back({row.id, male, double(age), norm_skull::AtlasLength(row.id, male, age) / 100, 0});
    for (bool male : {true, false})
        for (int i = 0; i < 5; ++i) {
            cells.push_back({"li-NCL", male, kRickettsAges[i], kRickettsLowerLip[i], 0});
            cells.push_back({"ls-NCL", male, kRickettsAges[i], kRickettsLowerLip[i] - kUpperLipBehind, 0});
        }
    for (const TCell& c : kDaMotta)
        for (int age = 12; age <= 15; ++age)
            cells.push_back({c.id, c.male, double(age), c.mean, 0});
    return cells;
}

struct TShipped {
    TShippedDefinitions defs;
    IXMLVariableDefsPtr lateral = defs.vdefs->GetVariableDefs("Lateral");
    IXMLVariableDefPtr Def(const char* id) const { return lateral->GetVariableDef(QLatin1String(id)); }
    double Mean(const char* id, const QString& sex, double age, bool adult = false) const
    {
        return Def(id)->Mean(sex, age, adult);
    }
    double SD(const char* id, const QString& sex) const { return 1 / Def(id)->Deviation(sex, 0, 1); }
};

// Landmarks (or operand variables) that make the calculation come out at value; false
// when its method is not one these can build.
bool Realize(TSet& s, const IXMLCalculationPtr& calc, double value)
{
    const QString method = calc->GetMethod();
    std::map<QString, TPt> at;
    const auto place = [&](int i, TPt p) {
        const QString id = calc->GetPoint(i);
        if (!at.count(id))
            at[id] = p;
        return at[id];
    };
    if (method == "angle") {
        const TPt p1 = place(0, {0, 0}), p2 = place(1, {5000, 1000});
        const TPt p3 = place(2, {-3000, -4000});
        if (at.count(calc->GetPoint(3)))
            return false;
        place(3, Polar(p3, 6000, Dir(p1, p2) + value));
    } else if (method == "length") {
        place(0, {1000, 2000});
        place(1, {1000 + 100 * value, 2000});
    } else if (method == "refcoordy") {
        place(1, {0, 0});
        place(2, {10000, 0});
        place(0, {5000, 100 * value});
    } else if (method == "diff") {
        s.set->GetVariables()->AddVariable(calc->GetVariable(0))->SetRealValue(0);
        s.set->GetVariables()->AddVariable(calc->GetVariable(1))->SetRealValue(value);
        return true;
    } else {
        return false;
    }
    for (const auto& [id, p] : at)
        s.In(id, p.x, p.y);
    return true;
}

// What the program shows for a patient of the sex and age measuring value.
struct TReading {
    double value, deviation;
};
TReading Read(const TShipped& shipped, const char* id, const QString& sex, double age, double value)
{
    const IXMLVariableDefPtr def = shipped.Def(id);
    TSet s("Lateral", "<Points/><PhotoPoints/><CalculatedPoints/><Variables/>");
    EXPECT_TRUE(Realize(s, def->GetCalculation(), value)) << id;
    TVariableContext ctx;
    ctx.Set = s.set;
    ctx.Sex = sex;
    ctx.AgeKnown = true;
    ctx.Age = age;
    QStringList messages;
    EvaluateVariableDefinition(ctx, def, messages);
    const IXMLVariablePtr v = s.set->GetVariables()->GetVariable(QLatin1String(id));
    if (!v || v->GetDeviation().isEmpty())
        return {NAN, NAN};
    return {v->GetRealValue(), v->GetRealDeviation()};
}

// Every normed (definition, sex) of every view, with its SD.
struct TNormed {
    QString view, id, sex;
    IXMLVariableDefPtr def;
    double sd;
};
std::vector<TNormed> EveryNorm(const TShippedDefinitions& defs)
{
    std::vector<TNormed> all;
    for (const char* view : {"Lateral", "Frontal", "UpperArch", "LowerArch", "Articulator"}) {
        const IXMLVariableDefsPtr vd = defs.vdefs->GetVariableDefs(QLatin1String(view));
        for (auto g = vd->GetFirst(); g; g = vd->GetNext(g))
            for (auto d = g->GetFirst(); d; d = g->GetNext(d))
                for (const QString& sex : kSexes)
                    if (d->Mean(sex, 30, true) != 9999)
                        all.push_back({QLatin1String(view), d->GetIdentifier(), sex, d, 1 / d->Deviation(sex, 0, 1)});
    }
    return all;
}

} // namespace

TEST(ShippedNorms, APatientAtEachSampleMeanReadsNormal)
{
    TShipped shipped;
    // Children are judged at the sample's own ages; one adult mean stands for the young
    // and the older adults of a sample, so they may lie half an SD to either side of it.
    int checked = 0;
    for (const TCell& c : SampleMeans()) {
        const QString sex = c.male ? kSexes[0] : kSexes[1];
        const TReading r = Read(shipped, c.id, sex, c.age, c.mean);
        SCOPED_TRACE(std::string(c.id) + (c.male ? " male " : " female ") + std::to_string(c.age));
        EXPECT_NEAR(r.value, c.mean, 1e-6);
        EXPECT_LE(std::abs(r.deviation), c.age <= 16 ? 0.25 : 0.5)
            << "norm " << shipped.Mean(c.id, sex, c.age) << " +- " << shipped.SD(c.id, sex);
        ++checked;
    }
    EXPECT_EQ(checked, 132 + 120 + 20 + 8);
}

TEST(ShippedNorms, TheSwedishStandardsStandAsPrinted)
{
    TShipped shipped;
    for (const TThilanderRow& r : kThilander) {
        const QString sex = r.male ? kSexes[0] : kSexes[1];
        SCOPED_TRACE(std::string(r.id) + (r.male ? " male" : " female"));
        if (TakenAsPrinted(r.id, false))
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(shipped.Mean(r.id, sex, kThilanderAges[i]), r.mean[i], 0.05 + 1e-9);
        // The adult mean halfway between the 19- and the 31-year mean.
        if (TakenAsPrinted(r.id, true))
            EXPECT_NEAR(shipped.Mean(r.id, sex, 0, true), (r.mean[4] + r.mean[5]) / 2, 1e-9);
        // One SD for every age: the larger of the sample's SDs pooled over the children
        // and over the adults, so that neither group's spread reads as abnormal.
        EXPECT_NEAR(shipped.SD(r.id, sex), Round1(std::max(Rms(r.sd, 4), Rms(r.sd + 4, 2))), 1e-9);
    }
}

TEST(ShippedNorms, TheLengthsAreTheAtlasAtTrueSize)
{
    TShipped shipped;
    for (const TAtlasSDs& row : kAtlasSDs)
        for (bool male : {true, false}) {
            const QString sex = male ? kSexes[0] : kSexes[1];
            SCOPED_TRACE(std::string(row.id) + (male ? " male" : " female"));
            for (int age = 7; age <= 16; ++age)
                EXPECT_NEAR(shipped.Mean(row.id, sex, age), Round1(norm_skull::AtlasLength(row.id, male, age) / 100),
                            1e-9)
                    << age;
            EXPECT_NEAR(shipped.Mean(row.id, sex, 0, true), shipped.Mean(row.id, sex, 16), 1e-9);
            // The atlas ends at 16 years; its SD pooled over 7 to 16, or at 16 when larger.
            const double* sd = male ? row.male : row.female;
            EXPECT_NEAR(shipped.SD(row.id, sex), Round1(norm_skull::kTrueSize * std::max(Rms(sd, 10), sd[9])), 1e-9);
        }
}

TEST(ShippedNorms, TheLipsFollowRickettsAndTheIncisorExposureDaMotta)
{
    TShipped shipped;
    for (const QString& sex : kSexes) {
        SCOPED_TRACE(sex.toStdString());
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(shipped.Mean("li-NCL", sex, kRickettsAges[i]), kRickettsLowerLip[i], 1e-9);
            EXPECT_NEAR(shipped.Mean("ls-NCL", sex, kRickettsAges[i]), kRickettsLowerLip[i] - kUpperLipBehind, 1e-9);
        }
        EXPECT_NEAR(shipped.Mean("li-NCL", sex, 0, true), (kRickettsLowerLip[3] + kRickettsLowerLip[4]) / 2, 1e-9);
        EXPECT_NEAR(shipped.Mean("ls-NCL", sex, 0, true),
                    (kRickettsLowerLip[3] + kRickettsLowerLip[4]) / 2 - kUpperLipBehind, 1e-9);
        EXPECT_DOUBLE_EQ(shipped.SD("li-NCL", sex), 2);
    }
    for (const TCell& c : kDaMotta)
        for (int age = 12; age <= 15; ++age)
            EXPECT_NEAR(shipped.Mean(c.id, c.male ? kSexes[0] : kSexes[1], age), c.mean, 1e-9) << age;
}

TEST(ShippedNorms, NoNormStepsFromOneMonthToTheNext)
{
    TShippedDefinitions defs;
    int normed = 0;
    for (const TNormed& n : EveryNorm(defs)) {
        double worst = 0, at = 0;
        for (int month = 6 * 12; month < 31 * 12; ++month) {
            const double step = std::abs(n.def->Mean(n.sex, (month + 1) / 12.0, false) - n.def->Mean(n.sex, month / 12.0, false));
            if (step > worst) {
                worst = step;
                at = month / 12.0;
            }
        }
        // A grown patient whose age is unknown meets the mean of one with a known age.
        EXPECT_DOUBLE_EQ(n.def->Mean(n.sex, 31, false), n.def->Mean(n.sex, 0, true)) << n.id.toStdString();
        EXPECT_LE(worst / n.sd, 0.1) << n.view.toStdString() << "/" << n.id.toStdString() << " " << n.sex.toStdString()
                                     << " steps by " << worst << " after " << at << " years";
        ++normed;
    }
    EXPECT_EQ(normed, 2 * 87);
}

// Ricketts' analysis, as its secondary tables give it: the upper incisor 28 +-4 degrees
// to the line A-Pg at every age for both sexes, whatever another sample's interincisal
// angle would close the triangle at.
TEST(ShippedNorms, TheUpperIncisorToAPgIsRickettsAtEveryAge)
{
    TShipped s;
    for (const QString& sex : kSexes) {
        SCOPED_TRACE(sex.toStdString());
        for (int age = 7; age <= 16; ++age)
            EXPECT_DOUBLE_EQ(s.Mean("ILs/MML", sex, age), 28) << age;
        EXPECT_DOUBLE_EQ(s.Mean("ILs/MML", sex, 17), 28);
        EXPECT_DOUBLE_EQ(s.Mean("ILs/MML", sex, 0, true), 28);
        EXPECT_DOUBLE_EQ(s.SD("ILs/MML", sex), 4);
        EXPECT_DOUBLE_EQ(s.Mean("ILi/MML", sex, 0, true), 22);
    }
}

TEST(ShippedNorms, AnglesBetweenLinesCloseAtEveryAge)
{
    TShipped s;
    std::vector<double> ages;
    for (double a = 7; a <= 18; a += 0.25)
        ages.push_back(a);
    ages.push_back(31);
    for (const QString& sex : kSexes)
        for (double age : ages) {
            SCOPED_TRACE(sex.toStdString() + " " + std::to_string(age));
            const auto m = [&](const char* id) { return s.Mean(id, sex, age); };
            // Triangles of the lines through nasion.
            EXPECT_NEAR(m("ss-n-sm"), m("s-n-ss") - m("s-n-sm"), 1e-9);
            EXPECT_NEAR(m("ss-n-pg"), m("s-n-ss") - m("s-n-pg"), 1e-9);
            // The triangles of NSL, NL and ML, and of NSL, N-Pg and ML.
            EXPECT_NEAR(m("NL/ML"), m("NSL/ML") - m("NSL/NL"), 1e-9);
            EXPECT_NEAR(m("Taper"), 180 - m("s-n-pg") - m("NSL/ML"), 1e-9);
            // The incisor axes with the two jaw lines, all from one sample, in children;
            // its adults' own interincisal mean lies 2 degrees short of the quadrilateral
            // (their 19-year rows miss it by 4 to 5).
            const double quadrilateral = 360 - m("ILs/NL") - m("ILi/ML") - m("NL/ML");
            if (age <= 16)
                EXPECT_NEAR(m("ILs/ILi"), quadrilateral, 1e-9);
            else
                EXPECT_LE(std::abs(m("ILs/ILi") - quadrilateral) / s.SD("ILs/ILi", sex), 0.3);
            // The functional occlusal line lies between the upper and the lower one.
            EXPECT_LE(m("NSL/OLf"), m("NSL/NL") + m("OLs/NL"));
            EXPECT_GE(m("NSL/OLf"), m("NSL/ML") - m("OLi/ML"));
            // Sella's angles to the two mandibular points: pogonion lies ahead of B point.
            EXPECT_GT(m("s-n-pg"), m("s-n-sm"));
        }
}

TEST(ShippedNorms, TheGrowthTablesMoveAsTheNormsDo)
{
    TShipped s;
    const IXMLSimulationConstantsPtr& sc = s.defs.sc;
    for (const QString& sex : kSexes) {
        SCOPED_TRACE(sex.toStdString());
        // The maxilla's rotation from 7 years to adulthood of an average grower is the
        // change of NSL/NL the norms show; the others rotate a degree less or more.
        const double course = s.Mean("NSL/NL", sex, 0, true) - s.Mean("NSL/NL", sex, 7);
        EXPECT_NEAR(sc->TableValue("MaxRotChange", sex, "", "Neutral"), course, 0.05);
        EXPECT_NEAR(sc->TableValue("MaxRotChange", sex, "", "Horizontal"), course - 1, 0.05);
        EXPECT_NEAR(sc->TableValue("MaxRotChange", sex, "", "Vertical"), course + 1, 0.05);
        // The incisors' targets to A-Pg of an average grower are the adult norms, 2 degrees
        // more proclined in horizontal and more upright in vertical growers.
        for (const char* id : {"UpIncMml", "LoIncMml"}) {
            const double norm = s.Mean(QLatin1String(id) == "UpIncMml" ? "ILs/MML" : "ILi/MML", sex, 0, true);
            EXPECT_NEAR(sc->TableValue(id, sex, "", "Neutral"), norm, 0.05) << id;
            EXPECT_NEAR(sc->TableValue(id, sex, "", "Horizontal"), norm + 2, 0.05) << id;
            EXPECT_NEAR(sc->TableValue(id, sex, "", "Vertical"), norm - 2, 0.05) << id;
        }
        EXPECT_DOUBLE_EQ(sc->TableValue("UpIncMml", sex, "", "Horizontal"), 30);
        EXPECT_DOUBLE_EQ(sc->TableValue("UpIncMml", sex, "", "Neutral"), 28);
        EXPECT_DOUBLE_EQ(sc->TableValue("UpIncMml", sex, "", "Vertical"), 26);
    }
}
