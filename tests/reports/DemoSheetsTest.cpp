// The demo patient's landscape lateral sheet: tracing, jaws, legend, scenario
// and changes in their colours; its arches once the arch pictures are placed.

#include "SheetsFixture.h"

#include "PointDataIntf.h"
#include "Stage.h"

namespace {

int Ink(const QImage& page, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += qGray(page.pixel(x, y)) < 200;
    return n;
}

} // namespace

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
