// The start of the program on the demo patient, from the main window's creation
// to its first painted frame, against loading and recomputing the same patient
// without a window. Needs an X server (xvfb-run). The last line gives the ratio.

#include "AnalysisRegistry.h"
#include "FileBugs.h"
#include "MainForm.h"
#include "Patient.h"
#include "Prompter.h"
#include "RatioReporter.h"
#include "StartupFiles.h"
#include "ViewClasses.h"
#include "analysis/ShippedDefinitions.h" // loaded as the tests load them

#include <QApplication>
#include <QTemporaryDir>

namespace {

const QString kDemo = QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd");

void BM_StartToPaintedDemo(benchmark::State& state)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    SetExeFolder(QStringLiteral(KALVO_SOURCE_DIR));
    for (auto _ : state) {
        TKalvoForm form({"kalvo5", kDemo});
        form.resize(1280, 900);
        form.show();
        QCoreApplication::processEvents();
        form.repaint();
        if (form.StartFailed())
            state.SkipWithError("the window did not come up");
    }
}
BENCHMARK(BM_StartToPaintedDemo)->Unit(benchmark::kMillisecond);

void BM_LoadAndUpdateAll(benchmark::State& state)
{
    static TShippedDefinitions d;
    for (auto _ : state) {
        TXMLDocument doc;
        RegisterPatientRoot(doc);
        doc.LoadFromFile(kDemo);
        UpgradePatientDocument(doc.Root<IXMLPatient>(), d.sc, d.pss, &d.regimens);
        QStringList messages;
        doc.Root<IXMLPatient>()->UpdateAll(d.vdefs, d.sc, d.pss, messages);
    }
}
BENCHMARK(BM_LoadAndUpdateAll)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    RegisterAnalysisClasses();
    RegisterViewClasses();
    TAnsweringPrompter prompter;
    TPrompterScope scope(&prompter);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TTimeKeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("start to the painted demo against load and recomputation", "BM_StartToPaintedDemo",
                        "BM_LoadAndUpdateAll");
    benchmark::Shutdown();
    return 0;
}
