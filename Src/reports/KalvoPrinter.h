#pragma once
// The report printer: one object that prints the sheets of the open patient,
// each sheet one print job on a QPainter over a high-resolution QPrinter. It
// measures the page at the start of every job, places text on a grid of 50
// rows, marks by millimetres and per cent of the page, tracings through an
// affine mapping of world units (hundredths of a millimetre), and the tables
// of measured variables.
//
// The canvas keeps the font colour apart from the pen, as the sheets expect:
// text is written in the font colour, lines in the pen colour. A brush other
// than Qt::NoBrush paints the background behind a text.

#include "DrawingSettings.h"
#include "Environment.h"
#include "KalvoCommon.h"
#include "KalvoErrors.h"
#include "Patient.h"
#include "Regimen.h"
#include "VariableDefinition.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <functional>
#include <memory>

class QPrinter;
class IXMLVariables;
class IXMLVariable;
using IXMLVariablesPtr = std::shared_ptr<IXMLVariables>;
using IXMLVariablePtr = std::shared_ptr<IXMLVariable>;

// A window colour (red in the low byte, blue in the high byte) as a QColor; a
// negative value names a system colour as ColorToColor32 resolves it.
QColor WindowColor(TColor color);

// The sheets' number text: rounded to one decimal (halves to even) and written
// "%3.1f" with "." whatever the locale.
QString PrintedNumber(double value);

class TKalvoPrinter {
public:
    // A printer with no patient, no drawing settings, no logo and Designation "Name".
    // Its jobs go to the system's default printer until SetPrinterName or SetPdfBase.
    TKalvoPrinter();
    virtual ~TKalvoPrinter();
    TKalvoPrinter(const TKalvoPrinter&) = delete;
    TKalvoPrinter& operator=(const TKalvoPrinter&) = delete;

    // ---- Where the jobs go.
    // Jobs go to the named printer of the system (its default settings).
    void SetPrinterName(const QString& name);
    // Jobs go to PDF files: each sheet to base + " - " + the sheet's name (any "/"
    // turned into "-") + ".pdf". An empty base goes back to the system printer.
    void SetPdfBase(const QString& base);
    QString PdfBase() const { return FPdfBase; }
    // The PDF file of the sheet name under the current base; empty without a base.
    QString PdfFileName(const QString& sheet) const;
    // Device resolution of the PDF jobs in dots per inch (1200 unless set).
    void SetPdfResolution(int dpi) { FPdfResolution = dpi; }
    // The printer the jobs use (its page size and orientation are kept between jobs).
    QPrinter& Printer() { return *FPrinter; }

    // ---- Page and placement.
    // Loads the bitmap file as the logo; any failure leaves the printer without one, silently.
    void LoadLogo(const QString& fileName);
    // Millimetres to a distance in device pixels, rounded down.
    int MMToX(double x) const;
    int MMToY(double y) const;
    // Per cent of the page to a device coordinate: 0 is the first, 100 the last pixel.
    int PercentToX(double x) const;
    int PercentToY(double y) const;
    // The top of the text of a row: (2 row - 1) % of the page height, rounded down.
    int RowY(int row) const;

    // Start one print job titled "Kalvo5 - " + name; the page is measured anew.
    // Throws EPrintError when the job cannot start, EPrintCancelled when the user
    // declines to replace an existing PDF file.
    void BeginPrintingPortrait(const QString& name, bool showLogo);
    void BeginPrintingLandscape(const QString& name, bool showLogo);
    // Ends the job under way and sends the page; nothing without a job.
    void EndPrinting();
    // Drops the job under way: the painter ends and a PDF file it was writing is
    // removed. Nothing without a job.
    void AbortPrinting();
    bool Printing() const { return FCanvas.isActive(); }

    // Runs one sheet. An error of the project or of the printer ends it with a
    // message naming the sheet, its job dropped; returns false then (or when
    // the user declined to replace its file), true when it printed.
    bool PrintSheet(const QString& sheet, const std::function<void()>& print);

    // The logo at the page's bottom-left corner, 8 mm high; nothing without a logo.
    void PrintLogo();
    // The 100 mm scale mark at the bottom-right corner, always black; the arguments are not used.
    void PrintFrame(TColor color, int left, int top, int width, int height);
    // Text with its top-left corner at x = floor(W x), at the row's top.
    void PrintTextAtRow(const QString& text, int row, double x);
    // "<identifier> - <first name> <last name>" in row 1, half again as large and bold.
    void PrintPatientHeader(double x);

    // ---- Tracings.
    // The fills of every visible stage and simulation, then their lines.
    void PrintAllDrawings(QPainter& canvas, const TAffineTransformation& at, const QString& analysisType);
    void PrintAllDrawingsFill(QPainter& canvas, const TAffineTransformation& at, const QString& analysisType);
    void PrintAllDrawingsDraw(QPainter& canvas, const TAffineTransformation& at, const QString& analysisType);

    // ---- Variables.
    // The variables sheet of the view as one job "<view> - Variables".
    void PrintVariables(const QString& view, const IXMLVariableDefsPtr& defs);
    // The table of the variables sheet on the job under way.
    void PrintTable(const QString& view, const IXMLVariableDefsPtr& defs);
    // The caption row of the table.
    void PrintCaption(const QString& view, int xOffset, int pOffset, int pFieldWidth, int pFieldHeight);

    // ---- Canvas helpers the sheets draw with.
    QPainter& Canvas() { return FCanvas; }
    void SetFontColor(const QColor& color) { FFontColor = color; }
    QColor FontColor() const { return FFontColor; }
    // Text with its top-left corner at (x, y) in the font colour.
    void TextOut(int x, int y, const QString& text);
    // Text ending at x (starting at x minus its width).
    void TextOutRight(int x, int y, const QString& text);
    int TextWidth(const QString& text);
    int TextHeight(const QString& text);
    void SetBold(bool bold);
    void SetPenColor(const QColor& color);

    // The caption of a stage in a table: "Stage <no> <type>" and " <date>" when dated.
    QString StageCaption(const IXMLStagePtr& stage) const;
    // The caption of a simulation: "Sim<no> <code>", and " <date>" when its
    // reference stage exists and is dated (the date plus the period).
    QString SimulationCaption(const IXMLSimulationPtr& simulation) const;

    double W_MM = 0;
    double H_MM = 0;
    int W = 0;
    int H = 0;
    QImage Logo;
    double ScaleX = 0;
    double ScaleY = 0;
    IXMLEnvironmentPtr Environment;
    IXMLPatientPtr Patient;
    const TXMLRegimens* Regimens = nullptr;
    const TDrawingSettings* DS = nullptr;
    QString Designation = QStringLiteral("Name");

protected:
    // The regimen named id, else "Complete"; null without regimens.
    IXMLRegimenPtr GetRegimen(const QString& id) const;
    // One row of a morphological summary: name and unit when showCaption, value,
    // mean, deviation coloured by its size and the interpretation.
    void PrintVariableRow(int x, int y, const QString& id, const IXMLVariablesPtr& dv,
                          const IXMLVariableDefsPtr& defs, int fieldWidth, int fieldHeight, bool showCaption);
    // Value, mean and deviation of one table cell; nothing for a null variable.
    void PrintVariableCells(int x, int y, int s, int t, const IXMLVariablePtr& variable);
    // "<identifier> - <first name> <last name>" of the patient.
    QString PatientLine() const;
    // A date value written "dd-mm-yyyy"; empty for -1 or a value that is no date.
    static QString FormatDate(double date);

private:
    void BeginPrinting(const QString& name, bool showLogo, bool landscape);
    void DrawingsPass(QPainter& canvas, const TAffineTransformation& at, const QString& analysisType, bool fill);

    std::unique_ptr<QPrinter> FPrinter;
    QPainter FCanvas;
    QColor FFontColor = Qt::black;
    QString FPrinterName;
    QString FPdfBase;
    QString FJobFile;
    int FPdfResolution = 1200;
};

// The printer of the program's run; it carries the further sheets.
class TKalvoPrinterEx : public TKalvoPrinter {
};

// A print job that could not start or end.
class EPrintError : public EKalvoError {
public:
    using EKalvoError::EKalvoError;
};

// The user declined to replace a sheet's file; the command stops quietly.
class EPrintCancelled : public EKalvoError {
public:
    using EKalvoError::EKalvoError;
};
