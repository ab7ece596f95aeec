#pragma once
// A console reporter that also keeps the time per iteration of each benchmark
// (the fastest repetition, or the median when only aggregates are reported), so
// that a benchmark program can end with the ratio of two of them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>

class TTimeKeepingReporter : public benchmark::ConsoleReporter {
public:
    TTimeKeepingReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}
    std::map<std::string, double> Seconds;
    // The same for the time the benchmark's thread ran: on a machine shared with
    // other work the wall time of a step on one thread also holds the time it
    // waited for a core.
    std::map<std::string, double> CpuSeconds;
    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& r : reports) {
            if (r.error_occurred || r.iterations <= 0)
                continue;
            const bool single = r.run_type == Run::RT_Iteration;
            if (!single && r.aggregate_name != "median")
                continue;
            const double t = r.real_accumulated_time / double(r.iterations);
            const double cpu = r.cpu_accumulated_time / double(r.iterations);
            // By the function's name, and with arguments also by the name with them
            // ("BM_Step/1000").
            std::vector<std::string> names = {r.run_name.function_name};
            if (!r.run_name.args.empty())
                names.push_back(r.run_name.function_name + "/" + r.run_name.args);
            for (const std::string& name : names) {
                for (auto& [times, v] : {std::pair{&Seconds, t}, std::pair{&CpuSeconds, cpu}}) {
                    const auto [it, added] = times->emplace(name, v);
                    if (!added && single)
                        it->second = std::min(it->second, v);
                }
            }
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
    // PrintRatio, followed by the ratio of the times on the benchmark's thread
    // (" (CPU <ratio>)"), for steps that run on that thread alone.
    void PrintRatioWithCpu(const char* what, const std::string& a, const std::string& b) const
    {
        const auto ia = Seconds.find(a), ib = Seconds.find(b);
        const auto ca = CpuSeconds.find(a), cb = CpuSeconds.find(b);
        if (ia == Seconds.end() || ib == Seconds.end() || ib->second <= 0 || cb->second <= 0)
            return;
        std::printf("%s: %s / %s = %.2f (CPU %.2f)\n", what, a.c_str(), b.c_str(), ia->second / ib->second,
                    ca->second / cb->second);
    }
};
