#pragma once
// The tracing sheets on small patients of their own (tests/data/reports/sheets/)
// drawn with a regimen of plain lines, and on the shipped demo patient drawn
// with the shipped regimens: printed to PDF at 600 dpi, read back as words and
// as pixels of 0.1 mm.

#include "ReportsFixture.h"

#include "Drawing.h"
#include "Regimen.h"
#include "ViewClasses.h"
#include "analysis/DemoPatient.h"

#include <QColor>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <optional>

inline QString SheetsData(const QString& name)
{
    return ReportsData(QStringLiteral("sheets/") + name);
}

// Colours of tests/data/reports/Settings.cfg.
inline const QColor kMA(255, 0, 0);      // "MA" 255
inline const QColor kTP(0, 0, 255);      // "TP" 16711680
inline const QColor kOrtho(0, 255, 0);   // "Ortho" 65280

inline bool Near(QRgb p, const QColor& c)
{
    return std::abs(qRed(p) - c.red()) + std::abs(qGreen(p) - c.green()) + std::abs(qBlue(p) - c.blue()) < 90;
}

// The pixels of colour c inside area (the whole page when empty).
inline std::vector<QPoint> PixelsOf(const QImage& page, const QColor& c, QRect area = {})
{
    if (area.isNull())
        area = page.rect();
    area &= page.rect();
    std::vector<QPoint> points;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (Near(page.pixel(x, y), c))
                points.push_back({x, y});
    return points;
}

// The inked pixels inside area.
inline int Ink(const QImage& page, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += qGray(page.pixel(x, y)) < 200;
    return n;
}

// The inked pixels of PdfPage inside area (points) that no word of words covers (each
// word's box grown by a third of a millimetre): lines of a drawing running into a text block.
inline int StrayInk(const QImage& page, const QRectF& area, const std::vector<TWord>& words)
{
    const double grow = 72 / 25.4 / 3;
    std::vector<QRect> boxes;
    for (const TWord& w : words)
        boxes.push_back(QRect(QPoint(Px(w.xMin - grow), Px(w.yMin - grow)), QPoint(Px(w.xMax + grow), Px(w.yMax + grow))));
    const QRect pixels = QRect(QPoint(Px(area.left()), Px(area.top())), QPoint(Px(area.right()), Px(area.bottom())))
                         & page.rect();
    int n = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (qGray(page.pixel(x, y)) < 200
                && std::none_of(boxes.begin(), boxes.end(), [&](const QRect& b) { return b.contains(x, y); }))
                ++n;
    return n;
}

inline QRect BoxOf(const std::vector<QPoint>& points)
{
    QRect box;
    for (const QPoint& p : points)
        box |= QRect(p, QSize(1, 1));
    return box;
}

// The first word of that text and the ones after it, in reading order.
inline std::optional<TWord> FindWord(const std::vector<TWord>& words, const QString& text, int skip = 0)
{
    for (const TWord& w : words)
        if (w.text == text && skip-- == 0)
            return w;
    return std::nullopt;
}

inline int CountWord(const std::vector<TWord>& words, const QString& text)
{
    int n = 0;
    for (const TWord& w : words)
        n += w.text == text;
    return n;
}

class SheetsTest : public ReportsTest {
protected:
    SheetsTest() : regimens(SheetsData(QString()))
    {
        regimens.SetBaseRegimen("Complete");
        printer.Regimens = &regimens;
        printer.SetPdfResolution(600);
    }
    // Loads a patient of the sheets folder, every data set shown.
    void Load(const QString& name)
    {
        data.patient.reset();
        data.doc.LoadFromFile(SheetsData(name));
        data.patient = data.doc.Root<IXMLPatient>();
        for (const IXMLStagePtr& s : data.patient->Stages()->ChildrenAs<IXMLStage>())
            s->SetVisible(true);
        if (const auto sims = data.patient->Simulations())
            for (const IXMLSimulationPtr& s : sims->ChildrenAs<IXMLSimulation>())
                s->SetVisible(true);
        printer.Patient = data.patient;
    }
    // Runs one sheet (the job of that name) through the printer and returns its first
    // page at 0.1 mm a pixel; an earlier file of the job is removed first.
    QImage Page(const QString& sheet, const std::function<void()>& print)
    {
        QFile::remove(Pdf(sheet));
        EXPECT_TRUE(printer.PrintSheet(sheet, print)) << sheet.toStdString();
        return PdfPage(Pdf(sheet), dir.filePath(QString(sheet).replace(' ', '_')));
    }
    // The words of one sheet, an earlier file of the job removed first.
    std::vector<TWord> Words(const QString& sheet, const std::function<void()>& print)
    {
        QFile::remove(Pdf(sheet));
        EXPECT_TRUE(printer.PrintSheet(sheet, print)) << sheet.toStdString();
        return PdfWords(Pdf(sheet));
    }

    struct TViewClasses {
        TViewClasses() { RegisterViewClasses(); }
    } viewClasses;
    TXMLRegimens regimens;
};

// The demo patient with the shipped settings, regimens and outlines (teeth are drawn
// from the shipped outlines, as the window sets them at start).
class DemoSheetsTest : public ReportsTest {
protected:
    DemoSheetsTest() : demo(shipped)
    {
        TXMLEnvironment::RegisterRoot(shippedEnvDoc);
        shippedEnvDoc.LoadFromFile(QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/Kalvo.cfg"));
        printer.Environment = shippedEnvDoc.Root<IXMLEnvironment>();
        printer.Patient = demo.patient;
        printer.Regimens = &shipped.regimens;
        printer.DS = &ds;
        printer.SetPdfResolution(600);
        printer.LoadLogo(QStringLiteral(KALVO_SYSTEM_DIR "/KalvoLogo.bmp"));
        for (int r = 0; r < shipped.regimens.GetSize(); ++r)
            for (const char* view : {"Lateral", "Frontal", "UpperJaw", "LowerJaw", "UpperArch", "LowerArch"})
                if (const auto drawing = std::dynamic_pointer_cast<IXMLDrawing>(
                        shipped.regimens.GetRegimenWithIndex(r)->GetDrawing(view)))
                    drawing->SetPredefinedStructures(shipped.pss);
    }
    // The regimens' drawings bind to the drawing classes only once these are registered.
    struct TViewClasses {
        TViewClasses() { RegisterViewClasses(); }
    } viewClasses;
    TShippedDefinitions shipped;
    TDemoPatient demo;
    TXMLDocument shippedEnvDoc;
    TDrawingSettings ds;
};

// Page sizes of A4 in PDF points.
inline const QSizeF kLandscape(842, 595);
inline const QSizeF kPortrait(595, 842);

// The row of the grid whose text top the word's top is nearest to.
inline int RowOf(const TWord& w, const QSizeF& page)
{
    return int(std::lround((w.yMin / page.height() * 100 + 1) / 2));
}

// Whether a word of that text starts at the fraction x of the page width in that row.
inline bool HasWordAt(const std::vector<TWord>& words, const QString& text, int row, double x, const QSizeF& page)
{
    for (const TWord& w : words)
        if (w.text == text && std::abs(w.xMin - x * page.width()) < 2.5 && RowOf(w, page) == row)
            return true;
    return false;
}

// The words in that row, left to right, joined by blanks.
inline QString RowText(const std::vector<TWord>& words, int row, const QSizeF& page, double from = 0, double to = 1)
{
    std::vector<TWord> inRow;
    for (const TWord& w : words)
        if (RowOf(w, page) == row && w.xMin >= from * page.width() - 1 && w.xMin < to * page.width())
            inRow.push_back(w);
    std::sort(inRow.begin(), inRow.end(), [](const TWord& a, const TWord& b) { return a.xMin < b.xMin; });
    QStringList texts;
    for (const TWord& w : inRow)
        texts << w.text;
    return texts.join(' ');
}

// The logo's width on the page in points: 8 mm high, its own aspect ratio.
inline double LogoWidth(const QImage& logo)
{
    return logo.isNull() ? 0 : 8 * 72 / 25.4 * logo.width() / logo.height();
}

// The words of one page that break what every filed sheet keeps: a word off the page,
// one on the logo's place at the bottom-left corner (8 mm high, logoWidth points wide),
// and two words of one line over each other. Each break is a failure naming the words.
inline void ExpectClearPage(const std::vector<TWord>& words, const QSizeF& page, double logoWidth)
{
    const double logoTop = page.height() - 8 * 72 / 25.4;
    for (const TWord& w : words) {
        EXPECT_TRUE(w.xMin >= 0 && w.yMin >= 0 && w.xMax <= page.width() && w.yMax <= page.height())
            << "off the page: " << w.text.toStdString() << " at " << w.xMin << "," << w.yMin;
        EXPECT_FALSE(w.xMin < logoWidth && w.yMax > logoTop + 0.5)
            << "over the logo: " << w.text.toStdString() << " at " << w.xMin << "," << w.yMin;
    }
    for (size_t i = 0; i < words.size(); ++i)
        for (size_t j = i + 1; j < words.size(); ++j) {
            const TWord& a = words[i];
            const TWord& b = words[j];
            const double across = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
            const double down = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
            const double lower = std::min(a.yMax - a.yMin, b.yMax - b.yMin);
            EXPECT_FALSE(across > 0.3 && down > 0.4 * lower)
                << "overprinted: " << a.text.toStdString() << " and " << b.text.toStdString() << " at " << a.xMin
                << "," << a.yMin;
        }
}

// Whether the text is a printed number ("-12.3").
inline bool IsNumberWord(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+\\.[0-9]$"));
    return number.match(text).hasMatch();
}

// Numbers of one line stand at least gap points apart (two run into one word, as
// "123.0123.8", fail too).
inline void ExpectNumbersApart(const std::vector<TWord>& words, double gap)
{
    static const QRegularExpression runTogether(QStringLiteral("^-?[0-9]+\\.[0-9]-?[0-9]"));
    for (const TWord& w : words)
        EXPECT_FALSE(runTogether.match(w.text).hasMatch()) << "numbers run together: " << w.text.toStdString();
    for (const TWord& a : words)
        for (const TWord& b : words) {
            if (&a == &b || !IsNumberWord(a.text) || !IsNumberWord(b.text) || std::abs(a.yMax - b.yMax) > 1.5)
                continue;
            if (a.xMin <= b.xMin && b.xMin < a.xMax + gap)
                ADD_FAILURE() << "numbers too close: " << a.text.toStdString() << " " << b.text.toStdString()
                              << " at " << a.xMin << "," << a.yMin << ": " << b.xMin - a.xMax << " pt";
        }
}
