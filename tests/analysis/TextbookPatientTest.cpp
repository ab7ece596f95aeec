// The shipped variable set on a fully digitized adult with textbook-normal landmarks
// (tests/data/patients/Textbook.k4xd, written by make-textbook.py beside it): every
// landmark of the base regimen is digitized, a recomputation gives every shipped
// variable a value, and every variable with a norm sits within one standard deviation
// of it.
#include "PatientDocFixture.h"
#include "Regimen.h"
#include "ShippedDefinitions.h"
#include "Variable.h"
#include "VariableDefinition.h"

#include <gtest/gtest.h>
#include <cmath>

namespace {

const QString kSystem = QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/");

// Where the digitized landmarks of each point sequence live: the set of the view and,
// for the photo sequences, its photo landmarks under the prefix "photo.".
const struct {
    const char* sequence;
    const char* view;
} kSequences[] = {{"Lateral", "Lateral"},     {"photo.Lateral", "Lateral"}, {"Frontal", "Frontal"},
                  {"photo.Frontal", "Frontal"}, {"UpperArch", "UpperArch"},   {"LowerArch", "LowerArch"},
                  {"Articulator", "Articulator"}};

struct TTextbookPatient {
    TPatientDoc p{QStringLiteral("<Patient/>")};
    TShippedDefinitions shipped;
    const IXMLVariableDefsSetPtr& standard = shipped.vdefs;
    QStringList messages;
    TTextbookPatient()
    {
        p.Load(QStringLiteral(KALVO_TEST_DATA "/patients/Textbook.k4xd"));
        p.patient->UpdateAll(standard, shipped.sc, shipped.pss, messages);
    }
    IXMLPointDataPtr Set(const QString& view) const { return p.Stage(0)->GetAnalysis(view); }
};

// Every definition of the view's shipped definitions, in file order.
std::vector<IXMLVariableDefPtr> Definitions(const IXMLVariableDefsSetPtr& set, const QString& view)
{
    std::vector<IXMLVariableDefPtr> all;
    const IXMLVariableDefsPtr defs = set->GetVariableDefs(view);
    for (auto g = defs ? defs->GetFirst() : nullptr; g; g = defs->GetNext(g))
        for (auto d = g->GetFirst(); d; d = g->GetNext(d))
            all.push_back(d);
    return all;
}

} // namespace

TEST(TextbookPatient, EveryLandmarkOfTheBaseRegimenIsDigitized)
{
    TTextbookPatient t;
    TXMLRegimens regimens(kSystem);
    const IXMLRegimenPtr complete = regimens.GetRegimen("Complete");
    ASSERT_TRUE(complete);
    int checked = 0;
    for (const auto& s : kSequences) {
        const IXMLPointSequencePtr seq = complete->GetPointSequence(s.sequence);
        ASSERT_TRUE(seq) << s.sequence;
        const IXMLPointDataPtr set = t.Set(s.view);
        ASSERT_TRUE(set) << s.view;
        for (auto g = seq->GetFirstGroup(); g; g = seq->GetNextGroup(g))
            for (auto pt = g->GetFirst(); pt; pt = g->GetNext(pt), ++checked) {
                const QString id = pt->GetIdentifier();
                // Digitized, not calculated: the landmark is in the set's own groups.
                const bool photo = id.startsWith("photo.");
                const IXMLPointsPtr group = photo ? set->PhotoPoints() : set->Points();
                const IXMLPointPtr point = group ? group->GetPoint(photo ? id.mid(6) : id) : nullptr;
                EXPECT_TRUE(point && point->GetExists()) << s.sequence << ": " << id.toStdString();
            }
    }
    EXPECT_GT(checked, 250);
}

TEST(TextbookPatient, EveryShippedVariableGetsAValue)
{
    TTextbookPatient t;
    ASSERT_TRUE(t.standard);
    EXPECT_TRUE(t.messages.isEmpty()) << t.messages.join("\n").toStdString();
    int checked = 0;
    for (const QString& view : AnalysisNames()) {
        const IXMLPointDataPtr set = t.Set(view);
        ASSERT_TRUE(set) << view.toStdString();
        for (const IXMLVariableDefPtr& d : Definitions(t.standard, view)) {
            ++checked;
            const IXMLVariablePtr v = set->GetVariables()->GetVariable(d->GetIdentifier());
            EXPECT_TRUE(v && !v->GetVarValue().isEmpty() && std::isfinite(v->GetRealValue()))
                << view.toStdString() << ": " << d->GetIdentifier().toStdString();
        }
    }
    EXPECT_GT(checked, 150);
}

TEST(TextbookPatient, VariablesWithANormSitWithinOneDeviationOfIt)
{
    // Angles and lengths alike: the lateral tracing is at true size, as the linear norms
    // are; the models are life size, as the tooth widths are.
    const struct {
        const char* view;
        int normed; // how many of the view's definitions carry a norm
    } kViews[] = {{"Lateral", 37}, {"Frontal", 10}, {"UpperArch", 16}, {"LowerArch", 23}, {"Articulator", 1}};
    TTextbookPatient t;
    for (const auto& view : kViews) {
        const IXMLPointDataPtr set = t.Set(view.view);
        ASSERT_TRUE(set) << view.view;
        int normed = 0;
        for (const IXMLVariableDefPtr& d : Definitions(t.standard, view.view)) {
            const IXMLVariablePtr v = set->GetVariables()->GetVariable(d->GetIdentifier());
            if (!v || v->GetDeviation().isEmpty())
                continue; // no norm (9999)
            ++normed;
            EXPECT_LE(std::abs(v->GetRealDeviation()), 1.0)
                << view.view << ": " << d->GetIdentifier().toStdString() << " = " << v->GetVarValue().toStdString()
                << ", norm " << v->GetMean().toStdString() << ", " << v->GetDeviation().toStdString() << " deviations";
        }
        EXPECT_EQ(normed, view.normed) << view.view;
    }
}
