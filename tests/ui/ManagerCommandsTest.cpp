/*
 * Drives the main form's menu commands for patient folders, consolidation of pictures and the
 * window dump, and checks their effect on real files in a temporary folder. A test sets the
 * patient's data and picture names, queues answers in the prompter or sets up a TModalAnswer, then
 * triggers the action. It then compares the folder tree, file bytes, prompter records, status text
 * and the form's file name with what is expected. Answers and dialog handlers must be in place
 * before the trigger, since the command asks its questions while trigger() is still running. The
 * table-driven tests share one form between their cases, so each loop resets the state its cases
 * change.
 */
#include "UiFixture.h"

#include "CreateImageFoldersDlg.h"
#include "Environment.h"
#include "KoglMainView.h"
#include "Maindata.h"
#include "ModalAnswer.h"
#include "Picture.h"
#include "StatusLine.h"
#include "StringLib.h"
#include "FileDialogChoice.h"

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QtEndian>
#include <map>

namespace {

// Sets a main-data element's text, making it when asked; a null text removes the element.
void SetMaindataText(const IXMLMaindataPtr& md, const QString& name, const char* text)
{
    // Null and "" are different inputs: null leaves no element at all, "" leaves an element with
    // empty text. The folder tests rely on this, because a missing identifier lets a person number
    // stand alone, while an empty one is refused.
    IXMLNodePtr node = md->ChildNode(name);
    if (!text) {
        if (node)
            md->RemoveChild(node);
        return;
    }
    if (!node)
        node = md->AddChild(name);
    node->SetText(QString::fromUtf8(text));
}

// Returns void because ASSERT_TRUE can only be used in such a function. A failed open leaves this
// helper but not the calling test, which runs on with the failure recorded.
void WriteAll(const QString& fileName, const QByteArray& data)
{
    // Makes the parent folders first, so a test can plant a file anywhere in the tree, even just
    // after the tree was removed.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << fileName.toStdString();
    f.write(data);
}

// A file that is missing or can't be opened reads the same as an empty one, so a test that cares
// about the difference also checks QFileInfo::exists.
QByteArray ReadAll(const QString& fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file and folder below root, relative, with a checksum of each file.
std::map<QString, QByteArray> TreeOf(const QString& root)
{
    std::map<QString, QByteArray> tree;
    // A root that doesn't exist yields an empty map, which is how a test sees that a command made
    // nothing. Hidden entries are included so that a stray one shows up too.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const bool folder = QFileInfo(path).isDir();
        // Folders get the fixed value "dir" and files their hash, so comparing two maps finds
        // added and removed entries as well as a file whose content changed under the same name.
        tree[QDir(root).relativeFilePath(path)] =
            folder ? QByteArray("dir") : QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha1);
    }
    return tree;
}

// Keeps the order of asking, so comparing the list checks the sequence and number of questions as
// well as their wording.
QStringList QuestionTexts(const TAnsweringPrompter& prompter)
{
    QStringList texts;
    for (const auto& q : prompter.Questions)
        texts << q.Text;
    return texts;
}

// Must match the command's question letter for letter, including the blank line, since the tests
// compare whole texts. The same wording serves for a picture and for the patient document.
QString ReplaceQuestion(const QString& file)
{
    return "The folder already contains the file \"" + file + "\"\n\nWould you like to replace the existing file?";
}

QString DeleteQuestion(const QString& file)
{
    return "Delete this temporary image file: " + file;
}

} // namespace

// The demo patient with the settings' folders in a private tree.
class ManagerCommands : public UiFixture {
protected:
    // The base fixture must be set up before the form is made. The form then starts with a program
    // name and the demo document, like a command line, and the folder settings are redirected
    // before a test can trigger a command.
    void SetUp() override
    {
        UiFixture::SetUp();
        form = std::make_unique<TKalvoForm>(QStringList {"kalvo5", demo});
        ASSERT_FALSE(form->StartFailed()) << form->StartError().toStdString();
        // The tree's own folder stays empty, so that nothing made beside the data goes unseen.
        root = tree.filePath("data");
        // Each setting gets its own subfolder of root, named after the key: xray, photo, model and
        // analy. Only the settings change here; the folders themselves are not made.
        for (const char* key : {"Data.XrayPath", "Data.PhotoPath", "Data.ModelPath", "Data.AnalyPath"})
            SetFolder(key, Folder(key));
        md = form->Patient()->Maindata();
        // Drops what was recorded during start-up, so that a test's counts of messages and
        // questions begin at zero.
        prompter.ClearRecords();
    }
    void TearDown() override
    {
        // Tests leave the document changed, so the flag is cleared for the form to go away with no
        // unsaved change. The form is destroyed before the base fixture is torn down.
        form->Modified = false;
        form.reset();
        UiFixture::TearDown();
    }
    static QString Folder(const QString& key)
    {
        // Cuts the five characters of "Data." from the front and the four of "Path" from the end.
        // "Data.XrayPath" has 13 characters, so mid(5, 4) gives "Xray", in lower case "xray". A
        // key of another shape would give a wrong name.
        return key.mid(5, key.size() - 9).toLower();
    }
    void SetFolder(const QString& key, const QString& relative)
    {
        form->Environment->SetPropertyText(key, root + "/" + relative);
    }
    QString Path(const QString& relative) const { return root + "/" + relative; }
    // Follows the chain without null checks, so the stage, analysis and picture kind must exist in
    // the demo patient. PictureBytes checks the last two steps because it tries every combination.
    IXMLPicturePtr Picture(int stage, const char* analysis, const char* kind) const
    {
        return form->Patient()->GetStage(stage)->GetAnalysis(analysis)->GetPicture(kind);
    }
    // Points a picture at a file of the tree holding these bytes (none: no file).
    void PointAt(int stage, const char* analysis, const char* kind, const QString& relative, const char* bytes)
    {
        // With null bytes an existing file stays as it is; only the picture's name changes. That
        // allows a reference to a missing file, or a second reference to a file made earlier.
        if (bytes)
            WriteAll(Path(relative), bytes);
        Picture(stage, analysis, kind)->SetFilename(Path(relative));
    }
    // Every picture with a name, and the bytes of the file it shows (empty when none).
    std::vector<std::pair<IXMLPicturePtr, QByteArray>> PictureBytes() const
    {
        std::vector<std::pair<IXMLPicturePtr, QByteArray>> pictures;
        for (int stage : {1, 2})
            for (const char* analysis : {"Lateral", "Frontal", "LowerArch", "UpperArch"})
                for (const char* kind : {"Xray", "Photo", "Model"}) {
                    const IXMLPointDataPtr set = form->Patient()->GetStage(stage)->GetAnalysis(analysis);
                    // Not every analysis has every kind of picture, so both the point set and the
                    // picture may be null here and are then skipped.
                    const IXMLPicturePtr picture = set ? set->GetPicture(kind) : nullptr;
                    if (picture && !picture->GetFilename().isEmpty())
                        pictures.emplace_back(picture, ReadAll(NativePath(picture->GetFilename())));
                }
        return pictures;
    }
    void Consolidate(bool expert)
    {
        form->Environment->SetPropertyText("Main.Mode", expert ? "Expert" : "Standard");
        // The snapshot has to come before the trigger, because consolidation rewrites the file
        // names and may delete the sources.
        before = PictureBytes();
        form->Action("ToolsConsolidatePatientAction")->trigger();
    }
    // Every picture the document referred to still shows the same bytes.
    void ExpectNoPictureLost()
    {
        // The stored pointers refer to the live pictures, so GetFilename gives the name after
        // consolidation while bytes holds the content from before. A picture whose file was
        // missing has empty bytes and passes if its new name has no file either.
        for (const auto& [picture, bytes] : before)
            EXPECT_EQ(ReadAll(NativePath(picture->GetFilename())), bytes) << picture->GetFilename().toStdString();
    }
    void ClearStagePictures()
    {
        // Resets just the lateral X-rays of stages 1 and 2. A test that points other pictures at
        // files must set those again itself for each case.
        for (int stage : {1, 2})
            Picture(stage, "Lateral", "Xray")->SetFilename("");
    }

    // The directory and everything in it is removed when the fixture is destroyed.
    QTemporaryDir tree;
    QString root;
    std::unique_ptr<TKalvoForm> form;
    IXMLMaindataPtr md;
    // Filled by Consolidate and read by ExpectNoPictureLost, so the check means something only
    // after a consolidation.
    std::vector<std::pair<IXMLPicturePtr, QByteArray>> before;
};

// ---- folder name and image folders -------------------------------------------

TEST_F(ManagerCommands, ThePatientFolderNameJoinsIdentifierAndPersonNumber)
{
    struct Case {
        const char* identifier;
        const char* cpr;
        const char* folder;
    };
    // Both parts are joined by one space, and a missing or empty part leaves no space behind. The
    // person number "      -    " is an unfilled mask, a dash between blanks, and counts as none.
    // With neither part the name is empty.
    for (const Case& c : {Case {"1234", "010203-4567", "1234 010203-4567"}, Case {"1234", nullptr, "1234"},
             Case {"1234", "", "1234"}, Case {"1234", "      -    ", "1234"},
             Case {nullptr, "010203-4567", "010203-4567"}, Case {"", "010203-4567", "010203-4567"},
             Case {nullptr, "      -    ", ""}, Case {"", nullptr, ""}, Case {nullptr, nullptr, ""}}) {
        SCOPED_TRACE(std::string(c.identifier ? c.identifier : "(none)") + " / " + (c.cpr ? c.cpr : "(none)"));
        SetMaindataText(md, "Identifier", c.identifier);
        SetMaindataText(md, "CPR", c.cpr);
        EXPECT_EQ(form->GetPatientFolderName(), QString::fromUtf8(c.folder));
    }
}

TEST_F(ManagerCommands, CreateImageFoldersProposesThePatientFolders)
{
    struct Case {
        const char* identifier;
        const char* cpr;
        const char* folder;
    };
    // The proposed folder follows the same joining rule, and a person number is enough when the
    // identifier element is absent.
    for (const Case& c : {Case {"1234", "010203-4567", "1234 010203-4567"}, Case {"1234", "      -    ", "1234"},
             Case {nullptr, "010203-4567", "010203-4567"}}) {
        SCOPED_TRACE(c.folder);
        SetMaindataText(md, "Identifier", c.identifier);
        SetMaindataText(md, "CPR", c.cpr);
        QStringList proposed;
        bool defaults = false;
        // The handler runs while the modal dialog is open inside trigger(), so the answer object
        // must exist beforehand. It copies the field texts out for the checks that follow, since
        // the dialog is not used after it closes.
        TModalAnswer answer("CreateImageFoldersDlg", [&](QWidget* widget) {
            auto* dialog = static_cast<TCreateImageFoldersDlg*>(widget);
            proposed = {dialog->EXray->text(), dialog->EPhoto->text(), dialog->EModel->text()};
            // X-ray and model folders are checked by default and photo is not. Of the nine stage
            // boxes, the first two are checked; the running && makes one wrong box or label turn
            // the whole result false.
            defaults = dialog->CXray->isChecked() && !dialog->CPhoto->isChecked() && dialog->CModel->isChecked();
            for (int i = 0; i < 9; ++i)
                defaults = defaults && dialog->Stages[size_t(i)]->isChecked() == (i < 2)
                           && dialog->Stages[size_t(i)]->text() == QString("Stage%1").arg(i + 1);
            EXPECT_EQ(dialog->windowTitle(), "Create Image Folders");
            EXPECT_EQ(dialog->size(), QSize(470, 261));
            dialog->reject();
        });
        form->Action("CreateImageFoldersAction")->trigger();
        // Done shows that the dialog really opened; without this the checks below would compare
        // values that were never filled in.
        ASSERT_TRUE(answer.Done);
        EXPECT_TRUE(defaults);
        const QString name = QString::fromUtf8(c.folder);
        EXPECT_EQ(proposed, QStringList({Path("xray/" + name + "/"), Path("photo/" + name + "/"),
                                Path("model/" + name + "/")}));
    }
    // Cancel made nothing.
    EXPECT_TRUE(TreeOf(root).empty());
}

TEST_F(ManagerCommands, CreateImageFoldersMakesTheCheckedFolders)
{
    {
        TModalAnswer answer("CreateImageFoldersDlg", [](QWidget* widget) {
            QTest::mouseClick(static_cast<TCreateImageFoldersDlg*>(widget)->ButtonCreate, Qt::LeftButton);
        });
        form->Action("CreateImageFoldersAction")->trigger();
        ASSERT_TRUE(answer.Done);
    }
    // Eight folders are expected: for xray and for model the base folder, DEMO, and its Stage1 and
    // Stage2. Photo is unchecked by default, so a photo folder in the tree would fail the
    // comparison.
    std::map<QString, QByteArray> expected;
    for (const char* kind : {"xray", "model"})
        for (const char* folder : {"", "/DEMO", "/DEMO/Stage1", "/DEMO/Stage2"})
            expected[QString(kind) + folder] = "dir";
    EXPECT_EQ(TreeOf(root), expected);
    EXPECT_TRUE(prompter.Messages.empty());

    // A folder that cannot be made ends the command: the model folders come after the X-ray's.
    WriteAll(Path("file"), "not a folder");
    // The X-ray path runs through a plain file and can't be made. The model path alone would work,
    // so the absence of model/Other proves that the command stopped at the first error instead of
    // going on.
    TModalAnswer answer("CreateImageFoldersDlg", [&](QWidget* widget) {
        auto* dialog = static_cast<TCreateImageFoldersDlg*>(widget);
        dialog->EXray->setText(Path("file/DEMO/"));
        dialog->EModel->setText(Path("model/Other/"));
        dialog->Stages[4]->setChecked(true);
        QTest::mouseClick(dialog->ButtonCreate, Qt::LeftButton);
    });
    form->Action("CreateImageFoldersAction")->trigger();
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Kind, MKError);
    EXPECT_EQ(prompter.Messages[0].Text, "Invalid path: \"" + Path("file/DEMO/") + "\"");
    EXPECT_FALSE(QFileInfo::exists(Path("model/Other")));
}

TEST_F(ManagerCommands, TheFolderCommandsNeedAnIdentifier)
{
    // The identifier is present but empty. The person number would give a valid folder name by
    // itself, yet both commands refuse and only show a hint in the status line.
    SetMaindataText(md, "Identifier", "");
    SetMaindataText(md, "CPR", "010203-4567");
    for (const auto& [command, hint] :
         {std::pair {"CreateImageFoldersAction", "Identifier must be set before creating image folders"},
             std::pair {"ToolsConsolidatePatientAction", "Identifier must be set before consolidating patient"}}) {
        SCOPED_TRACE(command);
        // No dialog is expected. The handler is there so that one opened by mistake is closed and
        // reported through Done, rather than leaving the test waiting.
        TModalAnswer answer("CreateImageFoldersDlg", [](QWidget* widget) { static_cast<QDialog*>(widget)->reject(); });
        form->Action(command)->trigger();
        EXPECT_FALSE(answer.Done);
        EXPECT_EQ(form->Status->ShownText(), hint);
    }
    EXPECT_TRUE(TreeOf(root).empty());
    EXPECT_TRUE(prompter.Questions.empty());
}

TEST_F(ManagerCommands, NamesThatAreNoPlainFileNamesAreRefused)
{
    // Gives consolidation a real file to copy, so that an unchanged tree below shows that the
    // refusal came before any copying.
    PointAt(1, "Lateral", "Xray", "src/lat.bmp", "L");
    struct Case {
        const char* what;
        const char* identifier;
        const char* cpr;
        const char* picture;
        const char* refused;
    };
    // Each case names the text the error must quote. For identifier "1234" with person number
    // "../.." that is just the offending part "../..", not the joined folder name. A back slash is
    // refused like a forward one, whatever the platform's own separator.
    for (const Case& c : {Case {"an identifier that climbs", "../x", nullptr, nullptr, "\"../x\""},
             Case {"an identifier with a folder", "a/b", nullptr, nullptr, "\"a/b\""},
             Case {"an identifier with a back slash", "a\\b", nullptr, nullptr, "\"a\\b\""},
             Case {"a person number that climbs", "1234", "../..", nullptr, "\"../..\""},
             Case {"a person number alone", nullptr, "..", nullptr, "\"..\""},
             Case {"a picture name that climbs", "1234", nullptr, "C:\\Pictures\\..", "\"C:\\Pictures\\..\""}}) {
        SCOPED_TRACE(c.what);
        SetMaindataText(md, "Identifier", c.identifier);
        SetMaindataText(md, "CPR", c.cpr);
        if (c.picture)
            Picture(2, "Lateral", "Xray")->SetFilename(c.picture);
        // The snapshot covers the whole temporary directory and not just root, because a climbing
        // name such as "../x" could land beside the data folder.
        const auto outside = TreeOf(tree.path());
        const QString lateral = Picture(1, "Lateral", "Xray")->GetFilename();
        for (const char* command : {"ToolsConsolidatePatientAction", "CreateImageFoldersAction"}) {
            // The bad picture name matters to consolidation alone; here the folder name is a plain
            // "1234", so creating folders would rightly succeed.
            if (c.picture && QString(command) == "CreateImageFoldersAction")
                continue;
            prompter.ClearRecords();
            // If the dialog did open, pressing Create would make the folders, and the tree
            // comparison would then show them.
            TModalAnswer answer("CreateImageFoldersDlg", [](QWidget* widget) {
                QTest::mouseClick(static_cast<TCreateImageFoldersDlg*>(widget)->ButtonCreate, Qt::LeftButton);
            });
            form->Action(command)->trigger();
            EXPECT_FALSE(answer.Done) << command;
            ASSERT_EQ(prompter.Messages.size(), 1u) << command;
            EXPECT_EQ(prompter.Messages[0].Kind, MKError);
            EXPECT_TRUE(prompter.Messages[0].Text.contains(c.refused)) << prompter.Messages[0].Text.toStdString();
            EXPECT_TRUE(prompter.Questions.empty());
        }
        // Nothing made, copied or saved, inside the tree or beside it.
        EXPECT_EQ(TreeOf(tree.path()), outside);
        EXPECT_EQ(Picture(1, "Lateral", "Xray")->GetFilename(), lateral);
        EXPECT_EQ(form->PatientFilename(), demo);
        // Takes the bad picture name away again, so that the next case fails for its own reason.
        Picture(2, "Lateral", "Xray")->SetFilename("");
    }
}

// ---- consolidation ------------------------------------------------------------

TEST_F(ManagerCommands, ConsolidationCopiesAsTheModeAndTheAnswersSay)
{
    const QString lat1 = Path("src/lat1.bmp"), face = Path("src/face.jpg"), low = Path("src/low.bmp"),
                  lat2 = Path("src/lat2.bmp");
    const QString lat2Target = Path("xray/DEMO/Stage2/lat2.bmp"), document = Path("analy/DEMO.k4xd");
    // Questions come picture by picture: replacing a target is asked before deleting that
    // picture's source, and the document's replacement comes last. Only lat2 and the document have
    // something older in their place, so only they can cause a replace question.
    const QString d1 = DeleteQuestion(lat1), dFace = DeleteQuestion(face), dLow = DeleteQuestion(low),
                  d2 = DeleteQuestion(lat2), r2 = ReplaceQuestion(lat2Target), rDoc = ReplaceQuestion(document);
    struct Case {
        const char* what;
        bool expert;
        std::vector<EPromptButton> answers;
        QStringList questions;
        bool replaced, saved, deleted;
    };
    // Answers are used up in the order of the questions. In "Yes each time" the three No answers
    // keep lat1, face and low, Yes replaces lat2's target, No keeps lat2 itself, and the last Yes
    // replaces the document. Yes to All settles later replacements but not deletions, so d2 is
    // still asked after r2. No to All also leaves the document unsaved.
    const std::vector<Case> cases {
        {"expert: no replace question", true, {PBNo, PBNo, PBNo, PBNo}, {d1, dFace, dLow, d2}, true, true, false},
        {"expert, the sources deleted", true, {PBYes, PBYes, PBYes, PBYes}, {d1, dFace, dLow, d2}, true, true, true},
        {"Yes to All covers the document", false, {PBNo, PBNo, PBNo, PBYesToAll, PBNo}, {d1, dFace, dLow, r2, d2},
            true, true, false},
        {"Yes each time", false, {PBNo, PBNo, PBNo, PBYes, PBNo, PBYes}, {d1, dFace, dLow, r2, d2, rDoc}, true, true,
            false},
        {"No to All covers the document", false, {PBNo, PBNo, PBNo, PBNoToAll}, {d1, dFace, dLow, r2}, false, false,
            false},
        {"a declined replacement offers no deletion", false, {PBNo, PBNo, PBNo, PBNo, PBYes},
            {d1, dFace, dLow, r2, rDoc}, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh tree, because an earlier one has copied files into the
        // target folders and may have deleted the sources.
        QDir(root).removeRecursively();
        PointAt(1, "Lateral", "Xray", "src/lat1.bmp", "lateral one");
        PointAt(1, "Lateral", "Photo", "src/face.jpg", "face");
        PointAt(1, "LowerArch", "Model", "src/low.bmp", "lower arch");
        PointAt(2, "Lateral", "Xray", "src/lat2.bmp", "lateral two");
        WriteAll(lat2Target, "an older picture");
        WriteAll(document, "an older document");
        // A case that saves moves the form to the document in analy, so the demo name is put back.
        // Modified starts true so that saving, which clears it, can be told from not saving, which
        // leaves it.
        form->PS->Filename = demo;
        form->Modified = true;
        prompter.ClearRecords();
        for (EPromptButton a : c.answers)
            prompter.QueueAnswer(a);
        Consolidate(c.expert);
        EXPECT_EQ(QuestionTexts(prompter), c.questions);
        // An answer left over would mean that a question was expected but never asked.
        EXPECT_TRUE(prompter.Answers.empty());
        EXPECT_TRUE(prompter.Messages.empty());
        ExpectNoPictureLost();
        // These three pictures have no older target and are copied in every case. Their names
        // change even when the document is not saved in the end; the form then stays modified.
        EXPECT_EQ(Picture(1, "Lateral", "Xray")->GetFilename(), Path("xray/DEMO/Stage1/lat1.bmp"));
        EXPECT_EQ(Picture(1, "Lateral", "Photo")->GetFilename(), Path("photo/DEMO/Stage1/face.jpg"));
        EXPECT_EQ(Picture(1, "LowerArch", "Model")->GetFilename(), Path("model/DEMO/Stage1/low.bmp"));
        // A declined replacement leaves the picture pointing at its source, and the older file in
        // the target folder is untouched.
        EXPECT_EQ(Picture(2, "Lateral", "Xray")->GetFilename(), c.replaced ? lat2Target : lat2);
        EXPECT_EQ(ReadAll(lat2Target), c.replaced ? "lateral two" : "an older picture");
        for (const QString& source : {lat1, face, low})
            EXPECT_EQ(QFileInfo::exists(source), !c.deleted) << source.toStdString();
        // The second stage's source may be gone only where its deletion was answered with Yes.
        // After a declined replacement it is the picture's only file and must remain.
        EXPECT_TRUE(QFileInfo::exists(lat2) || c.deleted);
        if (c.saved) {
            const QByteArray saved = ReadAll(document);
            EXPECT_TRUE(saved.contains("<Filename>" + Path("xray/DEMO/Stage1/lat1.bmp").toUtf8() + "</Filename>"));
            EXPECT_EQ(form->PatientFilename(), document);
            EXPECT_FALSE(form->Modified);
            EXPECT_EQ(form->Status->ShownText(), "Patient consolidated");
            EXPECT_EQ(form->windowTitle(), "Kalvo5 - " + document);
        } else {
            EXPECT_EQ(ReadAll(document), "an older document");
            EXPECT_EQ(form->PatientFilename(), demo);
            EXPECT_TRUE(form->Modified);
        }
    }
}

TEST_F(ManagerCommands, PicturesMissingInPlaceOrIdenticalAreNotCopied)
{
    const QString target = Path("xray/DEMO/Stage1/lat.bmp");
    struct Case {
        const char* what;
        const char* source;
        const char* bytes;
        const char* targetBytes;
        bool deletionOffered;
    };
    // A missing source still gets its name changed to the target, though no file appears there. A
    // picture already in place must not be offered for deletion, since source and target are one
    // file; "xray/DEMO/../DEMO" checks that this is seen through a different spelling too. An
    // identical target needs neither copy nor replace question, but its source is now spare and
    // may be deleted.
    for (const Case& c : {Case {"a missing source", "src/lat.bmp", nullptr, nullptr, false},
             Case {"a picture already in place", "xray/DEMO/Stage1/lat.bmp", "in place", nullptr, false},
             Case {"an identical target", "src/lat.bmp", "same", "same", true},
             Case {"the same file by another path", "xray/DEMO/../DEMO/Stage1/lat.bmp", "in place", nullptr, false}}) {
        SCOPED_TRACE(c.what);
        QDir(root).removeRecursively();
        ClearStagePictures();
        PointAt(1, "Lateral", "Xray", c.source, c.bytes);
        if (c.targetBytes)
            WriteAll(target, c.targetBytes);
        prompter.ClearRecords();
        Consolidate(false);
        const QStringList expected = c.deletionOffered ? QStringList {DeleteQuestion(Path(c.source))} : QStringList {};
        EXPECT_EQ(QuestionTexts(prompter), expected);
        EXPECT_TRUE(prompter.Messages.empty());
        EXPECT_EQ(Picture(1, "Lateral", "Xray")->GetFilename(), target);
        // The target exists in each case that had bytes, whether they were already there or not;
        // only the missing source leaves it absent.
        EXPECT_EQ(QFileInfo::exists(target), c.bytes != nullptr);
        ExpectNoPictureLost();
        EXPECT_EQ(form->Status->ShownText(), "Patient consolidated");
        EXPECT_TRUE(QFileInfo::exists(Path("analy/DEMO.k4xd")));
    }
}

TEST_F(ManagerCommands, PicturesOfTheSameNameKeepTheirOwnFiles)
{
    struct Case {
        const char* what;
        const char* frontal;
        const char* frontalBytes;
    };
    // The lateral X-ray comes first; the frontal one has the same file name.
    for (const Case& c : {Case {"two sources of one name", "other/x.bmp", "frontal"},
             Case {"the other already in place", "xray/DEMO/Stage1/x.bmp", "frontal"}}) {
        SCOPED_TRACE(c.what);
        QDir(root).removeRecursively();
        ClearStagePictures();
        PointAt(1, "Lateral", "Xray", "src/x.bmp", "lateral");
        PointAt(1, "Frontal", "Xray", c.frontal, c.frontalBytes);
        prompter.ClearRecords();
        // Expert mode replaces without asking; a file another picture needs is still never replaced.
        Consolidate(true);
        ExpectNoPictureLost();
        const QString target = Path("xray/DEMO/Stage1/x.bmp");
        const QString lateral = Picture(1, "Lateral", "Xray")->GetFilename();
        const QString frontal = Picture(1, "Frontal", "Xray")->GetFilename();
        // One picture gets the target name and the other keeps its own file. Which of them wins is
        // left open, as long as the names differ and both still show their bytes.
        EXPECT_NE(lateral, frontal);
        EXPECT_TRUE(lateral == target || frontal == target);
        EXPECT_EQ(form->Status->ShownText(),
                  "Patient consolidated; 1 picture(s) keep their own files, since a different picture of the same "
                  "name is in their folder");
        // The kept picture's source is not offered for deletion.
        for (const QString& q : QuestionTexts(prompter))
            EXPECT_FALSE(q.contains(target == lateral ? frontal : lateral)) << q.toStdString();
    }
}

TEST_F(ManagerCommands, ASourceTwoStagesShareIsOfferedForDeletionOnceBothAreCopied)
{
    ClearStagePictures();
    PointAt(1, "Lateral", "Xray", "src/shared.bmp", "shared");
    // No bytes are given because the file already exists from the line before; stage 2 just refers
    // to it as well.
    PointAt(2, "Lateral", "Xray", "src/shared.bmp", nullptr);
    // One answer is queued for one question. Offering the deletion after the first copy would
    // remove the file before stage 2 had its copy.
    prompter.QueueAnswer(PBYes);
    Consolidate(false);
    EXPECT_EQ(QuestionTexts(prompter), QStringList {DeleteQuestion(Path("src/shared.bmp"))});
    EXPECT_FALSE(QFileInfo::exists(Path("src/shared.bmp")));
    ExpectNoPictureLost();
    EXPECT_EQ(ReadAll(Path("xray/DEMO/Stage1/shared.bmp")), "shared");
    EXPECT_EQ(ReadAll(Path("xray/DEMO/Stage2/shared.bmp")), "shared");
}

TEST_F(ManagerCommands, AFailedCopyIsShownAndNothingIsSaved)
{
    struct Case {
        const char* what;
        const char* xrayFolder;
        const char* blocker;
        const char* named;
        const char* link = nullptr; // a link to the blocker planted under this name
    };
    // Three ways to block the copy: "file" is a plain file where a folder is needed; the "keep"
    // file turns lat.bmp itself into a folder; and a link at the target leads to
    // elsewhere/lat.bmp. In the last case the unchanged blocker shows that nothing was written
    // through the link.
    for (const Case& c : {Case {"a picture folder through a file", "file/xray", "file", "file/xray/DEMO/Stage1"},
             Case {"a folder in the target's place", "xray", "xray/DEMO/Stage1/lat.bmp/keep",
                 "xray/DEMO/Stage1/lat.bmp"},
             Case {"a link in the target's place", "xray", "elsewhere/lat.bmp", "xray/DEMO/Stage1/lat.bmp",
                 "xray/DEMO/Stage1/lat.bmp"}}) {
        SCOPED_TRACE(c.what);
        QDir(root).removeRecursively();
        ClearStagePictures();
        PointAt(1, "Lateral", "Xray", "src/lat.bmp", "lateral");
        WriteAll(Path(c.blocker), "in the way");
        if (c.link) {
            QDir().mkpath(QFileInfo(Path(c.link)).absolutePath());
            ASSERT_TRUE(QFile::link(Path(c.blocker), Path(c.link)));
        }
        // The setting changes per case and is put back at the end of the loop, since the next case
        // expects the usual folder unless it names another.
        SetFolder("Data.XrayPath", c.xrayFolder);
        form->Modified = false;
        prompter.ClearRecords();
        Consolidate(true);
        ASSERT_EQ(prompter.Messages.size(), 1u);
        EXPECT_EQ(prompter.Messages[0].Kind, MKError);
        EXPECT_TRUE(prompter.Messages[0].Text.contains(Path(c.named))) << prompter.Messages[0].Text.toStdString();
        // The picture keeps its old name, because a name pointing at a file that was never written
        // would lose it. Even so, the form counts as modified after the failure, although the flag
        // was cleared before the command.
        EXPECT_EQ(Picture(1, "Lateral", "Xray")->GetFilename(), Path("src/lat.bmp"));
        EXPECT_EQ(ReadAll(Path(c.blocker)), "in the way");
        EXPECT_FALSE(QFileInfo::exists(Path("analy/DEMO.k4xd")));
        EXPECT_EQ(form->PatientFilename(), demo);
        EXPECT_TRUE(form->Modified);
        EXPECT_TRUE(prompter.Questions.empty());
        SetFolder("Data.XrayPath", "xray");
    }
}

// ---- window dump --------------------------------------------------------------

TEST(DumpResolution, PixelsPerMetreFollowTheZoomWithHalvesToEven)
{
    struct Case {
        double zoom;
        int pixelsPerMetre;
    };
    // The value is 5000 divided by the zoom, rounded to the nearest integer, with exact halves
    // going to the even one. Zoom 16 gives 312.5 and so 312, where rounding halves up would give
    // 313; zoom 3 gives 1666.67 and so 1667. At zoom 10000 the 0.5 becomes 0.
    for (const Case& c : {Case {1, 5000}, Case {2, 2500}, Case {0.5, 10000}, Case {1.25, 4000}, Case {3, 1667},
             Case {16, 312}, Case {80, 62}, Case {400, 12}, Case {2000, 2}, Case {10000, 0}})
        EXPECT_EQ(TKalvoForm::DumpPixelsPerMetre(c.zoom), c.pixelsPerMetre) << c.zoom;
}

TEST_F(ManagerCommands, TheDumpIsTheViewsFramebufferAtLifeSize)
{
    form->resize(1280, 1000);
    form->show();
    // Lets the pending show, resize and paint events run before the view's framebuffer is read.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    KeepGLDriverLoaded();
    // The patient folder has to exist for the dump command to make its own Dump folder inside; the
    // end of this test covers the case where it doesn't.
    QDir().mkpath(Path("analy"));
    struct Case {
        const char* identifier;
        double zoom;
        const char* proposed;
        int pixelsPerMetre;
    };
    // Without an identifier the proposed name begins with "Unknown", and a slash in one becomes an
    // underscore, so "a/b" can't lead into another folder. Here the bad character is replaced,
    // while the folder commands refuse it.
    for (const Case& c : {Case {nullptr, 1, "Unknown_Lateral.bmp", 5000}, Case {"a/b", 16, "a_b_Lateral.bmp", 312}}) {
        SCOPED_TRACE(c.proposed);
        SetMaindataText(md, "Identifier", c.identifier);
        form->MainView->SetZoomRatio(c.zoom);
        QString proposed, folder;
        QStringList filters;
        TModalAnswer answer("SavePictureDialog", [&](QWidget* widget) {
            auto* dialog = static_cast<QFileDialog*>(widget);
            proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            folder = dialog->directory().absolutePath();
            filters = dialog->nameFilters();
            EXPECT_EQ(dialog->windowTitle(), "Save Image As");
            EXPECT_EQ(dialog->defaultSuffix(), "bmp");
            EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
            EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
            ChooseFiles(*dialog, {proposed});
            // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call
            // is virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
        });
        form->Action("ToolsDumpAction")->trigger();
        ASSERT_TRUE(answer.Done);
        EXPECT_EQ(proposed, c.proposed);
        EXPECT_EQ(folder, Path("analy/Dump"));
        EXPECT_EQ(filters, QStringList {"Bitmaps (*.bmp)"});
        const QByteArray bytes = ReadAll(Path("analy/Dump/") + c.proposed);
        // A bitmap begins with a 14-byte file header and a 40-byte info header. The assertion
        // stops the test before the fixed offsets below would read past a short file.
        ASSERT_GT(bytes.size(), 54);
        EXPECT_TRUE(bytes.startsWith("BM"));
        // Offsets 38 and 42 hold the horizontal and vertical resolution in pixels per metre,
        // stored in little-endian order. Both must follow the zoom, for example 312 at zoom 16.
        EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 38), c.pixelsPerMetre);
        EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 42), c.pixelsPerMetre);
        // Both images are brought to the same format without alpha, so that the comparison is
        // about the visible pixels and not the way they are stored.
        const QImage written = QImage::fromData(bytes, "BMP").convertToFormat(QImage::Format_RGB32);
        const QImage frame = form->MainView->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(written.size(), frame.size());
        EXPECT_TRUE(written == frame);
        EXPECT_TRUE(prompter.Messages.empty());
    }

    // Without the patient folder nothing is made, and the dialog opens all the same.
    SetFolder("Data.AnalyPath", "missing/analy");
    TModalAnswer cancel("SavePictureDialog", [](QWidget* widget) { static_cast<QDialog*>(widget)->reject(); });
    form->Action("ToolsDumpAction")->trigger();
    EXPECT_TRUE(cancel.Done);
    EXPECT_FALSE(QFileInfo::exists(Path("missing")));

    // A file that cannot be written is named.
    WriteAll(Path("file"), "not a folder");
    QString error;
    // Calls the writer directly, without the dialog, with a path whose parent is a plain file. The
    // error text must name the path, and the file in the way must keep its content.
    EXPECT_FALSE(TKalvoForm::DumpViewToBitmap(Path("file/x.bmp"), form->MainView, error, 5000, 5000));
    EXPECT_TRUE(error.contains(Path("file/x.bmp"))) << error.toStdString();
    EXPECT_EQ(ReadAll(Path("file")), "not a folder");

    // A link under the chosen name is refused, not written through.
    WriteAll(Path("elsewhere.bmp"), "kept");
    // The Dump folder exists because the loop above has already saved into it. Checking the link's
    // destination afterwards shows that the refusal came before any byte was written.
    ASSERT_TRUE(QFile::link(Path("elsewhere.bmp"), Path("analy/Dump/link.bmp")));
    EXPECT_FALSE(TKalvoForm::DumpViewToBitmap(Path("analy/Dump/link.bmp"), form->MainView, error, 5000, 5000));
    EXPECT_TRUE(error.contains("it is a link")) << error.toStdString();
    EXPECT_EQ(ReadAll(Path("elsewhere.bmp")), "kept");
}
