// The sheets of the dental arch models: one arch of every shown data set, both
// arches overlaid twice, and the portrait sheet of the current stage with its
// arches summary. Also the small readings of stages and simulations that the
// other sheets of this family share (colours, dates, the simulations of a stage).

#include "KalvoPrinter.h"

#include "CDS.h"
#include "Date.h"
#include "MathLib.h"
#include "SimulationFrames.h"
#include "SimulationIntf.h"
#include "Simulations.h"
#include "Stage.h"
#include "Stages.h"
#include "Variable.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

QString SkeletalAgeTextOf(const IXMLStagePtr& stage)
{
    const IXMLCDSPtr cds = stage->CDS();
    const IXMLAgePtr age = cds ? cds->GetSkeletalAge() : nullptr;
    return age ? age->Text() : QString();
}

// The cells of the arches summary: row, lower-arch ids of the columns PX1 and
// PX2, upper-arch id of the column PX3. Row 12 stays empty.
struct TArchCell {
    int row;
    const char* lower1;
    const char* lower2;
    const char* upper;
};

const TArchCell kArchCells[] = {
    {0, "r6", nullptr, "r6"},
    {1, "r5", nullptr, "r5"},
    {2, "r4", nullptr, "r4"},
    {3, "r3", nullptr, "r3"},
    {4, "r2", nullptr, "r2"},
    {5, "r1", nullptr, "r1"},
    {6, "l1", nullptr, "l1"},
    {7, "l2", nullptr, "l2"},
    {8, "l3", nullptr, "l3"},
    {9, "l4", nullptr, "l4"},
    {10, "l5", nullptr, "l5"},
    {11, "l6", nullptr, "l6"},
    {13, "Depth 1-4", "LoAntDepthDiscr", "Depth 1-4"},
    {14, "Width l4-r4", "LoAntWidthDiscr", "Width r4-l4"},
    {15, "Width l6-r6", "LoPostWidthDiscr", "Width r6-l6"},
    {16, "SpaceR", "BoltonAnt", "SpaceR"},
    {17, "SpaceL", "LowerAntDiscr", "SpaceL"},
    {18, "Pred SpaceR", "BoltonTotal", "Pred SpaceR"},
    {19, "Pred SpaceL", "LowerTotalDiscr", "Pred SpaceL"},
};

} // namespace

// ---- Shared readings of the data sets

QString TKalvoPrinter::DashDate(double date)
{
    const QString text = SheetDate(date, false);
    return text.isEmpty() ? QString() : QStringLiteral("- ") + text;
}

std::vector<IXMLSimulationPtr> TKalvoPrinter::SimulationsFrom(const IXMLStagePtr& stage) const
{
    std::vector<IXMLSimulationPtr> list;
    for (const IXMLSimulationPtr& sim : SheetSimulations())
        if (sim->Visible() && sim->GetReference1() == stage->No())
            list.push_back(sim);
    return list;
}

TAffineTransformation TKalvoPrinter::ArchTransformation(double enlargement, double sx, double sy, double tx,
                                                        double ty) const
{
    const double f = 1 + enlargement / 100;
    TAffineTransformation at;
    at.Scale(sx * f * ScaleX, sy * f * ScaleY);
    at.Translate(tx * ScaleX, ty * ScaleY);
    return at;
}

void TKalvoPrinter::PrintLegendText(const QString& text, int row, double x, int& end)
{
    if (text.isEmpty())
        return;
    // At the printer's font a long simulation type or a date can reach the next
    // place of the row; the next text then starts a blank further on instead of over it.
    const int left = std::max(int(std::floor(W * x)), end > 0 ? end + TextWidth(QStringLiteral(" ")) : 0);
    TextOut(left, RowY(row), text);
    end = left + TextWidth(text);
}

void TKalvoPrinter::PrintLegendSkeletalAge(const IXMLStagePtr& stage, int row, int& end)
{
    if (SkeletalAgeDays(stage) <= 0)
        return;
    PrintLegendText(QStringLiteral("SkelAge"), row, 0.53, end);
    PrintLegendText(SkeletalAgeTextOf(stage), row, 0.60, end);
}

// ---- Arch sheets

std::vector<TKalvoPrinter::TArchLegendLine> TKalvoPrinter::ArchLegendLines(const QString& view) const
{
    std::vector<TArchLegendLine> lines;
    int row = 2;
    for (const IXMLStagePtr& stage : SheetStages()) {
        if (!stage->Visible())
            continue;
        ++row;
        if (!stage->GetAnalysis(view))
            continue;
        lines.push_back({row, stage, nullptr});
        for (const IXMLSimulationPtr& sim : SimulationsFrom(stage))
            lines.push_back({++row, stage, sim});
    }
    return lines;
}

void TKalvoPrinter::PrintArchLegend(const QString& view)
{
    for (const TArchLegendLine& line : ArchLegendLines(view)) {
        if (line.simulation) {
            PrintSimulationLegend(line.simulation, line.stage, line.row, 0.34, 0.45);
            continue;
        }
        int end = PrintStageLegend(line.stage, line.row, 0.33, 0.45);
        PrintLegendSkeletalAge(line.stage, line.row, end);
    }
}

QString TKalvoPrinter::LegendName(const IXMLStagePtr& stage)
{
    return QStringLiteral("Stage ") + stage->No() + QStringLiteral(" (") + stage->StageType() + QLatin1Char(')');
}

QString TKalvoPrinter::LegendName(const IXMLSimulationPtr& sim)
{
    return QStringLiteral("Sim ") + sim->No() + QStringLiteral(" (") + sim->GetSimulationType() + QLatin1Char(')');
}

int TKalvoPrinter::PrintStageLegend(const IXMLStagePtr& stage, int row, double x, double dateX)
{
    SetFontColor(WindowColor(StageColor(stage)));
    int end = 0;
    PrintLegendText(LegendName(stage), row, x, end);
    PrintLegendText(DashDate(StageDate(stage)), row, dateX, end);
    return end;
}

int TKalvoPrinter::PrintSimulationLegend(const IXMLSimulationPtr& sim, const IXMLStagePtr& stage, int row,
                                         double x, double dateX)
{
    SetFontColor(WindowColor(SimulationColor(sim)));
    int end = 0;
    PrintLegendText(LegendName(sim), row, x, end);
    PrintLegendText(DashDate(SimulationDate(sim, stage)), row, dateX, end);
    return end;
}

void TKalvoPrinter::BeginSheetTexts(double headerX)
{
    Canvas().setBrush(Qt::NoBrush);
    QFont font = Canvas().font();
    font.setFamily(QStringLiteral("Arial"));
    Canvas().setFont(font);
    SetFontColor(Qt::black);
    PrintPatientHeader(headerX);
}

void TKalvoPrinter::PrintUpperArch(double enlargement, const IXMLVariableDefsPtr& /*defs*/)
{
    PrintSingleArchSheet(enlargement, QStringLiteral("UpperArch"));
}

void TKalvoPrinter::PrintLowerArch(double enlargement, const IXMLVariableDefsPtr& /*defs*/)
{
    PrintSingleArchSheet(enlargement, QStringLiteral("LowerArch"));
}

void TKalvoPrinter::PrintSingleArchSheet(double enlargement, const QString& view)
{
    RequireShownAnalysis(view, false);
    BeginPrintingPortrait(view, true);
    Canvas().setPen(QPen(Qt::black, 2));
    // The arch at 40 mm stands clear of a legend of three lines (rows 3 to 5); each
    // further line moves it down by one row, so no line of the arch crosses a text. An
    // arch enlarged into the legend moves below it, and one larger than the page
    // below the legend is made smaller, which the sheet states.
    const std::vector<TArchLegendLine> legend = ArchLegendLines(view);
    const int lastRow = legend.empty() ? 3 : std::max(3, legend.back().row);
    const int extraRows = std::max(0, lastRow - 5);
    const double ty = 4000 + extraRows * 0.02 * H_MM * 100;
    TAffineTransformation at = ArchTransformation(enlargement, 1, -1, 11000, ty);
    const double scale =
        PlaceTracings(at, view, QRectF(QPointF(MMToX(2), RowY(lastRow + 1)), QPointF(W - 1 - MMToX(2), H - 1 - MMToY(2))));
    PrintFrameAtScale(scale);
    PrintAllDrawings(Canvas(), at, view);
    BeginArchTexts(enlargement);
    if (scale < 1)
        PrintTextAtRowFitted(DrawnAtText(scale, enlargement), 2, 0.16, 0.99);
    PrintArchLegend(view);
    EndPrinting();
}

void TKalvoPrinter::BeginArchTexts(double enlargement)
{
    BeginSheetTexts(0.16);
    PrintEnlargement(enlargement, 0.16);
}

void TKalvoPrinterEx::PrintUpperLowerArch(double enlargement)
{
    try {
        RequireShownAnalysis(QStringLiteral("UpperArch"), false);
    } catch (const ESheetEmpty&) {
        // The lower arches alone fill the sheet too.
        try {
            RequireShownAnalysis(QStringLiteral("LowerArch"), false);
        } catch (const ESheetEmpty&) {
            throw ESheetEmpty(QStringLiteral("no shown data set has landmarks of the arches"));
        }
    }
    BeginPrintingPortrait(QStringLiteral("UpperArch"), true);
    // The captions stand under a legend that reaches further than row 5.
    const std::vector<TArchLegendLine> legend = ArchLegendLines(QStringLiteral("UpperArch"));
    const int captionRow = std::max(7, legend.empty() ? 0 : legend.back().row + 1);
    BeginArchTexts(enlargement);
    PrintTextAtRow(QStringLiteral("Overlay at Model Incisor"), captionRow, 0.16);
    PrintTextAtRow(QStringLiteral("Overlay at Cephalometric Incisor"), captionRow, 0.60);
    PrintArchLegend(QStringLiteral("UpperArch"));
    // The drawings once the texts stand: the overlays at the model incisor in the left
    // two fifths, the lower arches 70 mm below the upper ones in their own world
    // coordinates, and beside them the jaws of every data set with its arches at the
    // cephalometric incisor, moved into the right part of the page. Together they keep
    // under the captions, above the logo's line and off every text, made smaller (and
    // so stated) only where the page has no room for them.
    DrawWhenPageIsDone([this, enlargement, captionRow] {
        Canvas().setPen(QPen(Qt::black, 2));
        const double top = RowY(captionRow + 1);
        const QPointF jawShift =
            ShiftIntoArea(DrawnBounds([&](QPainter& p) { PrintJawsEx(p, enlargement, true); }),
                          QRectF(QPointF(0.42 * W, top), QPointF(W - 1 - MMToX(3), TextBottom())));
        const auto draw = [&](QPainter& p) {
            TAffineTransformation at = ArchTransformation(enlargement, 1, -1, 5600, 9000);
            PrintAllDrawings(p, at, QStringLiteral("UpperArch"));
            at.Translate(0, 7000 * ScaleY);
            PrintAllDrawings(p, at, QStringLiteral("LowerArch"));
            p.save();
            p.translate(jawShift);
            PrintJawsEx(p, enlargement, true);
            p.restore();
        };
        double scale = 1;
        const QTransform place =
            PlaceDrawingClear(draw, QRectF(QPointF(MMToX(2), top), QPointF(W - 1 - MMToX(3), TextBottom())),
                              {RowBox(DrawnAtText(0.999, enlargement), 2, 0.16)}, true, &scale);
        PrintFrameAtScale(scale);
        Canvas().save();
        Canvas().setTransform(place, true);
        draw(Canvas());
        Canvas().restore();
        if (scale < 1) {
            SetSheetText();
            PrintTextAtRowFitted(DrawnAtText(scale, enlargement), 2, 0.16, 0.99);
        }
    });
    EndPrinting();
}

void TKalvoPrinterEx::PrintUpperLowerArchPortrait(double enlargement, const IXMLVariableDefsSetPtr& defs)
{
    const IXMLStagesPtr stages = Patient ? Patient->Stages() : nullptr;
    const IXMLStagePtr stage = stages ? stages->Current() : nullptr;
    if (!stage)
        throw ESheetEmpty(QStringLiteral("there is no current stage"));
    if (!HasSheetContent(stage->UpperArch(), true) && !HasSheetContent(stage->LowerArch(), true))
        throw ESheetEmpty(QStringLiteral("the current stage has no landmarks or values of the arches"));
    BeginPrintingPortrait(QStringLiteral("Upper/Lower Arch - Portrait"), true);
    const int fieldWidth = W / 4;
    const int rowHeight = H / 55;
    const int px1 = int(std::floor(0.1 * W));
    const int px2 = int(std::floor(0.4 * W));
    const int px3 = int(std::floor(0.7 * W));
    const int py = int(std::floor(0.5 * H));
    Canvas().setPen(QPen(Qt::black, 2));
    PrintFrame(0, 0, 0, W, H);

    const QString lower = QStringLiteral("LowerArch");
    const QString upper = QStringLiteral("UpperArch");
    const TAffineTransformation lowerAlone = ArchTransformation(enlargement, 1, -1, 4500, 4000);
    const TAffineTransformation upperAlone = ArchTransformation(enlargement, 1, -1, 16500, 4000);
    const QRectF lowerBounds = DrawnBounds([&](QPainter& p) { PrintAllDrawings(p, lowerAlone, lower); });
    const QRectF upperBounds = DrawnBounds([&](QPainter& p) { PrintAllDrawings(p, upperAlone, upper); });
    PrintAllDrawings(Canvas(), lowerAlone, lower);
    PrintAllDrawings(Canvas(), upperAlone, upper);
    // The superimposition: the upper arch mirrored onto the lower one, its origin
    // 3 mm higher, both fills under both outlines.
    const TAffineTransformation lowerAt = ArchTransformation(enlargement, 1, -1, 10500, 8000);
    const TAffineTransformation upperAt = ArchTransformation(enlargement, -1, -1, 10500, 7700);
    PrintAllDrawingsFill(Canvas(), lowerAt, lower);
    PrintAllDrawingsFill(Canvas(), upperAt, upper);
    PrintAllDrawingsDraw(Canvas(), lowerAt, lower);
    PrintAllDrawingsDraw(Canvas(), upperAt, upper);

    BeginArchTexts(enlargement);
    SetFontColor(WindowColor(StageColor(stage)));
    int end = 0;
    PrintLegendText(LegendName(stage), 3, 0.33, end);
    int y = 0, m = 0, d = 0;
    const double date = StageDate(stage);
    if (date >= 0 && DecodeDate(date, y, m, d))
        PrintLegendText(QStringLiteral("- ") + QLocale::system().toString(QDate(y, m, d), QLocale::ShortFormat), 3,
                        0.45, end);
    PrintLegendSkeletalAge(stage, 3, end);
    SetFontColor(Qt::black);
    // Which drawing and which summary columns are which arch.
    PrintArchCaption(QStringLiteral("Lower arch"), lowerBounds);
    PrintArchCaption(QStringLiteral("Upper arch"), upperBounds);
    SetBold(true);
    PrintTextAtRow(QStringLiteral("Arches Summary"), 24, 0.102);
    SetBold(false);
    const IXMLPointDataPtr upperSet = stage->UpperArch();
    const IXMLPointDataPtr lowerSet = stage->LowerArch();
    // The lower arch's over its two columns, the upper arch's over its one.
    const auto columnCaption = [&](const QString& text, int from, int to) {
        TextOut((from + to - TextWidth(text)) / 2, RowY(24), text);
    };
    if (lowerSet)
        columnCaption(QStringLiteral("Lower arch"), px1, px3);
    if (upperSet)
        columnCaption(QStringLiteral("Upper arch"), px3, std::min(W - 1, px3 + int(std::floor(1.12 * fieldWidth))));
    // At the sheet's font: a name longer than its room is set smaller and shortened
    // by its row alone.
    PrintArchesMorphologicalSummary(upperSet ? upperSet->GetVariables() : nullptr,
                                    lowerSet ? lowerSet->GetVariables() : nullptr, defs, px1, px2, px3, py, 1,
                                    fieldWidth, rowHeight, true);
    EndPrinting();
}

void TKalvoPrinterEx::PrintArchCaption(const QString& text, const QRectF& drawn)
{
    if (drawn.isEmpty())
        return;
    // Centred over its drawing in the row under the stage's line, or under the drawing
    // when the drawing reaches up into that row.
    const int gap = MMToY(1);
    int y = RowY(4);
    if (drawn.top() < y + TextHeight(text) + gap)
        y = int(std::ceil(drawn.bottom())) + gap;
    TextOut(int(drawn.center().x()) - TextWidth(text) / 2, y, text);
}

void TKalvoPrinterEx::PrintArchesMorphologicalSummary(const IXMLVariablesPtr& upperDV, const IXMLVariablesPtr& lowerDV,
                                                      const IXMLVariableDefsSetPtr& defsSet, int pX1, int pX2,
                                                      int pX3, int pY, int spacing, int pFieldWidth,
                                                      int pFieldHeight, bool showCaption)
{
    const IXMLVariableDefsPtr upperDefs = defsSet ? defsSet->GetVariableDefs(QStringLiteral("UpperArch")) : nullptr;
    const IXMLVariableDefsPtr lowerDefs = defsSet ? defsSet->GetVariableDefs(QStringLiteral("LowerArch")) : nullptr;
    const int step = pFieldHeight * spacing;
    // A name too long for its room takes a second line when its rows are two lines apart;
    // the rows under the teeth move that far apart for such names when the page has room.
    const int twoLines = NameLinesHeight(2);
    bool wraps = false;
    for (const TArchCell& cell : kArchCells)
        if (cell.row > 12)
            for (const auto& [text, dv, defs] : {std::tuple(cell.lower1, lowerDV, lowerDefs),
                                                 std::tuple(cell.lower2, lowerDV, lowerDefs),
                                                 std::tuple(cell.upper, upperDV, upperDefs)})
                wraps = wraps || (text && showCaption && dv && dv->GetVariable(QLatin1String(text))
                                  && VariableNameTooLong(QLatin1String(text), defs, pFieldWidth));
    const int lowStep = wraps && twoLines > step && pY + 13 * step + 7 * twoLines <= TextBottom() ? twoLines : step;
    const auto rowY = [&](int row) { return row <= 12 ? pY + row * step : pY + 13 * step + (row - 13) * lowStep; };
    const auto column = [&](int x, int nextX, auto id, const IXMLVariablesPtr& dv, const IXMLVariableDefsPtr& defs) {
        for (const TArchCell& cell : kArchCells)
            if (const char* text = id(cell)) {
                TVariableRowColumns columns = TVariableRowColumns{}.EndingAt(x, nextX, pFieldWidth);
                columns.NameLines = (cell.row <= 12 ? step : lowStep) >= twoLines ? 2 : 1;
                PrintVariableRow(x, rowY(cell.row), QString::fromLatin1(text), dv, defs, pFieldWidth, pFieldHeight,
                                 showCaption, columns);
            }
    };
    column(pX1, pX2, [](const TArchCell& c) { return c.lower1; }, lowerDV, lowerDefs);
    column(pX2, pX3, [](const TArchCell& c) { return c.lower2; }, lowerDV, lowerDefs);
    column(pX3, 0, [](const TArchCell& c) { return c.upper; }, upperDV, upperDefs);
}
