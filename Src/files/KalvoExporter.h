#pragma once
// Writing the open patient for the older product generations: the 2005
// generation's ".kxd" document, whose pictures are placed by a translation and
// a rotation instead of corner landmarks, and the 2000 generation's ".kio"
// text file, which the import reads back.
//
// Both work on a copy of the patient: the open document never changes. Both
// write through a temporary file renamed over the target, so a failed export
// leaves an existing file whole.

#include "Patient.h"

#include <QString>
#include <QStringList>

class IXMLEnvironment;
using IXMLEnvironmentPtr = std::shared_ptr<IXMLEnvironment>;
class QIODevice;

// The document version a 2005-generation export is stamped with: the upgrade of
// an opened document then places the pictures by their corners again, adds the
// photo landmark list and renames "TeethAdjustment" back, undoing the export.
inline constexpr const char* kKalvo2005DocumentVersion = "2.9";

class TKalvoExporter {
public:
    // Loads the landmark lists "Lateral.dat", "Frontal.dat", "UpperBasal.dat" and
    // "LowerBasal.dat" from the folder Path (a stored path; a missing separator
    // at its end is supplied). Throws EFileError naming the first list that cannot be read.
    explicit TKalvoExporter(const QString& Path);

    // Writes the 2005-generation document of the patient to Filename. Throws
    // EFileError when it cannot be written (an existing file then stays whole)
    // and EConvertError for a reference landmark whose number does not read.
    // The settings are not read.
    void ExportKalvo2005(const QString& Filename, const IXMLPatientPtr& Patient,
                         const IXMLEnvironmentPtr& Environment);
    // Writes the 2000-generation file of the patient to Filename. Throws
    // EFileError when it cannot be written and EConvertError for a stored number
    // of a simulation that does not read. The settings are not read.
    void ExportKalvo2000(const QString& Filename, const IXMLPatientPtr& Patient,
                         const IXMLEnvironmentPtr& Environment);

    // Inserts "Translation" ("X" = X / 100, "Y" = Y / 100, millimetres) right
    // after the picture's "Enlargement" (first when it has none) and "Rotation"
    // (degrees) right after it. Nothing for a null picture.
    static void InsertPictureTransformation(const IXMLNodePtr& Picture, double X, double Y, double Rotation);
    // Removes the picture's "Translation" and "Rotation"; nothing when missing.
    static void RemovePictureTransformation(const IXMLNodePtr& Picture);
    // The day number (days since 30 December 1899) of a stored date
    // "yyyy-mm-dd"; empty for a text that is no date.
    static QString ExportDateToSerial(const QString& Date);
    // The document writer of the older generations: the layout of the program's
    // writer in Windows-1252, a character the code page lacks written as a
    // numeric character reference. Throws EFileError when the stream refuses
    // the bytes.
    static void PrettyPrintNode(QIODevice& FS, const IXMLNodePtr& Node, const QString& Indent = {});

    // The landmark names of each list, in the order of the file.
    const QStringList& LateralPoints() const { return FLateralPoints; }
    const QStringList& FrontalPoints() const { return FFrontalPoints; }
    const QStringList& UpperArchPoints() const { return FUpperArchPoints; }
    const QStringList& LowerArchPoints() const { return FLowerArchPoints; }

private:
    void ExportKalvo2000Patient(QIODevice& F, const IXMLPatientPtr& Patient);
    void ExportKalvo2000Stage(QIODevice& F, const IXMLStagePtr& Stage);
    void ExportKalvo2000Landmarks(QIODevice& F, const IXMLPointDataPtr& Set, const QStringList& Points);
    void ExportKalvo2000Simulation(QIODevice& F, const IXMLSimulationPtr& Simulation);

    QStringList FLateralPoints, FFrontalPoints, FUpperArchPoints, FLowerArchPoints;
};
