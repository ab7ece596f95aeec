/*
 * Supplies the parts from which a batch job over many files is built. RunStep, called on the
 * worker, queues a step to the object's own thread and blocks until it is done, and StopAndWait
 * keeps serving that queue while it waits for the worker. ScanFolderTree walks folders by their
 * raw byte names and reports through a callback. TBatchPatient holds one document at a time and
 * must have loaded or created it before upgrading or recomputing. WriteBatchLog stores the lines a
 * job has collected.
 */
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

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

TBatchThread::~TBatchThread()
{
    StopAndWait();
}

void TBatchThread::StopAndWait()
{
    // The request comes first so that RunStep hands over nothing further; at most one step is then
    // still queued. This must run on the object's own thread, the only one that may deliver its
    // posted events.
    requestInterruption();
    // The worker may be blocked in a call to this thread: serve it until it ends.
    while (!wait(QDeadlineTimer(10)))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

bool TBatchThread::RunStep(const std::function<void()>& step)
{
    if (isInterruptionRequested())
        return false;
    // Blocking lets the lambda hold step by reference. The call would deadlock if made on the
    // object's own thread, so RunStep belongs in run().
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
    // The pause is slept on the worker, which leaves the object's thread free; StopAndWait has to
    // sit out what remains of it.
    if (PauseMs > 0)
        msleep(static_cast<unsigned long>(PauseMs));
    return true;
}

namespace {

// A name's bytes as a log shows them: the valid UTF-8 decoded, any other byte as "\xNN".
QString RawNameText(const QByteArray& bytes)
{
    QString out;
    qsizetype i = 0;
    // The bytes 61 E9 62 fail as three and as two, so "a" is taken alone; E9 then fits at no
    // length and becomes "\xE9", and "b" follows.
    while (i < bytes.size()) {
        // The longest piece from i (a character is at most 4 bytes) that decodes
        // and encodes back to itself; none: the byte alone.
        qsizetype n = std::min<qsizetype>(4, bytes.size() - i);
        for (; n >= 1; --n) {
            const QByteArray piece = bytes.mid(i, n);
            if (QFile::encodeName(QFile::decodeName(piece)) == piece)
                break;
        }
        if (n >= 1) {
            out += QFile::decodeName(bytes.mid(i, n));
            i += n;
        } else {
            // The cast to uchar matters where char is signed: E9 would otherwise widen to
            // FFFFFFE9.
            out += QStringLiteral("\\x") + QString::number(uint(uchar(bytes[i])), 16).rightJustified(2, u'0').toUpper();
            ++i;
        }
    }
    return out;
}

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void ScanRawFolder(const QByteArray& folder, const std::function<void(const QString&)>& visitFile,
                   std::vector<TSkippedEntry>* skipped, bool top)
{
    auto skip = [skipped](const QByteArray& path, const QString& why) {
        if (skipped)
            skipped->push_back({RawNameText(path), why});
    };
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        if (!top)
            skip(folder, QStringLiteral("a folder that cannot be read: ") + SystemReason(errno));
        return;
    }
    // Sorted as the decoded names compare, the order QDir gives.
    std::vector<std::pair<QString, QByteArray>> names;
    // The whole listing is read and the folder closed before any descent, so a deep tree holds
    // only one directory handle open at a time.
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names.emplace_back(QFile::decodeName(name), name);
    }
    ::closedir(dir);
    // Names that decode to the same text are ordered by their bytes, so the order stays fixed.
    std::sort(names.begin(), names.end());
    for (const auto& [text, name] : names) {
        const QByteArray path = folder + '/' + name;
        // A name that is not UTF-8 reaches no file through a QString path.
        if (QFile::encodeName(text) != name) {
            skip(path, QStringLiteral("its name is not valid UTF-8"));
            continue;
        }
        // PATH_MAX counts the terminating null: were it 4096, a path of 4095 bytes would pass and
        // one of 4096 would be skipped.
        if (path.size() >= PATH_MAX) {
            skip(path, QStringLiteral("its path is longer than %1 bytes").arg(PATH_MAX - 1));
            continue;
        }
        struct stat st {};
        // lstat describes a link itself; stat would describe its target, and the link test below
        // could never hold.
        if (::lstat(path.constData(), &st) != 0) {
            skip(path, SystemReason(errno));
            continue;
        }
        // Following a link to a folder could walk in circles for ever, and one to
        // a file leads outside the tree: neither is a file of the tree.
        if (S_ISLNK(st.st_mode))
            skip(path, QStringLiteral("a link, not followed"));
        else if (S_ISDIR(st.st_mode))
            ScanRawFolder(path, visitFile, skipped, false);
        else if (S_ISREG(st.st_mode))
            visitFile(QFile::decodeName(path));
        else
            skip(path, QStringLiteral("not a regular file"));
    }
}

} // namespace

void ScanFolderTree(const QString& folder, const std::function<void(const QString&)>& visitFile,
                    std::vector<TSkippedEntry>* skipped)
{
    QByteArray root = QFile::encodeName(folder);
    // Without this, "/a/b/" would give paths such as "/a/b//name"; the size test keeps the root
    // "/" whole.
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    if (!root.isEmpty())
        ScanRawFolder(root, visitFile, skipped, true);
}

QString SkippedLine(const TSkippedEntry& entry)
{
    return LogText(entry.Name + QStringLiteral(" (skipped: ") + entry.Why + QLatin1Char(')'));
}

QString LogText(const QString& text)
{
    return EscapedControlCharacters(text);
}

bool HasExtension(const QString& fileName, const QString& extension)
{
    const QString name = QFileInfo(fileName).fileName();
    return name.endsWith(extension) && name.size() >= extension.size();
}

// Only a dot after the name's first character starts an extension: with ".k4xd", "a.b.kxd" becomes
// "a.b.k4xd", but ".kxd" becomes ".kxd.k4xd". Dots in folder names do not count.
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
    // Patient is let go without Clean, and the destructor's Drop then finds none, so the document
    // leaves as it was.
    Patient.reset();
    return std::move(Doc);
}

void TBatchPatient::Load(const QString& fileName)
{
    Drop();
    // The new document stays local until Take accepts it, so after a failed load it is freed and
    // Patient is null.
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
    // A document without Properties or without a Version gives an empty text here and passes the
    // version check below.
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
    // Only the identity elements that the schema's tree lacks are inserted, so this loop doubles
    // none.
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
    // Lines are escaped here, so callers may pass raw text; the header is written as given.
    SaveFileAtomically(fileName, [&](QIODevice& out) {
        WriteAnsiLine(out, header);
        for (const QString& line : lines)
            WriteAnsiLine(out, LogText(line));
    });
}
