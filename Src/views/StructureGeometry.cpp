#include "StructureGeometry.h"

#include "Drawing.h"
#include "MathLib.h"
#include "Point.h"
#include "PredefinedStructures.h"

#include <QStringList>

#include <cmath>

namespace structure_geometry {

bool Finite(const TVec2& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

bool AllFinite(const std::vector<TVec2>& points)
{
    for (const TVec2& p : points)
        if (!Finite(p))
            return false;
    return true;
}

std::optional<TVec2> Landmark(const IXMLPointDataPtr& pd, const QString& name)
{
    if (!pd)
        return std::nullopt;
    const IXMLPointPtr p = pd->GetPoint(name);
    if (!p || !p->GetExists())
        return std::nullopt;
    return TVec2{p->GetX(), p->GetY()};
}

std::optional<TVec2> StructureLandmark(const TXMLStructure& s, const IXMLPointDataPtr& pd, int index)
{
    const IXMLNodePtr node = s.GetPointNode(index);
    if (!node)
        return std::nullopt;
    return Landmark(pd, node->Text());
}

std::optional<std::array<TVec2, 2>> TickEnds(const TVec2& at, const TVec2& toward, double k)
{
    const double d = Distance(at.x, at.y, toward.x, toward.y);
    if (!(d > 0))
        return std::nullopt;
    const double t = k * (toward.y - at.y) / d;
    const double m = k * (toward.x - at.x) / d;
    const std::array<TVec2, 2> ends{TVec2{at.x + t, at.y - m}, TVec2{at.x - t, at.y + m}};
    if (!Finite(ends[0]) || !Finite(ends[1]))
        return std::nullopt;
    return ends;
}

namespace {

// The tangent at landmark i of the curve by the form of its "Angle", turned by
// the form's angle.
TVec2 Tangent(const QString& angle, const std::vector<TVec2>& p, size_t i, const IXMLPointDataPtr& pd)
{
    const size_t n = p.size();
    if (angle.isEmpty()) {
        if (i == 0)
            return {(p[1].x - p[0].x) / 3, (p[1].y - p[0].y) / 3};
        if (i == n - 1)
            return {(p[n - 1].x - p[n - 2].x) / 3, (p[n - 1].y - p[n - 2].y) / 3};
        return {(p[i + 1].x - p[i - 1].x) / 6, (p[i + 1].y - p[i - 1].y) / 6};
    }
    const QStringList f = angle.split(u':');
    auto field = [&f](int k) { return k < f.size() ? f.at(k) : QString(); };
    TVec2 t;
    if (f.at(0) == u"P") {
        const auto a = Landmark(pd, field(2));
        const auto b = Landmark(pd, field(3));
        if (a && b)
            t = {(b->x - a->x) / 3, (b->y - a->y) / 3};
    } else if (f.at(0) == u"S") {
        const double pa = StrToFloatDot(field(2)) / 100;
        const double pb = StrToFloatDot(field(3)) / 100;
        auto combine = [&](const TVec2& u, double du, const TVec2& v, double dv) {
            return TVec2{pa * u.x / du + pb * v.x / dv, pa * u.y / du + pb * v.y / dv};
        };
        auto diff = [](const TVec2& a, const TVec2& b) { return TVec2{a.x - b.x, a.y - b.y}; };
        if (i == 0)
            t = combine(diff(p[1], p[0]), 3, diff(p[1], p[2]), 6);
        else if (i == n - 1)
            t = combine(diff(p[n - 1], p[n - 2]), 3, diff(p[n - 3], p[n - 2]), 6);
        else
            t = combine(diff(p[i], p[i - 1]), 6, diff(p[i + 1], p[i]), 6);
    } else {
        return {};
    }
    TVec2 turned;
    RotatePoint(t.x, t.y, 0, 0, StrToFloatDot(field(1)), turned.x, turned.y);
    return turned;
}

// The share of the tangent that an arm takes, by the form of its "Prescale" or
// "Postscale"; d is the distance to the neighbour the arm points at.
double ArmFactor(const QString& scale, const TVec2& tangent, double d)
{
    if (scale.isEmpty())
        return 1;
    const QStringList f = scale.split(u':');
    if (f.at(0) != u"S")
        return 0;
    const double s = StrToFloatDot(f.value(1)) / 100;
    const double t = StrToFloatDot(f.value(2)) / 100;
    const double l = std::hypot(tangent.x, tangent.y);
    // The arm never reaches further than t of the way to the neighbour.
    if (l > 0 && t * d < s * l)
        return t * d / l;
    return s;
}

} // namespace

std::array<float, 3> BezierPoint(const std::array<float, 12>& segment, float t)
{
    const float u = 1 - t;
    const float weights[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
    std::array<float, 3> p{0, 0, 0};
    for (size_t k = 0; k < 4; ++k)
        for (size_t axis = 0; axis < 3; ++axis)
            p[axis] += weights[k] * segment[3 * k + axis];
    return p;
}

TBezierCurve BezierCurve(const TXMLStructure& s, const IXMLPointDataPtr& pd)
{
    TBezierCurve c;
    const int n = s.GetPointCount();
    if (n < 3)
        return c;
    std::vector<IXMLNodePtr> nodes;
    for (int i = 0; i < n; ++i) {
        nodes.push_back(s.GetPointNode(i));
        c.points.push_back(Landmark(pd, nodes.back()->Text()).value_or(TVec2{}));
    }
    const auto& p = c.points;
    for (int i = 0; i < n; ++i)
        c.tangents.push_back(Tangent(nodes[size_t(i)]->GetAttribute(QStringLiteral("Angle")), p, size_t(i), pd));
    for (int i = 0; i + 1 < n; ++i) {
        const TVec2& a = p[size_t(i)];
        const TVec2& b = p[size_t(i) + 1];
        const TVec2& ta = c.tangents[size_t(i)];
        const TVec2& tb = c.tangents[size_t(i) + 1];
        const double d = Distance(a.x, a.y, b.x, b.y);
        const double post = ArmFactor(nodes[size_t(i)]->GetAttribute(QStringLiteral("Postscale")), ta, d);
        const double pre = ArmFactor(nodes[size_t(i) + 1]->GetAttribute(QStringLiteral("Prescale")), tb, d);
        c.segments.push_back({float(a.x), float(a.y), 0.f,
                              float(a.x + post * ta.x), float(a.y + post * ta.y), 0.f,
                              float(b.x - pre * tb.x), float(b.y - pre * tb.y), 0.f,
                              float(b.x), float(b.y), 0.f});
    }
    return c;
}

std::optional<std::array<TVec2, 2>> CurveTickEnds(const TVec2& p, const TVec2& t)
{
    const double l = std::hypot(t.x, t.y);
    if (!(l > 0) || !std::isfinite(l))
        return std::nullopt;
    const double k = 37.5 / l;
    return std::array<TVec2, 2>{TVec2{p.x - k * t.y, p.y + k * t.x}, TVec2{p.x + k * t.y, p.y - k * t.x}};
}

TArch Arch(const TVec2& a, const TVec2& b, const TVec2& c, const TVec2& d)
{
    double fa = 0, fb = 0;
    FitCatenary(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y, fa, fb);
    auto at = [&](double v) { return TVec2{a.x + v, a.y - CatenaryY(fa, fb, v)}; };
    TArch arch;
    const double side = d.x > a.x ? 1 : d.x < a.x ? -1 : 0;
    const double xEnd = side == 0 ? 0 : CatenaryXAtY(fa, fb, side, std::abs(d.y - a.y));
    if (xEnd != 0 && std::isfinite(xEnd)) {
        for (int i = 0; i <= 25; ++i)
            arch.line.push_back(at(xEnd * i / 25));
        if (!AllFinite(arch.line))
            arch.line.clear();
    }
    arch.aimB = at(b.x - a.x + 100);
    arch.aimC = at(c.x - a.x + 100);
    return arch;
}

std::optional<TStructureArch> StructureArch(const TXMLStructure& s, const IXMLPointDataPtr& pd)
{
    const auto a = StructureLandmark(s, pd, 0);
    const auto b = StructureLandmark(s, pd, 1);
    const auto c = StructureLandmark(s, pd, 2);
    const auto d = StructureLandmark(s, pd, 3);
    if (!a || !b || !c || !d)
        return std::nullopt;
    return TStructureArch{Arch(*a, *b, *c, *d), *b, *c};
}

std::optional<std::array<TVec2, 2>> GuideLineEnds(const TXMLStructure& s, const IXMLPointDataPtr& pd)
{
    const auto p1 = StructureLandmark(s, pd, 0);
    const auto p2 = StructureLandmark(s, pd, 1);
    const auto p3 = StructureLandmark(s, pd, 2);
    if (!p1 || !p2 || !p3)
        return std::nullopt;
    TVec2 foot;
    PerpendicularFoot(p1->x, p1->y, p2->x, p2->y, p3->x, p3->y, foot.x, foot.y);
    return std::array<TVec2, 2>{foot, *p1};
}

std::optional<std::array<TVec2, 2>> HatchTickPlace(const TXMLStructure& s, const IXMLPointDataPtr& pd)
{
    const auto p1 = StructureLandmark(s, pd, 0);
    const auto p2 = StructureLandmark(s, pd, 1);
    if (!p1 || !p2)
        return std::nullopt;
    const double w = s.GetWeight() / 100.0;
    return std::array<TVec2, 2>{TVec2{p1->x + w * (p2->x - p1->x), p1->y + w * (p2->y - p1->y)}, *p2};
}

std::optional<TToothPlacement> TToothPlacement::Make(const IXMLPredefinedStructure& outline, const TVec2& p1,
                                                     const TVec2& p2)
{
    const IXMLPointPtr r = outline.GetReferencePoint(0);
    if (!r)
        return std::nullopt;
    const double rx = -r->GetX(), ry = r->GetY();
    const double length = std::hypot(rx, ry);
    if (!(length > 0))
        return std::nullopt;
    TToothPlacement t;
    t.p1 = p1;
    t.s = Distance(p1.x, p1.y, p2.x, p2.y) / length;
    const double u = AngleBetweenLines(0, 0, rx, ry, p1.x, p1.y, p2.x, p2.y);
    t.cosU = std::cos(u);
    t.sinU = std::sin(u);
    if (!std::isfinite(t.s) || !std::isfinite(u))
        return std::nullopt;
    return t;
}

TVec2 TToothPlacement::Place(double qx, double qy) const
{
    return {p1.x - s * (cosU * qx + sinU * qy), p1.y - s * (sinU * qx - cosU * qy)};
}

std::vector<TVec2> TToothPlacement::Outline(const IXMLPredefinedStructure& outline) const
{
    std::vector<TVec2> out;
    const int n = outline.GetPointCount();
    out.reserve(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        if (const IXMLPointPtr q = outline.GetPoint(i))
            out.push_back(Place(q->GetX(), q->GetY()));
    return AllFinite(out) ? out : std::vector<TVec2>{};
}

std::vector<TVec2> TToothPlacement::Contour(const IXMLPredefinedStructure& outline) const
{
    std::vector<TVec2> out;
    const int n = outline.GetPointCount();
    double fx = 0, fy = 0;
    for (int i = 0; i < n; ++i) {
        const IXMLPointPtr q = outline.GetPoint(i);
        if (!q)
            continue;
        const double x = q->GetX(), y = q->GetY();
        out.push_back(Place(x, y));
        if (out.size() == 1) {
            fx = x;
            fy = y;
        } else if (x == fx && y == fy) {
            break;
        }
    }
    return AllFinite(out) ? out : std::vector<TVec2>{};
}

std::vector<std::array<TVec2, 2>> PointSymbol(bool present, const QString& style, const TVec2& p)
{
    struct TOffsets {
        double x1, y1, x2, y2;
    };
    static const TOffsets cross[] = {{-150, 0, 150, 0}, {0, -150, 0, 150}};
    static const TOffsets tPyrad[] = {{0, 0, 150, -105}, {150, 105, 0, 0}, {0, 0, 255, 0}};
    static const TOffsets tPyradLeft[] = {{0, 0, -150, -105}, {-150, 105, 0, 0}, {0, 0, -255, 0}};
    static const TOffsets vPyrad[] = {{0, 0, -105, -150}, {105, -150, 0, 0}, {0, 0, 0, -255}};
    static const TOffsets pyrad[] = {{0, 0, -105, -150}, {-105, -150, 105, -150}, {105, -150, 0, 0}, {0, 0, 0, -150}};
    static const TOffsets antipyrad[] = {{0, 0, -105, 150}, {-105, 150, 105, 150}, {105, 150, 0, 0}, {0, 0, 0, 150}};
    struct TSymbol {
        const char* style;
        const TOffsets* segments;
        int count;
    };
    // The "Left" forms of the two triangles are the triangles without their stem.
    static const TSymbol symbols[] = {
        {"", cross, 2},
        {"TPyrad", tPyrad, 3},
        {"TPyradLeft", tPyradLeft, 3},
        {"VPyrad", vPyrad, 3},
        {"ShaVPyrad", vPyrad, 3},
        {"Pyrad", pyrad, 4},
        {"ShaPyrad", pyrad, 4},
        {"PyradLeft", pyrad, 3},
        {"ShaPyradLeft", pyrad, 3},
        {"Antipyrad", antipyrad, 4},
        {"ShaAntipyrad", antipyrad, 4},
        {"AntipyradLeft", antipyrad, 3},
        {"ShaAntipyradLeft", antipyrad, 3},
    };
    std::vector<std::array<TVec2, 2>> out;
    if (!present)
        return out;
    for (const TSymbol& sym : symbols) {
        if (style != QLatin1String(sym.style))
            continue;
        for (int i = 0; i < sym.count; ++i) {
            const TOffsets& o = sym.segments[i];
            out.push_back({TVec2{p.x + o.x1, p.y + o.y1}, TVec2{p.x + o.x2, p.y + o.y2}});
        }
        break;
    }
    return out;
}

TCutFill CutFill(const TVec2& p1, const TVec2& p2, const TVec2& p3, const TVec2& p4)
{
    const double k = LineSlope(p1.x, p1.y, p2.x, p2.y);
    const double c = p1.y - k * p1.x;
    auto left = [&](const TVec2& p) { return (p.y > k * p.x + c) != (p2.x < p1.x); };
    TCutFill f;
    f.leftP3 = left(p3);
    f.sameSide = f.leftP3 == left(p4);
    LineIntersection(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, p4.x, p4.y, f.crossing.x, f.crossing.y);
    return f;
}

bool IsProperQuadrilateral(const TVec2& p1, const TVec2& p2, const TVec2& p4, const TVec2& p3)
{
    auto slope = [&p1](const TVec2& p) { return RoundToDecimals(std::abs(LineSlope(p1.x, p1.y, p.x, p.y)), 5); };
    const double s1 = slope(p2), s2 = slope(p4), s3 = slope(p3);
    return !((s1 == s2 && s2 == s3) || (s1 == 0 && s2 == s3) || (s2 == 0 && s1 == s3) || (s3 == 0 && s1 == s2));
}

std::vector<TVec2> ToothFillContour(const TXMLStructure& s, const IXMLPointDataPtr& pd,
                                    const IXMLPredefinedStructuresPtr& pss)
{
    if (s.DrawingStyle() == QLatin1String("Shadow"))
        return {};
    const IXMLPredefinedStructurePtr outline = pss ? pss->GetStructure(s.GetStyle()) : nullptr;
    if (!outline || !s.AllPointsExist(pd))
        return {};
    const auto p1 = StructureLandmark(s, pd, 0);
    const auto p2 = StructureLandmark(s, pd, 1);
    if (!p1 || !p2)
        return {};
    const auto placement = TToothPlacement::Make(*outline, *p1, *p2);
    return placement ? placement->Contour(*outline) : std::vector<TVec2>();
}

std::vector<TVec2> DrawingPoints(const IXMLDrawing& drawing, const IXMLPointDataPtr& pd,
                                 const IXMLPredefinedStructuresPtr& pss)
{
    std::vector<TVec2> out;
    for (IXMLStructurePtr it = drawing.GetFirstStructure(); it; it = drawing.GetNextStructure(it)) {
        const auto* s = dynamic_cast<const TXMLStructure*>(it.get());
        if (!s)
            continue;
        for (int i = 0; i < s->GetPointCount(); ++i)
            if (const auto p = Landmark(pd, s->GetPointName(i)); p && Finite(*p))
                out.push_back(*p);
        const IXMLPredefinedStructurePtr outline =
            s->GetName() == QLatin1String("Tooth") && pss ? pss->GetStructure(s->GetStyle()) : nullptr;
        const auto p1 = StructureLandmark(*s, pd, 0), p2 = StructureLandmark(*s, pd, 1);
        if (!outline || !p1 || !p2)
            continue;
        if (const auto placement = TToothPlacement::Make(*outline, *p1, *p2))
            for (const TVec2& q : placement->Outline(*outline))
                out.push_back(q);
    }
    return out;
}

} // namespace structure_geometry
