#include "CatenaryFit.h"

#include "MathLib.h"

#include <algorithm>
#include <bit>
#include <cstdint>

void FitCatenaryKept(double x1, double y1, double x2, double y2, double& a, double& b)
{
    struct TEntry {
        std::uint64_t Key[4];
        double A, B;
        bool Used;
    };
    constexpr int kBits = 9;
    thread_local TEntry memo[1 << kBits] = {};
    const double in[4] = {x1, y1, x2, y2};
    std::uint64_t key[4], hash = 0;
    for (int i = 0; i < 4; ++i) {
        key[i] = std::bit_cast<std::uint64_t>(in[i]);
        hash = (hash ^ key[i]) * 0x9E3779B97F4A7C15ull;
        // Folded down, so that the signs (the top bit) of a mirrored arch count too.
        hash ^= hash >> 32;
    }
    TEntry& e = memo[hash >> (64 - kBits)];
    if (!e.Used || !std::equal(key, key + 4, e.Key)) {
        e.Used = false;
        FitCatenary(x1, y1, x2, y2, e.A, e.B);
        std::copy(key, key + 4, e.Key);
        e.Used = true;
    }
    a = e.A;
    b = e.B;
}
