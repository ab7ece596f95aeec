/*
 * Warps the profile photo of a simulation's reference stage so that its soft tissue follows the
 * simulated landmarks. Render picks the two landmark sets and the photo, lets Update compute the
 * grids and then draws the cells and, if asked, the grid lines. Update works in a fixed order:
 * regular grid, pinned rows, bridged gaps, front column, collapsed edges and last the texture
 * coordinates, each step reading what the earlier ones wrote. Both world grids start out equal and
 * take the same steps, so the photo moves only where the two sets place a landmark differently.
 */
#include "KoglSimulationImage.h"

#include "DrawingSettings.h"
#include "MathLib.h"
#include "Patient.h"
#include "PatientSelector.h"
#include "Picture.h"
#include "Point.h"
#include "Simulations.h"
#include "Stage.h"
#include "Stages.h"

#include <GL/gl.h>

namespace {

// The pinned rows, 27 down to 1: column 1's landmark and offset (mm), column 2's
// landmark (no offset) and column 3's deep anchor.
struct TPinnedRow {
    int row;
    const char* front;
    double dx, dy;
    const char* profile;
    const char* anchor;
};

// Column 3 has just four anchors: sa for rows 24 to 27, pfh1 for 13 to 23, pfh2 for 2 to 12 and
// mlp for row 1. CollapseEdges groups the rows of column 4 in the same way, so a change to the
// anchors here needs the matching change there. Rows 12 and 13 share photo.sto in column 1 and
// part only in column 2, at sti and sts.
constexpr TPinnedRow KPinnedRows[] = {
    {27, "photo.ft", -2, 0, "photo.ft", "sa"},     {26, "photo.sgs", -2, 0, "photo.sgs", "sa"},
    {25, "photo.gs", -2, 0, "photo.gs", "sa"},     {24, "photo.ns", -2, 0, "photo.ns", "sa"},
    {23, "photo.dn", -2, 0, "photo.dn", "pfh1"},   {22, "photo.unt", -2, 0, "photo.unt", "pfh1"},
    {21, "photo.prn", -2, 0, "photo.prn", "pfh1"}, {20, "photo.lnt", -2, 0, "photo.lnt", "pfh1"},
    {19, "photo.nst", -2, 0, "photo.nst", "pfh1"}, {18, "photo.sn", -2, 0, "photo.sn", "pfh1"},
    {17, "photo.sss", -2, 0, "photo.sss", "pfh1"}, {16, "photo.pls", -2, 0, "photo.pls", "pfh1"},
    {15, "photo.ls", -2, 0, "photo.ls", "pfh1"},   {14, "photo.lst", -2, 0, "photo.lst", "pfh1"},
    {13, "photo.sto", -2, 0, "photo.sts", "pfh1"}, {12, "photo.sto", -2, 0, "photo.sti", "pfh2"},
    {11, "photo.lit", -2, 0, "photo.lit", "pfh2"}, {10, "photo.li", -2, 0, "photo.li", "pfh2"},
    {9, "photo.pli", -2, 0, "photo.pli", "pfh2"},  {8, "photo.llt", -2, -2, "photo.llt", "pfh2"},
    {7, "photo.sl", 0, -2, "photo.sl", "pfh2"},    {6, "photo.sms", -2, 0, "photo.sms", "pfh2"},
    {5, "photo.pgs", -1, 0, "photo.pgs", "pfh2"},  {4, "photo.ct", -1, -1, "photo.ct", "pfh2"},
    {3, "photo.pns", -1, -1, "photo.pns", "pfh2"}, {2, "photo.gns", 0, -1, "photo.gns", "pfh2"},
    {1, "photo.sme", -1, -1, "photo.sme", "mlp"},
};

using TGrid = TKoglSimulationImage::TGrid;
using TGridPoint = TKoglSimulationImage::TGridPoint;

// The landmark's position when it exists with both coordinates.
bool Landmark(const IXMLPointDataPtr& set, const QString& id, double& x, double& y)
{
    // The set is used without a null check; Update tests both sets before the first call. On
    // false, x and y keep what the caller put there.
    const IXMLPointPtr p = set->GetPoint(id);
    if (!p || !p->GetExists())
        return false;
    x = p->GetX();
    y = p->GetY();
    return true;
}

// Exact comparison is enough because collapsed points are copies of one another; points that lie
// merely close together count as distinct.
bool Same(const TGridPoint& a, const TGridPoint& b) { return a[0] == b[0] && a[1] == b[1]; }

// The copies of step "collapsed edge points": [a][b] := [c][d] in one world grid.
void CollapseEdges(TGrid& g)
{
    // Has to run after FrontColumn, which rewrites rows 1 to 27 of column 0 and would undo the
    // copies made here.
    g[0][1] = g[0][0];
    for (int j = 5; j <= 8; ++j)
        g[0][j] = g[0][4];
    // Column 4 keeps one point per anchor of column 3: row 24 for sa, row 13 for pfh1, row 7 for
    // pfh2. With the anchors pinned, a cell between two rows of one group, such as 14 and 15,
    // shrinks to a line and DrawCells skips it.
    for (int j = 25; j <= 27; ++j)
        g[4][j] = g[4][24];
    for (int j = 14; j <= 23; ++j)
        g[4][j] = g[4][13];
    for (int j = 8; j <= 12; ++j)
        g[4][j] = g[4][7];
    for (int j = 2; j <= 6; ++j)
        g[4][j] = g[4][7];
}

// Column 0 dropped onto the picture's front edge, in one world grid.
void FrontColumn(TGrid& g)
{
    // Rows 0 and 28 stay out because they define the edge line. Column 1 must be final by now,
    // bridged rows included, since each foot is taken from it.
    for (int j = 1; j <= 27; ++j) {
        double x = 0, y = 0;
        PerpendicularFoot(g[1][j][0], g[1][j][1], g[0][0][0], g[0][0][1], g[0][28][0], g[0][28][1], x, y);
        g[0][j] = {float(x), float(y)};
    }
}

// Whether one of the cell's edges has both ends in one place.
bool AnyEdgeDegenerate(const TGrid& g, int i, int j)
{
    return Same(g[i + 1][j], g[i][j]) || Same(g[i][j], g[i][j + 1]) || Same(g[i][j + 1], g[i + 1][j + 1]) ||
           Same(g[i + 1][j + 1], g[i + 1][j]);
}

// The bilinear lattice point (p, q) of the cell, p and q in 0..8.
TGridPoint Lattice(const TGrid& g, int i, int j, int p, int q)
{
    // p counts from column i + 1 towards column i, q from row j to row j + 1. The weights add up
    // to 64: p = 8, q = 0 gives exactly g[i][j], and p = q = 4 the mean of the four corners.
    TGridPoint out{};
    for (int k = 0; k < 2; ++k)
        out[size_t(k)] = (float((8 - p) * (8 - q)) * g[i + 1][j][k] + float(p * (8 - q)) * g[i][j][k] +
                          float((8 - p) * q) * g[i + 1][j + 1][k] + float(p * q) * g[i][j + 1][k]) /
                         64.0f;
    return out;
}

void Vertex(const TGridPoint& texture, const TGridPoint& position)
{
    // The texture coordinate goes first, because glVertex2f emits the vertex with the coordinate
    // current at that moment.
    glTexCoord2f(texture[0], texture[1]);
    glVertex2f(position[0], position[1]);
}

} // namespace

TKoglSimulationImage::TKoglSimulationImage() = default;

// Looks the landmark up in both sets before writing, so a point is pinned in both grids or in
// neither. An Id used by several rows, such as pfh1, is listed as missing once.
bool TKoglSimulationImage::SetGridPoint(int i, int j, const QString& Id, double DX, double DY)
{
    double sx = 0, sy = 0, ox = 0, oy = 0;
    if (!Landmark(StageAnalysis, Id, sx, sy) || !Landmark(SimulationAnalysis, Id, ox, oy)) {
        if (!FMissingLandmarks.contains(Id))
            FMissingLandmarks << Id;
        return false;
    }
    // World units are hundredths of a millimetre: a DX of -2 moves the point by -200.
    FInputWorldGrid[i][j] = {float(sx + DX * 100), float(sy + DY * 100)};
    FOutputWorldGrid[i][j] = {float(ox + DX * 100), float(oy + DY * 100)};
    return true;
}

void TKoglSimulationImage::BridgeUnpinned(const std::array<std::array<bool, KRows>, KColumns>& pinned)
{
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j < KRows - 1; ++j) {
            if (pinned[size_t(i)][size_t(j)])
                continue;
            // Rows 0 and 28 keep the regular grid, so there is always a row on either side.
            int below = j - 1, above = j + 1;
            // The search goes by the pinned flags, so points bridged earlier in the loop never
            // serve as ends.
            while (below > 0 && !pinned[size_t(i)][size_t(below)])
                --below;
            while (above < KRows - 1 && !pinned[size_t(i)][size_t(above)])
                ++above;
            // With rows 10 and 11 unpinned between 9 and 12, t is 1/3 for row 10 and 2/3 for row
            // 11.
            const float t = float(j - below) / float(above - below);
            for (TGrid* g : {&FInputWorldGrid, &FOutputWorldGrid})
                for (size_t k = 0; k < 2; ++k)
                    (*g)[size_t(i)][size_t(j)][k] =
                        (*g)[size_t(i)][size_t(below)][k] +
                        t * ((*g)[size_t(i)][size_t(above)][k] - (*g)[size_t(i)][size_t(below)][k]);
        }
}

bool TKoglSimulationImage::Update()
{
    FMissingLandmarks.clear();
    if (!StageAnalysis || !SimulationAnalysis)
        return false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
    if (!Landmark(StageAnalysis, QStringLiteral("photo.re1"), x1, y1) ||
        !Landmark(StageAnalysis, QStringLiteral("photo.re2"), x2, y2) ||
        !Landmark(StageAnalysis, QStringLiteral("photo.re3"), x3, y3))
        return false;
    // Width runs along re1-re3, height along re1-re2. The negated tests below also turn away a
    // NaN, which a plain comparison with <= 0 would let through.
    const double width = Distance(x1, y1, x3, y3);
    const double height = Distance(x1, y1, x2, y2);
    // Coinciding corners give a picture without area and texture coordinates
    // that are not numbers.
    if (!(width > 0) || !(height > 0))
        return false;

    // Steps of a quarter of the width and 1/28 of the height, starting at re2: column 0, row 28
    // lands on re1 and column 4, row 28 on re3.
    const double dIx = (x3 - x1) / 4, dIy = (y3 - y1) / 4;
    const double dJx = (x1 - x2) / 28, dJy = (y1 - y2) / 28;
    for (int i = 0; i < KColumns; ++i)
        for (int j = 0; j < KRows; ++j) {
            FOutputWorldGrid[i][j] = {float(x2 + i * dIx + j * dJx), float(y2 + i * dIy + j * dJy)};
            FInputWorldGrid[i][j] = FOutputWorldGrid[i][j];
        }

    // A landmark that either set lacks pins nothing: its points lie between the
    // nearest pinned ones of their column, in both grids alike, so the photo there
    // moves with its neighbours instead of vanishing.
    std::array<std::array<bool, KRows>, KColumns> pinned{};
    // Rows 0 and 28 and column 4 get no landmark, so the picture's top, bottom and back edges are
    // the same in both grids and stay in place under the warp.
    for (const TPinnedRow& r : KPinnedRows) {
        pinned[1][size_t(r.row)] = SetGridPoint(1, r.row, QString::fromLatin1(r.front), r.dx, r.dy);
        pinned[2][size_t(r.row)] = SetGridPoint(2, r.row, QString::fromLatin1(r.profile), 0, 0);
        pinned[3][size_t(r.row)] = SetGridPoint(3, r.row, QString::fromLatin1(r.anchor), 0, 0);
    }
    BridgeUnpinned(pinned);

    FrontColumn(FInputWorldGrid);
    FrontColumn(FOutputWorldGrid);
    CollapseEdges(FInputWorldGrid);
    CollapseEdges(FOutputWorldGrid);

    // Texture coordinates come from the finished input grid, so this follows the collapsing.
    // Turning by -angle about re2 lays the photo's width along x; in a rectangular photo re2
    // becomes (0, 0) and re1 (0, 1).
    const double angle = RadToDeg(LineAngle(x1, y1, x3, y3));
    for (int i = 0; i < KColumns; ++i)
        for (int j = 0; j < KRows; ++j) {
            double x = 0, y = 0;
            RotatePoint(FInputWorldGrid[i][j][0] - x2, FInputWorldGrid[i][j][1] - y2, 0, 0, -angle, x, y);
            // For a mirrored photo, a point a quarter of the width from the re1-re2 edge reads s =
            // 0.75 instead of 0.25.
            double s = x / width;
            if (FMirror)
                s = 1 - s;
            FInputTextureGrid[i][j] = {float(s), float(y / height)};
        }
    return true;
}

void TKoglSimulationImage::DrawCells() const
{
    const TGrid& out = FOutputWorldGrid;
    const TGrid& tex = FInputTextureGrid;
    glBegin(GL_QUADS);
    for (int i = 0; i < KColumns - 1; ++i)
        for (int j = 0; j < KRows - 1; ++j) {
            // A cell squeezed onto a line covers nothing.
            if ((Same(out[i + 1][j], out[i][j]) && Same(out[i][j + 1], out[i + 1][j + 1])) ||
                (Same(out[i][j], out[i][j + 1]) && Same(out[i + 1][j + 1], out[i + 1][j])))
                continue;
            // One quad will do when no output edge is pinched, or when the input cell has a
            // pinched edge too, as CollapseEdges causes in both grids. The finer split is for
            // cells pinched in the output alone, for example when sts and sti coincide in the
            // simulation but not in the stage.
            if (!AnyEdgeDegenerate(out, i, j) || AnyEdgeDegenerate(FInputWorldGrid, i, j)) {
                Vertex(tex[i + 1][j], out[i + 1][j]);
                Vertex(tex[i][j], out[i][j]);
                Vertex(tex[i][j + 1], out[i][j + 1]);
                Vertex(tex[i + 1][j + 1], out[i + 1][j + 1]);
                continue;
            }
            // An output corner pinched to a point bends the picture through the
            // cell, which one quad would show as a crease.
            for (int p = 0; p < 8; ++p)
                for (int q = 0; q < 8; ++q) {
                    // Texture and position are sampled at the same p and q, so the 64 small quads
                    // follow the bilinear mapping between the two cells, and the outermost ones
                    // end exactly on the cell's corners.
                    Vertex(Lattice(tex, i, j, p + 1, q), Lattice(out, i, j, p + 1, q));
                    Vertex(Lattice(tex, i, j, p, q), Lattice(out, i, j, p, q));
                    Vertex(Lattice(tex, i, j, p, q + 1), Lattice(out, i, j, p, q + 1));
                    Vertex(Lattice(tex, i, j, p + 1, q + 1), Lattice(out, i, j, p + 1, q + 1));
                }
        }
    glEnd();
}

void TKoglSimulationImage::DrawGridLines(const TGrid& grid)
{
    glBegin(GL_LINES);
    for (int i = 0; i < KColumns - 1; ++i)
        for (int j = 0; j < KRows - 1; ++j) {
            // An edge between two cells belongs to both and is drawn twice.
            const TGridPoint* segments[4][2] = {{&grid[i][j], &grid[i + 1][j]},
                                                {&grid[i][j + 1], &grid[i + 1][j + 1]},
                                                {&grid[i][j], &grid[i][j + 1]},
                                                {&grid[i + 1][j], &grid[i + 1][j + 1]}};
            for (const auto& s : segments) {
                glVertex2f((*s[0])[0], (*s[0])[1]);
                glVertex2f((*s[1])[0], (*s[1])[1]);
            }
        }
    glEnd();
}

void TKoglSimulationImage::Render()
{
    // Cleared here as well as in Update, so that an early return does not leave the names of a
    // previous render behind.
    FMissingLandmarks.clear();
    if (!PS || !PS->Patient)
        return;
    const IXMLSimulationsPtr simulations = PS->Patient->Simulations();
    const IXMLSimulationPtr simulation = simulations ? simulations->Current() : nullptr;
    if (!simulation)
        return;
    // Set before the remaining checks, so it names the current simulation even when one of them
    // ends the render without drawing.
    Simulation = simulation;
    // "None" names no stage, and neither does a text that is not a whole number;
    // a paint routine must not throw over it.
    bool whole = false;
    // A failed conversion yields 0, so the flag and not the number decides whether a stage is
    // looked up.
    const int no = simulation->GetReference1().trimmed().toInt(&whole);
    const IXMLStagesPtr stages = PS->Patient->Stages();
    const IXMLStagePtr stage = whole && stages ? stages->GetStage(no) : nullptr;
    if (!stage)
        return;
    StageAnalysis = stage->Lateral();
    SimulationAnalysis = simulation->Lateral();
    const IXMLPicturePtr photo = StageAnalysis ? StageAnalysis->Photo() : nullptr;
    if (!SimulationAnalysis || !photo || photo->GetTextureId() == 0)
        return;
    // Must be set before Update, which reads it for the texture coordinates.
    FMirror = photo->GetMirror();
    if (!Update())
        return;

    glBindTexture(GL_TEXTURE_2D, photo->GetTextureId());
    // White keeps a colour left over from earlier drawing from tinting the photo.
    glColor4f(1, 1, 1, 1);
    DrawCells();
    // Unbound so that the grid lines do not sample the photo.
    glBindTexture(GL_TEXTURE_2D, 0);

    if (!DS)
        return;
    // The half alpha of the lines shows only if the caller has blending enabled, and the last
    // colour set stays current after the return.
    if (DS->ShowOutputSimulationGrid) {
        glColor4f(1, 1, 1, 0.5f);
        DrawGridLines(FOutputWorldGrid);
    }
    if (DS->ShowInputSimulationGrid) {
        glColor4f(0, 1, 0, 0.5f);
        DrawGridLines(FInputWorldGrid);
    }
}
