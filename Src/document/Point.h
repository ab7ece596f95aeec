#pragma once
// Landmarks ("Point") and landmark groups ("Points"). A landmark keeps its
// coordinates as whole-number text in the document (hundredths of a
// millimetre) and caches their values; a group finds its landmarks by Id in
// constant time through an index that it keeps beside its element.

#include "AppendBuffer.h"
#include "ChildIndex.h"
#include "XMLNode.h"

#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

class IXMLPoint;
using IXMLPointPtr = std::shared_ptr<IXMLPoint>;
class IXMLPoints;
using IXMLPointsPtr = std::shared_ptr<IXMLPoints>;

class IXMLPoint : public virtual IXMLNode {
public:
    // The X coordinate: the cached value, else the text of "X" when it is a
    // whole decimal number (then cached); 0, not set, for a missing, empty or other text.
    virtual double GetX() const = 0;
    // The Y coordinate, read as GetX reads X.
    virtual double GetY() const = 0;
    // The Z coordinate, read as GetX reads X.
    virtual double GetZ() const = 0;
    // The attribute "Id"; empty when missing.
    virtual QString GetId() const = 0;
    // Caches value unrounded and writes it rounded (halves to even) into "X",
    // creating "X" when missing; a value that is not finite clears X instead.
    virtual void SetX(double value) = 0;
    // Writes Y as SetX writes X.
    virtual void SetY(double value) = 0;
    // Writes Z as SetX writes X.
    virtual void SetZ(double value) = 0;
    // Whether X and Y are both set (reading them fills the cache).
    virtual bool GetExists() const = 0;
    // Whether X, Y and Z are all set.
    virtual bool GetExists3D() const = 0;
    // Copies the coordinates of p (Z only when p has a "Z" element; an unset
    // coordinate arrives as 0); nothing when p is null.
    virtual void Assign(const IXMLPointPtr& p) = 0;
    // SetX with x, then SetY with y.
    virtual void SetXY(double x, double y) = 0;
    // Empties the texts of the existing "X", "Y" and "Z" and drops the cache; the elements stay.
    virtual void Clear() = 0;
    // Drops the cached values, so the next read takes the text.
    virtual void Update() = 0;
    // Multiplies X, Y and Z by scale, rounded to whole numbers; missing or
    // empty coordinates are skipped. Throws EConvertError for a text that is not a number.
    virtual void ScalePoint(double scale) = 0;
    // Multiplies X by scaleX and Y by scaleY as ScalePoint does; Z is untouched.
    virtual void ScalePointXY(double scaleX, double scaleY) = 0;
};

class IXMLPoints : public virtual IXMLNode {
public:
    // Drops the index; it is built again should the group be used afterwards.
    virtual void Clean() = 0;
    // The landmark with that Id: a direct child by the index, else for a dotted
    // Id "group.rest" the last nested group named group and its landmark rest; null when not found.
    virtual IXMLPointPtr GetPoint(const QString& id) const = 0;
    // Whether the landmark is found and has X and Y.
    virtual bool GetPointExists(const QString& id) const = 0;
    // Whether the landmark is found and has X, Y and Z.
    virtual bool GetPointExists3D(const QString& id) const = 0;
    // Whether the landmark element is found, with or without coordinates.
    virtual bool GetHasPoint(const QString& id) const = 0;
    // Rebuilds the index of this group and of its nested groups.
    virtual void Rehash() = 0;
    // Clears the coordinates of the landmark found by id; nothing when not found.
    virtual void ClearPoint(const QString& id) = 0;
    // Clears every landmark of the group and of its nested groups; the elements stay.
    virtual void ClearAllPoints() = 0;
    // Removes every landmark of the group; nested groups stay, emptied the same way.
    virtual void DeleteAllPoints() = 0;
    // The Ids of the direct landmarks, in the index's order.
    virtual QStringList GetHashKeys() const = 0;
    // Drops the cached coordinates of every landmark here and in nested groups.
    virtual void Update() = 0;
    // The number of distinct Ids of direct landmarks.
    virtual int Count() const = 0;
    // The landmark id when it exists with X and Y; otherwise a new landmark
    // with empty "X" and "Y" (a dotted Id creates the nested group when
    // missing, "photo" as the first child, others appended). Never null.
    virtual IXMLPointPtr AddPoint(const QString& id) = 0;
    // AddPoint, and an empty "Z" for the landmark when it has none.
    virtual IXMLPointPtr Add3DPoint(const QString& id) = 0;
    // Removes the landmark found by id from the group that holds it; nothing when not found.
    virtual void DeletePoint(const QString& id) = 0;
    // ScalePoint on every direct landmark; with iterative also on nested groups.
    // Throws EConvertError for a coordinate text that is not a number.
    virtual void ScalePoints(double scale, bool iterative) = 0;
    // ScalePointXY on every direct landmark; with iterative also on nested groups.
    virtual void ScalePointsXY(double scaleX, double scaleY, bool iterative) = 0;
    // The first direct landmark (nested groups are passed over); null when there is none.
    virtual IXMLPointPtr GetFirst() const = 0;
    // The direct landmark after current; null after the last or when current is not a child.
    virtual IXMLPointPtr GetNext(const IXMLNodePtr& current) const = 0;
};

class TXMLPoint : public TXMLNode, public virtual IXMLPoint {
public:
    using TInitialisedMembers = TXMLPoint;
    // The cached value is taken without a call: most reads of a pass find it.
    double GetX() const override { return BX ? FX : ReadCoordinate("X", FX, BX); }
    double GetY() const override { return BY ? FY : ReadCoordinate("Y", FY, BY); }
    double GetZ() const override { return BZ ? FZ : ReadCoordinate("Z", FZ, BZ); }
    QString GetId() const override { return GetAttribute(QStringLiteral("Id")); }
    void SetX(double value) override { WriteCoordinate("X", value, FX, BX); }
    void SetY(double value) override { WriteCoordinate("Y", value, FY, BY); }
    void SetZ(double value) override { WriteCoordinate("Z", value, FZ, BZ); }
    bool GetExists() const override;
    bool GetExists3D() const override;
    void Assign(const IXMLPointPtr& p) override;
    void SetXY(double x, double y) override;
    void Clear() override;
    void Update() override;
    void ScalePoint(double scale) override;
    void ScalePointXY(double scaleX, double scaleY) override;

    // Whether a coordinate of that value is written as its whole-number text;
    // the setters clear one given any other (not finite, or beyond what the text
    // can be read back as).
    static bool HasWholeText(double value) { return std::isfinite(value) && std::fabs(value) < 9.0e18; }

    // The cached coordinate values and whether each is valid.
    mutable double FX = 0, FY = 0, FZ = 0;
    mutable bool BX = false, BY = false, BZ = false;
    // Asks for the memory of the cached values ahead of a read, for a walk over
    // many landmarks whose bindings are known before they are read.
    void PrefetchCache() const
    {
        __builtin_prefetch(&FX);
        __builtin_prefetch(&BZ);
    }

protected:
    void ChildListChanged() override;
    void ChildTextChanged() override { ForgetTexts(); }
    void Detached() override;

private:
    friend class TXMLPoints;
    // Which texts are known (FTexts) and which coordinate elements were looked up
    // (FCoordinates), a bit each in one byte, and the members in this order, so
    // that a landmark's binding fits a pool block of 160 bytes: a recomputation
    // makes thousands.
    static constexpr quint8 kTextsKnown = 0x07;
    static constexpr quint8 kNodesLooked = 0x38;
    static constexpr quint8 TextKnownBit(int slot) { return quint8(1u << slot); }
    static constexpr quint8 NodeLookedBit(int slot) { return quint8(8u << slot); }
    mutable quint8 FKnown = 0;
    // The whole number each coordinate's text was last written as by
    // WriteCoordinate (its TextKnownBit set), so that writing the same number
    // again, as most writes of a recomputation do, need not format and compare
    // the text. Forgotten whenever the text may have changed otherwise: a write
    // through the layer, a change of the children, Update.
    mutable qint32 FTexts[3] = {};
    void ForgetTexts() const { FKnown &= quint8(~kTextsKnown); }
    // Records that the text of coordinate slot is whole's, as WriteWhole writes it.
    void KnowText(int slot, qint64 whole) const
    {
        if (whole == qint32(whole)) {
            FTexts[slot] = qint32(whole);
            FKnown |= TextKnownBit(slot);
        } else {
            FKnown &= quint8(~TextKnownBit(slot));
        }
    }
    // The coordinate element X, Y or Z (slot 0 to 2; null when missing), looked up
    // once: every derived landmark is read and written many times a pass. Kept
    // until the landmark's children change, which every addition, move or
    // removal through the layer reports.
    pugi::xml_node CoordinateNode(const char* name) const;
    // Finds every coordinate element not looked up yet, in one walk over the children.
    void LookUpCoordinateNodes() const;
    void ForgetCoordinateNodes();
    mutable pugi::xml_node FCoordinates[3];
    // Appends the coordinate element with value's text, for a landmark being
    // created; value must have a whole-number text.
    void AppendCoordinate(const char* name, double value, double& cache, bool& valid);
    // Appends the coordinate element with the text of length characters (none for
    // null) and keeps it as the one CoordinateNode finds. Throws EXMLError when it
    // cannot be made.
    void AppendCoordinateNode(const char* name, const char* text, size_t length);
    double ReadCoordinate(const char* name, double& value, bool& valid) const;
    void WriteCoordinate(const char* name, double value, double& cache, bool& valid);
    void ScaleCoordinate(const char* name, double factor, double& cache, bool& valid);
    void ClearCoordinate(const char* name, bool& valid);
};
// With its shared count, a landmark's binding takes a pool block of 160 bytes.
static_assert(sizeof(TXMLPoint) <= 136, "TXMLPoint outgrows its pool block");

class TXMLPoints : public TXMLNode, public virtual IXMLPoints {
public:
    void Clean() override;
    IXMLPointPtr GetPoint(const QString& id) const override;
    bool GetPointExists(const QString& id) const override;
    bool GetPointExists3D(const QString& id) const override;
    bool GetHasPoint(const QString& id) const override;
    void Rehash() override;
    void ClearPoint(const QString& id) override;
    void ClearAllPoints() override;
    void DeleteAllPoints() override;
    QStringList GetHashKeys() const override;
    void Update() override;
    int Count() const override;
    IXMLPointPtr AddPoint(const QString& id) override;
    IXMLPointPtr Add3DPoint(const QString& id) override;
    void DeletePoint(const QString& id) override;
    void ScalePoints(double scale, bool iterative) override;
    void ScalePointsXY(double scaleX, double scaleY, bool iterative) override;
    IXMLPointPtr GetFirst() const override;
    IXMLPointPtr GetNext(const IXMLNodePtr& current) const override;

    // GetPoint without a handle, for the recipes' inner loops: the part after a
    // dot is looked up in place, as most lookups of a dotted Id reach into a
    // nested group. The binding lives as long as its element stays in the group.
    TXMLPoint* FindPoint(QStringView id) const;
    // AddPoint for an id that FindPoint does not find, followed by SetX, SetY
    // and, with z, SetZ: the same elements, texts and cached values, built in one
    // go for the simulation's copies of whole landmark sets. Null, with nothing
    // changed, when the id has a "." past a group name or a value has no
    // whole-number text; AddPoint and the setters decide those.
    TXMLPoint* AddMissingPoint(const QString& id, double x, double y, const double* z);
    // AddMissingPoint for many landmarks in a row, as a simulation's copy of a
    // whole landmark set makes them: those of one group are made in one go, when
    // the run turns to another group, ends or is flushed, with the same elements,
    // texts, cached values and index entries as AddMissingPoint one after another.
    // Until then they are not in their group, so meanwhile the groups may only be
    // looked up (FindPoint) for ids not added since, and written where they hold
    // a landmark already.
    class TPointRun {
    public:
        // A run into group; with batched false, each Add is AddMissingPoint itself.
        // expected is how many landmarks it will likely be given, a hint.
        TPointRun(TXMLPoints& group, bool batched, size_t expected = 0);
        // Flushes, unless an exception is on its way.
        ~TPointRun();
        TPointRun(const TPointRun&) = delete;
        TPointRun& operator=(const TPointRun&) = delete;
        // Whether AddMissingPoint(id, x, y, z) would make a landmark, which it then
        // makes or keeps for the next flush; false, with nothing changed and nothing
        // kept, otherwise. An id must not be added twice between flushes.
        bool Add(QStringView id, double x, double y, const double* z);
        // Add of a landmark whose X and Y are made empty, as AddPoint makes them,
        // and whose Z is z, as SetZ then writes it; false, with nothing changed,
        // when z has no whole-number text or the id has a "." past a group name.
        // Only for a batched run.
        bool AddEmptied(QStringView id, double z);
        // Makes the landmarks kept so far. Throws EXMLError when they cannot be made.
        void Flush();
        // Forgets the landmarks kept so far, making none of them.
        void Discard();
        // From now on every landmark the run makes has its binding appended to made,
        // in the order of the Adds that kept it (made must outlive the run).
        void CollectMade(std::vector<TXMLPoint*>* made) { FMade = made; }

        // One landmark kept for the flush: its id in its group stands in the run's
        // ids from at on.
        struct TKept {
            size_t at, size;
            double x, y, z;
            // The whole numbers the texts were written as.
            qint64 wx, wy, wz;
            bool hasZ;
            bool emptied = false; // X and Y empty
        };

    private:
        TXMLPoints& FGroup;
        const bool FBatched;
        const int FExceptions;
        TXMLPoints* FTarget = nullptr;
        // The head of the dotted ids whose nested group FTarget is (none for the group itself).
        std::vector<char16_t> FHead;
        std::vector<TKept> FKept;
        // The kept landmarks' ids, one after another: copied, as the texts given
        // need not live until the flush.
        TAppendBuffer<char16_t, 1024> FIds;
        // The kept landmarks' text, written in place: a run holds hundreds of them.
        TAppendBuffer<char, 4096> FXml;
        std::vector<TXMLPoint*>* FMade = nullptr;
        // Add, for the landmark with X and Y emptied when emptied (x and y unused).
        bool Keep(QStringView id, double x, double y, const double* z, bool emptied);
    };

    // AddPoint without a handle, for the recipes' new derived landmarks: the
    // binding of the landmark AddPoint hands out (never null).
    TXMLPoint* AddPointNode(QStringView id);

    // Rewriting in place, for a recomputation that builds a group again as an
    // earlier pass built it, in the same order: from BeginRewrite on, the index
    // lookups (FindPoint, GetPoint, Count ...) find only what was written since,
    // and RewritePoint takes the element an earlier pass left for a landmark, with
    // its binding, where AddMissingPoint would create one. EndRewrites removes what
    // was not taken back, so the group ends as the creations alone would leave it.
    // Meanwhile the earlier elements still stand after the rewritten ones, so
    // nothing but RewritePoint and the index lookups may use the group. The stamp
    // moves only where the group ends otherwise than it began (an element created,
    // or one not taken back removed): what was found before a rewrite that gives
    // back the same elements stays right after it.

    // Starts the rewrite (the group reads as empty). Throws EXMLError when the group
    // is unbound or already being rewritten.
    void BeginRewrite();
    // AddMissingPoint, taking back the earlier landmark of that id (for a dotted id
    // in its earlier nested group, then rewritten as well) when it stands within a
    // few places of the last one taken back; what it passes over is removed. Its
    // coordinate texts are written only where they change. AddMissingPoint itself
    // for a group that is not being rewritten.
    TXMLPoint* RewritePoint(const QString& id, double x, double y, const double* z);
    // RewritePoint for the dotted id whose part before its first "." is group and
    // whose part after it is rest, both given, so that neither is built again.
    TXMLPoint* RewritePoint(QStringView group, const QString& rest, double x, double y, const double* z);
    // Whether BeginRewrite was called and the rewrite has not ended.
    bool Rewriting() const { return FRewriting; }
    // Whether ForEachIndexedPoint meets every direct landmark that has a binding
    // in element order, one each: it then reads no element.
    bool IndexListsPoints() const
    {
        EnsureIndex();
        return !FRewriting && HashedPoints.ListsInOrder();
    }
    // Calls f(id, landmark) for every direct landmark of the index, in the order stored.
    template <class F>
    void ForEachIndexedPoint(F&& f) const
    {
        HashedPoints.ForEach([&](QStringView id, void* p) { f(id, static_cast<const TXMLPoint*>(p)); });
    }
    // Ends the rewrite of every group on this thread, removing from each what was not taken back.
    static void EndRewrites();
    // While one lives on this thread, a recomputation builds landmark sets whole,
    // as if none were there, and their owners may rewrite what an earlier pass
    // built instead of removing it first. Its end ends every rewrite still running.
    class TRewritePass {
    public:
        TRewritePass();
        ~TRewritePass();
        TRewritePass(const TRewritePass&) = delete;
        TRewritePass& operator=(const TRewritePass&) = delete;
        // Whether one lives on this thread.
        static bool Active();
    };

    // A clock that moves on whenever a group's index may change (a landmark or
    // nested group added, removed or renamed, an index dropped, a group detached);
    // the group, and every group it is nested in, then takes the new time as its
    // stamp. What FindPoint found at a time stays valid and right for as long as
    // the group's stamp is not later.
    static quint64 IndexClock();
    quint64 Stamp() const { return FStamp; }

protected:
    void RegisterChildNodes() override;
    void ChildListChanged() override;
    // The index is keyed by "Id" alone, so another attribute of a child leaves it right.
    void ChildAttributeChanged(const QString& name) override;
    void Detached() override;

private:
    void IndexChanged();
    quint64 FStamp = 0;
    // Fills the index of direct landmarks and of nested groups when it was dropped.
    void EnsureIndex() const;
    // AddMissingPoint for an id without a ".".
    TXMLPoint* AppendMissingPoint(QStringView id, double x, double y, const double* z);
    // AppendMissingPoint for each landmark kept, whose elements xml holds, in one go;
    // their bindings are appended to made, when given.
    void AppendMissingRun(std::string_view xml, const std::vector<TPointRun::TKept>& kept, const char16_t* ids,
                          std::vector<TXMLPoint*>* made);
    // Appends a "Point" with the attribute Id and nothing else. Throws EXMLError
    // when it cannot be made.
    TXMLPoint* AppendPointElement(QStringView id);
    // The nested group that a dotted Id's head names, created (AddNestedGroup) when missing.
    TXMLPoints* NestedGroup(QStringView name);
    // Creates the nested group of a dotted Id's head: "photo" as the first child, others appended.
    std::shared_ptr<TXMLPoints> AddNestedGroup(const QString& group);

    // The rewrite: the earlier elements stand from FNextKept on, and the earlier
    // "photo" group, which stands first although a pass creates it last, in FKeptPhoto.
    bool FRewriting = false;
    pugi::xml_node FNextKept;
    pugi::xml_node FKeptPhoto;
    // The direct landmarks a rewrite wrote, in element order, held until the next
    // one begins: it then finds each binding at its cursor instead of looking it up
    // by element. Whatever left the group meanwhile is passed over, as its binding
    // no longer names the element; being held, no binding is ever freed beneath.
    std::vector<std::shared_ptr<TXMLPoint>> FWritten;
    std::vector<std::shared_ptr<TXMLPoint>> FKeptPoints;
    size_t FKeptPointAt = 0;
    void EndRewrite();
    // The earlier element named name with exactly the attribute Id = id, within a few
    // places of FNextKept and of a shape a new one of AddMissingPoint has (for a
    // landmark, count is set to its number of coordinates); null when none.
    pugi::xml_node FindKept(const char* name, const QString& id, int* count) const;
    // The binding FKeptPoints holds for the earlier landmark n; null when it holds none.
    TXMLPoint* KeptPointBinding(pugi::xml_node n);
    // Records a landmark the rewrite wrote directly into this group.
    void Written(TXMLPoint* p);
    // Removes the earlier elements from FNextKept up to end (all for a null end).
    void RemoveKept(pugi::xml_node end);
    // Puts a newly appended child where a fresh pass would have it: before the earlier elements.
    void PlaceBeforeKept(pugi::xml_node created);
    // RewritePoint for an id without a ".".
    TXMLPoint* RewriteDirectPoint(const QString& id, double x, double y, const double* z);
    // Takes back the earlier landmark n, which has count coordinates, for id as
    // AppendMissingPoint would create it.
    TXMLPoint* TakeBackPoint(pugi::xml_node n, int count, const QString& id, double x, double y, const double* z);
    // Takes back the earlier nested group of that Id and starts its rewrite; null when there is none.
    TXMLPoints* TakeBackGroup(QStringView group);

    mutable TChildIndex HashedPoints; // Id of a direct "Point" -> element
    mutable TChildIndex FGroups;      // Id of a nested "Points" -> element (the last one wins)
    bool FEditing = false;
};
