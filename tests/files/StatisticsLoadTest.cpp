// Loading a statistics group's members on several threads: the members, the
// mean, the messages and the statistics file are those of loading one member
// after another, and a stopped loading leaves the group as it was; what a group
// needs is estimated from what its first members cost, and a group that cannot
// fit, or whose threads cannot start, is refused with a message.

#include "FileBugs.h"
#include "FilesFixture.h"
#include "InputLimits.h"
#include "Statistics.h"
#include "StatisticsFixture.h"
#include "StatisticsMembers.h"
#include "analysis/ShippedDefinitions.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstring>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TShippedDefinitions& Definitions()
{
    static TShippedDefinitions d;
    return d;
}

// A group of 200 generated members (every 25th from the demo patient, the
// others from the small members), one member file missing and one damaged.
struct TGeneratedGroup {
    QTemporaryDir dir;
    QStringList files;
    TGeneratedGroup()
    {
        RegisterAnalysisClasses();
        QStringList sources;
        for (int i = 0; i < 25; ++i)
            sources << (i == 0 ? QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd")
                               : StatisticsData(QStringList{"A.k4xd", "B.k4xd", "C.k4xd"}[i % 3]));
        files = WriteStatisticsMembers(dir.path(), 200, sources, 20261217u);
        QFile::remove(files[17]);
        QFile::copy(StatisticsData(QStringLiteral("Damaged.k4xd")), dir.filePath(QStringLiteral("Damaged.k4xd")));
        files.insert(60, dir.filePath(QStringLiteral("Damaged.k4xd")));
    }
    // A group of these members, loaded on that many threads.
    std::unique_ptr<TStatistics> Load(int threads) const
    {
        auto group = std::make_unique<TStatistics>();
        for (const QString& f : files)
            group->AddPatient(f);
        TShippedDefinitions& d = Definitions();
        TStatisticsLoadControl control;
        control.Threads = threads;
        EXPECT_TRUE(group->LoadPatients(d.vdefs, d.sc, d.pss, QString(), control));
        return group;
    }
};

const TGeneratedGroup& Generated()
{
    static const TGeneratedGroup g;
    return g;
}

// Everything of the group that a user sees or saves: each member's document,
// the mean's, the messages and the statistics file.
QByteArray Outcome(TStatistics& group, const QString& csv)
{
    TShippedDefinitions& d = Definitions();
    QByteArray out;
    for (const auto& m : group.Patients)
        out += (m->Data ? m->Data->DocumentXML() : "unloaded: " + m->LoadError.toUtf8()) + '\n';
    group.CreateMean(PatientSchema());
    group.CalculateMean(PatientSchema(), &d.regimens, d.pss);
    group.MeanPatient->UpdateAll(d.vdefs, d.sc, d.pss);
    out += group.XMLMeanPatientDoc->SaveToXML();
    out += group.Errors.join(QLatin1Char('\n')).toUtf8();
    group.WriteFile(csv);
    QFile file(csv);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return out + file.readAll();
}

} // namespace

TEST(StatisticsLoad, MembersLoadedInParallelGiveWhatLoadingOneAfterAnotherGives)
{
    const TGeneratedGroup& g = Generated();
    const std::unique_ptr<TStatistics> serial = g.Load(1);
    const std::unique_ptr<TStatistics> parallel = g.Load(4);
    ASSERT_EQ(parallel->Patients.size(), 201u);
    EXPECT_FALSE(parallel->Patients[17]->Data);
    EXPECT_FALSE(parallel->Patients[60]->Data);
    EXPECT_TRUE(parallel->Patients[199]->Data);
    // The two unloaded members are named in the group's order.
    ASSERT_EQ(parallel->Errors.size(), 2);
    EXPECT_TRUE(parallel->Errors[0].startsWith(QStringLiteral("Warning: ") + g.files[17]));
    EXPECT_TRUE(parallel->Errors[1].startsWith(QStringLiteral("Warning: ") + g.files[60]));
    EXPECT_EQ(parallel->Errors, serial->Errors);

    QTemporaryDir out;
    const QByteArray one = Outcome(*serial, out.filePath(QStringLiteral("serial.csv")));
    const QByteArray many = Outcome(*parallel, out.filePath(QStringLiteral("parallel.csv")));
    EXPECT_GT(one.size(), 1000000);
    EXPECT_TRUE(one == many) << "the outcomes differ";
}

TEST(StatisticsLoad, AStoppedLoadingLeavesTheGroupAsItWas)
{
    const TGeneratedGroup& g = Generated();
    for (const int threads : {1, 4}) {
        TStatistics group;
        for (int i = 0; i < 40; ++i)
            group.AddPatient(g.files[20 + i]);
        group.Patients[3]->LoadError = QStringLiteral("before");
        group.Errors << QStringLiteral("earlier");
        std::vector<int> told;
        TStatisticsLoadControl control;
        control.Threads = threads;
        control.Progress = [&](int done, int total) {
            EXPECT_EQ(total, 40);
            told.push_back(done);
            return done < 2;
        };
        TShippedDefinitions& d = Definitions();
        EXPECT_FALSE(group.LoadPatients(d.vdefs, d.sc, d.pss, QString(), control)) << threads;
        ASSERT_FALSE(told.empty());
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        for (const auto& m : group.Patients)
            EXPECT_FALSE(m->Data || m->Patient || m->XMLPatientDoc) << threads;
        EXPECT_EQ(group.Patients[3]->LoadError, QStringLiteral("before"));
        EXPECT_EQ(group.Errors, QStringList{QStringLiteral("earlier")});
        // Loading again, to its end, loads every member.
        control.Progress = [](int, int) { return true; };
        EXPECT_TRUE(group.LoadPatients(d.vdefs, d.sc, d.pss, QString(), control));
        for (const auto& m : group.Patients)
            EXPECT_TRUE(m->Data) << threads;
    }
}

TEST(StatisticsLoad, AThousandMemberGroupSavedOpensAgainWithTheSameFileMeanAndTable)
{
    // Its table alone is far larger than the member list: the file must open all the same.
    RegisterAnalysisClasses();
    TShippedDefinitions& d = Definitions();
    const auto averaged = [&](TStatistics& group) {
        group.CreateMean(PatientSchema());
        group.CalculateMean(PatientSchema(), &d.regimens, d.pss);
        group.MeanPatient->UpdateAll(d.vdefs, d.sc, d.pss);
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("thousand.csv"));
    TStatistics group;
    for (int i = 0; i < 1000; ++i)
        group.AddPatient(QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd"));
    ASSERT_TRUE(group.LoadPatients(d.vdefs, d.sc, d.pss));
    averaged(group);
    group.WriteFile(file);
    const QByteArray written = ReadAll(file);
    ASSERT_GT(written.size(), 32 * InputLimits::MiB);

    TStatistics again(file);
    again.ReadFile(file);
    ASSERT_EQ(again.Patients.size(), 1000u);
    // The same files load as they loaded before (the loading's own tests show it):
    // the members loaded once serve both groups, so that the test stays short.
    for (size_t i = 0; i < again.Patients.size(); ++i) {
        ASSERT_EQ(again.Patients[i]->Filename, group.Patients[i]->Filename);
        again.Patients[i]->Data = std::move(group.Patients[i]->Data);
    }
    averaged(again);
    EXPECT_TRUE(again.XMLMeanPatientDoc->SaveToXML() == group.XMLMeanPatientDoc->SaveToXML());
    EXPECT_EQ(again.Errors, group.Errors);
    const QString second = dir.filePath(QStringLiteral("again.csv"));
    again.WriteFile(second);
    EXPECT_TRUE(ReadAll(second) == written) << "the files differ";
}

namespace {

// The mean patient, the messages and the table of the generated group under one
// of the options, the mean computed twice (a merged stage is paired again by
// identity); a calculation's error ends the outcome with its text.
QByteArray OptionOutcome(const char* option)
{
    TShippedDefinitions& d = Definitions();
    const std::unique_ptr<TStatistics> group = Generated().Load(4);
    group->StageMerge = std::strcmp(option, "StageMerge") == 0;
    group->StageOneOnly = std::strcmp(option, "StageOneOnly") == 0;
    group->ShortDataSet = std::strcmp(option, "ShortDataSet") == 0;
    QByteArray out;
    for (int round = 0; round < 2; ++round) {
        try {
            group->CreateMean(PatientSchema());
            group->CalculateMean(PatientSchema(), &d.regimens, d.pss);
            group->MeanPatient->UpdateAll(d.vdefs, d.sc, d.pss);
            out += group->XMLMeanPatientDoc->SaveToXML();
        } catch (const EKalvoError& e) {
            out += "error: " + e.Message().toUtf8();
        }
        out += group->Errors.join(QLatin1Char('\n')).toUtf8();
    }
    QBuffer table;
    table.open(QIODevice::WriteOnly);
    group->WriteTable(table);
    // The messages name the members' files, whose folder differs from run to run.
    out += table.data();
    return out.replace(Generated().dir.path().toUtf8(), "<members>");
}

} // namespace

TEST(StatisticsLoad, TheMeanMessagesAndTableOfTheGeneratedGroupAreThoseOfTheDocumentRoad)
{
    // Digests of the outcomes as the group gave them while each member kept its
    // whole document (under the shipped norms, which enter the mean's variables):
    // the compact members must give the same bytes.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"", "b8aa85454cf65758fad5b20aa7ac5d7fd5c5c73fcdf8ed48a5f01fddee5947f4"},
        {"StageOneOnly", "2b99958c300a63f1b0259ec5cca4c7b06a0b6542dbe74d64be06e14ff96be177"},
        {"StageMerge", "697340868bff49072ca060e73514fc01f870b85069690ab85d408e98e7a2059d"},
        {"ShortDataSet", "b4064323ddd838c38c18c9387ecf13c55813f9e077e2443cf87af38ac541e298"},
    };
    for (const auto& [option, digest] : cases) {
        const QByteArray out = OptionOutcome(option);
        EXPECT_EQ(QCryptographicHash::hash(out, QCryptographicHash::Sha256).toHex().toStdString(), digest)
            << option << " (" << out.size() << " bytes)";
    }
}

TEST(StatisticsLoad, AMemberIsDrawnFromTheDocumentItsLoadingLeft)
{
    // The document made again for the drawing is the loaded, upgraded and
    // recomputed one, and it goes again when the member is hidden.
    TShippedDefinitions& d = Definitions();
    TStatistics group;
    const QStringList files = Generated().files.mid(20, 6);
    for (const QString& f : files)
        group.AddPatient(f);
    ASSERT_TRUE(group.LoadPatients(d.vdefs, d.sc, d.pss));
    for (const auto& m : group.Patients)
        m->Visible = true;
    group.UpdateDrawnMembers();
    for (int i = 0; i < files.size(); ++i) {
        TXMLDocument doc;
        RegisterPatientRoot(doc);
        doc.LoadFromFile(files[i]);
        UpgradePatientDocument(doc.Root<IXMLPatient>(), d.sc, d.pss, nullptr);
        QStringList messages;
        doc.Root<IXMLPatient>()->UpdateAll(d.vdefs, d.sc, d.pss, messages);
        const TStatisticsPatient& m = *group.Patients[size_t(i)];
        ASSERT_TRUE(m.Patient && m.XMLPatientDoc) << i;
        EXPECT_TRUE(m.XMLPatientDoc->SaveToXML() == doc.SaveToXML()) << "member " << i;
    }
    group.Patients[1]->Visible = false;
    group.UpdateDrawnMembers();
    EXPECT_FALSE(group.Patients[1]->Patient || group.Patients[1]->XMLPatientDoc);
    EXPECT_TRUE(group.Patients[2]->Patient);
}

namespace {

// The process's present address-space size, in bytes; -1 when unknown.
qint64 AddressSpaceInUse()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmSize:"))
                return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Runs body in a child process under a limit (it cannot be raised again, so not
// here), and gives its exit code: body's result, 100 when the limit could not be
// set, 101 for a child that hangs or dies.
int InLimitedChild(const std::function<bool()>& limit, const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // A loading that waits for ever is a failure, not a hanging test.
        ::alarm(120);
        if (!limit())
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 101;
    return WEXITSTATUS(status);
}

// The address space may grow by headroom bytes only.
bool LimitAddressSpace(qint64 headroom)
{
    const qint64 used = AddressSpaceInUse();
    const struct rlimit r {rlim_t(used + headroom), rlim_t(used + headroom)};
    return used > 0 && ::setrlimit(RLIMIT_AS, &r) == 0;
}

// No further thread can be made: the user's processes are limited to one, and
// the superuser, whom that limit does not bind, becomes an unprivileged user. (A
// lack of address space would make the sanitizers' own thread records fail.)
bool LimitThreads()
{
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        return false;
    const struct rlimit r {1, 1};
    return ::setrlimit(RLIMIT_NPROC, &r) == 0;
}

// Whether the group left every member as it was before a load that failed.
bool Unloaded(const TStatistics& group)
{
    for (const auto& m : group.Patients)
        if (m->Data || m->Patient || !m->LoadError.isEmpty())
            return false;
    return group.Errors.isEmpty();
}

} // namespace

TEST(StatisticsLoad, TheEstimateComesFromWhatTheFirstMembersCost)
{
    // The demo as the program saves it holds its computed elements, twelve times the
    // shipped file, yet a member costs the same: a group of either fits alike.
    RegisterAnalysisClasses();
    TShippedDefinitions& d = Definitions();
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("Saved.k4xd"));
    WriteOpenedPatient(QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd"), saved, d);
    ASSERT_GT(QFileInfo(saved).size(), 8 * QFileInfo(QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd")).size());
    const QString shipped = QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd");
    ASSERT_GT(QFileInfo(saved).size(), 8 * QFileInfo(shipped).size());
    // Loads members copies of the file within the budget; the estimate, or -1 when refused.
    const auto load = [&](const QString& file, int members, qint64 budget, qint64* need = nullptr) {
        TStatistics group;
        for (int i = 0; i < members; ++i)
            group.AddPatient(file);
        TStatisticsLoadControl control;
        control.Threads = 2;
        control.MemoryBudget = budget;
        try {
            EXPECT_TRUE(group.LoadPatients(d.vdefs, d.sc, d.pss, QString(), control));
        } catch (const EKalvoError& e) {
            const QString m = e.Message();
            EXPECT_TRUE(m.contains(QLatin1String("Nothing is loaded"))) << m.toStdString();
            EXPECT_TRUE(Unloaded(group));
            // "The N patients need about X MB of memory ..."
            const QRegularExpressionMatch figure = QRegularExpression(QStringLiteral("need about (\\d+) MB")).match(m);
            EXPECT_TRUE(figure.hasMatch()) << m.toStdString();
            if (need)
                *need = figure.captured(1).toLongLong();
            return qint64(-1);
        }
        for (const auto& m : group.Patients)
            EXPECT_TRUE(m->Data);
        return group.LoadMemoryEstimate;
    };
    // A budget of one byte refuses any group, after measuring two members, with its figures.
    qint64 fewSaved = 0, manySaved = 0, manyShipped = 0;
    ASSERT_EQ(load(saved, 6, 1, &fewSaved), -1);
    ASSERT_EQ(load(saved, 1006, 1, &manySaved), -1);
    ASSERT_EQ(load(shipped, 1006, 1, &manyShipped), -1);
    // A member beyond the measured ones adds what a member keeps, far less than its
    // file's size for the saved demo, and about what a shipped demo adds.
    const double perMember = double(manySaved - fewSaved) * InputLimits::MiB / 1000;
    EXPECT_GT(perMember, 0);
    EXPECT_LT(perMember, QFileInfo(saved).size()) << perMember;
    EXPECT_LT(double(manySaved), 1.5 * double(manyShipped)) << manySaved << " " << manyShipped;
    // The budget decides on the estimate.
    const qint64 estimate = load(saved, 6, 0);
    ASSERT_GT(estimate, 0);
    EXPECT_EQ(load(saved, 6, estimate / 3), -1);
    EXPECT_GT(load(saved, 6, 3 * estimate), 0);
}

namespace {

// Loads members copies of the demo in a child process under the limit, on that
// many threads within budget bytes (0: the free memory): 0 when the loading ends
// with a message holding every one of needles and leaves the group as it was,
// else what InLimitedChild says, 1 for a group loaded, 2 for another message or a
// changed group.
int RefusedInLimitedChild(TStatistics& group, const std::function<bool()>& limit, int threads, qint64 budget,
                          const QStringList& needles)
{
    RegisterAnalysisClasses();
    TShippedDefinitions& d = Definitions();
    return InLimitedChild(limit, [&] {
        TStatisticsLoadControl control;
        control.Threads = threads;
        control.MemoryBudget = budget;
        try {
            group.LoadPatients(d.vdefs, d.sc, d.pss, QString(), control);
        } catch (const EKalvoError& e) {
            for (const QString& n : needles)
                if (!e.Message().contains(n))
                    return 2;
            return Unloaded(group) ? 0 : 2;
        }
        return 1;
    });
}

const char* const kChildCodes = "1: loaded; 2: another message or a changed group; 100: no limit set; 101: hung or died";

// A group of count copies of the demo.
void AddDemos(TStatistics& group, int count)
{
    for (int i = 0; i < count; ++i)
        group.AddPatient(QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd"));
}

} // namespace

TEST(StatisticsLoad, UnderAnAddressSpaceLimitAGroupThatCannotFitIsRefusedBeforeLoading)
{
    // Thousands of members: a few hundred MiB that the limit leaves no room for.
    TStatistics group;
    AddDemos(group, 5000);
    EXPECT_EQ(RefusedInLimitedChild(group, [] { return LimitAddressSpace(384 * InputLimits::MiB); }, 2, 0,
                                    {"The 5000 patients need about", "it can hold about"}),
              0)
        << kChildCodes;
}

TEST(StatisticsLoad, ALoadWhoseThreadsCannotStartEndsWithAMessage)
{
    // No thread can be started: the loading ends at once, with the group as it
    // was, instead of waiting for threads that never run.
    TStatistics group;
    AddDemos(group, 8);
    EXPECT_EQ(RefusedInLimitedChild(group, LimitThreads, 4, 1024 * InputLimits::MiB, {"cannot start"}), 0)
        << kChildCodes;
    TShippedDefinitions& d = Definitions();
    TStatisticsLoadControl control;
    control.Threads = 4;
    // Here, with threads to spare, the same members load.
    EXPECT_TRUE(group.LoadPatients(d.vdefs, d.sc, d.pss, QString(), control));
    for (const auto& m : group.Patients)
        EXPECT_TRUE(m->Data);
}
