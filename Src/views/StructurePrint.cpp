// The structures of a regimen drawing as strokes on a painter (a printer
// sheet), world points mapped through the sheet's transformation and rounded
// to whole device pixels. The geometry is the screen's.

#include "Drawing.h"

#include "DrawingSettings.h"
#include "MathLib.h"
#include "Point.h"
#include "PredefinedStructures.h"
#include "StructureGeometry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace structure_geometry;

namespace {

const QString kShadow = QStringLiteral("Shadow");
// The share of the way to white that a fill keeps of its colour, and that a shadow keeps.
constexpr double kFillScale = 0.1;
constexpr double kShadowScale = 0.6;

// A window colour 0x00BBGGRR; a system colour is resolved first.
QColor WindowColor(TColor c)
{
    if (c < 0) {
        const TColor32 c32 = ColorToColor32(c);
        return QColor(int((c32 >> 16) & 0xFF), int((c32 >> 8) & 0xFF), int(c32 & 0xFF));
    }
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Only the colour changes: the pen's width and style are the caller's.
void SetPenColor(QPainter& canvas, TColor c)
{
    QPen pen = canvas.pen();
    pen.setColor(WindowColor(c));
    canvas.setPen(pen);
}

// A "Shadow" structure strokes in its lighter colour.
void SetStructurePenColor(QPainter& canvas, const TXMLStructure& s, TColor color)
{
    SetPenColor(canvas, s.DrawingStyle() == kShadow ? s.GetLighterColor(color, kShadowScale) : color);
}

void SetBrushColor(QPainter& canvas, TColor c)
{
    canvas.setBrush(QBrush(WindowColor(c), Qt::SolidPattern));
}

// The pixel of a device position, halves rounded to even;
// nothing when it is not finite.
std::optional<QPoint> DevicePixel(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    constexpr double limit = std::numeric_limits<int>::max() / 2;
    return QPoint(int(RoundEven(std::clamp(x, -limit, limit))), int(RoundEven(std::clamp(y, -limit, limit))));
}

// The device pixel of a world point.
std::optional<QPoint> DevicePoint(const TXMLStructure& s, const TAffineTransformation& at, const TVec2& p)
{
    double x = 0, y = 0;
    s.TransformPoint(at, p.x, p.y, x, y);
    return DevicePixel(x, y);
}

// The pen position of the canvas: MoveTo sets it, LineTo draws from it.
class TPenWalk {
public:
    explicit TPenWalk(QPainter& canvas) : canvas(canvas) {}
    void MoveTo(const QPoint& p) { at = p; }
    void LineTo(const QPoint& p)
    {
        canvas.drawLine(at, p);
        at = p;
    }

private:
    QPainter& canvas;
    QPoint at;
};

// The world points as one MoveTo and LineTo's, or nothing when one of them
// has no device pixel.
void Polyline(QPainter& canvas, const TXMLStructure& s, const TAffineTransformation& at,
              const std::vector<TVec2>& points)
{
    std::vector<QPoint> device;
    for (const TVec2& p : points) {
        const auto d = DevicePoint(s, at, p);
        if (!d)
            return;
        device.push_back(*d);
    }
    TPenWalk pen(canvas);
    for (size_t i = 0; i < device.size(); ++i) {
        if (i == 0)
            pen.MoveTo(device[i]);
        else
            pen.LineTo(device[i]);
    }
}

// A filled polygon over the world points in brush colour c, outlined by the current pen.
void FilledPolygon(QPainter& canvas, const TXMLStructure& s, const TAffineTransformation& at,
                   const std::vector<TVec2>& points, TColor c)
{
    QPolygon polygon;
    for (const TVec2& p : points) {
        const auto d = DevicePoint(s, at, p);
        if (!d)
            return;
        polygon << *d;
    }
    SetBrushColor(canvas, c);
    canvas.drawPolygon(polygon);
}

// The landmarks of the structure's "Point" children that exist, in order, at
// most limit + 1 of them (the walk stops there).
std::vector<TVec2> ExistingLandmarks(const TXMLStructure& s, const IXMLPointDataPtr& pd, size_t limit)
{
    std::vector<TVec2> out;
    for (IXMLNodePtr child = s.GetFirstPoint(); child && out.size() <= limit; child = s.GetNextPoint(child))
        if (const auto p = Landmark(pd, child->Text()))
            out.push_back(*p);
    return out;
}

} // namespace

// ---- helpers ----

void TXMLStructure::PrintLabel(QPainter& canvas, const QString& text, TColor color, double x, double y) const
{
    const auto at = DevicePixel(x, y);
    if (!at)
        return;
    QFont font = canvas.font();
    font.setPointSizeF(8);
    canvas.setFont(font);
    canvas.setBrush(Qt::NoBrush);
    canvas.setBackgroundMode(Qt::TransparentMode);
    // Text takes the pen on a painter; the pen stays the strokes' colour.
    const QPen pen = canvas.pen();
    SetPenColor(canvas, color);
    canvas.drawText(QPointF(at->x(), at->y() + canvas.fontMetrics().ascent()), text);
    canvas.setPen(pen);
}

void TXMLStructure::PrintPointIds(QPainter& canvas, const TAffineTransformation& at, TColor color,
                                  const IXMLPointDataPtr& pd) const
{
    for (IXMLNodePtr child = GetFirstPoint(); child; child = GetNextPoint(child)) {
        const auto p = Landmark(pd, child->Text());
        if (!p)
            continue;
        double x = 0, y = 0;
        TransformPoint(at, p->x, p->y, x, y);
        PrintLabel(canvas, child->Text(), color, x, y);
    }
}

void TXMLStructure::PrintTick(QPainter& canvas, const TAffineTransformation& at, TColor color, double x1,
                              double y1, double x2, double y2, double k) const
{
    SetStructurePenColor(canvas, *this, color);
    if (const auto ends = TickEnds({x1, y1}, {x2, y2}, k))
        Polyline(canvas, *this, at, {(*ends)[0], (*ends)[1]});
}

void TXMLStructure::PrintBezierCurve(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                                     const QStringList& conditions) const
{
    const TBezierCurve curve = BezierCurve(*this, pd);
    for (const auto& segment : curve.segments)
        PrintBezierSegment(canvas, at, segment);
    if (ConditionListHas(conditions, QStringLiteral("CurveHatches")))
        for (size_t i = 1; i + 1 < curve.points.size(); ++i)
            if (const auto ends = CurveTickEnds(curve.points[i], curve.tangents[i]))
                Polyline(canvas, *this, at, {(*ends)[0], (*ends)[1]});
}

void TXMLStructure::PrintBezierSegment(QPainter& canvas, const TAffineTransformation& at,
                                       const std::array<float, 12>& c) const
{
    float q[4][2];
    for (int i = 0; i < 4; ++i) {
        double x = 0, y = 0;
        TransformPoint(at, c[size_t(3 * i)], c[size_t(3 * i + 1)], x, y);
        q[i][0] = float(x);
        q[i][1] = float(y);
    }
    float a[2], b[2], cc[2];
    for (int k = 0; k < 2; ++k) {
        cc[k] = 3 * (q[1][k] - q[0][k]);
        b[k] = 3 * (q[2][k] - q[1][k]) - cc[k];
        a[k] = q[3][k] - q[0][k] - cc[k] - b[k];
    }
    std::vector<QPoint> points;
    for (int k = 0; k <= 10; ++k) {
        const float t = float(k) / 10;
        const auto p = k == 0 ? DevicePixel(q[0][0], q[0][1])
                     : k == 10 ? DevicePixel(q[3][0], q[3][1])
                               : DevicePixel(a[0] * t * t * t + b[0] * t * t + cc[0] * t + q[0][0],
                                             a[1] * t * t * t + b[1] * t * t + cc[1] * t + q[0][1]);
        if (!p)
            return;
        points.push_back(*p);
    }
    TPenWalk pen(canvas);
    for (size_t k = 1; k < points.size(); ++k) {
        pen.MoveTo(points[k - 1]);
        pen.LineTo(points[k]);
    }
}

// ---- dispatch ----

void TXMLStructure::Print(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                          TColor color, TColor fillColor, const IXMLPredefinedStructuresPtr& pss,
                          const QStringList& conditions)
{
    SetPenColor(canvas, color);
    SetBrushColor(canvas, GetLighterColor(fillColor, kFillScale));
    const QString kind = GetName();
    if (kind == u"ReferenceLine")
        PrintReferenceLine(canvas, at, pd, color, fillColor, conditions);
    else if (kind == u"Line")
        PrintLine(canvas, at, pd, color, fillColor, conditions);
    else if (kind == u"GuideLine")
        PrintGuideLine(canvas, at, pd, color, fillColor);
    else if (kind == u"Curve")
        PrintCurve(canvas, at, pd, color, fillColor, conditions);
    else if (kind == u"Arch")
        PrintArch(canvas, at, pd, color, fillColor);
    else if (kind == u"Tooth")
        PrintTooth(canvas, at, pd, color, fillColor, pss);
    else if (kind == u"Point")
        PrintPoint(canvas, at, pd, color, fillColor, conditions);
    else if (kind == u"SurgicalCut")
        PrintSurgicalCut(canvas, at, pd, color, fillColor);
    else if (kind == u"Text")
        PrintText(canvas, at, pd, color, fillColor);
    else if (kind == u"Hatch")
        PrintHatch(canvas, at, pd, color, fillColor, conditions);
}

void TXMLStructure::PrintFill(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                              TColor color, TColor fillColor, const IXMLPredefinedStructuresPtr& pss)
{
    SetPenColor(canvas, color);
    const TColor light = GetLighterColor(fillColor, kFillScale);
    SetBrushColor(canvas, light);
    const QString kind = GetName();
    if (kind == u"Tooth")
        PrintFillTooth(canvas, at, pd, color, light, pss);
    else if (kind == u"SurgicalCut")
        PrintFillSurgicalCut(canvas, at, pd, color, light);
}

// ---- the kinds ----

void TXMLStructure::PrintReferenceLine(QPainter& canvas, const TAffineTransformation& at,
                                       const IXMLPointDataPtr& pd, TColor color, TColor,
                                       const QStringList& conditions)
{
    if (!AllPointsExist(pd))
        return;
    SetPenColor(canvas, color);
    if (ConditionListHas(conditions, QStringLiteral("Ids")))
        PrintPointIds(canvas, at, color, pd);
    const auto p1 = StructureLandmark(*this, pd, 0);
    const auto p2 = StructureLandmark(*this, pd, 1);
    if (!p1 || !p2)
        return;
    const auto tick = TickEnds(*p1, *p2, 150);
    if (!tick) {
        // Coinciding ends have no direction: the line and its ticks are the one point.
        if (const auto d = DevicePoint(*this, at, *p1))
            canvas.drawPoint(*d);
        return;
    }
    const TVec2 along{p2->x - p1->x, p2->y - p1->y};
    const auto [t1, t2] = *tick;
    Polyline(canvas, *this, at, {*p1, *p2});
    Polyline(canvas, *this, at, {t1, t2});
    Polyline(canvas, *this, at, {{t1.x + along.x, t1.y + along.y}, {t2.x + along.x, t2.y + along.y}});
}

void TXMLStructure::PrintLine(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                              TColor color, TColor, const QStringList& conditions)
{
    SetStructurePenColor(canvas, *this, color);
    if (ConditionListHas(conditions, QStringLiteral("Ids")))
        PrintPointIds(canvas, at, color, pd);
    TPenWalk pen(canvas);
    bool drawing = false;
    for (IXMLNodePtr child = GetFirstPoint(); child; child = GetNextPoint(child)) {
        const auto p = Landmark(pd, child->Text());
        const auto d = p ? DevicePoint(*this, at, *p) : std::nullopt;
        if (!d) {
            drawing = false;
            continue;
        }
        if (drawing)
            pen.LineTo(*d);
        else
            pen.MoveTo(*d);
        drawing = true;
    }
}

void TXMLStructure::PrintGuideLine(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                                   TColor, TColor)
{
    if (const auto ends = GuideLineEnds(*this, pd))
        Polyline(canvas, *this, at, {(*ends)[0], (*ends)[1]});
}

void TXMLStructure::PrintCurve(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                               TColor color, TColor fillColor, const QStringList& conditions)
{
    if (!AllPointsExist(pd) || GetPointCount() <= 2 || !ConditionListHas(conditions, QStringLiteral("Curves"))) {
        PrintLine(canvas, at, pd, color, fillColor, conditions);
        return;
    }
    SetStructurePenColor(canvas, *this, color);
    PrintBezierCurve(canvas, at, pd, conditions);
}

void TXMLStructure::PrintArch(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                              TColor color, TColor)
{
    const auto a = StructureArch(*this, pd);
    if (!a)
        return;
    SetStructurePenColor(canvas, *this, color);
    Polyline(canvas, *this, at, a->arch.line);
    PrintTick(canvas, at, color, a->b.x, a->b.y, a->arch.aimB.x, a->arch.aimB.y, 75);
    PrintTick(canvas, at, color, a->c.x, a->c.y, a->arch.aimC.x, a->arch.aimC.y, 75);
}

void TXMLStructure::PrintTooth(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                               TColor color, TColor, const IXMLPredefinedStructuresPtr& pss)
{
    const IXMLPredefinedStructurePtr outline = pss ? pss->GetStructure(GetStyle()) : nullptr;
    if (!outline || !AllPointsExist(pd))
        return;
    const auto p1 = StructureLandmark(*this, pd, 0);
    const auto p2 = StructureLandmark(*this, pd, 1);
    if (!p1 || !p2)
        return;
    SetStructurePenColor(canvas, *this, color);
    if (const auto placement = TToothPlacement::Make(*outline, *p1, *p2))
        Polyline(canvas, *this, at, placement->Outline(*outline));
}

void TXMLStructure::PrintPoint(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                               TColor color, TColor, const QStringList& conditions)
{
    if (ConditionListHas(conditions, QStringLiteral("Ids")))
        PrintPointIds(canvas, at, color, pd);
    const QString style = DrawingStyle();
    SetPenColor(canvas, style.startsWith(QLatin1String("Sha")) ? GetLighterColor(color, kShadowScale) : color);
    for (IXMLNodePtr child = GetFirstPoint(); child; child = GetNextPoint(child))
        if (const auto p = Landmark(pd, child->Text()))
            for (const auto& segment : PointSymbol(!style.isNull(), style, *p))
                Polyline(canvas, *this, at, {segment[0], segment[1]});
}

void TXMLStructure::PrintSurgicalCut(QPainter& canvas, const TAffineTransformation& at,
                                     const IXMLPointDataPtr& pd, TColor, TColor)
{
    const std::vector<TVec2> p = ExistingLandmarks(*this, pd, 4);
    if (p.size() == 4)
        Polyline(canvas, *this, at, {p[0], p[1], p[3], p[2], p[0]});
}

void TXMLStructure::PrintText(QPainter&, const TAffineTransformation&, const IXMLPointDataPtr&, TColor, TColor)
{
}

void TXMLStructure::PrintHatch(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                               TColor color, TColor, const QStringList&)
{
    if (!AllPointsExist(pd))
        return;
    if (const auto tick = HatchTickPlace(*this, pd))
        PrintTick(canvas, at, color, (*tick)[0].x, (*tick)[0].y, (*tick)[1].x, (*tick)[1].y, 150);
}

void TXMLStructure::PrintFillTooth(QPainter& canvas, const TAffineTransformation& at, const IXMLPointDataPtr& pd,
                                   TColor, TColor fillColor, const IXMLPredefinedStructuresPtr& pss)
{
    const std::vector<TVec2> contour = ToothFillContour(*this, pd, pss);
    if (contour.empty())
        return;
    FilledPolygon(canvas, *this, at, contour, fillColor);
    canvas.setBrush(Qt::NoBrush);
}

void TXMLStructure::PrintFillSurgicalCut(QPainter& canvas, const TAffineTransformation& at,
                                         const IXMLPointDataPtr& pd, TColor, TColor fillColor)
{
    const std::vector<TVec2> p = ExistingLandmarks(*this, pd, 4);
    if (p.size() != 4)
        return;
    if (p[2].x == p[0].x && p[2].y == p[0].y && p[3].x == p[1].x && p[3].y == p[1].y)
        return;
    const TCutFill f = CutFill(p[0], p[1], p[2], p[3]);
    // The part left of the first cut line is light grey.
    const TColor grey = GetLighterColor(0, kFillScale);
    if (f.sameSide) {
        FilledPolygon(canvas, *this, at, {p[0], p[1], p[3], p[2]}, f.leftP3 ? grey : fillColor);
    } else {
        FilledPolygon(canvas, *this, at, {f.crossing, p[0], p[2]}, f.leftP3 ? grey : fillColor);
        FilledPolygon(canvas, *this, at, {f.crossing, p[1], p[3]}, f.leftP3 ? fillColor : grey);
    }
    canvas.setBrush(Qt::NoBrush);
}
