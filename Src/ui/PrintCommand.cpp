// The print command: the print dialog's choice becomes one job per sheet.

#include "MainForm.h"

#include "FileDialogs.h"
#include "KalvoPrintDialog.h"
#include "KalvoPrinter.h"
#include "Picture.h"
#include "Prompter.h"
#include "Stage.h"
#include "Stages.h"
#include "StatusLine.h"
#include "VariableView.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QString kLateral2Sheet = QStringLiteral("Lateral - MoreStages - NoArches - Bold");
const QString kArchOneStageSheet = QStringLiteral("Upper/Lower Arch - OneStage");
const QString kArchTwoSuperimpositionsSheet = QStringLiteral("Upper/Lower Arch - MoreStages - 2 Superimpositions");

// What a step of the sheet table sees: the dialog's choice and the view it was made for.
struct TPrintChoice {
    const TKalvoPrintDialog& Dialog;
    TKalvoPrinterEx& Printer;
    // The window, for what further sheets read of it (the whole definition set).
    const TKalvoForm& Form;
    QString View;
    // The variable definitions of the view in the current set.
    IXMLVariableDefsPtr Defs;
    // The shown stages and simulations that hold the view's analysis.
    int Count;
    // The enlargement in per cent, read once when Print was pressed.
    double E;
};

// One row of the sheet table: in step order, each row whose condition holds prints
// its sheet as one job. Job is the name of the sheet's job, File (when it differs) the
// PDF file's part after the base name and the name messages give, each with "%1"
// standing for the view: every sheet of one command has a file of its own, so that no
// sheet asks to replace another's.
struct TSheetStep {
    int Step;
    std::function<bool(const TPrintChoice&)> When;
    QString Job;
    std::function<void(const TPrintChoice&)> Print;
    QString File = QString();
};

bool Tracing(const TPrintChoice& c, const char* view)
{
    return c.Dialog.CBTracing->isChecked() && c.View == QLatin1String(view);
}

// The sheets the command prints, one row per step. Rows may stand in any order:
// the command runs them sorted by step, so a unit that brings further sheets adds
// its own rows (steps 4 to 7: the arch and articulator tracings; 9: structured
// variables; 10: the letter; 12 and 13: the two arch extra sheets).
std::vector<TSheetStep> SheetSteps()
{
    return {
        {1, [](const TPrintChoice& c) { return Tracing(c, "Lateral") && c.Count < 2; }, QStringLiteral("Lateral"),
         [](const TPrintChoice& c) { c.Printer.PrintLateralPortrait(c.E, c.Defs, false); }},
        {1, [](const TPrintChoice& c) { return Tracing(c, "Lateral") && c.Count >= 2; }, QStringLiteral("Lateral"),
         [](const TPrintChoice& c) { c.Printer.PrintLateral(c.E); }},
        {2,
         [](const TPrintChoice& c) {
             return c.Dialog.CBFullHeadTracing->isChecked() && c.View == QLatin1String("Lateral");
         },
         QStringLiteral("Lateral"), [](const TPrintChoice& c) { c.Printer.PrintLateralPortrait(c.E, c.Defs, true); },
         QStringLiteral("Lateral - Full Head Tracing")},
        {3, [](const TPrintChoice& c) { return Tracing(c, "Frontal") && c.Count < 2; }, QStringLiteral("Frontal"),
         [](const TPrintChoice& c) { c.Printer.PrintFrontalPortrait(c.E, c.Defs); }},
        {3, [](const TPrintChoice& c) { return Tracing(c, "Frontal") && c.Count >= 2; }, QStringLiteral("Frontal"),
         [](const TPrintChoice& c) { c.Printer.PrintFrontal(c.E); }},
        {8, [](const TPrintChoice& c) { return c.Dialog.CBVariable->isChecked(); }, QStringLiteral("%1 - Variables"),
         [](const TPrintChoice& c) { c.Printer.PrintVariables(c.View, c.Defs); }},
        {4, [](const TPrintChoice& c) { return Tracing(c, "LowerArch"); }, QStringLiteral("LowerArch"),
         [](const TPrintChoice& c) { c.Printer.PrintLowerArch(c.E, c.Defs); }},
        {5, [](const TPrintChoice& c) { return Tracing(c, "UpperArch"); }, QStringLiteral("UpperArch"),
         [](const TPrintChoice& c) { c.Printer.PrintUpperArch(c.E, c.Defs); }},
        {6, [](const TPrintChoice& c) { return Tracing(c, "Articulator"); }, QStringLiteral("Articulator"),
         [](const TPrintChoice& c) { c.Printer.PrintArticulator(c.E, c.Defs); }},
        {7, [](const TPrintChoice& c) { return c.Dialog.CBCephalometricCoordinates->isChecked(); },
         QStringLiteral("Cephalometric Coordinates"),
         [](const TPrintChoice& c) { c.Printer.PrintCephalometricCoordinates(c.View); },
         QStringLiteral("Cephalometric Coordinates - %1")},
        {9, [](const TPrintChoice& c) { return c.Dialog.CBStructuredVariable->isChecked(); },
         QStringLiteral("StructuredVariables"),
         [](const TPrintChoice& c) { c.Printer.PrintStructuredVariables(QStringLiteral("Lateral"), c.Defs); }},
        {10, [](const TPrintChoice& c) { return c.Dialog.CBExplanation->isChecked(); }, QStringLiteral("Explanation"),
         [](const TPrintChoice& c) {
             c.Printer.PrintLetter(c.Form.Environment->GetPropertyText(QStringLiteral("Main.Language")));
         }},
        {11, [](const TPrintChoice& c) { return c.Dialog.IsSheetChecked(kLateral2Sheet); }, QStringLiteral("Lateral 2"),
         [](const TPrintChoice& c) { c.Printer.PrintLateral2(c.E); }},
        {12, [](const TPrintChoice& c) { return c.Dialog.IsSheetChecked(kArchOneStageSheet); },
         QStringLiteral("Upper/Lower Arch - Portrait"),
         [](const TPrintChoice& c) { c.Printer.PrintUpperLowerArchPortrait(c.E, c.Form.VariableDefinitions); }},
        {13, [](const TPrintChoice& c) { return c.Dialog.IsSheetChecked(kArchTwoSuperimpositionsSheet); },
         QStringLiteral("UpperArch"), [](const TPrintChoice& c) { c.Printer.PrintUpperLowerArch(c.E); },
         QStringLiteral("UpperArch - 2 Superimpositions")},
    };
}

// A name of the table with the view put in.
QString StepName(const QString& name, const TPrintChoice& choice)
{
    return name.contains(QStringLiteral("%1")) ? name.arg(choice.View) : name;
}

// Whether the status line shows its text whole, in the room the window gives it.
bool StatusLineShowsWhole(const TKalvoForm& form)
{
    if (!form.StatusBar || !form.Status)
        return true;
    const int room = form.StatusBar->isVisible() ? form.StatusBar->contentsRect().width() : form.width();
    return QFontMetrics(form.StatusBar->font()).horizontalAdvance(form.Status->DecoratedText()) <= room;
}

// The print result in a box, a line per sheet.
void ShowPrintLines(const QStringList& printed, const QStringList& waiting, const QStringList& notPrinted)
{
    QStringList lines;
    for (const QString& sheet : printed)
        lines << QStringLiteral("Printed: ") + sheet;
    for (const QString& sheet : waiting)
        lines << QStringLiteral("Waiting: ") + sheet;
    for (const QString& sheet : notPrinted)
        lines << QStringLiteral("Not printed: ") + sheet;
    Prompter().ShowMessage(notPrinted.isEmpty() ? MKInformation : MKWarning, lines.join(QLatin1Char('\n')), {},
                           QStringLiteral("Print"));
}

// The command's result on the status line; in a box, a line per sheet, too when the
// line cannot show it whole or a sheet waits at its queue.
void ShowPrintResult(TKalvoForm& form, const QStringList& printed, const QStringList& waiting,
                     const QStringList& notPrinted)
{
    const QString list = printed.isEmpty() ? QStringLiteral("nothing") : printed.join(QStringLiteral(", "));
    QString text = QStringLiteral("Printed: ") + list;
    if (!waiting.isEmpty())
        text += QStringLiteral(". Waiting: ") + waiting.join(QStringLiteral(", "));
    if (!notPrinted.isEmpty())
        text += QStringLiteral(". Not printed: ") + notPrinted.join(QStringLiteral(", "));
    if (waiting.isEmpty() && notPrinted.isEmpty())
        form.SetStatusMessage(text);
    else
        form.SetStatusWarning(text);
    // A failed sheet has had its box already; a waiting one would otherwise pass unseen.
    if (!waiting.isEmpty() || !StatusLineShowsWhole(form))
        ShowPrintLines(printed, waiting, notPrinted);
}

} // namespace

void TKalvoForm::ConnectPrintCommand()
{
    KalvoPrinter = std::make_shared<TKalvoPrinterEx>();
    KalvoPrinter->Regimens = Definitions.Regimens.get();
    KalvoPrinter->LoadLogo(GetExeFolder() + QStringLiteral("System/KalvoLogo.bmp"));
    if (Environment)
        KalvoPrinter->Designation = Environment->GetPropertyText(QStringLiteral("Variable.Designation"));
    KalvoPrintDialog = new TKalvoPrintDialog(this);
    KalvoPrintDialog->ReportPrinter = &KalvoPrinter->Printer();
    SetActionHandler(QStringLiteral("FilePrintAction"), [this](QAction*) { FilePrintActionExecute(); });
}

double TKalvoForm::PrintEnlargementPreset(const QString& view) const
{
    if (view == QLatin1String("UpperArch") || view == QLatin1String("LowerArch"))
        return Environment->GetReal(QStringLiteral("Stage.ArchEnlargement"));
    if (view != QLatin1String("Lateral") && view != QLatin1String("Frontal"))
        return 0;
    const IXMLPatientPtr patient = Patient();
    const IXMLStagesPtr stages = patient ? patient->Stages() : nullptr;
    const IXMLStagePtr first = stages ? stages->GetFirst() : nullptr;
    const IXMLPointDataPtr analysis = first ? first->GetAnalysis(view) : nullptr;
    const IXMLPicturePtr xray = analysis ? analysis->Xray() : nullptr;
    // Without a picture or its value the tracing prints at its own size.
    if (!xray || xray->ChildText(QStringLiteral("Enlargement")).trimmed().isEmpty())
        return 0;
    return xray->GetEnlargement();
}

QString TKalvoForm::AskPdfBase()
{
    QFileDialog dialog(this, QStringLiteral("Print to PDF files"));
    PrepareProgramFileDialog(dialog);
    // Each sheet asks itself before it replaces its own file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("PDF files (*.pdf)"));
    const QString patientFile = PatientFilename();
    if (!patientFile.isEmpty())
        dialog.setDirectory(QFileInfo(patientFile).absolutePath());
    dialog.selectFile(QStringLiteral("Kalvo5"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    QString base = dialog.selectedFiles().constFirst();
    if (base.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        base.chop(4);
    return base;
}

void TKalvoForm::FilePrintActionExecute()
{
    const IXMLPatientPtr patient = PS ? PS->Patient : nullptr;
    if (!patient || !KalvoPrinter || !KalvoPrintDialog)
        return;
    TKalvoPrintDialog& dialog = *KalvoPrintDialog;
    const QString view = AnalysisViewToStr(PS->AnalysisView);
    dialog.setWindowTitle(QStringLiteral("Print - ") + view);
    dialog.EEnlargement->SetValue(PrintEnlargementPreset(view));
    const bool lateral = view == QLatin1String("Lateral");
    for (QCheckBox* box : {dialog.CBFullHeadTracing, dialog.CBStructuredVariable}) {
        box->setEnabled(lateral);
        if (!lateral)
            box->setChecked(false);
    }
    const int count = patient->GetNoVisibleAnalyses(view);
    const IXMLStagePtr current = PS->CurrentStage();
    dialog.ClearSheets();
    dialog.AddSheet(kLateral2Sheet);
    if (count == 1 && current && current->UpperArch() && current->LowerArch())
        dialog.AddSheet(kArchOneStageSheet);
    dialog.AddSheet(kArchTwoSuperimpositionsSheet);
    if (dialog.exec() != QDialog::Accepted)
        return;

    TKalvoPrinterEx& printer = *KalvoPrinter;
    printer.Patient = patient;
    printer.Environment = Environment;
    printer.DS = StandardDrawingSettings.get();
    printer.Regimens = Definitions.Regimens.get();
    if (VariableView)
        printer.Designation = VariableView->Designation();
    if (dialog.PrinterName() == TKalvoPrintDialog::PdfEntry()) {
        const QString base = AskPdfBase();
        if (base.isEmpty())
            return;
        printer.SetPdfBase(base);
    } else {
        printer.SetPrinterName(dialog.PrinterName(), dialog.PageSetUp());
    }
    const TPrintChoice choice{dialog,
                              printer,
                              *this,
                              view,
                              VariableDefinitions ? VariableDefinitions->GetVariableDefs(view) : nullptr,
                              count,
                              dialog.EEnlargement->Value()};
    // The printer keeps its patient, settings and drawing settings until the next
    // command sets them again; a patient closed meanwhile leaves a detached handle.
    std::vector<TSheetStep> steps = SheetSteps();
    std::stable_sort(steps.begin(), steps.end(),
                     [](const TSheetStep& a, const TSheetStep& b) { return a.Step < b.Step; });
    // Every chosen sheet is tried, also after one that failed (its message has been
    // shown); the status line then lists what was printed and what was not, and why.
    QStringList printed, notPrinted, waiting;
    for (const TSheetStep& step : steps) {
        if (!step.When(choice))
            continue;
        // A sheet is named by its file, which tells apart sheets whose jobs share a name.
        const QString sheet = StepName(step.File.isEmpty() ? step.Job : step.File, choice);
        switch (printer.RunSheet(sheet, sheet, [&] { step.Print(choice); })) {
        case TSheetOutcome::Printed:
            printed << sheet;
            break;
        case TSheetOutcome::Skipped:
            notPrinted << sheet + QStringLiteral(" (the file was kept)");
            break;
        case TSheetOutcome::Empty:
            notPrinted << sheet + QStringLiteral(" (") + printer.SkippedMessage() + QLatin1Char(')');
            break;
        case TSheetOutcome::Failed:
            notPrinted << sheet + QStringLiteral(" (") + printer.SkippedMessage() + QLatin1Char(')');
            break;
        case TSheetOutcome::Waiting:
            waiting << sheet + QStringLiteral(" (") + printer.SkippedMessage() + QLatin1Char(')');
            break;
        }
    }
    ShowPrintResult(*this, printed, waiting, notPrinted);
}
