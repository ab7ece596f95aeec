// The program's indenting document writer against pugixml's own serializer, on
// the demo patient after its recomputation (the document the program saves).
// The last line gives the ratio of the two times.

#include "BenchRun.h"
#include "FileBugs.h"
#include "Patient.h"
#include "PrettyPrint.h"
#include "analysis/ShippedDefinitions.h" // loaded as the tests load them

#include <sstream>

namespace {

TXMLDocument& Demo()
{
    static TXMLDocument* doc = [] {
        static TShippedDefinitions d;
        auto* doc = new TXMLDocument;
        RegisterPatientRoot(*doc);
        doc->LoadFromFile(QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd"));
        UpgradePatientDocument(doc->Root<IXMLPatient>(), d.sc, d.pss, &d.regimens);
        doc->Root<IXMLPatient>()->UpdateAll(d.vdefs, d.sc, d.pss);
        return doc;
    }();
    return *doc;
}

void BM_PrettyPrintNode(benchmark::State& state)
{
    const pugi::xml_node root = Demo().Raw().document_element();
    for (auto _ : state) {
        QByteArray out;
        PrettyPrintNode(out, root);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PrettyPrintNode)->Unit(benchmark::kMillisecond);

void BM_PugixmlSave(benchmark::State& state)
{
    const pugi::xml_document& doc = Demo().Raw();
    for (auto _ : state) {
        std::ostringstream out;
        doc.save(out, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
        benchmark::DoNotOptimize(out.str().data());
    }
}
BENCHMARK(BM_PugixmlSave)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunModelBenchmarks(argc, argv, [] { Demo(); }, [](const TTimeKeepingReporter& reporter) {
        reporter.PrintRatio("writer against pugixml", "BM_PrettyPrintNode", "BM_PugixmlSave");
    });
}
