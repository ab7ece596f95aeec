#pragma once
// The orthodontic arch change of a simulation: the lower incisor set onto the
// occlusal plane and moved, the upper incisor following, and the first molars
// moved by the space the arches gain or lose (expansion, lower space, extractions,
// missing teeth) and tipped by the molar adjustments. Also the tooth widths and
// extraction spaces the step and the arch models read.

#include "PointDataIntf.h"

#include <QString>

struct TSimulationContext;
class IXMLExtractionsSubFrame;
using IXMLExtractionsSubFramePtr = std::shared_ptr<IXMLExtractionsSubFrame>;

// Predicted widths (world units) of the canine-premolar segment, teeth 3 to 5 of one side.
struct TSegmentWidths {
    double Upper = 0;
    double Lower = 0;
};

// The widths of teeth 2 to 5 of one side (world units).
struct TArchToothWidths {
    double W2 = 0, W3 = 0, W4 = 0, W5 = 0;
};

// Missing teeth per quadrant: a count and a width sum (world units).
struct TMissingTeeth {
    int UpperRightCount = 0, UpperLeftCount = 0, LowerRightCount = 0, LowerLeftCount = 0;
    double UpperRightWidth = 0, UpperLeftWidth = 0, LowerRightWidth = 0, LowerLeftWidth = 0;
};

// The default width (world units) of tooth 1 to 6 of the lower arch (ArchName "LowerArch")
// or the upper arch (any other name); 0 for a tooth number outside 1 to 6.
double DefaultToothWidth(const QString& ArchName, int Tooth);

// The segment widths predicted from the left lateral incisors and the upper left first
// molar of the simulation's arch models; the default widths stand in for what is missing.
TSegmentWidths GetToothWidth(const TSimulationContext& C);

// The widths of teeth 2 to 5 of one side of Arch; Ids are the distal and mesial landmarks
// of teeth 5, 4, 3 and 2 in that order ("l5d", "l5m", "l4d", "l4m", ...). Teeth 3 to 5
// without a distal landmark share what the predicted segment leaves; tooth 2 without one
// is estimated from the left central incisor. All zero for a null Arch or a list of
// another length than 8.
TArchToothWidths GetArchToothWidth(const TSimulationContext& C, const IXMLPointDataPtr& Arch, const QStringList& Ids);
// The Ids GetArchToothWidth reads for one side ('l' or 'r' as the teeth are named):
// distal then mesial point of teeth 5, 4, 3 and 2.
QStringList ArchToothWidthIds(QChar side);

// 0 when Tooth ("l4") is not marked "Missing" in List (or List is null); else counts it in
// MissingCount and gives its width: measured on the simulation's arch set ArchName
// between Distal and Mesial, estimated for teeth 3 to 5, or the default width.
double GetMissingToothWidth(const TSimulationContext& C, int& MissingCount, const IXMLExtractionsSubFramePtr& List,
                            const QString& ArchName, const QString& Tooth, const QString& Distal,
                            const QString& Mesial);

// The missing-tooth record from the "ArchChange" frame's extraction choice and lists.
// Throws EXMLError when the frame is missing.
TMissingTeeth BuildExtractions(const TSimulationContext& C);

// Moves the incisors and first molars of the simulation's "Lateral" set; measures on the
// reference stage's. Keeps the frame's ArchesExpansion in the context. Throws EConvertError
// for a frame value that is not a number, EXMLError for a missing frame.
void SimulateArchChange(TSimulationContext& C);
