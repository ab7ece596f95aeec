#pragma once
// The constructions that the screen and the paper share for a structure:
// landmark lookup, tangents and arms of the Bezier curve, ticks, the arch, the
// placement of a tooth outline, the point symbols and the sides of a surgical
// cut. Everything is in world units; nothing touches GL or a painter, so both
// drawing paths take exactly the same geometry.

#include "PointDataIntf.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class TXMLStructure;
class IXMLDrawing;
class IXMLPredefinedStructure;
class IXMLPredefinedStructures;

namespace structure_geometry {

struct TVec2 {
    double x = 0, y = 0;
};

// Whether both coordinates are finite numbers.
bool Finite(const TVec2& p);
// Whether every point of the list is finite (true for an empty list).
bool AllFinite(const std::vector<TVec2>& points);

// The landmark named name of pd, when it exists; nothing for a missing pd or landmark.
std::optional<TVec2> Landmark(const IXMLPointDataPtr& pd, const QString& name);
// The landmark of the index-th "Point" child (from 0), when it exists.
std::optional<TVec2> StructureLandmark(const TXMLStructure& s, const IXMLPointDataPtr& pd, int index);

// The ends of a tick of half-length k centred on at, across the direction from
// at toward; nothing when the points coincide or a result is not finite.
std::optional<std::array<TVec2, 2>> TickEnds(const TVec2& at, const TVec2& toward, double k);

// A piecewise cubic Bezier curve through all landmarks of a structure.
struct TBezierCurve {
    std::vector<TVec2> points;
    // Tangents after the turn of "Angle", before the arm factors.
    std::vector<TVec2> tangents;
    // Per segment x0 y0 z0 .. x3 y3 z3 of the four control points (z 0), single precision.
    std::vector<std::array<float, 12>> segments;
};
// The curve of a structure whose landmarks all exist; empty below three. Throws
// EConvertError for a number in "Angle", "Prescale" or "Postscale" that is not one.
TBezierCurve BezierCurve(const TXMLStructure& s, const IXMLPointDataPtr& pd);
// How many straight pieces draw one segment of a Bezier curve.
constexpr int kBezierSteps = 50;
// The point at parameter t (0 .. 1) of one segment of a Bezier curve, given by
// its four control points as TBezierCurve holds them: the cubic that a GL
// evaluator of order 4 on [0, 1] computes.
std::array<float, 3> BezierPoint(const std::array<float, 12>& segment, float t);
// The ends of the tick of half-length 37.5 across the curve at point p with
// tangent t; nothing for a zero or non-finite tangent.
std::optional<std::array<TVec2, 2>> CurveTickEnds(const TVec2& p, const TVec2& t);

// The catenary arch with apex a through c, drawn to the height of d, and the
// arch points at which the ticks at b and c aim.
struct TArch {
    // The 26 points of the arch line; empty when it has no length or is not finite.
    std::vector<TVec2> line;
    TVec2 aimB, aimC;
};
TArch Arch(const TVec2& a, const TVec2& b, const TVec2& c, const TVec2& d);
// The arch of an "Arch" structure's four landmarks, with its second and third
// landmark, where its ticks stand; nothing when a landmark is missing.
struct TStructureArch {
    TArch arch;
    TVec2 b, c;
};
std::optional<TStructureArch> StructureArch(const TXMLStructure& s, const IXMLPointDataPtr& pd);

// The line of a "GuideLine" structure: from the foot of the perpendicular from its
// first landmark onto the line of the second and third, to the first landmark;
// nothing when a landmark is missing.
std::optional<std::array<TVec2, 2>> GuideLineEnds(const TXMLStructure& s, const IXMLPointDataPtr& pd);
// Where the tick of a "Hatch" structure stands (the "Weight" percentage of the way
// from its first landmark to its second) and the second landmark it aims at;
// nothing when a landmark is missing.
std::optional<std::array<TVec2, 2>> HatchTickPlace(const TXMLStructure& s, const IXMLPointDataPtr& pd);

// The outline of a predefined structure mirrored, turned and scaled so that its
// origin lies on p1 and its reference point on p2.
class TToothPlacement {
public:
    // Nothing when the outline has no reference point, the reference point is
    // the outline's origin, or the placement is not finite.
    static std::optional<TToothPlacement> Make(const IXMLPredefinedStructure& outline, const TVec2& p1,
                                               const TVec2& p2);
    TVec2 Place(double qx, double qy) const;
    // Every outline point placed; empty when one is not finite.
    std::vector<TVec2> Outline(const IXMLPredefinedStructure& outline) const;
    // The outline points from the first up to and including the first later one
    // equal to it (all of them when none is), placed; empty when one is not finite.
    std::vector<TVec2> Contour(const IXMLPredefinedStructure& outline) const;

private:
    TVec2 p1;
    double s = 0, cosU = 1, sinU = 0;
};

// The placed contour a "Tooth" structure fills: empty for a "Shadow" tooth, a
// missing outline or landmark, or a placement that is not finite.
std::vector<TVec2> ToothFillContour(const TXMLStructure& s, const IXMLPointDataPtr& pd,
                                    const std::shared_ptr<IXMLPredefinedStructures>& pss);

// The landmarks that the structures of the drawing name in pd, and the placed
// outlines of its teeth: the points its strokes run through, whatever the
// conditions; a finite point each.
std::vector<TVec2> DrawingPoints(const IXMLDrawing& drawing, const IXMLPointDataPtr& pd,
                                 const std::shared_ptr<IXMLPredefinedStructures>& pss);

// The segments of the point symbol named by style at p. present is false when
// "DrawingStyle" is missing (no symbol); an empty style is the cross.
std::vector<std::array<TVec2, 2>> PointSymbol(bool present, const QString& style, const TVec2& p);

// The surgical cut P1-P2 (before) and P3-P4 (after the move).
struct TCutFill {
    // True when P3 and P4 lie on the same side of the line P1-P2.
    bool sameSide = false;
    // Whether P3 lies to the left of the directed line P1 to P2.
    bool leftP3 = false;
    // Where the cut lines cross (used when they lie on different sides).
    TVec2 crossing;
};
TCutFill CutFill(const TVec2& p1, const TVec2& p2, const TVec2& p3, const TVec2& p4);
// Whether P1, P2, P4, P3 make a quadrilateral: false when the slopes from P1
// to P2, P4 and P3, rounded to 5 decimals, leave no area.
bool IsProperQuadrilateral(const TVec2& p1, const TVec2& p2, const TVec2& p4, const TVec2& p3);

} // namespace structure_geometry
