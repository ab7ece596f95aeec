// Reads the input as a statistics file and writes its member list back: every
// input ends in a group or the program's own error, the members read back the
// same, and no sanitizer reports.

#include "FuzzSupport.h"

#include "Statistics.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString file = FuzzFile(QStringLiteral("in.csv"), data, size);
    TStatistics group(file);
    try {
        group.ReadFile(file);
    } catch (const EKalvoError&) {
        return 0;
    }
    QStringList members;
    for (const auto& m : group.Patients)
        members << m->Filename;
    const QString out = FuzzFolder() + QStringLiteral("/out.csv");
    try {
        group.WriteFile(out);
    } catch (const EKalvoError&) {
        // A member path Windows-1252 lacks cannot be stored; nothing to compare.
        return 0;
    }
    TStatistics again(out);
    again.ReadFile(out);
    QStringList back;
    for (const auto& m : again.Patients)
        back << m->Filename;
    // A CR before a line break inside a quoted path reads as part of the line end.
    for (QString& m : members)
        m.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (back != members) {
        std::fprintf(stderr, "the member list does not read back as written\n");
        std::abort();
    }
    return 0;
}
