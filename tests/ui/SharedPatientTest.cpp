// Two windows, or two instances, on one patient file: no save replaces what the
// other saved unless its user says so, and a lock beside the patient tells a
// second instance, without ever being left stuck by one that was killed.

#include "UiFixture.h"

#include "Maindata.h"
#include "PatientLock.h"
#include "SaveFile.h"
#include "FileBytes.h"
#include "FileDialogChoice.h"

#include <QApplication>
#include <QFileDialog>
#include <QProcess>
#include <QTimer>

#include <sys/wait.h>
#include <utime.h>
#include <unistd.h>

namespace {

// Picks file in the next Save As dialog.
void AnswerSaveAs(const QString& file)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, file] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != "FileSaveAsDialog" || !dialog->isVisible())
            return;
        ChooseFiles(*dialog, {file});
        static_cast<QDialog*>(dialog)->accept();
        timer->deleteLater();
        timer->stop();
    });
    timer->start();
}

} // namespace

class SharedPatient : public UiFixture {
protected:
    static void Edit(TKalvoForm& form, const char* element, const QString& text)
    {
        form.Patient()->Maindata()->ChildNode(element)->SetText(text);
        form.SetModified();
    }
    static QString LockHolder(const QString& file)
    {
        TLockHolder holder;
        if (!TPatientLock::ReadHolder(TPatientLock::LockFileName(file), holder))
            return {};
        return holder.Host + " " + QString::number(holder.Pid);
    }
    const QString us = TPatientLock::HostName() + " " + QString::number(::getpid());
};

TEST_F(SharedPatient, ASecondWindowsSaveNeverDropsTheFirstsEditUnlessItsUserSaysSo)
{
    struct Case {
        const char* what;
        EPromptButton answer;
        bool demoHasA, demoHasB;
        QString elsewhere;
    };
    const QString other = work.filePath("Other.k4xd");
    for (const Case& c : {Case{"Cancel, the cautious answer, saves nothing", PBCancel, true, false, {}},
                          Case{"No saves under another name", PBNo, true, false, other},
                          Case{"Yes replaces A's save", PBYes, false, true, {}}}) {
        SCOPED_TRACE(c.what);
        QFile::remove(demo);
        QFile::copy(QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd"), demo);
        QFile::setPermissions(demo, QFile::permissions(demo) | QFileDevice::WriteOwner);
        prompter.ClearRecords();
        auto a = OpenShown(demo), b = OpenShown(demo);
        Edit(*a, "Keywords", "Edited in A");
        EXPECT_TRUE(a->FileSaveActionExecute());
        EXPECT_TRUE(prompter.Questions.empty());
        Edit(*b, "LastName", "EditedInB");
        prompter.QueueAnswer(c.answer);
        if (!c.elsewhere.isEmpty())
            AnswerSaveAs(c.elsewhere);
        EXPECT_EQ(b->FileSaveActionExecute(), c.answer != PBCancel);
        ASSERT_EQ(prompter.Questions.size(), 1u);
        EXPECT_EQ(prompter.Questions[0].Buttons, PBYesNoCancel);
        EXPECT_TRUE(prompter.Questions[0].Text.contains(demo + "\" was changed by someone else"))
            << prompter.Questions[0].Text.toStdString();
        const QByteArray now = FileBytes(demo);
        EXPECT_EQ(now.contains("Edited in A"), c.demoHasA);
        EXPECT_EQ(now.contains("EditedInB"), c.demoHasB);
        EXPECT_EQ(b->Modified, c.answer == PBCancel);
        if (!c.elsewhere.isEmpty()) {
            EXPECT_TRUE(FileBytes(other).contains("EditedInB"));
            EXPECT_FALSE(FileBytes(other).contains("Edited in A"));
            EXPECT_EQ(b->PatientFilename(), other);
        }
        if (c.answer == PBCancel) {
            // Closing asks about the changes; the save it asks for stops at the same question.
            prompter.ClearRecords();
            prompter.QueueAnswer(PBYes);
            EXPECT_FALSE(b->close());
            ASSERT_EQ(prompter.Questions.size(), 2u);
            EXPECT_TRUE(prompter.Questions[1].Text.contains("was changed by someone else"));
            EXPECT_TRUE(b->isVisible());
            EXPECT_EQ(FileBytes(demo), now);
            b->Modified = false;
        } else {
            // Saved once, the next save of the same window replaces its own file without a question.
            prompter.ClearRecords();
            Edit(*b, "FirstName", "Again");
            EXPECT_TRUE(b->FileSaveActionExecute());
            EXPECT_TRUE(prompter.Questions.empty());
        }
        a->Modified = b->Modified = false;
        QFile::remove(other);
    }
}

TEST_F(SharedPatient, ASaveWithTooLittleSpaceKeepsTheOldFileAndNamesTheCause)
{
    auto form = OpenShown(demo);
    const QByteArray original = FileBytes(demo);
    Edit(*form, "Keywords", "Never written");
    prompter.ClearRecords();
    SetSaveSpaceLimitForTesting(4096);
    const bool saved = form->FileSaveActionExecute();
    SetSaveSpaceLimitForTesting(-1);
    EXPECT_FALSE(saved);
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_TRUE(prompter.Messages[0].Text.contains("No space left on device")) << prompter.Messages[0].Text.toStdString();
    EXPECT_EQ(FileBytes(demo), original);
    EXPECT_TRUE(form->Modified);
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList({".Demo.k4xd.lock", "Demo.k4xd"}));
    form->Modified = false;
}

TEST_F(SharedPatient, AnotherInstanceIsToldAndAKilledOnesLockDoesNotBlock)
{
    const QString lockFile = TPatientLock::LockFileName(demo);
    // Another instance on this host: a running process named in the lock.
    QProcess instance;
    instance.start("sleep", {"60"});
    ASSERT_TRUE(instance.waitForStarted());
    const QString holder = TPatientLock::HostName() + " " + QString::number(instance.processId());
    PutFile(lockFile, (TPatientLock::HostName() + "\n" + QString::number(instance.processId()) + "\n" +
                       QString::number(TPatientLock::ProcessStartTime(instance.processId())) + "\n")
                          .toUtf8());
    {
        prompter.ClearRecords();
        auto form = OpenShown(demo);
        ASSERT_EQ(prompter.Messages.size(), 1u);
        EXPECT_EQ(prompter.Messages[0].Kind, MKWarning);
        EXPECT_TRUE(prompter.Messages[0].Text.contains(demo + "\" is open in another instance"));
        EXPECT_TRUE(prompter.Messages[0].Text.contains(QString::number(instance.processId())));
        // The patient opens all the same; the lock stays the other's.
        EXPECT_EQ(form->PatientFilename(), demo);
        EXPECT_EQ(LockHolder(demo), holder);
        // Told once for the opening, not again at every save.
        for (const char* text : {"first save", "second save"}) {
            Edit(*form, "Keywords", text);
            EXPECT_TRUE(form->FileSaveActionExecute());
        }
        EXPECT_EQ(prompter.Messages.size(), 1u);
        EXPECT_TRUE(prompter.Questions.empty());
        EXPECT_EQ(LockHolder(demo), holder);
        EXPECT_TRUE(form->close());
        EXPECT_EQ(LockHolder(demo), holder);
    }
    // Killed, it leaves its lock behind; the next open takes it over without a word.
    instance.kill();
    instance.waitForFinished();
    prompter.ClearRecords();
    auto form = OpenShown(demo);
    EXPECT_TRUE(prompter.Messages.empty());
    EXPECT_EQ(LockHolder(demo), us);
    // New lets the patient go, opening another takes that one's lock instead.
    form->Action("FileNewAction")->trigger();
    EXPECT_FALSE(QFile::exists(lockFile));
    const QString other = work.filePath("Other.k4xd");
    QFile::copy(demo, other);
    ASSERT_TRUE(form->LoadPatientDocument(other));
    EXPECT_EQ(LockHolder(other), us);
    ASSERT_TRUE(form->LoadPatientDocument(demo));
    EXPECT_FALSE(QFile::exists(TPatientLock::LockFileName(other)));
    EXPECT_EQ(LockHolder(demo), us);
    // Closing lets it go.
    form->Modified = false;
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(QFile::exists(lockFile));
}

TEST_F(SharedPatient, ALockNameThatCannotBeUsedIsToldAsUnguarded)
{
    const QString lockFile = TPatientLock::LockFileName(demo);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(lockFile).constData()), 0);
    prompter.ClearRecords();
    auto form = OpenShown(demo);
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Kind, MKWarning);
    EXPECT_TRUE(prompter.Messages[0].Text.contains(demo + "\" is not guarded against another instance"))
        << prompter.Messages[0].Text.toStdString();
    Edit(*form, "Keywords", "saved unguarded");
    EXPECT_TRUE(form->FileSaveActionExecute());
    EXPECT_EQ(prompter.Messages.size(), 1u);
    EXPECT_TRUE(QFileInfo(lockFile).isSymLink());
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(QFileInfo(lockFile).isSymLink());
}

TEST_F(SharedPatient, AUsersOwnFileBesideThePatientSurvivesASave)
{
    const QString backup = work.filePath(".Demo.k4xd.backup");
    PutFile(backup, "the user's own");
    struct utimbuf old {};
    old.actime = old.modtime = ::time(nullptr) - 3600;
    ASSERT_EQ(::utime(QFile::encodeName(backup).constData(), &old), 0);
    auto form = OpenShown(demo);
    Edit(*form, "Keywords", "saved beside a backup");
    EXPECT_TRUE(form->FileSaveActionExecute());
    EXPECT_EQ(FileBytes(backup), "the user's own");
    EXPECT_TRUE(form->close());
}
