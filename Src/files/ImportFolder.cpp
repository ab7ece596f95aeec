/*
 * Converts older files in two phases: a scan fills the ".kio" and ".kxd" lists, then the worker's
 * loops take them one file per RunStep. CntKxd and CntKio are the shared state, as each import
 * step finds its file by them. ImportFile turns what a conversion throws into list entries, so one
 * bad file does not end the run. WriteLog reads those lists and belongs after the run.
 */
#include "ImportFolder.h"

#include "KalvoErrors.h"
#include "KalvoImporter.h"
#include "SaveFile.h"
#include "XMLKSchema.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kTargetExt = QStringLiteral(".k4xd");
// The version a converted 2000-generation file is stamped with: opening it later
// upgrades it from there.
const QString kKalvo2000ImportVersion = QStringLiteral("3.4");

// Whether the file still waits for its conversion.
bool HasNoTarget(const QString& file) { return !QFileInfo::exists(ChangeFileExt(file, kTargetExt)); }

} // namespace

// Appends without clearing, so the caller empties the lists. With "a.kio" and "a.kxd" side by side
// and no "a.k4xd", both are listed; which one gets converted is settled during the run.
void ScanImportFolder(const QString& Folder, QStringList& FilenamesKio, QStringList& FilenamesKxd,
                      std::vector<TSkippedEntry>* skipped)
{
    ScanFolderTree(
        Folder,
        [&](const QString& file) {
            // The extension is tested first, so the disk is asked for a target only for the two
            // wanted kinds.
            if (HasExtension(file, QStringLiteral(".kio")) && HasNoTarget(file))
                FilenamesKio << file;
            else if (HasExtension(file, QStringLiteral(".kxd")) && HasNoTarget(file))
                FilenamesKxd << file;
        },
        skipped);
}

void AddImportMarker(const IXMLPatientPtr& Patient, const QString& Marker, const TXMLKSchemaDoc* Schema)
{
    const IXMLMaindataPtr md = Patient ? Patient->Maindata() : nullptr;
    if (!md)
        return;
    IXMLNodePtr keywords = md->KeywordsNode();
    if (!keywords) {
        // The schema gets the first try at creating the element. Without a schema, or when
        // InsertNode returns null, the element is set directly and then fetched again.
        if (Schema)
            keywords = Schema->InsertNode(md, QStringLiteral("Keywords"));
        if (!keywords) {
            md->SetChildText(QStringLiteral("Keywords"), QString(), true);
            keywords = md->KeywordsNode();
        }
    }
    // Old keywords "a,b" with the marker "2005import" become "2005import,a,b"; empty ones become
    // "2005import" without a comma.
    const QString old = keywords->Text();
    keywords->SetText(old.isEmpty() ? Marker : Marker + QLatin1Char(',') + old);
}

TImportThread::TImportThread(const TBatchDefinitions& Definitions, QObject* parent)
    : TBatchThread(parent), FDefinitions(Definitions)
{
}

namespace {

// The line under a failed file that says why, indented as the notes of an imported one.
QString ReasonLine(const QString& error) { return QStringLiteral("    ") + error; }

} // namespace

// Waiting has to happen here: by the time the base destructor runs, this class's lists are already
// destroyed.
TImportThread::~TImportThread()
{
    // The steps the worker may still hand over use this object's lists.
    StopAndWait();
}

int TImportThread::ScanImportFolder(const QString& Folder)
{
    // The scan below only appends, so lists left filled would name files twice; the counters index
    // these lists and go back to 0 with them.
    FilenamesKio.clear();
    FilenamesKxd.clear();
    FilenamesImported.clear();
    FilenamesImportError.clear();
    ImportErrors.clear();
    Skipped.clear();
    CntKio = CntKxd = 0;
    ::ScanImportFolder(Folder, FilenamesKio, FilenamesKxd, &Skipped);
    return int(FilenamesKio.size() + FilenamesKxd.size());
}

void TImportThread::run()
{
    CntKio = CntKxd = 0;
    // Every 2005-generation document comes first: a ".kio" of the same name is
    // then found converted and left alone.
    while (CntKxd < FilenamesKxd.size() && RunStep([this] { ImportKalvo2005File(); }))
        ++CntKxd;
    // A counter moves on only after its step has returned true, so during a step it still points
    // at the file being converted.
    while (CntKio < FilenamesKio.size() && RunStep([this] { ImportKalvo2000File(); }))
        ++CntKio;
}

EImportOutcome TImportThread::ImportKalvo2005File()
{
    // value() gives an empty name for an index past the end, which ImportFile answers with
    // IOSkipped.
    return ImportFile(FilenamesKxd.value(CntKxd), false);
}

EImportOutcome TImportThread::ImportKalvo2000File()
{
    return ImportFile(FilenamesKio.value(CntKio), true);
}

EImportOutcome TImportThread::ImportFile(const QString& file, bool kio)
{
    // Reports the files dealt with before this one: with 3 ".kxd" done and 2 ".kio" done it sends
    // 5.
    emit Progress(CntKio + CntKxd);
    Filename = file;
    const QString target = ChangeFileExt(Filename, kTargetExt);
    // Tested again although the scan did so, since this run may have made the target meanwhile:
    // "a.kxd" converted first leaves "a.k4xd", and "a.kio" then ends here.
    if (Filename.isEmpty() || QFileInfo::exists(target))
        return IOSkipped;
    QString error;
    // Cleared for each file, as only the 2005 conversion sets notes; otherwise a ".kio" file would
    // show those of an earlier one.
    FileNotes.clear();
    try {
        // A dangling link under the target's name would put the patient wherever it points.
        RefuseLinkName(target);
        if (kio)
            ConvertKalvo2000File(Filename, target);
        else
            ConvertKalvo2005File(Filename, target);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    if (error.isEmpty()) {
        FilenamesImported << Filename;
        emit Listed(LogText(Filename + QStringLiteral(" (imported)")));
        for (const QString& note : FileNotes)
            emit Listed(LogText(QStringLiteral("    ") + note));
        return IOImported;
    }
    // The name and its reason are appended together, because WriteLog pairs the two lists by
    // index.
    FilenamesImportError << Filename;
    ImportErrors << error;
    emit Listed(LogText(Filename + QStringLiteral(" (import error)")));
    emit Listed(LogText(ReasonLine(error)));
    return IOImportError;
}

void TImportThread::ConvertKalvo2005File(const QString& Filename, const QString& Target)
{
    TBatchPatient p;
    p.Load(Filename);
    const QStringList notes = p.UpgradeAndRecompute(FDefinitions);
    AddImportMarker(p.Patient, QStringLiteral("2005import"), FDefinitions.PatientSchema);
    SaveImportedPatient(p.Patient, Target);
    // Handed over only after the save, so a file whose write throws leaves no notes.
    FileNotes = notes;
}

void TImportThread::ConvertKalvo2000File(const QString& Filename, const QString& Target)
{
    // The schema is required here, as the new document is created from it; the 2005 conversion
    // passes it on as a pointer that may be null.
    if (!FDefinitions.PatientSchema)
        throw EKalvoError(QStringLiteral("No patient schema to import \"%1\" with").arg(Filename));
    const TXMLKSchemaDoc& schema = *FDefinitions.PatientSchema;
    TBatchPatient p;
    p.Create(schema);
    TKalvoImporter().ImportKalvo2000(Filename, p.Patient, FDefinitions.Environment, schema);
    IXMLNodePtr props = p.Patient->ChildNode(QStringLiteral("Properties"));
    if (!props)
        props = schema.InsertNode(p.Patient, QStringLiteral("Properties"));
    // Not upgraded here: opening the document later upgrades it from this version.
    props->SetChildText(QStringLiteral("Version"), kKalvo2000ImportVersion, true);
    // The recomputation works on the document as it reads back from its text.
    TBatchPatient written;
    written.LoadXML(p.Doc->SaveToXML(), Filename);
    written.Recompute(FDefinitions);
    // The marker goes into the document read back, since that one is saved and p is dropped.
    AddImportMarker(written.Patient, QStringLiteral("2000import"), FDefinitions.PatientSchema);
    SaveImportedPatient(written.Patient, Target);
}

void TImportThread::SaveImportedPatient(const IXMLPatientPtr& Patient, const QString& file)
{
    // A null patient and one without an owning document both end in the exception, which
    // ImportFile lists as an import error.
    TXMLDocument* doc = Patient ? Patient->OwnerDocument() : nullptr;
    if (!doc)
        throw EKalvoError(QStringLiteral("No patient to save to \"%1\"").arg(file));
    doc->SaveToFile(file);
}

// Writes the imported files first, then the failed ones with their reasons, then what the scan
// passed over. A file skipped because its target existed is in none of these lists and gets no
// line.
void TImportThread::WriteLog(const QString& Folder, const QDateTime& When) const
{
    QStringList lines;
    for (const QString& f : FilenamesImported)
        lines << f + QStringLiteral(" (imported)");
    for (qsizetype i = 0; i < FilenamesImportError.size(); ++i) {
        lines << FilenamesImportError[i] + QStringLiteral(" (import error)");
        if (i < ImportErrors.size())
            lines << ReasonLine(ImportErrors[i]);
    }
    for (const TSkippedEntry& e : Skipped)
        lines << SkippedLine(e);
    WriteBatchLog(QDir(Folder).filePath(QLatin1String(kImportLogName)),
                  BatchLogHeader(QStringLiteral("Kalvo5Import"), When), lines);
}
