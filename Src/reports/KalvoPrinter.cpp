#include "KalvoPrinter.h"

#include "Date.h"
#include "Drawing.h"
#include "Maindata.h"
#include "MathLib.h"
#include "Point.h"
#include "PrintQueue.h"
#include "Prompter.h"
#include "SaveFile.h"
#include "SimulationFrames.h"
#include "SimulationIntf.h"
#include "Simulations.h"
#include "Stage.h"
#include "Stages.h"
#include "Variable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPicture>
#include <QPrinter>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

const QColor kGrey(128, 128, 128);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);

int Floor(double v)
{
    return int(std::floor(v));
}

// Halves to even, as a pixel coordinate.
int RoundPixel(double v)
{
    return int(RoundEven(v));
}

// Printed deviations: red at -0.5 and below, green at 0.5 and above, decided
// on the number as computed, not on its rounded text.
QColor DeviationColor(double deviation)
{
    if (deviation <= -0.5)
        return kRed;
    if (deviation >= 0.5)
        return kGreen;
    return Qt::black;
}

QString SimulationTypeCode(const QString& type)
{
    if (type == QLatin1String("Ortho"))
        return QStringLiteral("VT");
    if (type == QLatin1String("Surgical"))
        return QStringLiteral("VS");
    if (type == QLatin1String("Growth"))
        return QStringLiteral("VG");
    return {};
}

bool DefinitionVisible(const IXMLVariableDefPtr& def)
{
    return def->GetAttribute(QStringLiteral("Visible")) != QLatin1String("False");
}

// The name of a definition, or its id when it has no "Name".
QString DefinitionName(const IXMLVariableDefPtr& def)
{
    return def->HasChildNode(QStringLiteral("Name")) ? def->ChildText(QStringLiteral("Name"))
                                                     : def->GetAttribute(QStringLiteral("Id"));
}

// The first word, kept characters of the next, an ellipsis and as much of the end as
// fits, when that start leaves a third of the room for an end; else the middle left out.
QString StemAndEnd(const QFontMetrics& fm, const QString& text, int room, qsizetype kept)
{
    const QString ellipsis(QChar(0x2026));
    const int space = text.indexOf(QLatin1Char(' '));
    const QString head = space > 0 ? text.left(space + (kept > 0 ? 1 + kept : 0)) : QString();
    if (!head.isEmpty() && 3 * fm.horizontalAdvance(head + ellipsis) < 2 * room)
        for (qsizetype n = text.size() - head.size(); n > 0; --n) {
            const QString shortened = head + ellipsis + text.right(n).trimmed();
            if (fm.horizontalAdvance(shortened) <= room)
                return shortened;
        }
    return fm.elidedText(text, Qt::ElideMiddle, std::max(room, 0));
}

// The characters two texts share after their first words.
qsizetype SharedAfterFirstWord(const QString& a, const QString& b)
{
    const QString restA = a.mid(a.indexOf(QLatin1Char(' ')) + 1);
    const QString restB = b.mid(b.indexOf(QLatin1Char(' ')) + 1);
    qsizetype n = 0;
    while (n < restA.size() && n < restB.size() && restA[n] == restB[n])
        ++n;
    return n;
}

// The names of defs' visible definitions that start with name's first word, name aside.
QStringList NamesStartingAlike(const IXMLVariableDefsPtr& defs, const QString& name)
{
    const QString first = name.section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ');
    QStringList names;
    for (IXMLVariableDefGroupPtr g = defs ? defs->GetFirst() : nullptr; g; g = defs->GetNext(g))
        for (IXMLVariableDefPtr d = g->GetFirst(); d; d = g->GetNext(d))
            if (DefinitionVisible(d) && DefinitionName(d).startsWith(first) && DefinitionName(d) != name)
                names << DefinitionName(d);
    return names;
}

} // namespace

QColor WindowColor(TColor color)
{
    return QColor::fromRgba(ColorToColor32(color));
}

QString ElidedStem(const QFontMetrics& fm, const QString& text, int room, const QStringList& others)
{
    if (fm.horizontalAdvance(text) <= room)
        return text;
    QString shortened = StemAndEnd(fm, text, room, 0);
    // A text that would read as another shortened alike keeps the start of its words
    // where the two part, at least three characters of it.
    for (const QString& other : others)
        if (other != text && fm.horizontalAdvance(other) > room && StemAndEnd(fm, other, room, 0) == shortened)
            shortened = StemAndEnd(fm, text, room, std::max<qsizetype>(3, SharedAfterFirstWord(text, other) + 1));
    return shortened;
}

QString PrintedNumber(double value)
{
    return QString::asprintf("%3.1f", std::nearbyint(value / 0.1) * 0.1);
}

double StoredCoordinate(double value)
{
    // As the document writes a coordinate: rounded halves to even.
    return double(RoundEven(value));
}

TKalvoPrinter::TKalvoPrinter() : FPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    FPrinter->setPageSize(QPageSize(QPageSize::A4));
}

TKalvoPrinter::~TKalvoPrinter()
{
    if (FCanvas.isActive())
        AbortPrinting();
}

void TKalvoPrinter::SetPrinterName(const QString& name, bool pageSetUp)
{
    FPdfBase.clear();
    FPrinterName = name;
    FPageSetUp = pageSetUp;
}

void TKalvoPrinter::SetPdfBase(const QString& base)
{
    FPdfBase = base;
}

QString TKalvoPrinter::PdfFileName(const QString& sheet) const
{
    if (FPdfBase.isEmpty())
        return {};
    QString name = sheet;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return FPdfBase + QStringLiteral(" - ") + name + QStringLiteral(".pdf");
}

void TKalvoPrinter::LoadLogo(const QString& fileName)
{
    QImage image;
    // Read as a bitmap only, whatever the name says; any failure leaves no logo.
    if (!image.load(fileName, "BMP"))
        image = QImage();
    Logo = image;
}

IXMLRegimenPtr TKalvoPrinter::GetRegimen(const QString& id) const
{
    return Regimens ? Regimens->GetRegimen(id) : nullptr;
}

int TKalvoPrinter::MMToX(double x) const
{
    return Floor(W * x / W_MM);
}

int TKalvoPrinter::MMToY(double y) const
{
    return Floor(H * y / H_MM);
}

int TKalvoPrinter::PercentToX(double x) const
{
    return Floor((W - 1) * x / 100.0);
}

int TKalvoPrinter::PercentToY(double y) const
{
    return Floor((H - 1) * y / 100.0);
}

int TKalvoPrinter::RowY(int row) const
{
    return Floor((row * 0.02 - 0.01) * H);
}

void TKalvoPrinter::BeginPrintingPortrait(const QString& name, bool showLogo)
{
    BeginPrinting(name, showLogo, false);
}

void TKalvoPrinter::BeginPrintingLandscape(const QString& name, bool showLogo)
{
    BeginPrinting(name, showLogo, true);
}

void TKalvoPrinter::BeginPrinting(const QString& name, bool showLogo, bool landscape)
{
    if (FCanvas.isActive())
        throw EPrintError(QStringLiteral("A print job is already under way."));
    FJobFile.clear();
    FJobTemp.clear();
    FJobQueue.clear();
    FJobFate = {};
    if (!FPdfBase.isEmpty()) {
        const QString file = PdfFileName(FSheetFile.isEmpty() ? name : FSheetFile);
        const QFileInfo target(file);
        if (target.isSymLink())
            throw EPrintError(QStringLiteral("The file \"%1\" is a link; no sheet is written through it.").arg(file));
        if (target.exists()
            && Prompter().Ask(QStringLiteral("The file \"%1\" already exists. Replace it?").arg(file), PBYesNo)
                   != PBYes)
            throw EPrintCancelled(QStringLiteral("The file \"%1\" was kept; the sheet was not printed.").arg(file));
        // The sheet is written beside its file and takes its name only when complete,
        // so that a failed job leaves the old file, or none, never a broken one.
        QTemporaryFile temp(file + QStringLiteral(".XXXXXX"));
        temp.setAutoRemove(false);
        if (!temp.open())
            throw EPrintError(QStringLiteral("\"%1\" cannot be written: %2").arg(file, temp.errorString()));
        FJobTemp = temp.fileName();
        temp.close();
        // Each PDF job has a printer of its own on the paper set up: the PDF writer keeps
        // a failed write's state for good, so that after one full disk every later job
        // of a shared printer would come out empty.
        FPdfPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        FPdfPrinter->setOutputFormat(QPrinter::PdfFormat);
        FPdfPrinter->setPageSize(FPrinter->pageLayout().pageSize());
        FPdfPrinter->setResolution(FPdfResolution);
        FPdfPrinter->setFullPage(true);
        FPdfPrinter->setPageMargins(QMarginsF(0, 0, 0, 0));
        FPdfPrinter->setOutputFileName(FJobTemp);
        FJobFile = file;
        FJobPrinter = FPdfPrinter.get();
        if (FPdfJobHook)
            FPdfJobHook(FJobTemp);
    } else {
        // A queue that cannot take the job is named before anything is drawn; the
        // platform's printing would hand the job to another queue or lose it unsaid.
        const QString queue = FPrinterName.isEmpty() ? PrintQueue::DefaultName() : FPrinterName;
        if (queue.isEmpty())
            throw EPrintError(QStringLiteral("no printer is chosen and the print server names no default printer"));
        if (const QString cause = PrintQueue::RefusalCause(queue); !cause.isEmpty())
            throw EPrintError(cause);
        // The sheet is drawn into a PDF file of the queue's page, which the queue then
        // gets as the job, so that the server can say what became of it.
        QTemporaryFile temp(QDir::tempPath() + QStringLiteral("/kalvo5-job-XXXXXX.pdf"));
        temp.setAutoRemove(false);
        if (!temp.open())
            throw EPrintError(QStringLiteral("the print job cannot be written: %1").arg(temp.errorString()));
        FJobTemp = temp.fileName();
        temp.close();
        const QPageLayout portrait =
            PrintQueue::PortraitLayout(queue, FPageSetUp ? FPrinter->pageLayout().pageSize() : QPageSize());
        FPdfPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        FPdfPrinter->setOutputFormat(QPrinter::PdfFormat);
        FPdfPrinter->setResolution(FPdfResolution);
        FPdfPrinter->setPageLayout(landscape ? PrintQueue::LandscapeLayout(portrait) : portrait);
        FPdfPrinter->setOutputFileName(FJobTemp);
        FJobQueue = queue;
        FJobPrinter = FPdfPrinter.get();
        if (FPdfJobHook)
            FPdfJobHook(FJobTemp);
    }
    QPrinter& job = *FJobPrinter;
    job.setDocName(QStringLiteral("Kalvo5 - ") + name);
    // The queue's layout comes turned already, with the margins of the turned page.
    if (FJobQueue.isEmpty())
        job.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (!FCanvas.begin(&job)) {
        DropJobFile();
        throw EPrintError(QStringLiteral("The print job \"Kalvo5 - %1\" could not be started.").arg(name));
    }
    W_MM = job.widthMM();
    H_MM = job.heightMM();
    W = job.width();
    H = job.height();
    ScaleX = W * 0.01 / W_MM;
    ScaleY = H * 0.01 / H_MM;
    FTextBoxes.clear();
    FPageDone = nullptr;
    FCanvas.setFont(QFont(QStringLiteral("Arial"), 10));
    // The PDF engine outlives the job and keeps the last job's pen; a black pen equal
    // to the painter's default would not reach it, and the page's first texts would
    // take the previous sheet's colour.
    FCanvas.setPen(Qt::NoPen);
    FCanvas.setPen(QPen(Qt::black, 1));
    FCanvas.setBrush(Qt::NoBrush);
    FFontColor = Qt::black;
    FShowLogo = showLogo;
    if (showLogo)
        PrintLogo();
}

void TKalvoPrinter::NewPage()
{
    if (!FCanvas.isActive())
        return;
    FinishPage();
    if (!FJobPrinter->newPage()) {
        // A PDF writer that cannot start a page has most often met a full disk.
        const QString cause = FJobTemp.isEmpty() ? QString() : PdfIncompleteCause(FJobTemp);
        throw EPrintError(cause.isEmpty() ? QStringLiteral("The printer could not start a new page.")
                                          : QStringLiteral("The printer could not start a new page: ") + cause);
    }
    FTextBoxes.clear();
    if (!FShowLogo)
        return;
    const QColor fontColor = FFontColor;
    PrintLogo();
    FFontColor = fontColor;
}

void TKalvoPrinter::DrawWhenPageIsDone(std::function<void()> draw)
{
    // The drawing finds the font and pens it would have found here.
    const QFont font = FCanvas.font();
    const QPen pen = FCanvas.pen();
    FPageDone = [this, font, pen, draw = std::move(draw)] {
        FCanvas.setFont(font);
        FCanvas.setPen(pen);
        FCanvas.setBrush(Qt::NoBrush);
        draw();
    };
}

void TKalvoPrinter::FinishPage()
{
    if (!FPageDone)
        return;
    const std::function<void()> draw = std::move(FPageDone);
    FPageDone = nullptr;
    // What the page's texts left of font, pens and colour carries over to the next page.
    const QColor fontColor = FFontColor;
    FCanvas.save();
    draw();
    FCanvas.restore();
    FFontColor = fontColor;
}

int TKalvoPrinter::LogoTop() const
{
    return PercentToY(100) - MMToY(8);
}

int TKalvoPrinter::TextBottom() const
{
    return LogoTop() - MMToY(1);
}

void TKalvoPrinter::EndPrinting()
{
    if (!FCanvas.isActive())
        return;
    FinishPage();
    const bool ok = FCanvas.end();
    if (!ok) {
        DropJobFile();
        throw EPrintError(QStringLiteral("The print job could not be finished."));
    }
    if (FJobTemp.isEmpty())
        return;
    if (FPdfWritten)
        FPdfWritten(FJobTemp);
    const QString incomplete = PdfIncompleteCause(FJobTemp);
    if (!incomplete.isEmpty()) {
        DropJobFile();
        throw EPrintError(incomplete);
    }
    if (!FJobQueue.isEmpty()) {
        FJobFate = PrintQueue::Submit(FJobQueue, FJobTemp, FJobPrinter->docName(),
                                      FJobPrinter->pageLayout().pageSize());
        DropJobFile();
        if (FJobFate.Fate == TPrintJobFate::Refused)
            throw EPrintError(FJobFate.Cause);
        return;
    }
    // Like a patient file: the umask's permissions, on the disk before one rename
    // replaces the old file, which is whole, old or new, at every moment.
    try {
        ReplaceWithTemporary(FJobTemp, FJobFile);
    } catch (const EKalvoError& e) {
        DropJobFile();
        throw EPrintError(e.Message());
    }
    FJobTemp.clear();
    FJobFile.clear();
}

void TKalvoPrinter::DropJobFile()
{
    if (!FJobTemp.isEmpty())
        QFile::remove(FJobTemp);
    FJobTemp.clear();
    FJobFile.clear();
    FJobQueue.clear();
}

QString TKalvoPrinter::PdfIncompleteCause(const QString& file)
{
    QFile pdf(file);
    const qint64 size = pdf.size();
    if (!pdf.open(QIODevice::ReadOnly))
        return pdf.errorString();
    // A PDF ends in its cross-reference offset and "%%EOF"; a file cut short by a full
    // disk lacks them, or names an offset where no table stands.
    pdf.seek(std::max<qint64>(0, size - 64));
    const QByteArray tail = pdf.read(64);
    static const QRegularExpression trailer(QStringLiteral("startxref\\s+(\\d+)\\s+%%EOF\\s*$"));
    const QRegularExpressionMatch m = trailer.match(QString::fromLatin1(tail));
    bool located = false;
    if (m.hasMatch()) {
        const qint64 xref = m.captured(1).toLongLong();
        located = xref > 0 && xref < size && pdf.seek(xref) && pdf.read(4) == "xref";
    }
    if (located)
        return {};
    const QStorageInfo storage(QFileInfo(file).absolutePath());
    // The writer does not say why it stopped; a full disk is the usual cause.
    if (storage.isValid() && storage.bytesAvailable() < 64 * 1024)
        return qt_error_string(ENOSPC);
    return QStringLiteral("the file was written incompletely");
}

void TKalvoPrinter::AbortPrinting()
{
    FPageDone = nullptr;
    if (!FCanvas.isActive())
        return;
    if (FJobTemp.isEmpty())
        FJobPrinter->abort();
    FCanvas.end();
    DropJobFile();
}

TSheetOutcome TKalvoPrinter::RunSheet(const QString& sheet, const QString& file, const std::function<void()>& print)
{
    QString error;
    FSheetFile = file;
    FSkippedMessage.clear();
    try {
        print();
        EndPrinting();
        FSheetFile.clear();
        if (FJobFate.Fate == TPrintJobFate::Waiting) {
            FSkippedMessage = FJobFate.Cause;
            return TSheetOutcome::Waiting;
        }
        return TSheetOutcome::Printed;
    } catch (const EPrintCancelled& e) {
        AbortPrinting();
        FSheetFile.clear();
        FSkippedMessage = e.Message();
        return TSheetOutcome::Skipped;
    } catch (const ESheetEmpty& e) {
        AbortPrinting();
        FSheetFile.clear();
        FSkippedMessage = e.Message();
        return TSheetOutcome::Empty;
    } catch (const EKalvoError& e) {
        error = e.Message();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    AbortPrinting();
    FSheetFile.clear();
    FSkippedMessage = error;
    Prompter().ShowMessage(MKError, QStringLiteral("The sheet \"%1\" could not be printed: %2").arg(sheet, error));
    return TSheetOutcome::Failed;
}

bool TKalvoPrinter::PrintSheet(const QString& sheet, const std::function<void()>& print)
{
    return RunSheet(sheet, sheet, print) == TSheetOutcome::Printed;
}

void TKalvoPrinter::PrintLogo()
{
    if (Logo.isNull() || Logo.height() == 0)
        return;
    const int h = MMToY(8);
    const int w = MMToX(8.0 * Logo.width() / Logo.height());
    FCanvas.drawImage(QRect(PercentToX(0), LogoTop(), w, h), Logo);
    FFontColor = Qt::black;
}

void TKalvoPrinter::PrintFrame(TColor /*color*/, int /*left*/, int /*top*/, int /*width*/, int /*height*/)
{
    PrintFrameAtScale(1);
}

void TKalvoPrinter::PrintFrameAtScale(double scale)
{
    const int r = RoundPixel(10000 * ScaleX * scale);
    const int t = RoundPixel(10000 * ScaleY * scale);
    SetPenColor(Qt::black);
    const QPoint points[] = {
        {Floor(W - 1 - 0.01 * W), H - 1 - t},
        {W - 1, H - 1 - t},
        {W - 1, H - 1},
        {W - 1 - r, H - 1},
        {W - 1 - r, Floor(H - 1 - 0.01 * H)},
    };
    FCanvas.drawPolyline(points, 5);
    if (scale >= 1)
        return;
    // A mark drawn smaller with its drawing says so above its foot.
    const QColor colour = FFontColor;
    FFontColor = Qt::black;
    const QString text = QStringLiteral("100 mm at %1%").arg(FormatFixed(1, 100 * scale));
    // Above the foot, or as much higher up the mark's leg, else further left along its
    // foot, as keeps it off the page's texts.
    const QRectF foot(W - 1 - MMToX(2) - TextWidth(text), H - 1 - MMToY(1.5) - TextHeight(text), TextWidth(text),
                      TextHeight(text));
    QRectF box = ClearPlace(foot, QPointF(0, -foot.height() / 4), t);
    if (TextBoxesMeet(box))
        box = ClearPlace(foot, QPointF(-foot.height() / 2, 0), r);
    TextOut(int(box.left()), int(box.top()), text);
    FFontColor = colour;
}

void TKalvoPrinter::PrintTextAtRow(const QString& text, int row, double x)
{
    TextOut(Floor(W * x), RowY(row), text);
}

void TKalvoPrinter::PrintPatientHeader(double x)
{
    QFont font = FCanvas.font();
    const int size = font.pointSize();
    font.setPointSize(Floor(size * 1.5));
    font.setBold(true);
    FCanvas.setFont(font);
    // A long name is set smaller, then shortened in its middle, to end before the page's edge.
    const int left = Floor(W * x);
    TextOutFitted(left, RowY(1), PatientLine(), W - 1 - MMToX(4) - left, Qt::ElideMiddle, 7);
    font.setBold(false);
    font.setPointSize(size);
    FCanvas.setFont(font);
}

QString TKalvoPrinter::PatientLine() const
{
    const IXMLMaindataPtr md = Patient ? Patient->Maindata() : nullptr;
    const QString first = md && md->FirstNameNode() ? md->FirstNameNode()->Text() : QString();
    const QString last = md && md->LastNameNode() ? md->LastNameNode()->Text() : QString();
    const QString id = Patient ? Patient->GetPatientIdentifier() : QStringLiteral("No Identifier");
    return id + QStringLiteral(" - ") + first + QLatin1Char(' ') + last;
}

// ---- Canvas helpers

void TKalvoPrinter::TextOut(int x, int y, const QString& text)
{
    // A letter being measured draws nothing.
    if (FLetterDry)
        return;
    const QFontMetrics fm = FCanvas.fontMetrics();
    if (FCanvas.brush().style() != Qt::NoBrush)
        FCanvas.fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), FCanvas.brush());
    const QPen pen = FCanvas.pen();
    FCanvas.setPen(FFontColor);
    FCanvas.drawText(x, y + fm.ascent(), text);
    FCanvas.setPen(pen);
    // The tracings of the page keep clear of every text on it.
    FTextBoxes.push_back(FCanvas.transform().mapRect(QRectF(x, y, fm.horizontalAdvance(text), fm.height())));
}

void TKalvoPrinter::TextOutRight(int x, int y, const QString& text)
{
    TextOut(x - TextWidth(text), y, text);
}

int TKalvoPrinter::TextWidth(const QString& text)
{
    return FCanvas.fontMetrics().horizontalAdvance(text);
}

int TKalvoPrinter::TextHeight(const QString& text)
{
    Q_UNUSED(text);
    return FCanvas.fontMetrics().height();
}

void TKalvoPrinter::SetBold(bool bold)
{
    QFont font = FCanvas.font();
    font.setBold(bold);
    FCanvas.setFont(font);
}

void TKalvoPrinter::SetPenColor(const QColor& color)
{
    QPen pen = FCanvas.pen();
    pen.setColor(color);
    FCanvas.setPen(pen);
}

QString TKalvoPrinter::FormatDate(double date)
{
    int y = 0, m = 0, d = 0;
    if (date < 0 || !DecodeDate(date, y, m, d))
        return {};
    return QString::asprintf("%02d-%02d-%04d", d, m, y);
}

// ---- Tracings

QRectF TKalvoPrinter::DrawnBounds(const std::function<void(QPainter&)>& draw)
{
    QPicture picture;
    QPainter painter(&picture);
    painter.setFont(FCanvas.font());
    painter.setPen(FCanvas.pen());
    draw(painter);
    painter.end();
    return picture.isNull() ? QRectF() : QRectF(picture.boundingRect());
}

QPointF TKalvoPrinter::ShiftIntoArea(const QRectF& bounds, const QRectF& area)
{
    if (bounds.isEmpty() || area.contains(bounds))
        return {};
    // Each way apart: centred when it is too large, else moved just inside.
    const auto along = [](double low, double high, double from, double to) {
        if (high - low > to - from)
            return (from + to) / 2 - (low + high) / 2;
        if (low < from)
            return from - low;
        if (high > to)
            return to - high;
        return 0.0;
    };
    return {along(bounds.left(), bounds.right(), area.left(), area.right()),
            along(bounds.top(), bounds.bottom(), area.top(), area.bottom())};
}

double TKalvoPrinter::FitDrawingIntoArea(TAffineTransformation& at,
                                         const std::function<void(QPainter&, const TAffineTransformation&)>& draw,
                                         const QRectF& area)
{
    // Marks and pens keep their size when the drawing is made smaller, so the measure
    // is taken again after each step until what is drawn lies inside.
    double total = 1;
    for (int pass = 0; pass < 6; ++pass) {
        const QRectF bounds = DrawnBounds([&](QPainter& p) { draw(p, at); });
        if (bounds.isEmpty() || area.contains(bounds))
            break;
        const double fit = std::min(area.width() / bounds.width(), area.height() / bounds.height());
        const double scale = fit < 1 ? 0.995 * fit : 1;
        if (scale < 1) {
            at.Scale(scale);
            total *= scale;
        }
        const QPointF shift = ShiftIntoArea(QRectF(bounds.topLeft() * scale, bounds.size() * scale), area);
        at.Translate(shift.x(), shift.y());
    }
    return total;
}

double TKalvoPrinter::PlaceTracings(TAffineTransformation& at, const QString& view, QRectF area,
                                    const std::vector<QRectF>& keepClear)
{
    if (area.isNull())
        area = QRectF(QPointF(MMToX(2), MMToY(2)), QPointF(W - 1 - MMToX(2), H - 1 - MMToY(2)));
    const auto draw = [&](QPainter& p, const TAffineTransformation& t) { PrintAllDrawings(p, t, view); };
    // A drawing that reaches into the logo's corner keeps above it.
    const QRectF logo(QPointF(0, LogoTop()), QPointF(Logo.isNull() ? 0 : MMToX(8.0 * Logo.width() / Logo.height()),
                                                     H - 1));
    const QRectF bounds = DrawnBounds([&](QPainter& p) { draw(p, at); });
    if (!logo.isEmpty() && bounds.intersects(logo))
        area.setBottom(std::min(area.bottom(), LogoTop() - double(MMToY(1))));
    const double fit = FitDrawingIntoArea(at, draw, area);
    return fit * PlaceClearOfTexts(at, draw, area, keepClear);
}

void TKalvoPrinter::DrawTracingsWhenPageIsDone(const QString& view, const TAffineTransformation& placed,
                                               double enlargement, double textX,
                                               const std::function<void(double)>& after)
{
    DrawWhenPageIsDone([this, view, placed, enlargement, textX, after] {
        SetPenWidth(2);
        SetPenColor(Qt::black);
        // Where the sheet would say that its tracings are drawn smaller: row 2, or as
        // much lower as keeps it off a larger header above.
        SetSheetText();
        const QRectF row2 = RowBox(DrawnAtText(0.999, enlargement), 2, textX);
        QRectF said = ClearPlace(row2, QPointF(0, row2.height() / 4), 0.02 * H);
        if (TextBoxesMeet(said))
            said = ClearPlace(row2, QPointF(row2.height() / 2, 0), W);
        SetPenColor(Qt::black);
        TAffineTransformation at = placed;
        const double scale = PlaceTracings(at, view, {}, {said});
        PrintFrameAtScale(scale);
        PrintAllDrawings(Canvas(), at, view);
        if (after)
            after(scale);
        if (scale < 1) {
            SetSheetText();
            TextOutFitted(int(said.left()), int(said.top()), DrawnAtText(scale, enlargement),
                          Floor(0.99 * W) - int(said.left()));
        }
    });
}

bool TKalvoPrinter::TextBoxesMeet(const QRectF& box) const
{
    return std::any_of(FTextBoxes.begin(), FTextBoxes.end(), [&](const QRectF& t) { return t.intersects(box); });
}

QRectF TKalvoPrinter::ClearPlace(QRectF box, QPointF step, double reach) const
{
    const double length = std::hypot(step.x(), step.y());
    const QRectF first = box;

    for (double gone = 0; TextBoxesMeet(box) && length > 0; gone += length) {
        if (gone + length > reach || !QRectF(0, 0, W, H).contains(box.translated(step)))
            return first;
        box.translate(step);
    }
    return box;
}

QRectF TKalvoPrinter::RowBox(const QString& text, int row, double x)
{
    return QRectF(Floor(W * x), RowY(row), TextWidth(text), TextHeight(text));
}

namespace {

QTransform ToTransform(const TAffineTransformation& at)
{
    double x0, y0, x1, y1, x2, y2;
    at.Map(0, 0, x0, y0);
    at.Map(1, 0, x1, y1);
    at.Map(0, 1, x2, y2);
    return QTransform(x1 - x0, y1 - y0, x2 - x0, y2 - y0, x0, y0);
}

} // namespace

QTransform TKalvoPrinter::PlaceDrawingClear(const std::function<void(QPainter&)>& draw, const QRectF& area,
                                            std::vector<QRectF> keepClear, bool shrink, double* scale)
{
    TAffineTransformation at;
    const auto placed = [&](QPainter& p, const TAffineTransformation& t) {
        p.save();
        p.setTransform(ToTransform(t), true);
        draw(p);
        p.restore();
    };
    double factor = 1;
    if (shrink) {
        factor = FitDrawingIntoArea(at, placed, area);
    } else {
        const QPointF shift = ShiftIntoArea(DrawnBounds([&](QPainter& p) { placed(p, at); }), area);
        at.Translate(shift.x(), shift.y());
    }
    factor *= PlaceClearOfTexts(at, placed, area, std::move(keepClear), shrink);
    if (scale)
        *scale = factor;
    return ToTransform(at);
}

double TKalvoPrinter::PlaceClearOfTexts(TAffineTransformation& at,
                                        const std::function<void(QPainter&, const TAffineTransformation&)>& draw,
                                        const QRectF& area, std::vector<QRectF> keepClear, bool shrink)
{
    for (const QRectF& box : FTextBoxes)
        keepClear.push_back(box);
    // The page in cells of a millimetre: where the texts are (and half a millimetre
    // around them), and where the drawing puts ink.
    const double cell = std::max(1, MMToX(1));
    const int cols = int(W / cell) + 1, rows = int(H / cell) + 1;
    std::vector<char> blocked(size_t(cols) * rows, 0);
    for (const QRectF& box : keepClear) {
        const QRectF grown = box.adjusted(-cell / 2, -cell / 2, cell / 2, cell / 2);
        for (int y = std::max(0, int(grown.top() / cell)); y <= std::min(rows - 1, int(grown.bottom() / cell)); ++y)
            for (int x = std::max(0, int(grown.left() / cell)); x <= std::min(cols - 1, int(grown.right() / cell)); ++x)
                blocked[size_t(y) * cols + x] = 1;
    }
    const QRect cells(int(std::ceil(area.left() / cell)), int(std::ceil(area.top() / cell)),
                      int(area.width() / cell) - 1, int(area.height() / cell) - 1);
    double total = 1;
    for (int attempt = 0; attempt < 12; ++attempt) {
        QImage ink(cols, rows, QImage::Format_Grayscale8);
        ink.fill(255);
        {
            QPainter p(&ink);
            p.scale(1 / cell, 1 / cell);
            draw(p, at);
        }
        std::vector<QPoint> inked;
        QRect bounds;
        for (int y = 0; y < rows; ++y) {
            const uchar* line = ink.constScanLine(y);
            for (int x = 0; x < cols; ++x)
                if (line[x] < 250) {
                    inked.push_back({x, y});
                    bounds |= QRect(x, y, 1, 1);
                }
        }
        if (inked.empty())
            return total;
        // The nearest move that keeps the ink inside the area and off every text.
        const auto clear = [&](int dx, int dy) {
            if (!cells.contains(bounds.translated(dx, dy)))
                return false;
            for (const QPoint& q : inked)
                if (blocked[size_t(q.y() + dy) * cols + q.x() + dx])
                    return false;
            return true;
        };
        const int reach = int(80 / 1.0);
        int bestX = 0, bestY = 0;
        bool found = false;
        for (int r = 0; r <= reach && !found; r += 2)
            for (int dy = -r; dy <= r && !found; dy += 2)
                for (int dx = -r; dx <= r; dx += 2) {
                    if (std::max(std::abs(dx), std::abs(dy)) != r || !clear(dx, dy))
                        continue;
                    bestX = dx;
                    bestY = dy;
                    found = true;
                    break;
                }
        if (found) {
            at.Translate(bestX * cell, bestY * cell);
            return total;
        }
        if (!shrink)
            return total;
        // No room at this size: a little smaller about the drawing's middle, then again.
        const QPointF middle = QRectF(bounds).center() * cell;
        at.Translate(-middle.x(), -middle.y());
        at.Scale(0.93);
        at.Translate(middle.x(), middle.y());
        total *= 0.93;
    }
    return total;
}

QString TKalvoPrinter::DrawnAtText(double scale, double enlargement)
{
    return QStringLiteral("Drawn at %1% of %2 to fit the page")
        .arg(FormatFixed(1, 100 * scale), enlargement == 0 ? QStringLiteral("true size")
                                                           : QStringLiteral("the %1% enlargement")
                                                                 .arg(FloatToStrDot(enlargement)));
}

void TKalvoPrinter::PrintAllDrawings(QPainter& canvas, const TAffineTransformation& at, const QString& analysisType)
{
    PrintAllDrawingsFill(canvas, at, analysisType);
    PrintAllDrawingsDraw(canvas, at, analysisType);
}

void TKalvoPrinter::PrintAllDrawingsFill(QPainter& canvas, const TAffineTransformation& at,
                                         const QString& analysisType)
{
    DrawingsPass(canvas, at, analysisType, true);
}

void TKalvoPrinter::PrintAllDrawingsDraw(QPainter& canvas, const TAffineTransformation& at,
                                         const QString& analysisType)
{
    DrawingsPass(canvas, at, analysisType, false);
}

void TKalvoPrinter::DrawingsPass(QPainter& canvas, const TAffineTransformation& at, const QString& analysisType,
                                 bool fill)
{
    if (!Patient)
        return;
    QStringList conditions;
    const auto draw = [&](const IXMLRegimenPtr& regimen, const IXMLPointDataPtr& pd, const QString& colorKey) {
        if (!regimen || !pd)
            return;
        const IXMLDrawingPtr drawing = std::dynamic_pointer_cast<IXMLDrawing>(regimen->GetDrawing(analysisType));
        if (!drawing)
            return;
        // The drawing reads its colours back as window colours.
        const TColor color = Environment ? Environment->GetColor(colorKey) : 0;
        drawing->SetColor(TColor32(color));
        drawing->SetFillColor(TColor32(color));
        if (DS)
            DS->AddConditions(conditions);
        if (fill)
            drawing->PrintFill(canvas, at, pd, conditions);
        else
            drawing->Print(canvas, at, pd, conditions);
    };
    if (const IXMLStagesPtr stages = Patient->Stages()) {
        for (const IXMLStagePtr& stage : stages->ChildrenAs<IXMLStage>()) {
            if (!stage->Visible())
                continue;
            Patient->DetermineDrawingConditionsFromStage(stage, conditions);
            draw(GetRegimen(stage->RegimenName()), stage->GetAnalysis(analysisType),
                 QStringLiteral("Stage.Colors.") + stage->StageType());
        }
    }
    if (const IXMLSimulationsPtr simulations = Patient->Simulations()) {
        for (const IXMLSimulationPtr& sim : simulations->ChildrenAs<IXMLSimulation>()) {
            if (!sim->Visible() || sim->GetReference1() == QLatin1String("None"))
                continue;
            const IXMLStagePtr reference = Patient->SimulationReference1(sim);
            if (!reference)
                continue;
            Patient->DetermineDrawingConditionsFromSimulation(sim, conditions);
            draw(GetRegimen(reference->RegimenName()), sim->GetAnalysis(analysisType),
                 QStringLiteral("Simulation.Colors.") + sim->GetSimulationType());
        }
    }
}

// ---- Variables

void TKalvoPrinter::PrintVariableRow(int x, int y, const QString& id, const IXMLVariablesPtr& dv,
                                     const IXMLVariableDefsPtr& defs, int fieldWidth, int /*fieldHeight*/,
                                     bool showCaption, const TVariableRowColumns& columns)
{
    const IXMLVariablePtr variable = dv ? dv->GetVariable(id) : nullptr;
    if (!variable)
        return;
    FCanvas.setBrush(Qt::white);
    SetPenColor(Qt::black);
    FFontColor = Qt::black;
    const int line = y + 10;
    const int gap = MMToX(1);
    const int unitX = x + Floor(columns.Unit * fieldWidth);
    // Where the next text may begin: each keeps a millimetre of white from the one before.
    int end = unitX;
    if (showCaption) {
        const IXMLVariableDefPtr def = defs ? defs->GetVariableDef(id) : nullptr;
        if (def) {
            FFontColor = kGrey;
            const QString unit = def->ChildText(QStringLiteral("Unit"));
            TextOut(unitX, line, unit);
            end = unitX + TextWidth(unit);
        }
        FFontColor = Qt::black;
        // A long name takes the lines it may have under its first, broken between words;
        // what still does not fit is set smaller (on the summaries no smaller than stays
        // readable), then loses its middle, not the first word and the end that tell it
        // from its neighbours. An id stays whole.
        const int nameX = x + Floor(0.01 * fieldWidth);
        const int room = Floor(columns.NameRoom * fieldWidth);
        const int laterRoom =
            columns.LaterLinesInNameRoom
                ? room
                : (columns.End > 0 ? std::min(W - 1, x + Floor(columns.End * fieldWidth) - gap) : W - 1) - nameX;
        if (def && Designation == QLatin1String("Name")) {
            const QFontMetrics fm = FCanvas.fontMetrics();
            const QStringList lines = columns.NameLines > 1
                                          ? WrappedLines(DefinitionName(def), room, columns.NameLines, laterRoom)
                                          : QStringList{DefinitionName(def)};
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const int y = line + int(i) * fm.lineSpacing();
                const int lineRoom = i == 0 ? room : laterRoom;
                TextOutFitted(nameX, y, lines[i], lineRoom, Qt::ElideMiddle,
                              columns.NameSmallest > 0 ? columns.NameSmallest : 6,
                              lines.size() == 1 ? NamesStartingAlike(defs, lines[i]) : QStringList{});
            }
        } else {
            TextOutFitted(nameX, line, id, room, Qt::ElideMiddle);
        }
    }
    if (variable->GetVarValue().isEmpty())
        return;
    const auto number = [&](double right, const QString& text) {
        const int edge = x + Floor(right * fieldWidth);
        TextOutRightFitted(edge, line, text, edge - end - gap);
        end = edge;
    };
    FFontColor = Qt::black;
    number(columns.Value, PrintedNumber(variable->GetRealValue()));
    if (variable->GetMean().isEmpty())
        return;
    FFontColor = kGrey;
    number(columns.Mean, PrintedNumber(variable->GetRealMean()));
    if (variable->GetDeviation().isEmpty())
        return;
    const double deviation = variable->GetRealDeviation();
    FFontColor = DeviationColor(deviation);
    number(columns.Deviation, PrintedNumber(deviation));
    const int left = std::max(x + Floor(columns.Interpretation * fieldWidth), end + gap);
    if (!variable->GetInterpretation().isEmpty())
        TextOutFitted(left, line, variable->GetInterpretation(),
                      (columns.End > 0 ? std::min(W - 1, x + Floor(columns.End * fieldWidth) - gap) : W - 1) - left);
}

int TKalvoPrinter::NameLinesIn(int height)
{
    const QFontMetrics fm = FCanvas.fontMetrics();
    return 1 + std::max(0, (height - fm.height() - MMToY(0.5)) / std::max(1, fm.lineSpacing()));
}

int TKalvoPrinter::NameLinesHeight(int lines)
{
    return lines * FCanvas.fontMetrics().lineSpacing() + MMToY(0.5);
}

bool TKalvoPrinter::VariableNameTooLong(const QString& id, const IXMLVariableDefsPtr& defs, int fieldWidth,
                                       const TVariableRowColumns& columns)
{
    const IXMLVariableDefPtr def = defs ? defs->GetVariableDef(id) : nullptr;
    return def && Designation == QLatin1String("Name")
           && TextWidth(DefinitionName(def)) > Floor(columns.NameRoom * fieldWidth);
}

void TKalvoPrinter::RequireShownAnalysis(const QString& view, bool values) const
{
    if (!Patient || Patient->GetNoVisibleAnalyses(view) == 0)
        throw ESheetEmpty(QStringLiteral("no shown data set has the %1 analysis").arg(view));
    // A data set just begun has the analysis but nothing in it: its sheet would be empty.
    for (const IXMLStagePtr& stage : SheetStages())
        if (stage->Visible() && HasSheetContent(stage->GetAnalysis(view), values))
            return;
    for (const IXMLSimulationPtr& sim : SheetSimulations())
        if (sim->Visible() && HasSheetContent(sim->GetAnalysis(view), values))
            return;
    throw ESheetEmpty((values ? QStringLiteral("no shown data set has landmarks or values of the %1 analysis")
                              : QStringLiteral("no shown data set has landmarks of the %1 analysis"))
                          .arg(view));
}

namespace {

bool HasLandmark(const IXMLPointsPtr& points, int depth = 0)
{
    if (!points)
        return false;
    for (const QString& id : points->GetHashKeys())
        if (points->GetPointExists(id))
            return true;
    // Landmarks may stand in nested groups (teeth); the nesting of a document is bounded.
    if (depth < 8)
        for (const IXMLPointsPtr& group : points->ChildrenAs<IXMLPoints>())
            if (HasLandmark(group, depth + 1))
                return true;
    return false;
}

} // namespace

bool TKalvoPrinter::HasSheetContent(const IXMLPointDataPtr& pd, bool values)
{
    if (!pd)
        return false;
    if (HasLandmark(pd->Points()) || HasLandmark(pd->CalculatedPoints()))
        return true;
    if (!values)
        return false;
    const IXMLVariablesPtr variables = pd->GetVariables();
    if (!variables)
        return false;
    for (const IXMLVariablePtr& v : variables->ChildrenAs<IXMLVariable>())
        if (!v->GetVarValue().trimmed().isEmpty())
            return true;
    return false;
}

void TKalvoPrinter::PrintVariables(const QString& view, const IXMLVariableDefsPtr& defs)
{
    RequireShownAnalysis(view);
    BeginPrintingPortrait(view + QStringLiteral(" - Variables"), true);
    QFont font = FCanvas.font();
    font.setFamily(QStringLiteral("Arial"));
    font.setBold(true);
    FCanvas.setFont(font);
    // The table prints the header on each of its pages.
    FVariablesHeader = view;
    PrintTable(view, defs);
    FVariablesHeader.clear();
    EndPrinting();
}

void TKalvoPrinter::PrintVariablesHeader()
{
    if (FVariablesHeader.isNull())
        return;
    QFont font = FCanvas.font();
    const int s0 = font.pointSize();
    FFontColor = Qt::black;
    const QString header = PatientLine() + QStringLiteral("    (") + FVariablesHeader + QLatin1Char(')');
    font.setPointSize(Floor(1.5 * s0));
    FCanvas.setFont(font);
    const int left = RoundPixel(RoundPixel(W / 6.0) * 0.4);
    TextOutFitted(left, 10, header, W - 1 - MMToX(4) - left, Qt::ElideMiddle, 7);
    font.setPointSize(s0);
    FCanvas.setFont(font);
}

int TKalvoPrinter::TPageFlow::Next(int height)
{
    if (Y + height > Printer.TextBottom() && Y > Top) {
        if (End)
            End(Y);
        Printer.NewPage();
        ++Page;
        if (Head)
            Head();
        Y = Top;
    }
    const int y = Y;
    Y += height;
    return y;
}

void TKalvoPrinter::PrintColumnPages(size_t columns, size_t firstPage, size_t perPage,
                                     const std::function<void(size_t, size_t, int)>& print)
{
    firstPage = std::max<size_t>(1, firstPage);
    perPage = std::max<size_t>(1, perPage);
    print(0, std::min(columns, firstPage), 0);
    int page = 1;
    for (size_t from = firstPage; from < columns; from += perPage, ++page) {
        NewPage();
        print(from, std::min(perPage, columns - from), page);
    }
}

void TKalvoPrinter::PrintVariableCells(int x, int y, int s, int t, const IXMLVariablePtr& variable)
{
    if (!variable)
        return;
    FCanvas.setBrush(Qt::white);
    SetPenColor(Qt::black);
    FFontColor = Qt::black;
    const int line = y + t;
    if (variable->GetVarValue().isEmpty())
        return;
    // Each number ends at its column's edge and keeps a millimetre of white from the
    // column before it (the block's line for the value): a wide one is set smaller.
    const int gap = MMToX(1);
    const int edges[] = {x, x + Floor(0.32 * s), x + Floor(0.63 * s), x + Floor(0.95 * s)};
    TextOutRightFitted(edges[1], line, PrintedNumber(variable->GetRealValue()), edges[1] - edges[0] - gap);
    if (variable->GetMean().isEmpty())
        return;
    FFontColor = kGrey;
    TextOutRightFitted(edges[2], line, PrintedNumber(variable->GetRealMean()), edges[2] - edges[1] - gap);
    if (variable->GetDeviation().isEmpty())
        return;
    const double deviation = variable->GetRealDeviation();
    FFontColor = DeviationColor(deviation);
    TextOutRightFitted(edges[3], line, PrintedNumber(deviation), edges[3] - edges[2] - gap);
}

void TKalvoPrinter::TextOutRightFitted(int x, int y, const QString& text, int room)
{
    const QFont font = FCanvas.font();
    QFont fitted = font;
    while (TextWidth(text) > room && fitted.pointSizeF() > 4) {
        fitted.setPointSizeF(std::max(4.0, fitted.pointSizeF() - 0.5));
        FCanvas.setFont(fitted);
    }
    TextOutRight(x, y, text);
    FCanvas.setFont(font);
}

std::vector<TKalvoPrinter::TTableSet> TKalvoPrinter::TableSets(const QString& view) const
{
    std::vector<TTableSet> sets;
    for (const IXMLStagePtr& stage : SheetStages())
        if (const IXMLPointDataPtr pd = stage->GetAnalysis(view); pd && stage->Visible())
            sets.push_back({stage, nullptr, pd});
    for (const IXMLSimulationPtr& sim : SheetSimulations())
        if (const IXMLPointDataPtr pd = sim->GetAnalysis(view); pd && sim->Visible())
            sets.push_back({nullptr, sim, pd});
    return sets;
}

void TKalvoPrinter::PrintTable(const QString& view, const IXMLVariableDefsPtr& defs)
{
    const int s = RoundPixel(W / 6.0);
    const int r = RoundPixel(H / 55.0) - 15;
    QFont font = FCanvas.font();
    font.setFamily(QStringLiteral("Arial"));
    font.setBold(true);
    FCanvas.setFont(font);
    FFontColor = Qt::black;
    const int t = RoundPixel((r - TextHeight(QStringLiteral("ABC"))) / 2.0);
    const int top = 2 * r;
    const int m = RoundPixel(0.4 * s);

    // The body: a group's heading row, then a row per shown definition of the group.
    struct TRow {
        IXMLVariableDefGroupPtr group;
        IXMLVariableDefPtr def;
    };
    std::vector<TRow> rows;
    for (IXMLVariableDefGroupPtr g = defs ? defs->GetFirst() : nullptr; g; g = defs->GetNext(g)) {
        rows.push_back({g, nullptr});
        for (IXMLVariableDefPtr d = g->GetFirst(); d; d = g->GetNext(d))
            if (DefinitionVisible(d))
                rows.push_back({g, d});
    }
    // Units end at the first block's right edge, as wide as the widest needs; the
    // names have the room before them.
    SetBold(false);
    int unitWidth = 0;
    QStringList names;
    for (const TRow& row : rows)
        if (row.def) {
            unitWidth = std::max(unitWidth, TextWidth(row.def->ChildText(QStringLiteral("Unit"))));
            names << (Designation != QLatin1String("Definition") ? DefinitionName(row.def)
                                                                 : row.def->GetAttribute(QStringLiteral("Id")));
        }
    const int lineSpacing = FCanvas.fontMetrics().lineSpacing();

    // The data sets in blocks of as many as fit across the page; further blocks go to
    // further pages, each with the definitions' column again.
    const std::vector<TTableSet> all = TableSets(view);
    const size_t across = size_t(std::max(1, (W - m) / s - 1));
    PrintColumnPages(all.size(), across, across, [&](size_t from, size_t count, int) {
        const std::vector<TTableSet> sets(all.begin() + std::ptrdiff_t(from),
                                          all.begin() + std::ptrdiff_t(from + count));
        const int blocks = int(sets.size()) + 1;
        // The definitions' block takes the width the data sets leave, up to a margin as
        // wide as the left one, so that names are written whole where they can be.
        const int s0 = s + std::max(0, W - m - (m + blocks * s));
        const auto blockX = [&](int c) { return c == 0 ? m - 1 : m + s0 + (c - 1) * s - 1; };
        const int right = blockX(blocks);
        const int unitX = std::max(m + s0 / 2, m + s0 - 1 - t - unitWidth);
        const int nameRoom = unitX - MMToX(1) - (m + t);
        std::vector<int> lines;
        const auto head = [&] {
            lines.assign(1, top);
            PrintVariablesHeader();
            PrintCaptionOf(sets, m, top, s, r, s0);
            SetBold(true);
            FFontColor = Qt::black;
            TextOutFitted(m + 5, top + r + t, QStringLiteral("Chron-Dent-Skel ages"), s0 - 5 - t);
            SetBold(false);
            for (size_t c = 0; c < sets.size(); ++c) {
                const IXMLCDSPtr cds = sets[c].stage ? sets[c].stage->CDS() : nullptr;
                if (!cds)
                    continue;
                const int x0 = blockX(int(c) + 1);
                const IXMLAgePtr ages[] = {cds->GetChronologicalAge(), cds->GetDentalAge(), cds->GetSkeletalAge()};
                const double f[] = {0.3, 0.6, 0.9};
                for (int k = 0; k < 3; ++k)
                    if (ages[k])
                        TextOutRight(x0 + Floor(f[k] * s), top + r + t, ages[k]->Text());
            }
            lines.push_back(top + r);
        };
        const auto grid = [&](int bottom) {
            SetPenColor(Qt::black);
            lines.push_back(bottom);
            for (int y : lines)
                FCanvas.drawLine(m, y, right, y);
            for (int j = 0; j <= blocks; ++j)
                FCanvas.drawLine(blockX(j), top, blockX(j), bottom);
        };
        const auto next = [&](TPageFlow& flow, int height) {
            const int y = flow.Next(height);
            if (lines.empty() || lines.back() != y)
                lines.push_back(y);
            return y;
        };
        const auto groupRow = [&](const IXMLVariableDefGroupPtr& g, int y) {
            SetBold(true);
            FFontColor = Qt::black;
            TextOutFitted(m + t, y + t, g->GetAttribute(QStringLiteral("Id")), s0 - 2 * t);
            for (size_t c = 0; c < sets.size(); ++c) {
                const int x0 = blockX(int(c) + 1);
                TextOut(x0 + Floor(0.05 * s), y + t, QStringLiteral("Value"));
                TextOut(x0 + Floor(0.4 * s), y + t, QStringLiteral("Mean"));
                TextOut(x0 + Floor(0.75 * s), y + t, QStringLiteral("Dev"));
            }
            SetBold(false);
        };
        head();
        TPageFlow flow{*this, top + 2 * r, top + 2 * r, head, grid};
        for (const TRow& row : rows) {
            const int page = flow.Page;
            if (!row.def) {
                groupRow(row.group, next(flow, r));
                continue;
            }
            const QString name = Designation != QLatin1String("Definition")
                                     ? DefinitionName(row.def)
                                     : row.def->GetAttribute(QStringLiteral("Id"));
            // A name too long for its room takes up to three lines, its row growing with
            // them; only what even then does not fit loses its middle, told apart from
            // every other name of the sheet.
            const QStringList nameLines =
                TextWidth(name) > nameRoom ? WrappedLines(name, nameRoom, 3) : QStringList{name};
            const int height = r + int(nameLines.size() - 1) * lineSpacing;
            int y = next(flow, height);
            // A group that goes on over a page says whose rows follow.
            if (flow.Page != page) {
                // The heading is one row tall, however many lines the name below it takes.
                groupRow(row.group, y);
                flow.Y = y + r;
                y = next(flow, height);
            }
            FFontColor = kGrey;
            TextOut(unitX, y + t, row.def->ChildText(QStringLiteral("Unit")));
            FFontColor = Qt::black;
            for (qsizetype i = 0; i < nameLines.size(); ++i)
                TextOut(m + t, y + t + int(i) * lineSpacing,
                        ElidedStem(FCanvas.fontMetrics(), nameLines[i], nameRoom, nameLines.size() == 1 ? names : QStringList{}));
            const QString id = row.def->GetAttribute(QStringLiteral("Id"));
            for (size_t c = 0; c < sets.size(); ++c) {
                const IXMLVariablesPtr vars = sets[c].pd->GetVariables();
                PrintVariableCells(blockX(int(c) + 1), y, s, t, vars ? vars->GetVariable(id) : nullptr);
            }
        }
        grid(flow.Y);
    });
}

QString TKalvoPrinter::StageCaption(const IXMLStagePtr& stage) const
{
    QString text = QStringLiteral("Stage ") + stage->No() + QLatin1Char(' ') + stage->StageType();
    const QString date = stage->Date() ? FormatDate(stage->Date()->GetDate()) : QString();
    if (!date.isEmpty())
        text += QLatin1Char(' ') + date;
    return text;
}

QString TKalvoPrinter::SimulationCaption(const IXMLSimulationPtr& simulation) const
{
    QString text = QStringLiteral("Sim") + simulation->No() + QLatin1Char(' ')
                   + SimulationTypeCode(simulation->GetSimulationType());
    if (simulation->GetReference1() == QLatin1String("None") || !Patient)
        return text;
    const IXMLStagePtr reference = Patient->SimulationReference1(simulation);
    const double start = reference && reference->Date() ? reference->Date()->GetDate() : -1;
    if (start < 0)
        return text;
    const IXMLGeneralDataFramePtr general = simulation->GetGeneralData();
    const double period = general ? general->GetPeriod() : 0.0;
    const QString date = FormatDate(start + period * 365.25 / 12);
    if (!date.isEmpty())
        text += QLatin1Char(' ') + date;
    return text;
}

void TKalvoPrinter::PrintCaption(const QString& view, int xOffset, int pOffset, int pFieldWidth, int pFieldHeight)
{
    PrintCaptionOf(TableSets(view), xOffset, pOffset, pFieldWidth, pFieldHeight);
}

void TKalvoPrinter::PrintCaptionOf(const std::vector<TTableSet>& sets, int xOffset, int pOffset, int pFieldWidth,
                                   int pFieldHeight, int firstWidth)
{
    if (firstWidth <= 0)
        firstWidth = pFieldWidth;
    // The blocks after the first start where it ends.
    const int shift = firstWidth - pFieldWidth;
    const int y = pOffset + RoundPixel((pFieldHeight - TextHeight(QStringLiteral("ABC"))) / 2.0);
    SetPenColor(kGrey);
    FCanvas.setBrush(Qt::white);
    FFontColor = Qt::black;
    const QString analysis =
        Environment ? Environment->GetPropertyText(QStringLiteral("Variable.CephalometricAnalysis")) : QString();
    TextOut(xOffset + RoundPixel(0.5 * firstWidth - 0.5 * TextWidth(analysis)), y, analysis);
    int a = 1;
    const QFont font = FCanvas.font();
    for (const TTableSet& set : sets) {
        const QString text = set.stage ? StageCaption(set.stage) : SimulationCaption(set.simulation);
        // A caption wider than its block is set smaller instead of running into the next one.
        QFont fitted = font;
        while (TextWidth(text) > pFieldWidth * 0.96 && fitted.pointSizeF() > 6) {
            fitted.setPointSizeF(fitted.pointSizeF() - 0.5);
            FCanvas.setFont(fitted);
        }
        TextOut(xOffset + shift + RoundPixel(pFieldWidth * (a + 0.5) - 0.5 * TextWidth(text)), y, text);
        FCanvas.setFont(font);
        const int x = xOffset + shift + pFieldWidth * (a + 1) - 1;
        FCanvas.drawLine(x, pOffset, x, pOffset + pFieldHeight - 1);
        ++a;
    }
}
