// The window's whole reaction to one digitized landmark (status line, commands,
// definition picture, repaint, sound, the current view's variables and the stage
// grid) against the recomputation of the current view's variables alone, on a
// patient of nine fully digitized stages and nine simulations. Needs an X server
// (xvfb-run). The first ratio printed at the end is the reaction's; the second
// is the frame of a bare window of the same shape (the least any repaint costs
// here, TBareWindow) against the same variables, the third the reaction against
// that frame.

#include "BenchPatient.h"
#include "BenchWindow.h"

namespace {

// The window on the patient, a walk under way on stage 1's lateral X-ray.
struct TDigitizingWindow {
    QTemporaryDir dir;
    std::unique_ptr<TKalvoForm> form = ShowBenchWindow(WriteBenchmarkPatient(dir.path()));
    TDigitizingWindow()
    {
        if (form->StartFailed())
            return;
        form->TimerCommandlineParameters.stop();
        form->Patient()->Stages()->SetCurrent(form->Patient()->GetStage(1));
        form->PS->State = SStage;
        form->SetAnalysisView(AVLateral);
        form->DigitizeStartActionExecute();
    }
};

TDigitizingWindow& Window()
{
    static TDigitizingWindow w;
    return w;
}

void BM_DigitizerInput(benchmark::State& state)
{
    TKalvoForm& form = *Window().form;
    if (form.StartFailed() || !form.PS->Point)
        state.SkipWithError("the walk did not start");
    for (auto _ : state) {
        form.DigitizerInput();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_DigitizerInput)->Unit(benchmark::kMillisecond);

void BM_UpdateCurrentVariables(benchmark::State& state)
{
    TKalvoForm& form = *Window().form;
    for (auto _ : state)
        form.UpdateCurrentVariables();
}
BENCHMARK(BM_UpdateCurrentVariables)->Unit(benchmark::kMillisecond);

void BM_BareWindowFrame(benchmark::State& state)
{
    TBareWindow window;
    window.ShowPainted();
    for (auto _ : state)
        window.Frame();
}
BENCHMARK(BM_BareWindowFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(
        argc, argv,
        {{"the reaction to one digitized landmark against its variables alone", "BM_DigitizerInput",
          "BM_UpdateCurrentVariables"},
         {"a bare window's frame against those variables", "BM_BareWindowFrame", "BM_UpdateCurrentVariables"},
         {"the reaction against a bare window's frame", "BM_DigitizerInput", "BM_BareWindowFrame"}},
        [] { Window().form.reset(); });
}
