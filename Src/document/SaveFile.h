#pragma once
// Writing a file the program owns: through a temporary file in the same folder
// that is renamed over the old one once complete, so a failed write leaves the
// old file whole, and never through a link, so that a link planted under a
// name the program writes cannot redirect the bytes elsewhere.

#include "KalvoErrors.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <sys/types.h>

class QIODevice;

// The mode a new file gets: read and write for all, less the umask.
mode_t DefaultFileMode();
// Throws EFileError ("Cannot write ...: it is a link") when the name itself is
// a symbolic link, dangling or not; nothing otherwise.
void RefuseLinkName(const QString& fileName);
// Writes the file through a temporary file beside it (".<name>.kalvo-save-XXXXXX") that
// replaces it only once write has finished and the bytes are on the disk; the
// folder is synced after the rename so that the new name survives a power cut.
// The new file keeps the old one's permissions (else the default ones). Throws
// EFileError naming the file and the system's cause ("No space left on device")
// when the name is a link or the file cannot be written; what write throws
// passes through, and the old file stays. Before writing, a temporary of the
// file's own pattern left by a run that was killed meanwhile is removed (see
// RemoveLeftoverTemporaries).
void SaveFileAtomically(const QString& fileName, const std::function<void(QIODevice&)>& write);

// Puts a file that another writer finished under the name temporary (beside fileName)
// in fileName's place as SaveFileAtomically does: the old file's permissions (else the
// default ones), the bytes on the disk before one rename, the folder synced. Throws
// EFileError naming fileName and the system's cause when the name is a link or a step
// fails; the temporary then stays for the caller to remove.
void ReplaceWithTemporary(const QString& temporary, const QString& fileName);

// Removes the temporaries ".<name>.kalvo-save-XXXXXX" beside fileName that a
// killed save left: regular files of exactly that pattern (a name no user file
// takes by chance, so ".<name>.backup" and the like are never touched), not being written by this
// process and untouched for LeftoverAge seconds (a save under way in another
// program writes on, so its temporary is never that old). Returns how many went.
int RemoveLeftoverTemporaries(const QString& fileName);
inline constexpr int LeftoverAge = 60;

// For tests: the writes of every later save fail as a full disk makes them, once
// the temporary would hold more than bytes; negative lifts the limit.
void SetSaveSpaceLimitForTesting(qint64 bytes);

// What a file was when it was read: enough to tell later whether someone else
// replaced or changed it meanwhile.
struct TFileFingerprint {
    QString FileName;
    bool Exists = false;
    qint64 Size = 0;
    QDateTime Modified;
    QByteArray Hash;

    bool operator==(const TFileFingerprint&) const = default;
};
// The file's fingerprint as it is now (Exists false when it is missing or unreadable).
TFileFingerprint FileFingerprint(const QString& fileName);

// Whether a save may replace the file now found where expected was read: always
// when expected names no file or the file is gone, else only when it is unchanged.
// An expected that names a file found missing (Exists false, as FileFingerprint
// gives for a free name) allows only a name that is still free.
bool StillAsRead(const TFileFingerprint& expected, const TFileFingerprint& now);

// Told while a save waits for another instance's hold of the folder's lock: first
// at once (waitedMs 0), then about every 10 ms with the time waited so far. Returns
// false to give the save up.
using TSaveWait = std::function<bool(int waitedMs)>;

// A save given up by its user while it waited for the folder's lock.
class ESaveCancelled : public EFileError {
public:
    using EFileError::EFileError;
};

// Holds the exclusive advisory lock (flock) of a file's folder for its lifetime,
// so that every instance of the program checks and replaces its files there one
// after the other. Waits up to SaveLockWait seconds for another instance's save
// (telling wait, when given, as it goes); throws EFileError naming the file when
// that one does not finish, ESaveCancelled when wait gives up. A folder or a file
// system that cannot be locked is used without the lock.
class TSaveLock {
public:
    explicit TSaveLock(const QString& fileName, const TSaveWait& wait = {});
    ~TSaveLock();
    TSaveLock(const TSaveLock&) = delete;
    TSaveLock& operator=(const TSaveLock&) = delete;
    bool Held() const { return FFd >= 0; }

private:
    int FFd = -1;
};
inline constexpr int SaveLockWait = 30;

// The decision and the save as one step against other instances: under the
// folder's save lock, runs save when allowed says so of the file as it is now
// and returns true with found the file as save left it; else runs nothing and
// returns false with found the file as it is now. What save, allowed or the lock
// throws passes through, and the lock is let go.
bool SaveIfAllowed(const QString& fileName, const std::function<bool(const TFileFingerprint& now)>& allowed,
                   const std::function<void()>& save, TFileFingerprint& found, const TSaveWait& wait = {});
// SaveIfAllowed with the changed-since-read check: saves only while fileName is
// StillAsRead(expected).
bool SaveIfUnchanged(const QString& fileName, const TFileFingerprint& expected, const std::function<void()>& save,
                     TFileFingerprint& found, const TSaveWait& wait = {});
