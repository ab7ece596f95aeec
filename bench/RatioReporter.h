#pragma once
// A console reporter that also keeps the time per iteration of each benchmark
// (the fastest repetition, or the median when only aggregates are reported), so
// that a benchmark program can end with the ratio of two of them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

class TTimeKeepingReporter : public benchmark::ConsoleReporter {
public:
    TTimeKeepingReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}
    std::map<std::string, double> Seconds;
    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& r : reports) {
            if (r.error_occurred || r.iterations <= 0)
                continue;
            const bool single = r.run_type == Run::RT_Iteration;
            if (!single && r.aggregate_name != "median")
                continue;
            const double t = r.real_accumulated_time / double(r.iterations);
            const auto [it, added] = Seconds.emplace(r.run_name.function_name, t);
            if (!added && single)
                it->second = std::min(it->second, t);
        }
        ConsoleReporter::ReportRuns(reports);
    }
    // Prints "<what>: <a> / <b> = <ratio>" when both were run.
    void PrintRatio(const char* what, const std::string& a, const std::string& b) const
    {
        const auto ia = Seconds.find(a), ib = Seconds.find(b);
        if (ia != Seconds.end() && ib != Seconds.end() && ib->second > 0)
            std::printf("%s: %s / %s = %.2f\n", what, a.c_str(), b.c_str(), ia->second / ib->second);
    }
};
