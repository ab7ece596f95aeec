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
#include <unistd.h>

namespace {

// How many windows of this process hold each lock file.
QMutex gHoldersMutex;
QHash<QString, int> gHolders;

bool ProcessAlive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QByteArray LockText()
{
    return (TPatientLock::HostName() + QLatin1Char('\n') + QString::number(::getpid()) + QLatin1Char('\n')).toUtf8();
}

// Creates the lock file only when none is there.
bool CreateLock(const QString& lockFile)
{
    const int fd = ::open(QFile::encodeName(lockFile).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          0644);
    if (fd < 0)
        return false;
    const QByteArray text = LockText();
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    if (!written)
        ::unlink(QFile::encodeName(lockFile).constData());
    return written;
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
        // A lock file is two short lines; anything larger is none of ours.
        data = ReadBoundedFile(lockFile, 4096);
    } catch (const EKalvoError&) {
        return false;
    }
    const QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
    bool ok = false;
    holder.Host = lines.value(0).trimmed();
    holder.Pid = lines.value(1).trimmed().toLongLong(&ok);
    return ok && !holder.Host.isEmpty();
}

TPatientLock::TPatientLock(const QString& fileName)
{
    if (fileName.isEmpty())
        return;
    const QString lockFile = LockFileName(fileName);
    QMutexLocker lock(&gHoldersMutex);
    if (gHolders.value(lockFile) > 0 || CreateLock(lockFile) || TakeOver(lockFile)) {
        FLockFile = lockFile;
        FHeld = true;
        ++gHolders[lockFile];
    }
}

bool TPatientLock::TakeOver(const QString& lockFile)
{
    TLockHolder holder;
    if (!QFileInfo::exists(lockFile))
        return false;
    const bool readable = ReadHolder(lockFile, holder);
    const bool ours = readable && holder.Host == HostName();
    if (ours && holder.Pid == ::getpid()) {
        // Left by this process (a window that never let it go): it is ours.
        return true;
    }
    if (readable && (!ours || ProcessAlive(holder.Pid))) {
        FHeldElsewhere = true;
        FOther = holder;
        return false;
    }
    // The process that wrote it is gone (or the file says nothing): it was left
    // by a crash. Replace it, so that the next instance finds this one.
    ::unlink(QFile::encodeName(lockFile).constData());
    return CreateLock(lockFile);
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
