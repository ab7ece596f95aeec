// The lateral sheets on patients of their own: where the tracing lands, the
// legend, the scenario of the first simulation, the changes, the portrait's
// ages and summary, and the bold "Lateral 2".

#include "SheetsFixture.h"

#include "Maindata.h"
#include "SimulationFrames.h"
#include "SimulationIntf.h"
#include "Simulations.h"
#include "Stage.h"

#include <QDate>
#include <QLocale>

namespace {

// Writes a date as the sheets print it, day first with leading zeros, so 1 June 2019 becomes
// "01-06-2019".
QString Dmy(const QDate& d)
{
    return d.toString("dd-MM-yyyy");
}

} // namespace

// Googletest builds a new fixture for each test, so the document is loaded afresh and a test may
// hide stages or edit simulations without affecting the next one.
class LateralSheets : public SheetsTest {
protected:
    LateralSheets() { Load("LateralText.k4xd"); }
    // The index is a position from 0, while the sheets number from 1: Stage(0) prints as "Stage
    // 1". It is not checked here, so the document must hold that many stages. Sim() below works
    // the same way.
    IXMLStagePtr Stage(int i) const { return data.patient->Stages()->ChildrenAs<IXMLStage>()[i]; }
    IXMLSimulationPtr Sim(int i) const { return data.patient->Simulations()->ChildrenAs<IXMLSimulation>()[i]; }
};

TEST_F(LateralSheets, LandscapeLegendScenarioAndChanges)
{
    const auto words = Words("Lateral", [&] { printer.PrintLateral(10); });
    EXPECT_EQ(PdfInfo(Pdf("Lateral"), "Title"), "Kalvo5 - Lateral");
    EXPECT_EQ(RowText(words, 3, kLandscape, 0.1, 0.3), "Enlargement: 10%");
    // The simulation dates are counted in days from this one. Since 2020 has a 29 February, 730
    // days later is 31-05-2021, one day short of two calendar years.
    const QDate stage1(2019, 6, 1);
    struct Case {
        QString text;
        int row;
        double x;
    };
    // A row is counted down the page and x is a fraction of the page width, so one table can cover
    // the legend, the scenario and the changes, whatever the page size in points.
    for (const Case& c : std::vector<Case>{
             // legend: each data set's line and date, simulations under their stage
             {"Stage", 3, 0.31}, {"(MA)", 3, 0.354}, {"-", 3, 0.40}, {Dmy(stage1), 3, 0.406},
             {"SkelAge", 3, 0.46}, {"9:3", 3, 0.51},
             {"Sim", 4, 0.32}, {Dmy(stage1.addDays(730)), 4, 0.406},
             {"Sim", 5, 0.32}, {Dmy(stage1.addDays(365)), 5, 0.406},
             {"Stage", 6, 0.31}, {Dmy(QDate(2021, 6, 1)), 6, 0.406},
             // the first simulation's scenario: "LoSpaceRight" 0 takes no row
             {"Period", 3, 0.58}, {"24", 3, 0.68}, {"LoSpaceLeft", 4, 0.58}, {"1.5", 4, 0.68},
             {"MaxSagInhib", 5, 0.58}, {"20", 5, 0.68}, {"Extractions", 6, 0.58}, {"2up/2lo", 6, 0.68},
             {"Extractions", 7, 0.58}, {"UpLeft4,", 7, 0.68}, {"Description", 8, 0.58}, {"Activator", 9, 0.58},
             // the changes from row 33, under the heading of the stage before; the second
             // simulation has no change value, and so no heading
             {"Change", 33, 0.89}, {"SagRelChange", 34, 0.89}, {"MandMatrRot", 38, 0.89},
             {"Change:", 39, 0.89}, {"SagRelChange", 40, 0.89}}) {
        EXPECT_TRUE(HasWordAt(words, c.text, c.row, c.x, kLandscape)) << c.text.toStdString() << " row " << c.row;
    }
    // The range ends at 0.399 to stop just before the dash that stands at 0.40 between the name
    // and the date.
    EXPECT_EQ(RowText(words, 4, kLandscape, 0.3, 0.399), "Sim 1 (Ortho)");
    EXPECT_EQ(RowText(words, 33, kLandscape, 0.85), "Change from stage 1");
    EXPECT_EQ(RowText(words, 34, kLandscape, 0.85), "SagRelChange 0.5");
    EXPECT_EQ(RowText(words, 35, kLandscape, 0.85), "VertRelChange 0.2");
    EXPECT_EQ(RowText(words, 39, kLandscape, 0.85), "Change: Stage 1 to 2");
    EXPECT_EQ(RowText(words, 41, kLandscape, 0.85), "VertRelChange -0.5");
    // Only a simulation's heading uses "from"; the one between stages reads "Change: Stage 1 to
    // 2". A heading for the second simulation would make this count 2.
    EXPECT_EQ(CountWord(words, "from"), 1);
    // Only the first simulation prints its scenario; the second's "MandSagStim" 3 is not shown.
    EXPECT_EQ(CountWord(words, "MandSagStim"), 0);
    EXPECT_EQ(CountWord(words, "Period"), 1);
}

TEST_F(LateralSheets, ScenarioWithoutExtractionsEndsWithNone)
{
    Sim(0)->GetArchChange()->SetExtractions("None");
    // With "l4" erupted as well, no tooth is listed. The "UpLeft4," row of the test above is gone,
    // and "Description" moves up from row 8 to row 7.
    Sim(0)->GetArchChange()->GetUpperExtractions()->SetTooth("l4", "Erupted");
    const auto words = Words("Lateral", [&] { printer.PrintLateral(0); });
    EXPECT_EQ(RowText(words, 6, kLandscape, 0.55, 0.75), "Extractions None");
    EXPECT_TRUE(HasWordAt(words, "Description", 7, 0.58, kLandscape));
    EXPECT_EQ(RowText(words, 3, kLandscape, 0.1, 0.3), "Enlargement: 0%");
}

TEST_F(LateralSheets, TracingLandsByTheWorldOriginEnlargedAndTurned)
{
    // The ruler is 10 mm from the world origin along +x; the page is read at 0.1 mm a pixel.
    struct Case {
        bool portrait, raw;
        double enlargement, rotation;
        QPoint origin;
        QPoint end;
    };
    int n = 0;
    // At 0.1 mm a pixel the 10 mm ruler is 100 pixels long, from 1100 to 1200. Enlarged by 10% it
    // is 110 pixels and ends at 1210, with its origin unmoved. Turned by 90 it points up the page,
    // from y 400 to 300, as y grows downwards. The raw portrait has its origin 1000 pixels, or 100
    // mm, lower.
    for (const Case c : {Case{false, false, 0, 0, {1100, 400}, {1200, 400}},
                         Case{false, false, 10, 0, {1100, 400}, {1210, 400}},
                         Case{false, false, 0, 90, {1100, 400}, {1100, 300}},
                         Case{true, false, 0, 0, {1100, 400}, {1200, 400}},
                         Case{true, true, 0, 0, {1100, 1400}, {1200, 1400}}}) {
        SCOPED_TRACE(++n);
        // With the second stage and the simulations hidden, their lines cannot widen the box
        // measured below.
        Stage(1)->SetVisible(false);
        for (const IXMLSimulationPtr& s : data.patient->Simulations()->ChildrenAs<IXMLSimulation>())
            s->SetVisible(false);
        // The rotation belongs to the patient and not to the print call, so it is set on every
        // pass. Otherwise the 90 of the third case would still turn the two portrait cases.
        data.patient->Maindata()->SetLateralRotation(c.rotation);
        const QImage page = Page("Lateral", [&] {
            printer.Designation = "Name";
            if (c.portrait)
                printer.PrintLateralPortrait(c.enlargement, defs, c.raw);
            else
                printer.PrintLateral(c.enlargement);
        });
        // In the turned case the end lies above the origin, which gives a rectangle of negative
        // height; normalized() swaps top and bottom.
        const QRect expected = QRect(c.origin, c.end).normalized();
        // The search keeps to 40 pixels around the expected place, which shuts out marks of the
        // same colour elsewhere on the page but still shows a ruler that is somewhat off.
        const QRect ruler = BoxOf(PixelsOf(page, kMA, expected.adjusted(-40, -40, 40, 40)));
        // Four pixels are 0.4 mm, well below the 10 pixels by which the enlarged ruler differs
        // from the plain one.
        EXPECT_NEAR(ruler.left(), expected.left(), 4);
        EXPECT_NEAR(ruler.right(), expected.right(), 4);
        EXPECT_NEAR(ruler.top(), expected.top(), 4);
        EXPECT_NEAR(ruler.bottom(), expected.bottom(), 4);
    }
}

TEST_F(LateralSheets, PortraitAgesSummaryAndScenario)
{
    Stage(1)->SetVisible(false);
    for (const IXMLSimulationPtr& s : data.patient->Simulations()->ChildrenAs<IXMLSimulation>())
        s->SetVisible(false);
    const auto words = Words("Lateral", [&] { printer.PrintLateralPortrait(0, defs, false); });
    for (const auto& [text, row, x] : std::vector<std::tuple<QString, int, double>>{
             {"Stage", 3, 0.33}, {"-", 3, 0.45}, {"ChronologicalAge", 4, 0.53}, {"9:0", 4, 0.65},
             {"DentalAge", 5, 0.53}, {"8:11", 5, 0.65}, {"SkeletalAge", 6, 0.53}, {"9:3", 6, 0.65},
             {"Morphological", 34, 0.102}})
        EXPECT_TRUE(HasWordAt(words, text, row, x, kPortrait)) << text.toStdString();

    // A simulation alone: its scenario at 0.6 and 0.75, the teeth beside "Extractions".
    Stage(0)->SetVisible(false);
    // The same simulation stands in the landscape test, where its description is printed; the
    // portrait sheet leaves that out.
    Sim(0)->SetVisible(true);
    const auto sim = Words("Lateral", [&] { printer.PrintLateralPortrait(0, defs, false); });
    EXPECT_EQ(RowText(sim, 3, kPortrait, 0.3, 0.59), "Sim 1 (Ortho) - 31-05-2021");
    EXPECT_EQ(RowText(sim, 3, kPortrait, 0.59), "Period 24");
    EXPECT_EQ(RowText(sim, 6, kPortrait, 0.59), "Extractions 2up/2lo");
    EXPECT_EQ(RowText(sim, 7, kPortrait, 0.59), "Extractions UpLeft4,");
    EXPECT_EQ(CountWord(sim, "Description"), 0);
}

TEST_F(LateralSheets, SummaryRowsStandInThreeBlocks)
{
    std::vector<TWord> words;
    const int py = 1000, h = 100;
    ASSERT_TRUE(printer.PrintSheet("Summary", [&] {
        printer.BeginPrintingPortrait("Summary", false);
        printer.PrintLateralMorphologicalSummary(Stage(0)->Lateral()->GetVariables(), defs, 100, 2000, 4000, py, 1,
                                                 1500, h, true);
    }));
    words = PdfWords(Pdf("Summary"));
    // 600 dpi: device pixels to points.
    const auto top = [&](const QString& id) {
        const auto w = FindWord(words, id);
        // A missing word gives -1, which the check on the first row turns into a failure before
        // any distance is measured from it.
        return w ? w->yMin * 600 / 72 : -1.0;
    };
    // Distances from row 1 are compared because a word's top is not exactly its row's position.
    // With rows 100 apart, row 3 would follow row 2 at PY + 300; it stands at PY + 400, so an
    // empty row parts the blocks. Row 9 at PY + 1100 shows a second such gap.
    const double row1 = top("n-s-ba");
    ASSERT_GT(row1, 0);
    EXPECT_NEAR(top("NSL/OPT") - row1, 100, 3);  // row 2 at PY + 200
    EXPECT_NEAR(top("s-n-ss") - row1, 300, 3);   // row 3 at PY + 400
    EXPECT_NEAR(top("NL/ML") - row1, 1000, 3);   // row 9 at PY + 1100
}

TEST_F(LateralSheets, Lateral2RowsForTwoStagesAndASimulationOfTheSecond)
{
    Sim(1)->SetVisible(false);
    // Ties the first simulation to stage 2, which the heading "Based on Stage 2" must then name.
    Sim(0)->GetReference1Node()->SetText("2");
    const auto words = Words("Lateral 2", [&] { printer.PrintLateral2(0); });
    EXPECT_EQ(PdfInfo(Pdf("Lateral 2"), "Title"), "Kalvo5 - Lateral 2");
    EXPECT_EQ(RowText(words, 2, kLandscape, 0.1, 0.21), "Stage 1 - MA");
    EXPECT_EQ(RowText(words, 4, kLandscape, 0.1, 0.21), "Stage 2 - TP");
    EXPECT_EQ(RowText(words, 2, kLandscape, 0.21, 0.33), "ChronAge 9:0");
    EXPECT_EQ(RowText(words, 2, kLandscape, 0.33, 0.49), "SkelAge 9:3");
    EXPECT_EQ(RowText(words, 2, kLandscape, 0.49, 0.74), "Sim 1 - Ortho - Based on Stage 2");
    EXPECT_EQ(RowText(words, 2, kLandscape, 0.74), "Differences: Stage to Sim");
    // The range stops short of the values, so the text read back is the label alone, and it must
    // begin at 0.75.
    for (int row = 4; row <= 8; ++row)
        EXPECT_TRUE(HasWordAt(words, RowText(words, row, kLandscape, 0.74, 0.89), row, 0.75, kLandscape)) << row;
    // This sheet writes decimals in the system's locale, so a Danish system gives "0,2", whereas
    // the "Lateral" sheet is expected to use a point everywhere.
    const QString decimal = QLocale::system().decimalPoint();
    EXPECT_EQ(RowText(words, 5, kLandscape, 0.74), "VertRelChange 0" + decimal + "2");
    EXPECT_EQ(RowText(words, 10, kLandscape, 0.74), "Changes: Stage 1 to 2");
    EXPECT_EQ(RowText(words, 12, kLandscape, 0.74), "SagRelChange 1" + decimal + "2");
    EXPECT_EQ(RowText(words, 4, kLandscape, 0.49, 0.74), "Period 24");
    // No logo, no header, no bold; the next sheet starts at the size it had before.
    EXPECT_EQ(CountWord(words, "TEXT"), 0);
    // The same printer goes on to another sheet, so a font size left over from "Lateral 2" would
    // show here.
    const auto next = Words("Lateral", [&] { printer.PrintLateral(0); });
    const auto header = FindWord(next, "TEXT"), legend = FindWord(next, "(MA)");
    ASSERT_TRUE(header && legend);
    // The header must be one and a half times as high as the legend's text, within one point.
    EXPECT_NEAR((legend->yMax - legend->yMin) * 1.5, header->yMax - header->yMin, 1);
}
