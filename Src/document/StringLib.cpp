#include "StringLib.h"

#include "KalvoErrors.h"
#include "MathLib.h"

#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

const QChar kBackslash = QLatin1Char('\\');

// The integer reader of the parsers: optional sign and decimal digits after
// optional leading blanks, nothing else.
int ReadInt(const QString& text)
{
    const QString t = TrimLeadingBlanks(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    const qsizetype firstDigit = i;
    qint64 value = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9' || value > qint64(1) << 32)
            break;
        value = value * 10 + (c - u'0');
    }
    if (negative)
        value = -value;
    if (i == firstDigit || i != t.size() || value < std::numeric_limits<int>::min()
        || value > std::numeric_limits<int>::max())
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return static_cast<int>(value);
}

// The characters of 0x80-0x9F; the unassigned bytes keep the control character
// of the same number, so that any byte sequence survives a round trip.
const char16_t kAnsiHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char AnsiByte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (kAnsiHigh[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}

bool HasDriveLetter(const QString& path)
{
    return path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter()
           && path[0].unicode() < 128;
}

bool IsFile(const QString& storedPath)
{
    // QFileInfo follows links, and a folder is not a file.
    return !storedPath.isEmpty() && QFileInfo(NativePath(storedPath)).isFile();
}

// Consumes the line end that begins with c: CR LF and LF CR count as one.
void ConsumePartner(QIODevice& stream, char c)
{
    const char partner = c == '\r' ? '\n' : '\r';
    char next;
    if (stream.peek(&next, 1) == 1 && next == partner)
        stream.getChar(&next);
}

// Splits at the first ch; without it the whole text goes to head or to tail.
void SplitAtFirst(QChar ch, const QString& text, QString& head, QString& tail, bool wholeToHead)
{
    const qsizetype i = text.indexOf(ch);
    if (i >= 0) {
        head = text.left(i);
        tail = text.mid(i + 1);
    } else if (wholeToHead) {
        head = text;
        tail.clear();
    } else {
        head.clear();
        tail = text;
    }
}

}  // namespace

QString JoinPath(const QString& dir, const QString& name)
{
    if (dir.endsWith(kBackslash))
        return dir + name;
    return dir + kBackslash + name;
}

bool FindFileAlongPath(QString& found, const QString& path, const QString& baseDir)
{
    found = path;
    // A drive letter names nothing on this system; only its tails can be found.
    if (!HasDriveLetter(path) && IsFile(path))
        return true;
    bool result = false;
    QString tail = path;
    for (;;) {
        const qsizetype back = tail.indexOf(kBackslash);
        const qsizetype slash = tail.indexOf(QLatin1Char('/'));
        const qsizetype sep = back < 0 ? slash : (slash < 0 ? back : std::min(back, slash));
        if (sep < 0)
            break;
        tail = tail.mid(sep + 1);
        const QString candidate = JoinPath(baseDir, tail);
        // The shortest tail that exists wins, so the search goes on after a hit.
        if (IsFile(candidate)) {
            found = candidate;
            result = true;
        }
    }
    return result;
}

void RenameChildNode(const IXMLNodePtr& parent, const QString& oldName, const QString& newName)
{
    if (!parent)
        return;
    const IXMLNodePtr old = parent->ChildNode(oldName);
    if (!old)
        return;
    const IXMLNodePtr renamed = parent->InsertChild(newName, parent->IndexOf(old));
    // Moving the nodes (text and comments too) keeps them and their bindings;
    // copying would leave every handle to a child pointing at the removed element.
    pugi::xml_node source = old->Node();
    pugi::xml_node target = renamed->Node();
    while (pugi::xml_node child = source.first_child())
        target.append_move(child);
    parent->RemoveChild(old);
}

QString CleanPathSeparators(const QString& text)
{
    QString result = text;
    for (;;) {
        QString next = result;
        next.replace(QStringLiteral(" \\"), QStringLiteral("\\"));
        next.replace(QLatin1Char('/'), kBackslash);
        if (next == result)
            return result;
        result = next;
    }
}

void SplitAtChar(QChar ch, const QString& text, QString& head, QString& tail)
{
    SplitAtFirst(ch, text, head, tail, false);
}

void SplitAtCharHeadFirst(QChar ch, const QString& text, QString& head, QString& tail)
{
    SplitAtFirst(ch, text, head, tail, true);
}

bool StartsWith(const QString& prefix, const QString& text)
{
    return text.startsWith(prefix, Qt::CaseSensitive);
}

bool EndsWith(const QString& suffix, const QString& text)
{
    return text.endsWith(suffix, Qt::CaseSensitive);
}

void ParseIntPair(int& a, int& b, const QString& text)
{
    const QString t = TrimLeadingBlanks(text);
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    if (blank < 0) {
        a = 0;
        b = 0;
        return;
    }
    a = ReadInt(t.left(blank));
    b = ReadInt(t.mid(blank + 1));
}

void ParseIntTriple(int& a, int& b, int& c, const QString& text)
{
    QString first, rest, second, third;
    SplitAtCharHeadFirst(QLatin1Char(' '), text, first, rest);
    SplitAtCharHeadFirst(QLatin1Char(' '), rest, second, third);
    a = first.isEmpty() ? 0 : ReadInt(first);
    b = second.isEmpty() ? 0 : ReadInt(second);
    c = third.isEmpty() ? 0 : ReadInt(third);
}

void FormatAgeYearsMonths(QString& s, double age)
{
    if (!std::isfinite(age) || std::abs(age) > 1e9) {
        s.clear();
        return;
    }
    const double whole = std::floor(age);
    // The fraction above the floor, so a negative age reads as years back plus months on.
    qint64 years = static_cast<qint64>(whole);
    qint64 months = RoundEven((age - whole) * 12);
    if (months == 12) {
        ++years;
        months = 0;
    }
    s = QString::number(years) + QLatin1Char(':') + QString::number(months);
}

void ReadAnsiLine(QIODevice& stream, QByteArray& line)
{
    line.clear();
    char c;
    while (line.size() < 129) {
        if (!stream.getChar(&c) || c == '\0')
            return;
        if (c == '\r' || c == '\n') {
            ConsumePartner(stream, c);
            return;
        }
        line += c == '\t' ? ' ' : c;
    }
    // A line of exactly the greatest length still owns its line end.
    if (stream.peek(&c, 1) == 1 && (c == '\r' || c == '\n' || c == '\0')) {
        stream.getChar(&c);
        if (c != '\0')
            ConsumePartner(stream, c);
    }
}

void WriteAnsiLine(QIODevice& stream, const QString& text)
{
    const QByteArray bytes = ToAnsi(text) + "\r\n";
    if (stream.write(bytes) != bytes.size())
        throw EFileError(QStringLiteral("Cannot write a line: %1").arg(stream.errorString()));
}

QString TrimLeadingBlanks(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    return text.mid(i);
}

QString FromAnsi(const QByteArray& bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    // Plain code units: the statistics file and archived documents run to many megabytes.
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (const auto* end = from + bytes.size(); from < end; ++from)
        *to++ = (*from >= 0x80 && *from < 0xA0) ? char16_t(kAnsiHigh[*from - 0x80]) : char16_t(*from);
    return out;
}

QByteArray ToAnsi(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // One character outside the 16-bit range: one "?", not two.
            ++i;
            out += '?';
            continue;
        }
        out += AnsiByte(c.unicode());
    }
    return out;
}

namespace {

// The length of the valid UTF-8 sequence at p (shortest form, no surrogate, at
// most U+10FFFF); 0 when the bytes there are no such sequence.
int Utf8SequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char b = *p;
    int n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF)
        n = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        lo = b == 0xE0 ? 0xA0 : 0x80;
        hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        lo = b == 0xF0 ? 0x90 : 0x80;
        hi = b == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    if (end - p < n || p[1] < lo || p[1] > hi)
        return 0;
    for (int i = 2; i < n; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return n;
}

// How the bytes from offset on read as UTF-8.
struct TUtf8Scan {
    qsizetype FirstInvalid = -1; // offset of the first byte that is no UTF-8; -1 when all are
    bool AnyMultiByte = false;   // whether a valid sequence of two or more bytes occurs
};

TUtf8Scan ScanUtf8(const QByteArray& data, qsizetype offset)
{
    TUtf8Scan scan;
    const auto* begin = reinterpret_cast<const unsigned char*>(data.constData());
    const auto* end = begin + data.size();
    for (const unsigned char* p = begin + offset; p < end;) {
        // Documents are ASCII nearly throughout: eight such bytes are passed at once.
        std::uint64_t eight;
        if (end - p >= 8 && (std::memcpy(&eight, p, 8), (eight & 0x8080808080808080u) == 0)) {
            p += 8;
            continue;
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int n = Utf8SequenceLength(p, end);
        if (n == 0) {
            if (scan.FirstInvalid < 0)
                scan.FirstInvalid = p - begin;
            // Once both are known, the rest changes nothing.
            if (scan.AnyMultiByte)
                break;
            ++p;
            continue;
        }
        scan.AnyMultiByte = true;
        if (scan.FirstInvalid >= 0)
            break;
        p += n;
    }
    return scan;
}

int LineAt(const QByteArray& data, qsizetype offset)
{
    return int(std::count(data.begin(), data.begin() + std::min(offset, data.size()), '\n')) + 1;
}

// The encoding named by the declaration at the start of the bytes; empty when
// there is no declaration or it names none.
QString DeclaredEncoding(const QByteArray& data, qsizetype offset)
{
    if (!data.mid(offset, 6).startsWith("<?xml") || data.size() <= offset + 5
        || !QChar::isSpace(uchar(data[offset + 5])))
        return {};
    // A declaration is short; one without its end within reach is no declaration to honour.
    const qsizetype close = data.indexOf("?>", offset);
    if (close < 0 || close - offset > 1024)
        return {};
    const QString declaration = QString::fromLatin1(data.mid(offset, close - offset));
    static const QRegularExpression encoding(QStringLiteral("\\sencoding\\s*=\\s*([\"'])([^\"']*)\\1"));
    const QRegularExpressionMatch m = encoding.match(declaration);
    return m.hasMatch() ? m.captured(2) : QString();
}

[[noreturn]] void RefuseEncoding(const QString& sourceName, int line, const QString& why)
{
    throw EXMLParseError(sourceName, line, why);
}

QByteArray Utf8Checked(const QByteArray& data, qsizetype offset, const QString& sourceName, const QString& declared)
{
    const TUtf8Scan scan = ScanUtf8(data, offset);
    if (scan.FirstInvalid >= 0)
        RefuseEncoding(sourceName, LineAt(data, scan.FirstInvalid),
                       QStringLiteral("the document is declared as %1 but holds a byte that is not UTF-8 (0x%2); "
                                      "it is not read, so that no name is changed")
                           .arg(declared)
                           .arg(uchar(data[scan.FirstInvalid]), 2, 16, QLatin1Char('0')));
    return offset == 0 ? data : data.mid(offset);
}

QByteArray AnsiAsUtf8(const QByteArray& data) { return FromAnsi(data).toUtf8(); }

bool IsUtf8Name(const QString& name)
{
    return name.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0
           || name.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0;
}

// The names under which a document's bytes are Windows-1252. ISO-8859-1 and ASCII
// are read as Windows-1252, as browsers read them: their bytes agree, and the
// bytes 0x80-0x9F of a patient's text are the Windows letters, never control characters.
bool IsAnsiName(const QString& name)
{
    static const QStringList names {QStringLiteral("windows-1252"), QStringLiteral("cp1252"),
                                    QStringLiteral("x-cp1252"),     QStringLiteral("ISO-8859-1"),
                                    QStringLiteral("ISO8859-1"),    QStringLiteral("ISO_8859-1"),
                                    QStringLiteral("latin1"),       QStringLiteral("latin-1"),
                                    QStringLiteral("l1"),           QStringLiteral("US-ASCII"),
                                    QStringLiteral("ASCII")};
    return names.contains(name, Qt::CaseInsensitive);
}

} // namespace

QByteArray DocumentAsUtf8(const QByteArray& data, const QString& sourceName)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        return Utf8Checked(data, 3, sourceName, QStringLiteral("UTF-8 by its byte-order mark"));
    // UTF-16 and UTF-32, with a mark or recognised by the "<" they begin with.
    if (const auto wide = QStringConverter::encodingForData(data, u'<'); wide && *wide != QStringConverter::Utf8) {
        const QString name = QLatin1String(QStringConverter::nameForEncoding(*wide));
        QStringDecoder decode(*wide, QStringConverter::Flag::Stateless);
        QString text = decode(data);
        if (decode.hasError())
            RefuseEncoding(sourceName, 1, QStringLiteral("the document is written in %1 but holds bytes that are not").arg(name));
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text.toUtf8();
    }
    const QString declared = DeclaredEncoding(data, 0);
    if (!declared.isEmpty()) {
        if (IsUtf8Name(declared))
            return Utf8Checked(data, 0, sourceName, QStringLiteral("UTF-8"));
        if (IsAnsiName(declared))
            return AnsiAsUtf8(data);
        RefuseEncoding(sourceName, 1,
                       QStringLiteral("the document is declared in the encoding \"%1\", which is not read here "
                                      "(UTF-8, Windows-1252 and ISO-8859-1 are)")
                           .arg(declared));
    }
    // ASCII is the same text either way, and most documents are ASCII throughout.
    const TUtf8Scan scan = ScanUtf8(data, 0);
    if (scan.FirstInvalid < 0)
        return data;
    // The older generations' export: 8-bit text with no UTF-8 in it at all.
    if (!scan.AnyMultiByte)
        return AnsiAsUtf8(data);
    RefuseEncoding(sourceName, LineAt(data, scan.FirstInvalid),
                   QStringLiteral("the document mixes UTF-8 with a byte that is not UTF-8 (0x%1) and declares no "
                                  "encoding; it is not read, so that no name is changed")
                       .arg(uchar(data[scan.FirstInvalid]), 2, 16, QLatin1Char('0')));
}

bool IsXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

qsizetype FirstNonXmlCharacter(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            if (!IsXmlChar(QChar::surrogateToUcs4(c, text[i + 1])))
                return i;
            ++i;
        } else if (!IsXmlChar(c.unicode())) {
            return i;
        }
    }
    return -1;
}

QString NativePath(const QString& storedPath)
{
    QString p = storedPath;
    p.replace(kBackslash, QLatin1Char('/'));
    return p;
}

bool IsPlainPathComponent(const QString& text)
{
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String(".."))
        return false;
    for (const QChar c : text) {
        if (c == QLatin1Char('/') || c == kBackslash || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}
