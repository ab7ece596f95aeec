// Imports the input as a 2000-generation ".kio" into a new patient: every
// input ends in a patient or the program's own error, and no sanitizer reports.

#include "FuzzSupport.h"

#include "BatchThread.h"
#include "KalvoImporter.h"
#include "XMLKSchema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TXMLKSchemaDoc* schema = [] {
        FuzzFolder();
        auto* s = new TXMLKSchemaDoc();
        s->LoadFromFile(QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/Patient.xsd"));
        return s;
    }();
    const QString file = FuzzFile(QStringLiteral("in.kio"), data, size);
    TBatchPatient patient;
    patient.Create(*schema);
    try {
        TKalvoImporter().ImportKalvo2000(file, patient.Patient, nullptr, *schema);
        // What was imported is written and read back as the folder import does.
        patient.LoadXML(patient.Doc->SaveToXML(), file);
    } catch (const EKalvoError&) {
    }
    return 0;
}
