#pragma once
// The session: what the user works on at this moment. The open patient, the
// analysis view and picture kind shown, the current stage or simulation with
// the stages it is compared with, their pictures and landmark sets, the mode of
// the main view, and the state of a digitizing walk through a regimen's point
// sequence with reference superimposition, fixers and picture calibration.
// A plain class without widgets: it never shows a message and reports through
// its events, which the main window assigns.

#include "History.h"
#include "Patient.h"
#include "Picture.h"
#include "Point.h"
#include "PointDataIntf.h"
#include "Regimen.h"
#include "Statistics.h"

#include <QPoint>
#include <QString>
#include <functional>
#include <limits>
#include <optional>
#include <span>

class TPatientSelector;

// Nothing selected; a stage is current; a simulation is current; a digitizing walk runs.
enum EState { SData, SStage, SSimulation, SDigitize };
// The analysis view shown; its name is the landmark set's element name.
enum EAnalysisView { AVLateral, AVFrontal, AVUpperArch, AVLowerArch, AVArticulator };
// The picture kind shown and digitized.
enum EImageView { IVNoImage, IVXray, IVPhoto, IVModel };
// Whether the main view draws tracings over a picture.
enum ETracingView { TVNoTracing, TVTracing };
// Which pictures the main view shows: reference and current, reference only, current only.
enum ESelectView { SVAll, SVReference, SVCurrent };
// What a left click in the main view does: measure; digitize; move the overlay of a
// reference group; move the overlay of the main reference; (grid reference input);
// correct one landmark; correct a tooth; correct a reference group; correct the
// main reference; correct a grid reference.
enum EModeView {
    MVNormal,
    MVInput,
    MVReference,
    MVMainReference,
    MVGridReference,
    MVFixer,
    MVToothFixer,
    MVReferenceFixer,
    MVMainReferenceFixer,
    MVGridReferenceFixer
};
// The profile faces right (the views mirror the world x axis) or left.
enum EFaceOrientation { FORight, FOLeft };

// The view's name: "Lateral", "Frontal", "UpperArch", "LowerArch", "Articulator".
QString AnalysisViewToStr(EAnalysisView view);
// The view of that exact (case-sensitive) name; none for any other text.
std::optional<EAnalysisView> StrToAnalysisView(const QString& name);
// The picture kind's name for dialogs: "NoImage", "Xray", "Photo", "Model".
QString ImageViewToStr(EImageView view);

// The point of a picture placed at the world origin, in per cent of its width
// (from the left) and height (from the top), by view: Lateral (40, 50), the others (50, 50).
QPoint PictureOriginOffset(EAnalysisView view);

// Splits a point's "Prediction" text: "base(dx,dy)" with whole-number offsets, or
// a base id alone with offset (0, 0). False for an empty base or a malformed offset.
bool ParsePrediction(const QString& text, QString& base, int& dx, int& dy);

// The digitized landmark Id of the set, set or not: "photo.x" in "PhotoPoints" as
// "x", any other id in "Points" (derived landmarks of the same id are never
// returned); null when missing or for a null set.
IXMLPointPtr FindDigitizedPoint(const IXMLPointDataPtr& set, const QString& Id);
// FindDigitizedPoint, else a new empty landmark added there (AddPoint alone would add
// a second element for a landmark without coordinates); null for a null set or empty Id.
IXMLPointPtr GetOrAddDigitizedPoint(const IXMLPointDataPtr& set, const QString& Id);

// The number of data sets whose arch offsets the jaw view asks for (9 stages, 9 simulations).
constexpr int kArchOffsetCount = 18;

// Raised by the walk after each stored landmark (the landmark, or null) and at its end (null).
using TOnInputEvent = std::function<void(TPatientSelector* Sender, const IXMLPointPtr& Point)>;
// Raised when an operation went on with a fallback the user should hear of.
using TOnWarningEvent = std::function<void(TPatientSelector* Sender, const QString& Text)>;

class TPatientSelector {
public:
    // Home is the folder of the executable. Lateral X-ray view, current pictures
    // only, tracings on, nothing selected, a new history.
    explicit TPatientSelector(const QString& Home);
    // Frees the history (which closes its log); the patient, regimens and the
    // statistics group belong to the caller.
    ~TPatientSelector();
    TPatientSelector(const TPatientSelector&) = delete;
    TPatientSelector& operator=(const TPatientSelector&) = delete;

    // ---- fields -----------------------------------------------------------

    // Ids of the three picture corner landmarks of the current view and picture kind.
    QString Re1Id, Re2Id, Re3Id;
    // Ids of the main reference landmarks of the current view and picture kind.
    QString FirstRefId, SecondRefId, ThirdRefId;
    // Saved positions of the first and last landmark of the group being corrected.
    double FixerT1X = 0, FixerT1Y = 0, FixerT2X = 0, FixerT2Y = 0;
    // The patient document's file; empty for a new patient.
    QString Filename;
    // The folder of the executable.
    QString Home;
    // The owned history.
    std::unique_ptr<THistory> History;
    // The open patient; in statistics mode the group's mean patient.
    IXMLPatientPtr Patient;
    // The regimen of the running walk.
    IXMLRegimenPtr Regimen;
    // Chosen by DetermineInputPictures.
    IXMLPicturePtr CurrentPicture, ReferencePicture, BaseReferencePicture;
    // The landmark sets of the current view in the current, reference and base reference stage.
    IXMLPointDataPtr CurrentAnalysis, ReferenceAnalysis, BaseReferenceAnalysis;
    // The stage the current one is compared with, and the lowest-numbered stage holding the view.
    IXMLStagePtr ReferenceStage, BaseReferenceStage;
    // Kept for the views; no operation sets or reads it.
    IXMLStagePtr OverlayStage;
    ETracingView TracingView = TVTracing;
    EAnalysisView AnalysisView = AVLateral;
    EImageView ImageView = IVXray;
    ESelectView SelectView = SVCurrent;
    EModeView ModeView = MVNormal;
    EState State = SData;
    // Statistics mode: Patient is the mean patient of Statistics.
    bool IsStatistics = false;
    // The reference overlay (the current picture and tracing moved by the user) is active.
    bool IsOverlay = false;
    // The landmark about which the overlay turns; empty when none.
    QString RotationCenter;
    EFaceOrientation FaceOrientation = FOLeft;
    // When set, entering the lateral main reference leaves the patient's lateral rotation alone.
    bool NSLHorizontalCorrection = true;
    // Position of the walk.
    IXMLPointSequencePtr PointSequence;
    IXMLPointSequenceGroupPtr Group;
    IXMLPointSequencePointPtr Point, PointT1, PointT2;
    // The kind of the current group; the walk has passed its last group.
    bool IsTooth = false, IsGridReference = false, EndOfSequence = false;
    // The turn in degrees that the main reference of the last click gave the set
    // (its first two landmarks turned onto the axis); NaN when that click entered none.
    double MainReferenceTurn = std::numeric_limits<double>::quiet_NaN();
    // Whether the last click gave the set a new frame (a main or grid reference was
    // completed): only then does the picture move in the world.
    bool Rebased = false;
    // Tooth input keeps the predefined tooth length.
    bool StandardTooth = true;
    // The main view draws the tracings of the stages other than the current one.
    bool ShowReferenceTracing = true;
    // Assigned by the main window; skipped while empty.
    TOnInputEvent OnInputEvent;
    // The open statistics group in statistics mode, null otherwise; not owned.
    TStatistics* Statistics = nullptr;
    // The tooth-fill switch as it stood when the walk started.
    bool PreDigitizeShowFill = true;
    // Assigned by the main window; skipped while empty.
    TOnWarningEvent OnWarning;

    // The current entry of the patient's stage list; null without a patient or current stage.
    IXMLStagePtr CurrentStage() const;

    // ---- selection and queries ----------------------------------------------

    // Chooses the current, reference and base reference stages, sets and pictures
    // for the current view and picture kind. Call after every change of the patient,
    // view, picture kind or current stage or simulation.
    void DetermineInputPictures();
    // "photo." for the photo picture kind, else empty.
    QString Prefix() const;
    // Whether the set holds more than the three picture corners (in "PhotoPoints"
    // for a photo, else in "Points"); false for a null set.
    bool IsDigitized(const IXMLPointDataPtr& Analysis, const IXMLPicturePtr& Picture) const;
    // Whether the current stage may get a set of the current view.
    bool CanAddAnalysis() const;
    // Deletes the set's photo landmarks and cleans its photo picture; nothing for a null set.
    void DeletePhoto(const IXMLPointDataPtr& Analysis);

    // ---- digitizing walk ------------------------------------------------------

    // Puts the two landmarks saved by a fixer back; one that was not set then stays as it is.
    void RestoreFixerPoints();
    // Whether the group is passed over for the current stage's type; false for null.
    bool ShouldSkipGroup(const IXMLPointSequenceGroupPtr& G) const;
    // The group after G that the walk may enter by its "Condition"; null when none.
    IXMLPointSequenceGroupPtr NextGroup(const IXMLPointSequenceGroupPtr& G) const;
    // " (" + the group's landmark ids joined by "-" + ")"; empty for null.
    QString GroupString(const IXMLPointSequenceGroupPtr& Gr) const;
    // The status-line text of the next input; empty without a current group.
    QString PointInfoString() const;
    // Passes over the rest of an optional group; nothing unless CanSkip.
    void Skip();
    // Steps back to the last landmark entered and removes it; nothing unless CanDelete
    // or when no landmark of the sequence exists before the current point.
    void Delete();
    // Removes the digitized landmark Id of the current set (from "PhotoPoints" under
    // the part after its first "." unless the picture kind is X-ray or model).
    void DeletePoint(const QString& Id);
    // Whether the current group is optional and the walk stands at its first point.
    bool CanSkip() const;
    // Whether Delete may step back: a current point that is no picture corner or main
    // reference landmark, and no such landmark among those Delete would remove.
    bool CanDelete() const;

    // Places the walk at the landmark Id (raising OnInputEvent with null); clears
    // Group and Point when the sequence has no such landmark.
    void SetPoint(const QString& Id);
    // SetPoint, then the walk stands at the tooth / grid-reference pair of that group.
    void SetTooth(const QString& Id);
    void SetGrid(const QString& Id);
    // Advances to the next landmark to enter.
    void DetermineNextPoint();
    // Stores a click (world coordinates) as the next landmark and advances; re-bases
    // the set after a main or grid reference (not without its first landmark, nor for
    // two clicks on one spot). Nothing after the end of the sequence.
    void InsertPoint(double X, double Y);
    // Drops the cached coordinates of the current set's digitized landmarks, so that
    // what is computed next reads the whole hundredths of a millimetre that the
    // document keeps, as a reopened patient does; nothing without a current set.
    void ReadBackLandmarks();
    // Whether the world point lies on a picture of the current set that holds an image
    // (within the parallelogram of its corners); true when the set has no such picture.
    bool IsOnPicture(double X, double Y) const;
    // Begins a walk on the current set along the regimen's sequence of the current
    // view and picture kind.
    void StartInputSequence(const IXMLRegimenPtr& ARegimen);
    // Does nothing: the caller deletes the entered landmarks itself.
    void StopInputSequence();

    // ---- fixers and superimposition ---------------------------------------------

    // Start correcting the group of the landmark PointName (an id of the current
    // view's sequence, with Prefix); the group's two landmarks are saved first.
    void StartToothFixer(const QString& PointName);
    void StartMainReferenceFixer(const QString& PointName);
    void StartReferenceFixer(const QString& PointName);
    void StartGridReferenceFixer(const QString& PointName);
    // Re-expresses every digitized landmark relative to the corrected grid reference G;
    // nothing for a null group or missing landmarks.
    void RelokGridReference(const IXMLPointSequenceGroupPtr& G);

    // The expected position of the next landmark from its "Prediction"; false when
    // there is none, its base landmark is missing or its offset is malformed.
    bool HasPrediction(double& X, double& Y) const;
    // The sequence point / group of the landmark id (first match); null when none.
    IXMLPointSequencePointPtr GetPointSequencePoint(const QString& Point) const;
    IXMLPointSequenceGroupPtr GetPointSequenceGroup(const QString& Point) const;
    // Whether the landmark's group is a "Group", "MainReference", "Reference",
    // "GridReference", "Tooth"; false when no group holds it.
    bool IsFromNormalGroup(const QString& Point) const;
    bool IsFromMainReference(const QString& Point) const;
    bool IsFromReference(const QString& Point) const;
    bool IsFromGridReference(const QString& Point) const;
    bool IsFromTooth(const QString& Point) const;
    // Whether the landmark is the last of its group; false when no group holds it.
    bool IsLastInGroup(const QString& Point) const;

    // Accepts the overlay transform (a point q is shown at R(q + T)) by ModeView.
    // Returns false, changing nothing and keeping the overlay, when the reference
    // set lacks the group's first or last landmark or the transform is not finite;
    // true otherwise (also when the mode accepts nothing).
    bool AcceptReference(double TranslationX, double TranslationY, double Rotation);

    // ---- picture corners and calibration ------------------------------------------

    // Adds the picture corners of the set from the picture's pixel size, resolution
    // and enlargement, Offset (per cent) of the picture at the world origin; existing
    // corners are moved there. Nothing for a null set or picture. Throws EKalvoError
    // for a resolution <= 0, an enlargement <= -100 or a value that is not finite,
    // adding nothing.
    void ResetReferencePoints(const IXMLPointDataPtr& Analysis, const IXMLPicturePtr& Picture, QPoint Offset);

    // ---- transforms -----------------------------------------------------------------

    // The landmark := rotate(P + T, R) about the origin; nothing for null.
    void Transform(const IXMLPointPtr& Point, double TranslationX, double TranslationY, double Rotation) const;
    // The landmark := rotate(P, -R) - T; nothing for null.
    void TransformInv(const IXMLPointPtr& Point, double TranslationX, double TranslationY, double Rotation) const;
    void Transform2(double& ResX, double& ResY, double X, double Y, double TranslationX, double TranslationY,
                    double Rotation) const;
    void TransformInv2(double& ResX, double& ResY, double X, double Y, double TranslationX, double TranslationY,
                       double Rotation) const;

    // ---- calibration ------------------------------------------------------------------

    // Gives every later stage's lateral "cbr1" the X of the first stage's, when Analysis
    // is the first stage's "Lateral" set and holds "cbr1"; nothing otherwise.
    void UpdateMainReferences(const IXMLStagePtr& Stage, const IXMLPointDataPtr& Analysis);
    // Rescale the set's digitized ("Points") or photo ("PhotoPoints") landmarks after
    // the picture's value changed from OldValue to its present one, so they keep their
    // place on the picture. Throw EKalvoError, changing nothing, for a resolution <= 0,
    // an enlargement <= -100 or a factor that is not finite.
    void ChangeEnlargement(const IXMLStagePtr& Stage, const IXMLPointDataPtr& Analysis,
                           const IXMLPicturePtr& Picture, double OldValue);
    void ChangeResolutionX(const IXMLStagePtr& Stage, const IXMLPointDataPtr& Analysis,
                           const IXMLPicturePtr& Picture, double OldValue);
    void ChangeResolutionY(const IXMLStagePtr& Stage, const IXMLPointDataPtr& Analysis,
                           const IXMLPicturePtr& Picture, double OldValue);
    void ChangePhotoEnlargement(const IXMLStagePtr& Stage, const IXMLPointDataPtr& Analysis,
                                const IXMLPicturePtr& Picture, double OldValue);
    void ChangePhotoResolutionX(const IXMLStagePtr& Stage, const IXMLPointDataPtr& Analysis,
                                const IXMLPicturePtr& Picture, double OldValue);
    void ChangePhotoResolutionY(const IXMLStagePtr& Stage, const IXMLPointDataPtr& Analysis,
                                const IXMLPicturePtr& Picture, double OldValue);

    // ---- re-basing ----------------------------------------------------------------------

    // Re-expresses every digitized landmark so that G's last landmark lies at the origin
    // and its first on the negative x axis; nothing for a null group or missing landmarks.
    void RelokMainReference(const IXMLPointSequenceGroupPtr& G);
    // The change of the current group's reference landmarks between the base overlay
    // transform and the present one, for the jaw overlay; the identity when a
    // landmark is missing or the lines are degenerate.
    void GetCurrentReferenceRelok(double& NewTranslationX, double& NewTranslationY, double& NewRotation,
                                  double BaseTranslationX, double BaseTranslationY, double BaseRotation,
                                  double TranslationX, double TranslationY, double Rotation) const;
    // Fills OffsetLo[i] and OffsetUp[i], per visible data set holding "Lateral", with how
    // far its incisor lies along the first visible data set's incisor axis.
    void CalculateArchOffsets(std::span<double> OffsetLo, std::span<double> OffsetUp) const;

private:
    // Sets the corner and main reference ids for the current view and picture kind.
    void DetermineReferenceIds();
    // The digitized landmark Id of the current set ("Points", or "PhotoPoints" for a
    // "photo." id), added when missing; null without a set.
    IXMLPointPtr GetOrAddPoint(const QString& Id);
    // The digitized landmark Id of the current set, set or not; null when missing.
    IXMLPointPtr DigitizedPoint(const QString& Id) const;
    // The sequence of the current view and picture kind in Regimen; null when none.
    IXMLPointSequencePtr LookupSequence() const;
    // Whether the id is a picture corner or main reference landmark, which Delete keeps.
    bool IsProtectedId(const QString& Id) const;
    // Where Delete's backward search stops: the group and point whose landmark
    // exists; false when it reaches the start of the sequence.
    bool FindDeleteTarget(IXMLPointSequenceGroupPtr& G, IXMLPointSequencePointPtr& P) const;
    // Re-bases the set on a main reference just entered with its last point at (X, Y).
    void RebaseOnMainReference(double X, double Y);
    // Re-bases the set on a grid reference just entered with its last point at (X, Y).
    void RebaseOnGridReference(double X, double Y);
    // SetPoint, then the walk stands at the pair of that group, marked by kind.
    void SetPair(const QString& Id, bool& kind);
    // On a first stage, places the points of the reference group reached by prediction.
    void PlaceReferencePredictions();

    // Copies the group's "Relok" landmarks from the reference, into the current frame.
    void ApplyRelok(double TranslationX, double TranslationY, double Rotation);
    // Copies the group's "RelokRefs" from the reference as they are, then corrects them for growth.
    void ApplyRelokRefs();
    // Moves the maxillary references by the growth expected between the two stages;
    // an unknown age moves nothing and warns.
    void CorrectMaxillaryRefs();
    // Deletes the group's "DeleteRefs" once the maxillary references exist.
    void ApplyDeleteRefs();
    // Starts a fixer of the mode on the group of PointName, saving its two landmarks.
    void StartFixer(EModeView Mode, const QString& PointName);
    // The digitized group that holds Id: "PhotoPoints" for a "photo." id, else "Points".
    IXMLPointsPtr FixedGroup(const QString& Id) const;
    // Whether the fixer found each of its two landmarks set when it saved them.
    bool FFixerT1Saved = false, FFixerT2Saved = false;

    // The stage type of the current stage; empty without one.
    QString CurrentStageType() const;
    // Raises OnWarning when assigned.
    void Warn(const QString& text);
};
