#pragma once
// The lock beside an open patient file (".<name>.lock"), which tells another
// instance of the program that the patient is open here. It names the host, the
// process and the moment that process started; a lock whose process is gone from
// this host, or whose number now belongs to another process, is taken over, so a
// crashed or killed instance never leaves a patient locked. Windows of one
// process share the lock, which goes when the last of them lets the file go.
// A folder this process cannot write to has no lock; a lock name taken by
// something that is no lock file (a link, a folder) leaves the patient unguarded,
// and the opener says so.

#include <QString>

// Who holds a lock, as its file says.
struct TLockHolder {
    QString Host;
    qint64 Pid = 0;
    // When the process started, in the system's clock ticks since boot; 0 when the lock does not say.
    qint64 StartTime = 0;
};

class TPatientLock {
public:
    // Takes the lock of fileName when it is free, stale or this process's own;
    // otherwise holds nothing and Other() names the instance that has it, or
    // Unguarded() tells that the lock cannot be made.
    explicit TPatientLock(const QString& fileName);
    ~TPatientLock();
    TPatientLock(const TPatientLock&) = delete;
    TPatientLock& operator=(const TPatientLock&) = delete;

    // True when another live instance (or one on another host) holds the file.
    bool HeldElsewhere() const { return FHeldElsewhere; }
    const TLockHolder& Other() const { return FOther; }
    bool Held() const { return FHeld; }
    // True when the folder could take a lock but its name cannot be used (it is a
    // link, a folder or cannot be written): no other instance learns of this one.
    bool Unguarded() const { return FUnguarded; }
    // The lock file this lock is about, held or not.
    const QString& LockFile() const { return FLockFile; }

    // The lock file's name for a patient file.
    static QString LockFileName(const QString& fileName);
    // This host's name, as a lock names it.
    static QString HostName();
    // What a lock file says; false when it is missing or says nothing usable.
    static bool ReadHolder(const QString& lockFile, TLockHolder& holder);
    // When process pid started, in clock ticks since boot; 0 when unknown.
    static qint64 ProcessStartTime(qint64 pid);
    // Whether the holder on this host still runs as an instance of this program:
    // its start time matches (or, for a lock that gives none, its program name).
    static bool HolderRunning(const TLockHolder& holder);
    // Whether another instance (another live process on this host, or any on
    // another host) holds fileName's lock now; holder then names it. False for a
    // lock of this process, a stale one, or none.
    static bool HeldByAnother(const QString& fileName, TLockHolder& holder);

private:
    bool TakeOver();
    // Whether a lock that names holder belongs to another instance that still runs.
    static bool OtherInstance(const TLockHolder& holder);

    QString FLockFile;
    bool FHeld = false;
    bool FHeldElsewhere = false;
    bool FUnguarded = false;
    TLockHolder FOther;
};
