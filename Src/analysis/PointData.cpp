#include "PointData.h"

#include "ArticulatorRecipe.h"
#include "CatenaryFit.h"
#include "ChildIndex.h"
#include "Date.h"
#include "KalvoErrors.h"
#include "LateralRecipe.h"
#include "MathLib.h"
#include "Picture.h"
#include "Point.h"
#include "PredefinedStructures.h"
#include "Variable.h"
#include "ViewRecipes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const QString kPhotoPrefix = QStringLiteral("photo");

// The children of a set in the order the patient document keeps them; a group
// created here is put at its place so the document stays in schema order.
const QStringList kChildOrder = {"Date",        "Xray",         "Photo",
                                 "Model",       "Points",       "PhotoPoints",
                                 "CalculatedPoints",            "BackupPoints",
                                 "BackupCalculatedPoints",      "Variables"};

bool Finite(double a, double b, double c = 0) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

// Splits an id at its first "."; an id without a dot has an empty head.
void SplitId(const QString& id, QString& head, QString& rest)
{
    const int dot = id.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        head.clear();
        rest = id;
    } else {
        head = id.left(dot);
        rest = id.mid(dot + 1);
    }
}

bool SameId(const QString& a, const QString& b)
{
    // The kept id usually shares its text with the one asked for.
    if (a.size() == b.size() && a.constData() == b.constData())
        return true;
    return TChildIndex::SameKey(a, b);
}

// Whether the id's head before its first "." is the photo prefix.
bool IsPhotoId(const QString& id)
{
    // Asked of every id that misses what the set resolved: compared in place.
    static constexpr char16_t kHead[] = u"photo.";
    constexpr qsizetype n = std::size(kHead) - 1;
    return id.size() >= n && std::equal(kHead, kHead + n, id.utf16());
}

// Small numbers for landmark ids, so that every landmark set can keep what it
// resolved in a plain array. One numbering per thread (the batch runs patients
// in a thread of its own); a set that meets another numbering forgets what it
// kept. The recipes ask with the same id objects run after run, which the
// table by text address finds without reading the text; other callers make
// their ids anew, which the table by text finds.
class TLandmarkKeys {
public:
    static constexpr quint32 kNone = ~quint32(0);
    // Beyond this many texts an id gets no number, so no set's array grows without bound.
    static constexpr quint32 kMaxKeys = 1u << 14;

    static TLandmarkKeys& Local()
    {
        thread_local TLandmarkKeys keys;
        return keys;
    }
    // Tells this thread's numbering from every other one.
    quint64 Token() const { return FToken; }
    // How many texts have a number.
    std::size_t Count() const { return FTexts.size(); }
    // The number of id's text, given when first asked; kNone once kMaxKeys texts have one.
    [[gnu::always_inline]] quint32 KeyOf(const QString& id)
    {
        const QChar* text = id.constData();
        TAddressSlot* ways = &FByAddress[BucketIndex(text)];
        for (int w = 0; w < kWays; ++w)
            if (ways[w].text == text && ways[w].size == id.size())
                return ways[w].key;
        return KeyByText(id, ways);
    }

private:
    // Buckets of kWays slots, about a cache line each: the few hundred ids of the
    // recipes lie wherever their tables were made, and the texts made for a
    // single lookup come and go between them. A text found by its text goes
    // first and pushes the others down, so the ids a pass asks over and over
    // stay near the top while few share a bucket: small buckets, not deep ones,
    // in which they would end up behind what the open made and left.
    static constexpr int kBucketBits = 11;
    static constexpr int kWays = 4;
    // While a slot names a text buffer, FTexts or FHolders shares that buffer, so
    // it cannot have been freed and reused for another text.
    struct TAddressSlot {
        const QChar* text = nullptr;
        quint32 size = 0;
        quint32 key = kNone;
    };
    struct TTextSlot {
        quint32 hash = 0;
        quint32 key = kNone;
    };

    TLandmarkKeys()
        : FByAddress(std::size_t(kWays) << kBucketBits), FHolders(FByAddress.size()), FByText(1024)
    {
        static std::atomic<quint64> next{1};
        FToken = next++;
    }
    // By the address itself, not a hash of it: the ids a recipe asks one after
    // another were made one after another, so neighbouring buckets hold them and
    // the few hundred ids of a pass share cache lines, where one line each would
    // be read from memory again after every landmark set that the pass writes in
    // between. A bucket covers 64 bytes of addresses, one or two texts made
    // apart, as many literal ids as its ways: those lie packed in the program's
    // constants, where 128 bytes hold more than eight.
    static std::size_t BucketIndex(const QChar* text)
    {
        return (std::size_t(quintptr(text) >> 6) & ((std::size_t(1) << kBucketBits) - 1)) * kWays;
    }
    // The number of id's text found by the text, kept in the first of the ways
    // (the one the bucket's other slots moved down from).
    quint32 KeyByText(const QString& id, TAddressSlot* ways);
    void GrowByText();

    quint64 FToken = 0;
    std::vector<TAddressSlot> FByAddress;
    std::vector<QString> FHolders;
    // Open-addressed, never more than half full.
    std::vector<TTextSlot> FByText;
    std::vector<QString> FTexts;
};

quint32 TLandmarkKeys::KeyByText(const QString& id, TAddressSlot* ways)
{
    const quint32 hash = TChildIndex::HashOf(id);
    const std::size_t mask = FByText.size() - 1;
    quint32 key = kNone;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        TTextSlot& t = FByText[i];
        if (t.key == kNone) {
            if (FTexts.size() >= kMaxKeys)
                return kNone;
            key = quint32(FTexts.size());
            t = {hash, key};
            FTexts.push_back(id);
            if (2 * FTexts.size() > FByText.size())
                GrowByText();
            break;
        }
        if (t.hash == hash && SameId(FTexts[t.key], id)) {
            key = t.key;
            break;
        }
    }
    // A text too long for the slot is found by its text each time.
    if (id.size() > qsizetype(std::numeric_limits<quint32>::max()))
        return key;
    const std::size_t first = std::size_t(ways - FByAddress.data());
    for (int w = kWays - 1; w > 0; --w) {
        ways[w] = ways[w - 1];
        FHolders[first + w].swap(FHolders[first + w - 1]);
    }
    const QChar* text = id.constData();
    ways[0] = {text, quint32(id.size()), key};
    // The numbered text usually is the id's own buffer, which FTexts keeps.
    if (FTexts[key].constData() != text)
        FHolders[first] = id;
    else
        FHolders[first].clear();
    return key;
}

void TLandmarkKeys::GrowByText()
{
    std::vector<TTextSlot> old(2 * FByText.size());
    old.swap(FByText);
    const std::size_t mask = FByText.size() - 1;
    for (const TTextSlot& t : old) {
        if (t.key == kNone)
            continue;
        std::size_t i = t.hash & mask;
        while (FByText[i].key != kNone)
            i = (i + 1) & mask;
        FByText[i] = t;
    }
}

// The element that the existence test reports, in lookup order: the first one
// that is set. Reading this one, not the first element of any kind, keeps an
// empty element in "Points" from feeding (0, 0) into a computation that the
// existence test allowed because "CalculatedPoints" holds the landmark set.
IXMLPointPtr FindSetPoint(const IXMLPointData& set, const QString& id)
{
    if (auto g = set.Points())
        if (auto p = g->GetPoint(id); p && p->GetExists())
            return p;
    if (auto g = set.CalculatedPoints())
        if (auto p = g->GetPoint(id); p && p->GetExists())
            return p;
    // Most ids have no photo prefix; testing it first spares splitting them.
    if (!IsPhotoId(id))
        return nullptr;
    if (auto g = set.PhotoPoints())
        if (auto p = g->GetPoint(id.mid(kPhotoPrefix.size() + 1)); p && p->GetExists())
            return p;
    return nullptr;
}

// A structure placed on two landmarks: its origin on P1, its reference point 0
// on P2, mirrored in x, scaled uniformly and turned.
struct TPlacement {
    double ox = 0, oy = 0, scale = 0, cosT = 1, sinT = 0;
    void Map(const IXMLPointPtr& q, double& x, double& y) const
    {
        const double qx = -q->GetX(), qy = q->GetY();
        x = ox + scale * (cosT * qx - sinT * qy);
        y = oy + scale * (sinT * qx + cosT * qy);
    }
};

// The structure Style of PSS; null when PSS, the structure or its reference point is missing.
IXMLPredefinedStructurePtr FindStructure(const IXMLPredefinedStructuresPtr& PSS, const QString& Style)
{
    if (!PSS)
        return nullptr;
    auto st = PSS->GetStructure(Style);
    if (!st || st->GetReferencePointCount() < 1)
        return nullptr;
    return st;
}

TPlacement Place(const IXMLPredefinedStructurePtr& st, double x1, double y1, double x2, double y2)
{
    const auto r = st->GetReferencePoint(0);
    const double rx = r ? r->GetX() : 0, ry = r ? r->GetY() : 0;
    TPlacement pl;
    pl.ox = x1;
    pl.oy = y1;
    pl.scale = Distance(x1, y1, x2, y2) / std::hypot(rx, ry);
    const double t = AngleBetweenLines(0, 0, -rx, ry, x1, y1, x2, y2);
    pl.cosT = std::cos(t);
    pl.sinT = std::sin(t);
    return pl;
}

} // namespace

void TXMLPointData::RegisterChildNodes()
{
    TXMLNode::RegisterChildNodes();
    RegisterChildNode("Date", MakeNode<TXMLDate>);
    RegisterChildNode("Xray", MakeNode<TXMLPicture>);
    RegisterChildNode("Photo", MakeNode<TXMLPicture>);
    RegisterChildNode("Model", MakeNode<TXMLPicture>);
    RegisterChildNode("Points", MakeNode<TXMLPoints>);
    RegisterChildNode("PhotoPoints", MakeNode<TXMLPoints>);
    RegisterChildNode("CalculatedPoints", MakeNode<TXMLPoints>);
    RegisterChildNode("BackupPoints", MakeNode<TXMLPoints>);
    RegisterChildNode("BackupCalculatedPoints", MakeNode<TXMLPoints>);
    RegisterChildNode("Variables", MakeNode<TXMLVariables>);
}

// ---- the set and its children ------------------------------------------------

void TXMLPointData::Clean()
{
    for (const auto& pic : {Xray(), Photo(), Model()})
        if (pic)
            pic->Clean();
    for (const auto& g : {PhotoPoints(), Points(), CalculatedPoints()})
        if (g)
            g->Clean();
}

const IXMLPointsPtr& TXMLPointData::Group(int slot, const char* name) const
{
    IXMLPointsPtr& group = FGroups[slot];
    const bool stale = group ? !group->IsBound() || group->Node().parent() != Node() : !FGroupsLooked[slot];
    if (stale) {
        // What was resolved through the group that went is no longer right.
        if (group)
            ForgetResolved();
        group = ChildAs<IXMLPoints>(QLatin1String(name));
        FGroupsLooked[slot] = IsBound();
        FGroupNodes[slot] = dynamic_cast<TXMLPoints*>(group.get());
    }
    return group;
}

const IXMLPoint* TXMLPointData::GroupPoint(int slot, const char* name, QStringView id) const
{
    const IXMLPointsPtr& group = Group(slot, name);
    if (!group)
        return nullptr;
    if (const TXMLPoints* g = FGroupNodes[slot])
        return g->FindPoint(id);
    // Another class of group: through its interface (the element keeps the binding alive).
    return group->GetPoint(id.toString()).get();
}

void TXMLPointData::ForgetResolved() const
{
    // The landmarks a run keeps are made first, so their ids are found in their group.
    FlushRun();
    FResolved.clear();
    FResolvedAt = TXMLPoints::IndexClock();
}

// ---- landmarks made in runs --------------------------------------------------

struct TXMLPointData::TCalculatedRun::TState {
    explicit TState(TXMLPoints& group) : Group(group), Held(group.shared_from_this()) {}
    TXMLPoints& Group;
    std::shared_ptr<TXMLNode> Held;
    // A landmark kept: its id, the values its coordinates would cache (Z only
    // with HasZ) and the key of its entry.
    struct TKept {
        QString Id;
        TPos Value;
        bool HasZ = false;
        // X and Y are made empty (SetCalculatedZOnly): the landmark is not set.
        bool Emptied = false;
        quint32 Key = 0;
    };
    // In the order they were first written, which is the order one by one would make them in.
    std::vector<TKept> Kept;
};

TXMLPointData::TCalculatedRun::TCalculatedRun(IXMLPointData& set) { Begin(dynamic_cast<TXMLPointData*>(&set)); }

TXMLPointData::TCalculatedRun::TCalculatedRun(TXMLPointData& set) { Begin(&set); }

void TXMLPointData::TCalculatedRun::Begin(TXMLPointData* s)
{
    if (!s || s->FRun || !s->TXMLNode::IsBound())
        return;
    bool present = false;
    auto* group = const_cast<TXMLPoints*>(s->GroupNode(2, "CalculatedPoints", present));
    // A group being rewritten takes back its earlier elements one by one.
    if (!group || group->Rewriting())
        return;
    FState = std::make_unique<TState>(*group);
    FSet = s;
    s->FRun = FState.get();
}

TXMLPointData::TCalculatedRun::~TCalculatedRun()
{
    if (!FSet)
        return;
    // Also when an exception is on its way, so that what was written before it
    // stands, as it would one landmark at a time.
    try {
        FSet->FlushRun();
    } catch (...) {
        // A destructor cannot report it; the run's landmarks are then not made.
    }
    if (FSet->FRun == FState.get())
        FSet->FRun = nullptr;
}

std::shared_ptr<void> TXMLPointData::KeepNewCalculatedPoints()
{
    return FRun ? nullptr : std::make_shared<TCalculatedRun>(*this);
}

void TXMLPointData::DropRun() const
{
    FRun->Kept.clear();
    FRunKeeps = false;
    FResolved.clear();
    FResolvedAt = TXMLPoints::IndexClock();
}

void TXMLPointData::MakeKept() const
{
    TCalculatedRun::TState* run = FRun;
    if (!run || run->Kept.empty())
        return;
    // A group that left the set is no place for the set's landmarks: they are not made.
    if (!run->Group.TXMLNode::IsBound() || run->Group.TXMLNode::Node().parent() != TXMLNode::Node())
        return DropRun();
    // Making them changes what their ids resolve to and nothing else, as AddCalculated says.
    const bool current = ResolvedCurrent();
    std::vector<TCalculatedRun::TState::TKept> kept;
    kept.swap(run->Kept);
    FRunKeeps = false;
    std::vector<TXMLPoint*> made;
    made.reserve(kept.size());
    try {
        TXMLPoints::TPointRun points(run->Group, true, kept.size());
        points.CollectMade(&made);
        for (const auto& k : kept) {
            const double* z = k.HasZ ? &k.Value.z : nullptr;
            if (k.Emptied ? points.AddEmptied(k.Id, k.Value.z) : points.Add(k.Id, k.Value.x, k.Value.y, z))
                continue;
            // An id the run cannot make (a "." past a group name): as the writes make it.
            points.Flush();
            TXMLPoint* p = run->Group.AddPointNode(k.Id);
            if (!k.Emptied)
                p->TXMLPoint::SetXY(k.Value.x, k.Value.y);
            if (z)
                p->TXMLPoint::SetZ(*z);
            made.push_back(p);
        }
        points.Flush();
    } catch (...) {
        // Entries that say kept would never be made.
        DropRun();
        throw;
    }
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (TResolvedEntry* e = KeptEntry(kept[i].Key); e && e->kept) {
            e->calculated = made[i];
            e->kept = false;
        }
    if (current)
        FResolvedAt = TXMLPoints::IndexClock();
}

bool TXMLPointData::KeepInRun(const QString& id, const TResolved& r, double x, double y, const double* z,
                              bool emptied)
{
    TCalculatedRun::TState& run = *FRun;
    // The entry that Resolve just left for id, current, is what tells a later
    // ask for id where its landmark is.
    TResolvedEntry* e = KeptEntry(r.key);
    if (!e || FGroupNodes[2] != &run.Group || run.Group.Rewriting() ||
        run.Kept.size() > std::numeric_limits<quint16>::max())
        return false;
    // Values the setters would not write as they stand are left to the usual
    // way, as the run would not read as it. An id nested deeper than one group
    // reads as kept, and the flush makes it the usual way.
    if (!TXMLPoint::HasWholeText(x) || !TXMLPoint::HasWholeText(y) || (z && !TXMLPoint::HasWholeText(*z)))
        return false;
    e->kept = true;
    e->keptAt = quint16(run.Kept.size());
    run.Kept.push_back({id, {x, y, z ? *z : 0}, z != nullptr, emptied, e->key});
    FRunKeeps = true;
    return true;
}

bool TXMLPointData::WriteKept(int kept, double x, double y, const double* z) const
{
    if (!TXMLPoint::HasWholeText(x) || !TXMLPoint::HasWholeText(y) || (z && !TXMLPoint::HasWholeText(*z)))
        return false;
    auto& k = FRun->Kept[std::size_t(kept)];
    k.Value.x = x;
    k.Value.y = y;
    k.Emptied = false;
    if (z) {
        k.Value.z = *z;
        k.HasZ = true;
    }
    return true;
}

bool TXMLPointData::ResolveKept(const QString& id, TResolved& r) const
{
    FlushRun();
    // Made, the landmark is recorded in the entry, which is current unless the group left.
    if (FResolvedKeys == TLandmarkKeys::Local().Token() && ResolvedCurrent())
        if (const TResolvedEntry* e = KeptEntry(r.key); e && !e->kept) {
            r.in[0] = e->points;
            r.in[1] = e->photo;
            r.in[2] = e->calculated;
            return true;
        }
    return ResolveAnew(id, r);
}

TXMLPointData::TResolvedEntry* TXMLPointData::ResolvedEntry(const QString& id) const
{
    TLandmarkKeys& keys = TLandmarkKeys::Local();
    if (FResolvedKeys != keys.Token())
        return nullptr;
    return KeptEntry(keys.KeyOf(id));
}

// Inlined into its callers: most lookups hit, and a hit is a few loads that the
// caller's registers then take directly.
template <bool Kept>
[[gnu::always_inline]] inline bool TXMLPointData::Resolve(const QString& id, TResolved& r) const
{
    TLandmarkKeys& keys = TLandmarkKeys::Local();
    if (FResolvedKeys != keys.Token() || !ResolvedCurrent())
        return ResolveAnew(id, r);
    const quint32 key = keys.KeyOf(id);
    if (const TResolvedEntry* e = KeptEntry(key)) {
        r.key = key;
        // A kept landmark has no element in "CalculatedPoints": KeptAt tells.
        if constexpr (!Kept)
            if (e->kept) [[unlikely]]
                return ResolveKept(id, r);
        r.in[0] = e->points;
        r.in[1] = e->photo;
        r.in[2] = e->calculated;
        return true;
    }
    return ResolveMissing(id, key, r);
}

bool TXMLPointData::ResolveAnew(const QString& id, TResolved& r) const
{
    if (!ResolvedCurrent())
        ForgetResolved();
    TLandmarkKeys& keys = TLandmarkKeys::Local();
    if (FResolvedKeys != keys.Token()) {
        ForgetResolved();
        FResolvedKeys = keys.Token();
    }
    // Forgotten, so nothing is kept for id.
    return ResolveMissing(id, keys.KeyOf(id), r);
}

[[gnu::always_inline]] inline const TXMLPoints* TXMLPointData::GroupNode(int slot, const char* name, bool& present) const
{
    // What Group would find again, asked without a call: the kept group is
    // still this set's child, or there was none and the set did not change.
    const TXMLPoints* g = FGroupNodes[slot];
    const bool kept = g ? g->TXMLNode::IsBound() && g->TXMLNode::Node().parent() == TXMLNode::Node()
                        : !FGroups[slot] && FGroupsLooked[slot];
    if (kept) {
        present = g != nullptr;
        return g;
    }
    present = Group(slot, name) != nullptr;
    return FGroupNodes[slot];
}

bool TXMLPointData::ResolveMissing(const QString& id, quint32 key, TResolved& r) const
{
    // Every id a set is asked for comes here once, most of them missing from
    // every group (derived landmarks not made yet): the groups are taken one by
    // one, without a loop over their names.
    const auto find = [this](int slot, const char* name, QStringView sought, TXMLPoint*& found) {
        bool present = false;
        const TXMLPoints* g = GroupNode(slot, name, present);
        found = g ? g->FindPoint(sought) : nullptr;
        return g || !present;
    };
    r.in[1] = nullptr;
    r.key = key;
    if (!find(0, "Points", id, r.in[0]))
        return false;
    if (IsPhotoId(id) && !find(1, "PhotoPoints", QStringView(id).mid(kPhotoPrefix.size() + 1), r.in[1]))
        return false;
    if (!find(2, "CalculatedPoints", id, r.in[2]))
        return false;
    if (key == TLandmarkKeys::kNone)
        return true;
    if (key >= FResolvedPlace.size()) {
        // Sized for every id numbered so far, and at least doubled: the first set
        // meets the numbers one by one.
        const std::size_t size = std::max({std::size_t(key) + 1, TLandmarkKeys::Local().Count(),
                                           std::min<std::size_t>(2 * FResolvedPlace.size(), TLandmarkKeys::kMaxKeys)});
        FResolvedPlace.resize(size);
    }
    // A set never holds more entries than there are numbers, which a place can name.
    static_assert(TLandmarkKeys::kMaxKeys <= std::numeric_limits<quint16>::max());
    FResolvedPlace[key] = quint16(FResolved.size());
    FResolved.push_back({r.in[0], r.in[1], r.in[2], key});
    return true;
}

[[gnu::always_inline]] inline bool TXMLPointData::IsSet(const TXMLPoint* p)
{
    // TXMLPoint has no subclass, so its reads need not go through the interface.
    return p && ((p->BX && p->BY) || p->TXMLPoint::GetExists());
}

[[gnu::always_inline]] inline const TXMLPoint* TXMLPointData::FirstSet(const TResolved& r)
{
    if (IsSet(r.in[0]))
        return r.in[0];
    if (IsSet(r.in[2]))
        return r.in[2];
    return IsSet(r.in[1]) ? r.in[1] : nullptr;
}

const IXMLPoint* TXMLPointData::SetPoint(const QString& id) const
{
    if (TResolved r; Resolve(id, r))
        return FirstSet(r);
    for (const auto& [slot, name] : {std::pair<int, const char*>{0, "Points"}, {2, "CalculatedPoints"}})
        if (const IXMLPoint* p = GroupPoint(slot, name, id); p && p->GetExists())
            return p;
    // Most ids have no photo prefix; testing it first spares splitting them.
    if (!IsPhotoId(id))
        return nullptr;
    const IXMLPoint* p = GroupPoint(1, "PhotoPoints", QStringView(id).mid(kPhotoPrefix.size() + 1));
    return p && p->GetExists() ? p : nullptr;
}

void TXMLPointData::ForgetGroups()
{
    for (int i = 0; i < 3; ++i) {
        FGroups[i].reset();
        FGroupsLooked[i] = false;
        FGroupNodes[i] = nullptr;
    }
    ForgetResolved();
    FVariables.Forget();
}

void TXMLPointData::ChildListChanged()
{
    ForgetGroups();
    TXMLNode::ChildListChanged();
}

void TXMLPointData::Detached()
{
    ForgetGroups();
    // A set out of its document resolves nothing more: the table's memory goes.
    std::vector<TResolvedEntry>().swap(FResolved);
    std::vector<quint16>().swap(FResolvedPlace);
    TXMLNode::Detached();
}

// A group handed out may be read or changed by anyone: what a run keeps is made first.
IXMLPointsPtr TXMLPointData::Points() const
{
    FlushRun();
    return Group(0, "Points");
}
IXMLPointsPtr TXMLPointData::PhotoPoints() const
{
    FlushRun();
    return Group(1, "PhotoPoints");
}
IXMLPointsPtr TXMLPointData::CalculatedPoints() const
{
    FlushRun();
    return Group(2, "CalculatedPoints");
}
IXMLVariablesPtr TXMLPointData::GetVariables() const
{
    static const QString name = QStringLiteral("Variables");
    return FVariables.Get(*this, name);
}
IXMLDatePtr TXMLPointData::Date() const { return ChildAs<IXMLDate>("Date"); }
IXMLPicturePtr TXMLPointData::Xray() const { return ChildAs<IXMLPicture>("Xray"); }
IXMLPicturePtr TXMLPointData::Photo() const { return ChildAs<IXMLPicture>("Photo"); }
IXMLPicturePtr TXMLPointData::Model() const { return ChildAs<IXMLPicture>("Model"); }

IXMLPicturePtr TXMLPointData::GetPicture(const QString& PictureStyle) const
{
    const auto node = ChildNode(PictureStyle);
    if (!node)
        return nullptr;
    auto pic = std::dynamic_pointer_cast<IXMLPicture>(node);
    if (!pic)
        throw EXMLError(QStringLiteral("\"%1\" is not a picture").arg(PictureStyle));
    return pic;
}

const QStringList& TXMLPointData::ChildOrder() const { return kChildOrder; }

IXMLNodePtr TXMLPointData::EnsureChild(const QString& name)
{
    if (auto c = ChildNode(name))
        return c;
    const QStringList& order = ChildOrder();
    const int rank = order.indexOf(name);
    int before = -1;
    const auto children = ChildNodes();
    for (int i = 0; i < int(children.size()) && before < 0; ++i)
        if (order.indexOf(children[i]->NodeName()) > rank)
            before = i;
    return InsertChild(name, before);
}

IXMLPointsPtr TXMLPointData::EnsureGroup(const QString& name)
{
    FlushRun();
    // Every landmark a recipe creates asks for its group: the three kept ones are
    // at hand without a scan by name and a cast through the interfaces.
    static const char* const kGroupNames[3] = {"Points", "PhotoPoints", "CalculatedPoints"};
    for (int slot = 0; slot < 3; ++slot) {
        if (name != QLatin1String(kGroupNames[slot]))
            continue;
        if (const IXMLPointsPtr& group = Group(slot, kGroupNames[slot]))
            return group;
        break;
    }
    return std::dynamic_pointer_cast<IXMLPoints>(EnsureChild(name));
}

IXMLPointPtr TXMLPointData::GetPoint(const QString& Id) const
{
    if (TResolved r; Resolve(Id, r)) {
        for (const int slot : {0, 2, 1})
            if (r.in[slot])
                return HandleOf<IXMLPoint>(r.in[slot]);
        return nullptr;
    }
    if (auto g = Points())
        if (auto p = g->GetPoint(Id))
            return p;
    if (auto g = CalculatedPoints())
        if (auto p = g->GetPoint(Id))
            return p;
    QString head, rest;
    SplitId(Id, head, rest);
    if (head == kPhotoPrefix)
        if (auto g = PhotoPoints())
            return g->GetPoint(rest);
    return nullptr;
}

bool TXMLPointData::GetPointExists(const QString& Id) const
{
    if (TResolved r; Resolve<true>(Id, r)) {
        // A landmark the run keeps is set, unless emptied.
        if (FirstSet(r))
            return true;
        const int kept = KeptAt(r);
        return kept >= 0 && !FRun->Kept[std::size_t(kept)].Emptied;
    }
    return SetPoint(Id) != nullptr;
}

bool TXMLPointData::GetPointExists3D(const QString& Id) const
{
    if (TResolved r; Resolve<true>(Id, r)) {
        if (r.in[0] && r.in[0]->GetExists3D())
            return true;
        if (r.in[2])
            return r.in[2]->GetExists3D();
        if (const int kept = KeptAt(r); kept >= 0) {
            const auto& k = FRun->Kept[std::size_t(kept)];
            return !k.Emptied && k.HasZ;
        }
        return false;
    }
    if (auto g = Points(); g && g->GetPointExists3D(Id))
        return true;
    auto g = CalculatedPoints();
    return g && g->GetPointExists3D(Id);
}

bool TXMLPointData::GetHasPoint(const QString& Id) const
{
    if (TResolved r; Resolve(Id, r))
        return r.in[0] || r.in[1] || r.in[2];
    if (auto g = Points(); g && g->GetHasPoint(Id))
        return true;
    if (auto g = CalculatedPoints(); g && g->GetHasPoint(Id))
        return true;
    QString head, rest;
    SplitId(Id, head, rest);
    if (head != kPhotoPrefix)
        return false;
    auto g = PhotoPoints();
    return g && g->GetHasPoint(rest);
}

bool TXMLPointData::IsMirrored() const
{
    TPos re1;
    return NodeName() == QLatin1String("Lateral") && Read(QStringLiteral("re1"), re1) && re1.x > 0;
}

IXMLPointPtr TXMLPointData::GetCalculatedPoint(const QString& Id) const
{
    if (TResolved r; Resolve(Id, r))
        return HandleOf<IXMLPoint>(r.in[2]);
    auto g = CalculatedPoints();
    return g ? g->GetPoint(Id) : nullptr;
}

IXMLPointPtr TXMLPointData::GetCalculatedPointSafe(const QString& Id)
{
    if (auto p = GetCalculatedPoint(Id))
        return p;
    if (TXMLPoint* made = AddCalculatedNode(Id))
        return HandleOf<IXMLPoint>(made);
    return EnsureGroup(QStringLiteral("CalculatedPoints"))->AddPoint(Id);
}

template <class Make>
TXMLPoint* TXMLPointData::AddCalculated(const QString& id, Make make)
{
    // The set's own new landmark changes what id resolves to and nothing else, so
    // the ids resolved so far stay, which spares a simulation, whose sets gain
    // landmarks all along its run, resolving everything anew after each one.
    // What a run keeps stands before it.
    FlushRun();
    const bool current = !FResolved.empty() && ResolvedCurrent();
    bool present = false;
    TXMLPoints* group = const_cast<TXMLPoints*>(GroupNode(2, "CalculatedPoints", present));
    if (!group)
        return nullptr;
    // The layer's own group hands over the binding itself, which is what a
    // lookup of id finds there now.
    TXMLPoint* made = make(*group);
    if (made && current && !FResolved.empty()) {
        if (TResolvedEntry* e = ResolvedEntry(id))
            e->calculated = made;
        FResolvedAt = TXMLPoints::IndexClock();
    }
    return made;
}

TXMLPoint* TXMLPointData::AddCalculatedNode(const QString& id)
{
    return AddCalculated(id, [&](TXMLPoints& group) { return group.AddPointNode(id); });
}

TXMLPoint* TXMLPointData::AddCalculatedPoint(const QString& id, double x, double y, const double* z)
{
    return AddCalculated(id, [&](TXMLPoints& group) {
        return group.Rewriting() ? nullptr : group.AddMissingPoint(id, x, y, z);
    });
}

void TXMLPointData::ClearCalculationPoint(const QString& Id)
{
    if (auto p = GetCalculatedPoint(Id))
        p->Clear();
}

void TXMLPointData::SetCalculatedXY(const QString& Id, double X, double Y)
{
    if (Finite(X, Y))
        return WriteXY(Id, X, Y);
    GetCalculatedPointSafe(Id)->Clear();
}

void TXMLPointData::SetCalculatedZOnly(const QString& Id, double Z)
{
    // A new one, in a run, is kept like the others, emptied.
    if (TResolved r; FRun && Resolve<true>(Id, r) && !r.in[2] && KeptAt(r) < 0 && KeepInRun(Id, r, 0, 0, &Z, true))
        return;
    ClearCalculationPoint(Id);
    GetCalculatedPointSafe(Id)->SetZ(Z);
}

void TXMLPointData::SetCalculatedXYZ(const QString& Id, double X, double Y, double Z)
{
    if (Finite(X, Y, Z))
        return WriteXYZ(Id, X, Y, Z);
    GetCalculatedPointSafe(Id)->Clear();
}

bool TXMLPointData::GetPointCoordinates(const QString& Id, double& X, double& Y, double& Z) const
{
    TPos p;
    if (!Read(Id, p, true))
        return false;
    X = p.x;
    Y = p.y;
    Z = p.z;
    return true;
}

IXMLPointPtr TXMLPointData::AddPoint(const QString& Id)
{
    QString head, rest;
    SplitId(Id, head, rest);
    return EnsureGroup(head == kPhotoPrefix ? QStringLiteral("PhotoPoints") : QStringLiteral("Points"))
        ->AddPoint(rest);
}

void TXMLPointData::DeletePoint(const QString& Id)
{
    QString head, rest;
    SplitId(Id, head, rest);
    if (auto g = head == kPhotoPrefix ? PhotoPoints() : Points())
        g->DeletePoint(rest);
}

void TXMLPointData::CalculateSurgeryPoints() { CalculateLateralSurgeryPoints(*this); }

void TXMLPointData::CalculatePoints(const IXMLPredefinedStructuresPtr& PSS, const QString& StageType)
{
    // A recipe makes most of its landmarks anew on a set's first pass.
    const TCalculatedRun run(*this);
    const QString view = NodeName();
    if (view == QLatin1String("Lateral"))
        CalculateLateralPoints(*this, PSS, StageType);
    else if (view == QLatin1String("Frontal"))
        CalculateFrontalPoints(*this, PSS);
    else if (view == QLatin1String("UpperArch"))
        CalculateUpperArchPoints(*this);
    else if (view == QLatin1String("LowerArch"))
        CalculateLowerArchPoints(*this);
    else if (view == QLatin1String("Articulator"))
        if (auto* articulator = dynamic_cast<IXMLArticulatorData*>(this))
            CalculateArticulatorFrontViewPoints(*articulator);
}

void TXMLPointData::Update(const IXMLPredefinedStructuresPtr& PSS, const QString& StageType)
{
    CalculatePoints(PSS, StageType);
    // The recipe adds its landmarks and groups through the layer, which keeps the
    // Id index of "CalculatedPoints" right as it goes (AddPoint enters the new
    // landmark, any other change drops the index for a rebuild on the next
    // lookup), so no rebuild of the whole index is needed here.
}

// ---- reading and writing named landmarks ------------------------------------

bool TXMLPointData::Read(const QString& Id, TPos& p, bool withZ) const
{
    if (TResolved r; Resolve<true>(Id, r)) {
        // FirstSet, with what the run keeps (set unless emptied) in the place of
        // the landmark of "CalculatedPoints", which it has none of.
        const TXMLPoint* pt = IsSet(r.in[0]) ? r.in[0] : IsSet(r.in[2]) ? r.in[2] : nullptr;
        if (!pt) [[unlikely]] {
            if (const int kept = KeptAt(r); kept >= 0 && !FRun->Kept[std::size_t(kept)].Emptied) {
                const auto& k = FRun->Kept[std::size_t(kept)];
                p.x = k.Value.x;
                p.y = k.Value.y;
                p.z = withZ && k.HasZ ? k.Value.z : 0;
                return true;
            }
            if (!IsSet(r.in[1]))
                return false;
            pt = r.in[1];
        }
        // FirstSet found X and Y read into the cache.
        p.x = pt->FX;
        p.y = pt->FY;
        // Most landmarks are flat and have no Z to look for.
        p.z = withZ ? pt->TXMLPoint::GetZ() : 0;
        return true;
    }
    const IXMLPoint* pt = SetPoint(Id);
    if (!pt)
        return false;
    p.x = pt->GetX();
    p.y = pt->GetY();
    p.z = withZ ? pt->GetZ() : 0;
    return true;
}

TXMLPointData::TPos TXMLPointData::ReadUntested(const QString& Id) const
{
    TPos p;
    if (Read(Id, p))
        return p;
    if (const auto pt = GetPoint(Id)) {
        p.x = pt->GetX();
        p.y = pt->GetY();
        p.z = pt->GetZ();
    }
    return p;
}

void TXMLPointData::WriteXY(const QString& PRes, double x, double y) { WritePoint(PRes, x, y, nullptr); }

void TXMLPointData::WriteXYZ(const QString& PRes, double x, double y, double z) { WritePoint(PRes, x, y, &z); }

void TXMLPointData::WritePoint(const QString& PRes, double x, double y, const double* z)
{
    if (!Finite(x, y, z ? *z : 0)) {
        ClearCalculationPoint(PRes);
        return;
    }
    // Every derived landmark is written here; one that exists is written without
    // a handle, and a new one is made with its coordinates in one go.
    TXMLPoint* p = nullptr;
    if (TResolved r; Resolve<true>(PRes, r)) {
        if (!r.in[2]) {
            if (const int kept = KeptAt(r); kept >= 0) {
                if (WriteKept(kept, x, y, z))
                    return;
                // Values the setters decide on are written to the landmark itself.
                FlushRun();
                return WritePoint(PRes, x, y, z);
            }
            if ((FRun && KeepInRun(PRes, r, x, y, z)) || AddCalculatedPoint(PRes, x, y, z))
                return;
        }
        p = r.in[2] ? r.in[2] : AddCalculatedNode(PRes);
    } else {
        p = CalculatedPointNode(PRes);
    }
    if (p) {
        p->TXMLPoint::SetXY(x, y);
        if (z)
            p->TXMLPoint::SetZ(*z);
        return;
    }
    const auto made = GetCalculatedPointSafe(PRes);
    made->SetXY(x, y);
    if (z)
        made->SetZ(*z);
}

TXMLPoint* TXMLPointData::CalculatedPointNode(const QString& id) const
{
    if (TResolved r; Resolve(id, r))
        return r.in[2];
    Group(2, "CalculatedPoints");
    const TXMLPoints* g = FGroupNodes[2];
    return g ? g->FindPoint(id) : nullptr;
}

// ---- measures --------------------------------------------------------------

double TXMLPointData::GetLength(const QString& P1, const QString& P2) const
{
    TPos a, b;
    if (!Read(P1, a) || !Read(P2, b))
        return 0;
    return Distance(a.x, a.y, b.x, b.y);
}

double TXMLPointData::GetChangeLength(const QString& P1, const QString& P2, const QString& RefP) const
{
    TPos a, b, r;
    if (!Read(P1, a) || !Read(P2, b) || !Read(RefP, r))
        return 0;
    return SignedDistance(a.x, a.y, b.x, b.y, r.x, r.y);
}

double TXMLPointData::GetAngleFromLineLToK(const QString& Pl1, const QString& Pl2, const QString& Pk1,
                                           const QString& Pk2) const
{
    const TPos l1 = ReadUntested(Pl1), l2 = ReadUntested(Pl2), k1 = ReadUntested(Pk1),
               k2 = ReadUntested(Pk2);
    return RadToDeg(AngleBetweenLines(l1.x, l1.y, l2.x, l2.y, k1.x, k1.y, k2.x, k2.y));
}

double TXMLPointData::GetAngleFromHorizontal(const QString& Pl1, const QString& Pl2) const
{
    const TPos a = ReadUntested(Pl1), b = ReadUntested(Pl2);
    return RadToDeg(LineAngle(a.x, a.y, b.x, b.y));
}

// ---- derived points ------------------------------------------------------------

void TXMLPointData::AssignPoint(const QString& Dest, const QString& Source)
{
    TPos s;
    if (!Read(Source, s))
        return ClearCalculationPoint(Dest);
    WriteXY(Dest, s.x, s.y);
}

void TXMLPointData::Assign3DPoint(const QString& Dest, const QString& Source)
{
    TPos s;
    if (!Read(Source, s, true))
        return ClearCalculationPoint(Dest);
    WriteXYZ(Dest, s.x, s.y, s.z);
}

void TXMLPointData::Assign3DInputPoint(const QString& Dest, const QString& Source)
{
    TPos s;
    if (!Read(Source, s, true) || !GetHasPoint(Dest))
        return;
    const auto d = GetPoint(Dest);
    if (!d)
        return;
    if (!Finite(s.x, s.y, s.z))
        return d->Clear();
    d->SetXY(s.x, s.y);
    d->SetZ(s.z);
}

void TXMLPointData::AssignFArtPoint(const QString& Dest, const QString& Source)
{
    TPos s;
    if (!Read(Source, s, true))
        return ClearCalculationPoint(Dest);
    WriteXY(Dest, s.z - 3500, s.y);
}

void TXMLPointData::CalculateTrans(const QString& PRes, const QString& P1, const QString& P2, double L1,
                                   double L2)
{
    TPos a, b;
    if (!Read(P1, a) || !Read(P2, b))
        return ClearCalculationPoint(PRes);
    const double dx = b.x - a.x, dy = b.y - a.y;
    WriteXY(PRes, a.x + L2 * dx + L1 * dy, a.y - L1 * dx + L2 * dy);
}

void TXMLPointData::CalculateMean(const QString& PRes, const QString& P1, const QString& P2)
{
    CalculatePropMean(PRes, P1, P2, 0.5);
}

void TXMLPointData::CalculatePropMean(const QString& PRes, const QString& P1, const QString& P2, double Prop)
{
    TPos a, b;
    if (!Read(P1, a) || !Read(P2, b))
        return ClearCalculationPoint(PRes);
    WriteXY(PRes, a.x + Prop * (b.x - a.x), a.y + Prop * (b.y - a.y));
}

void TXMLPointData::CalculateRotation(const QString& PRes, const QString& P1, const QString& P2, double Angle)
{
    TPos c, p;
    if (!Read(P1, c) || !Read(P2, p))
        return ClearCalculationPoint(PRes);
    double x, y;
    RotatePoint(p.x, p.y, c.x, c.y, Angle, x, y);
    WriteXY(PRes, x, y);
}

template <class F>
void TXMLPointData::FromLines(const QString& PRes, const QString& A1, const QString& A2, const QString& B1,
                              const QString& B2, F compute)
{
    TPos a1, a2, b1, b2;
    if (!Read(A1, a1) || !Read(A2, a2) || !Read(B1, b1) || !Read(B2, b2))
        return ClearCalculationPoint(PRes);
    double x, y;
    compute(a1, a2, b1, b2, x, y);
    WriteXY(PRes, x, y);
}

template <class F>
void TXMLPointData::FromPointAndLine(const QString& PRes, const QString& P, const QString& Pl1,
                                     const QString& Pl2, F compute)
{
    TPos p, l1, l2;
    if (!Read(P, p) || !Read(Pl1, l1) || !Read(Pl2, l2))
        return ClearCalculationPoint(PRes);
    double x, y;
    compute(p.x, p.y, l1.x, l1.y, l2.x, l2.y, x, y);
    WriteXY(PRes, x, y);
}

void TXMLPointData::CalculateIntersection(const QString& PRes, const QString& Pl1, const QString& Pl2,
                                          const QString& Pk1, const QString& Pk2)
{
    FromLines(PRes, Pl1, Pl2, Pk1, Pk2, [](const TPos& l1, const TPos& l2, const TPos& k1, const TPos& k2,
                                           double& x, double& y) {
        LineIntersection(l1.x, l1.y, l2.x, l2.y, k1.x, k1.y, k2.x, k2.y, x, y);
    });
}

void TXMLPointData::CalculateProjection(const QString& PRes, const QString& P, const QString& Pl1,
                                        const QString& Pl2)
{
    FromPointAndLine(PRes, P, Pl1, Pl2, PerpendicularFoot);
}

void TXMLPointData::CalculateVertProjection(const QString& PRes, const QString& P, const QString& Pl1,
                                            const QString& Pl2)
{
    FromPointAndLine(PRes, P, Pl1, Pl2, PointOnLineAtX);
}

void TXMLPointData::CalculateHoriProjection(const QString& PRes, const QString& P, const QString& Pl1,
                                            const QString& Pl2)
{
    FromPointAndLine(PRes, P, Pl1, Pl2, PointOnLineAtY);
}

void TXMLPointData::CalculateParProjection(const QString& PRes, const QString& P, const QString& Pl1,
                                           const QString& Pl2, const QString& Pk1, const QString& Pk2)
{
    TPos p, l1, l2, k1, k2;
    if (!Read(P, p) || !Read(Pl1, l1) || !Read(Pl2, l2) || !Read(Pk1, k1) || !Read(Pk2, k2))
        return ClearCalculationPoint(PRes);
    double x, y;
    LineIntersectionSlope(p.x, p.y, l1.x, l1.y, l2.x, l2.y, k1.x, k1.y, k2.x, k2.y, x, y);
    WriteXY(PRes, x, y);
}

void TXMLPointData::InverseProjection(const QString& ResP, const QString& RefP1, const QString& RefP2,
                                      double Len)
{
    TPos a, b;
    if (!Read(RefP1, a) || !Read(RefP2, b))
        return;
    double x = 0, y = 0;
    InverseProjectionPoint(a.x, a.y, b.x, b.y, Len, x, y);
    WriteXY(ResP, x, y);
}

void TXMLPointData::CalculateInverseProjection1(const QString& ResP, const QString& RefP1,
                                                const QString& RefP2, double Len)
{
    InverseProjection(ResP, RefP1, RefP2, Len);
}

void TXMLPointData::CalculateInverseProjection2(const QString& ResP, const QString& RefP1,
                                                const QString& RefP2, double Len)
{
    InverseProjection(ResP, RefP1, RefP2, -Len);
}

void TXMLPointData::CalculateToothCoord(const QString& PRes, const QString& Coord, const QString& P1,
                                        const QString& P2, const QString& Style,
                                        const IXMLPredefinedStructuresPtr& PSS)
{
    TPos a, b;
    const auto st = FindStructure(PSS, Style);
    const auto q = st ? st->GetPointWithId(Coord) : nullptr;
    if (!q || !Read(P1, a) || !Read(P2, b))
        return ClearCalculationPoint(PRes);
    double x, y;
    Place(st, a.x, a.y, b.x, b.y).Map(q, x, y);
    WriteXY(PRes, x, y);
}

void TXMLPointData::CalculateToothIntersection(const QString& PRes, const QString& Pt1, const QString& Pt2,
                                               const QString& Pl1, const QString& Pl2, const QString& Style,
                                               const IXMLPredefinedStructuresPtr& PSS,
                                               const std::vector<int>& FrontPoints)
{
    TPos t1, t2, l1, l2;
    if (!Read(Pt1, t1) || !Read(Pt2, t2) || !Read(Pl1, l1) || !Read(Pl2, l2))
        return ClearCalculationPoint(PRes);
    double rx, ry;
    LineIntersection(t1.x, t1.y, t2.x, t2.y, l1.x, l1.y, l2.x, l2.y, rx, ry);
    // A line that passes beside the tooth, or a tooth without its outline, keeps the axis point.
    const auto st = FindStructure(PSS, Style);
    if (st && InRange(ry, t1.y, t2.y)) {
        const TPlacement pl = Place(st, t1.x, t1.y, t2.x, t2.y);
        for (size_t k = 1; k < FrontPoints.size(); ++k) {
            const auto qa = st->GetPoint(FrontPoints[k - 1]), qb = st->GetPoint(FrontPoints[k]);
            if (!qa || !qb)
                continue;
            double ax, ay, bx, by, x, y;
            pl.Map(qa, ax, ay);
            pl.Map(qb, bx, by);
            LineIntersection(l1.x, l1.y, l2.x, l2.y, ax, ay, bx, by, x, y);
            if (InRange(y, ay, by)) {
                rx = x;
                ry = y;
                break;
            }
        }
    }
    WriteXY(PRes, rx, ry);
}

void TXMLPointData::Relok(const QStringList& ResP, const QStringList& P, const QString& Pk1,
                          const QString& Pk2, const QString& Pl1, const QString& Pl2)
{
    if (ResP.size() != P.size())
        return;
    TPos k1, k2, l1, l2;
    const bool frame = Read(Pk1, k1) && Read(Pk2, k2) && Read(Pl1, l1) && Read(Pl2, l2);
    const TSuperimposition move(l1.x, l1.y, l2.x, l2.y, k1.x, k1.y, k2.x, k2.y);
    // A jaw's copies are mostly new and read nothing the loop writes.
    const TCalculatedRun run(*this);
    for (int i = 0; i < P.size(); ++i) {
        TPos p;
        if (!frame || !Read(P[i], p)) {
            ClearCalculationPoint(ResP[i]);
            continue;
        }
        double x, y;
        move.Map(p.x, p.y, x, y);
        WriteXY(ResP[i], x, y);
    }
}

void TXMLPointData::AssignRelok(const QStringList& ResP, const QStringList& P, const QString& Pk1,
                                const QString& Pk2, const QString& Pl1, const QString& Pl2)
{
    Relok(ResP, P, Pk1, Pk2, Pl1, Pl2);
}

void TXMLPointData::AssignRelokPrefix(const QString& Prefix, const QStringList& P, const QString& Pk1,
                                      const QString& Pk2, const QString& Pl1, const QString& Pl2)
{
    QStringList res;
    res.reserve(P.size());
    for (const auto& id : P)
        res << Prefix + id;
    Relok(res, P, Pk1, Pk2, Pl1, Pl2);
}

void TXMLPointData::PlaceToothOnArchCross(double& X, double& Y, double S, double A, double B, double OffsetY,
                                          const QString& p1, const QString& p2, const QString& refp1,
                                          const QString& refp2)
{
    if (!GetPointExists(refp1) || !GetPointExists(refp2))
        return;
    WriteXY(p1, X, Y);
    const double D = GetLength(refp1, refp2);
    double x, y;
    CatenaryPointAtDistance(A, B, OffsetY, S, X, Y, D, x, y);
    X = x;
    Y = y;
    WriteXY(p2, X, Y);
}

void TXMLPointData::PlaceShadowToothOnArch(double S, const IXMLPointDataPtr& Lateral, const QString& lp1,
                                           const QString& lp2, const QString& lrp1, const QString& lrp2,
                                           const QString& ap1, const QString& ap2, const QString& ap3,
                                           const QString& ap4, const QString& ap5, const QString& res1,
                                           const QString& res2)
{
    if (!Lateral)
        return;
    IXMLPointPtr lat[4];
    const QString latIds[4] = {lp1, lp2, lrp1, lrp2};
    for (int i = 0; i < 4; ++i)
        if (!(lat[i] = FindSetPoint(*Lateral, latIds[i])))
            return;
    TPos a1, a2, a3;
    if (!Read(ap1, a1) || !Read(ap2, a2) || !Read(ap3, a3) || !GetPointExists(ap4) || !GetPointExists(ap5))
        return;
    double f1x, f1y, f2x, f2y;
    PerpendicularFoot(lat[0]->GetX(), lat[0]->GetY(), lat[2]->GetX(), lat[2]->GetY(), lat[3]->GetX(),
                      lat[3]->GetY(), f1x, f1y);
    PerpendicularFoot(lat[1]->GetX(), lat[1]->GetY(), lat[2]->GetX(), lat[2]->GetY(), lat[3]->GetX(),
                      lat[3]->GetY(), f2x, f2y);
    const double K = Distance(f1x, f1y, f2x, f2y);
    const double OffsetY = -a1.y;
    double A, B;
    FitCatenaryKept(a2.x, a2.y + OffsetY, a3.x, a3.y + OffsetY, A, B);
    double X = CatenaryXAtY(A, B, S, -K);
    // On the arch that the next step walks, which runs at ap1.Y below the front point.
    double Y = a1.y - K;
    PlaceToothOnArchCross(X, Y, S, A, B, OffsetY, res1, res2, ap4, ap5);
}

// ---- moves in place ---------------------------------------------------------

template <class F>
void TXMLPointData::MoveMembers(const QStringList& ids, bool withZ, F move)
{
    for (const auto& id : ids) {
        IXMLPoint* pt = nullptr;
        IXMLPointPtr held; // only for groups of another class, found through their interface
        if (TResolved r; Resolve<true>(id, r)) {
            // FirstSet, with what the run keeps in the place of the landmark of
            // "CalculatedPoints" (as Read takes it).
            pt = IsSet(r.in[0]) ? r.in[0] : IsSet(r.in[2]) ? r.in[2] : nullptr;
            if (!pt) [[unlikely]] {
                // What the run keeps moves there, unless the move empties it.
                if (const int kept = KeptAt(r); kept >= 0 && !FRun->Kept[std::size_t(kept)].Emptied) {
                    TPos p = FRun->Kept[std::size_t(kept)].Value;
                    if (!withZ || !FRun->Kept[std::size_t(kept)].HasZ)
                        p.z = 0;
                    move(p);
                    if (WriteKept(kept, p.x, p.y, withZ ? &p.z : nullptr))
                        continue;
                    FlushRun();
                    Resolve(id, r);
                    pt = const_cast<TXMLPoint*>(FirstSet(r));
                } else if (IsSet(r.in[1])) {
                    pt = r.in[1];
                }
            }
        } else {
            held = FindSetPoint(*this, id);
            pt = held.get();
        }
        if (!pt)
            continue;
        // Most members are flat, and looking for the Z they lack costs more than the move.
        TPos p{pt->GetX(), pt->GetY(), withZ ? pt->GetZ() : 0};
        move(p);
        if (!Finite(p.x, p.y, p.z)) {
            pt->Clear();
            continue;
        }
        pt->SetXY(p.x, p.y);
        if (withZ)
            pt->SetZ(p.z);
    }
}

void TXMLPointData::Translate(const QStringList& ResP, double X, double Y)
{
    MoveMembers(ResP, false, [&](TPos& p) {
        p.x += X;
        p.y += Y;
    });
}

void TXMLPointData::Shift(const QStringList& P1, double Value)
{
    MoveMembers(P1, true, [&](TPos& p) { p.z += Value * 100; });
}

void TXMLPointData::ShiftVert(const QStringList& P1, double Value)
{
    MoveMembers(P1, false, [&](TPos& p) { p.y += Value * 100; });
}

void TXMLPointData::Grow(const QStringList& ResP, const QString& RefP, double Len)
{
    TPos r, first;
    if (ResP.isEmpty() || !Read(RefP, r) || !Read(ResP.first(), first))
        return;
    double mx = 0, my = 0;
    GrowthOffset(r.x, r.y, first.x, first.y, Len, mx, my);
    MoveMembers(ResP, false, [&](TPos& p) {
        p.x += mx;
        p.y += my;
    });
}

void TXMLPointData::RotateInPlane(const QStringList& ResP, const QString& RefP, double Angle, double TPos::*u,
                                  double TPos::*v)
{
    TPos c;
    const bool withZ = u == &TPos::z || v == &TPos::z;
    if (!Read(RefP, c, withZ))
        return;
    const double a = DegToRad(Angle), co = std::cos(a), si = std::sin(a);
    MoveMembers(ResP, withZ, [&](TPos& p) {
        const double du = p.*u - c.*u, dv = p.*v - c.*v;
        p.*u = c.*u + co * du - si * dv;
        p.*v = c.*v + si * du + co * dv;
    });
}

void TXMLPointData::Rotate(const QStringList& ResP, const QString& RefP, double Angle)
{
    RotateInPlane(ResP, RefP, Angle, &TPos::x, &TPos::y);
}

void TXMLPointData::RotateHoriz(const QStringList& ResP, const QString& RefP, double Angle)
{
    RotateInPlane(ResP, RefP, Angle, &TPos::x, &TPos::z);
}

void TXMLPointData::RotateVert(const QStringList& ResP, const QString& RefP, double Angle)
{
    RotateInPlane(ResP, RefP, Angle, &TPos::y, &TPos::z);
}

void TXMLPointData::Rotate3D(const QStringList& ResP, const QString& RefP1, const QString& RefP2, double Angle)
{
    TPos a, b;
    if (!Read(RefP1, a, true) || !Read(RefP2, b, true))
        return;
    MoveMembers(ResP, true, [&](TPos& p) {
        double x, y, z;
        RotatePointAboutAxis3D(p.x, p.y, p.z, a.x, a.y, a.z, b.x, b.y, b.z, Angle, x, y, z);
        p = {x, y, z};
    });
}
