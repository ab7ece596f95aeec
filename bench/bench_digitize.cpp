// The window's whole reaction to one digitized landmark (status line, commands,
// definition picture, repaint, sound, the current view's variables and the stage
// grid) against the recomputation of the current view's variables alone, on a
// patient of nine fully digitized stages and nine simulations. Needs an X server
// (xvfb-run). The last line gives the ratio.

#include "AnalysisRegistry.h"
#include "FileBugs.h"
#include "MainForm.h"
#include "Patient.h"
#include "Prompter.h"
#include "RatioReporter.h"
#include "Stage.h"
#include "StartupFiles.h"
#include "ViewClasses.h"
#include "XMLKSchema.h"

#include <QApplication>
#include <QTemporaryDir>

namespace {

constexpr int kStages = 9;
constexpr int kSimulations = 9;

// The textbook stage repeated a year apart, one simulation from each stage.
QString WriteNineStagePatient(const QTemporaryDir& dir)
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
    for (int i = 0; i < kSimulations; ++i) {
        const IXMLNodePtr sim = patient->Simulations()->AddChild("Simulation");
        schema.CreateChildTree(sim, nullptr);
        sim->SetChildText("No", QString::number(i + 1));
        sim->SetChildText("Type", kinds[i % 3]);
        sim->SetChildText("Reference1", QString::number(i + 1));
        sim->SetChildText("Reference2", "None");
        sim->ChildNode("GeneralData")->SetChildText("Period", "12");
    }
    const QString path = dir.filePath("Benchmark.k4xd");
    doc.SaveToFile(path);
    return path;
}

// The window on the patient, a walk under way on stage 1's lateral X-ray.
struct TDigitizingWindow {
    QTemporaryDir home, dir;
    std::unique_ptr<TKalvoForm> form;
    TDigitizingWindow()
    {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        SetExeFolder(QStringLiteral(KALVO_SOURCE_DIR));
        form = std::make_unique<TKalvoForm>(QStringList {"kalvo5", WriteNineStagePatient(dir)});
        form->resize(1280, 900);
        form->show();
        QCoreApplication::processEvents();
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
    reporter.PrintRatio("the reaction to one digitized landmark against its variables alone", "BM_DigitizerInput",
                        "BM_UpdateCurrentVariables");
    Window().form.reset();
    benchmark::Shutdown();
    return 0;
}
