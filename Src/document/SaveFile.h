#pragma once
// Writing a file the program owns: through a temporary file in the same folder
// that is renamed over the old one once complete, so a failed write leaves the
// old file whole, and never through a link, so that a link planted under a
// name the program writes cannot redirect the bytes elsewhere.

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
// Writes the file through a temporary file beside it (".<name>.XXXXXX") that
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

// Removes the temporaries ".<name>.XXXXXX" beside fileName that a killed save
// left: regular files of exactly that pattern, not being written by this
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
