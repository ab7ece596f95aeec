#pragma once
// The profile photo warped to a simulation: a grid of 5 columns by 29 rows laid
// over the photo of the simulation's reference stage, its inner columns pinned
// to the stage's profile landmarks (input grid) and to the same landmarks of the
// simulation (output grid); every cell is drawn as a textured quad whose texture
// coordinates come from the input grid and whose corners are the output grid.
// Drawing happens in the current GL context, inside the caller's world transform,
// with the photo's texture already loaded there.

#include "PointDataIntf.h"
#include "SimulationIntf.h"

#include <array>

class TPatientSelector;
class TDrawingSettings;

class TKoglSimulationImage {
public:
    static constexpr int KColumns = 5;
    static constexpr int KRows = 29;
    // One grid point: (s, t) of a texture or (x, y) in world units.
    using TGridPoint = std::array<float, 2>;
    // Indexed [column 0..4][row 0..28]; column 0 on the re1-re2 edge, row 0 at re2's level.
    using TGrid = std::array<std::array<TGridPoint, KRows>, KColumns>;

    // No session, no simulation, grids zero.
    TKoglSimulationImage();

    // Recomputes the three grids from the stage's and the simulation's lateral sets.
    // Returns false (grids then not to be drawn) when a set is missing, a landmark
    // the grid needs is missing from either set, or the photo corners coincide.
    bool Update();
    // Draws the warp of the patient's current simulation over the photo of its
    // reference stage, then the grids the drawing settings ask for. Draws nothing
    // without a session, a current simulation, a reference stage (a "Reference1"
    // of "None", not a whole number, or of no stage), a lateral set on either side,
    // a loaded photo, or when Update fails.
    void Render();

    const TGrid& InputTextureGrid() const { return FInputTextureGrid; }
    const TGrid& InputWorldGrid() const { return FInputWorldGrid; }
    const TGrid& OutputWorldGrid() const { return FOutputWorldGrid; }

    // The simulation drawn last; null before the first warp.
    IXMLSimulationPtr Simulation;
    // The session and the drawing settings, set by the main view before each render; not owned.
    TPatientSelector* PS = nullptr;
    TDrawingSettings* DS = nullptr;

private:
    // Pins [i][j] of both world grids to landmark Id of each set plus (DX, DY) mm.
    bool SetGridPoint(int i, int j, const QString& Id, double DX, double DY);
    void DrawCells() const;
    static void DrawGridLines(const TGrid& grid);

    TGrid FInputTextureGrid{};
    TGrid FInputWorldGrid{};
    TGrid FOutputWorldGrid{};
    IXMLPointDataPtr StageAnalysis;
    IXMLPointDataPtr SimulationAnalysis;
    // The photo of the reference stage is mirrored.
    bool FMirror = false;
};
