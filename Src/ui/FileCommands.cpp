// The patient file commands of the main window: new, open, save and save as, and
// the question that guards unsaved changes, also when the window closes.

#include "MainForm.h"

#include "Date.h"
#include "Environment.h"
#include "FileBugs.h"
#include "FileDialogs.h"
#include "History.h"
#include "InputLimits.h"
#include "KalvoErrors.h"
#include "Maindata.h"
#include "PatientLock.h"
#include "Prompter.h"
#include "SaveFile.h"
#include "StringLib.h"
#include "ValueListEditorExt.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPatientSuffix = QStringLiteral("k4xd");
const QString kStatisticsMeanKeywords = QStringLiteral("Statistics Mean");

QString Quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

void PrepareFileDialog(QFileDialog& dialog, const QString& name, const QString& folder, const QString& filter)
{
    dialog.setObjectName(name);
    PrepareProgramFileDialog(dialog);
    dialog.setNameFilter(filter);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        dialog.setDirectory(folder);
}

// A file name the dialog gave, as the chosen file.
QString ChosenFile(const QFileDialog& dialog)
{
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

// Hourglass until the end of the scope.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Tells the user at once that a save waits for another instance's save in the
// folder: the status line, the busy cursor and a dialog whose Cancel gives the
// save up. Nothing is shown while the folder's lock comes at the first try.
class TSaveWaitNotice {
public:
    TSaveWaitNotice(TKalvoForm& form, const QString& fileName) : FForm(form), FFileName(fileName) {}
    ~TSaveWaitNotice()
    {
        if (FDialog)
            QApplication::restoreOverrideCursor();
    }
    TSaveWaitNotice(const TSaveWaitNotice&) = delete;
    TSaveWaitNotice& operator=(const TSaveWaitNotice&) = delete;

    // Whether the save goes on waiting.
    bool Wait(int waited)
    {
        if (!FDialog) {
            const QString text = QStringLiteral("Waiting for another instance of the program to finish saving in the "
                                                "folder of %1 ...")
                                     .arg(Quoted(FFileName));
            FForm.SetStatusMessage(text);
            QApplication::setOverrideCursor(Qt::BusyCursor);
            FDialog = std::make_unique<QProgressDialog>(
                text + QStringLiteral("\nThe save goes on as soon as that one has finished (at most %1 seconds).")
                           .arg(SaveLockWait),
                QStringLiteral("Cancel"), 0, SaveLockWait * 1000, &FForm);
            FDialog->setObjectName(QStringLiteral("SaveWaitDialog"));
            FDialog->setWindowTitle(QStringLiteral("Save"));
            FDialog->setWindowModality(Qt::ApplicationModal);
            FDialog->setAutoClose(false);
            FDialog->setAutoReset(false);
            FDialog->setMinimumDuration(0);
            FDialog->show();
        }
        FDialog->setValue(std::min(waited, FDialog->maximum()));
        // The window stays painted and the Cancel button answers while the other save runs.
        QCoreApplication::processEvents();
        return !FDialog->wasCanceled();
    }

private:
    TKalvoForm& FForm;
    QString FFileName;
    std::unique_ptr<QProgressDialog> FDialog;
};

// The note in the user's folder that names the recovery copies an ended run wrote.
QString RecoveryNote(const QString& userFolder)
{
    return userFolder.isEmpty() ? QString() : userFolder + QStringLiteral("Recovered.txt");
}

// Adds a copy's name to the note; a note that cannot be written leaves the copy unreported.
void NoteRecoveryCopy(const QString& userFolder, const QString& copy)
{
    const QString note = RecoveryNote(userFolder);
    if (note.isEmpty())
        return;
    // Never through a link, and never blocking on a FIFO of that name while the program ends.
    const int fd = ::open(QFile::encodeName(note).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    const QByteArray line = copy.toUtf8() + '\n';
    (void)::write(fd, line.constData(), size_t(line.size()));
    ::close(fd);
}

// Takes "<stem>.k4xd" (else "<stem>-2.k4xd", ...) as an empty file of this
// instance, so that instances ended at the same second never write one copy;
// empty when none can be made.
QString ReserveRecoveryName(const QString& stem)
{
    for (int n = 1; n <= 20; ++n) {
        const QString name = stem + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".k4xd");
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              DefaultFileMode());
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// The copies the note names, the note then gone.
QStringList TakeRecoveryCopies(const QString& userFolder)
{
    const QString note = RecoveryNote(userFolder);
    if (note.isEmpty())
        return {};
    QByteArray text;
    try {
        text = ReadBoundedFile(note, 64 * 1024);
    } catch (const EKalvoError&) {
        return {};
    }
    ::unlink(QFile::encodeName(note).constData());
    QStringList copies;
    // A copy the user has removed since is not worth a word.
    for (const QString& copy : QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!copies.contains(copy) && QFileInfo::exists(copy))
            copies << copy;
    return copies;
}

} // namespace

void TKalvoForm::ConnectFileCommands()
{
    SetActionHandler(QStringLiteral("FileNewAction"), [this](QAction*) { FileNewActionExecute(); });
    SetActionHandler(QStringLiteral("FileOpenAction"), [this](QAction*) { FileOpenActionExecute(); });
    SetActionHandler(QStringLiteral("FileSaveAction"), [this](QAction*) { FileSaveActionExecute(); });
    SetActionHandler(QStringLiteral("FileSaveAsAction"), [this](QAction*) { FileSaveAsActionExecute(); });
}

bool TKalvoForm::StopDigitizing()
{
    if (PS->State == SDigitize)
        if (QAction* stop = Action(QStringLiteral("DigitizeStopAction")))
            RunCommand(stop);
    return PS->State != SDigitize;
}

void TKalvoForm::FileNewActionExecute()
{
    if (!StopDigitizing()) {
        ShowInformation(QStringLiteral("You have to stop the digitizer session before creating a new patient"));
        return;
    }
    if (!QuerySaveChanges())
        return;
    NewPatientDocument();
    // What the status line said belonged to the patient that went.
    SetStatusMessage(QString());
    ResetActionStates();
    // Typing can start at once; a grid that cannot take the focus yet is no failure.
    if (Maindata && isVisible() && Maindata->isVisible()) {
        Maindata->setFocus();
        const int row = Maindata->FindRow(QStringLiteral("Identifier"));
        if (row >= 0)
            Maindata->SetRow(row);
    }
}

void TKalvoForm::FileOpenActionExecute()
{
    // Points the user chose to keep end their walk here; the save question below guards them.
    if (!StopDigitizing())
        ForceDigitizeStop();
    if (!QuerySaveChanges())
        return;
    QFileDialog dialog(this, QStringLiteral("Open"));
    PrepareFileDialog(dialog, QStringLiteral("FileOpenDialog"), DataFolder(Environment, QStringLiteral("Data.AnalyPath")),
                      QStringLiteral("Kalvo5 XML file (*.k4xd)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString fileName = ChosenFile(dialog);
    if (fileName.isEmpty())
        return;
    const QString loading = QStringLiteral("Loading file ") + Quoted(fileName);
    {
        TWaitCursor wait;
        const QString before = Status->FMessage;
        SetStatusMessage(loading);
        // The open patient stays until the new one has read, upgraded and recomputed.
        PictureProblems.clear();
        if (!LoadPatientDocument(fileName, true)) {
            SetStatusMessage(before);
            return;
        }
        LoadPatientFile(loading);
        SetStatusMessage(QString());
    }
    if (!PictureProblems.isEmpty())
        SetStatusWarning(PictureProblems.join(QStringLiteral("; ")));
    SetStatusHint(QStringLiteral("File: ") + Quoted(fileName) + QStringLiteral(" loaded"));
    try {
        PS->History->PushHistoryEntryBasic(HETFileOpen, fileName);
    } catch (const EKalvoError& e) {
        SetStatusWarning(e.Message());
    }
}

bool TKalvoForm::FileSaveActionExecute()
{
    bool saved = false;
    if (PatientFilename().isEmpty())
        saved = FileSaveAsActionExecute();
    else
        saved = SavePatientAs(PatientFilename());
    UpdateCaption();
    return saved;
}

bool TKalvoForm::FileSaveAsActionExecute()
{
    QFileDialog dialog(this, QStringLiteral("Save As"));
    FileSaveAsActionBeforeExecute(dialog);
    while (dialog.exec() == QDialog::Accepted) {
        const QString fileName = ChosenFile(dialog);
        if (fileName.isEmpty())
            return false;
        switch (FileSaveAsActionAccept(fileName)) {
        case ESaveOutcome::Saved:
            return true;
        case ESaveOutcome::OtherName:
            continue;
        case ESaveOutcome::NotSaved:
            return false;
        }
    }
    return false;
}

void TKalvoForm::FileSaveAsActionBeforeExecute(QFileDialog& dialog)
{
    // The file a Save As writes is the same Kalvo5 document that Open reads, so
    // both dialogs name it alike.
    PrepareFileDialog(dialog, QStringLiteral("FileSaveAsDialog"),
                      DataFolder(Environment, QStringLiteral("Data.AnalyPath")),
                      QStringLiteral("Kalvo5 XML file (*.k4xd)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The replace question comes once the folder's lock is held, where no other instance can make the name meanwhile.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // A name typed without an extension gets the patient file's.
    dialog.setDefaultSuffix(kPatientSuffix);
    const QString identifier = GetPatientFileIdentifier();
    // An identifier that is no plain file name is not proposed.
    const bool proposable = !identifier.isEmpty() && IsPlainPathComponent(identifier + QStringLiteral(".k4xd"));
    dialog.selectFile(proposable ? identifier + QStringLiteral(".k4xd") : QString());
}

TKalvoForm::ESaveOutcome TKalvoForm::FileSaveAsActionAccept(const QString& fileName)
{
    const ESaveOutcome outcome = SaveWithQuestions(fileName, true);
    UpdateCaption();
    return outcome;
}

bool TKalvoForm::SavePatientAs(const QString& fileName)
{
    switch (SaveWithQuestions(fileName, false)) {
    case ESaveOutcome::Saved:
        return true;
    case ESaveOutcome::OtherName:
        return FileSaveAsActionExecute();
    case ESaveOutcome::NotSaved:
        break;
    }
    return false;
}

TKalvoForm::ESaveOutcome TKalvoForm::SaveWithQuestions(const QString& fileName, bool saveAs)
{
    // Only the file this patient was read from can have been changed by someone else
    // meanwhile; its other instances were named when it was opened.
    const bool readFromIt = !LoadedFile.FileName.isEmpty() &&
                            QFileInfo(fileName).absoluteFilePath() == QFileInfo(LoadedFile.FileName).absoluteFilePath();
    // What the save may replace: the file as this patient read it, else nothing (the name must be free).
    TFileFingerprint expected;
    expected.FileName = fileName;
    if (readFromIt && !saveAs)
        expected = LoadedFile;
    bool heldElsewhere = false, holderAgreed = false;
    TLockHolder holder, agreed;
    // Decided under the folder's lock, so a name made or taken by anyone up to the rename is asked about.
    const auto allowed = [&](const TFileFingerprint& now) {
        heldElsewhere = !readFromIt && TPatientLock::HeldByAnother(fileName, holder);
        if (!StillAsRead(expected, now))
            return false;
        return !heldElsewhere || (holderAgreed && holder.Host == agreed.Host && holder.Pid == agreed.Pid &&
                                  holder.StartTime == agreed.StartTime);
    };
    const QString notSaved = QStringLiteral("The patient is not saved to %1").arg(Quoted(fileName));
    UpdateAllVariables();
    for (;;) {
        TFileFingerprint found;
        try {
            // The notice goes with the wait, before any question.
            TSaveWaitNotice notice(*this, fileName);
            if (SaveDocumentIfAllowed(
                    fileName, allowed, found, [&notice](int waited) { return notice.Wait(waited); }, holderAgreed))
                break;
        } catch (const ESaveCancelled&) {
            SetStatusWarning(notSaved + QStringLiteral(": the save was cancelled while another instance of the "
                                                       "program was saving in its folder"));
            return ESaveOutcome::NotSaved;
        } catch (const EKalvoError& e) {
            // Whatever the status line said before, it must not still say that the patient is saved.
            SetStatusError(notSaved + QStringLiteral(": ") + e.Message());
            ShowError(notSaved + QStringLiteral(":\n") + e.Message());
            return ESaveOutcome::NotSaved;
        }
        const EPromptButton answer = readFromIt && found.Exists && !StillAsRead(LoadedFile, found)
                                         ? AskReplacingChangedFile(fileName)
                                         : AskReplacingExistingFile(fileName, found.Exists, heldElsewhere ? &holder : nullptr);
        if (answer == PBYes) {
            // Yes replaces the file as it was found; one changed again meanwhile is asked about again.
            expected = found;
            if (heldElsewhere) {
                holderAgreed = true;
                agreed = holder;
            }
            continue;
        }
        SetStatusMessage(notSaved);
        return answer == PBNo ? ESaveOutcome::OtherName : ESaveOutcome::NotSaved;
    }
    SetStatusMessage(QStringLiteral("File: ") + Quoted(fileName) + QStringLiteral(" saved"));
    Modified = false;
    return ESaveOutcome::Saved;
}

void TKalvoForm::SaveDocument(const QString& fileName)
{
    TFileFingerprint found;
    SaveDocumentIfAllowed(fileName, [](const TFileFingerprint&) { return true; }, found);
}

bool TKalvoForm::SaveDocumentIfAllowed(const QString& fileName,
                                       const std::function<bool(const TFileFingerprint&)>& allowed,
                                       TFileFingerprint& found, const TSaveWait& wait, bool holderTold)
{
    // The document goes to a temporary file that replaces the old one only when whole;
    // the decision and the rename are one step against every other instance.
    if (!SaveIfAllowed(fileName, allowed, [&] { XMLPatientDoc->SaveToFile(fileName); }, found, wait))
        return false;
    PS->Filename = fileName;
    // A save to the file held is no new opening: the lock stays and its warning is not given again.
    if (PatientLock && PatientLock->LockFile() == TPatientLock::LockFileName(fileName))
        LoadedFile = found;
    else
        HoldPatientFile(fileName, found, holderTold);
    return true;
}

void TKalvoForm::HoldPatientFile(const QString& fileName, const TFileFingerprint& loaded, bool holderTold)
{
    LoadedFile = loaded;
    PatientLock.reset();
    if (fileName.isEmpty())
        return;
    PatientLock = std::make_unique<TPatientLock>(fileName);
    if (PatientLock->HeldElsewhere()) {
        if (!holderTold)
            ShowWarning(QStringLiteral("%1 is open in another instance of the program (host %2, process %3).\n"
                                       "A save here asks before it replaces changes saved there.")
                            .arg(Quoted(fileName), PatientLock->Other().Host)
                            .arg(PatientLock->Other().Pid));
    } else if (PatientLock->Unguarded()) {
        ShowWarning(QStringLiteral("%1 is not guarded against another instance of the program: its lock %2 cannot be "
                                   "made.\nA save here still asks before it replaces changes saved elsewhere.")
                        .arg(Quoted(fileName), Quoted(PatientLock->LockFile())));
    }
}

EPromptButton TKalvoForm::AskReplacingExistingFile(const QString& fileName, bool exists, const TLockHolder* holder)
{
    activateWindow();
    if (!holder)
        return AskYesNo(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(fileName));
    const QString other = QStringLiteral("is open in another instance of the program (host %1, process %2)")
                              .arg(holder->Host)
                              .arg(holder->Pid);
    return AskYesNo(exists ? QStringLiteral("%1 already exists and %2.\nDo you want to replace it?").arg(fileName, other)
                           : QStringLiteral("%1 %2.\nDo you want to save this patient under that name all the same?")
                                 .arg(fileName, other));
}

EPromptButton TKalvoForm::AskReplacingChangedFile(const QString& fileName)
{
    activateWindow();
    return Prompter().Ask(QStringLiteral("%1 was changed by someone else after this patient was read from it.\n"
                                         "Yes replaces it with this patient, losing those changes; No saves this "
                                         "patient under another name; Cancel saves nothing.")
                              .arg(Quoted(fileName)),
                          PBYesNoCancel, QStringLiteral("Save"));
}

bool TKalvoForm::QuerySaveChanges()
{
    if (PS->IsStatistics)
        return QueryStatisticsSaveChanges();
    if (!Modified)
        return true;
    const QString question = PatientFilename().isEmpty()
                                 ? QStringLiteral("Save changes to patient?")
                                 : QStringLiteral("Save changes to ") + PatientFilename() + QStringLiteral("?");
    activateWindow();
    switch (AskYesNoCancel(question)) {
    case PBYes:
        // A save that was cancelled or failed keeps the patient, so the caller must not go on.
        return FileSaveActionExecute();
    case PBNo:
        return true;
    default:
        return false;
    }
}

void TKalvoForm::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    try {
        canClose = FNoDocument || FStartFailed || FCloseUnasked || QuerySaveChanges();
    } catch (const EKalvoError& e) {
        ShowError(e.Message());
        canClose = false;
    }
    if (canClose) {
        // The patient is let go: another instance may open it without a word.
        PatientLock.reset();
        event->accept();
    } else {
        event->ignore();
    }
}

bool TKalvoForm::QuitRequested(bool attended)
{
    // SIGHUP and SIGTERM of one logout are one quit: the window closed for the first keeps no second copy.
    if (FQuitDone)
        return true;
    if (FQuitting)
        return false;
    FQuitting = true;
    if (!attended) {
        // Nobody is there to answer: the changes are kept aside rather than lost or asked about.
        if (!FNoDocument && !FStartFailed && Modified && !PS->IsStatistics)
            WriteRecoveryCopy();
        FCloseUnasked = true;
    }
    const bool closed = close();
    FQuitDone = closed;
    FCloseUnasked = false;
    FQuitting = false;
    return closed;
}

QString TKalvoForm::WriteRecoveryCopy()
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QStringList stems;
    if (!PatientFilename().isEmpty()) {
        const QFileInfo info(PatientFilename());
        stems << info.dir().filePath(info.completeBaseName() + QStringLiteral(".recovered-") + stamp);
    }
    if (!UserFolder.isEmpty())
        stems << UserFolder + QStringLiteral("Recovered-") + stamp;
    QString why = QStringLiteral("there is no folder to keep it in");
    for (const QString& stem : stems) {
        const QString copy = ReserveRecoveryName(stem);
        if (copy.isEmpty()) {
            why = QStringLiteral("no copy can be made beside %1").arg(Quoted(stem));
            continue;
        }
        try {
            SaveFileAtomically(copy, [&](QIODevice& f) {
                const QByteArray data = XMLPatientDoc->SaveToXML();
                if (f.write(data) != data.size())
                    throw EFileError(QStringLiteral("Cannot write \"%1\": %2").arg(copy, f.errorString()));
            });
        } catch (const EKalvoError& e) {
            QFile::remove(copy);
            why = e.Message();
            continue;
        }
        NoteRecoveryCopy(UserFolder, copy);
        return copy;
    }
    ShowError(QStringLiteral("The unsaved changes of the patient cannot be kept: ") + why);
    return {};
}

void TKalvoForm::ReportRecoveryCopies()
{
    const QStringList copies = TakeRecoveryCopies(UserFolder);
    // Named with the start's other problems, once the window is there.
    if (!copies.isEmpty())
        SetStatusWarning(QStringLiteral("The program was ended while a patient had unsaved changes. They are kept in:\n%1\n"
                                   "Open the copy to go on with them.")
                        .arg(copies.join(QLatin1Char('\n'))));
}

QString TKalvoForm::GetPatientFileIdentifier() const
{
    const IXMLPatientPtr patient = Patient();
    const IXMLMaindataPtr md = patient ? patient->Maindata() : nullptr;
    if (!md)
        return {};
    if (const IXMLNodePtr identifier = md->IdentifierNode())
        return identifier->Text();
    const IXMLNodePtr keywords = md->KeywordsNode();
    if (keywords && keywords->Text() == kStatisticsMeanKeywords)
        return {};
    const IXMLCPRPtr cpr = md->CPRNode();
    const QString number = cpr ? cpr->Text() : QString();
    return IsBlankCPRTemplate(number) ? QString() : number;
}

void TKalvoForm::RefuseDocumentType(const QString& fileName)
{
    QByteArray data;
    try {
        data = ReadBoundedFile(fileName, InputLimits::MaxDocumentSize);
    } catch (const EFileError&) {
        // Loading the document says why it cannot be read.
        return;
    }
    pugi::xml_document doc;
    if (!doc.load_buffer(data.constData(), size_t(data.size()), pugi::parse_doctype | pugi::parse_comments))
        return;
    // Entities of a document type are never expanded; a patient document has no use for one.
    for (const pugi::xml_node& n : doc.children())
        if (n.type() == pugi::node_doctype)
            throw EXMLParseError(fileName, 1, QStringLiteral("a document type declaration is not accepted"));
}

void TKalvoForm::RefuseUnreadableNumbers(const IXMLPatientPtr& patient)
{
    // A number that does not read would leave sets half computed: the file is refused
    // before it replaces the open patient.
    CheckedPatient.reset();
    PrepareRecomputation(patient);
    QStringList messages;
    patient->UpdateAll(VariableDefinitions, Definitions.SimulationConstants, Definitions.PredefinedStructures,
                       messages);
    for (const QString& m : messages)
        if (m.contains(QLatin1String(" is not a valid floating point value")))
            throw EConvertError(m);
    // Showing the patient would compute the same again.
    CheckedPatient = patient;
    CheckedMessages = messages;
}
