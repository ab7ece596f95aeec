// The file manager, image folders, patient consolidation and the window dump.
//
// Consolidation gathers every picture of the patient into the per-patient
// folders of the settings. It never loses a picture: a stored name moves to the
// new place only once a file with the picture's bytes is there, an existing
// file that another picture needs is never overwritten, and a source is offered
// for deletion only when an identical copy exists and no other picture still
// refers to it.

#include "MainForm.h"

#include "CreateImageFoldersDlg.h"
#include "Date.h"
#include "Environment.h"
#include "KalvoErrors.h"
#include "KoglMainView.h"
#include "Maindata.h"
#include "ManagerDlg.h"
#include "Prompter.h"
#include "SaveFile.h"
#include "StringLib.h"
#include "ValueListEditorExt.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QOpenGLWidget>
#include <QSet>
#include <QtEndian>
#include <cmath>

// The state of one consolidation, handed from picture to picture and finally to
// SaveConsolidatedPatient. The two answers therefore hold for the patient document as well as for
// the pictures.
struct TKalvoForm::TConsolidationRun {
    bool YesToAll = false;
    bool NoToAll = false;
    // The picture being consolidated: its file as found and the file it goes to.
    QString Source, Target;
    // Every file this run wrote, as canonical paths: never replaced by another picture.
    QSet<QString> Written;
    // Pictures that kept their own file because their place held a different picture.
    int Kept = 0;
};

namespace {

const QString kPatientSuffix = QStringLiteral(".k4xd");
// The analyses whose pictures consolidation gathers, in its order.
const std::array<const char*, 4> kConsolidatedAnalyses {"Lateral", "Frontal", "LowerArch", "UpperArch"};
// Files are compared and copied in pieces of 1 MiB, so a large picture is not held in memory
// whole.
constexpr qint64 kCopyChunk = 1 << 20;

QString Quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString NodeText(const IXMLNodePtr& node)
{
    return node ? node->Text() : QString();
}

// A number that is still the blank template counts as no number, so the template's characters do
// not end up in a folder name. md must not be null.
QString PersonNumber(const IXMLMaindataPtr& md)
{
    const QString number = NodeText(md->CPRNode());
    return IsBlankCPRTemplate(number) ? QString() : number;
}

// Why the patient's names cannot name a folder or file; empty when they can.
QString PatientNameProblem(const IXMLMaindataPtr& md, const QString& fileIdentifier)
{
    const QString identifier = md ? NodeText(md->IdentifierNode()) : QString();
    const QString number = md ? PersonNumber(md) : QString();
    // Both texts go into a single arg call. Chained calls would search the inserted identifier for
    // place markers too, and one that holds "%2" would garble the message.
    const auto refused = [](const QString& what, const QString& text) {
        return QStringLiteral("The %1 %2 cannot be part of a folder or file name: it must not hold \"/\", \"\\\", "
                              "control characters or be \".\" or \"..\".")
            .arg(what, Quoted(text));
    };
    // Empty parts pass, because GetPatientFolderName leaves them out. The file identifier is
    // tested apart from the two others, since it names the patient document.
    if (!identifier.isEmpty() && !IsPlainPathComponent(identifier))
        return refused(QStringLiteral("identifier"), identifier);
    if (!number.isEmpty() && !IsPlainPathComponent(number))
        return refused(QStringLiteral("person number"), number);
    if (!fileIdentifier.isEmpty() && !IsPlainPathComponent(fileIdentifier))
        return refused(QStringLiteral("identifier"), fileIdentifier);
    return {};
}

// The part of a stored picture name after its last "\" or "/".
QString StoredFileNamePart(const QString& stored)
{
    // Both separators are looked for whatever the platform, so a name stored with backslashes is
    // cut correctly elsewhere too. For "C:\Pics\a.bmp" cut is 7 and the result "a.bmp"; without a
    // separator cut is -1 and the whole name is returned.
    const qsizetype cut = std::max(stored.lastIndexOf(QLatin1Char('\\')), stored.lastIndexOf(QLatin1Char('/')));
    return stored.mid(cut + 1);
}

QString PictureFolderKey(const IXMLPicturePtr& picture)
{
    // A picture that is neither an X-ray nor a photo is treated as a model.
    if (picture->IsXray())
        return QStringLiteral("Data.XrayPath");
    if (picture->IsPhoto())
        return QStringLiteral("Data.PhotoPath");
    return QStringLiteral("Data.ModelPath");
}

// The file a picture shows, found as the picture loader finds it: a relative name
// beside the patient document first, then the name itself, then its tails below
// the picture kind's folder. Empty when it is found nowhere.
QString PictureSourceFile(const IXMLPicturePtr& picture, const IXMLEnvironmentPtr& environment)
{
    const QString stored = picture->GetFilename();
    if (stored.isEmpty())
        return {};
    const TXMLDocument* doc = picture->OwnerDocument();
    // A document that has not been given a file name has no folder to look in, so the search goes
    // straight on to FindImageFile.
    if (QDir::isRelativePath(NativePath(stored)) && doc && !doc->FileName().isEmpty()) {
        const QString beside = QFileInfo(doc->FileName()).absoluteDir().filePath(NativePath(stored));
        if (QFileInfo(beside).isFile())
            return beside;
    }
    return FindImageFile(stored, DataFolder(environment, PictureFolderKey(picture)));
}

// Resolves links and relative parts to one absolute path. Qt returns an empty string for a file
// that does not exist, and the callers have to allow for that.
QString Canonical(const QString& fileName)
{
    return QFileInfo(fileName).canonicalFilePath();
}

bool SameFile(const QString& a, const QString& b)
{
    const QString ca = Canonical(a);
    // Without the test for empty, two missing files would both have the canonical path "" and
    // count as the same file.
    return !ca.isEmpty() && ca == Canonical(b);
}

// Whether the two files hold the same bytes; false when either cannot be read.
bool SameBytes(const QString& a, const QString& b)
{
    // Different sizes settle the question without reading. Two empty files are equal, as the loop
    // is then not entered.
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        const QByteArray chunk = fa.read(kCopyChunk);
        // An empty chunk before the end of the file means a failed read, and it counts as a
        // difference. ConsolidatePicture therefore does not offer to delete a source it could not
        // compare.
        if (chunk.isEmpty() || chunk != fb.read(chunk.size()))
            return false;
    }
    return true;
}

// Every picture of the patient's stages that consolidation visits, in its order.
std::vector<IXMLPicturePtr> StagePictures(const IXMLPatientPtr& patient)
{
    // The list is built anew on each call from the patient as it is now. Its order of X-ray, model
    // and photo within an analysis is the one ConsolidateAnalysis follows.
    std::vector<IXMLPicturePtr> pictures;
    const IXMLStagesPtr stages = patient ? patient->Stages() : nullptr;
    for (IXMLStagePtr stage = stages ? stages->GetFirst() : nullptr; stage; stage = stages->GetNext(stage))
        for (const char* name : kConsolidatedAnalyses)
            if (const IXMLPointDataPtr analysis = stage->GetAnalysis(QString::fromLatin1(name)))
                for (const IXMLPicturePtr& picture : {analysis->Xray(), analysis->Model(), analysis->Photo()})
                    if (picture)
                        pictures.push_back(picture);
    return pictures;
}

// Whether a picture of the patient other than except shows the file.
bool OtherPictureRefersTo(const IXMLPatientPtr& patient, const IXMLPicturePtr& except, const QString& file,
                          const IXMLEnvironmentPtr& environment)
{
    // Pictures are resolved by their present names, so those already moved in this run count at
    // their new place. The cost is a file search for each picture on each call.
    for (const IXMLPicturePtr& picture : StagePictures(patient))
        if (picture != except && SameFile(PictureSourceFile(picture, environment), file))
            return true;
    return false;
}

// The proposed name with every character a file name cannot hold made "_".
QString FileNameSafe(const QString& name)
{
    QString safe = name;
    // The name is changed character for character and keeps its length: "A/B" becomes "A_B".
    for (QChar& c : safe)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    return safe;
}

} // namespace

void TKalvoForm::ConnectManagerCommands()
{
    SetActionHandler(QStringLiteral("ManagerAction"), [this](QAction*) { ManagerActionExecute(); });
    SetActionHandler(QStringLiteral("CreateImageFoldersAction"),
                     [this](QAction*) { CreateImageFoldersActionExecute(); });
    SetActionHandler(QStringLiteral("ToolsConsolidatePatientAction"),
                     [this](QAction*) { ToolsConsolidatePatientActionExecute(); });
    SetActionHandler(QStringLiteral("ToolsDumpAction"), [this](QAction*) { ToolsDumpActionExecute(); });
}

// The folder is named "identifier number" with one space between them, or by whichever of the two
// is present. Without main data, or with both missing, the name is empty.
QString TKalvoForm::GetPatientFolderName() const
{
    const IXMLPatientPtr patient = Patient();
    const IXMLMaindataPtr md = patient ? patient->Maindata() : nullptr;
    if (!md)
        return {};
    const QString identifier = NodeText(md->IdentifierNode());
    const QString number = PersonNumber(md);
    if (identifier.isEmpty())
        return number;
    return number.isEmpty() ? identifier : identifier + QLatin1Char(' ') + number;
}

// ---- file manager ----------------------------------------------------------

void TKalvoForm::ManagerActionExecute()
{
    // The constructor clears Patient and the handlers, so they are set after it. They must be in
    // place before exec, because showing the dialog builds its bars from Patient.
    TManagerDlg dialog(this);
    dialog.Patient = Patient();
    dialog.OnDeleteStage = [this](const IXMLStagePtr& stage) { DeleteStage(stage); };
    dialog.OnDeleteAnalysis = [this](const IXMLStagePtr& stage, const IXMLPointDataPtr& analysis) {
        DeleteAnalysis(stage, analysis);
    };
    dialog.OnDeleteSimulation = [this](const IXMLSimulationPtr& simulation) { DeleteSimulation(simulation); };
    dialog.exec();
}

// ---- replace question --------------------------------------------------------

bool TKalvoForm::ConfirmReplaceFile(const QString& FileName, bool& YesToAll, bool& NoToAll)
{
    // YesToAll is tested first and so wins if both flags are set. A flag set by an earlier answer,
    // or by the caller beforehand, settles the matter without a question.
    if (YesToAll)
        return true;
    if (NoToAll)
        return false;
    const QString text = QStringLiteral("The folder already contains the file ") + Quoted(FileName) +
                         QStringLiteral("\n\nWould you like to replace the existing file?");
    // The flags are changed only by the two "to all" answers. Anything other than the two yes
    // answers, including an answer not listed here, leaves the existing file alone.
    switch (Prompter().Ask(text, PBOverwrite, MessageKindCaption(MKWarning))) {
    case PBYesToAll:
        YesToAll = true;
        return true;
    case PBYes:
        return true;
    case PBNoToAll:
        NoToAll = true;
        return false;
    default:
        return false;
    }
}

// ---- image folders -------------------------------------------------------------

QString TKalvoForm::PatientPictureFolder(const QString& key) const
{
    return QDir(DataFolder(Environment, key)).filePath(GetPatientFolderName()) + QLatin1Char('/');
}

// An empty result tells the caller to stop. It is silent for statistics or without a patient; only
// a missing identifier is explained in the status line.
QString TKalvoForm::FolderCommandIdentifier(const QString& missingHint)
{
    if (PS->IsStatistics || !Patient())
        return {};
    const QString identifier = GetPatientFileIdentifier();
    if (identifier.isEmpty())
        SetStatusHint(missingHint);
    return identifier;
}

void TKalvoForm::CreateImageFoldersActionExecute()
{
    const QString identifier =
        FolderCommandIdentifier(QStringLiteral("Identifier must be set before creating image folders"));
    if (identifier.isEmpty())
        return;
    // The names are tested before the dialog opens, because they become path components in the
    // folders it proposes.
    if (const QString problem = PatientNameProblem(Patient()->Maindata(), identifier); !problem.isEmpty()) {
        ShowError(QStringLiteral("No image folders are made.\n") + problem);
        return;
    }
    for (const char* key : {"Data.XrayPath", "Data.PhotoPath", "Data.ModelPath"})
        if (CommandDataFolder(QLatin1String(key), QStringLiteral("Create Image Folders")).isEmpty())
            return;
    TCreateImageFoldersDlg dialog(this);
    dialog.EXray->setText(PatientPictureFolder(QStringLiteral("Data.XrayPath")));
    dialog.EModel->setText(PatientPictureFolder(QStringLiteral("Data.ModelPath")));
    dialog.EPhoto->setText(PatientPictureFolder(QStringLiteral("Data.PhotoPath")));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const std::array<std::pair<QCheckBox*, QLineEdit*>, 3> kinds {
        {{dialog.CXray, dialog.EXray}, {dialog.CPhoto, dialog.EPhoto}, {dialog.CModel, dialog.EModel}}};
    for (const auto& [box, edit] : kinds) {
        if (!box->isChecked())
            continue;
        // The patient's folder comes first in the list on purpose. If its field was emptied, the
        // loop below stops there, before a "StageN" path relative to the current directory could
        // be made. With boxes 1 and 3 ticked the list is the folder, its Stage1 and its Stage3.
        QStringList folders {edit->text()};
        for (int n = 1; n <= 9; ++n)
            if (dialog.Stages[size_t(n - 1)]->isChecked())
                folders << QDir(edit->text()).filePath(QStringLiteral("Stage%1").arg(n));
        // mkpath also succeeds for a folder that already exists, so the command can be repeated. A
        // failure ends the whole command, while folders made up to then remain.
        for (const QString& folder : folders)
            if (folder.isEmpty() || !QDir().mkpath(folder)) {
                Prompter().ShowMessage(MKError, QStringLiteral("Invalid path: ") + Quoted(folder));
                return;
            }
    }
}

// ---- consolidation ---------------------------------------------------------------

void TKalvoForm::ToolsConsolidatePatientActionExecute()
{
    // Everything that can be refused beforehand is tested first: identifier, the four data
    // folders, then the names. Only after that are pictures moved, and the document is saved last
    // so that it holds their new names.
    const QString id = FolderCommandIdentifier(QStringLiteral("Identifier must be set before consolidating patient"));
    if (id.isEmpty())
        return;
    const IXMLPatientPtr patient = Patient();
    TConsolidationRun run;
    // In expert mode the run starts as if "yes to all" had been answered, so no replace question
    // is asked.
    run.YesToAll = Environment && Environment->GetMode() == MExpert;
    for (const char* key : {"Data.AnalyPath", "Data.XrayPath", "Data.PhotoPath", "Data.ModelPath"})
        if (CommandDataFolder(QLatin1String(key), QStringLiteral("Consolidate Patient Files")).isEmpty())
            return;
    try {
        if (ConsolidationProblem(id))
            return;
        const IXMLStagesPtr stages = patient->Stages();
        for (IXMLStagePtr stage = stages ? stages->GetFirst() : nullptr; stage; stage = stages->GetNext(stage))
            for (const char* name : kConsolidatedAnalyses)
                if (const IXMLPointDataPtr analysis = stage->GetAnalysis(QString::fromLatin1(name)))
                    ConsolidateAnalysis(stage, analysis, run);
        SaveConsolidatedPatient(id, run);
    } catch (const EKalvoError& e) {
        // Some pictures may already carry new names when the failure comes, so the patient has to
        // count as modified. Files copied so far are not taken back.
        SetModified();
        ShowError(QStringLiteral("The patient is not consolidated:\n") + e.Message());
    }
    // Picture names changed, whatever happened afterwards.
    SndValueListEditor->ForcedUpdate();
    UpdateCaption();
}

// Goes through all picture names before the first copy, so that a bad one cannot stop the run
// halfway. Only the first problem found is reported; true means that there was one.
bool TKalvoForm::ConsolidationProblem(const QString& id)
{
    QString problem = PatientNameProblem(Patient()->Maindata(), id);
    for (const IXMLPicturePtr& picture : StagePictures(Patient())) {
        const QString stored = picture->GetFilename();
        if (problem.isEmpty() && !stored.isEmpty() && !IsPlainPathComponent(StoredFileNamePart(stored)))
            problem = QStringLiteral("The picture name %1 does not end in a plain file name.").arg(Quoted(stored));
    }
    if (problem.isEmpty())
        return false;
    ShowError(QStringLiteral("The patient is not consolidated; nothing was copied or saved.\n") + problem);
    return true;
}

void TKalvoForm::ConsolidateAnalysis(const IXMLStagePtr& Stage, const IXMLPointDataPtr& Analysis,
                                     TConsolidationRun& Run)
{
    const QString stageFolder = QStringLiteral("Stage") + Stage->No();
    // The result is the data folder of the kind, then the patient's folder, then the stage's, for
    // example one ending in "Stage2". CreateImageFoldersActionExecute uses the same scheme.
    const auto folder = [&](const char* key) {
        return QDir(PatientPictureFolder(QString::fromLatin1(key))).filePath(stageFolder);
    };
    if (const IXMLPicturePtr xray = Analysis->Xray())
        ConsolidatePicture(xray, folder("Data.XrayPath"), Run);
    if (const IXMLPicturePtr model = Analysis->Model())
        ConsolidatePicture(model, folder("Data.ModelPath"), Run);
    if (const IXMLPicturePtr photo = Analysis->Photo())
        ConsolidatePicture(photo, folder("Data.PhotoPath"), Run);
}

// Works out source and target, copies if needed, renames the picture and then may offer the source
// for deletion. The stored name has to change after the copy: if CopyPictureFile throws, the
// picture still points to its old file.
void TKalvoForm::ConsolidatePicture(const IXMLPicturePtr& Picture, const QString& Folder, TConsolidationRun& Run)
{
    const QString stored = Picture->GetFilename();
    if (stored.isEmpty())
        return;
    Run.Source = PictureSourceFile(Picture, Environment);
    Run.Target = QDir(Folder).filePath(StoredFileNamePart(stored));
    // A picture whose file is gone can be brought to its place by hand later.
    if (Run.Source.isEmpty()) {
        Picture->SetFilename(Run.Target);
        return;
    }
    // The picture is already in place, perhaps under a relative name or through a link. Returning
    // here matters, since the deletion offered further down would remove the only copy.
    if (SameFile(Run.Source, Run.Target)) {
        Picture->SetFilename(Run.Target);
        return;
    }
    // Three cases follow. A target with other bytes is kept or replaced after a question, a
    // missing target is written, and an identical one needs no copy, only the new name. An
    // unreadable file counts as different.
    if (QFileInfo::exists(Run.Target) && !SameBytes(Run.Source, Run.Target)) {
        // Another picture's file, or one this run wrote: both pictures must stay.
        if (Run.Written.contains(Canonical(Run.Target))
            || OtherPictureRefersTo(Patient(), Picture, Run.Target, Environment)) {
            ++Run.Kept;
            return;
        }
        // When the user declines, the picture keeps its old name and file. It is not added to
        // Kept, which counts only the clashes found above.
        if (!ConfirmReplaceFile(Run.Target, Run.YesToAll, Run.NoToAll))
            return;
        CopyPictureFile(Folder, Run);
    } else if (!QFileInfo::exists(Run.Target)) {
        CopyPictureFile(Folder, Run);
    }
    Picture->SetFilename(Run.Target);
    // The picture itself already has its new name, so only others can still hold on to the source.
    // The bytes are compared once more after the copy, and a difference withdraws the offer to
    // delete.
    if (OtherPictureRefersTo(Patient(), Picture, Run.Source, Environment) || !SameBytes(Run.Source, Run.Target))
        return;
    if (AskYesNo(QStringLiteral("Delete this temporary image file: ") + Run.Source) == PBYes) {
        QFile::remove(Run.Source);
        SetStatusMessage(QString());
    }
}

// Writes Run.Source to Run.Target, making the folder if needed. Failures are thrown as EFileError,
// which leaves ConsolidatePicture before it changes the stored name.
void TKalvoForm::CopyPictureFile(const QString& Folder, TConsolidationRun& Run)
{
    if (!QDir().mkpath(Folder))
        throw EFileError(QStringLiteral("The folder %1 cannot be made.").arg(Quoted(Folder)));
    QFile source(Run.Source);
    if (!source.open(QIODevice::ReadOnly))
        throw EFileError(
            QStringLiteral("The picture %1 cannot be read: %2").arg(Quoted(Run.Source), source.errorString()));
    // The old target stays whole until the copy is complete, and a link planted
    // under the target's name is refused instead of followed.
    SaveFileAtomically(Run.Target, [&](QIODevice& target) {
        while (!source.atEnd()) {
            const QByteArray chunk = source.read(kCopyChunk);
            // An empty chunk before the end is a read error and a short count a write error; the
            // message takes its reason from the device that failed.
            if (chunk.isEmpty() || target.write(chunk) != chunk.size())
                throw EFileError(QStringLiteral("The picture cannot be copied to %1: %2")
                                     .arg(Quoted(Run.Target), chunk.isEmpty() ? source.errorString() : target.errorString()));
        }
    });
    // This must follow the save: a canonical path exists only for an existing file, and an empty
    // entry would not recognise the target later.
    Run.Written.insert(Canonical(Run.Target));
}

// Saves the patient under its identifier in the analysis folder. The replace question shares the
// run's flags, so "no to all" given for a picture also keeps an existing patient document.
void TKalvoForm::SaveConsolidatedPatient(const QString& id, TConsolidationRun& Run)
{
    const QString folder = DataFolder(Environment, QStringLiteral("Data.AnalyPath"));
    const QString fileName = QDir(folder).filePath(id + kPatientSuffix);
    UpdateAllVariables();
    const QString kept = Run.Kept == 0 ? QString()
                                       : QStringLiteral("; %1 picture(s) keep their own files, since a different "
                                                        "picture of the same name is in their folder")
                                             .arg(Run.Kept);
    if (QFileInfo::exists(fileName) && !ConfirmReplaceFile(fileName, Run.YesToAll, Run.NoToAll)) {
        // The pictures have been renamed in memory although the document was not written, so the
        // change has to stay marked as unsaved.
        SetModified();
        SetStatusHint(QStringLiteral("Patient not saved") + kept);
        return;
    }
    if (!QDir().mkpath(folder))
        throw EFileError(QStringLiteral("The folder %1 cannot be made.").arg(Quoted(folder)));
    SaveDocument(fileName);
    // Reached only when SaveDocument did not throw; otherwise the caller marks the patient as
    // modified.
    Modified = false;
    SetStatusHint(QStringLiteral("Patient consolidated") + kept);
}

// ---- window dump -------------------------------------------------------------------

int TKalvoForm::DumpPixelsPerMetre(double zoomRatio)
{
    // 127 / zoom dots per inch, 5000 / zoom pixels per metre.
    return int(std::nearbyint(5000.0 / zoomRatio));
}

void TKalvoForm::ToolsDumpActionExecute()
{
    const QString analysis = DataFolder(Environment, QStringLiteral("Data.AnalyPath"));
    const QString folder = QDir(analysis).filePath(QStringLiteral("Dump"));
    // Only the one folder: a missing analysis folder is a setting to mend, not to make.
    if (!analysis.isEmpty() && QFileInfo(analysis).isDir())
        QDir(analysis).mkdir(QStringLiteral("Dump"));
    QFileDialog dialog(this, QStringLiteral("Save Image As"));
    dialog.setObjectName(QStringLiteral("SavePictureDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Bitmaps (*.bmp)"));
    dialog.setDefaultSuffix(QStringLiteral("bmp"));
    // If the Dump folder could not be made, the dialog keeps its own starting folder.
    if (QFileInfo(folder).isDir())
        dialog.setDirectory(folder);
    QString name = GetPatientFileIdentifier();
    if (name.isEmpty())
        name = QStringLiteral("Unknown");
    // The identifier and the view name are free text here, and a slash in them would otherwise be
    // taken for a folder.
    dialog.selectFile(FileNameSafe(name + QLatin1Char('_') + GetAnalysisViewName() + QStringLiteral(".bmp")));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().first();
    RepaintMainView();
    // The zoom decides the resolution noted in the bitmap: a ratio of 2 gives 2500 pixels per
    // metre, and 1.5 gives 3333.
    const int resolution = DumpPixelsPerMetre(MainView->ZoomRatio());
    QString error;
    if (!DumpViewToBitmap(fileName, MainView, error, resolution, resolution))
        ShowError(error);
}

// Returns true with ErrorText empty, or false with a message for the user. The bitmap is completed
// in memory first, so the file is written in one go with its resolution already set.
bool TKalvoForm::DumpViewToBitmap(const QString& FileName, QOpenGLWidget* Control, QString& ErrorText,
                                  int PixelsPerMetreX, int PixelsPerMetreY)
{
    ErrorText = QStringLiteral("Error");
    // The view's own pixels: a screen copy would take in whatever covers the view,
    // and some desktops give none at all.
    const QImage image = Control->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The two fields set below end at byte 42 + 4 = 46, so a shorter result must not be patched.
    if (image.isNull() || !image.save(&buffer, "BMP") || bytes.size() < 46) {
        ErrorText = QStringLiteral("The view could not be copied into %1.").arg(Quoted(FileName));
        return false;
    }
    // In a BMP file the 14-byte file header is followed by the info header, which holds the
    // horizontal and vertical pixels per metre at file offsets 38 and 42. They are little-endian
    // whatever the machine.
    qToLittleEndian<qint32>(PixelsPerMetreX, bytes.data() + 38);
    qToLittleEndian<qint32>(PixelsPerMetreY, bytes.data() + 42);
    try {
        SaveFileAtomically(FileName, [&](QIODevice& file) {
            if (file.write(bytes) != bytes.size())
                throw EFileError(
                    QStringLiteral("The picture cannot be written to %1: %2").arg(Quoted(FileName), file.errorString()));
        });
    } catch (const EFileError& e) {
        ErrorText = e.Message();
        return false;
    }
    ErrorText.clear();
    return true;
}
