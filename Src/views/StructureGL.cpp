// The structures of a regimen drawing as legacy OpenGL primitives in world
// units, issued into whatever context is current (the views compile them into
// display lists). Line width, blending and depth state are the caller's.

#include "Drawing.h"

#include "DrawingSettings.h"
#include "GLFont.h"
#include "MathLib.h"
#include "Point.h"
#include "PredefinedStructures.h"
#include "StructureGeometry.h"

#include <GL/gl.h>
#include <GL/glu.h>

using namespace structure_geometry;

namespace {

// Depths of the kinds: outlines a little in front, the tooth fill behind.
constexpr double kOutlineZ = 0.00002;
constexpr double kFillZ = -0.2;
// The alpha of every fill, whatever the fill colour's own.
constexpr float kFillAlpha = 0.2f;

const QString kShadow = QStringLiteral("Shadow");

// The colour the commands last set, which a landmark id is drawn in: the ids are
// images of their own, which take no colour from GL.
TColor32 gPenColor = 0xFF000000u;

// Full intensity is 255/256: every channel is divided by 256.
void GLColor(TColor32 c)
{
    gPenColor = c;
    glColor4f(float((c >> 16) & 0xFF) / 256, float((c >> 8) & 0xFF) / 256, float(c & 0xFF) / 256,
              float((c >> 24) & 0xFF) / 256);
}

void GLFillColor(TColor32 c)
{
    glColor4f(float((c >> 16) & 0xFF) / 256, float((c >> 8) & 0xFF) / 256, float(c & 0xFF) / 256, kFillAlpha);
}

// One primitive over the points, or nothing when a point is not finite.
void Primitive(GLenum mode, const std::vector<TVec2>& points, double z)
{
    if (points.empty() || !AllFinite(points))
        return;
    glBegin(mode);
    for (const TVec2& p : points)
        glVertex3d(p.x, p.y, z);
    glEnd();
}

void Segment(const TVec2& a, const TVec2& b, double z)
{
    Primitive(GL_LINES, {a, b}, z);
}

IXMLPointPtr PointOf(const IXMLPointDataPtr& pd, const QString& name)
{
    return pd ? pd->GetPoint(name) : nullptr;
}

// GLU calls back through plain functions of its own calling convention.
void GLAPIENTRY TessBegin(GLenum mode) { glBegin(mode); }
void GLAPIENTRY TessVertex(void* data) { glVertex3dv(static_cast<const GLdouble*>(data)); }
void GLAPIENTRY TessEnd() { glEnd(); }

} // namespace

// ---- the drawing ----

void TXMLDrawing::GLSetColor(TColor32 color) const
{
    GLColor(color);
}

// ---- helpers ----

void TXMLStructure::SetStructureColor(TColor32 color) const
{
    GLColor(DrawingStyle().startsWith(QLatin1String("Sha")) ? GetLighterColor32(color) : color);
}

void TXMLStructure::DrawPointId(const IXMLPointPtr& point, const QStringList& conditions, quint32 fontBase) const
{
    if (fontBase == 0 || !point || !point->GetExists() || !ConditionListHas(conditions, QStringLiteral("Ids")))
        return;
    glRasterPos2f(float(point->GetX()), float(point->GetY()));
    // Drawn as an image rather than through the font's lists (see DrawLabel); the
    // lists stay the view's font for GLTextOut.
    DrawLabel(point->GetId(), gPenColor);
}

void TXMLStructure::DrawTick(double x1, double y1, double x2, double y2, double k) const
{
    if (const auto ends = TickEnds({x1, y1}, {x2, y2}, k))
        Segment((*ends)[0], (*ends)[1], 0);
}

void TXMLStructure::DrawBezierCurve(const IXMLPointDataPtr& pd, TColor32 color, const QStringList& conditions,
                                    quint32 fontBase) const
{
    SetStructureColor(color);
    const TBezierCurve curve = BezierCurve(*this, pd);
    for (int i = 0; i < GetPointCount(); ++i)
        DrawPointId(PointOf(pd, GetPointName(i)), conditions, fontBase);
    DrawBezierSegments(curve.segments, color);
    if (ConditionListHas(conditions, QStringLiteral("CurveDefinitionLines"))) {
        SetStructureColor(0xFF0000FFu);
        for (const auto& c : curve.segments) {
            Primitive(GL_LINE_STRIP, {{c[0], c[1]}, {c[3], c[4]}}, 0);
            Primitive(GL_LINE_STRIP, {{c[6], c[7]}, {c[9], c[10]}}, 0);
        }
    }
    if (ConditionListHas(conditions, QStringLiteral("CurveHatches"))) {
        SetStructureColor(color);
        for (size_t i = 1; i + 1 < curve.points.size(); ++i)
            if (const auto ends = CurveTickEnds(curve.points[i], curve.tangents[i]))
                Segment((*ends)[0], (*ends)[1], 0);
    }
}

void TXMLStructure::DrawBezierSegments(const std::vector<std::array<float, 12>>& segments, TColor32 color) const
{
    // The points are evaluated here, not by a GL evaluator: these commands are
    // compiled into the views' display lists, where Mesa 22 corrupted its heap on
    // evaluator coordinates behind a raster position (a landmark id).
    glShadeModel(GL_FLAT);
    SetStructureColor(color);
    for (const auto& c : segments) {
        bool finite = true;
        for (float v : c)
            finite = finite && std::isfinite(v);
        if (!finite)
            continue;
        glBegin(GL_LINE_STRIP);
        for (int k = 0; k <= kBezierSteps; ++k) {
            const std::array<float, 3> p = BezierPoint(c, float(k) / kBezierSteps);
            glVertex3f(p[0], p[1], p[2]);
        }
        glEnd();
    }
}

// ---- dispatch ----

void TXMLStructure::GLDraw(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                           const IXMLPredefinedStructuresPtr& pss, const QStringList& conditions, quint32 fontBase)
{
    const QString kind = GetName();
    if (kind == u"ReferenceLine")
        GLDrawReferenceLine(pd, color, fillColor, conditions, fontBase);
    else if (kind == u"Line")
        GLDrawLine(pd, color, fillColor, conditions, fontBase);
    else if (kind == u"GuideLine")
        GLDrawGuideLine(pd, color, fillColor, conditions, fontBase);
    else if (kind == u"Curve")
        GLDrawCurve(pd, color, fillColor, conditions, fontBase);
    else if (kind == u"Arch")
        GLDrawArch(pd, color, fillColor, conditions, fontBase);
    else if (kind == u"Tooth")
        GLDrawTooth(pd, color, fillColor, pss, conditions, fontBase);
    else if (kind == u"Point")
        GLDrawPoint(pd, color, fillColor, conditions, fontBase);
    else if (kind == u"SurgicalCut")
        GLDrawSurgicalCut(pd, color, fillColor, conditions, fontBase);
    else if (kind == u"Text")
        GLDrawText(pd, color, fillColor, fontBase);
    else if (kind == u"Hatch")
        GLDrawHatch(pd, color, fillColor, conditions, fontBase);
}

void TXMLStructure::GLDrawFill(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                               const IXMLPredefinedStructuresPtr& pss)
{
    const QString kind = GetName();
    if (kind == u"Tooth")
        GLDrawFillTooth(pd, color, fillColor, pss);
    else if (kind == u"SurgicalCut")
        GLDrawFillSurgicalCut(pd, color, fillColor);
}

// ---- the kinds ----

void TXMLStructure::GLDrawReferenceLine(const IXMLPointDataPtr& pd, TColor32 color, TColor32,
                                        const QStringList& conditions, quint32 fontBase)
{
    if (!AllPointsExist(pd))
        return;
    SetStructureColor(color);
    const auto p1 = StructureLandmark(*this, pd, 0);
    const auto p2 = StructureLandmark(*this, pd, 1);
    if (!p1 || !p2)
        return;
    // Coinciding ends give no direction for the ticks: nothing at all is drawn.
    const auto tick = TickEnds(*p1, *p2, 200);
    if (!tick)
        return;
    const TVec2 along{p2->x - p1->x, p2->y - p1->y};
    const auto [t1, t2] = *tick;
    DrawPointId(PointOf(pd, GetPointName(0)), conditions, fontBase);
    DrawPointId(PointOf(pd, GetPointName(1)), conditions, fontBase);
    Primitive(GL_LINES, {*p1, *p2, t1, t2, {t1.x + along.x, t1.y + along.y}, {t2.x + along.x, t2.y + along.y}},
              kOutlineZ);
}

void TXMLStructure::GLDrawLine(const IXMLPointDataPtr& pd, TColor32 color, TColor32, const QStringList& conditions,
                               quint32 fontBase)
{
    SetStructureColor(color);
    std::optional<TVec2> previous;
    for (IXMLNodePtr child = GetFirstPoint(); child; child = GetNextPoint(child)) {
        const IXMLPointPtr point = PointOf(pd, child->Text());
        const auto here = Landmark(pd, child->Text());
        if (here) {
            DrawPointId(point, conditions, fontBase);
            if (previous)
                Segment(*previous, *here, kOutlineZ);
        }
        previous = here;
    }
}

void TXMLStructure::GLDrawGuideLine(const IXMLPointDataPtr& pd, TColor32 color, TColor32, const QStringList&,
                                    quint32)
{
    const auto ends = GuideLineEnds(*this, pd);
    if (!ends)
        return;
    SetStructureColor(color);
    Segment((*ends)[0], (*ends)[1], kOutlineZ);
}

void TXMLStructure::GLDrawCurve(const IXMLPointDataPtr& pd, TColor32 color, TColor32 fillColor,
                                const QStringList& conditions, quint32 fontBase)
{
    if (AllPointsExist(pd) && GetPointCount() > 2 && ConditionListHas(conditions, QStringLiteral("Curves")))
        DrawBezierCurve(pd, color, conditions, fontBase);
    else
        GLDrawLine(pd, color, fillColor, conditions, fontBase);
}

void TXMLStructure::GLDrawArch(const IXMLPointDataPtr& pd, TColor32 color, TColor32, const QStringList&, quint32)
{
    const auto a = StructureArch(*this, pd);
    if (!a)
        return;
    SetStructureColor(color);
    Primitive(GL_LINE_STRIP, a->arch.line, 0);
    DrawTick(a->b.x, a->b.y, a->arch.aimB.x, a->arch.aimB.y, 75);
    DrawTick(a->c.x, a->c.y, a->arch.aimC.x, a->arch.aimC.y, 75);
}

void TXMLStructure::GLDrawTooth(const IXMLPointDataPtr& pd, TColor32 color, TColor32,
                                const IXMLPredefinedStructuresPtr& pss, const QStringList& conditions,
                                quint32 fontBase)
{
    const IXMLPredefinedStructurePtr outline = pss ? pss->GetStructure(GetStyle()) : nullptr;
    if (!outline || !AllPointsExist(pd))
        return;
    SetStructureColor(color);
    const auto p1 = StructureLandmark(*this, pd, 0);
    const auto p2 = StructureLandmark(*this, pd, 1);
    if (!p1 || !p2)
        return;
    DrawPointId(PointOf(pd, GetPointName(0)), conditions, fontBase);
    DrawPointId(PointOf(pd, GetPointName(1)), conditions, fontBase);
    if (const auto placement = TToothPlacement::Make(*outline, *p1, *p2))
        Primitive(GL_LINE_STRIP, placement->Outline(*outline), kOutlineZ);
}

void TXMLStructure::GLDrawPoint(const IXMLPointDataPtr& pd, TColor32 color, TColor32,
                                const QStringList& conditions, quint32 fontBase)
{
    const auto p = StructureLandmark(*this, pd, 0);
    if (!p)
        return;
    DrawPointId(PointOf(pd, GetPointName(0)), conditions, fontBase);
    SetStructureColor(color);
    const QString style = DrawingStyle();
    for (const auto& segment : PointSymbol(!style.isNull(), style, *p))
        Segment(segment[0], segment[1], 0);
}

void TXMLStructure::GLDrawSurgicalCut(const IXMLPointDataPtr& pd, TColor32 color, TColor32,
                                      const QStringList& conditions, quint32 fontBase)
{
    // The cut is two lines of two landmarks each, before and after the move.
    if (GetPointCount() != 4 || !AllPointsExist(pd))
        return;
    SetStructureColor(color);
    std::vector<TVec2> p;
    for (int i = 0; i < 4; ++i) {
        DrawPointId(PointOf(pd, GetPointName(i)), conditions, fontBase);
        p.push_back(*StructureLandmark(*this, pd, i));
    }
    Primitive(GL_LINE_STRIP, {p[0], p[1], p[3], p[2], p[0]}, 0);
}

void TXMLStructure::GLDrawText(const IXMLPointDataPtr&, TColor32, TColor32, quint32)
{
}

void TXMLStructure::GLDrawHatch(const IXMLPointDataPtr& pd, TColor32 color, TColor32,
                                const QStringList&, quint32)
{
    // A "Shadow" hatch is made lighter here and once more by SetStructureColor.
    if (DrawingStyle() == kShadow)
        color = GetLighterColor32(color);
    if (!AllPointsExist(pd))
        return;
    SetStructureColor(color);
    if (const auto tick = HatchTickPlace(*this, pd))
        DrawTick((*tick)[0].x, (*tick)[0].y, (*tick)[1].x, (*tick)[1].y, 150);
}

void TXMLStructure::GLDrawFillTooth(const IXMLPointDataPtr& pd, TColor32, TColor32 fillColor,
                                    const IXMLPredefinedStructuresPtr& pss)
{
    const std::vector<TVec2> contour = ToothFillContour(*this, pd, pss);
    if (contour.empty())
        return;
    // GLU keeps pointers to the vertices until the polygon ends: the array is
    // sized once and outlives gluTessEndPolygon.
    std::vector<std::array<GLdouble, 3>> vertices;
    vertices.reserve(contour.size());
    for (const TVec2& p : contour)
        vertices.push_back({p.x, p.y, kFillZ});
    GLFillColor(fillColor);
    GLUtesselator* tess = gluNewTess();
    if (!tess)
        return;
    gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<_GLUfuncptr>(&TessBegin));
    gluTessCallback(tess, GLU_TESS_VERTEX, reinterpret_cast<_GLUfuncptr>(&TessVertex));
    gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<_GLUfuncptr>(&TessEnd));
    gluTessBeginPolygon(tess, nullptr);
    gluTessBeginContour(tess);
    for (auto& v : vertices)
        gluTessVertex(tess, v.data(), v.data());
    gluTessEndContour(tess);
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
}

void TXMLStructure::GLDrawFillSurgicalCut(const IXMLPointDataPtr& pd, TColor32, TColor32 fillColor)
{
    if (GetPointCount() != 4 || !AllPointsExist(pd))
        return;
    TVec2 p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = *StructureLandmark(*this, pd, i);
    // A cut that has not moved has nothing between its lines.
    if (p[2].x == p[0].x && p[2].y == p[0].y && p[3].x == p[1].x && p[3].y == p[1].y)
        return;
    if (!IsProperQuadrilateral(p[0], p[1], p[3], p[2]))
        return;
    const TCutFill f = CutFill(p[0], p[1], p[2], p[3]);
    auto colour = [fillColor](bool black) {
        if (black)
            glColor4f(0, 0, 0, kFillAlpha);
        else
            GLFillColor(fillColor);
    };
    if (f.sameSide) {
        colour(f.leftP3);
        Primitive(GL_POLYGON, {p[0], p[1], p[3], p[2]}, 0);
        return;
    }
    colour(f.leftP3);
    Primitive(GL_POLYGON, {f.crossing, p[0], p[2]}, 0);
    colour(!f.leftP3);
    Primitive(GL_POLYGON, {f.crossing, p[1], p[3]}, 0);
}
