#include "UiFixture.h"
#include "FileBytes.h"
#include "ValueListEditorTestSupport.h"

#include "Environment.h"
#include "FindPatientsDlg.h"
#include "ImportFromDirectoryDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

QStringList Lines(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QByteArray Kxd() { return FileBytes(QStringLiteral(KALVO_TEST_DATA "/files/Export.kxd")); }

// The demo patient as a female with a forced first-stage skeletal age.
QByteArray Female(const char* skeletalAge)
{
    QByteArray doc = FileBytes(QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd"));
    doc.replace("<Sex>Male</Sex>", "<Sex>Female</Sex>");
    const qsizetype at = doc.indexOf("<ForcedSkeletalAge/>");
    return doc.replace(at, qsizetype(strlen("<ForcedSkeletalAge/>")),
                       QByteArray("<ForcedSkeletalAge>") + skeletalAge + "</ForcedSkeletalAge>");
}

} // namespace

class BatchDialogs : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        form = std::make_unique<TKalvoForm>(QStringList{"kalvo5", demo});
        ASSERT_FALSE(form->StartFailed()) << form->StartError().toStdString();
        prompter.ClearRecords();
    }
    void TearDown() override
    {
        form.reset();
        UiFixture::TearDown();
    }
    // The dialogs get the definitions of the window's run, as the commands give them.
    void Initialise(TImportFromDirectoryDlg& dialog)
    {
        dialog.Init(form->VariableDefinitions, form->Definitions.SimulationConstants,
                    &form->Definitions.PatientSchema, form->Environment, form->Definitions.Regimens.get(),
                    form->Definitions.PredefinedStructures);
    }
    void Initialise(TFindPatientsDlg& dialog)
    {
        dialog.Init(form->VariableDefinitions, form->Definitions.SimulationConstants,
                    form->Definitions.Regimens.get(), form->Definitions.PredefinedStructures);
    }
    // Waits until the dialog's run has ended; false after a minute.
    static bool WaitForEnd(const TBatchDialog& dialog)
    {
        return QTest::qWaitFor([&] { return !dialog.ThreadRunning; }, 60000);
    }
    // Ten 2005-generation documents in the tree, the dialog on it, shown.
    void ShowOnTenFiles(TImportFromDirectoryDlg& dialog)
    {
        for (int i = 0; i < 10; ++i)
            PutFile(tree.filePath(QStringLiteral("f%1.kxd").arg(i)), Kxd());
        Initialise(dialog);
        dialog.EditDirectory->setText(tree.path());
        dialog.show();
    }
    QTemporaryDir tree;
    std::unique_ptr<TKalvoForm> form;
};

TEST_F(BatchDialogs, CommandsOpenTheDialogsOnTheDataFolder)
{
    const QString analyPath = DataFolder(form->Environment, "Data.AnalyPath");
    struct TCase {
        const char* command;
        const char* dialog;
        std::function<void(QWidget*)> check;
    } cases[] = {
        {"ToolsImportDirectoryAction", "ImportFromDirectoryDlg",
         [&](QWidget* w) {
             auto* d = static_cast<TImportFromDirectoryDlg*>(w);
             EXPECT_EQ(d->windowTitle(), "Import From Directory");
             EXPECT_EQ(d->EditDirectory->text(), analyPath);
             EXPECT_EQ(d->ButtonImport->text(), "Import");
         }},
        {"StatisticsFindPatientsAction", "FindPatientsDlg",
         [&](QWidget* w) {
             auto* d = static_cast<TFindPatientsDlg*>(w);
             EXPECT_EQ(d->windowTitle(), "Find patients");
             EXPECT_EQ(d->EditSourcePath->text(), analyPath);
             EXPECT_EQ(d->EditDestinationPath->text(), "");
             EXPECT_EQ(d->EditSkeletalAgeFrom->text(), "7.5");
             EXPECT_TRUE(d->CheckBoxSkeletalAge->isChecked());
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.command);
        int shown = 0;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->objectName() != c.dialog || !modal->isVisible())
                return;
            ++shown;
            c.check(modal);
            static_cast<TBatchDialog*>(modal)->ButtonClose->click();
        });
        poll.start();
        form->RunCommand(form->Action(c.command));
        EXPECT_EQ(shown, 1);
    }
}

// The list's lines that name a file; the notes under a file on its pictures start with blanks.
static int FileLines(const TImportFromDirectoryDlg& dialog)
{
    int n = 0;
    for (int i = 0; i < dialog.ListBox->count(); ++i)
        n += dialog.ListBox->item(i)->text().startsWith(' ') ? 0 : 1;
    return n;
}

TEST_F(BatchDialogs, ImportRunKeepsTheWindowResponsiveAndRefusesToClose)
{
    TImportFromDirectoryDlg dialog(form.get());
    ShowOnTenFiles(dialog);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    dialog.ButtonImport->click();
    EXPECT_TRUE(dialog.ThreadRunning);
    EXPECT_EQ(dialog.ButtonImport->text(), "Stop");
    EXPECT_FALSE(dialog.ButtonClose->isEnabled());
    EXPECT_FALSE(dialog.close());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_TRUE(WaitForEnd(dialog));
    // Ten files with nine pauses between them: the timer went on firing.
    EXPECT_GT(ticks, 20);
    EXPECT_EQ(FileLines(dialog), 10);
    EXPECT_EQ(dialog.ListBox->item(0)->text(), tree.filePath("f0.kxd") + " (imported)");
    EXPECT_EQ(dialog.ButtonImport->text(), "Import");
    EXPECT_TRUE(dialog.ButtonClose->isEnabled());
    EXPECT_EQ(dialog.ProgressBar->value(), dialog.ProgressBar->maximum());
    EXPECT_EQ(FileBytes(tree.filePath("Kalvo5Import.log")).count("\r\n"), 11);
    EXPECT_TRUE(dialog.close());
}

TEST_F(BatchDialogs, StopEndsTheImportAfterTheFileInHand)
{
    TImportFromDirectoryDlg dialog(form.get());
    ShowOnTenFiles(dialog);
    dialog.ButtonImport->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FileLines(dialog) >= 2; }, 60000));
    dialog.ButtonImport->click();
    EXPECT_FALSE(dialog.ButtonImport->isEnabled());
    ASSERT_TRUE(WaitForEnd(dialog));
    const int handled = FileLines(dialog);
    EXPECT_GE(handled, 2);
    EXPECT_LT(handled, 10);
    EXPECT_EQ(FileBytes(tree.filePath("Kalvo5Import.log")).count("\r\n"), handled + 1);
    EXPECT_TRUE(dialog.ButtonImport->isEnabled());
}

// An empty field names no folder: the import refuses with a message, scans
// nothing and writes no log, in the working folder or anywhere else.
TEST_F(BatchDialogs, ImportWithAnEmptyFolderFieldRefusesAndWritesNothing)
{
    TImportFromDirectoryDlg dialog(form.get());
    Initialise(dialog);
    dialog.EditDirectory->setText("  ");
    dialog.show();
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tree.path()));
    dialog.ButtonImport->click();
    QDir::setCurrent(saved);
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Text, "Enter the folder to import from: the field \"Directory\" is empty.");
    EXPECT_FALSE(dialog.ThreadRunning);
    EXPECT_EQ(dialog.ButtonImport->text(), "Import");
    EXPECT_TRUE(QDir(tree.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// A file that fails shows why, in the dialog as in the log.
TEST_F(BatchDialogs, AFailedImportShowsItsReason)
{
    PutFile(tree.filePath("bad.kxd"), "<Patient><MainData>");
    TImportFromDirectoryDlg dialog(form.get());
    Initialise(dialog);
    dialog.PauseMs = 0;
    dialog.EditDirectory->setText(tree.path());
    dialog.show();
    dialog.ButtonImport->click();
    ASSERT_TRUE(WaitForEnd(dialog));
    const QStringList lines = Lines(dialog.ListBox);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], tree.filePath("bad.kxd") + " (import error)");
    EXPECT_TRUE(lines[1].startsWith("    " + tree.filePath("bad.kxd") + ", line 1: ")) << lines[1].toStdString();
    const QByteArray log = FileBytes(tree.filePath("Kalvo5Import.log"));
    EXPECT_TRUE(log.contains(("\r\n" + lines[1] + "\r\n").toUtf8())) << log.toStdString();
}

TEST_F(BatchDialogs, FindRefusesBadNumbersAndAMissingDestination)
{
    TFindPatientsDlg dialog(form.get());
    Initialise(dialog);
    dialog.EditSourcePath->setText(tree.path());
    dialog.EditDestinationPath->setText(tree.filePath("missing"));
    dialog.show();
    dialog.ButtonFind->click();
    dialog.EditDestinationPath->setText(tree.path());
    dialog.EditSkeletalAgeFrom->setText("seven");
    dialog.ButtonFind->click();
    ASSERT_EQ(prompter.Messages.size(), 2u);
    EXPECT_EQ(prompter.Messages[0].Text, "The destination folder \"" + tree.filePath("missing") + "\" does not exist.");
    EXPECT_EQ(prompter.Messages[1].Text, "'seven' is not a valid floating point value");
    EXPECT_FALSE(dialog.ThreadRunning);
    EXPECT_FALSE(QFileInfo::exists(tree.filePath("Kalvo5Find.log")));
}

TEST_F(BatchDialogs, FindCopiesExactlyTheMatches)
{
    QTemporaryDir destination;
    PutFile(tree.filePath("a.k4xd"), Female("7:6"));
    PutFile(tree.filePath("sub/b.k4xd"), Female("8:0"));
    PutFile(tree.filePath("c.k4xd"), Female("9:0"));
    PutFile(tree.filePath("d.k4xd"), "<Patient>");
    TFindPatientsDlg dialog(form.get());
    Initialise(dialog);
    dialog.PauseMs = 0;
    dialog.EditSourcePath->setText(tree.path());
    dialog.EditDestinationPath->setText(destination.path());
    dialog.CheckBoxVariableDump->setChecked(true);
    dialog.show();
    dialog.ButtonFind->click();
    EXPECT_EQ(dialog.ButtonFind->text(), "Stop");
    ASSERT_TRUE(WaitForEnd(dialog));
    const QStringList lines = Lines(dialog.ListBox);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], tree.filePath("a.k4xd"));
    EXPECT_TRUE(lines[1].startsWith(tree.filePath("d.k4xd") + " (load error: ")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], tree.filePath("sub/b.k4xd"));
    QStringList copied = QDir(destination.path()).entryList(QDir::Files);
    copied.sort();
    EXPECT_EQ(copied, QStringList({"Kalvo5Find.log", "Kalvo5Var.log", "a.k4xd", "b.k4xd"}));
    EXPECT_EQ(FileBytes(destination.filePath("a.k4xd")), FileBytes(tree.filePath("a.k4xd")));
    // the header, both copies and the document that could not be loaded
    EXPECT_EQ(FileBytes(destination.filePath("Kalvo5Find.log")).count("\r\n"), 4);
    EXPECT_EQ(FileBytes(destination.filePath("Kalvo5Var.log")).count("\r\n"), 3);
    EXPECT_EQ(dialog.ButtonFind->text(), "Find");
    EXPECT_TRUE(prompter.Messages.empty());
}
