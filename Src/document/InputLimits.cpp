#include "InputLimits.h"

#include "KalvoErrors.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <malloc.h>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

[[noreturn]] void Refuse(const QString& fileName, const QString& why)
{
    throw EFileError(QStringLiteral("Cannot read \"%1\": %2").arg(fileName, why));
}

// File systems whose files state a size they do not hold (or never end).
bool IsPseudoFileSystem(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (fs.f_type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// The checked descriptor of a regular file, and its stated size.
int OpenChecked(const QString& fileName, qint64 maxSize, qint64& size)
{
    // Non-blocking, so that a FIFO or a device cannot hold the open itself.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        Refuse(fileName, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    QString why;
    if (::fstat(fd, &st) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(st.st_mode) || IsPseudoFileSystem(fd))
        why = QStringLiteral("it is not a regular file");
    else if (qint64(st.st_size) > maxSize)
        why = QStringLiteral("it is larger than %1").arg(SizeText(maxSize));
    if (!why.isEmpty()) {
        ::close(fd);
        Refuse(fileName, why);
    }
    // Reading goes on blocking, as a regular file does.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size = qint64(st.st_size);
    return fd;
}

} // namespace

namespace {

// The first line of a small kernel file; empty when it cannot be read.
QByteArray KernelFileLine(const char* fileName)
{
    QFile file(QString::fromLatin1(fileName));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return file.read(4096).split('\n').value(0).trimmed();
}

// A "Name:   1234 kB" field of a /proc file, in bytes; -1 when it is not there.
qint64 KilobyteField(const char* fileName, const QByteArray& name)
{
    QFile file(QString::fromLatin1(fileName));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return -1;
    for (const QByteArray& line : file.read(64 * 1024).split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// What a limit leaves beside what is in use; -1 when the limit is unlimited or unknown.
qint64 Left(qint64 limit, qint64 used)
{
    if (limit < 0 || used < 0)
        return -1;
    return std::max<qint64>(0, limit - used);
}

qint64 RlimitLeft(int resource, qint64 used)
{
    struct rlimit r {};
    if (::getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY)
        return -1;
    return Left(qint64(std::min<rlim_t>(r.rlim_cur, rlim_t(std::numeric_limits<qint64>::max()))), used);
}

// The cgroup v2 limit of this process's group (the unified hierarchy only: a
// container is given one that way), or the v1 memory controller's.
qint64 CgroupLeft()
{
    const QByteArray max = KernelFileLine("/sys/fs/cgroup/memory.max");
    if (!max.isEmpty() && max != "max") {
        bool ok = false, usedOk = false;
        const qint64 limit = max.toLongLong(&ok);
        const qint64 used = KernelFileLine("/sys/fs/cgroup/memory.current").toLongLong(&usedOk);
        if (ok && usedOk)
            return Left(limit, used);
    }
    bool ok = false, usedOk = false;
    const qint64 limit = KernelFileLine("/sys/fs/cgroup/memory/memory.limit_in_bytes").toLongLong(&ok);
    const qint64 used = KernelFileLine("/sys/fs/cgroup/memory/memory.usage_in_bytes").toLongLong(&usedOk);
    // v1 states "no limit" as a number near 2^63.
    if (ok && usedOk && limit < (qint64(1) << 60))
        return Left(limit, used);
    return -1;
}

} // namespace

// The counts of the allocators the program may be linked with, present only when
// it allocates through them: tcmalloc's, and a sanitizer's.
extern "C" {
__attribute__((weak)) int MallocExtension_GetNumericProperty(const char* property, size_t* value);
__attribute__((weak)) size_t __sanitizer_get_current_allocated_bytes();
}

qint64 HeapInUse()
{
    if (__sanitizer_get_current_allocated_bytes)
        return qint64(__sanitizer_get_current_allocated_bytes());
    size_t bytes = 0;
    if (MallocExtension_GetNumericProperty &&
        MallocExtension_GetNumericProperty("generic.current_allocated_bytes", &bytes))
        return qint64(bytes);
#if defined(__GLIBC__)
    const struct mallinfo2 m = ::mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
#else
    return -1;
#endif
}

qint64 FreeMemory()
{
    qint64 least = -1;
    for (const qint64 left : {KilobyteField("/proc/meminfo", "MemAvailable:"),
                              RlimitLeft(RLIMIT_AS, KilobyteField("/proc/self/status", "VmSize:")),
                              RlimitLeft(RLIMIT_DATA, KilobyteField("/proc/self/status", "VmData:")), CgroupLeft()})
        if (left >= 0)
            least = least < 0 ? left : std::min(least, left);
    return least;
}

QString SizeText(qint64 bytes)
{
    constexpr qint64 GiB = 1024 * InputLimits::MiB;
    if (bytes >= GiB && bytes % GiB == 0)
        return QStringLiteral("%1 GiB").arg(bytes / GiB);
    if (bytes >= InputLimits::MiB && bytes % InputLimits::MiB == 0)
        return QStringLiteral("%1 MiB").arg(bytes / InputLimits::MiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

void OpenBoundedFile(QFile& file, const QString& fileName, qint64 maxSize)
{
    qint64 size = 0;
    const int fd = OpenChecked(fileName, maxSize, size);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        Refuse(fileName, file.errorString());
    }
}

QByteArray ReadBoundedFile(const QString& fileName, qint64 maxSize)
{
    qint64 size = 0;
    const int fd = OpenChecked(fileName, maxSize, size);
    QByteArray data;
    QString why;
    try {
        // One byte more than stated shows a file that grows while it is read.
        data.resize(qsizetype(size) + 1);
        qint64 got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                why = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            if (n == 0)
                break;
            got += n;
        }
        if (why.isEmpty() && got > size)
            why = QStringLiteral("it grows while it is read");
        data.resize(qsizetype(got));
    } catch (const std::bad_alloc&) {
        why = QStringLiteral("there is not enough memory to read it");
    }
    ::close(fd);
    if (!why.isEmpty())
        Refuse(fileName, why);
    return data;
}
