#pragma once
// Free routines for the text form of numbers, rounding, plane geometry on
// points given as separate coordinates (X before Y, first point first) and the
// catenary arch form. Angles are radians unless a routine says degrees.
// Geometry never throws: degenerate input gives the special values named below
// (slope 1e11 for a vertical line) or an infinity / NaN from a division by zero.

#include <QString>
#include <QtGlobal>

#include <cmath>
#include <limits>

// ---- Number text and rounding ---------------------------------------------

// The number in text with "." as decimal separator whatever the locale: optional
// sign, digits with an optional fraction, optional exponent (1.5E3); blanks
// around it are ignored. Throws EConvertError "'<text>' is not a valid floating
// point value" for empty text, "," separators, any other character, and values
// beyond the double range (values too small for it read as 0).
double StrToFloatDot(const QString& text);
// The general text of the value: 15 significant digits, ".", no trailing zeros,
// no point for whole values; "E" notation below 0.00001 or above 15 integer
// digits (1E-6, 1.5E20). Non-finite values give "NAN", "INF" or "-INF".
QString FloatToStrDot(double value);
// The value rounded to a whole number, halves to even (2.5 -> 2, -2.5 -> -2).
// NaN gives 0; values beyond the 64-bit range saturate at its ends. Inline:
// every coordinate written is rounded, several times a landmark.
inline qint64 RoundEven(double value)
{
    if (std::isnan(value))
        return 0;
    const double r = std::nearbyint(value);
    // 2^63 is exactly representable; anything at or beyond it cannot be converted.
    constexpr double limit = 9223372036854775808.0;
    if (r >= limit)
        return std::numeric_limits<qint64>::max();
    if (r < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(r);
}
// The value rounded to that many decimals (negative: to tens, hundreds ...),
// halves to even. Non-finite values come back unchanged.
double RoundToDecimals(double value, int decimals);
// The value rounded to that many decimals and written with exactly that many
// ("5.0" for 1 and 5; more digits stay when the value has them). Never uses "E";
// non-finite values give "NAN", "INF" or "-INF".
QString FormatFixed(int decimals, double value);
// Radians to degrees.
double RadToDeg(double radians);
// Degrees to radians.
double DegToRad(double degrees);
// True when v lies between a and b, bounds included, a and b in either order; false for NaN.
bool InRange(double v, double a, double b);
// a1*v1 + a2*v2 + a3*v3 + a4*v4 + c.
double LinearCombination4(double a1, double a2, double a3, double a4, double c,
                          double v1, double v2, double v3, double v4);

// ---- Plane geometry ---------------------------------------------------------

// The Euclidean distance of P1 and P2.
double Distance(double x1, double y1, double x2, double y2);
// Distance P1P2, negated when P2 is at least as far from P3 as P1 is.
double SignedDistance(double x1, double y1, double x2, double y2, double x3, double y3);
// The direction of P1 to P2 in [0, 2*pi) from +X toward +Y; -pi/2 for equal points.
double LineAngle(double x1, double y1, double x2, double y2);
// The direction of P1 to P2 with -Y as 0, -X pi/2, +Y pi, +X 3*pi/2; 0 for equal points.
double LineAngleAlt(double x1, double y1, double x2, double y2);
// LineAngle(line 2) - LineAngle(line 1), plus 2*pi when below -pi/4; in [-pi/4, 2*pi).
double AngleBetweenLines(double x1, double y1, double x2, double y2,
                         double x3, double y3, double x4, double y4);
// dy/dx of the line; 0 when y1 = y2 (also for equal points), 1e11 when |dx| < 1e-5.
double LineSlope(double x1, double y1, double x2, double y2);
// The intersection of line P1P2 with line P3P4; for lines of equal slope the
// mean of the four x values, on line 1.
void LineIntersection(double x1, double y1, double x2, double y2,
                      double x3, double y3, double x4, double y4, double& x, double& y);
// The intersection of line A with the line through P parallel to line B;
// infinite or NaN for parallel lines.
void LineIntersectionSlope(double px, double py, double xa1, double ya1, double xa2, double ya2,
                           double xb1, double yb1, double xb2, double yb2, double& x, double& y);
// The point of the line at x = px (py is not used).
void PointOnLineAtX(double px, double py, double x1, double y1, double x2, double y2,
                    double& x, double& y);
// The point of the line at y = py (px is not used); x = 1e11 for a horizontal line.
void PointOnLineAtY(double px, double py, double x1, double y1, double x2, double y2,
                    double& x, double& y);
// The foot of the perpendicular from P onto the line.
void PerpendicularFoot(double px, double py, double x1, double y1, double x2, double y2,
                       double& x, double& y);
// The move that takes P len further from C along the line C-P (nearer for a
// negative len); none when P lies on C.
void GrowthOffset(double cx, double cy, double px, double py, double len, double& dx, double& dy);
// The point len off P1 square to the line P1P2, to its left seen from P1 with y
// upward (right for a negative len); P1 itself when P2 lies on P1.
void InverseProjectionPoint(double x1, double y1, double x2, double y2, double len, double& x, double& y);
// P rotated about C by angleDeg degrees, counter-clockwise with y upward.
void RotatePoint(double x, double y, double cx, double cy, double angleDeg, double& rx, double& ry);
// P rotated about the origin by -angleDeg degrees, then (ox, oy) subtracted.
void RotateThenOffset(double x, double y, double ox, double oy, double angleDeg,
                      double& rx, double& ry);
// P carried by the rigid move that takes line 1 (P1P2) onto line 2 (P3P4):
// turned about P1 by the angle between the lines, then moved by P3 - P1.
void SuperimposePoint(double px, double py, double x1, double y1, double x2, double y2,
                      double x3, double y3, double x4, double y4, double& x, double& y);
// SuperimposePoint's move, worked out once for the many points a frame carries;
// Map gives exactly what SuperimposePoint gives for the same lines.
struct TSuperimposition {
    TSuperimposition(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);
    void Map(double px, double py, double& x, double& y) const;
    double FX1, FY1, FCos, FSin, FMoveX, FMoveY;
};
// The coordinate of P along the line, from P1 toward P2.
double AlongLineCoordinate(double px, double py, double x1, double y1, double x2, double y2);
// The coordinate of P across the line, positive to the left of the direction P1 to P2.
double AcrossLineCoordinate(double px, double py, double x1, double y1, double x2, double y2);
// P rotated by angleDeg degrees (right-handed) about the axis from A1 to A2;
// P unchanged when the axis points are equal or the angle is 0.
void RotatePointAboutAxis3D(double px, double py, double pz,
                            double ax1, double ay1, double az1,
                            double ax2, double ay2, double az2, double angleDeg,
                            double& x, double& y, double& z);

// ---- Catenary arch form: y = a * (e^(b*x) + e^(-b*x) - 2) -------------------

// The coefficients of the arch through |P2| that comes nearest |P1|, a from
// 1.0, 1.1 ... 1000.0 (the smaller a of equal errors). x2 = 0 gives a = 1 and
// an infinite b (NaN when y2 is 0 too); y2 = 0 gives b = 0, a flat arch.
void FitCatenary(double x1, double y1, double x2, double y2, double& a, double& b);
// a * (e^(b*x) + e^(-b*x) - 2).
double CatenaryY(double a, double b, double x);
// The x (on the half named by side, +1 or -1) where the arch reaches |y|;
// infinite or NaN for b = 0.
double CatenaryXAtY(double a, double b, double side, double y);
// The length of half the arch fitted to P1 and P2 with y taken relative to oy,
// summed over five chords from the vertex to |x2|; 0 when x2 is 0. ox is not used.
double CatenaryArcLength(double ox, double oy, double x1, double y1, double x2, double y2);
// The point of the arch y = -(a * (e^(b*x) + e^(-b*x) - 2)) - offsetY, walking
// from x0 toward side, whose straight distance from (x0, y0) is dist (within
// 0.0001, at most 100 tries); (x0, y0) itself when dist is 0.
void CatenaryPointAtDistance(double a, double b, double offsetY, double side, double x0, double y0,
                             double dist, double& x, double& y);

// ---- Person numbers ------------------------------------------------------------

// Whether the person number ddmmyy-nnnn passes the modulus-11 check (digits 1 to 6
// and 8 to 11 weighted 4 3 2 7 6 5 and 4 3 2 1); with acceptZeroSerial a number
// whose digits 8 to 10 are all "0" passes too. False when a position is missing
// or is not a digit.
bool IsValidCPR(const QString& text, bool acceptZeroSerial);
