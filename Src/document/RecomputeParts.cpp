#include "RecomputeParts.h"

#include "SubtreeDigest.h"

#include <numeric>

int TRecomputeMemo::Find(std::uint64_t digest) const
{
    for (size_t i = 0; i < Parts.size(); ++i)
        if (Parts[i].Digest == digest)
            return int(i);
    return -1;
}

TRecomputeParts::TRecomputeParts(std::uint64_t context, std::vector<pugi::xml_node> stages,
                                 std::vector<TSimulation> simulations, TRecomputeMemo memo)
    : FContext(context), FMemo(std::move(memo)), FStages(std::move(stages)), FSimulations(std::move(simulations))
{
    // Stages joined by a simulation that reads both fall into one part.
    std::vector<size_t> root(FStages.size());
    std::iota(root.begin(), root.end(), size_t(0));
    const auto find = [&](size_t s) {
        while (root[s] != s)
            s = root[s] = root[root[s]];
        return s;
    };
    for (const TSimulation& sim : FSimulations)
        if (sim.References[0] >= 0 && sim.References[1] >= 0)
            root[find(size_t(sim.References[0]))] = find(size_t(sim.References[1]));
    std::vector<size_t> partOfRoot(FStages.size(), SIZE_MAX);
    FStagePart.resize(FStages.size());
    for (size_t s = 0; s < FStages.size(); ++s) {
        size_t& part = partOfRoot[find(s)];
        if (part == SIZE_MAX) {
            part = FParts.size();
            FParts.emplace_back();
        }
        FStagePart[s] = part;
        FParts[part].Stages.push_back(s);
    }
    FSimulationPart.resize(FSimulations.size());
    FSimulationSlot.resize(FSimulations.size());
    for (size_t i = 0; i < FSimulations.size(); ++i) {
        const TSimulation& sim = FSimulations[i];
        const int reads = sim.References[0] >= 0 ? sim.References[0] : sim.References[1];
        size_t part;
        if (sim.Known && reads >= 0) {
            part = FStagePart[size_t(reads)];
        } else {
            // Reading no stage, it is a part of its own.
            part = FParts.size();
            FParts.emplace_back();
        }
        FSimulationPart[i] = part;
        FSimulationSlot[i] = FParts[part].Simulations.size();
        FParts[part].Simulations.push_back(i);
        if (!sim.Known)
            Spoil(part);
    }
    for (TPart& p : FParts) {
        p.Warnings.resize(p.Simulations.size());
        p.Digest = Digest(p);
        if (!p.Spoiled)
            p.Memo = FMemo.Find(p.Digest);
    }
}

std::uint64_t TRecomputeParts::Digest(const TPart& part) const
{
    TDigest d;
    d.Add(FContext);
    for (size_t s : part.Stages) {
        d.Add(std::uint64_t(s));
        d.Add(std::uint64_t(reinterpret_cast<std::uintptr_t>(FStages[s].internal_object())));
        AddSubtree(d, FStages[s], true);
    }
    for (size_t i : part.Simulations) {
        const TSimulation& sim = FSimulations[i];
        d.Add(std::uint64_t(reinterpret_cast<std::uintptr_t>(sim.Node.internal_object())));
        d.Add(std::uint64_t(std::int64_t(sim.References[0])));
        d.Add(std::uint64_t(std::int64_t(sim.References[1])));
        AddSubtree(d, sim.Node, true);
    }
    return d.Value();
}

bool TRecomputeParts::SimulationFixed(size_t simulation, QStringList& warnings) const
{
    const TPart& part = FParts[FSimulationPart[simulation]];
    if (part.Memo < 0)
        return false;
    const std::vector<QStringList>& last = FMemo.Parts[size_t(part.Memo)].Warnings;
    const size_t at = FSimulationSlot[simulation];
    warnings = at < last.size() ? last[at] : QStringList();
    return true;
}

void TRecomputeParts::SimulationRan(size_t simulation, const QStringList& warnings)
{
    FParts[FSimulationPart[simulation]].Warnings[FSimulationSlot[simulation]] = warnings;
}

void TRecomputeParts::SetUnsettled(const pugi::xml_node& stage)
{
    for (size_t s = 0; s < FStages.size(); ++s)
        if (FStages[s] == stage)
            Spoil(FStagePart[s]);
}

TRecomputeMemo TRecomputeParts::End() const
{
    TRecomputeMemo next;
    for (const TPart& p : FParts) {
        if (p.Memo >= 0)
            next.Parts.push_back(FMemo.Parts[size_t(p.Memo)]);
        else if (!p.Spoiled && Digest(p) == p.Digest)
            next.Parts.push_back({p.Digest, p.Warnings});
    }
    return next;
}
