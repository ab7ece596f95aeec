#pragma once
// Landmark sets are classes of the analysis library; the document model knows
// them only through these interfaces. The analysis library binds its classes to
// the element names "Lateral", "Frontal", "UpperArch", "LowerArch" and
// "Articulator" through TXMLClassRegistry slots of the same names
// (RegisterAnalysisClasses() of the analysis library fills them).
//
// Landmark ids are looked up in "Points", then "CalculatedPoints", then, for
// ids beginning "photo.", in "PhotoPoints" under the rest of the id; a dotted
// id reaches into nested groups ("LowerMain.iii", "photo.sto").
// Coordinates are world units (hundredths of a millimetre, y upward); angles
// are degrees, counter-clockwise.
//
// Operations on named landmarks never raise for a missing landmark. A derived
// result (written into "CalculatedPoints") is emptied, its element kept, when
// an input is missing or when the result is not a finite number; the
// perpendicular offsets, the moves and Assign3DInputPoint leave their targets
// as they were when an input is missing.

#include "XMLNode.h"

#include <QStringList>
#include <memory>
#include <vector>

class IXMLPoint;
using IXMLPointPtr = std::shared_ptr<IXMLPoint>;
class IXMLPoints;
using IXMLPointsPtr = std::shared_ptr<IXMLPoints>;
class IXMLVariables;
using IXMLVariablesPtr = std::shared_ptr<IXMLVariables>;
class IXMLPicture;
using IXMLPicturePtr = std::shared_ptr<IXMLPicture>;
class IXMLDate;
using IXMLDatePtr = std::shared_ptr<IXMLDate>;
class IXMLPredefinedStructures;
using IXMLPredefinedStructuresPtr = std::shared_ptr<IXMLPredefinedStructures>;

class IXMLPointData;
using IXMLPointDataPtr = std::shared_ptr<IXMLPointData>;

class IXMLPointData : public virtual IXMLNode {
public:
    // --- the set and its children ---------------------------------------

    // Releases the pictures' images and the groups' indexes before the set is
    // discarded; missing children are skipped.
    virtual void Clean() = 0;
    // The child "Points" (digitized landmarks); null when missing.
    virtual IXMLPointsPtr Points() const = 0;
    // The child "PhotoPoints" (landmarks digitized on the photo); null when missing.
    virtual IXMLPointsPtr PhotoPoints() const = 0;
    // The child "CalculatedPoints" (derived landmarks); null when missing.
    virtual IXMLPointsPtr CalculatedPoints() const = 0;

    // The first element holding Id in lookup order, set or not; null when none.
    virtual IXMLPointPtr GetPoint(const QString& Id) const = 0;
    // True when a group in lookup order holds Id with X and Y set.
    virtual bool GetPointExists(const QString& Id) const = 0;
    // True when "Points" or "CalculatedPoints" holds Id with X, Y and Z set
    // ("PhotoPoints" is not consulted).
    virtual bool GetPointExists3D(const QString& Id) const = 0;
    // True when a group in lookup order holds an element for Id, set or not.
    virtual bool GetHasPoint(const QString& Id) const = 0;
    // True only for a "Lateral" set whose "re1" is set with X greater than 0.
    virtual bool IsMirrored() const = 0;

    // The picture children "Xray", "Photo", "Model"; null when missing.
    virtual IXMLPicturePtr Xray() const = 0;
    virtual IXMLPicturePtr Photo() const = 0;
    virtual IXMLPicturePtr Model() const = 0;
    // The child named PictureStyle as a picture; null when missing. Throws
    // EXMLError when the child exists but is not a picture.
    virtual IXMLPicturePtr GetPicture(const QString& PictureStyle) const = 0;

    // The derived landmark Id of "CalculatedPoints"; null when missing.
    virtual IXMLPointPtr GetCalculatedPoint(const QString& Id) const = 0;
    // Builds the cut and segment landmarks of a "Lateral" set; nothing for other views.
    virtual void CalculateSurgeryPoints() = 0;

    // --- measures (nothing is written) ------------------------------------

    // Distance P1-P2; 0 when either is missing.
    virtual double GetLength(const QString& P1, const QString& P2) const = 0;
    // Distance P1-P2, negated when P2 is at least as far from RefP as P1;
    // 0 when any of the three is missing.
    virtual double GetChangeLength(const QString& P1, const QString& P2, const QString& RefP) const = 0;
    // Direction of Pk1->Pk2 minus direction of Pl1->Pl2 in degrees, plus 360 below
    // -45; missing landmarks read as (0, 0).
    virtual double GetAngleFromLineLToK(const QString& Pl1, const QString& Pl2, const QString& Pk1,
                                        const QString& Pk2) const = 0;
    // Direction of Pl1->Pl2 in degrees in [0, 360); -90 for coinciding points;
    // missing landmarks read as (0, 0).
    virtual double GetAngleFromHorizontal(const QString& Pl1, const QString& Pl2) const = 0;

    // --- derived landmarks -----------------------------------------------

    // The derived landmark Id, created (empty) in "CalculatedPoints" when missing;
    // "CalculatedPoints" itself is created when the set lacks it.
    virtual IXMLPointPtr GetCalculatedPointSafe(const QString& Id) = 0;
    // Empties X, Y and Z of the derived landmark Id; nothing when it is missing.
    virtual void ClearCalculationPoint(const QString& Id) = 0;
    // Derived Id := (X, Y), created as GetCalculatedPointSafe creates it; a value
    // that is not finite leaves it created and emptied.
    virtual void SetCalculatedXY(const QString& Id, double X, double Y) = 0;
    // SetCalculatedXY, and Z written as well.
    virtual void SetCalculatedXYZ(const QString& Id, double X, double Y, double Z) = 0;
    // Derived Id emptied but for its Z, which is written: ClearCalculationPoint,
    // then SetZ on GetCalculatedPointSafe.
    virtual void SetCalculatedZOnly(const QString& Id, double Z) = 0;
    // While the handle given lives, the set may keep the derived landmarks its
    // writes create and make them several at a time, with the same result: for a
    // stretch of writes that reads the set's landmarks only through the set. Null
    // when the set cannot.
    virtual std::shared_ptr<void> KeepNewCalculatedPoints() { return nullptr; }
    // The coordinates of the element that GetPointExists counts, an unset Z as 0;
    // false, with X, Y and Z untouched, when Id is not set.
    virtual bool GetPointCoordinates(const QString& Id, double& X, double& Y, double& Z) const = 0;

    // Derived Dest := X and Y of Source (Z untouched); Dest emptied when Source is missing.
    virtual void AssignPoint(const QString& Dest, const QString& Source) = 0;
    // Derived Dest := X, Y, Z of Source (unset Z copies 0); emptied when Source is missing.
    virtual void Assign3DPoint(const QString& Dest, const QString& Source) = 0;
    // The existing element Dest (any group) gets X, Y, Z of Source; nothing when
    // Source is missing or Dest has no element.
    virtual void Assign3DInputPoint(const QString& Dest, const QString& Source) = 0;
    // Derived Dest := (Source.Z - 3500, Source.Y); emptied when Source is missing.
    virtual void AssignFArtPoint(const QString& Dest, const QString& Source) = 0;

    // Derived PRes := P1 + L2 * (P2 - P1) along the line and L1 of its length across
    // it, to the right for positive L1; emptied when an input is missing.
    virtual void CalculateTrans(const QString& PRes, const QString& P1, const QString& P2, double L1,
                                double L2) = 0;
    // Derived PRes := midpoint of P1 and P2; emptied when an input is missing.
    virtual void CalculateMean(const QString& PRes, const QString& P1, const QString& P2) = 0;
    // Derived PRes := P1 + Prop * (P2 - P1); emptied when an input is missing.
    virtual void CalculatePropMean(const QString& PRes, const QString& P1, const QString& P2, double Prop) = 0;
    // Derived PRes := intersection of line Pl1-Pl2 with line Pk1-Pk2 (parallel lines:
    // mean of the four X on line L); emptied when an input is missing.
    virtual void CalculateIntersection(const QString& PRes, const QString& Pl1, const QString& Pl2,
                                       const QString& Pk1, const QString& Pk2) = 0;
    // Derived PRes := where line Pl1-Pl2 crosses the front outline (FrontPoints, indexes
    // of outline points) of structure Style placed on the tooth axis Pt1-Pt2, else
    // where it crosses the axis; emptied when a landmark is missing. A missing
    // structure or outline point leaves the axis intersection.
    virtual void CalculateToothIntersection(const QString& PRes, const QString& Pt1, const QString& Pt2,
                                            const QString& Pl1, const QString& Pl2, const QString& Style,
                                            const IXMLPredefinedStructuresPtr& PSS,
                                            const std::vector<int>& FrontPoints) = 0;
    // Derived PRes := foot of the perpendicular from P on line Pl1-Pl2; emptied when an input is missing.
    virtual void CalculateProjection(const QString& PRes, const QString& P, const QString& Pl1,
                                     const QString& Pl2) = 0;
    // Derived PRes := the point of line Pl1-Pl2 with P's X; emptied when an input is missing.
    virtual void CalculateVertProjection(const QString& PRes, const QString& P, const QString& Pl1,
                                         const QString& Pl2) = 0;
    // Derived PRes := the point of line Pl1-Pl2 with P's Y (X = 1e11 on a horizontal
    // line); emptied when an input is missing.
    virtual void CalculateHoriProjection(const QString& PRes, const QString& P, const QString& Pl1,
                                         const QString& Pl2) = 0;
    // Derived PRes := the outline point Coord of structure Style placed with its origin
    // on P1 and its reference point on P2; emptied when a landmark, the structure or
    // the point is missing.
    virtual void CalculateToothCoord(const QString& PRes, const QString& Coord, const QString& P1,
                                     const QString& P2, const QString& Style,
                                     const IXMLPredefinedStructuresPtr& PSS) = 0;
    // Derived ResP := RefP1 + Len * left unit normal of RefP1->RefP2 (RefP1 when they
    // coincide); unchanged when an input is missing.
    virtual void CalculateInverseProjection1(const QString& ResP, const QString& RefP1, const QString& RefP2,
                                             double Len) = 0;
    // Derived ResP := RefP1 - Len * left unit normal of RefP1->RefP2 (RefP1 when they
    // coincide); unchanged when an input is missing.
    virtual void CalculateInverseProjection2(const QString& ResP, const QString& RefP1, const QString& RefP2,
                                             double Len) = 0;
    // Derived PRes := intersection of line Pl1-Pl2 with the parallel to Pk1-Pk2 through P;
    // emptied when an input is missing or the lines are parallel.
    virtual void CalculateParProjection(const QString& PRes, const QString& P, const QString& Pl1,
                                        const QString& Pl2, const QString& Pk1, const QString& Pk2) = 0;

    // --- moves in place (missing members skipped) ---------------------------

    // Moves every member by Len along the unit vector from RefP to the first member
    // (positive away from RefP); nothing when RefP or ResP[0] is missing.
    virtual void Grow(const QStringList& ResP, const QString& RefP, double Len) = 0;
    // Turns the members about RefP in the X-Y plane by Angle; nothing when RefP is missing.
    virtual void Rotate(const QStringList& ResP, const QString& RefP, double Angle) = 0;
    // Turns the members about RefP in the X-Z plane by Angle; nothing when RefP is missing.
    virtual void RotateHoriz(const QStringList& ResP, const QString& RefP, double Angle) = 0;
    // Turns the members about RefP in the Y-Z plane by Angle; nothing when RefP is missing.
    virtual void RotateVert(const QStringList& ResP, const QString& RefP, double Angle) = 0;
    // Turns the members by Angle about the axis RefP1->RefP2 (X, Y, Z written);
    // nothing when either is missing.
    virtual void Rotate3D(const QStringList& ResP, const QString& RefP1, const QString& RefP2,
                          double Angle) = 0;
    // Adds (X, Y) world units to every member.
    virtual void Translate(const QStringList& ResP, double X, double Y) = 0;
    // Adds Value millimetres (Value * 100 world units) to Z of every member.
    virtual void Shift(const QStringList& P1, double Value) = 0;
    // Adds Value millimetres (Value * 100 world units) to Y of every member.
    virtual void ShiftVert(const QStringList& P1, double Value) = 0;

    // --- frame transfers and arch placement --------------------------------

    // Derived ResP[i] := P[i] carried rigidly from the frame of line Pl1-Pl2 to that of
    // Pk1-Pk2. Nothing when the lists differ in length; every ResP[i] emptied when a
    // frame landmark is missing; ResP[i] emptied when P[i] is missing.
    virtual void AssignRelok(const QStringList& ResP, const QStringList& P, const QString& Pk1,
                             const QString& Pk2, const QString& Pl1, const QString& Pl2) = 0;
    // Derived p1 := (X, Y); (X, Y) := the arch point at chord distance |refp1 refp2| on
    // side S of the arch (A, B, OffsetY); derived p2 := (X, Y). Nothing (X, Y unchanged)
    // when refp1 or refp2 is missing.
    virtual void PlaceToothOnArchCross(double& X, double& Y, double S, double A, double B, double OffsetY,
                                       const QString& p1, const QString& p2, const QString& refp1,
                                       const QString& refp2) = 0;
    // Places the tooth span lp1-lp2 seen on Lateral (measured along lrp1-lrp2) onto the
    // arch through ap1..ap3 of this set as derived res1 and res2, one width ap4-ap5
    // apart; nothing when Lateral or a landmark is missing.
    virtual void PlaceShadowToothOnArch(double S, const IXMLPointDataPtr& Lateral, const QString& lp1,
                                        const QString& lp2, const QString& lrp1, const QString& lrp2,
                                        const QString& ap1, const QString& ap2, const QString& ap3,
                                        const QString& ap4, const QString& ap5, const QString& res1,
                                        const QString& res2) = 0;

    // --- digitized landmarks, variables, recomputation -----------------------

    // The digitized landmark: "photo.x" in "PhotoPoints" as "x", any other id in
    // "Points" under the text after its first "." (top level). The existing one when
    // set, else a new empty element; the group is created when missing.
    virtual IXMLPointPtr AddPoint(const QString& Id) = 0;
    // Removes the digitized landmark addressed as AddPoint does; nothing when missing.
    virtual void DeletePoint(const QString& Id) = 0;
    // The child "Variables"; null when missing.
    virtual IXMLVariablesPtr GetVariables() const = 0;
    // Recomputes the derived landmarks of the set's view, then rebuilds the index of
    // "CalculatedPoints". PSS may be null (tooth placements are then skipped).
    virtual void Update(const IXMLPredefinedStructuresPtr& PSS, const QString& StageType) = 0;
    // The child "Date"; null when missing.
    virtual IXMLDatePtr Date() const = 0;
};

class IXMLArticulatorData : public virtual IXMLPointData {
public:
    // Creates the empty 3-D input landmarks of the jaw groups and their planned
    // copies in "Points"; Lateral (may be null) chooses the tooth landmarks. Landmarks
    // that already have an element are kept as they are (a second call adds nothing).
    virtual void Init(const IXMLPointDataPtr& Lateral) = 0;

    // The settings, millimetres or degrees. A missing element reads as 0; an empty or
    // malformed text throws EConvertError.
    virtual double GetPinHeight() const = 0;
    virtual double GetMidlineShift() const = 0;
    virtual double GetHorizRotIncCen() const = 0;
    virtual double GetRightMaxVertAdjust() const = 0;
    virtual double GetLeftMaxVertAdjust() const = 0;
    virtual double GetVerticalShift() const = 0;
    virtual double GetVertRotIncCen() const = 0;
    // Writes the setting's text ("." decimal separator); creates the element when missing.
    virtual void SetPinHeight(double Value) = 0;
    virtual void SetMidlineShift(double Value) = 0;
    virtual void SetHorizRotIncCen(double Value) = 0;
    virtual void SetRightMaxVertAdjust(double Value) = 0;
    virtual void SetLeftMaxVertAdjust(double Value) = 0;
    virtual void SetVerticalShift(double Value) = 0;
    virtual void SetVertRotIncCen(double Value) = 0;
    // The text of "ArticulatorType" unchanged; empty when missing.
    virtual QString GetArticulatorType() const = 0;
    // Replaces the text of "ArticulatorType"; creates the element when missing.
    virtual void SetArticulatorType(const QString& Value) = 0;

    // Recomputes the articulator's derived landmarks (what Update runs).
    virtual void CalculatePoints(const IXMLPredefinedStructuresPtr& PSS, const QString& StageType) = 0;
};
using IXMLArticulatorDataPtr = std::shared_ptr<IXMLArticulatorData>;
