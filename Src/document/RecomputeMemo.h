#pragma once
// What the whole-patient recomputation knows of its last run, so that the next
// run can leave alone a stage or simulation that nothing has changed since.
//
// A data set is left alone only when its state (every element, attribute and
// text below it but its variables, and the unrounded coordinate values its
// landmarks hold) is the one its last recomputation started from and ended
// with, and everything else that recomputation read is as it was. Then running
// it again would only write what is there. Its variables are always evaluated
// again: they read other data sets too.

#include "XMLNode.h"

#include <QStringList>

#include <cstdint>
#include <unordered_map>

// A 128-bit fingerprint of a state.
struct TStateDigest {
    std::uint64_t A = 0;
    std::uint64_t B = 0;
    bool operator==(const TStateDigest&) const = default;
};

// Accumulates bytes and numbers into a digest.
class TStateHasher {
public:
    // A text, marked with its kind (a name, a value).
    void Add(const char* text, std::uint64_t kind);
    void Add(std::uint64_t value);
    void Add(double value);
    void Add(const TStateDigest& d)
    {
        Add(d.A);
        Add(d.B);
    }
    TStateDigest Digest() const;

private:
    std::uint64_t FA = 0x9e3779b97f4a7c15ull;
    std::uint64_t FB = 0xc2b2ae3d27d4eb4full;
};

// The state of a stage or simulation element: its subtree without the
// "Variables" of its landmark sets, with the coordinate values its landmarks
// keep unrounded. A landmark whose value is not cached counts apart from one
// whose is, so the digest may differ where the state reads alike, never the
// other way round.
TStateDigest DigestDataSet(const TXMLDocument& doc, pugi::xml_node dataSet);
// Any element's subtree (for the main data).
TStateDigest DigestElement(pugi::xml_node element);

// One record per data set element, from the last recomputation that ran it to
// the end without an error.
class TRecomputeMemo {
public:
    struct TRecord {
        TStateDigest Start;  // the state it started from
        TStateDigest Middle; // a stage's state after the stage loop, which the simulations read
        TStateDigest End;    // the state it ended with
        TStateDigest Inputs; // what else it read: main data, definitions, reference stages
        QStringList Warnings; // a simulation's warnings
    };
    // The record of a data set that may be left alone: its state now is the one
    // its last run both started from and ended with, and it read the same inputs.
    const TRecord* Settled(const void* element, const TStateDigest& now, const TStateDigest& inputs) const;
    void Record(const void* element, const TRecord& record) { FRecords[element] = record; }
    void Forget(const void* element) { FRecords.erase(element); }
    void Clear() { FRecords.clear(); }
    // Whether a recomputation has run before. The first one, as a patient is
    // opened, records nothing: nothing could be left alone yet, and the patient
    // may never be recomputed again.
    bool Primed() const { return FPrimed; }
    void SetPrimed(bool primed) { FPrimed = primed; }

private:
    std::unordered_map<const void*, TRecord> FRecords;
    bool FPrimed = false;
};

// One whole-patient recomputation's use of the memo: which data sets it may
// leave alone, what the others started from, and, at its end, the records of
// those it ran to the end without an error.
class TRecomputePass {
public:
    // globals: the digest of what every data set reads besides itself (main
    // data, definitions). With enabled false nothing is left alone or recorded,
    // and neither is anything on the memo's first pass.
    TRecomputePass(TRecomputeMemo& memo, const TXMLDocument& doc, const TStateDigest& globals, bool enabled);

    // For a stage: whether it may be left alone now. Otherwise its state is
    // taken as what this pass starts it from.
    bool SkipStage(pugi::xml_node stage);
    // After a stage's part of the stage loop: the state the simulations read.
    void StageLoopDone(pugi::xml_node stage);
    // What a simulation reads besides itself: the state its reference stages
    // have when the simulations run. A null node is no stage.
    TStateDigest SimulationInputs(pugi::xml_node reference1, pugi::xml_node reference2) const;
    // For a simulation: whether it may be left alone, with the warnings its last
    // run gave. Otherwise its state is taken as what this pass starts it from.
    bool SkipSimulation(pugi::xml_node simulation, const TStateDigest& inputs, QStringList& warnings);
    // A simulation run to its end, and the warnings it gave.
    void SimulationRan(pugi::xml_node simulation, const QStringList& warnings);
    // A data set whose recomputation failed in this pass: it gets no record.
    void Failed(const void* element);
    // Records every data set this pass ran, in the state it leaves it.
    void Finish();

private:
    struct TRun {
        TStateDigest Start, Middle, Inputs;
        QStringList Warnings;
        bool Ran = false;
        bool Failed = false;
    };
    TStateDigest Middle(pugi::xml_node stage) const;

    TRecomputeMemo& FMemo;
    const TXMLDocument& FDoc;
    TStateDigest FGlobals;
    bool FEnabled;
    std::unordered_map<const void*, TRun> FRuns;
    std::unordered_map<const void*, TStateDigest> FMiddles;
};
