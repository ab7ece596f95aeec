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
#include <QMainWindow>
#include <QOpenGLWidget>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// The least a window of the program's shape costs on this machine, whatever the
// program draws: a main window of the benchmark size with two OpenGL views that
// only clear (the lateral and the jaw view) beside a table. Qt composes a window
// with an OpenGL widget whole at each flush, so one changed view costs a frame of
// the whole window.
class TBareWindow : public QMainWindow {
public:
    class TClearingView : public QOpenGLWidget {
    public:
        int Frames = 0;

    protected:
        void paintGL() override
        {
            glClearColor(1, 1, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            ++Frames;
        }
    };
    TClearingView* const View = new TClearingView;
    TBareWindow()
    {
        auto* splitter = new QSplitter;
        auto* table = new QTableWidget(20, 6);
        splitter->addWidget(table);
        splitter->addWidget(View);
        splitter->addWidget(new TClearingView);
        setCentralWidget(splitter);
        resize(1280, 900);
    }
    // Shows the window and waits for its first frame.
    void ShowPainted()
    {
        show();
        WaitForFrame(0);
    }
    // The main view asked to repaint, and the events processed until it has.
    void Frame()
    {
        const int before = View->Frames;
        View->update();
        WaitForFrame(before);
    }

private:
    void WaitForFrame(int before)
    {
        for (int i = 0; i < 1000 && View->Frames == before; ++i)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

// A ratio a benchmark program prints at its end: "<what>: <a> / <b> = <ratio>".
struct TBenchRatio {
    const char* What;
    std::string A, B;
};

// Runs the benchmarks named on the command line (all by default) and prints, last,
// each ratio of which both benchmarks ran; beforeShutdown runs while the application
// still exists (windows kept by the benchmarks go there). 1 for unknown arguments.
inline int RunWindowBenchmarks(int argc, char** argv, const std::vector<TBenchRatio>& ratios,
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
        for (const TBenchRatio& r : ratios)
            reporter.PrintRatio(r.What, r.A, r.B);
        if (beforeShutdown)
            beforeShutdown();
    });
}

inline int RunWindowBenchmarks(int argc, char** argv, const char* what, const std::string& a, const std::string& b,
                               const std::function<void()>& beforeShutdown = {})
{
    return RunWindowBenchmarks(argc, argv, {{what, a, b}}, beforeShutdown);
}
