#pragma once
// The landmark set of one analysis view and the geometry on named landmarks
// that the recipes of derived landmarks, the simulation and the variables use.

#include "ChildIndex.h"
#include "Point.h"
#include "PointDataIntf.h"

#include <memory>
#include <vector>

class TXMLPointData : public TXMLNode, public virtual IXMLPointData {
public:
    void Clean() override;
    IXMLPointsPtr Points() const override;
    IXMLPointsPtr PhotoPoints() const override;
    IXMLPointsPtr CalculatedPoints() const override;

    IXMLPointPtr GetPoint(const QString& Id) const override;
    bool GetPointExists(const QString& Id) const override;
    bool GetPointExists3D(const QString& Id) const override;
    bool GetHasPoint(const QString& Id) const override;
    bool IsMirrored() const override;

    IXMLPicturePtr Xray() const override;
    IXMLPicturePtr Photo() const override;
    IXMLPicturePtr Model() const override;
    IXMLPicturePtr GetPicture(const QString& PictureStyle) const override;

    IXMLPointPtr GetCalculatedPoint(const QString& Id) const override;
    void CalculateSurgeryPoints() override;

    double GetLength(const QString& P1, const QString& P2) const override;
    double GetChangeLength(const QString& P1, const QString& P2, const QString& RefP) const override;
    double GetAngleFromLineLToK(const QString& Pl1, const QString& Pl2, const QString& Pk1,
                                const QString& Pk2) const override;
    double GetAngleFromHorizontal(const QString& Pl1, const QString& Pl2) const override;

    IXMLPointPtr GetCalculatedPointSafe(const QString& Id) override;
    void ClearCalculationPoint(const QString& Id) override;
    void SetCalculatedXY(const QString& Id, double X, double Y) override;
    void SetCalculatedXYZ(const QString& Id, double X, double Y, double Z) override;
    void SetCalculatedZOnly(const QString& Id, double Z) override;
    std::shared_ptr<void> KeepNewCalculatedPoints() override;
    bool GetPointCoordinates(const QString& Id, double& X, double& Y, double& Z) const override;

    void AssignPoint(const QString& Dest, const QString& Source) override;
    void Assign3DPoint(const QString& Dest, const QString& Source) override;
    void Assign3DInputPoint(const QString& Dest, const QString& Source) override;
    void AssignFArtPoint(const QString& Dest, const QString& Source) override;

    void CalculateTrans(const QString& PRes, const QString& P1, const QString& P2, double L1,
                        double L2) override;
    void CalculateMean(const QString& PRes, const QString& P1, const QString& P2) override;
    void CalculatePropMean(const QString& PRes, const QString& P1, const QString& P2, double Prop) override;
    // Derived PRes := P2 turned about P1 by Angle degrees; emptied when an input is missing.
    void CalculateRotation(const QString& PRes, const QString& P1, const QString& P2, double Angle);
    void CalculateIntersection(const QString& PRes, const QString& Pl1, const QString& Pl2, const QString& Pk1,
                               const QString& Pk2) override;
    void CalculateToothIntersection(const QString& PRes, const QString& Pt1, const QString& Pt2,
                                    const QString& Pl1, const QString& Pl2, const QString& Style,
                                    const IXMLPredefinedStructuresPtr& PSS,
                                    const std::vector<int>& FrontPoints) override;
    void CalculateProjection(const QString& PRes, const QString& P, const QString& Pl1,
                             const QString& Pl2) override;
    void CalculateVertProjection(const QString& PRes, const QString& P, const QString& Pl1,
                                 const QString& Pl2) override;
    void CalculateHoriProjection(const QString& PRes, const QString& P, const QString& Pl1,
                                 const QString& Pl2) override;
    void CalculateToothCoord(const QString& PRes, const QString& Coord, const QString& P1, const QString& P2,
                             const QString& Style, const IXMLPredefinedStructuresPtr& PSS) override;
    void CalculateInverseProjection1(const QString& ResP, const QString& RefP1, const QString& RefP2,
                                     double Len) override;
    void CalculateInverseProjection2(const QString& ResP, const QString& RefP1, const QString& RefP2,
                                     double Len) override;
    void CalculateParProjection(const QString& PRes, const QString& P, const QString& Pl1, const QString& Pl2,
                                const QString& Pk1, const QString& Pk2) override;

    void Grow(const QStringList& ResP, const QString& RefP, double Len) override;
    void Rotate(const QStringList& ResP, const QString& RefP, double Angle) override;
    void RotateHoriz(const QStringList& ResP, const QString& RefP, double Angle) override;
    void RotateVert(const QStringList& ResP, const QString& RefP, double Angle) override;
    void Rotate3D(const QStringList& ResP, const QString& RefP1, const QString& RefP2, double Angle) override;
    void Translate(const QStringList& ResP, double X, double Y) override;
    void Shift(const QStringList& P1, double Value) override;
    void ShiftVert(const QStringList& P1, double Value) override;

    void AssignRelok(const QStringList& ResP, const QStringList& P, const QString& Pk1, const QString& Pk2,
                     const QString& Pl1, const QString& Pl2) override;
    // AssignRelok into the derived landmarks Prefix + P[i] ("lj_" + "n" gives "lj_n").
    void AssignRelokPrefix(const QString& Prefix, const QStringList& P, const QString& Pk1, const QString& Pk2,
                           const QString& Pl1, const QString& Pl2);
    void PlaceToothOnArchCross(double& X, double& Y, double S, double A, double B, double OffsetY,
                               const QString& p1, const QString& p2, const QString& refp1,
                               const QString& refp2) override;
    void PlaceShadowToothOnArch(double S, const IXMLPointDataPtr& Lateral, const QString& lp1,
                                const QString& lp2, const QString& lrp1, const QString& lrp2, const QString& ap1,
                                const QString& ap2, const QString& ap3, const QString& ap4, const QString& ap5,
                                const QString& res1, const QString& res2) override;

    IXMLPointPtr AddPoint(const QString& Id) override;
    void DeletePoint(const QString& Id) override;
    IXMLVariablesPtr GetVariables() const override;
    void Update(const IXMLPredefinedStructuresPtr& PSS, const QString& StageType) override;
    IXMLDatePtr Date() const override;

    // Computes the derived landmarks of the view named by the element; Update runs it.
    virtual void CalculatePoints(const IXMLPredefinedStructuresPtr& PSS, const QString& StageType);

    // While one lives on a set, the new derived landmarks its writes create are
    // kept as values and made several at a time (TXMLPoints::TPointRun), which
    // costs less than making each alone, with the same elements, texts and
    // cached values in the same order. Meanwhile the set's reads of coordinates
    // and existence, its writes and moves answer from what is kept; anything
    // else that asks for a kept landmark (a handle, a 3D test, emptying it), a
    // landmark added otherwise, the set resolving anew and a group handed out
    // make what is kept first, as does the end. Meant for a recipe: the code
    // must reach the set's landmarks only through the set. Nothing for a set of
    // another class, a set whose "CalculatedPoints" is missing, of another class
    // or being rewritten, or one that has a run already.
    class TCalculatedRun {
    public:
        explicit TCalculatedRun(IXMLPointData& set);
        explicit TCalculatedRun(TXMLPointData& set);
        ~TCalculatedRun();
        TCalculatedRun(const TCalculatedRun&) = delete;
        TCalculatedRun& operator=(const TCalculatedRun&) = delete;

    private:
        friend class TXMLPointData;
        struct TState;
        TXMLPointData* FSet = nullptr;
        std::unique_ptr<TState> FState;
        void Begin(TXMLPointData* set);
    };

protected:
    void RegisterChildNodes() override;
    void ChildListChanged() override;
    void Detached() override;

    // The names of the set's children in the order the patient document keeps them.
    virtual const QStringList& ChildOrder() const;
    // The child of that name, created (empty) at its place in ChildOrder when missing.
    IXMLNodePtr EnsureChild(const QString& name);
    // EnsureChild of a landmark group.
    IXMLPointsPtr EnsureGroup(const QString& name);

private:
    // The landmark group so named (Points, PhotoPoints, CalculatedPoints = slots 0 to 2):
    // every landmark read asks for it, so what was found (or that there is none)
    // stays at hand until the set's children change.
    const IXMLPointsPtr& Group(int slot, const char* name) const;
    mutable IXMLPointsPtr FGroups[3];
    mutable bool FGroupsLooked[3] = {};
    // The same groups as the layer's own class (null for another one), cast once.
    mutable TXMLPoints* FGroupNodes[3] = {};
    // The landmark of the group in slot, found without a handle; null when missing.
    const IXMLPoint* GroupPoint(int slot, const char* name, QStringView id) const;
    // The element of id that the existence test counts (see FindSetPoint); null when not set.
    const IXMLPoint* SetPoint(const QString& id) const;

    // The elements that hold id in "Points", "PhotoPoints" (a "photo." id, under
    // the rest) and "CalculatedPoints" (slots 0 to 2), each null when missing.
    struct TResolved {
        TXMLPoint* in[3] = {};
        // The number of the id's text (TLandmarkKeys), under which its entry is
        // kept; set by every Resolve that returns true.
        quint32 key;
    };
    // Resolves id once and keeps what it found while no group's index moves past
    // FResolvedAt (TXMLPoints::Stamp) and the set's children stay: recipes and
    // variables ask for the same ids over and over. Whether an element is set is
    // asked of the element each time, so written coordinates need nothing here.
    // False when a group is not the layer's own class (then nothing is kept).
    // With Kept, an id whose landmark the run keeps is resolved with no element
    // in "CalculatedPoints" (KeptAt tells where it is kept); otherwise what the
    // run keeps is made first.
    template <bool Kept = false>
    bool Resolve(const QString& id, TResolved& r) const;
    // Resolve after the set's numbering or a group's index moved: forgets what was kept first.
    bool ResolveAnew(const QString& id, TResolved& r) const;
    // Resolve of an id whose landmark the run keeps: makes what the run keeps first.
    bool ResolveKept(const QString& id, TResolved& r) const;
    // The run that lives on the set; null when none does.
    TCalculatedRun::TState* FRun = nullptr;
    // Makes what the run keeps, and records where each landmark is; asked before
    // every change and hand-out of a group, so the test is inline.
    void FlushRun() const
    {
        if (FRunKeeps) [[unlikely]]
            MakeKept();
    }
    void MakeKept() const;
    // Where the run keeps the landmark of "CalculatedPoints" that r, just
    // resolved with Kept, found no element for; -1 when it does not.
    int KeptAt(const TResolved& r) const
    {
        if (!FRunKeeps)
            return -1;
        const TResolvedEntry* e = KeptEntry(r.key);
        return e && e->kept ? int(e->keptAt) : -1;
    }
    // Whether the run keeps a landmark.
    mutable bool FRunKeeps = false;
    // Keeps the new derived landmark id, just resolved and missing from
    // "CalculatedPoints", in the run; false, with nothing changed, where it must
    // be made the usual way.
    bool KeepInRun(const QString& id, const TResolved& r, double x, double y, const double* z,
                   bool emptied = false);
    // Writes what the run keeps at kept as SetXY and, with z, SetZ would write
    // the landmark; false, with nothing changed, for values the setters would
    // not write as they stand.
    bool WriteKept(int kept, double x, double y, const double* z) const;
    // Forgets what the run keeps, making nothing, and what the set resolved.
    void DropRun() const;
    // Resolve of an id that has no kept entry under key (kNone: none is kept).
    bool ResolveMissing(const QString& id, quint32 key, TResolved& r) const;
    // The landmark group in slot as Group finds it (present: whether there is one),
    // cast to the layer's own class (null for another one).
    const TXMLPoints* GroupNode(int slot, const char* name, bool& present) const;
    // The first of the resolved elements that is set, in SetPoint's order; null when none is.
    static const TXMLPoint* FirstSet(const TResolved& r);
    // Whether p is there and set (the test FirstSet makes of each).
    static bool IsSet(const TXMLPoint* p);
    // What the set resolved, in the order it was first asked, each entry under
    // the small number its thread gives the id's text (see TLandmarkKeys in the
    // source); FResolvedPlace tells where the entry of a number stands. Every set
    // asks the same few hundred of the numbers, so a place for each number costs
    // two bytes, and the entries themselves lie one after another: a pass runs
    // through some ninety sets, and a table of entries spread over every number
    // would keep being read and cleared from memory. An entry counts only where
    // the place of its own number names it, so forgetting them all empties
    // FResolved and leaves the places as they are.
    struct TResolvedEntry {
        TXMLPoint* points = nullptr;
        TXMLPoint* photo = nullptr;
        TXMLPoint* calculated = nullptr;
        quint32 key = 0;
        // The landmark of "CalculatedPoints" is kept by the run at keptAt, not made yet.
        bool kept = false;
        quint16 keptAt = 0;
    };
    mutable std::vector<TResolvedEntry> FResolved;
    mutable std::vector<quint16> FResolvedPlace;
    // The entry kept under key; null when there is none.
    TResolvedEntry* KeptEntry(quint32 key) const
    {
        if (key >= FResolvedPlace.size())
            return nullptr;
        const quint16 at = FResolvedPlace[key];
        return at < FResolved.size() && FResolved[at].key == key ? &FResolved[at] : nullptr;
    }
    // The numbering the entries follow: each thread numbers ids its own way.
    mutable quint64 FResolvedKeys = 0;
    mutable quint64 FResolvedAt = 0;
    // The kept entry of id; null when id is not resolved in the current numbering.
    TResolvedEntry* ResolvedEntry(const QString& id) const;
    // Forgets every resolved id (the change clock then stands at now).
    void ForgetResolved() const;
    // Whether no group changed its index since FResolvedAt. A group that was
    // found is kept in FGroupNodes until the set's children change, which
    // forgets every resolved id as well. Asked before every lookup, so inline.
    bool ResolvedCurrent() const
    {
        const quint64 at = FResolvedAt;
        return !(FGroupNodes[0] && FGroupNodes[0]->Stamp() > at) &&
               !(FGroupNodes[1] && FGroupNodes[1]->Stamp() > at) &&
               !(FGroupNodes[2] && FGroupNodes[2]->Stamp() > at);
    }
    void ForgetGroups();
    // The landmark id of "CalculatedPoints" when it is there, without a handle.
    TXMLPoint* CalculatedPointNode(const QString& id) const;
    // The landmark id added to "CalculatedPoints" of the layer's own class;
    // null, with nothing changed, when that group is missing or of another class.
    TXMLPoint* AddCalculatedNode(const QString& id);
    // AddCalculatedNode with its coordinates written (Z too when z), as the
    // setters would write them; null, with nothing changed, where the setters
    // must decide (see TXMLPoints::AddMissingPoint).
    TXMLPoint* AddCalculatedPoint(const QString& id, double x, double y, const double* z);
    // The addition to "CalculatedPoints" that make does on the group, with what
    // the set resolved kept right.
    template <class Make>
    TXMLPoint* AddCalculated(const QString& id, Make make);
    // "Variables", asked for by every evaluation of a variable on the set.
    TCachedChild<IXMLVariables> FVariables;

    struct TPos {
        double x = 0, y = 0, z = 0;
    };
    // The landmark's coordinates when it is present (X and Y set); false otherwise.
    // Z is read only withZ (0 otherwise).
    bool Read(const QString& Id, TPos& p, bool withZ = false) const;
    // Coordinates for the measures that do not test presence: missing reads as (0, 0).
    TPos ReadUntested(const QString& Id) const;
    // Writes X and Y of a derived landmark, or empties it when a value is not finite.
    void WriteXY(const QString& PRes, double x, double y);
    void WriteXYZ(const QString& PRes, double x, double y, double z);
    // WriteXY, and Z as well when z.
    void WritePoint(const QString& PRes, double x, double y, const double* z);
    // Derived PRes from the four landmarks of two lines.
    template <class F>
    void FromLines(const QString& PRes, const QString& A1, const QString& A2, const QString& B1,
                   const QString& B2, F compute);
    template <class F>
    void FromPointAndLine(const QString& PRes, const QString& P, const QString& Pl1, const QString& Pl2,
                          F compute);
    void InverseProjection(const QString& ResP, const QString& RefP1, const QString& RefP2, double Len);
    void Relok(const QStringList& ResP, const QStringList& P, const QString& Pk1, const QString& Pk2,
               const QString& Pl1, const QString& Pl2);
    // Calls move on every present member of the list, where its landmark is held;
    // Z is read and written only withZ, as the moves that leave it never look at it.
    template <class F>
    void MoveMembers(const QStringList& ids, bool withZ, F move);
    // Turns the present members about RefP in the plane of the coordinates u and v.
    void RotateInPlane(const QStringList& ResP, const QString& RefP, double Angle, double TPos::*u,
                       double TPos::*v);
};
