#include "KalvoErrors.h"
#include "PatientLock.h"
#include "SaveFile.h"
#include "SmallTmpfs.h"
#include "FileBytes.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

// What a save through SaveFileAtomically says, empty when it saved.
QString SaveError(const QString& fileName, const QByteArray& data)
{
    try {
        SaveFileAtomically(fileName, [&](QIODevice& f) {
            if (f.write(data) != data.size())
                throw EFileError(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, f.errorString()));
        });
    } catch (const EKalvoError& e) {
        return e.Message();
    }
    return {};
}

// A process id that no process has: a child that has ended and been reaped.
qint64 DeadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

void Age(const QString& fileName, int seconds)
{
    struct utimbuf times {};
    times.actime = times.modtime = ::time(nullptr) - seconds;
    ::utime(QFile::encodeName(fileName).constData(), &times);
}

} // namespace

class SaveFile : public ::testing::Test {
protected:
    void TearDown() override { SetSaveSpaceLimitForTesting(-1); }
    QTemporaryDir dir;
    QString file = dir.filePath("Patient.k4xd");
};

TEST_F(SaveFile, AFullDiskKeepsTheOldFileAndNamesTheCause)
{
    PutFile(file, "old");
    const QByteArray big(20000, 'n');
    SetSaveSpaceLimitForTesting(1000);
    const QString error = SaveError(file, big);
    EXPECT_TRUE(error.contains(file)) << error.toStdString();
    EXPECT_TRUE(error.contains("No space left on device")) << error.toStdString();
    EXPECT_EQ(FileBytes(file), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Patient.k4xd"});
    SetSaveSpaceLimitForTesting(-1);
    EXPECT_EQ(SaveError(file, big), QString());
    EXPECT_EQ(FileBytes(file), big);
}

TEST_F(SaveFile, ARealFullFileSystemNamesTheCause)
{
    const QString folder = dir.filePath("small");
    TSmallTmpfs small(folder, "200k");
    if (!small.Mounted())
        GTEST_SKIP() << "no right to mount a tmpfs here";
    const QString target = folder + "/Patient.k4xd";
    PutFile(target, "old");
    ASSERT_TRUE(small.FillLeaving(32 * 1024));
    const QString error = SaveError(target, QByteArray(100 * 1024, 'n'));
    EXPECT_TRUE(error.contains("No space left on device")) << error.toStdString();
    EXPECT_EQ(FileBytes(target), "old");
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, QStringList({"Patient.k4xd", "filler"}));
}

TEST_F(SaveFile, ASaveRemovesOnlyOldLeftoversOfItsOwnPattern)
{
    PutFile(file, "old");
    struct Case {
        const char* name;
        int age;
        bool removed;
    };
    const Case cases[] = {
        {".Patient.k4xd.kalvo-save-Ab12Cd", 3600, true},   // a killed save's temporary
        {".Patient.k4xd.kalvo-save-Zz99yY", 5, false},     // one being written now, perhaps by another instance
        {".Patient.k4xd.kalvo-save-Ab12C", 3600, false},   // not the pattern
        {".Patient.k4xd.kalvo-save-Ab12Cde", 3600, false}, // not the pattern
        {"Patient.k4xd.kalvo-save-Ab12Cd", 3600, false},   // not hidden: not one of ours
        {".Other.k4xd.kalvo-save-Ab12Cd", 3600, false},    // another file's
        {".Patient.k4xd.backup", 3600, false},             // the user's own, six letters after the name
        {".Patient.k4xd.Ab12Cd", 3600, false},             // the user's own
        {".Patient.k4xd.lock", 3600, false},               // the lock
    };
    for (const Case& c : cases) {
        PutFile(dir.filePath(c.name), "left");
        Age(dir.filePath(c.name), c.age);
    }
    // A link of the pattern is never followed nor removed.
    const QString outside = dir.filePath("outside");
    const QString link = dir.filePath(".Patient.k4xd.kalvo-save-Lnk123");
    PutFile(outside, "keep");
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_EQ(SaveError(file, "new"), QString());
    EXPECT_EQ(FileBytes(file), "new");
    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(dir.filePath(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(FileBytes(outside), "keep");
}

// Two instances that read the same file (or found the same name free) save at the
// same moment: one writes, the other finds it changed (or made) and writes nothing,
// whichever comes first.
TEST_F(SaveFile, TwoProcessesSavingAtOnceNeverBothPassTheCheck)
{
    // Big enough that a write takes a while, so the two overlap without the lock.
    const QByteArray padding(256 * 1024, 'x');
    // Both read the file, or both save to a name that was free when they looked.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const bool newName = round % 2 == 1;
        if (newName)
            QFile::remove(file);
        else
            PutFile(file, "as both read it");
        const TFileFingerprint read = FileFingerprint(file);
        ASSERT_EQ(read.Exists, !newName);
        ASSERT_TRUE(StillAsRead(read, FileFingerprint(file)));
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        pid_t children[2];
        for (int i = 0; i < 2; ++i) {
            children[i] = ::fork();
            if (children[i] == 0) {
                ::close(start[1]);
                char go;
                // Both wait here until the parent lets them go together.
                (void)::read(start[0], &go, 1);
                const QByteArray mark = "saved by " + QByteArray::number(i) + "\n";
                TFileFingerprint found;
                try {
                    const bool saved = SaveIfUnchanged(file, read, [&] {
                        SaveFileAtomically(file, [&](QIODevice& f) { f.write(mark + padding); });
                    }, found);
                    ::_exit(saved ? 0 : 1);
                } catch (...) {
                    ::_exit(2);
                }
            }
        }
        ::close(start[0]);
        ::close(start[1]);
        int saved = -1, asked = 0;
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
            ASSERT_TRUE(WIFEXITED(status));
            if (WEXITSTATUS(status) == 0) {
                EXPECT_EQ(saved, -1) << "both replaced the file";
                saved = i;
            } else {
                EXPECT_EQ(WEXITSTATUS(status), 1);
                ++asked;
            }
        }
        EXPECT_EQ(asked, 1);
        ASSERT_GE(saved, 0);
        EXPECT_TRUE(FileBytes(file).startsWith("saved by " + QByteArray::number(saved) + "\n"));
    }
}

TEST_F(SaveFile, TheFingerprintSeesEveryChange)
{
    PutFile(file, "version one");
    const TFileFingerprint loaded = FileFingerprint(file);
    EXPECT_TRUE(loaded.Exists);
    EXPECT_EQ(FileFingerprint(file), loaded);
    // Same size, same time, other bytes.
    const QDateTime mtime = QFileInfo(file).lastModified();
    PutFile(file, "version two");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(mtime, QFileDevice::FileModificationTime));
    f.close();
    EXPECT_NE(FileFingerprint(file), loaded);
    QFile::remove(file);
    EXPECT_FALSE(FileFingerprint(file).Exists);
    // A FIFO at the name is no patient document: it reads as missing at once instead
    // of blocking the save that holds the folder's lock.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    EXPECT_FALSE(FileFingerprint(file).Exists);
}

TEST_F(SaveFile, ALockNamesItsHolderAndIsTakenOverWhenItsProcessIsGone)
{
    const QString lockFile = TPatientLock::LockFileName(file);
    EXPECT_EQ(lockFile, dir.filePath(".Patient.k4xd.lock"));
    const QString host = TPatientLock::HostName();
    struct Case {
        const char* what;
        QString host;
        qint64 pid;
        QString started;
        bool takenOver;
    };
    QProcess other;
    other.start("sleep", {"30"});
    ASSERT_TRUE(other.waitForStarted());
    const qint64 running = other.processId();
    const QString started = QString::number(TPatientLock::ProcessStartTime(running));
    ASSERT_NE(started, "0");
    const Case cases[] = {
        {"a killed instance on this host", host, DeadPid(), {}, true},
        {"a running instance on this host", host, running, started, false},
        {"its number now another process's (other start)", host, running, started + "1", true},
        {"an older lock naming another program (pid 1)", host, 1, {}, true},
        {"a number beyond any process id", host, (qint64(1) << 32) + running, {}, true},
        {"an instance on another host", host + "-other", DeadPid(), {}, false},
        {"a file that says nothing", QString(), 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutFile(lockFile, (c.host + "\n" + QString::number(c.pid) + "\n" + c.started + "\n").toUtf8());
        // Asked about without taking it, the lock tells the same.
        TLockHolder asked;
        EXPECT_EQ(TPatientLock::HeldByAnother(file, asked), !c.takenOver);
        if (!c.takenOver)
            EXPECT_EQ(asked.Pid, c.pid);
        {
            TPatientLock lock(file);
            EXPECT_EQ(lock.Held(), c.takenOver);
            EXPECT_EQ(lock.HeldElsewhere(), !c.takenOver);
            TLockHolder holder;
            ASSERT_TRUE(TPatientLock::ReadHolder(lockFile, holder) || !c.takenOver);
            if (c.takenOver) {
                EXPECT_EQ(holder.Host, host);
                EXPECT_EQ(holder.Pid, qint64(::getpid()));
                EXPECT_EQ(holder.StartTime, TPatientLock::ProcessStartTime(::getpid()));
            } else {
                EXPECT_EQ(lock.Other().Host, c.host);
                EXPECT_EQ(lock.Other().Pid, c.pid);
            }
            // This process's own lock is no other instance's.
            if (c.takenOver)
                EXPECT_FALSE(TPatientLock::HeldByAnother(file, asked));
        }
        // Let go, a lock taken over is gone; one of another instance stays.
        EXPECT_EQ(QFile::exists(lockFile), !c.takenOver);
        QFile::remove(lockFile);
    }
    other.kill();
    other.waitForFinished();
}

TEST_F(SaveFile, WindowsOfOneProcessShareTheLockUntilTheLastLetsGo)
{
    const QString lockFile = TPatientLock::LockFileName(file);
    auto first = std::make_unique<TPatientLock>(file);
    EXPECT_TRUE(first->Held());
    {
        TPatientLock second(file);
        EXPECT_TRUE(second.Held());
        EXPECT_FALSE(second.HeldElsewhere());
    }
    EXPECT_TRUE(QFile::exists(lockFile));
    first.reset();
    EXPECT_FALSE(QFile::exists(lockFile));
    // A folder that cannot take a lock leaves the file unlocked, without a word.
    TPatientLock none(dir.filePath("missing/Patient.k4xd"));
    EXPECT_FALSE(none.Held());
    EXPECT_FALSE(none.HeldElsewhere());
}

TEST_F(SaveFile, ALockNameThatIsNoLockFileLeavesThePatientUnguardedAndUntouched)
{
    const QString lockFile = TPatientLock::LockFileName(file);
    for (const char* what : {"a dangling link", "a link to a file", "a folder"}) {
        SCOPED_TRACE(what);
        const QString target = dir.filePath("target");
        if (QByteArray(what) == "a folder") {
            ASSERT_TRUE(QDir().mkpath(lockFile));
        } else {
            if (QByteArray(what) == "a link to a file")
                PutFile(target, "someone's");
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(lockFile).constData()), 0);
        }
        {
            TPatientLock lock(file);
            EXPECT_FALSE(lock.Held());
            EXPECT_FALSE(lock.HeldElsewhere());
            EXPECT_TRUE(lock.Unguarded());
        }
        EXPECT_TRUE(QFileInfo(lockFile).isSymLink() || QFileInfo(lockFile).isDir());
        if (QFile::exists(target)) {
            EXPECT_EQ(FileBytes(target), "someone's");
        }
        QFile::remove(lockFile);
        QDir().rmdir(lockFile);
        QFile::remove(target);
    }
}

TEST_F(SaveFile, AWaitForTheFoldersLockIsToldAtOnceAndCanBeGivenUp)
{
    PutFile(file, "old");
    const int other = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::vector<int> told;
    TFileFingerprint found;
    bool saved = false;
    try {
        SaveIfUnchanged(file, FileFingerprint(file), [&] { saved = true; }, found, [&](int waited) {
            told.push_back(waited);
            return told.size() < 5;
        });
        ADD_FAILURE() << "the save did not give up";
    } catch (const ESaveCancelled& e) {
        EXPECT_TRUE(e.Message().contains("the save was cancelled")) << e.Message().toStdString();
    }
    EXPECT_FALSE(saved);
    ASSERT_EQ(told.size(), 5u);
    EXPECT_EQ(told.front(), 0);
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    // The lock let go, the save goes through and nothing waits.
    ::close(other);
    told.clear();
    EXPECT_TRUE(SaveIfUnchanged(file, FileFingerprint(file), [&] { saved = true; }, found, [&](int waited) {
        told.push_back(waited);
        return true;
    }));
    EXPECT_TRUE(saved);
    EXPECT_TRUE(told.empty());
}
