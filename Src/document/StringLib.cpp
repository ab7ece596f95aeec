#include "StringLib.h"

#include "KalvoErrors.h"
#include "MathLib.h"

#include <QFileInfo>
#include <QIODevice>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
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

QByteArray AnsiDocumentAsUtf8(const QByteArray& data)
{
    // ASCII is the same text either way, and most documents are ASCII throughout.
    const auto high = std::find_if(data.begin(), data.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (high == data.end())
        return data;
    const bool marked = data.startsWith("\xEF\xBB\xBF") || data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF") ||
                        data.left(4).contains('\0');
    const qsizetype declarationEnd = data.startsWith("<?xml") ? data.indexOf("?>") : -1;
    if (marked || (declarationEnd > 0 && data.left(declarationEnd).contains("encoding")))
        return data;
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    (void)QString(utf8(QByteArrayView(high, data.end())));
    return utf8.hasError() ? FromAnsi(data).toUtf8() : data;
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
