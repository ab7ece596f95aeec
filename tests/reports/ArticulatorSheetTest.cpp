// The articulator sheet read back from the PDF: coordinates in millimetres
// right-aligned in their data-set columns, the headings of stages and
// simulations, pin heights clear of the skeletal age, labels of both layouts
// apart, and the tracing's placement.

#include "PatientSheetsFixture.h"

namespace {

using ArticulatorSheet = PatientSheetsTest;

bool Overlap(const TWord& a, const TWord& b)
{
    return a.xMin < b.xMax && b.xMin < a.xMax && a.yMin < b.yMax && b.yMin < a.yMax;
}

} // namespace

TEST_F(ArticulatorSheet, CoordinatesEndAtTheirColumnEdges)
{
    Simulation(2)->SetVisible(false);
    const auto words = Print("Articulator", [&] { sheet.PrintArticulator(0, nullptr); });
    EXPECT_EQ(PdfInfo(SheetPdf("Articulator"), "Title"), "Kalvo5 - Articulator");
    struct Case {
        int row;
        QString x, y, z;
        double edge;
    };
    // 12345 is 1234.5 tenths, rounded to the even 1234; no Z prints 0.0; 5000 gets ".0".
    const Case cases[] = {
        {33, "123.4", "-8.7", "0.0", 0.30},
        {34, "50.0", "1.0", "-2.5", 0.30},
        {40, "11.1", "22.2", "33.3", 0.30},
        {40, "77.8", "1.0", "0.0", 0.47},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x.toStdString());
        const TWord x = WordOf(words, c.x);
        EXPECT_EQ(GridRow(x), c.row);
        EXPECT_NEAR(x.xMax, c.edge * kPageW, 1.0);
        // The Y and Z of the same landmark follow on its row, 0.05 and 0.10 further right.
        bool y = false, z = false;
        for (const TWord& w : words) {
            if (GridRow(w) != c.row)
                continue;
            y = y || (w.text == c.y && std::abs(w.xMax - (c.edge + 0.05) * kPageW) < 1.0);
            z = z || (w.text == c.z && std::abs(w.xMax - (c.edge + 0.10) * kPageW) < 1.0);
        }
        EXPECT_TRUE(y);
        EXPECT_TRUE(z);
    }
}

TEST_F(ArticulatorSheet, StageAndItsSimulationTakeTheFirstColumnsWithTheirHeadings)
{
    const auto words = Print("Articulator", [&] { sheet.PrintArticulator(0, nullptr); });
    struct Case {
        QString heading;
        int row, column;
    };
    // Stage 1 uses the incisor layout (its lateral set has "idr"), stage 2 the other;
    // simulation 2 has no articulator set and takes its column all the same.
    const Case cases[] = {
        {"Original PHC Stage 1", 32, 1}, {"Intermediate Stage 1", 39, 1}, {"Simulation 1", 39, 2},
        {"Simulation 2", 39, 3},         {"Original PHC Stage 2", 32, 4}, {"Intermediate Stage 2", 37, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading.toStdString());
        const double x = (0.273 + (c.column - 1) * 0.17) * kPageW;
        bool found = false;
        for (const TWord& w : words)
            if (GridRow(w) == c.row && std::abs(w.xMin - x) < 1.0)
                found = found || RowText(words, c.row).contains(c.heading);
        EXPECT_TRUE(found) << RowText(words, c.row).toStdString();
    }
    // Simulation columns show no original stage.
    EXPECT_EQ(FindAll(words, "Original").size(), 2u);
    // The legend: a row per listed data set with its pin height.
    EXPECT_EQ(RowText(words, 3), "Enlargement: 0% Stage 1 (MA) - 01-07-2010 SkelAge 11:0 PinHeight: 2.5");
    EXPECT_EQ(RowText(words, 4), "Sim 1 (Ortho) - 30-06-2012 PinHeight: 3.0");
    EXPECT_EQ(RowText(words, 5), "Sim 2 (Surgical) - 30-12-2010");
    EXPECT_EQ(RowText(words, 6), "Stage 2 (TP) PinHeight: 1.0");
}

TEST_F(ArticulatorSheet, PinHeightAndSkeletalAgeStandApart)
{
    const auto words = Print("Articulator", [&] { sheet.PrintArticulator(0, nullptr); });
    const TWord age = WordOf(words, "11:0");
    const TWord stagePin = FindAll(words, "PinHeight:").front();
    EXPECT_EQ(GridRow(stagePin), 3);
    EXPECT_NEAR(stagePin.xMin, 0.68 * kPageW, 1.0);
    EXPECT_LT(age.xMax, stagePin.xMin);
    EXPECT_NEAR(FindAll(words, "PinHeight:")[1].xMin, 0.55 * kPageW, 1.0);
    // No text of a legend row runs over the next, the long "Surgical" included.
    for (size_t i = 0; i < words.size(); ++i)
        for (size_t j = i + 1; j < words.size(); ++j)
            if (GridRow(words[i]) <= 6) {
                EXPECT_FALSE(Overlap(words[i], words[j]))
                    << words[i].text.toStdString() << " " << words[j].text.toStdString();
            }
}

TEST_F(ArticulatorSheet, LabelsOfBothLayoutsDoNotOverprint)
{
    struct Case {
        bool first, second;
        size_t labels;
    };
    // The incisor layout labels 12 rows, the other 8; together the rows where they
    // agree are labelled once.
    for (const Case& c : {Case{true, false, 12}, Case{false, true, 8}, Case{true, true, 19}}) {
        SCOPED_TRACE(testing::Message() << c.first << c.second);
        Stage(1)->SetVisible(c.first);
        Stage(2)->SetVisible(c.second);
        const auto words = Print("Articulator", [&] { sheet.PrintArticulator(0, nullptr); });
        std::vector<TWord> labels;
        for (const TWord& w : words)
            if (w.text.startsWith("LowerMain") || w.text.startsWith("UpperMain"))
                labels.push_back(w);
        EXPECT_EQ(labels.size(), c.labels);
        for (size_t i = 0; i < labels.size(); ++i) {
            // Inside the page and clear of the widest values of the first column.
            EXPECT_GT(labels[i].xMin, 0.02 * kPageW) << labels[i].text.toStdString();
            EXPECT_LT(labels[i].xMax, 0.25 * kPageW) << labels[i].text.toStdString();
            for (size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(Overlap(labels[i], labels[j]))
                    << labels[i].text.toStdString() << " " << labels[j].text.toStdString();
        }
    }
}

TEST_F(ArticulatorSheet, TracingOriginLiesAt140And60Millimetres)
{
    sheet.ScaleX = 0.4;
    sheet.ScaleY = 0.3;
    for (double e : {0.0, 50.0}) {
        SCOPED_TRACE(e);
        const TAffineTransformation at = sheet.ArticulatorTransformation(e);
        double x0, y0, x, y;
        at.Map(0, 0, x0, y0);
        EXPECT_NEAR(x0, 14000 * 0.4, 1e-3);
        EXPECT_NEAR(y0, 6000 * 0.3, 1e-3);
        // Larger world y lower on the page, larger world x further left.
        at.Map(1000, 1000, x, y);
        EXPECT_NEAR(y - y0, 1000 * (1 + e / 100) * 0.3, 1e-3);
        EXPECT_NEAR(x - x0, -1000 * (1 + e / 100) * 0.4, 1e-3);
    }
}

TEST_F(ArticulatorSheet, ComputedLandmarksPrintTheStoredNumber)
{
    Simulation(2)->SetVisible(false);
    // The simulation's computed landmark keeps 7774.6 in memory and 7775 in the document,
    // whose 777.5 tenths round to the even 778: 77.8, not 77.7.
    const IXMLPointPtr ciii = Simulation(1)->Articulator()->GetPoint("LowerMain2.ciii");
    ciii->SetX(7774.6);
    ASSERT_EQ(ciii->ChildText("X"), "7775");
    const auto words = Print("Articulator", [&] { sheet.PrintArticulator(0, nullptr); });
    EXPECT_TRUE(FindWord(words, "77.8"));
    EXPECT_FALSE(FindWord(words, "77.7"));
}

TEST_F(ArticulatorSheet, ColumnsBeyondThePageGoOnToFurtherPagesWithEveryCoordinate)
{
    // Nine stages, each with its simulation: 18 columns, four a page.
    const TManySets many{9, 2};
    TReportPatient patient(many.Write(dir.filePath("Many.k4xd")));
    sheet.Patient = patient.patient;
    ASSERT_TRUE(sheet.PrintSheet("Articulator", [&] { sheet.PrintArticulator(0, nullptr); }));
    if (qEnvironmentVariableIsSet("KALVO_KEEP_SHEETS"))
        QFile::copy(SheetPdf("Articulator"), qEnvironmentVariable("KALVO_KEEP_SHEETS") + "/many-articulator.pdf");
    const auto pages = PdfWordsByPage(SheetPdf("Articulator"));
    ASSERT_EQ(pages.size(), 5u);
    std::map<QString, int> printed;
    for (const auto& page : pages) {
        EXPECT_EQ(RowText(page, 1).left(14), "M9 - Many Sets");
        for (const TWord& w : page) {
            EXPECT_LT(w.xMax, kPageW) << w.text.toStdString();
            ++printed[w.text];
        }
    }
    size_t numbers = 0;
    for (int s = 1; s <= 9; ++s)
        for (int l = 0; l < 8; ++l)
            for (int c = 0; c < 3; ++c) {
                // A simulation has the rows under its heading only.
                for (const int set : l < 4 ? std::vector<int>{s} : std::vector<int>{s, s + 10}) {
                    const QString text = QString::number(TManySets::Articulator(set, l, c) / 100.0, 'f', 1);
                    EXPECT_EQ(printed[text], 1) << text.toStdString();
                    ++numbers;
                }
            }
    EXPECT_EQ(numbers, 9u * (8 + 4) * 3);
    // Each page's legend names its own columns' data sets.
    EXPECT_EQ(RowText(pages[1], 3).left(12), "Stage 3 (MA)");
    EXPECT_EQ(RowText(pages[4], 3).left(12), "Stage 9 (MA)");
}
