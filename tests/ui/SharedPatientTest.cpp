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
#include <QElapsedTimer>
#include <QFileDialog>
#include <QProcess>
#include <QProgressDialog>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <utime.h>
#include <unistd.h>

namespace {

// Picks file in the next Save As dialog.
void AnswerSaveAs(const QString& file)
{
    // The timer must be running before the save starts, because the save then blocks in the
    // dialog's own event loop and only a timer served by that loop can answer it. It lives on the
    // heap since this function returns long before it fires.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, file] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // A tick that finds no dialog, another modal widget or one not yet visible does nothing,
        // and the next tick 10 ms later looks again.
        if (!dialog || dialog->objectName() != "FileSaveAsDialog" || !dialog->isVisible())
            return;
        ChooseFiles(*dialog, {file});
        // QFileDialog declares accept() protected. Called through the public QDialog one it is
        // still virtual, so the file dialog's own checks run as they do for a click on its button.
        static_cast<QDialog*>(dialog)->accept();
        // The timer is the sender of the slot now running, so it may not be deleted here directly.
        // Stopping it keeps a further tick from answering a later dialog.
        timer->deleteLater();
        timer->stop();
    });
    timer->start();
}

// Holds the folder's save lock as another instance's save does, until let go.
class TFolderSaveLock {
public:
    // The lock sits on the folder itself, not on a file in it. flock belongs to the open file
    // description, so this separate open() conflicts with one made by a save in the same process,
    // which lets one test process play both instances. O_CLOEXEC keeps a program started meanwhile
    // from inheriting the descriptor and with it the lock.
    explicit TFolderSaveLock(const QString& folder)
        : FFd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        // Blocks until the lock is free. If the folder could not be opened the descriptor is -1,
        // flock fails and the expectation reports it.
        EXPECT_EQ(::flock(FFd, LOCK_EX), 0);
    }
    ~TFolderSaveLock() { Release(); }
    // Closing the only descriptor drops the lock. Setting it to -1 makes a second call harmless,
    // which is needed because the destructor calls this again after an explicit release.
    void Release()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

private:
    int FFd;
};

// What the status line and the cursor showed while a save waited, and what ended the wait.
struct TWaitSeen {
    // These defaults mean that no wait was seen. A cursor of -1 stands for no override cursor, so
    // it cannot be mistaken for a Qt cursor shape.
    bool Dialog = false;
    QString Status;
    int Cursor = -1;
};

// Watches for the save's wait dialog; once it shows, records what the user sees and
// then either presses its Cancel or lets the other save end.
QTimer* WatchSaveWait(TKalvoForm& form, TWaitSeen& seen, const std::function<void()>& then)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    // The form and the record are captured by reference and must outlive the timer. The action is
    // captured by value, as the caller's temporary is gone when the tick comes.
    QObject::connect(timer, &QTimer::timeout, [timer, &form, &seen, then] {
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != "SaveWaitDialog" || !dialog->isVisible())
            return;
        seen.Dialog = true;
        seen.Status = form.Status->ShownText();
        seen.Cursor = QApplication::overrideCursor() ? int(QApplication::overrideCursor()->shape()) : -1;
        // Stopped before the action runs, so that events processed during the action cannot bring
        // another tick that runs it twice. The lambda and its copy of the action stay alive until
        // the deferred delete, after this call has returned.
        timer->stop();
        timer->deleteLater();
        then();
    });
    timer->start();
    return timer;
}

} // namespace

class SharedPatient : public UiFixture {
protected:
    static void Edit(TKalvoForm& form, const char* element, const QString& text)
    {
        // The text goes straight into the patient's tree and not through an input field, so the
        // form is marked modified by hand, which saving and closing then act on.
        form.Patient()->Maindata()->ChildNode(element)->SetText(text);
        form.SetModified();
    }
    // Gives the holder as host, blank and process number, such as "ward3 4711", the same shape as
    // the member us, so the two compare directly. A lock that is absent or cannot be read gives an
    // empty string, which equals no holder.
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
        // What the demo file must hold once B's save has been answered. An empty elsewhere means
        // that no Save As dialog is expected, so none is answered.
        bool demoHasA, demoHasB;
        QString elsewhere;
    };
    const QString other = work.filePath("Other.k4xd");
    for (const Case& c : {Case{"Cancel, the cautious answer, saves nothing", PBCancel, true, false, {}},
                          Case{"No saves under another name", PBNo, true, false, other},
                          Case{"Yes replaces A's save", PBYes, false, true, {}}}) {
        SCOPED_TRACE(c.what);
        // QFile::copy refuses to overwrite, so the file of the previous round has to go first. The
        // copy also takes over the source's permissions, hence the owner's write bit is added in
        // case the source tree is read-only.
        QFile::remove(demo);
        QFile::copy(QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd"), demo);
        QFile::setPermissions(demo, QFile::permissions(demo) | QFileDevice::WriteOwner);
        prompter.ClearRecords();
        // Both windows must load before either saves: B then still holds the content from before
        // A's save, which is the conflict under test.
        auto a = OpenShown(demo), b = OpenShown(demo);
        Edit(*a, "Keywords", "Edited in A");
        EXPECT_TRUE(a->FileSaveActionExecute());
        EXPECT_TRUE(prompter.Questions.empty());
        // B edits another element than A, and its tree never gets A's text. The two marker strings
        // in the file therefore tell whose save it holds: after Yes only B's is there, after
        // Cancel or No only A's.
        Edit(*b, "LastName", "EditedInB");
        prompter.QueueAnswer(c.answer);
        if (!c.elsewhere.isEmpty())
            AnswerSaveAs(c.elsewhere);
        // Only Cancel counts as not saved. No leads to a save under the other name, which returns
        // true as well and leaves the window unmodified.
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
            // One answer is queued for two questions. Yes goes to the closing question; the second
            // one, about the changed file, must end without a save, so close() returns false and
            // the window stays open.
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
            // The window's own file is Other.k4xd after No and Demo.k4xd after Yes. In both cases
            // its own last save must not look like someone else's change.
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
    // Makes the save see only 4096 bytes of room, so it fails as on a full disk. The limit
    // outlives this test, so -1 lifts it again straight after the save, before any ASSERT can
    // return early and leave it to later tests.
    SetSaveSpaceLimitForTesting(4096);
    const bool saved = form->FileSaveActionExecute();
    SetSaveSpaceLimitForTesting(-1);
    EXPECT_FALSE(saved);
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_TRUE(prompter.Messages[0].Text.contains("No space left on device")) << prompter.Messages[0].Text.toStdString();
    EXPECT_EQ(FileBytes(demo), original);
    EXPECT_TRUE(form->Modified);
    // The whole folder is compared, hidden files included: a failed save may leave no partly
    // written file. The lock belongs there because the form still has the patient open.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList({".Demo.k4xd.lock", "Demo.k4xd"}));
    form->Modified = false;
}

TEST_F(SharedPatient, AnotherInstanceIsToldAndAKilledOnesLockDoesNotBlock)
{
    const QString lockFile = TPatientLock::LockFileName(demo);
    // Another instance on this host: a running process named in the lock.
    QProcess instance;
    // Any live process will do, since the lock only names it. It never touches the lock file
    // itself.
    instance.start("sleep", {"60"});
    ASSERT_TRUE(instance.waitForStarted());
    const QString holder = TPatientLock::HostName() + " " + QString::number(instance.processId());
    // The lock holds host, process number and process start time, a line each. The start time is
    // the real one of the running process, so the record fits a live holder in every part.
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
        // Closing this window may not remove a lock it never got, so the holder is read once more
        // afterwards.
        EXPECT_TRUE(form->close());
        EXPECT_EQ(LockHolder(demo), holder);
    }
    // Killed, it leaves its lock behind; the next open takes it over without a word.
    instance.kill();
    // A killed child keeps its process number as a zombie until its parent collects it. Without
    // this wait the lock could still seem to name an existing process.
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
    // Going back to the first patient checks the exchange the other way round: the lock of the one
    // left is gone and the lock of the one opened is ours.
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
    // The lock's name is taken by a link to a target that does not exist, so there is no holder to
    // read and no ordinary lock file to take over.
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
    // isSymLink looks at the link itself, where QFile::exists would follow it to the missing
    // target and say false. The link has to survive both the save and the close.
    EXPECT_TRUE(QFileInfo(lockFile).isSymLink());
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(QFileInfo(lockFile).isSymLink());
}

TEST_F(SharedPatient, AUsersOwnFileBesideThePatientSurvivesASave)
{
    const QString backup = work.filePath(".Demo.k4xd.backup");
    PutFile(backup, "the user's own");
    struct utimbuf old {};
    // Dated an hour back, so the file looks like something left over from long ago. Neither its
    // name nor its age may lead a save to replace or remove it.
    old.actime = old.modtime = ::time(nullptr) - 3600;
    ASSERT_EQ(::utime(QFile::encodeName(backup).constData(), &old), 0);
    auto form = OpenShown(demo);
    Edit(*form, "Keywords", "saved beside a backup");
    EXPECT_TRUE(form->FileSaveActionExecute());
    EXPECT_EQ(FileBytes(backup), "the user's own");
    EXPECT_TRUE(form->close());
}

TEST_F(SharedPatient, ASaveWaitingForAnotherInstancesSaveSaysSoAndCanBeCancelled)
{
    auto form = OpenShown(demo);
    // The one-shot picture load after the start has its own word for the status line.
    QElapsedTimer started;
    started.start();
    while (form->IsInitializing && started.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // What the status line said before: a save that does not happen must not leave it.
    Edit(*form, "Keywords", "first");
    // This save gives the status line a known text and the file a known content, against which the
    // cancelled round is compared.
    ASSERT_TRUE(form->FileSaveActionExecute());
    ASSERT_EQ(form->Status->ShownText(), "File: \"" + demo + "\" saved");
    const QByteArray before = FileBytes(demo);
    // The cancelled round has to come first: it checks that the file still equals the bytes read
    // above, which the second round then changes.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "the other save ends");
        Edit(*form, "Keywords", cancel ? "never written" : "written after the wait");
        // Taken before the save starts, or there would be nothing to wait for. In the cancelled
        // round nobody calls Release, and the destructor frees the folder at the end of the round.
        TFolderSaveLock other(work.path());
        TWaitSeen seen;
        // The action runs from the event loop inside the waiting save. Releasing the lock there
        // lets that same save go on, while cancelling the dialog makes it return false.
        WatchSaveWait(*form, seen, [&] {
            if (cancel)
                static_cast<QProgressDialog*>(QApplication::activeModalWidget())->cancel();
            else
                other.Release();
        });
        prompter.ClearRecords();
        EXPECT_EQ(form->FileSaveActionExecute(), !cancel);
        ASSERT_TRUE(seen.Dialog);
        EXPECT_EQ(seen.Status, "Waiting for another instance of the program to finish saving in the folder of \"" +
                                   demo + "\" ...");
        EXPECT_EQ(seen.Cursor, int(Qt::BusyCursor));
        // The busy cursor has to be taken back however the wait ended. One left on the stack would
        // still show here as an override cursor.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(prompter.Messages.empty());
        EXPECT_TRUE(prompter.Questions.empty());
        if (cancel) {
            EXPECT_TRUE(form->Status->ShownText().startsWith("The patient is not saved to \"" + demo + "\": the save "
                                                             "was cancelled"))
                << form->Status->ShownText().toStdString();
            EXPECT_EQ(FileBytes(demo), before);
            EXPECT_TRUE(form->Modified);
        } else {
            EXPECT_EQ(form->Status->ShownText(), "File: \"" + demo + "\" saved");
            EXPECT_TRUE(FileBytes(demo).contains("written after the wait"));
            EXPECT_FALSE(form->Modified);
        }
    }
    // A save that fails says so on the status line as well as in its box.
    Edit(*form, "Keywords", "too big for the disk");
    SetSaveSpaceLimitForTesting(4096);
    EXPECT_FALSE(form->FileSaveActionExecute());
    SetSaveSpaceLimitForTesting(-1);
    EXPECT_TRUE(form->Status->ShownText().startsWith("The patient is not saved to \"" + demo + "\": "))
        << form->Status->ShownText().toStdString();
    EXPECT_TRUE(form->Status->ShownText().contains("No space left on device"));
    form->Modified = false;
}

TEST_F(SharedPatient, SaveAsOntoANameAnotherInstanceHoldsNamesItBeforeWriting)
{
    QProcess instance;
    instance.start("sleep", {"60"});
    ASSERT_TRUE(instance.waitForStarted());
    const QString pid = QString::number(instance.processId());
    struct Case {
        const char* what;
        bool exists;
        EPromptButton answer;
    };
    // Each answer is tried with the target present and absent, because the lock alone must bring
    // the question even where there is no file to overwrite.
    for (const Case& c : {Case{"an existing file, No", true, PBNo}, Case{"an existing file, Yes", true, PBYes},
                          Case{"a name not saved yet, No", false, PBNo}, Case{"a name not saved yet, Yes", false, PBYes}}) {
        SCOPED_TRACE(c.what);
        const QString target = work.filePath("Held.k4xd");
        QFile::remove(target);
        if (c.exists)
            PutFile(target, "<Patient>the other's</Patient>");
        PutFile(TPatientLock::LockFileName(target),
                (TPatientLock::HostName() + "\n" + pid + "\n" +
                 QString::number(TPatientLock::ProcessStartTime(instance.processId())) + "\n")
                    .toUtf8());
        auto form = OpenShown(demo);
        Edit(*form, "Keywords", "saved over the held one");
        prompter.ClearRecords();
        prompter.QueueAnswer(c.answer);
        // Nothing is written before the question is answered.
        QByteArray atQuestion;
        // Stands in front of the fixture's prompter and passes everything on, but notes the
        // target's content at the moment of the question. After the save has returned, a file
        // written too early could no longer be told from one written after the answer.
        struct TWatch : IPrompter {
            TAnsweringPrompter& Inner;
            QString Target;
            QByteArray& Seen;
            TWatch(TAnsweringPrompter& inner, const QString& target, QByteArray& seen)
                : Inner(inner), Target(target), Seen(seen) {}
            void ShowMessage(EMessageKind kind, const QString& text, const QStringList& details,
                             const QString& caption) override { Inner.ShowMessage(kind, text, details, caption); }
            EPromptButton Ask(const QString& text, TPromptButtons buttons, const QString& caption) override
            {
                // "none" marks a target that does not exist, which keeps it apart from one that
                // exists but is empty.
                Seen = QFile::exists(Target) ? FileBytes(Target) : QByteArray("none");
                return Inner.Ask(text, buttons, caption);
            }
        } watch(prompter, target, atQuestion);
        // Declared after watch and therefore destroyed before it, so the scope never outlasts the
        // prompter it was given.
        const TPrompterScope watching(&watch);
        // The target is handed over directly, so no file dialog opens. No gives OtherName and not
        // Saved: the form keeps its edit and stays modified.
        EXPECT_EQ(form->FileSaveAsActionAccept(target),
                  c.answer == PBYes ? TKalvoForm::ESaveOutcome::Saved : TKalvoForm::ESaveOutcome::OtherName);
        ASSERT_EQ(prompter.Questions.size(), 1u);
        const QString& question = prompter.Questions[0].Text;
        EXPECT_TRUE(question.contains("is open in another instance of the program (host " + TPatientLock::HostName() +
                                      ", process " + pid + ")"))
            << question.toStdString();
        // One question covers both facts. The words about an existing file appear only when there
        // is one, while the other instance is named in all four cases.
        EXPECT_EQ(question.contains("already exists"), c.exists);
        EXPECT_EQ(atQuestion, c.exists ? QByteArray("<Patient>the other's</Patient>") : QByteArray("none"));
        EXPECT_EQ(QFile::exists(target) && FileBytes(target).contains("saved over the held one"), c.answer == PBYes);
        EXPECT_EQ(form->Modified, c.answer != PBYes);
        // Asked about it once, the user is not told about that instance again after the save.
        EXPECT_TRUE(prompter.Messages.empty());
        // Even after Yes has replaced the file, the lock still names the other instance, whose
        // process is running.
        EXPECT_EQ(LockHolder(target), TPatientLock::HostName() + " " + pid);
        form->Modified = false;
    }
    instance.kill();
    instance.waitForFinished();
}

// The second instance of SaveAsToOneNewNameFromTwoProcesses: reads a target name a
// line, saves its own edit there at once and writes what happened.
TEST_F(SharedPatient, DISABLED_SaveAsHelper)
{
    // Without the variable the case is skipped. Run by hand together with the disabled tests, it
    // would otherwise sit waiting for lines on standard input.
    if (!qEnvironmentVariableIsSet("KALVO_SAVE_AS_HELPER"))
        GTEST_SKIP();
    auto form = OpenShown(demo);
    std::string line;
    // Ends when the test closes the write channel, which arrives here as end of input.
    while (std::getline(std::cin, line)) {
        const QString target = QString::fromStdString(line);
        Edit(*form, "Keywords", "from the helper");
        prompter.ClearRecords();
        const TKalvoForm::ESaveOutcome outcome = form->FileSaveAsActionAccept(target);
        QString said;
        if (outcome == TKalvoForm::ESaveOutcome::Saved)
            said = "saved";
        else if (prompter.Questions.size() == 1 && prompter.Questions[0].Text.contains("already exists") &&
                 form->Modified && form->PatientFilename() != target)
            said = "asked";
        else
            said = "lost";
        std::printf("helper: %s\n", qPrintable(said));
        // Standard output is a pipe here and so fully buffered. Without the flush the test would
        // wait for an answer still held in this process.
        std::fflush(stdout);
        form->Modified = false;
    }
}

TEST_F(SharedPatient, SaveAsToOneNewNameFromTwoProcesses)
{
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KALVO_SAVE_AS_HELPER", "1");
    // A leak report at exit would turn the helper's exit code, checked at the end, into a failure.
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    // Run as a shard, this process would pass its share of the cases on to the helper.
    for (const char* v : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"})
        env.remove(v);
    helper.setProcessEnvironment(env);
    // Only errors are forwarded. Standard output stays readable for the test, as the helper's
    // answers come over it.
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=SharedPatient.DISABLED_SaveAsHelper", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(helper.waitForStarted());
    auto form = OpenShown(demo);
    int helperSaved = 0, weSaved = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // A fresh name each round, because the race is about a file that neither process has seen
        // before.
        const QString target = work.filePath(QStringLiteral("New-%1.k4xd").arg(round));
        const QString ours = QStringLiteral("from the test %1").arg(round);
        Edit(*form, "Keywords", ours);
        // Read anew each round: after a round won here the form's file is that round's target and
        // no longer the demo.
        const QString before = form->PatientFilename();
        prompter.ClearRecords();
        // Both go at the same moment.
        helper.write((target + "\n").toUtf8());
        // No event loop runs between the write and the save, so the line has to be pushed into the
        // pipe here. Otherwise the helper would start only later and the two saves would not meet.
        helper.waitForBytesWritten();
        const TKalvoForm::ESaveOutcome outcome = form->FileSaveAsActionAccept(target);
        // The helper's own test output comes on the same channel.
        QByteArray said;
        // Reads on while lines are left or the helper is running. If it ends without an answer,
        // said stays empty and fails the comparison below in either branch.
        while (said.isEmpty() && (helper.canReadLine() || helper.state() == QProcess::Running)) {
            if (!helper.canReadLine()) {
                helper.waitForReadyRead(100);
                continue;
            }
            const QByteArray line = helper.readLine().trimmed();
            if (line.startsWith("helper: "))
                said = line.mid(8);
        }
        const QByteArray now = FileBytes(target);
        // Exactly one side may win. If this one saved, the helper must have been asked, and the
        // file holds this text alone; two sides reporting a save would mean that one edit was
        // silently replaced.
        if (outcome == TKalvoForm::ESaveOutcome::Saved) {
            ++weSaved;
            EXPECT_EQ(said, "asked");
            EXPECT_TRUE(now.contains(ours.toUtf8()));
            EXPECT_FALSE(now.contains("from the helper"));
            EXPECT_TRUE(prompter.Questions.empty());
        } else {
            ++helperSaved;
            EXPECT_EQ(said, "saved");
            EXPECT_TRUE(now.contains("from the helper"));
            // Asked, and on No still holding its edit under its old name.
            ASSERT_EQ(prompter.Questions.size(), 1u);
            EXPECT_TRUE(prompter.Questions[0].Text.contains(target + " already exists"));
            EXPECT_EQ(outcome, TKalvoForm::ESaveOutcome::OtherName);
            EXPECT_TRUE(form->Modified);
            EXPECT_EQ(form->PatientFilename(), before);
        }
        form->Modified = false;
    }
    // Either split of the 20 rounds is accepted, since the scheduler decides who comes first.
    EXPECT_EQ(weSaved + helperSaved, 20);
    // Ends the helper's input and with it its loop. It has to come before the wait, or the helper
    // would go on waiting for another name.
    helper.closeWriteChannel();
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitCode(), 0);
}
