#include "UiFixture.h"
#include "FileBytes.h"
#include "ValueListEditorTestSupport.h"

#include "Environment.h"
#include "KalvoArchive.h"
#include "KalvoExporter.h"
#include "Maindata.h"
#include "Point.h"
#include "PointDataIntf.h"
#include "Stage.h"
#include "StatusLine.h"
#include "FileDialogChoice.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>

namespace {

// The picture frame of a landmark set: its corners re1, re2, re3.
QList<QPointF> Frame(const IXMLPointDataPtr& set)
{
    QList<QPointF> frame;
    for (const char* id : {"re1", "re2", "re3"}) {
        const IXMLPointPtr p = set->GetPoint(QLatin1String(id));
        frame << (p ? QPointF(std::round(p->GetX()), std::round(p->GetY())) : QPointF(-1, -1));
    }
    return frame;
}

// Runs answer on each modal dialog of that object name as it is shown, once per
// answer queued; the answers see the dialog and close it themselves.
class TModalAnswers : public QObject {
public:
    using TAnswer = std::function<void(QWidget*)>;
    TModalAnswers(const QString& name, std::vector<TAnswer> answers) : FName(name), FAnswers(std::move(answers))
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Poll(); });
        FTimer.start();
    }
    int Shown = 0;

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != FName || !modal->isVisible() || size_t(Shown) >= FAnswers.size())
            return;
        FAnswers[size_t(Shown++)](modal);
    }
    QString FName;
    std::vector<TAnswer> FAnswers;
    QTimer FTimer;
};

QFileDialog* AsFileDialog(QWidget* w) { return qobject_cast<QFileDialog*>(w); }
QLineEdit* NameBox(QWidget* w) { return w->findChild<QLineEdit*>("fileNameEdit"); }

// Picks the filter by the keyboard, as a user does, so that the dialog reports the change.
void PickFilter(QFileDialog* dialog, int index)
{
    auto* combo = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_TRUE(combo);
    combo->setFocus();
    while (combo->currentIndex() < index)
        QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > index)
        QTest::keyClick(combo, Qt::Key_Up);
}

// Chooses the file with the filter and accepts.
TModalAnswers::TAnswer Choose(const QString& file, int filter = 0)
{
    return [file, filter](QWidget* w) {
        QFileDialog* d = AsFileDialog(w);
        PickFilter(d, filter);
        ChooseFiles(*d, {file});
        static_cast<QDialog*>(d)->accept();
    };
}

TModalAnswers::TAnswer Cancel()
{
    return [](QWidget* w) { static_cast<QDialog*>(w)->reject(); };
}

} // namespace

class ImportExportCommands : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        form = std::make_unique<TKalvoForm>(QStringList{"kalvo5", demo});
        ASSERT_FALSE(form->StartFailed()) << form->StartError().toStdString();
        form->show();
        QCoreApplication::processEvents();
        prompter.ClearRecords();
    }
    void TearDown() override
    {
        form.reset();
        UiFixture::TearDown();
    }
    void Trigger(const char* name)
    {
        QAction* a = form->Action(name);
        ASSERT_TRUE(a);
        form->RunCommand(a);
    }
    QString DataFile(const QString& relative)
    {
        const QString target = work.filePath(QFileInfo(relative).fileName());
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(QStringLiteral(KALVO_TEST_DATA "/") + relative, target));
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
        return target;
    }
    QString AnalyPath() const { return DataFolder(form->Environment, "Data.AnalyPath"); }
    QStringList Errors() const
    {
        QStringList out;
        for (const auto& m : prompter.Messages)
            if (m.Kind == MKError)
                out << m.Text;
        return out;
    }
    std::unique_ptr<TKalvoForm> form;
};

TEST_F(ImportExportCommands, ExportOfAPatientNeverSavedOnlyWarns)
{
    form->PS->Filename.clear();
    TModalAnswers dialogs("ExportDialog", {Cancel()});
    Trigger("FileExportAction");
    EXPECT_EQ(dialogs.Shown, 0);
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Kind, MKWarning);
    EXPECT_EQ(prompter.Messages[0].Text, "Save File before executing the \"Export\" command");
}

TEST_F(ImportExportCommands, ExportTypesFollowTheModeAndATypeChangeSwapsTheExtension)
{
    struct TCase {
        const char* mode;
        QStringList filters;
    } cases[] = {{"Standard", {"Kalvo4 archive (*.k4xa)"}},
                 {"Expert", {"Kalvo4 archive (*.k4xa)", "Kalvo2005 file (*.kxd)"}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mode);
        form->Environment->SetPropertyText("Main.Mode", c.mode);
        QStringList filters;
        QString proposed, swapped;
        TModalAnswers dialogs("ExportDialog", {[&](QWidget* w) {
                                  QFileDialog* d = AsFileDialog(w);
                                  filters = d->nameFilters();
                                  proposed = NameBox(w)->text();
                                  if (filters.size() > 1) {
                                      PickFilter(d, 1);
                                      swapped = NameBox(w)->text();
                                  }
                                  d->reject();
                              }});
        Trigger("FileExportAction");
        EXPECT_EQ(dialogs.Shown, 1);
        EXPECT_EQ(filters, c.filters);
        EXPECT_EQ(proposed, "Demo.k4xa");
        EXPECT_EQ(swapped, filters.size() > 1 ? "Demo.kxd" : "");
    }
    EXPECT_TRUE(prompter.Messages.empty());
}

TEST_F(ImportExportCommands, ImportOffersFourTypesAndATypeChangeEmptiesTheName)
{
    QStringList filters;
    QString typed;
    TModalAnswers dialogs("ImportDialog", {[&](QWidget* w) {
                              QFileDialog* d = AsFileDialog(w);
                              filters = d->nameFilters();
                              EXPECT_EQ(d->windowTitle(), "Import");
                              NameBox(w)->setText("something.kxa");
                              PickFilter(d, 2);
                              typed = NameBox(w)->text();
                              d->reject();
                          }});
    Trigger("FileImportAction");
    EXPECT_EQ(dialogs.Shown, 1);
    EXPECT_EQ(filters, QStringList({"Kalvo4 archive (*.k4xa)", "Kalvo2005 archive (*.kxa)", "Kalvo2005 file (*.kxd)",
                                    "Kalvo2000 file (*.kio)"}));
    EXPECT_EQ(typed, "");
}

TEST_F(ImportExportCommands, CancelAtTheSaveQuestionShowsNoDialog)
{
    form->SetModified();
    const IXMLPatientPtr before = form->Patient();
    prompter.QueueAnswer(PBCancel);
    TModalAnswers dialogs("ImportDialog", {Cancel()});
    Trigger("FileImportAction");
    EXPECT_EQ(dialogs.Shown, 0);
    ASSERT_EQ(prompter.Questions.size(), 1u);
    EXPECT_EQ(form->Patient(), before);
    EXPECT_TRUE(form->Modified);
    EXPECT_EQ(form->PatientFilename(), demo);
}

TEST_F(ImportExportCommands, Kalvo2000ImportKeepsTheIdentitySettingAndIsUnnamed)
{
    form->Environment->SetPropertyText("Main.IdSettings", "CPR");
    const QString kio = DataFile("files/Edge.kio");
    TModalAnswers dialogs("ImportDialog", {Choose(kio, 3)});
    Trigger("FileImportAction");
    EXPECT_EQ(dialogs.Shown, 1);
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join("\n").toStdString();
    EXPECT_EQ(form->Environment->GetPropertyText("Main.IdSettings"), "CPR");
    const IXMLMaindataPtr md = form->Patient()->Maindata();
    EXPECT_EQ(md->ChildText("Identifier"), "A17");
    EXPECT_EQ(md->ChildText("CPR"), "170501-0012");
    EXPECT_TRUE(form->PatientFilename().isEmpty());
    EXPECT_FALSE(form->Modified);
    EXPECT_EQ(form->Patient()->ChildNode("Properties")->ChildText("Version"), "3.6");
    EXPECT_FALSE(form->Patient()->GetStage(1)->CDS()->ChildText("ChronologicalAge").isEmpty());
    EXPECT_EQ(form->Status->ShownText(), "File: \"" + kio + "\" imported");
}

TEST_F(ImportExportCommands, AFailedKalvo2000ImportKeepsTheOpenPatient)
{
    form->Environment->SetPropertyText("Main.IdSettings", "CPR");
    QByteArray broken = FileBytes(QStringLiteral(KALVO_TEST_DATA "/files/Edge.kio"));
    broken.truncate(broken.indexOf("FRONTAL"));
    const QString kio = work.filePath("broken.kio");
    PutFile(kio, broken);
    const IXMLPatientPtr before = form->Patient();
    const int stages = int(before->Stages()->ChildrenAs<IXMLStage>().size());
    const int dataSets = form->ActiveDatasetCombo->count();
    TModalAnswers dialogs("ImportDialog", {Choose(kio, 3)});
    Trigger("FileImportAction");
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_TRUE(Errors()[0].contains(kio)) << Errors()[0].toStdString();
    EXPECT_TRUE(Errors()[0].contains("line")) << Errors()[0].toStdString();
    EXPECT_EQ(form->Patient(), before);
    EXPECT_EQ(int(form->Patient()->Stages()->ChildrenAs<IXMLStage>().size()), stages);
    EXPECT_EQ(form->PatientFilename(), demo);
    EXPECT_FALSE(form->Modified);
    EXPECT_EQ(form->Environment->GetPropertyText("Main.IdSettings"), "CPR");
    EXPECT_EQ(form->ActiveDatasetCombo->count(), dataSets);
}

TEST_F(ImportExportCommands, Kalvo2005ImportIsModifiedAndNamedBesideItWithNothingWritten)
{
    const QString kxd = DataFile("files/Export.kxd");
    const QByteArray original = FileBytes(kxd);
    TModalAnswers dialogs("ImportDialog", {Choose(kxd, 2)});
    Trigger("FileImportAction");
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join("\n").toStdString();
    const QString named = work.filePath("Export.k4xd");
    EXPECT_EQ(form->PatientFilename(), named);
    EXPECT_TRUE(form->Modified);
    EXPECT_FALSE(QFileInfo::exists(named));
    EXPECT_EQ(FileBytes(kxd), original);
    EXPECT_EQ(form->Patient()->Maindata()->ChildText("Identifier"), "A17");
    EXPECT_EQ(form->windowTitle(), "Kalvo5 - " + named);
}

// A film handed over with its older document lies under its tracing as exported,
// wherever the program was started; without it the frame stays and the user is told.
TEST_F(ImportExportCommands, Kalvo2005ImportMeasuresThePictureBesideTheDocument)
{
    QTemporaryDir elsewhere;
    QImage decoy(40, 10, QImage::Format_RGB32);
    decoy.fill(Qt::black);
    ASSERT_TRUE(decoy.save(elsewhere.filePath("DemoXray.bmp"), "BMP"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    const QList<QPointF> exported = Frame(form->Patient()->GetStage(1)->Lateral());
    for (bool withPicture : {true, false}) {
        SCOPED_TRACE(withPicture ? "with its picture" : "without");
        QTemporaryDir handed;
        const QString kxd = handed.filePath("Demo.kxd");
        TKalvoExporter(QStringLiteral(KALVO_SOURCE_DIR "/System/Kalvo2000/")).ExportKalvo2005(kxd, form->Patient(), nullptr);
        if (withPicture) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(KALVO_SOURCE_DIR "/examples/DemoXray.bmp"), handed.filePath("DemoXray.bmp")));
        }
        prompter.DefaultAnswer = PBNo;
        TModalAnswers dialogs("ImportDialog", {Choose(kxd, 2)});
        Trigger("FileImportAction");
        ASSERT_EQ(form->PatientFilename(), handed.filePath("Demo.k4xd"));
        const IXMLPointDataPtr lateral = form->Patient()->GetStage(1)->Lateral();
        EXPECT_EQ(Frame(lateral), exported);
        const IXMLPicturePtr xray = lateral->ChildAs<IXMLPicture>("Xray");
        EXPECT_EQ(xray->HasImage(), withPicture);
        if (withPicture) {
            EXPECT_EQ(xray->GetDimension(), QPoint(500, 600)) << "the picture beside the document, not the decoy";
        }
        const QString status = form->Status->FMessage;
        EXPECT_EQ(status.contains("its frame stays as the document gives it"), !withPicture) << status.toStdString();
        EXPECT_EQ(status.count("DemoXray.bmp\" is not found"), withPicture ? 0 : 1) << status.toStdString();
        // The note is on the line at once, with the import it belongs to, no hint on top of it.
        if (!withPicture) {
            EXPECT_EQ(form->Status->ShownText(), status);
            EXPECT_EQ(form->Status->StatusType, STWarning);
            EXPECT_TRUE(status.startsWith("File: \"" + kxd + "\" imported. ")) << status.toStdString();
        }
    }
}

// A dialog closed while its name box offers completions takes the list with it:
// left open, that popup would lie over the main window and take the next click.
// (The list is opened here as typing opens it; the display may not complete.)
TEST_F(ImportExportCommands, TheNameCompletionGoesWithItsDialog)
{
    QPointer<QWidget> list;
    TModalAnswers dialogs("ImportDialog", {[&](QWidget* w) {
        QLineEdit* box = NameBox(w);
        ASSERT_TRUE(box && box->completer());
        list = box->completer()->popup();
        list->show();
        QTest::qWait(20);
        EXPECT_TRUE(list->isVisible());
        AsFileDialog(w)->reject();
    }});
    Trigger("FileImportAction");
    ASSERT_EQ(dialogs.Shown, 1);
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->isVisible());
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->windowType() == Qt::Popup) << w->metaObject()->className();
}

TEST_F(ImportExportCommands, ArchiveRoundTripAndTheAnswerNoOpensTheLocalDocument)
{
    const QString archive = work.filePath("demo-out.k4xa");
    // What makes the patient the same: its main data and every stage's landmarks.
    auto facts = [this] {
        QStringList out;
        const IXMLMaindataPtr md = form->Patient()->Maindata();
        for (const IXMLNodePtr& n : md->ChildNodes())
            out << n->NodeName() + "=" + n->Text();
        for (const IXMLStagePtr& stage : form->Patient()->Stages()->ChildrenAs<IXMLStage>())
            for (const char* view : {"Lateral", "Frontal", "UpperArch", "LowerArch"})
                if (const IXMLPointDataPtr set = stage->GetAnalysis(view))
                    for (const IXMLNodePtr& p : set->ChildNode("Points")->ChildNodes())
                        out << stage->No() + view + p->GetAttribute("Id") + "=" + p->ChildText("X") + "," +
                                   p->ChildText("Y");
        return out;
    };
    const QStringList before = facts();
    ASSERT_GT(before.size(), 50);
    {
        TModalAnswers dialogs("ExportDialog", {Choose(archive)});
        Trigger("FileExportAction");
        EXPECT_EQ(dialogs.Shown, 1);
    }
    ASSERT_TRUE(QFileInfo::exists(archive)) << Errors().join("\n").toStdString();
    EXPECT_EQ(form->PatientFilename(), demo);
    EXPECT_FALSE(form->Modified);
    EXPECT_EQ(form->Status->ShownText(), "Patient: " + archive + " exported");

    // Unpacked into the data folders, opened and saved there at once.
    const QString local = QDir(AnalyPath()).filePath("Demo.k4xd");
    ASSERT_FALSE(QFileInfo::exists(local));
    {
        TModalAnswers dialogs("ImportDialog", {Choose(archive, 0)});
        Trigger("FileImportAction");
    }
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join("\n").toStdString();
    EXPECT_EQ(form->PatientFilename(), local);
    EXPECT_FALSE(form->Modified);
    ASSERT_TRUE(QFileInfo::exists(local));
    EXPECT_EQ(facts(), before);

    // With No to every replace question the local document is opened and rewritten.
    QByteArray changed = FileBytes(local);
    ASSERT_TRUE(changed.contains("<FirstName>Demo</FirstName>"));
    PutFile(local, changed.replace("<FirstName>Demo</FirstName>", "<FirstName>Local</FirstName>"));
    prompter.ClearRecords();
    prompter.DefaultAnswer = PBNo;
    {
        TModalAnswers dialogs("ImportDialog", {Choose(archive, 0)});
        Trigger("FileImportAction");
    }
    EXPECT_FALSE(prompter.Questions.empty());
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join("\n").toStdString();
    EXPECT_EQ(form->PatientFilename(), local);
    EXPECT_EQ(form->Patient()->Maindata()->ChildText("FirstName"), "Local");
    EXPECT_TRUE(FileBytes(local).contains("<FirstName>Local</FirstName>\r\n"));
    EXPECT_FALSE(FileBytes(local).startsWith("\xEF\xBB\xBF")) << "rewritten by the program's writer";
}

TEST_F(ImportExportCommands, Kalvo2005ArchiveLeavesItsDocumentAndOpensBesideIt)
{
    const QString kxa = work.filePath("old.kxa");
    {
        TKalvoArchive archive(kxa);
        archive.Environment = form->Environment;
        archive.PatientFolderName = "A1";
        archive.CreateArchive(form->Patient(), work.filePath("Old.kxd"));
    }
    TModalAnswers dialogs("ImportDialog", {Choose(kxa, 1)});
    Trigger("FileImportAction");
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join("\n").toStdString();
    const QString unpacked = QDir(AnalyPath()).filePath("Old.kxd");
    const QString named = QDir(AnalyPath()).filePath("Old.k4xd");
    EXPECT_EQ(form->PatientFilename(), named);
    EXPECT_FALSE(form->Modified);
    // The older document stays as unpacked (UTF-8 with its byte-order mark); the patient is saved beside it.
    EXPECT_TRUE(FileBytes(unpacked).startsWith("\xEF\xBB\xBF<Patient>"));
    EXPECT_TRUE(FileBytes(named).startsWith("<Patient>"));
    // The archive holds no picture: the line says so with the load it belongs to.
    EXPECT_EQ(form->Status->ShownText(), "File: \"" + named + "\" loaded. " + form->PictureProblems.join("; "));
    EXPECT_FALSE(form->PictureProblems.isEmpty());
}

TEST_F(ImportExportCommands, ADocumentEntryNamedInCapitalsIsOpened)
{
    const QString archive = work.filePath("capitals.k4xa");
    {
        TKalvoArchive packed(archive);
        packed.Environment = form->Environment;
        packed.PatientFolderName = "A1";
        packed.CreateArchive(form->Patient(), work.filePath("Demo.K4XD"));
    }
    TModalAnswers dialogs("ImportDialog", {Choose(archive, 0)});
    Trigger("FileImportAction");
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join("\n").toStdString();
    // unpacked as the patient document, its line ends and encoding resaved
    EXPECT_TRUE(FileBytes(QDir(AnalyPath()).filePath("Demo.K4XD")).startsWith("\xEF\xBB\xBF<Patient>"));
    const QString named = QDir(AnalyPath()).filePath("Demo.k4xd");
    EXPECT_EQ(form->PatientFilename(), named);
    EXPECT_TRUE(FileBytes(named).startsWith("<Patient>"));
}

TEST_F(ImportExportCommands, Kalvo2005ExportIsWellFormedWithoutDeclaration)
{
    form->Environment->SetPropertyText("Main.Mode", "Expert");
    const QString kxd = work.filePath("demo-out.kxd");
    TModalAnswers dialogs("ExportDialog", {Choose(work.filePath("demo-out"), 1)});
    Trigger("FileExportAction");
    ASSERT_TRUE(QFileInfo::exists(kxd)) << Errors().join("\n").toStdString();
    const QByteArray text = FileBytes(kxd);
    EXPECT_TRUE(text.startsWith("<Patient>"));
    QProcess lint;
    lint.start("xmllint", {"--noout", kxd});
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
    EXPECT_EQ(form->PatientFilename(), demo);
}

// An archive packed by another tool (tar) holds the patient's document in UTF-8
// without a mark under a UTF-8 name: File > Import opens it with the names as
// written. One stray byte that is not UTF-8 refuses the archive, naming the
// entry, the line and the byte, with nothing unpacked and the open patient kept.
TEST_F(ImportExportCommands, ArchivesOfAnotherToolImportWithTheirNamesOrAreRefusedWhole)
{
    QByteArray demoBytes = FileBytes(demo);
    demoBytes.replace("<FirstName>Demo</FirstName>", "<FirstName>J\xc3\xb8rgen</FirstName>");
    demoBytes.replace("<LastName>Patient</LastName>", "<LastName>M\xc3\xbcller-\xc5\x81ukasz</LastName>");
    const QString packing = work.filePath("packing");
    const QString name = QString::fromUtf8("S\u00f8ren.k4xd");
    PutFile(packing + "/p/" + name, demoBytes);
    const QString good = work.filePath("good.k4xa");
    ASSERT_EQ(QProcess::execute("tar", {"--format=ustar", "-cf", good, "-C", packing, "p/" + name}), 0);
    QByteArray stray = demoBytes;
    stray.replace("<Keywords>Demo</Keywords>", "<Keywords>caf\xe9</Keywords>");
    ASSERT_NE(stray, demoBytes);
    PutFile(packing + "/p/" + name, stray);
    const QString bad = work.filePath("bad.k4xa");
    ASSERT_EQ(QProcess::execute("tar", {"--format=ustar", "-cf", bad, "-C", packing, "p/" + name}), 0);

    const IXMLPatientPtr shown = form->Patient();
    {
        TModalAnswers dialogs("ImportDialog", {Choose(bad, 0)});
        Trigger("FileImportAction");
    }
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_TRUE(Errors()[0].contains("entry \"p/" + name + "\", line ")) << Errors()[0].toStdString();
    EXPECT_TRUE(Errors()[0].contains("(0xe9, byte ")) << Errors()[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(AnalyPath()).filePath("p/" + name)));
    EXPECT_EQ(form->Patient(), shown);

    prompter.ClearRecords();
    {
        TModalAnswers dialogs("ImportDialog", {Choose(good, 0)});
        Trigger("FileImportAction");
    }
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join("\n").toStdString();
    EXPECT_EQ(form->Patient()->Maindata()->ChildText("FirstName"), QString::fromUtf8("J\u00f8rgen"));
    EXPECT_EQ(form->Patient()->Maindata()->ChildText("LastName"), QString::fromUtf8("M\u00fcller-\u0141ukasz"));
    EXPECT_TRUE(QFileInfo::exists(QDir(AnalyPath()).filePath("p/" + name)));
}
