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

void TKalvoPrinter::PrintStructuredVariables(const QString& view, const IXMLVariableDefsPtr& defs)
{
    BeginPrintingPortrait(QStringLiteral("StructuredVariables"), true);
    SetPenWidth(2);
    const int fw = W / 4;
    const int fh = H / 55;
    const int px1 = int(std::floor(0.1 * W));
    const int px2 = int(std::floor(0.4 * W));
    const int px3 = int(std::floor(0.7 * W));
    int py = int(std::floor(0.15 * H));
    const int step = int(std::nearbyint(0.85 * fh));
    BeginSheetTexts(0.05);

    bool showCaption = true;
    int r = 2;
    const IXMLStagesPtr stages = Patient ? Patient->Stages() : nullptr;
    const IXMLSimulationsPtr simulations = Patient ? Patient->Simulations() : nullptr;
    const int spacing = (stages ? stages->GetNoVisibleAnalyses(view) : 0)
                        + (simulations ? simulations->GetNoVisibleAnalyses(view) : 0);
    const auto summary = [&](const IXMLPointDataPtr& set) {
        PrintLateralMorphologicalSummary(set->GetVariables(), defs, px1, px2, px3, py, spacing, fw, fh,
                                         showCaption);
        // The next data set's values one slot lower in every cell; names and units only once.
        py += step;
        showCaption = false;
    };
    for (const IXMLStagePtr& stage : SheetStages()) {
        const IXMLPointDataPtr set = stage->GetAnalysis(view);
        if (!stage->Visible() || !set)
            continue;
        ++r;
        if (!stage->Lateral())
            continue;
        int end = PrintStageLegend(stage, r, 0.07, 0.22);
        const IXMLCDSPtr cds = stage->CDS();
        for (const TLegendAge& a : kLegendAges) {
            const IXMLAgePtr age = cds ? (cds.get()->*a.age)() : nullptr;
            if (age && age->GetAge() > 0) {
                PrintLegendText(QString::fromLatin1(a.label), r, a.labelX, end);
                PrintLegendText(age->Text(), r, a.valueX, end);
            }
        }
        summary(set);

        for (const IXMLSimulationPtr& sim : SimulationsFrom(stage)) {
            const IXMLPointDataPtr simSet = sim->GetAnalysis(view);
            if (!simSet)
                continue;
            int simEnd = PrintSimulationLegend(sim, stage, ++r, 0.09, 0.22);
            const IXMLGeneralDataFramePtr general = sim->GetGeneralData();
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
                PrintLegendText(QString::fromLatin1(a.label), r, a.labelX, simEnd);
                PrintLegendText(text, r, a.valueX, simEnd);
            }
            summary(simSet);
        }
    }
    EndPrinting();
}
