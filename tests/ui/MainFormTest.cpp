#include "UiFixture.h"

#include "KalvoErrors.h"

#include <QApplication>
#include <QProcess>

namespace {

// The lines of a file, for the line number of a text in it.
int LineOf(const QString& file, const QByteArray& text)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const QByteArray data = f.readAll();
    return int(data.left(data.indexOf(text)).count('\n')) + 1;
}

void ReplaceInFile(const QString& file, const QByteArray& from, const QByteArray& to)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray data = f.readAll();
    f.close();
    ASSERT_TRUE(data.contains(from));
    data.replace(from, to);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Writes the path file of the fixed files' folder with that text.
void WritePathFile(const QTemporaryDir& fixed, const QByteArray& text)
{
    QFile path(fixed.filePath("Kalvo_cfg_path.cfg"));
    ASSERT_TRUE(path.open(QIODevice::WriteOnly | QIODevice::Truncate));
    path.write(text);
}

} // namespace

using MainForm = UiFixture;

TEST_F(MainForm, OpensTheDemoFromTheCommandLine)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    EXPECT_FALSE(form.NoDocument());
    EXPECT_EQ(form.windowTitle(), "Kalvo5 - " + demo);
    EXPECT_EQ(form.Status->ShownText(), "File: \"" + demo + "\" loaded");
    EXPECT_FALSE(form.Modified);
    EXPECT_FALSE(form.windowIcon().isNull());
    // the settings copy of the user, with its data folders
    EXPECT_EQ(form.EnvironmentFilename, UsersFolder() + "/Kalvo.cfg");
    EXPECT_TRUE(QFileInfo(UsersFolder() + "/Kalvo.cfg").isFile());
    EXPECT_TRUE(QFileInfo(UsersFolder() + "/Patients").isDir());
    EXPECT_TRUE(QFileInfo(UsersFolder() + "/Pictures/Xray").isDir());
    EXPECT_TRUE(QFileInfo(UsersFolder() + "/History.xml").isFile());
    // every data set shown, stage 1 current
    const IXMLPatientPtr p = form.Patient();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Stages()->Current(), p->GetStage(1));
    for (const IXMLStagePtr& s : p->Stages()->ChildrenAs<IXMLStage>())
        EXPECT_TRUE(s->Visible());
    for (const IXMLSimulationPtr& s : p->Simulations()->ChildrenAs<IXMLSimulation>())
        EXPECT_TRUE(s->Visible());
    EXPECT_TRUE(prompter.Messages.empty()) << prompter.Messages[0].Text.toStdString();
}

TEST_F(MainForm, UserSettingsInTheUsersSubfolder)
{
    TKalvoForm form({"kalvo5", "-DUSER=anna", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    EXPECT_EQ(form.EnvironmentFilename, UsersFolder() + "/anna/Kalvo_anna.cfg");
    EXPECT_TRUE(QFileInfo(form.EnvironmentFilename).isFile());
}

TEST_F(MainForm, PathFileNamesTheUsersFolder)
{
    QTemporaryDir fixed;
    CopySystem(fixed);
    SetExeFolder(fixed.path());
    const QString users = work.filePath("users");
    QFile path(fixed.filePath("Kalvo_cfg_path.cfg"));
    ASSERT_TRUE(path.open(QIODevice::WriteOnly));
    path.write(users.toUtf8() + "\r\nignored\r\n");
    path.close();
    const TEnvironmentLocation loc = LocateEnvironment(fixed.path() + "/", "anna");
    EXPECT_EQ(loc.FileName, users + "/anna/Kalvo_anna.cfg");
    EXPECT_TRUE(loc.Copied);
    // an empty path file counts as none, not as the root folder
    ASSERT_TRUE(path.open(QIODevice::WriteOnly | QIODevice::Truncate));
    path.close();
    EXPECT_EQ(LocateEnvironment(fixed.path() + "/", "").FileName, UsersFolder() + "/Kalvo.cfg");
    // no copy possible (the users' folder runs through a regular file): the default and a warning
    ASSERT_TRUE(path.open(QIODevice::WriteOnly | QIODevice::Truncate));
    path.write(fixed.filePath("Kalvo_cfg_path.cfg/sub").toUtf8());
    path.close();
    const TEnvironmentLocation fallback = LocateEnvironment(fixed.path() + "/", "");
    EXPECT_EQ(fallback.FileName, fixed.path() + "/System/Kalvo/Kalvo.cfg");
    EXPECT_FALSE(fallback.Warning.isEmpty());
}

TEST_F(MainForm, TheActionLogLiesInTheUsersFolder)
{
    // without a path file, the default users' folder; a user's log lies in the user's own folder
    {
        TKalvoForm form({"kalvo5", demo});
        ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
        EXPECT_TRUE(QFileInfo(UsersFolder() + "/History.xml").isFile());
    }
    {
        TKalvoForm form({"kalvo5", "-DUSER=anna", demo});
        ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
        EXPECT_TRUE(QFileInfo(UsersFolder() + "/anna/History.xml").isFile());
    }
    // with a path file, beside the settings in the folder it names, and nowhere else
    QTemporaryDir fixed;
    CopySystem(fixed);
    SetExeFolder(fixed.path());
    const QString users = work.filePath("users");
    WritePathFile(fixed, users.toUtf8() + "\r\n");
    QFile::remove(UsersFolder() + "/History.xml");
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    EXPECT_EQ(form.EnvironmentFilename, users + "/Kalvo.cfg");
    EXPECT_TRUE(QFileInfo(users + "/History.xml").isFile());
    EXPECT_FALSE(QFileInfo::exists(UsersFolder() + "/History.xml"));
    EXPECT_FALSE(QFileInfo::exists(fixed.filePath("History.xml")));
}

TEST_F(MainForm, UnsafeUserNameCreatesNothing)
{
    for (const QString& user : {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral("..")}) {
        prompter.ClearRecords();
        TKalvoForm form({"kalvo5", "-DUSER=" + user, demo});
        EXPECT_TRUE(form.StartFailed());
        ASSERT_EQ(prompter.Messages.size(), 1u);
        EXPECT_TRUE(prompter.Messages[0].Text.contains("\"" + user + "\"")) << prompter.Messages[0].Text.toStdString();
        EXPECT_TRUE(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }
}

TEST_F(MainForm, NoDocumentClosesUnasked)
{
    TKalvoForm form({"kalvo5", "-DUSER=anna"});
    ASSERT_FALSE(form.StartFailed());
    EXPECT_TRUE(form.NoDocument());
    form.show();
    // The close was posted during the start: the first turn of the loop delivers it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(prompter.Questions.empty());
}

TEST_F(MainForm, MissingDocumentBecomesANewPatientOfThatName)
{
    const QString name = work.filePath("Hansen");
    TKalvoForm form({"kalvo5", "-DFIRSTNAME=S\xC3\xB8ren", "-DSEX=Male", "-DBIRTHDATE=01.02.2003", name});
    ASSERT_FALSE(form.StartFailed());
    EXPECT_EQ(form.PatientFilename(), name + ".k4xd");
    EXPECT_TRUE(form.Modified);
    const IXMLMaindataPtr md = form.Patient()->Maindata();
    EXPECT_EQ(md->FirstNameNode()->Text(), QString::fromUtf8("S\xC3\xB8ren"));
    EXPECT_EQ(md->SexNode()->Text(), "Male");
    EXPECT_EQ(md->ChildText("BirthDate"), "2003-02-01");
    // closing asks to save it there; Yes writes the file
    prompter.QueueAnswer(PBYes);
    form.show();
    form.close();
    ASSERT_EQ(prompter.Questions.size(), 1u);
    EXPECT_EQ(prompter.Questions[0].Text, "Save changes to " + name + ".k4xd?");
    EXPECT_TRUE(QFileInfo(name + ".k4xd").isFile());
}

TEST_F(MainForm, FailedLoadKeepsTheOpenPatient)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed());
    const IXMLPatientPtr before = form.Patient();
    const QString bad = work.filePath("bad.k4xd");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<Patient>\n  <MainData>\n</Patient>\n");
    f.close();
    const QString later = work.filePath("later.k4xd");
    QFile l(later);
    ASSERT_TRUE(l.open(QIODevice::WriteOnly));
    l.write("<Patient><Properties><Version>3.7</Version></Properties><MainData/></Patient>");
    l.close();
    struct TCase {
        QString file, says;
    };
    // one stray 8-bit byte in a UTF-8 document: refused at its line, never read whole as Windows-1252
    const QString stray = QStringLiteral(KALVO_TEST_DATA "/encodings/stray-byte.k4xd");
    for (const TCase& c : {TCase{bad, bad + ", line 3"}, TCase{later, "later than this program's 3.6"},
                           TCase{work.filePath("none.k4xd"), "none.k4xd"}, TCase{stray, stray + ", line 5"}}) {
        prompter.ClearRecords();
        EXPECT_FALSE(form.LoadPatientDocument(c.file));
        ASSERT_EQ(prompter.Messages.size(), 1u);
        EXPECT_EQ(prompter.Messages[0].Kind, MKError);
        EXPECT_TRUE(prompter.Messages[0].Text.contains(c.says)) << prompter.Messages[0].Text.toStdString();
        EXPECT_EQ(form.Patient(), before);
        EXPECT_TRUE(before->IsBound());
        EXPECT_EQ(form.PatientFilename(), demo);
    }
}

TEST_F(MainForm, FailedCommandLineDocumentLeavesAnUnnamedPatient)
{
    const QString bad = work.filePath("bad.k4xd");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<Patient>");
    f.close();
    TKalvoForm form({"kalvo5", bad});
    ASSERT_FALSE(form.StartFailed());
    EXPECT_TRUE(form.PatientFilename().isEmpty());
    EXPECT_EQ(form.windowTitle(), "Kalvo5");
    EXPECT_EQ(prompter.Messages.size(), 1u);
    // The status line says what failed, not that the file is still loading.
    EXPECT_EQ(form.Status->StatusType, STError);
    EXPECT_TRUE(form.Status->ShownText().startsWith("File: \"" + bad + "\" not loaded: "))
        << form.Status->ShownText().toStdString();
    EXPECT_TRUE(form.Status->ShownText().contains(", line "))
        << form.Status->ShownText().toStdString();
}

QByteArray FileBytes(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(MainForm, DemoSavedTwiceIsByteIdentical)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed());
    const QString a = work.filePath("a.k4xd"), b = work.filePath("b.k4xd"), c = work.filePath("c.k4xd");
    form.SaveDocument(a);
    form.SaveDocument(b);
    const QByteArray da = FileBytes(a);
    EXPECT_EQ(da, FileBytes(b));
    EXPECT_TRUE(da.startsWith("<!--"));
    EXPECT_TRUE(da.contains("\r\n    <Version>3.6</Version>\r\n"));
    // a saved document opened along the load road and saved again is the same document
    ASSERT_TRUE(form.LoadPatientDocument(b));
    form.LoadPatientFile("again");
    form.SaveDocument(c);
    ASSERT_TRUE(form.LoadPatientDocument(c));
    form.LoadPatientFile("again");
    form.SaveDocument(a);
    EXPECT_EQ(FileBytes(a), FileBytes(c));
}

TEST_F(MainForm, BrokenDefinitionFilesStopTheStartNamingFileAndLine)
{
    struct TCase {
        const char* name;
        std::function<void(const QString& kalvo)> breakIt;
        QString says;
    };
    const QString broken = QStringLiteral(KALVO_TEST_DATA "/ui/broken/");
    const std::vector<TCase> cases{
        {"no Patient.xsd", [](const QString& k) { QFile::remove(k + "/Patient.xsd"); }, "Patient.xsd"},
        {"structures bad at line 3",
         [&](const QString& k) {
             QFile::remove(k + "/PredefinedStructures.xml");
             QFile::copy(broken + "PredefinedStructures.xml", k + "/PredefinedStructures.xml");
         },
         "PredefinedStructures.xml, line 3"},
        {"constants of the wrong root",
         [&](const QString& k) {
             QFile::remove(k + "/SimulationConstants.xml");
             QFile::copy(broken + "SimulationConstants.xml", k + "/SimulationConstants.xml");
         },
         "SimulationConstants.xml, line 3"},
        {"bad regimen", [&](const QString& k) { QFile::copy(broken + "RegimenBroken.xml", k + "/RegimenBroken.xml"); },
         "RegimenBroken.xml, line 5"},
    };
    for (const TCase& c : cases) {
        QTemporaryDir fixed;
        const QString kalvo = CopySystem(fixed);
        c.breakIt(kalvo);
        SetExeFolder(fixed.path());
        prompter.ClearRecords();
        TKalvoForm form({"kalvo5", demo});
        EXPECT_TRUE(form.StartFailed()) << c.name;
        ASSERT_EQ(prompter.Messages.size(), 1u) << c.name;
        EXPECT_EQ(prompter.Messages[0].Kind, MKError);
        EXPECT_TRUE(prompter.Messages[0].Text.contains(c.says)) << c.name << ": "
                                                                 << prompter.Messages[0].Text.toStdString();
    }
}

TEST_F(MainForm, BrokenUserSettingsStopTheStart)
{
    QDir().mkpath(UsersFolder());
    const QString cfg = UsersFolder() + "/Kalvo.cfg";
    struct TCase {
        QByteArray from, to;
        QString says;
    };
    const int zoomLine = LineOf(QStringLiteral(KALVO_SOURCE_DIR "/System/Kalvo/Kalvo.cfg"), "<DefaultZoom>");
    const std::vector<TCase> cases{
        {"<DefaultZoom>1.8</DefaultZoom>", "<DefaultZoom>abc</DefaultZoom>",
         QStringLiteral("Kalvo.cfg, line %1: the setting \"View.DefaultZoom\"").arg(zoomLine)},
        {"<Main>", "<Main><Broken>", "Kalvo.cfg, line"},
    };
    for (const TCase& c : cases) {
        QFile::remove(cfg);
        QFile::copy(QStringLiteral(KALVO_SOURCE_DIR "/System/Kalvo/Kalvo.cfg"), cfg);
        QFile::setPermissions(cfg, QFile::permissions(cfg) | QFileDevice::WriteOwner);
        ReplaceInFile(cfg, c.from, c.to);
        prompter.ClearRecords();
        TKalvoForm form({"kalvo5", demo});
        EXPECT_TRUE(form.StartFailed());
        ASSERT_EQ(prompter.Messages.size(), 1u);
        EXPECT_TRUE(prompter.Messages[0].Text.contains(c.says)) << prompter.Messages[0].Text.toStdString();
    }
}

TEST_F(MainForm, RealProcessReportsAndEndsNonZero)
{
    const QString program = QCoreApplication::applicationDirPath() + "/../kalvo5";
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    QTemporaryDir fixed;
    CopySystem(fixed);
    QFile::remove(fixed.filePath("System/Kalvo/SimulationConstants.xml"));
    QFile::copy(QStringLiteral(KALVO_TEST_DATA "/ui/broken/SimulationConstants.xml"),
                fixed.filePath("System/Kalvo/SimulationConstants.xml"));
    const QString copy = fixed.filePath("kalvo5");
    ASSERT_TRUE(QFile::copy(program, copy));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KALVO_UNATTENDED", "1");
    env.insert("XDG_DATA_HOME", home.path());
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    struct TCase {
        QStringList args;
        QString program;
        int exitCode;
        QString stderrSays;
    };
    for (const TCase& c : {TCase{{demo}, copy, 1, "SimulationConstants.xml, line 3"},
                           TCase{{"-DUSER=anna"}, program, 2, "a patient document is expected"}}) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(c.program, c.args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(c.stderrSays)) << err.toStdString();
    }
}

TEST_F(MainForm, IdentityWrittenAsTheIdSettingsAllow)
{
    struct TCase {
        QByteArray ids;
        QString identifier, birthdate, cpr;
    };
    const std::vector<TCase> cases{
        {"ID+Date", "42", "2003-02-01", ""},
        {"ID+CPR", "42", "", "070761-4285"},
        {"CPR", "", "", "070761-4285"},
    };
    QDir().mkpath(UsersFolder());
    const QString cfg = UsersFolder() + "/Kalvo.cfg";
    for (const TCase& c : cases) {
        QFile::remove(cfg);
        QFile::copy(QStringLiteral(KALVO_SOURCE_DIR "/System/Kalvo/Kalvo.cfg"), cfg);
        QFile::setPermissions(cfg, QFile::permissions(cfg) | QFileDevice::WriteOwner);
        ReplaceInFile(cfg, "<IdSettings>ID+Date</IdSettings>", "<IdSettings>" + c.ids + "</IdSettings>");
        prompter.ClearRecords();
        TKalvoForm form({"kalvo5", "-DIDENTIFIER=42", "-DBIRTHDATE=01.02.2003", "-DCPR=070761-4285",
                         "-DSEX=Female", "-DKEYWORDS=k", work.filePath("New" + c.ids)});
        ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
        const IXMLMaindataPtr md = form.Patient()->Maindata();
        EXPECT_EQ(md->ChildText("Identifier"), c.identifier) << c.ids.constData();
        EXPECT_EQ(md->ChildText("BirthDate"), c.birthdate) << c.ids.constData();
        EXPECT_EQ(md->ChildText("CPR").trimmed().remove('-'), QString(c.cpr).remove('-')) << c.ids.constData();
        // the explicit sex is written after the one the person number gives
        EXPECT_EQ(md->ChildText("Sex"), "Female") << c.ids.constData();
        EXPECT_EQ(md->ChildText("Keywords"), "k");
        EXPECT_TRUE(form.Modified);
        EXPECT_TRUE(prompter.Messages.empty());
    }
    // an invalid person number is not written, and says so
    prompter.ClearRecords();
    QFile::remove(cfg);
    QFile::copy(QStringLiteral(KALVO_SOURCE_DIR "/System/Kalvo/Kalvo.cfg"), cfg);
    QFile::setPermissions(cfg, QFile::permissions(cfg) | QFileDevice::WriteOwner);
    ReplaceInFile(cfg, "<IdSettings>ID+Date</IdSettings>", "<IdSettings>CPR</IdSettings>");
    TKalvoForm form({"kalvo5", "-DCPR=070761-4287", work.filePath("Bad")});
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Text, "Invalid CPR: 070761-4287");
    EXPECT_NE(form.Patient()->Maindata()->ChildText("CPR"), "070761-4287");
}

TEST_F(MainForm, RecomputationMessagesDoNotStopTheOpening)
{
    ReplaceInFile(demo, "<Reference1>1</Reference1>", "<Reference1>x</Reference1>");
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    EXPECT_EQ(form.PatientFilename(), demo);
    EXPECT_FALSE(form.Modified);
    ASSERT_FALSE(form.RecomputeMessages.isEmpty());
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Kind, MKWarning);
    EXPECT_TRUE(prompter.Messages[0].Text.contains(form.RecomputeMessages.first()));
    EXPECT_EQ(prompter.Messages[0].Details, form.RecomputeMessages);
}

// Each damaged patient opens, unmodified, with its failure shown once and listed in full;
// the damage that recomputes cleanly opens without a message.
TEST_F(MainForm, DamagedPatientsOpenAndShowWhatFailed)
{
    const struct {
        const char* file;
        const char* named;
    } cases[] = {
        {"GrowthTypeEmpty", "Simulation1"},
        {"PeriodAbc", "Simulation"},
        {"Reference1X", "Reference1"},
        {"PinHeightAbc", "Stage2"},
        {"CoordinateX", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        prompter.Messages.clear();
        const QString file = work.filePath(QString::fromLatin1(c.file) + QStringLiteral(".k4xd"));
        QFile::remove(file);
        ASSERT_TRUE(QFile::copy(QStringLiteral(KALVO_TEST_DATA "/patients-damaged/") + QString::fromLatin1(c.file) +
                                    QStringLiteral(".k4xd"),
                                file));
        TKalvoForm form({"kalvo5", file});
        ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
        EXPECT_EQ(form.PatientFilename(), file);
        EXPECT_FALSE(form.Modified);
        if (!c.named) {
            EXPECT_TRUE(form.RecomputeMessages.isEmpty()) << form.RecomputeMessages.join('\n').toStdString();
            continue;
        }
        ASSERT_FALSE(form.RecomputeMessages.isEmpty());
        EXPECT_TRUE(form.RecomputeMessages.join('\n').contains(QLatin1String(c.named)))
            << form.RecomputeMessages.join('\n').toStdString();
        int shown = 0;
        for (const auto& m : prompter.Messages)
            if (m.Details == form.RecomputeMessages)
                ++shown;
        EXPECT_EQ(shown, 1);
    }
}

TEST_F(MainForm, DeeplyNestedSettingsStopTheStartAndAreNeverRewritten)
{
    QDir().mkpath(UsersFolder());
    const QString cfg = UsersFolder() + "/Kalvo.cfg";
    QFile::copy(QStringLiteral(KALVO_SOURCE_DIR "/System/Kalvo/Kalvo.cfg"), cfg);
    QFile::setPermissions(cfg, QFile::permissions(cfg) | QFileDevice::WriteOwner);
    ReplaceInFile(cfg, "<Main>", "<Main>" + QByteArray("<x>").repeated(20000) + QByteArray("</x>").repeated(20000));
    QFile before(cfg);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    prompter.ClearRecords();
    TKalvoForm form({"kalvo5", demo});
    EXPECT_TRUE(form.StartFailed());
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_TRUE(prompter.Messages[0].Text.contains("Kalvo.cfg, line"));
    EXPECT_TRUE(prompter.Messages[0].Text.contains("nested deeper than 256 levels"))
        << prompter.Messages[0].Text.toStdString();
    QFile after(cfg);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
}
