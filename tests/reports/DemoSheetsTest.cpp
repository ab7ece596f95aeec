// The demo patient's landscape lateral sheet: tracing, jaws, legend, scenario
// and changes in their colours; its arches once the arch pictures are placed.

#include "SheetsFixture.h"

#include "PointDataIntf.h"
#include "Stage.h"

#include <QRegularExpression>

// The sheet is printed twice: first with the demo as it comes, for the words and the ink of each
// drawing, then with the arch pictures placed. The second print is judged against the first by the
// ink in the same rectangle.
TEST_F(DemoSheetsTest, LandscapeLateralShowsTracingJawsLegendScenarioAndChanges)
{
    ASSERT_TRUE(printer.PrintSheet("Lateral", [&] { printer.PrintLateral(0); }));
    const auto words = PdfWords(Pdf("Lateral"));
    EXPECT_EQ(RowText(words, 1, kLandscape), "DEMO - Demo Patient");
    // The two last numbers are shares of the page width, so that a row is read within one column
    // of the legend: 0.3 to 0.399 for the names, 0.55 to 0.7 for the period.
    EXPECT_EQ(RowText(words, 3, kLandscape, 0.3, 0.399), "Stage 1 (MA)");
    EXPECT_EQ(RowText(words, 4, kLandscape, 0.3, 0.399), "Sim 1 (Growth)");
    EXPECT_EQ(RowText(words, 6, kLandscape, 0.3, 0.399), "Stage 2 (TA)");
    EXPECT_EQ(RowText(words, 3, kLandscape, 0.55, 0.7), "Period 37");
    EXPECT_EQ(CountWord(words, "Change:"), 1);
    EXPECT_EQ(CountWord(words, "SagRelChange"), 4);
    // Every change line stays on the page.
    for (const TWord& w : words)
        EXPECT_LT(w.yMax, kLandscape.height()) << w.text.toStdString();
    const QImage page = PdfPage(Pdf("Lateral"), dir.filePath("demo"));
    // The head around the world origin at 110/40 mm, the upper jaw at its anchor,
    // the lower jaw at its own.
    EXPECT_GT(Ink(page, QRect(300, 300, 1000, 1400)), 20000);
    EXPECT_GT(Ink(page, QRect(2150, 150, 400, 300)), 3000);
    EXPECT_GT(Ink(page, QRect(1500, 1300, 500, 400)), 3000);
    // The demo's arch sets have no placed picture ("re1"): no arch stands below the upper jaw.
    const int withoutArches = Ink(page, QRect(2150, 480, 500, 450));
    // This changes the demo's own data, so the count without arches has to be taken before it. A
    // stage may lack either arch.
    for (const IXMLStagePtr& s : demo.Stages())
        for (const IXMLPointDataPtr& arch : {s->UpperArch(), s->LowerArch()})
            if (arch)
                arch->GetCalculatedPointSafe("re1")->SetXY(0, 0);
    // Without the removal, a second print that wrote nothing would leave the first PDF to be
    // measured again.
    QFile::remove(Pdf("Lateral"));
    ASSERT_TRUE(printer.PrintSheet("Lateral", [&] { printer.PrintLateral(0); }));
    const QImage placed = PdfPage(Pdf("Lateral"), dir.filePath("placed"));
    // The limit is set on top of the first count, because other parts of the sheet may already
    // leave ink in this rectangle.
    EXPECT_GT(Ink(placed, QRect(2150, 480, 500, 450)), withoutArches + 3000);
    if (qEnvironmentVariableIsSet("KALVO_KEEP_SHEETS"))
        QFile::copy(Pdf("Lateral"), qEnvironmentVariable("KALVO_KEEP_SHEETS") + "/demo-lateral.pdf");
}

// Seven sheets share three job names, and so three PDF files. Each case sets the visible stages
// and simulations, prints, and then checks the PDF's title, page size, legend and lower edge.
TEST_F(DemoSheetsTest, EverySheetOfTheDemoPrintsOnItsPage)
{
    const IXMLVariableDefsPtr lateralDefs = shipped.vdefs->GetVariableDefs("Lateral");
    const IXMLVariableDefsPtr frontalDefs = shipped.vdefs->GetVariableDefs("Frontal");
    struct Case {
        QString file, job;
        std::function<void()> print;
        QString size;
        // Set for the sheets that are printed with the first stage alone and no simulation; the
        // others show all of them.
        bool stageOneOnly;
    };
    const QString landscape = "842 x 595 pts (A4)", portrait = "595 x 842 pts (A4)";
    const std::vector<Case> cases = {
        {"portrait", "Lateral", [&] { printer.PrintLateralPortrait(0, lateralDefs, false); }, portrait, true},
        {"fullhead", "Lateral", [&] { printer.PrintLateralPortrait(0, lateralDefs, true); }, portrait, false},
        {"lateral2", "Lateral 2", [&] { printer.PrintLateral2(0); }, landscape, false},
        {"lateral3", "Lateral 2", [&] { printer.PrintLateral3(0); }, landscape, false},
        {"portrait2", "Lateral 2", [&] { printer.PrintLateralPortrait2(0, lateralDefs, false); }, portrait, true},
        {"frontal", "Frontal", [&] { printer.PrintFrontal(0); }, landscape, false},
        {"frontalportrait", "Frontal", [&] { printer.PrintFrontalPortrait(0, frontalDefs); }, portrait, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Visibility stays in the demo from one case to the next, so both loops set it for every
        // stage and simulation, not just for those that change.
        for (size_t i = 0; i < demo.Stages().size(); ++i)
            demo.Stages()[i]->SetVisible(i == 0 || !c.stageOneOnly);
        for (const IXMLSimulationPtr& s : demo.Simulations())
            s->SetVisible(!c.stageOneOnly);
        QFile::remove(Pdf(c.job));
        ASSERT_TRUE(printer.PrintSheet(c.job, c.print));
        EXPECT_EQ(PdfInfo(Pdf(c.job), "Title"), "Kalvo5 - " + c.job);
        EXPECT_EQ(PdfInfo(Pdf(c.job), "Page size"), c.size);
        const auto words = PdfWords(Pdf(c.job));
        const double width = c.size == landscape ? 842 : 595;
        // A legend line is counted by its word "Stage" in the left 45 % of the page, up to about
        // 379 points on landscape and 268 on portrait; the same word further right does not count.
        const auto legendLines = std::count_if(words.begin(), words.end(), [&](const TWord& w) {
            return w.text == "Stage" && w.xMin < 0.45 * width;
        });
        EXPECT_EQ(legendLines, c.stageOneOnly ? 1 : 2);
        for (const TWord& w : words)
            EXPECT_LT(w.yMax, c.size == landscape ? 595 : 842) << w.text.toStdString();
        // The copy is named after the case's file, since the job name would let one case's copy
        // stand in the way of another's.
        if (qEnvironmentVariableIsSet("KALVO_KEEP_SHEETS"))
            QFile::copy(Pdf(c.job), qEnvironmentVariable("KALVO_KEEP_SHEETS") + "/demo-" + c.file + ".pdf");
    }
}

// The drawing is first measured without a sheet, to learn its size in millimetres. Each printed
// sheet is then checked three ways against that size and the scale it states: the extent of the
// drawing's ink, the length of the scale mark's foot and the words beside the mark.
TEST_F(DemoSheetsTest, ArticulatorDrawingIsAtTheScaleTheSheetStates)
{
    // The drawing's size in the world, millimetres: drawn at one device pixel per pixel.
    printer.BeginPrintingPortrait("World", false);
    TAffineTransformation unit;
    unit.Scale(printer.ScaleX, printer.ScaleY);
    const QRectF drawn = printer.DrawnBounds([&](QPainter& p) { printer.PrintAllDrawings(p, unit, "Articulator"); });
    // Dividing by ScaleX and ScaleY takes the transformation out again, and the 100 brings the
    // result to millimetres.
    const QSizeF world(drawn.width() / (100 * printer.ScaleX), drawn.height() / (100 * printer.ScaleY));
    printer.AbortPrinting();
    // An empty drawing would make the expected sizes below almost nothing, and a blank page could
    // then meet them.
    ASSERT_GT(world.width(), 50);
    static const QRegularExpression statement("^Drawn at ([0-9.]+)% of");
    for (const double e : {0.0, 10.0, 40.0}) {
        SCOPED_TRACE(e);
        QFile::remove(Pdf("Articulator"));
        ASSERT_TRUE(printer.PrintSheet("Articulator", [&] { printer.PrintArticulator(e, nullptr); }));
        const auto words = PdfWords(Pdf("Articulator"));
        // The scale the sheet states: the enlargement's, or a smaller one it names.
        double scale = 1;
        double statementBottom = 0;
        // A sheet without the statement leaves the scale at 1. "Drawn at 80% of" gives 0.8.
        for (const TWord& w : words)
            if (w.text == "Drawn") {
                const QString line = RowText(words, RowOf(w, kPortrait), kPortrait);
                const auto m = statement.match(line);
                ASSERT_TRUE(m.hasMatch()) << line.toStdString();
                scale = m.captured(1).toDouble() / 100;
                statementBottom = w.yMax;
            }
        const auto heading = FindWord(words, "Original");
        ASSERT_TRUE(heading);
        double legendBottom = statementBottom;
        // Words that end within 20 points above the table's heading are not taken for the legend.
        // The scale statement counts wherever it stands, as the search starts from its lower edge.
        for (const TWord& w : words)
            if (w.yMax < heading->yMin - 20)
                legendBottom = std::max(legendBottom, w.yMax);
        // The ink between the texts above and the table below is the drawing.
        const QImage page = PdfPage(Pdf("Articulator"), dir.filePath(QString("articulator%1").arg(e)));
        // Three pixels are left free below the legend and above the heading, and 40 pixels (4 mm)
        // at the right, where the scale mark's upright leg stands.
        const QRect band(0, Px(legendBottom) + 3, page.width() - 40, Px(heading->yMin) - 3 - Px(legendBottom) - 3);
        QRect ink;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                if (qGray(page.pixel(x, y)) < 200)
                    ink |= QRect(x, y, 1, 1);
        // The enlargement and the stated scale multiply: at 40 % and a stated 80 % the factor is
        // 1.4 * 0.8 = 1.12. A drawing 100 mm wide must then measure 112 mm, give or take 1.62 mm.
        const double f = (1 + e / 100) * scale;
        EXPECT_NEAR(ink.width() / 10.0, world.width() * f, 0.01 * world.width() * f + 0.5);
        EXPECT_NEAR(ink.height() / 10.0, world.height() * f, 0.01 * world.height() * f + 0.5);
        // At 40 % the casts are wider than the page: they cannot keep the enlargement.
        if (e == 40)
            EXPECT_LT(scale, 1);
        // The scale mark's foot: 100 mm at the drawing's scale, as its words say.
        int left = page.width() - 1;
        // The foot lies in the page's last three pixel rows. The scan finds its leftmost ink and
        // leaves out the left third of the page, the side of the logo.
        for (int x = page.width() - 1; x > page.width() / 3; --x)
            for (int y = page.height() - 3; y < page.height(); ++y)
                if (qGray(page.pixel(x, y)) < 200)
                    left = std::min(left, x);
        // The foot reaches the right edge, so its length is the distance from there: 800 pixels,
        // or 80 mm, at a scale of 0.8.
        EXPECT_NEAR((page.width() - left) / 10.0, 100 * scale, 1.0);
        // The check works both ways: the words must be there when the drawing is smaller than
        // asked for, and must not both be there when it is not.
        EXPECT_EQ(scale < 1, FindWord(words, "100") && FindWord(words, "mm"));
        ExpectClearPage(words, kPortrait, LogoWidth(printer.Logo));
    }
}
