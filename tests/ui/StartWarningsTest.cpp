// Where the settings come from when the user's own cannot be had, and what the
// user is told: the start's warnings stand together in one box once the window is
// up, the program's folder is never written, and no start-up file holds the start.

#include "UiFixture.h"

#include "EnvironmentDlg.h"
#include "FileBytes.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every name and every byte below folder, as one digest.
QByteArray FolderHash(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next();
    names.sort();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& name : names) {
        hash.addData(name.toUtf8());
        QFile f(name);
        if (QFileInfo(name).isFile() && f.open(QIODevice::ReadOnly))
            hash.addData(f.readAll());
    }
    return hash.result().toHex();
}

// The box of the start, once the window is shown; null when none came.
const TAnsweringPrompter::TMessage* StartBox(TKalvoForm& form, TAnsweringPrompter& prompter)
{
    form.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    for (const auto& m : prompter.Messages)
        if (m.Caption == "Kalvo5 start")
            return &m;
    return nullptr;
}

class StartWarnings : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        CopySystem(fixed);
        SetExeFolder(fixed.path());
    }
    QTemporaryDir fixed;
};

} // namespace

// The settings folder cannot be made: the box says why and where the settings
// belong; the program's folder stays byte for byte what it was through a
// consolidation, the folder commands and a confirmed settings dialog.
TEST_F(StartWarnings, UnusableSettingsFolderIsShownAndTheProgramsFolderIsNeverWritten)
{
    const struct {
        const char* what;
        std::function<void()> spoil;
        QString user;
        QString says;
    } cases[] = {
        {"a plain file where the settings folder goes",
         [&] {
             QFile f(home.filePath("Kalvo"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         "", "is a file, not a folder"},
        {"a user name too long for a folder", [] {}, QString(300, QLatin1Char('a')), "cannot be made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        const QByteArray before = FolderHash(fixed.path());
        const QByteArray defaults = FileBytes(fixed.filePath("System/Kalvo/Kalvo.cfg"));
        prompter.ClearRecords();
        QStringList args{"kalvo5"};
        if (!c.user.isEmpty())
            args << "-DUSER=" + c.user;
        TKalvoForm form(args << demo);
        ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
        EXPECT_EQ(form.EnvironmentFilename, fixed.filePath("System/Kalvo/Kalvo.cfg"));
        const auto* box = StartBox(form, prompter);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->Kind, MKWarning);
        EXPECT_TRUE(box->Text.contains("Your own settings cannot be used")) << box->Text.toStdString();
        EXPECT_TRUE(box->Text.contains(c.says)) << box->Text.toStdString();
        EXPECT_TRUE(box->Text.contains("They belong in \"" + UsersFolder())) << box->Text.toStdString();

        prompter.ClearRecords();
        prompter.DefaultAnswer = PBYes;
        form.ToolsConsolidatePatientActionExecute();
        ASSERT_EQ(prompter.Messages.size(), 1u);
        EXPECT_TRUE(prompter.Messages[0].Text.startsWith("Consolidate Patient Files needs a data folder"))
            << prompter.Messages[0].Text.toStdString();
        EXPECT_EQ(form.PatientFilename(), demo);
        form.CreateImageFoldersActionExecute();
        ASSERT_EQ(prompter.Messages.size(), 2u);
        EXPECT_TRUE(prompter.Messages[1].Text.startsWith("Create Image Folders needs a data folder"));
        // the folder commands say so and start in no folder: the user chooses one
        for (const auto& run : {std::function<void()>([&] { form.ToolsImportDirectoryActionExecute(); }),
                                std::function<void()>([&] { form.StatisticsFindPatientsActionExecute(); })}) {
            QTimer::singleShot(0, [] {
                if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    dlg->reject();
            });
            run();
        }
        ASSERT_EQ(prompter.Messages.size(), 4u);
        EXPECT_TRUE(prompter.Messages[2].Text.startsWith("Import From Directory needs a data folder"))
            << prompter.Messages[2].Text.toStdString();
        EXPECT_TRUE(prompter.Messages[3].Text.startsWith("Find patients needs a data folder"))
            << prompter.Messages[3].Text.toStdString();
        // Environment Options, OK with nothing changed
        QTimer::singleShot(0, [] {
            if (auto* dlg = qobject_cast<TEnvironmentDlg*>(QApplication::activeModalWidget()))
                dlg->accept();
        });
        form.EnvironmentActionExecute();
        EXPECT_EQ(FileBytes(fixed.filePath("System/Kalvo/Kalvo.cfg")), defaults);
        EXPECT_EQ(FolderHash(fixed.path()), before);
        QFile::remove(home.filePath("Kalvo"));
    }
}

// A link under the settings file's name is neither read nor deleted nor written through.
TEST_F(StartWarnings, ALinkedSettingsFileIsKeptAndNamed)
{
    QDir().mkpath(UsersFolder());
    const QString cfg = UsersFolder() + "/Kalvo.cfg";
    const QString target = work.filePath("gone/Kalvo.cfg");
    ASSERT_TRUE(QFile::link(target, cfg));
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    EXPECT_TRUE(QFileInfo(cfg).isSymLink());
    EXPECT_EQ(QFileInfo(cfg).symLinkTarget(), target);
    EXPECT_FALSE(QFileInfo::exists(target));
    const auto* box = StartBox(form, prompter);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->Text.contains("\"" + cfg + "\" is a link")) << box->Text.toStdString();
    EXPECT_EQ(form.EnvironmentFilename, fixed.filePath("System/Kalvo/Kalvo.cfg"));
}

// A FIFO in place of the path file is refused at once instead of waiting for a writer.
TEST_F(StartWarnings, AFifoPathFileIsReportedAtOnce)
{
    const QString fifo = fixed.filePath("Kalvo_cfg_path.cfg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QElapsedTimer clock;
    clock.start();
    const TEnvironmentLocation loc = LocateEnvironment(fixed.path() + "/", "");
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(loc.Warning.contains("Kalvo_cfg_path.cfg")) << loc.Warning.toStdString();
    EXPECT_TRUE(loc.Warning.contains("not a regular file")) << loc.Warning.toStdString();
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    const auto* box = StartBox(form, prompter);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->Text.contains("Kalvo_cfg_path.cfg")) << box->Text.toStdString();
}

// Every warning of the start is in the one box; a second showing adds nothing.
TEST_F(StartWarnings, AllWarningsOfTheStartStandInOneBox)
{
    QDir().mkpath(UsersFolder());
    // an action log that cannot be written: a folder in its place
    QDir().mkpath(UsersFolder() + "/History.xml");
    TKalvoForm form({"kalvo5", "-DSEX=male", "-DLASTNAME=a" + QString(QChar(1)), demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    EXPECT_TRUE(prompter.Messages.empty());
    // the status line says what it says after every start
    EXPECT_EQ(form.Status->ShownText(), "File: \"" + demo + "\" loaded");
    const auto* box = StartBox(form, prompter);
    ASSERT_TRUE(box);
    for (const char* says : {"The start found 3 problems", "History.xml", "The sex \"male\"", "U+0001"})
        EXPECT_TRUE(box->Text.contains(QLatin1String(says))) << says << " in " << box->Text.toStdString();
    form.hide();
    prompter.ClearRecords();
    form.ShowStartWarnings();
    form.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(prompter.Messages.empty());
}

// Unattended, the start's warnings go to standard error once the window is up.
TEST_F(StartWarnings, UnattendedTheWarningsGoToStandardError)
{
    const QString program = ProgramPath();
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    QProcess p;
    p.setProcessEnvironment(UnattendedEnvironment());
    p.start(program, {"-DSEX=male", demo});
    QByteArray err;
    QElapsedTimer clock;
    clock.start();
    while (!err.contains("neither \"Male\" nor \"Female\"") && clock.elapsed() < 60000 && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(500);
        err += p.readAllStandardError();
    }
    p.kill();
    p.waitForFinished();
    EXPECT_TRUE(err.contains("Kalvo5 start: The sex \"male\"")) << err.toStdString();
}

// Without HOME the user database's home takes its place, never the root of the file system.
TEST(StartFolders, WithoutHomeTheUserDatabaseNamesIt)
{
    const QByteArray saved = qgetenv("HOME");
    qunsetenv("HOME");
    EnsureHomeFolder();
    const struct passwd* pw = ::getpwuid(::getuid());
    ASSERT_TRUE(pw);
    EXPECT_EQ(qgetenv("HOME"), QByteArray(pw->pw_dir));
    qputenv("HOME", "/somewhere/else");
    EnsureHomeFolder();
    EXPECT_EQ(qgetenv("HOME"), "/somewhere/else");
    qputenv("HOME", saved);
}
