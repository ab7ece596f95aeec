// A statistics group: its fields, its member list in the statistics file, the
// loading of its members and the selection in its tree.

#include "FilesFixture.h"
#include "Statistics.h"
#include "StatisticsFixture.h"

#include <QBuffer>
#include <QTemporaryDir>

#include "InputLimits.h"

#include <random>
#include <sys/stat.h>

namespace {

// Gives the members' stored paths in group order, duplicates included, so comparing two such lists
// checks number, order and spelling at once. It needs no loaded member.
QStringList MemberFiles(const TStatistics& group)
{
    QStringList out;
    for (const auto& m : group.Patients)
        out << m->Filename;
    return out;
}

} // namespace

TEST(Statistics, AGroupShowsItsMeanAndNoMemberAtFirst)
{
    TStatistics group;
    EXPECT_TRUE(group.MeanVisible);
    EXPECT_FALSE(group.MeanPatient);
    EXPECT_TRUE(group.Patients.empty());
    EXPECT_EQ(group.CommaSeparator, QLatin1Char(','));
    // The flags are joined into one expectation: a single true one fails it without saying which.
    EXPECT_FALSE(group.Modified || group.StageMerge || group.StageOneOnly || group.ShortDataSet || group.Updating);
    // AddPatient takes down the path and nothing more. C:\a.k4xd need not exist, the member has
    // neither Data nor Patient until it is loaded, and Modified stays false, so tests that need an
    // unsaved group set that flag themselves.
    group.AddPatient(QStringLiteral("C:\\a.k4xd"));
    EXPECT_FALSE(group.Patients.front()->Data || group.Patients.front()->Patient);
    EXPECT_FALSE(group.Patients.front()->Visible);
    EXPECT_FALSE(group.Modified);
}

// Each case writes its bytes to the same file, reads them into a fresh group and compares the
// member paths. It pins what ends the list and how the encoding of the text is recognised.
TEST(StatisticsFile, MemberListsReadInLineOrder)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList members;
    };
    // The first field must be a number but does not order or identify members: two lines numbered
    // 7 give two members. Fields after the path are dropped. An empty line, or one with an empty
    // first field, ends the list, so the "0,a.k4xd" behind the empty line is not read. The d of
    // Smørrebrød is written \x64 because a hex escape takes every hex digit that follows it, and
    // \xf8d would be one number too large for a byte.
    const std::vector<Case> cases = {
        {"sep line", "sep=,\r\nPatients,Filename\r\n0,C:\\a.k4xd\r\n1,b.k4xd\r\n\r\nKey,Data\r\n", {"C:\\a.k4xd", "b.k4xd"}},
        {"no sep line", "Patients,Filename\r\n7,a.k4xd\r\n7,b.k4xd,rest\r\n\r\n", {"a.k4xd", "b.k4xd"}},
        {"header then empty line", "sep=;\r\nPatients,Filename\r\n\r\n0,a.k4xd\r\n", {}},
        {"no empty line, LF ends", "sep=,\nPatients,Filename\n0,a.k4xd\n1,b.k4xd", {"a.k4xd", "b.k4xd"}},
        {"line starting with a comma ends", "sep=,\r\nPatients,Filename\r\n0,a\r\n,b\r\n1,c\r\n", {"a"}},
        {"quoted fields", "sep=,\r\nPatients,Filename\r\n0,\"C:\\x,y\\\"\"q\"\".k4xd\"\r\n", {"C:\\x,y\\\"q\".k4xd"}},
        {"Windows-1252 text", "sep=,\r\nPatients,Filename\r\n0,C:\\Sm\xf8rrebr\xf8\x64.k4xd\r\n",
         {QString::fromUtf8("C:\\Smørrebrød.k4xd")}},
        {"UTF-8 text", "sep=,\r\nPatients,Filename\r\n0,C:\\Sm\xc3\xb8rrebr\xc3\xb8\x64.k4xd\r\n",
         {QString::fromUtf8("C:\\Smørrebrød.k4xd")}},
        {"UTF-8 with its mark", "\xef\xbb\xbfsep=,\r\nPatients,Filename\r\n0,C:\\J\xc3\xb8rgen.k4xd\r\n1,b.k4xd\r\n\r\n",
         {QString::fromUtf8("C:\\Jørgen.k4xd"), "b.k4xd"}},
        {"UTF-8 with its mark, no sep line", "\xef\xbb\xbfPatients,Filename\r\n0,\xc3\x89\xc2\xa0.k4xd\r\n",
         {QString::fromUtf8("É\u00a0.k4xd")}},
        {"a spreadsheet's empty columns", "sep=,\r\nPatients,Filename,,,\r\n 3 ,a.k4xd,,,\r\n,,,,\r\n", {"a.k4xd"}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString file = dir.filePath(QStringLiteral("group.csv"));
        WriteAll(file, c.bytes);
        TStatistics group(file);
        // Set by hand so that the false expected below shows that ReadFile clears it.
        group.Modified = true;
        group.ReadFile(file);
        EXPECT_EQ(MemberFiles(group), c.members) << c.name;
        EXPECT_FALSE(group.Modified) << c.name;
        EXPECT_EQ(group.Filename, file);
        // The case that starts with "sep=;" must give a comma here too: the separator named in the
        // file is not taken over by the group.
        EXPECT_EQ(group.CommaSeparator, QLatin1Char(',')) << c.name;
    }
}

// ReadFile must be all or nothing: whichever line it stops at, the group keeps the members and the
// Modified flag it had before the call.
TEST(StatisticsFile, AFileThatIsNoStatisticsFileIsRefusedAtItsLineAndTheGroupStays)
{
    // The fixed seed gives the same 4096 bytes in every run, so a failure can be repeated.
    std::mt19937 random(82);
    QByteArray noise;
    for (int i = 0; i < 4096; ++i)
        noise += char(random() & 0xFF);
    const struct {
        const char* name;
        QByteArray bytes;
        int line;
        const char* says;
    } cases[] = {
        {"sep line and random bytes", "sep=,\r\n" + noise, 2, "not the header"},
        {"another header", "sep=,\r\nName,Path\r\n0,a.k4xd\r\n", 2, "not the header"},
        {"no sep line, another header", "0,a.k4xd\r\n1,b.k4xd\r\n", 1, "not the header"},
        {"a line without a comma", "sep=,\r\nPatients,Filename\r\n0,a.k4xd\r\n1\r\n", 4, "no member line"},
        {"a first field that is no number", "sep=,\r\nPatients,Filename\r\nx,a.k4xd\r\n", 3, "no member line"},
        {"a path with control characters", "Patients,Filename\r\n0,a.k4xd\r\n1,\"b\r\nc\x01\x1b.k4xd\"\r\n", 3,
         "control characters"},
        {"UTF-8 and Windows-1252 mixed", "sep=,\r\nPatients,Filename\r\n0,S\xc3\xb8ren.k4xd\r\n1,J\xf8rgen.k4xd\r\n", 4,
         "mixes UTF-8"},
        {"an empty file", "", 1, "empty"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString file = dir.filePath(QStringLiteral("group.csv"));
        WriteAll(file, c.bytes);
        TStatistics group(file);
        // These three members are there to be lost: a reader that cleared or filled the list
        // before it had checked the whole file would show in the comparison after the catch.
        for (int i = 0; i < 3; ++i)
            group.AddPatient(QStringLiteral("kept%1.k4xd").arg(i));
        group.Modified = true;
        try {
            group.ReadFile(file);
            // ADD_FAILURE notes the failure and goes on, so the checks after the catch and the
            // remaining cases still run.
            ADD_FAILURE() << c.name << " was read";
        } catch (const EFileError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("line %1").arg(c.line))) << c.name << ": " << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.says))) << c.name << ": " << e.Message().toStdString();
        }
        EXPECT_EQ(MemberFiles(group), (QStringList{"kept0.k4xd", "kept1.k4xd", "kept2.k4xd"})) << c.name;
        EXPECT_TRUE(group.Modified) << c.name;
    }
}

// WriteFile prefers Windows-1252, and turns to UTF-8 with a byte order mark when the code page
// bytes would pass for UTF-8. É is C9, a no-break space A0 and an en dash 96. C9 A0 and C9 96 are
// both valid two-byte UTF-8 sequences, so without the mark a reader would see other letters. The
// F8 of ø cannot occur in UTF-8 and needs no mark.
TEST(StatisticsFile, PathsWhoseCodePageBytesLookLikeUtf8ReadBackAsWritten)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("group.csv"));
    const struct {
        const char* name;
        QStringList members;
        // True where the file must begin with the mark. One ambiguous path is enough to mark the
        // whole file: the second case also holds Søren, whose F8 would otherwise make the file
        // look like a mix of both encodings.
        bool marked;
    } cases[] = {
        {"plain Windows-1252", {QString::fromUtf8("C:\\Søren.k4xd"), QStringLiteral("b.k4xd")}, false},
        {"an accented capital before a no-break space",
         {QString::fromUtf8("C:\\RENÉ\u00a0DUPONT.k4xd"), QString::fromUtf8("C:\\Søren.k4xd")}, true},
        {"an accented capital before a dash", {QString::fromUtf8("C:\\RENÉ–PIERRE.k4xd")}, true},
    };
    for (const auto& c : cases) {
        TStatistics group;
        for (const QString& m : c.members)
            group.AddPatient(m);
        group.WriteFile(file);
        // Both outcomes are checked: a missing mark fails the ambiguous cases, a needless one the
        // plain case.
        EXPECT_EQ(ReadAll(file).startsWith("\xef\xbb\xbfsep=,\r\nPatients,Filename\r\n"), c.marked) << c.name;
        TStatistics again(file);
        again.ReadFile(file);
        EXPECT_EQ(MemberFiles(again), c.members) << c.name;
    }
}

TEST(StatisticsFile, WritingAndReadingGivesTheSameMembers)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("group.csv"));
    // The first path stands twice because a group may list a file more than once and must keep
    // both entries. The third needs quotes for its comma and doubled quotes inside them, and its ø
    // must come out as the single byte F8.
    const QStringList members = {QStringLiteral("C:\\Kalvo\\a.k4xd"), QStringLiteral("C:\\Kalvo\\a.k4xd"),
                                 QString::fromUtf8("C:\\Data\\ø, \"x\".k4xd"), QStringLiteral("b.k4xd")};
    TStatistics group;
    for (const QString& m : members)
        group.AddPatient(m);
    group.Modified = true;
    group.WriteFile(file);
    EXPECT_FALSE(group.Modified);
    // WriteFile clears Modified but does not take over the path it wrote to: a group made without
    // a file name still has none.
    EXPECT_TRUE(group.Filename.isEmpty());
    // The table header has a column for each member, numbered as in the list, here 0 to 3. It is
    // written even though no member is loaded and no mean was made.
    EXPECT_TRUE(ReadAll(file).startsWith(QByteArray("sep=,\r\nPatients,Filename\r\n0,C:\\Kalvo\\a.k4xd\r\n1,C:\\Kalvo\\a.k4xd\r\n"
                                        "2,\"C:\\Data\\\xf8, \"\"x\"\".k4xd\"\r\n3,b.k4xd\r\n\r\n"
                                        "Key,Data,Number,Analysis,Variable,Mean,0,1,2,3\r\n")));
    TStatistics again(file);
    again.ReadFile(file);
    EXPECT_EQ(MemberFiles(again), members);
}

TEST(StatisticsFile, AnEmptyGroupWritesListEndAndHeader)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("empty.csv"));
    TStatistics group;
    group.WriteFile(file);
    EXPECT_EQ(ReadAll(file), QByteArray("sep=,\r\nPatients,Filename\r\n\r\nKey,Data,Number,Analysis,Variable,Mean\r\n"));
}

// UTF-8 with its mark is no way out for letters the code page lacks: it serves paths that
// Windows-1252 can hold but that would be misread. A Cyrillic path therefore refuses the save, and
// since nothing was saved, Modified must stay true.
TEST(StatisticsFile, APathWindows1252LacksRefusesTheSaveAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("group.csv"));
    WriteAll(file, "old");
    TStatistics group;
    group.AddPatient(QString::fromUtf8("C:\\Пациент.k4xd"));
    group.Modified = true;
    EXPECT_THROW(group.WriteFile(file), EFileError);
    EXPECT_EQ(ReadAll(file), QByteArray("old"));
    EXPECT_TRUE(group.Modified);
}

TEST(StatisticsFile, OnlyTheMemberListIsReadHoweverLargeTheTableBehindIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("group.csv"));
    // The second path has a comma and a line break inside its quotes, so the end of the list must
    // be found by records and not by the first line end. The empty line after it closes the list.
    QByteArray bytes = "sep=,\r\nPatients,Filename\r\n0,a.k4xd\r\n1,\"b,\r\nc.k4xd\"\r\n\r\nKey,Data\r\n";
    // Far beyond any bound of the member list, and a line longer than one record.
    bytes += QByteArray(InputLimits::MaxStatisticsMemberListSize + InputLimits::MiB, 'x');
    WriteAll(file, bytes);
    TStatistics group(file);
    group.ReadFile(file);
    EXPECT_EQ(MemberFiles(group), (QStringList{QStringLiteral("a.k4xd"), QStringLiteral("b,\nc.k4xd")}));
}

TEST(StatisticsFile, AGroupWhoseFileCouldNotBeOpenedAgainIsNotSaved)
{
    // A member line or a member list past the reader's bounds, or more members
    // than it takes: refused before anything is written, the old file whole.
    struct Case {
        const char* name;
        QStringList members;
        const char* why;
    };
    // The path alone fills the 65536 bytes of a record; the "1," before it takes the line over the
    // bound.
    const QString longPath = QString(InputLimits::MaxStatisticsRecordSize, QLatin1Char('p'));
    // Each path is 60000 bytes, under the bound of one record, so that only the size of the list
    // can be the reason. The loop runs from 0 to 1118 and gives 1119 paths, 67140000 bytes against
    // the 67108864 of 64 MiB, before numbers and line ends are counted.
    QStringList manyLong;
    for (qint64 i = 0; i * 60000 <= InputLimits::MaxStatisticsMemberListSize; ++i)
        manyLong << QString(60000, QLatin1Char('q'));
    // One member more than the 100000 allowed. With lines of at most 15 bytes the list stays near
    // 1.5 MB, far below the size bound, so the count must be what refuses it.
    QStringList tooMany;
    for (qint64 i = 0; i <= InputLimits::MaxStatisticsMembers; ++i)
        tooMany << QStringLiteral("m.k4xd");
    const std::vector<Case> cases{
        {"a long member path", {QStringLiteral("a.k4xd"), longPath}, "would be longer than 65536 bytes"},
        {"a large member list", manyLong, "its member list would be larger than 64 MiB"},
        {"too many members", tooMany, "more than the 100000 a statistics file can list"},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("group.csv"));
    for (const Case& c : cases) {
        WriteAll(file, "old");
        TStatistics group;
        for (const QString& m : c.members)
            group.AddPatient(m);
        group.Modified = true;
        try {
            group.WriteFile(file);
            ADD_FAILURE() << c.name << " was saved";
        } catch (const EFileError& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.why))) << c.name << ": " << e.Message().toStdString();
        }
        EXPECT_EQ(ReadAll(file), QByteArray("old")) << c.name;
        EXPECT_TRUE(group.Modified) << c.name;
    }
    // At the bounds the file is written and read back.
    TStatistics group;
    // The "0," takes the two bytes left free, so the line is exactly 65536 bytes long. The line
    // end does not count towards the bound.
    group.AddPatient(QString(InputLimits::MaxStatisticsRecordSize - 2, QLatin1Char('p')));
    group.WriteFile(file);
    TStatistics again(file);
    again.ReadFile(file);
    EXPECT_EQ(MemberFiles(again), MemberFiles(group));
}

TEST(StatisticsFile, FilesThatCannotBeReadOrWrittenRaise)
{
    QTemporaryDir dir;
    TStatistics group;
    EXPECT_THROW(group.ReadFile(dir.filePath(QStringLiteral("missing.csv"))), EFileError);
    // The parent folders do not exist, and WriteFile must raise instead of creating them.
    EXPECT_THROW(group.WriteFile(dir.filePath(QStringLiteral("no/such/folder.csv"))), EFileError);
}

// A text cell goes through two steps, in this order. First an apostrophe is put before text that a
// spreadsheet could run, also when blanks stand before the sign, unless the text is a plain number
// such as -12.5 or +3. Then the result is quoted if it holds a comma, a quote or a line break. So
// =a,b becomes '=a,b and then "'=a,b", with the apostrophe inside the quotes.
TEST(StatisticsFile, TextCellsAreQuotedAndNeverFormulas)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"plain", "plain"}, {"a,b", "\"a,b\""}, {"say \"x\"", "\"say \"\"x\"\"\""},
        {"=SUM(A1)", "'=SUM(A1)"}, {"+x", "'+x"}, {"-", "'-"}, {"@a", "'@a"},
        {"-12.5", "-12.5"}, {"+3", "+3"}, {"", ""}, {"=a,b", "\"'=a,b\""},
        // what a spreadsheet runs as a command or reads as a formula behind blanks
        {"|calc", "'|calc"}, {"\tx", "'\tx"}, {"\rx", "\"'\rx\""}, {" =1+1", "' =1+1"}, {"  @a", "'  @a"},
        {" |calc", "' |calc"}, {" plain", " plain"}, {"a=b", "a=b"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(StatisticsTextCell(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    // A comma inside quotes does not split, a doubled quote gives one quote, and the nothing
    // between two commas stays as an empty field, so later cells keep their columns.
    EXPECT_EQ(SplitStatisticsLine(QStringLiteral("a,\"b,\"\"c\",,d")),
              QStringList({"a", "b,\"c", "", "d"}));
}

// TreeNodes gives the tree as a flat list, parents before their children. Member i stands at 1 +
// 2i with its file name right after it, and Messages follows the last member, here at 5.
// TreeViewClick works with these same positions.
TEST(StatisticsTree, NodesNameMeanMembersAndMessages)
{
    TStatistics group;
    group.AddPatient(QStringLiteral("a.k4xd"));
    group.AddPatient(QStringLiteral("b.k4xd"));
    group.Errors << QStringLiteral("Error: one");
    QStringList texts;
    for (const TStatisticsTreeNode& n : group.TreeNodes())
        texts << n.Text;
    EXPECT_EQ(texts, QStringList({"Mean", "Patient0", "Filename: a.k4xd", "Patient1", "Filename: b.k4xd", "Messages",
                                  "Error: one"}));
}

TEST(StatisticsTree, ClicksSelectOnlyMeanAndMembers)
{
    // Nodes: 0 Mean, 1 Patient0, 2 its file, 3 Patient1, 4 its file, 5 Messages, 6 a message.
    struct Case {
        std::vector<int> selected;
        // What TreeViewClick returns, the selection the tree should then show. A file name stands
        // for its member, so 2 becomes 1, and 1 with 2 gives 1 once. Messages and positions
        // outside the tree drop out.
        std::vector<int> kept;
        bool mean, first, second;
    };
    const std::vector<Case> cases = {
        {{}, {}, false, false, false},
        {{0}, {0}, true, false, false},
        {{2}, {1}, false, true, false},
        {{1, 2}, {1}, false, true, false},
        {{0, 4}, {0, 3}, true, false, true},
        {{5}, {}, false, false, false},
        {{6, 3}, {3}, false, false, true},
        {{99, -1}, {}, false, false, false},
    };
    for (const Case& c : cases) {
        TStatistics group;
        group.AddPatient(QStringLiteral("a.k4xd"));
        group.AddPatient(QStringLiteral("b.k4xd"));
        group.Errors << QStringLiteral("Error: one");
        // Both members start visible, as the mean does by default, so each false in a case shows
        // that the click hid something: a selection replaces what was shown and does not add to
        // it.
        group.Patients[0]->Visible = group.Patients[1]->Visible = true;
        EXPECT_EQ(group.TreeViewClick(c.selected), c.kept);
        EXPECT_EQ(group.MeanVisible, c.mean);
        EXPECT_EQ(group.Patients[0]->Visible, c.first);
        EXPECT_EQ(group.Patients[1]->Visible, c.second);
    }
}

TEST(StatisticsLoad, ADamagedOrMissingMemberStaysUnloadedAndTheOthersLoad)
{
    RegisterAnalysisClasses();
    TStatistics group;
    group.AddPatient(StatisticsData(QStringLiteral("A.k4xd")));
    group.AddPatient(StatisticsData(QStringLiteral("Damaged.k4xd")));
    group.AddPatient(StatisticsData(QStringLiteral("Missing.k4xd")));
    group.AddPatient(StatisticsData(QStringLiteral("B.k4xd")));
    group.LoadPatients(nullptr, nullptr, nullptr);
    // An assertion and not an expectation, because the next line reads through the pointer.
    ASSERT_TRUE(group.Patients[0]->Data);
    EXPECT_EQ(group.Patients[0]->Data->Identifier, QStringLiteral("A1"));
    EXPECT_FALSE(group.Patients[1]->Data);
    EXPECT_FALSE(group.Patients[1]->LoadError.isEmpty());
    EXPECT_FALSE(group.Patients[2]->Data);
    ASSERT_TRUE(group.Patients[3]->Data);
    // Only what the group reads is kept; no member is drawn, so none has its document.
    for (const auto& m : group.Patients)
        EXPECT_FALSE(m->Patient || m->XMLPatientDoc);
    ASSERT_EQ(group.Errors.size(), 2);
    EXPECT_TRUE(group.Errors[0].startsWith(QStringLiteral("Warning: ")));
    EXPECT_TRUE(group.Errors[0].contains(QStringLiteral("Damaged.k4xd")));
    EXPECT_TRUE(group.Errors[1].contains(QStringLiteral("Missing.k4xd")));

    // A second call loads only what was not loaded, keeping what the loaded members keep.
    const TStatisticsMemberData* first = group.Patients[0]->Data.get();
    group.ClearErrors();
    EXPECT_TRUE(group.Errors.isEmpty());
    group.LoadPatients(nullptr, nullptr, nullptr);
    // The same address means that the loaded member was left alone. As the errors were cleared
    // before, the two counted next come from trying the damaged and the missing member again.
    EXPECT_EQ(group.Patients[0]->Data.get(), first);
    EXPECT_EQ(group.Errors.size(), 2);
}

TEST(StatisticsFile, EndlessOversizedAndOverfullFilesAreRefusedWithTheirReason)
{
    QTemporaryDir dir;
    // Opening a pipe that has no writer blocks, so the reader must find out what the file is
    // before it waits on it. Otherwise this test hangs instead of failing.
    const QString fifo = dir.filePath(QStringLiteral("fifo.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString longLine = dir.filePath(QStringLiteral("long.csv"));
    // The quote does close, but only after an empty line. That line belongs to the path and must
    // not end the list before the length of the record is noticed.
    WriteAll(longLine, "sep=,\r\nPatients,Filename\r\n0,\"" + QByteArray(InputLimits::MaxStatisticsRecordSize, 'x') +
                           "\r\n\r\n\"\r\n");
    const QString unclosed = dir.filePath(QStringLiteral("unclosed.csv"));
    // The quote is never closed and each line within is empty, so no single line is long. The
    // bound has to count the whole record, or the reader would gather all 3 MiB.
    WriteAll(unclosed, "sep=,\r\nPatients,Filename\r\n0,\"a\r\n" + QByteArray(3 * InputLimits::MiB, '\n'));
    const QString bigList = dir.filePath(QStringLiteral("biglist.csv"));
    {
        // With "0," each line is exactly 65536 bytes without its line end, the longest record
        // allowed, so that the list bound is what refuses this file.
        const QByteArray line = "0," + QByteArray(InputLimits::MaxStatisticsRecordSize - 2, 'x') + "\r\n";
        QByteArray bytes = "sep=,\r\nPatients,Filename\r\n";
        while (bytes.size() <= InputLimits::MaxStatisticsMemberListSize)
            bytes += line;
        WriteAll(bigList, bytes);
    }
    QByteArray many = "sep=,\r\nPatients,Filename\r\n";
    for (qint64 i = 0; i <= InputLimits::MaxStatisticsMembers; ++i)
        many += QByteArray::number(i) + ",m.k4xd\r\n";
    const QString overfull = dir.filePath(QStringLiteral("many.csv"));
    WriteAll(overfull, many);
    // The pagemap is a regular file to stat, with a size of 0, so the file type alone does not
    // catch it as it does the pipe. It must still be refused with the same reason.
    const std::vector<std::pair<QString, QString>> cases{
        {fifo, QStringLiteral("it is not a regular file")},
        {QStringLiteral("/proc/self/pagemap"), QStringLiteral("it is not a regular file")},
        {longLine, QStringLiteral("a line of its member list is longer than 65536 bytes")},
        {unclosed, QStringLiteral("a line of its member list is longer than 65536 bytes")},
        {bigList, QStringLiteral("its member list is larger than 64 MiB")},
        {overfull, QStringLiteral("lists more than 100000 members")},
    };
    for (const auto& [file, why] : cases) {
        TStatistics group(file);
        try {
            group.ReadFile(file);
            ADD_FAILURE() << file.toStdString() << " was read";
        } catch (const EFileError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("The statistics file \"%1\" ").arg(file)))
                << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(why)) << e.Message().toStdString();
        }
    }
}

// The writer puts an apostrophe before a path that starts like a formula and the reader takes one
// off. A path with an apostrophe of its own must therefore get a second one: 'plain.k4xd is stored
// as ''plain.k4xd and loses just one on reading. Stored as it is, it would come back without its
// own.
TEST(StatisticsFile, MemberPathsAreGuardedAgainstFormulasAndKeepTheirLineBreaks)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("group.csv"));
    const QStringList members = {QStringLiteral("=HYPERLINK(\"http://x\",\"a\")"), QStringLiteral("+a.k4xd"),
                                 QStringLiteral("'=kept.k4xd"), QStringLiteral("'plain.k4xd"),
                                 QStringLiteral("|calc.k4xd"), QStringLiteral(" =x.k4xd"),
                                 QStringLiteral("C:\\two\r\nlines.k4xd"), QStringLiteral("C:\\lf\nonly.k4xd"),
                                 QStringLiteral("after.k4xd")};
    TStatistics group;
    for (const QString& m : members)
        group.AddPatient(m);
    group.WriteFile(file);
    const QByteArray bytes = ReadAll(file);
    // The file itself still holds CR and LF inside the quoted path; the CR is lost on reading, not
    // on writing.
    EXPECT_TRUE(bytes.contains("\r\n0,\"'=HYPERLINK(\"\"http://x\"\",\"\"a\"\")\"\r\n1,'+a.k4xd\r\n2,''=kept.k4xd\r\n"
                               "3,''plain.k4xd\r\n4,'|calc.k4xd\r\n5,' =x.k4xd\r\n6,\"C:\\two\r\nlines.k4xd\"\r\n"))
        << bytes.left(300).toStdString();
    TStatistics again(file);
    again.ReadFile(file);
    // The CR of a line break inside a quoted path is read as a line end.
    QStringList expected = members;
    // Only this path changes on the way. The one with a bare LF comes back as it was.
    expected[6] = QStringLiteral("C:\\two\nlines.k4xd");
    EXPECT_EQ(MemberFiles(again), expected);
}

TEST(StatisticsLoad, AMemberThatIsNoRegularFileOrTooDeepStaysUnloadedAndTheLaterOnesLoad)
{
    RegisterAnalysisClasses();
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.k4xd"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString deep = dir.filePath(QStringLiteral("deep.k4xd"));
    // Well-formed XML, 20000 elements deep, so that the depth is the reason for refusal and not a
    // syntax error. A loader that went down by recursion without a limit could run out of stack
    // here.
    WriteAll(deep, QByteArray("<Patient>").repeated(20000) + QByteArray("</Patient>").repeated(20000));
    const QString folder = dir.filePath(QStringLiteral("folder.k4xd"));
    ASSERT_TRUE(QDir().mkpath(folder));
    TStatistics group;
    // The good member stands last: it loads only if none of the six before it blocks the loading
    // or ends it.
    for (const QString& m : {QStringLiteral("/proc/self/pagemap"), fifo, QStringLiteral("/dev/null"), folder,
                             dir.filePath(QStringLiteral("gone.k4xd")), deep, StatisticsData(QStringLiteral("B.k4xd"))})
        group.AddPatient(m);
    group.LoadPatients(nullptr, nullptr, nullptr);
    // An assertion, since a wrong number of errors would make the reasons checked below
    // misleading.
    ASSERT_EQ(group.Errors.size(), 6);
    EXPECT_TRUE(group.Patients[0]->LoadError.contains(QStringLiteral("it is not a regular file")));
    // The search for a member's file passes over what is no file, and says what it is.
    EXPECT_EQ(group.Patients[1]->LoadError, QStringLiteral("it is not a regular file"));
    EXPECT_EQ(group.Patients[2]->LoadError, QStringLiteral("it is not a regular file"));
    EXPECT_EQ(group.Patients[3]->LoadError, QStringLiteral("it is a folder, not a patient document"));
    EXPECT_EQ(group.Patients[4]->LoadError, QStringLiteral("the file does not exist"));
    EXPECT_TRUE(group.Patients[5]->LoadError.contains(QStringLiteral("nested deeper than")));
    EXPECT_TRUE(group.Patients[6]->Data);
}
