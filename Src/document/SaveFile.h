#pragma once
// Writing a file the program owns: through a temporary file in the same folder
// that is renamed over the old one once complete, so a failed write leaves the
// old file whole, and never through a link, so that a link planted under a
// name the program writes cannot redirect the bytes elsewhere.

#include <QString>
#include <functional>
#include <sys/types.h>

class QIODevice;

// The mode a new file gets: read and write for all, less the umask.
mode_t DefaultFileMode();
// Throws EFileError ("Cannot write ...: it is a link") when the name itself is
// a symbolic link, dangling or not; nothing otherwise.
void RefuseLinkName(const QString& fileName);
// Writes the file through a temporary file beside it that replaces it only once
// write has finished; the new file keeps the old one's permissions (else the
// default ones). Throws EFileError naming the file when the name is a link or
// the file cannot be written; what write throws passes through, and the old
// file stays.
void SaveFileAtomically(const QString& fileName, const std::function<void(QIODevice&)>& write);
