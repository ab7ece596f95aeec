#include "Simulation.h"

#include "AppendBuffer.h"
#include "NodeWalk.h"

#include "SimulationContext.h"
#include "SimulationRun.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The lower jaw, the mandibular teeth and the occlusal landmarks of the "Lateral"
// set, which the automatic articulator correction carries onto the articulator's plan.
const QStringList& CorrectedJawPoints()
{
    static const QStringList ids{
        "ar",   "ara",  "cds",  "cd",   "cdp",   "rls",   "rli",   "go",    "mlp",   "ag",    "arl",  "aral",
        "cdsl", "cdl",  "cdpl", "rlsl", "rlil",  "gol",   "mlpl",  "agl",   "omcs",  "omci",  "mccs", "mcms",
        "mcci", "mcmi", "omcsl", "omcil", "mccsl", "mcmsl", "mccil", "mcmil", "ma1",  "ma2",   "mla",  "ma1l",
        "ma2l", "mlal", "omds", "omdi", "mdds",  "mdms",  "mddi",  "mdmi",  "omdsl", "omdil", "mddsl", "mdmsl",
        "mddil", "mdmil", "gn", "pgn",  "pg",    "spg",   "sm",    "sym",   "oscs",  "osds",  "osci", "osdi",
        "iip",  "mip",  "oim",  "miml", "riml",  "mipl",  "ciml",  "oiml",  "opa",   "opp",   "pop",  "mop",
        "opc",  "cp",   "popl", "mopl", "opcl"};
    return ids;
}

// The incisor and molar landmarks that take their articulator-derived position as
// they stand ("la" + id), in this order.
const QStringList& ArticulatorPlacedPoints()
{
    static const QStringList ids{"iii", "aii", "idr", "idrl", "cim", "mim", "rim",  "sdr",
                                 "sdrl", "csm", "msm", "rsm", "csc", "csp", "cscl", "cspl"};
    return ids;
}

// The element a run parks the sets of the pass before in; it never outlives the run.
const QString kKeptSets = QStringLiteral("KeptLandmarkSets");

// Whether a kept set holds what a new one of the reference copy is made with and
// nothing else: no attributes, the articulator's type and pin height as plain texts,
// then "CalculatedPoints" and "Variables" without attributes. Their children are
// rewritten and recycled by the pass.
bool IsLikeNewSet(const pugi::xml_node& set, bool articulator)
{
    static const char* const plain[] = {"CalculatedPoints", "Variables"};
    static const char* const withSettings[] = {"ArticulatorType", "PinHeight", "CalculatedPoints", "Variables"};
    const char* const* names = articulator ? withSettings : plain;
    const int count = articulator ? 4 : 2;
    if (set.first_attribute())
        return false;
    int i = 0;
    for (pugi::xml_node c = set.first_child(); c; c = c.next_sibling(), ++i) {
        if (i == count || c.type() != pugi::node_element || std::strcmp(c.name(), names[i]) != 0 ||
            c.first_attribute())
            return false;
        if (i < count - 2 && !IsPlainText(c))
            return false;
    }
    return i == count;
}

} // namespace

void TXMLSimulation::RegisterChildNodes()
{
    TXMLDataSet::RegisterChildNodes();
    // Older documents name the frames differently until the upgrade renames them.
    RegisterChildNode("Frame1", MakeNode<TXMLGeneralDataFrame>);
    RegisterChildNode("Frame2", MakeNode<TXMLOrthopaedicsFrame>);
    RegisterChildNode("Frame2c", MakeNode<TXMLSurgeryFrame>);
    RegisterChildNode("Frame3", MakeNode<TXMLArchChangeFrame>);
    RegisterChildNode("Frame4", MakeNode<TXMLToothAdjustmentFrame>);
    RegisterChildNode("TeethAdjustment", MakeNode<TXMLToothAdjustmentFrame>);
    RegisterChildNode("GeneralData", MakeNode<TXMLGeneralDataFrame>);
    RegisterChildNode("Orthopaedics", MakeNode<TXMLOrthopaedicsFrame>);
    RegisterChildNode("Surgery", MakeNode<TXMLSurgeryFrame>);
    RegisterChildNode("ArchChange", MakeNode<TXMLArchChangeFrame>);
    RegisterChildNode("ToothAdjustment", MakeNode<TXMLToothAdjustmentFrame>);
    RegisterChildNode("LipAdjustment", MakeNode<TXMLLipAdjustmentFrame>);
}

IXMLGeneralDataFramePtr TXMLSimulation::GetGeneralData() const
{
    return ChildAs<IXMLGeneralDataFrame>(QStringLiteral("GeneralData"));
}

IXMLOrthopaedicsFramePtr TXMLSimulation::GetOrthopaedics() const
{
    return ChildAs<IXMLOrthopaedicsFrame>(QStringLiteral("Orthopaedics"));
}

IXMLSurgeryFramePtr TXMLSimulation::GetSurgery() const { return ChildAs<IXMLSurgeryFrame>(QStringLiteral("Surgery")); }

IXMLArchChangeFramePtr TXMLSimulation::GetArchChange() const
{
    return ChildAs<IXMLArchChangeFrame>(QStringLiteral("ArchChange"));
}

IXMLToothAdjustmentFramePtr TXMLSimulation::GetToothAdjustment() const
{
    return ChildAs<IXMLToothAdjustmentFrame>(QStringLiteral("ToothAdjustment"));
}

IXMLLipAdjustmentFramePtr TXMLSimulation::GetLipAdjustment() const
{
    return ChildAs<IXMLLipAdjustmentFrame>(QStringLiteral("LipAdjustment"));
}

void TXMLSimulation::Simulate(const IXMLStagePtr& Reference1, const IXMLStagePtr& Reference2, const QString& Sex,
                              const QString& Ethnic, const IXMLSimulationConstantsPtr& SC,
                              const IXMLPredefinedStructuresPtr& PSS)
{
    TSimulationContext context;
    context.Simulation = this;
    context.Reference1 = Reference1;
    context.Reference2 = Reference2;
    context.Sex = Sex;
    context.Ethnic = Ethnic;
    context.SC = SC;
    context.PSS = PSS;
    FWarnings.clear();
    OpenLog();
    // The warnings gathered before a failing step are kept with the error.
    struct TKeep {
        TXMLSimulation& self;
        TSimulationContext& context;
        ~TKeep()
        {
            self.FWarnings = context.Warnings;
            self.CloseLog();
        }
    } keep{*this, context};
    KeepSets();
    struct TRemoveKept {
        TXMLSimulation& self;
        ~TRemoveKept() { self.RemoveKeptSets(); }
    } removeKept{*this};
    if (Reference1 && Reference1->Lateral())
        RunSimulationSteps(context);
}

void TXMLSimulation::KeepSets()
{
    if (!TXMLPoints::TRewritePass::Active() || !IsBound() || FKeptSets)
        return;
    std::vector<pugi::xml_node> sets;
    for (pugi::xml_node c = Node().first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && AnalysisNames().contains(QLatin1String(c.name()))) {
            // Bound where they stand, so that each keeps its class while parked.
            OwnerDocument()->Bind(c);
            sets.push_back(c);
        }
    if (sets.empty())
        return;
    FKeptSets = AddChild(kKeptSets);
    for (const pugi::xml_node& set : sets)
        FKeptSets->Node().append_move(set);
    NotifyChanged();
}

void TXMLSimulation::RemoveKeptSets()
{
    TXMLPoints::EndRewrites();
    if (const IXMLNodePtr kept = std::exchange(FKeptSets, nullptr))
        RemoveChild(kept);
}

IXMLPointDataPtr TXMLSimulation::TakeBackSet(const QString& name)
{
    if (!FKeptSets || !FKeptSets->IsBound())
        return nullptr;
    const bool articulator = name == QLatin1String("Articulator");
    const pugi::xml_node kept = FKeptSets->Node().child(name.toUtf8().constData());
    if (!kept || !IsLikeNewSet(kept, articulator))
        return nullptr;
    const auto set = std::dynamic_pointer_cast<IXMLPointData>(OwnerDocument()->ExistingBinding(kept));
    if (!set || (articulator && !std::dynamic_pointer_cast<IXMLArticulatorData>(set)))
        return nullptr;
    // A set as the document was opened with, which no pass of this session built,
    // has no binding on its landmarks' group, so no view reached its landmarks, and
    // making them anew costs less than taking back each one from its text: its group
    // is replaced by an empty one (a landmark held some other way is let go, as by
    // the removal the pass stands for), the rest of the set, its variables, kept.
    const int at = articulator ? 2 : 0;
    const bool opened = !OwnerDocument()->ExistingBindingOf(kept.child("CalculatedPoints"));
    const IXMLPointsPtr calculated = opened ? nullptr : set->CalculatedPoints();
    auto* group = dynamic_cast<TXMLPoints*>(calculated.get());
    if (!opened && !group)
        return nullptr;
    Node().append_move(kept);
    NotifyChanged();
    if (opened) {
        set->RemoveChildAt(at);
        set->InsertChild(QStringLiteral("CalculatedPoints"), at);
        return set;
    }
    group->BeginRewrite();
    return set;
}

// ---- reference copy ---------------------------------------------------------------

namespace {

// One landmark of a reference group as the copies write it: its binding and where
// the id it is written under (the prefix and its Id) stands in the group's ids.
struct TCopiedLandmark {
    const TXMLPoint* point;
    quint32 at, size;
    qint32 dot; // the first "." of the id, or -1
};

// The landmarks of a reference group in element order, gathered once for every
// copy of it: each reference set is copied by every simulation of every pass, and
// mostly only coordinates change in between. Their ids stand one after another in
// one array, as a first pass copies every landmark of every reference group.
struct TCopiedLandmarks {
    std::vector<TCopiedLandmark> list;
    TAppendBuffer<char16_t, 256> ids;
    QStringView Id(const TCopiedLandmark& l) const { return {ids.Data() + l.at, qsizetype(l.size)}; }
    // Appends landmark p under prefix followed by id (UTF-16 or UTF-8 text).
    template <class IdChars>
    void Add(const TXMLPoint* p, QStringView prefix, qint32 prefixDot, IdChars id);
    // The whole id, or for a dotted one what follows the dot, as a text of its own:
    // made when a rewrite first asks for it, and kept for the passes after it.
    const QString& Text(size_t i) const
    {
        if (texts.empty())
            texts.resize(list.size());
        QString& text = texts[i];
        if (text.isNull()) {
            const TCopiedLandmark& l = list[i];
            text = Id(l).mid(l.dot + 1).toString();
        }
        return text;
    }
    mutable std::vector<QString> texts;
};

// Right for as long as the group's index stamp stays, which moves with every
// landmark added, removed or renamed.
struct TCopySource {
    std::weak_ptr<const TXMLNode> alive; // whether the group is still the object it was
    quint64 stamp = 0;
    QString prefix;
    std::shared_ptr<const TCopiedLandmarks> landmarks;
};

// Every reference group of the open patients; those of groups gone are dropped
// whenever the table has doubled since the last time.
thread_local std::unordered_map<const TXMLPoints*, TCopySource> gCopySources;
thread_local size_t gCopySourcesKept = 64;

// Appends prefix followed by id to ids, and hands back where the first "." of the
// whole id stands (-1 for none), given prefixDot, that of the prefix. Written
// straight into the array's room, the dot looked for on the way: a gathering
// copies every id of a reference group, and ids are a few letters.
qint32 AppendPrefixedId(TAppendBuffer<char16_t, 256>& ids, QStringView prefix, qint32 prefixDot, QStringView id)
{
    const auto prefixSize = size_t(prefix.size());
    char16_t* out = std::copy_n(prefix.utf16(), prefixSize, ids.Room(prefixSize + size_t(id.size())));
    qint32 dot = prefixDot;
    const char16_t* in = id.utf16();
    for (qsizetype i = 0, n = id.size(); i < n; ++i) {
        if (in[i] == u'.' && dot < 0)
            dot = qint32(prefixSize + size_t(i));
        *out++ = in[i];
    }
    ids.Used(out);
    return dot;
}

// AppendPrefixedId for the UTF-8 text of an attribute, without a text of its own
// when it is plain ASCII, as landmark ids are.
qint32 AppendPrefixedId(TAppendBuffer<char16_t, 256>& ids, QStringView prefix, qint32 prefixDot, const char* text)
{
    const auto prefixSize = size_t(prefix.size());
    const size_t length = std::strlen(text);
    char16_t* const start = ids.Room(prefixSize + length);
    char16_t* out = std::copy_n(prefix.utf16(), prefixSize, start);
    qint32 dot = prefixDot;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80)
            return AppendPrefixedId(ids, prefix, prefixDot, QStringView(FromUtf8(text)));
        if (c == '.' && dot < 0)
            dot = qint32(out - start);
        *out++ = char16_t(c);
    }
    ids.Used(out);
    return dot;
}

template <class IdChars>
void TCopiedLandmarks::Add(const TXMLPoint* p, QStringView prefix, qint32 prefixDot, IdChars id)
{
    const size_t at = ids.Size();
    const qint32 dot = AppendPrefixedId(ids, prefix, prefixDot, id);
    list.push_back({p, quint32(at), quint32(ids.Size() - at), dot});
}

// The text of a landmark's Id, which mostly is its first attribute.
const char* IdText(pugi::xml_node n)
{
    const pugi::xml_attribute first = n.first_attribute();
    if (std::strcmp(first.name(), "Id") == 0)
        return first.value();
    return n.attribute("Id").value();
}

bool IsPointElement(pugi::xml_node n)
{
    return n.type() == pugi::node_element && std::strcmp(n.name(), "Point") == 0;
}

// The landmarks of source as a walk of its elements finds them.
void GatherByWalk(const TXMLPoints& source, const QString& prefix, qint32 prefixDot, TCopiedLandmarks& landmarks)
{
    TXMLDocument* doc = source.OwnerDocument();
    for (pugi::xml_node n = source.Node().first_child(); n; n = n.next_sibling())
        if (const TXMLPoint* p = IsPointElement(n) ? BindingAs<TXMLPoint>(doc, n) : nullptr)
            landmarks.Add(p, prefix, prefixDot, IdText(n));
}

#ifndef NDEBUG
bool SameLandmarks(const TCopiedLandmarks& a, const TCopiedLandmarks& b)
{
    const auto same = [&](const TCopiedLandmark& x, const TCopiedLandmark& y) {
        return x.point == y.point && x.dot == y.dot && a.Id(x) == b.Id(y);
    };
    return std::equal(a.list.begin(), a.list.end(), b.list.begin(), b.list.end(), same);
}
#endif

std::shared_ptr<const TCopiedLandmarks> Gather(const TXMLPoints& source, const QString& prefix)
{
    auto landmarks = std::make_shared<TCopiedLandmarks>();
    const auto prefixDot = qint32(prefix.indexOf(QLatin1Char('.')));
    landmarks->list.reserve(size_t(source.Count()));
    landmarks->ids.Room(size_t(source.Count()) * (size_t(prefix.size()) + 8));
    if (!source.IndexListsPoints()) {
        GatherByWalk(source, prefix, prefixDot, *landmarks);
        return landmarks;
    }
    // A reference set was mostly computed long before it is copied: its index,
    // one array, is read instead of its elements, which lie apart in memory.
    source.ForEachIndexedPoint(
        [&](QStringView id, const TXMLPoint* p) { landmarks->Add(p, prefix, prefixDot, id); });
#ifndef NDEBUG
    TCopiedLandmarks walked;
    GatherByWalk(source, prefix, prefixDot, walked);
    Q_ASSERT_X(SameLandmarks(*landmarks, walked), "Gather", "the group's index does not list its landmarks in order");
#endif
    return landmarks;
}

std::shared_ptr<const TCopiedLandmarks> CopiedLandmarks(const TXMLPoints& source, const QString& prefix)
{
    if (const auto it = gCopySources.find(&source); it != gCopySources.end()) {
        TCopySource& s = it->second;
        if (!s.alive.expired() && s.stamp == source.Stamp() && s.prefix == prefix)
            return s.landmarks;
        s = {source.weak_from_this(), source.Stamp(), prefix, Gather(source, prefix)};
        return s.landmarks;
    }
    if (gCopySources.size() >= 2 * gCopySourcesKept) {
        std::erase_if(gCopySources, [](const auto& entry) { return entry.second.alive.expired(); });
        gCopySourcesKept = std::max<size_t>(64, gCopySources.size());
    }
    TCopySource& s = gCopySources[&source];
    s = {source.weak_from_this(), source.Stamp(), prefix, Gather(source, prefix)};
    return s.landmarks;
}

// The soft tissue's working landmark, which a run computes in its reference set as
// well as in its own. The reference keeps the last run's, so copied it would stand in
// another place of the set after a reopen than after a walk; the run makes its own anyway.
bool IsReferenceWorkingLandmark(QStringView id)
{
    return id == u"tp3";
}

} // namespace

void TXMLSimulation::CopyPointElements(const IXMLPointsPtr& Target, const IXMLPointsPtr& Source,
                                       const QString& Prefix, bool LeaveOutWorking)
{
    if (!Target || !Source)
        return;
    const auto* source = dynamic_cast<const TXMLPoints*>(Source.get());
    auto* target = dynamic_cast<TXMLPoints*>(Target.get());
    if (!source || !target || !Source->IsBound()) {
        // Added through the interfaces, behind what a rewrite has not taken back yet.
        TXMLPoints::EndRewrites();
        return CopyPointHandles(Target, Source, Prefix, LeaveOutWorking);
    }
    // A reference set holds hundreds of landmarks, copied for every simulation:
    // walked and found without handles, as both groups are the layer's own.
    const auto landmarks = CopiedLandmarks(*source, Prefix);
    // New landmarks are made a group at a time, which needs ids that the run has
    // not been given yet: a source without repeated ids has none.
    const bool unrepeated = source->Count() == qsizetype(landmarks->list.size());
    TXMLPoints::TPointRun run(*target, unrepeated, landmarks->list.size());
    // A group that holds nothing yet, no nested group either, holds none of the
    // ids copied into it, for the copy makes each of them once.
    const bool empty = unrepeated && !target->Rewriting() && target->Count() == 0 && !target->Node().child("Points");
    // A reference set's bindings lie apart from one another and from what the
    // copy writes, so each is asked for a few landmarks before it is read.
    constexpr size_t kAhead = 8;
    const size_t count = landmarks->list.size();
    for (size_t i = 0; i < std::min(kAhead, count); ++i)
        landmarks->list[i].point->PrefetchCache();
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count)
            landmarks->list[i + kAhead].point->PrefetchCache();
        const TCopiedLandmark& l = landmarks->list[i];
        const TXMLPoint* from = l.point;
        if (!from->TXMLPoint::GetExists())
            continue;
        const QStringView id = landmarks->Id(l);
        if (LeaveOutWorking && IsReferenceWorkingLandmark(id))
            continue;
        if (TXMLPoint* to = empty ? nullptr : target->FindPoint(id)) {
            CopyCoordinates(*from, *to, Prefix);
            continue;
        }
        // Most copies land in a set this pass builds whole, new or rewritten in place.
        const double z = Prefix.isEmpty() ? 0 : from->TXMLPoint::GetZ();
        const double* pz = Prefix.isEmpty() ? nullptr : &z;
        const double x = from->TXMLPoint::GetX(), y = from->TXMLPoint::GetY();
        if (!target->Rewriting() ? run.Add(id, x, y, pz)
            : l.dot < 0          ? target->RewritePoint(landmarks->Text(i), x, y, pz) != nullptr
                                 : target->RewritePoint(id.left(l.dot), landmarks->Text(i), x, y, pz) != nullptr)
            continue;
        // Appended after what a rewrite has not taken back yet, it would stand out of
        // turn: the rest of the set is built anew.
        TXMLPoints::EndRewrites();
        CopyCoordinates(*from, *Target->AddPoint(id.toString()), Prefix);
    }
    run.Flush();
}

void TXMLSimulation::CopyPointHandles(const IXMLPointsPtr& Target, const IXMLPointsPtr& Source,
                                      const QString& Prefix, bool LeaveOutWorking)
{
    for (const IXMLNodePtr& child : Source->ChildNodesNamed(QStringLiteral("Point"))) {
        const auto source = std::dynamic_pointer_cast<IXMLPoint>(child);
        if (!source || !source->GetExists())
            continue;
        const QString id = Prefix + source->GetId();
        if (LeaveOutWorking && IsReferenceWorkingLandmark(id))
            continue;
        IXMLPointPtr target = Target->GetPoint(id);
        if (!target)
            target = Target->AddPoint(id);
        CopyCoordinates(*source, *target, Prefix);
    }
}

void TXMLSimulation::CopyCoordinates(const IXMLPoint& Source, IXMLPoint& Target, const QString& Prefix)
{
    Target.SetXY(Source.GetX(), Source.GetY());
    if (!Prefix.isEmpty())
        Target.SetZ(Source.GetZ());
}

IXMLPointDataPtr TXMLSimulation::ReuseSet(const QString& name)
{
    const auto set = ChildAs<IXMLPointData>(name);
    if (!set)
        // Its "CalculatedPoints" reads as empty while it is rewritten.
        return TakeBackSet(name);
    if (!set->CalculatedPoints())
        set->AddChild(QStringLiteral("CalculatedPoints"));
    set->CalculatedPoints()->ClearAllPoints();
    return set;
}

namespace {

// Ends the rewrite of a set taken back once its copy is done, however it ends: the
// steps that follow use the set as a whole.
struct TCopyDone {
    TCopyDone() = default;
    TCopyDone(const TCopyDone&) = delete;
    TCopyDone& operator=(const TCopyDone&) = delete;
    ~TCopyDone() { TXMLPoints::EndRewrites(); }
};

} // namespace

void TXMLSimulation::CopyReferencePointSet(const IXMLPointDataPtr& Source)
{
    if (!Source)
        return;
    const TCopyDone done;
    const QString name = Source->NodeName();
    IXMLPointDataPtr set = ReuseSet(name);
    if (!set) {
        set = std::dynamic_pointer_cast<IXMLPointData>(AddChild(name));
        if (!set)
            return;
        set->AddChild(QStringLiteral("CalculatedPoints"));
        set->AddChild(QStringLiteral("Variables"));
    }
    const IXMLPointsPtr target = set->CalculatedPoints();
    CopyPointElements(target, Source->Points(), QString());
    // Derived landmarks come second so that they win over digitized ones of the same id.
    CopyPointElements(target, Source->CalculatedPoints(), QString(), true);
    CopyPointElements(target, Source->PhotoPoints(), QStringLiteral("photo."));
}

void TXMLSimulation::CopyReferenceArticulator(const IXMLArticulatorDataPtr& Source)
{
    if (!Source)
        return;
    const TCopyDone done;
    const QString name = Source->NodeName();
    IXMLArticulatorDataPtr set = std::dynamic_pointer_cast<IXMLArticulatorData>(ReuseSet(name));
    if (!set) {
        set = std::dynamic_pointer_cast<IXMLArticulatorData>(AddChild(name));
        if (!set)
            return;
        set->SetChildText(QStringLiteral("ArticulatorType"), Source->GetArticulatorType(), true);
        set->SetChildText(QStringLiteral("PinHeight"), QStringLiteral("0"), true);
        set->AddChild(QStringLiteral("CalculatedPoints"));
        set->AddChild(QStringLiteral("Variables"));
    }
    set->SetArticulatorType(Source->GetArticulatorType());
    set->SetPinHeight(Source->GetPinHeight());
    // Only the jaw groups are copied; loose landmarks directly under the group are not.
    const IXMLPointsPtr target = set->CalculatedPoints();
    for (const IXMLPointsPtr& groups : {Source->Points(), Source->CalculatedPoints()}) {
        if (!groups)
            continue;
        for (const IXMLNodePtr& child : groups->ChildNodesNamed(QStringLiteral("Points")))
            CopyPointElements(target, std::dynamic_pointer_cast<IXMLPoints>(child),
                              child->GetAttribute(QStringLiteral("Id")) + QLatin1Char('.'));
    }
}

void TXMLSimulation::AutoArticulatorCorrection()
{
    const IXMLPointDataPtr lateral = Lateral();
    if (!lateral)
        return;
    if (lateral->GetPointExists(QStringLiteral("idr"))) {
        lateral->AssignPoint(QStringLiteral("tp2"), QStringLiteral("idr"));
        lateral->AssignPoint(QStringLiteral("tp1"), QStringLiteral("laidr"));
    } else {
        lateral->AssignPoint(QStringLiteral("tp2"), QStringLiteral("cim"));
        lateral->AssignPoint(QStringLiteral("tp1"), QStringLiteral("lacim"));
    }
    RelokMXY(lateral, CorrectedJawPoints(), QStringLiteral("laiii"), QStringLiteral("tp1"), QStringLiteral("iii"),
             QStringLiteral("tp2"));
    for (const QString& id : ArticulatorPlacedPoints())
        lateral->AssignPoint(id, QStringLiteral("la") + id);
}
