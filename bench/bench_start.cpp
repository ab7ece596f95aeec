// The start of the program on the demo patient, from the main window's creation
// to its first painted frame, against loading and recomputing the same patient
// without a window. Needs an X server (xvfb-run). The last line gives the ratio;
// bench_bare_start gives the same ratio for a bare window of the same shape.

#include "BenchDemo.h"
#include "BenchWindow.h"

namespace {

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
BENCHMARK(BM_LoadAndUpdateAll)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv, "start to the painted demo against load and recomputation",
                               "BM_StartToPaintedDemo", "BM_LoadAndUpdateAll");
}
