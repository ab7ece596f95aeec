// The undo stack of main-data edits and the action log it writes.

#include "FileBytes.h"
#include "History.h"
#include "KalvoErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Points this process's open descriptor of the file at Linux's full device, so
// that the next write to it fails with "no space left".
bool RedirectToFullDevice(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds("/proc/self/fd");
    for (const QString& name : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(name)).symLinkTarget() != target)
            continue;
        const int full = ::open("/dev/full", O_WRONLY);
        const bool done = full >= 0 && ::dup2(full, name.toInt()) >= 0;
        if (full >= 0)
            ::close(full);
        return done;
    }
    return false;
}

class History : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString LogPath() const { return dir.filePath("log/History.xml"); }

    // The owner's undo: the grid row gets the old text back, which records nothing.
    void Undo(THistory& h, QString& field)
    {
        THistory::TUndoScope undoing(h);
        field = h.Before();
        h.PushHistoryEntryValueChange(HETMaindataChange, h.Id(), h.After(), h.Before());
        h.PopHistoryEntry();
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(History, LogOfOpeningEditingAndUndoing)
{
    const QString firstName = QString::fromUtf8("Ann\xc3\xa9");
    {
        THistory h;
        int events = 0;
        h.OnHistoryEvent = [&](THistory* sender) {
            EXPECT_EQ(sender, &h);
            ++events;
        };
        h.SetHistoryFilename(LogPath());
        ASSERT_TRUE(h.HasHistoryFile());
        h.PushHistoryEntryBasic(HETFileOpen, "/data/Anna \"A\" & Co.k4xd");
        h.PushHistoryEntryValueChange(HETMaindataChange, "Sex", "Male", "Female");
        h.PushHistoryEntryValueChange(HETMaindataChange, "Keywords", "a<b", "two\r\nlines\tand tab");
        h.PushHistoryEntryValueChange(HETMaindataChange, "FirstName", "Ann", firstName);
        QString field = firstName;
        Undo(h, field);
        EXPECT_EQ(field, "Ann");
        EXPECT_EQ(h.Id(), "Keywords");
        EXPECT_EQ(events, 4); // the pop fires none, the push while undoing neither
        h.PushHistoryEntryBasic(HETFileSave, "/data/Anna.k4xd");
        EXPECT_FALSE(h.CanUndo());
        // stage values are not undoable and leave no line
        h.PushHistoryEntryStageValueChange(HETMaindataChange, nullptr, "Type", "MA", "BS");
        EXPECT_EQ(events, 6);
    }
    EXPECT_EQ(ReadFile(LogPath()), ReadFile(KALVO_TEST_DATA "/session/History.xml"));
    // nobody but the owner may read the log
    EXPECT_EQ(QFileInfo(LogPath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

TEST_F(History, LogParsesWithTheValuesAsGiven)
{
    const QStringList values = {"say \"hi\"", "R&D <x>", "two\r\nlines", QString::fromUtf8("\xc3\xa9t\xc3\xa9"),
                                "tab\there", QString("bell") + QChar(7) + QChar(0xFFFF)};
    {
        THistory h;
        h.SetHistoryFilename(LogPath());
        for (const QString& v : values)
            h.PushHistoryEntryValueChange(HETMaindataChange, "Keywords", v, v);
    }
    const QByteArray text = ReadFile(LogPath());
    EXPECT_EQ(text.count("\r\n"), values.size() + 2); // one line per action
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(text.constData(), size_t(text.size()), pugi::parse_default, pugi::encoding_utf8));
    QStringList read;
    for (const pugi::xml_node& n : doc.child("History").children("HETMaindataChange"))
        read << QString::fromUtf8(n.attribute("Before").value());
    QStringList expected = values;
    // what XML cannot carry arrives as the replacement character
    expected.last() = QString("bell") + QChar(0xFFFD) + QChar(0xFFFD);
    EXPECT_EQ(read, expected);
}

// Two instances started on one user's files: the second never cuts the log the
// first is writing, each log holds its own instance's lines, and both parse.
TEST_F(History, ASecondInstanceKeepsItsOwnLog)
{
    const auto opened = [](const QString& path) {
        const QByteArray text = ReadFile(path);
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_buffer(text.constData(), size_t(text.size()), pugi::parse_default, pugi::encoding_utf8))
            << path.toStdString();
        QStringList texts;
        for (const pugi::xml_node& n : doc.child("History").children("HETFileOpen"))
            texts << QString::fromUtf8(n.attribute("Text").value());
        return texts;
    };
    const QString second = dir.filePath("log/History.2.xml");
    EXPECT_EQ(HistoryLogName(LogPath(), 2), second);
    {
        auto first = std::make_unique<THistory>();
        first->SetHistoryFilename(LogPath());
        first->PushHistoryEntryBasic(HETFileOpen, "first before");
        THistory other;
        other.SetHistoryFilename(LogPath());
        ASSERT_TRUE(other.HasHistoryFile());
        EXPECT_EQ(other.HistoryFilename(), second);
        EXPECT_EQ(first->HistoryFilename(), LogPath());
        other.PushHistoryEntryBasic(HETFileOpen, "second");
        first->PushHistoryEntryBasic(HETFileOpen, "first after");
        first.reset();
        EXPECT_EQ(opened(LogPath()), QStringList({"first before", "first after"}));
        // The first has ended: the next start writes the usual log again.
        THistory third;
        third.SetHistoryFilename(LogPath());
        EXPECT_EQ(third.HistoryFilename(), LogPath());
        third.PushHistoryEntryBasic(HETFileOpen, "third");
    }
    EXPECT_EQ(opened(second), QStringList({"second"}));
    EXPECT_EQ(opened(LogPath()), QStringList({"third"}));
    EXPECT_FALSE(ReadFile(LogPath()).contains('\0'));
}

TEST_F(History, UndoWorksWithoutALog)
{
    // a folder that cannot exist: its parent is a plain file
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    THistory h;
    h.SetHistoryFilename(dir.filePath("plain/History.xml"));
    EXPECT_FALSE(h.HasHistoryFile());
    h.PushHistoryEntryValueChange(HETMaindataChange, "Sex", "Male", "Female");
    h.PushHistoryEntryValueChange(HETMaindataChange, "Sex", "Female", "Male");
    ASSERT_TRUE(h.CanUndo());
    EXPECT_EQ(h.Before(), "Female");
    h.PopHistoryEntry();
    EXPECT_EQ(h.Before(), "Male");
    h.PopHistoryEntry();
    EXPECT_FALSE(h.CanUndo());
    EXPECT_EQ(h.EntryType(), HETNone);
    h.PopHistoryEntry(); // an empty stack stays empty
    EXPECT_TRUE(h.Id().isEmpty());
}

TEST_F(History, ALinkUnderTheLogsNameIsNotWrittenThrough)
{
    const QString elsewhere = dir.filePath("elsewhere.txt");
    PutFile(elsewhere, "kept");
    QDir().mkpath(QFileInfo(LogPath()).absolutePath());
    ASSERT_TRUE(QFile::link(elsewhere, LogPath()));
    {
        THistory h;
        h.SetHistoryFilename(LogPath());
        EXPECT_FALSE(h.HasHistoryFile());
        h.PushHistoryEntryValueChange(HETMaindataChange, "Sex", "Male", "Female");
        EXPECT_TRUE(h.CanUndo());
    }
    EXPECT_EQ(ReadFile(elsewhere), "kept");
    EXPECT_TRUE(QFileInfo(LogPath()).isSymLink());
}

TEST_F(History, NoLogWhenTheDeviceIsFullFromTheStart)
{
    THistory h;
    h.SetHistoryFilename("/dev/full");
    EXPECT_FALSE(h.HasHistoryFile());
    h.PushHistoryEntryValueChange(HETMaindataChange, "Sex", "Male", "Female");
    EXPECT_TRUE(h.CanUndo());
}

// A FIFO under the log's name is no log: the start goes on instead of waiting for a reader.
TEST_F(History, AFifoUnderTheLogsNameIsNoLogAndDoesNotWait)
{
    QDir().mkpath(QFileInfo(LogPath()).absolutePath());
    ASSERT_EQ(::mkfifo(QFile::encodeName(LogPath()).constData(), 0600), 0);
    THistory h;
    h.SetHistoryFilename(LogPath());
    EXPECT_FALSE(h.HasHistoryFile());
    // with a reader waiting on it, too
    const int reader = ::open(QFile::encodeName(LogPath()).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    h.SetHistoryFilename(LogPath());
    EXPECT_FALSE(h.HasHistoryFile());
    ::close(reader);
}

TEST_F(History, WriteErrorOnAFullDevice)
{
    THistory h;
    int events = 0;
    h.SetOnHistoryEvent([&](THistory*) { ++events; });
    h.SetHistoryFilename(LogPath());
    ASSERT_TRUE(h.HasHistoryFile());
    ASSERT_TRUE(RedirectToFullDevice(LogPath()));
    try {
        h.PushHistoryEntryValueChange(HETMaindataChange, "Sex", "Male", "Female");
        ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
        EXPECT_TRUE(e.Message().contains(LogPath())) << e.Message().toStdString();
    }
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(h.CanUndo()); // the edit was recorded before the log failed
    EXPECT_FALSE(h.HasHistoryFile());
    QString field = "Female";
    Undo(h, field);
    EXPECT_FALSE(h.IsUndoing);
    EXPECT_EQ(field, "Male");
    // later edits undo as before, without a log
    h.PushHistoryEntryValueChange(HETMaindataChange, "LastName", "A", "B");
    Undo(h, field);
    EXPECT_EQ(field, "A");
    EXPECT_FALSE(h.CanUndo());
}

TEST_F(History, AFailingPopStillEndsTheUndo)
{
    THistory h;
    h.SetHistoryFilename(LogPath());
    h.PushHistoryEntryValueChange(HETMaindataChange, "Sex", "Male", "Female");
    ASSERT_TRUE(RedirectToFullDevice(LogPath()));
    QString field;
    EXPECT_THROW(Undo(h, field), EFileError);
    EXPECT_FALSE(h.IsUndoing);
    EXPECT_EQ(field, "Male");
    EXPECT_FALSE(h.CanUndo());
    EXPECT_FALSE(h.HasHistoryFile());
}

TEST_F(History, TwoEditsOfOneFieldUndoInTurn)
{
    THistory h;
    h.SetHistoryFilename(LogPath());
    h.PushHistoryEntryValueChange(HETMaindataChange, "Sex", "Male", "Female");
    h.PushHistoryEntryValueChange(HETMaindataChange, "Sex", "Female", "Male");
    QString field = "Male";
    Undo(h, field);
    EXPECT_EQ(field, "Female");
    Undo(h, field);
    EXPECT_EQ(field, "Male");
    EXPECT_FALSE(h.CanUndo());
    const QByteArray text = ReadFile(LogPath());
    const qsizetype first = text.indexOf("Undo=\"True\" Id=\"Sex\" Before=\"Female\"");
    const qsizetype second = text.indexOf("Undo=\"True\" Id=\"Sex\" Before=\"Male\"");
    EXPECT_GT(first, 0);
    EXPECT_GT(second, first);
    // another push type empties the stack
    h.PushHistoryEntryValueChange(HETMaindataChange, "Sex", "Male", "Female");
    h.PushHistoryEntryBasic(HETFileOpen, "b.k4xd");
    EXPECT_FALSE(h.CanUndo());
    h.PushHistoryEntryValueChange(HETMaindataChange, "Sex", "Male", "Female");
    h.PushHistoryEntryValueChange(HETFileSave, "", "", "");
    EXPECT_FALSE(h.CanUndo());
}

TEST(HistoryNames, TypeNamesAreTheLogElements)
{
    EXPECT_EQ(HistoryEntryTypeName(HETNone), "HETNone");
    EXPECT_EQ(HistoryEntryTypeName(HETFileSaveAs), "HETFileSaveAs");
    EXPECT_EQ(HistoryEntryTypeName(EHistoryEntryType(7)), "");
    EXPECT_EQ(EscapeHistoryValue("a\"b&c<d>e"), "a&quot;b&amp;c&lt;d&gt;e");
}
