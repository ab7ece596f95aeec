#include "History.h"

#include "KalvoErrors.h"
#include "StringLib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kTypeNames[] = {"HETNone",     "HETMaindataChange", "HETFileNew",
                                  "HETFileOpen", "HETFileSave",       "HETFileSaveAs"};

QString Attribute(const char* name, const QString& value)
{
    return QStringLiteral(" %1=\"%2\"").arg(QLatin1String(name), EscapeHistoryValue(value));
}

} // namespace

QString HistoryEntryTypeName(EHistoryEntryType type)
{
    if (type < HETNone || type > HETFileSaveAs)
        return QString();
    return QLatin1String(kTypeNames[type]);
}

QString EscapeHistoryValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    // Walking by code point keeps a proper surrogate pair whole and catches a lone half.
    for (const char32_t c : value.toUcs4()) {
        switch (c) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        // A raw line break or tab in an attribute would be normalised to a blank by
        // every reader, and a line break would split the one-line-per-action log.
        case '\r': out += QLatin1String("&#13;"); break;
        case '\n': out += QLatin1String("&#10;"); break;
        case '\t': out += QLatin1String("&#9;"); break;
        default:
            if (IsXmlChar(c))
                out += QString::fromUcs4(&c, 1);
            else
                out += QChar(0xFFFD);
        }
    }
    return out;
}

THistory::THistory() = default;

THistory::~THistory()
{
    if (FHistoryFile) {
        // A destructor must not throw; the closing line is the only thing lost.
        WriteLine(QStringLiteral("</History>"));
        CloseLog();
    }
    Clear();
}

QString HistoryLogName(const QString& fileName, int instance)
{
    if (instance <= 1)
        return fileName;
    const QFileInfo info(fileName);
    return info.dir().filePath(QStringLiteral("%1.%2.%3").arg(info.completeBaseName()).arg(instance).arg(info.suffix()));
}

void THistory::SetHistoryFilename(const QString& fileName)
{
    CloseLog();
    FHistoryFilename = fileName;
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !QDir().mkpath(info.absolutePath()))
        return;
    for (int instance = 1; instance <= MaxHistoryLogs; ++instance) {
        FHistoryFilename = HistoryLogName(fileName, instance);
        switch (OpenLog(FHistoryFilename)) {
        case TLogOpen::Taken:
            continue;
        case TLogOpen::Failed:
            return;
        case TLogOpen::Opened:
            if (!WriteLine(QStringLiteral("<History>")).isEmpty())
                CloseLog();
            return;
        }
    }
}

THistory::TLogOpen THistory::OpenLog(const QString& fileName)
{
    // The log names the patients opened; nobody else on the machine may read it.
    // A link planted under its name is not followed: no log is better than one
    // written wherever the link points. It is emptied only once this instance
    // holds it: another instance writing it keeps it whole. Non-blocking, so
    // that a FIFO under its name cannot hold the start.
    const int fd = ::open(QFile::encodeName(fileName).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return TLogOpen::Failed;
    // A FIFO or a device named as the log is no log.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return TLogOpen::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return TLogOpen::Taken;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A log left by an earlier run keeps its mode through the open.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    if (::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return TLogOpen::Failed;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return TLogOpen::Failed;
    }
    FHistoryFile = std::move(file);
    return TLogOpen::Opened;
}

EHistoryEntryType THistory::EntryType() const
{
    return History.empty() ? HETNone : History.back()->EntryType;
}

QString THistory::Id() const
{
    return History.empty() ? QString() : History.back()->Id;
}

QString THistory::Before() const
{
    return History.empty() ? QString() : History.back()->Before;
}

QString THistory::After() const
{
    return History.empty() ? QString() : History.back()->After;
}

void THistory::PushHistoryEntryBasic(EHistoryEntryType EntryType, const QString& Text)
{
    if (IsUndoing)
        return;
    Clear();
    QString error;
    if (FHistoryFile)
        error = WriteLine(QStringLiteral("  <%1%2/>").arg(HistoryEntryTypeName(EntryType), Attribute("Text", Text)));
    if (OnHistoryEvent)
        OnHistoryEvent(this);
    if (!error.isEmpty())
        ThrowWriteError(error);
}

void THistory::PushHistoryEntryValueChange(EHistoryEntryType EntryType, const QString& Id, const QString& Before,
                                           const QString& After)
{
    if (IsUndoing)
        return;
    if (EntryType == HETMaindataChange) {
        auto entry = std::make_unique<THistoryEntry>();
        entry->EntryType = EntryType;
        entry->Id = Id;
        entry->Before = Before;
        entry->After = After;
        History.push_back(std::move(entry));
    } else {
        Clear();
    }
    QString error;
    if (FHistoryFile)
        error = WriteLine(QStringLiteral("  <%1%2%3%4/>")
                              .arg(HistoryEntryTypeName(EntryType), Attribute("Id", Id), Attribute("Before", Before),
                                   Attribute("After", After)));
    if (OnHistoryEvent)
        OnHistoryEvent(this);
    if (!error.isEmpty())
        ThrowWriteError(error);
}

void THistory::PushHistoryEntryStageValueChange(EHistoryEntryType, const IXMLStagePtr&, const QString&,
                                                const QString&, const QString&)
{
    ClearUndoable();
}

void THistory::PushHistoryEntrySimulationValueChange(EHistoryEntryType, const IXMLSimulationPtr&, const QString&,
                                                     const QString&, const QString&)
{
    ClearUndoable();
}

void THistory::ClearUndoable()
{
    if (IsUndoing)
        return;
    Clear();
    if (OnHistoryEvent)
        OnHistoryEvent(this);
}

void THistory::PopHistoryEntry()
{
    if (History.empty())
        return;
    const THistoryEntry& top = *History.back();
    QString error;
    if (FHistoryFile)
        error = WriteLine(QStringLiteral("  <%1%2%3%4%5/>")
                              .arg(HistoryEntryTypeName(top.EntryType), Attribute("Undo", QStringLiteral("True")),
                                   Attribute("Id", top.Id), Attribute("Before", top.Before),
                                   Attribute("After", top.After)));
    History.pop_back();
    if (!error.isEmpty())
        ThrowWriteError(error);
}

void THistory::Clear()
{
    History.clear();
}

QString THistory::WriteLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + "\r\n";
    // Each line goes out at once, so that a crash loses nothing already recorded.
    if (FHistoryFile->write(bytes) == bytes.size() && FHistoryFile->flush())
        return QString();
    const QString reason = FHistoryFile->errorString();
    CloseLog();
    return reason.isEmpty() ? QStringLiteral("write error") : reason;
}

void THistory::CloseLog()
{
    if (!FHistoryFile)
        return;
    // Closing flushes again; a device that refused the last line refuses that too.
    FHistoryFile->close();
    FHistoryFile.reset();
}

void THistory::ThrowWriteError(const QString& reason) const
{
    throw EFileError(QStringLiteral("Cannot write the action log \"%1\": %2").arg(FHistoryFilename, reason));
}
