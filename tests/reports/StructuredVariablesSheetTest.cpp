// The structured variables sheet read back from the PDF: the legend of stages
// followed by their simulations with dates and ages, and the summaries of the
// data sets interleaved in every cell.

#include "PatientSheetsFixture.h"
#include "SimulationIntf.h"

namespace {

using StructuredVariablesSheet = PatientSheetsTest;

// The word that begins with a value: a value of three integer digits meets its
// mean in the row, and the two read back as one word.
TWord ValueWord(const std::vector<TWord>& words, const QString& value)
{
    for (const TWord& w : words)
        if (w.text.startsWith(value))
            return w;
    ADD_FAILURE() << "no value " << value.toStdString();
    return {value, -1000, -1000, -1000, -1000};
}

int ValueCount(const std::vector<TWord>& words, const QString& value)
{
    return int(std::count_if(words.begin(), words.end(), [&](const TWord& w) { return w.text.startsWith(value); }));
}

} // namespace

TEST_F(StructuredVariablesSheet, StagesAndTheirSimulationsStandUnderEachOtherInEveryCell)
{
    Simulation(2)->SetVisible(false);
    const auto words = Print("StructuredVariables", [&] { sheet.PrintStructuredVariables("Lateral", defs); });
    EXPECT_EQ(PdfInfo(SheetPdf("StructuredVariables"), "Title"), "Kalvo5 - StructuredVariables");
    // Stage 1, its simulation, then stage 2: each in its own legend row.
    EXPECT_EQ(RowText(words, 3), "Stage 1 (MA) - 01-07-2010 ChroAge 10:6 DentAge 10:6 SkelAge 11:0");
    EXPECT_EQ(RowText(words, 4), "Sim 1 (Ortho) - 30-06-2012 ChroAge 12:6 DentAge 12:6 SkelAge 13");
    EXPECT_EQ(RowText(words, 5), "Stage 2 (TP)");
    // Spacing 3: the three values of the cell 0.85 field heights apart, in the legend's order.
    const double slot = std::nearbyint(0.85 * std::floor(kPageH * 600 / 72 / 55)) * 72 / 600;
    const TWord first = ValueWord(words, "123.1"), second = ValueWord(words, "123.2"),
                third = ValueWord(words, "123.3");
    EXPECT_NEAR(second.yMin - first.yMin, slot, 0.5);
    EXPECT_NEAR(third.yMin - second.yMin, slot, 0.5);
    EXPECT_NEAR(first.xMin, second.xMin, 0.5);
    EXPECT_NEAR(first.yMin, 0.15 * kPageH + 10 * 72.0 / 600, 1.5);
    // Names and units come with the first summary only.
    EXPECT_EQ(FindAll(words, "n-s-ar").size(), 1u);
    // The next cell of the column starts below all three.
    EXPECT_EQ(ValueCount(words, "123.4"), 0);
}

TEST_F(StructuredVariablesSheet, AgesOfAdultsAndUndatedStages)
{
    // Simulation 2 now starts from stage 2: undated and skeletally adult.
    Simulation(2)->GetReference1Node()->SetText("2");
    const auto words = Print("StructuredVariables", [&] { sheet.PrintStructuredVariables("Lateral", defs); });
    struct Case {
        int row;
        QString text;
    };
    for (const Case& c : {Case{5, "Stage 2 (TP)"}, Case{6, "Sim 2 (Surgical) SkelAge Adult"}}) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(RowText(words, c.row), c.text);
    }
    const QString text = PdfText(SheetPdf("StructuredVariables"));
    EXPECT_FALSE(text.contains("1899"));
    EXPECT_FALSE(text.contains("1900"));
}

TEST_F(StructuredVariablesSheet, HiddenStageTakesItsSimulationsAlong)
{
    Stage(1)->SetVisible(false);
    const auto words = Print("StructuredVariables", [&] { sheet.PrintStructuredVariables("Lateral", defs); });
    EXPECT_EQ(RowText(words, 3), "Stage 2 (TP)");
    EXPECT_TRUE(FindAll(words, "Sim").empty());
    // Three data sets still count in the spacing, but only stage 2's summary prints.
    EXPECT_EQ(ValueCount(words, "123.3"), 1);
    EXPECT_EQ(ValueCount(words, "123.2"), 0);
}
