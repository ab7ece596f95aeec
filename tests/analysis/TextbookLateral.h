#pragma once
// A textbook-normal lateral tracing for the recipe and simulation tests.

// Digitized landmarks of an adult with textbook norms (hundredths of a millimetre, sella
// at the origin, the profile facing -x): SNA 82, SNB 80, NSL/NL 7, NSL/ML 32, ILs/NL 111,
// ILi/ML 95, overjet 3 and overbite 2.5 mm.
inline const struct {
    const char* id;
    double x, y;
} kTextbook[] = {
    {"ad1", -8, -5250}, {"aii", -5825, -9412}, {"ar", 1534, -3146}, {"asi", -6358, -5606}, {"ba", 2516, -3731},
    {"ct", -8000, -10800}, {"gn", -6000, -11500}, {"go", -18, -8711}, {"iii", -6900, -7550},
    {"isi", -7200, -7800}, {"li", -8550, -8300}, {"lnt", -10400, -2700}, {"ls", -9000, -6000},
    {"ma1", -5500, -10000}, {"ma2", -1000, -9200}, {"mlp", 344, -8542}, {"mx1", -6000, -3500},
    {"mx2", -1500, -3800}, {"n", -6948, 853}, {"ns", -7600, 700}, {"nst", -9800, -3600}, {"pg", -6564, -10140},
    {"pgs", -8000, -10800}, {"pm", -2000, -4100}, {"pop", -5500, -7650}, {"rli", 1299, -7640}, {"s", 1500, -1500},
    {"sa", 0, 0}, {"scip", 3209, -7993}, {"sctg", 3000, -5000}, {"sm", -6451, -8634},
    {"sn", -8800, -4200}, {"sp", -7200, -4100}, {"ss", -6852, -4646}, {"sts", -8500, -7450},
    {"spg", -6300, -11000}, {"msm", -4100, -7250}, {"rsm", -3900, -5450}, {"mim", -4300, -7650},
    {"rim", -4100, -9600}, {"csb", -5100, -7500}, {"asb", -4900, -5300}, {"cib", -5300, -7530},
    {"aib", -5100, -9700}, {"sti", -8500, -7600},
};
