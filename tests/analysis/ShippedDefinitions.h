#pragma once
// The definitions the program ships under System/Kalvo/, loaded with its own loaders.

#include "PredefinedStructures.h"
#include "Regimen.h"
#include "SimulationConstants.h"
#include "VariableDefinition.h"

#include <QString>

// The shipped simulation constants, predefined structures, regimens and the
// variable definition set "Standard".
struct TShippedDefinitions {
    const QString system = QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/");
    TXMLDocument constantsDoc, structuresDoc;
    IXMLSimulationConstantsPtr sc;
    IXMLPredefinedStructuresPtr pss;
    TXMLRegimens regimens{system};
    TXMLVariableDefsSets sets{system};
    IXMLVariableDefsSetPtr vdefs = sets.GetVariableDefsSet("Standard");
    TShippedDefinitions()
    {
        TXMLSimulationConstants::RegisterRoot(constantsDoc);
        constantsDoc.LoadFromFile(system + "SimulationConstants.xml");
        sc = constantsDoc.Root<IXMLSimulationConstants>();
        TXMLPredefinedStructures::RegisterRoot(structuresDoc);
        structuresDoc.LoadFromFile(system + "PredefinedStructures.xml");
        pss = structuresDoc.Root<IXMLPredefinedStructures>();
        regimens.SetBaseRegimen("Complete");
    }
};
