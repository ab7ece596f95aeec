// Patient documents in the encodings they come in: every letter reads as it was
// written, survives an edit, a save and a reopening, or the document is refused
// with its line, before anything of it is shown or saved.

#include "KalvoErrors.h"
#include "XMLNode.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kData = QStringLiteral(KALVO_TEST_DATA "/encodings/");

QString MaindataText(TXMLDocument& doc, const char* name)
{
    const IXMLNodePtr md = doc.DocumentElement()->ChildNode(QStringLiteral("MainData"));
    return md ? md->ChildText(QString::fromLatin1(name)) : QString();
}

} // namespace

TEST(DocumentEncoding, DeclaredAndUndeclaredEightBitNamesSurviveEditSaveReopen)
{
    const struct {
        QString file;
        QString first, last;
    } cases[] = {
        {kData + "declared-windows-1252.k4xd", QStringLiteral("J\u00f8rgen"), QStringLiteral("Kr\u00e6mer \u20ac")},
        {kData + "declared-iso-8859-1.k4xd", QStringLiteral("J\u00f8rgen"), QStringLiteral("Kr\u00e6mer")},
        // the older generation's export: Windows-1252 without a declaration
        {QStringLiteral(KALVO_TEST_DATA "/files/Export.kxd"), QStringLiteral("S\u00f8ren & Co"),
         QStringLiteral("Kj\u00e6r")},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        TXMLDocument doc;
        doc.LoadFromFile(c.file);
        EXPECT_EQ(MaindataText(doc, "FirstName"), c.first);
        EXPECT_EQ(MaindataText(doc, "LastName"), c.last);
        doc.DocumentElement()->ChildNode(QStringLiteral("MainData"))->ChildNode(QStringLiteral("LastName"))->SetText(
            QStringLiteral("Caf\u00e9"));
        const QString saved = dir.filePath("saved.k4xd");
        doc.SaveToFile(saved);

        TXMLDocument again;
        again.LoadFromFile(saved);
        EXPECT_EQ(MaindataText(again, "FirstName"), c.first);
        EXPECT_EQ(MaindataText(again, "LastName"), QStringLiteral("Caf\u00e9"));
        // saved as UTF-8 without a declaration, so nothing of the old encoding is left to mislead
        QFile f(saved);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_FALSE(bytes.startsWith("<?xml"));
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
            ADD_FAILURE() << c.file << " was read as " << MaindataText(doc, "FirstName").toStdString();
        } catch (const EXMLParseError& e) {
            EXPECT_EQ(e.Line(), c.line) << c.file;
            EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.file))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("not UTF-8"))) << e.Message().toStdString();
        }
    }
}
