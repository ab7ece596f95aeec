#pragma once
// Finding patients for a statistics group: every patient document (".k4xd")
// below a folder is loaded, upgraded and recomputed in a document of its own,
// tested for sex and, as chosen, the first stage's skeletal age, chronological
// age and lateral "Overjet", and each match is copied into a destination
// folder without replacing a file there. The matches go to "Kalvo5Find.log",
// the tested values, as chosen, to "Kalvo5Var.log", both in the destination folder.

#include "BatchThread.h"

inline constexpr const char* kFindLogName = "Kalvo5Find.log";
inline constexpr const char* kFindVariablesLogName = "Kalvo5Var.log";

// Appends to List the ".k4xd" files below Folder (exact lower-case extension,
// sorted name order, depth first, links to folders not followed); what the scan
// passes over goes to skipped as ScanFolderTree says.
void ScanPatientFolder(QStringList& List, const QString& Folder, std::vector<TSkippedEntry>* skipped = nullptr);
// The number as the user's locale writes it (its decimal separator). Throws
// EConvertError "'<text>' is not a valid floating point value" otherwise.
double StrToFloatLocale(const QString& text);
// Throws EKalvoError with a message for the user when the destination folder
// is not given or does not exist.
void CheckDestinationPath(const QString& DestinationPath);

// What became of one document.
// FOFound: a match copied; FOSameName: a match not copied, as a file of its
// name is in the destination folder already.
enum EFindOutcome { FONoMatch, FOFound, FOSameName, FOCopyFailed, FOLoadError };

class TFindThread : public TBatchThread {
    Q_OBJECT
public:
    explicit TFindThread(const TBatchDefinitions& Definitions, QObject* parent = nullptr);
    ~TFindThread() override;

    // Empties the lists and scans SourcePath; returns the number of documents found.
    int Scan();

    // Loads and tests the document number Cnt, copies a match and lists it. A
    // document that cannot be loaded, upgraded or recomputed is listed as such.
    // Never throws.
    EFindOutcome ProcessNextFile();
    // Whether the loaded patient meets the criteria; the values tested go to
    // FoundVariables as the Variable Dump asks. Throws what reading its values throws.
    bool Matches(const IXMLPatientPtr& Patient);

    // Writes both logs into DestinationPath: "Kalvo5Find.log" from FindLog, then
    // the entries the scan skipped, each with why. Throws EFileError.
    void WriteLogs(const QDateTime& When) const;

    // The criteria, as the dialog copies them.
    QString Sex = QStringLiteral("Female");
    bool UseSkeletalAge = true;
    bool SkeletalAgeAdult = false;
    double SkeletalAgeFrom = 7.5, SkeletalAgeTo = 8.5;
    bool UseChronologicalAge = false;
    double ChronologicalAgeFrom = 7.5, ChronologicalAgeTo = 8.5;
    bool UseOverjet = false;
    double OverjetFrom = 1, OverjetTo = 5;
    bool UseVariableDump = false;
    QString SourcePath, DestinationPath;

    QString Filename;
    bool Match = false;
    int Cnt = 0;
    QStringList Filenames, FoundFilenames, FoundVariables;
    // The lines of "Kalvo5Find.log" after its header, in search order: a match
    // copied as its path; one not copied, and a document that could not be
    // loaded, with why.
    QStringList FindLog;

protected:
    void run() override;

private:
    // The age test on the first stage's age element: an invalid age fails; with
    // adult only "Adult" passes; else from <= years < to. value is the age as the
    // dump writes it. Throws EConvertError for an age text of no valid form.
    bool AgeMatches(const IXMLAgePtr& age, bool adult, double from, double to, QString& value) const;
    // Copies the match into the destination folder (never over a file there);
    // the outcome FOFound, FOSameName or FOCopyFailed, why with the last.
    EFindOutcome CopyMatch(const QString& file, QString& why) const;
    // Adds the line to FindLog and, escaped, to the dialog's list.
    void Log(const QString& line);

    TBatchDefinitions FDefinitions;
};
