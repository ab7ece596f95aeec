#include "InputLimits.h"
#include "KalvoErrors.h"
#include "PrettyPrint.h"
#include "SaveFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Elements nested depth levels deep, the innermost holding one text.
QByteArray Nested(int depth)
{
    QByteArray xml;
    xml.reserve(depth * 7);
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    xml += "x";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    return xml;
}

void Write(const QString& fileName, const QByteArray& bytes)
{
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray Read(const QString& fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The message of the EKalvoError that f raises; empty when it raises none.
template <class F>
QString MessageOf(F&& f)
{
    try {
        f();
    } catch (const EKalvoError& e) {
        return e.Message();
    }
    return {};
}

} // namespace

TEST(InputLimits, DeepDocumentsAreRefusedWithTheLineOfTheFirstTooDeepElement)
{
    TXMLDocument d;
    d.LoadFromXML(Nested(InputLimits::MaxXMLDepth));
    EXPECT_NE(d.DocumentElement(), nullptr);
    for (const int depth : {InputLimits::MaxXMLDepth + 1, 20000, 60000}) {
        try {
            d.LoadFromXML(Nested(depth));
            FAIL() << depth << " levels were taken";
        } catch (const EXMLParseError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("nested deeper than %1 levels").arg(InputLimits::MaxXMLDepth)))
                << e.Message().toStdString();
            EXPECT_EQ(e.Line(), 1);
        }
        EXPECT_EQ(d.DocumentElement(), nullptr);
    }
    // Depth counts elements, not siblings or text: a wide flat document is fine.
    QByteArray wide = "<r>";
    for (int i = 0; i < 20000; ++i)
        wide += "<b>t</b>\n";
    d.LoadFromXML(wide + "</r>");
    EXPECT_EQ(d.DocumentElement()->NodeName(), QStringLiteral("r"));
    // A deep branch after a shallow one names its own line.
    try {
        d.LoadFromXML("<r>\n<s/>\n" + Nested(InputLimits::MaxXMLDepth) + "</r>");
        FAIL();
    } catch (const EXMLParseError& e) {
        EXPECT_EQ(e.Line(), 3);
    }
}

TEST(InputLimits, WriterIsFlatAndItsIndentBoundedWhateverTheDepth)
{
    // Built in memory, past what any reader takes: the writer must neither recurse
    // per level nor let the indent grow with the depth.
    pugi::xml_document doc;
    pugi::xml_node n = doc.append_child("r");
    const int depth = 20000;
    for (int i = 0; i < depth; ++i)
        n = n.append_child("a");
    QByteArray out;
    PrettyPrintNode(out, doc.document_element());
    const QList<QByteArray> lines = out.split('\n');
    ASSERT_EQ(lines.size(), 2 * depth + 1 + 1);
    qsizetype widest = 0;
    for (const QByteArray& line : lines)
        widest = std::max(widest, line.size());
    EXPECT_EQ(widest, 2 * InputLimits::MaxXMLDepth + qsizetype(std::strlen("<a></a>\r")));
    EXPECT_EQ(lines[depth], QByteArray(2 * InputLimits::MaxXMLDepth, ' ') + "<a></a>\r");
    EXPECT_EQ(lines[2 * depth], "</r>\r");
}

TEST(InputLimits, OnlyRegularFilesWithinTheirSizeAreRead)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.xml");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = dir.filePath("big.xml");
    Write(big, QByteArray(4097, 'x'));
    const QString small = dir.filePath("small.xml");
    Write(small, "<r/>");
    // Endless or pseudo files: a FIFO nobody writes to (which would block), a
    // device, a folder, /proc files of stated size 0 that never end.
    const std::vector<std::pair<QString, QString>> refused{
        {fifo, "it is not a regular file"},
        {QStringLiteral("/dev/zero"), "it is not a regular file"},
        {dir.path(), "it is not a regular file"},
        {QStringLiteral("/proc/self/pagemap"), "it is not a regular file"},
        {QStringLiteral("/proc/self/status"), "it is not a regular file"},
        {big, "it is larger than 4096 bytes"},
        {dir.filePath("missing.xml"), "No such file"},
    };
    for (const auto& [file, why] : refused) {
        const QString m = MessageOf([&] { ReadBoundedFile(file, 4096); });
        EXPECT_TRUE(m.startsWith(QStringLiteral("Cannot read \"%1\": ").arg(file))) << m.toStdString();
        EXPECT_TRUE(m.contains(why)) << m.toStdString();
    }
    EXPECT_EQ(ReadBoundedFile(small, 4), QByteArray("<r/>"));
    // A link to a regular file is read as the file; one to a FIFO is refused as the FIFO.
    ASSERT_TRUE(QFile::link(fifo, dir.filePath("link.xml")));
    EXPECT_THROW(ReadBoundedFile(dir.filePath("link.xml"), 4096), EFileError);
    // A document load goes the same way: the parse error family is not reached.
    TXMLDocument d;
    EXPECT_THROW(d.LoadFromFile(fifo), EFileError);
    EXPECT_THROW(d.LoadFromFile(QStringLiteral("/proc/self/pagemap")), EFileError);
    EXPECT_EQ(d.DocumentElement(), nullptr);
}

TEST(InputLimits, SavesNeverWriteThroughALink)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside.txt");
    Write(outside, "precious");
    const QString dangling = dir.filePath("dangling.xml");
    ASSERT_TRUE(QFile::link(dir.filePath("created-outside.xml"), dangling));
    const QString pointing = dir.filePath("pointing.xml");
    ASSERT_TRUE(QFile::link(outside, pointing));
    TXMLDocument d;
    d.CreateRoot("R");
    for (const QString& link : {dangling, pointing}) {
        const QString m = MessageOf([&] { d.SaveToFile(link); });
        EXPECT_EQ(m, QStringLiteral("Cannot write \"%1\": it is a link").arg(link));
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
    EXPECT_EQ(Read(outside), QByteArray("precious"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("created-outside.xml")));
    // An existing file keeps its permissions; no temporary file is left behind.
    const QString kept = dir.filePath("kept.xml");
    Write(kept, "old");
    ASSERT_TRUE(QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    d.SaveToFile(kept);
    EXPECT_EQ(Read(kept), QByteArray("<R></R>\r\n"));
    EXPECT_EQ(QFile::permissions(kept), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                            QFileDevice::WriteUser);
    // outside.txt, pointing.xml and kept.xml: no temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST(InputLimits, FreeMemoryHonoursTheAddressSpaceLimit)
{
    const qint64 unlimited = FreeMemory();
    ASSERT_GT(unlimited, 0) << "MemAvailable cannot be read";
    // The limit is lowered in a child, since it cannot be raised again.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QFile status(QStringLiteral("/proc/self/status"));
        qint64 vmSize = -1;
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmSize:"))
                    vmSize = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
        if (vmSize <= 0)
            ::_exit(2);
        const rlim_t limit = rlim_t(vmSize + 64 * InputLimits::MiB);
        struct rlimit r {limit, limit};
        if (::setrlimit(RLIMIT_AS, &r) != 0)
            ::_exit(3);
        const qint64 left = FreeMemory();
        ::_exit(left > 0 && left <= 64 * InputLimits::MiB ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the address-space limit was not counted; 2, 3: the child could not set it";
}
