#pragma once
// What the reader and the writer of 2000-generation files (".kio") share: the
// keyed lines of a simulation block and the names the incisor adjustment's
// centre has there.

#include <QString>

// One keyed line of a simulation block after its five leading lines: the key
// in the file, the input frame and element of the simulation it stands for,
// and whether its value is a number.
struct TKalvo2000SimulationKey {
    const char* key;
    const char* frame;
    const char* element;
    bool number;
};

// The 38 keyed lines, in the order of the file.
extern const TKalvo2000SimulationKey kKalvo2000SimulationKeys[38];

// The stored centre ("opc", "pop", "opa", "mop") of a 2000-generation name,
// compared in lower case; empty for any other name.
QString OlfAdjustCentFrom2000(const QString& value);
// The 2000-generation name of a stored centre; empty for any other value.
QString OlfAdjustCentTo2000(const QString& value);
