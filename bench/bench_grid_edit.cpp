// One committed edit of a lateral landmark's X in the stage grid, on a patient of
// nine digitized stages and three simulations, against the recomputation of the
// same patient alone: what the grid and the window add to the work the edit
// causes. Needs an X server (xvfb-run). The last line gives the ratio.

#include "AnalysisRegistry.h"
#include "MainForm.h"
#include "Patient.h"
#include "Prompter.h"
#include "RatioReporter.h"
#include "StartupFiles.h"
#include "ValueListEditorExt.h"
#include "ViewClasses.h"
#include "XMLKSchema.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kStages = 9;

// The textbook stage a year apart from the age of 8, and an Ortho, a Growth and a
// Surgical simulation from the first three stages.
QString WritePatient(const QString& folder)
{
    TXMLKSchemaDoc schema;
    schema.LoadFromFile(QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/Patient.xsd"));
    TXMLDocument doc;
    RegisterPatientRoot(doc);
    doc.LoadFromFile(QStringLiteral(KALVO_TEST_DATA "/patients/Textbook.k4xd"));
    const IXMLPatientPtr patient = doc.Root<IXMLPatient>();
    patient->Maindata()->SetChildText("BirthDate", "2008-05-14");
    const IXMLStagesPtr stages = patient->Stages();
    for (int i = 1; i < kStages; ++i)
        stages->AppendCopy(stages->Child(0));
    for (int i = 0; i < kStages; ++i) {
        const auto stage = std::dynamic_pointer_cast<IXMLStage>(stages->Child(i));
        stage->SetNo(QString::number(i + 1));
        stage->SetChildText("Date", QString("%1-05-14").arg(2016 + i));
    }
    if (!patient->Simulations())
        schema.InsertNode(patient, "Simulations");
    const char* kinds[] = {"Ortho", "Growth", "Surgical"};
    for (int i = 0; i < 3; ++i) {
        const IXMLNodePtr sim = patient->Simulations()->AddChild("Simulation");
        schema.CreateChildTree(sim, nullptr);
        sim->SetChildText("No", QString::number(i + 1));
        sim->SetChildText("Type", kinds[i]);
        sim->SetChildText("Reference1", QString::number(i + 1));
    }
    const QString path = folder + "/GridEdit.k4xd";
    doc.SaveToFile(path);
    return path;
}

struct TWindow {
    QTemporaryDir home, work;
    std::unique_ptr<TKalvoForm> form;
    IXMLPointPtr point;
    TWindow()
    {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        SetExeFolder(QStringLiteral(KALVO_SOURCE_DIR));
        form = std::make_unique<TKalvoForm>(QStringList{"kalvo5", WritePatient(work.path())});
        form->resize(1280, 900);
        form->show();
        QCoreApplication::processEvents();
        const IXMLPatientPtr patient = form->Patient();
        const IXMLStagePtr stage = patient->GetStage(1);
        patient->Stages()->SetCurrent(stage);
        form->PS->State = SStage;
        point = stage->Lateral()->Points()->GetPoint("go");
        TKalvoForm::MarkExpanded(stage->Lateral()->Points());
        TKalvoForm::MarkExpanded(point);
        form->SndValueListEditor->show();
        form->SndValueListEditor->SetRootNode(stage);
    }
};

TWindow& Window()
{
    static TWindow w;
    return w;
}

void BM_CommitLandmarkX(benchmark::State& state)
{
    TWindow& w = Window();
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
    TWindow& w = Window();
    for (auto _ : state)
        w.form->UpdatePatient();
}
BENCHMARK(BM_UpdateAll)->Unit(benchmark::kMillisecond);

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
    reporter.PrintRatio("a committed landmark X edit against the recomputation alone", "BM_CommitLandmarkX",
                        "BM_UpdateAll");
    benchmark::Shutdown();
    Window().form.reset();
    return 0;
}
