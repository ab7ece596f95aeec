// Structures printed on a painter: exact device pixels on an image, the fixture
// drawing against its golden, one print through QPrinter to PDF read back with
// poppler's tools, and every shipped drawing over the demo patient.

#include "DrawingFixtures.h"
#include "DrawingSettings.h"
#include "GLDrawFixture.h"
#include "KalvoErrors.h"
#include "Point.h"
#include "ViewClasses.h"
#include "analysis/DemoPatient.h"

#include <QPaintEngine>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

// A paint device that keeps the lines drawn on it.
class TLineRecorder : public QPaintDevice {
public:
    // Kept in drawing order as whole device coordinates, so a test can check both the number of
    // pieces and that each one starts where the last ended.
    std::vector<QLine> lines;
    QPaintEngine* paintEngine() const override { return &engine; }

protected:
    // Describes a 4000 by 4000 device at 96 dpi, logical and physical alike. The size lies far
    // beyond the coordinates drawn in the test that uses it.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
        case PdmHeight:
            return 4000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        // Qt reads this metric as a fixed-point number, so a ratio of 1 has to be reported as the
        // scale factor itself.
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 1;
        }
    }

private:
    // Paint engine that appends the lines it is given to its owner and draws nothing. It keeps a
    // reference to the recorder that holds it as a member, so the two share one lifetime.
    class TEngine : public QPaintEngine {
    public:
        explicit TEngine(TLineRecorder& owner) : owner(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawLines(const QLine* l, int n) override { owner.lines.insert(owner.lines.end(), l, l + n); }
        void drawLines(const QLineF* l, int n) override
        {
            // toLine() rounds both ends to whole pixels, so a recorded end can lie up to half a
            // pixel off the exact one on each axis.
            for (int i = 0; i < n; ++i)
                owner.lines.push_back(l[i].toLine());
        }
        Type type() const override { return User; }

    private:
        TLineRecorder& owner;
    };
    // mutable because paintEngine() is const yet has to hand out a non-const pointer.
    mutable TEngine engine{*this};
};

// Tells outline from fill as well as from paper: black lines fall below the limit, while the
// printed fills, grey 229 and the tint (235, 245, 235) with a qGray of 240, do not count as ink.
bool Ink(QRgb c)
{
    return qGray(c) < 200;
}

// The world-to-device mapping of the sheets here: 20 world units a pixel, y
// downward, world (20 i, 20 j) on pixel (i, height - 1 - j) as on screen.
TAffineTransformation SheetMapping(int height)
{
    TAffineTransformation at;
    // The scaling has to come before the translation, or height - 1 would be scaled too. With a
    // height of 160, world y 1500 becomes -75 and then row 84.
    at.Scale(1 / TGLTarget::kUnitsPerPixel, -1 / TGLTarget::kUnitsPerPixel);
    at.Translate(0, height - 1);
    return at;
}

// GoogleTest builds a new object for each test, so each one starts from its own fixture member.
// Print() gives every drawing a fresh white sheet, which lets a test compare whole images.
class StructurePrint : public ::testing::Test {
protected:
    // The structures printed (outline, or fill) on a white image through at.
    QImage Print(const QString& xml, const QStringList& words, const TAffineTransformation& at, bool fill = false,
                 QSize size = {800, 600})
    {
        TDrawingDoc d(xml);
        fixture.Prepare(*d.drawing, false);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setPen(QPen(Qt::black, 1));
        if (fill)
            d.drawing->PrintFill(p, at, fixture.set, words);
        else
            d.drawing->Print(p, at, fixture.set, words);
        return image;
    }
    // Places a landmark in the fixture's set under the given id. Tests that print through the
    // identity mapping can read x and y directly as pixels.
    void In(const char* id, double x, double y) { fixture.set->AddPoint(id)->SetXY(x, y); }

    TDrawingFixture fixture;
    const TAffineTransformation identity;
};

} // namespace

// Runs a table of small drawings through Print() with the identity mapping, each row with its own
// check. The landmarks are shared by the rows, but each row gets a new image, so no ink carries
// over.
TEST_F(StructurePrint, DevicePixelsOfTheKinds)
{
    In("i1", 200, 200);
    In("i2", 400, 200);
    In("j1", 200, 300);
    In("j2", 600, 300);
    In("m1", 100, 100);
    In("m2", 500, 100);
    In("m3", 100, 300);
    In("m4", 500, 300);
    In("n1", 100, 200);
    In("n2", 500, 200);
    In("n3", 100, 300);
    In("n4", 500, 100);
    const QRgb white = qRgb(255, 255, 255);
    struct Row {
        const char* name;
        const char* xml;
        bool fill;
        std::function<void(const QImage&)> check;
    };
    const Row rows[] = {
        {"identity ticks are 300 long", "<ReferenceLine><Point>i1</Point><Point>i2</Point></ReferenceLine>", false,
         [&](const QImage& image) {
             // Scans the pixel column through each landmark for its first and last ink. The
             // landmarks lie on row 200, so a tick 300 long, centred on them, runs from 50 to 350.
             // Both values stay -1 if the column is empty, which fails the check.
             for (int x : {200, 400}) {
                 int first = -1, last = -1;
                 for (int y = 0; y < image.height(); ++y)
                     if (Ink(image.pixel(x, y))) {
                         last = y;
                         if (first < 0)
                             first = y;
                     }
                 EXPECT_EQ(first, 50) << x;
                 EXPECT_EQ(last, 350) << x;
             }
             // Halfway between the landmarks and clear of both ticks, so ink here can come only
             // from the line itself.
             EXPECT_TRUE(Ink(image.pixel(300, 200)));
         }},
        {"a Point listing two landmarks prints two symbols",
         "<Point DrawingStyle=\"\"><Point>j1</Point><Point>j2</Point></Point>", false,
         [&](const QImage& image) {
             for (const QPoint at : {QPoint(200, 300), QPoint(600, 300)})
                 for (const QPoint d : {QPoint(-150, 0), QPoint(150, 0), QPoint(0, -150), QPoint(0, 150)})
                     EXPECT_TRUE(Ink(image.pixel(at + d))) << at.x() << " " << d.x() << "," << d.y();
             // The arms are 150 long, so the symbols reach x = 350 and x = 450. Ink at 400 would
             // mean that the two landmarks had been joined by a line.
             EXPECT_EQ(image.pixel(400, 300), white);
         }},
        {"five listed, four existing: the outline of those four",
         "<SurgicalCut><Point>m1</Point><Point>m2</Point><Point>m3</Point><Point>lb</Point><Point>m4</Point></SurgicalCut>",
         false,
         [&](const QImage& image) {
             // P1, P2, P4, P3 and back: the four sides of the rectangle, no diagonal.
             for (const QPoint side : {QPoint(300, 100), QPoint(500, 200), QPoint(300, 300), QPoint(100, 200)})
                 EXPECT_TRUE(Ink(image.pixel(side))) << side.x() << "," << side.y();
             // The centre of the rectangle. Following the listed order, m2 to m3 would run
             // straight through it, so white here shows that the last two points are swapped for
             // the outline.
             EXPECT_EQ(image.pixel(300, 200), white);
         }},
        {"a crossing cut fills light grey and the fill colour",
         "<SurgicalCut><Point>n1</Point><Point>n2</Point><Point>n3</Point><Point>n4</Point></SurgicalCut>", true,
         [&](const QImage& image) {
             // The outline n1, n2, n4, n3 crosses itself at (300, 200) and leaves two triangles.
             // At x = 150 the slanted side is at y = 275, so row 230 is inside the left one; at x
             // = 450 it is at y = 125, so row 170 is inside the right one. The two get different
             // colours.
             EXPECT_EQ(image.pixel(150, 230), qRgb(229, 229, 229));
             // 0x40A040 moved 90 % of the way to white, rounded down.
             EXPECT_EQ(image.pixel(450, 170), qRgb(235, 245, 235));
             // Above the side from n1 to n2 and left of the crossing, so outside both triangles.
             EXPECT_EQ(image.pixel(150, 170), white);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.check(Print(row.xml, {"Fill"}, identity, row.fill));
    }
}

TEST_F(StructurePrint, LabelsShowTheGroupPrefix)
{
    TDrawingDoc d("<Line><Point>photo.pn</Point></Line>");
    QImage image(300, 160, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font = p.font();
    font.setFamily("DejaVu Sans");
    p.setFont(font);
    const TAffineTransformation at = SheetMapping(160);
    // Red labels only: the ids alone, without their line.
    d.First()->PrintPointIds(p, at, 0x0000FF, fixture.set);
    // The landmark's pixel under SheetMapping(160), worked out by hand so that the expectation
    // does not depend on the transformation class.
    const int x = int(fixture.set->GetPoint("photo.pn")->GetX() / 20);
    const int y = 159 - int(fixture.set->GetPoint("photo.pn")->GetY() / 20);
    // Printing the ids leaves the label font set on the painter, so these metrics belong to the
    // label. They have to be read before p.end(), while the painter still has its font.
    const QFontMetrics metrics = p.fontMetrics();
    EXPECT_EQ(p.font().pointSizeF(), 8);
    p.end();
    // Starts as a null rectangle, and uniting it with single red pixels grows it to the bounding
    // box of the label's ink. With no red pixel it stays null and the width checks fail.
    QRect label;
    for (int row = 0; row < image.height(); ++row)
        for (int col = 0; col < image.width(); ++col)
            if (qRed(image.pixel(col, row)) > 128 && qGreen(image.pixel(col, row)) < 128)
                label |= QRect(col, row, 1, 1);
    // Its top-left corner on the landmark, as wide as "photo.pn".
    EXPECT_NEAR(label.left(), x, 2);
    EXPECT_GE(label.top(), y);
    // The text box starts at the landmark, but its ink starts lower: the baseline is one ascent
    // down and the tall letters rise about a cap height above it.
    EXPECT_LE(label.top(), y + metrics.ascent() - metrics.capHeight() + 2);
    EXPECT_NEAR(label.width(), metrics.boundingRect("photo.pn").width(), 3);
    // Without the group prefix the label would be just "pn", less than half as wide.
    EXPECT_GT(label.width(), metrics.boundingRect("pn").width() * 2);
}

// Sends one segment to the line recorder instead of an image, so that the pieces can be counted
// and their ends compared as numbers.
TEST_F(StructurePrint, AStraightBezierSegmentIsTenCollinearPieces)
{
    TDrawingDoc d("<Curve/>");
    TLineRecorder device;
    QPainter p(&device);
    TAffineTransformation at;
    // Halved first, then shifted: the far end (900, 450) becomes (450, 225) and then (460, 245),
    // the point checked at the end.
    at.Scale(0.5);
    at.Translate(10, 20);
    // Control points on the line y = x / 2 from (0, 0) to (900, 450).
    d.First()->PrintBezierSegment(p, at, {0, 0, 0, 300, 150, 0, 600, 300, 0, 900, 450, 0});
    p.end();
    // An assertion that stops the test, because back() below must not be called on an empty
    // vector.
    ASSERT_EQ(device.lines.size(), 10u);
    // The mapped start of the curve: world (0, 0) lands on the translation alone.
    QPoint previous(10, 20);
    for (const QLine& l : device.lines) {
        // Each piece has to begin exactly where the one before it ended, so the chain has no gaps.
        // The slack of 1 below covers rounding: world (90, 45) maps to (55, 42.5), and with y
        // rounded to 43 the difference is 2 * 23 - 45 = 1.
        EXPECT_EQ(l.p1(), previous);
        // Each end on the mapped line y = x / 2 + 15, within rounding.
        EXPECT_LE(std::abs(2 * (l.p2().y() - 20) - (l.p2().x() - 10)), 1) << l.p2().x() << "," << l.p2().y();
        previous = l.p2();
    }
    EXPECT_EQ(device.lines.back().p2(), QPoint(460, 245));
}

TEST_F(StructurePrint, ABadWeightIsAConversionError)
{
    // The helper both prepares and prints the drawing, so the error may come from either step.
    EXPECT_THROW(Print("<Hatch Weight=\"1.5\"><Point>h1</Point><Point>h2</Point></Hatch>", {}, identity),
                 EConvertError);
}

TEST_F(StructurePrint, DegenerateInputPrintsNothing)
{
    In("k3", 300, 300);
    const char* rows[] = {
        "<Tooth Style=\"AtOrigin\"><Point>t1</Point><Point>t2</Point></Tooth>",
        "<Hatch Weight=\"100\"><Point>h1</Point><Point>h2</Point></Hatch>",
        "<Arch><Point>a</Point><Point>b</Point><Point>a</Point><Point>d</Point></Arch>",
        "<SurgicalCut><Point>s1</Point><Point>s2</Point><Point>s3</Point><Point>s4</Point><Point>q</Point></SurgicalCut>",
    };
    // Same size and format as the default sheet of Print(), since the images are compared as
    // wholes and a different size would make them unequal.
    QImage blank(800, 600, QImage::Format_RGB32);
    blank.fill(Qt::white);
    for (const char* xml : rows) {
        SCOPED_TRACE(xml);
        // Outline and fill take separate paths through the drawing, so each has to leave the sheet
        // untouched.
        EXPECT_EQ(Print(xml, {"Fill"}, identity), blank);
        EXPECT_EQ(Print(xml, {"Fill"}, identity, true), blank);
    }
    // A reference line over equal landmarks is the one point.
    const QImage point = Print("<ReferenceLine><Point>k3</Point><Point>k3</Point></ReferenceLine>", {}, identity);
    int inked = 0;
    for (int y = 0; y < point.height(); ++y)
        for (int x = 0; x < point.width(); ++x)
            inked += Ink(point.pixel(x, y));
    // Equal ends give the line no length and no direction for ticks, so the exact count also rules
    // out the 300-long ticks of an ordinary reference line.
    EXPECT_EQ(inked, 1);
    EXPECT_TRUE(Ink(point.pixel(300, 300)));
}

TEST_F(StructurePrint, EveryKindMatchesTheGolden)
{
    TDrawingDoc d(TDrawingDoc::File, "EveryKind.xml");
    fixture.Prepare(*d.drawing, false);
    QImage image(200, 160, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 1));
    QFont font("DejaVu Sans");
    p.setFont(font);
    const TAffineTransformation at = SheetMapping(160);
    const QStringList labelled = TDrawingFixture::Words() << "Ids";
    // Fills go down before outlines and labels; the other way round they could paint over the
    // lines that the golden shows.
    d.drawing->PrintFill(p, at, fixture.set, labelled);
    d.drawing->Print(p, at, fixture.set, labelled);
    p.end();
    EXPECT_LE(CompareWithGolden(image, "Paper.png", 40), 60);
}

namespace {

// The output of a poppler tool; empty when it fails.
QByteArray RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Covers a tool that cannot be started, one still running after 60 seconds and one that
    // reports an error. The caller notices through its own checks: a missing page image has an
    // empty size, and an empty text yields no words.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// The pixels of a that are ink outside the masks but have no ink of b within
// one pixel.
int UnmatchedInk(const QImage& a, const QImage& b, const std::vector<QRect>& masks)
{
    // The count looks in one direction only: ink that b has and a lacks is not seen. Callers
    // therefore compare both ways round.
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (!Ink(a.pixel(x, y)))
                continue;
            bool masked = false;
            for (const QRect& m : masks)
                masked = masked || m.contains(x, y);
            // Searches the 3 by 3 neighbourhood and stops at the first ink; valid() keeps the
            // search inside b at the edges. A thin line shifted by one pixel thus counts as
            // matched, while one shifted by two is counted in full.
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = b.valid(x + dx, y + dy) && Ink(b.pixel(x + dx, y + dy));
            n += !masked && !near;
        }
    return n;
}

} // namespace

// Prints two pages with one painter, the first without labels and the second with them. Page one
// is turned back into pixels and compared with the screen golden; page two is read back as words
// with positions.
TEST_F(StructurePrint, APdfPrintShowsTheScreenTracingAndItsLabels)
{
    const QImage screen(DrawingData("Screen.png"));
    ASSERT_FALSE(screen.isNull());
    // The directory is deleted with this object, so the PDF and the page image have to be read
    // before the test ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath("tracing.pdf");
    {
        // The printer lives in its own block, and the painter is ended inside it, so the PDF is
        // completely written before the tools open it.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // The same 96 dpi is given to pdftoppm, so one device unit of the print is one pixel of
        // the page image and SheetMapping() fits both.
        printer.setResolution(96);
        // Puts the origin at the corner of the paper instead of the printable area, so device
        // coordinates are sheet coordinates.
        printer.setFullPage(true);
        // 200 by 160 pixels at 96 dpi is 150 by 120 points, which rasterises back to the size of
        // the screen golden.
        printer.setPageSize(QPageSize(QSizeF(200 * 72.0 / 96, 160 * 72.0 / 96), QPageSize::Point));
        printer.setPageMargins(QMarginsF(0, 0, 0, 0));
        TDrawingDoc d(TDrawingDoc::File, "EveryKind.xml");
        fixture.Prepare(*d.drawing, false);
        QPainter p;
        ASSERT_TRUE(p.begin(&printer));
        // A pen of width 0 is cosmetic: one device pixel wide whatever the transformation.
        p.setPen(QPen(Qt::black, 0));
        p.setFont(QFont("DejaVu Sans"));
        const TAffineTransformation at = SheetMapping(160);
        // The first page as the screen golden shows it, the second with the labels.
        d.drawing->PrintFill(p, at, fixture.set, TDrawingFixture::Words());
        d.drawing->Print(p, at, fixture.set, TDrawingFixture::Words());
        printer.newPage();
        const QStringList labelled = TDrawingFixture::Words() << "Ids";
        d.drawing->PrintFill(p, at, fixture.set, labelled);
        d.drawing->Print(p, at, fixture.set, labelled);
        p.end();
    }
    const QString prefix = dir.filePath("page");
    // Without anti-aliasing the lines stay hard-edged for the ink comparison. -singlefile leaves
    // out the page number, so the result is exactly the prefix plus ".png".
    RunTool("pdftoppm", {"-r", "96", "-f", "1", "-l", "1", "-aa", "no", "-aaVector", "no", "-png", "-singlefile", pdf,
                     prefix});
    const QImage page(prefix + ".png");
    // Also catches a failed conversion, since an image that could not be loaded has size 0 by 0.
    ASSERT_EQ(page.size(), screen.size());

    // Where paper and screen differ by design: the reference line's ticks are
    // 150 long on paper and 200 on screen (the ends beyond 150 are masked).
    std::vector<QRect> masks;
    for (const char* id : {"r1", "r2"}) {
        const IXMLPointPtr r = fixture.set->GetPoint(id);
        // At 20 units a pixel the ticks end 7.5 pixels from the landmark on paper and 10 on
        // screen. The masks cover 7 to 11 pixels above and below it, three pixels wide, and leave
        // the shared inner part to be compared.
        const int x = int(r->GetX() / 20), y = 159 - int(r->GetY() / 20);
        masks.push_back(QRect(x - 1, y - 11, 3, 5));
        masks.push_back(QRect(x - 1, y + 7, 3, 5));
    }
    // The first call finds ink that only the paper has, the second ink that only the screen has.
    EXPECT_LE(UnmatchedInk(page, screen, masks), 12);
    EXPECT_LE(UnmatchedInk(screen, page, masks), 12);
    // The fills: alpha 0.2 over white on screen, 90 % lighter on paper.
    const QPoint inTooth(int(600 / 20), 159 - int(1500 / 20));
    // The same lightening as in the crossing cut: 64 + 0.9 * 191 = 235.9 and 160 + 0.9 * 95 =
    // 245.5, rounded down.
    EXPECT_EQ(page.pixel(inTooth), qRgb(235, 245, 235));
    // Blending green 160 at alpha 0.2 over white gives 0.2 * 160 + 0.8 * 255 = 236.
    EXPECT_NEAR(qGreen(screen.pixel(inTooth)), 236, 2);

    // The second page's labels: each at its landmark's device point, the group
    // prefix shown, none on the curve.
    const QString text = QString::fromUtf8(RunTool("pdftotext", {"-bbox", "-f", "2", "-l", "2", pdf, "-"}));
    static const QRegularExpression word(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"[0-9.]+\">([^<]*)</word>");
    // Maps a label's text to the top-left corner of its box. A text that occurs twice keeps its
    // last position.
    std::map<QString, QPointF> words;
    for (auto m = word.globalMatch(text); m.hasNext();) {
        const auto w = m.next();
        // The tool reports points, 72 to the inch, while the sheet has 96 pixels to the inch: 15
        // points become 20 pixels.
        words[w.captured(3)] = QPointF(w.captured(1).toDouble(), w.captured(2).toDouble()) * 96 / 72;
    }
    for (const char* id : {"r1", "r2", "la", "lc", "ld", "g2", "g3", "pp", "px", "h1", "h2", "photo.pn", "q"}) {
        SCOPED_TRACE(id);
        // Has to come before words[id], which would insert a missing label at (0, 0) and hide its
        // absence behind a position error.
        ASSERT_TRUE(words.count(id)) << text.toStdString();
        const IXMLPointPtr l = fixture.set->GetPoint(id);
        EXPECT_NEAR(words[id].x(), l->GetX() / 20, 2);
        EXPECT_NEAR(words[id].y(), 159 - l->GetY() / 20, 3);
    }
    // "pn" is listed because finding it as a word of its own would mean that the prefix of
    // "photo.pn" had been lost.
    for (const char* id : {"lb", "c1", "c2", "t1", "s1", "pn"})
        EXPECT_FALSE(words.count(id)) << id;
}

// Draws each shipped drawing for each stage and simulation that has its view, once through OpenGL
// and once on a painter. The results are not compared with images; what counts is that nothing
// throws and OpenGL reports no error.
TEST_F(StructurePrint, EveryShippedDrawingDrawsAndPrintsTheDemoPatient)
{
    // The regimens' drawings are bound to the drawing classes of this library.
    RegisterViewClasses();
    const TShippedDefinitions shipped;
    const TDemoPatient demo(shipped);
    TDrawingSettings settings;
    // Every switch on, so that every structure of every drawing is reached.
    for (bool* s : {&settings.ShowIds, &settings.ShowFill, &settings.ShowGuideLines, &settings.ShowSymmetryLines,
                    &settings.Show1, &settings.Show2, &settings.ShowCurveDefinitionLines, &settings.ShowContourShadow,
                    &settings.ShowXrayContourShadow, &settings.ShowPhotoContour, &settings.ShowPhotoContourShadow,
                    &settings.ShowOffsetCranialRef, &settings.ShowSurgicalCutlines,
                    &settings.ShowNonArticCorrectedTracing})
        *s = true;
    // Stages and simulations are held as their common data set type, each with the condition words
    // that the patient yields for it, so one loop can serve both.
    std::vector<std::pair<IXMLDataSetPtr, QStringList>> sets;
    for (const IXMLStagePtr& s : demo.Stages()) {
        QStringList words;
        demo.patient->DetermineDrawingConditionsFromStage(s, words);
        sets.emplace_back(s, words);
    }
    for (const IXMLSimulationPtr& s : demo.Simulations()) {
        QStringList words;
        demo.patient->DetermineDrawingConditionsFromSimulation(s, words);
        sets.emplace_back(s, words);
    }
    TGLTarget target(400, 400, -15000, -15000);
    ASSERT_TRUE(target.Ok());
    const quint32 font = target.FontLists() + 32;
    int drawn = 0;
    for (int r = 0; r < shipped.regimens.GetSize(); ++r) {
        const IXMLRegimenPtr regimen = shipped.regimens.GetRegimenWithIndex(r);
        for (IXMLNodePtr node = regimen->GetFirstDrawing(); node; node = regimen->GetNextDrawing(node)) {
            // Nodes that are not instances of the drawing class give null here and are skipped.
            const auto drawing = std::dynamic_pointer_cast<IXMLDrawing>(node);
            if (!drawing)
                continue;
            drawing->SetPredefinedStructures(shipped.pss);
            const QString id = drawing->GetAttribute("Id");
            // The jaw views draw the articulator's set.
            const QString view = id.endsWith("Jaw") ? QStringLiteral("Articulator") : id;
            for (const auto& [ds, patientWords] : sets) {
                // Null when the stage or simulation has no analysis for this view. Such pairs are
                // passed over and not counted as drawn.
                const IXMLPointDataPtr pd = ds->GetAnalysis(view);
                if (!pd)
                    continue;
                SCOPED_TRACE((regimen->GetAttribute("Id") + " " + id + " " + ds->NodeName()).toStdString());
                // Works on a copy, because the words of the switches are added to it and the
                // patient's own list is used again for the next drawing.
                QStringList words = patientWords;
                settings.AddConditions(words);
                target.Clear();
                drawing->SetColor(0xFF000000u);
                drawing->SetFillColor(0xFF00FF00u);
                EXPECT_NO_THROW(drawing->GLDrawFill(pd, words));
                EXPECT_NO_THROW(drawing->GLDraw(pd, words, font));
                // OpenGL keeps an error flag until it is read, so reading it in each round ties an
                // error to the drawing named in the trace.
                EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
                QImage sheet(400, 400, QImage::Format_RGB32);
                sheet.fill(Qt::white);
                {
                    QPainter p(&sheet);
                    TAffineTransformation at;
                    // Shifted before scaling, so that world coordinates from -15000 to 15000 fill
                    // the 400 pixels at 75 units each. World (0, 0) becomes (15000, 15000), then
                    // (200, -200), and finally pixel (200, 199).
                    at.Translate(15000, 15000);
                    at.Scale(1 / 75.0, -1 / 75.0);
                    at.Translate(0, 399);
                    // The same drawing object was just used for OpenGL with colours that carry
                    // 0xFF in the top byte, so the print colours have to be set afresh.
                    drawing->SetColor(0);
                    drawing->SetFillColor(0x00FF00);
                    EXPECT_NO_THROW(drawing->PrintFill(p, at, pd, words));
                    EXPECT_NO_THROW(drawing->Print(p, at, pd, words));
                }
                ++drawn;
            }
        }
    }
    // Guards against an empty pass: if no drawing found a matching analysis, the loops would
    // finish without checking anything.
    EXPECT_GT(drawn, 10);
}
