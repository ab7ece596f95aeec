// The demo patient prints the arch, articulator, structured-variables,
// coordinates sheets of every view and the letter in each language.

#include "SheetsFixture.h"

#include "Stages.h"

#include <QFileInfo>

// Each case pairs a sheet name, which also names its PDF, with the call that prints it. The loop
// prints the cases one by one and reads the text back from the PDF.
TEST_F(DemoSheetsTest, PrintsTheArchArticulatorVariablesCoordinatesSheetsAndEveryLetter)
{
    prompter.DefaultAnswer = PBYes;
    demo.patient->Stages()->SetCurrent(demo.Stages().front());
    const IXMLVariableDefsPtr lateralDefs = shipped.vdefs->GetVariableDefs("Lateral");
    struct Case {
        QString sheet;
        std::function<void()> print;
    };
    std::vector<Case> cases = {
        {"UpperArch", [&] { printer.PrintUpperArch(0, nullptr); }},
        {"LowerArch", [&] { printer.PrintLowerArch(10, nullptr); }},
        {"UpperArch", [&] { printer.PrintUpperLowerArch(0); }},
        {"Upper/Lower Arch - Portrait", [&] { printer.PrintUpperLowerArchPortrait(0, shipped.vdefs); }},
        {"Articulator", [&] { printer.PrintArticulator(0, nullptr); }},
        {"StructuredVariables", [&] { printer.PrintStructuredVariables("Lateral", lateralDefs); }},
    };
    // The view is captured by value because the call runs after this loop has ended, when a
    // reference to the loop's variable would dangle.
    for (const char* view : {"Lateral", "Frontal", "UpperArch", "LowerArch"})
        cases.push_back({QString("Cephalometric Coordinates - ") + view,
                         [&, view] { printer.PrintCephalometricCoordinates(view); }});
    for (const char* language : {"Danish", "English", "EnglishUS", "German", "Groenlandica"})
        cases.push_back({"Explanation", [&, language] { printer.PrintLetter(language); }});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet.toStdString() + " " + std::to_string(n));
        // Cases share names (UpperArch twice, Explanation for each language), so a PDF left by an
        // earlier case could otherwise pass for this one's.
        QFile::remove(Pdf(c.sheet));
        ASSERT_TRUE(printer.PrintSheet(c.sheet, c.print));
        // Every sheet names the patient: in its header, the letter in its salutation.
        const QString text = PdfText(Pdf(c.sheet)).simplified();
        // Both patterns are tied to the start of the text, which simplified() has trimmed and put
        // on one line.
        EXPECT_TRUE(text.startsWith("DEMO - Demo Patient") || text.contains(QRegularExpression("^\\S+ Demo \\(")))
            << text.left(60).toStdString();
        // The running number keeps copies of sheets with the same name apart.
        if (qEnvironmentVariableIsSet("KALVO_KEEP_SHEETS"))
            QFile::copy(Pdf(c.sheet), qEnvironmentVariable("KALVO_KEEP_SHEETS") + QString("/demo-%1.pdf").arg(++n));
    }
    EXPECT_TRUE(prompter.Messages.empty());
}
