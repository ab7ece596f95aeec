// Loads the input as an older ".kxd" patient document, writes it and reads it
// back: every input ends in a patient or the program's own error, and no
// sanitizer reports.

#include "FuzzSupport.h"

#include "BatchThread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString file = FuzzFile(QStringLiteral("in.kxd"), data, size);
    TBatchPatient patient;
    try {
        patient.Load(file);
        const QByteArray written = patient.Doc->SaveToXML();
        TBatchPatient again;
        again.LoadXML(written, file);
    } catch (const EKalvoError&) {
    }
    return 0;
}
