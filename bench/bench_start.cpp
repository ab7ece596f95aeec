// The start of the program on the demo patient, from the main window's creation
// to its first painted frame, against loading and recomputing the same patient
// without a window. Needs an X server (xvfb-run). The last line gives the ratio.

#include "BenchWindow.h"
#include "FileBugs.h"
#include "Patient.h"
#include "analysis/ShippedDefinitions.h" // loaded as the tests load them

namespace {

const QString kDemo = QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd");

void BM_StartToPaintedDemo(benchmark::State& state)
{
    for (auto _ : state) {
        const std::unique_ptr<TKalvoForm> form = ShowBenchWindow(kDemo);
        form->repaint();
        if (form->StartFailed())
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
    return RunWindowBenchmarks(argc, argv, "start to the painted demo against load and recomputation",
                               "BM_StartToPaintedDemo", "BM_LoadAndUpdateAll");
}
