#pragma once
// The parts of a patient that a whole recomputation works on apart: each stage
// with the simulations that read it, stages joined when one simulation reads
// both. A part that one pass left exactly as it found it is at a fixed point:
// while nothing it holds and nothing it reads changes, the next pass would
// again only write the same texts, so that pass leaves its stages and
// simulations out (their variables are still evaluated).
//
// Only a pass that ran a part whole can tell: its stages, its simulations, and
// the second recomputation of each landmark set before its variables, all
// without an error. A set that the second recomputation changes is read by the
// variables of the set's earlier views as it stood before, so a part counts as
// fixed only when no set but the first view changed there.

#include <pugixml.hpp>

#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

// The fixed parts one pass found, by the digest of what they held and read,
// with the warnings of each of their simulations.
class TRecomputeMemo {
public:
    struct TPart {
        std::uint64_t Digest;
        std::vector<QStringList> Warnings; // by the part's simulations, in order
    };
    // The index of the part of that digest; -1 when none.
    int Find(std::uint64_t digest) const;
    std::vector<TPart> Parts;
};

class TRecomputeParts {
public:
    // A simulation and the stages it reads, as indexes into the stages (-1 for
    // none); Known false when its references cannot be told (it is always run).
    struct TSimulation {
        pugi::xml_node Node;
        std::array<int, 2> References{-1, -1};
        bool Known = true;
    };
    // context: the digest of what every part reads besides its stages and
    // simulations. memo: what the pass before found.
    TRecomputeParts(std::uint64_t context, std::vector<pugi::xml_node> stages, std::vector<TSimulation> simulations,
                    TRecomputeMemo memo);

    bool StageFixed(size_t stage) const { return Fixed(FStagePart[stage]); }
    // Whether the simulation's part is fixed; warnings then receive its last run's.
    bool SimulationFixed(size_t simulation, QStringList& warnings) const;
    // What a run reported; a run that failed keeps its part from counting as fixed.
    void StageFailed(size_t stage) { Spoil(FStagePart[stage]); }
    void SimulationRan(size_t simulation, const QStringList& warnings);
    void SimulationFailed(size_t simulation) { Spoil(FSimulationPart[simulation]); }
    // A landmark set of the stage element was changed (or could not be) by its
    // second recomputation.
    void SetUnsettled(const pugi::xml_node& stage);
    // The fixed parts after the pass, for the next one.
    TRecomputeMemo End() const;

private:
    struct TPart {
        std::vector<size_t> Stages, Simulations;
        std::uint64_t Digest = 0;
        int Memo = -1; // the part of FMemo it was found as at the start: fixed
        bool Spoiled = false;
        std::vector<QStringList> Warnings;
    };
    bool Fixed(size_t part) const { return FParts[part].Memo >= 0; }
    void Spoil(size_t part) { FParts[part].Spoiled = true; }
    std::uint64_t Digest(const TPart& part) const;

    std::uint64_t FContext;
    TRecomputeMemo FMemo;
    std::vector<pugi::xml_node> FStages;
    std::vector<TSimulation> FSimulations;
    std::vector<TPart> FParts;
    std::vector<size_t> FStagePart, FSimulationPart;
    // Each simulation's place among its part's simulations.
    std::vector<size_t> FSimulationSlot;
};
