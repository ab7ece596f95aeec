// The structured variables sheet read back from the PDF: the legend of stages
// followed by their simulations with dates and ages, and the summaries of the
// data sets interleaved in every cell.

#include "PatientSheetsFixture.h"
#include "SimulationIntf.h"
#include "Variable.h"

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

TEST_F(StructuredVariablesSheet, ValueMeanAndDeviationKeepABlankBetweenThem)
{
    Simulation(2)->SetVisible(false);
    const IXMLVariablePtr v = Stage(1)->Lateral()->GetVariables()->GetVariable("n-s-ar");
    struct Case {
        QString value, mean, deviation;
    };
    // The widest numbers a cell holds: three integer digits, and a deviation of two.
    for (const Case& c : {Case{"123.1", "123.0", "0.1"}, Case{"188.8", "177.7", "-10.5"}}) {
        SCOPED_TRACE(c.value.toStdString());
        v->SetVarValue(c.value);
        v->SetMean(c.mean);
        v->SetDeviation(c.deviation);
        const auto words = Print("StructuredVariables", [&] { sheet.PrintStructuredVariables("Lateral", defs); });
        const TWord value = WordOf(words, c.value), mean = WordOf(words, c.mean),
                    deviation = WordOf(words, c.deviation);
        // At least a millimetre of white between them, in one row.
        EXPECT_GT(mean.xMin - value.xMax, 72 / 25.4);
        EXPECT_GT(deviation.xMin - mean.xMax, 72 / 25.4);
        EXPECT_NEAR(mean.yMin, value.yMin, 0.5);
        // The deviation ends before the next column's names begin.
        EXPECT_LT(deviation.xMax, 0.7 * kPageW);
    }
}

TEST_F(StructuredVariablesSheet, RowsThatWouldReachTheLogoGoOnTheNextPageUnderTheLegend)
{
    sheet.LoadLogo(QStringLiteral(KALVO_SYSTEM_DIR "/KalvoLogo.bmp"));
    // Four data sets; stage 1 has a value in the grid's first and last rows.
    const IXMLVariablePtr last = Stage(1)->Lateral()->GetVariables()->AddVariable("NSL/ML");
    last->SetVarValue("77.7");
    const QString pdf = SheetPdf("StructuredVariables");
    struct Case {
        bool secondSimulation;
        size_t pages;
    };
    // Three data sets fit on one page, four need a second one.
    for (const Case& c : {Case{false, 1}, Case{true, 2}}) {
        SCOPED_TRACE(c.pages);
        Simulation(2)->SetVisible(c.secondSimulation);
        Print("StructuredVariables", [&] { sheet.PrintStructuredVariables("Lateral", defs); });
        const auto pages = PdfWordsByPage(pdf);
        ASSERT_EQ(pages.size(), c.pages);
        const double logoTop = kPageH - 8 * 72 / 25.4 - 0.5;
        for (const auto& page : pages) {
            // Each page names the patient and the data sets.
            EXPECT_EQ(RowText(page, 1), "S33 - Ole Hansen");
            EXPECT_EQ(RowText(page, 3), "Stage 1 (MA) - 01-07-2010 ChroAge 10:6 DentAge 10:6 SkelAge 11:0");
            for (const TWord& w : page)
                EXPECT_LT(w.yMax, logoTop) << w.text.toStdString();
        }
        EXPECT_EQ(FindAll(pages.front(), "123.1").size(), 1u);
        const auto lastValue = FindAll(pages.back(), "77.7");
        ASSERT_EQ(lastValue.size(), 1u);
        // Alone on its page, the last row stands where the first one does.
        if (c.pages > 1) {
            EXPECT_NEAR(lastValue.front().yMin, WordOf(pages.front(), "123.1").yMin, 0.5);
        }
    }
}
