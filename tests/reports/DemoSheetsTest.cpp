// The demo patient's landscape lateral sheet: tracing, jaws, legend, scenario
// and changes in their colours; its arches once the arch pictures are placed.

#include "SheetsFixture.h"

#include "PointDataIntf.h"
#include "Stage.h"

TEST_F(DemoSheetsTest, LandscapeLateralShowsTracingJawsLegendScenarioAndChanges)
{
    ASSERT_TRUE(printer.PrintSheet("Lateral", [&] { printer.PrintLateral(0); }));
    const auto words = PdfWords(Pdf("Lateral"));
    EXPECT_EQ(RowText(words, 1, kLandscape), "DEMO - Demo Patient");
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
    for (const IXMLStagePtr& s : demo.Stages())
        for (const IXMLPointDataPtr& arch : {s->UpperArch(), s->LowerArch()})
            if (arch)
                arch->GetCalculatedPointSafe("re1")->SetXY(0, 0);
    QFile::remove(Pdf("Lateral"));
    ASSERT_TRUE(printer.PrintSheet("Lateral", [&] { printer.PrintLateral(0); }));
    const QImage placed = PdfPage(Pdf("Lateral"), dir.filePath("placed"));
    EXPECT_GT(Ink(placed, QRect(2150, 480, 500, 450)), withoutArches + 3000);
    if (qEnvironmentVariableIsSet("KALVO_KEEP_SHEETS"))
        QFile::copy(Pdf("Lateral"), qEnvironmentVariable("KALVO_KEEP_SHEETS") + "/demo-lateral.pdf");
}

TEST_F(DemoSheetsTest, EverySheetOfTheDemoPrintsOnItsPage)
{
    const IXMLVariableDefsPtr lateralDefs = shipped.vdefs->GetVariableDefs("Lateral");
    const IXMLVariableDefsPtr frontalDefs = shipped.vdefs->GetVariableDefs("Frontal");
    struct Case {
        QString file, job;
        std::function<void()> print;
        QString size;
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
        const auto legendLines = std::count_if(words.begin(), words.end(), [&](const TWord& w) {
            return w.text == "Stage" && w.xMin < 0.45 * width;
        });
        EXPECT_EQ(legendLines, c.stageOneOnly ? 1 : 2);
        for (const TWord& w : words)
            EXPECT_LT(w.yMax, c.size == landscape ? 595 : 842) << w.text.toStdString();
        if (qEnvironmentVariableIsSet("KALVO_KEEP_SHEETS"))
            QFile::copy(Pdf(c.job), qEnvironmentVariable("KALVO_KEEP_SHEETS") + "/demo-" + c.file + ".pdf");
    }
}
