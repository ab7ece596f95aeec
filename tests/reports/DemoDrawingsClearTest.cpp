// The demo patient's sheets where drawings and text blocks share a page: no line
// of a drawing runs into the articulator's legend or coordinate table, or into the
// change block of the landscape lateral sheets; the arches sheet says which drawing
// and which summary column is which arch and prints its names whole.

#include "SheetsFixture.h"

#include "Stages.h"
#include "VariableDefinition.h"

#include <QFile>
#include <QPageSize>
#include <QPrinter>

namespace {

// The words at or below top and right of left (points).
std::vector<TWord> WordsFrom(const std::vector<TWord>& words, double left, double top)
{
    std::vector<TWord> block;
    for (const TWord& w : words)
        if (w.xMin >= left && w.yMin >= top)
            block.push_back(w);
    return block;
}

// The box of the words (points).
QRectF BoxOfWords(const std::vector<TWord>& words)
{
    QRectF box;
    for (const TWord& w : words)
        box |= QRectF(QPointF(w.xMin, w.yMin), QPointF(w.xMax, w.yMax));
    return box;
}

const double kMM = 72 / 25.4;

void KeepSheet(const QString& pdf, const QString& name)
{
    if (qEnvironmentVariableIsSet("KALVO_KEEP_SHEETS"))
        QFile::copy(pdf, qEnvironmentVariable("KALVO_KEEP_SHEETS") + "/" + name + ".pdf");
}

} // namespace

TEST_F(DemoSheetsTest, ArticulatorDrawingStaysClearOfTheLegendAndTheTable)
{
    for (double enlargement : {0.0, 10.0, 40.0}) {
        SCOPED_TRACE(enlargement);
        QFile::remove(Pdf("Articulator"));
        ASSERT_TRUE(printer.PrintSheet("Articulator", [&] { printer.PrintArticulator(enlargement, nullptr); }));
        const auto words = PdfWords(Pdf("Articulator"));
        ExpectClearPage(words, kPortrait, LogoWidth(printer.Logo));
        const QImage page = PdfPage(Pdf("Articulator"), dir.filePath("articulator"));
        // The table from its first heading down, left of the scale mark's tick (the
        // words of a mark drawn smaller stand under the table, at the page's foot).
        const TWord heading = *FindWord(words, "Original");
        std::vector<TWord> tableWords;
        for (const TWord& w : WordsFrom(words, 0, heading.yMin - 1))
            if (w.yMax < kPortrait.height() - 10 * 72 / 25.4)
                tableWords.push_back(w);
        const QRectF table = BoxOfWords(tableWords);
        EXPECT_EQ(StrayInk(page, QRectF(QPointF(0, table.top() - kMM), QPointF(kPortrait.width() - 10, table.bottom())),
                           words),
                  0);
        // The legend: its two lines in rows 3 and 4.
        std::vector<TWord> legend;
        for (const TWord& w : words)
            if (RowOf(w, kPortrait) <= 4)
                legend.push_back(w);
        EXPECT_EQ(StrayInk(page, QRectF(QPointF(0, 0), QPointF(kPortrait.width(), BoxOfWords(legend).bottom() + kMM)),
                           words),
                  0);
        // The casts are still drawn between the two.
        EXPECT_GT(Ink(page, QRect(0, Px(BoxOfWords(legend).bottom()), page.width(),
                                  Px(table.top() - BoxOfWords(legend).bottom()))),
                  5000);
        KeepSheet(Pdf("Articulator"), QString("clear-articulator-%1").arg(enlargement));
    }
}

TEST_F(DemoSheetsTest, LateralJawsStayClearOfTheChangeBlock)
{
    struct Case {
        QString job;
        double changeX;
        std::function<void(double)> print;
    };
    const Case cases[] = {
        {"Lateral", 0.89, [&](double e) { printer.PrintLateral(e); }},
        {"Lateral 2", 0.87, [&](double e) { printer.PrintLateral3(e); }},
    };
    struct Paper {
        QPageSize::PageSizeId id;
        QSizeF landscape;
    };
    for (const Paper& paper : {Paper{QPageSize::A4, kLandscape}, Paper{QPageSize::Letter, QSizeF(792, 612)}})
        for (const Case& c : cases)
            for (double enlargement : {0.0, 10.0}) {
                SCOPED_TRACE(c.job.toStdString() + " " + std::to_string(enlargement) + " "
                             + std::to_string(paper.landscape.width()));
                printer.Printer().setPageSize(QPageSize(paper.id));
                const QSizeF size = paper.landscape;
                QFile::remove(Pdf(c.job));
                ASSERT_TRUE(printer.PrintSheet(c.job, [&] { c.print(enlargement); }));
                const auto words = PdfWords(Pdf(c.job));
                ExpectClearPage(words, size, LogoWidth(printer.Logo));
                const QImage page = PdfPage(Pdf(c.job), dir.filePath("lateral"));
                // The block from its first heading down, from a millimetre before it to the
                // tick of the scale mark, which no text of the block reaches.
                double top = size.height();
                for (const TWord& w : words)
                    if (w.text.startsWith("Change") && w.xMin > 0.8 * size.width())
                        top = std::min(top, w.yMin);
                const auto block = WordsFrom(words, c.changeX * size.width() - 1, top - 1);
                ASSERT_GE(block.size(), 20u);
                const QRectF box = BoxOfWords(block);
                const double tick = 0.99 * size.width() - 0.5;
                const double tickY = size.height() - 100 * kMM;
                for (const TWord& b : block)
                    if (b.yMin - 0.5 < tickY && b.yMax + 0.5 > tickY) {
                        EXPECT_LT(b.xMax, tick) << b.text.toStdString();
                    }
                EXPECT_EQ(
                    StrayInk(page, QRectF(QPointF(box.left() - kMM, box.top() - kMM), QPointF(tick, box.bottom())), words),
                    0);
                // The lower jaw is still drawn left of the block.
                EXPECT_GT(Ink(page, QRect(Px(0.45 * size.width()), Px(0.45 * size.height()),
                                          Px((c.changeX - 0.45) * size.width()), Px(0.5 * size.height()))),
                          3000);
                KeepSheet(Pdf(c.job), QString("clear-%1-%2-%3").arg(c.job).arg(enlargement).arg(size.width()));
            }
}

TEST_F(DemoSheetsTest, ArchesSheetNamesEachArchAndPrintsItsNamesWhole)
{
    demo.patient->Stages()->SetCurrent(demo.Stages().front());
    const QString sheet = "Upper/Lower Arch - Portrait";
    ASSERT_TRUE(printer.PrintSheet(sheet, [&] { printer.PrintUpperLowerArchPortrait(0, shipped.vdefs); }));
    const auto words = PdfWords(Pdf(sheet));
    ExpectClearPage(words, kPortrait, LogoWidth(printer.Logo));
    // The captions: over the lower arch alone at 45 mm and the upper arch alone at 165 mm,
    // and over the summary's columns of each arch.
    std::vector<QPointF> lower, upper;
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i + 1].text == "arch" && std::abs(words[i].yMin - words[i + 1].yMin) < 1) {
            const QPointF centre((words[i].xMin + words[i + 1].xMax) / 2, words[i].yMin);
            if (words[i].text == "Lower")
                lower.push_back(centre);
            if (words[i].text == "Upper")
                upper.push_back(centre);
        }
    ASSERT_EQ(lower.size(), 2u);
    ASSERT_EQ(upper.size(), 2u);
    ASSERT_TRUE(FindWord(words, "Summary"));
    const double summaryTop = FindWord(words, "Summary")->yMin;
    struct Case {
        QPointF caption;
        double centre;
        bool overSummary;
    };
    const double w = kPortrait.width();
    for (const Case& c : {Case{lower[0], 45 * kMM, false}, Case{upper[0], 165 * kMM, false},
                          Case{lower[1], 0.4 * w, true}, Case{upper[1], 0.84 * w, true}}) {
        EXPECT_NEAR(c.caption.x(), c.centre, 15 * kMM) << c.caption.x();
        if (c.overSummary)
            EXPECT_NEAR(c.caption.y(), summaryTop, 1);
        else
            EXPECT_LT(c.caption.y(), summaryTop - 20);
    }
    // The middle column's names at the sheet's font, whole.
    const IXMLVariableDefsPtr defs = shipped.vdefs->GetVariableDefs("LowerArch");
    const TWord font = *FindWord(words, "Enlargement:");
    const auto middle = WordsFrom(words, 0.4 * w, summaryTop + 5);
    QStringList middleWords;
    for (const TWord& m : middle)
        if (m.xMin < 0.5 * w) {
            middleWords << m.text;
            EXPECT_NEAR(m.yMax - m.yMin, font.yMax - font.yMin, 0.2) << m.text.toStdString();
        }
    for (const char* id : {"LoAntDepthDiscr", "LoAntWidthDiscr", "LoPostWidthDiscr", "BoltonAnt", "LowerAntDiscr",
                           "BoltonTotal", "LowerTotalDiscr"}) {
        const QString name = defs->GetVariableDef(id)->ChildText("Name");
        for (const QString& part : name.split(' '))
            EXPECT_TRUE(middleWords.removeOne(part)) << name.toStdString() << ": " << part.toStdString();
    }
    for (const TWord& m : words)
        EXPECT_FALSE(m.text.contains(QChar(0x2026))) << m.text.toStdString();
    KeepSheet(Pdf(sheet), "clear-arches");
}

TEST_F(DemoSheetsTest, TracingsStayOnThePageClearOfTheLogoOnA4AndLetter)
{
    struct Case {
        QString job;
        bool landscape;
        std::function<void(double)> print;
    };
    const Case cases[] = {
        {"Lateral", true, [&](double e) { printer.PrintLateral(e); }},
        {"Lateral", false, [&](double e) { printer.PrintLateralPortrait(e, nullptr, true); }},
        {"UpperArch", false, [&](double e) { printer.PrintUpperArch(e, nullptr); }},
    };
    for (const QPageSize::PageSizeId paper : {QPageSize::A4, QPageSize::Letter})
        for (const Case& c : cases)
            for (const double e : {0.0, 10.0, 40.0}) {
                const QSizeF portrait = QPageSize(paper).size(QPageSize::Point);
                const QSizeF size = c.landscape ? portrait.transposed() : portrait;
                SCOPED_TRACE(c.job.toStdString() + " " + std::to_string(e) + " " + std::to_string(size.width()));
                printer.Printer().setPageSize(QPageSize(paper));
                QFile::remove(Pdf(c.job));
                ASSERT_TRUE(printer.PrintSheet(c.job, [&] { c.print(e); }));
                const auto words = PdfWords(Pdf(c.job));
                ExpectClearPage(words, size, LogoWidth(printer.Logo));
                const QImage page = PdfPage(Pdf(c.job), dir.filePath("edge"));
                // The scale mark's legs, 100 mm at the drawing's scale, stand at the right and
                // bottom edges; a drawing cut by the page leaves ink on the others, or beside them.
                double scale = 1;
                if (const auto drawn = FindWord(words, "Drawn"))
                    scale = RowText(words, RowOf(*drawn, size), size).section(' ', 2, 2).chopped(1).toDouble() / 100;
                const int mark = int(1000 * scale) + 40;
                const int edge = 8;
                EXPECT_EQ(Ink(page, QRect(0, 0, edge, page.height())), 0);
                EXPECT_EQ(Ink(page, QRect(0, 0, page.width(), edge)), 0);
                EXPECT_EQ(Ink(page, QRect(page.width() - edge, 0, edge, page.height() - mark)), 0);
                EXPECT_EQ(Ink(page, QRect(Px(LogoWidth(printer.Logo)) + 10, page.height() - edge,
                                          page.width() - mark - Px(LogoWidth(printer.Logo)) - 10, edge)),
                          0);
                // The arch keeps below its legend.
                if (c.job == "UpperArch") {
                    std::vector<TWord> legend;
                    for (const TWord& w : words)
                        if (RowOf(w, size) >= 2 && RowOf(w, size) <= 6)
                            legend.push_back(w);
                    EXPECT_EQ(StrayInk(page, BoxOfWords(legend), words), 0);
                }
                // Nothing runs into the logo: the white above it stays white.
                const int logoTop = page.height() - Px(8 * kMM);
                EXPECT_EQ(Ink(page, QRect(0, logoTop - 10, Px(LogoWidth(printer.Logo)), 8)), 0);
                KeepSheet(Pdf(c.job), QString("edge-%1-%2-%3-%4")
                                          .arg(c.job)
                                          .arg(c.landscape ? "landscape" : "portrait")
                                          .arg(e)
                                          .arg(size.width()));
            }
}
