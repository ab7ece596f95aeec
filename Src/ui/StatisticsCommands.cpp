// Statistics groups on the window: the group commands, the statistics tree and
// statistics mode, in which the mean patient is shown read-only with the members
// drawn over it.

#include "MainForm.h"

#include "Environment.h"
#include "KalvoErrors.h"
#include "Prompter.h"
#include "StatusLine.h"
#include "ValueListEditorExt.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <new>

namespace {

const char* const kGroupCommands[] = {"StatisticsAddPatientsAction", "StatisticsSaveAction",
    "StatisticsSaveAsAction", "StatisticsMeanPatientSaveAction"};
// What statistics mode takes away, and gives back when it ends.
const char* const kOutsideModeCommands[] = {"ManagerAction", "CreateImageFoldersAction"};
const char* const kNewDataSetCommands[] = {"StageAddAction", "SimulationAddAction"};

const QString kNoMemoryForMean = QStringLiteral("There is not enough memory to calculate the mean patient.");
const QString kStatisticsFilter = QStringLiteral("Kalvo4 statistics file (*.csv)");
const QString kPatientFilter = QStringLiteral("Kalvo4 file (*.k4xd)");

// The tree node's place in the group's node list.
constexpr int kNodeRole = Qt::UserRole;

QString Quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Qt's own dialog (the same on every desktop, and one a test can answer), opened in
// the data folder unless a file is proposed.
void SetUpDialog(QFileDialog& dialog, const char* name, const QString& filter, const QString& folder)
{
    dialog.setObjectName(QLatin1String(name));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setNameFilter(filter);
    if (QFileInfo(folder).isDir())
        dialog.setDirectory(folder);
}

// The files the user chose; empty when cancelled.
QStringList Chosen(QFileDialog& dialog)
{
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

// A save dialog's file, asking before an existing file is replaced; empty when cancelled.
QString ChosenSaveFile(QFileDialog& dialog)
{
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    for (;;) {
        const QString file = Chosen(dialog).value(0);
        if (file.isEmpty())
            return {};
        if (!QFileInfo::exists(file) ||
            AskYesNo(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(file)) == PBYes)
            return file;
    }
}

// The default cursor again at the end of the scope, whatever ends it.
class TCursorRestore {
public:
    explicit TCursorRestore(TKalvoForm& form) : FForm(form) { FForm.SetCursorAll(Qt::WaitCursor); }
    ~TCursorRestore() { FForm.SetCursorAll(Qt::ArrowCursor); }
    TCursorRestore(const TCursorRestore&) = delete;
    TCursorRestore& operator=(const TCursorRestore&) = delete;

private:
    TKalvoForm& FForm;
};

// A loading's or a save's progress in a window of its own (a loading's with
// Cancel), shown once the work has lasted a while. While it shows it blocks the
// main window, which still repaints; Cancel (or closing it) stops the loading.
class TLoadingProgress {
public:
    TLoadingProgress(QWidget* parent, int delay, const QString& label = QStringLiteral("Loading patients..."),
                     const char* name = "StatisticsLoadProgress", bool cancel = true)
        : FDialog(label, QStringLiteral("Cancel"), 0, 0, parent), FDelay(delay)
    {
        FDialog.setObjectName(QLatin1String(name));
        FDialog.setWindowTitle(QStringLiteral("Statistics"));
        FDialog.setWindowModality(Qt::WindowModal);
        if (!cancel)
            FDialog.setCancelButton(nullptr);
        FDialog.setAutoClose(false);
        FDialog.setAutoReset(false);
        // The dialog's own timer would show it; only the work's progress does here.
        FDialog.reset();
        FClock.start();
    }
    TLoadingProgress(const TLoadingProgress&) = delete;
    TLoadingProgress& operator=(const TLoadingProgress&) = delete;

    // Told on the main thread with the work done and to do; false once cancelled.
    bool operator()(int done, int total)
    {
        if (!FDialog.isVisible()) {
            if (FDialog.wasCanceled() || FClock.elapsed() < FDelay)
                return !FDialog.wasCanceled();
            FDialog.setMaximum(total);
            FDialog.show();
        }
        FDialog.setValue(done);
        QCoreApplication::processEvents();
        return !FDialog.wasCanceled();
    }

private:
    QProgressDialog FDialog;
    QElapsedTimer FClock;
    const int FDelay;
};

} // namespace

void TKalvoForm::ConnectStatisticsCommands()
{
    // Heading and tree stand above the main data, hidden until a group is shown.
    StatisticsHeading = MakeHeading(QStringLiteral("Statistics"), LeftPanel);
    StatisticsHeading->setObjectName(QStringLiteral("StatisticsHeading"));
    StatisticsHeading->setFixedHeight(16);
    StatisticsTreeView = new QTreeWidget(LeftPanel);
    StatisticsTreeView->setObjectName(QStringLiteral("StatisticsTreeView"));
    StatisticsTreeView->setHeaderHidden(true);
    StatisticsTreeView->setFrameShape(QFrame::NoFrame);
    StatisticsTreeView->setIndentation(19);
    StatisticsTreeView->setFixedHeight(329);
    StatisticsTreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    StatisticsTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StatisticsTreeView->setMouseTracking(true);
    if (auto* left = qobject_cast<QVBoxLayout*>(LeftPanel->layout())) {
        left->insertWidget(0, StatisticsHeading);
        left->insertWidget(1, StatisticsTreeView);
    }
    StatisticsHeading->hide();
    StatisticsTreeView->hide();
    connect(StatisticsTreeView, &QTreeWidget::itemSelectionChanged, this, [this] { StatisticsTreeViewClick(); });
    connect(StatisticsTreeView, &QTreeWidget::itemEntered, this,
            [this](QTreeWidgetItem* item, int) { SetStatusHint(item->text(0)); });

    SetActionHandler(QStringLiteral("StatisticsNewAction"), [this](QAction*) { StatisticsNewActionExecute(); });
    SetActionHandler(QStringLiteral("StatisticsOpenAction"), [this](QAction*) { StatisticsOpenActionExecute(); });
    SetActionHandler(QStringLiteral("StatisticsSaveAction"), [this](QAction*) { StatisticsSaveActionExecute(); });
    SetActionHandler(QStringLiteral("StatisticsSaveAsAction"), [this](QAction*) { StatisticsSaveAsActionExecute(); });
    SetActionHandler(QStringLiteral("StatisticsMeanPatientSaveAction"),
                     [this](QAction*) { StatisticsMeanPatientSaveActionExecute(); });
    SetActionHandler(QStringLiteral("StatisticsAddPatientsAction"),
                     [this](QAction*) { StatisticsAddPatientsActionExecute(); });
}

void TKalvoForm::EnterStatisticsMode()
{
    PS->IsStatistics = true;
    StatisticsHeading->show();
    StatisticsTreeView->show();
    Maindata->SetEditing(false);
    SndValueListEditor->SetEditing(false);
    for (const char* name : kNewDataSetCommands)
        EnableAction(QLatin1String(name), false);
    for (const char* name : kOutsideModeCommands)
        EnableAction(QLatin1String(name), false);
}

void TKalvoForm::LeaveStatisticsMode()
{
    if (!PS || !PS->IsStatistics)
        return;
    PS->IsStatistics = false;
    // The group stays for the views' sake only until the next one; nothing acts on it any more.
    PS->Statistics = nullptr;
    StatisticsHeading->hide();
    StatisticsTreeView->hide();
    Maindata->SetEditing(true);
    SndValueListEditor->SetEditing(true);
    for (const char* name : kOutsideModeCommands)
        EnableAction(QLatin1String(name), true);
    for (const char* name : kGroupCommands)
        EnableAction(QLatin1String(name), false);
    UpdateCaption();
}

bool TKalvoForm::QueryStatisticsSaveChanges()
{
    if (!StatisticsGroup || !StatisticsGroup->Modified)
        return true;
    const QString name = StatisticsGroup->Filename;
    activateWindow();
    switch (AskYesNoCancel(name.isEmpty() ? QStringLiteral("Save changes to statistics file?")
                                          : QStringLiteral("Save changes to ") + name + QStringLiteral("?"))) {
    case PBYes:
        return StatisticsSaveActionExecute();
    case PBNo:
        return true;
    default:
        return false;
    }
}

void TKalvoForm::CopyStatisticsOptions(TStatistics& group, bool withShortDataSet)
{
    auto checked = [this](const char* name) {
        const QAction* a = Action(QLatin1String(name));
        return a && a->isChecked();
    };
    group.StageMerge = checked("StageMergeAction");
    group.StageOneOnly = checked("StageOneOnlyAction");
    if (withShortDataSet)
        group.ShortDataSet = checked("ShortDataSetAction");
}

void TKalvoForm::ShowStatisticsMean()
{
    // The grids let go of the old mean's rows before its document goes.
    Maindata->SetRootNode(nullptr);
    if (PS->Patient)
        PS->Patient->Clean();
    ClearDataSets();
    PS->Patient.reset();
    // The window holds the mean's document as its open patient document, so that
    // saving, printing and the views treat it as any patient.
    if (StatisticsGroup->XMLMeanPatientDoc)
        XMLPatientDoc = std::move(StatisticsGroup->XMLMeanPatientDoc);
    PS->Patient = StatisticsGroup->MeanPatient;
    PS->Filename.clear();
    HoldPatientFile(QString(), {});
    StampDocumentVersion();
    LoadPatientFile(QString());
}

bool TKalvoForm::LoadStatisticsMembers(TStatistics& group)
{
    const QString before = Status->FMessage;
    SetStatusMessage(QStringLiteral("Loading patients..."));
    TLoadingProgress progress(this, StatisticsProgressDelay);
    TStatisticsLoadControl control;
    control.Progress = [&progress](int done, int total) { return progress(done, total); };
    control.MemoryBudget = StatisticsMemoryBudget;
    try {
        if (group.LoadPatients(VariableDefinitions, Definitions.SimulationConstants, Definitions.PredefinedStructures,
                               DataFolder(Environment, QStringLiteral("Data.AnalyPath")), control))
            return true;
    } catch (const std::bad_alloc&) {
        SetStatusMessage(before);
        throw EKalvoError(QStringLiteral("There is not enough memory to load the patients."));
    } catch (...) {
        SetStatusMessage(before);
        throw;
    }
    SetStatusMessage(before);
    return false;
}

void TKalvoForm::InstallStatisticsGroup(std::unique_ptr<TStatistics> group)
{
    NewPatientDocument();
    EnterStatisticsMode();
    PS->Statistics = nullptr;
    StatisticsGroup = std::move(group);
    PS->Statistics = StatisticsGroup.get();
    UpdateStatisticsTreeView();
    UpdateCaption();
    RepaintMainView();
}

void TKalvoForm::AverageStatisticsGroup(TStatistics& group)
{
    SetStatusMessage(QStringLiteral("Calculating mean..."));
    try {
        group.CreateMean(Definitions.PatientSchema);
        group.CalculateMean(Definitions.PatientSchema, Definitions.Regimens.get(), Definitions.PredefinedStructures);
    } catch (const std::bad_alloc&) {
        throw EKalvoError(kNoMemoryForMean);
    }
}

void TKalvoForm::CalculateStatisticsMean()
{
    // The window holds the shown mean's document, so the group can take it back.
    const IXMLPatientPtr shownMean = StatisticsGroup->MeanPatient;
    try {
        AverageStatisticsGroup(*StatisticsGroup);
    } catch (const std::exception&) {
        // The shown mean stays the group's, so the saves write it and not the part-built
        // one; the messages met before the error still show in the tree.
        StatisticsGroup->MeanPatient = shownMean;
        UpdateStatisticsTreeView();
        SetStatusMessage(QString());
        throw;
    }
    UpdateStatisticsTreeView();
    ShowStatisticsMean();
}

void TKalvoForm::StatisticsNewActionExecute()
{
    if (!QuerySaveChanges())
        return;
    auto group = std::make_unique<TStatistics>();
    CopyStatisticsOptions(*group, true);
    InstallStatisticsGroup(std::move(group));
    StatisticsGroup->CreateMean(Definitions.PatientSchema);
    UpdateStatisticsTreeView();
    ShowStatisticsMean();
    UpdateCaption();
    EnableAction(QStringLiteral("StatisticsAddPatientsAction"), true);
    for (const char* name : {"StatisticsSaveAction", "StatisticsSaveAsAction", "StatisticsMeanPatientSaveAction"})
        EnableAction(QLatin1String(name), false);
}

void TKalvoForm::StatisticsOpenActionExecute()
{
    if (!QuerySaveChanges())
        return;
    QFileDialog dialog(this, QStringLiteral("Open"));
    SetUpDialog(dialog, "StatisticsOpenDialog", kStatisticsFilter,
                DataFolder(Environment, QStringLiteral("Data.AnalyPath")));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QString fileName = Chosen(dialog).value(0);
    if (fileName.isEmpty())
        return;
    {
        // The group is read, loaded and averaged before the window lets go of its
        // patient and group, so that an open that fails or is cancelled leaves both
        // as they were.
        TCursorRestore cursor(*this);
        const QString status = Status->FMessage;
        auto group = std::make_unique<TStatistics>(fileName);
        CopyStatisticsOptions(*group, true);
        try {
            group->ReadFile(fileName);
            if (!LoadStatisticsMembers(*group))
                return;
            AverageStatisticsGroup(*group);
        } catch (const std::bad_alloc&) {
            SetStatusMessage(status);
            throw EKalvoError(QStringLiteral("There is not enough memory to open the statistics file."));
        } catch (...) {
            SetStatusMessage(status);
            throw;
        }
        InstallStatisticsGroup(std::move(group));
        ShowStatisticsMean();
    }
    UpdateCaption();
    SetStatusHint(QStringLiteral("Statistics file ") + Quoted(fileName) + QStringLiteral(" loaded"));
    StatisticsTreeView->setFocus();
    for (const char* name : kGroupCommands)
        EnableAction(QLatin1String(name), true);
}

void TKalvoForm::StatisticsAddPatientsActionExecute()
{
    if (!StatisticsGroup)
        return;
    QFileDialog dialog(this, QStringLiteral("Add Patients"));
    SetUpDialog(dialog, "StatisticsAddPatientsDialog", kPatientFilter,
                DataFolder(Environment, QStringLiteral("Data.AnalyPath")));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    const QStringList files = Chosen(dialog);
    if (files.isEmpty())
        return;
    const size_t before = StatisticsGroup->Patients.size();
    {
        TCursorRestore cursor(*this);
        bool loaded = false;
        try {
            for (const QString& f : files)
                StatisticsGroup->AddPatient(f);
            loaded = LoadStatisticsMembers(*StatisticsGroup);
        } catch (...) {
            // Refused or failed: the group as it was, without the members just appended.
            StatisticsGroup->Patients.resize(before);
            throw;
        }
        if (!loaded) {
            // Cancelled: the group as it was, without the members just appended.
            StatisticsGroup->Patients.resize(before);
            return;
        }
        // The member list has changed, whether or not the mean can be computed.
        StatisticsGroup->Modified = true;
        CopyStatisticsOptions(*StatisticsGroup, false);
        CalculateStatisticsMean();
    }
    SetStatusMessage(QString());
    for (const char* name : kGroupCommands)
        EnableAction(QLatin1String(name), true);
}

bool TKalvoForm::StatisticsSaveActionExecute()
{
    if (!StatisticsGroup)
        return false;
    if (StatisticsGroup->Filename.isEmpty())
        return StatisticsSaveAsActionExecute();
    WriteStatisticsFile(StatisticsGroup->Filename);
    SetStatusHint(QStringLiteral("Statistics file ") + Quoted(StatisticsGroup->Filename) + QStringLiteral(" saved"));
    return true;
}

bool TKalvoForm::StatisticsSaveAsActionExecute()
{
    if (!StatisticsGroup)
        return false;
    QFileDialog dialog(this, QStringLiteral("Save Statistics File as"));
    SetUpDialog(dialog, "StatisticsSaveAsDialog", kStatisticsFilter,
                DataFolder(Environment, QStringLiteral("Data.AnalyPath")));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (!StatisticsGroup->Filename.isEmpty())
        dialog.selectFile(StatisticsGroup->Filename);
    const QString fileName = ChosenSaveFile(dialog);
    bool saved = false;
    if (!fileName.isEmpty()) {
        // The group takes the name only once the file is written.
        WriteStatisticsFile(fileName);
        StatisticsGroup->Filename = fileName;
        SetStatusHint(QStringLiteral("Statistics file ") + Quoted(fileName) + QStringLiteral(" saved"));
        saved = true;
    }
    UpdateCaption();
    return saved;
}

void TKalvoForm::WriteStatisticsFile(const QString& fileName)
{
    TCursorRestore cursor(*this);
    TLoadingProgress progress(this, StatisticsProgressDelay, QStringLiteral("Saving statistics file..."),
                              "StatisticsSaveProgress", false);
    StatisticsGroup->WriteProgress = [&progress](int done, int total) { progress(done, total); };
    struct TUnhook {
        TStatistics& group;
        ~TUnhook() { group.WriteProgress = nullptr; }
    } unhook{*StatisticsGroup};
    StatisticsGroup->WriteFile(fileName);
}

void TKalvoForm::StatisticsMeanPatientSaveActionExecute()
{
    if (!StatisticsGroup || !PS->IsStatistics)
        return;
    QFileDialog dialog(this, QStringLiteral("Mean Patient Save"));
    SetUpDialog(dialog, "StatisticsMeanPatientSaveDialog", kPatientFilter,
                DataFolder(Environment, QStringLiteral("Data.AnalyPath")));
    dialog.setDefaultSuffix(QStringLiteral("k4xd"));
    QString proposal = StatisticsGroup->MeanPatientFilename;
    if (proposal.isEmpty() && !StatisticsGroup->Filename.isEmpty()) {
        const QFileInfo group(StatisticsGroup->Filename);
        proposal = group.dir().filePath(group.completeBaseName() + QStringLiteral(".k4xd"));
    }
    if (!proposal.isEmpty())
        dialog.selectFile(proposal);
    const QString fileName = ChosenSaveFile(dialog);
    if (fileName.isEmpty())
        return;
    SaveDocument(fileName);
    StatisticsGroup->MeanPatientFilename = fileName;
    SetStatusHint(QStringLiteral("Mean file ") + Quoted(fileName) + QStringLiteral(" saved"));
}

void TKalvoForm::UpdateStatisticsTreeView()
{
    const QSignalBlocker block(StatisticsTreeView);
    StatisticsTreeView->clear();
    if (!StatisticsGroup)
        return;
    QTreeWidgetItem* top = nullptr;
    const std::vector<TStatisticsTreeNode> nodes = StatisticsGroup->TreeNodes();
    for (int i = 0; i < int(nodes.size()); ++i) {
        const TStatisticsTreeNode& n = nodes[size_t(i)];
        QTreeWidgetItem* item = nullptr;
        if (n.TopLevel == i)
            item = top = new QTreeWidgetItem(StatisticsTreeView);
        else
            item = new QTreeWidgetItem(top);
        item->setText(0, n.Text);
        // A tooltip renders what looks like markup; member names and messages come from files.
        item->setToolTip(0, QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(n.Text.toHtmlEscaped()));
        item->setData(0, kNodeRole, i);
    }
    // Only the messages are unfolded, so that they are seen at once.
    if (top && top->childCount() > 0)
        top->setExpanded(true);
}

void TKalvoForm::StatisticsTreeViewClick()
{
    if (!StatisticsGroup)
        return;
    std::vector<int> selected;
    for (const QTreeWidgetItem* item : StatisticsTreeView->selectedItems())
        selected.push_back(item->data(0, kNodeRole).toInt());
    std::sort(selected.begin(), selected.end());
    const std::vector<int> kept = StatisticsGroup->TreeViewClick(selected);
    {
        const QSignalBlocker block(StatisticsTreeView);
        for (QTreeWidgetItemIterator it(StatisticsTreeView); *it; ++it)
            (*it)->setSelected(std::binary_search(kept.begin(), kept.end(), (*it)->data(0, kNodeRole).toInt()));
    }
    RepaintMainView();
}
