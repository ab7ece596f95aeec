// Sheets printed on a real print queue: a print server of the test's own with
// cups-pdf queues. A sheet arrives as a page of the queue's paper, inside the
// queue's printable area also when turned; a queue that refuses, is stopped, is
// deleted, or a server that is down, is reported as such and nothing passes for
// printed; the print dialog's list is the server's of the moment it shows.

#include "CupsServerFixture.h"

#include "KalvoPrintDialog.h"
#include "PrintQueue.h"
#include "ReportsFixture.h"

#include <QApplication>
#include <QPageSetupDialog>

namespace {

class PrintQueueTest : public ReportsTest {
protected:
    void SetUp() override
    {
        if (!server.Start())
            GTEST_SKIP() << "No print server of the test's own: " << server.Why().toStdString();
    }
    QString Queue(const QString& tag, const QString& paper, int margin = 0, int bottom = 0)
    {
        const QString queue = server.AddQueue(tag, paper, margin, bottom);
        EXPECT_FALSE(queue.isEmpty()) << server.Why().toStdString();
        return queue;
    }
    TSheetOutcome PrintPortraitOn(const QString& queue)
    {
        printer.SetPrinterName(queue);
        return printer.RunSheet("Lateral", "Lateral", [&] { printer.PrintLateralPortrait(0, defs, false); });
    }

    TCupsServer server;
};

// The page size pdfinfo gives, as "w x h" in whole points, the shorter side first.
QString PortraitSize(const QString& pdf)
{
    const QStringList parts = PdfInfo(pdf, "Page size").split(' ');
    if (parts.size() < 3)
        return {};
    const int a = qRound(parts[0].toDouble()), b = qRound(parts[2].toDouble());
    return QStringLiteral("%1 x %2").arg(std::min(a, b)).arg(std::max(a, b));
}

// The box of every dark pixel of the page, in points.
QRectF InkBox(const QString& pdf, const QString& prefix)
{
    RunTool("pdftoppm", {"-r", "72", "-f", "1", "-l", "1", "-gray", "-png", "-singlefile", pdf, prefix});
    const QImage page = QImage(prefix + ".png").convertToFormat(QImage::Format_Grayscale8);
    int left = page.width(), top = page.height(), right = -1, bottom = -1;
    for (int y = 0; y < page.height(); ++y) {
        const uchar* row = page.constScanLine(y);
        for (int x = 0; x < page.width(); ++x)
            if (row[x] < 200) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (right < 0)
        return {};
    return QRectF(QPointF(left, top), QPointF(right + 1, bottom + 1));
}

TEST_F(PrintQueueTest, ASheetArrivesAsAPageOfTheQueuesOwnPaper)
{
    struct TCase {
        QString tag, paper, expected;
    };
    const std::vector<TCase> cases = {{"A4", "A4", "595 x 842"}, {"Letter", "Letter", "612 x 792"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.tag.toStdString());
        const QString queue = Queue(c.tag, c.paper);
        const int before = server.Printed().size();
        ASSERT_EQ(PrintPortraitOn(queue), TSheetOutcome::Printed) << printer.SkippedMessage().toStdString();
        const QStringList files = server.WaitForPrinted(before + 1);
        ASSERT_EQ(files.size(), before + 1) << server.Log().toStdString();
        QString latest = files.first();
        for (const QString& f : files)
            if (QFileInfo(f).lastModified() >= QFileInfo(latest).lastModified())
                latest = f;
        EXPECT_EQ(PortraitSize(latest), c.expected);
        EXPECT_EQ(PdfInfo(latest, "Pages"), "1");
        // The page is the sheet at its own scale: its ink lies where the same sheet's
        // does in a PDF file of that paper.
        printer.SetPdfBase(dir.filePath(c.tag));
        printer.Printer().setPageSize(QPageSize(QPageSize::id(c.paper == "A4" ? QSizeF(595, 842) : QSizeF(612, 792),
                                                              QPageSize::Point)));
        ASSERT_TRUE(printer.PrintSheet("Lateral", [&] { printer.PrintLateralPortrait(0, defs, false); }));
        const QRectF queued = InkBox(latest, dir.filePath(c.tag + "-queued"));
        const QRectF filed = InkBox(Pdf("Lateral"), dir.filePath(c.tag + "-filed"));
        ASSERT_FALSE(filed.isEmpty());
        EXPECT_NEAR(queued.left(), filed.left(), 2);
        EXPECT_NEAR(queued.top(), filed.top(), 2);
        EXPECT_NEAR(queued.right(), filed.right(), 2);
        EXPECT_NEAR(queued.bottom(), filed.bottom(), 2);
        printer.Printer().setPageSize(QPageSize(QPageSize::A4));
    }
}

TEST_F(PrintQueueTest, SheetsStayInsideTheQueuesPrintableAreaUprightAndTurned)
{
    // An office printer: 12 points at three edges, 18 at the foot.
    const QString queue = Queue("Office", "A4", 12, 18);
    printer.SetPrinterName(queue);
    ASSERT_EQ(printer.RunSheet("Lateral", "Lateral", [&] { printer.PrintLateralPortrait(0, defs, false); }),
              TSheetOutcome::Printed);
    ASSERT_EQ(printer.RunSheet("Landscape", "Landscape", [&] { printer.PrintLateral(0); }), TSheetOutcome::Printed)
        << printer.SkippedMessage().toStdString();
    const QStringList files = server.WaitForPrinted(2);
    ASSERT_EQ(files.size(), 2) << server.Log().toStdString();
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(PortraitSize(file), "595 x 842");
        const QRectF ink = InkBox(file, dir.filePath(QFileInfo(file).baseName()));
        ASSERT_FALSE(ink.isEmpty());
        const QStringList size = PdfInfo(file, "Page size").split(' ');
        const double w = size[0].toDouble(), h = size[2].toDouble();
        // However the queue turned the landscape page, no edge has less than the
        // smallest margin, and the sheet reaches close to the area (it is not shrunk).
        EXPECT_GE(ink.left(), 12 - 1);
        EXPECT_GE(ink.top(), 12 - 1);
        EXPECT_LE(ink.right(), w - 12 + 1);
        EXPECT_LE(ink.bottom(), h - 12 + 1);
        EXPECT_GT(ink.width(), 0.8 * (w - 36));
    }
}

TEST_F(PrintQueueTest, TheQueuesPaperGivesWayToThePageSetUpForIt)
{
    const QString queue = Queue("SetUp", "Letter");
    printer.Printer().setPageSize(QPageSize(QPageSize::A4));
    printer.SetPrinterName(queue, true);
    ASSERT_EQ(printer.RunSheet("Lateral", "Lateral", [&] { printer.PrintLateralPortrait(0, defs, false); }),
              TSheetOutcome::Printed);
    const QStringList files = server.WaitForPrinted(1);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(PortraitSize(files.first()), "595 x 842");
}

TEST_F(PrintQueueTest, ARefusedOrLostJobIsNamedAsNotPrinted)
{
    struct TCase {
        const char* what;
        std::function<void(TCupsServer&, const QString&)> breakIt;
        const char* cause;
    };
    const std::vector<TCase> cases = {
        {"rejecting", [](TCupsServer& s, const QString& q) { ASSERT_TRUE(s.Admin("cupsreject", {q})); },
         "does not accept jobs"},
        {"deleted", [](TCupsServer& s, const QString& q) { ASSERT_TRUE(s.Admin("lpadmin", {"-x", q})); },
         "is not on the print server"},
        // Last: the server stays down.
        {"server down", [](TCupsServer& s, const QString&) { s.Stop(); }, "print server cannot be reached"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString queue = Queue(QString(c.what).remove(' '), "A4");
        c.breakIt(server, queue);
        prompter.Messages.clear();
        EXPECT_EQ(PrintPortraitOn(queue), TSheetOutcome::Failed);
        EXPECT_TRUE(printer.SkippedMessage().contains(c.cause)) << printer.SkippedMessage().toStdString();
        ASSERT_EQ(prompter.Messages.size(), 1u);
        EXPECT_TRUE(prompter.Messages.front().Text.contains("\"Lateral\" could not be printed"));
        EXPECT_TRUE(prompter.Messages.front().Text.contains(c.cause));
    }
    EXPECT_TRUE(server.Printed().isEmpty());
}

TEST_F(PrintQueueTest, AStoppedQueueKeepsTheJobAndItIsNamedAsWaiting)
{
    const QString queue = Queue("Held", "A4");
    ASSERT_TRUE(server.Admin("cupsdisable", {"-r", "paper jam", queue}));
    EXPECT_EQ(PrintPortraitOn(queue), TSheetOutcome::Waiting);
    EXPECT_TRUE(printer.SkippedMessage().contains("is stopped")) << printer.SkippedMessage().toStdString();
    EXPECT_TRUE(printer.SkippedMessage().contains("paper jam"));
    EXPECT_TRUE(prompter.Messages.empty());
    // Once the queue goes on, the kept job prints.
    ASSERT_TRUE(server.Admin("cupsenable", {queue}));
    EXPECT_EQ(server.WaitForPrinted(1).size(), 1);
}

TEST_F(PrintQueueTest, TheDialogListsTheQueuesOfTheMomentItShows)
{
    const QString first = Queue("First", "A4");
    TKalvoPrintDialog dialog;
    const auto listed = [&](const QString& name) { return dialog.CBPrinter->findText(name) >= 0; };
    EXPECT_TRUE(listed(first));
    EXPECT_TRUE(listed(TKalvoPrintDialog::PdfEntry()));
    const QString later = Queue("Later", "A4");
    ASSERT_TRUE(server.Admin("lpadmin", {"-x", first}));
    dialog.show();
    QApplication::processEvents();
    EXPECT_TRUE(listed(later));
    EXPECT_FALSE(listed(first));
    dialog.hide();
    // A chosen queue stays chosen while it is there.
    dialog.CBPrinter->setCurrentText(later);
    dialog.show();
    EXPECT_EQ(dialog.PrinterName(), later);
    dialog.hide();
    // With the server down only the PDF files are left.
    server.Stop();
    dialog.show();
    EXPECT_EQ(dialog.CBPrinter->count(), 1);
    EXPECT_EQ(dialog.PrinterName(), TKalvoPrintDialog::PdfEntry());
    dialog.hide();
}

} // namespace
