// Unpacks the input as a patient archive into scratch data folders: every
// input ends in a result or the program's own error, nothing is written
// outside the data folders, and no sanitizer reports.

#include "FuzzSupport.h"

#include "Environment.h"
#include "KalvoArchive.h"

#include <QDirIterator>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TXMLDocument* settings = [] {
        auto* doc = new TXMLDocument();
        TXMLEnvironment::RegisterRoot(*doc);
        const QString root = FuzzFolder() + QStringLiteral("/data");
        doc->LoadFromXML(QStringLiteral("<Environment><Main><Mode>Expert</Mode></Main><Data><XrayPath>%1/xray</XrayPath>"
                                        "<PhotoPath>%1/photo</PhotoPath><ModelPath>%1/model</ModelPath>"
                                        "<AnalyPath>%1/analy</AnalyPath></Data></Environment>")
                             .arg(root));
        return doc;
    }();
    const QString file = FuzzFile(QStringLiteral("in.k4xa"), data, size);
    TKalvoArchive archive(file);
    archive.Environment = settings->Root<IXMLEnvironment>();
    try {
        archive.ExtractArchive();
    } catch (const EKalvoError&) {
    }
    // Whatever was written lies in the data folders.
    QDirIterator it(FuzzFolder(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        if (name != QLatin1String("in.k4xa") && name != QLatin1String("data")) {
            std::fprintf(stderr, "unpacking wrote %s outside the data folders\n", qPrintable(name));
            std::abort();
        }
    }
    ClearFuzzFolder(QStringLiteral("data"));
    return 0;
}
