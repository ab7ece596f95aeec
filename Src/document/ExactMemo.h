#pragma once
// Results remembered by the exact bits of their inputs, for a dear function
// that a recomputation calls again and again with the same numbers. A hit is
// the value the call would give, bit for bit; a miss overwrites one slot. Meant
// to be held thread_local by its one caller, so it needs no lock.

#include <algorithm>
#include <bit>
#include <cstdint>

template <int N, class V, int Bits>
class TExactMemo {
public:
    // The value remembered for in, else compute(value) fills it first.
    template <class F>
    const V& Get(const double (&in)[N], F&& compute)
    {
        std::uint64_t key[N], hash = 0;
        for (int i = 0; i < N; ++i) {
            key[i] = std::bit_cast<std::uint64_t>(in[i]);
            hash = (hash ^ key[i]) * 0x9E3779B97F4A7C15ull;
            // Folded down, so that the signs (the top bit) of a mirrored arch count too.
            hash ^= hash >> 32;
        }
        TEntry& e = FEntries[hash >> (64 - Bits)];
        if (!e.Used || !std::equal(key, key + N, e.Key)) {
            e.Used = false;
            compute(e.Value);
            std::copy(key, key + N, e.Key);
            e.Used = true;
        }
        return e.Value;
    }

private:
    struct TEntry {
        std::uint64_t Key[N];
        V Value;
        bool Used;
    };
    TEntry FEntries[1 << Bits] = {};
};
