#pragma once
// The arch, articulator, coordinates, structured-variables and letter sheets
// of a small patient of two stages and two simulations
// (tests/data/reports/Sheets.k4xd), printed to PDF and read back by rows.

#include "SheetsFixture.h"
#include "Maindata.h"
#include "Stage.h"
#include "Stages.h"

#include <QFileInfo>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

inline const double kPageW = kPortrait.width();
inline const double kPageH = kPortrait.height();

// The printer with the placement helpers of the sheets reachable.
class TSheetPrinter : public TKalvoPrinterEx {
public:
    using TKalvoPrinter::ArchTransformation;
    using TKalvoPrinter::ArticulatorTransformation;
    using TKalvoPrinter::LetterCategoryItem;
    using TKalvoPrinter::LetterColourEntries;
    using TKalvoPrinter::LetterColourWord;
    using TKalvoPrinter::PrintWrappedText;
};

class PatientSheetsTest : public ReportsTest {
protected:
    PatientSheetsTest() : sheets(ReportsData("Sheets.k4xd"))
    {
        prompter.DefaultAnswer = PBYes;
        sheet.SetPdfBase(dir.filePath("Sheet"));
        sheet.SetPdfResolution(600);
        sheet.Environment = env;
        sheet.Patient = sheets.patient;
    }
    IXMLStagePtr Stage(int no) const { return sheets.patient->GetStage(no); }
    IXMLSimulationPtr Simulation(int no) const { return sheets.patient->GetSimulation(no); }
    // Prints one sheet through the printer's own error handling; its words, none when no file came.
    std::vector<TWord> Print(const QString& sheetName, const std::function<void()>& print)
    {
        EXPECT_TRUE(sheet.PrintSheet(sheetName, print));
        const QString pdf = sheet.PdfFileName(sheetName);
        return QFileInfo::exists(pdf) ? PdfWords(pdf) : std::vector<TWord>{};
    }
    QString SheetPdf(const QString& name) const { return sheet.PdfFileName(name); }

    TReportPatient sheets;
    TSheetPrinter sheet;
};

// Every word of that text, in reading order.
inline std::vector<TWord> FindAll(const std::vector<TWord>& words, const QString& text)
{
    std::vector<TWord> found;
    for (const TWord& w : words)
        if (w.text == text)
            found.push_back(w);
    return found;
}

// The first word of that text; a failure and a word off the page when none.
inline TWord WordOf(const std::vector<TWord>& words, const QString& text)
{
    if (const auto w = FindWord(words, text))
        return *w;
    ADD_FAILURE() << "no word \"" << text.toStdString() << "\"";
    return {text, -1000, -1000, -1000, -1000};
}

// The row of the 50-row grid of a portrait page.
inline int GridRow(const TWord& w)
{
    return RowOf(w, kPortrait);
}

// The letter's rows lie one row lower than the grid's: row r starts at (2r + 1) %.
inline int LetterRow(const TWord& w)
{
    return int(std::floor((w.yMin / kPageH - 0.01) / 0.02 + 0.5));
}

// The words of one row by a sheet's own row rule, left to right, joined by blanks.
inline QString RowTextBy(const std::vector<TWord>& words, int row, int (*rowOf)(const TWord&))
{
    std::vector<TWord> line;
    for (const TWord& w : words)
        if (rowOf(w) == row)
            line.push_back(w);
    std::sort(line.begin(), line.end(), [](const TWord& a, const TWord& b) { return a.xMin < b.xMin; });
    QStringList texts;
    for (const TWord& w : line)
        texts << w.text;
    return texts.join(' ');
}

// The words of a grid row of a portrait page.
inline QString RowText(const std::vector<TWord>& words, int row)
{
    return RowText(words, row, kPortrait);
}

// The change values of the lateral sheets, by variable id.
inline const char* const kChangeIds[] = {"Diff ss-n-pg", "Diff NL/ML", "Diff NSL/MXR", "Diff NSL/MAR", "Diff NSL/ML"};
// The articulator landmarks of a stage without "idr", and of the rows its simulations share.
inline const char* const kArticulatorStage[] = {"LowerMain.ciii",  "LowerMain.ccim",  "UpperMain.cisi",
                                                "UpperMain.ccsm",  "LowerMain2.ciii", "LowerMain2.ccim",
                                                "UpperMain2.cisi", "UpperMain2.ccsm"};

// Every number of a patient of many data sets, as its sheets print them: a stage's
// landmark p<j> (j from 1) at X = -(1000 s + 10 j), Y = 1000 s + 10 j + 500, which print
// as 10 s + j / 10 and minus 10 s + 5 + j / 10; its change value k (from 0) is
// s + k / 10 and a simulation's s + 10 + k / 10; articulator landmark L of
// data set s (a simulation s + 10) coordinate c is 10 (100 s + 10 L + c), printed
// 10 s + L + c / 10.
struct TManySets {
    int Stages;
    int Points;
    static int X(int s, int j) { return -(1000 * s + 10 * j); }
    static int Y(int s, int j) { return 1000 * s + 10 * j + 500; }
    static double Change(int s, int k) { return s + 0.1 * k; }
    static int Articulator(int s, int landmark, int c) { return 10 * (100 * s + 10 * landmark + c); }

    // The patient document: stages 1 to Stages of type "MA" with those landmarks, change
    // values and articulator sets, and simulation s ("Ortho") from stage s with the same
    // landmarks computed, change values and the simulation rows of the articulator set.
    QString Document() const
    {
        QString xml = "<Patient><Properties><Version>3.6</Version></Properties><MainData><BirthDate>2000-01-01"
                      "</BirthDate><Identifier>M9</Identifier><FirstName>Many</FirstName><LastName>Sets</LastName>"
                      "<Sex>Male</Sex></MainData><Stages>";
        const auto points = [&](int s) {
            QString p;
            for (int j = 1; j <= Points; ++j)
                p += QString("<Point Id=\"p%1\"><X>%2</X><Y>%3</Y></Point>").arg(j).arg(X(s, j)).arg(Y(s, j));
            return p;
        };
        const auto changes = [&](int s) {
            QString v = "<Variables>";
            for (int k = 0; k < 5; ++k)
                v += QString("<Variable Id=\"%1\"><Value>%2</Value></Variable>").arg(kChangeIds[k]).arg(Change(s, k));
            return v + "</Variables>";
        };
        const auto articulator = [&](int s, int from) {
            QString a = "<Articulator><PinHeight>2.0</PinHeight><Points>";
            for (const char* group : {"LowerMain", "UpperMain", "LowerMain2", "UpperMain2"}) {
                a += QString("<Points Id=\"%1\">").arg(group);
                for (int l = from; l < 8; ++l) {
                    const QString id = kArticulatorStage[l];
                    if (id.section('.', 0, 0) != group)
                        continue;
                    a += QString("<Point Id=\"%1\"><X>%2</X><Y>%3</Y><Z>%4</Z></Point>")
                             .arg(id.section('.', 1))
                             .arg(Articulator(s, l, 0))
                             .arg(Articulator(s, l, 1))
                             .arg(Articulator(s, l, 2));
                }
                a += "</Points>";
            }
            return a + "</Points></Articulator>";
        };
        for (int s = 1; s <= Stages; ++s)
            xml += QString("<Stage><No>%1</No><Type>MA</Type><Regimen>Complete</Regimen><Date>2010-07-01</Date>"
                           "<Lateral><Points>%2</Points>%3</Lateral>%4</Stage>")
                       .arg(s)
                       .arg(points(s), changes(s), articulator(s, 0));
        xml += "</Stages><Simulations>";
        for (int s = 1; s <= Stages; ++s)
            xml += QString("<Simulation><No>%1</No><Type>Ortho</Type><Reference1>%1</Reference1><Reference2>None"
                           "</Reference2><GeneralData><Period>12</Period></GeneralData><Lateral><Points/>"
                           "<CalculatedPoints>%2</CalculatedPoints>%3</Lateral>%4</Simulation>")
                       .arg(s)
                       .arg(points(s), changes(s + 10), articulator(s + 10, 4));
        return xml + "</Simulations></Patient>";
    }
    // The document written to file; file.
    QString Write(const QString& file) const
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Document().toUtf8());
        return file;
    }
};
