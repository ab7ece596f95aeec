// One committed edit of a lateral landmark's X in the stage grid, on the nine-stage
// benchmark patient, against the recomputation of the same patient alone: what the
// grid and the window add to the work the edit causes. Needs an X server
// (xvfb-run). The last line gives the ratio.

#include "BenchPatient.h"
#include "BenchWindow.h"

#include "ValueListEditorExt.h"

#include <QLineEdit>
#include <QTest>

namespace {

struct TGridWindow {
    QTemporaryDir work;
    std::unique_ptr<TKalvoForm> form;
    IXMLPointPtr point;
    TGridWindow()
    {
        form = ShowBenchWindow(WriteBenchmarkPatient(work.path()));
        if (form->StartFailed())
            return;
        const IXMLPatientPtr patient = form->Patient();
        const IXMLStagePtr stage = patient->GetStage(1);
        patient->Simulations()->SetCurrent(nullptr);
        patient->Stages()->SetCurrent(stage);
        form->PS->State = SStage;
        point = stage->Lateral()->Points()->GetPoint("go");
        TKalvoForm::MarkExpanded(stage->Lateral());
        TKalvoForm::MarkExpanded(stage->Lateral()->Points());
        TKalvoForm::MarkExpanded(point);
        form->SndValueListEditor->show();
        form->SndValueListEditor->SetRootNode(stage);
    }
};

TGridWindow& Window()
{
    static TGridWindow w;
    return w;
}

void BM_CommitLandmarkX(benchmark::State& state)
{
    TGridWindow& w = Window();
    TValueListEditorExt* grid = w.form->SndValueListEditor;
    const int row = grid->FindRow("Lateral.Points.Point.go.X");
    if (row < 0 || !w.point) {
        state.SkipWithError("no landmark row");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        grid->SetRow(row);
        QLineEdit* edit = grid->InplaceLineEdit();
        edit->setText(QString::number(w.point->GetX() + (++step % 2 ? 10 : -10), 'f', 0));
        emit edit->textEdited(edit->text());
        QTest::keyClick(edit, Qt::Key_Return);
    }
}
BENCHMARK(BM_CommitLandmarkX)->Unit(benchmark::kMillisecond);

void BM_UpdateAll(benchmark::State& state)
{
    TGridWindow& w = Window();
    for (auto _ : state)
        w.form->UpdatePatient();
}
BENCHMARK(BM_UpdateAll)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv, "a committed landmark X edit against the recomputation alone",
                               "BM_CommitLandmarkX", "BM_UpdateAll", [] { Window().form.reset(); });
}
