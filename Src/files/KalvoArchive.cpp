#include "KalvoArchive.h"

#include "Environment.h"
#include "InputLimits.h"
#include "Date.h"
#include "MathLib.h"
#include "Picture.h"
#include "PrettyPrint.h"
#include "Prompter.h"
#include "StringLib.h"

#include <QDateTime>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringConverter>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace {

// The picture kinds in the order a landmark set is visited, and the sets visited.
const char* const kPictureNames[] = {"Xray", "Photo", "Model"};
const char* const kVisitedSets[] = {"Lateral", "Frontal", "LowerArch", "UpperArch"};

constexpr qint64 kBlock = 512;
constexpr int kUstarName = 100;
constexpr int kUstarPrefix = 155;

QString Prefix(const QString& pictureName) { return QLatin1Char('$') + pictureName + QStringLiteral("$/"); }

// The folder setting as stored; a relative one is taken beside the settings file,
// as everything else that opens files there does, never in the working folder.
QString Setting(const IXMLEnvironmentPtr& env, const QString& key)
{
    const QString stored = env ? env->GetPropertyText(key) : QString();
    if (stored.trimmed().isEmpty() || QDir::isAbsolutePath(NativePath(stored)))
        return stored;
    return DataFolder(env, key);
}

// The setting's folder; throws EArchiveError when it names none.
QString Folder(const IXMLEnvironmentPtr& env, const QString& key)
{
    const QString folder = Setting(env, key);
    if (folder.trimmed().isEmpty())
        throw EArchiveError(QStringLiteral("The setting %1 names no folder").arg(key));
    return folder;
}

bool EndsWithSeparator(const QString& path)
{
    return path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/'));
}

// The rest of stored path f below the stored folder d, compared with either
// separator; empty when f is not under d. f must be at least 3 characters
// longer than d as stored, and d is taken with a separator at its end so that
// a folder never contains its longer-named siblings.
QString RestBelow(const QString& f, const QString& d)
{
    if (d.isEmpty() || f.size() < d.size() + 3)
        return {};
    const QString folder = NativePath(EndsWithSeparator(d) ? d : d + QLatin1Char('\\'));
    if (!NativePath(f).startsWith(folder))
        return {};
    return f.mid(folder.size());
}

// The file name part of a stored path.
QString FileNamePart(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

// The components of a relative name, split at either separator; throws
// EArchiveError naming the entry when one is not plain (empty, ".", "..", a
// control character, a drive).
QStringList PlainComponents(const QString& rest, const QString& entry)
{
    QString slashes = rest;
    const QStringList parts = slashes.replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    for (const QString& c : parts) {
        const bool drive = c.size() >= 2 && c[1] == QLatin1Char(':') && c[0].isLetter();
        if (!IsPlainPathComponent(c) || drive)
            throw EArchiveError(
                QStringLiteral("The archive entry \"%1\" is refused: its name is not a plain relative path").arg(entry));
    }
    return parts;
}

// A name written on another system may carry its extension in capitals ("Demo.K4XD").
bool IsDocumentName(const QString& path)
{
    return path.endsWith(QLatin1String(".kxd"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".k4xd"), Qt::CaseInsensitive);
}

// Whether Windows-1252 holds the text exactly.
bool IsAnsi(const QString& text) { return FromAnsi(ToAnsi(text)) == text; }

// Refuses an entry name that Windows-1252 cannot hold or that a ustar header
// cannot take whole (100 characters of name, or a prefix of up to 155 and a
// name of up to 100 split at a "/").
void CheckUstarName(const QString& name)
{
    if (!IsAnsi(name))
        throw EArchiveError(
            QStringLiteral("The name \"%1\" cannot be stored in an archive: it holds characters outside Windows-1252")
                .arg(name));
    // Names are read back as UTF-8 when their bytes are UTF-8.
    if (FirstUtf8Sequence(ToAnsi(name)) >= 0)
        throw EArchiveError(QStringLiteral("The name \"%1\" cannot be stored in an archive: in Windows-1252 its "
                                           "letters would read back as other letters (rename the file)")
                                .arg(name));
    if (name.size() <= kUstarName)
        return;
    for (qsizetype i = name.indexOf(QLatin1Char('/')); i >= 0; i = name.indexOf(QLatin1Char('/'), i + 1))
        if (i <= kUstarPrefix && name.size() - i - 1 <= kUstarName && name.size() - i - 1 > 0)
            return;
    throw EArchiveError(QStringLiteral("The name \"%1\" is too long for an archive entry").arg(name));
}

// The file a stored picture name was loaded from, found as loading finds it:
// the name itself, a relative name beside the patient document, else through
// the data folder's search by the name's tails. Empty when found nowhere.
QString PictureSource(const QString& f, const QString& folder, const QString& patientFilename)
{
    const QString path = NativePath(f);
    if (QFileInfo(path).isFile())
        return path;
    if (!f.isEmpty() && QDir::isRelativePath(path) && !patientFilename.isEmpty()) {
        const QString beside = QFileInfo(NativePath(patientFilename)).absoluteDir().filePath(path);
        if (QFileInfo(beside).isFile())
            return beside;
    }
    return FindImageFile(f, folder);
}

// One archived picture: its element and the name it had before packing.
struct TPackedPicture {
    IXMLPicturePtr picture;
    QString previous;
};

// Every picture of the patient in visiting order; with loadedOnly, only those with an image.
template <class F>
void VisitPictures(const IXMLPatientPtr& patient, bool loadedOnly, F&& visit)
{
    const IXMLStagesPtr stages = patient ? patient->Stages() : nullptr;
    if (!stages)
        return;
    for (const IXMLStagePtr& stage : stages->ChildrenAs<IXMLStage>())
        for (const char* set : kVisitedSets)
            if (const IXMLPointDataPtr data = stage->GetAnalysis(QLatin1String(set)))
                for (const char* name : kPictureNames)
                    if (const IXMLPicturePtr pic = data->GetPicture(QLatin1String(name)))
                        if (!loadedOnly || pic->HasImage())
                            visit(stage, QLatin1String(name), pic);
}

// A libarchive handle that frees itself.
struct TArchiveWrite {
    archive* a = archive_write_new();
    ~TArchiveWrite() { archive_write_free(a); }
};
struct TArchiveRead {
    archive* a = archive_read_new();
    ~TArchiveRead() { archive_read_free(a); }
};
struct TEntry {
    archive_entry* e = archive_entry_new();
    ~TEntry() { archive_entry_free(e); }
};

QString ArchiveError(archive* a)
{
    if (const char* s = archive_error_string(a))
        return QString::fromLocal8Bit(s);
    const int error = archive_errno(a);
    return error ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("unknown error");
}

// A failed write tells libarchive the device's cause, which its own messages then carry.
la_ssize_t WriteToDevice(archive* a, void* device, const void* buffer, size_t length)
{
    auto* d = static_cast<QIODevice*>(device);
    errno = 0;
    const qint64 n = d->write(static_cast<const char*>(buffer), qint64(length));
    if (n == qint64(length))
        return la_ssize_t(n);
    const int error = errno ? errno : EIO;
    archive_set_error(a, error, "%s", d->errorString().toLocal8Bit().constData());
    return -1;
}

struct TReadSource {
    QFile file;
    char buffer[64 * 1024];
};

la_ssize_t ReadFromFile(archive*, void* source, const void** buffer)
{
    auto* s = static_cast<TReadSource*>(source);
    *buffer = s->buffer;
    return la_ssize_t(s->file.read(s->buffer, sizeof(s->buffer)));
}

// Skips by seeking, never past the file's end: what is missing there is left
// for reading, which then finds the entry cut off.
la_int64_t SkipInFile(archive*, void* source, la_int64_t request)
{
    auto* s = static_cast<TReadSource*>(source);
    const qint64 n = std::clamp<qint64>(s->file.size() - s->file.pos(), 0, request);
    return s->file.seek(s->file.pos() + n) ? la_int64_t(n) : 0;
}

// Appends one regular file entry with its data from the stream.
void AddEntry(archive* a, const QString& name, qint64 size, qint64 mtime, QIODevice& data)
{
    TEntry entry;
    const QByteArray bytes = ToAnsi(name);
    archive_entry_copy_pathname(entry.e, bytes.constData());
    archive_entry_set_filetype(entry.e, AE_IFREG);
    archive_entry_set_perm(entry.e, 0777);
    archive_entry_set_uid(entry.e, 0);
    archive_entry_set_gid(entry.e, 0);
    archive_entry_set_size(entry.e, size);
    archive_entry_set_mtime(entry.e, mtime, 0);
    if (archive_write_header(a, entry.e) != ARCHIVE_OK)
        throw EArchiveError(QStringLiteral("Cannot add \"%1\" to the archive: %2").arg(name, ArchiveError(a)));
    char buffer[64 * 1024];
    qint64 left = size;
    while (left > 0) {
        const qint64 n = data.read(buffer, std::min<qint64>(left, sizeof(buffer)));
        if (n <= 0)
            throw EFileError(QStringLiteral("Cannot read the data of \"%1\": %2").arg(name, data.errorString()));
        if (archive_write_data(a, buffer, size_t(n)) != n)
            throw EArchiveError(QStringLiteral("Cannot add \"%1\" to the archive: %2").arg(name, ArchiveError(a)));
        left -= n;
    }
}

} // namespace

QByteArray ToAnsiWithReferences(const QString& text, bool asciiOnly)
{
    QByteArray out;
    out.reserve(text.size());
    qsizetype leadAt = -1;  // where a byte that may begin a UTF-8 sequence was written last
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x80) {
            out += char(c.unicode());
            continue;
        }
        char32_t code = c.unicode();
        QString one(c);
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text[i + 1]);
            one += text[++i];
        }
        const QByteArray b = asciiOnly ? QByteArray() : ToAnsi(one);
        if (b.isEmpty() || FromAnsi(b) != one) {
            out += "&#" + QByteArray::number(quint32(code)) + ';';
            continue;
        }
        // A byte that would follow a lead byte written just before as a UTF-8
        // sequence: the lead goes as a reference, so that no reader takes these
        // bytes for UTF-8 (an accented capital before a no-break space, a dash).
        const auto byte = static_cast<unsigned char>(b[0]);
        if (byte <= 0xBF && leadAt >= 0 && leadAt == out.size() - 1) {
            const QString lead = FromAnsi(out.right(1));
            out.chop(1);
            out += "&#" + QByteArray::number(lead[0].unicode()) + ';';
        }
        leadAt = byte >= 0xC2 && byte <= 0xF4 ? out.size() : -1;
        out += b;
    }
    return out;
}

void TKalvoArchive::PrettyPrintNode(QIODevice& FS, const IXMLNodePtr& Node, const QString& Indent)
{
    PrettyPrintNodeAnsi(FS, Node, Indent, false);
}

void PrettyPrintNodeAnsi(QIODevice& FS, const IXMLNodePtr& Node, const QString& Indent, bool asciiOnly)
{
    if (!Node || !Node->IsBound())
        return;
    // The program's one writer gives the layout and the escapes; only the
    // encoding differs, and a character reference is valid in text and values alike.
    QByteArray utf8;
    ::PrettyPrintNode(utf8, Node->Node(), Indent.toUtf8());
    const QByteArray bytes = ToAnsiWithReferences(QString::fromUtf8(utf8), asciiOnly);
    if (FS.write(bytes) != bytes.size())
        throw EFileError(QStringLiteral("Cannot write the document: %1").arg(FS.errorString()));
}

namespace {

// A document entry's text by the program's reading rule for its kind of
// document; a declaration keeps its place but names the encoding the text is
// resaved in. Throws EXMLParseError naming sourceName when the rule refuses the bytes.
QString DocumentText(const QByteArray& bytes, const QString& L, const QString& sourceName)
{
    QString text = OutsideText(bytes, sourceName, TextFormatOf(L));
    static const QRegularExpression declared(QStringLiteral("^(<\\?xml\\s[^>]*?\\sencoding\\s*=\\s*)([\"'])[^\"']*\\2"));
    const QRegularExpressionMatch m = declared.match(QStringView(text).left(1024));
    if (m.hasMatch())
        text.replace(0, m.capturedLength(), m.captured(1) + m.captured(2) + QStringLiteral("UTF-8") + m.captured(2));
    return text;
}

// Hands the text on unit by unit as it is resaved, in one pass: a line end of any
// form ("\r\n", "\n\r", "\r", "\n", the first that fits) becomes CR LF, and a
// last line without one gets one. Plain code units, as a document may hold tens
// of millions of them.
template <typename TSink>
void ResaveLines(const QString& text, TSink&& put)
{
    const char16_t* from = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* const end = from + text.size();
    char16_t last = 0;
    while (from < end) {
        const char16_t c = *from++;
        if (c != u'\r' && c != u'\n') {
            put(last = c);
            continue;
        }
        put(u'\r');
        put(last = u'\n');
        if (from < end && *from == (c == u'\r' ? u'\n' : u'\r'))
            ++from;
    }
    if (!text.isEmpty() && last != u'\n') {
        put(u'\r');
        put(u'\n');
    }
}

constexpr qint64 kUtf8Mark = 3;

// The bytes the resaved document takes, its byte-order mark included.
qint64 ResavedSize(const QString& text)
{
    qint64 bytes = kUtf8Mark;
    // A surrogate pair makes four bytes of UTF-8, two for each half.
    ResaveLines(text, [&](char16_t c) { bytes += c < 0x80 ? 1 : c < 0x800 || QChar::isSurrogate(c) ? 2 : 3; });
    return bytes;
}

} // namespace

QByteArray TKalvoArchive::ResaveDocumentAsUTF8(const QString& L, const QByteArray& bytes, const QString& sourceName)
{
    if (!IsDocumentName(L))
        return bytes;
    const QString text = DocumentText(bytes, L, sourceName.isEmpty() ? L : sourceName);
    QString lines(2 * text.size() + 2, Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(lines.data());
    ResaveLines(text, [&](char16_t c) { *to++ = c; });
    lines.truncate(to - reinterpret_cast<const char16_t*>(lines.utf16()));
    return QByteArray("\xEF\xBB\xBF") + lines.toUtf8();
}

qint64 TKalvoArchive::ResavedDocumentSize(const QString& L, const QByteArray& bytes, const QString& sourceName)
{
    return ResavedSize(DocumentText(bytes, L, sourceName.isEmpty() ? L : sourceName));
}

void TKalvoArchive::CreateArchive(const IXMLPatientPtr& Patient, const QString& PatientFilename)
{
    if (FFileName.isEmpty())
        return;
    if (!Patient || !Patient->IsBound())
        throw EXMLError(QStringLiteral("No patient to archive"));

    std::vector<TPackedPicture> packed;
    // Whatever happens, the open patient keeps the names it had.
    struct TRestore {
        std::vector<TPackedPicture>& list;
        ~TRestore()
        {
            for (const TPackedPicture& p : list)
                if (p.picture->IsBound())
                    p.picture->SetFilename(p.previous);
        }
    } restore{packed};

    // The entry of each picture, one entry per file, names made unique.
    struct TPictureEntry {
        QString name;
        QString source;
    };
    std::vector<TPictureEntry> entries;
    // Archive name -> the canonical source file and the name the document gives it.
    std::map<QString, std::pair<QString, QString>> packedAs;
    VisitPictures(Patient, true, [&](const IXMLStagePtr& stage, const QString& kind, const IXMLPicturePtr& pic) {
        const QString f = pic->GetFilename();
        const QString folder = Setting(Environment, QStringLiteral("Data.") + kind + QStringLiteral("Path"));
        const QString path = PictureSource(f, folder, PatientFilename);
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isFile())
            throw EFileError(QStringLiteral("Cannot open the picture \"%1\"").arg(f));
        const QString canonical = info.canonicalFilePath();
        QString rest = RestBelow(f, folder);
        if (rest.isEmpty()) {
            if (!IsPlainPathComponent(PatientFolderName))
                throw EArchiveError(
                    QStringLiteral("The patient folder name \"%1\" is not one plain folder name").arg(PatientFolderName));
            // Each stage's picture goes under its own stage, also when stages share one file.
            rest = PatientFolderName + QStringLiteral("/Stage") + stage->No() + QLatin1Char('/') + FileNamePart(f);
        }
        PlainComponents(rest, Prefix(kind) + rest);
        QString documentName = Prefix(kind) + rest;
        QString name = QString(documentName).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const auto sameFile = [&](const QString& n) {
            const auto known = packedAs.find(n);
            return known != packedAs.end() && known->second.first == canonical;
        };
        // Another file under the same name gets a number before its extension.
        if (packedAs.count(name) && !sameFile(name)) {
            const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
            qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            if (dot <= slash + 1)
                dot = name.size();
            for (int n = 2;; ++n) {
                const QString candidate = name.left(dot) + QStringLiteral("-%1").arg(n) + name.mid(dot);
                if (!packedAs.count(candidate) || sameFile(candidate)) {
                    const qsizetype docDot = documentName.size() - (name.size() - dot);
                    documentName = documentName.left(docDot) + QStringLiteral("-%1").arg(n) + documentName.mid(docDot);
                    name = candidate;
                    break;
                }
            }
        }
        if (sameFile(name)) {
            // The same file under the same name is packed once.
            documentName = packedAs[name].second;
        } else {
            CheckUstarName(name);
            packedAs[name] = {canonical, documentName};
            entries.push_back({name, path});
        }
        packed.push_back({pic, f});
        pic->SetFilename(documentName);
    });

    QString documentEntry = RestBelow(PatientFilename, Setting(Environment, QStringLiteral("Data.AnalyPath")));
    if (documentEntry.isEmpty())
        documentEntry = FileNamePart(PatientFilename);
    PlainComponents(documentEntry, documentEntry);
    CheckUstarName(documentEntry);

    QByteArray document;
    {
        QBuffer buffer(&document);
        buffer.open(QIODevice::WriteOnly);
        PrettyPrintNode(buffer, Patient);
    }

    SaveFileAtomically(FFileName, [&](QIODevice& out) {
        TArchiveWrite w;
        archive_write_set_format_ustar(w.a);
        archive_write_set_bytes_in_last_block(w.a, 1);
        if (archive_write_open(w.a, &out, nullptr, WriteToDevice, nullptr) != ARCHIVE_OK)
            throw EArchiveError(QStringLiteral("Cannot write the archive \"%1\": %2").arg(FFileName, ArchiveError(w.a)));
        for (const TPictureEntry& e : entries) {
            QFile picture(e.source);
            if (!picture.open(QIODevice::ReadOnly))
                throw EFileError(QStringLiteral("Cannot open the picture \"%1\": %2").arg(e.source, picture.errorString()));
            const QFileInfo info(picture);
            AddEntry(w.a, e.name, info.size(), info.lastModified().toSecsSinceEpoch(), picture);
        }
        QBuffer data(&document);
        data.open(QIODevice::ReadOnly);
        // The document is dated the day it was archived, without a time of day.
        const qint64 today = QDateTime(DateToday(), QTime(0, 0)).toSecsSinceEpoch();
        // Its name stays as formed, back-slashes included, as older readers expect.
        AddEntry(w.a, documentEntry, document.size(), today, data);
        if (archive_write_close(w.a) != ARCHIVE_OK)
            throw EArchiveError(QStringLiteral("Cannot write the archive \"%1\": %2").arg(FFileName, ArchiveError(w.a)));
    });
}

namespace {

// One entry of an archive being unpacked, as its header was checked.
struct TPlannedEntry {
    QString name;       // as stored in the archive
    QString folder;     // the data folder it maps to, native, ending with "/"
    QStringList parts;  // the plain components below that folder
    QString local;      // the native target path
    qint64 size = 0;
    qint64 mtime = 0;
    bool directory = false;
};

[[noreturn]] void Refuse(const QString& entry, const QString& why)
{
    throw EArchiveError(QStringLiteral("The archive entry \"%1\" is refused: %2").arg(entry, why));
}

[[noreturn]] void RefuseArchive(const QString& fileName, const QString& why)
{
    throw EArchiveError(QStringLiteral("The archive \"%1\" is refused: %2").arg(fileName, why));
}

// The archive file itself: the entries' bytes and their headers (a name of a
// few blocks at most each).
constexpr qint64 kMaxArchiveFile = InputLimits::MaxArchiveTotalSize + InputLimits::MaxArchiveEntries * 8 * kBlock;

// Refuses a target one of whose folders below the data folder is a link or no
// folder; the target itself may be a link, which unpacking replaces.
void CheckNoLinks(const TPlannedEntry& e)
{
    QString path = e.folder;
    for (qsizetype i = 0; i + 1 < e.parts.size(); ++i) {
        path += e.parts[i];
        const QFileInfo info(path);
        if (info.isSymLink())
            Refuse(e.name, QStringLiteral("the folder \"%1\" is a link").arg(path));
        if (info.exists() && !info.isDir())
            Refuse(e.name, QStringLiteral("\"%1\" is not a folder").arg(path));
        path += QLatin1Char('/');
    }
}

class TArchiveReader {
public:
    explicit TArchiveReader(const QString& fileName) : FFileName(fileName)
    {
        OpenBoundedFile(FSource.file, NativePath(fileName), kMaxArchiveFile);
        archive_read_support_format_tar(FRead.a);
        archive_read_set_skip_callback(FRead.a, SkipInFile);
        if (archive_read_open(FRead.a, &FSource, nullptr, ReadFromFile, nullptr) != ARCHIVE_OK)
            Damaged();
    }
    // The next entry's header; null after the last.
    archive_entry* Next()
    {
        archive_entry* entry = nullptr;
        const int rc = archive_read_next_header(FRead.a, &entry);
        if (rc == ARCHIVE_EOF)
            return nullptr;
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
            Damaged();
        return entry;
    }
    void Skip()
    {
        if (archive_read_data_skip(FRead.a) != ARCHIVE_OK)
            Damaged();
    }
    // Up to size bytes of the entry's data; 0 at its end.
    qint64 Read(char* buffer, qint64 size)
    {
        const la_ssize_t n = archive_read_data(FRead.a, buffer, size_t(size));
        if (n < 0)
            Damaged();
        return qint64(n);
    }
    // The entry's name as stored, read by the program's rule for names of this
    // kind of archive; a pax name is UTF-8 whatever the archive.
    QString EntryName(archive_entry* entry)
    {
        const char* raw = archive_entry_pathname(entry);
        if (!raw)
            return {};
        const bool pax = archive_format(FRead.a) == ARCHIVE_FORMAT_TAR_PAX_INTERCHANGE;
        const TTextFormat format = !pax && TextFormatOf(FFileName) == TTextFormat::TextOlder ? TTextFormat::TextOlder
                                                                                              : TTextFormat::Text;
        try {
            return OutsideText(QByteArray(raw), QStringLiteral("an entry name"), format);
        } catch (const EXMLParseError&) {
            RefuseArchive(FFileName, QStringLiteral("an entry name mixes UTF-8 with bytes that are not UTF-8 (\"%1\")")
                                         .arg(EscapedControlCharacters(FromAnsi(QByteArray(raw)))));
        }
    }
    const QString& FileName() const { return FFileName; }
    [[noreturn]] void Damaged()
    {
        throw EArchiveError(QStringLiteral("The archive \"%1\" is damaged or truncated: %2").arg(FFileName, ArchiveError(FRead.a)));
    }

private:
    QString FFileName;
    TReadSource FSource;
    TArchiveRead FRead;
};

// A tar file is whole blocks ending with an end-of-archive block of zeros; a
// file cut at an entry boundary would otherwise read as a shorter archive.
void CheckArchiveEnd(const QString& fileName)
{
    QFile f;
    OpenBoundedFile(f, NativePath(fileName), kMaxArchiveFile);
    // A compressed tar would only read as one that lacks its end.
    const QByteArray head = f.peek(6);
    const std::pair<QByteArray, const char*> compressed[] = {
        {QByteArray("\x1f\x8b", 2), "gzip"}, {QByteArray("BZh"), "bzip2"},
        {QByteArray("\xfd" "7zXZ\0", 6), "xz"}, {QByteArray("\x28\xb5\x2f\xfd", 4), "zstd"}};
    for (const auto& [magic, kind] : compressed)
        if (head.startsWith(magic))
            RefuseArchive(fileName, QStringLiteral("it is compressed (%1); only an uncompressed tar archive is read")
                                        .arg(QLatin1String(kind)));
    const qint64 size = f.size();
    bool whole = size >= kBlock && size % kBlock == 0 && f.seek(size - kBlock);
    if (whole) {
        const QByteArray last = f.read(kBlock);
        whole = last.size() == kBlock && last.count('\0') == kBlock;
    }
    if (!whole)
        throw EArchiveError(QStringLiteral("The archive \"%1\" is damaged or truncated: it lacks its end").arg(fileName));
}

QFileDevice::Permissions PermissionsOf(mode_t mode)
{
    QFileDevice::Permissions p;
    const std::pair<mode_t, QFileDevice::Permission> bits[] = {
        {S_IRUSR, QFileDevice::ReadOwner}, {S_IWUSR, QFileDevice::WriteOwner}, {S_IRGRP, QFileDevice::ReadGroup},
        {S_IWGRP, QFileDevice::WriteGroup}, {S_IROTH, QFileDevice::ReadOther}, {S_IWOTH, QFileDevice::WriteOther}};
    for (const auto& [bit, perm] : bits)
        if (mode & bit)
            p |= perm;
    // Qt reports the owner's rights also as the user's.
    if (mode & S_IRUSR)
        p |= QFileDevice::ReadUser;
    if (mode & S_IWUSR)
        p |= QFileDevice::WriteUser;
    return p;
}

// Kilobytes rounded to one decimal, halves to even.
QString KiloBytes(qint64 bytes) { return FloatToStrDot(double(RoundEven(double(bytes) * 10 / 1024)) / 10); }

QString OverwriteQuestion(const TPlannedEntry& e)
{
    const QFileInfo existing(e.local);
    const QLocale locale;
    return QStringList{QStringLiteral("The folder already contains this file"),
                       QString(),
                       QStringLiteral("Would you like to replace the existing file:"),
                       QStringLiteral("  ") + e.local,
                       QStringLiteral("  ") + KiloBytes(existing.size()) + QStringLiteral("kB  ") +
                           locale.toString(existing.lastModified().date(), QLocale::ShortFormat),
                       QString(),
                       QStringLiteral("whith this one:"),
                       QStringLiteral("  ") + e.name,
                       QStringLiteral("  ") + KiloBytes(e.size) + QStringLiteral("kB  ") +
                           locale.toString(QDateTime::fromSecsSinceEpoch(e.mtime).date(), QLocale::ShortFormat)}
        .join(QLatin1Char('\n'));
}

// How a refusal names the document of an archive: the archive and the entry.
QString DocumentSourceName(const QString& fileName, const TPlannedEntry& e)
{
    return QStringLiteral("%1, entry \"%2\"").arg(fileName, e.name);
}

// A patient document entry's data, refused when its header states more than a
// patient document may hold or its line ends resave it to more: the reader of
// the unpacked file would refuse it after it filled the disk.
QByteArray ReadDocumentEntry(TArchiveReader& reader, const TPlannedEntry& e)
{
    const QString tooLarge = QStringLiteral("a patient document larger than %1").arg(SizeText(InputLimits::MaxDocumentSize));
    if (e.size > InputLimits::MaxDocumentSize)
        Refuse(e.name, tooLarge);
    QByteArray data;
    data.reserve(e.size);
    char buffer[64 * 1024];
    for (qint64 n; (n = reader.Read(buffer, sizeof(buffer))) > 0;) {
        if (data.size() + n > e.size)
            reader.Damaged();
        data.append(buffer, n);
    }
    qint64 resaved = 0;
    try {
        resaved = TKalvoArchive::ResavedDocumentSize(e.local, data, DocumentSourceName(reader.FileName(), e));
    } catch (const EXMLParseError& error) {
        // Refused while the headers are checked, so nothing of the archive is written.
        throw EArchiveError(QStringLiteral("The archive's patient document is refused: %1").arg(error.Message()));
    }
    if (resaved > InputLimits::MaxDocumentSize)
        Refuse(e.name, tooLarge + QStringLiteral(" once its line ends are written as CR LF"));
    return data;
}

// Writes the entry's data to a temporary file beside the target and renames it
// over the target, so a link there is replaced and never written through.
void Unpack(TArchiveReader& reader, const TPlannedEntry& e)
{
    CheckNoLinks(e);
    const QString dir = QFileInfo(e.local).path();
    if (!QDir().mkpath(dir))
        throw EFileError(QStringLiteral("Cannot create the folder \"%1\"").arg(dir));
    const QString base = QFileInfo(e.folder).canonicalFilePath();
    const QString real = QFileInfo(dir).canonicalFilePath();
    if (base.isEmpty() || (real != base && !real.startsWith(base + QLatin1Char('/'))))
        Refuse(e.name, QStringLiteral("its folder lies outside \"%1\"").arg(e.folder));
    QTemporaryFile tmp(dir + QStringLiteral("/.kalvo-unpack-XXXXXX"));
    if (!tmp.open())
        throw EFileError(QStringLiteral("Cannot write in \"%1\": %2").arg(dir, tmp.errorString()));
    char buffer[64 * 1024];
    if (IsDocumentName(e.local)) {
        const QByteArray data = ReadDocumentEntry(reader, e);
        const QByteArray utf8 = TKalvoArchive::ResaveDocumentAsUTF8(e.local, data, DocumentSourceName(reader.FileName(), e));
        if (tmp.write(utf8) != utf8.size())
            throw EFileError(QStringLiteral("Cannot write \"%1\": %2").arg(e.local, tmp.errorString()));
    } else {
        for (qint64 n; (n = reader.Read(buffer, sizeof(buffer))) > 0;)
            if (tmp.write(buffer, n) != n)
                throw EFileError(QStringLiteral("Cannot write \"%1\": %2").arg(e.local, tmp.errorString()));
    }
    if (!tmp.flush() || !tmp.setPermissions(PermissionsOf(DefaultFileMode())) ||
        !tmp.setFileTime(QDateTime::fromSecsSinceEpoch(e.mtime), QFileDevice::FileModificationTime))
        throw EFileError(QStringLiteral("Cannot write \"%1\": %2").arg(e.local, tmp.errorString()));
    tmp.close();
    if (std::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(e.local).constData()) != 0)
        throw EFileError(QStringLiteral("Cannot write \"%1\": %2").arg(e.local, QString::fromLocal8Bit(std::strerror(errno))));
    tmp.setAutoRemove(false);
}

// The data folder's native path with a "/" at its end.
QString NativeFolder(const IXMLEnvironmentPtr& env, const QString& key)
{
    QString folder = NativePath(Folder(env, key));
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// The prefix an archive name begins with and its setting; false for a name without one.
bool SplitPrefix(const QString& name, QString& key, QString& rest)
{
    for (const char* kind : kPictureNames) {
        const QString prefix = Prefix(QLatin1String(kind));
        if (name.startsWith(prefix)) {
            key = QStringLiteral("Data.") + QLatin1String(kind) + QStringLiteral("Path");
            rest = name.mid(prefix.size());
            return true;
        }
    }
    return false;
}

// The bytes of zeros the entry's sparse holes make; 0 for an entry without holes.
qint64 SparseHoles(archive_entry* entry, qint64 size)
{
    if (archive_entry_sparse_reset(entry) <= 0)
        return 0;
    qint64 data = 0;
    la_int64_t offset = 0, length = 0;
    while (archive_entry_sparse_next(entry, &offset, &length) == ARCHIVE_OK)
        data += std::max<qint64>(length, 0);
    return std::max<qint64>(size - data, 0);
}

// What the headers read so far add up to, checked against the limits as each
// header comes, so that a refused archive is refused before anything is written.
class TArchivePlan {
public:
    TArchivePlan(const QString& fileName) : FFileName(fileName) {}
    void CountEntry()
    {
        if (++FEntries > InputLimits::MaxArchiveEntries)
            RefuseArchive(FFileName,
                          QStringLiteral("it holds more than %1 entries").arg(InputLimits::MaxArchiveEntries));
    }
    // Adds a regular file's bytes (holes included) and its place in the target tree.
    void AddFile(const TPlannedEntry& e, qint64 holes)
    {
        FTotal += e.size;
        FHoles += holes;
        if (FTotal > InputLimits::MaxArchiveTotalSize)
            RefuseArchive(FFileName, QStringLiteral("its entries unpack to more than %1")
                                         .arg(SizeText(InputLimits::MaxArchiveTotalSize)));
        if (FHoles > InputLimits::MaxArchiveHoleSize)
            RefuseArchive(FFileName, QStringLiteral("its sparse entries unpack to more than %1 of zeros")
                                         .arg(SizeText(InputLimits::MaxArchiveHoleSize)));
        // A name that is a file for one entry and a folder for another would
        // fail halfway through unpacking.
        QString folder = e.folder;
        for (qsizetype i = 0; i + 1 < e.parts.size(); ++i) {
            folder += e.parts[i];
            if (FFiles.count(folder))
                Refuse(e.name, QStringLiteral("\"%1\" is a file of the archive and a folder of this entry").arg(folder));
            FFolders.insert(folder);
            folder += QLatin1Char('/');
        }
        if (FFolders.count(e.local))
            Refuse(e.name, QStringLiteral("\"%1\" is a folder of another entry of the archive").arg(e.local));
        FFiles.insert(e.local);
    }

private:
    QString FFileName;
    qint64 FEntries = 0, FTotal = 0, FHoles = 0;
    std::set<QString> FFiles, FFolders;
};

// Refuses a modification time that a file cannot carry.
void CheckTime(const TPlannedEntry& e)
{
    constexpr qint64 earliest = -(qint64(1) << 31);
    constexpr qint64 latest = 253402300799;  // the last second of the year 9999
    if (e.mtime < earliest || e.mtime > latest)
        Refuse(e.name, QStringLiteral("its modification time %1 lies outside the years a file can carry").arg(e.mtime));
}

// Refuses a target whose name parts or whole path the file system cannot take.
void CheckNameLengths(const TPlannedEntry& e)
{
    for (const QString& part : e.parts)
        if (QFile::encodeName(part).size() > NAME_MAX)
            Refuse(e.name, QStringLiteral("its name part \"%1\" is longer than %2 bytes").arg(part).arg(NAME_MAX));
    if (QFile::encodeName(e.local).size() >= PATH_MAX)
        Refuse(e.name, QStringLiteral("its target path is longer than %1 bytes").arg(PATH_MAX - 1));
}

std::vector<TPlannedEntry> ScanArchive(const QString& fileName, const IXMLEnvironmentPtr& env)
{
    CheckArchiveEnd(fileName);
    TArchiveReader reader(fileName);
    TArchivePlan plan(fileName);
    std::map<QString, QString> folders;  // setting -> native folder, looked up once
    std::vector<TPlannedEntry> planned;
    while (archive_entry* entry = reader.Next()) {
        plan.CountEntry();
        TPlannedEntry e;
        e.name = reader.EntryName(entry);
        if (e.name.isEmpty())
            reader.Damaged();
        const mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) || type == AE_IFLNK)
            Refuse(e.name, QStringLiteral("it is a link"));
        if (type == AE_IFDIR) {
            e.directory = true;
        } else {
            if (type != AE_IFREG)
                Refuse(e.name, QStringLiteral("it is not a regular file"));
            e.size = archive_entry_size(entry);
            e.mtime = archive_entry_mtime(entry);
            QString key, rest;
            if (!SplitPrefix(e.name, key, rest)) {
                key = QStringLiteral("Data.AnalyPath");
                rest = e.name;
            }
            e.parts = PlainComponents(rest, e.name);
            const auto known = folders.find(key);
            e.folder = known != folders.end() ? known->second : (folders[key] = NativeFolder(env, key));
            e.local = e.folder + e.parts.join(QLatin1Char('/'));
            if (e.size < 0 || e.size > InputLimits::MaxArchiveEntrySize)
                Refuse(e.name, QStringLiteral("it is larger than %1").arg(SizeText(InputLimits::MaxArchiveEntrySize)));
            CheckTime(e);
            CheckNameLengths(e);
            CheckNoLinks(e);
            const QFileInfo target(e.local);
            if (target.isDir() && !target.isSymLink())
                Refuse(e.name, QStringLiteral("\"%1\" is a folder, not a file to replace").arg(e.local));
            plan.AddFile(e, SparseHoles(entry, e.size));
            // The document is read here already, so that one too large refuses the
            // archive before a picture of it is written.
            if (IsDocumentName(e.local)) {
                ReadDocumentEntry(reader, e);
                planned.push_back(std::move(e));
                continue;
            }
        }
        reader.Skip();
        planned.push_back(std::move(e));
    }
    return planned;
}

} // namespace

QString TKalvoArchive::ExtractArchive()
{
    // Every header is read and checked before the first file is written.
    const std::vector<TPlannedEntry> planned = ScanArchive(FFileName, Environment);
    enum { Ask, SkipAll, ReplaceAll } state = Environment && Environment->GetMode() == MExpert ? ReplaceAll : Ask;
    QString result;
    TArchiveReader reader(FFileName);
    for (const TPlannedEntry& e : planned) {
        // The second reading must meet the headers the first one checked.
        archive_entry* entry = reader.Next();
        if (!entry || reader.EntryName(entry) != e.name || (!e.directory && archive_entry_size(entry) != e.size))
            reader.Damaged();
        if (e.directory) {
            reader.Skip();
            continue;
        }
        if (IsDocumentName(e.local))
            result = e.local;
        const QFileInfo target(e.local);
        bool unpack = true;
        if ((target.exists() || target.isSymLink()) && state != ReplaceAll) {
            unpack = false;
            if (state == Ask) {
                switch (Prompter().Ask(OverwriteQuestion(e), PBOverwrite, MessageKindCaption(MKWarning))) {
                case PBYes:
                    unpack = true;
                    break;
                case PBYesToAll:
                    unpack = true;
                    state = ReplaceAll;
                    break;
                case PBNoToAll:
                    state = SkipAll;
                    break;
                default:
                    break;
                }
            }
        }
        if (unpack)
            Unpack(reader, e);
        else
            reader.Skip();
    }
    return result;
}

void TKalvoArchive::UpdatePictureFileNames(const IXMLPatientPtr& Patient)
{
    VisitPictures(Patient, false, [&](const IXMLStagePtr&, const QString&, const IXMLPicturePtr& pic) {
        QString name = pic->GetFilename();
        QString key, rest;
        if (SplitPrefix(name, key, rest)) {
            const QString folder = Setting(Environment, key);
            bool plain = true;
            try {
                PlainComponents(rest, name);
            } catch (const EArchiveError&) {
                plain = false;
            }
            // A name unpacking would have refused is not turned into a path; the local
            // path is written with this system's separator, where unpacking put the file.
            if (plain && !folder.trimmed().isEmpty())
                pic->SetFilename(NativePath(EndsWithSeparator(folder) ? folder : folder + QLatin1Char('/')) +
                                 NativePath(rest));
        }
    });
}
