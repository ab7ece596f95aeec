#include "UiFixture.h"

#include "KalvoErrors.h"
#include "KoglMainView.h"
#include "Maindata.h"
#include "Simulations.h"
#include "Stages.h"
#include "ValueListEditorExt.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QDeadlineTimer>

using CommandSet = UiFixture;

namespace {

// The names of a menu's commands in order, "|" for a separator.
QStringList MenuItems(QMenu* menu)
{
    QStringList items;
    for (QAction* a : menu->actions())
        items << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
    return items;
}

enum : unsigned { CAutoCheck = 1, CChecked = 2, CDisabled = 4, CHidden = 8 };

struct TableRow {
    const char* name;
    const char* caption;
    const char* key;
    unsigned flags;
    int group;
    int tag;
};

// The commands the four command states set.
QStringList StateCommands()
{
    QStringList names {"FileSaveAction", "FileSaveAsAction", "ToolsConsolidatePatientAction", "DigitizeStopAction",
        "DigitizeSkipAction", "DigitizeDeleteAction", "DigitizeAcceptReferenceAction", "FileExportAction",
        "FilePrintAction", "ViewLateralAction", "ViewFrontalAction", "ViewUpperArchAction", "ViewLowerArchAction",
        "ViewArticulatorAction", "StageAddAction", "StageDeleteAction", "AnalysisAddAction", "AnalysisDeleteAction",
        "StagePhotoDeleteAction", "SimulationAddAction", "SimulationDeleteAction", "DigitizeStartAction"};
    for (int i = 1; i <= 9; ++i)
        names << QStringLiteral("Stage%1Action").arg(i) << QStringLiteral("Simulation%1Action").arg(i);
    return names;
}

} // namespace

TEST_F(CommandSet, CommandsCarryTheirCaptionKeyAndFirstState)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    // The whole command table: name, caption, key, flags, group and tag.
    const TableRow rows[] = {
        {"FileExit", "E&xit", "", 0, 0, 0},
        {"FileExportAction", "Export...", "Ctrl+E", 0, 0, 0},
        {"FileImportAction", "Import...", "Ctrl+I", 0, 0, 0},
        {"FileNewAction", "New", "Ctrl+N", 0, 0, 0},
        {"FileOpenAction", "&Open...", "Ctrl+O", 0, 0, 0},
        {"FilePrintAction", "Print...", "Ctrl+P", 0, 0, 0},
        {"FileSaveAction", "Save", "Ctrl+S", 0, 0, 0},
        {"FileSaveAsAction", "Save &As...", "", 0, 0, 0},
        {"ToolsConsolidatePatientAction", "Consolidate Patient Files", "Ctrl+Alt+C", 0, 0, 0},
        {"EditCopy1", "&Copy", "Ctrl+C", 0, 0, 0},
        {"EditLockAspectRatioAction", "EditLockAspectRatio", "", CChecked, 70, 0},
        {"EditPaste1", "&Paste", "Ctrl+V", 0, 0, 0},
        {"EditRedoAction", "&Redo", "Ctrl+Shift+Z", CDisabled, 0, 0},
        {"EditUndoAction", "Undo", "Ctrl+U", CDisabled, 0, 0},
        {"OffsetCranialRefAction", "Offset Cranial Reference", "", CAutoCheck, 0, 0},
        {"ShowArticCorrectedTracingAction", "Show Artic Corrected Tracing", "Alt+C", CAutoCheck | CChecked, 0, 0},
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
        {"AnalysisAddAction", "Add Analysis", "Ctrl+Q", 0, 0, 0},
        {"AnalysisDeleteAction", "Delete Analysis", "", 0, 0, 0},
        {"ForceStage1Action", "ForceStage1Action", "Ctrl+Shift+1", 0, 0, 1},
        {"ForceStage2Action", "ForceStage2Action", "Ctrl+Shift+2", 0, 0, 2},
        {"ForceStage3Action", "ForceStage3Action", "Ctrl+Shift+3", 0, 0, 3},
        {"ForceStage4Action", "ForceStage4Action", "Ctrl+Shift+4", 0, 0, 4},
        {"ForceStage5Action", "ForceStage5Action", "Ctrl+Shift+5", 0, 0, 5},
        {"ForceStage6Action", "ForceStage6Action", "Ctrl+Shift+6", 0, 0, 6},
        {"ForceStage7Action", "ForceStage7Action", "Ctrl+Shift+7", 0, 0, 7},
        {"ForceStage8Action", "ForceStage8Action", "Ctrl+Shift+8", 0, 0, 8},
        {"ForceStage9Action", "ForceStage9Action", "Ctrl+Shift+9", 0, 0, 9},
        {"Stage1Action", "Stage1", "Ctrl+1", CAutoCheck | CDisabled | CHidden, 0, 1},
        {"Stage2Action", "Stage2", "Ctrl+2", CAutoCheck | CDisabled | CHidden, 0, 2},
        {"Stage3Action", "Stage3", "Ctrl+3", CAutoCheck | CDisabled | CHidden, 0, 3},
        {"Stage4Action", "Stage4", "Ctrl+4", CAutoCheck | CDisabled | CHidden, 0, 4},
        {"Stage5Action", "Stage5", "Ctrl+5", CAutoCheck | CDisabled | CHidden, 0, 5},
        {"Stage6Action", "Stage6", "Ctrl+6", CAutoCheck | CDisabled | CHidden, 0, 6},
        {"Stage7Action", "Stage7", "Ctrl+7", CAutoCheck | CDisabled | CHidden, 0, 7},
        {"Stage8Action", "Stage8", "Ctrl+8", CAutoCheck | CDisabled | CHidden, 0, 8},
        {"Stage9Action", "Stage9", "Ctrl+9", CAutoCheck | CDisabled | CHidden, 0, 9},
        {"StageAddAction", "Add Stage", "Ctrl+A", 0, 0, 0},
        {"StageDeleteAction", "Delete Stage", "", 0, 0, 0},
        {"StagePhotoDeleteAction", "Delete Photo", "", CDisabled, 0, 0},
        {"ForceSimulation1Action", "ForceSimulation1Action", "Shift+Alt+1", 0, 0, 1},
        {"ForceSimulation2Action", "ForceSimulation2Action", "Shift+Alt+2", 0, 0, 2},
        {"ForceSimulation3Action", "ForceSimulation3Action", "Shift+Alt+3", 0, 0, 3},
        {"ForceSimulation4Action", "ForceSimulation4Action", "Shift+Alt+4", 0, 0, 4},
        {"ForceSimulation5Action", "ForceSimulation5Action", "Shift+Alt+5", 0, 0, 5},
        {"ForceSimulation6Action", "ForceSimulation6Action", "Shift+Alt+6", 0, 0, 6},
        {"ForceSimulation7Action", "ForceSimulation7Action", "Shift+Alt+7", 0, 0, 7},
        {"ForceSimulation8Action", "ForceSimulation8Action", "Shift+Alt+8", 0, 0, 8},
        {"ForceSimulation9Action", "ForceSimulation9Action", "Shift+Alt+9", 0, 0, 9},
        {"Simulation1Action", "Simulation1", "Alt+1", CAutoCheck | CDisabled | CHidden, 0, 11},
        {"Simulation2Action", "Simulation2", "Alt+2", CAutoCheck | CDisabled | CHidden, 0, 12},
        {"Simulation3Action", "Simulation3", "Alt+3", CAutoCheck | CDisabled | CHidden, 0, 13},
        {"Simulation4Action", "Simulation4", "Alt+4", CAutoCheck | CDisabled | CHidden, 0, 14},
        {"Simulation5Action", "Simulation5", "Alt+5", CAutoCheck | CDisabled | CHidden, 0, 15},
        {"Simulation6Action", "Simulation6", "Alt+6", CAutoCheck | CDisabled | CHidden, 0, 16},
        {"Simulation7Action", "Simulation7", "Alt+7", CAutoCheck | CDisabled | CHidden, 0, 17},
        {"Simulation8Action", "Simulation8", "Alt+8", CAutoCheck | CDisabled | CHidden, 0, 18},
        {"Simulation9Action", "Simulation9", "Alt+9", CAutoCheck | CDisabled | CHidden, 0, 19},
        {"SimulationAddAction", "Add Simulation", "Alt+A", 0, 0, 0},
        {"SimulationDeleteAction", "Delete Simulation", "", 0, 0, 0},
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
        {"VariableDesignationDefinitionAction", "Designation: Definition", "", CAutoCheck, 87, 0},
        {"VariableDesignationNameAction", "Designation: Name", "", CAutoCheck, 87, 0},
        {"VariableStage1AsReferenceAction", "Use Stage1 As DiffRef", "", CAutoCheck, 0, 0},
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
        {"CreateImageFoldersAction", "Create Image Folders...", "", 0, 0, 0},
        {"EnvironmentAction", "Environment Options...", "", 0, 0, 0},
        {"ManagerAction", "File Manager...", "", 0, 0, 0},
        {"ToolsDumpAction", "Dump Main Window...", "", 0, 0, 0},
        {"ToolsImportDirectoryAction", "Import Directory...", "", 0, 0, 0},
        {"MiscDecreaseAlphaAction", "MiscDecreaseAlphaAction", "F7", CDisabled, 0, 0},
        {"MiscIncreaseAlphaAction", "MiscIncreaseAlphaAction", "F6", CDisabled, 0, 0},
        {"MiscQuickTest1Action", "Developers Test 1", "", 0, 0, 0},
        {"MiscQuickTest2Action", "Developers Test 2", "", CHidden, 0, 0},
        {"MiscQuickTest3Action", "Developers Test 3", "", CHidden, 0, 0},
        {"MiscToggleImagesAction", "MiscToggleImagesAction", "F5", CDisabled, 0, 0},
        {"AboutAction", "About", "", 0, 0, 0},
        {"HelpCephalometricGuideAction", "Cephalometric Guide", "", 0, 0, 0},
        {"HelpUsersGuideAction", "User Guide", "", 0, 0, 0},
        {"DebugPipeAction", "Debug pipe information", "", 0, 0, 0},
    };
    // Captions that their menu shows otherwise.
    const QHash<QString, QString> menuTexts {
        {"ViewSimulationImageAction", "&Display Simulated Photo "},
        {"ViewLandmarkDefinitionImageAction", "S&how Landmark Definition Picture"},
        {"ViewShowArchTeethMirrorsAction", "Show X-Ray Teeth on Ar&ches"},
        {"StatisticsNewAction", "&New"},
        {"StatisticsOpenAction", "&Open"},
        {"StageOneOnlyAction", "S&tage One Only"},
        {"ShortDataSetAction", "S&hort Data Set"},
        {"StageMergeAction", "M&erge Mean Stages"},
        {"StatisticsSaveAction", "&Save Statistics File"},
        {"StatisticsSaveAsAction", "S&ave Statistics File as..."},
        {"StatisticsMeanPatientSaveAction", "&Mean Patient Save"},
        {"StatisticsAddPatientsAction", "A&dd Patients"},
        {"StatisticsFindPatientsAction", "&Find Patients..."},
    };
    // The commands' hints; a command without one shows its caption as tool tip and
    // nothing on the status line.
    QHash<QString, QString> hints {
        {"EditLockAspectRatioAction", "Lock Pixel Aspect Ratio"},
        {"EnvironmentAction", "Open the Environment Dialog"},
        {"ManagerAction", "Open the File Manager for the Current Patient"},
        {"CreateImageFoldersAction", "Create Image Folders for this Patient"},
        {"FileExportAction", "Export Patient to an Archive File"},
        {"FileImportAction", "Import a Kalvo2000 file"},
    };
    for (int i = 1; i <= 9; ++i) {
        hints.insert(QStringLiteral("Stage%1Action").arg(i), "Stage");
        hints.insert(QStringLiteral("Simulation%1Action").arg(i), "Simulation");
    }
    // The commands whose enabled, shown or checked state the start's New, the opened
    // patient and the data-set states set; their states are tested below.
    const QStringList moved = StateCommands() + QStringList {"ViewXrayAction", "EditUndoAction", "EditRedoAction",
        "MiscToggleImagesAction", "ViewShowReferenceTracingAction", "ViewShowReferenceImageAction",
        "VariableDesignationNameAction", "VariableDesignationDefinitionAction", "ViewModelAction",
        "ViewShowArchTeethMirrorsAction", "ViewSimulationImageAction"};
    int fixed = 0;
    for (const TableRow& r : rows) {
        SCOPED_TRACE(r.name);
        QAction* a = form.Action(r.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->objectName(), r.name);
        EXPECT_EQ(a->text(), menuTexts.value(r.name, QString::fromLatin1(r.caption)));
        const QString hint = hints.value(r.name);
        EXPECT_EQ(a->statusTip(), hint);
        EXPECT_EQ(a->toolTip(), hint.isEmpty() ? QString::fromLatin1(r.caption).remove('&').trimmed() : hint);
        // Alt+C is the colorized overlay's alone: a key held by two commands fires neither.
        const QString key = QLatin1String(r.name) == QLatin1String("ShowArticCorrectedTracingAction")
                                ? QString()
                                : QString::fromLatin1(r.key);
        EXPECT_EQ(a->shortcut(), QKeySequence(key));
        EXPECT_EQ(a->isCheckable(), (r.flags & (CAutoCheck | CChecked)) != 0 || r.group != 0);
        EXPECT_EQ(a->data().toInt(), r.tag);
        const bool exclusive = r.group == 1 || r.group == 2 || r.group == 3 || r.group == 5 || r.group == 87;
        EXPECT_EQ(a->actionGroup() != nullptr, exclusive);
        if (moved.contains(r.name))
            continue;
        ++fixed;
        // The opacity commands start hidden like the overlay they work on.
        const bool opacity = QString::fromLatin1(r.name).startsWith("Misc") && QString::fromLatin1(r.name).endsWith("AlphaAction");
        const bool hidden = (r.flags & CHidden) || opacity;
        EXPECT_EQ(a->isVisible(), !hidden);
        // A hidden command is also disabled, so that its key fires nothing.
        EXPECT_EQ(a->isEnabled(), !(r.flags & CDisabled) && !hidden);
        EXPECT_EQ(a->isChecked(), (r.flags & CChecked) != 0);
    }
    EXPECT_GT(fixed, 60);
    // Every command of the table and no other fixed one; the definition sets' commands come on top.
    QStringList named;
    for (QAction* a : form.actions())
        if (!a->objectName().isEmpty())
            named << a->objectName();
    QStringList table;
    for (const TableRow& r : rows)
        table << r.name;
    named.sort();
    table.sort();
    EXPECT_EQ(named, table) << "commands of the window outside the table";
    // No key belongs to two commands
    QHash<QKeySequence, QString> owners;
    for (QAction* a : form.actions()) {
        if (a->shortcut().isEmpty())
            continue;
        EXPECT_FALSE(owners.contains(a->shortcut())) << a->shortcut().toString().toStdString();
        owners.insert(a->shortcut(), a->objectName());
    }
}

TEST_F(CommandSet, MenusAndToolBarsInTheirOrder)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    QStringList captions;
    QHash<QString, QMenu*> menus;
    for (QAction* a : form.menuBar()->actions())
        if (a->menu()) {
            captions << a->text();
            menus.insert(a->text(), a->menu());
        }
    EXPECT_EQ(captions,
        QStringList({"&File", "&Edit", "Vie&w", "Sta&ge", "Si&mulation", "&Digitize", "Var&iable", "&Statistics",
            "&Tools", "&Help"}));
    EXPECT_EQ(MenuItems(menus["&File"]),
        QStringList({"FileNewAction", "FileOpenAction", "FileSaveAction", "FileSaveAsAction", "FileImportAction",
            "FileExportAction", "ToolsConsolidatePatientAction", "FilePrintAction", "FileExit"}));
    EXPECT_EQ(MenuItems(menus["&Edit"]),
        QStringList({"EditUndoAction", "EditRedoAction", "EditCopy1", "EditPaste1"}));
    EXPECT_EQ(MenuItems(menus["Vie&w"]),
        QStringList({"ViewLateralAction", "ViewFrontalAction", "ViewUpperArchAction", "ViewLowerArchAction",
            "ViewArticulatorAction", "|", "ViewNoImagesAction", "ViewXrayAction", "ViewPhotoAction",
            "ViewShowPhotoAndXrayImageAction", "ViewModelAction", "ViewNoTracingsAction", "|",
            "OffsetCranialRefAction", "ShowRightSideAction", "ShowLeftSideAction", "|", "ViewSimulationImageAction",
            "ShowContourShadowAction", "ViewShowInputSimulationGridAction", "ViewShowOutputSimulationGridAction", "|",
            "ViewShowIdsAction", "ViewShowCurveHatchesAction", "ViewShowCurvesAction",
            "ViewShowCurveDefinitionLinesAction", "|", "ViewShowGuideLinesAction", "ViewShowSymmetryLinesAction",
            "ViewShowFillAction", "ViewShowArchTeethMirrorsAction", "ViewShowArchPerimeterAction", "|",
            "ShowArticCorrectedTracingAction", "ShowNonArticCorrectedTracingAction", "ShowOriginalArticulatorAction",
            "ShowSurgicalCutlinesAction"}));
    QStringList stage {"StageAddAction"};
    for (int i = 1; i <= 9; ++i)
        stage << QStringLiteral("Stage%1Action").arg(i);
    stage << "|" << "StageDeleteAction" << "|" << "AnalysisAddAction" << "AnalysisDeleteAction" << "|"
          << "StagePhotoDeleteAction";
    EXPECT_EQ(MenuItems(menus["Sta&ge"]), stage);
    EXPECT_EQ(MenuItems(menus["&Digitize"]),
        QStringList({"DigitizeStartAction", "DigitizeStopAction", "DigitizeSkipAction", "DigitizeDeleteAction",
            "DigitizeAcceptReferenceAction", "|", "DigitizeStandardToothAction", "DigitizeAutoFocusLandmarkAction",
            "ViewLandmarkDefinitionImageAction", "ViewColorizedOverlayImagesAction", "NSLHorizontalCorrectionAction",
            "|", "ViewDigitizerCursor1Action", "ViewDigitizerCursor2Action", "ViewDigitizerCursor3Action",
            "ViewDigitizerCursor4Action", "|", "DigitizerStructuresAction"}));
    EXPECT_EQ(MenuItems(menus["&Statistics"]),
        QStringList({"StatisticsNewAction", "StatisticsOpenAction", "StageOneOnlyAction", "ShortDataSetAction",
            "StageMergeAction", "StatisticsSaveAction", "StatisticsSaveAsAction", "StatisticsMeanPatientSaveAction",
            "StatisticsAddPatientsAction", "StatisticsFindPatientsAction"}));
    EXPECT_EQ(MenuItems(menus["&Tools"]),
        QStringList({"EnvironmentAction", "ManagerAction", "CreateImageFoldersAction", "ToolsImportDirectoryAction",
            "ToolsDumpAction", "MiscQuickTest1Action", "MiscQuickTest2Action", "MiscQuickTest3Action"}));
    EXPECT_EQ(MenuItems(menus["&Help"]),
        QStringList({"HelpUsersGuideAction", "HelpCephalometricGuideAction", "AboutAction"}));
    const QStringList variable = MenuItems(menus["Var&iable"]);
    ASSERT_GE(variable.size(), 5);
    EXPECT_EQ(variable.mid(0, 4),
        QStringList({"VariableDesignationDefinitionAction", "VariableDesignationNameAction",
            "VariableStage1AsReferenceAction", "|"}));
    EXPECT_TRUE(variable[4].startsWith("Variable"));
    const QStringList simulation = MenuItems(menus["Si&mulation"]);
    EXPECT_EQ(simulation.first(), "SimulationAddAction");
    EXPECT_EQ(simulation[9], "Simulation9Action");
    EXPECT_EQ(simulation.last(), "SimulationDeleteAction");

    // Two rows: the second starts with Add Simulation and ends with Lock Aspect
    // Ratio.
    ASSERT_NE(form.ToolBar2, nullptr);
    EXPECT_EQ(form.toolBarArea(form.ToolBar1), Qt::TopToolBarArea);
    EXPECT_TRUE(form.toolBarBreak(form.ToolBar2));
    auto barItems = [&](QToolBar* bar) {
        QStringList items;
        for (QAction* a : bar->actions())
            items << (a == form.OverlaySeparator ? QStringLiteral("overlay")
                      : a->isSeparator()         ? QStringLiteral("|")
                                                 : a->objectName());
        return items;
    };
    QStringList first {"FileNewAction", "FileOpenAction", "FileSaveAction", "ToolsConsolidatePatientAction",
        "FilePrintAction", "|", "ViewLateralAction", "ViewFrontalAction", "ViewLowerArchAction",
        "ViewUpperArchAction", "ViewArticulatorAction", "|", "ViewNoImagesAction", "ViewXrayAction",
        "ViewPhotoAction", "ViewModelAction", "overlay", "ViewShowXrayAndXrayImageAction",
        "ViewShowXrayCurrentImageAction", "ViewShowPhotoAndXrayImageAction", "ViewShowPhotoCurrentImageAction",
        "ViewShowReferenceImageAction", "MiscIncreaseAlphaAction", "MiscDecreaseAlphaAction",
        "ViewShowReferenceTracingAction", "|", "StageAddAction"};
    QStringList secondRow {"SimulationAddAction"};
    for (int i = 1; i <= 9; ++i) {
        first << QStringLiteral("Stage%1Action").arg(i);
        secondRow << QStringLiteral("Simulation%1Action").arg(i);
    }
    secondRow << "|" << "DigitizeStartAction" << "DigitizeStopAction" << "DigitizeSkipAction"
              << "DigitizeDeleteAction" << "DigitizeAcceptReferenceAction" << "|" << "ViewZoomInAction"
              << "ViewZoomOutAction" << "ViewCenterPictureAction" << "EditLockAspectRatioAction";
    EXPECT_EQ(barItems(form.ToolBar1), first);
    EXPECT_EQ(barItems(form.ToolBar2), secondRow);
    const QList<QAction*> second = form.ToolBar2->actions();
    EXPECT_EQ(second.first()->objectName(), "SimulationAddAction");
    EXPECT_EQ(second.last()->objectName(), "EditLockAspectRatioAction");
    ASSERT_NE(form.OverlaySeparator, nullptr);
    EXPECT_FALSE(form.OverlaySeparator->isVisible());
    // A tool button follows its command: hidden with it, pressed while it is
    // checked.
    QAction* start = form.Action("DigitizeStartAction");
    QWidget* button = form.ToolBar2->widgetForAction(start);
    ASSERT_NE(button, nullptr);
    form.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(button->isVisible());
    form.SetActionVisible("DigitizeStartAction", false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(button->isVisible());
    form.CheckAction("EditLockAspectRatioAction", false);
    EXPECT_FALSE(qobject_cast<QToolButton*>(form.ToolBar2->widgetForAction(form.Action("EditLockAspectRatioAction")))
                     ->isChecked());

    // The buttons keep their short texts, the hints as tool tips, however often
    // their commands change (a walk's states switch most of them).
    struct TButton {
        const char* Command;
        const char* Text;
        const char* ToolTip;
    };
    const TButton buttons[] = {{"ToolsConsolidatePatientAction", "Cons", "Consolidate Patient Files"},
        {"ViewLateralAction", "Lat", "Lateral"}, {"ViewShowXrayAndXrayImageAction", "X+X", "Show Xray and Xray Image"},
        {"MiscIncreaseAlphaAction", "Op +", "MiscIncreaseAlphaAction"}, {"Stage1Action", "S1", "Stage"},
        {"Simulation2Action", "Sim2", "Simulation"}, {"DigitizeAcceptReferenceAction", "Accept", "Accept Reference"},
        {"EditLockAspectRatioAction", "Lock", "Lock Pixel Aspect Ratio"}};
    for (int round = 0; round < 2; ++round)
        for (const TButton& b : buttons) {
            QAction* a = form.Action(b.Command);
            form.ShowAction(a, round == 0);
            form.CheckAction(a, round == 0);
            QToolBar* bar = form.ToolBar1->widgetForAction(a) ? form.ToolBar1 : form.ToolBar2;
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a));
            ASSERT_NE(button, nullptr) << b.Command;
            EXPECT_EQ(button->text(), b.Text) << b.Command;
            EXPECT_EQ(button->toolTip(), b.ToolTip) << b.Command;
        }
}

namespace {

// Shows the window active, as a user sees it, with the start's delayed work stopped.
void ShowActive(TKalvoForm& form)
{
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 30000));
    QCoreApplication::processEvents();
    form.TimerCommandlineParameters.stop();
}

// Lets events run until done() holds; false when it still does not after a long while.
bool WaitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(30000);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(20);
    return done();
}

QMenu* MenuOf(TKalvoForm& form, const QString& caption)
{
    for (QAction* a : form.menuBar()->actions())
        if (a->menu() && a->text() == caption)
            return a->menu();
    return nullptr;
}

} // namespace

// The pointer resting on a tool button shows the command's hint as its tip and on
// the status line; resting on a menu item shows it on the status line.
TEST_F(CommandSet, HoveringACommandShowsItsHint)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    ShowActive(form);
    form.SetStatusMessage("ready");

    QWidget* lock = form.ToolBar2->widgetForAction(form.Action("EditLockAspectRatioAction"));
    ASSERT_NE(lock, nullptr);
    QTest::mouseMove(lock, lock->rect().center());
    ASSERT_TRUE(WaitFor([] { return QToolTip::isVisible(); })) << "no tool tip";
    EXPECT_EQ(QToolTip::text(), "Lock Pixel Aspect Ratio");
    EXPECT_EQ(form.Status->ShownText(), "Lock Pixel Aspect Ratio");
    EXPECT_EQ(form.Status->StatusType, STHint);
    // Leaving the button leaves the hint to run out; the message is kept beneath it.
    QTest::mouseMove(form.MainView, form.MainView->rect().center());
    QCoreApplication::processEvents();
    EXPECT_EQ(form.Status->ShownText(), "Lock Pixel Aspect Ratio");
    form.Status->TimerHintTimer();
    EXPECT_EQ(form.Status->ShownText(), "ready");
    QToolTip::hideText();

    QMenu* tools = MenuOf(form, "&Tools");
    ASSERT_NE(tools, nullptr);
    tools->popup(form.mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tools));
    QTest::mouseMove(tools, tools->actionGeometry(form.Action("EnvironmentAction")).center());
    EXPECT_TRUE(WaitFor([&] { return form.Status->ShownText() == "Open the Environment Dialog"; }))
        << form.Status->ShownText().toStdString();
    tools->close();
}

// The statistics menu's items carry their own access keys, one letter each within
// the menu, and the letter runs its command while the menu is open.
TEST_F(CommandSet, StatisticsMenuItemsHaveTheirAccessKeys)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    ShowActive(form);
    struct TItem {
        const char* Command;
        const char* Text;
        Qt::Key Letter;
    };
    const TItem items[] = {{"StatisticsNewAction", "&New", Qt::Key_N}, {"StatisticsOpenAction", "&Open", Qt::Key_O},
        {"StageOneOnlyAction", "S&tage One Only", Qt::Key_T}, {"ShortDataSetAction", "S&hort Data Set", Qt::Key_H},
        {"StageMergeAction", "M&erge Mean Stages", Qt::Key_E},
        {"StatisticsSaveAction", "&Save Statistics File", Qt::Key_S},
        {"StatisticsSaveAsAction", "S&ave Statistics File as...", Qt::Key_A},
        {"StatisticsMeanPatientSaveAction", "&Mean Patient Save", Qt::Key_M},
        {"StatisticsAddPatientsAction", "A&dd Patients", Qt::Key_D},
        {"StatisticsFindPatientsAction", "&Find Patients...", Qt::Key_F}};
    QMenu* menu = MenuOf(form, "&Statistics");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), qsizetype(std::size(items)));
    QSet<QKeySequence> letters;
    for (qsizetype i = 0; i < menu->actions().size(); ++i) {
        const TItem& item = items[i];
        SCOPED_TRACE(item.Command);
        QAction* a = menu->actions()[i];
        EXPECT_EQ(a->objectName(), item.Command);
        EXPECT_EQ(a->text(), item.Text);
        const QKeySequence key = QKeySequence::mnemonic(a->text());
        EXPECT_EQ(key, QKeySequence(Qt::AltModifier | item.Letter));
        EXPECT_FALSE(letters.contains(key)) << "a second item with this letter";
        letters.insert(key);
        // The letter, typed into the open menu, runs the command.
        form.EnableAction(a, true);
        int runs = 0;
        form.SetActionHandler(item.Command, [&](QAction*) { ++runs; });
        menu->popup(form.mapToGlobal(QPoint(40, 40)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::keyClick(menu, item.Letter);
        EXPECT_TRUE(WaitFor([&] { return runs == 1; })) << runs;
        if (menu->isVisible())
            menu->close();
        QCoreApplication::processEvents();
    }
}

// Every menu opens with its own Alt letter, which no command holds as its key (Qt
// would fire neither), and the Alt keys of the digitizing commands reach them.
TEST_F(CommandSet, MenuLettersAreTheirOwnAndCommandsKeepTheirAltKeys)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 30000));
    QCoreApplication::processEvents();
    form.TimerCommandlineParameters.stop();

    QHash<QKeySequence, QString> commandKeys;
    for (QAction* a : form.actions())
        for (const QKeySequence& k : a->shortcuts())
            commandKeys.insert(k, a->objectName());
    struct TMenu {
        const char* Caption;
        Qt::Key Letter;
    };
    const TMenu menus[] = {{"&File", Qt::Key_F}, {"&Edit", Qt::Key_E}, {"Vie&w", Qt::Key_W}, {"Sta&ge", Qt::Key_G},
        {"Si&mulation", Qt::Key_M}, {"&Digitize", Qt::Key_D}, {"Var&iable", Qt::Key_I},
        {"&Statistics", Qt::Key_S}, {"&Tools", Qt::Key_T}, {"&Help", Qt::Key_H}};
    QHash<QString, QMenu*> bar;
    for (QAction* a : form.menuBar()->actions())
        if (a->menu())
            bar.insert(a->text(), a->menu());
    ASSERT_EQ(bar.size(), int(std::size(menus)));
    QSet<QKeySequence> letters;
    for (const TMenu& m : menus) {
        SCOPED_TRACE(m.Caption);
        ASSERT_TRUE(bar.contains(m.Caption));
        const QKeySequence key = QKeySequence::mnemonic(m.Caption);
        EXPECT_EQ(key, QKeySequence(Qt::AltModifier | m.Letter));
        EXPECT_FALSE(letters.contains(key)) << "a second menu with this letter";
        letters.insert(key);
        EXPECT_FALSE(commandKeys.contains(key)) << commandKeys.value(key).toStdString();
        // The letter opens the menu.
        QTest::keyClick(&form, m.Letter, Qt::AltModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activePopupWidget(), bar.value(m.Caption));
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        QCoreApplication::processEvents();
    }

    struct TCommandKey {
        Qt::Key Key;
        const char* Command;
    };
    const TCommandKey keys[] = {{Qt::Key_A, "SimulationAddAction"}, {Qt::Key_R, "ShowRightSideAction"},
        {Qt::Key_V, "ShowNonArticCorrectedTracingAction"}};
    for (const TCommandKey& k : keys) {
        SCOPED_TRACE(k.Command);
        QAction* command = form.Action(k.Command);
        ASSERT_TRUE(command->isEnabled());
        int runs = 0;
        form.SetActionHandler(k.Command, [&](QAction*) { ++runs; });
        QTest::keyClick(&form, k.Key, Qt::AltModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
}

TEST_F(CommandSet, CommandsRunTheirHandlerAfterTheHookAndErrorsEndAsMessages)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    QAction* about = form.Action("AboutAction");
    int runs = 0;
    form.SetActionHandler("AboutAction", [&](QAction* sender) {
        EXPECT_EQ(sender, about);
        ++runs;
    });
    about->trigger();
    EXPECT_EQ(runs, 1);

    prompter.ClearRecords();
    form.SetActionHandler("AboutAction", [](QAction*) { throw EKalvoError("The command failed."); });
    about->trigger();
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Text, "The command failed.");

    // A value typed but not confirmed in the main data is committed before the
    // command runs.
    form.show();
    QCoreApplication::processEvents();
    const int row = form.Maindata->FindRow("FirstName");
    ASSERT_GE(row, 0);
    form.Maindata->SetRow(row);
    QLineEdit* edit = form.Maindata->InplaceLineEdit();
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, "Jens");
    form.SetActionHandler("AboutAction", [](QAction*) {});
    about->trigger();
    EXPECT_EQ(form.Patient()->Maindata()->FirstNameNode()->Text(), "Jens");
}

TEST_F(CommandSet, CommandsThatCheckThemselvesOnlyByTheirWork)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    QAction* xray = form.Action("ViewXrayAction");
    QAction* photo = form.Action("ViewPhotoAction");
    QAction* lateral = form.Action("ViewLateralAction");
    QAction* frontal = form.Action("ViewFrontalAction");
    // A trigger leaves the check where it was; the work checks.
    form.SetActionHandler("ViewPhotoAction", [](QAction*) {});
    photo->trigger();
    EXPECT_TRUE(xray->isChecked());
    EXPECT_FALSE(photo->isChecked());
    form.SetActionHandler("ViewPhotoAction", [&](QAction* a) { form.CheckAction(a, true); });
    photo->trigger();
    EXPECT_TRUE(photo->isChecked());
    EXPECT_FALSE(xray->isChecked());
    // Its group is exclusive, and a checked member may still be released on
    // request.
    form.CheckAction(photo, false);
    EXPECT_FALSE(photo->isChecked());
    EXPECT_FALSE(xray->isChecked());
    // Auto-check commands check themselves, one view at a time.
    frontal->trigger();
    EXPECT_TRUE(frontal->isChecked());
    lateral->trigger();
    EXPECT_TRUE(lateral->isChecked());
    EXPECT_FALSE(frontal->isChecked());
    ASSERT_NE(lateral->actionGroup(), nullptr);
    EXPECT_TRUE(lateral->actionGroup()->isExclusive());
    // One-member groups stay plain commands.
    EXPECT_EQ(form.Action("EditLockAspectRatioAction")->actionGroup(), nullptr);
}

namespace {

// What a command state does to one command: on, off, untouched, or the rule's answer.
enum EExpect { On, Off, Same, Rule };

struct StateRow {
    const char* name;
    EExpect data, stage, simulation, digitize;
};

// A window on the demo with its first stage current in the lateral view; the tests set
// the session's state directly and call the state setters.
class CommandStates : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        form = std::make_unique<TKalvoForm>(QStringList {"kalvo5", demo});
        ASSERT_FALSE(form->StartFailed()) << form->StartError().toStdString();
        patient = form->Patient();
        stages = patient->Stages()->ChildrenAs<IXMLStage>();
        simulations = patient->Simulations()->ChildrenAs<IXMLSimulation>();
        ASSERT_GE(stages.size(), 2u);
        ASSERT_GE(simulations.size(), 1u);
        Select(stages[0], nullptr, AVLateral);
    }
    void Select(const IXMLStagePtr& stage, const IXMLSimulationPtr& simulation, EAnalysisView view)
    {
        patient->Stages()->SetCurrent(stage);
        patient->Simulations()->SetCurrent(simulation);
        form->PS->AnalysisView = view;
        form->PS->DetermineInputPictures();
    }
    // Every command of the state table set to on, or to off.
    void SetAll(bool on)
    {
        for (const QString& name : StateCommands())
            form->EnableAction(name, on);
        form->ActiveDatasetCombo->setEnabled(on);
    }
    // Runs the state twice, from all on and from all off, and checks each row's command.
    void Check(void (TKalvoForm::*state)(), EExpect StateRow::*column, const std::function<bool(const QString&)>& rule,
               const std::vector<StateRow>& rows)
    {
        for (bool before : {true, false}) {
            SetAll(before);
            // Hidden commands are disabled whatever they are told; these tests look at the enabling.
            for (const StateRow& r : rows)
                form->Action(r.name)->setVisible(true);
            (form.get()->*state)();
            for (const StateRow& r : rows) {
                SCOPED_TRACE(std::string(r.name) + (before ? " from on" : " from off"));
                const EExpect e = r.*column;
                const bool expected = e == On || (e == Same && before) || (e == Rule && rule(r.name));
                EXPECT_EQ(form->Action(r.name)->isEnabled(), expected);
            }
        }
    }

    std::unique_ptr<TKalvoForm> form;
    IXMLPatientPtr patient;
    std::vector<IXMLStagePtr> stages;
    std::vector<IXMLSimulationPtr> simulations;
};

std::vector<StateRow> StateTable()
{
    std::vector<StateRow> rows {
        {"FileSaveAction", On, On, On, Off},
        {"FileSaveAsAction", On, On, On, Off},
        {"ToolsConsolidatePatientAction", On, On, On, Off},
        {"DigitizeStopAction", Off, Off, Off, On},
        {"DigitizeSkipAction", Off, Off, Off, Same},
        {"DigitizeDeleteAction", Off, Off, Off, Same},
        {"DigitizeAcceptReferenceAction", Off, Off, Off, Same},
        {"FileExportAction", Off, On, On, Same},
        {"FilePrintAction", Off, Rule, Rule, Same},
        {"ViewLateralAction", Same, On, On, Rule},
        {"ViewFrontalAction", Off, On, On, Rule},
        {"ViewUpperArchAction", Off, On, On, Rule},
        {"ViewLowerArchAction", Off, On, On, Rule},
        {"ViewArticulatorAction", Off, On, On, Off},
        {"StageAddAction", Rule, Rule, Rule, Off},
        {"StageDeleteAction", Off, Rule, Off, Off},
        {"AnalysisAddAction", Off, Rule, Off, Off},
        {"AnalysisDeleteAction", Off, Rule, Off, Off},
        {"StagePhotoDeleteAction", Off, Rule, Off, Off},
        {"SimulationAddAction", Off, Rule, Rule, Off},
        {"SimulationDeleteAction", Off, Off, Rule, Off},
        {"DigitizeStartAction", Off, Rule, Off, Same},
    };
    for (int i = 1; i <= 9; ++i) {
        static QByteArray names[18];
        names[i - 1] = QStringLiteral("Stage%1Action").arg(i).toLatin1();
        names[8 + i] = QStringLiteral("Simulation%1Action").arg(i).toLatin1();
        rows.push_back({names[i - 1].constData(), On, On, On, Same});
        rows.push_back({names[8 + i].constData(), On, On, On, Off});
    }
    return rows;
}

} // namespace

TEST_F(CommandStates, EachStateSetsItsCommands)
{
    const std::vector<StateRow> rows = StateTable();
    const IXMLStagePtr stage = stages[0];
    const IXMLPointDataPtr lateral = stage->Lateral();
    // No data set
    Check(&TKalvoForm::ResetActionStates, &StateRow::data,
          [&](const QString& name) {
              EXPECT_EQ(name, "StageAddAction");
              return patient->CanAddStage();
          },
          rows);
    EXPECT_EQ(form->PS->State, SData);
    EXPECT_TRUE(form->ActiveDatasetCombo->isEnabled());
    // A stage: the demo's first stage may get a stage, is not deleted while a second exists,
    // holds its lateral set already and may be simulated from.
    EXPECT_TRUE(patient->CanAddStage());
    EXPECT_FALSE(patient->CanDeleteStage(stage));
    EXPECT_TRUE(patient->CanSimulate());
    const QHash<QString, bool> stageRules {
        {"FilePrintAction", form->HasPrinters()},
        {"StageAddAction", true},
        {"StageDeleteAction", false},
        {"AnalysisAddAction", false},
        {"AnalysisDeleteAction", patient->CanDeleteAnalysis(lateral)},
        {"StagePhotoDeleteAction", patient->CanDeletePhoto(lateral)},
        {"SimulationAddAction", true},
        {"DigitizeStartAction", form->CanStartDigitizing()},
    };
    Check(&TKalvoForm::SetStageActionStates, &StateRow::stage,
          [&](const QString& name) {
              EXPECT_TRUE(stageRules.contains(name)) << name.toStdString();
              return stageRules.value(name);
          },
          rows);
    EXPECT_EQ(form->PS->State, SStage);
    // A simulation
    Select(nullptr, simulations[0], AVLateral);
    const QHash<QString, bool> simulationRules {
        {"FilePrintAction", form->HasPrinters()},
        {"StageAddAction", true},
        {"SimulationAddAction", patient->CanAddSimulation()},
        {"SimulationDeleteAction", patient->CanDeleteSimulation(simulations[0])},
    };
    Check(&TKalvoForm::SetSimulationActionStates, &StateRow::simulation,
          [&](const QString& name) {
              EXPECT_TRUE(simulationRules.contains(name)) << name.toStdString();
              return simulationRules.value(name);
          },
          rows);
    EXPECT_EQ(form->PS->State, SSimulation);
    EXPECT_TRUE(form->ActiveDatasetCombo->isEnabled());
    // Digitizing in the frontal view: only Frontal among the views stays.
    Select(stage, nullptr, AVFrontal);
    Check(&TKalvoForm::SetDigitizingActionStates, &StateRow::digitize,
          [](const QString& name) { return name == "ViewFrontalAction"; }, rows);
    EXPECT_EQ(form->PS->State, SDigitize);
    EXPECT_FALSE(form->ActiveDatasetCombo->isEnabled());
}

TEST_F(CommandStates, StartIsOffInTheArticulatorViewAndLateralKeepsItsStateWithoutADataSet)
{
    Select(stages[1], nullptr, AVArticulator);
    ASSERT_NE(stages[1]->Articulator(), nullptr);
    form->EnableAction("DigitizeStartAction", true);
    form->SetStageActionStates();
    EXPECT_FALSE(form->Action("DigitizeStartAction")->isEnabled());
    for (bool before : {true, false}) {
        form->EnableAction("ViewLateralAction", before);
        form->ResetActionStates();
        EXPECT_EQ(form->Action("ViewLateralAction")->isEnabled(), before);
        EXPECT_FALSE(form->Action("FilePrintAction")->isEnabled());
        EXPECT_FALSE(form->Action("FileExportAction")->isEnabled());
    }
}

TEST_F(CommandStates, StatisticsModeDisablesAddStageInEveryState)
{
    form->PS->IsStatistics = true;
    struct Case {
        const char* what;
        void (TKalvoForm::*state)();
        IXMLSimulationPtr simulation;
    };
    for (const Case& c : {Case {"no data set", &TKalvoForm::ResetActionStates, nullptr},
             Case {"stage", &TKalvoForm::SetStageActionStates, nullptr},
             Case {"simulation", &TKalvoForm::SetSimulationActionStates, simulations[0]},
             Case {"digitizing", &TKalvoForm::SetDigitizingActionStates, nullptr}}) {
        SCOPED_TRACE(c.what);
        Select(c.simulation ? nullptr : stages[0], c.simulation, AVLateral);
        form->EnableAction("StageAddAction", true);
        form->EnableAction("SimulationAddAction", true);
        (form.get()->*c.state)();
        EXPECT_FALSE(form->Action("StageAddAction")->isEnabled());
        EXPECT_FALSE(form->Action("SimulationAddAction")->isEnabled());
    }
    form->PS->IsStatistics = false;
}

TEST_F(CommandStates, OverlayCommandsFollowThePictureKind)
{
    const QStringList common {"MiscIncreaseAlphaAction", "MiscDecreaseAlphaAction", "ViewShowReferenceImageAction",
        "MiscToggleImagesAction", "ViewShowReferenceTracingAction"};
    const QStringList xray {"ViewShowXrayAndXrayImageAction", "ViewShowXrayCurrentImageAction"};
    const QStringList photo {"ViewShowPhotoAndXrayImageAction", "ViewShowPhotoCurrentImageAction"};
    auto shown = [&](const QString& name) {
        QAction* a = form->Action(name);
        return a->isVisible() && a->isEnabled();
    };
    struct Case {
        EImageView view;
        bool xrayShown, photoShown;
    };
    for (const Case& c : {Case {IVXray, true, false}, Case {IVPhoto, false, true}}) {
        SCOPED_TRACE(int(c.view));
        form->PS->ImageView = c.view;
        form->EnableOverlayActions(true);
        for (const QString& n : common)
            EXPECT_TRUE(shown(n)) << n.toStdString();
        for (const QString& n : xray)
            EXPECT_EQ(shown(n), c.xrayShown) << n.toStdString();
        for (const QString& n : photo)
            EXPECT_EQ(shown(n), c.photoShown) << n.toStdString();
        EXPECT_TRUE(form->OverlaySeparator->isVisible());
    }
    // The model picture leaves the four variants as they were (here: the photo's).
    form->PS->ImageView = IVModel;
    form->EnableOverlayActions(true);
    EXPECT_FALSE(shown(xray[0]));
    EXPECT_TRUE(shown(photo[0]));
    form->EnableOverlayActions(false);
    for (const QString& n : common + xray + photo) {
        EXPECT_FALSE(form->Action(n)->isVisible()) << n.toStdString();
        EXPECT_FALSE(form->Action(n)->isEnabled()) << n.toStdString();
    }
    EXPECT_FALSE(form->OverlaySeparator->isVisible());
    // The stage commands follow the digitizing start.
    form->EnableStageActions(false);
    for (int i = 1; i <= 9; ++i)
        EXPECT_FALSE(form->Action(QStringLiteral("Stage%1Action").arg(i))->isEnabled());
}

TEST_F(CommandStates, ToolBarBackgroundIsALightGradientToWhite)
{
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        form->ToolBarCustomDraw(painter, image.width(), image.height());
    }
    for (int row : {0, 1, 7, 14, 15, 20, 37, 39}) {
        SCOPED_TRACE(row);
        const int level = std::min(240 + row, 255);
        EXPECT_EQ(image.pixel(0, row), qRgb(level, level, level));
        EXPECT_EQ(image.pixel(59, row), qRgb(level, level, level));
    }
    // The window's tool bar paints it behind its buttons: its last column is free of them.
    form->show();
    QCoreApplication::processEvents();
    QImage bar(form->ToolBar2->size(), QImage::Format_RGB32);
    bar.fill(Qt::black);
    form->ToolBar2->render(&bar);
    ASSERT_GT(bar.height(), 15);
    EXPECT_EQ(bar.pixel(bar.width() - 1, 0), qRgb(240, 240, 240));
    EXPECT_EQ(bar.pixel(bar.width() - 1, 5), qRgb(245, 245, 245));
}
