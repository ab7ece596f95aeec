#include "InputLimits.h"

#include "KalvoErrors.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <new>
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
