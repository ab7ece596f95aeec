// A statistics group of 100 and of 1000 members made from the demo patient: each
// member's landmarks moved by a seeded offset, the sexes mixed and the dates (so
// the ages) spread. The members are written once and loaded once; then the new
// empty mean (CreateMean), the mean of the members (CalculateMean) and the table
// of the statistics file (WriteTable) are timed. Each run reports its time per
// member, and the fitted complexity of each step, which should be O(N).

#include "BenchRun.h"
#include "Patient.h"
#include "Point.h"
#include "Statistics.h"
#include "XMLKSchema.h"
#include "analysis/ShippedDefinitions.h" // loaded as the tests load them

#include <QBuffer>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>
#include <random>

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

// Moves every stored landmark coordinate of the node's subtree by up to 2 mm.
void Jitter(const IXMLNodePtr& node, std::mt19937& random)
{
    std::uniform_real_distribution<double> offset(-200, 200);
    for (int i = 0; i < node->ChildCount(); ++i) {
        const IXMLNodePtr child = node->Child(i);
        if (const auto point = std::dynamic_pointer_cast<IXMLPoint>(child)) {
            point->SetXY(point->GetX() + offset(random), point->GetY() + offset(random));
            continue;
        }
        Jitter(child, random);
    }
}

// One group of members, written to a folder of its own and loaded, per size.
struct TBenchGroup {
    QTemporaryDir dir;
    TStatistics group;
    explicit TBenchGroup(int members)
    {
        std::mt19937 random(20261215u + unsigned(members));
        std::uniform_int_distribution<int> days(0, 6 * 365);
        for (int i = 0; i < members; ++i) {
            TXMLDocument doc;
            RegisterPatientRoot(doc);
            doc.LoadFromFile(QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd"));
            const IXMLPatientPtr patient = doc.Root<IXMLPatient>();
            const IXMLMaindataPtr md = patient->Maindata();
            md->SetChildText(QStringLiteral("Identifier"), QStringLiteral("M%1").arg(i));
            md->SetChildText(QStringLiteral("Sex"), random() % 2 ? QStringLiteral("Male") : QStringLiteral("Female"));
            md->BirthDateNode()->SetDate(md->BirthDateNode()->GetDate() - days(random));
            Jitter(patient->Stages(), random);
            const QString file = dir.filePath(QStringLiteral("M%1.k4xd").arg(i));
            doc.SaveToFile(file);
            group.AddPatient(file);
        }
        TShippedDefinitions& d = Definitions();
        group.LoadPatients(d.vdefs, d.sc, d.pss);
        if (!group.Errors.isEmpty())
            std::printf("Loading the members: %s\n", qPrintable(group.Errors.first()));
    }
};

TBenchGroup& Group(int members)
{
    static std::map<int, std::unique_ptr<TBenchGroup>> groups;
    auto& g = groups[members];
    if (!g)
        g = std::make_unique<TBenchGroup>(members);
    return *g;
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

void PerMember(benchmark::State& state, int members)
{
    state.SetComplexityN(members);
    state.counters["per_member"] = benchmark::Counter(
        double(members), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CreateMean(benchmark::State& state)
{
    const int members = int(state.range(0));
    TStatistics& group = Group(members).group;
    for (auto _ : state)
        group.CreateMean(Schema());
    PerMember(state, members);
}

void BM_CalculateMean(benchmark::State& state)
{
    const int members = int(state.range(0));
    TStatistics& group = Group(members).group;
    TShippedDefinitions& d = Definitions();
    for (auto _ : state) {
        state.PauseTiming();
        group.CreateMean(Schema());
        state.ResumeTiming();
        group.CalculateMean(Schema(), &d.regimens, d.pss);
    }
    PerMember(state, members);
}

void BM_WriteTable(benchmark::State& state)
{
    const int members = int(state.range(0));
    TStatistics& group = Group(members).group;
    ComputeMean(group);
    qint64 bytes = 0;
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        group.WriteTable(buffer);
        bytes = buffer.size();
    }
    state.counters["table_bytes"] = double(bytes);
    PerMember(state, members);
}

BENCHMARK(BM_CreateMean)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_CalculateMean)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_WriteTable)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace

int main(int argc, char** argv)
{
    return RunModelBenchmarks(argc, argv);
}
