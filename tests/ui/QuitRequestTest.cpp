// A logout or a shutdown (SIGTERM, SIGHUP) ends the program as File > Exit does:
// the closing question when someone is there, a recovery copy beside the patient
// when nobody is, and the lock beside the patient goes either way.

#include "UiFixture.h"

#include "FileBytes.h"
#include "Maindata.h"
#include "PatientLock.h"
#include "QuitSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QXmlStreamReader>

#include <csignal>
#include <unistd.h>

class QuitRequest : public UiFixture {
protected:
    static void Edit(TKalvoForm& form, const QString& text)
    {
        form.Patient()->Maindata()->ChildNode("Keywords")->SetText(text);
        form.SetModified();
    }
    // Sends the signal to this process and lets the event loop take it up.
    static void Signal(int signal, const bool& handled)
    {
        ASSERT_EQ(::raise(signal), 0);
        QElapsedTimer timer;
        timer.start();
        while (!handled && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(handled);
    }
    QStringList Recovered() const
    {
        return QDir(work.path()).entryList({"Demo.recovered-*.k4xd"}, QDir::Files);
    }

    // The signals the process catches and ignores, as the system shows them.
    static quint64 SignalMask(qint64 pid, const QByteArray& field)
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.read(16384).split('\n'))
            if (line.startsWith(field + ":"))
                return line.mid(field.size() + 1).trimmed().toULongLong(nullptr, 16);
        return 0;
    }
    static bool Has(quint64 mask, int signal) { return mask & (quint64(1) << (signal - 1)); }

    // The real program, unattended, on the demo that its command line marks modified;
    // returns once it catches SIGTERM (its window is up and the quit signals are routed).
    void StartProgram(QProcess& p) const
    {
        const QString program = ProgramPath();
        ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
        p.setProcessEnvironment(UnattendedEnvironment());
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program, {"-DKEYWORDS=edited before the logout", demo});
        ASSERT_TRUE(p.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        while (!Has(SignalMask(p.processId(), "SigCgt"), SIGTERM) && timer.elapsed() < 60000 &&
               p.state() == QProcess::Running)
            QThread::msleep(20);
        ASSERT_TRUE(Has(SignalMask(p.processId(), "SigCgt"), SIGTERM));
    }
    // The recovery copies the user's note names, one a line.
    QStringList Noted() const
    {
        QFile note(UsersFolder() + "/Recovered.txt");
        if (!note.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(note.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Whether the action log is whole XML with its closing line.
    bool LogParses() const
    {
        QFile log(UsersFolder() + "/History.xml");
        if (!log.open(QIODevice::ReadOnly))
            return false;
        QXmlStreamReader xml(&log);
        bool root = false;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("History"))
                root = true;
        return root && !xml.hasError();
    }
    void ForgetRecoveryCopies() const
    {
        for (const QString& c : Recovered())
            QFile::remove(work.filePath(c));
        QFile::remove(UsersFolder() + "/Recovered.txt");
    }
};

TEST_F(QuitRequest, AttendedTheClosingQuestionDecides)
{
    const QByteArray original = FileBytes(demo);
    const QString lockFile = TPatientLock::LockFileName(demo);
    struct Case {
        int signal;
        EPromptButton answer;
        bool closed;
    };
    for (const Case& c : {Case{SIGTERM, PBCancel, false}, Case{SIGHUP, PBNo, true}, Case{SIGTERM, PBYes, true}}) {
        SCOPED_TRACE(c.signal);
        auto form = OpenShown(demo);
        Edit(*form, "changed before the logout");
        bool handled = false;
        const TQuitSignals quitSignals([&] {
            handled = true;
            form->QuitRequested(true);
        });
        ASSERT_TRUE(quitSignals.Installed());
        prompter.ClearRecords();
        prompter.QueueAnswer(c.answer);
        Signal(c.signal, handled);
        ASSERT_EQ(prompter.Questions.size(), 1u);
        EXPECT_EQ(prompter.Questions[0].Text, "Save changes to " + demo + "?");
        EXPECT_EQ(form->isVisible(), !c.closed);
        EXPECT_EQ(QFile::exists(lockFile), !c.closed);
        EXPECT_EQ(FileBytes(demo).contains("changed before the logout"), c.answer == PBYes);
        EXPECT_TRUE(Recovered().isEmpty());
        form->Modified = false;
        form->close();
        QFile::remove(demo);
        QFile::copy(QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd"), demo);
        QFile::setPermissions(demo, QFile::permissions(demo) | QFileDevice::WriteOwner);
    }
    EXPECT_EQ(FileBytes(demo), original);
}

TEST_F(QuitRequest, UnattendedAModifiedPatientGoesToARecoveryCopyTheNextStartNames)
{
    const QByteArray original = FileBytes(demo);
    {
        auto form = OpenShown(demo);
        Edit(*form, "kept for the next start");
        bool handled = false;
        const TQuitSignals quitSignals([&] {
            handled = true;
            form->QuitRequested(false);
        });
        prompter.ClearRecords();
        Signal(SIGTERM, handled);
        EXPECT_TRUE(prompter.Questions.empty());
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(QFile::exists(TPatientLock::LockFileName(demo)));
        // The SIGHUP of the same logout, taken up after the window has closed, is that same quit.
        EXPECT_TRUE(form->QuitRequested(false));
        EXPECT_TRUE(prompter.Messages.empty());
    }
    EXPECT_EQ(FileBytes(demo), original);
    const QStringList copies = Recovered();
    ASSERT_EQ(copies.size(), 1u);
    const QString copy = work.filePath(copies[0]);
    EXPECT_TRUE(FileBytes(copy).contains("kept for the next start"));
    // The next start says where the changes are, once.
    prompter.ClearRecords();
    {
        auto next = OpenShown(demo);
        ASSERT_EQ(prompter.Messages.size(), 1u);
        EXPECT_EQ(prompter.Messages[0].Kind, MKWarning);
        EXPECT_TRUE(prompter.Messages[0].Text.contains(copy)) << prompter.Messages[0].Text.toStdString();
        // The copy opens as a patient of its own.
        ASSERT_TRUE(next->LoadPatientDocument(copy));
        EXPECT_EQ(next->Patient()->Maindata()->ChildNode("Keywords")->Text(), "kept for the next start");
    }
    prompter.ClearRecords();
    auto third = OpenShown(demo);
    EXPECT_TRUE(prompter.Messages.empty());
}

TEST_F(QuitRequest, UnattendedAnUnmodifiedPatientJustCloses)
{
    auto form = OpenShown(demo);
    prompter.ClearRecords();
    EXPECT_TRUE(form->QuitRequested(false));
    EXPECT_TRUE(prompter.Questions.empty());
    EXPECT_TRUE(prompter.Messages.empty());
    EXPECT_TRUE(Recovered().isEmpty());
    EXPECT_FALSE(QFile::exists(TPatientLock::LockFileName(demo)));
}

TEST_F(QuitRequest, TwoInstancesEndedAtOnceKeepACopyEach)
{
    auto a = OpenShown(demo), b = OpenShown(demo);
    Edit(*a, "kept from A");
    Edit(*b, "kept from B");
    EXPECT_TRUE(a->QuitRequested(false));
    EXPECT_TRUE(b->QuitRequested(false));
    const QStringList copies = Recovered();
    ASSERT_EQ(copies.size(), 2u);
    QStringList kept;
    for (const QString& c : copies)
        kept << (FileBytes(work.filePath(c)).contains("kept from A") ? "A" : "B");
    kept.sort();
    EXPECT_EQ(kept, QStringList({"A", "B"}));
}

TEST_F(QuitRequest, ALogoutsSignalsTogetherEndTheProgramOnce)
{
    // A logout sends them 0-20 ms apart; the later gaps land while the window closes and goes.
    for (const int gap : {0, 1, 3, 5, 10, 15, 20, 50, 100}) {
        SCOPED_TRACE(gap);
        ForgetRecoveryCopies();
        QProcess p;
        StartProgram(p);
        ASSERT_EQ(::kill(pid_t(p.processId()), SIGHUP), 0);
        if (gap > 0)
            ::usleep(useconds_t(gap) * 1000);
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(60000));
        // Ended by the program itself, not by the second signal.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const QStringList copies = Recovered();
        ASSERT_EQ(copies.size(), 1) << copies.join(' ').toStdString();
        EXPECT_TRUE(FileBytes(work.filePath(copies[0])).contains("edited before the logout"));
        EXPECT_EQ(Noted(), QStringList({work.filePath(copies[0])}));
        EXPECT_TRUE(LogParses());
        EXPECT_FALSE(QFile::exists(TPatientLock::LockFileName(demo)));
    }
}

TEST_F(QuitRequest, AHangUpIgnoredFromTheStartStaysIgnored)
{
    QProcess p;
    // As nohup starts it.
    p.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    StartProgram(p);
    EXPECT_TRUE(Has(SignalMask(p.processId(), "SigIgn"), SIGHUP));
    EXPECT_FALSE(Has(SignalMask(p.processId(), "SigCgt"), SIGHUP));
    ASSERT_EQ(::kill(pid_t(p.processId()), SIGHUP), 0);
    EXPECT_FALSE(p.waitForFinished(1000));
    EXPECT_EQ(p.state(), QProcess::Running);
    EXPECT_TRUE(Recovered().isEmpty());
    // SIGTERM still ends it as File > Exit does.
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(Recovered().size(), 1);
    EXPECT_TRUE(LogParses());
}

TEST_F(QuitRequest, SignalsIgnoredWhenTheProgramEndsAndKeptIgnoredAfterwards)
{
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    ASSERT_EQ(before.sa_handler, SIG_DFL);
    {
        TQuitSignals quitSignals([] {});
        EXPECT_TRUE(quitSignals.Routes(SIGTERM));
        quitSignals.Finish();
        EXPECT_FALSE(quitSignals.Routes(SIGTERM));
        struct sigaction now {};
        ::sigaction(SIGTERM, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ::sigaction(SIGTERM, &before, nullptr);
    // Not finished, the previous handlers come back.
    {
        TQuitSignals quitSignals([] {});
    }
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
}
