#include "KalvoErrors.h"
#include "PrettyPrint.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray Written(const QByteArray& xml)
{
    TXMLDocument d;
    d.LoadFromXML(xml);
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    PrettyPrintNode(b, d.DocumentElement());
    return b.data();
}

} // namespace

TEST(PrettyPrintNode, GoldenLayout)
{
    const std::vector<std::pair<QByteArray, QByteArray>> cases{
        // an empty root: one line, never the short form
        {"<Patient/>", "<Patient></Patient>\r\n"},
        // one element inside another: three lines, two more blanks for the child
        {"<A><B/></A>", "<A>\r\n  <B></B>\r\n</A>\r\n"},
        // attributes in document order, an empty value between its quotes, text on the line
        {"<V Id=\"n\" Visible=\"\">3.6</V>", "<V Id=\"n\" Visible=\"\">3.6</V>\r\n"},
        // an indented file: its whitespace goes, the writer's own indent comes
        {"<P>\n\t<Properties>\n\t\t<Version>3.6</Version>\n\t</Properties>\n</P>",
         "<P>\r\n  <Properties>\r\n    <Version>3.6</Version>\r\n  </Properties>\r\n</P>\r\n"},
        // text beside other children is dropped; a comment stays a comment
        {"<R>loose<!-- kept --><C>c</C></R>", "<R>\r\n  <!-- kept -->\r\n  <C>c</C>\r\n</R>\r\n"},
        // markup characters escaped as XML wants them, nothing else touched
        {"<T a=\"&amp;&lt;&quot;&gt;'\">&amp;&lt;&gt;\"'</T>",
         "<T a=\"&amp;&lt;&quot;>'\">&amp;&lt;&gt;\"'</T>\r\n"},
        // UTF-8 throughout, names and attribute values included
        {"<Navn Id=\"\xC3\xB8\">S\xC3\xB8ren</Navn>", "<Navn Id=\"\xC3\xB8\">S\xC3\xB8ren</Navn>\r\n"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Written(in), out) << in.constData();
}

TEST(PrettyPrintNode, IndentAndNullNode)
{
    TXMLDocument d;
    d.LoadFromXML(QByteArray("<A><B>1</B></A>"));
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    PrettyPrintNode(b, d.DocumentElement()->ChildNode("B"), "    ");
    PrettyPrintNode(b, nullptr);
    EXPECT_EQ(b.data(), QByteArray("    <B>1</B>\r\n"));
}

TEST(PrettyPrintNode, DocumentSavesThroughTheWriterAndReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.k4xd");
    const QString odd = QString::fromUtf8("ø & < \" > Æ");
    {
        TXMLDocument d;
        d.LoadFromXML(QByteArray("<!-- head --><Patient><MainData/></Patient>"));
        const IXMLNodePtr md = d.DocumentElement()->ChildNode("MainData");
        md->SetChildText("FirstName", odd, true);
        md->SetAttribute("Note", odd);
        d.SaveToFile(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("<!-- head -->\r\n<Patient>\r\n  <MainData Note=\"\xC3\xB8 &amp; &lt; "
                                          "&quot; > \xC3\x86\">\r\n    <FirstName>\xC3\xB8 &amp; &lt; \" &gt; "
                                          "\xC3\x86</FirstName>\r\n  </MainData>\r\n</Patient>\r\n"));
    }
    TXMLDocument back;
    back.LoadFromFile(path);
    const IXMLNodePtr md = back.DocumentElement()->ChildNode("MainData");
    EXPECT_EQ(md->ChildText("FirstName"), odd);
    EXPECT_EQ(md->GetAttribute("Note"), odd);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.SaveToXML(), f.readAll());
}

TEST(PrettyPrintNode, RefusedBytesRaise)
{
    TXMLDocument d;
    d.CreateRoot("A");
    QFile full("/dev/full");
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    EXPECT_THROW(PrettyPrintNode(full, d.DocumentElement()), EFileError);
}
