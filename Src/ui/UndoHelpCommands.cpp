// Undo of main-data edits, the help pages, the About box and the developers' commands.

#include "MainForm.h"

#include "HelpWindow.h"
#include "History.h"
#include "Prompter.h"
#include "ValueListEditorExt.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

const char* const kProgramVersion = "4.4.0.0";

} // namespace

void TKalvoForm::ConnectUndoHelpCommands()
{
    OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    PS->History->SetOnHistoryEvent([this](THistory* history) { HistoryEvent(history); });
    for (TValueListEditorExt* grid : {Maindata, SndValueListEditor})
        grid->OnUndoEvent = [this](QObject* sender) { GridUndoEvent(sender); };
    // A main-data value being typed is an edit Undo takes back (committing it first).
    Maindata->OnEditing = [this](QObject*) { HistoryEvent(PS->History.get()); };
    SetActionHandler(QStringLiteral("EditUndoAction"), [this](QAction*) { EditUndoActionExecute(); });
    // Redo stays disabled as it was made: the history keeps no undone edits.
    SetActionHandler(QStringLiteral("EditRedoAction"), [](QAction*) {});
    SetActionHandler(QStringLiteral("EditLockAspectRatioAction"),
                     [this](QAction* a) { EditLockAspectRatioActionExecute(a); });
    SetActionHandler(QStringLiteral("HelpUsersGuideAction"), [this](QAction*) { HelpUsersGuideActionExecute(); });
    SetActionHandler(QStringLiteral("HelpCephalometricGuideAction"),
                     [this](QAction*) { HelpCephalometricGuideActionExecute(); });
    SetActionHandler(QStringLiteral("AboutAction"), [this](QAction*) { AboutActionExecute(); });
    SetActionHandler(QStringLiteral("MiscQuickTest1Action"), [this](QAction*) { MiscQuickTest1ActionExecute(); });
    SetActionHandler(QStringLiteral("MiscQuickTest2Action"), [](QAction*) {});
    SetActionHandler(QStringLiteral("MiscQuickTest3Action"), [](QAction*) {});
}

void TKalvoForm::EditUndoActionExecute()
{
    // An edit still in its row becomes a history entry first.
    CommitGridRows();
    THistory& history = *PS->History;
    if (history.EntryType() == HETMaindataChange) {
        THistory::TUndoScope undoing(history);
        const QString id = history.Id();
        const QString before = history.Before();
        const int row = Maindata->FindRow(id);
        if (row >= 0)
            Maindata->SetRow(row);
        const IXMLPatientPtr patient = Patient();
        const IXMLMaindataPtr md = patient ? patient->Maindata() : nullptr;
        const IXMLNodePtr node = row >= 0 ? Maindata->GetNode(row) : (md ? md->ChildNode(id) : nullptr);
        if (row >= 0 && Maindata->Row() == row) {
            // Away and back, so that the row's editor shows the restored text; leaving
            // the row commits what it shows, so the node takes the old text only after.
            const int other = row == 0 ? 1 : 0;
            Maindata->SetRow(other);
            Maindata->SetValues(row, before);
            Maindata->SetRow(row);
        }
        if (node)
            node->SetText(before);
        // The rest of the patient follows as after an edit; the history takes no entry meanwhile.
        if (node && Maindata->OnValueChanged)
            Maindata->OnValueChanged(Maindata, id, before);
        Maindata->setFocus();
        history.PopHistoryEntry();
    }
    HistoryEvent(&history);
}

void TKalvoForm::GridUndoEvent(QObject* /*sender*/)
{
    // As from the menu: with nothing to undo the key leaves the text being typed alone.
    QAction* undo = Action(QStringLiteral("EditUndoAction"));
    if (undo->isEnabled())
        RunCommand(undo);
}

void TKalvoForm::HistoryEvent(THistory* history)
{
    EnableAction(QStringLiteral("EditUndoAction"),
                 (history && history->CanUndo()) || (Maindata && Maindata->HasUncommittedText()));
}

void TKalvoForm::EditLockAspectRatioActionExecute(QAction* Sender)
{
    CheckAction(Sender, !Sender->isChecked());
}

void TKalvoForm::HelpUsersGuideActionExecute()
{
    OpenHelpPage(QStringLiteral("UsersGuide.html"));
}

void TKalvoForm::HelpCephalometricGuideActionExecute()
{
    OpenHelpPage(QStringLiteral("CephalometricGuide.html"));
}

void TKalvoForm::OpenHelpPage(const QString& fileName)
{
    const QString page = GetExeFolder() + QStringLiteral("System/Help/") + fileName;
    if (!QFileInfo(page).isFile()) {
        ShowError(QStringLiteral("The help page \"%1\" is missing.").arg(page));
        return;
    }
    if (OpenUrl && OpenUrl(QUrl::fromLocalFile(page)))
        return;
    // Without a browser the pages are still ours to show.
    if (!HelpWindow)
        HelpWindow = new THelpWindow(this);
    if (!HelpWindow->ShowPage(page)) {
        ShowError(QStringLiteral("The help page \"%1\" cannot be read.").arg(page));
        return;
    }
    HelpWindow->show();
    HelpWindow->raise();
    HelpWindow->activateWindow();
}

void TKalvoForm::AboutActionExecute()
{
    ShowInformation(QStringLiteral("Kalvo5\nVersion %1\n\n"
                                   "Cephalometric tracing, analysis and treatment simulation for orthodontics.\n"
                                   "Landmarks are digitized on X-rays, photos and models, the analyses are computed "
                                   "from them, and the stages and simulations of a patient are compared and printed.")
                        .arg(QLatin1String(kProgramVersion)));
}

void TKalvoForm::MiscQuickTest1ActionExecute()
{
    RefreshVariableView(true);
}
