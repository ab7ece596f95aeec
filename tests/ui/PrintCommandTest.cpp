// The print command in the window: the dialog prepared for the view, the sheets
// of the demo printed to PDF files under a name asked once, the enlargement
// checked before anything prints, a failing sheet named and the others printed, and each
// further sheet printed in the view it needs.

#include "UiFixture.h"

#include "Environment.h"
#include "KalvoPrintDialog.h"
#include "KalvoPrinter.h"
#include "Simulations.h"
#include "Stage.h"
#include "Stages.h"
#include "reports/ReportsFixture.h"
#include "FileDialogChoice.h"

#include <QApplication>
#include <QFileDialog>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QTimer>

namespace {

// Fixture that runs the print command of a real form on the demo patient and lets a test answer
// its dialogs. A test sets the view and the shown stages, calls Run with a lambda that fills in
// the print dialog, then reads the PDF files, the messages and questions recorded by prompter, and
// the form's status line. The order matters: the view and stages have to be set before Run,
// because the dialog is prepared from them when the command starts.
class PrintCommand : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        form = std::make_unique<TKalvoForm>(QStringList{"kalvo5", demo});
        // A fatal assertion in SetUp keeps the test body from running, so the cases can use form
        // without checking it again.
        ASSERT_FALSE(form->StartFailed()) << form->StartError().toStdString();
        // The base has no extension: Run hands the file dialog base + ".pdf", and Sheet() puts the
        // sheet's name between the two.
        base = work.filePath("Printed");
    }
    // Shows the stages (by index) and no simulation.
    void Show(std::initializer_list<int> stages)
    {
        const auto all = form->Patient()->Stages()->ChildrenAs<IXMLStage>();
        // Every stage gets its visibility set, shown or hidden, so a later Show replaces an
        // earlier one: Show({0}) after Show({0, 1}) hides the second stage again. The indexes
        // count from zero.
        for (size_t i = 0; i < all.size(); ++i)
            all[i]->SetVisible(std::find(stages.begin(), stages.end(), int(i)) != stages.end());
        for (const IXMLSimulationPtr& s : form->Patient()->Simulations()->ChildrenAs<IXMLSimulation>())
            s->SetVisible(false);
    }
    // Runs the command; each time the print dialog shows, choose sets it (the number of
    // the showing comes along) and returns whether to press Print (else Cancel); the
    // file dialog gets the base name.
    void Run(const std::function<bool(TKalvoPrintDialog&, int)>& choose)
    {
        int shown = 0;
        // RunCommand does not return while a modal dialog waits, so the dialogs are answered from
        // this timer, whose ticks are delivered by the dialogs' own event loops. The lambda holds
        // references to locals of Run; that works because the timer, and with it the connection,
        // ends with this call.
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<TKalvoPrintDialog*>(modal)) {
                if (!dialog->isVisible() || dialog->property("answered").toInt() == shown + 1)
                    return;
                dialog->setProperty("answered", ++shown);
                (choose(*dialog, shown) ? dialog->Button1 : dialog->Button2)->click();
                // A dialog that stays open is answered again.
                dialog->setProperty("answered", 0);
            } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                ChooseFiles(*files, {base + ".pdf"});
                // accept is a protected slot of QFileDialog, so it is called by name through the
                // meta-object. The direct connection runs it within this tick.
                QMetaObject::invokeMethod(files, "accept", Qt::DirectConnection);
            }
        });
        // The timer has to run before the command starts; once a dialog is open, nothing after
        // RunCommand is reached until it has been answered.
        timer.start();
        form->RunCommand(form->Action("FilePrintAction"));
        timer.stop();
        // This counts answers, not dialog windows: one dialog that refuses its input and is
        // answered a second time gives 2.
        dialogsShown = shown;
    }
    // The path of a sheet's file: Sheet("Lateral") is "Printed - Lateral.pdf" in the work
    // directory.
    QString Sheet(const QString& name) const { return base + " - " + name + ".pdf"; }
    // Selects the PDF entry, which makes the command ask for a file name, and sets the six sheet
    // boxes so that nothing ticked earlier prints along. The check marks in TreeView are left as
    // they are; a case that depends on them sets them itself.
    static void Only(TKalvoPrintDialog& d, bool tracing, bool variables = false)
    {
        d.CBPrinter->setCurrentText(TKalvoPrintDialog::PdfEntry());
        d.CBTracing->setChecked(tracing);
        d.CBVariable->setChecked(variables);
        for (QCheckBox* box : {d.CBExplanation, d.CBStructuredVariable, d.CBCephalometricCoordinates,
                               d.CBFullHeadTracing})
            box->setChecked(false);
    }

    std::unique_ptr<TKalvoForm> form;
    QString base;
    int dialogsShown = 0;
};

} // namespace

// Prints the lateral tracing twice, with two stages shown and then with one, and tells the two
// layouts apart by the page size and by a word expected on each.
TEST_F(PrintCommand, TwoShownLateralSetsPrintTheLandscapeSheetOnePrintsThePortrait)
{
    ASSERT_NE(form->Action("FilePrintAction"), nullptr);
    struct Case {
        std::initializer_list<int> stages;
        const char* size;
        const char* word;
    };
    // A4 is 210 x 297 mm, which is 595 x 842 points at 72 to the inch; the landscape sheet has the
    // two figures swapped.
    for (const Case& c : {Case{{0, 1}, "842 x 595 pts (A4)", "Change:"},
                          Case{{0}, "595 x 842 pts (A4)", "Morphological"}}) {
        Show(c.stages);
        // With the old file gone, the check for existence below speaks for this run, and the
        // command has no existing file to ask about.
        QFile::remove(Sheet("Lateral"));
        Run([](TKalvoPrintDialog& d, int) {
            Only(d, true);
            return true;
        });
        ASSERT_TRUE(QFile::exists(Sheet("Lateral"))) << c.size;
        EXPECT_EQ(PdfInfo(Sheet("Lateral"), "Title"), "Kalvo5 - Lateral");
        EXPECT_EQ(PdfInfo(Sheet("Lateral"), "Page size"), c.size);
        const auto words = PdfWords(Sheet("Lateral"));
        EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const TWord& w) { return w.text == c.word; }))
            << c.word;
        EXPECT_TRUE(std::any_of(words.begin(), words.end(), [](const TWord& w) { return w.text == "DEMO"; }));
    }
    EXPECT_TRUE(prompter.Messages.empty());
}

// Reads how the dialog was prepared for several views without printing: the lambda copies its
// state out and returns false, which presses Cancel.
TEST_F(PrintCommand, DialogFollowsTheView)
{
    Show({0, 1});
    QString caption;
    bool fullHeadEnabled = true, structuredChecked = true;
    QStringList sheets;
    QString enlargement;
    const auto look = [&](TKalvoPrintDialog& d, int) {
        caption = d.windowTitle();
        fullHeadEnabled = d.CBFullHeadTracing->isEnabled();
        structuredChecked = d.CBStructuredVariable->isChecked();
        enlargement = d.EEnlargement->text();
        // The lambda serves several runs, so the names from the run before are dropped first.
        sheets.clear();
        for (int i = 0; i < d.TreeView->topLevelItemCount(); ++i)
            sheets << d.TreeView->topLevelItem(i)->text(0);
        return false;
    };
    // Ticked beforehand, so that finding it unticked in the run below shows that the command's
    // preparation cleared it.
    form->KalvoPrintDialog->CBStructuredVariable->setChecked(true);
    form->PS->AnalysisView = AVFrontal;
    Run(look);
    EXPECT_EQ(caption, "Print - Frontal");
    EXPECT_FALSE(fullHeadEnabled);
    EXPECT_FALSE(structuredChecked);
    EXPECT_EQ(enlargement, "0");
    EXPECT_EQ(sheets, QStringList({"Lateral - MoreStages - NoArches - Bold",
                                   "Upper/Lower Arch - MoreStages - 2 Superimpositions"}));
    // The arch view takes its preset from this setting, 7.5 here, while the frontal view above
    // showed "0".
    form->Environment->SetPropertyText("Stage.ArchEnlargement", "7.5");
    form->PS->AnalysisView = AVUpperArch;
    Run(look);
    EXPECT_EQ(enlargement, "7.5");
    // One shown data set with the view, and a current stage with both arches: the one-stage arch sheet too.
    Show({0});
    form->Patient()->Stages()->SetCurrent(form->Patient()->Stages()->GetFirst());
    form->PS->AnalysisView = AVLateral;
    Run(look);
    EXPECT_EQ(caption, "Print - Lateral");
    EXPECT_TRUE(fullHeadEnabled);
    EXPECT_FALSE(structuredChecked);
    EXPECT_EQ(sheets, QStringList({"Lateral - MoreStages - NoArches - Bold", "Upper/Lower Arch - OneStage",
                                   "Upper/Lower Arch - MoreStages - 2 Superimpositions"}));
    // Cancel prints nothing.
    EXPECT_FALSE(QFile::exists(Sheet("Lateral")));
    EXPECT_TRUE(prompter.Messages.empty());
}

// Follows the enlargement preset of the lateral view through an X-ray with a value, one whose
// value is empty and a stage without an X-ray, cancelling the dialog each time.
TEST_F(PrintCommand, EnlargementPresetIsTheFirstStagesXrayOrZero)
{
    Show({0});
    const IXMLPointDataPtr lateral = form->Patient()->Stages()->GetFirst()->Lateral();
    ASSERT_TRUE(lateral && lateral->Xray());
    QString enlargement;
    const auto look = [&](TKalvoPrintDialog& d, int) {
        enlargement = d.EEnlargement->text();
        return false;
    };
    lateral->Xray()->SetEnlargement(12.5);
    Run(look);
    EXPECT_EQ(enlargement, "12.5");
    // The element stays but its text is emptied, which is a different case from the X-ray being
    // removed further down; both have to give "0".
    lateral->Xray()->SetChildText("Enlargement", "");
    Run(look);
    EXPECT_EQ(enlargement, "0");
    lateral->RemoveChild(lateral->Xray());
    Run(look);
    EXPECT_EQ(enlargement, "0");
    form->PS->AnalysisView = AVArticulator;
    Run(look);
    EXPECT_EQ(enlargement, "0");
    EXPECT_TRUE(prompter.Messages.empty());
}

// The first answer enters "1-2", which is refused with a message while the dialog stays open. The
// timer then answers the same dialog again with "12.5", and the printed sheet has to carry
// "12.5%".
TEST_F(PrintCommand, EnlargementThatIsNoNumberKeepsTheDialogOpen)
{
    Show({0});
    Run([](TKalvoPrintDialog& d, int shown) {
        Only(d, true);
        d.EEnlargement->setText(shown == 1 ? "1-2" : "12.5");
        return true;
    });
    // One refused answer and one accepted answer make two.
    EXPECT_EQ(dialogsShown, 2);
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_TRUE(prompter.Messages[0].Text.contains("'1-2' is not a valid floating point value"));
    const auto words = PdfWords(Sheet("Lateral"));
    EXPECT_TRUE(std::any_of(words.begin(), words.end(), [](const TWord& w) { return w.text == "12.5%"; }));
}

// Runs the same five-sheet job twice, first undisturbed and then with the second sheet's file made
// unwritable, and compares the files, the message boxes and the status line.
TEST_F(PrintCommand, AFailingSheetIsNamedAndTheSheetsAfterItStillPrint)
{
    Show({0});
    // Wide enough for the first result on the status line.
    form->resize(1600, 900);
    const auto choose = [](TKalvoPrintDialog& d, int) {
        Only(d, true, true);
        d.CBFullHeadTracing->setChecked(true);
        d.CBCephalometricCoordinates->setChecked(true);
        // The first entry of the tree is the lateral sheet for more stages; its file comes out as
        // "Lateral 2", because the tracing already has the name "Lateral".
        d.TreeView->topLevelItem(0)->setCheckState(0, Qt::Checked);
        return true;
    };
    // The sheets that follow the full head tracing in print order. They are the ones that show
    // whether the job goes on after the failure.
    const QStringList after = {"Cephalometric Coordinates - Lateral", "Lateral - Variables", "Lateral 2"};
    Run(choose);
    for (const QString& sheet : QStringList{"Lateral", "Lateral - Full Head Tracing"} + after)
        EXPECT_TRUE(QFile::exists(Sheet(sheet))) << sheet.toStdString();
    EXPECT_TRUE(prompter.Messages.empty());
    EXPECT_EQ(form->Status->StatusType, STMessage);
    EXPECT_EQ(form->Status->FMessage, "Printed: Lateral, Lateral - Full Head Tracing, Cephalometric Coordinates - "
                                      "Lateral, Lateral - Variables, Lateral 2");

    // The full head tracing fails (its file's name is a link): the message names that
    // sheet, not the tracing whose job name it shares, and the sheets after it print.
    for (const QString& sheet : QStringList{"Lateral", "Lateral - Full Head Tracing"} + after)
        QFile::remove(Sheet(sheet));
    // The link can be made because the loop above has freed the name. Its target does not exist,
    // so if the printer wrote through the link, "elsewhere.pdf" would appear; the check further
    // down looks for that.
    ASSERT_TRUE(QFile::link(work.filePath("elsewhere.pdf"), Sheet("Lateral - Full Head Tracing")));
    // At 1600 pixels the result fitted the status line and no box came up. The narrower window
    // makes the longer result, with its cause, go to a box.
    form->resize(800, 700);
    Run(choose);
    // The sheet's own message, then the result, which the status line cannot show whole
    // with the cause, in a box a line per sheet.
    ASSERT_EQ(prompter.Messages.size(), 2u);
    EXPECT_TRUE(prompter.Messages[0].Text.startsWith("The sheet \"Lateral - Full Head Tracing\" could not be printed"))
        << prompter.Messages[0].Text.toStdString();
    const QString cause = "The file \"" + Sheet("Lateral - Full Head Tracing") + "\" is a link";
    EXPECT_EQ(prompter.Messages[1].Caption, "Print");
    const QStringList lines = prompter.Messages[1].Text.split('\n');
    // Four printed sheets and one that failed. The failed sheet was second in the job but is
    // listed last, after the printed ones.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "Printed: Lateral");
    EXPECT_TRUE(lines[4].startsWith("Not printed: Lateral - Full Head Tracing (" + cause)) << lines[4].toStdString();
    EXPECT_FALSE(QFile::exists(work.filePath("elsewhere.pdf")));
    for (const QString& sheet : QStringList{"Lateral"} + after)
        EXPECT_TRUE(QFile::exists(Sheet(sheet))) << sheet.toStdString();
    EXPECT_EQ(form->Status->StatusType, STWarning);
    // FMessage holds the whole result even when the window is too narrow to show it, so it can be
    // compared here in full up to the cause.
    EXPECT_TRUE(form->Status->FMessage.startsWith(
        "Printed: Lateral, Cephalometric Coordinates - Lateral, Lateral - Variables, Lateral 2. "
        "Not printed: Lateral - Full Head Tracing (" + cause))
        << form->Status->FMessage.toStdString();
}

// Prints the same three sheets in a wide and in a narrow window. The status message is the same
// both times; the width decides whether a box repeats it.
TEST_F(PrintCommand, AResultLongerThanTheStatusLineIsShownWholeInABox)
{
    Show({0});
    for (const int width : {1600, 500}) {
        SCOPED_TRACE(width);
        form->resize(width, 700);
        prompter.Messages.clear();
        Run([](TKalvoPrintDialog& d, int) {
            Only(d, true, true);
            d.CBCephalometricCoordinates->setChecked(true);
            return true;
        });
        EXPECT_EQ(form->Status->FMessage,
                  "Printed: Lateral, Cephalometric Coordinates - Lateral, Lateral - Variables");
        // Removes the files so that the run at the next width finds none of them and asks no
        // question about replacing them.
        for (const QString& sheet : {"Lateral", "Cephalometric Coordinates - Lateral", "Lateral - Variables"})
            QFile::remove(Sheet(sheet));
        if (width > 1000) {
            EXPECT_TRUE(prompter.Messages.empty());
            continue;
        }
        ASSERT_EQ(prompter.Messages.size(), 1u);
        // Nothing failed, so the box is plain information, with one line for each sheet where the
        // status line has them joined by commas.
        EXPECT_EQ(prompter.Messages[0].Kind, MKInformation);
        EXPECT_EQ(prompter.Messages[0].Text, "Printed: Lateral\nPrinted: Cephalometric Coordinates - Lateral\n"
                                             "Printed: Lateral - Variables");
    }
}

// Asks for a coordinates sheet in the articulator view, which has none. The tracing still prints,
// and the omission is a warning on the status line with its reason, not a message box.
TEST_F(PrintCommand, ASheetWithNothingToShowIsLeftOutAndTheStatusLineSaysWhy)
{
    Show({0, 1});
    // Wide enough for the whole result; in a narrow window it would also come up in a box and the
    // check for no messages would fail.
    form->resize(1600, 900);
    form->PS->AnalysisView = AVArticulator;
    Run([](TKalvoPrintDialog& d, int) {
        Only(d, true);
        d.CBCephalometricCoordinates->setChecked(true);
        return true;
    });
    EXPECT_TRUE(QFile::exists(Sheet("Articulator")));
    EXPECT_FALSE(QFile::exists(Sheet("Cephalometric Coordinates - Articulator")));
    EXPECT_TRUE(prompter.Messages.empty());
    EXPECT_EQ(form->Status->StatusType, STWarning);
    EXPECT_EQ(form->Status->FMessage, "Printed: Articulator. Not printed: Cephalometric Coordinates - Articulator "
                                      "(the articulator view has no coordinates sheet)");
}

// Goes through a table of sheets, each with the view it is started from, the dialog choice that
// selects it, its file name and a word its text has to contain.
TEST_F(PrintCommand, EachFurtherSheetPrintsThroughTheCommandInTheViewItNeeds)
{
    struct Case {
        EAnalysisView view;
        std::function<void(TKalvoPrintDialog&)> choose;
        const char* sheet;
        const char* word;
        // The job's title when it is not the file's name.
        const char* title = nullptr;
    };
    // The last case starts in the lateral view and still yields an upper arch sheet. It is also
    // the one row with a title: its file is "UpperArch - 2 Superimpositions", but its PDF title is
    // "Kalvo5 - UpperArch".
    const Case cases[] = {
        {AVUpperArch, [](TKalvoPrintDialog& d) { d.CBTracing->setChecked(true); }, "UpperArch", "DEMO"},
        {AVLowerArch, [](TKalvoPrintDialog& d) { d.CBTracing->setChecked(true); }, "LowerArch", "DEMO"},
        {AVArticulator, [](TKalvoPrintDialog& d) { d.CBTracing->setChecked(true); }, "Articulator", "SkelAge"},
        {AVLateral, [](TKalvoPrintDialog& d) { d.CBCephalometricCoordinates->setChecked(true); },
         "Cephalometric Coordinates - Lateral", "sa"},
        {AVLateral, [](TKalvoPrintDialog& d) { d.CBStructuredVariable->setChecked(true); }, "StructuredVariables",
         "DEMO"},
        {AVLateral, [](TKalvoPrintDialog& d) { d.CBExplanation->setChecked(true); }, "Explanation", "Dear"},
        {AVLateral,
         [](TKalvoPrintDialog& d) {
             // The superimposition sheet is the last entry of the tree. It is found from the end
             // because the number of entries before it depends on the shown stages and arches.
             d.TreeView->topLevelItem(d.TreeView->topLevelItemCount() - 1)->setCheckState(0, Qt::Checked);
         },
         "UpperArch - 2 Superimpositions", "DEMO", "UpperArch"},
    };
    // The letter's text depends on this setting, and the word "Dear" is expected from the English
    // one.
    form->Environment->SetPropertyText("Main.Language", "English");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        Show({0, 1});
        form->PS->AnalysisView = c.view;
        QFile::remove(Sheet(c.sheet));
        Run([&](TKalvoPrintDialog& d, int) {
            Only(d, false);
            // Only() leaves the tree alone, so its marks are cleared here, before choose sets the
            // one the case needs. In the other order the last case would lose its sheet.
            for (int i = 0; i < d.TreeView->topLevelItemCount(); ++i)
                d.TreeView->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
            c.choose(d);
            return true;
        });
        ASSERT_TRUE(QFile::exists(Sheet(c.sheet)));
        EXPECT_EQ(PdfInfo(Sheet(c.sheet), "Title"), QString("Kalvo5 - ") + (c.title ? c.title : c.sheet));
        const auto words = PdfWords(Sheet(c.sheet));
        EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const TWord& w) { return w.text == c.word; }));
        // Each unexpected message is reported with its text. The records are then cleared, so that
        // one case's message is not counted against the next.
        for (const auto& m : prompter.Messages)
            ADD_FAILURE() << m.Text.toStdString();
        prompter.ClearRecords();
    }
}

// With the letter as the one chosen sheet and a language that has no letter texts, the command has
// to end in a single message naming the language and leave no file behind.
TEST_F(PrintCommand, LetterInALanguageWithoutTextsEndsInAMessageAndNoFile)
{
    Show({0, 1});
    form->Environment->SetPropertyText("Main.Language", "Klingon");
    Run([](TKalvoPrintDialog& d, int) {
        Only(d, false);
        d.CBExplanation->setChecked(true);
        return true;
    });
    EXPECT_FALSE(QFile::exists(Sheet("Explanation")));
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_TRUE(prompter.Messages[0].Text.contains("Language \"Klingon\" not supported for letters"))
        << prompter.Messages[0].Text.toStdString();
}

// Prints three sheets, then repeats the job with one file to be kept, one to be replaced and one
// missing, to show that each sheet is decided separately.
TEST_F(PrintCommand, EverySheetOfAJobHasItsFileAndAKeptFileSkipsOnlyItsSheet)
{
    Show({0});
    const auto choose = [](TKalvoPrintDialog& d, int) {
        Only(d, true, true);
        d.CBFullHeadTracing->setChecked(true);
        for (int i = 0; i < d.TreeView->topLevelItemCount(); ++i)
            d.TreeView->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
        return true;
    };
    Run(choose);
    // The tracing and the full head tracing share their job's name, not their file.
    for (const char* sheet : {"Lateral", "Lateral - Full Head Tracing", "Lateral - Variables"})
        EXPECT_TRUE(QFile::exists(Sheet(sheet))) << sheet;
    EXPECT_EQ(PdfInfo(Sheet("Lateral - Full Head Tracing"), "Title"), "Kalvo5 - Lateral");
    EXPECT_TRUE(prompter.Questions.empty());
    EXPECT_TRUE(prompter.Messages.empty());

    // The tracing's file is kept: that sheet alone is left out, the status line says so.
    {
        // The inner scope closes the file before the command runs, so its content is on disk by
        // then.
        QFile kept(Sheet("Lateral"));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly | QIODevice::Truncate));
        kept.write("kept");
    }
    // With this file gone, two of the three sheets still have one, which is why two questions are
    // expected below.
    QFile::remove(Sheet("Lateral - Variables"));
    // The answers are used in the order of the sheets: No keeps the tracing's file, Yes replaces
    // the full head tracing's.
    prompter.QueueAnswer(PBNo);
    prompter.QueueAnswer(PBYes);
    Run(choose);
    EXPECT_EQ(prompter.Questions.size(), 2u);
    QFile kept(Sheet("Lateral"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The content, not just the existence, is compared, since an overwritten file would exist as
    // well.
    EXPECT_EQ(kept.readAll(), "kept");
    EXPECT_TRUE(QFile::exists(Sheet("Lateral - Variables")));
    EXPECT_TRUE(prompter.Messages.empty());
    EXPECT_TRUE(form->Status->FMessage.contains("Lateral")) << form->Status->FMessage.toStdString();
    EXPECT_EQ(form->Status->StatusType, STWarning);
}

// Prints the upper arch tracing together with the superimposition sheet. Both go by "UpperArch" as
// a job, so the file names have to differ, or the second sheet would raise a question about the
// first one's file.
TEST_F(PrintCommand, ArchTracingAndTwoSuperimpositionsWriteTwoFiles)
{
    Show({0, 1});
    form->PS->AnalysisView = AVUpperArch;
    Run([](TKalvoPrintDialog& d, int) {
        Only(d, true);
        // The entry is picked by its text and the others are unticked, so the case does not depend
        // on the entry's position.
        for (int i = 0; i < d.TreeView->topLevelItemCount(); ++i)
            d.TreeView->topLevelItem(i)->setCheckState(
                0, d.TreeView->topLevelItem(i)->text(0).contains("2 Superimpositions") ? Qt::Checked : Qt::Unchecked);
        return true;
    });
    EXPECT_TRUE(QFile::exists(Sheet("UpperArch")));
    EXPECT_TRUE(QFile::exists(Sheet("UpperArch - 2 Superimpositions")));
    EXPECT_TRUE(prompter.Questions.empty());
    EXPECT_TRUE(prompter.Messages.empty());
}

TEST_F(PrintCommand, PageSetUpReachesTheReportPrinterAndItKeepsItsInputs)
{
    Show({0});
    TKalvoPrintDialog& dialog = *form->KalvoPrintDialog;
    dialog.CBPrinter->setCurrentText(TKalvoPrintDialog::PdfEntry());
    // The set-up dialog works on the report printer itself.
    QPrinter* seen = nullptr;
    QTimer timer;
    timer.setInterval(10);
    // The click on Button4 blocks while the page set-up dialog is open, so this timer notes which
    // printer the dialog works on and accepts it.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* setup = qobject_cast<QPageSetupDialog*>(QApplication::activeModalWidget())) {
            seen = setup->printer();
            setup->accept();
        }
    });
    timer.start();
    dialog.Button4->click();
    timer.stop();
    // A fatal check, because seen stays null if no set-up dialog appeared and is dereferenced just
    // below.
    ASSERT_EQ(seen, &form->KalvoPrinter->Printer());
    // What the set-up leaves on that printer is what the sheets are printed on.
    seen->setPageSize(QPageSize(QPageSize::A5));
    Run([](TKalvoPrintDialog& d, int) {
        Only(d, true);
        return true;
    });
    // A5 is 148 x 210 mm, or 420 x 595 points, so this size can be told from the A4 sheets of the
    // other cases.
    EXPECT_EQ(PdfInfo(Sheet("Lateral"), "Page size"), "420 x 595 pts (A5)");
    // Patient, settings and drawing settings stay with the printer until the next command.
    EXPECT_EQ(form->KalvoPrinter->Patient, form->Patient());
    EXPECT_EQ(form->KalvoPrinter->Environment, form->Environment);
    EXPECT_NE(form->KalvoPrinter->DS, nullptr);
}
