/*
 * Searches a folder tree for patient documents that fit the chosen sex, ages and overjet, and
 * copies those that do into one destination folder. Scan collects the file names and must come
 * before the thread starts; run then hands ProcessNextFile over once per file, and WriteLogs
 * writes what was gathered. The worker changes Cnt only between blocking steps, so a step never
 * reads it while it changes. A file that fails to load becomes a log line and the search goes on.
 */
#include "FindPatients.h"

#include "CDS.h"
#include "KalvoErrors.h"
#include "Stage.h"
#include "Variable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace {

// Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3, with the default
// locale's decimal sign.
QString LocaleNumber(double value) { return QLocale().toString(value, 'g', 15); }

IXMLStagePtr FirstStage(const IXMLPatientPtr& patient)
{
    const IXMLStagesPtr stages = patient ? patient->Stages() : nullptr;
    if (!stages)
        return nullptr;
    const std::vector<IXMLStagePtr> all = stages->ChildrenAs<IXMLStage>();
    return all.empty() ? nullptr : all.front();
}

} // namespace

void ScanPatientFolder(QStringList& List, const QString& Folder, std::vector<TSkippedEntry>* skipped)
{
    ScanFolderTree(
        Folder,
        [&](const QString& file) {
            if (HasExtension(file, QStringLiteral(".k4xd")))
                List << file;
        },
        skipped);
}

double StrToFloatLocale(const QString& text)
{
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    // QLocale accepts "inf" and "nan" as numbers; a NaN limit would make every range test false,
    // so non-finite values are refused.
    if (!ok || !std::isfinite(value))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

void CheckDestinationPath(const QString& DestinationPath)
{
    if (DestinationPath.trimmed().isEmpty())
        throw EKalvoError(QStringLiteral("Choose the destination folder into which the patients found are copied."));
    if (!QFileInfo(DestinationPath).isDir())
        throw EKalvoError(QStringLiteral("The destination folder \"%1\" does not exist.").arg(DestinationPath));
}

TFindThread::TFindThread(const TBatchDefinitions& Definitions, QObject* parent)
    : TBatchThread(parent), FDefinitions(Definitions)
{
}

// The base destructor also stops the worker, but only once this class's members are already
// destroyed.
TFindThread::~TFindThread()
{
    // The steps the worker may still hand over use this object's lists.
    StopAndWait();
}

int TFindThread::Scan()
{
    Filenames.clear();
    FoundFilenames.clear();
    FoundVariables.clear();
    FindLog.clear();
    Skipped.clear();
    Cnt = 0;
    ScanPatientFolder(Filenames, SourcePath, &Skipped);
    return int(Filenames.size());
}

void TFindThread::run()
{
    Cnt = 0;
    // Cnt rises only after a step was handed over and ran: a stop asked for during the second of
    // three files leaves it at 2.
    while (Cnt < Filenames.size() && RunStep([this] { ProcessNextFile(); }))
        ++Cnt;
}

EFindOutcome TFindThread::ProcessNextFile()
{
    emit Progress(Cnt);
    Filename = Filenames.value(Cnt);
    Match = false;
    try {
        TBatchPatient p;
        p.Load(Filename);
        // The upgrade changes only the document in memory, which is freed at the end of this
        // block; CopyMatch later copies the file as it is on disk.
        p.UpgradeAndRecompute(FDefinitions);
        Match = Matches(p.Patient);
    } catch (const std::exception& e) {
        // One damaged document does not end the search.
        Log(Filename + QStringLiteral(" (load error: ") + QString::fromUtf8(e.what()) + QLatin1Char(')'));
        return FOLoadError;
    } catch (...) {
        Log(Filename + QStringLiteral(" (load error)"));
        return FOLoadError;
    }
    if (!Match)
        return FONoMatch;
    FoundFilenames << Filename;
    QString why;
    const EFindOutcome outcome = CopyMatch(Filename, why);
    // Only a copy counts as found: the file of that name there may be another patient.
    Log(outcome == FOFound ? Filename : Filename + QStringLiteral(" (not copied: ") + why + QLatin1Char(')'));
    return outcome;
}

void TFindThread::Log(const QString& line)
{
    // FindLog keeps the raw line because WriteBatchLog escapes it; the signal's text is escaped
    // here.
    FindLog << line;
    emit Listed(LogText(line));
}

bool TFindThread::Matches(const IXMLPatientPtr& Patient)
{
    const IXMLMaindataPtr md = Patient ? Patient->Maindata() : nullptr;
    bool match = md && md->ChildText(QStringLiteral("Sex")) == Sex;
    const IXMLStagePtr stage = FirstStage(Patient);
    const IXMLCDSPtr cds = stage ? stage->CDS() : nullptr;
    // Each test only clears the match; a value is dumped while the match holds.
    auto dump = [&](const QString& value) {
        if (match && UseVariableDump)
            FoundVariables << value;
    };
    // AgeMatches leaves this unchanged for a missing or invalid age, but match is then false and
    // dump adds nothing, so an earlier test's text is not listed again.
    QString value;
    if (UseSkeletalAge) {
        match = AgeMatches(cds ? cds->GetSkeletalAge() : nullptr, SkeletalAgeAdult, SkeletalAgeFrom, SkeletalAgeTo,
                           value) && match;
        dump(value);
    }
    if (UseChronologicalAge) {
        match = AgeMatches(cds ? cds->GetChronologicalAge() : nullptr, false, ChronologicalAgeFrom,
                           ChronologicalAgeTo, value) && match;
        dump(value);
    }
    if (UseOverjet) {
        const IXMLPointDataPtr lateral = stage ? stage->Lateral() : nullptr;
        const IXMLVariablesPtr variables = lateral ? lateral->GetVariables() : nullptr;
        const IXMLVariablePtr overjet = variables ? variables->GetVariable(QStringLiteral("Overjet")) : nullptr;
        // An empty value counts as not measured and fails; the 0 standing in for it would
        // otherwise pass a range such as -1 to 1.
        const bool measured = overjet && !overjet->GetVarValue().isEmpty();
        const double v = measured ? overjet->GetRealValue() : 0;
        match = measured && OverjetFrom <= v && v < OverjetTo && match;
        dump(LocaleNumber(v));
    }
    return match;
}

bool TFindThread::AgeMatches(const IXMLAgePtr& age, bool adult, double from, double to, QString& value) const
{
    if (!age || !age->GetValid())
        return false;
    if (adult) {
        // The adult age has no number of years; the dump says what was tested.
        value = QStringLiteral("Adult");
        return age->GetAdult();
    }
    const double days = age->GetAge();
    value = LocaleNumber(days / kDaysPerYear);
    // The age is in days and the limits are in years. The upper limit is excluded, so adjoining
    // ranges such as 8 to 10 and 10 to 12 never both take the same age.
    return from * kDaysPerYear <= days && days < to * kDaysPerYear;
}

EFindOutcome TFindThread::CopyMatch(const QString& file, QString& why) const
{
    // Subfolders are not kept, so a/x.k4xd and b/x.k4xd share one target and the second ends as
    // FOSameName. The isSymLink test covers a link whose target is missing, for which exists
    // returns false.
    const QString target = QDir(DestinationPath).filePath(QFileInfo(file).fileName());
    // A file already there is never replaced.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        why = QStringLiteral("same name");
        return FOSameName;
    }
    QFile source(file);
    if (source.copy(target))
        return FOFound;
    why = source.errorString();
    return FOCopyFailed;
}

void TFindThread::WriteLogs(const QDateTime& When) const
{
    const QString header = BatchLogHeader(QStringLiteral("Kalvo5Find"), When);
    const QDir dir(DestinationPath);
    // A copy takes the skipped entries, so FindLog stays unchanged and a second call does not list
    // them twice.
    QStringList lines = FindLog;
    for (const TSkippedEntry& e : Skipped)
        lines << SkippedLine(e);
    WriteBatchLog(dir.filePath(QLatin1String(kFindLogName)), header, lines);
    WriteBatchLog(dir.filePath(QLatin1String(kFindVariablesLogName)), header, FoundVariables);
}
