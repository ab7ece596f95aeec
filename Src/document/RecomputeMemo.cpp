#include "RecomputeMemo.h"

#include "Point.h"

#include <bit>
#include <cstring>
#include <typeinfo>

namespace {

constexpr std::uint64_t kMulA = 0x9fb21c651e98df25ull;
constexpr std::uint64_t kMulB = 0xff51afd7ed558ccdull;

std::uint64_t Mix(std::uint64_t h, std::uint64_t v, std::uint64_t mul)
{
    h ^= v;
    h *= mul;
    return h ^ (h >> 29);
}

// Element kinds and ends are marked so that moving a text or an element to
// another place changes the digest.
enum : std::uint64_t { kElement = 1, kEnd = 2, kAttribute = 3, kText = 4, kCache = 5, kNoCache = 6 };

bool Named(const char* name, const char* wanted) { return name[0] == wanted[0] && std::strcmp(name, wanted) == 0; }

const TXMLPoint* PointBinding(const TXMLDocument& doc, pugi::xml_node n, std::shared_ptr<TXMLNode>& keep)
{
    keep = doc.ExistingBinding(n);
    if (!keep)
        return nullptr;
    if (typeid(*keep) == typeid(TXMLPoint))
        return static_cast<const TXMLPoint*>(keep.get());
    return dynamic_cast<const TXMLPoint*>(keep.get());
}

void AddCoordinates(TStateHasher& h, const TXMLDocument& doc, pugi::xml_node n)
{
    std::shared_ptr<TXMLNode> keep;
    const TXMLPoint* p = PointBinding(doc, n, keep);
    if (!p) {
        h.Add(std::uint64_t(kNoCache));
        return;
    }
    const std::pair<double, bool> values[] = {{p->FX, p->BX}, {p->FY, p->BY}, {p->FZ, p->BZ}};
    for (const auto& [value, valid] : values) {
        h.Add(std::uint64_t(valid ? kCache : kNoCache));
        if (valid)
            h.Add(value);
    }
}

// Hashes the element itself: name, attributes and, for a landmark, its cache.
void AddElement(TStateHasher& h, const TXMLDocument* doc, pugi::xml_node n, const char* name)
{
    h.Add(name, kElement);
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        h.Add(a.name(), kAttribute);
        h.Add(a.value(), kAttribute);
    }
    if (doc && Named(name, "Point"))
        AddCoordinates(h, *doc, n);
}

// Walks the subtree in document order without recursion; with a document, the
// "Variables" of the data set's landmark sets are left out.
void AddSubtree(TStateHasher& h, const TXMLDocument* doc, pugi::xml_node root)
{
    pugi::xml_node n = root;
    int depth = 0;
    for (;;) {
        bool descend = false;
        const pugi::xml_node_type type = n.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata)
            h.Add(n.value(), kText);
        else if (type == pugi::node_element) {
            const char* name = n.name();
            if (!(doc && depth == 2 && Named(name, "Variables"))) {
                AddElement(h, doc, n, name);
                descend = true;
            }
        }
        if (descend) {
            if (const pugi::xml_node c = n.first_child()) {
                n = c;
                ++depth;
                continue;
            }
            h.Add(std::uint64_t(kEnd));
        }
        // Up until a next sibling, closing each element left.
        for (;;) {
            if (depth == 0)
                return;
            if (const pugi::xml_node next = n.next_sibling()) {
                n = next;
                break;
            }
            n = n.parent();
            --depth;
            h.Add(std::uint64_t(kEnd));
        }
    }
}

} // namespace

void TStateHasher::Add(const char* text, std::uint64_t kind)
{
    std::uint64_t word = kind;
    std::uint64_t length = 0;
    for (const char* c = text; *c; ++c) {
        word = (word << 8) | static_cast<unsigned char>(*c);
        if ((++length & 7) == 0) {
            FA = Mix(FA, word, kMulA);
            FB = Mix(FB, word ^ length, kMulB);
            word = 0;
        }
    }
    // The length closes the text, so "ab" + "c" and "a" + "bc" differ.
    FA = Mix(FA, word ^ (length << 48), kMulA);
    FB = Mix(FB, word + length, kMulB);
}

void TStateHasher::Add(std::uint64_t value)
{
    FA = Mix(FA, value, kMulA);
    FB = Mix(FB, ~value, kMulB);
}

void TStateHasher::Add(double value) { Add(std::bit_cast<std::uint64_t>(value)); }

TStateDigest TStateHasher::Digest() const { return {FA, FB}; }

TStateDigest DigestDataSet(const TXMLDocument& doc, pugi::xml_node dataSet)
{
    TStateHasher h;
    AddSubtree(h, &doc, dataSet);
    return h.Digest();
}

TStateDigest DigestElement(pugi::xml_node element)
{
    TStateHasher h;
    AddSubtree(h, nullptr, element);
    return h.Digest();
}

const TRecomputeMemo::TRecord* TRecomputeMemo::Settled(const void* element, const TStateDigest& now,
                                                       const TStateDigest& inputs) const
{
    const auto r = FRecords.find(element);
    if (r == FRecords.end() || !(r->second.Start == now && r->second.End == now && r->second.Inputs == inputs))
        return nullptr;
    return &r->second;
}

// ---- one pass ------------------------------------------------------------------------

TRecomputePass::TRecomputePass(TRecomputeMemo& memo, const TXMLDocument& doc, const TStateDigest& globals,
                               bool enabled)
    : FMemo(memo), FDoc(doc), FGlobals(globals), FEnabled(enabled && memo.Primed())
{
    if (!enabled)
        memo.Clear();
    memo.SetPrimed(enabled);
}

bool TRecomputePass::SkipStage(pugi::xml_node stage)
{
    if (!FEnabled)
        return false;
    const TStateDigest now = DigestDataSet(FDoc, stage);
    if (const TRecomputeMemo::TRecord* record = FMemo.Settled(stage.internal_object(), now, FGlobals)) {
        // It holds what its last run left after the stage loop, as the stage
        // loop would leave it again.
        FMiddles[stage.internal_object()] = record->Middle;
        return true;
    }
    TRun& run = FRuns[stage.internal_object()];
    run.Start = now;
    run.Inputs = FGlobals;
    run.Ran = true;
    return false;
}

void TRecomputePass::StageLoopDone(pugi::xml_node stage)
{
    if (!FEnabled)
        return;
    const TStateDigest middle = DigestDataSet(FDoc, stage);
    FMiddles[stage.internal_object()] = middle;
    if (const auto r = FRuns.find(stage.internal_object()); r != FRuns.end())
        r->second.Middle = middle;
}

TStateDigest TRecomputePass::Middle(pugi::xml_node stage) const
{
    if (!stage)
        return {};
    const auto m = FMiddles.find(stage.internal_object());
    // A stage the loop has not seen reads apart from every state.
    return m != FMiddles.end() ? m->second : DigestDataSet(FDoc, stage);
}

TStateDigest TRecomputePass::SimulationInputs(pugi::xml_node reference1, pugi::xml_node reference2) const
{
    if (!FEnabled)
        return {};
    TStateHasher h;
    h.Add(FGlobals);
    h.Add(Middle(reference1));
    h.Add(Middle(reference2));
    return h.Digest();
}

bool TRecomputePass::SkipSimulation(pugi::xml_node simulation, const TStateDigest& inputs, QStringList& warnings)
{
    if (!FEnabled)
        return false;
    const TStateDigest now = DigestDataSet(FDoc, simulation);
    if (const TRecomputeMemo::TRecord* record = FMemo.Settled(simulation.internal_object(), now, inputs)) {
        warnings = record->Warnings;
        return true;
    }
    TRun& run = FRuns[simulation.internal_object()];
    run.Start = now;
    run.Inputs = inputs;
    return false;
}

void TRecomputePass::SimulationRan(pugi::xml_node simulation, const QStringList& warnings)
{
    if (const auto r = FRuns.find(simulation.internal_object()); r != FRuns.end()) {
        r->second.Ran = true;
        r->second.Warnings = warnings;
    }
}

void TRecomputePass::Failed(const void* element)
{
    if (const auto r = FRuns.find(element); r != FRuns.end())
        r->second.Failed = true;
}

void TRecomputePass::Finish()
{
    if (!FEnabled)
        return;
    for (const auto& [element, run] : FRuns) {
        if (!run.Ran || run.Failed) {
            FMemo.Forget(element);
            continue;
        }
        const pugi::xml_node node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(element)));
        FMemo.Record(element, {run.Start, run.Middle, DigestDataSet(FDoc, node), run.Inputs, run.Warnings});
    }
}
