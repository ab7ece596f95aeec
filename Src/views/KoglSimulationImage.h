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

#include <QStringList>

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
    // Returns false (grids then not to be drawn) when a set or a photo corner is
    // missing or the corners coincide. A pinned landmark that either set lacks is
    // listed in MissingLandmarks, and its grid points follow the nearest pinned
    // points of their column instead.
    bool Update();
    // Draws the warp of the patient's current simulation over the photo of its
    // reference stage, then the grids the drawing settings ask for. Draws nothing
    // without a session, a current simulation, a reference stage (a "Reference1"
    // of "None", not a whole number, or of no stage), a lateral set on either side,
    // a loaded photo, or when Update fails (MissingLandmarks is then left empty).
    void Render();

    const TGrid& InputTextureGrid() const { return FInputTextureGrid; }
    const TGrid& InputWorldGrid() const { return FInputWorldGrid; }
    const TGrid& OutputWorldGrid() const { return FOutputWorldGrid; }
    // The pinned landmarks the last Update found missing in either set, in row order
    // from the forehead down; empty when every row was pinned.
    const QStringList& MissingLandmarks() const { return FMissingLandmarks; }

    // The simulation drawn last; null before the first warp.
    IXMLSimulationPtr Simulation;
    // The session and the drawing settings, set by the main view before each render; not owned.
    TPatientSelector* PS = nullptr;
    TDrawingSettings* DS = nullptr;

private:
    // Pins [i][j] of both world grids to landmark Id of each set plus (DX, DY) mm.
    bool SetGridPoint(int i, int j, const QString& Id, double DX, double DY);
    // Points of columns 1 to 3 that no landmark pinned, placed between the nearest
    // pinned points of their column in both world grids.
    void BridgeUnpinned(const std::array<std::array<bool, KRows>, KColumns>& pinned);
    void DrawCells() const;
    static void DrawGridLines(const TGrid& grid);

    TGrid FInputTextureGrid{};
    TGrid FInputWorldGrid{};
    TGrid FOutputWorldGrid{};
    IXMLPointDataPtr StageAnalysis;
    IXMLPointDataPtr SimulationAnalysis;
    // The photo of the reference stage is mirrored.
    bool FMirror = false;
    QStringList FMissingLandmarks;
};
