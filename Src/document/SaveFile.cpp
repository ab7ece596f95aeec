#include "SaveFile.h"

#include "InputLimits.h"
#include "KalvoErrors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<qint64> gSpaceLimit{-1};

// What sets a save's temporary apart from every file a user names.
const QString kTemporaryMark = QStringLiteral(".kalvo-save-");

// The temporaries this process is writing now: never taken for leftovers.
QMutex gWritingMutex;
QSet<QString> gWriting;

[[noreturn]] void CannotWrite(const QString& fileName, const QString& why)
{
    throw EFileError(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, why));
}

QString SystemCause(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The device's account of a failure, or the system's where the device has none.
QString FailureCause(const QIODevice& device, int error)
{
    const QString s = device.errorString();
    if (!s.isEmpty() && s != QLatin1String("Unknown error"))
        return s;
    return SystemCause(error ? error : EIO);
}

// The temporary file of a save: it names the system's cause when a write fails,
// and refuses writes past the test limit as a full disk would.
class TSaveTemporary : public QTemporaryFile {
public:
    using QTemporaryFile::QTemporaryFile;

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        const qint64 limit = gSpaceLimit.load();
        if (limit >= 0 && size() + len > limit) {
            errno = ENOSPC;
            setErrorString(SystemCause(ENOSPC));
            return -1;
        }
        errno = 0;
        const qint64 n = QTemporaryFile::writeData(data, len);
        // A write cut short leaves Qt without an error of its own; the system's errno has the cause.
        if (n < len)
            setErrorString(FailureCause(*this, errno));
        return n;
    }
};

class TWritingEntry {
public:
    explicit TWritingEntry(const QString& name) : FName(name)
    {
        QMutexLocker lock(&gWritingMutex);
        gWriting.insert(FName);
    }
    ~TWritingEntry()
    {
        QMutexLocker lock(&gWritingMutex);
        gWriting.remove(FName);
    }
    TWritingEntry(const TWritingEntry&) = delete;
    TWritingEntry& operator=(const TWritingEntry&) = delete;

private:
    QString FName;
};

bool BeingWritten(const QString& name)
{
    QMutexLocker lock(&gWritingMutex);
    return gWriting.contains(name);
}

QString TemporaryTemplate(const QFileInfo& info)
{
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + kTemporaryMark + QStringLiteral("XXXXXX");
}

// Syncs the folder, so that a rename in it reaches the disk. A file system
// that cannot sync folders has nothing more to do.
void SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

mode_t DefaultFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void RefuseLinkName(const QString& fileName)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(fileName).constData(), &st) == 0 && S_ISLNK(st.st_mode))
        CannotWrite(fileName, QStringLiteral("it is a link"));
}

void SetSaveSpaceLimitForTesting(qint64 bytes)
{
    gSpaceLimit.store(bytes);
}

int RemoveLeftoverTemporaries(const QString& fileName)
{
    const QFileInfo info(fileName);
    // QTemporaryFile puts six letters or digits where the template has XXXXXX.
    const QRegularExpression pattern(QStringLiteral("^\\.") + QRegularExpression::escape(info.fileName() + kTemporaryMark) +
                                     QStringLiteral("[A-Za-z0-9]{6}$"));
    const QDir folder(info.absolutePath());
    const time_t now = ::time(nullptr);
    int removed = 0;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!pattern.match(name).hasMatch())
            continue;
        const QString path = folder.filePath(name);
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || now - st.st_mtime < LeftoverAge || BeingWritten(path))
            continue;
        if (::unlink(QFile::encodeName(path).constData()) == 0)
            ++removed;
    }
    return removed;
}

void SaveFileAtomically(const QString& fileName, const std::function<void(QIODevice&)>& write)
{
    RefuseLinkName(fileName);
    const QFileInfo info(fileName);
    struct stat old {};
    const bool existed = ::lstat(QFile::encodeName(fileName).constData(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode))
        CannotWrite(fileName, QStringLiteral("it is not a regular file"));
    RemoveLeftoverTemporaries(fileName);
    // The temporary file is created exclusively, and the rename replaces the
    // name itself: a link that appears meanwhile is replaced, not followed.
    TSaveTemporary tmp(TemporaryTemplate(info));
    errno = 0;
    if (!tmp.open())
        CannotWrite(fileName, FailureCause(tmp, errno));
    const TWritingEntry writing(tmp.fileName());
    write(tmp);
    errno = 0;
    if (!tmp.flush())
        CannotWrite(fileName, FailureCause(tmp, errno));
    const mode_t mode = existed ? (old.st_mode & 07777) : DefaultFileMode();
    if (::fchmod(tmp.handle(), mode) != 0)
        CannotWrite(fileName, SystemCause(errno));
    // The bytes are on the disk before the name points at them.
    if (::fsync(tmp.handle()) != 0)
        CannotWrite(fileName, SystemCause(errno));
    errno = 0;
    tmp.close();
    if (tmp.error() != QFileDevice::NoError)
        CannotWrite(fileName, FailureCause(tmp, errno));
    if (std::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(fileName).constData()) != 0)
        CannotWrite(fileName, SystemCause(errno));
    tmp.setAutoRemove(false);
    SyncFolder(info.absolutePath());
}

void ReplaceWithTemporary(const QString& temporary, const QString& fileName)
{
    RefuseLinkName(fileName);
    struct stat old {};
    const bool existed = ::lstat(QFile::encodeName(fileName).constData(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode))
        CannotWrite(fileName, QStringLiteral("it is not a regular file"));
    const int fd = ::open(QFile::encodeName(temporary).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        CannotWrite(fileName, SystemCause(errno));
    const mode_t mode = existed ? (old.st_mode & 07777) : DefaultFileMode();
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        CannotWrite(fileName, SystemCause(error));
    }
    if (::close(fd) != 0)
        CannotWrite(fileName, SystemCause(errno));
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(fileName).constData()) != 0)
        CannotWrite(fileName, SystemCause(errno));
    SyncFolder(QFileInfo(fileName).absolutePath());
}

TFileFingerprint FileFingerprint(const QString& fileName)
{
    TFileFingerprint f;
    f.FileName = fileName;
    QFile file;
    try {
        // Taken while other instances wait for the folder's lock: a FIFO or device put
        // at the name must not block it, nor an endless file keep it reading.
        OpenBoundedFile(file, fileName, InputLimits::MaxDocumentSize);
    } catch (const EKalvoError&) {
        return f;
    }
    const QFileInfo info(fileName);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return f;
    f.Exists = true;
    f.Size = info.size();
    f.Modified = info.lastModified();
    f.Hash = hash.result();
    return f;
}

bool StillAsRead(const TFileFingerprint& expected, const TFileFingerprint& now)
{
    // A file that is gone holds nothing that the save could destroy.
    // The names may be spelt differently; the content and its time tell.
    return expected.FileName.isEmpty() || !now.Exists ||
           (expected.Exists && now.Size == expected.Size && now.Modified == expected.Modified &&
            now.Hash == expected.Hash);
}

TSaveLock::TSaveLock(const QString& fileName, const TSaveWait& wait)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    FFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFd < 0)
        return;
    // Another instance holds the lock only for its write and rename, never while it asks.
    for (int waited = 0;; waited += 10) {
        if (::flock(FFd, LOCK_EX | LOCK_NB) == 0)
            return;
        if (errno == EINTR)
            continue;
        const int error = errno;
        const bool givenUp = error == EWOULDBLOCK && wait && !wait(waited);
        if (error != EWOULDBLOCK || givenUp || waited >= SaveLockWait * 1000) {
            ::close(FFd);
            FFd = -1;
            if (error != EWOULDBLOCK)
                return;
            if (givenUp)
                throw ESaveCancelled(QStringLiteral("Cannot write \"%1\": the save was cancelled while another "
                                                    "instance of the program was saving in its folder")
                                         .arg(fileName));
            CannotWrite(fileName, QStringLiteral("another instance of the program is still saving in its folder"));
        }
        ::usleep(10 * 1000);
    }
}

TSaveLock::~TSaveLock()
{
    // Closing the folder lets the lock go.
    if (FFd >= 0)
        ::close(FFd);
}

bool SaveIfAllowed(const QString& fileName, const std::function<bool(const TFileFingerprint& now)>& allowed,
                   const std::function<void()>& save, TFileFingerprint& found, const TSaveWait& wait)
{
    const TSaveLock lock(fileName, wait);
    found = FileFingerprint(fileName);
    if (!allowed(found))
        return false;
    save();
    // Taken before the lock goes, so that another instance's save cannot pass for this one's.
    found = FileFingerprint(fileName);
    return true;
}

bool SaveIfUnchanged(const QString& fileName, const TFileFingerprint& expected, const std::function<void()>& save,
                     TFileFingerprint& found, const TSaveWait& wait)
{
    return SaveIfAllowed(
        fileName, [&](const TFileFingerprint& now) { return StillAsRead(expected, now); }, save, found, wait);
}
