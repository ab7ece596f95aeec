#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

QString FuzzFolder()
{
    static QTemporaryDir* dir = [] {
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        return new QTemporaryDir();
    }();
    return dir->path();
}

QString FuzzFile(const QString& name, const uint8_t* data, size_t size)
{
    const QString path = FuzzFolder() + QLatin1Char('/') + name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

void ClearFuzzFolder(const QString& subfolder)
{
    QDir(FuzzFolder() + QLatin1Char('/') + subfolder).removeRecursively();
}
