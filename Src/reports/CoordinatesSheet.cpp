// The landmark coordinates of the shown stages of one view, side by side in
// columns, and those of one simulation, in millimetres with both axes turned.

#include "KalvoPrinter.h"

#include "MathLib.h"
#include "Point.h"
#include "SimulationIntf.h"
#include "Stage.h"
#include "Stages.h"

#include <algorithm>
#include <cmath>

namespace {

// Rows of the sheet 1.2 % of the page height apart.
int CoordinateRowY(int h, int row)
{
    return int(std::floor((0.012 * row - 0.01) * h));
}

// A coordinate as printed: hundredths of a millimetre to millimetres with the
// sign changed, one decimal and "." in every locale.
QString CoordinateText(double value)
{
    // Adding 0 turns the -0 of a zero coordinate into 0.
    return FormatFixed(1, -value / 100 + 0.0);
}

// Whether a landmark gets a line: X and Y both non-zero, and "sa" always.
bool Listed(const IXMLPointPtr& point)
{
    return point->GetId() == QLatin1String("sa")
           || (StoredCoordinate(point->GetX()) != 0 && StoredCoordinate(point->GetY()) != 0);
}

std::vector<IXMLPointPtr> DigitizedPoints(const IXMLPointDataPtr& analysis)
{
    std::vector<IXMLPointPtr> list;
    const IXMLPointsPtr points = analysis ? analysis->Points() : nullptr;
    for (IXMLPointPtr p = points ? points->GetFirst() : nullptr; p; p = points->GetNext(p))
        list.push_back(p);
    return list;
}

} // namespace

void TKalvoPrinter::PrintCephalometricCoordinates(const QString& analysis)
{
    if (analysis == QLatin1String("Articulator"))
        throw ESheetEmpty(QStringLiteral("the articulator view has no coordinates sheet"));
    RequireShownAnalysis(analysis, false);

    const auto PrintCoordinateText = [&](const QString& t, int row, double x) {
        TextOut(int(std::floor(W * x)), CoordinateRowY(H, row), t);
    };
    const auto PrintCoordinateTextRight = [&](const QString& t, int row, double x) {
        TextOutRight(int(std::floor(W * x)), CoordinateRowY(H, row), t);
    };
    const auto PrintPointCoordinates = [&](const IXMLPointPtr& p, int row, double x) {
        PrintCoordinateText(p->GetId(), row, x);
        PrintCoordinateTextRight(CoordinateText(StoredCoordinate(p->GetX())), row, x + 0.1);
        PrintCoordinateTextRight(CoordinateText(StoredCoordinate(p->GetY())), row, x + 0.15);
    };
    // The legend: the name, and the date at its place. A name such as "Stage 1 (MA)"
    // reaches that place at the sheet's font, and the date then runs into the next
    // column: the legend is then written as one text, smaller, to end before the
    // next column's legend starts.
    const auto legend = [&](const QString& name, const QString& date, double x0) {
        const double room = W * 0.17;
        const int nameEnd = int(std::floor(W * (x0 + 0.1))) + TextWidth(name + QLatin1Char(' '));
        if (date.isEmpty() || (nameEnd <= W * (x0 + 0.19) && W * 0.09 + TextWidth(date) <= room)) {
            PrintCoordinateText(name, 4, x0 + 0.1);
            PrintCoordinateText(date, 4, x0 + 0.19);
            return;
        }
        const QString text = name + QLatin1Char(' ') + date;
        const QFont font = Canvas().font();
        QFont smaller = font;
        smaller.setPointSizeF(std::max(5.0, font.pointSizeF() * std::min(1.0, room / TextWidth(text))));
        Canvas().setFont(smaller);
        PrintCoordinateText(text, 4, x0 + 0.1);
        Canvas().setFont(font);
    };
    // The blocks of the columns, gathered first: a list longer than the page goes on
    // on the next pages, every column with its legend and head again.
    struct TBlock {
        int column;
        QColor colour;
        QString name;
        double date;
        std::vector<IXMLPointPtr> points;
    };
    std::vector<TBlock> blocks;
    const auto listed = [](const std::vector<IXMLPointPtr>& points) {
        std::vector<IXMLPointPtr> lines;
        for (const IXMLPointPtr& p : points)
            if (Listed(p))
                lines.push_back(p);
        return lines;
    };

    int k = 0;
    bool simPrinted = false;
    // A simulation takes a column; only the first with a lateral set shows its block.
    const auto simulation = [&](const IXMLSimulationPtr& sim, const IXMLStagePtr& stage,
                                const std::vector<IXMLPointPtr>& stagePoints) {
        const QColor colour = WindowColor(SimulationColor(sim));
        const int column = k++;
        if (simPrinted || !sim->Lateral())
            return;
        simPrinted = true;
        const IXMLPointDataPtr set = sim->GetAnalysis(analysis);
        const IXMLPointsPtr calculated = set ? set->CalculatedPoints() : nullptr;
        std::vector<IXMLPointPtr> points;
        for (const IXMLPointPtr& p : stagePoints)
            if (const IXMLPointPtr q = calculated ? calculated->GetPoint(p->GetId()) : nullptr)
                points.push_back(q);
        blocks.push_back({column, colour, LegendName(sim), SimulationDate(sim, stage), listed(points)});
    };

    for (const IXMLStagePtr& stage : SheetStages()) {
        const IXMLPointDataPtr set = stage->GetAnalysis(analysis);
        if (!stage->Visible() || !set)
            continue;
        const std::vector<IXMLPointPtr> points = DigitizedPoints(set);
        blocks.push_back({k++, WindowColor(StageColor(stage)), LegendName(stage), StageDate(stage), listed(points)});
        for (const IXMLSimulationPtr& sim : SimulationsFrom(stage))
            if (sim->GetAnalysis(analysis))
                simulation(sim, stage, points);
    }
    // Simulations from a hidden stage come after all stages.
    for (const IXMLSimulationPtr& sim : SheetSimulations()) {
        if (!sim->Visible() || !sim->GetAnalysis(analysis) || sim->GetReference1() == QLatin1String("None"))
            continue;
        const IXMLStagePtr stage = Patient->SimulationReference1(sim);
        if (!stage || stage->Visible())
            continue;
        simulation(sim, stage, DigitizedPoints(stage->GetAnalysis(analysis)));
    }

    if (blocks.empty())
        throw ESheetEmpty(QStringLiteral("no shown data set has the %1 analysis").arg(analysis));
    BeginPrintingPortrait(QStringLiteral("Cephalometric Coordinates - ") + analysis, true);
    BeginSheetTexts(0.05);

    // The landmark rows of a page: from row 6 to the last whose line ends above the logo.
    const int lineHeight = TextHeight(QStringLiteral("Ag"));
    int lastRow = 6;
    while (CoordinateRowY(H, lastRow + 1) + lineHeight <= TextBottom())
        ++lastRow;
    const size_t perPage = size_t(lastRow - 6 + 1);
    // Five columns a page; further columns go on to further pages, and a list longer
    // than a page goes on overleaf, every column with its legend and head again.
    // Columns after the last block would only make pages without a value.
    const size_t columns = size_t(blocks.back().column) + 1;
    PrintColumnPages(columns, 5, 5, [&](size_t first, size_t count, int page) {
        std::vector<const TBlock*> shown;
        size_t longest = 0;
        for (const TBlock& b : blocks)
            if (size_t(b.column) >= first && size_t(b.column) < first + count) {
                shown.push_back(&b);
                longest = std::max(longest, b.points.size());
            }
        for (size_t from = 0;; from += perPage) {
            if (from > 0)
                NewPage();
            if (from > 0 || page > 0)
                BeginSheetTexts(0.05);
            for (const TBlock* b : shown) {
                const double x0 = 0.18 * double(size_t(b->column) - first);
                SetFontColor(b->colour);
                legend(b->name, DashDate(b->date), x0);
                // The head's labels stand over the values they name, the "y:" clear of the next column.
                PrintCoordinateText(QStringLiteral("Point:"), 5, x0 + 0.1);
                PrintCoordinateTextRight(QStringLiteral("x:"), 5, x0 + 0.2);
                PrintCoordinateTextRight(QStringLiteral("y:"), 5, x0 + 0.25);
                for (size_t i = from; i < std::min(b->points.size(), from + perPage); ++i)
                    PrintPointCoordinates(b->points[i], 6 + int(i - from), x0 + 0.1);
            }
            if (from + perPage >= longest)
                break;
        }
    });
    EndPrinting();
}
