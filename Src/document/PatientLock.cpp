#include "PatientLock.h"

#include "InputLimits.h"
#include "KalvoErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How many windows of this process hold each lock file.
QMutex gHoldersMutex;
QHash<QString, int> gHolders;

// A file of the process's entry in /proc, at most a few lines; empty when unreadable.
QByteArray ProcFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

// The program's name as the system keeps it for the process; empty when unknown.
QByteArray ProgramName(qint64 pid)
{
    return ProcFile(pid, "comm").trimmed();
}

QByteArray LockText()
{
    const qint64 self = ::getpid();
    return (TPatientLock::HostName() + QLatin1Char('\n') + QString::number(self) + QLatin1Char('\n') +
            QString::number(TPatientLock::ProcessStartTime(self)) + QLatin1Char('\n'))
        .toUtf8();
}

// Creates the lock file only when none is there; errno tells why not.
bool CreateLock(const QString& lockFile)
{
    const int fd = ::open(QFile::encodeName(lockFile).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          0644);
    if (fd < 0)
        return false;
    const QByteArray text = LockText();
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    const int error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(QFile::encodeName(lockFile).constData());
        errno = error ? error : EIO;
    }
    return written;
}

bool IsRegularFile(const QString& fileName)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(fileName).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderWritable(const QString& lockFile)
{
    return ::access(QFile::encodeName(QFileInfo(lockFile).absolutePath()).constData(), W_OK) == 0;
}

} // namespace

QString TPatientLock::LockFileName(const QString& fileName)
{
    const QFileInfo info(fileName);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
}

QString TPatientLock::HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return QStringLiteral("localhost");
    return QString::fromLocal8Bit(name);
}

bool TPatientLock::ReadHolder(const QString& lockFile, TLockHolder& holder)
{
    QByteArray data;
    try {
        // A lock file is three short lines; anything larger is none of ours.
        data = ReadBoundedFile(lockFile, 4096);
    } catch (const EKalvoError&) {
        return false;
    }
    const QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
    bool ok = false;
    holder.Host = lines.value(0).trimmed();
    holder.Pid = lines.value(1).trimmed().toLongLong(&ok);
    // Locks of earlier versions name no start time.
    bool started = false;
    holder.StartTime = lines.value(2).trimmed().toLongLong(&started);
    if (!started || holder.StartTime < 0)
        holder.StartTime = 0;
    return ok && !holder.Host.isEmpty();
}

qint64 TPatientLock::ProcessStartTime(qint64 pid)
{
    const QByteArray stat = ProcFile(pid, "stat");
    // The program name in parentheses may hold blanks; the fields after it do not.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(end + 1).simplified().split(' ');
    // The state is the third field of the line, the start time the twenty-second.
    bool ok = false;
    const qint64 start = fields.value(22 - 3).toLongLong(&ok);
    return ok && start > 0 ? start : 0;
}

bool TPatientLock::HolderRunning(const TLockHolder& holder)
{
    // A number beyond the system's process ids names no process (and must not be cut to one that does).
    if (holder.Pid <= 0 || holder.Pid > std::numeric_limits<pid_t>::max())
        return false;
    if (::kill(pid_t(holder.Pid), 0) != 0 && errno != EPERM)
        return false;
    const qint64 started = ProcessStartTime(holder.Pid);
    if (holder.StartTime > 0 && started > 0)
        return started == holder.StartTime;
    // A process whose name cannot be read is taken as the holder: a lock is never taken from a live instance.
    const QByteArray name = ProgramName(holder.Pid);
    return name.isEmpty() || name == ProgramName(::getpid());
}

bool TPatientLock::OtherInstance(const TLockHolder& holder)
{
    if (holder.Host != HostName())
        return true;
    return holder.Pid != ::getpid() && HolderRunning(holder);
}

bool TPatientLock::HeldByAnother(const QString& fileName, TLockHolder& holder)
{
    const QString lockFile = LockFileName(fileName);
    TLockHolder found;
    if (!IsRegularFile(lockFile) || !ReadHolder(lockFile, found) || !OtherInstance(found))
        return false;
    holder = found;
    return true;
}

TPatientLock::TPatientLock(const QString& fileName)
{
    if (fileName.isEmpty())
        return;
    FLockFile = LockFileName(fileName);
    QMutexLocker lock(&gHoldersMutex);
    if (gHolders.value(FLockFile) > 0 || CreateLock(FLockFile) || (errno == EEXIST && TakeOver())) {
        FHeld = true;
        ++gHolders[FLockFile];
        return;
    }
    // A folder nobody here can write to takes no save of this instance either.
    FUnguarded = !FHeldElsewhere && FolderWritable(FLockFile);
}

bool TPatientLock::TakeOver()
{
    // A link or a folder under the lock's name is not ours to follow or remove.
    if (!IsRegularFile(FLockFile))
        return false;
    TLockHolder holder;
    const bool readable = ReadHolder(FLockFile, holder);
    if (readable && holder.Host == HostName() && holder.Pid == ::getpid()) {
        // Left by this process (a window that never let it go): it is ours.
        return true;
    }
    if (readable && OtherInstance(holder)) {
        FHeldElsewhere = true;
        FOther = holder;
        return false;
    }
    // The process that wrote it is gone (or the file says nothing): it was left
    // by a crash. Replace it, so that the next instance finds this one.
    ::unlink(QFile::encodeName(FLockFile).constData());
    return CreateLock(FLockFile);
}

TPatientLock::~TPatientLock()
{
    if (!FHeld)
        return;
    QMutexLocker lock(&gHoldersMutex);
    if (--gHolders[FLockFile] > 0)
        return;
    gHolders.remove(FLockFile);
    // Only a lock that still names this process is removed: one taken over meanwhile stays.
    TLockHolder holder;
    if (ReadHolder(FLockFile, holder) && holder.Host == HostName() && holder.Pid == ::getpid())
        ::unlink(QFile::encodeName(FLockFile).constData());
}
