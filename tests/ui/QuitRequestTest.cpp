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

#include <csignal>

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
