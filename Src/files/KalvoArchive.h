#pragma once
// The patient archive (".k4xa", and the older ".kxa"): a POSIX ustar file
// holding every picture of a patient that has an image loaded, under the
// prefixes "$Xray$/", "$Photo$/" and "$Model$/" followed by its path relative to
// the data folder of its kind, then the patient document, so that an archive
// made on one machine unpacks into the data folders of another.
//
// Names inside an archive are read by the program's one rule (OutsideText):
// Windows-1252 in a ".kxa", in a ".k4xa" UTF-8 when their bytes are UTF-8 (a pax
// name always is), else Windows-1252; the program writes Windows-1252 that
// never reads as UTF-8. Unpacking trusts nothing in the
// file: every header is read and checked before anything is written, only
// regular files are taken, every name below its folder must be made of plain
// components, nothing is written through or as a link, and each file goes to a
// temporary file first that is renamed into place.

#include "KalvoErrors.h"
#include "Patient.h"
#include "SaveFile.h"

#include <QByteArray>
#include <QString>
#include <functional>

class IXMLEnvironment;
using IXMLEnvironmentPtr = std::shared_ptr<IXMLEnvironment>;
class QIODevice;

// An archive that cannot be made or is refused; the message names the entry.
class EArchiveError : public EFileError {
public:
    using EFileError::EFileError;
};

class TKalvoArchive {
public:
    // Keeps the archive's path; set Environment (and, for packing, PatientFolderName) before use.
    explicit TKalvoArchive(const QString& FileName) : FFileName(FileName) {}

    // The user's settings: the data folders and the mode.
    IXMLEnvironmentPtr Environment;
    // The patient's own folder name, used for pictures outside their data folder.
    QString PatientFolderName;

    // Writes the archive (replacing an existing file only when it is complete)
    // from the patient and the path its document is stored under. Nothing when
    // the archive's path is empty. Throws EArchiveError (an entry name that does
    // not fit or that Windows-1252 cannot hold, a patient folder name that is not
    // one plain component) and EFileError (a picture that cannot be read, an
    // archive that cannot be written); the picture names are restored in every case.
    void CreateArchive(const IXMLPatientPtr& Patient, const QString& PatientFilename);
    // Unpacks every entry into the data folders, asking through the prompter
    // before replacing an existing file (never in expert mode), and returns the
    // local path of the last patient document (".kxd", ".k4xd") of the archive,
    // also when it was kept; empty when there is none. Throws EArchiveError,
    // with nothing written, for an archive that is damaged, compressed, larger
    // than the limits of InputLimits.h (entries, bytes with sparse holes counted)
    // or holds an entry it refuses (its name, type, folders, time or size), and
    // EFileError when a target cannot be written.
    QString ExtractArchive();
    // Turns the archive picture names of an unpacked, loaded patient into
    // stored local paths; names without an archive prefix are only cleaned.
    void UpdatePictureFileNames(const IXMLPatientPtr& Patient);
    // The document writer of archives: the layout of the program's writer with
    // every line in Windows-1252, a character that code page lacks written as a
    // numeric character reference. Throws EFileError when the stream refuses the bytes.
    static void PrettyPrintNode(QIODevice& FS, const IXMLNodePtr& Node, const QString& Indent = {});
    // The file's text, read by the program's rule for its kind of document
    // (OutsideText: ".kxd" Windows-1252, ".k4xd" by what it holds, a byte-order
    // mark or a declaration first), written back as UTF-8 with a byte-order mark
    // and a declaration naming UTF-8, each line ended by CR LF, for the two
    // document extensions; other names give the bytes unchanged. Throws
    // EXMLParseError, naming sourceName (else L), the line and the byte, for bytes
    // the rule refuses.
    static QByteArray ResaveDocumentAsUTF8(const QString& L, const QByteArray& bytes, const QString& sourceName = {});
    // The bytes ResaveDocumentAsUTF8 makes of a document's bytes, counted without
    // making them; throws as ResaveDocumentAsUTF8.
    static qint64 ResavedDocumentSize(const QString& L, const QByteArray& bytes, const QString& sourceName = {});

private:
    QString FFileName;
};

// The text in Windows-1252, a character the code page lacks written as a
// numeric character reference ("&#322;"); with asciiOnly, every character
// beyond ASCII is written so.
QByteArray ToAnsiWithReferences(const QString& text, bool asciiOnly = false);
// TKalvoArchive::PrettyPrintNode, with asciiOnly as for ToAnsiWithReferences.
void PrettyPrintNodeAnsi(QIODevice& FS, const IXMLNodePtr& Node, const QString& Indent, bool asciiOnly);
