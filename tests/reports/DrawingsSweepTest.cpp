// Every sheet that draws tracings, at the enlargements 0, 10 and 40 % on A4 and on
// Letter, for the demo patient and for a patient of nine stages and nine simulations
// made of the demo's: no drawing leaves its page, and none runs through a text (the
// legend, the summaries, the change block, the scale mark's words) or over the logo.
// The drawings are seen apart from the texts and the logo by rendering each page a
// second time with Ghostscript told to leave out text and pictures.

#include "SheetsFixture.h"

#include "Stages.h"

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPrinter>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// The demo's stages and simulations copied up to nine of each, numbered anew.
QString NineStageDemo(const QString& file)
{
    QFile demo(DemoPatientPath());
    if (!demo.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(demo.readAll());
    const auto blocks = [&](const QString& tag) {
        QStringList found;
        const QRegularExpression block("<" + tag + ">.*?</" + tag + ">",
                                       QRegularExpression::DotMatchesEverythingOption);
        for (auto it = block.globalMatch(text); it.hasNext();)
            found << it.next().captured(0);
        return found;
    };
    const QStringList stages = blocks("Stage"), simulations = blocks("Simulation");
    if (stages.isEmpty() || simulations.isEmpty())
        return {};
    const QRegularExpression number("<No>\\d+</No>");
    QString nine;
    for (int i = 0; i < 9; ++i)
        nine += QString(stages[i % stages.size()]).replace(number, QString("<No>%1</No>").arg(i + 1));
    QString sims;
    for (int i = 0; i < 9; ++i)
        sims += QString(simulations[i % simulations.size()]).replace(number, QString("<No>%1</No>").arg(i + 1));
    const int stagesFrom = text.indexOf("<Stages>") + 8, stagesTo = text.indexOf("</Stages>");
    const int simsFrom = text.indexOf("<Simulations>") + 13, simsTo = text.indexOf("</Simulations>");
    QString out = text.left(stagesFrom) + nine + text.mid(stagesTo, simsFrom - stagesTo) + sims + text.mid(simsTo);
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(out.toUtf8());
    return file;
}

// The pages of a PDF at 127 dpi (a pixel 0.2 mm), with text and pictures (textless)
// left out or all of it.
std::vector<QImage> Pages(const QString& pdf, const QString& prefix, bool textless)
{
    QStringList args = {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r127"};
    if (textless)
        args << "-dFILTERTEXT" << "-dFILTERIMAGE";
    args << "-o" << prefix + "-%d.png" << pdf;
    RunTool("gs", args);
    std::vector<QImage> pages;
    for (int i = 1;; ++i) {
        QImage page(QString("%1-%2.png").arg(prefix).arg(i));
        if (page.isNull())
            break;
        pages.push_back(page.convertToFormat(QImage::Format_Grayscale8));
        QFile::remove(QString("%1-%2.png").arg(prefix).arg(i));
    }
    return pages;
}

int P(double points)
{
    return int(points * 127.0 / 72.0);
}

// The dark pixels of page inside the rectangle (points).
int Dark(const QImage& page, const QRectF& area)
{
    const QRect r = QRect(QPoint(P(area.left()), P(area.top())), QPoint(P(area.right()), P(area.bottom())))
                    & page.rect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* row = page.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x)
            n += row[x] < 160;
    }
    return n;
}

const double kMM = 72 / 25.4;

struct TSheet {
    QString name;
    std::function<void(TKalvoPrinterEx&, double)> print;
    bool landscape;
};

} // namespace

class DrawingsSweep : public DemoSheetsTest {
protected:
    // What breaks the rule on the sheet's pages, one line each.
    QStringList Check(const TSheet& sheet, const QSizeF& size)
    {
        QStringList faults;
        const QString pdf = Pdf(sheet.name);
        const auto wordPages = PdfWordsByPage(pdf);
        const auto drawn = Pages(pdf, dir.filePath("drawn"), true);
        if (drawn.empty() || drawn.size() != wordPages.size())
            return {"pages cannot be read"};
        for (size_t p = 0; p < drawn.size(); ++p) {
            const QImage& page = drawn[p];
            const QString where = QString("page %1: ").arg(p + 1);
            // The scale mark's legs stand along the right and bottom edges.
            const double mark = 105 * kMM;
            const double strip = 0.6 * kMM;
            const double w = size.width(), h = size.height();
            if (const int n = Dark(page, QRectF(0, 0, strip, h)))
                faults << where + QString("%1 px at the left edge").arg(n);
            if (const int n = Dark(page, QRectF(0, 0, w, strip)))
                faults << where + QString("%1 px at the top edge").arg(n);
            if (const int n = Dark(page, QRectF(w - strip, 0, strip, h - mark)))
                faults << where + QString("%1 px at the right edge").arg(n);
            if (const int n = Dark(page, QRectF(0, h - strip, w - mark, strip)))
                faults << where + QString("%1 px at the bottom edge").arg(n);
            // The logo's place (the sheets with a logo have it on every page).
            if (const int n = Dark(page, QRectF(0, h - 8 * kMM, LogoWidth(printer.Logo), 8 * kMM)))
                faults << where + QString("%1 px on the logo").arg(n);
            for (const TWord& word : wordPages[p]) {
                // The word's box less a hair, so that a line just passing it is not counted.
                const QRectF box = QRectF(QPointF(word.xMin, word.yMin), QPointF(word.xMax, word.yMax))
                                       .adjusted(0.3, 0.6, -0.3, -0.6);
                if (const int n = Dark(page, box); n > 2)
                    faults << where + QString("%1 px through \"%2\" at %3,%4")
                                          .arg(n)
                                          .arg(word.text)
                                          .arg(word.xMin, 0, 'f', 0)
                                          .arg(word.yMin, 0, 'f', 0);
            }
        }
        return faults;
    }
    void Sweep(const QString& patient)
    {
        const IXMLVariableDefsPtr lateral = shipped.vdefs->GetVariableDefs("Lateral");
        const IXMLVariableDefsPtr frontal = shipped.vdefs->GetVariableDefs("Frontal");
        const std::vector<TSheet> sheets = {
            {"Lateral", [](TKalvoPrinterEx& p, double e) { p.PrintLateral(e); }, true},
            {"Lateral portrait", [&](TKalvoPrinterEx& p, double e) { p.PrintLateralPortrait(e, lateral, false); },
             false},
            {"Lateral full head", [&](TKalvoPrinterEx& p, double e) { p.PrintLateralPortrait(e, lateral, true); },
             false},
            {"Lateral 2", [](TKalvoPrinterEx& p, double e) { p.PrintLateral2(e); }, true},
            {"Frontal", [](TKalvoPrinterEx& p, double e) { p.PrintFrontal(e); }, true},
            {"Frontal portrait", [&](TKalvoPrinterEx& p, double e) { p.PrintFrontalPortrait(e, frontal); }, false},
            {"UpperArch", [](TKalvoPrinterEx& p, double e) { p.PrintUpperArch(e, nullptr); }, false},
            {"LowerArch", [](TKalvoPrinterEx& p, double e) { p.PrintLowerArch(e, nullptr); }, false},
            {"UpperArch - 2 Superimpositions", [](TKalvoPrinterEx& p, double e) { p.PrintUpperLowerArch(e); },
             false},
            {"Upper-Lower Arch - Portrait",
             [&](TKalvoPrinterEx& p, double e) { p.PrintUpperLowerArchPortrait(e, shipped.vdefs); }, false},
            {"Articulator", [](TKalvoPrinterEx& p, double e) { p.PrintArticulator(e, nullptr); }, false},
        };
        printer.Patient->Stages()->SetCurrent(printer.Patient->Stages()->GetFirst());
        QStringList all;
        int printed = 0;
        for (const QPageSize::PageSizeId paper : {QPageSize::A4, QPageSize::Letter})
            for (const TSheet& sheet : sheets)
                for (const double e : {0.0, 10.0, 40.0}) {
                    const QSizeF portrait = QPageSize(paper).size(QPageSize::Point);
                    const QSizeF size = sheet.landscape ? portrait.transposed() : portrait;
                    printer.Printer().setPageSize(QPageSize(paper));
                    QFile::remove(Pdf(sheet.name));
                    const QString label = QString("%1 %2 at %3%: ")
                                              .arg(patient, sheet.name)
                                              .arg(e)
                                              .prepend(paper == QPageSize::A4 ? "A4 " : "Letter ");
                    if (!printer.PrintSheet(sheet.name, [&] { sheet.print(printer, e); })) {
                        all << label + "not printed";
                        continue;
                    }
                    ++printed;
                    if (qEnvironmentVariableIsSet("KALVO_KEEP_SHEETS"))
                        QFile::copy(Pdf(sheet.name), qEnvironmentVariable("KALVO_KEEP_SHEETS") + "/"
                                                         + QString(label).replace(QRegularExpression("[^A-Za-z0-9]+"), "_")
                                                         + ".pdf");
                    for (const QString& fault : Check(sheet, size))
                        all << label + fault;
                }
        EXPECT_EQ(printed, 66);
        EXPECT_TRUE(all.isEmpty()) << all.join("\n").toStdString();
    }
};

TEST_F(DrawingsSweep, EveryDrawingOfTheDemoStaysOnItsPageClearOfTextAndLogo)
{
    if (QStandardPaths::findExecutable("gs").isEmpty())
        GTEST_SKIP() << "Ghostscript is not installed";
    Sweep("demo");
}

TEST_F(DrawingsSweep, EveryDrawingOfNineStagesStaysOnItsPageClearOfTextAndLogo)
{
    if (QStandardPaths::findExecutable("gs").isEmpty())
        GTEST_SKIP() << "Ghostscript is not installed";
    const QString file = NineStageDemo(dir.filePath("Nine.k4xd"));
    ASSERT_FALSE(file.isEmpty());
    TDemoPatient nine(shipped, file);
    ASSERT_EQ(nine.Stages().size(), 9u);
    ASSERT_EQ(nine.Simulations().size(), 9u);
    printer.Patient = nine.patient;
    Sweep("nine stages");
}
