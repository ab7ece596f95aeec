// Patient documents in the encodings they come in: every letter reads as it was
// written, survives an edit, a save and a reopening, or the document is refused
// with its line, before anything of it is shown or saved.

#include "KalvoErrors.h"
#include "XMLNode.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// KALVO_TEST_DATA must expand to a string literal, because the compiler joins it to the text that
// follows.
const QString kData = QStringLiteral(KALVO_TEST_DATA "/encodings/");

// A document without MainData yields an empty string, so the caller's comparison fails with a
// message instead of going through a null node. The document must have a root.
QString MaindataText(TXMLDocument& doc, const char* name)
{
    const IXMLNodePtr md = doc.DocumentElement()->ChildNode(QStringLiteral("MainData"));
    return md ? md->ChildText(QString::fromLatin1(name)) : QString();
}

} // namespace

TEST(DocumentEncoding, DeclaredAndUndeclaredEightBitNamesSurviveEditSaveReopen)
{
    // The euro sign exists in Windows-1252 but not in ISO-8859-1, so it appears in the first case
    // alone and tells the two encodings apart.
    const struct {
        QString file;
        QString first, last;
    } cases[] = {
        {kData + "declared-windows-1252.k4xd", QStringLiteral("J\u00f8rgen"), QStringLiteral("Kr\u00e6mer \u20ac")},
        {kData + "declared-iso-8859-1.k4xd", QStringLiteral("J\u00f8rgen"), QStringLiteral("Kr\u00e6mer")},
        // an older generation's export: Windows-1252 without a declaration
        {kData + "undeclared-windows-1252.kxd", QStringLiteral("S\u00f8ren & Co"),
         QStringLiteral("Kj\u00e6r")},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        TXMLDocument doc;
        doc.LoadFromFile(c.file);
        EXPECT_EQ(MaindataText(doc, "FirstName"), c.first);
        EXPECT_EQ(MaindataText(doc, "LastName"), c.last);
        // One name is edited and the other left alone, so the save has to carry both a new letter
        // and one decoded from the old encoding.
        doc.DocumentElement()->ChildNode(QStringLiteral("MainData"))->ChildNode(QStringLiteral("LastName"))->SetText(
            QStringLiteral("Caf\u00e9"));
        const QString saved = dir.filePath("saved.k4xd");
        doc.SaveToFile(saved);

        // A second document reads the file back, so the checks cannot be met by what the first
        // still holds in memory.
        TXMLDocument again;
        again.LoadFromFile(saved);
        EXPECT_EQ(MaindataText(again, "FirstName"), c.first);
        EXPECT_EQ(MaindataText(again, "LastName"), QStringLiteral("Caf\u00e9"));
        // saved as UTF-8 without a declaration, so nothing of the old encoding is left to mislead
        QFile f(saved);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_FALSE(bytes.startsWith("<?xml"));
        // The letter U+00E9 takes the two bytes C3 A9 in UTF-8, where Windows-1252 would have the
        // single byte E9.
        EXPECT_TRUE(bytes.contains("Caf\xc3\xa9"));
    }
}

TEST(DocumentEncoding, MixedDocumentsAreRefusedAtTheirLine)
{
    const struct {
        const char* file;
        int line;
    } cases[] = {
        {"stray-byte.k4xd", 5},
        {"declared-utf-8-holding-1252.k4xd", 8},
    };
    for (const auto& c : cases) {
        TXMLDocument doc;
        try {
            doc.LoadFromFile(kData + QString::fromLatin1(c.file));
            // A load that does not throw must fail the test, and showing the name as read tells
            // how the bytes were taken.
            ADD_FAILURE() << c.file << " was read as " << MaindataText(doc, "FirstName").toStdString();
        } catch (const EXMLParseError& e) {
            // The exception is caught by hand because its line and its message are both checked.
            EXPECT_EQ(e.Line(), c.line) << c.file;
            EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.file))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("not UTF-8"))) << e.Message().toStdString();
        }
    }
}

TEST(DocumentEncoding, CharactersADocumentCannotHoldAreRefusedAtTheirLine)
{
    const struct {
        const char* what;
        QByteArray bytes;
        int line;
    } cases[] = {
        {"a reference to U+0001", "<Patient>\r\n<MainData>\r\n<FirstName>a&#1;b</FirstName>\r\n</MainData>\r\n</Patient>", 3},
        {"a reference to ESC in an attribute", "<Patient>\n<Stages Note=\"&#x1B;[2J\">\n</Stages>\n</Patient>", 2},
        {"a reference to U+FFFE", "<Patient>\n\n<Keywords>&#xFFFE;</Keywords>\n</Patient>", 3},
        {"a reference to a surrogate half", "<Patient>\n<Keywords>&#xD800;</Keywords>\n</Patient>", 2},
        {"a raw control byte", "<Patient>\n<Keywords>a\x01</Keywords>\n</Patient>", 2},
        {"a raw control byte in CR-only lines", "<Patient>\r<MainData>\r\r<LastName>\x1b</LastName>\r</MainData>\r</Patient>", 4},
        {"a raw U+FFFF", "<Patient>\n<Keywords>\xef\xbf\xbf</Keywords>\n</Patient>", 2},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString file = dir.filePath("bad.k4xd");
        QFile f(file);
        // The cases share one file name, so truncation keeps a shorter case from ending in the
        // tail of a longer one. Without the Text flag the line ends reach the disk as given, which
        // the line counts depend on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        // Closing flushes the buffered bytes before LoadFromFile opens the same file.
        f.close();
        TXMLDocument doc;
        try {
            doc.LoadFromFile(file);
            ADD_FAILURE() << c.what << " was read";
        } catch (const EXMLParseError& e) {
            EXPECT_EQ(e.Line(), c.line) << c.what;
            EXPECT_TRUE(e.Message().contains(QStringLiteral("a character that a document cannot hold")))
                << e.Message().toStdString();
        }
        // A refused load leaves no root behind, so nothing read ahead of the bad character can be
        // used.
        EXPECT_FALSE(doc.DocumentElement()) << c.what;
    }
}

// What reaches a document from outside (a typed value, an imported line) and XML
// cannot hold is left out when the document is written: an independent reader
// takes every file the program writes.
TEST(DocumentEncoding, EveryWrittenDocumentIsReadByAnIndependentXmlReader)
{
    TXMLDocument doc;
    doc.LoadFromXML(QByteArray("<Patient><MainData><FirstName/><LastName/></MainData></Patient>"));
    const IXMLNodePtr md = doc.DocumentElement()->ChildNode(QStringLiteral("MainData"));
    // U+0001 and ESC are to vanish, while the tab is a character XML allows and must stay: the
    // text comes back as "ab[0m" and a tab.
    md->ChildNode(QStringLiteral("FirstName"))->SetText(QStringLiteral("a") + QChar(1) + QStringLiteral("b\x1b[0m\t"));
    // The U+D800 is followed by the high half of the emoji's pair, so it stays alone, while the
    // pair itself is whole and must survive.
    md->ChildNode(QStringLiteral("LastName"))->SetText(QString::fromUtf8("S\u00f8ren") + QChar(0xFFFE) + QChar(0xD800) +
                                                       QStringLiteral("\U0001F600"));
    // Attribute values pass through the same filter: U+000B and U+FFFF drop out and leave "xy".
    md->SetAttribute(QStringLiteral("Note"), QStringLiteral("x") + QChar(0x0B) + QChar(0xFFFF) + QStringLiteral("y"));
    QTemporaryDir dir;
    const QString saved = dir.filePath("saved.k4xd");
    doc.SaveToFile(saved);

    TXMLDocument again;
    again.LoadFromFile(saved);
    const IXMLNodePtr back = again.DocumentElement()->ChildNode(QStringLiteral("MainData"));
    EXPECT_EQ(back->ChildText(QStringLiteral("FirstName")), QStringLiteral("ab[0m\t"));
    // a lone surrogate half has no UTF-8 form: the binding layer already stores "?"
    EXPECT_EQ(back->ChildText(QStringLiteral("LastName")), QString::fromUtf8("S\u00f8ren?\U0001F600"));
    EXPECT_EQ(back->GetAttribute(QStringLiteral("Note")), QStringLiteral("xy"));

    // The skip comes after the checks above, so they still run on a machine without xmllint.
    if (QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty())
        GTEST_SKIP() << "xmllint is not installed";
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), saved});
    // The exit code means something only once the process has finished; a failed start or a
    // timeout stops the test here.
    ASSERT_TRUE(lint.waitForFinished());
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
}
