#pragma once
// Free routines for stored paths, splitting and testing text, small integer
// parsers, the age text of a letter, 8-bit text lines and renaming an element.
// Stored paths are Windows paths with "\" as separator; NativePath turns one
// into a path of this system at the moment a file is opened. 8-bit text is
// Windows-1252, the code page of the older product generations.

#include "XMLNode.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// dir, a "\" unless dir already ends with one, and name; an empty dir gives "\" + name.
QString JoinPath(const QString& dir, const QString& name);
// Whether the stored path names an existing file (links followed), else whether
// one of its tails (the path less its leading components, split at "\" and "/")
// exists below baseDir; found is then JoinPath(baseDir, shortest such tail),
// else path. A path with a drive letter ("D:\...") is only found through its tails.
// Open NativePath(found).
bool FindFileAlongPath(QString& found, const QString& path, const QString& baseDir);
// Replaces the first child element of parent named oldName by a new element
// newName at the same place holding the old one's child nodes (moved, so their
// bindings stay); the old attributes are dropped. Nothing when parent is null
// or has no such child.
void RenameChildNode(const IXMLNodePtr& parent, const QString& oldName, const QString& newName);
// The text with every " \" turned into "\" and every "/" into "\", until it no longer changes.
QString CleanPathSeparators(const QString& text);
// Splits at the first ch: head before it, tail after it; without ch head is
// empty and tail is the whole text.
void SplitAtChar(QChar ch, const QString& text, QString& head, QString& tail);
// As SplitAtChar, but without ch head is the whole text and tail is empty.
void SplitAtCharHeadFirst(QChar ch, const QString& text, QString& head, QString& tail);
// Whether text begins with prefix (exact); true for an empty prefix.
bool StartsWith(const QString& prefix, const QString& text);
// Whether text ends with suffix (exact); true for an empty suffix.
bool EndsWith(const QString& suffix, const QString& text);
// After leading blanks: a is the integer before the first blank, b the one
// after it; both 0 when there is no blank. Throws EConvertError "'<part>' is
// not a valid integer value" for a part that is not a decimal integer (leading
// blanks allowed) or lies beyond the int range.
void ParseIntPair(int& a, int& b, const QString& text);
// The three blank-separated integers of text ("5" gives 5 0 0, "" gives 0 0 0);
// a missing or empty part is 0. Throws EConvertError for a part that is not an integer.
void ParseIntTriple(int& a, int& b, int& c, const QString& text);
// s becomes "Y:M" for an age in years (M the months rounded halves to even;
// 12 months carry into the years); empty for an age that is not finite.
void FormatAgeYearsMonths(QString& s, double age);
// Reads one 8-bit line from the current position: ended by CR LF, LF CR, a lone
// CR or LF, NUL or the end of the stream (the ending is consumed); TAB becomes a
// blank. At most 129 characters: the rest of a longer line is left for the
// next call. line is empty at the end of the stream.
void ReadAnsiLine(QIODevice& stream, QByteArray& line);
// ReadAnsiLine's rules on characters of a text from pos on; pos is moved past
// the line and its ending.
void ReadTextLine(const QString& text, qsizetype& pos, QString& line);
// Writes text in Windows-1252 followed by CR LF. Throws EFileError when the
// stream refuses the bytes.
void WriteAnsiLine(QIODevice& stream, const QString& text);
// text without its leading " " characters (tabs stay).
QString TrimLeadingBlanks(const QString& text);

// The text of Windows-1252 bytes (0x80-0x9F are the Windows characters; the
// five unassigned bytes map to the control characters of the same number).
QString FromAnsi(const QByteArray& bytes);
// text in Windows-1252; a character the code page lacks becomes "?".
QByteArray ToAnsi(const QString& text);
// How a file's bytes are read when neither a byte-order mark nor a declaration
// names their encoding: by the code page of their format, or by what they hold.
enum class TTextFormat {
    // a document of this generation: valid UTF-8 is UTF-8, 8-bit text holding no
    // UTF-8 sequence at all is Windows-1252, a mixture of the two is refused
    Xml,
    // a document of the older generations (".kxd"): Windows-1252
    XmlOlder,
    // a text of this generation (the statistics file, a name inside a ".k4xa"):
    // as Xml, but a declaration is not looked for
    Text,
    // a text of the older generations (".kio", a name inside a ".kxa"): Windows-1252
    TextOlder,
};
// The format a file is read by, decided by its extension (case-insensitive):
// ".kxd" XmlOlder, ".kio" TextOlder, ".kxa" TextOlder, ".csv" Text, any other Xml.
TTextFormat TextFormatOf(const QString& fileName);
// The text of bytes from outside, decided once for the whole text by the one
// reading rule of the program: a byte-order mark (UTF-8, UTF-16, UTF-32)
// decides; else, for the two XML formats, the encoding the declaration names
// (UTF-8; Windows-1252, and ISO-8859-1 and ASCII read as Windows-1252); else the
// format's code page (see TTextFormat); else valid UTF-8 as UTF-8. Throws
// EXMLParseError naming sourceName, the line and the byte for another declared
// encoding, for bytes that are not of the encoding decided (a lone surrogate of
// UTF-16 included) and for a mixture of UTF-8 with bytes that are not UTF-8.
QString OutsideText(const QByteArray& data, const QString& sourceName, TTextFormat format);
// The bytes of an XML document in UTF-8 for the parser, by OutsideText's rule
// (the declaration is left as it stands; the parser is told the encoding).
QByteArray DocumentAsUtf8(const QByteArray& data, const QString& sourceName, TTextFormat format = TTextFormat::Xml);
// The line (from 1) of the byte at offset: LF, CR LF and a lone CR each end a line.
int LineOfOffset(const QByteArray& data, qsizetype offset);
// The offset of the first valid UTF-8 sequence of two or more bytes in data; -1
// when there is none, so that the bytes cannot be taken for UTF-8 by OutsideText.
qsizetype FirstUtf8Sequence(const QByteArray& data);
// Whether XML 1.0 allows the code point in a document (no surrogate half counts).
bool IsXmlChar(char32_t c);
// The index of the first character of text that XML 1.0 does not allow (a control
// character other than TAB, LF and CR, U+FFFE, U+FFFF, a lone surrogate); -1 when none.
qsizetype FirstNonXmlCharacter(const QString& text);
// The byte offset of the first code point of UTF-8 text that XML 1.0 does not
// allow (bytes that are no UTF-8 count); -1 when none.
qsizetype FirstNonXmlCharacterUtf8(const char* text);
// Whether parsing the UTF-8 text could give a character that XML 1.0 does not
// allow; false only when every byte is printable ASCII, a TAB, LF or CR and no
// character reference ("&#") occurs, as the parser then makes no other character.
bool MayHoldNonXmlCharacter(const char* text, size_t size);
// The text with each control character written as "\n", "\r", "\t" or "\x1B"
// and each other character XML does not allow as "\uFFFE", for showing outside
// text in a message, a log or on a terminal.
QString EscapedControlCharacters(const QString& text);
// A stored path in the form of this system: every "\" becomes "/".
QString NativePath(const QString& storedPath);
// Whether outside text may be used as one file or folder name: not empty, not
// "." or "..", no "/" or "\", no control characters.
bool IsPlainPathComponent(const QString& text);
