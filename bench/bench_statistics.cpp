// A statistics group of 100 and of 1000 members made from the demo patient: each
// member's landmarks moved by a seeded offset, the sexes mixed and the dates (so
// the ages) spread. The members are written once; their loading (read, upgraded
// and recomputed) is timed one after another and on every core, and for a group
// loaded once the new empty mean (CreateMean), the mean of the members
// (CalculateMean) and the table of the statistics file (WriteTable). Each run
// reports its time per member and the fitted complexity of each step, which
// should be O(N); the end prints how each step grows from 100 to 1000 members
// and how much faster the members load on every core.
//
// Then the memory: for 100 and 1000 members (the sizes --memory_members=100,1000,10000
// names), a process of its own loads the group on every core, averages it and saves
// its statistics file, and its peak resident size above what it held before the
// group is printed in all and per member.

#include "BenchRun.h"
#include "Patient.h"
#include "Point.h"
#include "Statistics.h"
#include "XMLKSchema.h"
#include "analysis/ShippedDefinitions.h" // loaded as the tests load them
#include "files/StatisticsMembers.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>


namespace {

TShippedDefinitions& Definitions()
{
    static TShippedDefinitions d;
    return d;
}

const TXMLKSchemaDoc& Schema()
{
    static const TXMLKSchemaDoc* schema = [] {
        auto* s = new TXMLKSchemaDoc();
        s->LoadFromFile(QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/Patient.xsd"));
        return s;
    }();
    return *schema;
}

// The member files of one size, written once to a folder of their own.
struct TBenchFiles {
    QTemporaryDir dir;
    QStringList files;
    explicit TBenchFiles(int members)
        : files(WriteStatisticsMembers(dir.path(), members, {QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd")},
                                       20261215u + unsigned(members)))
    {
    }
};

const QStringList& Files(int members)
{
    static std::map<int, std::unique_ptr<TBenchFiles>> files;
    auto& f = files[members];
    if (!f)
        f = std::make_unique<TBenchFiles>(members);
    return f->files;
}

// A group of those members, loaded on that many threads (0: one per core).
std::unique_ptr<TStatistics> LoadedGroup(int members, int threads)
{
    auto group = std::make_unique<TStatistics>();
    for (const QString& f : Files(members))
        group->AddPatient(f);
    TShippedDefinitions& d = Definitions();
    TStatisticsLoadControl control;
    control.Threads = threads;
    group->LoadPatients(d.vdefs, d.sc, d.pss, QString(), control);
    if (!group->Errors.isEmpty())
        std::printf("Loading the members: %s\n", qPrintable(group->Errors.first()));
    return group;
}

// The mean of the group computed once and recomputed as the window shows it, so
// that the table has variables to write.
void ComputeMean(TStatistics& group)
{
    TShippedDefinitions& d = Definitions();
    group.CreateMean(Schema());
    group.CalculateMean(Schema(), &d.regimens, d.pss);
    QStringList messages;
    group.MeanPatient->UpdateAll(d.vdefs, d.sc, d.pss, messages);
}

// One loaded group per size, for the mean and the table, with its mean computed
// once as opening the group computes it. The first calculation makes the
// bindings of the members' nodes it reads; without it the small group's timing
// would spread that over its many runs and the large group's single run would
// bear it whole.
TStatistics& Group(int members)
{
    static std::map<int, std::unique_ptr<TStatistics>> groups;
    auto& g = groups[members];
    if (!g) {
        g = LoadedGroup(members, 0);
        ComputeMean(*g);
    }
    return *g;
}

void PerMember(benchmark::State& state, int members)
{
    state.SetComplexityN(members);
    state.counters["per_member"] = benchmark::Counter(
        double(members), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CreateMean(benchmark::State& state)
{
    const int members = int(state.range(0));
    TStatistics& group = Group(members);
    for (auto _ : state)
        group.CreateMean(Schema());
    PerMember(state, members);
}

void BM_CalculateMean(benchmark::State& state)
{
    const int members = int(state.range(0));
    TStatistics& group = Group(members);
    TShippedDefinitions& d = Definitions();
    for (auto _ : state) {
        state.PauseTiming();
        group.CreateMean(Schema());
        state.ResumeTiming();
        group.CalculateMean(Schema(), &d.regimens, d.pss);
    }
    PerMember(state, members);
}

// The table of the group written into a buffer of its own; its size.
qint64 WriteTable(const TStatistics& group)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    group.WriteTable(buffer);
    return buffer.size();
}

// The table is written once before the timing: the first table of the process
// takes its memory (the 40 MB of a large group's table, its blocks) from the
// system page by page, which the small group's several runs would spread and
// the large group's single run would bear whole.
void BM_WriteTable(benchmark::State& state)
{
    const int members = int(state.range(0));
    TStatistics& group = Group(members);
    ComputeMean(group);
    qint64 bytes = WriteTable(group);
    for (auto _ : state)
        bytes = WriteTable(group);
    state.counters["table_bytes"] = double(bytes);
    PerMember(state, members);
}

void BM_LoadPatients(benchmark::State& state)
{
    const int members = int(state.range(0));
    const int threads = int(state.range(1));
    Files(members);
    for (auto _ : state) {
        std::unique_ptr<TStatistics> group = LoadedGroup(members, threads);
        state.PauseTiming();
        group.reset();
        state.ResumeTiming();
    }
    PerMember(state, members);
}

BENCHMARK(BM_CreateMean)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_CalculateMean)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_WriteTable)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
// Threads 1: one member after another; 0: one thread per core.
BENCHMARK(BM_LoadPatients)
    ->ArgNames({"members", "threads"})
    ->Args({100, 1})
    ->Args({100, 0})
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void Report(const TTimeKeepingReporter& r)
{
    r.PrintRatioWithCpu("mean, 1000 members against 100", "BM_CalculateMean/1000", "BM_CalculateMean/100");
    r.PrintRatioWithCpu("table, 1000 members against 100", "BM_WriteTable/1000", "BM_WriteTable/100");
    r.PrintRatio("loading 1000 members, one after another against every core", "BM_LoadPatients/members:1000/threads:1",
                 "BM_LoadPatients/members:1000/threads:0");
    r.PrintRatio("loading 100 members, one after another against every core", "BM_LoadPatients/members:100/threads:1",
                 "BM_LoadPatients/members:100/threads:0");
    std::printf("cores: %d\n", QThread::idealThreadCount());
}

// The peak resident size of this process so far, in bytes (not getrusage's,
// which a started process takes over from the one that started it).
double PeakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
    return 0;
}

// The child's part: the members written, then the group loaded, averaged and
// saved as the window does it; prints the peak above the peak before the group.
int MeasureMemory(int members)
{
    Files(members);
    Schema();
    Definitions();
    const double before = PeakResidentBytes();
    {
        std::unique_ptr<TStatistics> group = LoadedGroup(members, 0);
        ComputeMean(*group);
        QTemporaryDir dir;
        group->WriteFile(dir.filePath(QStringLiteral("group.csv")));
    }
    std::printf("%.0f %.0f\n", before, PeakResidentBytes() - before);
    return 0;
}

// The sizes named by --memory_members=a,b,... (taken out of the arguments), else 100 and 1000.
std::vector<int> MemorySizes(int& argc, char** argv)
{
    std::vector<int> sizes = {100, 1000};
    const char* flag = "--memory_members=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            sizes.clear();
            for (const QString& n : QString::fromLocal8Bit(argv[i] + std::strlen(flag)).split(QLatin1Char(',')))
                sizes.push_back(n.toInt());
            std::memmove(argv + i, argv + i + 1, sizeof(char*) * size_t(argc - i));
            --argc;
            --i;
        }
    return sizes;
}

void ReportMemory(const QString& program, const std::vector<int>& sizes)
{
    for (int members : sizes) {
        QProcess child;
        child.start(program, {QStringLiteral("--memory_child=%1").arg(members)});
        child.waitForFinished(-1);
        // The last line holds the figures; a loading's messages may stand before it.
        const QStringList figures =
            QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).last().split(' ');
        if (child.exitCode() != 0 || figures.size() != 2) {
            std::printf("peak RSS, %d members: the measuring process failed\n", members);
            continue;
        }
        const double mib = 1024.0 * 1024.0;
        const double above = figures[1].toDouble();
        std::printf("peak RSS, %d members: %.0f MiB above the empty program's %.0f MiB, %.3f MiB a member\n", members,
                    above / mib, figures[0].toDouble() / mib, above / mib / members);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const char* child = "--memory_child=";
    if (argc == 2 && std::strncmp(argv[1], child, std::strlen(child)) == 0) {
        QCoreApplication app(argc, argv);
        RegisterAnalysisClasses();
        return MeasureMemory(std::atoi(argv[1] + std::strlen(child)));
    }
    const std::vector<int> sizes = MemorySizes(argc, argv);
    const QString program = QString::fromLocal8Bit(argv[0]);
    return RunModelBenchmarks(argc, argv, {}, [&](const TTimeKeepingReporter& r) {
        Report(r);
        ReportMemory(program, sizes);
    });
}
