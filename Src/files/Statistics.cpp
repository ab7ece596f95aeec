#include "Statistics.h"

#include "FileBugs.h"
#include "InputLimits.h"
#include "KalvoErrors.h"
#include "MathLib.h"
#include "ParallelJobs.h"
#include "PredefinedStructures.h"
#include "SaveFile.h"
#include "SimulationConstants.h"
#include "StringLib.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>

TStatistics::TStatistics(const QString& SFilename) : Filename(SFilename) {}

TStatistics::~TStatistics()
{
    // The members' and the mean's bindings go before their documents.
    for (auto& m : Patients)
        m->Patient.reset();
    MeanPatient.reset();
}

void TStatistics::AddPatient(const QString& SFilename)
{
    Patients.push_back(std::make_unique<TStatisticsPatient>(SFilename));
}

void TStatistics::ClearErrors() { Errors.clear(); }

QString QuoteStatisticsField(const QString& text)
{
    // A line break inside a field is kept in the field only within quotes.
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString inner = text;
    inner.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

namespace {

// What a spreadsheet reads as a formula or a command: a first character "=", "+",
// "-", "@", "|", a tab or a CR, also behind leading blanks (which it skips).
bool StartsLikeAFormula(const QString& text)
{
    static const QString starts = QStringLiteral("=+-@|\t\r");
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    return i < text.size() && starts.contains(text[i]);
}

// A member path the guard marks: one a spreadsheet would take for a formula, and
// one that begins with the guard's own "'", so that reading back takes off only the mark.
bool NeedsMemberMark(const QString& path) { return path.startsWith(QLatin1Char('\'')) || StartsLikeAFormula(path); }

} // namespace

QString StatisticsTextCell(const QString& text)
{
    if (StartsLikeAFormula(text)) {
        bool number = true;
        try {
            StrToFloatDot(text);
        } catch (const EConvertError&) {
            number = false;
        }
        if (!number)
            return QuoteStatisticsField(QLatin1Char('\'') + text);
    }
    return QuoteStatisticsField(text);
}

QString StatisticsMemberCell(const QString& path)
{
    return QuoteStatisticsField(NeedsMemberMark(path) ? QLatin1Char('\'') + path : path);
}

QString StatisticsMemberPath(const QString& field)
{
    return field.startsWith(QLatin1Char('\'')) && NeedsMemberMark(field.mid(1)) ? field.mid(1) : field;
}

int StatisticsDataSetNumber(const QString& no)
{
    bool ok = false;
    const int n = no.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(no));
    return (n >= 1 && n <= 9) ? n : 0;
}

QStringList SplitStatisticsLine(const QString& line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else
                    quoted = false;
            } else
                field += c;
        } else if (c == QLatin1Char('"'))
            quoted = true;
        else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else
            field += c;
    }
    fields << field;
    return fields;
}

namespace {

// The records of a statistics file's member list, read one after another: the
// table after the list is never read, so a group of any size opens again, and
// what is read is bounded by the member list's limits whatever the file holds.
class TMemberListReader {
public:
    explicit TMemberListReader(const QString& fileName)
    {
        OpenBoundedFile(FFile, fileName, std::numeric_limits<qint64>::max());
    }
    // The next line without its line end; false at the end of the file. Throws
    // EFileError when the list grows past its bounds.
    bool Line(QByteArray& line)
    {
        if (FFile.atEnd())
            return false;
        // One buffer for every line: a line's own buffer of the largest size would
        // be asked for and given back again for each of a hundred thousand members.
        FBuffer.resize(InputLimits::MaxStatisticsRecordSize + 4);
        const qint64 got = FFile.readLine(FBuffer.data(), FBuffer.size());
        if (got < 0)
            throw EFileError(FFile.errorString());
        line = FBuffer.left(got);
        FRead += line.size();
        const bool whole = line.endsWith('\n') || FFile.atEnd();
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!whole || line.size() > InputLimits::MaxStatisticsRecordSize)
            throw EFileError(QStringLiteral("a line of its member list is longer than %1")
                                 .arg(SizeText(InputLimits::MaxStatisticsRecordSize)));
        if (FRead > InputLimits::MaxStatisticsMemberListSize)
            throw EFileError(QStringLiteral("its member list is larger than %1")
                                 .arg(SizeText(InputLimits::MaxStatisticsMemberListSize)));
        return true;
    }
    // The next record: a quoted field may hold line breaks, so a record goes on
    // until its quotes close; false at the end of the file.
    bool Record(QByteArray& record)
    {
        if (!Line(record))
            return false;
        QByteArray more;
        bool open = record.count('"') % 2 != 0;
        while (open && Line(more)) {
            open = open != (more.count('"') % 2 != 0);
            record += '\n' + more;
            if (record.size() > InputLimits::MaxStatisticsRecordSize)
                throw EFileError(QStringLiteral("a line of its member list is longer than %1")
                                     .arg(SizeText(InputLimits::MaxStatisticsRecordSize)));
        }
        return true;
    }

private:
    QFile FFile;
    QByteArray FBuffer;
    qint64 FRead = 0;
};

} // namespace

namespace {

// Refuses a file that is no statistics file, naming the line where it shows.
[[noreturn]] void RefuseDamaged(int line, const QString& why)
{
    throw EFileError(QStringLiteral("it is damaged or no statistics file: line %1 %2").arg(line).arg(why));
}

bool IsWholeNumber(const QString& text)
{
    const QString t = text.trimmed();
    return !t.isEmpty() && std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Whether a member's path is text: no control character but the line breaks a
// quoted path may hold, and no character a document cannot name.
bool IsPathText(const QString& path)
{
    for (const QChar c : path)
        if (c != u'\n' && c != u'\r' && c != u'\t' && c.category() == QChar::Other_Control)
            return false;
    return FirstNonXmlCharacter(path) < 0;
}

} // namespace

void TStatistics::ReadFile(const QString& SFilename)
{
    std::vector<std::unique_ptr<TStatisticsPatient>> read;
    try {
        TMemberListReader reader(SFilename);
        // The member list is gathered as bytes first: its encoding is decided once
        // for the whole list, and a spreadsheet may have put a byte-order mark first.
        QByteArray first;
        if (!reader.Line(first))
            RefuseDamaged(1, QStringLiteral("is missing: the file is empty"));
        const bool marked = first.startsWith("\xEF\xBB\xBF");
        if (marked)
            first.remove(0, 3);
        QByteArrayList lines{first};
        QByteArray header = first;
        int headerLine = 1;
        if (first.startsWith("sep=")) {
            if (!reader.Line(header))
                RefuseDamaged(2, QStringLiteral("is missing: the file ends before its header"));
            lines << header;
            headerLine = 2;
        }
        // The header is ASCII, the same in every encoding.
        const QStringList headerFields = SplitStatisticsLine(FromAnsi(header));
        if (headerFields.size() < 2 || headerFields[0] != QLatin1String("Patients") ||
            headerFields[1] != QLatin1String("Filename"))
            RefuseDamaged(headerLine, QStringLiteral("is not the header \"Patients,Filename\" of a statistics file"));
        // Records, each with the line it starts on.
        std::vector<std::pair<QByteArray, int>> records;
        int lineNo = headerLine + 1;
        for (QByteArray record; reader.Record(record); lineNo += int(record.count('\n')) + 1) {
            // The list ends at the first empty first field, whatever the encoding:
            // the separator and the quotes are ASCII in both.
            if (SplitStatisticsLine(FromAnsi(record)).front().isEmpty())
                break;
            if (qint64(Patients.size() + records.size()) >= InputLimits::MaxStatisticsMembers)
                throw EFileError(
                    QStringLiteral("it lists more than %1 members").arg(InputLimits::MaxStatisticsMembers));
            lines << record;
            records.emplace_back(std::move(record), lineNo);
        }
        // Decided once: a mixture is refused with its line and byte; each record
        // then reads as the whole list does.
        const QByteArray list = (marked ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + lines.join('\n');
        try {
            OutsideText(list, SFilename, TTextFormat::Text);
        } catch (const EXMLParseError& e) {
            throw EFileError(QStringLiteral("line %1: %2").arg(e.Line()).arg(e.Description()));
        }
        const auto text = [&](const QByteArray& bytes) {
            return marked ? QString::fromUtf8(bytes) : OutsideText(bytes, SFilename, TTextFormat::Text);
        };
        read.reserve(records.size());
        for (const auto& [record, line] : records) {
            const QStringList fields = SplitStatisticsLine(text(record));
            if (fields.size() < 2 || !IsWholeNumber(fields[0]))
                RefuseDamaged(line, QStringLiteral("is no member line (a number, \",\" and the member's path)"));
            if (!IsPathText(fields[1]))
                RefuseDamaged(line, QStringLiteral("holds a member path with control characters"));
            read.push_back(std::make_unique<TStatisticsPatient>(StatisticsMemberPath(fields[1])));
        }
    } catch (const EFileError& e) {
        throw EFileError(QStringLiteral("The statistics file \"%1\" cannot be read: %2").arg(SFilename, e.Message()));
    }
    // Nothing of a file that is refused becomes a member.
    for (auto& member : read)
        Patients.push_back(std::move(member));
    Modified = false;
}

QString TStatistics::MemberLine(int i) const
{
    return QString::number(i) + CommaSeparator + StatisticsMemberCell(Patients[size_t(i)]->Filename);
}

void TStatistics::CheckMemberListFits(const QString& SFilename, const QByteArray& list) const
{
    // A file the reader would refuse is not written: the group could never be opened again.
    const auto refuse = [&](const QString& why) {
        throw EFileError(QStringLiteral("The statistics file \"%1\" is not saved: %2").arg(SFilename, why));
    };
    if (qint64(Patients.size()) > InputLimits::MaxStatisticsMembers)
        refuse(QStringLiteral("the group has %1 members, more than the %2 a statistics file can list")
                   .arg(Patients.size())
                   .arg(InputLimits::MaxStatisticsMembers));
    if (list.size() > InputLimits::MaxStatisticsMemberListSize)
        refuse(QStringLiteral("its member list would be larger than %1")
                   .arg(SizeText(InputLimits::MaxStatisticsMemberListSize)));
    // UTF-8 takes at most three bytes for each character of the code page.
    for (int i = 0; i < int(Patients.size()); ++i)
        if (MemberLine(i).toUtf8().size() > InputLimits::MaxStatisticsRecordSize)
            refuse(QStringLiteral("the line of the member \"%1\" would be longer than %2")
                       .arg(Patients[size_t(i)]->Filename, SizeText(InputLimits::MaxStatisticsRecordSize)));
    for (const auto& m : Patients)
        if (!IsPathText(m->Filename))
            refuse(QStringLiteral("the member path \"%1\" holds control characters")
                       .arg(EscapedControlCharacters(m->Filename)));
}

void TStatistics::WriteFile(const QString& SFilename)
{
    for (const auto& m : Patients)
        if (FromAnsi(ToAnsi(m->Filename)) != m->Filename)
            throw EFileError(QStringLiteral("The member path \"%1\" holds characters that the statistics file "
                                            "cannot store; the file is not saved.")
                                 .arg(m->Filename));
    // The whole file is formed first, so a failing table leaves the old file alone.
    try {
        WriteFormed(SFilename);
    } catch (const std::bad_alloc&) {
        throw EFileError(QStringLiteral("The statistics file \"%1\" is not saved: there is not enough memory to "
                                        "form it.")
                             .arg(SFilename));
    }
    Modified = false;
}

void TStatistics::WriteFormed(const QString& SFilename)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WriteAnsiLine(buffer, QStringLiteral("sep=") + CommaSeparator);
    WriteAnsiLine(buffer, QStringLiteral("Patients") + CommaSeparator + QStringLiteral("Filename"));
    for (int i = 0; i < int(Patients.size()); ++i)
        WriteAnsiLine(buffer, MemberLine(i));
    WriteAnsiLine(buffer, QString());
    // The file is Windows-1252. A member list whose bytes would read back as
    // UTF-8 (an accented capital before a no-break space) is written in UTF-8
    // instead, stated by a byte-order mark, which every reader honours.
    const bool utf8 = FirstUtf8Sequence(buffer.data()) >= 0;
    CheckMemberListFits(SFilename, utf8 ? FromAnsi(buffer.data()).toUtf8() : buffer.data());
    WriteTable(buffer);
    buffer.close();
    if (utf8)
        buffer.setData(QByteArray("\xEF\xBB\xBF") + FromAnsi(buffer.data()).toUtf8());

    try {
        SaveFileAtomically(SFilename, [&](QIODevice& file) {
            if (file.write(buffer.data()) != buffer.data().size())
                throw EFileError(file.errorString());
        });
    } catch (const EFileError& e) {
        throw EFileError(QStringLiteral("The statistics file \"%1\" cannot be written: %2").arg(SFilename, e.Message()));
    }
}

namespace {

// The member's file as this system names it: the stored path, else its tail
// below baseDir.
QString MemberFile(const QString& stored, const QString& baseDir)
{
    QString found;
    if (FindFileAlongPath(found, stored, baseDir))
        return NativePath(found);
    return QString();
}

// Why a member names no file to load: the search passes over what is there
// under the stored path when it is no regular file.
QString MissingMemberReason(const QString& stored)
{
    const QFileInfo info(NativePath(stored));
    if (info.isDir())
        return QStringLiteral("it is a folder, not a patient document");
    if (info.exists() || info.isSymLink())
        return QStringLiteral("it is not a regular file");
    return QStringLiteral("the file does not exist");
}

// The definitions that loading a member reads.
struct TLoadDefinitions {
    IXMLVariableDefsSetPtr VariableDefinitions;
    IXMLSimulationConstantsPtr SimulationConstants;
    IXMLPredefinedStructuresPtr PredefinedStructures;
    // The documents of copies; empty for the definitions given.
    std::vector<std::unique_ptr<TXMLDocument>> Documents;

    // Reading a definition binds its elements and fills caches kept in its
    // document, so a document is read on one thread at a time: each worker of a
    // parallel load reads copies of its own.
    TLoadDefinitions Copy() const
    {
        TLoadDefinitions c;
        c.VariableDefinitions = c.CopyOf(VariableDefinitions);
        c.SimulationConstants = c.CopyOf(SimulationConstants);
        c.PredefinedStructures = c.CopyOf(PredefinedStructures);
        return c;
    }
    void MoveToThisThread() const
    {
        for (const auto& d : Documents)
            d->MoveToThisThread();
    }

private:
    // The element of a copy of node's document that stands where node does.
    template <class I>
    std::shared_ptr<I> CopyOf(const std::shared_ptr<I>& node)
    {
        TXMLDocument* source = node ? node->OwnerDocument() : nullptr;
        if (!source)
            return nullptr;
        std::vector<int> path;
        for (IXMLNodePtr n = node; const IXMLNodePtr parent = n->ParentNode(); n = parent)
            path.push_back(parent->IndexOf(n));
        Documents.push_back(std::make_unique<TXMLDocument>());
        Documents.back()->CopyFrom(*source);
        IXMLNodePtr c = Documents.back()->DocumentElement();
        for (auto at = path.rbegin(); c && at != path.rend(); ++at)
            c = c->Child(*at);
        return std::dynamic_pointer_cast<I>(c);
    }
};

// What the group keeps of a member, or why it is not loaded.
struct TMemberLoad {
    bool Tried = false;
    std::unique_ptr<TStatisticsMemberData> Data;
    QString Error;
    // The load ran out of memory: the loading of the group ends.
    bool OutOfMemory = false;
};

// What loading a member took: what the group keeps of it (its own count), and,
// measured on the allocator while it loaded alone, what the heap kept after its
// loading (that and what the loading made for good) and what its loading took at
// most beside that.
struct TMemberCost {
    qint64 File = 0;
    qint64 Kept = 0;
    qint64 Heap = 0;
    qint64 Loading = 0;
};

// Loads, upgrades and recomputes the member's file on the calling thread, and
// keeps of it what the group reads; the document goes again on that thread.
// Never throws: a failure is the result's Error. With cost, what the load took
// is measured (alone on the process's allocator, or the figures mislead).
TMemberLoad LoadMember(const QString& file, const QString& stored, const TLoadDefinitions& defs,
                       TMemberCost* cost = nullptr)
{
    TMemberLoad r;
    r.Tried = true;
    const qint64 before = cost ? HeapInUse() : 0;
    try {
        if (file.isEmpty())
            throw EFileError(MissingMemberReason(stored));
        auto doc = std::make_unique<TXMLDocument>();
        RegisterPatientRoot(*doc);
        doc->LoadFromFile(file);
        IXMLPatientPtr patient = doc->Root<IXMLPatient>();
        if (!patient)
            throw EXMLError(QStringLiteral("the document is not a patient document"));
        const IXMLNodePtr props = patient->ChildNode(QStringLiteral("Properties"));
        const QString version = props ? props->ChildText(QStringLiteral("Version")) : QString();
        if (!version.isEmpty() && PatientVersionBefore(QLatin1String(kPatientDocumentVersion), version))
            throw EKalvoError(QStringLiteral("the document version %1 is later than this program's %2")
                                  .arg(version, QLatin1String(kPatientDocumentVersion)));
        UpgradePatientDocument(patient, defs.SimulationConstants, defs.PredefinedStructures, nullptr);
        patient = doc->Root<IXMLPatient>();
        QStringList messages;
        patient->UpdateAll(defs.VariableDefinitions, defs.SimulationConstants, defs.PredefinedStructures, messages);
        r.Data = std::make_unique<TStatisticsMemberData>(*patient, true);
        if (cost) {
            // The most is taken while the document stands beside its text (a growing
            // buffer up to twice that) before the text is compressed.
            const qint64 peak = HeapInUse() + 2 * r.Data->DocumentXMLSize();
            patient.reset();
            doc.reset();
            cost->File = QFileInfo(file).size();
            cost->Heap = std::max<qint64>(0, HeapInUse() - before);
            cost->Kept = r.Data->Bytes();
            cost->Loading = std::max<qint64>(0, peak - before - cost->Heap);
        }
    } catch (const EKalvoError& e) {
        r.Data.reset();
        r.Error = e.Message();
    } catch (const std::bad_alloc&) {
        r.Data.reset();
        r.Error = QStringLiteral("there is not enough memory to load it");
        r.OutOfMemory = true;
    } catch (const std::exception& e) {
        // Nothing may leave a worker thread.
        r.Data.reset();
        r.Error = QString::fromUtf8(e.what());
    }
    return r;
}

const QString kNotEnoughMemoryToLoad =
    QStringLiteral("There is not enough memory to load the patients: %1 ran out of it. Nothing is loaded.");

// Measures what the members cost, loading a few of them on the calling thread
// (their results go into loads), and refuses, before the others are loaded,
// members that would not fit into budget bytes when threads load them at once,
// besides the given bytes already taken for the loading. Returns the estimate;
// 0 when nothing was measured.
//
// The first member that loads also makes what every loading thread keeps for
// good (its definitions' bindings and caches), so the member after it is the
// one measured, and the one with the largest file too. A member is taken to
// cost what a measured one of its file's size did, in between the two in
// proportion to its file's size.
qint64 CheckMembersFit(const std::vector<TStatisticsPatient*>& wanted, const QStringList& files, int threads,
                       qint64 budget, qint64 taken, const TLoadDefinitions& defs, std::vector<TMemberLoad>& loads)
{
    if (budget <= 0 || wanted.empty() || HeapInUse() < 0)
        return 0;
    const int count = int(wanted.size());
    std::vector<qint64> sizes(size_t(count), 0);
    for (int i = 0; i < count; ++i)
        sizes[size_t(i)] = files[i].isEmpty() ? 0 : QFileInfo(files[i]).size();
    std::vector<TMemberCost> costs;
    const auto measure = [&](int i) {
        TMemberCost cost;
        loads[size_t(i)] = LoadMember(files[i], wanted[size_t(i)]->Filename, defs, &cost);
        if (loads[size_t(i)].OutOfMemory)
            throw EKalvoError(kNotEnoughMemoryToLoad.arg(wanted[size_t(i)]->Filename));
        if (loads[size_t(i)].Data)
            costs.push_back(cost);
    };
    // A member that fails to load costs next to nothing; a few such at the start
    // say nothing of the others, which are then let through.
    constexpr int kTries = 8;
    for (int i = 0; i < count && i < kTries && costs.size() < 2; ++i)
        measure(i);
    if (costs.empty())
        return 0;
    const TMemberCost first = costs.front();
    if (costs.size() > 1)
        costs.erase(costs.begin());
    const int largest = int(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
    if (!loads[size_t(largest)].Tried && sizes[size_t(largest)] > costs.front().File)
        measure(largest);
    std::sort(costs.begin(), costs.end(), [](const auto& a, const auto& b) { return a.File < b.File; });
    const TMemberCost& small = costs.front();
    const TMemberCost& large = costs.back();
    const auto keeps = [&](qint64 size) {
        if (size <= small.File || large.File <= small.File)
            return double(small.Kept);
        if (size >= large.File)
            return double(large.Kept);
        return small.Kept + double(size - small.File) / double(large.File - small.File) * (large.Kept - small.Kept);
    };
    double kept = 0;
    for (int i = 0; i < count; ++i)
        if (!loads[size_t(i)].Tried || loads[size_t(i)].Data)
            kept += keeps(sizes[size_t(i)]);
    const qint64 ownDefinitions = std::max<qint64>(0, first.Heap - small.Heap);
    const qint64 perThread = std::max(small.Loading, large.Loading) + ownDefinitions;
    const qint64 loading = perThread * qint64(std::max(1, threads));
    const qint64 need = qint64(kept) + loading + taken;
    if (need <= budget)
        return need;
    for (TMemberLoad& l : loads)
        l = TMemberLoad();
    const double perMember = std::max(1.0, kept / count);
    const qint64 fit = std::max<qint64>(0, qint64((budget - loading - taken) / perMember));
    throw EKalvoError(QStringLiteral("The %1 patients need about %2 MB of memory and this computer has %3 MB "
                                     "free: it can hold about %4 patients like these. Nothing is loaded.")
                          .arg(count)
                          .arg(need >> 20)
                          .arg(budget >> 20)
                          .arg(fit));
}

} // namespace

bool TStatistics::LoadPatients(const IXMLVariableDefsSetPtr& VariableDefinitions,
                               const IXMLSimulationConstantsPtr& SimulationConstants,
                               const IXMLPredefinedStructuresPtr& PredefinedStructures, const QString& BaseDir,
                               const TStatisticsLoadControl& Control)
{
    std::vector<TStatisticsPatient*> wanted;
    for (auto& m : Patients)
        if (!m->Data)
            wanted.push_back(m.get());
    const int count = int(wanted.size());
    const int threads = ParallelJobThreads(count, Control.Threads);
    // The threads first: without them nothing is loaded, and what they hold counts
    // in the memory the members then find free.
    StartJobThreads(threads);
    const qint64 budget = Control.MemoryBudget > 0 ? Control.MemoryBudget : FreeMemory();
    QStringList files;
    for (const TStatisticsPatient* m : wanted)
        files << (m->Filename.isEmpty() ? QString() : MemberFile(m->Filename, BaseDir));
    const TLoadDefinitions given{VariableDefinitions, SimulationConstants, PredefinedStructures, {}};
    const qint64 beforeCopies = HeapInUse();
    std::vector<TLoadDefinitions> own;
    if (threads > 1)
        for (int w = 0; w < threads; ++w)
            own.push_back(given.Copy());
    const qint64 copies = std::max<qint64>(0, HeapInUse() - beforeCopies);
    std::vector<TMemberLoad> loads(static_cast<size_t>(count));
    LoadMemoryEstimate = 0;
    LoadMemoryEstimate = CheckMembersFit(wanted, files, threads, budget, copies, given, loads);
    std::function<bool(int)> progress;
    if (Control.Progress)
        progress = [&](int done) { return Control.Progress(done, count); };
    // A member that ran out of memory ends the loading: the others would too.
    std::atomic<bool> outOfMemory{false};
    const bool whole = RunParallelJobs(
        count, threads,
        [&](int i, int w) {
            if (loads[size_t(i)].Tried || outOfMemory.load(std::memory_order_relaxed))
                return;
            const TLoadDefinitions& defs = threads > 1 ? own[size_t(w)] : given;
            defs.MoveToThisThread();
            loads[size_t(i)] = LoadMember(files[i], wanted[size_t(i)]->Filename, defs);
            if (loads[size_t(i)].OutOfMemory)
                outOfMemory.store(true, std::memory_order_relaxed);
        },
        progress);
    // The documents made on the workers are used here from now on.
    for (const TLoadDefinitions& d : own)
        d.MoveToThisThread();
    if (!whole)
        return false;
    for (int i = 0; i < count; ++i)
        if (loads[size_t(i)].OutOfMemory)
            throw EKalvoError(kNotEnoughMemoryToLoad.arg(wanted[size_t(i)]->Filename));
    // In the group's order, whichever member ended first.
    for (int i = 0; i < count; ++i) {
        TStatisticsPatient& m = *wanted[size_t(i)];
        TMemberLoad& l = loads[size_t(i)];
        m.LoadError = l.Error;
        if (l.Data)
            m.Data = std::move(l.Data);
        else
            Errors << QStringLiteral("Warning: %1 is not loaded: %2").arg(m.Filename, l.Error);
    }
    return true;
}

std::vector<TStatisticsTreeNode> TStatistics::TreeNodes() const
{
    std::vector<TStatisticsTreeNode> nodes;
    nodes.push_back({TStatisticsTreeNode::NKMean, QStringLiteral("Mean"), -1, 0});
    for (int i = 0; i < int(Patients.size()); ++i) {
        const int top = int(nodes.size());
        nodes.push_back({TStatisticsTreeNode::NKMember, QStringLiteral("Patient") + QString::number(i), i, top});
        nodes.push_back({TStatisticsTreeNode::NKMemberFile,
                         QStringLiteral("Filename: ") + Patients[size_t(i)]->Filename, i, top});
    }
    const int top = int(nodes.size());
    nodes.push_back({TStatisticsTreeNode::NKMessages, QStringLiteral("Messages"), -1, top});
    for (const QString& e : Errors)
        nodes.push_back({TStatisticsTreeNode::NKMessage, e, -1, top});
    return nodes;
}

std::vector<int> TStatistics::TreeViewClick(const std::vector<int>& Selected)
{
    const std::vector<TStatisticsTreeNode> nodes = TreeNodes();
    std::vector<bool> keep(nodes.size(), false);
    for (int s : Selected) {
        if (s < 0 || s >= int(nodes.size()))
            continue;
        const TStatisticsTreeNode& top = nodes[size_t(nodes[size_t(s)].TopLevel)];
        if (top.Kind != TStatisticsTreeNode::NKMessages)
            keep[size_t(nodes[size_t(s)].TopLevel)] = true;
    }
    MeanVisible = false;
    for (auto& m : Patients)
        m->Visible = false;
    std::vector<int> result;
    for (int i = 0; i < int(nodes.size()); ++i) {
        if (!keep[size_t(i)])
            continue;
        result.push_back(i);
        if (nodes[size_t(i)].Kind == TStatisticsTreeNode::NKMean)
            MeanVisible = true;
        else
            Patients[size_t(nodes[size_t(i)].Member)]->Visible = true;
    }
    UpdateDrawnMembers();
    return result;
}

void TStatistics::UpdateDrawnMembers()
{
    for (auto& m : Patients) {
        if (m->Visible && m->Data && m->Patient)
            continue;
        m->Patient.reset();
        m->XMLPatientDoc.reset();
        if (!m->Visible || !m->Data)
            continue;
        try {
            m->XMLPatientDoc = m->Data->Document();
            m->Patient = m->XMLPatientDoc->Root<IXMLPatient>();
        } catch (const EKalvoError&) {
            m->XMLPatientDoc.reset();
        } catch (const std::bad_alloc&) {
            m->XMLPatientDoc.reset();
        }
    }
}
