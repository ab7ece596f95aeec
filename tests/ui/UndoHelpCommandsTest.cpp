#include "UiFixture.h"

#include "History.h"
#include "ValueListEditorExt.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QUrl>

namespace {

QString FirstName(const TKalvoForm& form)
{
    return form.Patient()->Maindata()->FirstNameNode()->Text();
}

} // namespace

using UndoOnTheDemo = UiFixture;

TEST_F(UndoOnTheDemo, TwoEditsAndTwoUndosRestoreTheName)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    form.show();
    QCoreApplication::processEvents();
    QAction* undo = form.Action("EditUndoAction");
    THistory& history = *form.PS->History;
    const QString original = FirstName(form);
    EXPECT_FALSE(undo->isEnabled());

    // Two edits of the first name as the main data records them.
    const IXMLNodePtr node = form.Patient()->Maindata()->FirstNameNode();
    QString before = original;
    for (const QString& name : {QStringLiteral("Jens"), QStringLiteral("Jensine")}) {
        node->SetText(name);
        history.PushHistoryEntryValueChange(HETMaindataChange, "FirstName", before, name);
        before = name;
    }
    form.Maindata->ForcedUpdate();
    const int row = form.Maindata->FindRow("FirstName");
    ASSERT_GE(row, 0);
    form.Maindata->SetRow(row);
    EXPECT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(FirstName(form), QStringLiteral("Jens"));
    EXPECT_EQ(form.Maindata->Values(row), QStringLiteral("Jens"));
    ASSERT_NE(form.Maindata->InplaceLineEdit(), nullptr);
    EXPECT_EQ(form.Maindata->InplaceLineEdit()->text(), QStringLiteral("Jens"));
    // The undo itself is no new edit.
    EXPECT_EQ(history.After(), QStringLiteral("Jens"));
    undo->trigger();
    EXPECT_EQ(FirstName(form), original);
    EXPECT_EQ(form.Maindata->Values(row), original);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(history.CanUndo());

    // An edit of a row the grid does not show goes back into the document.
    form.Maindata->SetRow(row == 0 ? 1 : 0);
    node->SetText("Elsewhere");
    history.PushHistoryEntryValueChange(HETMaindataChange, "FirstName", original, "Elsewhere");
    undo->trigger();
    EXPECT_EQ(FirstName(form), original);

    // Opening a file empties the stack: Undo is disabled again.
    history.PushHistoryEntryValueChange(HETMaindataChange, "FirstName", original, "Jens");
    ASSERT_TRUE(undo->isEnabled());
    history.PushHistoryEntryBasic(HETFileOpen, demo);
    EXPECT_FALSE(undo->isEnabled());
}

TEST_F(UndoOnTheDemo, HelpPagesAboutAndTheLockSwitch)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    QList<QUrl> opened;
    form.OpenUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    form.Action("HelpUsersGuideAction")->trigger();
    form.Action("HelpCephalometricGuideAction")->trigger();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened[0].toLocalFile().endsWith("System/Help/UsersGuide.html"));
    EXPECT_TRUE(opened[1].toLocalFile().endsWith("System/Help/CephalometricGuide.html"));
    for (const QUrl& u : opened)
        EXPECT_TRUE(QFileInfo(u.toLocalFile()).isFile());
    EXPECT_TRUE(prompter.Messages.empty());

    // A browser that does not open, and a page that is missing, each give a message.
    form.OpenUrl = [](const QUrl&) { return false; };
    form.Action("HelpUsersGuideAction")->trigger();
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Kind, MKError);
    QTemporaryDir empty;
    SetExeFolder(empty.path() + "/");
    form.OpenUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    form.Action("HelpCephalometricGuideAction")->trigger();
    SetExeFolder(QStringLiteral(KALVO_SOURCE_DIR));
    EXPECT_EQ(opened.size(), 2);
    ASSERT_EQ(prompter.Messages.size(), 2u);
    EXPECT_TRUE(prompter.Messages[1].Text.contains("missing"));

    prompter.ClearRecords();
    form.Action("AboutAction")->trigger();
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Kind, MKInformation);
    EXPECT_TRUE(prompter.Messages[0].Text.startsWith("Kalvo5"));
    EXPECT_TRUE(prompter.Messages[0].Text.contains("4.4.0.0"));

    QAction* lock = form.Action("EditLockAspectRatioAction");
    const bool locked = lock->isChecked();
    lock->trigger();
    EXPECT_NE(lock->isChecked(), locked);
    lock->trigger();
    EXPECT_EQ(lock->isChecked(), locked);
    EXPECT_FALSE(form.Action("EditRedoAction")->isEnabled());
}
