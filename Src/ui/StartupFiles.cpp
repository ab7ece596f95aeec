#include "StartupFiles.h"

#include "InputLimits.h"
#include "KalvoErrors.h"
#include "SaveFile.h"
#include "StringLib.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace {

QString gExeFolder;

// The path file holds one folder name; anything longer is not one.
constexpr qint64 kPathFileSize = 64 * 1024;

QString WithSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The users' folder of the path file; empty when there is no path file or its
// first line is empty. why says what is wrong with a path file that is there but cannot be read.
QString PathFileFolder(const QString& exeFolder, QString& why)
{
    const QString name = exeFolder + QStringLiteral("Kalvo_cfg_path.cfg");
    const QFileInfo info(name);
    if (!info.exists() && !info.isSymLink())
        return {};
    QByteArray text;
    try {
        // The file may be anything: a FIFO or a device must neither hold the start nor fill the memory.
        text = ReadBoundedFile(name, kPathFileSize);
    } catch (const EFileError& e) {
        why = e.Message();
        return {};
    }
    const qsizetype end = text.indexOf('\n');
    const QString line = QString::fromUtf8(end < 0 ? text : text.left(end)).trimmed();
    if (line.isEmpty())
        return {};
    const QString folder = NativePath(line);
    return WithSlash(QDir::isAbsolutePath(folder) ? folder : exeFolder + folder);
}

// Why a folder could not be made, as far as its nearest existing ancestor tells.
QString WhyNoFolder(const QString& folder)
{
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    while (!path.isEmpty() && !QFileInfo::exists(path) && path != QDir::rootPath())
        path = QFileInfo(path).path();
    const QFileInfo info(path);
    if (!info.isDir())
        return QStringLiteral(": \"%1\" is a file, not a folder").arg(path);
    if (!info.isWritable())
        return QStringLiteral(": \"%1\" may not be written").arg(path);
    return {};
}

// Copies the default settings to file, which does not exist: through a temporary
// file, so that a link planted meanwhile is refused, never followed.
void CopyDefaultSettings(const QString& defaultFile, const QString& file)
{
    const QByteArray bytes = ReadBoundedFile(defaultFile, InputLimits::MaxDocumentSize);
    SaveFileAtomically(file, [&](QIODevice& f) {
        if (f.write(bytes) != bytes.size())
            throw EFileError(QStringLiteral("Cannot write \"%1\": %2").arg(file, f.errorString()));
    });
    // The copy must be the user's to change, whatever the rights of the shipped default.
    QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
}

} // namespace

QString PathFileUsersFolder(const QString& exeFolder)
{
    QString why;
    return PathFileFolder(exeFolder, why);
}

QString GetExeFolder()
{
    if (!gExeFolder.isEmpty())
        return gExeFolder;
    return WithSlash(QCoreApplication::applicationDirPath());
}

void SetExeFolder(const QString& folder)
{
    gExeFolder = folder.isEmpty() ? QString() : WithSlash(folder);
}

TEnvironmentLocation LocateEnvironment(const QString& exeFolder, const QString& user)
{
    TEnvironmentLocation loc;
    const QString defaultFile = exeFolder + QStringLiteral("System/Kalvo/Kalvo.cfg");
    loc.FileName = defaultFile;
    const auto fallback = [&](const QString& why) {
        loc.Warning = why;
        return loc;
    };
    QString why;
    QString users = PathFileFolder(exeFolder, why);
    if (!why.isEmpty())
        return fallback(QStringLiteral("The path file naming the users' settings folder cannot be read: ") + why);
    if (users.isEmpty()) {
        const QString common = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (common.isEmpty())
            return fallback(QStringLiteral("The system names no folder for the users' settings."));
        users = WithSlash(common) + QStringLiteral("Kalvo/Kalvo5/");
    }
    const QString folder = user.isEmpty() ? users : users + user + QLatin1Char('/');
    const QString file = folder + (user.isEmpty() ? QStringLiteral("Kalvo.cfg") : QStringLiteral("Kalvo_%1.cfg").arg(user));
    loc.Wanted = file;
    const QFileInfo info(file);
    // A link is neither read nor replaced: the settings are the user's own file, and
    // what a link points to (or fails to) is left as it is, for the user to see.
    if (info.isSymLink())
        return fallback(QStringLiteral("The settings file \"%1\" is a link (to \"%2\"); it is neither read nor replaced.")
                            .arg(file, info.symLinkTarget()));
    if (info.exists() && !info.isFile())
        return fallback(QStringLiteral("The settings file \"%1\" is not a regular file; it is neither read nor replaced.")
                            .arg(file));
    if (!info.exists()) {
        if (!QDir().mkpath(folder))
            return fallback(QStringLiteral("The folder \"%1\" cannot be made%2.").arg(folder, WhyNoFolder(folder)));
        try {
            CopyDefaultSettings(defaultFile, file);
        } catch (const EKalvoError& e) {
            return fallback(QStringLiteral("The default settings cannot be copied to \"%1\": %2").arg(file, e.Message()));
        }
        loc.Copied = true;
    }
    loc.FileName = file;
    loc.Folder = folder;
    return loc;
}

void EnsureHomeFolder()
{
    if (!qEnvironmentVariableIsEmpty("HOME"))
        return;
    const struct passwd* pw = ::getpwuid(::getuid());
    if (!pw || !pw->pw_dir || !*pw->pw_dir)
        throw EKalvoError(QStringLiteral("The user has no home folder: HOME is not set and the user database names "
                                         "none, so there is no place for the user's settings."));
    qputenv("HOME", QByteArray(pw->pw_dir));
}

bool MakeDataFolders(const IXMLEnvironmentPtr& environment)
{
    bool ok = true;
    for (const char* key : {"Data.AnalyPath", "Data.XrayPath", "Data.PhotoPath", "Data.ModelPath"}) {
        const QString folder = DataFolder(environment, QLatin1String(key));
        if (!folder.isEmpty() && !QDir().mkpath(folder))
            ok = false;
    }
    return ok;
}

int NodeLine(const IXMLNodePtr& node)
{
    if (!node || !node->IsBound() || !node->OwnerDocument())
        return 0;
    const ptrdiff_t offset = node->Node().offset_debug();
    if (offset < 0)
        return 0;
    QFile f;
    try {
        OpenBoundedFile(f, node->OwnerDocument()->FileName(), InputLimits::MaxDocumentSize);
    } catch (const EFileError&) {
        return 0;
    }
    const QByteArray data = f.read(offset);
    return int(data.count('\n')) + 1;
}

void LoadRootedDocument(TXMLDocument& doc, const QString& fileName, const QString& rootName)
{
    doc.LoadFromFile(fileName);
    const IXMLNodePtr root = doc.DocumentElement();
    if (root->NodeName() != rootName) {
        const QString found = root->NodeName();
        const int line = NodeLine(root);
        doc.Clear();
        throw EXMLParseError(fileName, line,
                             QStringLiteral("the root element is \"%1\", not \"%2\"").arg(found, rootName));
    }
}

EXMLParseError SettingError(const IXMLEnvironmentPtr& environment, const QString& key, const QString& why)
{
    const IXMLNodePtr node = EnvironmentPropertyNode(environment, key);
    const TXMLDocument* doc = environment ? environment->OwnerDocument() : nullptr;
    return EXMLParseError(doc ? doc->FileName() : QString(), node ? NodeLine(node) : NodeLine(environment),
                          QStringLiteral("the setting \"%1\" %2").arg(key, why));
}

double SettingReal(const IXMLEnvironmentPtr& environment, const QString& key)
{
    if (!EnvironmentPropertyNode(environment, key))
        throw SettingError(environment, key, QStringLiteral("is missing"));
    try {
        return environment->GetReal(key);
    } catch (const EConvertError& e) {
        throw SettingError(environment, key, QStringLiteral("cannot be read: ") + e.Message());
    }
}

void LoadInitializationFiles(TDefinitionFiles& files, const QString& exeFolder)
{
    const QString folder = exeFolder + QStringLiteral("System/Kalvo/");
    files.PatientSchema.LoadFromFile(folder + QStringLiteral("Patient.xsd"));
    files.EnvironmentSchema.LoadFromFile(folder + QStringLiteral("Environment.xsd"));
    TXMLPredefinedStructures::RegisterRoot(files.XMLPredefinedStructuresDoc);
    LoadRootedDocument(files.XMLPredefinedStructuresDoc, folder + QStringLiteral("PredefinedStructures.xml"),
                       QStringLiteral("PredefinedStructures"));
    files.PredefinedStructures = files.XMLPredefinedStructuresDoc.Root<IXMLPredefinedStructures>();
    TXMLSimulationConstants::RegisterRoot(files.XMLSimulationConstantsDoc);
    LoadRootedDocument(files.XMLSimulationConstantsDoc, folder + QStringLiteral("SimulationConstants.xml"),
                       QStringLiteral("SimulationConstants"));
    files.SimulationConstants = files.XMLSimulationConstantsDoc.Root<IXMLSimulationConstants>();
    files.Regimens = std::make_unique<TXMLRegimens>(folder);
    if (!files.Regimens->GetRegimen(QStringLiteral("Complete")))
        throw EXMLParseError(folder, 0, QStringLiteral("no regimen \"Complete\" among the definition files"));
    files.Regimens->SetBaseRegimen(QStringLiteral("Complete"));
    files.VariableDefsSets = std::make_unique<TXMLVariableDefsSets>(folder);
    if (files.VariableDefsSets->GetSize() == 0)
        throw EXMLParseError(folder, 0, QStringLiteral("no variable definition set among the definition files"));
}
