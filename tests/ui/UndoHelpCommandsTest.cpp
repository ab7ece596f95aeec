#include "UiFixture.h"

#include "HelpWindow.h"
#include "History.h"
#include "ValueListEditorExt.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

namespace {

QString FirstName(const TKalvoForm& form)
{
    return form.Patient()->Maindata()->FirstNameNode()->Text();
}

QString HelpFolder() { return QStringLiteral(KALVO_SOURCE_DIR "/System/Help/"); }

// The text of a help page as a reader sees it.
QString PageText(const QString& fileName)
{
    QFile file(HelpFolder() + fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(file.readAll()));
    return doc.toPlainText();
}

// The local pages a page links to.
QStringList Links(const QString& fileName)
{
    QFile file(HelpFolder() + fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    static const QRegularExpression href(QStringLiteral("href=\"([^\"#]+)"));
    for (const QRegularExpressionMatch& m : href.globalMatch(QString::fromUtf8(file.readAll())))
        out << m.captured(1);
    return out;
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

    // A browser that does not open shows the page in the program's window; a page that is
    // missing gives a message.
    form.OpenUrl = [](const QUrl&) { return false; };
    form.Action("HelpUsersGuideAction")->trigger();
    EXPECT_TRUE(prompter.Messages.empty());
    ASSERT_TRUE(form.HelpWindow);
    EXPECT_TRUE(form.HelpWindow->isVisible());
    form.HelpWindow->close();
    QTemporaryDir empty;
    SetExeFolder(empty.path() + "/");
    form.OpenUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    form.Action("HelpCephalometricGuideAction")->trigger();
    SetExeFolder(QStringLiteral(KALVO_SOURCE_DIR));
    EXPECT_EQ(opened.size(), 2);
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Kind, MKError);
    EXPECT_TRUE(prompter.Messages[0].Text.contains("missing"));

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

// On a machine without a web browser each help command shows its page in a window of the
// program, whose links lead to the other pages.
TEST_F(UndoOnTheDemo, WithoutABrowserEachHelpCommandShowsItsPageInTheProgram)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    form.show();
    form.OpenUrl = [](const QUrl&) { return false; };
    const struct {
        const char* Command;
        const char* Page;
        const char* Title;
    } cases[] = {{"HelpUsersGuideAction", "UsersGuide.html", "Kalvo5 - User Guide"},
                 {"HelpCephalometricGuideAction", "CephalometricGuide.html", "Kalvo5 - Cephalometric Guide"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Command);
        form.Action(c.Command)->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(prompter.Messages.empty());
        auto* window = form.findChild<THelpWindow*>("HelpWindow");
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(QFileInfo(window->Page()).canonicalFilePath(), QFileInfo(HelpFolder() + c.Page).canonicalFilePath());
        EXPECT_EQ(window->Browser()->documentTitle(), c.Title);
        EXPECT_EQ(window->windowTitle(), c.Title);
        EXPECT_TRUE(window->Browser()->toPlainText().contains(QString(c.Title).mid(9)));
        window->Browser()->setSource(QUrl("ViewFrontal.html"));
        EXPECT_EQ(window->Browser()->documentTitle(), "Kalvo5 - Frontal view");
    }
}

// Every menu has a page, reached from the User Guide, that names each of its commands; every
// link of every page leads to a page that is there.
TEST_F(UndoOnTheDemo, EveryMenuHasAHelpPageNamingItsCommands)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    const QStringList guide = Links("UsersGuide.html");
    int menus = 0;
    for (QAction* m : form.menuBar()->actions()) {
        const QString title = m->text().remove('&');
        const QString page = "Menu" + title + ".html";
        SCOPED_TRACE(page.toStdString());
        ++menus;
        EXPECT_TRUE(guide.contains(page));
        const QString text = PageText(page);
        ASSERT_FALSE(text.isEmpty());
        for (QAction* a : m->menu()->actions()) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            const QString caption = a->text().remove('&').trimmed();
            static const QRegularExpression numbered(QStringLiteral("^(Stage|Simulation)[1-9]$"));
            if (const QRegularExpressionMatch n = numbered.match(caption); n.hasMatch())
                EXPECT_TRUE(text.contains(n.captured(1) + "1") && text.contains(n.captured(1) + "9")) << caption.toStdString();
            else
                EXPECT_TRUE(text.contains(caption)) << caption.toStdString();
        }
    }
    EXPECT_EQ(menus, 10);
    const QStringList pages = QDir(HelpFolder()).entryList({"*.html"});
    EXPECT_GE(pages.size(), 20);
    for (const QString& page : pages)
        for (const QString& link : Links(page))
            EXPECT_TRUE(QFileInfo(HelpFolder() + link).isFile()) << page.toStdString() << " -> " << link.toStdString();
}
