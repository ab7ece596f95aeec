#pragma once
// The lock beside an open patient file (".<name>.lock"), which tells another
// instance of the program that the patient is open here. It names the host and
// the process; a lock whose process is gone from this host is taken over, so a
// crashed or killed instance never leaves a patient locked. Windows of one
// process share the lock, which goes when the last of them lets the file go.
// A folder that cannot take the lock (read-only) simply has none.

#include <QString>

// Who holds a lock, as its file says.
struct TLockHolder {
    QString Host;
    qint64 Pid = 0;
};

class TPatientLock {
public:
    // Takes the lock of fileName when it is free, stale or this process's own;
    // otherwise holds nothing and Other() names the instance that has it.
    explicit TPatientLock(const QString& fileName);
    ~TPatientLock();
    TPatientLock(const TPatientLock&) = delete;
    TPatientLock& operator=(const TPatientLock&) = delete;

    // True when another live instance (or one on another host) holds the file.
    bool HeldElsewhere() const { return FHeldElsewhere; }
    const TLockHolder& Other() const { return FOther; }
    bool Held() const { return FHeld; }

    // The lock file's name for a patient file.
    static QString LockFileName(const QString& fileName);
    // This host's name, as a lock names it.
    static QString HostName();
    // What a lock file says; false when it is missing or says nothing usable.
    static bool ReadHolder(const QString& lockFile, TLockHolder& holder);

private:
    bool TakeOver(const QString& lockFile);

    QString FLockFile;
    bool FHeld = false;
    bool FHeldElsewhere = false;
    TLockHolder FOther;
};
