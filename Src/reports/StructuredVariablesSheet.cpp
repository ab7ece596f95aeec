// The structured variables sheet: the lateral morphological summary of every
// shown stage and simulation on one page, interleaved so that in every cell
// the data sets' values stand under each other, with a legend of dates and ages.

#include "KalvoPrinter.h"

#include "CDS.h"
#include "SimulationFrames.h"
#include "SimulationIntf.h"
#include "Simulations.h"
#include "Stage.h"
#include "Stages.h"

#include <algorithm>
#include <cmath>

namespace {

// The three ages of the legend: label and value positions, and the age of a record.
struct TLegendAge {
    const char* label;
    double labelX, valueX;
    IXMLAgePtr (IXMLCDS::*age)() const;
};

const TLegendAge kLegendAges[] = {
    {"ChroAge", 0.31, 0.37, &IXMLCDS::GetChronologicalAge},
    {"DentAge", 0.41, 0.47, &IXMLCDS::GetDentalAge},
    {"SkelAge", 0.51, 0.57, &IXMLCDS::GetSkeletalAge},
};

} // namespace

// The data sets of the sheet in the legend's order, each with its legend row.
std::vector<TKalvoPrinter::TStructuredDataSet> TKalvoPrinter::StructuredDataSets(const QString& view) const
{
    std::vector<TStructuredDataSet> sets;
    int r = 2;
    for (const IXMLStagePtr& stage : SheetStages()) {
        const IXMLPointDataPtr set = stage->GetAnalysis(view);
        if (!stage->Visible() || !set)
            continue;
        ++r;
        if (!stage->Lateral())
            continue;
        sets.push_back({r, stage, nullptr, set});
        for (const IXMLSimulationPtr& sim : SimulationsFrom(stage))
            if (const IXMLPointDataPtr simSet = sim->GetAnalysis(view))
                sets.push_back({++r, stage, sim, simSet});
    }
    return sets;
}

void TKalvoPrinter::PrintStructuredLegendLine(const TStructuredDataSet& entry)
{
    const IXMLCDSPtr cds = entry.stage->CDS();
    if (!entry.simulation) {
        int end = PrintStageLegend(entry.stage, entry.row, 0.07, 0.22);
        for (const TLegendAge& a : kLegendAges) {
            const IXMLAgePtr age = cds ? (cds.get()->*a.age)() : nullptr;
            if (age && age->GetAge() > 0) {
                PrintLegendText(QString::fromLatin1(a.label), entry.row, a.labelX, end);
                PrintLegendText(age->Text(), entry.row, a.valueX, end);
            }
        }
        return;
    }
    int end = PrintSimulationLegend(entry.simulation, entry.stage, entry.row, 0.09, 0.22);
    const IXMLGeneralDataFramePtr general = entry.simulation->GetGeneralData();
    const double days = (general ? general->GetPeriod() : 0.0) * 365.25 / 12;
    // The stage's ages at the end of the simulation; an adult stays adult.
    for (const TLegendAge& a : kLegendAges) {
        const IXMLAgePtr age = cds ? (cds.get()->*a.age)() : nullptr;
        if (!age)
            continue;
        QString text;
        if (age->GetAdult())
            text = QStringLiteral("Adult");
        else if (age->GetAge() > 0)
            text = age->FindPeriod(age->GetAge() + days);
        if (text.isEmpty())
            continue;
        PrintLegendText(QString::fromLatin1(a.label), entry.row, a.labelX, end);
        PrintLegendText(text, entry.row, a.valueX, end);
    }
}

void TKalvoPrinter::PrintStructuredVariables(const QString& view, const IXMLVariableDefsPtr& defs)
{
    RequireShownAnalysis(view);
    BeginPrintingPortrait(QStringLiteral("StructuredVariables"), true);
    SetPenWidth(2);
    const int fw = W / 4;
    const int fh = H / 55;
    const int px1 = int(std::floor(0.1 * W));
    const int px2 = int(std::floor(0.4 * W));
    const int px3 = int(std::floor(0.7 * W));
    const int step = int(std::nearbyint(0.85 * fh));
    const IXMLStagesPtr stages = Patient ? Patient->Stages() : nullptr;
    const IXMLSimulationsPtr simulations = Patient ? Patient->Simulations() : nullptr;
    const int spacing = (stages ? stages->GetNoVisibleAnalyses(view) : 0)
                        + (simulations ? simulations->GetNoVisibleAnalyses(view) : 0);
    const std::vector<TStructuredDataSet> sets = StructuredDataSets(view);

    const QFont sheetFont = Canvas().font();
    // The cells' numbers a point smaller than on the lateral sheets, so that value,
    // mean and deviation keep a blank between them.
    QFont cellFont = sheetFont;
    cellFont.setFamily(QStringLiteral("Arial"));
    cellFont.setPointSizeF(sheetFont.pointSizeF() - 1);
    // Every page carries the header and the legend; its summary starts at 15 % of the
    // page or under a legend reaching further.
    const auto pageHead = [&] {
        Canvas().setFont(sheetFont);
        BeginSheetTexts(0.05);
        for (const TStructuredDataSet& entry : sets)
            PrintStructuredLegendLine(entry);
        Canvas().setFont(cellFont);
    };
    const int top = std::max(int(std::floor(0.15 * H)), sets.empty() ? 0 : RowY(sets.back().row + 1));
    // A row of the grid holds a value of each data set, one slot below the other.
    const int rowHeight = sets.empty() ? 0 : int(sets.size() - 1) * step + fh;

    pageHead();
    TPageFlow flow{*this, top, top, pageHead, nullptr};
    for (int k = 0; k < LateralSummaryRows; ++k) {
        if (LateralSummaryBlockStart(k) && flow.Y > top)
            flow.Y += fh;
        // A row that would reach the logo goes whole to the next page, and the rows after
        // it; a row without values keeps its place but starts no page.
        const bool filled = std::any_of(sets.begin(), sets.end(), [&](const TStructuredDataSet& entry) {
            return LateralSummaryRowFilled(k, entry.set->GetVariables());
        });
        // Names and units with the first data set only; every row reserves a slot per shown
        // data set, and two lines when a name needs them and the slots leave less.
        int reserved = fh * spacing;
        if (!sets.empty() && LateralSummaryNameTooLong(k, sets.front().set->GetVariables(), defs, fw))
            reserved = std::max(reserved, NameLinesHeight(2));
        const int y = filled ? flow.Next(std::max(rowHeight, reserved)) : flow.Y;
        // Further data sets' values stand under the first's: a name's later lines keep to its room.
        TVariableRowColumns columns;
        columns.LaterLinesInNameRoom = sets.size() > 1;
        const int lines = std::min(3, NameLinesIn(reserved));
        for (size_t i = 0; i < sets.size(); ++i)
            PrintLateralSummaryRow(k, sets[i].set->GetVariables(), defs, px1, px2, px3, y + int(i) * step, fw, fh,
                                   i == 0, columns, {lines, lines, lines});
        flow.Y = y + reserved;
    }
    Canvas().setFont(sheetFont);
    EndPrinting();
}
