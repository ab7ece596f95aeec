#pragma once
// Reading a patient file of the 2000 product generation (".kio"): Windows-1252
// text (UTF-8 or UTF-16 when a byte-order mark says so), one item per line in a fixed order, into a patient document that the caller
// has prepared (root built by the patient schema, main data holding
// "Identifier", "BirthDate" and "CPR").
//
// The reader is strict: a line that is not the one expected at its place, a
// value that does not read, an over-long line or the end of the file inside a
// block stops the import with EImportError naming the file and the line. What
// was read before stays in the document, so the caller discards it then.
//
// The second reference corner "re2" of a lateral set is placed from re1's
// coordinates in the file as they were read on re1's own line (so a re2 line
// keeps them), the rule the upgrade of old documents applies to "HwRef" pairs.

#include "KalvoErrors.h"
#include "Patient.h"
#include "Point.h"

#include <QFile>
#include <QString>
#include <functional>

class IXMLEnvironment;
using IXMLEnvironmentPtr = std::shared_ptr<IXMLEnvironment>;
class TXMLKSchemaDoc;

// A 2000-generation file that does not hold what its place in the file requires.
// Derived from the conversion error, which callers of the import already catch.
class EImportError : public EConvertError {
public:
    using EConvertError::EConvertError;
};

class TKalvoImporter {
public:
    // Reads the whole patient in Filename into Patient. Throws EFileError when
    // the file cannot be opened and EImportError for a malformed file (also for
    // bytes its byte-order mark's encoding does not read, naming the line). The
    // settings are passed down and not read.
    void ImportKalvo2000(const QString& Filename, const IXMLPatientPtr& Patient,
                         const IXMLEnvironmentPtr& Environment, const TXMLKSchemaDoc& PatientSchema);

    // The number with leading zeros to four digits; a negative number gives
    // "0000", 1000 and more are written as they are.
    static void PadToFourDigits(int number, QString& text);

private:
    // The next line without its leading blanks; throws EImportError at the end
    // of the file or for a line over the line length, naming what was expected.
    QString ReadLine(const QString& expected);
    // Consumes the next line, which must be key alone or key, a blank and the
    // value; value is what follows the blank, leading blanks removed. Throws
    // EImportError naming the key otherwise.
    void ReadKeyValueLine(const QString& key, QString& value);
    // As ReadKeyValueLine, but the value keeps its leading blanks.
    QString ReadKeyed(const QString& key);
    // Throws EImportError: "<file>, line N: expected <expected>, found '<text>'".
    [[noreturn]] void Fail(const QString& expected, const QString& found) const;
    // The date text "yyyy-mm-dd" (format) of a day number; empty for an empty
    // value. Throws EImportError for a value that is no day number.
    QString DateText(const QString& key, const QString& value, const QString& format) const;
    double Number(const QString& key, const QString& value) const;
    // The value when it is a whole number; throws EImportError otherwise.
    QString WholeNumber(const QString& key, const QString& value) const;

    void ImportKalvo2000Patient(const IXMLPatientPtr& Patient, const TXMLKSchemaDoc& Schema);
    void ImportKalvo2000Stages(const IXMLPatientPtr& Patient, const TXMLKSchemaDoc& Schema);
    void ImportKalvo2000Stage(const IXMLPatientPtr& Patient, const TXMLKSchemaDoc& Schema);
    void ImportKalvo2000Lateral(const IXMLStagePtr& Stage, const TXMLKSchemaDoc& Schema);
    void ImportKalvo2000Frontal(const IXMLStagePtr& Stage, const TXMLKSchemaDoc& Schema);
    void ImportKalvo2000UpperArch(const IXMLStagePtr& Stage, const TXMLKSchemaDoc& Schema);
    void ImportKalvo2000LowerArch(const IXMLStagePtr& Stage, const TXMLKSchemaDoc& Schema);
    // An arch block into the set view: its reference landmarks are corner + "1"
    // and "2", and with dropLast every other name loses its last character.
    void ImportKalvo2000Arch(const IXMLStagePtr& Stage, const QString& view, const QString& corner, bool dropLast,
                             const TXMLKSchemaDoc& Schema);
    void ImportKalvo2000Articulator(const IXMLStagePtr& Stage, const TXMLKSchemaDoc& Schema);
    void ImportKalvo2000Simulations(const IXMLPatientPtr& Patient, const TXMLKSchemaDoc& Schema);
    void ImportKalvo2000Simulation(const IXMLPatientPtr& Patient, const TXMLKSchemaDoc& Schema);

    // The line opening a list (keyword), then one item per opening line other
    // than "END", each read by readItem after its opening line.
    void ReadList(const QString& keyword, const QString& item, const std::function<void()>& readItem);
    // A new data set name appended to list with its required children; throws
    // EImportError when the list already holds nine.
    IXMLNodePtr AppendDataSet(const IXMLNodePtr& list, const QString& name, const QString& plural,
                              const TXMLKSchemaDoc& Schema);
    // The landmark set named view of the stage, inserted at its schema place
    // with its required children when the stage has none yet.
    IXMLPointDataPtr InsertSet(const IXMLStagePtr& Stage, const QString& view, const TXMLKSchemaDoc& Schema);
    // The "DATE" and "ENLARGEMENT" lines of an image block into the set and its picture.
    void ReadBlockHead(const IXMLPointDataPtr& set, const QString& picture);
    // Reads the "LANDMARKS" line; false (the block then ends) when the block
    // closes with "END" at its place instead.
    bool ReadLandmarksLine();
    // Splits a landmark line into its name and the rest; throws EImportError
    // for a line without a blank or with an empty name.
    void SplitLandmarkLine(const QString& line, QString& name, QString& rest) const;
    // The two whole numbers of a landmark line's rest; throws EImportError otherwise.
    void ReadCoordinates(const QString& line, const QString& rest, int& x, int& y) const;
    // Reads landmark lines up to "END" into the set's "Points"; each name is
    // first passed through rename (empty: skipped). afterSet sees every stored point.
    void ReadLandmarks(const IXMLPointDataPtr& set, const std::function<QString(const QString&)>& rename,
                       const std::function<void(const QString&, const IXMLPointPtr&, int, int)>& afterSet);
    // Reads the block's closing line "END".
    void ReadBlockEnd();

    QString FText;  // the whole file, read by the program's rule for 2000-generation text
    qsizetype FPos = 0;
    QString FFileName;
    int FLineNo = 0;
};
