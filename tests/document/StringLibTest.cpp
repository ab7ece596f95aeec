#include "KalvoErrors.h"
#include "StringLib.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StringLibPaths, JoinPath)
{
    const struct {
        const char *dir, *name, *joined;
    } cases[] = {
        {"C:\\Data", "x.jpg", "C:\\Data\\x.jpg"},
        {"C:\\Data\\", "x.jpg", "C:\\Data\\x.jpg"},
        {"", "x.jpg", "\\x.jpg"},
        {"/home/k", "Pics\\p.jpg", "/home/k\\Pics\\p.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(c.dir, c.name), c.joined);
}

TEST(StringLibPaths, CleanPathSeparators)
{
    const struct {
        const char *text, *clean;
    } cases[] = {
        {"C:/A \\ B/c.jpg", "C:\\A\\ B\\c.jpg"},
        {"a  \\b", "a\\b"},     // repeated until nothing changes
        {"a /b", "a\\b"},       // the slash turns into a backslash first
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanPathSeparators(c.text), c.clean) << c.text;
}

TEST(StringLibPaths, NativePathAndPlainComponents)
{
    EXPECT_EQ(NativePath("C:\\Data\\x.jpg"), "C:/Data/x.jpg");
    EXPECT_EQ(NativePath("/usr/share"), "/usr/share");
    const struct {
        const char* text;
        bool plain;
    } cases[] = {
        {"Jensen", true},   {"Anna Maria", true}, {"x.k4xd", true}, {"a..b", true},
        {"", false},        {".", false},         {"..", false},    {"a/b", false},
        {"a\\b", false},    {"tab\there", false}, {"nl\n", false},  {"\x7f", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPlainPathComponent(QString::fromLatin1(c.text)), c.plain) << c.text;
    EXPECT_FALSE(IsPlainPathComponent(QString(QChar(0x85))));  // a C1 control character
    EXPECT_TRUE(IsPlainPathComponent(QString::fromUtf8("Søren")));
}

class FindFileAlongPathTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString Base() const { return FDir.path() + "/New"; }
    void Touch(const QString& relative)
    {
        const QString p = FDir.path() + "/" + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(p).path()));
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

private:
    QTemporaryDir FDir;
};

TEST_F(FindFileAlongPathTest, ShortestExistingTailWins)
{
    Touch("New/Old/Pics/p.jpg");
    Touch("New/p.jpg");
    QString found;
    EXPECT_TRUE(FindFileAlongPath(found, "D:\\Old\\Pics\\p.jpg", Base()));
    EXPECT_EQ(found, JoinPath(Base(), "p.jpg"));
    EXPECT_TRUE(QFile::exists(NativePath(found)));
}

TEST_F(FindFileAlongPathTest, EachTailIsTried)
{
    Touch("New/Pics/p.jpg");
    QString found;
    EXPECT_TRUE(FindFileAlongPath(found, "D:\\Old\\Pics\\p.jpg", Base()));
    EXPECT_EQ(found, JoinPath(Base(), "Pics\\p.jpg"));
    // Stored paths may mix separators.
    EXPECT_TRUE(FindFileAlongPath(found, "D:/Old/Pics\\p.jpg", Base()));
    EXPECT_EQ(found, JoinPath(Base(), "Pics\\p.jpg"));
}

TEST_F(FindFileAlongPathTest, ExistingPathAndMisses)
{
    Touch("New/q.jpg");
    QString found;
    const QString existing = Base() + "/q.jpg";
    EXPECT_TRUE(FindFileAlongPath(found, existing, "/nowhere"));
    EXPECT_EQ(found, existing);

    EXPECT_FALSE(FindFileAlongPath(found, "D:\\Old\\none.jpg", Base()));
    EXPECT_EQ(found, "D:\\Old\\none.jpg");
    // A folder is not a file.
    Touch("New/Dir/x");
    EXPECT_FALSE(FindFileAlongPath(found, "D:\\Dir", Base()));
    EXPECT_FALSE(FindFileAlongPath(found, "", Base()));
}

TEST_F(FindFileAlongPathTest, LinksAreFollowed)
{
    Touch("target.jpg");
    ASSERT_TRUE(QDir().mkpath(Base()));
    ASSERT_TRUE(QFile::link(QFileInfo(Base() + "/../target.jpg").absoluteFilePath(),
                            Base() + "/l.jpg"));
    QString found;
    EXPECT_TRUE(FindFileAlongPath(found, "X:\\l.jpg", Base()));
    ASSERT_TRUE(QFile::remove(Base() + "/../target.jpg"));
    EXPECT_FALSE(FindFileAlongPath(found, "X:\\l.jpg", Base()));  // a dangling link
}

TEST(StringLibText, Splitting)
{
    const struct {
        const char *text, *head, *tail, *headFirst, *tailFirst;
    } cases[] = {
        {"photo.n", "photo", "n", "photo", "n"},
        {"n", "", "n", "n", ""},
        {"a.b.c", "a", "b.c", "a", "b.c"},
        {".x", "", "x", "", "x"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        QString h = "junk", t = "junk";
        SplitAtChar('.', c.text, h, t);
        EXPECT_EQ(h, c.head) << c.text;
        EXPECT_EQ(t, c.tail) << c.text;
        SplitAtCharHeadFirst('.', c.text, h, t);
        EXPECT_EQ(h, c.headFirst) << c.text;
        EXPECT_EQ(t, c.tailFirst) << c.text;
    }
}

TEST(StringLibText, StartsEndsAndTrims)
{
    EXPECT_TRUE(StartsWith("", "abc"));
    EXPECT_TRUE(StartsWith("ab", "abc"));
    EXPECT_FALSE(StartsWith("Ab", "abc"));
    EXPECT_FALSE(StartsWith("abcd", "abc"));
    EXPECT_TRUE(EndsWith("", ""));
    EXPECT_TRUE(EndsWith("bc", "abc"));
    EXPECT_FALSE(EndsWith("BC", "abc"));
    EXPECT_FALSE(EndsWith("xabc", "abc"));
    EXPECT_EQ(TrimLeadingBlanks("   a b "), "a b ");
    EXPECT_EQ(TrimLeadingBlanks(" \t a"), "\t a");
    EXPECT_EQ(TrimLeadingBlanks("   "), "");
}

TEST(StringLibText, ParseIntPairAndTriple)
{
    const struct {
        const char* text;
        int a, b;
    } pairs[] = {{"12 34", 12, 34}, {"  -5 7", -5, 7}, {"5", 0, 0}, {"", 0, 0}, {"1  2", 1, 2}};
    for (const auto& c : pairs) {
        int a = -1, b = -1;
        ParseIntPair(a, b, c.text);
        EXPECT_EQ(a, c.a) << c.text;
        EXPECT_EQ(b, c.b) << c.text;
    }
    const struct {
        const char* text;
        int a, b, c;
    } triples[] = {{"5", 5, 0, 0}, {"1 2", 1, 2, 0}, {"", 0, 0, 0}, {"1 2 3", 1, 2, 3},
                   {"-1 +2 30", -1, 2, 30}};
    for (const auto& c : triples) {
        int a = -1, b = -1, d = -1;
        ParseIntTriple(a, b, d, c.text);
        EXPECT_EQ(a, c.a) << c.text;
        EXPECT_EQ(b, c.b) << c.text;
        EXPECT_EQ(d, c.c) << c.text;
    }
    int a, b, c;
    for (const char* bad : {"1 x", "x 1", "1 2 3", "1 2.5", "1 99999999999", "1 -"})
        EXPECT_THROW(ParseIntPair(a, b, bad), EConvertError) << bad;
    for (const char* bad : {"x", "1 y", "1 2 z", "1 2 3 4", "1,5"})
        EXPECT_THROW(ParseIntTriple(a, b, c, bad), EConvertError) << bad;
    try {
        ParseIntPair(a, b, "1 x");
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'x' is not a valid integer value");
    }
}

TEST(StringLibText, FormatAgeYearsMonths)
{
    const struct {
        double age;
        const char* text;
    } cases[] = {{12.5, "12:6"},  {12.99, "13:0"}, {7.0, "7:0"},  {12.125, "12:2"},
                 {12.375, "12:4"}, {0.0, "0:0"},   {-0.5, "-1:6"}};
    for (const auto& c : cases) {
        QString s;
        FormatAgeYearsMonths(s, c.age);
        EXPECT_EQ(s, c.text) << c.age;
    }
    QString s = "x";
    FormatAgeYearsMonths(s, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(s, "");
}

QStringList ReadAll(const QByteArray& bytes, int maxLines = 10)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QStringList lines;
    for (int i = 0; i < maxLines; ++i) {
        QByteArray line = "junk";
        ReadAnsiLine(buffer, line);
        lines << FromAnsi(line);
        if (buffer.atEnd() && line.isEmpty())
            break;
    }
    return lines;
}

// The lines ReadTextLine gives of the text.
QStringList ReadAllText(const QString& text, int maxLines = 10)
{
    QStringList lines;
    qsizetype pos = 0;
    for (int i = 0; i < maxLines; ++i) {
        QString line = "junk";
        ReadTextLine(text, pos, line);
        lines << line;
        if (pos >= text.size() && line.isEmpty())
            break;
    }
    return lines;
}

TEST(StringLibLines, ReadAnsiLine)
{
    const struct {
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"ab\tc\r\nd\r\n", {"ab c", "d", ""}},
        {"a\n\rb\r\n", {"a", "b", ""}},
        {"a\r\n\r\nb", {"a", "", "b", ""}},
        {QByteArray("x\0y\r\n", 5), {"x", "y", ""}},
        {"lone\rcr\nlf", {"lone", "cr", "lf", ""}},
        {"", {""}},
        {"\xe6\xf8\xe5\x80\r\n", {QString::fromUtf8("æøå€"), ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadAll(c.bytes), c.lines) << c.bytes.toStdString();
        // the same rules on characters
        EXPECT_EQ(ReadAllText(FromAnsi(c.bytes)), c.lines) << c.bytes.toStdString();
    }

    // 129 characters fit; a longer line goes on in the next call.
    const QByteArray full(129, 'a');
    EXPECT_EQ(ReadAll(full + "\r\nb\r\n"), (QStringList{full, "b", ""}));
    EXPECT_EQ(ReadAll(full + "bc\r\n"), (QStringList{full, "bc", ""}));
    const QString letters(129, QChar(0x0141));
    EXPECT_EQ(ReadAllText(letters + "bc\r\n"), (QStringList{letters, "bc", ""}));
}

TEST(StringLibLines, WriteAnsiLine)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WriteAnsiLine(buffer, QString::fromUtf8("Søren – 5 €"));
    WriteAnsiLine(buffer, "");
    EXPECT_EQ(buffer.data(), QByteArray("S\xf8ren \x96 5 \x80\r\n\r\n"));

    QBuffer closed;
    EXPECT_THROW(WriteAnsiLine(closed, "x"), EFileError);
}

TEST(StringLibAnsi, Windows1252)
{
    // Every byte survives a round trip, the unassigned ones included.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(ToAnsi(FromAnsi(all)), all);

    const struct {
        const char* utf8;
        QByteArray ansi;
    } cases[] = {
        {"€", "\x80"},  {"‚", "\x82"},  {"ƒ", "\x83"},  {"…", "\x85"}, {"Š", "\x8a"},
        {"Œ", "\x8c"},  {"Ž", "\x8e"},  {"‘", "\x91"},  {"”", "\x94"}, {"—", "\x97"},
        {"™", "\x99"},  {"œ", "\x9c"},  {"Ÿ", "\x9f"},  {"æ", "\xe6"}, {"ÿ", "\xff"},
        {"abc", "abc"}, {"Ω", "?"},     {"中", "?"},    {"😀", "?"},   {"a😀b", "a?b"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.utf8);
        EXPECT_EQ(ToAnsi(text), c.ansi) << c.utf8;
        if (c.ansi != "?" && !QByteArray(c.utf8).contains("\xf0")) {
            EXPECT_EQ(FromAnsi(c.ansi), text) << c.utf8;
        }
    }
    // A character that 1252 places at 0x80-0x9F has no byte of its own number.
    EXPECT_EQ(ToAnsi(QString(QChar(0x80))), "?");
    EXPECT_EQ(ToAnsi(QString(QChar(0x81))), "\x81");
}

// The encoding of a document is decided once for the whole document: a mark or a
// declaration is honoured, an undeclared one is UTF-8 or, without any UTF-8 in it,
// Windows-1252; a mixture is refused at its line, never guessed whole.
TEST(StringLibAnsi, DocumentAsUtf8)
{
    const QByteArray soren = "S\xc3\xb8ren";
    const struct {
        const char* what;
        QByteArray in, out;
    } read[] = {
        {"ASCII", "<a>x</a>", "<a>x</a>"},
        {"Windows-1252 export", "<a>\xe6\xf8\xe5 \x80</a>", "<a>\xc3\xa6\xc3\xb8\xc3\xa5 \xe2\x82\xac</a>"},
        {"UTF-8", "<a>\xc3\xa6 \xe2\x82\xac \xf0\x9f\x98\x80</a>", "<a>\xc3\xa6 \xe2\x82\xac \xf0\x9f\x98\x80</a>"},
        {"UTF-8 with its mark", "\xef\xbb\xbf<a>\xc3\xa6</a>", "<a>\xc3\xa6</a>"},
        {"declared Windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>J\xf8rgen \x80</a>",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>J\xc3\xb8rgen \xe2\x82\xac</a>"},
        {"declared ISO-8859-1", "<?xml version='1.0' encoding='iso-8859-1'?><a>\xe6</a>",
         "<?xml version='1.0' encoding='iso-8859-1'?><a>\xc3\xa6</a>"},
        {"declared Windows-1252 holding what looks like UTF-8", "<?xml version=\"1.0\" encoding=\"cp1252\"?><a>\xc3\xa6</a>",
         "<?xml version=\"1.0\" encoding=\"cp1252\"?><a>\xc3\x83\xc2\xa6</a>"},
        {"declared UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>" + soren + "</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>" + soren + "</a>"},
        {"declared without encoding", "<?xml version=\"1.0\"?><a>\xe6</a>", "<?xml version=\"1.0\"?><a>\xc3\xa6</a>"},
        {"UTF-16 with its mark", QByteArray("\xff\xfe<\0a\0>\0\xe6\0", 10), "<a>\xc3\xa6"},
        {"UTF-16 without a mark", QByteArray("\0<\0a\0>\0\xe6", 8), "<a>\xc3\xa6"},
        {"cut UTF-8 sequence alone", "<a>\xc3</a>", "<a>\xc3\x83</a>"},
    };
    for (const auto& c : read)
        EXPECT_EQ(DocumentAsUtf8(c.in, "x.k4xd"), c.out) << c.what;

    const struct {
        const char* what;
        QByteArray in;
        int line;
        const char* says;
    } refused[] = {
        {"one stray byte in a UTF-8 document", "<a>\r\n<b>" + soren + "</b>\r\n<!-- caf\xe9 -->\r\n</a>", 3,
         "mixes UTF-8"},
        {"declared UTF-8 holding Windows-1252", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a>\nJ\xf8rgen</a>", 3,
         "declared as UTF-8"},
        {"a mark of UTF-8 before Windows-1252", "\xef\xbb\xbf<a>\n\xe6</a>", 2, "UTF-8"},
        {"an overlong form", "<a>\xc3\xa6\n\xc0\xaf</a>", 2, "mixes UTF-8"},
        {"a surrogate in UTF-8", "<a>\xc3\xa6\n\xed\xa0\x80</a>", 2, "mixes UTF-8"},
        {"another declared encoding", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x82\xa0</a>", 1,
         "\"Shift_JIS\""},
        {"another declared encoding in ASCII", "<?xml version=\"1.0\" encoding=\"EBCDIC-US\"?><a/>", 1, "\"EBCDIC-US\""},
    };
    for (const auto& c : refused) {
        try {
            DocumentAsUtf8(c.in, "x.k4xd");
            ADD_FAILURE() << c.what << " was read";
        } catch (const EXMLParseError& e) {
            EXPECT_EQ(e.FileName(), "x.k4xd") << c.what;
            EXPECT_EQ(e.Line(), c.line) << c.what;
            EXPECT_TRUE(e.Description().contains(QString::fromUtf8(c.says))) << c.what << ": " << e.Message().toStdString();
        }
    }
}

// The reading of a document passes long runs of ASCII many bytes at a time:
// a byte of another kind is found at every place of such a run, at its start,
// in its middle and in the short rest after the last whole block.
TEST(StringLibAnsi, DocumentAsUtf8FindsEveryNonAsciiByteInALongAsciiRun)
{
    const QByteArray filler(100, 'x');
    for (qsizetype at = 0; at <= filler.size(); ++at) {
        SCOPED_TRACE(at);
        const auto doc = [&](const QByteArray& inserted) { return "<a>" + filler.left(at) + inserted + filler.mid(at) + "</a>"; };
        // A lone Windows-1252 byte: the document is read as Windows-1252.
        EXPECT_EQ(DocumentAsUtf8(doc("\xe6"), "x.k4xd"), doc("\xc3\xa6"));
        // A UTF-8 sequence: kept as it is.
        EXPECT_EQ(DocumentAsUtf8(doc("\xc3\xa6"), "x.k4xd"), doc("\xc3\xa6"));
        // Both: refused, at the stray byte's line.
        const QByteArray mixed = "<a>\xc3\xa6\n" + filler.left(at) + "\xe6" + filler.mid(at) + "</a>";
        try {
            DocumentAsUtf8(mixed, "x.k4xd");
            ADD_FAILURE() << "a mixed document was read";
        } catch (const EXMLParseError& e) {
            EXPECT_EQ(e.Line(), 2);
            EXPECT_TRUE(e.Description().contains("mixes UTF-8")) << e.Message().toStdString();
        }
    }
}

TEST(StringLibAnsi, OneReadingRuleForEveryFormat)
{
    using F = TTextFormat;
    const QByteArray looksUtf8 = "REN\xc9\xa0X";  // Windows-1252 "RENÉ X" with a no-break space
    const struct {
        const char* what;
        QByteArray in;
        F format;
        QString out;
    } read[] = {
        {"a document's UTF-8", "<a>\xc3\xb8</a>", F::Xml, QString::fromUtf8("<a>\u00f8</a>")},
        {"a document's 8-bit text", "<a>\xf8</a>", F::Xml, QString::fromUtf8("<a>\u00f8</a>")},
        {"an older document is Windows-1252", "<a>" + looksUtf8 + "</a>", F::XmlOlder,
         QString::fromUtf8("<a>REN\u00c9\u00a0X</a>")},
        {"an older document declaring UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xc3\xb8</a>", F::XmlOlder,
         QString::fromUtf8("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\u00f8</a>")},
        {"an older document with a mark", "\xef\xbb\xbf<a>\xc3\xb8</a>", F::XmlOlder, QString::fromUtf8("<a>\u00f8</a>")},
        {"an older text is Windows-1252", looksUtf8, F::TextOlder, QString::fromUtf8("REN\u00c9\u00a0X")},
        {"a text's UTF-8", looksUtf8, F::Text, QString::fromUtf8("REN\u0260X")},
        {"a text's 8-bit text", "S\xf8ren", F::Text, QString::fromUtf8("S\u00f8ren")},
        {"a text ignores a declaration", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", F::Text,
         QStringLiteral("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>")},
        {"a text's mark", "\xef\xbb\xbf\xc3\xb8", F::Text, QString::fromUtf8("\u00f8")},
        {"UTF-16 with its mark", QByteArray("\xff\xfe\xf8\x00", 4), F::TextOlder, QString::fromUtf8("\u00f8")},
        {"a pair of surrogates in UTF-16", QByteArray("\xff\xfe\x3d\xd8\x00\xde", 6), F::Text,
         QString::fromUtf8("\U0001F600")},
    };
    for (const auto& c : read)
        EXPECT_EQ(OutsideText(c.in, "x", c.format), c.out) << c.what;

    const struct {
        const char* what;
        QByteArray in;
        F format;
        int line;
        const char* says;
    } refused[] = {
        {"a mixture in CR-only lines", "<a>\r\xc3\xb8\r\r\xf8</a>", F::Xml, 4, "(0xf8, byte 1 of the line)"},
        {"a mixture in LF CR lines of a text", "a\n\r\xc3\xb8\n\rb\xf8", F::Text, 5, "the file mixes UTF-8"},
        {"a lone surrogate in UTF-16", QByteArray("\xff\xfe<\0a\0>\0\n\0\x00\xd8<\0", 14), F::Xml, 2, "U+D800"},
        {"a lone low surrogate in UTF-16 without a mark", QByteArray("\0<\0a\0>\xdc\x00", 8), F::Xml, 1, "U+DC00"},
        {"a lone surrogate in an older text", QByteArray("\xfe\xff\xd8\x00\0x", 6), F::TextOlder, 1, "U+D800"},
    };
    for (const auto& c : refused) {
        try {
            OutsideText(c.in, "x", c.format);
            ADD_FAILURE() << c.what << " was read";
        } catch (const EXMLParseError& e) {
            EXPECT_EQ(e.Line(), c.line) << c.what;
            EXPECT_TRUE(e.Description().contains(QString::fromUtf8(c.says))) << c.what << ": " << e.Message().toStdString();
        }
    }

    for (const auto& [name, format] : std::vector<std::pair<const char*, F>>{
             {"a.kxd", F::XmlOlder}, {"A.KXD", F::XmlOlder}, {"a.kio", F::TextOlder}, {"a.kxa", F::TextOlder},
             {"g.csv", F::Text}, {"a.k4xd", F::Xml}, {"<text>", F::Xml}, {"Kalvo.cfg", F::Xml}})
        EXPECT_EQ(TextFormatOf(name), format) << name;

    EXPECT_EQ(FirstUtf8Sequence("S\xf8ren"), -1);
    EXPECT_EQ(FirstUtf8Sequence("REN\xc9\xa0"), 3);
    EXPECT_EQ(FirstUtf8Sequence("\xc3"), -1);
    EXPECT_EQ(LineOfOffset("a\r\nb\rc\nd", 7), 4);
    EXPECT_EQ(LineOfOffset("a\r\nb", 2), 1);
}

TEST(StringLibXml, ControlCharactersAreEscapedForShowing)
{
    EXPECT_EQ(EscapedControlCharacters(QStringLiteral("Male\x1b[2J\x07")), QStringLiteral("Male\\x1B[2J\\x07"));
    EXPECT_EQ(EscapedControlCharacters(QString::fromUtf8("S\u00f8ren \U0001F600") + QChar(0xFFFE) + QChar(0xD800)),
              QString::fromUtf8("S\u00f8ren \U0001F600\\uFFFE\\uD800"));
    EXPECT_EQ(EscapedControlCharacters(QStringLiteral("a\tb\nc")), QStringLiteral("a\\tb\\nc"));
    EXPECT_EQ(FirstNonXmlCharacterUtf8("S\xc3\xb8ren"), -1);
    EXPECT_EQ(FirstNonXmlCharacterUtf8("ab\x01"), 2);
    EXPECT_EQ(FirstNonXmlCharacterUtf8("a\xef\xbf\xbe"), 1);
    EXPECT_EQ(FirstNonXmlCharacterUtf8("a\xed\xa0\x80"), 1);
    EXPECT_EQ(FirstNonXmlCharacterUtf8("\t\r\n\xf0\x9f\x98\x80"), -1);
}

TEST(StringLibXml, FirstNonXmlCharacter)
{
    const struct {
        QString text;
        qsizetype at;
    } cases[] = {
        {QStringLiteral("S\u00f8ren"), -1},
        {QStringLiteral("a\tb\r\nc"), -1},
        {QString::fromUtf8("\xf0\x9f\x98\x80"), -1},
        {QStringLiteral("ab") + QChar(1), 2},
        {QString(QChar(0x1f)), 0},
        {QStringLiteral("x") + QChar(0xFFFE), 1},
        {QStringLiteral("x") + QChar(0xFFFF), 1},
        {QStringLiteral("xy") + QChar(0xD800), 2},
        {QString(QChar(0xDC00)) + QStringLiteral("x"), 0},
        {QString(), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstNonXmlCharacter(c.text), c.at) << c.text.toStdString();
}

// The scan that spares plain documents the walk for characters XML does not
// allow: each byte that could make one is found wherever it stands in the
// eight bytes the scan takes at once, and in the tail after them.
TEST(StringLibXml, OnlyPlainAsciiWithoutCharacterReferencesHoldsNoNonXmlCharacter)
{
    const std::string plain = "<Root a=\"b &amp; c\">\t~\r\n\x7f x</Root> ";
    EXPECT_FALSE(MayHoldNonXmlCharacter(plain.data(), plain.size()));
    EXPECT_FALSE(MayHoldNonXmlCharacter("", 0));
    // Every length, so that each byte stands once in every block and in the tail.
    for (size_t size = 1; size <= plain.size(); ++size) {
        const std::string text = plain.substr(0, size);
        EXPECT_FALSE(MayHoldNonXmlCharacter(text.data(), text.size())) << size;
        for (const char bad : {'\0', '\x01', '\x08', '\x0b', '\x0c', '\x1f', '\x80', '\xbf', '\xc3', '\xff'})
            for (size_t at = 0; at < size; ++at) {
                std::string marked = text;
                marked[at] = bad;
                EXPECT_TRUE(MayHoldNonXmlCharacter(marked.data(), marked.size())) << int(bad) << " at " << at << " of " << size;
            }
        for (size_t at = 0; at + 2 <= size; ++at) {
            std::string marked = text;
            marked.replace(at, 2, "&#");
            EXPECT_TRUE(MayHoldNonXmlCharacter(marked.data(), marked.size())) << at << " of " << size;
        }
    }
}

TEST(StringLibXml, RenameChildNodeMovesChildrenAndKeepsPlace)
{
    TXMLDocument doc;
    doc.LoadFromXML(QStringLiteral(
        "<Root><A/><Old x=\"1\">text<B>b</B><!-- c --><C/></Old><Z/><Old/></Root>"));
    IXMLNodePtr root = doc.DocumentElement();
    IXMLNodePtr old = root->ChildNode("Old");
    IXMLNodePtr b = old->ChildNode("B");
    IXMLNodePtr c = old->ChildNode("C");

    RenameChildNode(root, "Old", "New");

    EXPECT_FALSE(old->IsBound());
    ASSERT_EQ(root->ChildCount(), 4);
    IXMLNodePtr renamed = root->Child(1);
    EXPECT_EQ(renamed->NodeName(), "New");
    EXPECT_EQ(root->Child(3)->NodeName(), "Old");  // only the first one is renamed
    EXPECT_FALSE(renamed->HasAttribute("x"));
    // Same binding objects, now under the new element, in order.
    EXPECT_EQ(renamed->ChildNode("B"), b);
    EXPECT_EQ(renamed->ChildNode("C"), c);
    EXPECT_EQ(b->ParentNode(), renamed);
    EXPECT_EQ(b->Text(), "b");
    EXPECT_EQ(renamed->Text(), "text");
    EXPECT_EQ(QString::fromUtf8(doc.SaveToXML()).simplified().remove(' '),
              QStringLiteral("<Root><A></A><New><B>b</B><!--c--><C></C></New><Z></Z><Old></Old></Root>"));
    EXPECT_TRUE(doc.Modified());
}

TEST(StringLibXml, RenameChildNodeWithoutSuchChild)
{
    TXMLDocument doc;
    doc.LoadFromXML(QStringLiteral("<Root><A/></Root>"));
    RenameChildNode(doc.DocumentElement(), "Missing", "New");
    RenameChildNode(nullptr, "A", "New");
    EXPECT_EQ(doc.DocumentElement()->ChildCount(), 1);
    EXPECT_EQ(doc.DocumentElement()->Child(0)->NodeName(), "A");
    EXPECT_FALSE(doc.Modified());
}

}  // namespace
