// A driver for compilers without libFuzzer: runs every seed file named on the
// command line, then random mutations of them (bit flips, cuts, repeated and
// inserted bytes) from a fixed seed, so a run can be repeated.
//
//   fuzz_archive [-runs=N] [-seed=S] seed-files...

#include "FuzzSupport.h"

#include <QFile>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

void Mutate(std::vector<uint8_t>& d, std::mt19937_64& random)
{
    const int steps = 1 + int(random() % 4);
    for (int i = 0; i < steps; ++i) {
        const size_t at = d.empty() ? 0 : random() % d.size();
        switch (random() % 6) {
        case 0:
            if (!d.empty())
                d[at] ^= uint8_t(1u << (random() % 8));
            break;
        case 1:
            d.resize(at);
            break;
        case 2:
            if (!d.empty())
                d[at] = uint8_t(random());
            break;
        case 3: {
            // An interesting byte where numbers, names and types stand.
            static const uint8_t bytes[] = {0, 0xff, 0x7f, 0x80, '0', '7', '9', '/', '.', '\\', '\n', '\r', '"', ','};
            if (!d.empty())
                d[at] = bytes[random() % sizeof(bytes)];
            break;
        }
        case 4: {
            const size_t n = std::min<size_t>(d.size() - std::min(at, d.size()), 1 + random() % 64);
            std::vector<uint8_t> piece(d.begin() + long(at), d.begin() + long(at + n));
            d.insert(d.begin() + long(at), piece.begin(), piece.end());
            break;
        }
        default:
            d.insert(d.begin() + long(at), size_t(1 + random() % 16), uint8_t(random()));
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    long runs = 10000;
    unsigned long seed = 1;
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-runs=", 6) == 0) {
            runs = std::stol(argv[i] + 6);
            continue;
        }
        if (std::strncmp(argv[i], "-seed=", 6) == 0) {
            seed = std::stoul(argv[i] + 6);
            continue;
        }
        QFile f(QString::fromLocal8Bit(argv[i]));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        const QByteArray b = f.readAll();
        seeds.emplace_back(b.begin(), b.end());
    }
    if (seeds.empty())
        seeds.emplace_back();
    for (const auto& s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    std::mt19937_64 random(seed);
    for (long r = 0; r < runs; ++r) {
        std::vector<uint8_t> d = seeds[random() % seeds.size()];
        Mutate(d, random);
        LLVMFuzzerTestOneInput(d.data(), d.size());
    }
    std::printf("%ld mutated inputs from %zu seeds: no finding\n", runs, seeds.size());
    return 0;
}
