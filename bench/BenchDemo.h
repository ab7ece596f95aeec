#pragma once
// The demo patient loaded, upgraded and recomputed without a window: what a start
// on the demo must do at least, the measure the start benchmarks divide by.

#include "FileBugs.h"
#include "Patient.h"
#include "analysis/ShippedDefinitions.h" // loaded as the tests load them

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

inline const QString kDemo = QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd");

inline void BM_LoadAndUpdateAll(benchmark::State& state)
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
