// The coordinates sheet read back from the PDF: millimetres with both axes
// turned and "." in every locale, landmarks at zero left out, the columns of
// stages and simulations, and no sheet for the articulator.

#include "PatientSheetsFixture.h"
#include "Point.h"
#include "PointDataIntf.h"

#include <QDate>
#include <QLocale>

#include <map>
#include <set>

namespace {

using CoordinatesSheet = PatientSheetsTest;

// The coordinate row of a word: row n starts at (1.2 n - 1) % of the page height.
int CoordinateRow(const TWord& w)
{
    return int(std::floor((w.yMin / kPageH + 0.01) / 0.012 + 0.5));
}

// The column of a word: column k holds its names from 0.18 k + 0.1 of the page width.
int ColumnOf(const TWord& w)
{
    return int(std::floor((w.xMin / kPageW - 0.1) / 0.18 + 0.5));
}

// The column of a word of any kind: its names start at 0.18 k + 0.1 of the page
// width, its y values end at 0.18 k + 0.25.
int BlockOf(const TWord& w)
{
    return int(std::floor((w.xMin / kPageW - 0.09) / 0.18));
}

// The data sets named in row 4, by column.
std::map<int, QString> Columns(const std::vector<TWord>& words)
{
    std::map<int, QString> columns;
    for (const TWord& w : words)
        if (CoordinateRow(w) == 4 && (w.text == "Stage" || w.text == "Sim"))
            columns[ColumnOf(w)] = w.text;
    return columns;
}

} // namespace

TEST_F(CoordinatesSheet, ArticulatorAndAViewWithoutDataPrintNothing)
{
    // Left out with the reason for the status line, as is a view no shown data set has.
    EXPECT_EQ(sheet.RunSheet("Cephalometric Coordinates - Articulator", "Cephalometric Coordinates - Articulator",
                             [&] { sheet.PrintCephalometricCoordinates("Articulator"); }),
              TSheetOutcome::Empty);
    EXPECT_EQ(sheet.SkippedMessage(), "the articulator view has no coordinates sheet");
    EXPECT_FALSE(QFileInfo::exists(SheetPdf("Cephalometric Coordinates - Articulator")));
    EXPECT_EQ(sheet.RunSheet("Cephalometric Coordinates - Frontal", "Cephalometric Coordinates - Frontal",
                             [&] { sheet.PrintCephalometricCoordinates("Frontal"); }),
              TSheetOutcome::Empty);
    EXPECT_EQ(sheet.SkippedMessage(), "no shown data set has the Frontal analysis");
    EXPECT_TRUE(prompter.Messages.empty());
}

TEST_F(CoordinatesSheet, CoordinatesTurnSignAndKeepTheDotInEveryLocale)
{
    const QLocale before;
    for (const char* locale : {"de_DE", "en_US"}) {
        SCOPED_TRACE(locale);
        QLocale::setDefault(QLocale(locale));
        const auto words = Print("Cephalometric Coordinates - Lateral",
                                 [&] { sheet.PrintCephalometricCoordinates("Lateral"); });
        const TWord n = WordOf(words, "n");
        EXPECT_EQ(RowTextBy(words, CoordinateRow(n), CoordinateRow), "n 12.3 -56.8 n 20.0 -60.0 n 43.2 -10.0");
        // The x values end at 0.2 and the y values at 0.25 of their column.
        EXPECT_NEAR(WordOf(words, "12.3").xMax, 0.2 * kPageW, 1.0);
        EXPECT_NEAR(WordOf(words, "-56.8").xMax, 0.25 * kPageW, 1.0);
    }
    QLocale::setDefault(before);
}

TEST_F(CoordinatesSheet, LandmarksAtZeroAreLeftOutButSa)
{
    const auto words = Print("Cephalometric Coordinates - Lateral", [&] { sheet.PrintCephalometricCoordinates("Lateral"); });
    EXPECT_EQ(RowTextBy(words, 5, CoordinateRow).count("Point:"), 3);
    QStringList stageOne;
    for (const TWord& w : words)
        if (ColumnOf(w) == 0 && CoordinateRow(w) >= 6 && w.xMin < 0.15 * kPageW)
            stageOne << w.text;
    // "s" lies at X = 0; "sa" at the origin is listed all the same.
    EXPECT_EQ(stageOne.join(' '), "n sa re1 idr");
    EXPECT_EQ(RowTextBy(words, 7, CoordinateRow), "sa 0.0 0.0");
}

TEST_F(CoordinatesSheet, StagesTakeColumnsAndOnlyOneSimulationShowsItsBlock)
{
    struct Case {
        bool stage1;
        std::map<int, QString> columns;
        QString legend;
    };
    const Case cases[] = {
        // Stage 1, its simulations (the second's column stays empty), stage 2.
        {true, {{0, "Stage"}, {1, "Sim"}, {3, "Stage"}}, "Stage 1 (MA) - 01-07-2010 Sim 1 (Ortho) - 30-06-2012 Stage 2 (TP)"},
        // A hidden stage has no column; its shown simulations come after the stages.
        {false, {{0, "Stage"}, {1, "Sim"}}, "Stage 2 (TP) Sim 1 (Ortho) - 30-06-2012"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage1);
        Stage(1)->SetVisible(c.stage1);
        const auto words = Print("Cephalometric Coordinates - Lateral",
                                 [&] { sheet.PrintCephalometricCoordinates("Lateral"); });
        EXPECT_EQ(Columns(words), c.columns);
        // An undated stage prints no date at all.
        EXPECT_EQ(RowTextBy(words, 4, CoordinateRow), c.legend);
    }
}

TEST_F(CoordinatesSheet, LegendsAndHeadsStayInsideTheirColumns)
{
    const auto words = Print("Cephalometric Coordinates - Lateral", [&] { sheet.PrintCephalometricCoordinates("Lateral"); });
    // The legend and head words of each column, left to right: none overprints
    // another, and each column's end before the next column's names.
    for (int row : {4, 5}) {
        SCOPED_TRACE(row);
        std::vector<TWord> line;
        for (const TWord& w : words)
            if (CoordinateRow(w) == row)
                line.push_back(w);
        std::sort(line.begin(), line.end(), [](const TWord& a, const TWord& b) { return a.xMin < b.xMin; });
        ASSERT_GE(line.size(), 3u);
        for (size_t i = 1; i < line.size(); ++i)
            EXPECT_GT(line[i].xMin, line[i - 1].xMax + 1) << line[i - 1].text.toStdString() << " "
                                                          << line[i].text.toStdString();
        for (const TWord& w : line)
            EXPECT_LT(w.xMax, (0.18 * ColumnOf(w) + 0.28) * kPageW) << w.text.toStdString();
    }
    // The head's labels end where the values they name do.
    EXPECT_NEAR(WordOf(words, "x:").xMax, 0.2 * kPageW, 1.0);
    EXPECT_NEAR(WordOf(words, "y:").xMax, 0.25 * kPageW, 1.0);
}

TEST_F(CoordinatesSheet, ALongListGoesOnOverleafUnderItsLegendAndHead)
{
    sheet.LoadLogo(QStringLiteral(KALVO_SYSTEM_DIR "/KalvoLogo.bmp"));
    Simulation(1)->SetVisible(false);
    Simulation(2)->SetVisible(false);
    // Stage 1 lists n, sa, re1, idr and these: more than one page holds.
    for (int i = 1; i <= 100; ++i)
        Stage(1)->Lateral()->AddPoint(QString("p%1").arg(i))->SetXY(-100 * i, 100 * i);
    const QString pdf = SheetPdf("Cephalometric Coordinates - Lateral");
    Print("Cephalometric Coordinates - Lateral", [&] { sheet.PrintCephalometricCoordinates("Lateral"); });
    const auto pages = PdfWordsByPage(pdf);
    ASSERT_EQ(pages.size(), 2u);
    const double logoTop = kPageH - 8 * 72 / 25.4 - 0.5;
    int listed = 0;
    for (const auto& page : pages) {
        // Each page has the header, both columns' legends and heads.
        EXPECT_EQ(RowText(page, 1), "S33 - Ole Hansen");
        EXPECT_EQ(Columns(page), (std::map<int, QString>{{0, "Stage"}, {1, "Stage"}}));
        EXPECT_EQ(FindAll(page, "Point:").size(), 2u);
        for (const TWord& w : page) {
            EXPECT_LT(w.yMax, logoTop) << w.text.toStdString();
            listed += w.text.startsWith('p') && ColumnOf(w) == 0;
        }
    }
    // Every landmark once, in order: the second page goes on from the first's last line at row 6.
    EXPECT_EQ(listed, 100);
    int firstOnSecond = 0;
    for (const TWord& w : pages.back())
        if (CoordinateRow(w) == 6 && w.text.startsWith('p'))
            firstOnSecond = w.text.mid(1).toInt();
    ASSERT_GT(firstOnSecond, 1);
    EXPECT_EQ(FindAll(pages.front(), "p" + QString::number(firstOnSecond - 1)).size(), 1u);
    EXPECT_TRUE(FindAll(pages.front(), "p" + QString::number(firstOnSecond)).empty());
}

TEST_F(CoordinatesSheet, ComputedLandmarksPrintTheStoredNumber)
{
    // A computation leaves its unrounded value with the landmark: -3874.6 is stored as
    // -3875, which prints 38.8 (38.75 halves to the even tenth), not 38.7; 14.6 is stored
    // as 15 and prints -0.2, not -0.1.
    const IXMLPointPtr n = Simulation(1)->Lateral()->CalculatedPoints()->GetPoint("n");
    n->SetXY(-3874.6, 14.6);
    ASSERT_EQ(n->ChildText("X"), "-3875");
    ASSERT_EQ(n->ChildText("Y"), "15");
    const auto words = Print("Cephalometric Coordinates - Lateral", [&] { sheet.PrintCephalometricCoordinates("Lateral"); });
    QStringList simulation;
    for (const TWord& w : words)
        if (BlockOf(w) == 1 && CoordinateRow(w) >= 6)
            simulation << w.text;
    EXPECT_EQ(simulation.join(' '), "n 38.8 -0.2");
}

TEST_F(CoordinatesSheet, ColumnsBeyondThePageGoOnToFurtherPagesWithEveryCoordinate)
{
    // Nine stages and nine simulations take 18 columns, five a page; only the first
    // simulation shows its block.
    const TManySets many{9, 40};
    TReportPatient patient(many.Write(dir.filePath("Many.k4xd")));
    sheet.Patient = patient.patient;
    const QString name = "Cephalometric Coordinates - Lateral";
    ASSERT_TRUE(sheet.PrintSheet(name, [&] { sheet.PrintCephalometricCoordinates("Lateral"); }));
    if (qEnvironmentVariableIsSet("KALVO_KEEP_SHEETS"))
        QFile::copy(SheetPdf(name), qEnvironmentVariable("KALVO_KEEP_SHEETS") + "/many-coordinates.pdf");
    const auto pages = PdfWordsByPage(SheetPdf(name));
    ASSERT_EQ(pages.size(), 4u);
    std::set<QString> printed;
    for (const auto& page : pages) {
        EXPECT_EQ(RowText(page, 1), "M9 - Many Sets");
        std::map<int, std::map<int, QStringList>> cells;
        for (const TWord& w : page) {
            EXPECT_LT(w.xMax, kPageW) << w.text.toStdString();
            cells[BlockOf(w)][CoordinateRow(w)] << w.text;
        }
        for (auto& [c, rows] : cells)
            for (const auto& [row, texts] : rows)
                if (row >= 6)
                    printed.insert(rows[4].join(' ') + " | " + texts.join(' '));
    }
    const auto line = [](const QString& legend, int s, int j) {
        return legend + " - 01-07-2010 | " + QString("p%1 %2 %3")
                                                 .arg(j)
                                                 .arg(QString::number(-TManySets::X(s, j) / 100.0, 'f', 1))
                                                 .arg(QString::number(-TManySets::Y(s, j) / 100.0, 'f', 1));
    };
    size_t expected = 0;
    for (int s = 1; s <= 9; ++s)
        for (int j = 1; j <= 40; ++j, ++expected)
            EXPECT_TRUE(printed.count(line(QString("Stage %1 (MA)").arg(s), s, j))) << line("Stage", s, j).toStdString();
    for (int j = 1; j <= 40; ++j, ++expected)
        EXPECT_TRUE(printed.count(
            line("Sim 1 (Ortho)", 1, j).replace("01-07-2010", QDate(2010, 7, 1).addDays(365).toString("dd-MM-yyyy"))));
    EXPECT_EQ(printed.size(), expected);
}
