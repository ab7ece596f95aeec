// Structures drawn in a real GL context (Mesa under a virtual X server): the
// fixture drawing against its golden image, the edge cases of each kind by
// their vertices (GL feedback) or pixels, and the guards against bad input.

#include "DrawingFixtures.h"
#include "GLDrawFixture.h"
#include "GLFont.h"
#include "KalvoErrors.h"
#include "MathLib.h"
#include "Point.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using TPrimitives = std::vector<TGLTarget::TPrimitive>;
using TVertex = std::array<double, 3>;

// Tolerance for x and y in world units. Depths are compared to 1e-6 instead, since 0.00002 has to
// be told from 0.
constexpr double kNear = 0.01;

// Gives the text for failure messages: one line for each primitive, with its vertices as x,y@z.
// Six decimals are enough to show a depth of 0.00002.
std::string Describe(const TPrimitives& prims)
{
    std::string out;
    for (const auto& p : prims) {
        out += "PLGB"[p.kind];
        for (const TVertex& v : p.vertices)
            out += " " + std::to_string(v[0]) + "," + std::to_string(v[1]) + "@" + std::to_string(v[2]);
        out += "\n";
    }
    return out;
}

// Keeps the drawing order, which ExpectCurve and the checks by index rely on.
TPrimitives OfKind(const TPrimitives& prims, TGLTarget::TPrimitive::Kind kind)
{
    TPrimitives out;
    for (const auto& p : prims)
        if (p.kind == kind)
            out.push_back(p);
    return out;
}

void ExpectVertex(const TVertex& v, double x, double y, double z)
{
    EXPECT_NEAR(v[0], x, kNear);
    EXPECT_NEAR(v[1], y, kNear);
    EXPECT_NEAR(v[2], z, 1e-6);
}

// The lines of a segment from (x1, y1) to (x2, y2) at depth z, in either direction.
bool IsSegment(const TGLTarget::TPrimitive& p, double x1, double y1, double x2, double y2, double z = 0)
{
    // The kind is tested first because the code below reads two vertices, which other kinds need
    // not have.
    if (p.kind != TGLTarget::TPrimitive::Line)
        return false;
    auto at = [&](const TVertex& v, double x, double y) {
        return std::abs(v[0] - x) < kNear && std::abs(v[1] - y) < kNear && std::abs(v[2] - z) < 1e-6;
    };
    return (at(p.vertices[0], x1, y1) && at(p.vertices[1], x2, y2)) ||
           (at(p.vertices[0], x2, y2) && at(p.vertices[1], x1, y1));
}

// One cubic Bezier segment: entries 0 and 3 are its ends on the curve, 1 and 2 the control points
// between them.
struct TControl {
    double x[4], y[4];
};

// The 50 lines per segment that the evaluator gives for each Bezier segment.
void ExpectCurve(const TPrimitives& prims, const std::vector<TControl>& segments)
{
    const TPrimitives lines = OfKind(prims, TGLTarget::TPrimitive::Line);
    // Stops here on a wrong count, since the loops below index lines by segment and piece.
    ASSERT_EQ(lines.size(), 50 * segments.size()) << Describe(prims);
    for (size_t s = 0; s < segments.size(); ++s)
        for (int k = 0; k < 50; ++k)
            for (int e = 0; e < 2; ++e) {
                // e picks the start or the end of piece k, so both ends of each line are checked:
                // k = 0, e = 0 is t = 0, and k = 49, e = 1 is t = 1.
                const double t = double(k + e) / 50, u = 1 - t;
                const TControl& c = segments[s];
                const double bx = u * u * u * c.x[0] + 3 * u * u * t * c.x[1] + 3 * u * t * t * c.x[2] + t * t * t * c.x[3];
                const double by = u * u * u * c.y[0] + 3 * u * u * t * c.y[1] + 3 * u * t * t * c.y[2] + t * t * t * c.y[3];
                const TVertex& v = lines[s * 50 + size_t(k)].vertices[size_t(e)];
                EXPECT_NEAR(v[0], bx, 0.05) << "segment " << s << " piece " << k;
                EXPECT_NEAR(v[1], by, 0.05) << "segment " << s << " piece " << k;
                // Curves lie at depth 0, unlike the straight lines of a structure, which the tests
                // below expect at 0.00002.
                EXPECT_NEAR(v[2], 0, 1e-6);
            }
}

// The area of the triangles (and polygons) among prims.
double FilledArea(const TPrimitives& prims)
{
    // Shoelace formula for each polygon. The absolute value is taken polygon by polygon, so pieces
    // wound in opposite directions add up instead of cancelling; pieces that overlap count twice
    // and raise the sum.
    double area = 0;
    for (const auto& p : OfKind(prims, TGLTarget::TPrimitive::Polygon)) {
        double a = 0;
        for (size_t i = 0; i < p.vertices.size(); ++i) {
            const TVertex& v = p.vertices[i];
            // The remainder leads from the last vertex back to the first.
            const TVertex& w = p.vertices[(i + 1) % p.vertices.size()];
            a += v[0] * w[1] - w[0] * v[1];
        }
        area += std::abs(a) / 2;
    }
    return area;
}

// Draw and Render take the same arguments and make the same drawing, one as primitives and the
// other as pixels. gtest builds the fixture anew for each test, so a test may add landmarks or
// replace the outlines.
class StructureGL : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so no test draws without a
    // context.
    void SetUp() override { ASSERT_TRUE(target.Ok()); }

    // The primitives that drawing one structure (outline, or fill) gives.
    TPrimitives Draw(const QString& xml, const QStringList& words, bool fill = false, quint32 fontBase = 0)
    {
        // The document lives only for this call; what is returned must not point into it.
        TDrawingDoc d(xml);
        fixture.Prepare(*d.drawing, true);
        // In feedback mode GL returns the primitives and writes no pixels, so Draw leaves the
        // target's image as it was.
        return target.Feedback([&] {
            if (fill)
                d.drawing->GLDrawFill(fixture.set, words);
            else
                d.drawing->GLDraw(fixture.set, words, fontBase);
        });
    }
    QImage Render(const QString& xml, const QStringList& words, bool fill = false, quint32 fontBase = 0)
    {
        TDrawingDoc d(xml);
        fixture.Prepare(*d.drawing, true);
        // The target keeps what was drawn before, so it has to be cleared for the image to show
        // this structure alone.
        target.Clear();
        if (fill)
            d.drawing->GLDrawFill(fixture.set, words);
        else
            d.drawing->GLDraw(fixture.set, words, fontBase);
        return target.Image();
    }
    // Takes the expected positions from the landmarks themselves. The id must exist in the set, as
    // the result is used without a check.
    double X(const char* id) const { return fixture.set->GetPoint(id)->GetX(); }
    double Y(const char* id) const { return fixture.set->GetPoint(id)->GetY(); }

    TDrawingFixture fixture;
    TGLTarget target{200, 160};
};

} // namespace

TEST_F(StructureGL, EveryKindMatchesTheGolden)
{
    TDrawingDoc d(TDrawingDoc::File, "EveryKind.xml");
    fixture.Prepare(*d.drawing, true);
    const QStringList words = TDrawingFixture::Words();
    // The fills go first, so that the outlines and ids are drawn over them.
    d.drawing->GLDrawFill(fixture.set, words);
    d.drawing->GLDraw(fixture.set, words, target.FontLists() + 32);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const QImage image = target.Image();
    EXPECT_LE(CompareWithGolden(image, "Screen.png", 40), 60);
}

TEST_F(StructureGL, EdgeCasesOfTheKinds)
{
    using P = TGLTarget::TPrimitive;
    // Each check receives the primitives and the image of the same structure and reads whichever
    // shows its case.
    struct Row {
        const char* name;
        const char* xml;
        QStringList words;
        bool fill;
        std::function<void(const TPrimitives&, const QImage&)> check;
    };
    // The depth expected of lines drawn through landmarks and of tooth outlines. Curves, crosses
    // and hatch ticks are expected at 0, the default of IsSegment.
    const double z = 0.00002;
    // Plain copies, so that the lambdas capturing by value can use them.
    const double e1x = X("e1"), e1y = Y("e1"), e2x = X("e2"), e2y = Y("e2"), e3x = X("e3"), e3y = Y("e3");
    // The closed-form curve through e1, e2, e3 with the given arm factors.
    auto threePoint = [=](double post0, double pre1, double t0x, double t0y) {
        // t1 is the arm at e2, a sixth of the way from e1 to e3 and used on both sides of e2. t2
        // is the arm at e3, a third of the last chord.
        const double t1x = (e3x - e1x) / 6, t1y = (e3y - e1y) / 6;
        const double t2x = (e3x - e2x) / 3, t2y = (e3y - e2y) / 3;
        // post0 scales the arm leaving e1 along t0, and pre1 the arm arriving at e2. With pre1 = 0
        // the third control point of the first segment is e2 itself.
        return std::vector<TControl>{
            {{e1x, e1x + post0 * t0x, e2x - pre1 * t1x, e2x}, {e1y, e1y + post0 * t0y, e2y - pre1 * t1y, e2y}},
            {{e2x, e2x + t1x, e3x - t2x, e3x}, {e2y, e2y + t1y, e3y - t2y, e3y}}};
    };
    const Row rows[] = {
        {"coinciding reference line draws nothing, not even its ids",
         "<ReferenceLine><Point>k1</Point><Point>k2</Point></ReferenceLine>", {"Ids"}, false,
         [](const TPrimitives& p, const QImage&) { EXPECT_TRUE(p.empty()) << Describe(p); }},
        {"line over 1, 2 (missing), 3, 4 draws 3-4 with ids at 1, 3, 4",
         "<Line><Point>la</Point><Point>lb</Point><Point>lc</Point><Point>ld</Point></Line>", {"Ids"}, false,
         [&](const TPrimitives& p, const QImage&) {
             // A segment needs both its ends, so the missing lb costs la-lb and lb-lc, and no line
             // bridges the gap from la to lc.
             const TPrimitives lines = OfKind(p, P::Line);
             ASSERT_EQ(lines.size(), 1u) << Describe(p);
             EXPECT_TRUE(IsSegment(lines[0], X("lc"), Y("lc"), X("ld"), Y("ld"), z)) << Describe(p);
             // Each id is one image from the landmark on, and no bitmap.
             EXPECT_TRUE(OfKind(p, P::Bitmap).empty()) << Describe(p);
             const TPrimitives labels = OfKind(p, P::Image);
             ASSERT_EQ(labels.size(), 3u) << Describe(p);
             for (int i = 0; i < 3; ++i) {
                 // The ids come in landmark order with lb skipped, so la keeps its id although no
                 // line reaches it.
                 const char* id = i == 0 ? "la" : i == 1 ? "lc" : "ld";
                 EXPECT_NEAR(labels[size_t(i)].vertices[0][0], X(id), kNear) << id;
                 EXPECT_NEAR(labels[size_t(i)].vertices[0][1], Y(id), kNear) << id;
             }
         }},
        {"three-point curve is the closed-form cubic",
         "<Curve><Point>e1</Point><Point>e2</Point><Point>e3</Point></Curve>", {"Curves"}, false,
         [=](const TPrimitives& p, const QImage&) {
             // Both factors are 1, and the arm at e1 is a third of the way to e2.
             ExpectCurve(p, threePoint(1, 1, (e2x - e1x) / 3, (e2y - e1y) / 3));
         }},
        {"curve without Curves is a line",
         "<Curve><Point>e1</Point><Point>e2</Point><Point>e3</Point></Curve>", {}, false,
         [=](const TPrimitives& p, const QImage&) {
             ASSERT_EQ(p.size(), 2u) << Describe(p);
             EXPECT_TRUE(IsSegment(p[0], e1x, e1y, e2x, e2y, z));
             EXPECT_TRUE(IsSegment(p[1], e2x, e2y, e3x, e3y, z));
         }},
        {"a Prescale of another form than S puts the incoming control point on the landmark",
         "<Curve><Point>e1</Point><Point Prescale=\"X:100:50\">e2</Point><Point>e3</Point></Curve>", {"Curves"},
         false,
         [=](const TPrimitives& p, const QImage&) {
             ExpectCurve(p, threePoint(1, 0, (e2x - e1x) / 3, (e2y - e1y) / 3));
         }},
        {"Postscale S:100:50 on a long tangent gives an arm of half the distance",
         "<Curve><Point Angle=\"P:0:f1:f2\" Postscale=\"S:100:50\">e1</Point><Point>e2</Point><Point>e3</Point></Curve>",
         {"Curves"}, false,
         [=](const TPrimitives& p, const QImage&) {
             // The tangent (f2 - f1) / 3 = (1000, 0) is longer than half of |e1 e2|.
             const double half = Distance(e1x, e1y, e2x, e2y) / 2;
             // The factor times the tangent's 1000 is the arm's length: if e1 and e2 were 600
             // apart, half would be 300, the factor 0.3 and the control point 300 to the right of
             // e1.
             ExpectCurve(p, threePoint(half / 1000, 1, 1000, 0));
         }},
        {"arch whose fourth landmark is at the apex height draws both ticks only",
         "<Arch><Point>a</Point><Point>b</Point><Point>c</Point><Point>dh</Point></Arch>", {}, false,
         [&](const TPrimitives& p, const QImage&) {
             // Two lines in all, so no piece of the arch itself is drawn.
             ASSERT_EQ(p.size(), 2u) << Describe(p);
             for (int i = 0; i < 2; ++i) {
                 const char* id = i == 0 ? "b" : "c";
                 // Middle and length are checked but not the direction. The tick is 150 long as a
                 // whole, while crosses and hatches reach 150 to either side.
                 const TVertex& u = p[size_t(i)].vertices[0];
                 const TVertex& v = p[size_t(i)].vertices[1];
                 EXPECT_NEAR((u[0] + v[0]) / 2, X(id), kNear) << id;
                 EXPECT_NEAR((u[1] + v[1]) / 2, Y(id), kNear) << id;
                 EXPECT_NEAR(Distance(u[0], u[1], v[0], v[1]), 150, kNear) << id;
             }
         }},
        {"tooth outline runs through every outline point",
         "<Tooth Style=\"Incisor\"><Point>t1</Point><Point>t2</Point></Tooth>", {}, false,
         [&](const TPrimitives& p, const QImage&) {
             // The outline goes on beyond the contour that is filled: its last line ends at
             // outline point (40, 40), which is not among the seven corners of the fill case
             // below.
             ASSERT_EQ(p.size(), 8u) << Describe(p);
             // The origin on t1 and the reference point (0, 1000) on t2 below it: the
             // outline mirrored in x and turned half round, (x, y) at t1 + (x, -y).
             ExpectVertex(p[0].vertices[0], X("t1"), Y("t1"), z);
             ExpectVertex(p[0].vertices[1], X("t1") - 150, Y("t1") - 100, z);
             ExpectVertex(p[7].vertices[1], X("t1") + 40, Y("t1") - 40, z);
         }},
        {"tooth contour closed by its last point is filled with exactly that contour",
         "<Tooth Style=\"Incisor\"><Point>t1</Point><Point>t2</Point></Tooth>", {"Fill"}, true,
         [&](const TPrimitives& p, const QImage&) {
             // The shoelace area of the closed outline.
             const double xs[] = {0, -150, -200, -60, 60, 200, 150};
             // Corners in the outline's own coordinates. Mirroring and turning leave the area as
             // it is, so no conversion is needed; the sum comes to 570000 and the area to 285000.
             const double ys[] = {0, 100, 500, 1000, 1000, 500, 100};
             double area = 0;
             for (int i = 0; i < 7; ++i)
                 area += xs[i] * ys[(i + 1) % 7] - xs[(i + 1) % 7] * ys[i];
             EXPECT_NEAR(FilledArea(p), std::abs(area) / 2, 1) << Describe(p);
             // The fill has its own depth, lower in z than the outline's 0.00002.
             for (const auto& prim : p)
                 for (const TVertex& v : prim.vertices)
                     EXPECT_NEAR(v[2], -0.2, 1e-6);
         }},
        {"a later repetition of the first point ends the contour there",
         "<Tooth Style=\"Repeat\"><Point>t1</Point><Point>t2</Point></Tooth>", {"Fill"}, true,
         [&](const TPrimitives& p, const QImage&) { EXPECT_NEAR(FilledArea(p), 400 * 400 / 2.0, 1) << Describe(p); }},
        {"Point without DrawingStyle draws only its id",
         "<Point><Point>pp</Point></Point>", {"Ids"}, false,
         [&](const TPrimitives& p, const QImage&) {
             EXPECT_TRUE(OfKind(p, P::Line).empty()) << Describe(p);
             EXPECT_EQ(OfKind(p, P::Image).size(), 1u);
         }},
        {"Point with an empty DrawingStyle draws the cross of half-length 150",
         "<Point DrawingStyle=\"\"><Point>pp</Point></Point>", {}, false,
         [&](const TPrimitives& p, const QImage&) {
             ASSERT_EQ(p.size(), 2u) << Describe(p);
             // The cross has its level stroke first and then its upright one, both at depth 0.
             EXPECT_TRUE(IsSegment(p[0], X("pp") - 150, Y("pp"), X("pp") + 150, Y("pp")));
             EXPECT_TRUE(IsSegment(p[1], X("pp"), Y("pp") - 150, X("pp"), Y("pp") + 150));
         }},
        {"ShaTPyrad has no symbol: only the id",
         "<Point DrawingStyle=\"ShaTPyrad\"><Point>pp</Point></Point>", {"Ids"}, false,
         [&](const TPrimitives& p, const QImage&) {
             EXPECT_TRUE(OfKind(p, P::Line).empty()) << Describe(p);
             EXPECT_EQ(OfKind(p, P::Image).size(), 1u);
         }},
        {"hatch of Weight 0 ticks at the first landmark across the line",
         "<Hatch Weight=\"0\"><Point>h1</Point><Point>h2</Point></Hatch>", {}, false,
         [&](const TPrimitives& p, const QImage&) {
             ASSERT_EQ(p.size(), 1u) << Describe(p);
             // The tick stands across the line and is expected upright, so h1 and h2 have to lie
             // level in the fixture.
             EXPECT_TRUE(IsSegment(p[0], X("h1"), Y("h1") - 150, X("h1"), Y("h1") + 150));
         }},
        {"cut moved to the left of its line fills black at alpha 0.2",
         "<SurgicalCut><Point>s1</Point><Point>s2</Point><Point>u3</Point><Point>u4</Point></SurgicalCut>", {"Fill"},
         true,
         [&](const TPrimitives&, const QImage& image) {
             // Black at alpha 0.2 over the white background leaves 255 * (1 - 0.2) = 204 in each
             // channel.
             const QRgb inside = image.pixel(target.PixelOf(2400, 1450));
             EXPECT_NEAR(qRed(inside), 204, 1);
             EXPECT_NEAR(qGreen(inside), 204, 1);
             EXPECT_NEAR(qBlue(inside), 204, 1);
             // A point below the filled area, which must have kept the background.
             EXPECT_EQ(image.pixel(target.PixelOf(2400, 1100)), qRgb(255, 255, 255));
         }},
    };
    const quint32 font = target.FontLists() + 32;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The structure is parsed and drawn once here and once more for the image, so neither
        // result depends on the other.
        const TPrimitives prims = Draw(row.xml, row.words, row.fill, font);
        row.check(prims, Render(row.xml, row.words, row.fill, font));
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(StructureGL, IdsOutsideTheFontShowAsQuestionMarks)
{
    // font stands for character 32, the space, so a byte c would be drawn by list FontLists() + c,
    // and byte 233 by font + 201.
    const quint32 font = target.FontLists() + 32;
    // A marker list where the byte 233 would land does show when it is called.
    target.Clear();
    // The colour has to be set before the raster position, because glRasterPos fixes the colour
    // that bitmaps are drawn in.
    glColor3f(0, 0, 0);
    glRasterPos2f(1000, 1000);
    glCallList(target.FontLists() + 233);
    const QPoint marker = target.PixelOf(1000, 1000);
    // Four pixels right of the position and four above it; image rows count downwards, hence the
    // minus. This proves that list 233 leaves a mark, so a call to it could not go unseen below.
    EXPECT_NE(target.Image().pixel(marker.x() + 4, marker.y() - 4), qRgb(255, 255, 255));

    // The id is the landmark's own, which a patient file may fill with anything.
    TDrawingDoc d("<Point/>");
    // An empty structure is enough, since DrawPointId is given the point to label.
    const auto structure = d.First();
    const IXMLPointPtr point = fixture.set->AddPoint("odd");
    point->SetXY(1000, 1000);
    auto drawId = [&](const QString& id) {
        // The same point is renamed for each drawing, so the images differ only by the text of the
        // id.
        point->SetAttribute("Id", id);
        target.Clear();
        d.drawing->GLSetColor(0xFF000000u);
        structure->DrawPointId(point, {"Ids"}, font);
        return target.Image();
    };
    const QImage blank = drawId("");
    const QImage plain = drawId("x?y?");
    // Guards the next comparison, which two empty images would also satisfy.
    EXPECT_NE(plain, blank);
    // One question mark for each character and not for each byte: the accented letter takes two
    // bytes in UTF-8 but gives a single mark, and so does the control character.
    EXPECT_EQ(drawId(QString::fromUtf8("x\u00e9y") + QChar(1)), plain);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(StructureGL, AnIdInADisplayListDrawsAsDrawnDirectlyInThePenColour)
{
    // The views compile their tracings into display lists, ids among them.
    TDrawingDoc d("<Point/>");
    const auto structure = d.First();
    const IXMLPointPtr point = fixture.set->AddPoint("ab");
    point->SetXY(1000, 1000);
    const quint32 font = target.FontLists() + 32;
    // The same calls serve the direct drawing and the list, so a difference can only come from
    // recording them. The colour is set inside, so the list carries it too.
    const auto draw = [&] {
        d.drawing->GLSetColor(0xFFFF0000u);
        structure->DrawPointId(point, {"Ids"}, font);
    };
    target.Clear();
    draw();
    const QImage direct = target.Image();
    const GLuint list = glGenLists(1);
    // GL_COMPILE records without drawing, so the image read later comes from glCallList alone.
    glNewList(list, GL_COMPILE);
    draw();
    glEndList();
    target.Clear();
    glCallList(list);
    const QImage listed = target.Image();
    glDeleteLists(list, 1);
    EXPECT_EQ(listed, direct);

    // Only the glyphs are written, in the pen colour, above and right of the landmark.
    int red = 0, other = 0;
    for (int y = 0; y < direct.height(); ++y)
        for (int x = 0; x < direct.width(); ++x)
            if (const QRgb c = direct.pixel(x, y); c != qRgb(255, 255, 255))
                ++(qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60 ? red : other);
    EXPECT_GT(red, 10);
    EXPECT_EQ(other, 0);
    // The pixels of the two character cells of the id, both taken at the first glyph's size. Fewer
    // red pixels than that means the cells' background was not painted.
    const int cell = FontGlyphs()[0].Height * 2 * FontGlyphs()[0].Advance;
    EXPECT_LT(red, cell);
    const QPoint at = target.PixelOf(1000, 1000);
    bool outside = false;
    for (int y = 0; y < direct.height(); ++y)
        for (int x = 0; x < direct.width(); ++x)
            outside = outside || ((x < at.x() || y > at.y()) && direct.pixel(x, y) != qRgb(255, 255, 255));
    EXPECT_FALSE(outside);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(StructureGL, AnOutlineOfAnyLengthFills)
{
    // 149 points on a circle of radius 400 about (0, 500), closed by a 150th.
    QString outline = "<PredefinedStructures><Structure Id=\"Round\">"
                      "<ReferencePoint><X>0</X><Y>1000</Y></ReferencePoint>";
    double area = 0;
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 149; ++i) {
        const double a = 2 * M_PI * i / 149;
        // Rounded to whole numbers, so that the text in the XML and the area computed here use the
        // same corners. The first one is (0, 100), the lowest point of the circle.
        points.emplace_back(std::nearbyint(400 * std::sin(a)), std::nearbyint(500 - 400 * std::cos(a)));
    }
    // The repeated first point closes the contour, and it also lets the area loop run over
    // neighbouring pairs without wrapping round.
    points.push_back(points.front());
    for (size_t i = 0; i + 1 < points.size(); ++i)
        area += points[i].first * points[i + 1].second - points[i + 1].first * points[i].second;
    for (const auto& [x, y] : points)
        outline += QString("<Point><X>%1</X><Y>%2</Y></Point>").arg(x).arg(y);
    outline += "</Structure></PredefinedStructures>";
    // The fixture's own outlines are replaced by this one.
    fixture.pssDoc.LoadFromXML(outline);
    // Fetched again after the load, so that it refers to the new document's root.
    fixture.pss = fixture.pssDoc.Root<IXMLPredefinedStructures>();

    const QString tooth = "<Tooth Style=\"Round\"><Point>t1</Point><Point>t2</Point></Tooth>";
    const TPrimitives prims = Draw(tooth, {"Fill"}, true);
    // The area is close to pi * 400 * 400, about 502655, so a fill that dropped even one stretch
    // of the corners would miss it by far more than 1.
    EXPECT_NEAR(FilledArea(prims), std::abs(area) / 2, 1);
    const QImage image = Render(tooth, {"Fill"}, true);
    // The circle's centre lies 500 below t1.
    EXPECT_NE(image.pixel(target.PixelOf(X("t1"), Y("t1") - 500)), qRgb(255, 255, 255));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(StructureGL, DegenerateInputDrawsNothing)
{
    // No check function is needed here, as every row expects the same: no primitives.
    struct Row {
        const char* name;
        const char* xml;
        bool fill;
    };
    const Row rows[] = {
        {"tooth whose reference point is the outline's origin",
         "<Tooth Style=\"AtOrigin\"><Point>t1</Point><Point>t2</Point></Tooth>", false},
        {"the fill of that tooth", "<Tooth Style=\"AtOrigin\"><Point>t1</Point><Point>t2</Point></Tooth>", true},
        {"tooth with a style that names no outline", "<Tooth Style=\"None\"><Point>t1</Point><Point>t2</Point></Tooth>",
         true},
        {"hatch of Weight 100 has no direction", "<Hatch Weight=\"100\"><Point>h1</Point><Point>h2</Point></Hatch>",
         false},
        {"hatch over equal landmarks", "<Hatch Weight=\"50\"><Point>k1</Point><Point>k2</Point></Hatch>", false},
        {"reference line over equal landmarks", "<ReferenceLine><Point>k1</Point><Point>k2</Point></ReferenceLine>",
         false},
        {"arch whose third landmark is its apex",
         "<Arch><Point>a</Point><Point>b</Point><Point>a</Point><Point>d</Point></Arch>", false},
        {"surgical cut of five landmarks",
         "<SurgicalCut><Point>s1</Point><Point>s2</Point><Point>s3</Point><Point>s4</Point><Point>q</Point></SurgicalCut>",
         false},
        {"the fill of that cut",
         "<SurgicalCut><Point>s1</Point><Point>s2</Point><Point>s3</Point><Point>s4</Point><Point>q</Point></SurgicalCut>",
         true},
        {"surgical cut of three landmarks",
         "<SurgicalCut><Point>s1</Point><Point>s2</Point><Point>s3</Point></SurgicalCut>", true},
        {"cut that has not moved", "<SurgicalCut><Point>s1</Point><Point>s2</Point><Point>s1</Point><Point>s2</Point></SurgicalCut>",
         true},
        {"curve of one landmark", "<Curve><Point>e1</Point></Curve>", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both words go to every row, so that no row stays empty merely because filling or curves
        // were not asked for. Ids is left out, since labels are primitives too.
        const TPrimitives prims = Draw(row.xml, {"Fill", "Curves"}, row.fill);
        EXPECT_TRUE(prims.empty()) << Describe(prims);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(StructureGL, AFlatArchDrawsOnlyFiniteVertices)
{
    // The third landmark at the apex height: the fit is flat and never reaches the fourth.
    const TPrimitives prims =
        Draw("<Arch><Point>a</Point><Point>b</Point><Point>dh</Point><Point>d</Point></Arch>", {});
    // The number of primitives is left open; what counts is that no infinite or undefined
    // coordinate reaches GL from the fit.
    for (const auto& p : prims)
        for (const TVertex& v : p.vertices)
            EXPECT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1])) << Describe(prims);
}

TEST_F(StructureGL, ABadWeightIsAConversionError)
{
    TDrawingDoc d("<Hatch Weight=\"half\"><Point>h1</Point><Point>h2</Point></Hatch>");
    // Loading and preparing stand outside EXPECT_THROW: the weight is converted only when the
    // hatch is drawn, and that is where the error has to come from.
    fixture.Prepare(*d.drawing, true);
    EXPECT_THROW(d.drawing->GLDraw(fixture.set, {}, 0), EConvertError);
}

TEST_F(StructureGL, ColoursAreDividedBy256)
{
    TDrawingDoc d("");
    // The bytes are alpha, red, green, blue from the top: 0x80 = 128, 0xFF = 255, 0x40 = 64 and 0.
    d.drawing->GLSetColor(0x80FF4000u);
    GLfloat c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    // Full red is 0.99609375 and not 1, which tells division by 256 from division by 255.
    EXPECT_FLOAT_EQ(c[0], 255.f / 256);
    EXPECT_FLOAT_EQ(c[1], 64.f / 256);
    EXPECT_FLOAT_EQ(c[2], 0);
    EXPECT_FLOAT_EQ(c[3], 128.f / 256);
}
