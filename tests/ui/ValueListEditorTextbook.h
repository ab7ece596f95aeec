#pragma once
// The textbook patient recomputed with the shipped definitions, for the grid
// tests and the grid benchmark: its first stage, fully digitized in five views,
// shown through the patient schema.

#include "AnalysisRegistry.h"
#include "Patient.h"
#include "Stage.h"
#include "Stages.h"
#include "ValueListEditorExt.h"
#include "XMLKSchema.h"
#include "analysis/ShippedDefinitions.h"

struct TTextbookStage {
    TShippedDefinitions& Defs;
    TXMLKSchemaDoc Schema;
    TXMLDocument Doc;
    IXMLPatientPtr Patient;
    IXMLStagePtr Stage;
    QStringList Messages;

    explicit TTextbookStage(TShippedDefinitions& defs) : Defs(defs)
    {
        RegisterAnalysisClasses();
        Schema.LoadFromFile(defs.system + "Patient.xsd");
        RegisterPatientRoot(Doc);
        Doc.LoadFromFile(QStringLiteral(KALVO_TEST_DATA "/patients/Textbook.k4xd"));
        Patient = Doc.Root<IXMLPatient>();
        Patient->UpdateAll(defs.vdefs, defs.sc, defs.pss, Messages);
        Stage = std::dynamic_pointer_cast<IXMLStage>(Patient->Stages()->Child(0));
    }
    // The grid finds its rows' definitions in the patient schema.
    void Attach(TValueListEditorExt& grid)
    {
        grid.OnGetElementDef = [this](QObject*, const IXMLNodePtr& n, IXMLElementDefPtr& def) {
            def = Schema.DetermineNodeElementDef(n);
        };
    }
};
