// The page of the report printer: measures, conversions, the row grid, the
// scale mark, the logo, the header line, and what a failing sheet leaves behind.

#include "SmallTmpfs.h"
#include "KalvoErrors.h"
#include "Maindata.h"
#include "ReportsFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>

#include <cmath>
#include <sys/stat.h>

namespace {

// Prints real sheets to PDF files and reads them back as pixels, as words, or as title and page
// size. Most tests hand PrintSheet a name and a callback that begins the page and draws on it; the
// result, the messages and questions recorded by the prompter and the files in the folder then
// show how the job ended. Two hooks step into a running job, one to swap the file it writes to,
// one to handle the written temporary file before it takes the sheet's name. The answer to an
// overwrite question has to be set before the sheet is printed.
bool Ink(QRgb c)
{
    return qGray(c) < 128;
}

// The bounding box of the dark pixels inside area.
QRect InkBox(const QImage& page, const QRect& area)
{
    // A null rectangle united with a pixel gives just that pixel, so no start value is needed, and
    // an area without dark pixels returns a null box. The area must lie inside the page, since
    // pixel() is not valid outside it.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (Ink(page.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST_F(ReportsTest, PageMeasuresAndConversionsFollowTheJobsResolution)
{
    struct Case {
        int dpi;
        bool landscape;
    };
    for (const Case c : {Case{300, false}, Case{600, false}, Case{600, true}, Case{1200, false}}) {
        SCOPED_TRACE(c.dpi);
        printer.SetPdfResolution(c.dpi);
        // The name holds both resolution and orientation, so the four jobs write four files and
        // none meets an existing one. The flag prints as 0 or 1, hence "Geometry 600 1" for the
        // landscape page below.
        const QString sheet = QString("Geometry %1 %2").arg(c.dpi).arg(c.landscape);
        if (c.landscape)
            printer.BeginPrintingLandscape(sheet, false);
        else
            printer.BeginPrintingPortrait(sheet, false);
        const double perMM = c.dpi / 25.4;
        // The PDF page is 595 by 842 points. At 1200 dpi, 595 points are about 9917 pixels while
        // 210 mm are 9921, a gap the 5 pixels cover.
        EXPECT_NEAR(printer.W, (c.landscape ? 297 : 210) * perMM, 5);
        EXPECT_NEAR(printer.H, (c.landscape ? 210 : 297) * perMM, 5);
        EXPECT_EQ(printer.W_MM, c.landscape ? 297 : 210);
        // The scales are pixels per hundredth of a millimetre, taken from the real page size in
        // pixels and not from the nominal resolution.
        EXPECT_DOUBLE_EQ(printer.ScaleX, printer.W * 0.01 / printer.W_MM);
        EXPECT_DOUBLE_EQ(printer.ScaleY, printer.H * 0.01 / printer.H_MM);
        struct Conv {
            double arg;
            int x, y, px, py;
        };
        const int w = printer.W, h = printer.H;
        const double wmm = printer.W_MM, hmm = printer.H_MM;
        // Millimetres scale by the full width, percentages by the width less one, so 100 percent
        // is the last pixel and still on the page. The negative case tells floor from truncation:
        // with a width of 2480, -5 mm is -59.05 and must give -60, not -59.
        for (const Conv k : {Conv{0, 0, 0, 0, 0},
                             Conv{10, int(std::floor(w * 10 / wmm)), int(std::floor(h * 10 / hmm)),
                                  int(std::floor((w - 1) * 0.1)), int(std::floor((h - 1) * 0.1))},
                             Conv{100, int(std::floor(w * 100 / wmm)), int(std::floor(h * 100 / hmm)), w - 1, h - 1},
                             Conv{-5, int(std::floor(-w * 5 / wmm)), int(std::floor(-h * 5 / hmm)),
                                  int(std::floor(-(w - 1) * 0.05)), int(std::floor(-(h - 1) * 0.05))}}) {
            EXPECT_EQ(printer.MMToX(k.arg), k.x) << k.arg;
            EXPECT_EQ(printer.MMToY(k.arg), k.y) << k.arg;
            EXPECT_EQ(printer.PercentToX(k.arg), k.px) << k.arg;
            EXPECT_EQ(printer.PercentToY(k.arg), k.py) << k.arg;
        }
        // Rows of 2 %: row 1 at 1 %, row 3 at 5 %, row 33 at 65 %, row 50 at 99 %.
        for (const auto& [row, percent] : std::vector<std::pair<int, double>>{{1, 1}, {3, 5}, {33, 65}, {50, 99}})
            EXPECT_EQ(printer.RowY(row), int(std::floor((row * 0.02 - 0.01) * h))) << row;
        EXPECT_NEAR(printer.RowY(50), 0.99 * h, 1);
        // These jobs are begun without PrintSheet around them, so the test has to end each one
        // itself before the next resolution can be set and the file read.
        printer.EndPrinting();
    }
    EXPECT_EQ(PdfInfo(Pdf("Geometry 600 1"), "Title"), "Kalvo5 - Geometry 600 1");
    EXPECT_EQ(PdfInfo(Pdf("Geometry 600 1"), "Page size"), QString("842 x 595 pts (A4)"));
}

TEST_F(ReportsTest, ScaleMarkLegsAre100MillimetresOnAnyResolution)
{
    for (const int dpi : {300, 600}) {
        SCOPED_TRACE(dpi);
        printer.SetPdfResolution(dpi);
        ASSERT_TRUE(printer.PrintSheet("Frame", [&] {
            printer.BeginPrintingPortrait("Frame", false);
            QPen pen = printer.Canvas().pen();
            // A hundredth of an inch at either resolution, 3 pixels at 300 dpi and 6 at 600, so
            // the line is equally thick on both pages.
            pen.setWidth(dpi / 100);
            pen.setColor(Qt::red);
            printer.Canvas().setPen(pen);
            printer.PrintFrame(0xFF, 0, 0, printer.W, printer.H);
        }));
        const QImage page = PdfPage(Pdf("Frame"), dir.filePath("frame"));
        // 2100 pixels for 210 mm confirm the scale of the rendered page, on which the pixel counts
        // below rest.
        ASSERT_EQ(page.width(), 2100);
        // Pixels of 0.1 mm: each leg 1000 px; the ticks 1 % of the page.
        const QRect box = InkBox(page, QRect(page.width() - 1200, page.height() - 1200, 1200, 1200));
        EXPECT_NEAR(box.width(), 1000, 3);
        EXPECT_NEAR(box.height(), 1000, 3);
        // The mark has to touch the right and bottom edges; a mark of the right size set further
        // in would pass the two size checks alone.
        EXPECT_GE(box.right(), page.width() - 3);
        EXPECT_GE(box.bottom(), page.height() - 3);
        // The mark is black whatever colour the pen had.
        const QRgb corner = page.pixel(page.width() - 2, page.height() - 500);
        // The sample lies halfway up the vertical leg, clear of the ticks. Ink alone would not
        // settle the colour: pure red has a grey value of 87 and counts as dark too, which is why
        // the red channel is looked at separately.
        EXPECT_TRUE(Ink(corner));
        EXPECT_LT(qRed(corner), 100);
        // The tick at the top of the vertical leg reaches 1 % of the page width
        // inward (plus the pen's half width at its end).
        const QRect tick = InkBox(page, QRect(page.width() - 60, box.top(), 60, 3));
        EXPECT_NEAR(tick.width(), 21 + dpi / 200, 2);
        // Both resolutions print to the same file name. Without the removal the second round would
        // raise the overwrite question, for which no answer is queued.
        ASSERT_TRUE(QFile::remove(Pdf("Frame")));
    }
}

TEST_F(ReportsTest, LogoLands8MillimetresHighAtTheBottomLeft)
{
    // Twice as wide as high, so a logo 80 pixels high must come out 160 wide; a stretched one
    // would show in the width.
    QImage logo(200, 100, QImage::Format_RGB32);
    logo.fill(Qt::black);
    const QString file = dir.filePath("logo.bmp");
    ASSERT_TRUE(logo.save(file, "BMP"));
    printer.LoadLogo(file);
    ASSERT_FALSE(printer.Logo.isNull());
    ASSERT_TRUE(printer.PrintSheet("Logo", [&] { printer.BeginPrintingPortrait("Logo", true); }));
    const QImage page = PdfPage(Pdf("Logo"), dir.filePath("logo"));
    // The whole page is searched, so the box also proves that nothing but the logo was drawn.
    const QRect box = InkBox(page, page.rect());
    EXPECT_NEAR(box.left(), 0, 1);
    EXPECT_NEAR(box.bottom(), page.height() - 1, 1);
    EXPECT_NEAR(box.width(), 160, 2);
    EXPECT_NEAR(box.height(), 80, 2);
}

TEST_F(ReportsTest, WithoutALogoFileTheSheetPrintsAndNothingIsSaid)
{
    // Two ways to have no logo: a path that does not exist, and a settings file that is no
    // picture. Both must leave the logo null without an error.
    for (const QString& name : {dir.filePath("missing.bmp"), ReportsData("Settings.cfg")}) {
        printer.LoadLogo(name);
        EXPECT_TRUE(printer.Logo.isNull());
    }
    ASSERT_TRUE(printer.PrintSheet("NoLogo", [&] { printer.BeginPrintingPortrait("NoLogo", true); }));
    const QImage page = PdfPage(Pdf("NoLogo"), dir.filePath("nologo"));
    EXPECT_TRUE(InkBox(page, page.rect()).isNull());
    EXPECT_TRUE(prompter.Messages.empty());
}

TEST_F(ReportsTest, ShippedLogoIsAWordmarkOfTheProgram)
{
    printer.LoadLogo(QStringLiteral(KALVO_SYSTEM_DIR "/KalvoLogo.bmp"));
    ASSERT_FALSE(printer.Logo.isNull());
    EXPECT_GT(printer.Logo.width(), printer.Logo.height());
}

TEST_F(ReportsTest, HeaderIsHalfAgainAsLargeAndBoldThenTheFontIsBack)
{
    struct Case {
        QString xml;
        QString header;
    };
    // The cases fix the order of choice: Identifier comes before CPR, CPR stands in when there is
    // no Identifier, and a fixed text is used when both are absent.
    const Case cases[] = {
        {"<MainData><FirstName>Anna</FirstName><LastName>Berg</LastName></MainData>", "No Identifier - Anna Berg"},
        {"<MainData><CPR>010310-1234</CPR><FirstName>Anna</FirstName><LastName>Berg</LastName></MainData>",
         "010310-1234 - Anna Berg"},
        {"<MainData><Identifier>P-7</Identifier><CPR>010310-1234</CPR><FirstName>Ole</FirstName>"
         "<LastName>Dam</LastName></MainData>",
         "P-7 - Ole Dam"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.toStdString());
        TXMLDocument doc;
        RegisterPatientRoot(doc);
        doc.LoadFromXML("<Patient><Properties><Version>3.6</Version></Properties>" + c.xml + "</Patient>");
        printer.Patient = doc.Root<IXMLPatient>();
        const QString sheet = QString("Header%1").arg(++n);
        // One and a half times 10 is a whole size, 15, while 11 gives 16.5 and shows the rounding.
        // Both prints use one file, so only the 11 point page is read back below.
        for (const int size : {10, 11}) {
            ASSERT_TRUE(printer.PrintSheet(sheet, [&] {
                printer.BeginPrintingPortrait(sheet, false);
                EXPECT_EQ(printer.Canvas().font().pointSize(), 10);
                QFont f = printer.Canvas().font();
                // Size and slant are changed away from the page's starting font, so the checks
                // after the header tell the caller's font from a default that was merely set
                // again.
                f.setPointSize(size);
                f.setItalic(true);
                printer.Canvas().setFont(f);
                printer.PrintPatientHeader(0.1);
                EXPECT_EQ(printer.Canvas().font().pointSize(), size);
                EXPECT_FALSE(printer.Canvas().font().bold());
                EXPECT_TRUE(printer.Canvas().font().italic());
                printer.PrintTextAtRow("Plain", 10, 0.1);
            }));
            // The next print of the same sheet finds the file there and asks before replacing it;
            // this is its yes.
            prompter.QueueAnswer(PBYes);
        }
        const std::vector<TWord> words = PdfWords(Pdf(sheet));
        QStringList texts;
        for (const TWord& w : words)
            texts << w.text;
        ASSERT_EQ(texts.join(' '), c.header + " Plain");
        // 11 points: the header at 16 points (rounded down), its top at 1 % of the page.
        const TWord& first = words.front();
        const TWord& plain = words.back();
        // The ratio of the word heights stands for the ratio of the font sizes, 16 / 11 = 1.45.
        // Rounding up to 17 points would give 1.55, outside the tolerance.
        EXPECT_NEAR((first.yMax - first.yMin) / (plain.yMax - plain.yMin), 16.0 / 11, 0.08);
        EXPECT_NEAR(first.xMin, 0.1 * 595, 1.5);
        EXPECT_NEAR(first.yMin, 0.01 * 842, 2.5);
        // Row 10 lies at 10 * 2 % - 1 % = 19 % of the page height, the rule RowY follows.
        EXPECT_NEAR(plain.yMin, 0.19 * 842, 2.5);
        // The italic comes from the caller's font and the bold from the header, so the combined
        // face shows that the header builds on the current font.
        const QString fonts = QString::fromUtf8(RunTool("pdffonts", {Pdf(sheet)}));
        EXPECT_TRUE(fonts.contains("LiberationSans-BoldItalic")) << fonts.toStdString();
    }
}

TEST_F(ReportsTest, FailingSheetIsDroppedWithAMessageAndEarlierSheetsStay)
{
    ASSERT_TRUE(printer.PrintSheet("First", [&] {
        printer.BeginPrintingPortrait("First", false);
        printer.PrintTextAtRow("kept", 2, 0.1);
    }));
    const bool printed = printer.PrintSheet("Second", [&] {
        printer.BeginPrintingPortrait("Second", false);
        printer.PrintTextAtRow("half", 2, 0.1);
        // The entry is not a colour, so this throws after text has already been drawn. PrintSheet
        // has to catch it, drop the half-finished job and return false.
        env->GetColor("Stage.Colors.BS");
    });
    EXPECT_FALSE(printed);
    EXPECT_FALSE(printer.Printing());
    EXPECT_TRUE(QFile::exists(Pdf("First")));
    EXPECT_FALSE(QFile::exists(Pdf("Second")));
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Kind, MKError);
    EXPECT_TRUE(prompter.Messages[0].Text.contains("\"Second\"")) << prompter.Messages[0].Text.toStdString();
    EXPECT_TRUE(prompter.Messages[0].Text.contains("not a colour")) << prompter.Messages[0].Text.toStdString();
    // The printer takes the next job.
    EXPECT_TRUE(printer.PrintSheet("Third", [&] { printer.BeginPrintingPortrait("Third", false); }));
}

TEST_F(ReportsTest, ExistingFileIsReplacedOnlyAfterYes)
{
    // A slash would split the file name into folders, so it becomes a hyphen. The name is the PDF
    // base, " - " and the sheet.
    EXPECT_EQ(printer.PdfFileName("Upper/Lower Arch - OneStage"),
              dir.filePath("Test") + " - Upper-Lower Arch - OneStage.pdf");
    const QString file = Pdf("Again");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    const auto sheet = [&] { printer.BeginPrintingPortrait("Again", false); };
    prompter.QueueAnswer(PBNo);
    EXPECT_FALSE(printer.PrintSheet("Again", sheet));
    // A refusal returns false like a failure, but leaves only the question, which names the file,
    // and no error message.
    ASSERT_EQ(prompter.Questions.size(), 1u);
    EXPECT_TRUE(prompter.Questions[0].Text.contains(file));
    EXPECT_TRUE(prompter.Messages.empty());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");
    f.close();
    prompter.QueueAnswer(PBYes);
    EXPECT_TRUE(printer.PrintSheet("Again", sheet));
    EXPECT_EQ(PdfInfo(file, "Title"), "Kalvo5 - Again");
}

TEST_F(ReportsTest, SheetCutShortLeavesNoFileAndNamesTheCause)
{
    const QString file = Pdf("Full");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // The old file is there for both prints of this test, so each overwrite question gets a yes.
    prompter.DefaultAnswer = PBYes;
    QStringList seen;
    // As a full disk would: the writer stops part way and the painter ends without a word.
    printer.SetPdfWrittenHook([&](const QString& temp) {
        seen << temp;
        EXPECT_TRUE(QFile::exists(temp));
        // In the sheet's own folder the temporary file is on the same file system, the condition
        // for taking over the name by a plain rename.
        EXPECT_EQ(QFileInfo(temp).absolutePath(), QFileInfo(file).absolutePath());
        QFile f(temp);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // A PDF ends with its cross-reference table and end marker, so cutting off the second half
        // leaves a file that can be recognised as incomplete.
        f.resize(f.size() / 2);
    });
    EXPECT_FALSE(printer.PrintSheet("Full", [&] {
        printer.BeginPrintingPortrait("Full", false);
        printer.PrintTextAtRow("lost", 2, 0.1);
    }));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_FALSE(QFile::exists(seen[0]));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The yes was given before the job ran, yet the old sheet survives: it may be replaced only
    // once the new file has proved whole.
    EXPECT_EQ(old.readAll(), "old");
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_TRUE(prompter.Messages[0].Text.startsWith("The sheet \"Full\" could not be printed: "))
        << prompter.Messages[0].Text.toStdString();
    EXPECT_TRUE(prompter.Messages[0].Text.contains("incomplete") || prompter.Messages[0].Text.contains("space"))
        << prompter.Messages[0].Text.toStdString();
    // Nothing is left beside the sheets but the old file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(file).fileName()});

    // A whole file takes the sheet's name.
    printer.SetPdfWrittenHook([&](const QString& temp) { EXPECT_TRUE(TKalvoPrinter::PdfIncompleteCause(temp).isEmpty()); });
    EXPECT_TRUE(printer.PrintSheet("Full", [&] { printer.BeginPrintingPortrait("Full", false); }));
    EXPECT_EQ(PdfInfo(file, "Title"), "Kalvo5 - Full");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(file).fileName()});
}

TEST_F(ReportsTest, ASheetOnAFullFileSystemLeavesNoFileAndNamesTheCause)
{
    const QString folder = dir.filePath("small");
    TSmallTmpfs small(folder, "200k");
    // Mounting needs rights that not each test machine grants, so the test is skipped there
    // instead of failing.
    if (!small.Mounted())
        GTEST_SKIP() << "no right to mount a tmpfs here";
    // Only 4096 bytes stay free, too few for the 39 rows of text below, so the job runs out of
    // space while writing.
    ASSERT_TRUE(small.FillLeaving(4096));
    printer.SetPdfBase(folder + "/printed");
    EXPECT_FALSE(printer.PrintSheet("Lateral", [&] {
        printer.BeginPrintingPortrait("Lateral", true);
        for (int row = 1; row < 40; ++row)
            printer.PrintTextAtRow(QString("Row %1 of a sheet that does not fit").arg(row), row, 0.1);
    }));
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Text, "The sheet \"Lateral\" could not be printed: No space left on device");
    // Hidden files are listed too, so a temporary file left under a dotted name would be noticed;
    // only the file that filled the disk may remain.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
}

TEST_F(ReportsTest, APrintAfterAFullDiskSucceeds)
{
    // With the logo a sheet is larger than what the writer keeps before it writes.
    printer.LoadLogo(QStringLiteral(KALVO_SYSTEM_DIR "/KalvoLogo.bmp"));
    ASSERT_FALSE(printer.Logo.isNull());
    const auto sheet = [&](const QString& name) {
        // The name is captured by value because the returned callback outlives the call that made
        // it; a reference to the parameter would dangle.
        return [&, name] {
            printer.BeginPrintingPortrait(name, true);
            for (int row = 2; row < 40; ++row)
                printer.PrintTextAtRow(QString("Row %1 of %2").arg(row).arg(name), row, 0.1);
        };
    };
    EXPECT_TRUE(printer.PrintSheet("Before", sheet("Before")));
    // The job writes into a device that is always full, as a full disk refuses every write.
    printer.SetPdfJobHook([](const QString& temp) {
        // QFile::link fails when the name is taken, so the temporary file goes first. Writes
        // through the link then end in /dev/full, which answers each with "no space left".
        QFile::remove(temp);
        ASSERT_TRUE(QFile::link("/dev/full", temp));
    });
    EXPECT_FALSE(printer.PrintSheet("Full", sheet("Full")));
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_TRUE(prompter.Messages[0].Text.startsWith("The sheet \"Full\" could not be printed: "));
    EXPECT_FALSE(QFile::exists(Pdf("Full")));
    // The next jobs, into the same healthy folder, are whole.
    printer.SetPdfJobHook({});
    for (const QString name : {"After", "Again"}) {
        EXPECT_TRUE(printer.PrintSheet(name, sheet(name))) << name.toStdString();
        EXPECT_TRUE(TKalvoPrinter::PdfIncompleteCause(Pdf(name)).isEmpty());
        EXPECT_TRUE(PdfText(Pdf(name)).contains("Row 39 of " + name));
    }
    // The count still stands at the one message from "Full", so neither later job reported
    // anything.
    EXPECT_EQ(prompter.Messages.size(), 1u);
    // "Before", "After" and "Again" make three; the link to the full device must be gone as well.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(ReportsTest, SheetsTakeTheUmasksPermissionsLikePatientFiles)
{
    prompter.DefaultAnswer = PBYes;
    // A mask of 027 turns the usual 0666 into 0640: the owner reads and writes, the group reads.
    // The mask belongs to the whole process, so it is put back right after the print.
    const mode_t before = ::umask(027);
    EXPECT_TRUE(printer.PrintSheet("New", [&] { printer.BeginPrintingPortrait("New", false); }));
    ::umask(before);
    // 0x7077 keeps Qt's bits for owner, group and others and drops those for the current user,
    // which would repeat one of these sets.
    EXPECT_EQ(QFileInfo(Pdf("New")).permissions() & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // A sheet printed again keeps the permissions its file was given.
    ASSERT_TRUE(QFile::setPermissions(Pdf("New"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                      | QFile::WriteGroup | QFile::ReadOther));
    // The new print goes through a fresh temporary file, which would get the mask's permissions,
    // so the old file's 0664 has to be carried over.
    EXPECT_TRUE(printer.PrintSheet("New", [&] { printer.BeginPrintingPortrait("New", false); }));
    EXPECT_EQ(QFileInfo(Pdf("New")).permissions() & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther);
}

TEST_F(ReportsTest, ALongNameStaysInsideTheHeader)
{
    // 60 characters, not all of them ASCII.
    const QString last = QString::fromUtf8("Schmidt-Hohenberg-Oberkirchner-Großmann-Weißenbörn-Kleinsteu");
    // Counts characters after decoding; the name has more bytes than that in UTF-8, as each ß and
    // ö takes two.
    ASSERT_EQ(last.size(), 60);
    data.patient->Maindata()->SetChildText("LastName", last, true);
    for (const bool landscape : {false, true}) {
        SCOPED_TRACE(landscape);
        const QString sheet = landscape ? "Wide" : "Tall";
        EXPECT_TRUE(printer.PrintSheet(sheet, [&] {
            if (landscape)
                printer.BeginPrintingLandscape(sheet, false);
            else
                printer.BeginPrintingPortrait(sheet, false);
            printer.PrintPatientHeader(0.16);
        }));
        const auto words = PdfWords(Pdf(sheet));
        const QSizeF page = landscape ? QSizeF(842, 595) : QSizeF(595, 842);
        QStringList line;
        for (const TWord& w : words) {
            // The text must end 4 mm before the right edge. That is 11.3 points, so with half a
            // point of slack the limit is about 584 in portrait and 831 in landscape.
            EXPECT_LE(w.xMax, page.width() - 4 * 72 / 25.4 + 0.5) << w.text.toStdString();
            line << w.text;
        }
        // The line must still end with the full name, so cutting it short is no way to make it
        // fit.
        EXPECT_TRUE(line.join(' ').endsWith(last)) << line.join(' ').toStdString();
    }
}

TEST_F(ReportsTest, AKeptFileSkipsItsSheetAndSaysSo)
{
    const QString file = Pdf("Kept");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    prompter.QueueAnswer(PBNo);
    // The job's own name is "Lateral"; its file is the sheet's.
    EXPECT_EQ(printer.RunSheet("Full head", "Kept", [&] { printer.BeginPrintingPortrait("Lateral", false); }),
              TSheetOutcome::Skipped);
    // A skipped sheet is an outcome of its own, not an error: the prompter gets no message, and
    // the text naming the kept file waits in SkippedMessage.
    EXPECT_TRUE(printer.SkippedMessage().contains(file));
    EXPECT_TRUE(prompter.Messages.empty());
    EXPECT_FALSE(QFile::exists(Pdf("Lateral")));
    EXPECT_EQ(printer.RunSheet("Other", "Other", [&] { printer.BeginPrintingPortrait("Lateral", false); }),
              TSheetOutcome::Printed);
    // The file is named after the sheet, "Other", while the title inside comes from the name the
    // job was begun with.
    EXPECT_EQ(PdfInfo(Pdf("Other"), "Title"), "Kalvo5 - Lateral");
}

TEST_F(ReportsTest, DrawingsOutsideTheirRoomAreMovedInside)
{
    printer.BeginPrintingPortrait("Bounds", false);
    // The callback's drawing is measured in page coordinates, and the slack of 2 leaves room for
    // the pen's width around the outline.
    const QRectF drawn = printer.DrawnBounds([](QPainter& p) { p.drawRect(QRect(100, 200, 300, 400)); });
    EXPECT_NEAR(drawn.left(), 100, 2);
    EXPECT_NEAR(drawn.top(), 200, 2);
    EXPECT_NEAR(drawn.right(), 400, 2);
    EXPECT_NEAR(drawn.bottom(), 600, 2);
    EXPECT_TRUE(printer.DrawnBounds([](QPainter&) {}).isEmpty());
    // The job was opened only so that there was a page to measure on; aborting it ends it without
    // a finished sheet.
    printer.AbortPrinting();
    struct Case {
        QRectF bounds;
        QPointF shift;
    };
    const QRectF area(0, 0, 1000, 1000);
    // Each axis is treated on its own. What sticks out moves back just far enough: 900 + 200
    // passes 1000 by 100, giving -100. What is larger than the area is centred: from -300 to 900
    // the middle is 300 and moves by 200 to 500, and from 200 to 1600 it moves by -400.
    for (const Case& c : {Case{{100, 100, 200, 200}, {0, 0}}, Case{{-50, 100, 200, 200}, {50, 0}},
                          Case{{900, 950, 200, 100}, {-100, -50}}, Case{{-100, 0, 1200, 100}, {0, 0}},
                          Case{{0, -300, 100, 1200}, {0, 200}}, Case{{100, 200, 100, 1400}, {0, -400}}}) {
        const QPointF s = TKalvoPrinter::ShiftIntoArea(c.bounds, area);
        EXPECT_NEAR(s.x(), c.shift.x(), 1e-9) << c.bounds.x() << "," << c.bounds.y();
        EXPECT_NEAR(s.y(), c.shift.y(), 1e-9) << c.bounds.x() << "," << c.bounds.y();
    }
}
