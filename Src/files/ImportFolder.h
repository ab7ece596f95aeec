#pragma once
// Converting a folder tree of older-generation files: every 2005-generation
// document (".kxd") and every 2000-generation file (".kio") that has no
// ".k4xd" of the same name beside it becomes a patient document of the
// current generation saved beside it, marked in its keywords, with one log
// "Kalvo5Import.log" in the searched folder.
//
// A file's target is written only once the file has converted in full, in one
// atomic write: a file that fails leaves nothing behind, so a later run tries
// it again.

#include "BatchThread.h"

// The name of the log in the searched folder.
inline constexpr const char* kImportLogName = "Kalvo5Import.log";

// Fills FilenamesKio and FilenamesKxd with the ".kio" and ".kxd" files below
// Folder (exact lower-case extensions, sorted name order, depth first, links
// to folders not followed) that have no ".k4xd" file of the same name beside
// them; what the scan passes over goes to skipped as ScanFolderTree says.
void ScanImportFolder(const QString& Folder, QStringList& FilenamesKio, QStringList& FilenamesKxd,
                      std::vector<TSkippedEntry>* skipped = nullptr);
// Puts marker in front of the main data's "Keywords" with a comma between, or
// alone for empty keywords; a missing "Keywords" is created. Nothing for a
// patient without main data.
void AddImportMarker(const IXMLPatientPtr& Patient, const QString& Marker, const TXMLKSchemaDoc* Schema);

// What became of one file.
enum EImportOutcome { IOSkipped, IOImported, IOImportError };

// The run over one folder: its lists, the per-file steps (run on the main
// thread) and the log.
class TImportThread : public TBatchThread {
    Q_OBJECT
public:
    explicit TImportThread(const TBatchDefinitions& Definitions, QObject* parent = nullptr);
    ~TImportThread() override;

    // Empties the lists and scans Folder; returns the number of files found.
    int ScanImportFolder(const QString& Folder);

    // The next ".kxd" (".kio") file converted, listed and counted as the outcome
    // says; a target that exists already skips the file without a line. Never throws.
    EImportOutcome ImportKalvo2005File();
    EImportOutcome ImportKalvo2000File();
    // Converts one file to its ".k4xd" target. Throws what the reading, the
    // conversion or the write throws; nothing is written then.
    void ConvertKalvo2005File(const QString& Filename, const QString& Target);
    void ConvertKalvo2000File(const QString& Filename, const QString& Target);

    // Writes "Kalvo5Import.log" into Folder from the lists, then the entries the
    // scan skipped, each with why. Throws EFileError.
    void WriteLog(const QString& Folder, const QDateTime& When) const;

    QString Filename;
    int CntKio = 0;
    int CntKxd = 0;
    QStringList FilenamesKio, FilenamesKxd, FilenamesImported, FilenamesImportError;
    // Why each file of FilenamesImportError failed, in the same order.
    QStringList ImportErrors;
    // What the conversion of the last file could not do though it succeeded
    // (pictures whose frame it could not measure); listed under the file.
    QStringList FileNotes;

protected:
    // Every ".kxd" file, then every ".kio" file, until done or asked to stop.
    void run() override;

    // The patient as the program's writer writes it, atomically to file. Throws EFileError.
    virtual void SaveImportedPatient(const IXMLPatientPtr& Patient, const QString& file);

private:
    EImportOutcome ImportFile(const QString& file, bool kio);

    TBatchDefinitions FDefinitions;
};
