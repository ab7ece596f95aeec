#include "SaveFile.h"

#include "KalvoErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

[[noreturn]] void CannotWrite(const QString& fileName, const QString& why)
{
    throw EFileError(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, why));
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

void SaveFileAtomically(const QString& fileName, const std::function<void(QIODevice&)>& write)
{
    RefuseLinkName(fileName);
    const QFileInfo info(fileName);
    struct stat old {};
    const bool existed = ::lstat(QFile::encodeName(fileName).constData(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode))
        CannotWrite(fileName, QStringLiteral("it is not a regular file"));
    // The temporary file is created exclusively, and the rename replaces the
    // name itself: a link that appears meanwhile is replaced, not followed.
    QTemporaryFile tmp(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    if (!tmp.open())
        CannotWrite(fileName, tmp.errorString());
    write(tmp);
    if (!tmp.flush())
        CannotWrite(fileName, tmp.errorString());
    const mode_t mode = existed ? (old.st_mode & 07777) : DefaultFileMode();
    if (::fchmod(tmp.handle(), mode) != 0)
        CannotWrite(fileName, QString::fromLocal8Bit(std::strerror(errno)));
    tmp.close();
    if (tmp.error() != QFileDevice::NoError)
        CannotWrite(fileName, tmp.errorString());
    if (std::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(fileName).constData()) != 0)
        CannotWrite(fileName, QString::fromLocal8Bit(std::strerror(errno)));
    tmp.setAutoRemove(false);
}
