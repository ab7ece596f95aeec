// A data set just begun, its analyses there but without a landmark or a value: no
// sheet of it is printed, each is left out with the reason, and no file is written.

#include "ReportsFixture.h"

#include "Stages.h"

#include <QDir>

// Runs each sheet against a patient without content and compares both the outcome and the reason
// given. The enlargements differ (0, 10, 40) without changing either.
TEST_F(ReportsTest, ADataSetWithNothingInItGetsNoSheet)
{
    TReportPatient empty(ReportsData("Empty.k4xd"));
    printer.Patient = empty.patient;
    // A current stage is set so that the arches portrait sheet is left out because that stage is
    // empty, not because there is none.
    empty.patient->Stages()->SetCurrent(empty.patient->Stages()->GetFirst());
    struct TCase {
        QString sheet;
        std::function<void()> print;
        QString reason;
    };
    // Five of the cases share this reason: the three lateral tracings and the two variable sheets.
    const QString lateral = "no shown data set has landmarks or values of the Lateral analysis";
    const std::vector<TCase> cases = {
        {"Lateral", [&] { printer.PrintLateralPortrait(0, defs, false); }, lateral},
        {"Lateral landscape", [&] { printer.PrintLateral(10); }, lateral},
        {"Lateral 2", [&] { printer.PrintLateral2(40); }, lateral},
        {"Frontal", [&] { printer.PrintFrontalPortrait(0, defs); },
         "no shown data set has landmarks or values of the Frontal analysis"},
        {"Frontal landscape", [&] { printer.PrintFrontal(0); },
         "no shown data set has landmarks or values of the Frontal analysis"},
        {"UpperArch", [&] { printer.PrintUpperArch(0, nullptr); },
         "no shown data set has landmarks of the UpperArch analysis"},
        {"LowerArch", [&] { printer.PrintLowerArch(0, nullptr); },
         "no shown data set has landmarks of the LowerArch analysis"},
        {"UpperArch - 2 Superimpositions", [&] { printer.PrintUpperLowerArch(0); },
         "no shown data set has landmarks of the arches"},
        {"Upper/Lower Arch - Portrait", [&] { printer.PrintUpperLowerArchPortrait(0, nullptr); },
         "the current stage has no landmarks or values of the arches"},
        {"Articulator", [&] { printer.PrintArticulator(0, nullptr); }, "no shown data set has articulator landmarks"},
        {"Cephalometric Coordinates - Lateral", [&] { printer.PrintCephalometricCoordinates("Lateral"); },
         "no shown data set has landmarks of the Lateral analysis"},
        {"Lateral - Variables", [&] { printer.PrintVariables("Lateral", defs); }, lateral},
        {"StructuredVariables", [&] { printer.PrintStructuredVariables("Lateral", defs); }, lateral},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.sheet.toStdString());
        // The sheet has to be run before SkippedMessage is read, since the message tells why the
        // latest run was left out.
        EXPECT_EQ(printer.RunSheet(c.sheet, c.sheet, c.print), TSheetOutcome::Empty);
        EXPECT_EQ(printer.SkippedMessage(), c.reason);
    }
    // Checked once after the loop, so it covers all thirteen cases: leaving out a sheet shows the
    // user no message.
    EXPECT_TRUE(prompter.Messages.empty());
    // The folder must hold no file of any name, not just none of the expected PDFs; a failure
    // lists what was found.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << QDir(dir.path()).entryList(QDir::Files).join(", ").toStdString();
    // Without a current stage the arches sheet is left out too, not reported printed.
    TReportPatient none(ReportsData("Empty.k4xd"));
    // A second patient is loaded from the same file, so the current stage set on the first one
    // plays no part here.
    printer.Patient = none.patient;
    none.patient->Stages()->SetCurrent(nullptr);
    EXPECT_EQ(printer.RunSheet("Arches", "Arches", [&] { printer.PrintUpperLowerArchPortrait(0, nullptr); }),
              TSheetOutcome::Empty);
}
