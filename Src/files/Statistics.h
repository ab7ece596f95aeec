#pragma once
// A statistics group: the member patients and their computed mean patient.
// The views only read these fields to draw the members' tracings; loading,
// averaging and the statistics file build on them.

#include "Patient.h"
#include "StatisticsMember.h"

#include <QStringList>

#include <functional>

#include <memory>
#include <vector>

class QIODevice;
class TXMLKSchemaDoc;
class TXMLRegimens;
class IXMLSimulationConstants;
using IXMLSimulationConstantsPtr = std::shared_ptr<IXMLSimulationConstants>;

// One member of a group.
class TStatisticsPatient {
public:
    TStatisticsPatient() = default;
    // A member with that file name, not loaded and not drawn.
    explicit TStatisticsPatient(const QString& SFilename) : Filename(SFilename) {}

    // What the group keeps of the member's loaded, upgraded and recomputed
    // document; null until LoadPatients loads it.
    std::unique_ptr<TStatisticsMemberData> Data;
    // The member's document while its tracing is drawn (a loaded member that is
    // Visible), made again from Data; null otherwise.
    std::unique_ptr<TXMLDocument> XMLPatientDoc;
    IXMLPatientPtr Patient;
    // The member's patient document path as it was given (a stored path).
    QString Filename;
    // Whether the member's tracing is drawn; false at creation.
    bool Visible = false;
    // Why the last LoadPatients left the member unloaded; empty when it loaded
    // or was not tried.
    QString LoadError;
};

// One node of the statistics tree: "Mean", a member ("Patient0", ...) with its
// "Filename: " child, or "Messages" with one child per message.
struct TStatisticsTreeNode {
    enum EKind { NKMean, NKMember, NKMemberFile, NKMessages, NKMessage };
    EKind Kind = NKMean;
    QString Text;
    // The member's position for member nodes and their children; else -1.
    int Member = -1;
    // The position of the top-level node this node belongs to.
    int TopLevel = 0;
};

// How LoadPatients runs.
struct TStatisticsLoadControl {
    // How many members load at once: 0 for one per core, 1 for one after
    // another on the calling thread.
    int Threads = 0;
    // Called on the calling thread while members load, with the members loaded
    // so far and the members to load; returning false stops the loading.
    std::function<bool(int Done, int Total)> Progress;
    // The memory the loading may take, in bytes: 0 for what the machine has free.
    qint64 MemoryBudget = 0;
};

class TStatistics {
public:
    // A group with the given statistics file (empty for a new group): no members,
    // no mean patient, the three options off, not modified.
    explicit TStatistics(const QString& Filename = QString());
    TStatistics(const TStatistics&) = delete;
    TStatistics& operator=(const TStatistics&) = delete;
    ~TStatistics();

    // Always ",".
    QChar CommaSeparator = QLatin1Char(',');
    // The mean patient's document; replaced by each CreateMean.
    std::unique_ptr<TXMLDocument> XMLMeanPatientDoc;
    // What the last CalculateMean was given; the table reads the regimens.
    const TXMLKSchemaDoc* StoredPatientSchema = nullptr;
    const TXMLRegimens* StoredRegimens = nullptr;
    IXMLPredefinedStructuresPtr StoredPredefinedStructures;
    // The members in the group's order, owned by the group.
    std::vector<std::unique_ptr<TStatisticsPatient>> Patients;
    // The group's statistics file; empty for a new group.
    QString Filename;
    // Where the mean patient was last saved; empty until then.
    QString MeanPatientFilename;
    // The computed mean patient; null until computed. In statistics mode it is
    // the session's patient.
    IXMLPatientPtr MeanPatient;
    // The messages of the last loading and mean calculation ("Messages" in the tree).
    QStringList Errors;
    // True while CalculateMean runs.
    bool Updating = false;
    // What the last LoadPatients estimated that its members would take at most
    // while loading, in bytes (what it checked against the free memory); 0 when it
    // measured nothing.
    qint64 LoadMemoryEstimate = 0;
    // The member list changed since the file was last read or written.
    bool Modified = false;
    // Whether the mean patient's tracing is drawn; true at creation.
    bool MeanVisible = true;
    // "Merge Mean Stages": member k's first stage becomes mean stage k+1.
    bool StageMerge = false;
    // "Stage One Only": only the members' stage "1", no simulations.
    bool StageOneOnly = false;
    // "Short Data Set": the table leaves out landmark rows and deviations.
    bool ShortDataSet = false;

    // Appends an unloaded, invisible member with that stored path; Modified is left alone.
    void AddPatient(const QString& SFilename);
    // Appends the members listed in a statistics file and clears Modified. Reads
    // CR LF or LF lines, with or without a UTF-8 byte-order mark; a first "sep="
    // line is skipped, the next line is the header "Patients,Filename"; the list
    // ends at the first line whose first field is empty. The list is read by the
    // program's rule (OutsideText: UTF-8 when it is UTF-8, else Windows-1252).
    // Quoted fields are understood, line breaks inside them included; the table
    // after the list is not read. Throws EFileError when the file cannot be read,
    // is no regular file, lists more members than InputLimits::MaxStatisticsMembers,
    // has a member list past the sizes of InputLimits, mixes UTF-8 with other
    // bytes, or is no statistics file (another header, a member line that is not
    // a number and a path, a path with control characters), naming the line;
    // nothing is appended then.
    void ReadFile(const QString& SFilename);
    // Called between blocks of the table while a statistics file is formed, with
    // the blocks formed and the blocks to form.
    std::function<void(int Done, int Total)> WriteProgress;
    // Writes the member list and the table in Windows-1252 with CR LF through a
    // temporary file renamed over the old one, and clears Modified; a member list
    // whose Windows-1252 bytes would read as UTF-8 is written as UTF-8 with a
    // byte-order mark instead. Throws EFileError when a member path holds a
    // character Windows-1252 lacks or a control character, the member list is
    // more than ReadFile accepts, the memory for it is missing, or the file
    // cannot be written; the old file then stays whole. WriteProgress is told as
    // the table is formed.
    void WriteFile(const QString& SFilename);
    // Loads, upgrades and recomputes each member not loaded yet. A member whose
    // file is missing, unreadable, too new or failing to upgrade stays unloaded
    // with its LoadError and one "Warning:" in Errors; the others load.
    // BaseDir is where a stored path's tail is looked for (may be empty).
    // Members load on several threads at once unless Control says otherwise,
    // each member's document on one thread; the outcome and the messages, in
    // the group's order, are those of loading one after another. Returns false
    // when Control's progress stopped the loading: the group is then as before.
    // Throws EKalvoError, before anything is loaded, when the members would not
    // fit into Control's memory budget; the message names how many would.
    bool LoadPatients(const IXMLVariableDefsSetPtr& VariableDefinitions,
                      const IXMLSimulationConstantsPtr& SimulationConstants,
                      const IXMLPredefinedStructuresPtr& PredefinedStructures, const QString& BaseDir = QString(),
                      const TStatisticsLoadControl& Control = {});
    // Empties Errors.
    void ClearErrors();
    // Makes the document of each loaded, visible member for the drawing of its
    // tracing and drops those of the others. A document that cannot be made
    // (without the memory for it) leaves its member undrawn.
    void UpdateDrawnMembers();

    // The statistics tree in display order: "Mean", each member with its file
    // name child, "Messages" with one child per message.
    std::vector<TStatisticsTreeNode> TreeNodes() const;
    // Applies a selection of tree nodes (positions into TreeNodes()): a child is
    // replaced by its member; "Messages" and its children select nothing. Then
    // MeanVisible and every member's Visible follow the selection. Returns the
    // positions that stay selected, in tree order; out-of-range positions are
    // ignored. The drawn members' documents follow (UpdateDrawnMembers).
    std::vector<int> TreeViewClick(const std::vector<int>& Selected);

    // Replaces the mean patient by an empty one: the schema's required tree and
    // "BirthDate" in its main data.
    void CreateMean(const TXMLKSchemaDoc& PatientSchema);
    // Fills the mean patient of the last CreateMean from the loaded members (an
    // unloaded member takes no part and is named by one "Warning:"). Messages go
    // to Errors, cleared first. Throws EConvertError for a stored number that
    // cannot be read; the part-built mean is then dropped (MeanPatient null), the
    // messages met before the error stay. Nothing without a mean patient.
    void CalculateMean(const TXMLKSchemaDoc& PatientSchema, const TXMLRegimens* Regimens,
                       const IXMLPredefinedStructuresPtr& PredefinedStructures);

    // The table part of the statistics file: header and rows, CR LF lines in
    // Windows-1252; WriteProgress is told after each block. Throws EFileError on
    // a write error.
    void WriteTable(QIODevice& Stream) const;
    // The cell text of an age: its days in years rounded to hundredths (halves to
    // even, "8.21"), "18" for "Adult", empty for an empty or null age. Throws
    // EConvertError for an age text of no known form.
    static QString AgeToYearsText(const IXMLAgePtr& Age);
    // The cell text of an age of that many days: years rounded to hundredths, halves
    // to even (3000 days give "8.21"); empty for a negative or non-finite number.
    static QString DaysToYearsText(double Days);

private:
    struct TMeanTables;
    void FillMean(const TXMLKSchemaDoc& PatientSchema, const IXMLPredefinedStructuresPtr& PredefinedStructures);
    // AnalysisIndex: the place of the analysis among the averaged ones.
    void CalculateMeanStagePoints(const TMeanTables& t, qsizetype AnalysisIndex);
    void CalculateMeanSimulations(const TMeanTables& t);
    void CalculateMeanSimulationPoints(const TMeanTables& t, qsizetype AnalysisIndex);
    QString MemberLine(int i) const;
    // WriteFile but for the memory it misses and Modified.
    void WriteFormed(const QString& SFilename);
    // Throws EFileError when list, the member list part of a file, is more than
    // ReadFile accepts.
    void CheckMemberListFits(const QString& SFilename, const QByteArray& list) const;
};

// A field of the statistics file: quoted, inner quotes doubled, when it holds
// the separator, a quote or a line break; else as given.
QString QuoteStatisticsField(const QString& text);
// A member path as the statistics file stores it: one that a spreadsheet would
// take for a formula (or that begins with the guard's "'") gets a leading "'",
// then quoted as QuoteStatisticsField quotes.
QString StatisticsMemberCell(const QString& path);
// The member path of a field read back: the guard's "'" taken off again.
QString StatisticsMemberPath(const QString& field);
// A text cell taken from a document: a text that a spreadsheet would take for
// a formula or a command (a first "=", "+", "-", "@", "|", tab or CR, also behind
// leading blanks, and not a number) gets a leading "'"; then quoted.
QString StatisticsTextCell(const QString& text);
// The place 1..9 of a stage or simulation "No" in the group's tables; 0 for
// any other whole number. Throws EConvertError for a text that is no whole number.
int StatisticsDataSetNumber(const QString& no);
// The fields of one statistics file line, quotes understood.
QStringList SplitStatisticsLine(const QString& line);
