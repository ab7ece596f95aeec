// The least a start costs on this machine whatever the program does: a bare
// window of the main window's shape (TBareWindow), created and shown to its first
// frame as the first window of the process, as bench_start's start is, against
// the same load and recomputation of the demo. Needs an X server (xvfb-run).
// The last line gives the ratio.

#include "BenchDemo.h"
#include "BenchWindow.h"

namespace {

void BM_StartToPaintedBareWindow(benchmark::State& state)
{
    for (auto _ : state) {
        TBareWindow window;
        window.ShowPainted();
        window.repaint();
    }
}
// One iteration: only the first window of a process pays what every start pays
// (the GL driver loaded, its first context and programs).
BENCHMARK(BM_StartToPaintedBareWindow)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadAndUpdateAll)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv, "a bare window's start against load and recomputation",
                               "BM_StartToPaintedBareWindow", "BM_LoadAndUpdateAll");
}
