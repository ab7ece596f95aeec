// The window's command set: every user command as a named action in one table,
// the menus and the tool bar that show them, the hook that runs before each of
// them, and the few routines through which the rest of the window changes a
// command's state.

#include "MainForm.h"

#include "KalvoErrors.h"
#include "Prompter.h"
#include "ValueListEditorExt.h"

#include <QAction>
#include <QAbstractSpinBox>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusTipEvent>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

namespace {

enum ECommandFlag : unsigned {
    CAutoCheck = 1,
    CChecked = 2,
    CDisabled = 4,
    CHidden = 8,
};

struct TCommandRow {
    const char* Name;
    const char* Caption;
    const char* Key;
    unsigned Flags;
    int Group; // 0: none
    int Tag;
    const char* Hint = ""; // the tool tip and status line text; the caption's where empty
};

// The fixed commands, in the order the platform's action list holds them; the
// numbered stage and simulation commands are made by CommandRows().
const TCommandRow kCommands[] = {
    // File
    {"FileExit", "E&xit", "", 0, 0, 0},
    {"FileExportAction", "Export...", "Ctrl+E", 0, 0, 0, "Export Patient to an Archive File"},
    {"FileImportAction", "Import...", "Ctrl+I", 0, 0, 0, "Import a Kalvo2000 file"},
    {"FileNewAction", "New", "Ctrl+N", 0, 0, 0},
    {"FileOpenAction", "&Open...", "Ctrl+O", 0, 0, 0},
    {"FilePrintAction", "Print...", "Ctrl+P", 0, 0, 0},
    {"FileSaveAction", "Save", "Ctrl+S", 0, 0, 0},
    {"FileSaveAsAction", "Save &As...", "", 0, 0, 0},
    {"ToolsConsolidatePatientAction", "Consolidate Patient Files", "Ctrl+Alt+C", 0, 0, 0},
    // Edit
    {"EditCopy1", "&Copy", "Ctrl+C", 0, 0, 0},
    {"EditLockAspectRatioAction", "EditLockAspectRatio", "", CChecked, 70, 0, "Lock Pixel Aspect Ratio"},
    {"EditPaste1", "&Paste", "Ctrl+V", 0, 0, 0},
    {"EditRedoAction", "&Redo", "Ctrl+Shift+Z", CDisabled, 0, 0},
    {"EditUndoAction", "Undo", "Ctrl+U", CDisabled, 0, 0},
    // View
    {"OffsetCranialRefAction", "Offset Cranial Reference", "", CAutoCheck, 0, 0},
    // Alt+C belongs to "Colorized Overlay Images": a key held by two commands fires neither.
    {"ShowArticCorrectedTracingAction", "Show Artic Corrected Tracing", "", CAutoCheck | CChecked, 0, 0},
    {"ShowContourShadowAction", "Show Alternative Facial Contour", "", CAutoCheck, 0, 0},
    {"ShowLeftSideAction", "Show Left Side", "Alt+L", CAutoCheck | CChecked, 0, 0},
    {"ShowNonArticCorrectedTracingAction", "Show Artic NonCorrected Tracing", "Alt+V", CAutoCheck, 0, 0},
    {"ShowOriginalArticulatorAction", "Show Orginal Articulator", "Alt+O", CAutoCheck | CChecked, 0, 0},
    {"ShowRightSideAction", "Show Right Side", "Alt+R", CAutoCheck | CChecked, 0, 0},
    {"ShowSurgicalCutlinesAction", "Show Surgical Measuring Guides", "Alt+B", CAutoCheck, 0, 0},
    {"ViewArticulatorAction", "Articulator", "Alt+X", CAutoCheck, 1, 0},
    {"ViewCenterPictureAction", "Center Picture", "F12", 0, 0, 0},
    {"ViewFrontalAction", "Frontal", "", CAutoCheck, 1, 0},
    {"ViewLateralAction", "Lateral", "Alt+Z", CAutoCheck, 1, 0},
    {"ViewLowerArchAction", "Lower Arch", "", CAutoCheck, 1, 0},
    {"ViewModelAction", "Display Model", "", 0, 2, 3},
    {"ViewNoImagesAction", "Hide Images", "Ctrl+F1", 0, 2, 0},
    {"ViewNoTracingsAction", "Hide Tracings", "Ctrl+F2", CAutoCheck, 0, 0},
    {"ViewPhotoAction", "Display Photo", "F2", 0, 2, 2},
    {"ViewShowArchPerimeterAction", "Show Arch Perimeter", "", CAutoCheck | CChecked, 0, 0},
    {"ViewShowArchTeethMirrorsAction", "Show X-Ray Tooth Mirrors", "", CAutoCheck | CChecked, 0, 0},
    {"ViewShowCurveDefinitionLinesAction", "Show Curve Definition Lines", "", CAutoCheck, 0, 0},
    {"ViewShowCurveHatchesAction", "Show Landmark Hatches", "", CAutoCheck | CChecked, 0, 0},
    {"ViewShowCurvesAction", "Show Curves", "", CAutoCheck | CChecked, 0, 0},
    {"ViewShowFillAction", "Show Tooth Fill", "", CAutoCheck | CChecked, 0, 0},
    {"ViewShowGuideLinesAction", "Show Vertical Guidelines", "", CAutoCheck, 0, 0},
    {"ViewShowIdsAction", "Show Landmark IDs", "", CAutoCheck, 0, 0},
    {"ViewShowInputSimulationGridAction", "Show Input Simulation Grid", "", CAutoCheck, 0, 0},
    {"ViewShowOutputSimulationGridAction", "Show Output Simulation Grid", "", CAutoCheck, 0, 0},
    {"ViewShowPhotoAndXrayImageAction", "Display Xray and Photo", "F3", CHidden, 5, 3},
    {"ViewShowPhotoCurrentImageAction", "Show Current Action", "", CHidden, 5, 0},
    {"ViewShowReferenceImageAction", "Show Reference Image", "", CHidden, 5, 0},
    {"ViewShowReferenceTracingAction", "Show reference tracing", "F8", CChecked | CHidden, 20, 0},
    {"ViewShowSymmetryLinesAction", "Show Symmetry Guides", "", CAutoCheck, 0, 0},
    {"ViewShowXrayAndXrayImageAction", "Show Xray and Xray Image", "F4", CHidden, 5, 0},
    {"ViewShowXrayCurrentImageAction", "Show Current Image", "", CHidden, 5, 0},
    {"ViewSimulationImageAction", "Display Simulation Image", "", CChecked | CHidden, 3, 0},
    {"ViewUpperArchAction", "Upper Arch", "", CAutoCheck, 1, 0},
    {"ViewXrayAction", "Display Xray", "F1", CChecked, 2, 1},
    {"ViewZoomInAction", "Zoom In", "F10", 0, 0, 0},
    {"ViewZoomOutAction", "Zoom Out", "F11", 0, 0, 0},
    // Stage
    {"AnalysisAddAction", "Add Analysis", "Ctrl+Q", 0, 0, 0},
    {"AnalysisDeleteAction", "Delete Analysis", "", 0, 0, 0},
    {"StageAddAction", "Add Stage", "Ctrl+A", 0, 0, 0},
    {"StageDeleteAction", "Delete Stage", "", 0, 0, 0},
    {"StagePhotoDeleteAction", "Delete Photo", "", CDisabled, 0, 0},
    // Simulation
    {"SimulationAddAction", "Add Simulation", "Alt+A", 0, 0, 0},
    {"SimulationDeleteAction", "Delete Simulation", "", 0, 0, 0},
    // Digitize
    {"DigitizeAcceptReferenceAction", "Accept Reference", "Ctrl+R", 0, 0, 0},
    {"DigitizeAutoFocusLandmarkAction", "Auto Focus Landmark", "", CAutoCheck | CChecked, 0, 0},
    {"DigitizeBackAction", "Back", "", 0, 0, 0},
    {"DigitizeDeleteAction", "Delete", "Ctrl+X", 0, 0, 0},
    {"DigitizeForwardAction", "Forward", "", 0, 0, 0},
    {"DigitizeSkipAction", "Skip", "Ctrl+Z", 0, 0, 0},
    {"DigitizeStandardToothAction", "Standard Tooth Length", "", CChecked, 0, 0},
    {"DigitizeStartAction", "Start", "Ctrl+D", 0, 0, 0},
    {"DigitizeStopAction", "Stop", "", 0, 0, 0},
    {"DigitizerStructuresAction", "Add/Remove Structures", "", 0, 0, 0},
    {"NSLHorizontalCorrectionAction", "NSL Horizontal Correction", "", CAutoCheck | CChecked, 0, 0},
    {"ViewColorizedOverlayImagesAction", "Colorized Overlay Images", "Alt+C", CAutoCheck, 0, 0},
    {"ViewDigitizerCursor1Action", "Digitizercursor Complete Adaptive  ", "", CAutoCheck | CChecked, 0, 1},
    {"ViewDigitizerCursor2Action", "Digitizercursor Hot Spot Adaptive", "", CAutoCheck, 0, 2},
    {"ViewDigitizerCursor3Action", "Digitizercursor Black", "", CAutoCheck, 0, 3},
    {"ViewDigitizerCursor4Action", "Digitizercursor White", "", 0, 0, 4},
    {"ViewLandmarkDefinitionImageAction", "Landmark Definition Picture", "", CAutoCheck | CChecked, 0, 0},
    // Variable
    {"VariableDesignationDefinitionAction", "Designation: Definition", "", CAutoCheck, 87, 0},
    {"VariableDesignationNameAction", "Designation: Name", "", CAutoCheck, 87, 0},
    {"VariableStage1AsReferenceAction", "Use Stage1 As DiffRef", "", CAutoCheck, 0, 0},
    // Statistics
    {"ShortDataSetAction", "Short Data Set", "", CAutoCheck, 0, 0},
    {"StageMergeAction", "Merge Mean Stages", "", CAutoCheck, 0, 0},
    {"StageOneOnlyAction", "Stage One Only", "", CAutoCheck, 0, 0},
    {"StatisticsAddPatientsAction", "Add Patients", "", CDisabled, 0, 0},
    {"StatisticsFindPatientsAction", "Find Patients...", "", 0, 0, 0},
    {"StatisticsMeanPatientSaveAction", "Mean Patient Save", "", CDisabled, 0, 0},
    {"StatisticsNewAction", "New", "", 0, 0, 0},
    {"StatisticsOpenAction", "Open", "", 0, 0, 0},
    {"StatisticsSaveAction", "Save Statistics File", "", CDisabled, 0, 0},
    {"StatisticsSaveAsAction", "Save Statistics File as...", "", CDisabled, 0, 0},
    // Tools
    {"CreateImageFoldersAction", "Create Image Folders...", "", 0, 0, 0, "Create Image Folders for this Patient"},
    {"EnvironmentAction", "Environment Options...", "", 0, 0, 0, "Open the Environment Dialog"},
    {"ManagerAction", "File Manager...", "", 0, 0, 0, "Open the File Manager for the Current Patient"},
    {"ToolsDumpAction", "Dump Main Window...", "", 0, 0, 0},
    {"ToolsImportDirectoryAction", "Import Directory...", "", 0, 0, 0},
    // Misc; the opacity commands start hidden as well, like the overlay they work on
    {"MiscDecreaseAlphaAction", "MiscDecreaseAlphaAction", "F7", CDisabled | CHidden, 0, 0},
    {"MiscIncreaseAlphaAction", "MiscIncreaseAlphaAction", "F6", CDisabled | CHidden, 0, 0},
    {"MiscQuickTest1Action", "Developers Test 1", "", 0, 0, 0},
    {"MiscQuickTest2Action", "Developers Test 2", "", CHidden, 0, 0},
    {"MiscQuickTest3Action", "Developers Test 3", "", CHidden, 0, 0},
    {"MiscToggleImagesAction", "MiscToggleImagesAction", "F5", CDisabled, 0, 0},
    // Help
    {"AboutAction", "About", "", 0, 0, 0},
    {"HelpCephalometricGuideAction", "Cephalometric Guide", "", 0, 0, 0},
    {"HelpUsersGuideAction", "User Guide", "", 0, 0, 0},
    // Debug
    {"DebugPipeAction", "Debug pipe information", "", 0, 0, 0},
};

struct TNumberedCommand {
    QString Name;
    QString Caption;
    QString Key;
    unsigned Flags;
    int Tag;
    QString Hint = {};
};

// Stage1..9, Simulation1..9 and their Force... variants, which act by key only.
QList<TNumberedCommand> NumberedCommands()
{
    QList<TNumberedCommand> rows;
    for (int i = 1; i <= 9; ++i) {
        const QString n = QString::number(i);
        rows.push_back({"ForceStage" + n + "Action", "ForceStage" + n + "Action", "Ctrl+Shift+" + n, 0, i});
        rows.push_back(
            {"Stage" + n + "Action", "Stage" + n, "Ctrl+" + n, CAutoCheck | CDisabled | CHidden, i, "Stage"});
        rows.push_back({"ForceSimulation" + n + "Action", "ForceSimulation" + n + "Action", "Shift+Alt+" + n, 0, i});
        rows.push_back({"Simulation" + n + "Action", "Simulation" + n, "Alt+" + n, CAutoCheck | CDisabled | CHidden,
                        10 + i, "Simulation"});
    }
    return rows;
}

// The menus in their order; "|" is a separator, a name may carry its menu text after "=".
// A menu's letter is no command's Alt key: Qt fires neither of two owners of a key,
// and the commands' keys are the ones used while digitizing.
struct TMenuRow {
    const char* Caption;
    QStringList Items;
};

QList<TMenuRow> MenuRows()
{
    QStringList stage {"StageAddAction"}, simulation {"SimulationAddAction"};
    for (int i = 1; i <= 9; ++i) {
        stage << QStringLiteral("Stage%1Action").arg(i);
        simulation << QStringLiteral("Simulation%1Action").arg(i);
    }
    stage << "|"
          << "StageDeleteAction"
          << "|"
          << "AnalysisAddAction"
          << "AnalysisDeleteAction"
          << "|"
          << "StagePhotoDeleteAction";
    simulation << "|"
               << "SimulationDeleteAction";
    return {
        {"&File",
            {"FileNewAction", "FileOpenAction", "FileSaveAction", "FileSaveAsAction", "FileImportAction",
                "FileExportAction", "ToolsConsolidatePatientAction", "FilePrintAction", "FileExit"}},
        {"&Edit", {"EditUndoAction", "EditRedoAction", "EditCopy1", "EditPaste1"}},
        {"Vie&w",
            {"ViewLateralAction", "ViewFrontalAction", "ViewUpperArchAction", "ViewLowerArchAction",
                "ViewArticulatorAction", "|", "ViewNoImagesAction", "ViewXrayAction", "ViewPhotoAction",
                "ViewShowPhotoAndXrayImageAction", "ViewModelAction", "ViewNoTracingsAction", "|",
                "OffsetCranialRefAction", "ShowRightSideAction", "ShowLeftSideAction", "|",
                "ViewSimulationImageAction=&Display Simulated Photo ", "ShowContourShadowAction",
                "ViewShowInputSimulationGridAction", "ViewShowOutputSimulationGridAction", "|", "ViewShowIdsAction",
                "ViewShowCurveHatchesAction", "ViewShowCurvesAction", "ViewShowCurveDefinitionLinesAction", "|",
                "ViewShowGuideLinesAction", "ViewShowSymmetryLinesAction", "ViewShowFillAction",
                "ViewShowArchTeethMirrorsAction=Show X-Ray Teeth on Ar&ches", "ViewShowArchPerimeterAction", "|",
                "ShowArticCorrectedTracingAction", "ShowNonArticCorrectedTracingAction",
                "ShowOriginalArticulatorAction", "ShowSurgicalCutlinesAction"}},
        {"Sta&ge", stage},
        {"Si&mulation", simulation},
        {"&Digitize",
            {"DigitizeStartAction", "DigitizeStopAction", "DigitizeSkipAction", "DigitizeDeleteAction",
                "DigitizeAcceptReferenceAction", "|", "DigitizeStandardToothAction", "DigitizeAutoFocusLandmarkAction",
                "ViewLandmarkDefinitionImageAction=S&how Landmark Definition Picture",
                "ViewColorizedOverlayImagesAction", "NSLHorizontalCorrectionAction", "|", "ViewDigitizerCursor1Action",
                "ViewDigitizerCursor2Action", "ViewDigitizerCursor3Action", "ViewDigitizerCursor4Action", "|",
                "DigitizerStructuresAction"}},
        {"Var&iable",
            {"VariableDesignationDefinitionAction", "VariableDesignationNameAction",
                "VariableStage1AsReferenceAction"}},
        {"&Statistics",
            {"StatisticsNewAction=&New", "StatisticsOpenAction=&Open", "StageOneOnlyAction=S&tage One Only",
                "ShortDataSetAction=S&hort Data Set", "StageMergeAction=M&erge Mean Stages",
                "StatisticsSaveAction=&Save Statistics File", "StatisticsSaveAsAction=S&ave Statistics File as...",
                "StatisticsMeanPatientSaveAction=&Mean Patient Save", "StatisticsAddPatientsAction=A&dd Patients",
                "StatisticsFindPatientsAction=&Find Patients..."}},
        {"&Tools",
            {"EnvironmentAction", "ManagerAction", "CreateImageFoldersAction", "ToolsImportDirectoryAction",
                "ToolsDumpAction", "MiscQuickTest1Action", "MiscQuickTest2Action", "MiscQuickTest3Action"}},
        {"&Help", {"HelpUsersGuideAction", "HelpCephalometricGuideAction", "AboutAction"}},
    };
}

// The tool bar's two rows; "|" is a separator, "overlay" the overlay commands'
// separator. A name may carry the button's short text after "=" (the caption is
// its tool tip).
QStringList ToolBarRow(int row)
{
    if (row == 0) {
        QStringList r {"FileNewAction=New", "FileOpenAction=Open", "FileSaveAction=Save",
            "ToolsConsolidatePatientAction=Cons", "FilePrintAction=Print", "|", "ViewLateralAction=Lat",
            "ViewFrontalAction=Front", "ViewLowerArchAction=LArch", "ViewUpperArchAction=UArch",
            "ViewArticulatorAction=Artic", "|", "ViewNoImagesAction=No Img", "ViewXrayAction=X-ray",
            "ViewPhotoAction=Photo", "ViewModelAction=Model", "overlay", "ViewShowXrayAndXrayImageAction=X+X",
            "ViewShowXrayCurrentImageAction=X Cur", "ViewShowPhotoAndXrayImageAction=P+X",
            "ViewShowPhotoCurrentImageAction=P Cur", "ViewShowReferenceImageAction=Ref Img",
            "MiscIncreaseAlphaAction=Op +", "MiscDecreaseAlphaAction=Op -", "ViewShowReferenceTracingAction=Ref Tr",
            "|", "StageAddAction=+Stage"};
        for (int i = 1; i <= 9; ++i)
            r << QStringLiteral("Stage%1Action=S%1").arg(i);
        return r;
    }
    QStringList r {"SimulationAddAction=+Sim"};
    for (int i = 1; i <= 9; ++i)
        r << QStringLiteral("Simulation%1Action=Sim%1").arg(i);
    r << "|"
      << "DigitizeStartAction=Start"
      << "DigitizeStopAction=Stop"
      << "DigitizeSkipAction=Skip"
      << "DigitizeDeleteAction=Delete"
      << "DigitizeAcceptReferenceAction=Accept"
      << "|"
      << "ViewZoomInAction=Zoom +"
      << "ViewZoomOutAction=Zoom -"
      << "ViewCenterPictureAction=Center"
      << "EditLockAspectRatioAction=Lock";
    return r;
}

// The commands that work on the overlay and so leave a running landmark fixer alone.
bool KeepsFixerRunning(const QString& name)
{
    static const QStringList names {"DigitizeAcceptReferenceAction", "ViewShowReferenceTracingAction",
        "ViewShowXrayAndXrayImageAction", "ViewShowXrayCurrentImageAction", "ViewShowPhotoAndXrayImageAction",
        "ViewShowPhotoCurrentImageAction", "ViewShowReferenceImageAction", "MiscIncreaseAlphaAction",
        "MiscDecreaseAlphaAction", "MiscToggleImagesAction", "ViewXrayAction"};
    return names.contains(name);
}

const char* const kAutoCheck = "kalvoAutoCheck";
const char* const kGroup = "kalvoGroup";
const char* const kStoredCheck = "kalvoChecked";

// Unchecks a command, also the checked member of an exclusive group, which a trigger would keep.
void Uncheck(QAction* action)
{
    QActionGroup* g = action->actionGroup();
    if (!g || !action->isChecked()) {
        action->setChecked(false);
        return;
    }
    g->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    action->setChecked(false);
    g->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
}

// A command that checks itself only when its work says so: the trigger's toggle is undone, on it and on the group member the toggle unchecked.
void RestoreStoredChecks(QAction* action)
{
    const QList<QAction*> members = action->actionGroup() ? action->actionGroup()->actions() : QList<QAction*> {action};
    for (QAction* m : members)
        if (m->property(kStoredCheck).toBool())
            m->setChecked(true);
    for (QAction* m : members)
        if (!m->property(kStoredCheck).toBool())
            Uncheck(m);
}

// One command of the table, the window's own, so that its key works whether a menu shows it or not.
void MakeCommand(TKalvoForm& form, QHash<int, QActionGroup*>& groups, const TNumberedCommand& row, int group)
{
    auto* a = new QAction(row.Caption, &form);
    a->setObjectName(row.Name);
    if (!row.Key.isEmpty())
        a->setShortcut(QKeySequence(row.Key));
    a->setCheckable((row.Flags & (CAutoCheck | CChecked)) || group != 0);
    a->setChecked(row.Flags & CChecked);
    a->setEnabled(!(row.Flags & CDisabled));
    a->setVisible(!(row.Flags & CHidden));
    a->setData(row.Tag);
    // The hint is what the pointer resting on the command shows: its tool button's
    // tip and, through the status tip, the status line's hint.
    a->setToolTip(row.Hint.isEmpty() ? QString(row.Caption).remove('&').trimmed() : row.Hint);
    a->setStatusTip(row.Hint);
    a->setProperty(kAutoCheck, bool(row.Flags & CAutoCheck));
    a->setProperty(kGroup, group);
    a->setProperty(kStoredCheck, a->isChecked());
    // Groups of one command are plain commands; the others check one member at a time.
    if (group == 1 || group == 2 || group == 3 || group == 5 || group == 87) {
        QActionGroup*& g = groups[group];
        if (!g) {
            g = new QActionGroup(&form);
            g->setExclusive(true);
        }
        g->addAction(a);
    }
    form.addAction(a);
    form.ActionTable.SetObject(row.Name, a);
    QObject::connect(a, &QAction::triggered, &form, [&form, a] { form.RunCommand(a); });
}

void BuildMenus(TKalvoForm& form)
{
    for (const TMenuRow& m : MenuRows()) {
        QMenu* menu = form.menuBar()->addMenu(QString::fromLatin1(m.Caption));
        for (const QString& item : m.Items) {
            if (item == QLatin1String("|")) {
                menu->addSeparator();
                continue;
            }
            QAction* a = form.Action(item.section('=', 0, 0));
            if (item.contains('='))
                a->setText(item.section('=', 1));
            menu->addAction(a);
        }
    }
}

QToolBar* BuildToolBar(TKalvoForm& form, int row)
{
    const QString name = row == 0 ? QStringLiteral("ToolBar1") : QStringLiteral("ToolBar2");
    auto* bar = new QToolBar(name, &form);
    bar->setObjectName(name);
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    if (row == 1)
        form.addToolBarBreak();
    form.addToolBar(bar);
    for (const QString& item : ToolBarRow(row)) {
        if (item == QLatin1String("|")) {
            bar->addSeparator();
        } else if (item == QLatin1String("overlay")) {
            form.OverlaySeparator = bar->addSeparator();
            form.OverlaySeparator->setVisible(false);
        } else {
            QAction* a = form.Action(item.section('=', 0, 0));
            // The button takes its text from the command whenever the command changes:
            // the short text is the command's icon text, the hint its tool tip.
            a->setIconText(item.section('=', 1));
            bar->addAction(a);
            if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a)))
                button->setMinimumSize(39, 38);
        }
    }
    return bar;
}

// The platform's copy or paste, on whichever edit field has the focus.
void ClipboardOnFocusedEdit(bool paste)
{
    QWidget* w = QApplication::focusWidget();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        paste ? e->paste() : e->copy();
    else if (auto* t = qobject_cast<QTextEdit*>(w))
        paste ? t->paste() : t->copy();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        paste ? p->paste() : p->copy();
}

// The command whose key the key event is; null for a key that is no command's.
QAction* CommandOfKey(const QWidget& window, const QKeyEvent& key)
{
    const int k = key.key();
    if (k == 0 || k == Qt::Key_unknown || k == Qt::Key_Control || k == Qt::Key_Shift || k == Qt::Key_Alt ||
        k == Qt::Key_Meta || k == Qt::Key_AltGr)
        return nullptr;
    const QKeyCombination pressed(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(k));
    for (QAction* a : window.actions())
        for (const QKeySequence& s : a->shortcuts())
            if (s.count() == 1 && s[0] == pressed)
                return a;
    return nullptr;
}

// A text field that takes typing: an editable line, text, spin or combo box.
bool IsTextEditor(const QWidget* w)
{
    if (const auto* e = qobject_cast<const QLineEdit*>(w))
        return !e->isReadOnly();
    if (const auto* t = qobject_cast<const QTextEdit*>(w))
        return !t->isReadOnly();
    if (const auto* p = qobject_cast<const QPlainTextEdit*>(w))
        return !p->isReadOnly();
    if (const auto* s = qobject_cast<const QAbstractSpinBox*>(w))
        return !s->isReadOnly();
    if (const auto* c = qobject_cast<const QComboBox*>(w))
        return c->isEditable();
    return false;
}

// The keys with which a text field selects, cuts, copies, pastes, undoes and redoes.
bool IsEditingKey(const QKeyEvent& key)
{
    const Qt::KeyboardModifiers m = key.modifiers() & ~Qt::KeypadModifier;
    switch (key.key()) {
    case Qt::Key_A:
    case Qt::Key_X:
    case Qt::Key_C:
    case Qt::Key_V:
        return m == Qt::ControlModifier;
    case Qt::Key_Z:
        return m == Qt::ControlModifier || m == (Qt::ControlModifier | Qt::ShiftModifier);
    default:
        return false;
    }
}

// A command's key belongs to its command whatever widget of the window has the
// focus: an edit field that would take the key for itself (a line edit takes
// Ctrl+Z, Ctrl+X, Ctrl+A and Ctrl+U) never sees it, so an enabled command runs
// (committing the grids' rows first, as every command does), and the key of a
// disabled command does nothing at all. Outside a walk a text field being typed in
// keeps its own editing keys: there the user edits text, and Ctrl+A must select the
// cell's text, not add a stage. During a walk the walk's keys reach the walk.
class TCommandKeys : public QObject {
public:
    explicit TCommandKeys(TKalvoForm& window) : QObject(&window), FWindow(window) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (!widget || widget->window() != &FWindow || !CommandOfKey(FWindow, key))
            return false;
        if (IsEditingKey(key) && IsTextEditor(widget) && !(FWindow.PS && FWindow.PS->State == SDigitize))
            return false;
        // Left unaccepted, the override lets the shortcut run the command; a key press
        // comes only when the shortcut did not run (its command disabled or hidden).
        if (type == QEvent::ShortcutOverride)
            event->ignore();
        return true;
    }

private:
    TKalvoForm& FWindow;
};

} // namespace

QAction* TKalvoForm::Action(const QString& name) const
{
    return static_cast<QAction*>(ActionTable.GetObject(name));
}

void TKalvoForm::BuildActionTable()
{
    QHash<int, QActionGroup*> groups;
    for (const TCommandRow& r : kCommands)
        MakeCommand(*this, groups,
                    {QString::fromLatin1(r.Name), QString::fromLatin1(r.Caption), QString::fromLatin1(r.Key), r.Flags,
                     r.Tag, QString::fromLatin1(r.Hint)},
                    r.Group);
    for (const TNumberedCommand& r : NumberedCommands())
        MakeCommand(*this, groups, r, 0);
    BuildMenus(*this);
    ToolBar1 = BuildToolBar(*this, 0);
    ToolBar2 = BuildToolBar(*this, 1);
    InstallToolBarCustomDraw();
    new TCommandKeys(*this);
    SetActionHandler(QStringLiteral("FileExit"), [this](QAction*) { close(); });
    SetActionHandler(QStringLiteral("EditCopy1"), [](QAction*) { ClipboardOnFocusedEdit(false); });
    SetActionHandler(QStringLiteral("EditPaste1"), [](QAction*) { ClipboardOnFocusedEdit(true); });
}

void TKalvoForm::SetActionHandler(const QString& name, TCommandHandler handler)
{
    CommandHandlers.insert(name, std::move(handler));
}

void TKalvoForm::RunCommand(QAction* action)
{
    if (action->isCheckable() && !action->property(kAutoCheck).toBool())
        RestoreStoredChecks(action);
    try {
        ActionManagerExecute(action);
        const auto handler = CommandHandlers.constFind(action->objectName());
        if (handler != CommandHandlers.constEnd() && *handler)
            (*handler)(action);
    } catch (const EKalvoError& e) {
        ShowError(e.Message());
    } catch (const std::exception& e) {
        ShowError(QString::fromLocal8Bit(e.what()));
    }
}

void TKalvoForm::ActionManagerExecute(QAction* action)
{
    const QString name = action->objectName();
    if (!KeepsFixerRunning(name))
        EndFixerMode();
    // Copy and paste work on the text being typed; committing it first would check a
    // half-typed value and paste into the old one.
    if (name != QLatin1String("EditCopy1") && name != QLatin1String("EditPaste1"))
        CommitGridRows();
}

void TKalvoForm::CommitGridRows(bool typedOnly)
{
    for (TValueListEditorExt* grid : {Maindata, SndValueListEditor})
        if (grid && grid->RowCount() > 0 && grid->Row() >= 0 && (!typedOnly || grid->HasUncommittedText()))
            grid->CheckContent(grid->Row());
}

void TKalvoForm::ShowAction(QAction* action, bool on)
{
    EnableAction(action, on);
    SetActionVisible(action, on);
}

void TKalvoForm::EnableAction(QAction* action, bool on)
{
    if (action)
        action->setEnabled(on);
}

void TKalvoForm::SetActionVisible(QAction* action, bool on)
{
    // The tool buttons bound to the command follow it, pressed while it is checked.
    if (action)
        action->setVisible(on);
}

void TKalvoForm::CheckAction(QAction* action, bool on)
{
    if (!action)
        return;
    const int group = action->property(kGroup).toInt();
    if (on && group != 0)
        if (QActionGroup* g = action->actionGroup())
            for (QAction* other : g->actions())
                other->setProperty(kStoredCheck, false);
    action->setProperty(kStoredCheck, on);
    // A command the window checks shows its mark, also one that does not check itself.
    if (on && !action->isCheckable())
        action->setCheckable(true);
    if (on)
        action->setChecked(true);
    else
        Uncheck(action);
}

void TKalvoForm::RefreshToolBar()
{
    for (QToolBar* bar : {ToolBar1, ToolBar2})
        if (bar && bar->layout())
            bar->layout()->invalidate();
}

bool TKalvoForm::event(QEvent* event)
{
    if (event->type() != QEvent::StatusTip)
        return QMainWindow::event(event);
    // Leaving the button sends an empty tip: the hint then runs out on its own timer.
    const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
    if (!tip.isEmpty())
        SetStatusHint(tip);
    return true;
}

bool TKalvoForm::HasPrinters() const
{
    return true;
}
