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
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <limits>
#include <string_view>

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

namespace {

// The bytes of a stream as characters of a line reader.
struct TDeviceSource {
    QIODevice& stream;
    bool Get(char16_t& c)
    {
        char b;
        if (!stream.getChar(&b))
            return false;
        c = static_cast<unsigned char>(b);
        return true;
    }
    bool Peek(char16_t& c)
    {
        char b;
        if (stream.peek(&b, 1) != 1)
            return false;
        c = static_cast<unsigned char>(b);
        return true;
    }
};

// The characters of a text from a position on.
struct TTextSource {
    const QString& text;
    qsizetype& pos;
    bool Get(char16_t& c)
    {
        if (!Peek(c))
            return false;
        ++pos;
        return true;
    }
    bool Peek(char16_t& c)
    {
        if (pos >= text.size())
            return false;
        c = text[pos].unicode();
        return true;
    }
};

// The line reader's rules, for bytes and characters alike.
template <class TSource, class TAppend>
void ReadLineFrom(TSource& source, qsizetype& length, TAppend&& append)
{
    length = 0;
    char16_t c;
    // Consumes the line end that begins with c: CR LF and LF CR count as one.
    const auto partner = [&](char16_t end) {
        char16_t next;
        if (source.Peek(next) && next == (end == u'\r' ? u'\n' : u'\r'))
            source.Get(next);
    };
    while (length < 129) {
        if (!source.Get(c) || c == u'\0')
            return;
        if (c == u'\r' || c == u'\n') {
            partner(c);
            return;
        }
        append(c == u'\t' ? u' ' : c);
        ++length;
    }
    // A line of exactly the greatest length still owns its line end.
    if (source.Peek(c) && (c == u'\r' || c == u'\n' || c == u'\0')) {
        source.Get(c);
        if (c != u'\0')
            partner(c);
    }
}

} // namespace

void ReadAnsiLine(QIODevice& stream, QByteArray& line)
{
    line.clear();
    TDeviceSource source{stream};
    qsizetype length = 0;
    ReadLineFrom(source, length, [&](char16_t c) { line += static_cast<char>(c); });
}

void ReadTextLine(const QString& text, qsizetype& pos, QString& line)
{
    line.clear();
    TTextSource source{text, pos};
    qsizetype length = 0;
    ReadLineFrom(source, length, [&](char16_t c) { line += QChar(c); });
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
#ifdef __SSE2__
        // Documents are ASCII nearly throughout: thirty-two such bytes are
        // passed at once where the top bits of sixteen make one mask.
        if (end - p >= 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            if (_mm_movemask_epi8(_mm_or_si128(a, b)) == 0) {
                p += 32;
                continue;
            }
        }
#endif
        // Else eight at once.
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

bool IsXmlFormat(TTextFormat format) { return format == TTextFormat::Xml || format == TTextFormat::XmlOlder; }

QString Noun(TTextFormat format) { return IsXmlFormat(format) ? QStringLiteral("document") : QStringLiteral("file"); }

// Where the byte at offset stands, for a refusal: its line and its place in the line.
struct TBytePlace {
    int line;
    qsizetype column;
};

TBytePlace PlaceOf(const QByteArray& data, qsizetype offset)
{
    qsizetype start = offset;
    while (start > 0 && data[start - 1] != '\n' && data[start - 1] != '\r')
        --start;
    return {LineOfOffset(data, offset), offset - start + 1};
}

[[noreturn]] void RefuseByte(const QByteArray& data, qsizetype offset, const QString& sourceName, const QString& why)
{
    const TBytePlace place = PlaceOf(data, offset);
    throw EXMLParseError(sourceName, place.line,
                         QStringLiteral("%1 (0x%2, byte %3 of the line); it is not read, so that no name is changed")
                             .arg(why)
                             .arg(uchar(data[offset]), 2, 16, QLatin1Char('0'))
                             .arg(place.column));
}

void CheckUtf8(const QByteArray& data, qsizetype offset, const QString& sourceName, TTextFormat format,
               const QString& declared)
{
    const TUtf8Scan scan = ScanUtf8(data, offset);
    if (scan.FirstInvalid >= 0)
        RefuseByte(data, scan.FirstInvalid, sourceName,
                   QStringLiteral("the %1 is declared as %2 but holds a byte that is not UTF-8").arg(Noun(format), declared));
}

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

// How the bytes are to be read, as decided by the reading rule.
struct TDecision {
    enum { Utf8, Wide, Ansi } Kind = Utf8;
    qsizetype Offset = 0;  // the bytes of a UTF-8 byte-order mark to pass over
    QStringConverter::Encoding Encoding = QStringConverter::Utf8;
};

// The one place where the encoding of outside text is decided. The older
// product generations (".kxd", ".kio", the names inside ".kxa") wrote the
// system's 8-bit code page, Windows-1252, and nothing else: their bytes are read
// so whatever they hold, since a name such as an accented capital before a
// no-break space is also a valid UTF-8 sequence. Only what this generation
// reads without a code page of its format is judged by its bytes.
TDecision Decide(const QByteArray& data, const QString& sourceName, TTextFormat format)
{
    if (data.startsWith("\xEF\xBB\xBF")) {
        CheckUtf8(data, 3, sourceName, format, QStringLiteral("UTF-8 by its byte-order mark"));
        return {TDecision::Utf8, 3};
    }
    // UTF-16 and UTF-32, with a mark, or a document recognised by the "<" it begins with.
    const char16_t first = IsXmlFormat(format) ? u'<' : u'\0';
    if (const auto wide = QStringConverter::encodingForData(data, first); wide && *wide != QStringConverter::Utf8)
        return {TDecision::Wide, 0, *wide};
    if (IsXmlFormat(format)) {
        const QString declared = DeclaredEncoding(data, 0);
        if (!declared.isEmpty()) {
            if (IsUtf8Name(declared)) {
                CheckUtf8(data, 0, sourceName, format, QStringLiteral("UTF-8"));
                return {TDecision::Utf8};
            }
            if (IsAnsiName(declared))
                return {TDecision::Ansi};
            throw EXMLParseError(sourceName, 1,
                                 QStringLiteral("the document is declared in the encoding \"%1\", which is not read "
                                                "here (UTF-8, Windows-1252 and ISO-8859-1 are)")
                                     .arg(declared));
        }
    }
    if (format == TTextFormat::XmlOlder || format == TTextFormat::TextOlder)
        return {TDecision::Ansi};
    // ASCII is the same text either way; the scan passes it eight bytes at a time.
    const TUtf8Scan scan = ScanUtf8(data, 0);
    if (scan.FirstInvalid < 0)
        return {TDecision::Utf8};
    // 8-bit text with no UTF-8 in it at all: what this program's own writers of
    // the code page make (they never write a byte sequence that is also UTF-8).
    if (!scan.AnyMultiByte)
        return {TDecision::Ansi};
    RefuseByte(data, scan.FirstInvalid, sourceName,
               QStringLiteral("the %1 mixes UTF-8 with a byte that is not UTF-8%2")
                   .arg(Noun(format), IsXmlFormat(format) ? QStringLiteral(" and declares no encoding") : QString()));
}

// UTF-16 or UTF-32 text without its mark; refused with its line when a unit is
// no character (a lone surrogate, a value beyond U+10FFFF, a cut unit).
QString WideText(const QByteArray& data, QStringConverter::Encoding encoding, const QString& sourceName,
                 TTextFormat format)
{
    const QString name = QLatin1String(QStringConverter::nameForEncoding(encoding));
    QStringDecoder decode(encoding, QStringConverter::Flag::Stateless);
    QString text = decode(data);
    int line = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && (i + 1 >= text.size() || text[i + 1] != u'\n')))
            ++line;
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (pair) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || (decode.hasError() && c == QChar::ReplacementCharacter))
            throw EXMLParseError(sourceName, line,
                                 QStringLiteral("the %1 is written in %2 but holds a unit that is no character "
                                                "(U+%3); it is not read, so that no name is changed")
                                     .arg(Noun(format), name)
                                     .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    }
    if (decode.hasError())
        throw EXMLParseError(sourceName, line,
                             QStringLiteral("the %1 is written in %2 but holds bytes that are not").arg(Noun(format), name));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

} // namespace

TTextFormat TextFormatOf(const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("kxd"))
        return TTextFormat::XmlOlder;
    if (suffix == QLatin1String("kio") || suffix == QLatin1String("kxa"))
        return TTextFormat::TextOlder;
    if (suffix == QLatin1String("csv"))
        return TTextFormat::Text;
    return TTextFormat::Xml;
}

QString OutsideText(const QByteArray& data, const QString& sourceName, TTextFormat format)
{
    const TDecision d = Decide(data, sourceName, format);
    switch (d.Kind) {
    case TDecision::Wide:
        return WideText(data, d.Encoding, sourceName, format);
    case TDecision::Ansi:
        return FromAnsi(data);
    case TDecision::Utf8:
        break;
    }
    return QString::fromUtf8(data.constData() + d.Offset, data.size() - d.Offset);
}

QByteArray DocumentAsUtf8(const QByteArray& data, const QString& sourceName, TTextFormat format)
{
    const TDecision d = Decide(data, sourceName, format);
    switch (d.Kind) {
    case TDecision::Wide:
        return WideText(data, d.Encoding, sourceName, format).toUtf8();
    case TDecision::Ansi:
        return FromAnsi(data).toUtf8();
    case TDecision::Utf8:
        break;
    }
    return d.Offset == 0 ? data : data.mid(d.Offset);
}

int LineOfOffset(const QByteArray& data, qsizetype offset)
{
    int line = 1;
    const qsizetype end = std::clamp<qsizetype>(offset, 0, data.size());
    const char* p = data.constData();
    for (qsizetype i = 0; i < end; ++i)
        if (p[i] == '\n' || (p[i] == '\r' && (i + 1 >= data.size() || p[i + 1] != '\n')))
            ++line;
    return line;
}

qsizetype FirstUtf8Sequence(const QByteArray& data)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(data.constData());
    const auto* end = begin + data.size();
    for (const unsigned char* p = begin; p < end; ++p)
        if (*p >= 0x80 && Utf8SequenceLength(p, end) > 0)
            return p - begin;
    return -1;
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

qsizetype FirstNonXmlCharacterUtf8(const char* text)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* p = begin;
    while (*p) {
        // Names and numbers are printable ASCII almost throughout, passed without a call.
        if (*p >= 0x20 && *p < 0x80) {
            ++p;
            continue;
        }
        if (*p < 0x80) {
            if (!IsXmlChar(*p))
                return p - begin;
            ++p;
            continue;
        }
        const unsigned char* end = p;
        while (*end && end - p < 4)
            ++end;
        const int n = Utf8SequenceLength(p, end);
        // A character reference to a surrogate half is stored as its three bytes.
        if (n == 0)
            return p - begin;
        char32_t c = *p & (0xFF >> (n + 1));
        for (int i = 1; i < n; ++i)
            c = (c << 6) | (p[i] & 0x3F);
        if (!IsXmlChar(c))
            return p - begin;
        p += n;
    }
    return -1;
}

bool MayHoldNonXmlCharacter(const char* text, size_t size)
{
    const auto plain = [](unsigned char c) { return (c >= 0x20 && c < 0x80) || c == 0x9 || c == 0xA || c == 0xD; };
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + size;
#ifdef __SSE2__
    // Sixteen bytes at a time: compared as signed, every byte from 0x80 on is
    // below 0x20 as well, so one comparison finds both, and the tabs and line
    // ends it finds too are taken out again.
    const __m128i space = _mm_set1_epi8(0x20), tab = _mm_set1_epi8(0x9), lf = _mm_set1_epi8(0xA),
                  cr = _mm_set1_epi8(0xD);
    // The bytes of the sixteen at q that are neither printable ASCII nor TAB, LF or CR.
    const auto others = [&](const unsigned char* q) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i allowed =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, cr));
        return _mm_andnot_si128(allowed, _mm_cmplt_epi8(v, space));
    };
    // Two blocks a step, asked as one.
    for (; end - p >= 32; p += 32)
        if (_mm_movemask_epi8(_mm_or_si128(others(p), others(p + 16))) != 0)
            return true;
    for (; end - p >= 16; p += 16)
        if (_mm_movemask_epi8(others(p)) != 0)
            return true;
#endif
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    for (; end - p >= 8; p += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, p, 8);
        // Set when a byte is below 0x20 (the lowest such byte always borrows
        // into its own top bit) or from 0x80 on; those eight are then looked at one by one.
        if ((((eight - 0x20 * kOnes) & ~eight) | eight) & kHigh)
            for (int i = 0; i < 8; ++i)
                if (!plain(p[i]))
                    return true;
    }
    for (; p < end; ++p)
        if (!plain(*p))
            return true;
    return std::string_view(text, size).find("&#") != std::string_view::npos;
}

QString EscapedControlCharacters(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (u == u'\n') {
            out += QStringLiteral("\\n");
        } else if (u == u'\r') {
            out += QStringLiteral("\\r");
        } else if (u == u'\t') {
            out += QStringLiteral("\\t");
        } else if (u < 0x20 || (u >= 0x7F && u < 0xA0)) {
            out += QStringLiteral("\\x") + QString::number(uint(u), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        } else if (!IsXmlChar(u)) {
            out += QStringLiteral("\\u") + QString::number(uint(u), 16).rightJustified(4, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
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
