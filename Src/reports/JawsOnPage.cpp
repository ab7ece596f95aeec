// The jaw block: every shown data set's upper and lower jaw laid on the first
// shown data set's along a reference segment, turned so that the first data
// set's incisor line runs to the right, and its dental arches beside it.

#include "KalvoPrinter.h"

#include "Drawing.h"
#include "MathLib.h"
#include "Point.h"
#include "Simulations.h"
#include "Stage.h"
#include "Stages.h"

#include <cmath>
#include <vector>

namespace {

// What tells one jaw from the other.
struct TJaw {
    QString Mark1, Mark2;      // the reference segment
    QString Incisor, Axis;     // the orientation line of the first data set
    QString Drawing;
    QString Arch;              // the arch drawing and the landmark set it is drawn from
    double ArchShift;          // along y before the arch is scaled
};

const TJaw& UpperJaw()
{
    static const TJaw jaw{"uj_mx1", "uj_mx2", "uj_isi", "uj_csm", "UpperJaw", "UpperArch", -3500};
    return jaw;
}

const TJaw& LowerJaw()
{
    static const TJaw jaw{"lj_ma1", "lj_ma2", "lj_iii", "lj_cim", "LowerJaw", "LowerArch", 3500};
    return jaw;
}

IXMLPointPtr PointOf(const IXMLPointDataPtr& set, const QString& id)
{
    return set ? set->GetPoint(id) : nullptr;
}

// One data set of the block with what it is drawn with.
struct TJawDataSet {
    IXMLPointDataPtr Lateral;
    IXMLDataSetPtr DataSet;
    IXMLRegimenPtr Regimen;
    TColor Color;
    IXMLStagePtr Stage;
    IXMLSimulationPtr Simulation;
};

IXMLDrawingPtr DrawingOf(const IXMLRegimenPtr& regimen, const QString& id)
{
    return regimen ? std::dynamic_pointer_cast<IXMLDrawing>(regimen->GetDrawing(id)) : nullptr;
}

// Page anchors in device pixels, rounded halves to even.
QPointF Anchor(QPointF world, double scaleX, double scaleY)
{
    return {std::nearbyint(world.x() * scaleX), std::nearbyint(world.y() * scaleY)};
}

} // namespace

void TKalvoPrinter::AlignSegment(TAffineTransformation& at, double x1, double y1, double x2, double y2, double x3,
                                 double y3, double x4, double y4)
{
    const double g = RadToDeg(LineAngle(x3, y3, x4, y4) - LineAngle(x1, y1, x2, y2));
    at.Clear();
    at.Translate(-x1, -y1);
    at.Rotate(0, 0, -g);
    at.Translate(x3, y3);
}

bool TKalvoPrinter::AlignSegmentByPoints(const IXMLPointPtr& a1, const IXMLPointPtr& a2, const IXMLPointPtr& b1,
                                         const IXMLPointPtr& b2, TAffineTransformation& at)
{
    for (const IXMLPointPtr& p : {a1, a2, b1, b2})
        if (!p || !p->GetExists())
            return false;
    AlignSegment(at, a1->GetX(), a1->GetY(), a2->GetX(), a2->GetY(), b1->GetX(), b1->GetY(), b2->GetX(),
                 b2->GetY());
    return true;
}

void TKalvoPrinter::TransformPrintPoint(const TAffineTransformation& at, double x, double y, double& px, double& py)
{
    at.Map(x, y, px, py);
}

TColor TKalvoPrinter::StageColor(const IXMLStagePtr& stage) const
{
    return Environment ? Environment->GetColor(QStringLiteral("Stage.Colors.") + stage->StageType()) : 0;
}

TColor TKalvoPrinter::SimulationColor(const IXMLSimulationPtr& simulation) const
{
    return Environment ? Environment->GetColor(QStringLiteral("Simulation.Colors.") + simulation->GetSimulationType())
                       : 0;
}

void TKalvoPrinter::PrintJaws(QPainter& canvas, double enlargement, bool showArches)
{
    if (showArches)
        PrintJawBlock(canvas, enlargement, true, {23000, 3500}, {17000, 16000});
    else
        PrintJawBlock(canvas, enlargement, false, {17000, 9500}, {17000, 11500});
}

void TKalvoPrinterEx::PrintJawsEx(QPainter& canvas, double enlargement, bool showArches)
{
    if (showArches)
        PrintJawBlock(canvas, enlargement, true, {12000, 7500}, {12000, 21500});
    else
        PrintJawBlock(canvas, enlargement, false, {17000, 9500}, {17000, 11500});
}

void TKalvoPrinter::PrintJawBlock(QPainter& canvas, double enlargement, bool showArches, QPointF upperAnchor,
                                  QPointF lowerAnchor)
{
    if (!Patient)
        return;
    const double f = 1 + enlargement / 100;
    const IXMLDataSetPtr first = Patient->GetFirstVisibleDataSet();
    const IXMLPointDataPtr reference = first ? first->Lateral() : nullptr;

    // The data sets of the block, each with its regimen and colour.
    std::vector<TJawDataSet> sets;
    if (const IXMLStagesPtr stages = Patient->Stages())
        for (const IXMLStagePtr& stage : stages->ChildrenAs<IXMLStage>())
            if (stage->Visible() && stage->Lateral())
                sets.push_back({stage->Lateral(), stage, GetRegimen(stage->RegimenName()), StageColor(stage), stage,
                                nullptr});
    if (const IXMLSimulationsPtr simulations = Patient->Simulations())
        for (const IXMLSimulationPtr& sim : simulations->ChildrenAs<IXMLSimulation>()) {
            if (!sim->Visible() || !sim->Lateral())
                continue;
            // A simulation is drawn with its reference stage's regimen; without one it is left out.
            const IXMLStagePtr stage = Patient->SimulationReference1(sim);
            if (stage)
                sets.push_back({sim->Lateral(), sim, GetRegimen(stage->RegimenName()), SimulationColor(sim), nullptr,
                                sim});
        }

    struct TJawPlace {
        const TJaw& Jaw;
        double Theta = 0, OX = 0, OY = 0;
        QPointF Anchor;
        bool FirstArch = true;
        double ArchRow = 0;
    };
    TJawPlace places[] = {{UpperJaw(), 0, 0, 0, Anchor(upperAnchor, ScaleX, ScaleY) + FUpperJawShift},
                          {LowerJaw(), 0, 0, 0, Anchor(lowerAnchor, ScaleX, ScaleY) + FLowerJawShift}};
    TAffineTransformation at;
    for (TJawPlace& place : places) {
        const IXMLPointPtr incisor = PointOf(reference, place.Jaw.Incisor);
        const IXMLPointPtr axis = PointOf(reference, place.Jaw.Axis);
        if (reference && reference->GetPointExists(place.Jaw.Incisor) && reference->GetPointExists(place.Jaw.Axis)) {
            place.Theta = RadToDeg(LineAngle(incisor->GetX(), incisor->GetY(), axis->GetX(), axis->GetY()));
            at.Clear();
            at.Rotate(0, 0, place.Theta);
            TransformPrintPoint(at, incisor->GetX(), incisor->GetY(), place.OX, place.OY);
        }
    }

    // The jaw of d laid on the first data set's and placed on the page; false when it cannot be.
    const auto place = [&](const TJawDataSet& d, const TJawPlace& p) {
        if (!AlignSegmentByPoints(PointOf(d.Lateral, p.Jaw.Mark1), PointOf(d.Lateral, p.Jaw.Mark2),
                                  PointOf(reference, p.Jaw.Mark1), PointOf(reference, p.Jaw.Mark2), at))
            return false;
        at.Rotate(0, 0, p.Theta);
        at.Translate(-p.OX, -p.OY);
        at.Scale(f * ScaleX, -f * ScaleY);
        at.Translate(p.Anchor.x(), p.Anchor.y());
        return true;
    };
    QStringList conditions;
    // Colours on the regimen's drawing, which the screen views share; they set their own before each drawing.
    const auto prepare = [&](const TJawDataSet& d, const IXMLDrawingPtr& drawing) {
        // The drawing reads its colours back as window colours.
        drawing->SetColor(TColor32(d.Color));
        drawing->SetFillColor(TColor32(d.Color));
        if (d.Stage)
            Patient->DetermineDrawingConditionsFromStage(d.Stage, conditions);
        else
            Patient->DetermineDrawingConditionsFromSimulation(d.Simulation, conditions);
        if (DS)
            DS->AddConditions(conditions);
    };
    const auto printArch = [&](const TJawDataSet& d, TJawPlace& p) {
        const IXMLPointDataPtr arch = d.DataSet->GetAnalysis(p.Jaw.Arch);
        const IXMLDrawingPtr drawing = DrawingOf(d.Regimen, p.Jaw.Arch);
        if (!arch || !arch->GetPointExists(QStringLiteral("re1")) || !drawing
            || !d.Lateral->GetPointExists(p.Jaw.Incisor))
            return;
        const IXMLPointPtr incisor = d.Lateral->GetPoint(p.Jaw.Incisor);
        double xi = 0, yi = 0;
        TransformPrintPoint(at, incisor->GetX(), incisor->GetY(), xi, yi);
        // The first arch drawn fixes the row of every arch of that jaw.
        if (p.FirstArch) {
            p.ArchRow = yi;
            p.FirstArch = false;
        }
        TAffineTransformation archAt;
        archAt.Rotate(0, 0, -90);
        archAt.Translate(0, p.Jaw.ArchShift);
        archAt.Scale(f * ScaleX, -f * ScaleY);
        archAt.Translate(xi, p.ArchRow);
        prepare(d, drawing);
        drawing->Print(canvas, archAt, arch, conditions);
    };

    // All fills first, so that no fill covers another data set's lines.
    for (const bool fill : {true, false})
        for (const TJawDataSet& d : sets)
            for (TJawPlace& p : places) {
                if (!(FJawsShown & (&p == &places[0] ? 1 : 2)))
                    continue;
                const IXMLDrawingPtr drawing = DrawingOf(d.Regimen, p.Jaw.Drawing);
                if (!place(d, p))
                    continue;
                if (drawing) {
                    prepare(d, drawing);
                    if (fill)
                        drawing->PrintFill(canvas, at, d.Lateral, conditions);
                    else
                        drawing->Print(canvas, at, d.Lateral, conditions);
                }
                if (!fill && showArches)
                    printArch(d, p);
            }
}
