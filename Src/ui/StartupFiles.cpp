#include "StartupFiles.h"

#include "KalvoErrors.h"
#include "StringLib.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString gExeFolder;

QString WithSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The users' folder of the path file; empty when there is no path file or its first line is empty.
QString PathFileFolder(const QString& exeFolder)
{
    QFile f(exeFolder + QStringLiteral("Kalvo_cfg_path.cfg"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The first line only, and not without end: the file may be anything.
    const QString line = QString::fromUtf8(f.readLine(4096)).trimmed();
    if (line.isEmpty())
        return {};
    const QString folder = NativePath(line);
    return WithSlash(QDir::isAbsolutePath(folder) ? folder : exeFolder + folder);
}

} // namespace

QString PathFileUsersFolder(const QString& exeFolder)
{
    return PathFileFolder(exeFolder);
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
    QString users = PathFileFolder(exeFolder);
    if (users.isEmpty()) {
        const QString common = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (common.isEmpty()) {
            loc.Warning = QStringLiteral("No folder for the users' settings; the default settings are used");
            return loc;
        }
        users = WithSlash(common) + QStringLiteral("Kalvo/Kalvo5/");
    }
    const QString folder = user.isEmpty() ? users : users + user + QLatin1Char('/');
    loc.Folder = folder;
    const QString file = folder + (user.isEmpty() ? QStringLiteral("Kalvo.cfg") : QStringLiteral("Kalvo_%1.cfg").arg(user));
    if (QFileInfo(file).isFile()) {
        loc.FileName = file;
        return loc;
    }
    if (!QDir().mkpath(folder)) {
        loc.Warning = QStringLiteral("The folder \"%1\" cannot be made; the default settings are used").arg(folder);
        return loc;
    }
    QFile::remove(file);
    if (!QFile::copy(defaultFile, file)) {
        loc.Warning = QStringLiteral("The settings cannot be copied to \"%1\"; the default settings are used").arg(file);
        return loc;
    }
    // The copy must be the user's to change, whatever the rights of the shipped default.
    QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    loc.FileName = file;
    loc.Copied = true;
    return loc;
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
    QFile f(node->OwnerDocument()->FileName());
    if (offset < 0 || !f.open(QIODevice::ReadOnly))
        return 0;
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
