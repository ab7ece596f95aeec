#pragma once
// The bounds of everything the program takes from outside: files it reads,
// XML nesting, archives it unpacks, statistics groups it loads. Every reader
// checks them before it allocates or writes, so that a hostile file ends in a
// message instead of a full disk, an exhausted memory or an endless read.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QFile;

namespace InputLimits {

constexpr qint64 MiB = qint64(1) << 20;

// Every XML document read (patients, settings, definition files and schemas),
// a ".kio" or ".kxd" of an older generation, a document inside an archive.
inline constexpr qint64 MaxDocumentSize = 64 * MiB;
// The members of one statistics group.
inline constexpr qint64 MaxStatisticsMembers = 100000;
// A statistics file (".csv") is read only up to the end of its member list, the
// table after it never: one record of the list (a member line, quoted line
// breaks included) and the list as a whole with its first lines. A group the
// program writes is held to the same bounds, so that its file opens again.
inline constexpr qint64 MaxStatisticsRecordSize = 64 * 1024;
inline constexpr qint64 MaxStatisticsMemberListSize = 64 * MiB;
// A password file holds one line.
inline constexpr qint64 MaxPasswordFileSize = 4096;
// The nesting of elements in any XML document read; patient documents need about ten.
inline constexpr int MaxXMLDepth = 256;
// One entry of a patient archive, all its entries together (sparse holes counted
// as the bytes they make), and the number of its entries.
inline constexpr qint64 MaxArchiveEntrySize = 2048 * MiB;
inline constexpr qint64 MaxArchiveTotalSize = 4096 * MiB;
inline constexpr qint64 MaxArchiveEntries = 10000;
// The zeros that sparse entries of an archive may unpack to, all together: the
// program's own archives hold none, and a small file must not fill a disk.
inline constexpr qint64 MaxArchiveHoleSize = 16 * MiB;
// The pixels of one picture (X-ray, photo, model) as its header declares them,
// checked before it is decoded: 16384 x 16384 (268 megapixels) holds the largest
// scanned or digital radiograph. What the picture then costs is checked against
// the memory free (TextureLib), and its decoder may allocate only that.
inline constexpr int MaxPictureSide = 16384;
inline constexpr qint64 MaxPicturePixels = qint64(MaxPictureSide) * MaxPictureSide;
// A picture's file holds at least one byte for every this many pixels it
// declares: a JPEG codes each 8 x 8 block in a bit at least, a run-length BMP a
// run of 255 pixels in two bytes. A file of a few hundred bytes that declares
// millions of pixels is decoded from nothing into hundreds of megabytes. A file
// padded to pass this floor is refused when its data stops short of its rows.
inline constexpr qint64 MaxPicturePixelsPerByte = 512;

} // namespace InputLimits

// The memory new work may still take, in bytes: the least of what the machine has
// free (MemAvailable), what the process's address-space and data limits leave
// (getrlimit against its present size) and what its cgroup's memory limit
// leaves; -1 when none of them can be read (no /proc), so that an unknown budget
// refuses nothing.
qint64 FreeMemory();
// The bytes the program's allocator has handed out and not taken back, in the
// whole process: what a piece of work keeps and takes at most is measured as
// the difference; -1 when the allocator cannot tell.
qint64 HeapInUse();
// The size as a reader states it ("2 GiB", "64 MiB", "4096 bytes").
QString SizeText(qint64 bytes);
// Opens a regular file for reading without blocking on a FIFO or device. Throws
// EFileError naming the file when it cannot be opened, is not a regular file
// (FIFO, device, folder, a file of /proc or /sys), or is larger than maxSize.
void OpenBoundedFile(QFile& file, const QString& fileName, qint64 maxSize);
// The whole content of a regular file of at most maxSize bytes; errors as
// OpenBoundedFile, also when the file grows past its stated size while read.
QByteArray ReadBoundedFile(const QString& fileName, qint64 maxSize);
