#include "UiFixture.h"

#include "KalvoErrors.h"
#include "Maindata.h"
#include "ValueListEditorExt.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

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

} // namespace

TEST_F(CommandSet, CommandsCarryTheirCaptionKeyAndFirstState)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    struct Row {
        const char* name;
        const char* caption;
        const char* key;
        bool checkable, checked, enabled, visible;
        int tag;
    };
    // A hidden command is also disabled, so that its key fires nothing.
    const Row rows[] = {
        {"FileOpenAction", "&Open...", "Ctrl+O", false, false, true, true, 0},
        {"ToolsConsolidatePatientAction", "Consolidate Patient Files", "Ctrl+Alt+C", false, false, true, true, 0},
        {"EditLockAspectRatioAction", "EditLockAspectRatio", "", true, true, true, true, 0},
        {"EditUndoAction", "Undo", "Ctrl+U", false, false, false, true, 0},
        {"ViewLateralAction", "Lateral", "Alt+Z", true, false, true, true, 0},
        {"ViewXrayAction", "Display Xray", "F1", true, true, true, true, 1},
        // The lateral view the start shows has no model picture.
        {"ViewModelAction", "Display Model", "", true, false, false, false, 3},
        {"ViewShowReferenceTracingAction", "Show reference tracing", "F8", true, true, false, false, 0},
        {"ViewShowPhotoAndXrayImageAction", "Display Xray and Photo", "F3", true, false, false, false, 3},
        // Two commands share Alt+C; only the colorized overlay keeps it
        {"ViewColorizedOverlayImagesAction", "Colorized Overlay Images", "Alt+C", true, false, true, true, 0},
        {"ShowArticCorrectedTracingAction", "Show Artic Corrected Tracing", "", true, true, true, true, 0},
        {"Stage3Action", "Stage3", "Ctrl+3", true, false, false, false, 3},
        // The demo has three simulations; the command of a fourth stays hidden
        {"Simulation4Action", "Simulation4", "Alt+4", true, false, false, false, 14},
        {"ForceSimulation9Action", "ForceSimulation9Action", "Shift+Alt+9", false, false, true, true, 9},
        {"ViewDigitizerCursor4Action", "Digitizercursor White", "", false, false, true, true, 4},
        {"MiscQuickTest2Action", "Developers Test 2", "", false, false, false, false, 0},
        {"MiscToggleImagesAction", "MiscToggleImagesAction", "F5", false, false, false, true, 0},
        {"StatisticsSaveAsAction", "Save Statistics File as...", "", false, false, false, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QAction* a = form.Action(r.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->objectName(), r.name);
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(r.key)));
        EXPECT_EQ(a->isCheckable(), r.checkable);
        EXPECT_EQ(a->isChecked(), r.checked);
        EXPECT_EQ(a->isEnabled(), r.enabled);
        EXPECT_EQ(a->isVisible(), r.visible);
        EXPECT_EQ(a->data().toInt(), r.tag);
    }
    // Captions a menu shows otherwise
    EXPECT_EQ(form.Action("ViewSimulationImageAction")->text(), "&Display Simulated Photo ");
    EXPECT_EQ(form.Action("ViewLandmarkDefinitionImageAction")->text(), "S&how Landmark Definition Picture");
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
        QStringList({"&File", "&Edit", "&View", "&Stage", "S&imulation", "&Digitize", "Va&riable", "St&atistics",
            "&Tools", "&Help"}));
    EXPECT_EQ(MenuItems(menus["&File"]),
        QStringList({"FileNewAction", "FileOpenAction", "FileSaveAction", "FileSaveAsAction", "FileImportAction",
            "FileExportAction", "ToolsConsolidatePatientAction", "FilePrintAction", "FileExit"}));
    EXPECT_EQ(MenuItems(menus["&Help"]),
        QStringList({"HelpUsersGuideAction", "HelpCephalometricGuideAction", "AboutAction"}));
    const QStringList variable = MenuItems(menus["Va&riable"]);
    ASSERT_GE(variable.size(), 5);
    EXPECT_EQ(variable.mid(0, 4),
        QStringList({"VariableDesignationDefinitionAction", "VariableDesignationNameAction",
            "VariableStage1AsReferenceAction", "|"}));
    EXPECT_TRUE(variable[4].startsWith("Variable"));
    const QStringList simulation = MenuItems(menus["S&imulation"]);
    EXPECT_EQ(simulation.first(), "SimulationAddAction");
    EXPECT_EQ(simulation[9], "Simulation9Action");
    EXPECT_EQ(simulation.last(), "SimulationDeleteAction");

    // Two rows: the second starts with Add Simulation and ends with Lock Aspect
    // Ratio.
    ASSERT_NE(form.ToolBar2, nullptr);
    EXPECT_EQ(form.toolBarArea(form.ToolBar1), Qt::TopToolBarArea);
    EXPECT_TRUE(form.toolBarBreak(form.ToolBar2));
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
