/*
 * Drives the New, Open, Save, Save As and close commands of a real TKalvoForm and checks what
 * happens to the patient, the Modified flag, the title and the bytes on disk. A command blocks
 * inside its modal dialog or question, so the answers must be arranged first: questions are queued
 * on the fixture's prompter, and file dialogs are answered by a TDialogAnswer whose timer ticks
 * while the dialog is open. The tests work on a demo copy in the fixture's work folder, and a test
 * that needs the stored content unchanged compares bytes taken before and after. Pugixml helpers
 * reduce patient documents to comparable lists where a save or a recomputation may legitimately
 * change the raw text.
 */
#include "UiFixture.h"

#include <algorithm>

#include "Maindata.h"
#include "StatusLine.h"
#include "FileBytes.h"
#include "FileDialogChoice.h"
#include "FileBugs.h"
#include "Simulations.h"
#include "Stage.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QPixmapCache>
#include <QTimer>
#include <csignal>
#include <sstream>
#include <pugixml.hpp>
#include <sys/resource.h>

namespace {

// Answers the next file dialogs of that name as they are shown, one file each: picks
// the file, or cancels for an empty one. What the first dialog proposed is kept.
class TDialogAnswer : public QObject {
public:
    // Polling starts at once, so the object has to exist before the command is triggered: the
    // trigger does not return until the dialog closes, and the timer fires in the dialog's own
    // event loop.
    TDialogAnswer(const QString& name, const QStringList& files) : FName(name), FFiles(files)
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Poll(); });
        FTimer.start();
    }
    // An empty string still makes a list with one entry, so TDialogAnswer("FileSaveAsDialog",
    // QString()) cancels one dialog; an empty list would leave the dialog open.
    TDialogAnswer(const QString& name, const QString& file) : TDialogAnswer(name, QStringList {file}) {}
    // Counts accepted and cancelled dialogs alike. The tests compare it with the expected number
    // to show that the dialog really came up.
    int Answered = 0;
    QString Proposed;

private:
    void Poll()
    {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // A tick may find no modal window, a different dialog, or one not yet visible; it then
        // does nothing and the next tick looks again. Once the files are used up, later dialogs
        // are left alone.
        if (!dialog || dialog->objectName() != FName || !dialog->isVisible() || FFiles.isEmpty())
            return;
        // Taken off the list before the dialog is closed, so a dialog that follows, such as the
        // one after a refused replacement, gets the next entry and not this one again.
        const QString file = FFiles.takeFirst();
        if (Answered++ == 0) {
            // value(0) gives an empty string when nothing is selected. A dialog without a proposed
            // name can report its folder as the selection, which is why a directory is recorded as
            // no proposal.
            const QString selected = dialog->selectedFiles().value(0);
            Proposed = QFileInfo(selected).isDir() ? QString() : QFileInfo(selected).fileName();
        }
        if (file.isEmpty()) {
            dialog->reject();
            return;
        }
        ChooseFiles(*dialog, {file});
        // QFileDialog::accept is protected while QDialog::accept is public. The call is virtual,
        // so the file dialog's own acceptance with its checks still runs.
        static_cast<QDialog*>(dialog)->accept();
    }
    QString FName;
    QStringList FFiles;
    QTimer FTimer;
};

// The element paths and texts of a document, the declaration and layout aside.
QStringList Elements(const QByteArray& xml)
{
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_buffer(xml.constData(), size_t(xml.size())));
    QStringList out;
    // A std::function and not a plain lambda, because the walk calls itself by name.
    std::function<void(const pugi::xml_node&, const QString&)> walk = [&](const pugi::xml_node& n,
                                                                             const QString& path) {
        for (const pugi::xml_node& c : n.children()) {
            if (c.type() != pugi::node_element)
                continue;
            const QString p = path + "/" + QString::fromUtf8(c.name());
            // An element <FirstName>Demo</FirstName> in MainData yields
            // "/Patient/MainData/FirstName=Demo". An element without text yields an entry ending
            // in "=", which the closing test relies on to recognise empty fields. Repeated
            // elements give repeated entries, since the path carries no index.
            out << p + "=" + QString::fromUtf8(c.child_value());
            walk(c, p);
        }
    };
    walk(doc, QString());
    return out;
}

} // namespace

// Adds to the window fixture a way to bring single test data files into the work folder, where a
// test may overwrite them.
class FileCommands : public UiFixture {
protected:
    // A file of the test data folder copied to the work folder.
    QString CopyData(const QString& relative)
    {
        const QString target = work.filePath(QFileInfo(relative).fileName());
        // QFile::copy refuses to replace an existing file, so a leftover of the same name has to
        // go first.
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(QStringLiteral(KALVO_TEST_DATA "/") + relative, target));
        // The copy takes over the permissions of its source. With a read-only source the later
        // save over the copy would fail, so the owner's write permission is added.
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
        return target;
    }
};

// Runs the three answers one after the other on the same demo file. The first two must leave it
// byte for byte as it was, which also gives the next case its starting point; only the last one
// writes, and the demo is copied back afterwards.
TEST_F(FileCommands, ClosingAsksAboutTheCommandLineChanges)
{
    const QByteArray original = FileBytes(demo);
    struct Case {
        const char* what;
        EPromptButton answer;
        bool closes, saved;
    };
    for (const Case& c : {Case {"Cancel keeps the window", PBCancel, false, false},
             Case {"No closes without saving", PBNo, true, false}, Case {"Yes saves and closes", PBYes, true, true}}) {
        SCOPED_TRACE(c.what);
        prompter.ClearRecords();
        // The -D argument sets the first name while the window starts, so the patient counts as
        // modified without any further action by the test.
        TKalvoForm form({"kalvo5", "-DFIRSTNAME=Jens", demo});
        ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
        form.show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(form.Modified);
        prompter.QueueAnswer(c.answer);
        EXPECT_EQ(form.close(), c.closes);
        ASSERT_EQ(prompter.Questions.size(), 1u);
        EXPECT_EQ(prompter.Questions[0].Text, "Save changes to " + demo + "?");
        EXPECT_EQ(form.isVisible(), !c.closes);
        const QByteArray now = FileBytes(demo);
        if (!c.saved) {
            EXPECT_EQ(now, original);
            // The flag stays set even when No closes the window: declining to save does not mark
            // the changes as stored.
            EXPECT_TRUE(form.Modified);
            continue;
        }
        EXPECT_FALSE(form.Modified);
        EXPECT_EQ(form.Status->ShownText(), "File: \"" + demo + "\" saved");
        EXPECT_FALSE(now.startsWith("<?xml"));
        EXPECT_TRUE(now.contains("<Version>3.6</Version>\r\n"));
        // Each "\r\n" contains one "\n", so equal counts mean that no line ends in a bare line
        // feed.
        EXPECT_EQ(now.count("\n"), now.count("\r\n"));
        // The first name changed, every other stored element is still there.
        QStringList before = Elements(original), after = Elements(now);
        EXPECT_TRUE(after.contains("/Patient/MainData/FirstName=Jens"));
        EXPECT_TRUE(before.contains("/Patient/MainData/FirstName=Demo"));
        // The one intended difference is taken out of both lists, so the loop below compares only
        // what should have survived the save.
        before.removeAll("/Patient/MainData/FirstName=Demo");
        after.removeAll("/Patient/MainData/FirstName=Jens");
        // Nothing stored is lost; the save adds what the recomputation derived, also into empty fields.
        for (const QString& e : before) {
            // An entry that was empty before may have gained a value: "/A/B=" is accepted when the
            // new list holds "/A/B=5", because that starts with the old entry. An entry that had a
            // value does not end in "=" and must be found unchanged.
            const bool filled = e.endsWith('=') && std::any_of(after.begin(), after.end(), [&](const QString& a) {
                return a.startsWith(e);
            });
            EXPECT_TRUE(after.contains(e) || filled) << e.toStdString();
        }
        QFile::remove(demo);
        QFile::copy(QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd"), demo);
    }
}

// Answering Yes for a patient without a file name leads on to Save As. Cancelling that dialog has
// to cancel the whole command, whether it was closing, New or Open, and keep the same patient
// object with its changes.
TEST_F(FileCommands, ACancelledSaveAsInTheClosingQuestionKeepsTheWindow)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    form.show();
    QCoreApplication::processEvents();
    // A new patient, never saved, with a change.
    form.Action("FileNewAction")->trigger();
    ASSERT_TRUE(form.PatientFilename().isEmpty());
    const IXMLPatientPtr patient = form.Patient();
    form.SetModified();
    prompter.ClearRecords();
    prompter.QueueAnswer(PBYes);
    TDialogAnswer answer("FileSaveAsDialog", QString());
    EXPECT_FALSE(form.close());
    EXPECT_EQ(answer.Answered, 1);
    ASSERT_EQ(prompter.Questions.size(), 1u);
    EXPECT_EQ(prompter.Questions[0].Text, "Save changes to patient?");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Patient(), patient);
    EXPECT_TRUE(form.Modified);
    // So do New and Open, answered the same way.
    for (const char* command : {"FileNewAction", "FileOpenAction"}) {
        SCOPED_TRACE(command);
        prompter.QueueAnswer(PBYes);
        TDialogAnswer again("FileSaveAsDialog", QString());
        form.Action(command)->trigger();
        EXPECT_EQ(again.Answered, 1);
        EXPECT_EQ(form.Patient(), patient);
        EXPECT_TRUE(form.Modified);
    }
    form.Modified = false;
}

// Provokes two failures, a target folder that is missing and a write cut off partway. In both the
// save must return false, show one message naming the file and leave Modified set.
TEST_F(FileCommands, AFailedSaveKeepsTheOldFileAndTheChanges)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    const QByteArray original = FileBytes(demo);
    // Makes sure the file is well above the 1000 bytes allowed further down; a smaller one could
    // be written whole and the save would not fail.
    ASSERT_GT(original.size(), 4000);
    form.SetModified();

    // A folder that does not exist.
    const QString missing = work.filePath("missing/Demo.k4xd");
    // Setting the name directly points the next save at this path without going through Save As.
    form.PS->Filename = missing;
    prompter.ClearRecords();
    EXPECT_FALSE(form.FileSaveActionExecute());
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Kind, MKError);
    EXPECT_TRUE(prompter.Messages[0].Text.contains(missing)) << prompter.Messages[0].Text.toStdString();
    EXPECT_TRUE(form.Modified);
    EXPECT_EQ(form.PatientFilename(), missing);
    EXPECT_FALSE(QFile::exists(missing));

    // A write that fails midway over the existing file: the process may write only a few bytes.
    form.PS->Filename = demo;
    prompter.ClearRecords();
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // the signal gives way to an ordinary write error that the save can report.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = form.FileSaveActionExecute();
    // The limit and the handler are put back before any result is checked, as both apply to the
    // whole process and would also affect other files the test run writes.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_TRUE(prompter.Messages[0].Text.contains(demo)) << prompter.Messages[0].Text.toStdString();
    EXPECT_EQ(FileBytes(demo), original);
    EXPECT_TRUE(form.Modified);
    // The demo must be the only file in the work folder: neither the missing target nor a partly
    // written helper file may remain after the failures.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), QStringList({"Demo.k4xd"}));
    form.Modified = false;
}

// Opens one unusable document after another in the same window. Each must produce exactly one
// error naming the file, and the patient object, file name, title, Modified flag and stages must
// be the same as before the first attempt.
TEST_F(FileCommands, HostileFilesOnOpenLeaveTheOpenPatient)
{
    const QByteArray demoText = FileBytes(demo);
    const struct {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"not XML", "This is no patient document.\n"},
        {"truncated", demoText.left(demoText.size() / 2)},
        {"root not Patient", "<Environment><Main/></Environment>\r\n"},
        {"document type with entities",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE Patient [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>\n"
         "<Patient><MainData><FirstName>&b;</FirstName></MainData></Patient>\n"},
        {"a later version", "<Patient><Properties><Version>9.1</Version></Properties></Patient>"},
        {"a stored number that does not read", FileBytes(KALVO_TEST_DATA "/patients-damaged/PinHeightAbc.k4xd")},
        {"another stored number", FileBytes(KALVO_TEST_DATA "/patients-damaged/PeriodAbc.k4xd")},
    };
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    form.show();
    QCoreApplication::processEvents();
    form.SetModified();
    const IXMLPatientPtr patient = form.Patient();
    const QString caption = form.windowTitle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString hostile = work.filePath("Hostile.k4xd");
        PutFile(hostile, c.content);
        prompter.ClearRecords();
        // The patient is still modified in each round, so Open first asks about saving; No lets it
        // go on to the file dialog.
        prompter.QueueAnswer(PBNo);
        TDialogAnswer answer("FileOpenDialog", hostile);
        form.Action("FileOpenAction")->trigger();
        EXPECT_EQ(answer.Answered, 1);
        ASSERT_EQ(prompter.Messages.size(), 1u);
        EXPECT_EQ(prompter.Messages[0].Kind, MKError);
        EXPECT_TRUE(prompter.Messages[0].Text.contains("Hostile.k4xd")) << prompter.Messages[0].Text.toStdString();
        EXPECT_EQ(form.Patient(), patient);
        EXPECT_EQ(form.PatientFilename(), demo);
        EXPECT_EQ(form.windowTitle(), caption);
        EXPECT_TRUE(form.Modified);
        // The same patient pointer alone would not show a change made inside the object, so the
        // name and the number of stages are checked as well.
        EXPECT_EQ(form.Patient()->Maindata()->FirstNameNode()->Text(), "Demo");
        EXPECT_EQ(form.Patient()->Stages()->ChildrenAs<IXMLStage>().size(), 2u);
    }
    form.Modified = false;
}

// The upgrade to version 3.6 must show in the loaded patient while the stored bytes stay the same
// and Modified stays false. Only the explicit save at the end writes the new version to disk.
TEST_F(FileCommands, OpeningAnOlderFileUpgradesItInMemoryOnly)
{
    const QString older = CopyData("patient-older/version-2.0.k4xd");
    const QByteArray stored = FileBytes(older);
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    form.show();
    QCoreApplication::processEvents();
    prompter.ClearRecords();
    TDialogAnswer answer("FileOpenDialog", older);
    form.Action("FileOpenAction")->trigger();
    ASSERT_EQ(answer.Answered, 1);
    EXPECT_EQ(form.PatientFilename(), older);
    EXPECT_EQ(form.Patient()->ChildNode("Properties")->ChildText("Version"), "3.6");
    EXPECT_EQ(form.Patient()->Maindata()->FirstNameNode()->Text(), "Jens");
    EXPECT_FALSE(form.Modified);
    EXPECT_EQ(form.windowTitle(), "Kalvo5 - " + older);
    EXPECT_EQ(form.Status->ShownText(), "File: \"" + older + "\" loaded");
    EXPECT_EQ(FileBytes(older), stored);
    // Saved, the file is the upgraded one.
    EXPECT_TRUE(form.FileSaveActionExecute());
    EXPECT_TRUE(FileBytes(older).contains("<Version>3.6</Version>"));
}

// Goes through New three times: cancelled, answered No, and once more with the reference option
// checked. The first must keep the patient object, the second must replace it.
TEST_F(FileCommands, NewAnsweredCancelChangesNothingAndNewMakesAnEmptyPatient)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    form.show();
    QCoreApplication::processEvents();
    const IXMLPatientPtr patient = form.Patient();
    form.SetModified();
    prompter.ClearRecords();
    prompter.QueueAnswer(PBCancel);
    form.Action("FileNewAction")->trigger();
    EXPECT_EQ(prompter.Questions.size(), 1u);
    EXPECT_EQ(form.Patient(), patient);
    EXPECT_TRUE(form.Modified);
    EXPECT_EQ(form.PatientFilename(), demo);
    // Answered No: an empty patient in the no-data-set state.
    prompter.QueueAnswer(PBNo);
    form.Action("FileNewAction")->trigger();
    EXPECT_NE(form.Patient(), patient);
    EXPECT_TRUE(form.PatientFilename().isEmpty());
    EXPECT_FALSE(form.Modified);
    EXPECT_EQ(form.windowTitle(), "Kalvo5");
    EXPECT_EQ(form.PS->State, SData);
    EXPECT_EQ(form.Patient()->ChildNode("Properties")->ChildText("Version"), "3.6");
    EXPECT_TRUE(form.Action("ViewLateralAction")->isChecked());
    EXPECT_FALSE(form.Action("FileExportAction")->isEnabled());
    EXPECT_FALSE(form.Patient()->GetVariableStage1AsReference());
    // The new patient's difference variables follow "Use Stage1 As DiffRef" as it is checked.
    form.VariableStage1AsReferenceAction->setChecked(true);
    form.Action("FileNewAction")->trigger();
    EXPECT_TRUE(form.Patient()->GetVariableStage1AsReference());
}

// Follows one window through several saves: a bare name, a refused and an accepted replacement,
// and then the rules for the proposed name, tried on the same patient as its fields are altered
// one by one.
TEST_F(FileCommands, SaveAsProposesTheIdentifierAddsTheExtensionAndAsksBeforeReplacing)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    form.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.GetPatientFileIdentifier(), "DEMO");
    // A bare name gets ".k4xd".
    {
        TDialogAnswer answer("FileSaveAsDialog", work.filePath("Bare"));
        form.Action("FileSaveAsAction")->trigger();
        ASSERT_EQ(answer.Answered, 1);
        EXPECT_EQ(answer.Proposed, "DEMO.k4xd");
        const QString saved = work.filePath("Bare.k4xd");
        EXPECT_TRUE(QFile::exists(saved));
        EXPECT_EQ(form.PatientFilename(), saved);
        EXPECT_EQ(form.windowTitle(), "Kalvo5 - " + saved);
        EXPECT_EQ(form.Status->ShownText(), "File: \"" + saved + "\" saved");
    }
    // An existing file is replaced only when the user agrees.
    const QByteArray demoBefore = FileBytes(demo);
    // Gives the patient in memory a content that differs from the demo on disk, so the bytes tell
    // whether the file was replaced.
    form.Patient()->Maindata()->FirstNameNode()->SetText("Replaced");
    prompter.ClearRecords();
    prompter.QueueAnswer(PBNo);
    {
        // Refused, the dialog comes again and is cancelled.
        TDialogAnswer answers("FileSaveAsDialog", QStringList {demo, QString()});
        // The first dialog gets the demo's path, the prompter refuses the replacement, and the
        // second dialog gets the empty entry and is cancelled. That makes two dialogs, one
        // question and a result of false.
        EXPECT_FALSE(form.FileSaveAsActionExecute());
        EXPECT_EQ(answers.Answered, 2);
    }
    ASSERT_EQ(prompter.Questions.size(), 1u);
    EXPECT_TRUE(prompter.Questions[0].Text.contains(demo));
    EXPECT_EQ(FileBytes(demo), demoBefore);
    prompter.QueueAnswer(PBYes);
    {
        TDialogAnswer answer("FileSaveAsDialog", demo);
        EXPECT_TRUE(form.FileSaveAsActionExecute());
    }
    EXPECT_TRUE(FileBytes(demo).contains("<FirstName>Replaced</FirstName>"));

    // No identifier and a blank person number: nothing is proposed.
    const IXMLMaindataPtr md = form.Patient()->Maindata();
    // With the identifier gone the proposal falls back on the CPR field, which the next steps fill
    // with a blank pattern and then with a number.
    md->RemoveChild(md->IdentifierNode());
    if (!md->CPRNode())
        md->AddChild("CPR");
    ASSERT_NE(md->CPRNode(), nullptr);
    // Blanks around a hyphen count as no number, so the field being present and not empty is not
    // enough for a proposal.
    md->CPRNode()->SetText("      -    ");
    EXPECT_EQ(form.GetPatientFileIdentifier(), "");
    QFileDialog dialog;
    // Prepares a dialog that is never shown, so its options, filter and proposal can be read
    // without an event loop.
    form.FileSaveAsActionBeforeExecute(dialog);
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog.nameFilters(), QStringList({"Kalvo5 XML file (*.k4xd)"}));
    EXPECT_EQ(dialog.defaultSuffix(), "k4xd");
    EXPECT_EQ(dialog.selectedFiles().size(), 1);
    EXPECT_TRUE(QFileInfo(dialog.selectedFiles().value(0)).isDir()) << dialog.selectedFiles().value(0).toStdString();
    // A statistics mean patient without identifier proposes nothing either, whatever its person number.
    md->CPRNode()->SetText("020609-1237");
    EXPECT_EQ(form.GetPatientFileIdentifier(), "020609-1237");
    md->KeywordsNode()->SetText("Statistics Mean");
    EXPECT_EQ(form.GetPatientFileIdentifier(), "");
    form.Modified = false;
}

namespace {

// The variable lists of a patient document in document order, each as the XML of
// its variables (the list's fold mark aside).
QList<QByteArray> VariableLists(const QByteArray& xml)
{
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_buffer(xml.constData(), size_t(xml.size())));
    QList<QByteArray> lists;
    for (const pugi::xpath_node& n : doc.select_nodes("//Variables")) {
        std::ostringstream text;
        // Printing the children and not the list element leaves out the list's own attributes. The
        // raw format adds no indentation or line breaks, so equal variables give equal bytes.
        for (const pugi::xml_node& v : n.node().children())
            v.print(text, "", pugi::format_raw);
        lists << QByteArray::fromStdString(text.str());
    }
    return lists;
}

// The stages and simulations of a patient.
std::vector<IXMLDataSetPtr> DataSets(const IXMLPatient& patient)
{
    // Stages come first, then simulations, and a patient lacking either container simply
    // contributes none of that kind.
    std::vector<IXMLDataSetPtr> all;
    if (const IXMLStagesPtr stages = patient.Stages())
        for (const IXMLStagePtr& s : stages->ChildrenAs<IXMLStage>())
            all.push_back(s);
    if (const IXMLSimulationsPtr sims = patient.Simulations())
        for (const IXMLSimulationPtr& s : sims->ChildrenAs<IXMLSimulation>())
            all.push_back(s);
    return all;
}

} // namespace

// Checks the work and the result of an open separately: the evaluation count must match the number
// of variable sets, and the computed lists must equal those of a second document that is loaded by
// hand and recomputed once.
TEST_F(FileCommands, AnOpenEvaluatesEachVariableOnceWithEveryDataSetShown)
{
    // The demo's simulations take its stages as references, whose difference variables
    // an evaluation before the stages are shown cannot compute.
    const QString file = work.filePath("Opened.k4xd");
    ASSERT_TRUE(QFile::copy(demo, file));
    // Started without a file, so the patient examined below comes from the Open command and not
    // from the start of the program.
    TKalvoForm form({"kalvo5"});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    form.show();
    QCoreApplication::processEvents();
    TDialogAnswer answer("FileOpenDialog", file);
    form.Action("FileOpenAction")->trigger();
    ASSERT_EQ(answer.Answered, 1);
    ASSERT_EQ(form.PatientFilename(), file);
    const auto* patient = dynamic_cast<const TXMLPatient*>(form.Patient().get());
    ASSERT_TRUE(patient);
    const std::vector<IXMLDataSetPtr> dataSets = DataSets(*form.Patient());
    ASSERT_GE(dataSets.size(), 5u);
    int sets = 0;
    for (const IXMLDataSetPtr& ds : dataSets) {
        EXPECT_TRUE(ds->Visible()) << ds->Identifier().toStdString();
        // A set is expected only where the data set has the analysis and definitions exist for
        // that view. Two data sets with three such views each would make six.
        for (const QString& view : AnalysisNames())
            if (ds->GetAnalysis(view) && form.VariableDefinitions->GetVariableDefs(view))
                ++sets;
    }
    EXPECT_EQ(patient->VariableSetEvaluations(), sets);

    // What it holds is what one recomputation gives with every data set shown.
    TXMLDocument doc;
    RegisterPatientRoot(doc);
    doc.LoadFromFile(file);
    UpgradePatientDocument(doc.Root<IXMLPatient>(), form.Definitions.SimulationConstants,
                           form.Definitions.PredefinedStructures, form.Definitions.Regimens.get());
    const IXMLPatientPtr again = doc.Root<IXMLPatient>();
    // Has to come before UpdateAll, since difference variables need their reference data set shown
    // when they are computed.
    for (const IXMLDataSetPtr& ds : DataSets(*again))
        ds->SetVisible(true);
    QStringList messages;
    again->UpdateAll(form.VariableDefinitions, form.Definitions.SimulationConstants,
                     form.Definitions.PredefinedStructures, messages);
    const QList<QByteArray> shown = VariableLists(form.XMLPatientDoc->SaveToXML());
    const QList<QByteArray> once = VariableLists(doc.SaveToXML());
    ASSERT_EQ(shown.size(), once.size());
    // Guards against a comparison that passes because both documents hold hardly any lists: with
    // 10 expected sets, at least 6 lists must be there.
    ASSERT_GT(shown.size(), sets / 2);
    for (qsizetype i = 0; i < shown.size(); ++i)
    {
        // Finds the first differing byte, for the failure message only. The excerpt starts up to
        // 200 bytes before it: a difference at byte 1000 shows bytes 800 to 1199, one at byte 50
        // starts at 0.
        qsizetype at = 0;
        while (at < shown[i].size() && at < once[i].size() && shown[i][at] == once[i][at])
            ++at;
        EXPECT_TRUE(shown[i] == once[i]) << "variable list " << i << " from byte " << at << ":\n"
                                         << shown[i].mid(std::max<qsizetype>(0, at - 200), 400).toStdString() << "\n---\n"
                                         << once[i].mid(std::max<qsizetype>(0, at - 200), 400).toStdString();
    }
}

// Opens three dialogs in turn and inspects each while it is up. Afterwards the pixmap cache must
// have been emptied, while the icon provider and the button icon must be the same ones in all
// three.
TEST_F(FileCommands, TheFileDialogsFiltersAndNothingKeptOnceTheyClose)
{
    TKalvoForm form({"kalvo5", demo});
    form.show();
    QCoreApplication::processEvents();
    struct Case {
        const char* command;
        const char* dialog;
        const char* filter;
    };
    // Every dialog draws the same icons, so the second finds in the cache what the first put there.
    QList<const QAbstractFileIconProvider*> providers;
    QList<qint64> backIcons;
    for (const Case& c : {Case{"FileOpenAction", "FileOpenDialog", "Kalvo5 XML file (*.k4xd)"},
                          Case{"FileOpenAction", "FileOpenDialog", "Kalvo5 XML file (*.k4xd)"},
                          Case{"FileSaveAsAction", "FileSaveAsDialog", "Kalvo5 XML file (*.k4xd)"}}) {
        SCOPED_TRACE(c.command);
        // Drawn in the window before, and kept by Qt's pixmap cache.
        QPixmap probe(16, 16);
        // A marker in the application-wide cache: if it can still be found after the dialog has
        // closed, the cache was not cleared.
        probe.fill(Qt::red);
        ASSERT_TRUE(QPixmapCache::insert(QStringLiteral("probe"), probe));
        QStringList filters;
        bool painted = false;
        QTimer watch;
        watch.setInterval(10);
        // Takes the place of TDialogAnswer here, because the dialog has to be examined and painted
        // before it is cancelled. The references captured stay valid, as the trigger returns
        // within the same round.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != c.dialog || !dialog->isVisible())
                return;
            filters = dialog->nameFilters();
            providers << dialog->iconProvider();
            if (auto* back = dialog->findChild<QAbstractButton*>("backButton"))
                backIcons << back->icon().cacheKey();
            // Shown and painted with its icons, as a user sees it, then cancelled.
            painted = !dialog->grab().isNull();
            dialog->reject();
        });
        watch.start();
        form.Action(c.command)->trigger();
        watch.stop();
        EXPECT_TRUE(painted);
        EXPECT_EQ(filters, QStringList({c.filter}));
        // Lets work that was posted to the event loop during the close run before the cache is
        // checked.
        QCoreApplication::processEvents();
        QPixmap found;
        EXPECT_FALSE(QPixmapCache::find(QStringLiteral("probe"), &found));
    }
    ASSERT_EQ(providers.size(), 3);
    EXPECT_EQ(providers.count(providers[0]), 3);
    ASSERT_EQ(backIcons.size(), 3);
    // Equal cache keys mean that the dialogs share one icon and did not each build their own.
    // Counting the first key three times covers all the entries.
    EXPECT_EQ(backIcons.count(backIcons[0]), 3);
    form.Modified = false;
}
