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
