#pragma once
// Sheets printed to PDF in a temporary folder and read back with poppler's
// tools: pdfinfo for the title and page size, pdftotext -bbox for the words
// and their places, pdftoppm at 254 dpi (one pixel a tenth of a millimetre).

#include "AnalysisRegistry.h"
#include "Environment.h"
#include "KalvoPrinter.h"
#include "Patient.h"
#include "Prompter.h"
#include "VariableDefinition.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

inline QString ReportsData(const QString& name)
{
    return QStringLiteral(KALVO_TEST_DATA "/reports/") + name;
}

inline QByteArray RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// One word of a page in PDF points (1/72 inch), top-left origin.
struct TWord {
    QString text;
    double xMin, yMin, xMax, yMax;
};

// The words of each page, page by page.
inline std::vector<std::vector<TWord>> PdfWordsByPage(const QString& pdf)
{
    const QString text = QString::fromUtf8(RunTool("pdftotext", {"-bbox", pdf, "-"}));
    static const QRegularExpression word(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    std::vector<std::vector<TWord>> pages;
    for (const QString& page : text.split(QStringLiteral("<page ")).mid(1)) {
        pages.emplace_back();
        for (auto it = word.globalMatch(page); it.hasNext();) {
            const auto m = it.next();
            pages.back().push_back({m.captured(5).replace("&amp;", "&"), m.captured(1).toDouble(),
                                    m.captured(2).toDouble(), m.captured(3).toDouble(), m.captured(4).toDouble()});
        }
    }
    return pages;
}

// The words of every page in one list (a later page's words after an earlier one's).
inline std::vector<TWord> PdfWords(const QString& pdf)
{
    std::vector<TWord> words;
    for (const std::vector<TWord>& page : PdfWordsByPage(pdf))
        words.insert(words.end(), page.begin(), page.end());
    return words;
}

inline QString PdfText(const QString& pdf)
{
    return QString::fromUtf8(RunTool("pdftotext", {"-layout", pdf, "-"}));
}

inline QString PdfInfo(const QString& pdf, const QString& field)
{
    const QString info = QString::fromUtf8(RunTool("pdfinfo", {pdf}));
    for (const QString& line : info.split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed();
    return {};
}

// The first page at 254 dpi: one pixel is 0.1 mm.
inline QImage PdfPage(const QString& pdf, const QString& prefix)
{
    RunTool("pdftoppm", {"-r", "254", "-f", "1", "-l", "1", "-png", "-singlefile", pdf, prefix});
    return QImage(prefix + ".png");
}

// Points to 0.1 mm pixels of PdfPage.
inline int Px(double points)
{
    return int(points * 254.0 / 72.0);
}

// A patient document with the analysis library's classes, every data set shown.
struct TReportPatient {
    TXMLDocument doc;
    IXMLPatientPtr patient;
    explicit TReportPatient(const QString& file = ReportsData("Patient.k4xd"))
    {
        RegisterAnalysisClasses();
        RegisterPatientRoot(doc);
        doc.LoadFromFile(file);
        patient = doc.Root<IXMLPatient>();
        for (const IXMLStagePtr& s : patient->Stages()->ChildrenAs<IXMLStage>())
            s->SetVisible(true);
        for (const IXMLSimulationPtr& s : patient->Simulations()->ChildrenAs<IXMLSimulation>())
            s->SetVisible(true);
    }
};

// The printer with its row of a morphological summary reachable.
class TTestPrinter : public TKalvoPrinterEx {
public:
    using TKalvoPrinter::PrintVariableRow;
};

// Settings and definitions of the fixtures, and a printer that writes PDFs into
// a temporary folder under a prompter that answers by itself.
class ReportsTest : public ::testing::Test {
protected:
    ReportsTest() : scope(&prompter)
    {
        TXMLEnvironment::RegisterRoot(envDoc);
        envDoc.LoadFromFile(ReportsData("Settings.cfg"));
        env = envDoc.Root<IXMLEnvironment>();
        defsDoc.RegisterRootClass("VariableDefinitions", MakeNode<TXMLVariableDefs>);
        defsDoc.LoadFromFile(ReportsData("Definitions.xml"));
        defs = defsDoc.Root<IXMLVariableDefs>();
        printer.SetPdfBase(dir.filePath("Test"));
        printer.Environment = env;
        printer.Patient = data.patient;
    }
    QString Pdf(const QString& sheet) const { return printer.PdfFileName(sheet); }

    TAnsweringPrompter prompter;
    TPrompterScope scope;
    QTemporaryDir dir;
    TXMLDocument envDoc, defsDoc;
    IXMLEnvironmentPtr env;
    IXMLVariableDefsPtr defs;
    TReportPatient data;
    TTestPrinter printer;
};
