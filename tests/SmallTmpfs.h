#pragma once
// A small tmpfs mounted on a folder for a test, where a full disk is real: the
// kernel refuses writes past its size with "No space left on device". Mounting
// needs the right to mount; a test skips itself where it has none.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>

class TSmallTmpfs {
public:
    TSmallTmpfs(const QString& folder, const char* size) : FFolder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = QByteArray("size=") + size;
        FMounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           options.constData()) == 0;
    }
    ~TSmallTmpfs()
    {
        if (FMounted)
            ::umount2(QFile::encodeName(FFolder).constData(), MNT_DETACH);
    }
    TSmallTmpfs(const TSmallTmpfs&) = delete;
    TSmallTmpfs& operator=(const TSmallTmpfs&) = delete;

    bool Mounted() const { return FMounted; }
    // Fills the file system up to about left bytes of free space.
    bool FillLeaving(qint64 left) const
    {
        QFile filler(FFolder + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(1024, 'f');
        while (FreeBytes() > left + block.size())
            if (filler.write(block) != block.size() || !filler.flush())
                return false;
        return true;
    }
    qint64 FreeBytes() const;

private:
    QString FFolder;
    bool FMounted = false;
};

#include <sys/statvfs.h>

inline qint64 TSmallTmpfs::FreeBytes() const
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(FFolder).constData(), &st) != 0)
        return 0;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}
