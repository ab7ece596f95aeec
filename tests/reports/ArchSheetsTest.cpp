// The arch sheets read back from the PDF: the legend rows of stages and their
// simulations, the captions, the arches summary grid and the placement of the
// superimposed arches.

#include "PatientSheetsFixture.h"

#include <QLocale>

namespace {

using ArchSheets = PatientSheetsTest;

} // namespace

TEST_F(ArchSheets, LegendGivesEachShownStageARowAndItsSimulationsTheNext)
{
    Simulation(2)->SetVisible(false);
    struct Case {
        QString view;
        std::function<void(double)> print;
    };
    const Case cases[] = {
        {"UpperArch", [&](double e) { sheet.PrintUpperArch(e, nullptr); }},
        {"LowerArch", [&](double e) { sheet.PrintLowerArch(e, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view.toStdString());
        const auto words = Print(c.view, [&] { c.print(12.5); });
        EXPECT_EQ(PdfInfo(SheetPdf(c.view), "Title"), "Kalvo5 - " + c.view);
        EXPECT_EQ(RowText(words, 1), "S33 - Ole Hansen");
        EXPECT_EQ(RowText(words, 3), "Enlargement: 12.5% Stage 1 (MA) - 01-07-2010 SkelAge 11:0");
        // The simulation dates from its stage: 24 months of 30.4375 days later.
        EXPECT_EQ(RowText(words, 4), "Sim 1 (Ortho) - 30-06-2012");
        // An undated stage prints no date, and an adult no skeletal age.
        EXPECT_EQ(RowText(words, 5), "Stage 2 (TP)");
        // The date ends before the skeletal age begins.
        EXPECT_LT(WordOf(words, "01-07-2010").xMax, WordOf(words, "SkelAge").xMin);
    }
    // A stage without the arch set keeps its row but prints nothing in it. With no
    // landmark in the arch sets left there is no sheet at all.
    Stage(1)->RemoveChild(Stage(1)->LowerArch());
    EXPECT_EQ(sheet.RunSheet("LowerArch", "LowerArch", [&] { sheet.PrintLowerArch(0, nullptr); }),
              TSheetOutcome::Empty);
    EXPECT_EQ(sheet.SkippedMessage(), "no shown data set has landmarks of the LowerArch analysis");
    Stage(2)->LowerArch()->SetCalculatedXY("L1", 0, 0);
    const auto words = Print("LowerArch", [&] { sheet.PrintLowerArch(0, nullptr); });
    EXPECT_EQ(RowText(words, 3), "Enlargement: 0%");
    EXPECT_EQ(RowText(words, 4), "Stage 2 (TP)");
    EXPECT_TRUE(FindAll(words, "Sim").empty());
}

TEST_F(ArchSheets, TwoSuperimpositionsAreCaptionedUnderTheLegend)
{
    const auto words = Print("UpperArch", [&] { sheet.PrintUpperLowerArch(0); });
    EXPECT_EQ(RowText(words, 7), "Overlay at Model Incisor Overlay at Cephalometric Incisor");
    EXPECT_NEAR(WordOf(words, "Overlay").xMin, 0.16 * kPageW, 1.0);
    EXPECT_NEAR(FindAll(words, "Overlay").back().xMin, 0.60 * kPageW, 1.0);
    // The legend: stage 1, its two simulations, stage 2.
    EXPECT_EQ(RowText(words, 6), "Stage 2 (TP)");
}

TEST_F(ArchSheets, PortraitSheetShowsTheCurrentStageWithTheSystemDateAndTheSummary)
{
    sheets.patient->Stages()->SetCurrent(Stage(1));
    const auto words = Print("Upper/Lower Arch - Portrait", [&] { sheet.PrintUpperLowerArchPortrait(0, nullptr); });
    const QString date = QLocale::system().toString(QDate(2010, 7, 1), QLocale::ShortFormat);
    EXPECT_EQ(RowText(words, 3), "Enlargement: 0% Stage 1 (MA) - " + date + " SkelAge 11:0");
    EXPECT_EQ(RowText(words, 24), "Arches Summary Lower arch Upper arch");
    // The lower arch's widths in its own ids, the upper arch's in its: each set's other id is not asked for.
    const QString text = PdfText(SheetPdf("Upper/Lower Arch - Portrait"));
    for (const char* shown : {"66.6", "33.3", "44.4", "11.1", "77.7"})
        EXPECT_TRUE(text.contains(shown)) << shown;
    for (const char* hidden : {"88.8", "99.9"})
        EXPECT_FALSE(text.contains(hidden)) << hidden;
}

TEST_F(ArchSheets, PortraitSheetWithoutCurrentStageWritesNoFile)
{
    sheets.patient->Stages()->SetCurrent(nullptr);
    // Left out with its reason, not reported printed.
    EXPECT_EQ(sheet.RunSheet("Upper/Lower Arch - Portrait", "Upper/Lower Arch - Portrait",
                             [&] { sheet.PrintUpperLowerArchPortrait(0, nullptr); }),
              TSheetOutcome::Empty);
    EXPECT_EQ(sheet.SkippedMessage(), "there is no current stage");
    EXPECT_FALSE(QFileInfo::exists(SheetPdf("Upper/Lower Arch - Portrait")));
}

TEST_F(ArchSheets, SummaryRowsStandAtTheirStepsAndRowTwelveStaysEmpty)
{
    const int py = 2000, fieldHeight = 100;
    const auto words = Print("Summary", [&] {
        sheet.BeginPrintingPortrait("Summary", false);
        sheet.PrintArchesMorphologicalSummary(Stage(1)->UpperArch()->GetVariables(),
                                              Stage(1)->LowerArch()->GetVariables(), nullptr, 500, 2000, 3500, py, 1,
                                              1200, fieldHeight, true);
    });
    // Device pixels of the 600 dpi job to points; each row's text line is 10 pixels below its top.
    const auto top = [](int px) { return (px + 10) * 72.0 / 600; };
    struct Case {
        QString value;
        int row;
    };
    for (const Case& c : {Case{"44.4", 0}, Case{"55.5", 13}, Case{"66.6", 14}, Case{"77.7", 19}, Case{"11.1", 0},
                          Case{"22.2", 13}, Case{"33.3", 14}}) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_NEAR(WordOf(words, c.value).yMin, top(py + c.row * fieldHeight), 2.0);
    }
    for (const TWord& w : words) {
        EXPECT_GT(std::abs(w.yMin - top(py + 12 * fieldHeight)), 2.0) << w.text.toStdString();
        EXPECT_GT(w.yMin, top(py) - 2.0) << w.text.toStdString();
    }
    // The lower arch's columns on the left, the upper arch's on the right.
    EXPECT_LT(WordOf(words, "44.4").xMax, WordOf(words, "11.1").xMin);
}

TEST_F(ArchSheets, SuperimpositionMirrorsTheUpperArchAboutTheLowerOrigin)
{
    sheet.ScaleX = sheet.ScaleY = 0.5;
    for (double e : {0.0, 20.0}) {
        SCOPED_TRACE(e);
        const double f = 1 + e / 100;
        const TAffineTransformation upper = sheet.ArchTransformation(e, -1, -1, 10500, 7700);
        const TAffineTransformation lower = sheet.ArchTransformation(e, 1, -1, 10500, 8000);
        double x0, y0, x, y;
        upper.Map(0, 0, x0, y0);
        upper.Map(1000, 0, x, y);
        // 10 f mm are 1000 f world units, at 0.5 pixels a unit.
        EXPECT_NEAR(x - x0, -1000 * f * 0.5, 1e-3);
        EXPECT_NEAR(y - y0, 0, 1e-3);
        EXPECT_NEAR(x0, 10500 * 0.5, 1e-3);
        EXPECT_NEAR(y0, 7700 * 0.5, 1e-3);
        lower.Map(0, 0, x0, y0);
        lower.Map(1000, 0, x, y);
        EXPECT_NEAR(x - x0, 1000 * f * 0.5, 1e-3);
        EXPECT_NEAR(y0, 8000 * 0.5, 1e-3);
        // World y runs up the page.
        lower.Map(0, 1000, x, y);
        EXPECT_LT(y, y0);
    }
}

// The topmost inked pixel row of the page's upper half that lies outside every word's
// box (the texts) and below the header, in points: the arch's top.
static double InkTopOutsideWords(const QImage& page, const std::vector<TWord>& words)
{
    const auto inWord = [&](int x, int y) {
        for (const TWord& w : words)
            if (x >= Px(w.xMin) - 3 && x <= Px(w.xMax) + 3 && y >= Px(w.yMin) - 3 && y <= Px(w.yMax) + 3)
                return true;
        return false;
    };
    for (int y = Px(0.04 * kPageH); y < Px(0.5 * kPageH); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 200 && !inWord(x, y))
                return y * 72.0 / 254;
    return 0;
}

TEST_F(ArchSheets, ALongLegendMovesTheSingleArchDownClearOfItsTexts)
{
    RegisterViewClasses();
    TXMLRegimens regimens(SheetsData(QString()));
    regimens.SetBaseRegimen("Complete");
    sheet.Regimens = &regimens;
    // One straight arch line 6 mm above the origin, 40 mm wide.
    for (const IXMLPointDataPtr& arch : {Stage(1)->UpperArch(), Stage(1)->LowerArch()}) {
        arch->GetCalculatedPointSafe("a1")->SetXY(-2000, 600);
        arch->GetCalculatedPointSafe("a2")->SetXY(2000, 600);
    }
    struct Case {
        QString view;
        bool secondSimulation;
        int lastRow;
        std::function<void()> print;
    };
    // Stage 1 and its simulations, stage 2: rows 3 to 5, or to 6 with the second simulation.
    const Case cases[] = {
        {"UpperArch", false, 5, [&] { sheet.PrintUpperArch(0, nullptr); }},
        {"UpperArch", true, 6, [&] { sheet.PrintUpperArch(0, nullptr); }},
        {"LowerArch", true, 6, [&] { sheet.PrintLowerArch(0, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view.toStdString() + " " + std::to_string(c.lastRow));
        Simulation(2)->SetVisible(c.secondSimulation);
        QFile::remove(SheetPdf(c.view));
        const auto words = Print(c.view, c.print);
        double legendBottom = 0;
        for (const TWord& w : words)
            if (RowOf(w, kPortrait) == c.lastRow)
                legendBottom = std::max(legendBottom, w.yMax);
        ASSERT_GT(legendBottom, 0);
        const double top = InkTopOutsideWords(PdfPage(SheetPdf(c.view), dir.filePath("arch")), words);
        EXPECT_GT(top, legendBottom);
        // A short legend keeps the arch's line where the sheet has it: 6 mm above 40 mm.
        if (c.lastRow == 5) {
            EXPECT_NEAR(top, 34 * 72 / 25.4, 2.0);
        }
    }
}
