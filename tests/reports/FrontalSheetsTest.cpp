// The frontal sheets, and what every tracing sheet does with an undated stage,
// an adult or unknown skeletal age and a reference that names no stage.

#include "SheetsFixture.h"

#include "CDS.h"
#include "Date.h"
#include "SimulationIntf.h"
#include "Simulations.h"
#include "Stage.h"

#include <QDate>

// Loads one patient for all tests below, which then change its stages and simulations in place
// before printing.
class TracingSheets : public SheetsTest {
protected:
    TracingSheets() { Load("LateralText.k4xd"); }
    // Counts from 0, so Stage(0) is the legend's "Stage 1". The index is not checked against the
    // list.
    IXMLStagePtr Stage(int i) const { return data.patient->Stages()->ChildrenAs<IXMLStage>()[i]; }
    IXMLSimulationPtr Sim(int i) const { return data.patient->Simulations()->ChildrenAs<IXMLSimulation>()[i]; }
    // Hides Stage(1) and every simulation; the first stage is left alone only while the loaded
    // file has two stages.
    void ShowOnlyFirstStage()
    {
        Stage(1)->SetVisible(false);
        for (const IXMLSimulationPtr& s : data.patient->Simulations()->ChildrenAs<IXMLSimulation>())
            s->SetVisible(false);
    }
    // Every sheet of this unit and the lateral ones, each with its job name and page.
    struct TSheet {
        // The name only labels failures, while job is the name the sheet is printed under. Two
        // sheets can share a job, as "Lateral" and "Lateral portrait" do, and then also share a
        // PDF path.
        QString name, job;
        std::function<void()> print;
        QSizeF page;
    };
    // The print functions hold references, not copies, so they print the patient as it stands when
    // they are called, including changes made after this list was built.
    std::vector<TSheet> Sheets()
    {
        return {{"Lateral", "Lateral", [&] { printer.PrintLateral(0); }, kLandscape},
                {"Lateral portrait", "Lateral", [&] { printer.PrintLateralPortrait(0, defs, false); }, kPortrait},
                {"Lateral 2", "Lateral 2", [&] { printer.PrintLateral2(0); }, kLandscape},
                {"Lateral 3", "Lateral 2", [&] { printer.PrintLateral3(0); }, kLandscape},
                {"Frontal", "Frontal", [&] { printer.PrintFrontal(0); }, kLandscape},
                {"Frontal portrait", "Frontal", [&] { printer.PrintFrontalPortrait(0, defs); }, kPortrait}};
    }
};

TEST_F(TracingSheets, FrontalOriginsAndEnlargement)
{
    ShowOnlyFirstStage();
    struct Case {
        bool portrait;
        double enlargement;
        // Left 1100, top 400 and width 100 mean a line of 10 mm that starts 110 mm from the left
        // and 40 mm from the top. At 10 % it grows to 110 units, while its start stays in place.
        QRect line; // 0.1 mm
    };
    for (const Case c : {Case{false, 0, QRect(1100, 400, 100, 1)}, Case{false, 10, QRect(1100, 400, 110, 1)},
                         Case{true, 0, QRect(1200, 1400, 100, 1)}}) {
        const QImage page = Page("Frontal", [&] {
            if (c.portrait)
                printer.PrintFrontalPortrait(c.enlargement, defs);
            else
                printer.PrintFrontal(c.enlargement);
        });
        // The search stops 4 mm around the expected line, so ink of the same colour elsewhere on
        // the page cannot widen the box.
        const QRect ruler = BoxOf(PixelsOf(page, kMA, c.line.adjusted(-40, -40, 40, 40)));
        // The allowed 4 units are less than the 10 that the enlargement adds, so a ruler that was
        // not enlarged would fail.
        EXPECT_NEAR(ruler.left(), c.line.left(), 4) << c.portrait << " " << c.enlargement;
        EXPECT_NEAR(ruler.right(), c.line.right(), 4) << c.portrait << " " << c.enlargement;
        EXPECT_NEAR(ruler.center().y(), c.line.top(), 3) << c.portrait << " " << c.enlargement;
    }
}

TEST_F(TracingSheets, FrontalLegendGivesEachSimulationItsOwnDate)
{
    const auto words = Words("Frontal", [&] { printer.PrintFrontal(0); });
    // Simulation dates are counted in days from the stage, not in calendar years: because of 29
    // February 2020, 365 days lead to 31-05-2020 and 730 to 31-05-2021.
    const QDate stage1(2019, 6, 1);
    EXPECT_EQ(RowText(words, 3, kLandscape, 0.3), "Stage 1 (MA) - 01-06-2019 SkelAge 9:3");
    EXPECT_EQ(RowText(words, 4, kLandscape, 0.3),
              "Sim 1 (Ortho) - " + stage1.addDays(730).toString("dd-MM-yyyy"));
    EXPECT_EQ(RowText(words, 5, kLandscape, 0.3),
              "Sim 2 (Growth) - " + stage1.addDays(365).toString("dd-MM-yyyy"));
    EXPECT_EQ(RowText(words, 6, kLandscape, 0.3), "Stage 2 (TP) - 01-06-2021");
    EXPECT_TRUE(HasWordAt(words, "Sim", 4, 0.32, kLandscape));
    EXPECT_EQ(RowText(words, 3, kLandscape, 0.1, 0.3), "Enlargement: 0%");
    // A simulation without a reference stage has no legend line.
    Sim(1)->GetReference1Node()->SetText("None");
    const auto none = Words("Frontal", [&] { printer.PrintFrontal(0); });
    // The rows close up: Stage 2 moves from row 6 to row 5, into the place of the dropped
    // simulation.
    EXPECT_EQ(RowText(none, 5, kLandscape, 0.3), "Stage 2 (TP) - 01-06-2021");
}

TEST_F(TracingSheets, FrontalPortraitSummaryRows)
{
    ShowOnlyFirstStage();
    const auto words = Words("Frontal", [&] { printer.PrintFrontalPortrait(0, defs); });
    EXPECT_TRUE(HasWordAt(words, "Morphological", 34, 0.042, kPortrait));
    EXPECT_TRUE(HasWordAt(words, "ChronologicalAge", 4, 0.53, kPortrait));
    const auto first = FindWord(words, "spf-SAL"), fourth = FindWord(words, "msifm-SAL"),
               last = FindWord(words, "miifm-MMLf");
    ASSERT_TRUE(first && fourth && last);
    // Rows of H / 55 device pixels at 600 dpi, in points.
    const double rowHeight = std::floor(7016 / 55.0) * 72 / 600;
    // The fourth variable stands four rows below the first, not three, because row 3 is a blank
    // separator; the loop below checks that no word stands there in the left 30 % of the page.
    EXPECT_NEAR(fourth->yMin - first->yMin, 4 * rowHeight, 0.5);
    EXPECT_NEAR(last->yMin - first->yMin, 7 * rowHeight, 0.5);
    for (const TWord& w : words)
        if (w.xMin < 0.3 * kPortrait.width()) {
            EXPECT_FALSE(std::abs(w.yMin - first->yMin - 3 * rowHeight) < 2) << w.text.toStdString();
        }
}

TEST_F(TracingSheets, UndatedStageGivesItsSimulationsNoDate)
{
    Stage(0)->Date()->SetText("");
    for (const TSheet& s : Sheets()) {
        const auto words = Words(s.job, s.print);
        // No date at all: neither the stage's nor one counted from "no date" (near 1900).
        static const QRegularExpression date("^\\d\\d-\\d\\d-\\d{4}$");
        // Dates ending in -2021 are let through because the second stage keeps its own date,
        // 01-06-2021.
        for (const TWord& w : words)
            EXPECT_FALSE(date.match(w.text).hasMatch() && !w.text.endsWith("-2021"))
                << s.name.toStdString() << ": " << w.text.toStdString();
    }
    const auto words = Words("Lateral", [&] { printer.PrintLateral(0); });
    EXPECT_EQ(RowText(words, 4, kLandscape, 0.3, 0.45), "Sim 1 (Ortho)");
}

TEST_F(TracingSheets, SkeletalAgeOnlyAboveZeroDays)
{
    struct Case {
        QString age;
        int count;
    };
    // Only "9:3" gives an age above zero days; a word, an empty text and "0" must all drop the
    // label as well as the value.
    for (const Case& c : {Case{"9:3", 1}, Case{"Adult", 0}, Case{"", 0}, Case{"0", 0}}) {
        Stage(0)->CDS()->GetSkeletalAge()->SetText(c.age);
        for (const TSheet& s : Sheets()) {
            if (s.page == kPortrait)
                continue;
            const auto words = Words(s.job, s.print);
            EXPECT_EQ(CountWord(words, "SkelAge"), c.count) << s.name.toStdString() << " " << c.age.toStdString();
        }
    }
}

TEST_F(TracingSheets, ReferenceThatIsNoNumberEndsTheSheetWithAMessage)
{
    // Unlike "None", which just leaves the simulation out, a text that is neither a number nor
    // "None" has to stop the whole sheet.
    Sim(0)->GetReference1Node()->SetText("first");
    for (const TSheet& s : Sheets()) {
        prompter.ClearRecords();
        // Sheets with a shared job write to the same path, so an older PDF is removed first;
        // otherwise the check for no file below could see a leftover.
        QFile::remove(Pdf(s.job));
        EXPECT_FALSE(printer.PrintSheet(s.job, s.print)) << s.name.toStdString();
        ASSERT_EQ(prompter.Messages.size(), 1u) << s.name.toStdString();
        EXPECT_TRUE(prompter.Messages[0].Text.startsWith(QString("The sheet \"%1\" could not be printed").arg(s.job)))
            << prompter.Messages[0].Text.toStdString();
        EXPECT_FALSE(QFile::exists(Pdf(s.job))) << s.name.toStdString();
        // The printer must be out of its printing state after a failure, since the next sheet in
        // the loop uses the same printer.
        EXPECT_FALSE(printer.Printing());
    }
}

TEST_F(TracingSheets, ColourThatIsNoColourEndsTheSheet)
{
    // The second stage is shown, so each landscape sheet meets this type's colour and must end
    // with exactly one message.
    Stage(1)->SetStageType("BS");
    for (const TSheet& s : Sheets()) {
        if (s.page == kPortrait)
            continue;
        prompter.ClearRecords();
        EXPECT_FALSE(printer.PrintSheet(s.job, s.print)) << s.name.toStdString();
        EXPECT_EQ(prompter.Messages.size(), 1u);
    }
}
