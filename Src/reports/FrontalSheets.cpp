// The frontal sheets: the superimposed frontal tracings with the legend of
// the shown data sets, and the portrait sheet of one stage with its ages and
// the frontal morphological summary.

#include "KalvoPrinter.h"

#include "CDS.h"
#include "Simulations.h"
#include "Stage.h"
#include "Stages.h"
#include "Variable.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The frontal summary: row k of the table and its variable; row 3 stays empty.
const std::pair<int, const char*> kFrontalSummary[] = {
    {0, "spf-SAL"}, {1, "gnf-SAL"}, {2, "spf-gnf/SAL"}, {4, "msifm-SAL"},
    {5, "msifm-MMLf"}, {6, "miifm-SAL"}, {7, "miifm-MMLf"},
};

} // namespace

// The scaling comes before the shift, so the offset does not grow with the enlargement, and y is
// negated because it runs down the page. With 10 %, f is 1.1: for tx 11000 and ty 4000 the point
// (1000, 1000) lands at 12100 * ScaleX and 2900 * ScaleY.
TAffineTransformation TKalvoPrinter::FrontalTransformation(double enlargement, double tx, double ty) const
{
    const double f = 1 + enlargement / 100;
    TAffineTransformation at;
    at.Scale(f * ScaleX, -f * ScaleY);
    at.Translate(tx * ScaleX, ty * ScaleY);
    return at;
}

void TKalvoPrinter::PrintFrontal(double enlargement)
{
    RequireShownAnalysis(QStringLiteral("Frontal"));
    BeginPrintingLandscape(QStringLiteral("Frontal"), true);
    DrawTracingsWhenPageIsDone(QStringLiteral("Frontal"), FrontalTransformation(enlargement, 11000, 4000), enlargement,
                               0.13);
    SetSheetText();
    PrintPatientHeader(0.13);
    PrintEnlargement(enlargement, 0.13);

    // The row is raised before it is used, so the first visible stage stands on row 3. A visible
    // stage without a frontal set still takes its row, which stays empty, and each simulation
    // pushes the later stages down: a stage on row 3 with two simulations puts the next stage on
    // row 6.
    int row = 2;
    for (const IXMLStagePtr& stage : SheetStages()) {
        if (!stage->Visible())
            continue;
        ++row;
        if (!stage->Frontal())
            continue;
        PrintLegendStage(stage, row, false);
        // Simulations are found through their reference stage, so one whose stage is hidden or has
        // no frontal set gets no legend line.
        for (const IXMLSimulationPtr& sim : SheetSimulations())
            if (sim->Visible() && sim->GetReference1() == stage->No())
                PrintLegendSimulation(sim, stage, ++row, false);
    }
    EndPrinting();
}

void TKalvoPrinter::PrintFrontalPortrait(double enlargement, const IXMLVariableDefsPtr& defs)
{
    RequireShownAnalysis(QStringLiteral("Frontal"));
    BeginPrintingPortrait(QStringLiteral("Frontal"), true);
    const int fieldWidth = W / 4;
    const int rowHeight = H / 55;
    const int px = int(std::floor(0.04 * W));
    // Top of the summary table, whose row k starts at py + k * step. At the normal step the last
    // row, 7, starts at about 0.7 + 7/55 = 0.83 of the page height.
    const int py = int(std::floor(0.7 * H));
    DrawTracingsWhenPageIsDone(QStringLiteral("Frontal"), FrontalTransformation(enlargement, 12000, 14000),
                               enlargement, 0.16);
    SetSheetText();
    PrintPatientHeader(0.16);
    PrintEnlargement(enlargement, 0.16);

    int row = 2;
    for (const IXMLStagePtr& stage : SheetStages()) {
        if (!stage->Visible())
            continue;
        ++row;
        const IXMLPointDataPtr frontal = stage->Frontal();
        if (!frontal)
            continue;
        SetFontColor(WindowColor(StageColor(stage)));
        PrintLegendLine(QStringLiteral("Stage %1 (%2)").arg(stage->No(), stage->StageType()),
                        SheetDate(StageDate(stage), false), row, 0.33, 0.45, 0.597);
        PrintAgeLines(stage, row);
        // Ends the stage's colour, which the heading would otherwise take on.
        SetFontColor(Qt::black);
        SetBold(true);
        PrintTextAtRow(QStringLiteral("Morphological Summary"), 34, 0.042);
        SetBold(false);
        // The rows stand two lines apart, when a name needs them and the page has room.
        int step = rowHeight;
        // One long name widens the step for the whole table, which keeps its rows evenly spaced; a
        // variable the stage does not have is not counted. The room is checked for 8 rows because
        // the empty row 3 takes its height too.
        for (const auto& [k, id] : kFrontalSummary)
            if (frontal->GetVariables() && frontal->GetVariables()->GetVariable(QLatin1String(id))
                && VariableNameTooLong(QLatin1String(id), defs, fieldWidth)
                && py + 8 * NameLinesHeight(2) <= TextBottom())
                step = std::max(step, NameLinesHeight(2));
        // The number of name lines follows from the step just chosen, so a name gets a second line
        // only if the rows were given the height for it.
        TVariableRowColumns columns;
        columns.NameLines = NameLinesIn(step);
        columns.NameSmallest = kReadableNamePoints;
        for (const auto& [k, id] : kFrontalSummary)
            PrintVariableRow(px, py + k * step, QLatin1String(id), frontal->GetVariables(), defs, fieldWidth,
                             rowHeight, true, columns);
        // Drops any brush the rows left on the canvas, so that shapes drawn later are not filled
        // by it.
        Canvas().setBrush(Qt::NoBrush);
    }
    EndPrinting();
}
