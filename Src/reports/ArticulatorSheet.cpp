// The articulator sheet: the tracing of the articulator view, a legend with
// each data set's pin height, and the 3-D coordinates of the jaw landmarks in
// one column per listed data set.

#include "KalvoPrinter.h"

#include "MathLib.h"
#include "Point.h"
#include "SimulationIntf.h"
#include "Stage.h"

#include <algorithm>
#include <cmath>

namespace {

// One row of a coordinate table: its label and the landmark printed there; a
// row without a landmark is a heading row.
struct TArticulatorRow {
    int row;
    const char* label;
    const char* landmark;
};

// A table: the rows of the original stage, the row of the intermediate heading
// and the rows below it, which the simulations share.
struct TArticulatorLayout {
    std::vector<TArticulatorRow> original;
    int intermediateHeading;
    std::vector<TArticulatorRow> intermediate;
};

// For a stage whose lateral set has "idr".
const TArticulatorLayout kIncisorLayout{
    {{33, "LowerMain.iii", "LowerMain.ciii"},
     {34, "LowerMain.idr", "LowerMain.cidr"},
     {35, "LowerMain.idrl", "LowerMain.cidrl"},
     {36, "UpperMain.isi", "UpperMain.cisi"},
     {37, "UpperMain.sdr", "UpperMain.csdr"},
     {38, "UpperMain.sdrl", "UpperMain.csdrl"}},
    39,
    {{40, "LowerMain2.iii", "LowerMain2.ciii"},
     {41, "LowerMain2.idr", "LowerMain2.cidr"},
     {42, "LowerMain2.idrl", "LowerMain2.cidrl"},
     {43, "UpperMain2.isi", "UpperMain2.cisi"},
     {44, "UpperMain2.sdr", "UpperMain2.csdr"},
     {45, "UpperMain2.sdrl", "UpperMain2.csdrl"}},
};

// For every other stage.
const TArticulatorLayout kMidlineLayout{
    {{33, "LowerMain.iii", "LowerMain.ciii"},
     {34, "LowerMain.cim", "LowerMain.ccim"},
     {35, "UpperMain.isi", "UpperMain.cisi"},
     {36, "UpperMain.csm", "UpperMain.ccsm"}},
    37,
    {{38, "LowerMain2.iii", "LowerMain2.ciii"},
     {39, "LowerMain2.cim", "LowerMain2.ccim"},
     {40, "UpperMain2.isi", "UpperMain2.cisi"},
     {41, "UpperMain2.csm", "UpperMain2.ccsm"}},
};

const TArticulatorLayout& LayoutOf(const IXMLStagePtr& stage)
{
    const IXMLPointDataPtr lateral = stage->Lateral();
    return lateral && lateral->GetHasPoint(QStringLiteral("idr")) ? kIncisorLayout : kMidlineLayout;
}

// The label of a row of the layout; empty for a heading row or a row it does not have.
QString LabelAt(const TArticulatorLayout& layout, int row)
{
    for (const auto* rows : {&layout.original, &layout.intermediate})
        for (const TArticulatorRow& r : *rows)
            if (r.row == row)
                return QString::fromLatin1(r.label);
    return {};
}

QString PinHeightText(const IXMLArticulatorDataPtr& ad)
{
    return QStringLiteral("PinHeight: ") + ad->ChildText(QStringLiteral("PinHeight"));
}

// A millimetre value with one decimal, ".0" added to a whole number.
QString MillimetreText(double coordinate)
{
    QString t = FloatToStrDot(double(RoundEven(coordinate * 0.1)) * 0.1);
    if (!t.contains(QLatin1Char('.')))
        t += QStringLiteral(".0");
    return t;
}

} // namespace

void TKalvoPrinter::PrintArticulatorPointCoordinates(const IXMLArticulatorDataPtr& ad, const QString& id, int column,
                                                     int row)
{
    if (!ad || !ad->GetPointExists(id))
        return;
    const IXMLPointPtr p = ad->GetPoint(id);
    const double e = 0.30 + (column - 1) * 0.17;
    const double values[] = {StoredCoordinate(p->GetX()), StoredCoordinate(p->GetY()), StoredCoordinate(p->GetZ())};
    const double offsets[] = {0, 0.05, 0.10};
    for (int i = 0; i < 3; ++i) {
        const QString t = MillimetreText(values[i]);
        PrintTextAtRow(t, row, e + offsets[i] - double(TextWidth(t)) / W);
    }
}

TAffineTransformation TKalvoPrinter::ArticulatorTransformation(double enlargement) const
{
    // Half a turn against the other sheets, whose world y runs up the page.
    return ArchTransformation(enlargement, -1, 1, 14000, 6000);
}

void TKalvoPrinter::PrintArticulator(double enlargement, const IXMLVariableDefsPtr& /*defs*/)
{
    // The listed data sets in legend order: each shown stage with an articulator set,
    // followed by its shown simulations, which share its layout.
    struct TEntry {
        IXMLStagePtr stage;
        IXMLSimulationPtr simulation;
    };
    std::vector<TEntry> entries;
    for (const IXMLStagePtr& stage : SheetStages()) {
        if (!stage->Visible() || !stage->Articulator())
            continue;
        entries.push_back({stage, nullptr});
        for (const IXMLSimulationPtr& sim : SimulationsFrom(stage))
            entries.push_back({stage, sim});
    }
    const bool anyLandmark = std::any_of(entries.begin(), entries.end(), [](const TEntry& e) {
        return HasSheetContent(e.simulation ? e.simulation->GetAnalysis(QStringLiteral("Articulator"))
                                            : e.stage->GetAnalysis(QStringLiteral("Articulator")),
                               false);
    });
    if (!anyLandmark)
        throw ESheetEmpty(QStringLiteral("no shown data set has articulator landmarks"));
    // Four data-set columns fit across the page; further ones go on to further pages.
    constexpr size_t kColumnsPerPage = 4;
    BeginPrintingPortrait(QStringLiteral("Articulator"), true);
    Canvas().setPen(QPen(Qt::black, 2));
    // The casts and the frame move, when they would leave it, into the room between the
    // legend and the coordinate table. Where they are larger than that room they are
    // drawn smaller, and the sheet says so in words and in its scale mark.
    const int legendRows = int(std::min(entries.size(), kColumnsPerPage));
    TAffineTransformation at = ArticulatorTransformation(enlargement);
    const double scale =
        PlaceTracings(at, QStringLiteral("Articulator"),
                      QRectF(QPointF(MMToX(5), RowY(std::max(5, 3 + legendRows))),
                             QPointF(W - 1 - MMToX(5), RowY(32) - MMToY(1))));
    PrintFrameAtScale(scale);
    PrintAllDrawings(Canvas(), at, QStringLiteral("Articulator"));
    BeginArchTexts(enlargement);
    // Over the legend: the scale the drawing has, when it is not the enlargement's.
    if (scale < 1)
        PrintTextAtRowFitted(DrawnAtText(scale, enlargement), 2, 0.33, 0.99);

    const auto heading = [&](const QString& text, int headingRow, int column) {
        PrintTextAtRow(text, headingRow, 0.273 + (column - 1) * 0.17);
    };
    const auto coordinates = [&](const IXMLArticulatorDataPtr& ad, const std::vector<TArticulatorRow>& rows,
                                 int column) {
        for (const TArticulatorRow& r : rows)
            PrintArticulatorPointCoordinates(ad, QString::fromLatin1(r.landmark), column, r.row);
    };
    PrintColumnPages(entries.size(), kColumnsPerPage, kColumnsPerPage, [&](size_t first, size_t count, int page) {
        if (page > 0)
            BeginSheetTexts(0.16);
        // The labels stand right-aligned before the first column's values, a size
        // smaller, so that a long label and a wide value do not meet. When the page
        // shows both layouts, the second's labels stand before the first's where the two differ.
        bool incisor = false;
        for (size_t i = first; i < first + count; ++i)
            incisor = incisor || &LayoutOf(entries[i].stage) == &kIncisorLayout;
        bool labelledIncisor = false, labelledMidline = false;
        const auto labels = [&](const TArticulatorLayout& layout) {
            const bool second = &layout == &kMidlineLayout;
            bool& done = second ? labelledMidline : labelledIncisor;
            if (done)
                return;
            done = true;
            const QFont font = Canvas().font();
            const QColor colour = FontColor();
            QFont small = font;
            small.setPointSizeF(font.pointSizeF() * 0.8);
            Canvas().setFont(small);
            SetFontColor(Qt::black);
            for (const auto* rows : {&layout.original, &layout.intermediate})
                for (const TArticulatorRow& r : *rows) {
                    const QString label = QString::fromLatin1(r.label);
                    if (!second || !incisor)
                        PrintTextAtRow(label, r.row, 0.245 - double(TextWidth(label)) / W);
                    else if (LabelAt(kIncisorLayout, r.row) != label)
                        PrintTextAtRow(label, r.row, 0.135 - double(TextWidth(label)) / W);
                }
            Canvas().setFont(font);
            SetFontColor(colour);
        };
        for (size_t i = first; i < first + count; ++i) {
            const TEntry& e = entries[i];
            const int row = 3 + int(i - first);
            const int column = row - 2;
            const TArticulatorLayout& layout = LayoutOf(e.stage);
            if (!e.simulation) {
                const IXMLArticulatorDataPtr ad = e.stage->Articulator();
                int end = PrintStageLegend(e.stage, row, 0.33, 0.45);
                PrintLegendSkeletalAge(e.stage, row, end);
                // The pin height stands clear of the skeletal age, which keeps its place of the other legends.
                if (ad->HasChildNode(QStringLiteral("PinHeight")))
                    PrintLegendText(PinHeightText(ad), row, 0.68, end);
                labels(layout);
                heading(QStringLiteral("Original PHC Stage ") + e.stage->No(), 32, column);
                coordinates(ad, layout.original, column);
                heading(QStringLiteral("Intermediate Stage ") + e.stage->No(), layout.intermediateHeading, column);
                coordinates(ad, layout.intermediate, column);
                continue;
            }
            int simEnd = PrintSimulationLegend(e.simulation, e.stage, row, 0.34, 0.45);
            const IXMLArticulatorDataPtr simAd = e.simulation->Articulator();
            if (simAd && simAd->HasChildNode(QStringLiteral("PinHeight")))
                PrintLegendText(PinHeightText(simAd), row, 0.55, simEnd);
            labels(layout);
            heading(QStringLiteral("Simulation ") + e.simulation->No(), layout.intermediateHeading, column);
            coordinates(simAd, layout.intermediate, column);
        }
    });
    EndPrinting();
}
