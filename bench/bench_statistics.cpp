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
// Then the memory, for groups of three kinds of member: the shipped demo, the
// demo as the program saves it (with its computed elements, some twelve times the
// file) and the nine-stage patient of bench_recompute. For 100 and 1000 members
// of each (the sizes --memory_members=100,1000,10000 names) a process of its own
// loads the group on every core, averages it and saves its statistics file; the
// estimate the loading checked against the free memory is printed beside the
// peak resident size above what the process held before the group, after the
// loading and in all. Last, 3000 saved demos are loaded under a budget of 8 GiB.

#include "BenchPatient.h"
#include "BenchRun.h"
#include "KalvoErrors.h"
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

// The kinds of member a group of the memory report is made of.
enum EMemberKind { MKShippedDemo, MKSavedDemo, MKNineStages };
const char* const kKindNames[] = {"shipped demo", "saved demo", "9-stage patient"};

// The demo as the program saves it after opening it: upgraded and recomputed.
QString WriteSavedDemo(const QString& folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("SavedDemo.k4xd"));
    WriteOpenedPatient(QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd"), path, Definitions());
    return path;
}

// The member files of one kind and size, written once to a folder of their own.
struct TBenchFiles {
    QTemporaryDir dir;
    QStringList files;
    TBenchFiles(EMemberKind kind, int members)
    {
        const QString source = kind == MKSavedDemo    ? WriteSavedDemo(dir.path())
                               : kind == MKNineStages ? WriteBenchmarkPatient(dir.path())
                                                      : QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd");
        files = WriteStatisticsMembers(dir.path(), members, {source}, 20261215u + unsigned(members));
    }
};

const QStringList& Files(int members, EMemberKind kind = MKShippedDemo)
{
    static std::map<std::pair<int, int>, std::unique_ptr<TBenchFiles>> files;
    auto& f = files[{int(kind), members}];
    if (!f)
        f = std::make_unique<TBenchFiles>(kind, members);
    return f->files;
}

// A group of those members, loaded on that many threads (0: one per core) within
// budget bytes (0: the free memory).
std::unique_ptr<TStatistics> LoadedGroup(int members, int threads, EMemberKind kind = MKShippedDemo,
                                         qint64 budget = 0)
{
    auto group = std::make_unique<TStatistics>();
    for (const QString& f : Files(members, kind))
        group->AddPatient(f);
    TShippedDefinitions& d = Definitions();
    TStatisticsLoadControl control;
    control.Threads = threads;
    control.MemoryBudget = budget;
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
// saved as the window does it; prints the estimate, the peak after the loading
// and the peak in all, both above the peak before the group. A loading refused
// prints its message instead.
int MeasureMemory(EMemberKind kind, int members, qint64 budget)
{
    Files(members, kind);
    Schema();
    Definitions();
    const double before = PeakResidentBytes();
    double loaded = 0;
    qint64 estimate = 0;
    try {
        std::unique_ptr<TStatistics> group = LoadedGroup(members, 0, kind, budget);
        loaded = PeakResidentBytes() - before;
        estimate = group->LoadMemoryEstimate;
        ComputeMean(*group);
        QTemporaryDir dir;
        group->WriteFile(dir.filePath(QStringLiteral("group.csv")));
    } catch (const EKalvoError& e) {
        std::printf("refused: %s\n", qPrintable(e.Message()));
        return 0;
    }
    std::printf("%.0f %lld %.0f %.0f\n", before, qlonglong(estimate), loaded, PeakResidentBytes() - before);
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

// One measuring process for a group of members of the kind (within budget MiB, 0 for the free memory).
void ReportMemory(const QString& program, EMemberKind kind, int members, int budgetMiB = 0)
{
    QProcess child;
    child.start(program, {QStringLiteral("--memory_child=%1,%2,%3").arg(int(kind)).arg(members).arg(budgetMiB)});
    child.waitForFinished(-1);
    const QString name = QStringLiteral("%1 members of the %2").arg(members).arg(QLatin1String(kKindNames[kind]));
    const QString within = budgetMiB > 0 ? QStringLiteral(" within %1 MiB").arg(budgetMiB) : QString();
    // The last line holds the figures; a loading's messages may stand before it.
    const QString last = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).last();
    if (child.exitCode() == 0 && last.startsWith(QLatin1String("refused: "))) {
        std::printf("memory, %s%s: %s\n", qPrintable(name), qPrintable(within), qPrintable(last));
        return;
    }
    const QStringList figures = last.split(QLatin1Char(' '));
    if (child.exitCode() != 0 || figures.size() != 4) {
        std::printf("memory, %s: the measuring process failed\n", qPrintable(name));
        return;
    }
    const double mib = 1024.0 * 1024.0;
    const double estimate = figures[1].toDouble(), loaded = figures[2].toDouble(), peak = figures[3].toDouble();
    std::printf("memory, %s%s: estimate %.0f MiB, peak RSS %.0f MiB after loading (estimate %.2f times it), "
                "%.0f MiB with the mean and the save (%.3f MiB a member), above the empty program's %.0f MiB\n",
                qPrintable(name), qPrintable(within), estimate / mib, loaded / mib, loaded > 0 ? estimate / loaded : 0,
                peak / mib, peak / mib / members, figures[0].toDouble() / mib);
}

void ReportMemory(const QString& program, const std::vector<int>& sizes)
{
    for (const EMemberKind kind : {MKShippedDemo, MKSavedDemo, MKNineStages})
        for (int members : sizes)
            ReportMemory(program, kind, members);
    ReportMemory(program, MKSavedDemo, 3000, 8 * 1024);
}

} // namespace

int main(int argc, char** argv)
{
    const char* child = "--memory_child=";
    if (argc == 2 && std::strncmp(argv[1], child, std::strlen(child)) == 0) {
        QCoreApplication app(argc, argv);
        RegisterAnalysisClasses();
        const QStringList args = QString::fromLocal8Bit(argv[1] + std::strlen(child)).split(QLatin1Char(','));
        if (args.size() != 3)
            return 1;
        return MeasureMemory(EMemberKind(args[0].toInt()), args[1].toInt(), args[2].toLongLong() << 20);
    }
    const std::vector<int> sizes = MemorySizes(argc, argv);
    const QString program = QString::fromLocal8Bit(argv[0]);
    return RunModelBenchmarks(argc, argv, {}, [&](const TTimeKeepingReporter& r) {
        Report(r);
        ReportMemory(program, sizes);
    });
}
