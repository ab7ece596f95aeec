/*
 * Holds the fixed translations between 2000-generation names and the stored ones. The table pairs
 * each key of a simulation block with its frame and element, and two functions translate the
 * adjustment centre's value in either direction. These functions are inverses and must be changed
 * together, or a value read and written again would come back as another centre.
 */
#include "Kalvo2000Format.h"

// The order is part of the format, so a row must not be moved. Key and element differ in three
// rows: "CompensPrincip", "LoIncSagAdjust" and "LoArchExpan". Five rows hold text instead of a
// number. With the size fixed at 38, a removed row would still compile and leave null pointers at
// the end.
const TKalvo2000SimulationKey kKalvo2000SimulationKeys[38] = {
    {"Period", "GeneralData", "Period", true},
    {"GrowthType", "GeneralData", "GrowthType", false},
    {"LoSpaceRight", "GeneralData", "LoSpaceRight", true},
    {"LoSpaceLeft", "GeneralData", "LoSpaceLeft", true},
    {"CompensPrincip", "GeneralData", "CompensPrinciple", false},
    {"MaxSagInhib", "Orthopaedics", "MaxSagInhib", true},
    {"MaxSagStim", "Orthopaedics", "MaxSagStim", true},
    {"InducMaxRot", "Orthopaedics", "InducMaxRot", true},
    {"MaxRotCent", "Orthopaedics", "MaxRotCent", false},
    {"MaxVertInhib", "Orthopaedics", "MaxVertInhib", true},
    {"MaxTransStim", "Orthopaedics", "MaxTransStim", true},
    {"MandSagStim", "Orthopaedics", "MandSagStim", true},
    {"MaxSpaceToClose", "Surgery", "MaxSpaceToClose", true},
    {"Autorot", "Surgery", "Autorot", true},
    {"MaxSagLeFort", "Surgery", "MaxSagLeFort", true},
    {"MaxRotMolCen", "Surgery", "MaxRotMolCen", true},
    {"MaxRotIncCen", "Surgery", "MaxRotIncCen", true},
    {"MandSagSplit", "Surgery", "MandSagSplit", true},
    {"DisMandRotMolCen", "Surgery", "DisMandRotMolCen", true},
    {"DisMandRotIncCen", "Surgery", "DisMandRotIncCen", true},
    {"DisMaxVertAdjust", "Surgery", "DisMaxVertAdjust", true},
    {"DisMaxRot", "Surgery", "DisMaxRot", true},
    {"MandMaxSagAdjust", "Surgery", "MandMaxSagAdjust", true},
    {"MandMaxVertAdjust", "Surgery", "MandMaxVertAdjust", true},
    {"MandMaxRot", "Surgery", "MandMaxRot", true},
    {"ChinSagAdjust", "Surgery", "ChinSagAdjust", true},
    {"ChinVertAdjust", "Surgery", "ChinVertAdjust", true},
    {"ChinRot", "Surgery", "ChinRot", true},
    {"LoIncSagAdjust", "ArchChange", "ArchesSagAdjust", true},
    {"LoArchExpan", "ArchChange", "ArchesExpansion", true},
    {"Extractions", "ArchChange", "Extractions", false},
    {"InducMandRot", "ArchChange", "InducMandRot", true},
    {"OlfAdjust", "ToothAdjustment", "OlfAdjust", true},
    {"OlfAdjustCent", "ToothAdjustment", "OlfAdjustCent", false},
    {"LoIncAdjust", "ToothAdjustment", "LoIncAdjust", true},
    {"UpIncAdjust", "ToothAdjustment", "UpIncAdjust", true},
    {"LoMolAdjust", "ToothAdjustment", "LoMolAdjust", true},
    {"UpMolAdjust", "ToothAdjustment", "UpMolAdjust", true},
};

// Three names change places while "pop" stays, so a value must never be copied across
// untranslated: "Mop" is lowered to "mop" and becomes "opc". Running a result through again gives
// another valid name, here "opa", without any sign of error.
QString OlfAdjustCentFrom2000(const QString& value)
{
    const QString v = value.toLower();
    if (v == QLatin1String("mop"))
        return QStringLiteral("opc");
    if (v == QLatin1String("pop"))
        return QStringLiteral("pop");
    if (v == QLatin1String("opc"))
        return QStringLiteral("opa");
    if (v == QLatin1String("opa"))
        return QStringLiteral("mop");
    return {};
}

// Undoes OlfAdjustCentFrom2000: "opc" gives "Mop", which reads back as "opc". The comparison is
// exact here, so "Opc" gives an empty string.
QString OlfAdjustCentTo2000(const QString& value)
{
    if (value == QLatin1String("mop"))
        return QStringLiteral("Opa");
    if (value == QLatin1String("pop"))
        return QStringLiteral("Pop");
    if (value == QLatin1String("opc"))
        return QStringLiteral("Mop");
    if (value == QLatin1String("opa"))
        return QStringLiteral("Opc");
    return {};
}
