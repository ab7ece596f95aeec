#include "BatchThread.h"

#include "AnalysisRegistry.h"
#include "FileBugs.h"
#include "KalvoArchive.h"
#include "KalvoErrors.h"
#include "StringLib.h"
#include "XMLKSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>

TBatchThread::~TBatchThread()
{
    StopAndWait();
}

void TBatchThread::StopAndWait()
{
    requestInterruption();
    // The worker may be blocked in a call to this thread: serve it until it ends.
    while (!wait(QDeadlineTimer(10)))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

bool TBatchThread::RunStep(const std::function<void()>& step)
{
    if (isInterruptionRequested())
        return false;
    QMetaObject::invokeMethod(
        this,
        [&step] {
            try {
                step();
            } catch (...) {
                // A step keeps its own errors; nothing may cross back to the worker.
            }
        },
        Qt::BlockingQueuedConnection);
    if (PauseMs > 0)
        msleep(static_cast<unsigned long>(PauseMs));
    return true;
}

void ScanFolderTree(const QString& folder, const std::function<void(const QString&)>& visitFile)
{
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // Following a link to a folder could walk in circles for ever, and one to
        // a file leads outside the tree: neither is a file of the tree.
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            ScanFolderTree(entry.filePath(), visitFile);
        } else if (entry.isFile()) {
            visitFile(entry.filePath());
        }
    }
}

bool HasExtension(const QString& fileName, const QString& extension)
{
    const QString name = QFileInfo(fileName).fileName();
    return name.endsWith(extension) && name.size() >= extension.size();
}

QString ChangeFileExt(const QString& fileName, const QString& extension)
{
    const QFileInfo info(fileName);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString path = fileName.left(fileName.size() - name.size());
    return path + base + extension;
}

TBatchPatient::TBatchPatient()
{
    RegisterAnalysisClasses();
}

TBatchPatient::~TBatchPatient()
{
    Drop();
}

void TBatchPatient::Drop()
{
    if (Patient && Patient->IsBound())
        Patient->Clean();
    Patient.reset();
}

std::unique_ptr<TXMLDocument> TBatchPatient::Release()
{
    Patient.reset();
    return std::move(Doc);
}

void TBatchPatient::Load(const QString& fileName)
{
    Drop();
    auto doc = std::make_unique<TXMLDocument>();
    RegisterPatientRoot(*doc);
    doc->LoadFromFile(fileName);
    Take(std::move(doc), fileName);
}

void TBatchPatient::LoadXML(const QByteArray& xml, const QString& sourceName)
{
    Drop();
    auto doc = std::make_unique<TXMLDocument>();
    RegisterPatientRoot(*doc);
    doc->LoadFromXML(xml);
    Take(std::move(doc), sourceName);
}

void TBatchPatient::Take(std::unique_ptr<TXMLDocument> doc, const QString& sourceName)
{
    const IXMLPatientPtr root = doc->Root<IXMLPatient>();
    if (!root)
        throw EXMLParseError(sourceName, 1, QStringLiteral("the document is no patient document"));
    const IXMLNodePtr props = root->ChildNode(QStringLiteral("Properties"));
    const QString version = props ? props->ChildText(QStringLiteral("Version")) : QString();
    // A later program's document is never re-stamped and saved by this one.
    if (!version.isEmpty() && PatientVersionBefore(QLatin1String(kPatientDocumentVersion), version))
        throw EKalvoError(QStringLiteral("\"%1\" has the document version %2, later than this program's %3")
                              .arg(sourceName, version, QLatin1String(kPatientDocumentVersion)));
    Doc = std::move(doc);
    Patient = root;
}

void TBatchPatient::Create(const TXMLKSchemaDoc& Schema)
{
    Drop();
    Doc = std::make_unique<TXMLDocument>();
    RegisterPatientRoot(*Doc);
    Schema.CreateChildTree(Doc->CreateRoot(QStringLiteral("Patient")), nullptr);
    Patient = Doc->Root<IXMLPatient>();
    if (const IXMLMaindataPtr md = Patient ? Patient->Maindata() : nullptr)
        for (const char* name : {"Identifier", "BirthDate", "CPR"})
            if (!md->HasChildNode(QLatin1String(name)))
                Schema.InsertNode(md, QLatin1String(name));
}

QStringList TBatchPatient::UpgradeAndRecompute(const TBatchDefinitions& defs)
{
    QStringList notes =
        UpgradePatientDocument(Patient, defs.SimulationConstants, defs.PredefinedStructures, defs.Regimens, defs.Environment);
    Recompute(defs);
    return notes;
}

void TBatchPatient::Recompute(const TBatchDefinitions& defs)
{
    Patient->UpdateAll(defs.VariableDefinitions, defs.SimulationConstants, defs.PredefinedStructures);
}

QString BatchLogHeader(const QString& name, const QDateTime& when)
{
    const QLocale locale = QLocale::system();
    return name + QStringLiteral(" (") + locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(when.time(), QLocale::LongFormat) + QLatin1Char(')');
}

void WriteBatchLog(const QString& fileName, const QString& header, const QStringList& lines)
{
    SaveFileAtomically(fileName, [&](QIODevice& out) {
        WriteAnsiLine(out, header);
        for (const QString& line : lines)
            WriteAnsiLine(out, line);
    });
}
