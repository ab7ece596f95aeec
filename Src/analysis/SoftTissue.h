#pragma once
// The soft-tissue profile following the moved hard tissue: the upper lip after the
// upper incisors (by lip strain), the lip closure at the stomion, the lower lip set
// from the line "ls"-"pgs" with the user's lip adjustments, and the columella and the
// soft-tissue A and B points. Once on the X-ray profile, once on the photo profile.

class IXMLPointData;
struct TSimulationContext;

// How far the upper lip follows the incisors: M the incisor change, C the lip's own
// change, T the lip strain (world units). Never fails.
double LipResponse(double M, double C, double T);

// Moves the soft-tissue landmarks of the simulation's "Lateral" set, comparing with the
// reference stage's set (into which it writes the working projections "tp3" and
// "photo.colp"). Nothing when either set is missing. Throws EConvertError for a lip
// adjustment that is not a number, EXMLError for a missing "LipAdjustment" frame.
void SimulateSoftTissue(TSimulationContext& C);

// The photo's "photo.sl" of a stage's "Lateral" set, placed from the stage's own lips the
// way SimulateSoftTissue places a simulation's (no lip adjustment), so that the profile
// photo's warp pins that row alike on both sides. Cleared when "photo.sto", "photo.ls"
// or "photo.pgs" is missing.
void CalculateStagePhotoSl(IXMLPointData& set);
