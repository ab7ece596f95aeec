#pragma once
// The patient the benchmarks open: the fully digitized textbook stage repeated
// nine times a year apart from the age of 8, and nine simulations, one from each
// stage, the kinds taken in turn, the later ones with the next stage as second
// reference.

#include "FileBugs.h"
#include "Patient.h"
#include "Stage.h"
#include "XMLKSchema.h"

#include <QDir>
#include <QString>

constexpr int kBenchStages = 9;
constexpr int kBenchSimulations = 9;

// Writes the patient as "Benchmark.k4xd" into the folder and returns the file's path.
// Throws the project's errors when the textbook patient or the schema cannot be read.
inline QString WriteBenchmarkPatient(const QString& folder)
{
    TXMLKSchemaDoc schema;
    schema.LoadFromFile(QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/Patient.xsd"));
    TXMLDocument doc;
    RegisterPatientRoot(doc);
    doc.LoadFromFile(QStringLiteral(KALVO_TEST_DATA "/patients/Textbook.k4xd"));
    const IXMLPatientPtr patient = doc.Root<IXMLPatient>();
    patient->Maindata()->SetChildText("BirthDate", "2008-05-14");
    const IXMLStagesPtr stages = patient->Stages();
    const IXMLNodePtr first = stages->Child(0);
    for (int i = 1; i < kBenchStages; ++i)
        stages->AppendCopy(first);
    for (int i = 0; i < kBenchStages; ++i) {
        const auto stage = std::dynamic_pointer_cast<IXMLStage>(stages->Child(i));
        stage->SetNo(QString::number(i + 1));
        stage->SetChildText("Date", QString("%1-05-14").arg(2016 + i));
    }
    if (!patient->Simulations())
        schema.InsertNode(patient, "Simulations");
    const char* kinds[] = {"Ortho", "Growth", "Surgical"};
    for (int i = 0; i < kBenchSimulations; ++i) {
        const IXMLNodePtr sim = patient->Simulations()->AddChild("Simulation");
        schema.CreateChildTree(sim, nullptr);
        sim->SetChildText("No", QString::number(i + 1));
        sim->SetChildText("Type", kinds[i % 3]);
        sim->SetChildText("Reference1", QString::number(i + 1));
        sim->SetChildText("Reference2", i >= 6 && i + 2 <= kBenchStages ? QString::number(i + 2) : QString("None"));
        sim->ChildNode("GeneralData")->SetChildText("Period", "12");
    }
    const QString path = QDir(folder).filePath(QStringLiteral("Benchmark.k4xd"));
    doc.SaveToFile(path);
    return path;
}
