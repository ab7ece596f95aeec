#pragma once
// The shipped demo patient (examples/Demo.k4xd, written by make-demo.py beside it)
// loaded with the analysis library's classes, upgraded and recomputed with the
// shipped definitions, as the program does when it opens a document, with every
// stage and simulation shown (a simulation's change variables read its reference
// stage only while that is shown).

#include "AnalysisRegistry.h"
#include "FileBugs.h"
#include "Patient.h"
#include "ShippedDefinitions.h"

#include <QStringList>

inline QString DemoPatientPath() { return QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd"); }

struct TDemoPatient {
    TXMLDocument doc;
    IXMLPatientPtr patient;
    // The document as loaded, and right after the upgrade.
    QByteArray loaded, upgraded;
    // What the recomputation reported.
    QStringList messages;

    // Loads fileName, upgrades it and, unless told not to, recomputes it with shipped.
    explicit TDemoPatient(const TShippedDefinitions& shipped, const QString& fileName = DemoPatientPath(),
                          bool recompute = true)
    {
        // Bound afresh: other tests of the program put stand-ins into the registry.
        RegisterAnalysisClasses();
        RegisterPatientRoot(doc);
        doc.LoadFromFile(fileName);
        loaded = doc.SaveToXML();
        patient = doc.Root<IXMLPatient>();
        UpgradePatientDocument(patient, shipped.sc, shipped.pss, &shipped.regimens);
        upgraded = doc.SaveToXML();
        for (const IXMLStagePtr& s : Stages())
            s->SetVisible(true);
        for (const IXMLSimulationPtr& s : Simulations())
            s->SetVisible(true);
        if (recompute)
            patient->UpdateAll(shipped.vdefs, shipped.sc, shipped.pss, messages);
    }
    std::vector<IXMLStagePtr> Stages() const { return patient->Stages()->ChildrenAs<IXMLStage>(); }
    std::vector<IXMLSimulationPtr> Simulations() const
    {
        return patient->Simulations()->ChildrenAs<IXMLSimulation>();
    }
};
