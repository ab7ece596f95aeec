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
#include "PrintQueue.h"
#include "Regimen.h"
#include "VariableDefinition.h"

#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QPrinter;
class IXMLVariables;
class IXMLVariable;
class IXMLPoint;
using IXMLPointPtr = std::shared_ptr<IXMLPoint>;
using IXMLVariablesPtr = std::shared_ptr<IXMLVariables>;
using IXMLVariablePtr = std::shared_ptr<IXMLVariable>;

// A window colour (red in the low byte, blue in the high byte) as a QColor; a
// negative value names a system colour as ColorToColor32 resolves it.
QColor WindowColor(TColor color);

// The text whole when it fits in room pixels; otherwise its first word, an ellipsis
// and as much of its end as fits (else its middle left out), so that two names alike
// at the start stay apart. When one of others (texts shortened in the same room)
// would read the same, the text also keeps the start of the words where they part.
QString ElidedStem(const QFontMetrics& fm, const QString& text, int room, const QStringList& others = {});

// The sheets' number text: rounded to one decimal (halves to even) and written
// "%3.1f" with "." whatever the locale.
QString PrintedNumber(double value);

// A landmark's coordinate as its document stores it: the whole number its text holds.
// A landmark just computed reads back the computation's unrounded value, which can
// round to another tenth of a millimetre than the stored number does.
double StoredCoordinate(double value);

// The smallest point size a summary's variable name is set at before it is shortened.
constexpr double kReadableNamePoints = 7.5;

// Where a row of a morphological summary places its texts, in fractions of the field
// width from the field's left edge: the room of the name, the unit's start, the right
// edges of value, mean and deviation, the interpretation's start and the row's end. The numbers
// reach into the white between the summary's columns (a field is 0.25 of the page
// wide, the columns 0.3 apart), so that each has room for four digits and a sign.
struct TVariableRowColumns {
    double NameRoom = 0.44;
    double Unit = 0.46;
    double Value = 0.72;
    double Mean = 0.92;
    double Deviation = 1.12;
    double Interpretation = 1.14;
    // Where the row's texts end: the next column's start; 0 for the page's right edge.
    double End = 0;
    // Lines a definition's name may take before it is set smaller; the lines under the
    // first, which share their line with nothing, reach as far as the row's texts.
    int NameLines = 1;
    // The lines under the first keep to the name's room: further data sets' values
    // stand under the row's.
    bool LaterLinesInNameRoom = false;
    // The smallest point size a name too long for its lines is set at before it is
    // shortened; 0: as small as other fitted texts.
    double NameSmallest = 0;
    // These columns ending where the next column at nextX starts (for the last, 0:
    // at the page's edge), for a field width.
    TVariableRowColumns EndingAt(int x, int nextX, int fieldWidth) const
    {
        TVariableRowColumns c = *this;
        c.End = nextX > x && fieldWidth > 0 ? double(nextX - x) / fieldWidth : 0;
        return c;
    }
};

// How one sheet of a print command ended: printed, left out because its file was kept,
// left out because it would have been empty, failed, or kept by a queue that does not
// print it now.
enum class TSheetOutcome { Printed, Skipped, Empty, Failed, Waiting };

class TKalvoPrinter {
public:
    // A printer with no patient, no drawing settings, no logo and Designation "Name".
    // Its jobs go to the system's default printer until SetPrinterName or SetPdfBase.
    TKalvoPrinter();
    virtual ~TKalvoPrinter();
    TKalvoPrinter(const TKalvoPrinter&) = delete;
    TKalvoPrinter& operator=(const TKalvoPrinter&) = delete;

    // ---- Where the jobs go.
    // Jobs go to the named queue of the print server, on its default paper and printable
    // area, or on the paper of Printer() when pageSetUp (the user set that printer up).
    // An empty name: the server's default queue.
    void SetPrinterName(const QString& name, bool pageSetUp = false);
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
    // Throws EPrintError when the job cannot start (also when the queue is gone, refuses
    // jobs or the print server cannot be reached), EPrintCancelled when the user
    // declines to replace an existing PDF file.
    void BeginPrintingPortrait(const QString& name, bool showLogo);
    void BeginPrintingLandscape(const QString& name, bool showLogo);
    // Ends the page of the job under way and starts the next one, with the logo when
    // the job began with it; font, pens and font colour carry over. Throws EPrintError
    // when the printer cannot start a page; nothing without a job.
    void NewPage();
    // The top of the logo's place at the foot of a page (also where a sheet without a
    // logo keeps its room): text meant to stay clear of it ends above.
    int LogoTop() const;
    // The lowest point text may reach: a millimetre of white above the logo's place.
    int TextBottom() const;
    // Ends the job under way and sends the page; nothing without a job. Throws
    // EPrintError when the file is incomplete or the queue refuses or gives up the job.
    void EndPrinting();
    // Drops the job under way: the painter ends and a PDF file it was writing is
    // removed. Nothing without a job.
    void AbortPrinting();
    bool Printing() const { return FCanvas.isActive(); }

    // Runs one sheet; to PDF files it goes to PdfFileName(file), whatever its job is
    // named. An error of the project or of the printer ends it with a message naming
    // the sheet and the cause, its job and file dropped (Failed); a file the user
    // declined to replace leaves the sheet out without a message (Skipped, see
    // SkippedMessage), and so does a sheet with nothing to show (Empty, SkippedMessage
    // says why). The printer is ready for the next sheet whatever the outcome.
    TSheetOutcome RunSheet(const QString& sheet, const QString& file, const std::function<void()>& print);
    // RunSheet with the file named after the sheet; true when it printed.
    bool PrintSheet(const QString& sheet, const std::function<void()>& print);
    // What the last skipped sheet left behind, why the last empty one was left out,
    // why the last failed one failed or why the last waiting one waits, for the status line.
    QString SkippedMessage() const { return FSkippedMessage; }
    // Called with the finished PDF before it is checked and takes its name (a test
    // uses it to cut the file short as a full disk would).
    void SetPdfWrittenHook(std::function<void(const QString&)> hook) { FPdfWritten = std::move(hook); }
    // Called with a PDF job's temporary file before the job writes into it (a test puts
    // a device that is always full in its place).
    void SetPdfJobHook(std::function<void(const QString&)> hook) { FPdfJobHook = std::move(hook); }
    // Why the PDF file is not complete (its trailer or cross-reference table missing);
    // empty when it is.
    static QString PdfIncompleteCause(const QString& file);

    // The logo at the page's bottom-left corner, 8 mm high; nothing without a logo.
    void PrintLogo();
    // The 100 mm scale mark at the bottom-right corner, always black; the arguments are not used.
    void PrintFrame(TColor color, int left, int top, int width, int height);
    // The scale mark for a drawing made smaller by scale (below 1): its legs as much
    // shorter, and "100 mm at <scale>%" above its foot.
    void PrintFrameAtScale(double scale);
    // Text with its top-left corner at x = floor(W x), at the row's top.
    void PrintTextAtRow(const QString& text, int row, double x);
    // "<identifier> - <first name> <last name>" in row 1, half again as large and bold.
    void PrintPatientHeader(double x);

    // ---- Tracings.
    // The page area that draw paints (device pixels of the job under way), drawn
    // aside on a picture; empty when it paints nothing.
    QRectF DrawnBounds(const std::function<void(QPainter&)>& draw);
    // The move that brings bounds inside area: none when it is inside, else each way
    // just inside, or centred when it is larger than area.
    static QPointF ShiftIntoArea(const QRectF& bounds, const QRectF& area);
    // Appends to at what brings the drawing of draw(canvas, at) inside area: moved as
    // ShiftIntoArea, and first made smaller about the page's origin, just enough,
    // when it is larger than area. Returns the factor it was made smaller by (1: not).
    double FitDrawingIntoArea(TAffineTransformation& at,
                            const std::function<void(QPainter&, const TAffineTransformation&)>& draw,
                            const QRectF& area);
    // Moves the tracings of view under at into area (by default the page less 2 mm at
    // each edge), clear of the logo's corner, then as PlaceClearOfTexts does off the
    // page's texts and keepClear; made smaller, as FitDrawingIntoArea does, only where
    // they are larger than that. Returns the factor they were made smaller by.
    double PlaceTracings(TAffineTransformation& at, const QString& view, QRectF area = {},
                         const std::vector<QRectF>& keepClear = {});
    // Once the page's texts stand, the tracings of view under at placed by PlaceTracings,
    // the scale mark at their scale, after(scale) and, when they were made smaller, what
    // DrawnAtText says in row 2 from textX.
    void DrawTracingsWhenPageIsDone(const QString& view, const TAffineTransformation& at, double enlargement,
                                    double textX, const std::function<void(double)>& after = {});
    // Whether the box meets a text of the page.
    bool TextBoxesMeet(const QRectF& box) const;
    // The box, or moved by steps (at most reach pixels, and on the page) to where it meets
    // no text of the page; the box itself where no such place is.
    QRectF ClearPlace(QRectF box, QPointF step, double reach) const;
    // Where text would stand in the row at x (device pixels) at the canvas's font.
    QRectF RowBox(const QString& text, int row, double x);
    // Moves the drawing of draw(canvas, at) the least way, inside area, that keeps its
    // lines off every text the page has so far and off keepClear (device pixels), made
    // smaller a step at a time about its middle while there is no such place. Returns
    // the factor it was made smaller by (1: not).
    // With shrink false it is only moved, and left where it is when no place is clear.
    double PlaceClearOfTexts(TAffineTransformation& at,
                             const std::function<void(QPainter&, const TAffineTransformation&)>& draw,
                             const QRectF& area, std::vector<QRectF> keepClear = {}, bool shrink = true);
    // The painter transform that brings what draw paints inside area and off the page's
    // texts and keepClear, as PlaceClearOfTexts does (first fitted into area when
    // shrink, else only moved into it); scale, when given, gets the factor it was made
    // smaller by.
    QTransform PlaceDrawingClear(const std::function<void(QPainter&)>& draw, const QRectF& area,
                                 std::vector<QRectF> keepClear = {}, bool shrink = true, double* scale = nullptr);
    // Runs draw once the page's texts are all written (before the next page starts or
    // the job ends), so that its tracings can keep clear of them; the painter's state
    // is kept around it. A job dropped drops it.
    void DrawWhenPageIsDone(std::function<void()> draw);
    // What a sheet says of a drawing made smaller by scale (below 1) at the enlargement:
    // "Drawn at <scale>% of true size to fit the page" or "... of the <E>% enlargement ...".
    static QString DrawnAtText(double scale, double enlargement);
    // The fills of every visible stage and simulation, then their lines.
    void PrintAllDrawings(QPainter& canvas, const TAffineTransformation& at, const QString& analysisType);
    void PrintAllDrawingsFill(QPainter& canvas, const TAffineTransformation& at, const QString& analysisType);
    void PrintAllDrawingsDraw(QPainter& canvas, const TAffineTransformation& at, const QString& analysisType);

    // ---- Arch, articulator, structured variables, letter and coordinates sheets
    // (ArchSheets.cpp, ArticulatorSheet.cpp, StructuredVariablesSheet.cpp,
    // LetterSheet.cpp, CoordinatesSheet.cpp). Each is one job; a colour setting
    // that is no colour throws EConvertError, which PrintSheet reports.
    // The portrait sheet "UpperArch" / "LowerArch": one arch of every shown data
    // set and the legend; defs is not used.
    void PrintUpperArch(double enlargement, const IXMLVariableDefsPtr& defs);
    void PrintLowerArch(double enlargement, const IXMLVariableDefsPtr& defs);
    // The portrait sheet "Articulator": tracing, legend with pin heights and the 3-D
    // coordinates of the jaw landmarks, one column per listed data set; defs is not used.
    void PrintArticulator(double enlargement, const IXMLVariableDefsPtr& defs);
    // The X, Y and Z of the landmark id of ad in millimetres, right-aligned in the
    // data-set column and text row; nothing when ad lacks it or its X or Y.
    void PrintArticulatorPointCoordinates(const IXMLArticulatorDataPtr& ad, const QString& id, int column, int row);
    // The sheet "StructuredVariables": the lateral summary of every shown data set with
    // the view, interleaved, and a legend with dates and ages.
    void PrintStructuredVariables(const QString& view, const IXMLVariableDefsPtr& defs);
    // The letter "Explanation" in the language of "Main.Language". Throws EKalvoError,
    // before any job, for a language without texts and for a patient without a
    // shown stage, a birth date or a stage date.
    void PrintLetter(const QString& language);
    // The 57 letter texts of each language, appended to items in index order.
    static void InitDKLetter(QStringList& items);
    static void InitUSLetter(QStringList& items);
    static void InitDELetter(QStringList& items);
    static void InitGLLetter(QStringList& items);
    // Puts the singular tracings section of the language (its heading, item 31, and items
    // 32 to 35 and 37) into items, for a letter whose sheet shows one tracing; item 36,
    // on the small jaw tracings such a sheet does not have, becomes empty.
    static void UseOneTracingTexts(const QString& language, QStringList& items);
    // The sheet "Cephalometric Coordinates - <analysis>": the landmark coordinates of
    // the shown stages and of one simulation in columns; nothing at all for "Articulator".
    void PrintCephalometricCoordinates(const QString& analysis);

protected:
    // "- " and the date "dd-mm-yyyy"; empty for -1.
    static QString DashDate(double date);
    // The visible simulations whose first reference is the stage's number, in document order.
    std::vector<IXMLSimulationPtr> SimulationsFrom(const IXMLStagePtr& stage) const;
    // One line of an arch sheet's legend: a stage's, or (simulation set) one of its simulations'.
    struct TArchLegendLine {
        int row;
        IXMLStagePtr stage;
        IXMLSimulationPtr simulation;
    };
    // The lines of an arch sheet's legend from row 3 on: a row per shown stage, its line
    // when it has the arch set view, and a row per shown simulation from it.
    std::vector<TArchLegendLine> ArchLegendLines(const QString& view) const;
    void PrintArchLegend(const QString& view);
    // "Stage <no> (<type>)" of a stage, "Sim <no> (<type>)" of a simulation.
    static QString LegendName(const IXMLStagePtr& stage);
    static QString LegendName(const IXMLSimulationPtr& sim);
    // A stage's legend row in its colour: its name at x and "- " + its date at dateX
    // when dated; returns the row's right edge so far.
    int PrintStageLegend(const IXMLStagePtr& stage, int row, double x, double dateX);
    // The same for a simulation, dated from its stage.
    int PrintSimulationLegend(const IXMLSimulationPtr& sim, const IXMLStagePtr& stage, int row, double x,
                              double dateX);
    // Clear brush, "Arial" in black and the patient header at x.
    void BeginSheetTexts(double headerX);
    // One arch of every shown data set with its legend, as the job named view.
    void PrintSingleArchSheet(double enlargement, const QString& view);
    // Clear brush, "Arial" in black, the patient header and the enlargement row.
    void BeginArchTexts(double enlargement);
    // Scale by (sx f ScaleX, sy f ScaleY), then move the origin tx/100 mm right and ty/100 mm down.
    TAffineTransformation ArchTransformation(double enlargement, double sx, double sy, double tx, double ty) const;
    // The articulator's world on the page: x to the left, y downward, the origin
    // 140 mm from the left and 60 mm from the top, enlarged by 1 + E / 100.
    TAffineTransformation ArticulatorTransformation(double enlargement) const;
    // A text of a legend row at the fraction x of the page width, or just after the
    // text before it on the row when that one reaches further (end: its right edge,
    // 0 at the start of a row; moved to this text's right edge).
    void PrintLegendText(const QString& text, int row, double x, int& end);
    // "SkelAge" and the stage's skeletal age at 0.53 and 0.60 when it is above 0 days.
    void PrintLegendSkeletalAge(const IXMLStagePtr& stage, int row, int& end);
    // One data set of the structured variables sheet: its legend row, its stage (the
    // simulation's reference when simulation is set) and its landmark set of the view.
    struct TStructuredDataSet {
        int row;
        IXMLStagePtr stage;
        IXMLSimulationPtr simulation;
        IXMLPointDataPtr set;
    };
    // The shown stages with a lateral set and the view, each followed by its shown
    // simulations with the view, in the legend's order; a stage with the view but no
    // lateral set keeps its row empty.
    std::vector<TStructuredDataSet> StructuredDataSets(const QString& view) const;
    // The data set's legend line in its colour: name, date and the ages.
    void PrintStructuredLegendLine(const TStructuredDataSet& entry);
    // Word wrap of the letter between x and its right edge xr, from text row row (its
    // text at (0.02 row + 0.01) H), going on to a new page rather than into the
    // logo; returns the row (of the page last written) after the last one written.
    int PrintWrappedText(const QString& text, int row, double x, double xr);
    // The four texts as one paragraph, stopping at the first empty one of text2 to text4.
    int PrintWrappedTextPair(const QString& text1, const QString& text2, const QString& text3,
                             const QString& text4, int row, double x, double xr);
    // The item of the development category of an age against the chronological age
    // (9 very early to 13 very late, by d = chronYears - years at -1.5, -0.5, 0.5, 1.5).
    static int LetterCategoryItem(double chronYears, double years);
    // The top of a letter row.
    int LetterRowY(int row) const;
    // The row itself when a line of the current font written there ends above the
    // logo; otherwise the job goes on to a new page and the result is its first row.
    int LetterRowOnPage(int row);
    // The letter goes on to a new page, its row 1 naming the patient; returns the first
    // row for text. While the letter is only measured, it counts the page alone.
    int LetterNewPage();
    // One entry of the letter's colour legend: the item of its colour word (its
    // description follows) and the setting of its colour.
    struct TLetterColourEntry {
        int item;
        QString colorKey;
    };
    // The entries whose stage or simulation types are shown, in the legend's order.
    std::vector<TLetterColourEntry> LetterColourEntries() const;
    // The word of the letter for a colour: the name of the nearest colour the letter
    // can name, in the language whose letter texts are items (seven of them are colour words).
    static QString LetterColourWord(const QString& language, const QStringList& items, const QColor& colour);

public:

    // ---- Variables.
    // The variables sheet of the view as one job "<view> - Variables".
    void PrintVariables(const QString& view, const IXMLVariableDefsPtr& defs);
    // The table of the variables sheet on the job under way.
    void PrintTable(const QString& view, const IXMLVariableDefsPtr& defs);
    // The caption row of the table.
    void PrintCaption(const QString& view, int xOffset, int pOffset, int pFieldWidth, int pFieldHeight);

    // Rows going down the pages of the job under way from Top: Next gives a row of that
    // height its top, and when the row would reach below TextBottom() it first ends the
    // page (End with the page's lowest y), starts a new one and prints Head there, so
    // that a table or list goes on with its header and legend instead of off the page.
    struct TPageFlow {
        TKalvoPrinter& Printer;
        int Top;
        int Y;
        std::function<void()> Head;
        std::function<void(int)> End;
        int Page = 0;
        int Next(int height);
    };

    // The one way a sheet's columns that do not fit across a page go on: the first
    // firstPage columns on the page under way, the rest perPage to each further page
    // of the job (NewPage before each); print(first, count, page) draws the columns
    // first to first + count - 1 with their head on page page (0 the first). Nothing
    // but print(0, 0, 0) without columns.
    void PrintColumnPages(size_t columns, size_t firstPage, size_t perPage,
                          const std::function<void(size_t first, size_t count, int page)>& print);

    // ---- Jaws, lateral and frontal sheets (JawsOnPage.cpp, LateralSheets.cpp, FrontalSheets.cpp).
    // Resets at to the rigid motion that lays (x1, y1)-(x2, y2) on (x3, y3)-(x4, y4):
    // the first points meet and the first direction becomes the second; lengths stay.
    static void AlignSegment(TAffineTransformation& at, double x1, double y1, double x2, double y2, double x3,
                             double y3, double x4, double y4);
    // AlignSegment over the four landmarks' X and Y and true; false, at untouched,
    // when a point is null or lacks its X or its Y.
    static bool AlignSegmentByPoints(const IXMLPointPtr& a1, const IXMLPointPtr& a2, const IXMLPointPtr& b1,
                                     const IXMLPointPtr& b2, TAffineTransformation& at);
    // The image of (x, y) under at, computed in double from its single-precision matrix.
    static void TransformPrintPoint(const TAffineTransformation& at, double x, double y, double& px, double& py);
    // The jaw block of every shown data set with a lateral set, each jaw laid on the
    // first shown data set's along its reference segment, the arches beside the
    // jaws when showArches; on the job under way. Throws EConvertError for a colour
    // setting that is no colour or a first reference that is no stage number.
    void PrintJaws(QPainter& canvas, double enlargement, bool showArches);

    // The landscape sheet "Lateral": tracings, jaws, legend, the first simulation's
    // scenario and the changes between the data sets; one job.
    void PrintLateral(double enlargement);
    // The portrait sheet "Lateral" for one data set, with its ages and morphological
    // summary; raw prints the full head tracing without ages and summary; one job.
    void PrintLateralPortrait(double enlargement, const IXMLVariableDefsPtr& defs, bool raw);
    // The twelve rows of three variable rows of the lateral morphological summary at
    // pY + k spacing pFieldHeight, the lower blocks one and two field heights further down.
    void PrintLateralMorphologicalSummary(const IXMLVariablesPtr& dv, const IXMLVariableDefsPtr& defs, int pX1,
                                          int pX2, int pX3, int pY, int spacing, int pFieldWidth, int pFieldHeight,
                                          bool showCaption);
    // The rows of the lateral summary grid; rows 3 and 9 each begin a block one field
    // height below the row before.
    static constexpr int LateralSummaryRows = 12;
    static bool LateralSummaryBlockStart(int k);
    // Whether dv holds a variable of row k of the grid.
    static bool LateralSummaryRowFilled(int k, const IXMLVariablesPtr& dv);
    // Row k of the lateral summary grid with its top at y: the variable rows of its three columns.
    // nameLines: the lines each column's name may take.
    void PrintLateralSummaryRow(int k, const IXMLVariablesPtr& dv, const IXMLVariableDefsPtr& defs, int pX1,
                                int pX2, int pX3, int y, int pFieldWidth, int pFieldHeight, bool showCaption,
                                const TVariableRowColumns& columns = {}, std::array<int, 3> nameLines = {1, 1, 1});
    // Whether a name of row k of the grid is wider than its room.
    bool LateralSummaryNameTooLong(int k, const IXMLVariablesPtr& dv, const IXMLVariableDefsPtr& defs,
                                   int pFieldWidth);
    // Key and value of the simulation's group/key in row, then the next row; nothing
    // (row unchanged) when the group or key is missing or the value is "0". The value
    // is fitted to end before valueRight of the page width.
    void PrintScenarioParameter(int& row, const QString& group, const QString& key, const IXMLNodePtr& node,
                                double keyX, double valueX, double valueRight = 0.99);
    // PrintTextAtRow with the text made smaller (down to 6 points, then cut with an
    // ellipsis) until it ends before the fraction right of the page width; the font
    // is put back afterwards.
    void PrintTextAtRowFitted(const QString& text, int row, double x, double right);
    // TextOut made smaller in the same way until the text is at most room pixels wide,
    // not below smallest points (then cut where elide says; Qt::ElideMiddle keeps the
    // first word, as ElidedStem).
    // others: texts shortened alongside, to be told apart from (see ElidedStem).
    void TextOutFitted(int x, int y, const QString& text, int room, Qt::TextElideMode elide = Qt::ElideRight,
                       double smallest = 6, const QStringList& others = {});
    // The landscape sheet "Frontal": tracings and legend; one job.
    void PrintFrontal(double enlargement);
    // The portrait sheet "Frontal" with the ages and the frontal summary of each shown stage; one job.
    void PrintFrontalPortrait(double enlargement, const IXMLVariableDefsPtr& defs);
    // Throws ESheetEmpty ("no shown data set has the <view> analysis") when no shown
    // stage or simulation has the view's landmark set, and ("... has landmarks or values
    // of ...", "... has landmarks of ..." without values) when none of those sets has a
    // landmark or (values) a variable's value to print; before a sheet begins its job.
    void RequireShownAnalysis(const QString& view, bool values = true) const;
    // Whether the landmark set has a landmark with coordinates or (values) a variable's value.
    static bool HasSheetContent(const IXMLPointDataPtr& pd, bool values);
    // The patient's stages and simulations in document order; empty without a patient.
    std::vector<IXMLStagePtr> SheetStages() const;
    std::vector<IXMLSimulationPtr> SheetSimulations() const;
    // The width of the lines to come.
    void SetPenWidth(int width);
    // The text of a sheet: clear brush, "Arial" at the current size, black.
    void SetSheetText();

protected:
    // The landscape lateral sheet and its variant: the name of the job, the date and
    // number format, where the changes stand and how much of the scenario is printed.
    struct TLateralLayout {
        QString Sheet;
        bool SystemFormat;
        double ChangeX, ChangeValueX;
        bool FullScenario;
    };
    // The portrait lateral sheet and its variants.
    struct TPortraitLayout {
        QString Sheet;
        bool SystemFormat;
        double KeyX, ValueX;
        bool ToothList;
        bool AlwaysAdvance;
    };
    void PrintLateralSheet(double enlargement, const TLateralLayout& layout);
    // The scenario of the landscape sheet from row 3 at 0.58 and 0.68; full adds the
    // missing teeth and the description.
    void PrintLandscapeScenario(const IXMLSimulationPtr& simulation, bool full);
    void PrintLateralPortraitSheet(double enlargement, const IXMLVariableDefsPtr& defs, bool raw,
                                   const TPortraitLayout& layout);
    // The jaw block with the reference incisors on the two anchors (world units from the top-left corner).
    void PrintJawBlock(QPainter& canvas, double enlargement, bool showArches, QPointF upperAnchor,
                       QPointF lowerAnchor);
    // World (hundredths of a millimetre, y up) to the page: turned by minus the lateral
    // rotation, enlarged by 1 + E / 100, the origin tx / 100 mm right and ty / 100 mm down.
    TAffineTransformation LateralTransformation(double enlargement, double tx, double ty) const;
    // The same without the turn.
    TAffineTransformation FrontalTransformation(double enlargement, double tx, double ty) const;
    // The settings colours (window colours) of a stage's and a simulation's lines.
    // Throws EConvertError for a setting that is no colour.
    TColor StageColor(const IXMLStagePtr& stage) const;
    TColor SimulationColor(const IXMLSimulationPtr& simulation) const;
    // A date value in the sheets' "dd-mm-yyyy", or in the system's short format;
    // empty for -1 or a value that is no date.
    static QString SheetDate(double date, bool systemFormat);
    // The date of a stage; -1 when it has none.
    static double StageDate(const IXMLStagePtr& stage);
    // The date of a simulation: its stage's date plus the period; -1 when the stage is undated.
    static double SimulationDate(const IXMLSimulationPtr& simulation, const IXMLStagePtr& stage);
    // "Enlargement: " + E + "%" in row 3.
    void PrintEnlargement(double enlargement, double x);
    // The stage's ages below its legend row: label at 0.53 and text at 0.65 of the
    // rows row + 1 (chronological), + 2 (dental) and + 3 (skeletal); empty ages are left out.
    void PrintAgeLines(const IXMLStagePtr& stage, int row);
    // The skeletal age in days when the stage has one above 0, else 0.
    static double SkeletalAgeDays(const IXMLStagePtr& stage);
    // A legend line: text at x fitted before dateX and, when date is not empty,
    // "- " + date at dateX fitted before dateRight.
    void PrintLegendLine(const QString& text, const QString& date, int row, double x, double dateX, double dateRight);
    // Text in the rows from row on, broken between words to end before right; at
    // most maxRows rows, the last one cut with an ellipsis. Returns the rows used.
    int PrintWrappedAtRows(const QString& text, int row, double x, double right, int maxRows);
    // Whether the variable row of id would write a definition's name (not an id) wider
    // than its room at the canvas's font.
    bool VariableNameTooLong(const QString& id, const IXMLVariableDefsPtr& defs, int fieldWidth,
                             const TVariableRowColumns& columns = {});
    // The lines of the canvas's font that a text may take in height pixels, a line at least.
    int NameLinesIn(int height);
    // The height that rows keep apart for names of that many lines.
    int NameLinesHeight(int lines);
    // The text broken between words into lines at most room pixels wide at the canvas's
    // font (the lines after the first laterRoom, when it is above 0); at most maxLines,
    // the last one taking the rest.
    QStringList WrappedLines(const QString& text, int room, int maxLines, int laterRoom = 0);
    // A legend line of the tracing sheets in the data set's colour: "Stage <no> (<type>)"
    // at 0.31, "- " + its date at 0.40 when dated, and "SkelAge" and the skeletal age
    // at 0.46 and 0.51 when it is above 0 days.
    void PrintLegendStage(const IXMLStagePtr& stage, int row, bool systemFormat);
    // "Sim <no> (<type>)" at 0.32 and "- " + its date at 0.40 when its stage is dated.
    void PrintLegendSimulation(const IXMLSimulationPtr& simulation, const IXMLStagePtr& stage, int row,
                               bool systemFormat);
    // One line of the change block: a heading (no value), or a label and its value.
    struct TChangeLine {
        QString Label, Value;
        QColor Color;
        bool Bold;
    };
    // The change values of a lateral set in the current font colour, appended to lines.
    void AddChangeValues(const IXMLPointDataPtr& lateral, std::vector<TChangeLine>& lines, bool systemFormat) const;
    // The lines from row on (row ends below the last), headings and labels at x, values at
    // valueX, all ending before right (0: the scale mark's tick at the page's edge).
    void PrintChangeLines(const std::vector<TChangeLine>& lines, int& row, double x, double valueX,
                          double right = 0);
    // A heading (bold or not) in the current font colour, spacers empty lines, and the
    // lateral set's change values appended to lines; nothing when the set has no value.
    void AddChangeGroup(const QString& heading, bool bold, const IXMLPointDataPtr& lateral,
                        std::vector<TChangeLine>& lines, bool systemFormat, int spacers = 0) const;
    // The change block from row on at x and valueX down to row 49; the lines that do not
    // fit go on to further pages of the job under the patient header (at headerX), in
    // columns across the page. A heading is kept with its first value.
    void PrintChangeBlock(const std::vector<TChangeLine>& lines, int row, double x, double valueX, double headerX);

public:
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
                          const IXMLVariableDefsPtr& defs, int fieldWidth, int fieldHeight, bool showCaption,
                          const TVariableRowColumns& columns = {});
    // Value, mean and deviation of one table cell; nothing for a null variable.
    void PrintVariableCells(int x, int y, int s, int t, const IXMLVariablePtr& variable);
    // A shown data set with the table's view, and its landmark set.
    struct TTableSet {
        IXMLStagePtr stage;
        IXMLSimulationPtr simulation;
        IXMLPointDataPtr pd;
    };
    // The shown stages, then simulations, that hold the view.
    std::vector<TTableSet> TableSets(const QString& view) const;
    // The caption row of those data sets' blocks, the first (the definitions') firstWidth
    // wide (0: as wide as the others).
    void PrintCaptionOf(const std::vector<TTableSet>& sets, int xOffset, int pOffset, int pFieldWidth,
                        int pFieldHeight, int firstWidth = 0);
    // The variables sheet's header line at the top of the page; nothing outside the sheet.
    void PrintVariablesHeader();
    // TextOutRight made smaller until the text is at most room pixels wide.
    void TextOutRightFitted(int x, int y, const QString& text, int room);
    // "<identifier> - <first name> <last name>" of the patient.
    QString PatientLine() const;
    // A date value written "dd-mm-yyyy"; empty for -1 or a value that is no date.
    static QString FormatDate(double date);

private:
    void BeginPrinting(const QString& name, bool showLogo, bool landscape);
    // Removes the unfinished file of the job under way.
    void DropJobFile();
    void DrawingsPass(QPainter& canvas, const TAffineTransformation& at, const QString& analysisType, bool fill);

    // Runs the drawing that waits for the page's texts.
    void FinishPage();

    std::unique_ptr<QPrinter> FPrinter;
    // The texts of the page under way (device pixels), and the drawing that waits for them.
    std::vector<QRectF> FTextBoxes;
    std::function<void()> FPageDone;
    // The printer of the PDF job under way or last ended, and the one the job under way uses.
    std::unique_ptr<QPrinter> FPdfPrinter;
    QPrinter* FJobPrinter = nullptr;
    std::function<void(const QString&)> FPdfJobHook;
    QPainter FCanvas;
    QColor FFontColor = Qt::black;
    QString FPrinterName;
    bool FPageSetUp = false;
    // The queue the job under way goes to (empty for a PDF file of the user's) and what
    // became of the last job handed to a queue.
    QString FJobQueue;
    TPrintJobResult FJobFate;
    QString FPdfBase;
    QString FJobFile;
    QString FJobTemp;
    QString FSheetFile;
    QString FSkippedMessage;
    // The letter's patient for the top of further pages, whether it is only being
    // measured (nothing is drawn), and its page under way from 0.
    QString FLetterName;
    bool FLetterDry = false;
    int FLetterPage = 0;
    // The last row of the letter's first page (its measure), and the row after which
    // the first page ends early (0: where it is full).
    int FLetterLastRow = 0;
    int FLetterBreakRow = 0;
    // The jaws the jaw block draws (1 the upper, 2 the lower) and the move of the lower
    // one's anchor, for a sheet that keeps it clear of its texts.
    int FJawsShown = 3;
    QPointF FLowerJawShift;
    QPointF FUpperJawShift;
    // The view of the variables sheet under way (null outside it).
    QString FVariablesHeader;
    std::function<void(const QString&)> FPdfWritten;
    int FPdfResolution = 1200;
    bool FShowLogo = false;
};

// The printer of the program's run; it carries the further sheets.
class TKalvoPrinterEx : public TKalvoPrinter {
public:
    // ---- Jaws and further lateral sheets (JawsOnPage.cpp, LateralSheets.cpp).
    // PrintJaws with the anchors of the arch sheet.
    void PrintJawsEx(QPainter& canvas, double enlargement, bool showArches);
    // The extra sheet "Lateral 2": heavy lines and a larger font, no logo, scale mark
    // or arches; legend with ages, the stage changes and one simulation; one job.
    void PrintLateral2(double enlargement);
    // The landscape lateral sheet as "Lateral 2" in the system's date and number format.
    void PrintLateral3(double enlargement);
    // The portrait lateral sheet as "Lateral 2" in the system's format.
    void PrintLateralPortrait2(double enlargement, const IXMLVariableDefsPtr& defs, bool raw);
    void PrintLateralPortrait3(double enlargement, const IXMLVariableDefsPtr& defs, bool raw);

    // ---- Arch sheets (ArchSheets.cpp).
    // The sheet "UpperArch" with both arches twice: overlaid at the model incisor
    // and beside the jaws at the cephalometric incisor; one job.
    void PrintUpperLowerArch(double enlargement);
    // The sheet "Upper/Lower Arch - Portrait" of the current stage: both arches apart
    // and superimposed, and the arches summary; ESheetEmpty without a current stage or
    // when its arches have no landmark and no value.
    void PrintUpperLowerArchPortrait(double enlargement, const IXMLVariableDefsSetPtr& defs);
    // The arches summary grid: the lower arch's variables in the columns pX1 and pX2,
    // the upper arch's in pX3, row k at pY + k spacing pFieldHeight; cells of a
    // variable that the set lacks stay empty. When a name under the teeth rows is too
    // long for its room and the rows are closer than two lines, those rows stand two
    // lines apart, as far as the page has room, and such names take two lines.
    void PrintArchesMorphologicalSummary(const IXMLVariablesPtr& upperDV, const IXMLVariablesPtr& lowerDV,
                                         const IXMLVariableDefsSetPtr& defsSet, int pX1, int pX2, int pX3,
                                         int pY, int spacing, int pFieldWidth, int pFieldHeight,
                                         bool showCaption);

protected:
    // The caption of an arch drawn alone within drawn (nothing when empty): centred over
    // it in row 4, or under it when it reaches up into that row.
    void PrintArchCaption(const QString& text, const QRectF& drawn);
    // The change block of "Lateral 2" from row 2 at 0.75 and 0.9, in a font that fits its rows.
    void PrintLateral2Changes(const std::vector<TChangeLine>& lines);
};

// A print job that could not start or end.
class EPrintError : public EKalvoError {
public:
    using EKalvoError::EKalvoError;
};

// The user declined to replace a sheet's file; the sheet is left out quietly.
class EPrintCancelled : public EKalvoError {
public:
    using EKalvoError::EKalvoError;
};

// A sheet would show nothing (its message says why); it is left out quietly.
class ESheetEmpty : public EKalvoError {
public:
    using EKalvoError::EKalvoError;
};
