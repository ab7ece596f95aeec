#pragma once
// What the two batch jobs over folder trees share (converting older files,
// finding patients): the definition files they work with, the pacing worker
// thread, the sorted folder walk, the loading of a document of their own and
// the log files.
//
// The worker thread only paces: it hands every file to the main thread by a
// blocking call and then sleeps, so that the window stays responsive between
// files while all document work, list changes and control updates stay on the
// main thread. A step's error is caught on the main thread and kept as a
// value; nothing is thrown across threads.

#include "Patient.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>
#include <vector>
#include <memory>

class IXMLEnvironment;
using IXMLEnvironmentPtr = std::shared_ptr<IXMLEnvironment>;
class IXMLSimulationConstants;
using IXMLSimulationConstantsPtr = std::shared_ptr<IXMLSimulationConstants>;
class TXMLKSchemaDoc;
class TXMLRegimens;

// The definition files of the program's run that a batch job reads (none is owned).
struct TBatchDefinitions {
    IXMLVariableDefsSetPtr VariableDefinitions;
    IXMLSimulationConstantsPtr SimulationConstants;
    IXMLPredefinedStructuresPtr PredefinedStructures;
    const TXMLRegimens* Regimens = nullptr;
    IXMLEnvironmentPtr Environment;
    const TXMLKSchemaDoc* PatientSchema = nullptr;
};

// An entry a folder scan passes over: its path as LogText writes it, and why.
struct TSkippedEntry {
    QString Name;
    QString Why;
};

// A worker thread that runs numbered steps on the thread its object lives in
// (the main thread), one at a time, with a pause after each.
class TBatchThread : public QThread {
    Q_OBJECT
public:
    // The pause after every step.
    static constexpr int DefaultPauseMs = 200;

    explicit TBatchThread(QObject* parent = nullptr) : QThread(parent) {}
    // Asks for interruption and waits for the thread, running the steps it hands
    // over meanwhile. Never throws.
    ~TBatchThread() override;

    // The pause after every step, in milliseconds.
    int PauseMs = DefaultPauseMs;
    // What the last scan passed over, and why; the dialog and the log list them.
    std::vector<TSkippedEntry> Skipped;

    // Asks the run to end after the step in hand and waits for it, running the
    // step it hands over meanwhile (a blocking wait alone would never end).
    void StopAndWait();

signals:
    // A step's progress position (files handled before this one).
    void Progress(int position);
    // The line a handled file adds to the dialog's list: its path and the outcome.
    void Listed(const QString& line);

protected:
    // Runs step on the object's thread and waits for it, then pauses; what the
    // step throws is dropped (steps keep their errors as values). False when
    // interruption was asked for before the step, which then does not run.
    bool RunStep(const std::function<void()>& step);
};

// Calls visitFile with the path of every regular file below folder, depth
// first, each folder's entries in sorted name order (files and folders
// together). Links, to folders or files, are not followed, so a link loop ends
// and nothing outside the tree is visited. Every other entry passed over goes to
// skipped with why: a link, not a regular file (FIFO, device, socket), a name
// that is not valid UTF-8, a path longer than the system takes, a folder below
// folder that cannot be read. A folder itself that cannot be read adds nothing.
void ScanFolderTree(const QString& folder, const std::function<void(const QString&)>& visitFile,
                    std::vector<TSkippedEntry>* skipped = nullptr);
// The line a log or a list shows for a skipped entry: name + " (skipped: " + why + ")".
QString SkippedLine(const TSkippedEntry& entry);
// The text as a log line shows it: control characters (a line break in a file
// name, say) written as "\n", "\r", "\t" or "\xNN", so that no name forges a line.
QString LogText(const QString& text);
// Whether the file name ends with exactly that extension (".kxd"; case-sensitive).
bool HasExtension(const QString& fileName, const QString& extension);
// The path with its extension replaced (or added) by extension (".k4xd").
QString ChangeFileExt(const QString& fileName, const QString& extension);

// A patient document of a batch job, with the analysis bindings of the program.
struct TBatchPatient {
    std::unique_ptr<TXMLDocument> Doc;
    IXMLPatientPtr Patient;
    TBatchPatient();
    ~TBatchPatient();
    // Loads the file (root "Patient"). Throws EFileError when it cannot be read,
    // EXMLParseError (file and line) when it is malformed or has another root, and
    // EKalvoError for a document version later than this program's.
    void Load(const QString& fileName);
    // Loads the document from its text, named sourceName in errors; throws as Load.
    void LoadXML(const QByteArray& xml, const QString& sourceName);
    // A new patient as the import commands prepare one: the schema's required
    // tree and the identity elements "Identifier", "BirthDate" and "CPR".
    void Create(const TXMLKSchemaDoc& Schema);
    // Upgrades the loaded document to the current version, then recomputes it.
    // Throws EConvertError (the upgrade) and what the recomputation passes through.
    // Returns the upgrade's notes on pictures whose frame it could not measure.
    QStringList UpgradeAndRecompute(const TBatchDefinitions& defs);
    // Recomputes the loaded document. Throws what the recomputation passes through.
    void Recompute(const TBatchDefinitions& defs);
    // Hands the document over to the caller, its patient untouched; null when none.
    std::unique_ptr<TXMLDocument> Release();

private:
    // Takes the loaded document when it is a patient document this program may open.
    void Take(std::unique_ptr<TXMLDocument> doc, const QString& sourceName);
    void Drop();
};

// The log's header: name + " (" + date in the system's short format + " " +
// time in its long format + ")".
QString BatchLogHeader(const QString& name, const QDateTime& when);
// Writes the file (replacing it): the header line, then the lines, in
// Windows-1252 with CR LF line ends. Throws EFileError naming the file.
void WriteBatchLog(const QString& fileName, const QString& header, const QStringList& lines);
