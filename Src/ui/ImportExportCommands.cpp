// Export and import of patients, folder import and finding patients.
//
// Every import reads into a document of its own and replaces the open patient
// only once the file has been read, upgraded and recomputed; a file that fails
// is named in a message and the open patient stays as it was.

#include "MainForm.h"

#include "BatchThread.h"
#include "CDS.h"
#include "Environment.h"
#include "FileBugs.h"
#include "FindPatientsDlg.h"
#include "ImportFromDirectoryDlg.h"
#include "KalvoArchive.h"
#include "KalvoErrors.h"
#include "KalvoExporter.h"
#include "KalvoImporter.h"
#include "Prompter.h"
#include "Stage.h"
#include "StatusLine.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

namespace {

const QString kArchiveFilter = QStringLiteral("Kalvo4 archive (*.k4xa)");
const QString kKalvo2005ArchiveFilter = QStringLiteral("Kalvo2005 archive (*.kxa)");
const QString kKalvo2005FileFilter = QStringLiteral("Kalvo2005 file (*.kxd)");
const QString kKalvo2000FileFilter = QStringLiteral("Kalvo2000 file (*.kio)");
// The suffix a typed name gets for each filter.
const QStringList kImportFilters = {kArchiveFilter, kKalvo2005ArchiveFilter, kKalvo2005FileFilter,
                                    kKalvo2000FileFilter};
const QStringList kImportSuffixes = {QStringLiteral("k4xa"), QStringLiteral("kxa"), QStringLiteral("kxd"),
                                     QStringLiteral("kio")};
const QStringList kExportSuffixes = {QStringLiteral("k4xa"), QStringLiteral("kxd")};
// The version a 2000-generation file is read as; the upgrade brings it up to date.
const QString kKalvo2000ImportVersion = QStringLiteral("3.4");

QString Quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// The dialog's file-name box (Qt's own dialog names it so).
QLineEdit* FileNameBox(QFileDialog* dialog)
{
    return dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
}

// The 1-based index of the filter the dialog was closed with; 0 for none.
int FilterIndex(const QFileDialog& dialog)
{
    return int(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1;
}

QString ChosenFile(const QFileDialog& dialog)
{
    return dialog.selectedFiles().value(0);
}

// Qt's own dialog rather than the desktop's, so that every platform (and a test) sees the same one.
QFileDialog* MakeFileDialog(QWidget* parent, const QString& name, QFileDialog::AcceptMode mode)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(name);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    return dialog;
}

void SetInitialFolder(QFileDialog* dialog, const QString& folder)
{
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        dialog->setDirectory(folder);
}

// Hourglass until the end of the scope.
class TWaitCursor {
public:
    explicit TWaitCursor(TKalvoForm& form) : FForm(form) { FForm.SetCursorAll(QCursor(Qt::WaitCursor)); }
    ~TWaitCursor() { FForm.SetCursorAll(QCursor(Qt::ArrowCursor)); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    TKalvoForm& FForm;
};

// Reads, upgrades and checks the document with the status text shown; the open
// patient is replaced only then. False (the message shown, the status back) otherwise.
bool OpenImportedDocument(TKalvoForm& form, const QString& file, const QString& status)
{
    const QString before = form.Status->FMessage;
    form.SetStatusMessage(status);
    form.PictureProblems.clear();
    if (form.LoadPatientDocument(file, true))
        return true;
    form.SetStatusMessage(before);
    return false;
}

// The end of an import on the status line: "File: ... imported" (or loaded) as a
// passing hint; with notes on its pictures, a warning that stays and says both, so
// that the notes are not hidden under the hint.
void SayImported(TKalvoForm& form, const QString& file, const QString& done)
{
    const QString said = QStringLiteral("File: ") + Quoted(file) + QLatin1Char(' ') + done;
    form.SetStatusMessage(QString());
    if (form.PictureProblems.isEmpty())
        form.SetStatusHint(said);
    else
        form.SetStatusWarning(said + QStringLiteral(". ") + form.PictureProblems.join(QStringLiteral("; ")));
}

} // namespace

void TKalvoForm::ConnectImportExportCommands()
{
    SetActionHandler(QStringLiteral("FileExportAction"), [this](QAction*) { FileExportActionExecute(); });
    SetActionHandler(QStringLiteral("FileImportAction"), [this](QAction*) { FileImportActionExecute(); });
    SetActionHandler(QStringLiteral("ToolsImportDirectoryAction"),
                     [this](QAction*) { ToolsImportDirectoryActionExecute(); });
    SetActionHandler(QStringLiteral("StatisticsFindPatientsAction"),
                     [this](QAction*) { StatisticsFindPatientsActionExecute(); });
}

void TKalvoForm::MakeImportExportDialogs()
{
    // Made at the first use rather than at start: the window comes up sooner.
    if (ExportDialog)
        return;
    ExportDialog = MakeFileDialog(this, QStringLiteral("ExportDialog"), QFileDialog::AcceptSave);
    connect(ExportDialog, &QFileDialog::filterSelected, this, [this] { ExportDialogTypeChange(ExportDialog); });
    ImportDialog = MakeFileDialog(this, QStringLiteral("ImportDialog"), QFileDialog::AcceptOpen);
    ImportDialog->setNameFilters(kImportFilters);
    connect(ImportDialog, &QFileDialog::filterSelected, this, [this] { ImportDialogTypeChange(ImportDialog); });
}

// ---------------------------------------------------------------------------
// Export

void TKalvoForm::FileExportActionExecute()
{
    MakeImportExportDialogs();
    SetInitialFolder(ExportDialog, DataFolder(Environment, QStringLiteral("Data.AnalyPath")));
    if (PatientFilename().isEmpty()) {
        ShowWarning(QStringLiteral("Save File before executing the \"Export\" command"));
        return;
    }
    QStringList filters{kArchiveFilter};
    if (Environment->GetMode() == MExpert)
        filters << kKalvo2005FileFilter;
    ExportDialog->setNameFilters(filters);
    ExportDialog->selectNameFilter(kArchiveFilter);
    ExportDialog->setDefaultSuffix(kExportSuffixes[0]);
    ExportDialog->setWindowTitle(QStringLiteral("Export"));
    ExportDialog->selectFile(ChangeFileExt(QFileInfo(PatientFilename()).fileName(), QStringLiteral(".k4xa")));
    QString fileName;
    while (fileName.isEmpty()) {
        if (ExportDialog->exec() != QDialog::Accepted || ChosenFile(*ExportDialog).isEmpty())
            return;
        fileName = ChosenFile(*ExportDialog);
        // The replace question goes through the prompter like every other one.
        if (QFileInfo::exists(fileName) &&
            AskYesNo(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(fileName)) != PBYes)
            fileName.clear();
    }
    try {
        if (FilterIndex(*ExportDialog) == 2) {
            TKalvoExporter exporter(GetExeFolder() + QStringLiteral("System/Kalvo2000/"));
            exporter.ExportKalvo2005(fileName, Patient(), Environment);
        } else {
            TKalvoArchive archive(fileName);
            archive.Environment = Environment;
            archive.PatientFolderName = GetPatientFolderName();
            archive.CreateArchive(Patient(), PatientFilename());
        }
    } catch (const EKalvoError& e) {
        ShowError(QStringLiteral("The patient is not exported to %1:\n%2").arg(Quoted(fileName), e.Message()));
        return;
    }
    SetStatusHint(QStringLiteral("Patient: ") + fileName + QStringLiteral(" exported"));
}

void TKalvoForm::ExportDialogTypeChange(QFileDialog* Sender)
{
    const int index = Sender ? FilterIndex(*Sender) : 0;
    if (index < 1 || index > kExportSuffixes.size())
        return;
    const QString suffix = kExportSuffixes[index - 1];
    Sender->setDefaultSuffix(suffix);
    QLineEdit* box = FileNameBox(Sender);
    const QString name = box ? box->text().trimmed() : QString();
    if (box && !name.isEmpty())
        box->setText(ChangeFileExt(QFileInfo(name).fileName(), QLatin1Char('.') + suffix));
}

// ---------------------------------------------------------------------------
// Import

void TKalvoForm::FileImportActionExecute()
{
    if (!StopDigitizing())
        ForceDigitizeStop();
    if (!QuerySaveChanges())
        return;
    MakeImportExportDialogs();
    SetInitialFolder(ImportDialog, DataFolder(Environment, QStringLiteral("Data.AnalyPath")));
    ImportDialog->setWindowTitle(QStringLiteral("Import"));
    if (QLineEdit* box = FileNameBox(ImportDialog))
        box->clear();
    ImportDialogTypeChange(ImportDialog);
    if (ImportDialog->exec() != QDialog::Accepted)
        return;
    const QString fileName = ChosenFile(*ImportDialog);
    if (fileName.isEmpty())
        return;
    switch (FilterIndex(*ImportDialog)) {
    case 4:
        ImportKalvo2000File(fileName);
        break;
    case 3:
        ImportKalvo2005File(fileName);
        break;
    default:
        ImportArchive(fileName);
        break;
    }
}

void TKalvoForm::ImportDialogTypeChange(QFileDialog* Sender)
{
    const int index = Sender ? FilterIndex(*Sender) : 0;
    if (index >= 1 && index <= kImportSuffixes.size())
        Sender->setDefaultSuffix(kImportSuffixes[index - 1]);
    if (QLineEdit* box = FileNameBox(Sender))
        box->clear();
}

bool TKalvoForm::ImportKalvo2000File(const QString& F)
{
    const QString importing = QStringLiteral("Importing file: ") + Quoted(F);
    TWaitCursor wait(*this);
    const QString before = Status->FMessage;
    SetStatusMessage(importing);
    // The patient is built apart; the open one stays until the file has read in full.
    TBatchPatient imported;
    try {
        imported.Create(Definitions.PatientSchema);
        TKalvoImporter().ImportKalvo2000(F, imported.Patient, Environment, Definitions.PatientSchema);
        const IXMLMaindataPtr md = imported.Patient->Maindata();
        const IXMLNodePtr sex = md ? md->SexNode() : nullptr;
        const IXMLNodePtr ethnic = md ? md->EthnicGroupNode() : nullptr;
        const IXMLStagesPtr stages = imported.Patient->Stages();
        for (const IXMLStagePtr& stage : stages ? stages->ChildrenAs<IXMLStage>() : std::vector<IXMLStagePtr>())
            if (const IXMLCDSPtr cds = stage->CDS())
                cds->Update(md ? md->BirthDateNode() : nullptr, sex ? sex->Text() : QString(),
                            ethnic ? ethnic->Text() : QString(), Definitions.SimulationConstants);
        IXMLNodePtr props = imported.Patient->ChildNode(QStringLiteral("Properties"));
        if (!props)
            props = Definitions.PatientSchema.InsertNode(imported.Patient, QStringLiteral("Properties"));
        props->SetChildText(QStringLiteral("Version"), kKalvo2000ImportVersion, true);
        UpgradeNotes = UpgradePatientDocument(imported.Patient, Definitions.SimulationConstants,
                                              Definitions.PredefinedStructures, Definitions.Regimens.get(), Environment);
        RefuseUnreadableNumbers(imported.Patient);
    } catch (const EKalvoError& e) {
        SetStatusMessage(before);
        ShowError(QStringLiteral("The file %1 cannot be imported:\n%2").arg(Quoted(F), e.Message()));
        return false;
    }
    ClearPatientView();
    AdoptPatientDocument(imported.Release(), QString(),
                         QStringLiteral(">") + Environment->GetPropertyText(QStringLiteral("Main.IdMask")));
    PictureProblems.clear();
    LoadPatientFile(importing);
    SayImported(*this, F, QStringLiteral("imported"));
    return true;
}

bool TKalvoForm::ImportKalvo2005File(const QString& F)
{
    const QString importing = QStringLiteral("Importing file: ") + Quoted(F);
    TWaitCursor wait(*this);
    if (!OpenImportedDocument(*this, F, importing))
        return false;
    // Saving writes the current generation beside the older file, never over it.
    PS->Filename = ChangeFileExt(F, QStringLiteral(".k4xd"));
    HoldPatientFile(PS->Filename, FileFingerprint(PS->Filename));
    LoadPatientFile(importing);
    SetModified();
    UpdateCaption();
    SayImported(*this, F, QStringLiteral("imported"));
    return true;
}

bool TKalvoForm::ImportArchive(const QString& F)
{
    TKalvoArchive archive(F);
    archive.Environment = Environment;
    QString D;
    try {
        D = archive.ExtractArchive();
    } catch (const EKalvoError& e) {
        ShowError(QStringLiteral("The archive %1 cannot be unpacked:\n%2").arg(Quoted(F), e.Message()));
        return false;
    }
    if (D.isEmpty()) {
        SetStatusWarning(QStringLiteral("The archive ") + Quoted(F) + QStringLiteral(" holds no patient document"));
        return false;
    }
    TWaitCursor wait(*this);
    const QString loading = QStringLiteral("Loading file ") + Quoted(D);
    if (!OpenImportedDocument(*this, D, loading))
        return false;
    archive.UpdatePictureFileNames(Patient());
    // A 2005-generation document stays as unpacked; the patient goes beside it.
    const QString target = ChangeFileExt(D, QStringLiteral(".k4xd"));
    PS->Filename = target;
    HoldPatientFile(target, FileFingerprint(target));
    LoadPatientFile(loading);
    SetStatusMessage(QString());
    // An older file of the same name is replaced only when the user says so.
    const bool replace = target == D || !QFileInfo::exists(target) ||
                         AskYesNo(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(target)) == PBYes;
    QString notSaved = QStringLiteral("it is kept as it was");
    if (replace) {
        try {
            SaveDocument(target);
            notSaved.clear();
        } catch (const EKalvoError& e) {
            notSaved = e.Message();
        }
    }
    if (!notSaved.isEmpty()) {
        // The patient is open all the same; saving it is up to the user now.
        SetModified();
        SetStatusWarning(QStringLiteral("The patient is not saved to %1: %2").arg(Quoted(target), notSaved));
        return true;
    }
    SayImported(*this, target, QStringLiteral("loaded"));
    return true;
}

// ---------------------------------------------------------------------------
// Folder import and finding patients

void TKalvoForm::ToolsImportDirectoryActionExecute()
{
    // Without a patients' folder the dialog starts empty, and the user names the folder.
    CommandDataFolder(QStringLiteral("Data.AnalyPath"), QStringLiteral("Import From Directory"));
    TImportFromDirectoryDlg dialog(this);
    dialog.Init(VariableDefinitions, Definitions.SimulationConstants, &Definitions.PatientSchema, Environment,
                Definitions.Regimens.get(), Definitions.PredefinedStructures);
    dialog.exec();
}

void TKalvoForm::StatisticsFindPatientsActionExecute()
{
    TFindPatientsDlg dialog(this);
    dialog.Init(VariableDefinitions, Definitions.SimulationConstants, Definitions.Regimens.get(),
                Definitions.PredefinedStructures);
    dialog.EditSourcePath->setText(CommandDataFolder(QStringLiteral("Data.AnalyPath"), QStringLiteral("Find patients")));
    dialog.exec();
}
