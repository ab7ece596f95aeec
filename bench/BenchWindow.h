#pragma once
// What the benchmarks of the main window share: the window on a patient file
// with a private per-user folder, and the run of the benchmarks inside an
// application whose questions are all answered. Needs an X server (xvfb-run).

#include "BenchRun.h"
#include "MainForm.h"
#include "Prompter.h"
#include "StartupFiles.h"
#include "ViewClasses.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

// The per-user folder of the benchmark run, made once and kept to its end.
inline const QTemporaryDir& BenchUserFolder()
{
    static const QTemporaryDir home;
    return home;
}

// The program's window on the file, shown at 1280 x 900 with its first events
// processed; its start may have failed (StartFailed()).
inline std::unique_ptr<TKalvoForm> ShowBenchWindow(const QString& file)
{
    qputenv("XDG_DATA_HOME", BenchUserFolder().path().toUtf8());
    SetExeFolder(QStringLiteral(KALVO_SOURCE_DIR));
    auto form = std::make_unique<TKalvoForm>(QStringList {"kalvo5", file});
    form->resize(1280, 900);
    form->show();
    QCoreApplication::processEvents();
    return form;
}

// Runs the benchmarks named on the command line (all by default) and prints, last,
// "<what>: <a> / <b> = <ratio>"; beforeShutdown runs while the application still
// exists (windows kept by the benchmarks go there). 1 for unknown arguments.
inline int RunWindowBenchmarks(int argc, char** argv, const char* what, const std::string& a, const std::string& b,
                               const std::function<void()>& beforeShutdown = {})
{
    QApplication app(argc, argv);
    // A line per played sound would be written, and timed, on every click.
    QLoggingCategory::setFilterRules(QStringLiteral("kalvo.sounds.info=false"));
    RegisterAnalysisClasses();
    RegisterViewClasses();
    TAnsweringPrompter prompter;
    TPrompterScope scope(&prompter);
    return RunReportedBenchmarks(argc, argv, {}, [&](const TTimeKeepingReporter& reporter) {
        reporter.PrintRatio(what, a, b);
        if (beforeShutdown)
            beforeShutdown();
    });
}
