/*
 * Converts between text and doubles with a point as the decimal separator, rounds, does plane and
 * spatial geometry on loose coordinates, fits a catenary arch and tests a weighted digit sum. Text
 * passes a grammar check before from_chars converts it, and both number writers share one
 * formatter. Most line routines rest on two primitives, a slope that stays finite for vertical
 * lines and a full-circle angle, so a change to their special values reaches intersections, feet,
 * line coordinates and superimposition. The arch routines need a and b from the same fit. No state
 * is kept between calls.
 */
#include "MathLib.h"

#include "KalvoErrors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;
// The slope that stands for a vertical line in every routine below.
constexpr double kVerticalSlope = 1e11;

[[noreturn]] void ThrowNotAFloat(const QString& text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

// Checks the decimal grammar [sign] digits [. digits] [(e|E) [sign] digits]
// and gives the text without a leading "+" (which from_chars refuses) and the
// order of magnitude of the first significant digit (for out-of-range values).
bool ScanDecimal(const std::string& s, std::string& plain, long long& magnitude)
{
    size_t i = 0;
    const size_t n = s.size();
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const size_t start = i;
    size_t intDigits = 0, fracDigits = 0, intSignificant = 0, fracLeadingZeros = 0;
    bool seenNonZero = false;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
        if (s[i] != '0' || seenNonZero) {
            seenNonZero = true;
            ++intSignificant;
        }
        ++intDigits;
        ++i;
    }
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') {
            // Zeros after the point count only while no other digit has appeared on either side of
            // it: "0.0012" counts two, "5.001" none.
            if (!seenNonZero && s[i] == '0')
                ++fracLeadingZeros;
            else
                seenNonZero = true;
            ++fracDigits;
            ++i;
        }
    }
    // One digit on either side of the point is enough, so "5." and ".5" pass while "." and a bare
    // sign fail.
    if (intDigits + fracDigits == 0)
        return false;
    long long exponent = 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) {
            expNegative = s[i] == '-';
            ++i;
        }
        size_t expDigits = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') {
            // Past this bound digits are still consumed but no longer added, which keeps the
            // exponent below 10^10 and the arithmetic from overflowing however long the digit run
            // is.
            if (exponent < 1000000000LL)
                exponent = exponent * 10 + (s[i] - '0');
            ++expDigits;
            ++i;
        }
        if (expDigits == 0)
            return false;
        if (expNegative)
            exponent = -exponent;
    }
    // Anything left over makes the whole text invalid, so "1.5x" and "1 2" are refused here.
    if (i != n)
        return false;
    plain = (negative ? "-" : "") + s.substr(start);
    // The power of ten of the first significant digit: "123.4" gives 3 - 1 = 2, "0.0012" gives -2
    // - 1 = -3 and "12e5" gives 2 - 1 + 5 = 6.
    magnitude = intSignificant > 0 ? static_cast<long long>(intSignificant) - 1 + exponent
                                   : -static_cast<long long>(fracLeadingZeros) - 1 + exponent;
    return true;
}

QString NonFiniteText(double value)
{
    // NaN has to be tested first, because value < 0 is false for it and it would come out as
    // "INF".
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// The general number format with the given number of significant digits:
// fixed notation without trailing zeros unless the value is below 0.00001 or
// has more integer digits than the precision, then "E" notation.
QString GeneralFormat(double value, int precision)
{
    if (!std::isfinite(value))
        return NonFiniteText(value);
    // Negative zero compares equal to 0 as well, so it loses its sign here and no "-0" is written.
    if (value == 0)
        return QStringLiteral("0");
    // Every value written to a document passes here: the text is built on the stack.
    char sci[64];
    // One digit before the point and precision - 1 after it make up the significant digits.
    // Rounding happens here, so a carry (9.99... to 10) is already in the exponent when the
    // notation is chosen below.
    const char* end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, precision - 1).ptr;
    // sci is "[-]d[.ddd]e(+|-)xx": collect the significant digits and the exponent.
    const bool negative = sci[0] == '-';
    const char* ePos = std::find(static_cast<const char*>(sci), end, 'e');
    char digits[64];
    int count = 0;
    for (const char* k = sci + (negative ? 1 : 0); k < ePos; ++k)
        if (*k != '.')
            digits[count++] = *k;
    int exponent = 0;
    // from_chars reads a "-" but not a "+", so only the plus is stepped over: "e+03" gives 3 and
    // "e-07" gives -7.
    std::from_chars(ePos + (ePos[1] == '+' ? 2 : 1), end, exponent);
    // The first digit stays whatever it is. Zeros that belong to the integer part are dropped too
    // and put back further down.
    while (count > 1 && digits[count - 1] == '0')
        --count;

    char out[128];
    int n = 0;
    auto put = [&](char c) { out[n++] = c; };
    auto putDigits = [&](int from, int to) {
        for (int k = from; k < to; ++k)
            put(digits[k]);
    };
    if (negative)
        put('-');
    // The limits are those of the rounded value. With precision 15, 0.00001 has exponent -5 and
    // stays fixed, 0.000001 becomes "1E-6", and 1e15 with exponent 15 becomes "1E15".
    if (exponent < -5 || exponent >= precision) {
        put(digits[0]);
        if (count > 1) {
            put('.');
            putDigits(1, count);
        }
        put('E');
        n = int(std::to_chars(out + n, out + sizeof out, exponent).ptr - out);
    } else if (exponent < 0) {
        put('0');
        put('.');
        // 0.00123 has exponent -3, so two zeros go between the point and the digits 123.
        for (int k = 0; k < -exponent - 1; ++k)
            put('0');
        putDigits(0, count);
    } else {
        const int intLen = exponent + 1;
        // 1200 has left only the digits 12 with intLen 4, so two zeros are restored. 1234.5 has
        // five digits, and the point goes in after the fourth.
        if (count <= intLen) {
            putDigits(0, count);
            for (int k = count; k < intLen; ++k)
                put('0');
        } else {
            putDigits(0, intLen);
            put('.');
            putDigits(intLen, count);
        }
    }
    return QString::fromLatin1(out, n);
}

double ArcCosh(double z)
{
    // The non-negative inverse of cosh, real only for z >= 1. Callers pass |y| / (2a) + 1, which
    // meets that for a positive a; z = 1 gives 0.
    return std::log(z + std::sqrt(z * z - 1));
}

}  // namespace

double StrToFloatDot(const QString& text)
{
    const QString trimmed = text.trimmed();
    std::string s;
    s.reserve(static_cast<size_t>(trimmed.size()));
    for (const QChar c : trimmed) {
        // The narrowing cast below relies on this test: without it U+0131 would be cut to 0x31 and
        // read as the digit 1. The error quotes the text as given, blanks included.
        if (c.unicode() > 127)
            ThrowNotAFloat(text);
        s += static_cast<char>(c.unicode());
    }
    std::string plain;
    long long magnitude = 0;
    // The grammar is checked before the conversion because from_chars itself accepts words such as
    // "inf" and "nan".
    if (!ScanDecimal(s, plain, magnitude))
        ThrowNotAFloat(text);
    double value = 0;
    const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), value,
                                     std::chars_format::general);
    // from_chars reports too large and too small with the same code and leaves value untouched, so
    // the magnitude decides: "1e400" has 400 and throws, "1e-400" has -400 and becomes a zero that
    // keeps its sign.
    if (res.ec == std::errc::result_out_of_range) {
        if (magnitude > 0)
            ThrowNotAFloat(text);
        // Too small for a double: the nearest value is zero.
        return plain[0] == '-' ? -0.0 : 0.0;
    }
    if (res.ec != std::errc() || res.ptr != plain.data() + plain.size())
        ThrowNotAFloat(text);
    return value;
}

QString FloatToStrDot(double value)
{
    // Fifteen significant digits hide binary rounding noise: the sum 0.1 + 0.2 is written "0.3".
    return GeneralFormat(value, 15);
}

double RoundToDecimals(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    // Scaling by an exact power of ten; for negative decimals the value is divided
    // by the power instead of multiplied by an inexact 0.1, 0.01 ..., so that
    // rounding to tens gives exactly 120 and not 119.99999.
    if (decimals > 308)
        return value;
    // Beyond 308 pow would give infinity. Here the rounding unit is at least 10^309, and a finite
    // double is less than half of that, so the result is zero.
    if (decimals < -308)
        return 0.0;
    const double f = std::pow(10.0, std::abs(decimals));
    if (decimals >= 0) {
        const double scaled = value * f;
        // If scaling overflows, the requested decimals lie far below the last digit a double
        // holds, so the value already is its own rounding.
        if (!std::isfinite(scaled))
            return value;
        // nearbyint follows the current rounding mode, by default halves to even: 0.125 to two
        // decimals scales to 12.5, rounds to 12 and gives 0.12. In the branch below, 125 to tens
        // goes 12.5, 12, 120.
        return std::nearbyint(scaled) / f;
    }
    return std::nearbyint(value / f) * f;
}

QString FormatFixed(int decimals, double value)
{
    const double r = RoundToDecimals(value, decimals);
    if (!std::isfinite(r))
        return NonFiniteText(r);
    // Fourteen digits, one fewer than FloatToStrDot writes, so noise from the division in
    // RoundToDecimals does not show in the fifteenth.
    QString s = GeneralFormat(r, 14);
    if (s.contains(QLatin1Char('E'))) {
        // Very small or very large values: still fixed notation, never "1E-6.00".
        // 309 integer digits at most, plus sign, point and the decimals.
        char buf[1024];
        // The cap keeps the text inside buf: 309 integer digits, 330 decimals, sign and point make
        // 641. Decimals asked for beyond 330 are added as zeros below.
        const int precision = decimals > 0 ? std::min(decimals, 330) : 0;
        const auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, precision);
        s = QString::fromLatin1(buf, static_cast<qsizetype>(res.ptr - buf));
    }
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const qsizetype have = s.size() - dot - 1;
        // Missing zeros are added but no digit is cut: 2.5 with three decimals becomes "2.500".
        // Zero or negative decimals add nothing.
        if (have < decimals)
            s += QString(decimals - have, QLatin1Char('0'));
    } else if (decimals > 0) {
        s += QLatin1Char('.') + QString(decimals, QLatin1Char('0'));
    }
    return s;
}

double RadToDeg(double radians)
{
    return radians * 57.29577951308232;
}

double DegToRad(double degrees)
{
    return degrees * 0.017453292519943295;
}

bool InRange(double v, double a, double b)
{
    return a <= b ? (v >= a && v <= b) : (v >= b && v <= a);
}

double LinearCombination4(double a1, double a2, double a3, double a4, double c,
                          double v1, double v2, double v3, double v4)
{
    return a1 * v1 + a2 * v2 + a3 * v3 + a4 * v4 + c;
}

double Distance(double x1, double y1, double x2, double y2)
{
    return std::hypot(x2 - x1, y2 - y1);
}

double SignedDistance(double x1, double y1, double x2, double y2, double x3, double y3)
{
    const double d = Distance(x1, y1, x2, y2);
    // With P1 (0,0) and P2 (3,0), P3 at (10,0) is nearer to P2 and gives 3, while P3 at (-10,0)
    // gives -3. A tie counts as negative.
    return Distance(x2, y2, x3, y3) >= Distance(x1, y1, x3, y3) ? -d : d;
}

double LineAngle(double x1, double y1, double x2, double y2)
{
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    double a;
    // atan covers only the half circle with dx > 0, and dy / dx has no use for dx = 0, so vertical
    // directions are set by hand and the quadrants corrected afterwards.
    if (dx != 0)
        a = std::atan(dy / dx);
    else
        a = dy > 0 ? kPi / 2 : -kPi / 2;
    // Must come before the dy test, so that only one correction applies: toward (-1,-1) atan gives
    // pi/4, and adding pi gives the right 5*pi/4.
    if (dx < 0)
        return a + kPi;
    // Only dx >= 0 gets here, and straight down becomes -pi/2 + 2*pi = 3*pi/2. Equal points have
    // dy = 0, miss both corrections and keep -pi/2.
    if (dy < 0)
        return a + 2 * kPi;
    return a;
}

double LineAngleAlt(double x1, double y1, double x2, double y2)
{
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    double e;
    if (dx != 0)
        e = -std::atan(dy / dx);
    else
        e = dy > 0 ? kPi / 2 : -kPi / 2;
    // Straight up in y gives pi/2 + pi/2 = pi, and toward +X e is 0 and the result 3*pi/2. Equal
    // points take the -pi/2 above and end at 0.
    return dx > 0 ? e + 3 * kPi / 2 : e + kPi / 2;
}

double AngleBetweenLines(double x1, double y1, double x2, double y2,
                         double x3, double y3, double x4, double y4)
{
    const double d = LineAngle(x3, y3, x4, y4) - LineAngle(x1, y1, x2, y2);
    // Undoes the jump where LineAngle wraps: from 350 to 10 degrees the difference is -340 and
    // becomes 20. Small backward turns stay negative, so -30 degrees remains -30 but -90 becomes
    // 270.
    return d < -0.7853981633974483 ? d + 2 * kPi : d;
}

double LineSlope(double x1, double y1, double x2, double y2)
{
    // Tested before the vertical case, so two equal points count as horizontal and not as
    // vertical.
    if (y1 == y2)
        return 0;
    if (std::abs(x2 - x1) < 1e-5)
        return kVerticalSlope;
    return (y2 - y1) / (x2 - x1);
}

void LineIntersection(double x1, double y1, double x2, double y2,
                      double x3, double y3, double x4, double y4, double& x, double& y)
{
    const double m1 = LineSlope(x1, y1, x2, y2);
    const double m2 = LineSlope(x3, y3, x4, y4);
    double xi;
    // Setting y1 + m1 * (x - x1) equal to y3 + m2 * (x - x3) and solving for x gives the formula.
    // The lines (0,0)-(2,2) and (0,2)-(2,0) have slopes 1 and -1, so x = 2 / 2 = 1 and y = 1. Two
    // vertical lines share the slope 1e11 and take the other branch.
    if (m1 != m2)
        xi = (m1 * x1 - m2 * x3 + y3 - y1) / (m1 - m2);
    else
        xi = (x1 + x2 + x3 + x4) / 4;
    x = xi;
    y = y1 + m1 * (xi - x1);
}

void LineIntersectionSlope(double px, double py, double xa1, double ya1, double xa2, double ya2,
                           double xb1, double yb1, double xb2, double yb2, double& x, double& y)
{
    const double ma = LineSlope(xa1, ya1, xa2, ya2);
    const double mb = LineSlope(xb1, yb1, xb2, yb2);
    // The same equation as in LineIntersection, with P as the known point of the second line; line
    // B lends only its slope. Equal slopes are not treated apart, so the division then has a zero
    // divisor.
    const double xi = (ma * xa1 - mb * px + py - ya1) / (ma - mb);
    x = xi;
    y = ya1 + ma * (xi - xa1);
}

void PointOnLineAtX(double px, double /*py*/, double x1, double y1, double x2, double y2,
                    double& x, double& y)
{
    const double m = LineSlope(x1, y1, x2, y2);
    x = px;
    y = y1 + (px - x1) * m;
}

void PointOnLineAtY(double /*px*/, double py, double x1, double y1, double x2, double y2,
                    double& x, double& y)
{
    const double m = LineSlope(x1, y1, x2, y2);
    // The test avoids dividing by a zero slope. On a vertical line the quotient is divided by 1e11
    // and all but vanishes, so x stays practically at x1.
    x = m != 0 ? x1 + (py - y1) / m : kVerticalSlope;
    y = py;
}

void GrowthOffset(double cx, double cy, double px, double py, double len, double& dx, double& dy)
{
    const double ux = px - cx, uy = py - cy, d = std::hypot(ux, uy);
    // The result is a displacement to add to a point, not a point: C (0,0), P (3,4) and len 10
    // give (6,8). With d = 0 there is no direction, and the test avoids 0 / 0.
    dx = d == 0 ? 0 : len * ux / d;
    dy = d == 0 ? 0 : len * uy / d;
}

void InverseProjectionPoint(double x1, double y1, double x2, double y2, double len, double& x, double& y)
{
    const double dx = x2 - x1, dy = y2 - y1, d = std::hypot(dx, dy);
    // (-dy, dx) / d is the line's unit direction turned a quarter counter-clockwise: P1 (0,0), P2
    // (1,0) and len 2 give (0,2).
    x = d == 0 ? x1 : x1 - len * dy / d;
    y = d == 0 ? y1 : y1 + len * dx / d;
}

void PerpendicularFoot(double px, double py, double x1, double y1, double x2, double y2,
                       double& x, double& y)
{
    const double m = LineSlope(x1, y1, x2, y2);
    // On a horizontal line the foot lies at px itself. Equal line points also have slope 0, and
    // the result is then (px, y1).
    if (m == 0) {
        PointOnLineAtX(px, py, x1, y1, x2, y2, x, y);
        return;
    }
    // Intersects the line with the one of slope -1/m through P, multiplied out so that m is not a
    // divisor. For P (0,2) and the line (0,0)-(1,1) this is (2 + 0 + 0) / 2 = 1, so the foot is
    // (1,1).
    const double xi = (m * (py - y1) + px + x1 * m * m) / (m * m + 1);
    x = xi;
    y = y1 + m * (xi - x1);
}

void RotatePoint(double x, double y, double cx, double cy, double angleDeg, double& rx, double& ry)
{
    const double a = DegToRad(angleDeg);
    const double c = std::cos(a);
    const double s = std::sin(a);
    const double dx = x - cx;
    const double dy = y - cy;
    rx = cx + c * dx - s * dy;
    ry = cy + s * dx + c * dy;
}

void RotateThenOffset(double x, double y, double ox, double oy, double angleDeg,
                      double& rx, double& ry)
{
    double tx, ty;
    // The offset comes off after the turn, so ox and oy are measured along the turned axes: (0,5)
    // with 90 degrees turns to (5,0), and the offset (2,0) leaves (3,0).
    RotatePoint(x, y, 0, 0, -angleDeg, tx, ty);
    rx = tx - ox;
    ry = ty - oy;
}

// Keeps the pivot P1, the move P3 - P1 and the sine and cosine of the turn, so Map needs no
// trigonometry for each point. Nothing is scaled: P2 lands on P4 only when both lines have the
// same length, otherwise just on the same ray from P3.
TSuperimposition::TSuperimposition(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                   double y4)
    : FX1(x1), FY1(y1), FMoveX(x3 - x1), FMoveY(y3 - y1)
{
    // Through degrees and back, as RotatePoint turns, so that every bit agrees with it.
    const double a = DegToRad(RadToDeg(AngleBetweenLines(x1, y1, x2, y2, x3, y3, x4, y4)));
    FCos = std::cos(a);
    FSin = std::sin(a);
}

void TSuperimposition::Map(double px, double py, double& x, double& y) const
{
    // RotatePoint about P1, then the move.
    const double dx = px - FX1;
    const double dy = py - FY1;
    // P1 itself has dx = dy = 0, stays put in the turn and so lands on P3.
    const double rx = FX1 + FCos * dx - FSin * dy;
    const double ry = FY1 + FSin * dx + FCos * dy;
    x = rx + FMoveX;
    y = ry + FMoveY;
}

void SuperimposePoint(double px, double py, double x1, double y1, double x2, double y2,
                      double x3, double y3, double x4, double y4, double& x, double& y)
{
    TSuperimposition(x1, y1, x2, y2, x3, y3, x4, y4).Map(px, py, x, y);
}

double AlongLineCoordinate(double px, double py, double x1, double y1, double x2, double y2)
{
    double rx, ry;
    // Turning the plane about P1 by minus the line's angle lays the line along +X, so the x offset
    // from P1 is the distance along it. For the line (0,0)-(0,1), P (2,3) turns to (3,-2) and
    // gives 3.
    RotatePoint(px, py, x1, y1, -RadToDeg(LineAngle(x1, y1, x2, y2)), rx, ry);
    return rx - x1;
}

double AcrossLineCoordinate(double px, double py, double x1, double y1, double x2, double y2)
{
    double rx, ry;
    // The same turn as in AlongLineCoordinate, but the y offset is taken. P (2,3) lies to the
    // right of the line (0,0)-(0,1) and gives -2.
    RotatePoint(px, py, x1, y1, -RadToDeg(LineAngle(x1, y1, x2, y2)), rx, ry);
    return ry - y1;
}

void RotatePointAboutAxis3D(double px, double py, double pz,
                            double ax1, double ay1, double az1,
                            double ax2, double ay2, double az2, double angleDeg,
                            double& x, double& y, double& z)
{
    const double vx = ax2 - ax1, vy = ay2 - ay1, vz = az2 - az1;
    const double len = std::sqrt(vx * vx + vy * vy + vz * vz);
    // A zero length would make the unit axis below divide by zero; a zero angle skips the work and
    // returns P bit for bit.
    if (len == 0 || angleDeg == 0) {
        x = px;
        y = py;
        z = pz;
        return;
    }
    const double ux = vx / len, uy = vy / len, uz = vz / len;
    const double a = DegToRad(angleDeg);
    const double c = std::cos(a), s = std::sin(a), t = 1 - c;
    const double dx = px - ax1, dy = py - ay1, dz = pz - az1;
    // The rotation matrix for a unit axis, applied to P relative to A1. With the axis along +Z and
    // 90 degrees it reduces to x = -dy, y = dx, so (1,0,0) goes to (0,1,0). Swapping A1 and A2
    // reverses the turn.
    x = ax1 + (ux * ux + (1 - ux * ux) * c) * dx + (ux * uy * t - uz * s) * dy
        + (ux * uz * t + uy * s) * dz;
    y = ay1 + (ux * uy * t + uz * s) * dx + (uy * uy + (1 - uy * uy) * c) * dy
        + (uy * uz * t - ux * s) * dz;
    z = az1 + (ux * uz * t - uy * s) * dx + (uy * uz * t + ux * s) * dy
        + (uz * uz + (1 - uz * uz) * c) * dz;
}

void FitCatenary(double x1, double y1, double x2, double y2, double& a, double& b)
{
    const double ay1 = std::abs(y1);
    const double ay2 = std::abs(y2);
    const double ax2 = std::abs(x2);
    constexpr int kFirst = 10, kLast = 10000, kBlock = 100;
    // Solves a * (e^m + e^-m - 2) = |y2| for m = b * |x2|, that is cosh(m) = |y2| / (2a) + 1. Each
    // candidate arch thus passes through the second point, and only the miss at x1 remains to be
    // compared.
    auto bOf = [&](double aa) { return ArcCosh(ay2 / (2 * aa) + 1) / ax2; };
    // The height at x1 of the arch of candidate i (a = i * 0.1) through the second point.
    auto height = [&](int i) {
        const double aa = i * 0.1;
        const double m = bOf(aa) * x1;
        return aa * (std::exp(m) + std::exp(-m) - 2);
    };
    // When no candidate beats the bound (x2 = 0 makes every error infinite or
    // NaN) the first candidate stands, so the results are always set.
    double bestA = 1.0;
    double bestError = 1e17;
    auto consider = [&](int from, int to) {
        for (int i = from; i <= to; ++i) {
            const double error = std::abs(height(i) - ay1);
            // The strict comparison keeps the first of equal errors, which is the smaller a only
            // as long as candidates are visited in ascending order. A NaN error compares false and
            // is passed over.
            if (error < bestError) {
                bestError = error;
                bestA = i * 0.1;
            }
        }
    };

    // The height falls or rises steadily with a (the arch through the second
    // point flattens as a grows), so the error of a run of candidates is at
    // least the distance from |y1| to the heights at the run's two ends. Only
    // the runs that could hold an error as small as the best end are searched;
    // the margin, far above rounding, keeps the result that of the full search.
    constexpr int kEnds = (kLast - kFirst) / kBlock + 2;
    int ends[kEnds];
    double heights[kEnds];
    bool usable = ax2 > 0 && std::isfinite(ax2) && std::isfinite(ay2) && std::isfinite(ay1) && std::isfinite(x1);
    double bound = std::numeric_limits<double>::infinity();
    double scale = ay1 + 2 * kLast * 0.1;
    double steepest = 0;
    for (int j = 0; j < kEnds && usable; ++j) {
        ends[j] = j == kEnds - 1 ? kLast : kFirst + j * kBlock;
        heights[j] = height(ends[j]);
        usable = std::isfinite(heights[j]);
        // The run ends are candidates themselves, so the best error of the full search cannot
        // exceed this bound.
        bound = std::min(bound, std::abs(heights[j] - ay1));
        // The height subtracts 2a from terms of at least that size, so its rounding error follows
        // 2a, up to 2000, even where the height is small. That is why this amount is added to the
        // scale.
        scale = std::max(scale, std::abs(heights[j]) + 2 * kLast * 0.1);
        steepest = std::max(steepest, std::abs(bOf(ends[j] * 0.1) * x1));
    }
    // A zero or non-finite input, or a height that overflows, rules out comparing run ends, so
    // every candidate is tried.
    if (!usable) {
        consider(kFirst, kLast);
    } else {
        const double margin = 1e-9 * scale * (1 + steepest);
        for (int j = 0; j + 1 < kEnds; ++j) {
            const double lo = std::min(heights[j], heights[j + 1]);
            const double hi = std::max(heights[j], heights[j + 1]);
            // Zero when |y1| lies between the heights at the two ends, otherwise the gap to the
            // nearer one: heights 30 to 40 and |y1| = 55 give 15, and the run is skipped if some
            // end already misses by only 3.
            const double nearest = ay1 < lo ? lo - ay1 : ay1 > hi ? ay1 - hi : 0;
            if (nearest - 2 * margin > bound)
                continue;
            // A run stops one short of the next run's start so that no candidate is tried twice;
            // only the last run includes its end.
            consider(ends[j], j + 2 == kEnds ? kLast : ends[j + 1] - 1);
        }
    }
    a = bestA;
    // b is derived from the chosen a by the same formula as in the search, so the two belong
    // together and must not be mixed with those of another fit.
    b = bOf(bestA);
}

double CatenaryY(double a, double b, double x)
{
    return a * (std::exp(b * x) + std::exp(-b * x) - 2);
}

double CatenaryXAtY(double a, double b, double side, double y)
{
    // The inverse of CatenaryY on one half of the arch. The absolute value lets y be given on
    // either side of the vertex level.
    return side * ArcCosh(std::abs(y) / (2 * a) + 1) / b;
}

double CatenaryArcLength(double /*ox*/, double oy, double x1, double y1, double x2, double y2)
{
    double a, b;
    FitCatenary(x1, y1 - oy, x2, y2 - oy, a, b);
    const double w = std::abs(x2);
    // FitCatenary gives an infinite or NaN b for x2 = 0, which would turn the sum into NaN.
    if (w == 0)
        return 0;
    double length = 0;
    double px = 0, py = 0;
    // Starts at the vertex (0,0) and steps a fifth of the width at a time, so w = 10 samples x =
    // 2, 4, 6, 8 and 10. Chords cut the curve's corners, so the sum does not exceed the true
    // length.
    for (int i = 1; i <= 5; ++i) {
        const double cx = w * i / 5;
        const double cy = CatenaryY(a, b, cx);
        length += Distance(px, py, cx, cy);
        px = cx;
        py = cy;
    }
    return length;
}

void CatenaryPointAtDistance(double a, double b, double offsetY, double side, double x0, double y0,
                             double dist, double& x, double& y)
{
    if (dist == 0) {
        x = x0;
        y = y0;
        return;
    }
    // The step carries the sign of side, so the halving search below works toward either half. The
    // first try lies dist away in x alone, hence at least dist away in all, and the point sought
    // lies between it and x0.
    double step = dist * side;
    double xt = x0 + dist * side;
    double yt = y0;
    for (int tries = 0; tries < 100; ++tries) {
        yt = -CatenaryY(a, b, xt) - offsetY;
        const double d = Distance(x0, y0, xt, yt);
        if (std::abs(dist - d) <= 0.0001) {
            x = xt;
            y = yt;
            return;
        }
        step /= 2;
        // Too far steps back toward x0, too near steps on: from x0 = 0 with dist 8 the tries are
        // 8, then 4, then 2 or 6.
        xt = d > dist ? xt - step : xt + step;
    }
    x = xt;
    y = yt;
}

bool IsValidCPR(const QString& text, bool acceptZeroSerial)
{
    // Index 6, the separator, is left out and takes no part in the sum.
    static constexpr int kPositions[10] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10};
    static constexpr int kWeights[10] = {4, 3, 2, 7, 6, 5, 4, 3, 2, 1};
    int sum = 0;
    for (int i = 0; i < 10; ++i) {
        const int pos = kPositions[i];
        if (pos >= text.size())
            return false;
        const char16_t c = text[pos].unicode();
        // Only the ASCII digits pass, so c - u'0' below lies between 0 and 9.
        if (c < u'0' || c > u'9')
            return false;
        sum += kWeights[i] * (c - u'0');
    }
    if (sum % 11 == 0)
        return true;
    // The loop has already shown that indexes up to 10 exist, so these reads are in bounds. The
    // last digit may be anything here.
    return acceptZeroSerial && text[7] == u'0' && text[8] == u'0' && text[9] == u'0';
}
