// Opening a patient in full (load, upgrade, recomputation of every stage,
// simulation and variable) against the bare XML parse of the same file. The
// patient has nine stages a year apart, each with all five views digitized, and
// nine simulations, one from each stage. The last lines of the output give the
// ratios to the bare parse of a digitizing click (a landmark set, then the
// current view's variables), of a landmark dragged by 1 mm followed by the whole
// recomputation, and, last, of the full opening: what the program adds on top
// of reading the XML.

#include "BenchPatient.h"
#include "BenchRun.h"
#include "FileBugs.h"
#include "Patient.h"
#include "Stage.h"
#include "XMLKSchema.h"
#include "analysis/ShippedDefinitions.h" // loaded as the tests load them

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// The shipped definitions, loaded once with the program's own loaders.
TShippedDefinitions& Definitions()
{
    static TShippedDefinitions d;
    return d;
}

// The benchmark patient, written once to a temporary folder.
struct TPatientFile {
    QTemporaryDir dir;
    QString path = WriteBenchmarkPatient(dir.path());
};

TPatientFile& PatientFile()
{
    static TPatientFile f;
    return f;
}

// Loads, upgrades and recomputes the patient file as the program opens it.
void OpenPatient(TXMLDocument& doc, QStringList& messages)
{
    TShippedDefinitions& d = Definitions();
    RegisterPatientRoot(doc);
    doc.LoadFromFile(PatientFile().path);
    const IXMLPatientPtr patient = doc.Root<IXMLPatient>();
    UpgradePatientDocument(patient, d.sc, d.pss, &d.regimens);
    doc.Root<IXMLPatient>()->UpdateAll(d.vdefs, d.sc, d.pss, messages);
}

void BM_ParseOnly(benchmark::State& state)
{
    const std::string path = PatientFile().path.toStdString();
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_file(path.c_str()));
    }
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state)
{
    Definitions();
    for (auto _ : state) {
        TXMLDocument doc;
        RegisterPatientRoot(doc);
        doc.LoadFromFile(PatientFile().path);
        benchmark::DoNotOptimize(doc.Root<IXMLPatient>());
    }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_LoadUpgrade(benchmark::State& state)
{
    TShippedDefinitions& d = Definitions();
    for (auto _ : state) {
        TXMLDocument doc;
        RegisterPatientRoot(doc);
        doc.LoadFromFile(PatientFile().path);
        UpgradePatientDocument(doc.Root<IXMLPatient>(), d.sc, d.pss, &d.regimens);
    }
}
BENCHMARK(BM_LoadUpgrade)->Unit(benchmark::kMillisecond);

void BM_LoadUpgradeUpdateAll(benchmark::State& state)
{
    Definitions();
    for (auto _ : state) {
        TXMLDocument doc;
        QStringList messages;
        OpenPatient(doc, messages);
    }
}
BENCHMARK(BM_LoadUpgradeUpdateAll)->Unit(benchmark::kMillisecond);

// The open patient as the main window holds it, with stage 1 current, and the
// digitized nasion of stage 1's "Lateral" set, which the edits below move.
struct TOpenPatient {
    TXMLDocument doc;
    QStringList messages;
    IXMLPatientPtr patient;
    IXMLPointPtr nasion;
    TOpenPatient()
    {
        OpenPatient(doc, messages);
        patient = doc.Root<IXMLPatient>();
        patient->Stages()->SetCurrent(patient->GetStage(1));
        nasion = patient->GetStage(1)->Lateral()->Points()->GetPoint("n");
    }
    // Moves nasion by 1 mm, forth and back in turn, so every iteration starts alike.
    void Move(double& step)
    {
        nasion->SetX(nasion->GetX() + step);
        step = -step;
    }
};

// The interactive road: a digitized landmark moved by 1 mm, then the whole patient again.
void BM_MoveLandmarkUpdateAll(benchmark::State& state)
{
    TShippedDefinitions& d = Definitions();
    TOpenPatient open;
    double step = 100;
    for (auto _ : state) {
        open.Move(step);
        open.messages.clear();
        open.patient->UpdateAll(d.vdefs, d.sc, d.pss, open.messages);
    }
}
BENCHMARK(BM_MoveLandmarkUpdateAll)->Unit(benchmark::kMillisecond);

// One digitizing click: a landmark set, then the variables of the current view.
void BM_ClickUpdateCurrentVariables(benchmark::State& state)
{
    TShippedDefinitions& d = Definitions();
    TOpenPatient open;
    double step = 100;
    for (auto _ : state) {
        open.Move(step);
        open.messages.clear();
        open.patient->UpdateCurrentVariables(d.vdefs, d.pss, QStringLiteral("Lateral"), open.messages);
    }
}
BENCHMARK(BM_ClickUpdateCurrentVariables)->Unit(benchmark::kMillisecond);

// The run of the full opening once, outside the timing: its messages say whether
// the generated patient recomputes cleanly.
void CheckMessages()
{
    TXMLDocument doc;
    QStringList messages;
    OpenPatient(doc, messages);
    const QByteArray xml = doc.SaveToXML();
    // KALVO_BENCH_SAVE names a file for the recomputed patient, to compare two builds' results.
    if (const QString save = qEnvironmentVariable("KALVO_BENCH_SAVE"); !save.isEmpty()) {
        QFile f(save);
        if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size())
            std::printf("Cannot write %s\n", qPrintable(save));
    }
    std::printf("Patient of %d bytes, after UpdateAll %d bytes with %d variables; UpdateAll messages: %d\n",
                int(QFileInfo(PatientFile().path).size()), int(xml.size()), int(xml.count("<Variable ")),
                int(messages.size()));
    for (const QString& m : messages)
        std::printf("  %s\n", qPrintable(m));
}

} // namespace

int main(int argc, char** argv)
{
    return RunModelBenchmarks(argc, argv, CheckMessages, [](const TTimeKeepingReporter& reporter) {
        const auto parse = reporter.Seconds.find("BM_ParseOnly");
        const auto ratio = [&](const char* name, const char* what) {
            const auto run = reporter.Seconds.find(name);
            if (parse != reporter.Seconds.end() && run != reporter.Seconds.end() && parse->second > 0)
                std::printf("%s against the bare parse (fastest run or median): %.1f times\n", what,
                            run->second / parse->second);
        };
        ratio("BM_ClickUpdateCurrentVariables", "A landmark set + UpdateCurrentVariables(\"Lateral\")");
        ratio("BM_MoveLandmarkUpdateAll", "A landmark moved by 1 mm + UpdateAll");
        // Last, as before: the figure that scripts read.
        ratio("BM_LoadUpgradeUpdateAll", "Load + upgrade + UpdateAll");
    });
}
