#pragma once
// The run that every benchmark program's main shares: its arguments read, the
// benchmarks named on the command line (all by default) run, the library shut
// down; the model's programs run inside a QCoreApplication with the analysis
// classes registered.

#include "AnalysisRegistry.h"
#include "RatioReporter.h"

#include <QCoreApplication>

#include <functional>

using TBenchReport = std::function<void(const TTimeKeepingReporter&)>;

// Runs the benchmarks; prepare runs before the first of them (what they share),
// report after the last with their times (ratios), while the caller's objects
// still exist. Without report the library's own reporter prints. 1 for unknown
// arguments, else 0.
inline int RunReportedBenchmarks(int argc, char** argv, const std::function<void()>& prepare = {},
                                 const TBenchReport& report = {})
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (prepare)
        prepare();
    if (report) {
        TTimeKeepingReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        report(reporter);
    } else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// RunReportedBenchmarks inside a QCoreApplication, with the analysis classes
// registered, for the benchmarks of the model without a window.
inline int RunModelBenchmarks(int argc, char** argv, const std::function<void()>& prepare = {},
                              const TBenchReport& report = {})
{
    QCoreApplication app(argc, argv);
    RegisterAnalysisClasses();
    return RunReportedBenchmarks(argc, argv, prepare, report);
}
