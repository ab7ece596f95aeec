// The statistics commands on the window: a group of the demo and two variants of
// it, made, opened, extended and saved through the non-native file dialogs, and
// the statistics mode that shows its mean patient.

#include "UiFixture.h"

#include "FileBytes.h"
#include "InputLimits.h"
#include "ModalAnswer.h"
#include "files/StatisticsMembers.h"

#include "KoglMainView.h"
#include "Maindata.h"
#include "Point.h"
#include "PointDataIntf.h"
#include "Stage.h"
#include "StatusLine.h"
#include "StringLib.h"
#include "ValueListEditorExt.h"
#include "FileDialogChoice.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFileDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <deque>
#include <functional>
#include <optional>

namespace {

// Answers each file dialog that opens, in turn: the files to choose in it, or
// Cancel for none. Records the dialog's name and the file it proposed.
class TFileDialogQueue : public QObject {
public:
    // Dialog is the object name the dialog must bear. A reply meant for another dialog is used up
    // as well: the dialog that opened is rejected and recorded under its own name, so a mix-up
    // shows in Dialogs.
    struct TReply {
        QString Dialog;
        QStringList Files;
    };
    explicit TFileDialogQueue(std::deque<TReply> replies) : FReplies(std::move(replies))
    {
        // Triggering a command with a modal dialog does not return until the dialog closes. A
        // timer still fires inside the dialog's own event loop, so the answers come from there.
        connect(&FPoll, &QTimer::timeout, this, [this] { Answer(); });
        FPoll.start(10);
    }
    // Each answered dialog adds one entry to both lists, so they match by index. A dialog beyond
    // the replies adds to Dialogs alone.
    QStringList Dialogs, Proposals;
    // Tells that the replies are used up, not that they fitted: a mismatched dialog also takes
    // one, and an unexpected dialog leaves the queue empty.
    bool Done() const { return FReplies.empty(); }

private:
    // Runs on each tick of the timer, and one dialog may need several. The first tick keeps the
    // proposal and selects the files, and later ticks select again until the selection stands;
    // then the dialog is recorded and accepted.
    void Answer()
    {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // A dialog beyond the replies is turned down, so that the test fails on what it
        // finds afterwards instead of waiting for ever.
        if (FReplies.empty()) {
            Dialogs << QStringLiteral("unexpected ") + dialog->objectName();
            dialog->reject();
            return;
        }
        const TReply& reply = FReplies.front();
        // The wrong dialog and a reply without files end the same way, by a rejection. Nothing has
        // been selected yet in the usual case, so the current selection is still the proposal.
        if (reply.Dialog != dialog->objectName() || reply.Files.isEmpty()) {
            Record(*dialog, dialog->selectedFiles().value(0));
            dialog->reject();
            return;
        }
        // Kept on the first tick only, because ChooseFiles below replaces the selection. A second
        // tick would otherwise record the test's own file as the one proposed.
        if (!FProposal)
            FProposal = dialog->selectedFiles().value(0);
        ChooseFiles(*dialog, reply.Files);
        // Accepted only once the files stand selected, never the folder in their place.
        if (!Selected(*dialog, reply.Files))
            return;
        // Record takes the reply off the queue, so the reference reply is dead from here on. It
        // runs before the accept because accepting may end the dialog or lead to the next one,
        // which needs the next reply at the front.
        Record(*dialog, *FProposal);
        // QFileDialog declares accept protected, while QDialog has it public. The call through the
        // base is virtual and still runs the file dialog's own accept.
        static_cast<QDialog*>(dialog)->accept();
    }
    // Notes the dialog and its first proposal, and takes its reply off the queue.
    void Record(const QFileDialog& dialog, QString proposal)
    {
        // The proposal comes in by value, since the reset on the next line destroys the string
        // that the caller read from FProposal.
        FReplies.pop_front();
        FProposal.reset();
        Dialogs << dialog.objectName();
        const QFileInfo proposed(proposal);
        // A dialog that proposes no file has its folder selected. That is recorded as an empty
        // string, so a test can tell it from a proposed file name.
        Proposals << (proposed.isDir() ? QString() : proposed.fileName());
    }
    // Compares the number of files and rules out folders, but does not compare names. A selection
    // of the right size that holds other files would pass.
    static bool Selected(const QFileDialog& dialog, const QStringList& files)
    {
        const QStringList selected = dialog.selectedFiles();
        if (selected.size() != files.size())
            return false;
        for (const QString& s : selected)
            if (QFileInfo(s).isDir())
                return false;
        return true;
    }
    std::deque<TReply> FReplies;
    std::optional<QString> FProposal; // what the dialog proposed before the reply's files
    QTimer FPoll;
};

// Lists the top items in order and, when asked, each one's direct children after it, indented by
// two spaces. Deeper levels are left out.
QStringList TreeTexts(const QTreeWidget* tree, bool withChildren = false)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        texts << tree->topLevelItem(i)->text(0);
        if (withChildren)
            for (int c = 0; c < tree->topLevelItem(i)->childCount(); ++c)
                texts << "  " + tree->topLevelItem(i)->child(c)->text(0);
    }
    return texts;
}

// The pixels of the main view that differ from its background (the top left corner).
int TracedPixels(TKalvoForm& form)
{
    // Handling one event may post another, such as a layout that leads to a repaint. Several
    // passes let those settle before the picture is taken.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    const QImage frame = form.MainView->grabFramebuffer();
    // Relies on nothing being drawn in the corner pixel. If a tracing reached it, the background
    // itself would be counted as traced.
    const QRgb background = frame.pixel(0, 0);
    int traced = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            traced += frame.pixel(x, y) != background ? 1 : 0;
    return traced;
}

// What the X screen itself shows of a rectangle of it: the window as composed and
// drawn, not a view rendered again for the asking.
QImage ScreenPixels(const QRect& area)
{
    // Window 0 stands for the whole screen, so the area is in screen coordinates. The fixed format
    // gives each picture the same opaque alpha, so that pixels compare by colour alone.
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

int DifferingPixels(const QImage& a, const QImage& b)
{
    // Pictures of unequal size cannot be compared pixel by pixel, so each pixel of the first
    // counts as different.
    if (a.size() != b.size())
        return a.width() * a.height();
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return differing;
}

// The commands that are on for a group with members and off without a group. Adding patients is
// the exception among them in an empty group, where it is already enabled while the three saves
// wait.
const char* const kGroupCommands[] = {"StatisticsAddPatientsAction", "StatisticsSaveAction",
    "StatisticsSaveAsAction", "StatisticsMeanPatientSaveAction"};

} // namespace

// Each test gets the demo and two variants as files and drives a real window through its actions.
// Start gives a window with the demo open, OpenGroup one with all three as a group, and Run
// triggers a command while its file dialogs are answered.
class StatisticsCommands : public UiFixture {
protected:
    void SetUp() override
    {
        // The base goes first, because the variants are made from demo and written into work, and
        // neither is set in this class.
        UiFixture::SetUp();
        const QByteArray text = FileBytes(demo);
        // The two shifts differ in size and sign, so that a missing member shows in the mean: the
        // three give (0 + 200 - 100) / 3, about 33.3, while the demo and VariantA alone give 100.
        // The sexes make one female and two males, which brings the warning about a mixed group.
        variantA = WriteVariant("VariantA.k4xd", text, "VARA", "Female", 200);
        variantB = WriteVariant("VariantB.k4xd", text, "VARB", "Male", -100);
    }

    // The demo with another identifier and sex, every landmark moved by shift in x.
    QString WriteVariant(const QString& name, QByteArray text, const QByteArray& id, const QByteArray& sex, int shift)
    {
        // The replacements look for the demo's exact text. Where it is not found nothing changes
        // and no error is raised, so a change to the demo's identifier or sex must be followed
        // here.
        text.replace("<Identifier>DEMO</Identifier>", "<Identifier>" + id + "</Identifier>");
        text.replace("<Sex>Male</Sex>", "<Sex>" + sex + "</Sex>");
        // Matches whole numbers with an optional minus. An X element with a fraction or with
        // spaces would be copied unshifted.
        static const QRegularExpression x(QStringLiteral("<X>(-?\\d+)</X>"));
        QString s = QString::fromUtf8(text);
        QString out;
        qsizetype last = 0;
        for (auto it = x.globalMatch(s); it.hasNext();) {
            const auto m = it.next();
            // Copies the text between the last match and this one, so that whatever is not an X
            // element stays as it was. last marks the end of what is already in out.
            out += s.mid(last, m.capturedStart() - last);
            // With a shift of -100, an X of 50 becomes -50; with 200 it becomes 250.
            out += QStringLiteral("<X>%1</X>").arg(m.captured(1).toInt() + shift);
            last = m.capturedEnd();
        }
        out += s.mid(last);
        const QString path = work.filePath(name);
        QFile f(path);
        // An EXPECT, because the ASSERT macros return without a value and do not compile in a
        // function that returns one. The same holds for the other helpers here that return
        // something.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is closed by its destructor on return, so the bytes are on disk before the
        // caller uses the path.
        f.write(out.toUtf8());
        return path;
    }

    // A statistics file listing the members.
    QString WriteGroupFile(const QString& name, const QStringList& members)
    {
        // Members are numbered from 0 in the order given. With an empty list only the headings are
        // written, which the tests use as content that is known to differ from a real save.
        QByteArray bytes = "sep=,\r\nPatients,Filename\r\n";
        for (int i = 0; i < members.size(); ++i)
            bytes += QByteArray::number(i) + "," + ToAnsi(members[i]) + "\r\n";
        // The table has its heading but no rows and no member columns, so any mean a test finds
        // after opening has been calculated from the members.
        bytes += "\r\nKey,Data,Number,Analysis,Variable,Mean\r\n";
        const QString path = work.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }

    // Gives a visible window with the demo open as a single patient and no group. Tests that need
    // a group go on from here with a command.
    std::unique_ptr<TKalvoForm> Start()
    {
        // The first argument takes the place of the program's name, as on a command line; the demo
        // is the file to open.
        auto form = std::make_unique<TKalvoForm>(QStringList {"kalvo5", demo});
        EXPECT_FALSE(form->StartFailed()) << form->StartError().toStdString();
        // A fixed size keeps the pixel counts of the drawing tests comparable within a window and
        // leaves room for the tree above the main data.
        form->resize(1280, 1000);
        form->show();
        // The start's deferred search for the pictures is left out, as the digitizing
        // tests leave it: on its timer it would write the status line in the middle of
        // whichever command a slow machine is running a second later.
        form->TimerCommandlineParameters.stop();
        // With the timer stopped, the start is declared over by hand, so that the commands meet a
        // window that is no longer initializing.
        form->IsInitializing = false;
        QCoreApplication::processEvents();
        return form;
    }

    // Runs the command while the dialogs are answered; true when every answer was used.
    static bool Run(TKalvoForm& form, const char* command, std::deque<TFileDialogQueue::TReply> replies = {},
                    QStringList* dialogs = nullptr, QStringList* proposals = nullptr)
    {
        // The queue must exist before the trigger, since its timer has to be running when the
        // first dialog blocks the call below. It goes out of scope with Run, so it cannot answer a
        // dialog of a later command.
        TFileDialogQueue queue(std::move(replies));
        form.Action(QLatin1String(command))->trigger();
        QCoreApplication::processEvents();
        // The lists are replaced, not appended to, so a caller may use the same variable for
        // several runs and sees the last one.
        if (dialogs)
            *dialogs = queue.Dialogs;
        if (proposals)
            *proposals = queue.Proposals;
        // Without replies this is true from the start, even if a dialog opened and was turned
        // down. Tests that expect no dialog therefore look at the list or at the effect of the
        // command.
        return queue.Done();
    }

    static bool Enabled(TKalvoForm& form, const char* command) { return form.Action(QLatin1String(command))->isEnabled(); }

    // Opens the group file of the demo and both variants.
    std::unique_ptr<TKalvoForm> OpenGroup(QString* groupFile = nullptr)
    {
        // The order fixes the indexes the tests use: the demo is Patients[0], VariantA is
        // Patients[1] and VariantB is Patients[2].
        const QString file = WriteGroupFile("group.csv", {demo, variantA, variantB});
        if (groupFile)
            *groupFile = file;
        auto form = Start();
        EXPECT_TRUE(Run(*form, "StatisticsOpenAction", {{"StatisticsOpenDialog", {file}}}));
        return form;
    }

    QString variantA, variantB;
};

TEST_F(StatisticsCommands, NewShowsAnEmptyGroupWhoseSavesWaitForMembers)
{
    auto form = Start();
    // The heading and tree must be hidden to begin with, or finding them visible after the command
    // would prove nothing.
    EXPECT_FALSE(form->StatisticsTreeView->isVisible());
    EXPECT_FALSE(form->StatisticsHeading->isVisible());
    ASSERT_TRUE(Run(*form, "StatisticsNewAction"));
    EXPECT_TRUE(form->PS->IsStatistics);
    EXPECT_TRUE(form->StatisticsTreeView->isVisible());
    EXPECT_TRUE(form->StatisticsHeading->isVisible());
    // The heading and tree stand above the main data.
    EXPECT_LT(form->StatisticsTreeView->geometry().bottom(), form->Maindata->geometry().top());
    EXPECT_EQ(TreeTexts(form->StatisticsTreeView), QStringList({"Mean", "Messages"}));
    EXPECT_EQ(form->windowTitle(), "Kalvo5 [statistics]");
    EXPECT_TRUE(Enabled(*form, "StatisticsAddPatientsAction"));
    // The saves have nothing to write yet. The other four commands stay off for as long as
    // statistics are shown, and the test of leaving the mode finds the last two enabled again.
    for (const char* name : {"StatisticsSaveAction", "StatisticsSaveAsAction", "StatisticsMeanPatientSaveAction",
             "StageAddAction", "SimulationAddAction", "ManagerAction", "CreateImageFoldersAction"})
        EXPECT_FALSE(Enabled(*form, name)) << name;
    EXPECT_FALSE(form->Maindata->Editing());
    EXPECT_FALSE(form->SndValueListEditor->Editing());
    ASSERT_TRUE(form->Patient());
    // Even an empty group has a mean patient, and the window shows it as its open patient. Code
    // that reads Patient() thus finds one in this mode too.
    EXPECT_EQ(form->Patient(), form->StatisticsGroup->MeanPatient);
    EXPECT_TRUE(form->Patient()->Maindata()->HasChildNode("BirthDate"));
    EXPECT_TRUE(form->PatientFilename().isEmpty());
    EXPECT_TRUE(prompter.Messages.empty());
}

TEST_F(StatisticsCommands, OpenLoadsAndAveragesTheMembersAtOnce)
{
    QString file;
    auto form = OpenGroup(&file);
    TStatistics* group = form->StatisticsGroup.get();
    ASSERT_TRUE(group);
    EXPECT_EQ(form->PS->Statistics, group);
    EXPECT_EQ(group->Filename, file);
    EXPECT_FALSE(group->Modified);
    ASSERT_EQ(group->Patients.size(), 3u);
    // A member is listed even if its file could not be read, so the count alone does not show that
    // it was loaded; Data does.
    for (const auto& m : group->Patients)
        EXPECT_TRUE(m->Data) << m->Filename.toStdString();
    EXPECT_EQ(form->Status->FHint, "Statistics file \"" + file + "\" loaded");
    EXPECT_TRUE(form->Status->FMessage.isEmpty());
    EXPECT_EQ(form->windowTitle(), "Kalvo5 [statistics] - " + file);
    // Keyboard focus exists only in the active window. Where the desktop has not activated the
    // test's window, the check is passed over.
    EXPECT_TRUE(form->StatisticsTreeView->hasFocus() || !form->isActiveWindow());
    for (const char* name : kGroupCommands)
        EXPECT_TRUE(Enabled(*form, name)) << name;
    // Seven texts are one for the mean and two for each of the three members. What follows belongs
    // to the messages and is checked separately.
    EXPECT_EQ(TreeTexts(form->StatisticsTreeView, true).mid(0, 7),
              QStringList({"Mean", "Patient0", "  Filename: " + demo, "Patient1", "  Filename: " + variantA,
                           "Patient2", "  Filename: " + variantB}));
    EXPECT_EQ(form->StatisticsTreeView->topLevelItem(4)->text(0), "Messages");
    EXPECT_TRUE(group->Errors.contains("Warning: Mixed sex group with 1 female(s) and 2 male(s)"));

    // The mean is the open patient, shown read-only, its landmarks the members' mean.
    const IXMLPatientPtr mean = form->Patient();
    ASSERT_EQ(mean, group->MeanPatient);
    EXPECT_EQ(mean->Maindata()->ChildText("Keywords"), "Statistics Mean");
    EXPECT_EQ(mean->Maindata()->ChildText("Sex"), "Male");
    ASSERT_TRUE(mean->GetStage(1) && mean->GetStage(2));
    const IXMLPointPtr n = mean->GetStage(1)->Lateral()->Points()->GetPoint("n");
    // The member's own document, as it is made for drawing its tracing.
    group->Patients[0]->Visible = true;
    group->UpdateDrawnMembers();
    ASSERT_TRUE(group->Patients[0]->Patient);
    const IXMLPointPtr own = group->Patients[0]->Patient->GetStage(1)->Lateral()->Points()->GetPoint("n");
    ASSERT_TRUE(n && own);
    // The members' shifts are 0, 200 and -100, so the mean lies 33.3 to the side of the demo's own
    // point. The tolerance of 1 allows for rounding to a whole number.
    EXPECT_NEAR(n->GetX(), own->GetX() + (200 - 100) / 3.0, 1);
    EXPECT_EQ(form->ActiveDatasetCombo->count(), mean->Stages()->Count() + mean->Simulations()->Count());
    EXPECT_FALSE(form->Maindata->Editing());
    EXPECT_TRUE(prompter.Messages.empty()) << prompter.Messages.front().Text.toStdString();
}

TEST_F(StatisticsCommands, AFileAddedTwiceIsTwoMembers)
{
    auto form = Start();
    ASSERT_TRUE(Run(*form, "StatisticsNewAction"));
    ASSERT_TRUE(Run(*form, "StatisticsAddPatientsAction", {{"StatisticsAddPatientsDialog", {demo}}}));
    ASSERT_TRUE(Run(*form, "StatisticsAddPatientsAction", {{"StatisticsAddPatientsDialog", {demo, variantA}}}));
    TStatistics* group = form->StatisticsGroup.get();
    // One member comes from the first command and two from the second. If the demo were taken once
    // only, there would be two.
    ASSERT_EQ(group->Patients.size(), 3u);
    EXPECT_EQ(group->Patients[0]->Filename, demo);
    EXPECT_EQ(group->Patients[1]->Filename, demo);
    EXPECT_TRUE(group->Modified);
    EXPECT_TRUE(group->Errors.contains("Warning: Mixed sex group with 1 female(s) and 2 male(s)"));
    // Both copies of the demo count: the mean lies a third of the way to the variant.
    const IXMLPointPtr n = form->Patient()->GetStage(1)->Lateral()->Points()->GetPoint("n");
    // The member's own document, as it is made for drawing its tracing.
    group->Patients[0]->Visible = true;
    group->UpdateDrawnMembers();
    ASSERT_TRUE(group->Patients[0]->Patient);
    const IXMLPointPtr own = group->Patients[0]->Patient->GetStage(1)->Lateral()->Points()->GetPoint("n");
    ASSERT_TRUE(n && own);
    // The shifts 0, 0 and 200 give 66.7. With the second demo dropped from the mean it would be
    // 200 / 2 = 100, far outside the tolerance.
    EXPECT_NEAR(n->GetX(), own->GetX() + 200 / 3.0, 1);
    EXPECT_EQ(form->Patient(), group->MeanPatient);
    for (const char* name : kGroupCommands)
        EXPECT_TRUE(Enabled(*form, name)) << name;
    EXPECT_EQ(TreeTexts(form->StatisticsTreeView).mid(0, 4), QStringList({"Mean", "Patient0", "Patient1", "Patient2"}));
}

TEST_F(StatisticsCommands, SaveWithoutAFileAsksForOneAndRenewsTheCaption)
{
    auto form = Start();
    ASSERT_TRUE(Run(*form, "StatisticsNewAction"));
    ASSERT_TRUE(Run(*form, "StatisticsAddPatientsAction", {{"StatisticsAddPatientsDialog", {demo, variantA}}}));
    TStatistics* group = form->StatisticsGroup.get();
    const QString file = work.filePath("saved.csv");

    // Cancelled: nothing is written, the group stays modified.
    QStringList dialogs;
    // A false caption is planted so that the check below shows the command writing it anew, even
    // when its dialog is cancelled.
    form->setWindowTitle("stale");
    ASSERT_TRUE(Run(*form, "StatisticsSaveAction", {{"StatisticsSaveAsDialog", {}}}, &dialogs));
    EXPECT_EQ(dialogs, QStringList({"StatisticsSaveAsDialog"}));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(group->Modified);
    EXPECT_EQ(form->windowTitle(), "Kalvo5 [statistics]");

    // A name without extension gets ".csv"; the group takes it.
    ASSERT_TRUE(Run(*form, "StatisticsSaveAction", {{"StatisticsSaveAsDialog", {work.filePath("saved")}}}));
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(group->Filename, file);
    EXPECT_FALSE(group->Modified);
    EXPECT_EQ(form->Status->FHint, "Statistics file \"" + file + "\" saved");
    EXPECT_EQ(form->windowTitle(), "Kalvo5 [statistics] - " + file);
    const QByteArray bytes = FileBytes(file);
    // The saved table has a column for each member after Mean, numbered like the members in the
    // list above it. WriteGroupFile leaves these columns out.
    EXPECT_TRUE(bytes.startsWith("sep=,\r\nPatients,Filename\r\n0," + ToAnsi(demo) + "\r\n1," + ToAnsi(variantA) +
                                 "\r\n\r\nKey,Data,Number,Analysis,Variable,Mean,0,1\r\n"));

    // With a file, Save writes without a dialog.
    WriteGroupFile("saved.csv", {});
    // The save before cleared the flag, so it is set by hand to stand for a changed group.
    group->Modified = true;
    ASSERT_TRUE(Run(*form, "StatisticsSaveAction", {}, &dialogs));
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_EQ(FileBytes(file), bytes);

    // Save as onto an existing file asks first; No offers the dialog again.
    const QString other = WriteGroupFile("other.csv", {});
    const QByteArray otherBytes = FileBytes(other);
    prompter.QueueAnswer(PBNo);
    // The first dialog names the existing file and the question is answered No. That brings the
    // second dialog, which is cancelled: two dialogs, one question and no write.
    ASSERT_TRUE(Run(*form, "StatisticsSaveAsAction",
                    {{"StatisticsSaveAsDialog", {other}}, {"StatisticsSaveAsDialog", {}}}, &dialogs, nullptr));
    EXPECT_EQ(dialogs.size(), 2);
    ASSERT_EQ(prompter.Questions.size(), 1u);
    EXPECT_EQ(prompter.Questions[0].Text, other + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(FileBytes(other), otherBytes);
    EXPECT_EQ(group->Filename, file);
}

TEST_F(StatisticsCommands, AMemberPathTheFileCannotHoldRefusesTheSave)
{
    const QString odd = work.filePath(QString::fromUtf8("Пациент.k4xd"));
    // A true copy of the demo, so that the member loads and averages normally and its name is the
    // one thing the save can object to.
    ASSERT_TRUE(QFile::copy(demo, odd));
    QString file;
    auto form = OpenGroup(&file);
    const QByteArray before = FileBytes(file);
    ASSERT_TRUE(Run(*form, "StatisticsAddPatientsAction", {{"StatisticsAddPatientsDialog", {odd}}}));
    // The group already has a file, so Save opens no dialog and goes straight to the refusal.
    ASSERT_TRUE(Run(*form, "StatisticsSaveAction"));
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Kind, MKError);
    EXPECT_TRUE(prompter.Messages[0].Text.contains(odd)) << prompter.Messages[0].Text.toStdString();
    // The refusal must come before the old file is touched, or the user would lose the last good
    // save.
    EXPECT_EQ(FileBytes(file), before);
    EXPECT_TRUE(form->StatisticsGroup->Modified);
}

TEST_F(StatisticsCommands, ShortDataSetIsTakenWhenTheGroupIsOpened)
{
    struct Case {
        bool atOpen, afterOpen, devRows;
    };
    std::unique_ptr<TKalvoForm> form;
    // Each case toggles the option after opening and expects the table to follow its earlier
    // state. Opened with the option off, the table keeps its deviation and landmark rows though
    // the option is on by the time of the save; the second case is the reverse.
    for (const Case& c : {Case {false, true, true}, Case {true, false, false}}) {
        // The old window is destroyed before the next is made. A plain assignment would build the
        // new one first, and two windows would exist together for a moment.
        form.reset();
        form = Start();
        form->Action("ShortDataSetAction")->setChecked(c.atOpen);
        const QString file = WriteGroupFile("group.csv", {demo, variantA});
        ASSERT_TRUE(Run(*form, "StatisticsOpenAction", {{"StatisticsOpenDialog", {file}}}));
        form->Action("ShortDataSetAction")->trigger();
        EXPECT_EQ(form->Action("ShortDataSetAction")->isChecked(), c.afterOpen);
        ASSERT_TRUE(Run(*form, "StatisticsSaveAction"));
        const QByteArray bytes = FileBytes(file);
        EXPECT_EQ(bytes.contains(".dev,"), c.devRows) << c.atOpen;
        EXPECT_EQ(bytes.contains("Stage.1.Lateral.n.x,"), c.devRows) << c.atOpen;
        // The three values are the mean and the two members. This row is in both forms of the
        // table, so the short one still describes the stages.
        EXPECT_TRUE(bytes.contains("Stage.1.type,Stage,1,,type,MA,MA,MA\r\n")) << bytes.left(400).toStdString();
        // Every row of the table is as wide as its header.
        const QList<QByteArray> lines = bytes.split('\n');
        // Splitting at the line feed leaves the carriage return at the end of each line, so it is
        // part of the text searched for here and is chopped off below.
        const qsizetype header = lines.indexOf("Key,Data,Number,Analysis,Variable,Mean,0,1\r");
        ASSERT_GT(header, 0);
        for (qsizetype i = header + 1; i < lines.size(); ++i)
            if (!lines[i].isEmpty()) {
                // Six fixed columns and one for each of the two members make 8.
                EXPECT_EQ(SplitStatisticsLine(FromAnsi(lines[i].chopped(1))).size(), 8) << lines[i].toStdString();
            }
    }
}

TEST_F(StatisticsCommands, MeanPatientSaveProposesTheGroupsNameAndAsksBeforeReplacing)
{
    QString file;
    auto form = OpenGroup(&file);
    QStringList proposals;
    const QString mean = work.filePath("group.k4xd");
    ASSERT_TRUE(Run(*form, "StatisticsMeanPatientSaveAction", {{"StatisticsMeanPatientSaveDialog", {mean}}}, nullptr,
                    &proposals));
    // The proposal is the group's file name, group.csv, with the extension of a patient file.
    EXPECT_EQ(proposals, QStringList({"group.k4xd"}));
    ASSERT_TRUE(QFileInfo::exists(mean));
    EXPECT_TRUE(prompter.Questions.empty());
    EXPECT_TRUE(FileBytes(mean).contains("<Keywords>Statistics Mean</Keywords>"));
    EXPECT_EQ(form->StatisticsGroup->MeanPatientFilename, mean);
    EXPECT_EQ(form->PatientFilename(), mean);
    EXPECT_EQ(form->Status->FHint, "Mean file \"" + mean + "\" saved");

    // The saved file is proposed next, and replacing it is asked; No keeps it.
    const QByteArray saved = FileBytes(mean);
    // Other content is put in the mean's place, so that a file kept after No can be told from one
    // written again after Yes.
    WriteGroupFile("group.k4xd", {});
    const QByteArray other = FileBytes(mean);
    prompter.QueueAnswer(PBNo);
    // No leads back to the dialog, and the second reply cancels it. Only the first proposal is
    // checked below.
    ASSERT_TRUE(Run(*form, "StatisticsMeanPatientSaveAction",
                    {{"StatisticsMeanPatientSaveDialog", {mean}}, {"StatisticsMeanPatientSaveDialog", {}}}, nullptr,
                    &proposals));
    EXPECT_EQ(proposals.value(0), "group.k4xd");
    ASSERT_EQ(prompter.Questions.size(), 1u);
    EXPECT_EQ(FileBytes(mean), other);
    prompter.QueueAnswer(PBYes);
    ASSERT_TRUE(Run(*form, "StatisticsMeanPatientSaveAction", {{"StatisticsMeanPatientSaveDialog", {mean}}}));
    // The mean has not changed since the first save, so replacing the file must give the same
    // bytes again.
    EXPECT_EQ(FileBytes(mean), saved);
}

TEST_F(StatisticsCommands, LeavingTheModeKeepsNoCommandOnTheGroup)
{
    struct Case {
        const char* how;
        bool fileOpen;
    };
    const std::vector<Case> cases = {{"File New", false}, {"File Open", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        auto form = OpenGroup();
        if (c.fileOpen) {
            // Opening VariantA rather than the demo makes sure that the file name found afterwards
            // comes from this command and not from the start.
            ASSERT_TRUE(Run(*form, "FileOpenAction", {{"FileOpenDialog", {variantA}}}));
            EXPECT_EQ(form->PatientFilename(), variantA);
        } else
            ASSERT_TRUE(Run(*form, "FileNewAction"));
        EXPECT_FALSE(form->PS->IsStatistics);
        // PS has its own pointer to the group beside the window's StatisticsGroup. Both need to be
        // let go when the mode ends, or the drawing state would still refer to the group.
        EXPECT_FALSE(form->PS->Statistics);
        EXPECT_FALSE(form->StatisticsTreeView->isVisible());
        EXPECT_FALSE(form->StatisticsHeading->isVisible());
        EXPECT_TRUE(form->Maindata->Editing());
        EXPECT_TRUE(form->SndValueListEditor->Editing());
        for (const char* name : kGroupCommands)
            EXPECT_FALSE(Enabled(*form, name)) << name;
        EXPECT_TRUE(Enabled(*form, "ManagerAction"));
        EXPECT_TRUE(Enabled(*form, "CreateImageFoldersAction"));
        // These commands prepare or begin a group, so they remain usable without one.
        for (const char* name : {"StatisticsNewAction", "StatisticsOpenAction", "StageOneOnlyAction",
                 "ShortDataSetAction", "StageMergeAction"})
            EXPECT_TRUE(Enabled(*form, name)) << name;
        EXPECT_FALSE(form->windowTitle().contains("[statistics]"));
        EXPECT_TRUE(prompter.Messages.empty());
        // The prompter serves every round of the loop, so its records are emptied before the next
        // case counts them.
        prompter.ClearRecords();
    }
}

TEST_F(StatisticsCommands, AModifiedGroupAsksBeforeANewOne)
{
    auto form = OpenGroup();
    // VariantA is already a member; adding it again makes a fourth and marks the group as
    // modified.
    ASSERT_TRUE(Run(*form, "StatisticsAddPatientsAction", {{"StatisticsAddPatientsDialog", {variantA}}}));
    TStatistics* group = form->StatisticsGroup.get();
    ASSERT_TRUE(group->Modified);
    // Cancel must give up the New command as a whole. The checks below look for the same group
    // object, its members and its mean.
    prompter.QueueAnswer(PBCancel);
    ASSERT_TRUE(Run(*form, "StatisticsNewAction"));
    ASSERT_EQ(prompter.Questions.size(), 1u);
    EXPECT_EQ(prompter.Questions[0].Text, "Save changes to " + group->Filename + "?");
    EXPECT_EQ(form->StatisticsGroup.get(), group);
    EXPECT_EQ(group->Patients.size(), 4u);
    EXPECT_EQ(form->Patient(), group->MeanPatient);
    // The mean, four members and the messages make six top items.
    EXPECT_EQ(TreeTexts(form->StatisticsTreeView).size(), 6);
    // The window closing asks the same.
    prompter.QueueAnswer(PBCancel);
    // close returns false when the window refuses to close, which is how Cancel shows here.
    EXPECT_FALSE(form->close());
    EXPECT_EQ(prompter.Questions.size(), 2u);
}

TEST_F(StatisticsCommands, AModifiedGroupWithoutAFileAsksAboutTheStatisticsFile)
{
    auto form = Start();
    ASSERT_TRUE(Run(*form, "StatisticsNewAction"));
    ASSERT_TRUE(Run(*form, "StatisticsAddPatientsAction", {{"StatisticsAddPatientsDialog", {variantA}}}));
    ASSERT_TRUE(form->StatisticsGroup->Modified);
    ASSERT_TRUE(form->StatisticsGroup->Filename.isEmpty());
    // Empties the records so that the question from closing is the one counted below.
    prompter.ClearRecords();
    prompter.QueueAnswer(PBCancel);
    EXPECT_FALSE(form->close());
    ASSERT_EQ(prompter.Questions.size(), 1u);
    EXPECT_EQ(prompter.Questions[0].Text, "Save changes to statistics file?");
}

TEST_F(StatisticsCommands, AMemberThatFailsEndsTheCommandWithAMessage)
{
    // A damaged or missing member is only named under the messages; a member whose
    // height cannot be read stops the mean with a message box.
    QFile damaged(work.filePath("Damaged.k4xd"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The elements are left open, so this is not well-formed XML and the reader must fail on it.
    damaged.write("<Patient><MainData>");
    damaged.close();
    QByteArray text = FileBytes(variantA);
    // Depends on the demo's height being written exactly so. Otherwise the member would stay
    // sound, and the checks for a message further down would fail.
    text.replace("<Height>134.5</Height>", "<Height>tall</Height>");
    QFile bad(work.filePath("Bad.k4xd"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(text);
    bad.close();

    auto form = Start();
    const QString file = WriteGroupFile("group.csv", {demo, damaged.fileName(), work.filePath("Missing.k4xd")});
    ASSERT_TRUE(Run(*form, "StatisticsOpenAction", {{"StatisticsOpenDialog", {file}}}));
    EXPECT_TRUE(prompter.Messages.empty());
    const QStringList texts = TreeTexts(form->StatisticsTreeView, true);
    // One warning is for the damaged file and one for the missing file. The demo in the same group
    // still loads, so one bad member does not stop the others.
    EXPECT_EQ(texts.filter("Warning: ").size(), 2) << texts.join("\n").toStdString();
    EXPECT_TRUE(form->StatisticsGroup->Patients[0]->Data);

    ASSERT_TRUE(Run(*form, "StatisticsAddPatientsAction", {{"StatisticsAddPatientsDialog", {bad.fileName()}}}));
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Kind, MKError);
    EXPECT_TRUE(prompter.Messages[0].Text.contains("tall")) << prompter.Messages[0].Text.toStdString();
    // The wait cursor must be taken back on the failing path too, or it would stay over the whole
    // application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(form->PS->IsStatistics);
    // The member that stopped the mean stays in the group: three from the file and this one.
    EXPECT_EQ(form->StatisticsGroup->Patients.size(), 4u);
}

TEST_F(StatisticsCommands, AFailedMeanLeavesTheMeanBeforeItToShowAndSave)
{
    QString file;
    auto form = OpenGroup(&file);
    TStatistics* group = form->StatisticsGroup.get();
    const QString meanFile = work.filePath("mean.k4xd");
    ASSERT_TRUE(Run(*form, "StatisticsSaveAction"));
    ASSERT_TRUE(Run(*form, "StatisticsMeanPatientSaveAction", {{"StatisticsMeanPatientSaveDialog", {meanFile}}}));
    const QByteArray groupBefore = FileBytes(file), meanBefore = FileBytes(meanFile);
    // The mean shown before the failure, kept so that the checks can tell the same document from
    // an equal one made anew.
    const IXMLPatientPtr shown = form->Patient();
    ASSERT_EQ(shown, group->MeanPatient);

    // A member whose height cannot be read ends the calculation part way.
    QByteArray text = FileBytes(variantA);
    text.replace("<Height>134.5</Height>", "<Height>tall</Height>");
    const QString bad = work.filePath("Bad.k4xd");
    PutFile(bad, text);
    ASSERT_TRUE(Run(*form, "StatisticsAddPatientsAction", {{"StatisticsAddPatientsDialog", {bad}}}));
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_TRUE(prompter.Messages[0].Text.contains("tall")) << prompter.Messages[0].Text.toStdString();
    EXPECT_EQ(form->Patient(), shown);
    EXPECT_EQ(group->MeanPatient, shown);
    EXPECT_EQ(group->Patients.size(), 4u);

    // Both saves write the mean of before: the table gains the new member's column only.
    ASSERT_TRUE(Run(*form, "StatisticsSaveAction"));
    const QList<QByteArray> before = groupBefore.split('\n'), after = FileBytes(file).split('\n');
    // The blank line between the member list and the table is a lone carriage return after the
    // split. It serves to find where the table starts in each file.
    const qsizetype tableBefore = before.indexOf(QByteArray("\r")), tableAfter = after.indexOf(QByteArray("\r"));
    ASSERT_GT(tableBefore, 0);
    // The list has one more member line, so the table starts one line later. Row i of the old file
    // is therefore row i + 1 of the new one.
    ASSERT_EQ(tableAfter, tableBefore + 1);
    ASSERT_EQ(after.size(), before.size() + 1);
    for (qsizetype i = tableBefore + 1; i < before.size(); ++i) {
        const QByteArray& row = after[i + 1];
        if (before[i].isEmpty())
            continue;
        // The last comma begins the new member's column. Cutting there turns a row ending in 5,6,7
        // into one ending in 5,6, and the carriage return lost with the cut is put back before
        // comparing.
        EXPECT_EQ(row.left(row.lastIndexOf(',')) + (row.endsWith('\r') ? "\r" : ""), before[i]);
    }
    prompter.QueueAnswer(PBYes);
    ASSERT_TRUE(Run(*form, "StatisticsMeanPatientSaveAction", {{"StatisticsMeanPatientSaveDialog", {meanFile}}}));
    EXPECT_EQ(FileBytes(meanFile), meanBefore);
    // The one message is from adding the member; neither save may add another.
    EXPECT_EQ(prompter.Messages.size(), 1u);
}

TEST_F(StatisticsCommands, TheTreeChoosesWhatTheMainViewDraws)
{
    auto form = OpenGroup();
    QTreeWidget* tree = form->StatisticsTreeView;
    TStatistics* group = form->StatisticsGroup.get();
    EXPECT_TRUE(group->MeanVisible);
    ASSERT_TRUE(form->MainView->isValid());
    KeepGLDriverLoaded();
    // Taken while the mean alone is visible, as the measure for the two later counts.
    const int meanOnly = TracedPixels(*form);
    // A child has no rectangle on the screen until its parent is expanded, and the click below
    // needs one.
    tree->expandItem(tree->topLevelItem(2));
    QCoreApplication::processEvents();
    auto click = [&](QTreeWidgetItem* item, Qt::KeyboardModifiers keys = {}) {
        // visualItemRect is in the viewport's coordinates, so the click goes to the viewport and
        // not to the tree.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, keys, tree->visualItemRect(item).center());
        QCoreApplication::processEvents();
    };
    QTreeWidgetItem* patient1 = tree->topLevelItem(2);
    QTreeWidgetItem* messages = tree->topLevelItem(4);
    // A member's file line selects the member itself.
    click(patient1->child(0));
    EXPECT_FALSE(group->MeanVisible);
    EXPECT_TRUE(group->Patients[1]->Visible);
    EXPECT_FALSE(group->Patients[0]->Visible);
    EXPECT_TRUE(patient1->isSelected());
    EXPECT_FALSE(patient1->child(0)->isSelected());
    // "Messages" selects nothing; with the control key the others stay.
    click(messages, Qt::ControlModifier);
    EXPECT_FALSE(messages->isSelected());
    EXPECT_TRUE(group->Patients[1]->Visible);
    click(tree->topLevelItem(0), Qt::ControlModifier);
    EXPECT_TRUE(group->MeanVisible);
    EXPECT_TRUE(group->Patients[1]->Visible);
    EXPECT_FALSE(group->Patients[0]->Visible);
    // The member shifted by 2 mm is drawn beside the mean.
    const int withMember = TracedPixels(*form);
    // The margin asks for a clear second tracing, since a few changed pixels could come from other
    // details of the drawing.
    EXPECT_GT(withMember, meanOnly + 500);
    click(messages);
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    EXPECT_FALSE(group->MeanVisible || group->Patients[1]->Visible);
    EXPECT_LT(TracedPixels(*form), meanOnly);

    // Hovering a node shows its text as the hint.
    QTest::mouseMove(tree->viewport(), tree->visualItemRect(tree->topLevelItem(1)).center());
    QCoreApplication::processEvents();
    // The signal is also sent by hand, so that the hint does not depend on the simulated mouse
    // move reaching the tree as a hover.
    emit tree->itemEntered(tree->topLevelItem(1), 0);
    EXPECT_EQ(form->Status->FHint, "Patient0");
}

// The main view keeps its tracings while a file dialog stands over the window.
TEST_F(StatisticsCommands, TheMainViewKeepsItsTracingsUnderAFileDialog)
{
    auto form = OpenGroup();
    ASSERT_TRUE(form->MainView->isValid());
    KeepGLDriverLoaded();
    const int before = TracedPixels(*form);
    // An empty view would look the same under a dialog too, so the test first makes sure that
    // something is drawn.
    ASSERT_GT(before, 500);
    for (const char* command : {"StatisticsSaveAsAction", "StatisticsAddPatientsAction"}) {
        SCOPED_TRACE(command);
        int under = -1;
        // The dialog's name follows from the command's: StatisticsSaveAsAction opens
        // StatisticsSaveAsDialog. The function runs while the dialog is open, and its reject lets
        // the trigger below return.
        TModalAnswer answer(QString(command).replace("Action", "Dialog"), [&](QWidget* dialog) {
            // Asks for a repaint while the dialog stands. The event passes in TracedPixels carry
            // it out before the count.
            form->MainView->update();
            under = TracedPixels(*form);
            static_cast<QDialog*>(dialog)->reject();
        });
        form->Action(command)->trigger();
        QCoreApplication::processEvents();
        ASSERT_TRUE(answer.Done);
        EXPECT_EQ(under, before);
        EXPECT_EQ(TracedPixels(*form), before);
    }
}

// The dialog opens centred over the window, where it hides the members' tracings;
// set aside, it uncovers them on the screen as they were, also when the view is
// drawn anew meanwhile, and they stay once it is gone.
TEST_F(StatisticsCommands, TheScreenShowsTheMainViewAgainOnceAFileDialogIsSetAside)
{
    auto form = OpenGroup();
    ASSERT_TRUE(form->MainView->isValid());
    KeepGLDriverLoaded();
    // The view's place on the screen, taken once, so the window must not move or change size for
    // the rest of the test.
    const QRect view(form->MainView->mapToGlobal(QPoint(0, 0)), form->MainView->size());
    // The pixels of the view that differ from the given picture, once the screen shows
    // as many as are wanted (or two seconds have passed).
    const auto differing = [&view](const QImage& picture, const std::function<bool(int)>& wanted) {
        // The screen follows a change with some delay, so the first look is repeated up to 100
        // times at 20 ms. The last count is returned even if it was not the wanted one, and the
        // caller's check then fails with that number.
        int n = DifferingPixels(ScreenPixels(view), picture);
        for (int i = 0; i < 100 && !wanted(n); ++i) {
            QTest::qWait(20);
            n = DifferingPixels(ScreenPixels(view), picture);
        }
        return n;
    };
    const auto none = [](int n) { return n == 0; };
    QTest::qWait(100);
    QImage before = ScreenPixels(view);
    // Waits until two pictures in a row are equal, so that a window still being composed does not
    // become the picture to compare with.
    for (int i = 0; i < 100 && DifferingPixels(before, ScreenPixels(view)) != 0; ++i) {
        QTest::qWait(20);
        before = ScreenPixels(view);
    }
    QImage plain(before.size(), QImage::Format_RGB32);
    // A picture in the colour of the corner alone. Differing from it by more than 500 pixels shows
    // that tracings are on the screen before any dialog opens.
    plain.fill(before.pixel(0, 0));
    ASSERT_GT(DifferingPixels(before, plain), 500);
    for (const char* command : {"StatisticsSaveAsAction", "StatisticsAddPatientsAction",
                                "StatisticsMeanPatientSaveAction"}) {
        SCOPED_TRACE(command);
        int covered = -1, setAside = -1;
        TModalAnswer answer(QString(command).replace("Action", "Dialog"), [&](QWidget* dialog) {
            // Waits until the dialog is seen to cover part of the view. Without that, a dialog not
            // yet drawn would make the later comparison pass for nothing.
            covered = differing(before, [](int n) { return n > 0; });
            form->MainView->update();
            // right() is the last column inside the rectangle, so one more puts the dialog's left
            // edge just outside the view.
            dialog->move(view.right() + 1, view.top());
            setAside = differing(before, none);
            static_cast<QDialog*>(dialog)->reject();
        });
        form->Action(command)->trigger();
        QCoreApplication::processEvents();
        ASSERT_TRUE(answer.Done);
        EXPECT_GT(covered, 0);
        EXPECT_EQ(setAside, 0);
        EXPECT_EQ(differing(before, none), 0);
    }
}

TEST_F(StatisticsCommands, TheMergingOptionsTakeEffectAtTheNextAddPatients)
{
    struct Case {
        const char* option;
        int stages, simulations;
    };
    // In both cases the simulations go from the mean. They differ in the stages: the first option
    // leaves one, the second keeps two.
    for (const Case& c : {Case {"StageOneOnlyAction", 1, 0}, Case {"StageMergeAction", 2, 0}}) {
        SCOPED_TRACE(c.option);
        auto form = Start();
        ASSERT_TRUE(Run(*form, "StatisticsNewAction"));
        ASSERT_TRUE(Run(*form, "StatisticsAddPatientsAction", {{"StatisticsAddPatientsDialog", {demo}}}));
        const int simulations = form->Patient()->Simulations()->Count();
        EXPECT_EQ(form->Patient()->Stages()->Count(), 2);
        // The demo must give simulations without the option, or the zero expected at the end would
        // say nothing.
        EXPECT_GT(simulations, 0);
        form->Action(QLatin1String(c.option))->trigger();
        // Triggering the option alone does not recalculate: the mean still has its simulations
        // until patients are added.
        EXPECT_EQ(form->Patient()->Simulations()->Count(), simulations);
        ASSERT_TRUE(Run(*form, "StatisticsAddPatientsAction", {{"StatisticsAddPatientsDialog", {variantA}}}));
        EXPECT_EQ(form->Patient()->Stages()->Count(), c.stages);
        EXPECT_EQ(form->Patient()->Simulations()->Count(), c.simulations);
        if (c.stages == 2) {
            EXPECT_EQ(form->Patient()->GetStage(2)->StageType(), "TP");
        }
    }
}

namespace {

// Members made from the demo, written once for the loading tests.
const QStringList& GeneratedMembers()
{
    // The folder is static so that the files outlast the first call; it is removed when the
    // program ends. It stands before the list because the list is made from its path.
    static QTemporaryDir dir;
    static const QStringList files =
        WriteStatisticsMembers(dir.path(), 200, {QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd")}, 20261218u);
    return files;
}

// Everything of the window's group that a user sees or saves, and the open
// patient's document.
QByteArray GroupSnapshot(TKalvoForm& form)
{
    // Joins everything into one byte string, so that two states are compared in a single step. A
    // window without a group contributes its tree, caption and patient document only.
    QByteArray out;
    if (const TStatistics* g = form.StatisticsGroup.get()) {
        out += "modified " + QByteArray::number(g->Modified) + "\n";
        for (const auto& m : g->Patients)
            out += m->Filename.toUtf8() + ": " + (m->Data ? m->Data->DocumentXML() : "unloaded") + "\n";
        out += g->Errors.join(QLatin1Char('\n')).toUtf8() + "\n";
        QBuffer table;
        table.open(QIODevice::WriteOnly);
        // Writes the table into memory, so the snapshot holds the group's calculated values
        // without a file being touched.
        g->WriteTable(table);
        out += table.data();
    }
    out += TreeTexts(form.StatisticsTreeView, true).join(QLatin1Char('\n')).toUtf8() + "\n";
    out += form.windowTitle().toUtf8() + "\n";
    return out + (form.XMLPatientDoc ? form.XMLPatientDoc->SaveToXML() : QByteArray());
}

// The loading's progress window as it showed; Cancel pressed in it when asked.
class TProgressWatch {
public:
    // The function runs inside the loading, while the progress window is open, and copies what it
    // needs, because that window is gone by the time the test checks. It keeps a pointer to this
    // object, which must therefore stay where it is.
    explicit TProgressWatch(bool cancel)
        : FAnswer(QStringLiteral("StatisticsLoadProgress"), [this, cancel](QWidget* w) {
              const auto* dialog = qobject_cast<QProgressDialog*>(w);
              ASSERT_TRUE(dialog);
              Label = dialog->labelText();
              Maximum = dialog->maximum();
              Modality = dialog->windowModality();
              if (cancel)
                  QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
          })
    {
    }
    // False if the loading finished without its window being seen; the other values are then still
    // the starting ones.
    bool Shown() const { return FAnswer.Done; }
    QString Label;
    int Maximum = -1;
    Qt::WindowModality Modality = Qt::NonModal;

private:
    // Declared last, so that it is made after the fields its function writes to and destroyed
    // before them.
    TModalAnswer FAnswer;
};

} // namespace

TEST_F(StatisticsCommands, CancellingTheLoadingOfAddedPatientsLeavesTheGroupAsItWas)
{
    const QStringList& members = GeneratedMembers();
    auto form = Start();
    ASSERT_TRUE(Run(*form, "StatisticsNewAction"));
    ASSERT_TRUE(Run(*form, "StatisticsAddPatientsAction", {{"StatisticsAddPatientsDialog", {demo, variantA}}}));
    // A message, a cleared flag and a status text are planted here. A cancel that merely rebuilt
    // the group would lose or change at least one of them.
    form->StatisticsGroup->Errors << "an earlier message";
    form->StatisticsGroup->Modified = false;
    form->SetStatusMessage("before");
    const QByteArray before = GroupSnapshot(*form);
    const IXMLPatientPtr shown = form->Patient();
    // Without the delay the progress window shows at once, so the test does not depend on how long
    // the loading takes.
    form->StatisticsProgressDelay = 0;

    TProgressWatch watch(true);
    // The file dialog and the progress window are answered by separate helpers. The queue in Run
    // looks at file dialogs only, so it does not disturb the progress window.
    ASSERT_TRUE(Run(*form, "StatisticsAddPatientsAction", {{"StatisticsAddPatientsDialog", members}}));
    ASSERT_TRUE(watch.Shown());
    EXPECT_EQ(watch.Label, "Loading patients...");
    EXPECT_EQ(watch.Maximum, members.size());
    EXPECT_EQ(watch.Modality, Qt::WindowModal);
    EXPECT_TRUE(form->findChildren<QProgressDialog*>().isEmpty());
    EXPECT_EQ(form->StatisticsGroup->Patients.size(), 2u);
    EXPECT_EQ(form->Patient(), shown);
    EXPECT_EQ(form->PS->Statistics, form->StatisticsGroup.get());
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both snapshots with their whole
    // documents on a failure.
    EXPECT_TRUE(GroupSnapshot(*form) == before) << "the group changed";
    EXPECT_EQ(form->Status->FMessage, "before");
    EXPECT_TRUE(prompter.Messages.empty());
}

TEST_F(StatisticsCommands, CancellingTheLoadingOfAnOpenedGroupLeavesTheWindowAsItWas)
{
    struct Case {
        const char* how;
        bool inGroup;
    };
    // Without a group the cancel must leave the open patient and keep the tree hidden; with one,
    // the old group object itself must still be in place.
    for (const Case& c : {Case {"a patient open", false}, Case {"a group open", true}}) {
        SCOPED_TRACE(c.how);
        const QString file = WriteGroupFile("generated.csv", GeneratedMembers());
        auto form = c.inGroup ? OpenGroup() : Start();
        const TStatistics* group = form->StatisticsGroup.get();
        const IXMLPatientPtr shown = form->Patient();
        const QString shownFile = form->PatientFilename();
        const QByteArray before = GroupSnapshot(*form);
        form->StatisticsProgressDelay = 0;

        TProgressWatch watch(true);
        ASSERT_TRUE(Run(*form, "StatisticsOpenAction", {{"StatisticsOpenDialog", {file}}}));
        ASSERT_TRUE(watch.Shown());
        EXPECT_EQ(watch.Maximum, GeneratedMembers().size());
        EXPECT_EQ(form->StatisticsGroup.get(), group);
        EXPECT_EQ(form->PS->IsStatistics, c.inGroup);
        EXPECT_EQ(form->StatisticsTreeView->isVisible(), c.inGroup);
        EXPECT_EQ(form->Patient(), shown);
        EXPECT_EQ(form->PatientFilename(), shownFile);
        EXPECT_TRUE(GroupSnapshot(*form) == before) << "the window changed";
        EXPECT_TRUE(prompter.Messages.empty());
    }
}

TEST_F(StatisticsCommands, ALoadingLetToItsEndShowsItsProgressAndGivesWhatLoadingOneAfterAnotherGives)
{
    const QStringList members = GeneratedMembers().mid(0, 60);
    const QString file = WriteGroupFile("generated.csv", members);
    auto form = Start();
    form->StatisticsProgressDelay = 0;
    TProgressWatch watch(false);
    ASSERT_TRUE(Run(*form, "StatisticsOpenAction", {{"StatisticsOpenDialog", {file}}}));
    EXPECT_TRUE(watch.Shown());
    EXPECT_TRUE(form->findChildren<QProgressDialog*>().isEmpty());
    const TStatistics* group = form->StatisticsGroup.get();
    ASSERT_TRUE(group);
    ASSERT_EQ(group->Patients.size(), size_t(members.size()));
    EXPECT_EQ(form->Status->FHint, "Statistics file \"" + file + "\" loaded");

    // The same members are loaded a second time into a group outside the window, on one thread, as
    // the measure for what the window loaded.
    TStatistics serial;
    for (const QString& m : members)
        serial.AddPatient(m);
    TStatisticsLoadControl oneAfterAnother;
    oneAfterAnother.Threads = 1;
    ASSERT_TRUE(serial.LoadPatients(form->VariableDefinitions, form->Definitions.SimulationConstants,
                                    form->Definitions.PredefinedStructures, QString(), oneAfterAnother));
    // Compared by index, so a member whose data came in out of order fails as well as one with
    // other content.
    for (size_t i = 0; i < serial.Patients.size(); ++i) {
        ASSERT_TRUE(group->Patients[i]->Data && serial.Patients[i]->Data) << i;
        EXPECT_TRUE(group->Patients[i]->Data->DocumentXML() == serial.Patients[i]->Data->DocumentXML())
            << "member " << i;
    }
    // The mean is made and calculated here too, since the messages compared below include those of
    // the calculation.
    serial.CreateMean(form->Definitions.PatientSchema);
    serial.CalculateMean(form->Definitions.PatientSchema, form->Definitions.Regimens.get(),
                         form->Definitions.PredefinedStructures);
    EXPECT_EQ(group->Errors, serial.Errors);
    EXPECT_TRUE(prompter.Messages.empty());
}

TEST_F(StatisticsCommands, AnOpenThatFailsLeavesTheWindowAsItWas)
{
    // A file the reader refuses, and one whose mean cannot be computed: each ends in
    // a message, with the open group or patient untouched.
    QByteArray tall = FileBytes(variantA);
    tall.replace("<Height>134.5</Height>", "<Height>tall</Height>");
    const QString bad = work.filePath("Bad.k4xd");
    PutFile(bad, tall);
    const QString damaged = work.filePath("damaged.csv");
    // The field is one byte longer than the limit on a record and its quote is left open, so the
    // reader must stop on the size.
    PutFile(damaged, "sep=,\r\nPatients,Filename\r\n0,\"" + QByteArray(InputLimits::MaxStatisticsRecordSize + 1, 'x'));
    struct Case {
        const char* how;
        bool inGroup;
        QString file;
        const char* message;
    };
    const QString unaveraged = WriteGroupFile("unaveraged.csv", {demo, bad});
    // The first two cases fail while the group file is read, the last one after its members have
    // been loaded. The later the failure, the more the window has to keep apart from the new group
    // until it is ready.
    for (const Case& c : {Case {"damaged, a patient open", false, damaged, "is longer than"},
                          Case {"damaged, a group open", true, damaged, "is longer than"},
                          Case {"no mean, a group open", true, unaveraged, "tall"}}) {
        SCOPED_TRACE(c.how);
        auto form = c.inGroup ? OpenGroup() : Start();
        const TStatistics* group = form->StatisticsGroup.get();
        const IXMLPatientPtr shown = form->Patient();
        const QString shownFile = form->PatientFilename();
        const QString status = form->Status->FMessage;
        const QByteArray before = GroupSnapshot(*form);
        prompter.Messages.clear();

        ASSERT_TRUE(Run(*form, "StatisticsOpenAction", {{"StatisticsOpenDialog", {c.file}}}));
        ASSERT_EQ(prompter.Messages.size(), 1u);
        EXPECT_TRUE(prompter.Messages[0].Text.contains(QLatin1String(c.message)))
            << prompter.Messages[0].Text.toStdString();
        EXPECT_EQ(form->StatisticsGroup.get(), group);
        EXPECT_EQ(form->PS->IsStatistics, c.inGroup);
        EXPECT_EQ(form->StatisticsTreeView->isVisible(), c.inGroup);
        EXPECT_EQ(form->Patient(), shown);
        EXPECT_EQ(form->PatientFilename(), shownFile);
        EXPECT_EQ(form->Status->FMessage, status);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(GroupSnapshot(*form) == before) << "the window changed";
        // The commands must match the state that was kept: on with the old group, off with a
        // single patient.
        for (const char* name : kGroupCommands)
            EXPECT_EQ(Enabled(*form, name), c.inGroup) << name;
    }
}

TEST_F(StatisticsCommands, AGroupThatWouldNotFitIsRefusedBeforeLoadingAndLeavesTheWindowAsItWas)
{
    // A budget far below what three demo patients need: opening and adding both say
    // how many members would fit, and load nothing.
    const QString file = WriteGroupFile("group.csv", {demo, variantA, variantB});
    auto form = OpenGroup();
    // Set after OpenGroup, so that the three members are in the window and the limit applies to
    // the next commands alone.
    form->StatisticsMemoryBudget = 2 * 1024 * 1024;
    const TStatistics* group = form->StatisticsGroup.get();
    const IXMLPatientPtr shown = form->Patient();
    const QByteArray before = GroupSnapshot(*form);
    prompter.Messages.clear();
    struct Case {
        const char* command;
        const char* dialog;
    };
    for (const Case& c : {Case {"StatisticsOpenAction", "StatisticsOpenDialog"},
                          Case {"StatisticsAddPatientsAction", "StatisticsAddPatientsDialog"}}) {
        SCOPED_TRACE(c.command);
        // Opening takes the group file, while adding takes patient files; both go beyond the same
        // budget.
        const QStringList chosen = QString(c.command) == "StatisticsOpenAction" ? QStringList {file}
                                                                                 : QStringList {variantA, variantB};
        ASSERT_TRUE(Run(*form, c.command, {{c.dialog, chosen}}));
        ASSERT_EQ(prompter.Messages.size(), 1u);
        EXPECT_TRUE(prompter.Messages[0].Text.contains("it can hold about")) << prompter.Messages[0].Text.toStdString();
        EXPECT_TRUE(prompter.Messages[0].Text.contains("Nothing is loaded"));
        prompter.Messages.clear();
        EXPECT_EQ(form->StatisticsGroup.get(), group);
        EXPECT_EQ(group->Patients.size(), 3u);
        EXPECT_EQ(form->Patient(), shown);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(GroupSnapshot(*form) == before) << "the window changed";
    }
    // With the machine's own budget the same members load.
    form->StatisticsMemoryBudget = 0;
    ASSERT_TRUE(Run(*form, "StatisticsAddPatientsAction", {{"StatisticsAddPatientsDialog", {variantA}}}));
    EXPECT_TRUE(prompter.Messages.empty());
    // The three kept members and the one just added.
    EXPECT_EQ(group->Patients.size(), 4u);
}

TEST_F(StatisticsCommands, ASaveShowsItsProgressWhileTheWindowRepaints)
{
    QString file;
    auto form = OpenGroup(&file);
    form->StatisticsProgressDelay = 0;
    QString label;
    int maximum = -1, seen = 0;
    bool cancellable = true;
    // Looked at on every pass of the event loop the save keeps running.
    QTimer watch;
    // An interval of 0 fires on each pass of the event loop. If the save did not let the loop run,
    // seen would stay at 0.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (auto* dialog : form->findChildren<QProgressDialog*>("StatisticsSaveProgress"))
            if (dialog->isVisible()) {
                label = dialog->labelText();
                maximum = dialog->maximum();
                // A progress dialog that can be cancelled has a button. The variable starts as
                // true, so it turns false only if a dialog without one was really seen.
                cancellable = dialog->findChild<QPushButton*>() != nullptr;
                ++seen;
            }
    });
    watch.start();
    const QByteArray old = FileBytes(file);
    ASSERT_TRUE(Run(*form, "StatisticsSaveAction"));
    watch.stop();
    EXPECT_GT(seen, 0);
    EXPECT_EQ(label, "Saving statistics file...");
    EXPECT_GT(maximum, 1);
    EXPECT_FALSE(cancellable);
    EXPECT_TRUE(form->findChildren<QProgressDialog*>().isEmpty());
    // The callback that reports the progress belongs to this save. It must be taken off the group
    // when the progress window goes.
    EXPECT_FALSE(form->StatisticsGroup->WriteProgress);
    // The opened file had no table rows, so a save that wrote the calculated values must differ
    // from it.
    EXPECT_NE(FileBytes(file), old);
    EXPECT_TRUE(prompter.Messages.empty());
}
