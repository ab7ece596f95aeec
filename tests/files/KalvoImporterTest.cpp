/*
 * Runs the Kalvo 2000 importer on one sample file, Edge.kio, and on altered copies of it, and
 * checks the patient or the error that comes out. A test takes the sample's bytes, often with one
 * piece swapped by Replaced, and gives them to TImport, which writes them to a temporary file. Run
 * then imports that file into a new patient, and the test reads stages, points and the simulation
 * back from it. Run must come before Stage or Simulation, since constructing a TImport imports
 * nothing. The swapped texts and the expected line numbers follow Edge.kio byte by byte, blanks
 * and CR LF included, so an edit of the sample reaches many cases here.
 */
#include "FilesFixture.h"
#include "KalvoImporter.h"

#include "Picture.h"
#include "Point.h"
#include "SimulationFrames.h"
#include "SimulationIntf.h"
#include "Stage.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

QByteArray EdgeKio() { return ReadAll(FilesData("Edge.kio")); }

// Imports the bytes as a ".kio" file into a new patient.
struct TImport {
    // Owns the folder that holds the file; it is removed with the TImport, so the path in file is
    // good only as long as this object lives.
    QTemporaryDir dir;
    TNewPatient p;
    QString file;
    // Some expected messages begin with "x.kio, line", so the default name is part of what the
    // tests check.
    explicit TImport(const QByteArray& kio, const QString& name = QStringLiteral("x.kio"))
    {
        file = dir.filePath(name);
        WriteAll(file, kio);
    }
    // Kept apart from the constructor so that a test can wrap the import alone in a try block or
    // ASSERT_NO_THROW.
    void Run() { TKalvoImporter().ImportKalvo2000(file, p.patient, nullptr, PatientSchema()); }
    IXMLStagePtr Stage(int no) const { return p.patient->GetStage(no); }
    IXMLSimulationPtr Simulation() const { return p.patient->GetSimulation(1); }
};

// Swaps every occurrence of from, not just the first. Both texts are plain C strings and end at
// their first NUL, so a case that needs a NUL byte calls QByteArray::replace itself with an
// explicit length.
QByteArray Replaced(const char* from, const char* to)
{
    QByteArray kio = EdgeKio();
    // Without this check a text that no longer occurs in the sample would leave the copy
    // unchanged, and the case would test the plain file unnoticed.
    EXPECT_TRUE(kio.contains(from)) << from;
    return kio.replace(from, to);
}

} // namespace

TEST(KalvoImporter, EdgeFileGivesItsGoldenPatient)
{
    TImport im(EdgeKio());
    im.Run();
    ExpectGolden(im.p.doc.SaveToXML(), FilesData("Edge.k4xd"));
}

TEST(KalvoImporter, EdgeFileFacts)
{
    TImport im(EdgeKio());
    im.Run();
    const IXMLMaindataPtr main = im.p.patient->Maindata();
    EXPECT_EQ(main->ChildText("FirstName"), QString::fromUtf8("Søren"));
    // The file's line is "CPR 37028-12": day number 37028 is 17 May 2001, written 170501, and the
    // 12 is padded to 0012.
    EXPECT_EQ(main->ChildText("CPR"), "170501-0012");
    // A CPR line fills only CPR and a BIRTHDATE line only BirthDate; EdgeCases checks the reverse.
    EXPECT_FALSE(main->HasChildNode("BirthDate"));
    EXPECT_EQ(main->ChildText("Keywords"), "trial, first");

    const IXMLStagePtr s1 = im.Stage(1), s2 = im.Stage(2);
    ASSERT_TRUE(s1 && s2);
    // The thirteen letters ABCDEFGHIJKLM are grouped 2-3-3-2-3. EdgeCases shows that a fourteenth
    // letter leaves the field empty instead of being cut off.
    EXPECT_EQ(s1->ChildText("RusStages"), "AB-CDE-FGH-IJ-KLM");
    EXPECT_EQ(s2->ChildText("RusStages"), "");
    EXPECT_EQ(s2->StageType(), "GP");
    EXPECT_EQ(s1->ChildText("Date"), "2010-03-01");
    EXPECT_EQ(s2->ChildText("DateOfTeeth"), "");

    const IXMLPointDataPtr lat = s1->Lateral();
    ASSERT_TRUE(lat);
    // The file has 8.25; one decimal is kept, and the result is 8.2, not 8.3.
    EXPECT_EQ(lat->Xray()->ChildText("Enlargement"), "8.2");
    const IXMLPointPtr cbr1 = lat->GetPoint("cbr1");
    ASSERT_TRUE(cbr1);
    EXPECT_EQ(cbr1->GetX(), 1200);
    EXPECT_EQ(cbr1->GetY(), 3400);
    // The absence of cnl1 hangs on the stage's TYPE: with MS it is left out, while EdgeCases
    // changes MS to PS and finds it with X 10.
    EXPECT_FALSE(lat->GetPoint("cnl1"));
    EXPECT_FALSE(lat->GetPoint("nl1"));
    EXPECT_FALSE(lat->GetPoint("pm"));
    // re1 goes to the picture corner; re2 follows re1's coordinates in the file.
    const IXMLPointPtr re1 = lat->GetPoint("re1"), re2 = lat->GetPoint("re2");
    // HwRef keeps the numbers as they stand in the file, while X and Y hold the place in the
    // picture.
    EXPECT_EQ(re1->GetAttribute("HwRef"), "100 200");
    EXPECT_EQ(re1->GetX(), -10000);
    EXPECT_EQ(re1->GetY(), 6000);
    EXPECT_EQ(re2->GetAttribute("HwRef"), "300 500");
    // The distance from re1 is subtracted: -10000 + 100 - 300 gives X -10200, and 6000 + 200 - 500
    // gives Y 5700.
    EXPECT_EQ(re2->GetX(), -10000 + 100 - 300);
    EXPECT_EQ(re2->GetY(), 6000 + 200 - 500);

    const IXMLPointPtr fre1 = s1->Frontal()->GetPoint("re1");
    EXPECT_EQ(fre1->GetAttribute("Original"), "40;-60");
    // The frontal picture has its own corner: re1 lands on X -8000 here, against -10000 in the
    // lateral one.
    EXPECT_EQ(fre1->GetX(), -8000);

    EXPECT_TRUE(s1->UpperArch()->GetPoint("i1"));
    EXPECT_EQ(s1->UpperArch()->GetPoint("ref2")->GetY(), 2500);
    // The height in ref2 is added to the corner's 6000: 6000 + 2500 = 8500. The same 2500 comes
    // back as the second number of HwRef.
    EXPECT_EQ(s1->UpperArch()->GetPoint("re2")->GetY(), 8500);
    EXPECT_EQ(s1->UpperArch()->GetPoint("re2")->GetAttribute("HwRef"), "0 2500");
    EXPECT_EQ(s1->LowerArch()->GetPoint("i1")->GetY(), -220);
    // An arch block without "ref2" reads its height as 0.
    EXPECT_EQ(s1->LowerArch()->GetPoint("re2")->GetY(), 6000);
    EXPECT_EQ(s1->LowerArch()->GetPoint("re1")->GetAttribute("HwRef"), "0 0");

    const IXMLArticulatorDataPtr art = s1->Articulator();
    ASSERT_TRUE(art);
    EXPECT_EQ(art->ChildText("PinHeight"), "0");
    const IXMLPointPtr iii = art->GetPoint("LowerMain.iii");
    ASSERT_TRUE(iii);
    // The file's line is "aiii 100 -200 300": X and Y change their sign on import and Z keeps it.
    EXPECT_EQ(iii->GetX(), -100);
    EXPECT_EQ(iii->GetY(), 200);
    EXPECT_EQ(iii->GetZ(), 300);
    const IXMLPointPtr isi2 = art->GetPoint("UpperMain2.isi");
    ASSERT_TRUE(isi2);
    EXPECT_EQ(isi2->GetX(), -5);
    EXPECT_EQ(isi2->GetZ(), 0);

    const IXMLSimulationPtr sim = im.Simulation();
    ASSERT_TRUE(sim);
    EXPECT_EQ(sim->GetReference1(), "None");
    EXPECT_EQ(sim->GetReference2(), "2");
    EXPECT_EQ(sim->GetTreatmentScenario(), "");
    EXPECT_EQ(sim->GetGeneralData()->GetPeriod(), 36);
    EXPECT_EQ(sim->GetOrthopaedics()->GetMaxRotCent(), "pm");
    EXPECT_EQ(sim->GetArchChange()->GetArchesExpansion(), 24);
    // "Extractions FourBicuspids" marks the fourth teeth of both arches as missing and leaves the
    // fifth alone; with LowerBicuspids, in EdgeCases, the upper r4 stays erupted.
    EXPECT_EQ(sim->GetArchChange()->GetLowerExtractions()->GetTooth("l4"), "Missing");
    EXPECT_EQ(sim->GetArchChange()->GetUpperExtractions()->GetTooth("r4"), "Missing");
    EXPECT_EQ(sim->GetArchChange()->GetUpperExtractions()->GetTooth("r5"), "Erupted");
    // The names are not carried over as spelled: the file's MOP becomes opc here, and Opa becomes
    // mop in EdgeCases. An unknown name also ends as opc, because that is the schema's default.
    EXPECT_EQ(sim->GetToothAdjustment()->GetOlfAdjustCent(), "opc");
    EXPECT_EQ(sim->GetToothAdjustment()->GetUpMolAdjust(), 30);
}

TEST(KalvoImporter, EdgeCases)
{
    struct TCase {
        const char* from;
        const char* to;
        // Called after a finished import, so it may read the patient at once.
        std::function<void(const TImport&)> check;
    };
    const TCase cases[] = {
        {"  CPR 37028-12", "  BIRTHDATE 37028",
         [](const TImport& im) {
             // The same day number as in the CPR line, 37028, now written as a full date.
             EXPECT_EQ(im.p.patient->Maindata()->ChildText("BirthDate"), "2001-05-17");
             EXPECT_FALSE(im.p.patient->Maindata()->HasChildNode("CPR"));
         }},
        {"  CPR 37028-12", "  CPR 37028-12345",
         [](const TImport& im) { EXPECT_EQ(im.p.patient->Maindata()->ChildText("CPR"), "170501-1234"); }},
        {"RUSSTAGES ABCDEFGHIJKLM", "RUSSTAGES ABCDEFGHIJKLMN",
         [](const TImport& im) { EXPECT_EQ(im.Stage(1)->ChildText("RusStages"), ""); }},
        {"TYPE MS", "TYPE PS",
         [](const TImport& im) {
             const IXMLPointPtr p = im.Stage(1)->Lateral()->GetPoint("cnl1");
             ASSERT_TRUE(p);
             EXPECT_EQ(p->GetX(), 10);
         }},
        {"OlfAdjustCent MOP", "OlfAdjustCent Opa",
         [](const TImport& im) { EXPECT_EQ(im.Simulation()->GetToothAdjustment()->GetOlfAdjustCent(), "mop"); }},
        {"OlfAdjustCent MOP", "OlfAdjustCent xyz",
         [](const TImport& im) {
             // Nothing is set: the schema's default stays.
             EXPECT_EQ(im.Simulation()->GetToothAdjustment()->GetOlfAdjustCent(), "opc");
         }},
        {"Extractions FourBicuspids", "Extractions LowerBicuspids",
         [](const TImport& im) {
             EXPECT_EQ(im.Simulation()->GetArchChange()->GetLowerExtractions()->GetTooth("r4"), "Missing");
             EXPECT_EQ(im.Simulation()->GetArchChange()->GetUpperExtractions()->GetTooth("r4"), "Erupted");
         }},
        {"re1 100 200\r\n", "",
         [](const TImport& im) {
             // Without re1 in the file, re2 is placed from (0, 0).
             EXPECT_EQ(im.Stage(1)->Lateral()->GetPoint("re2")->GetX(), -10300);
         }},
        {"      LATERAL\r\n        DATE 41075\r\n        ENLARGEMENT 8\r\n        LANDMARKS\r\n          re1 0 0\r\n"
         "          re2 0 10000\r\n          nl1 10 20\r\n        END\r\n      END\r\n",
         "      LATERAL\r\n        DATE 41075\r\n        ENLARGEMENT 8\r\n      END\r\n",
         [](const TImport& im) {
             // A block that closes instead of listing landmarks holds none.
             EXPECT_EQ(im.Stage(2)->Lateral()->Points()->Count(), 0);
             // The simulations follow the stages in the file, so finding one shows that the reader
             // left the shortened block at the right END and stayed in step.
             EXPECT_TRUE(im.Simulation());
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.to);
        TImport im(Replaced(c.from, c.to));
        // Stops the whole test on an exception, since check would otherwise follow pointers into a
        // half-filled patient; the cases after it are then not run.
        ASSERT_NO_THROW(im.Run());
        c.check(im);
    }
}

TEST(KalvoImporter, MalformedLinesNameTheFileTheLineAndWhatWasExpected)
{
    QByteArray tenStages = EdgeKio();
    {
        // From a to b lies the whole of stage 2, up to the END that closes the list. Eight more
        // copies beside the two stages make ten, one over the limit. The copies all keep "NO 2",
        // so it is the count that is refused, not the repeated number.
        const qsizetype a = tenStages.indexOf("    STAGE\r\n      NO 2");
        const qsizetype b = tenStages.indexOf("  END\r\n  SIMULATIONS");
        const QByteArray stage = tenStages.mid(a, b - a);
        tenStages.insert(b, stage.repeated(8));
    }
    QByteArray tenSims = EdgeKio();
    {
        const qsizetype a = tenSims.indexOf("    SIMULATION\r\n");
        // The last END that is followed by an END without indentation closes the list of
        // simulations. Nine further copies inserted before it take the list past nine.
        const qsizetype b = tenSims.lastIndexOf("  END\r\nEND");
        tenSims.insert(b, tenSims.mid(a, b - a).repeated(9));
    }
    struct TCase {
        QByteArray kio;
        // A part of the expected message, not all of it; where the line number is left out, only
        // the wording is checked.
        const char* message;
    };
    const TCase cases[] = {
        {Replaced("  SURNAME", "  SURNAMES"), "x.kio, line 4: expected SURNAME, found 'SURNAMES Kj"},
        {Replaced("  CPR 37028-12", "  DEATH 1"), "line 5: expected BIRTHDATE or CPR, found 'DEATH 1'"},
        {Replaced("  CPR 37028-12", "  CPR 37028"), "line 5: expected a person number"},
        {Replaced("  CPR 37028-12", "  CPR x-12"), "line 5: expected CPR, found 'CPR x'"},
        {Replaced("  CPR 37028-12", "  BIRTHDATE 99999999"), "line 5: expected a day number after BIRTHDATE"},
        {Replaced("ENLARGEMENT 8.25", "ENLARGEMENT 8,25"), "line 23: expected ENLARGEMENT, found 'ENLARGEMENT 8,25'"},
        {Replaced("re2 300 500", "re2300500"), "line 26: expected a landmark name, a blank and its coordinates"},
        {Replaced("re2 300 500", "re2 300 5.5"), "line 26: expected two whole numbers or [none], found 're2 300 5.5'"},
        {Replaced("re2 300 500", "re2 300"), "line 26: expected two whole numbers"},
        {Replaced("aiii 100 -200 300", "aiii 1 x"), "expected three whole numbers or [none]"},
        {Replaced("Period 36", "GrowthType Horizontal"), "expected Period, found 'GrowthType Horizontal'"},
        {Replaced("      Period 36\r\n", ""), "expected Period, found 'GrowthType Horizontal'"},
        {Replaced("LoSpaceRight 1.5", "LoSpaceRight"), "expected LoSpaceRight, found 'LoSpaceRight '"},
        {Replaced("          n 1200 3400", QByteArray("          n ").append(QByteArray(130, '1')).constData()),
         "line 27: expected a landmark line or END, found a line over 129 characters"},
        {tenStages, "expected END after 9 stages"},
        {tenSims, "expected END after 9 simulations"},
        {EdgeKio().left(EdgeKio().indexOf("      FRONTAL")), "line 33: expected an analysis block or END, found the end of the file"},
        {EdgeKio().left(EdgeKio().indexOf("          lo")), "expected a landmark line or END, found the end of the file"},
        {QByteArray(), "line 1: expected PATIENT, found the end of the file"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.message);
        TImport im(c.kio);
        try {
            im.Run();
            // An import that succeeds is the failure here. It does not stop the loop, so the
            // remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const EImportError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.message))) << e.Message().toStdString();
        }
    }
}

TEST(KalvoImporter, PadToFourDigits)
{
    // The values sit on both sides of a change in length, such as 9 and 10 or 99 and 100. A
    // negative number counts as 0, and one with more than four digits is kept whole.
    const std::pair<int, const char*> cases[] = {{-3, "0000"}, {0, "0000"}, {9, "0009"},   {10, "0010"},
                                                 {99, "0099"}, {100, "0100"}, {999, "0999"}, {12345, "12345"}};
    for (const auto& [n, text] : cases) {
        QString s;
        TKalvoImporter::PadToFourDigits(n, s);
        EXPECT_EQ(s, text) << n;
    }
}

TEST(KalvoImporter, MissingFileIsAFileError)
{
    TNewPatient p;
    // A file that cannot be opened gives EFileError, while bad content gives EImportError; the
    // tests keep the two apart.
    EXPECT_THROW(TKalvoImporter().ImportKalvo2000("/nonexistent/x.kio", p.patient, nullptr, PatientSchema()),
                 EFileError);
}

// Cut and damaged copies of the golden file and lines of noise: each import
// either succeeds or ends with the project's error, never a crash or a hang.
TEST(KalvoImporter, DamagedFilesEndInAnError)
{
    const QByteArray kio = EdgeKio();
    // The fixed seed gives the same damaged inputs on every run, so a failure can be repeated.
    QRandomGenerator random(20261215);
    std::vector<QByteArray> inputs;
    // The first cut is at 0, so the empty file is among the inputs.
    for (qsizetype cut = 0; cut < kio.size(); cut += 37)
        inputs.push_back(kio.left(cut));
    for (int i = 0; i < 150; ++i) {
        // Three single bits are flipped at random places. Some copies stay readable, for instance
        // where one digit turns into another.
        QByteArray flipped = kio;
        for (int k = 0; k < 3; ++k)
            flipped[random.bounded(int(flipped.size()))] ^= char(1u << random.bounded(8));
        inputs.push_back(flipped);
    }
    for (int i = 0; i < 30; ++i) {
        // The valid head up to STAGES is kept, so that the noise reaches the reader of the stages
        // and is not refused on the first line.
        QByteArray noise = kio.left(kio.indexOf("  STAGES"));
        for (int k = 0; k < 40; ++k) {
            // Lengths run from 1 to 139, on both sides of the 129-character limit. The bytes run
            // from 1 to 255, leaving out NUL, which has an error of its own.
            QByteArray line(random.bounded(1, 140), ' ');
            for (char& ch : line)
                ch = char(random.bounded(1, 256));
            noise += line + "\r\n";
        }
        inputs.push_back(noise);
    }
    int failed = 0;
    for (const QByteArray& input : inputs) {
        TImport im(input);
        try {
            im.Run();
        } catch (const EKalvoError&) {
            // Only the project's own errors are counted; an exception of another kind leaves the
            // loop and fails the test.
            ++failed;
        }
    }
    // Damage may leave a valid file, so not every input has to fail. More than half must, or the
    // inputs would no longer exercise the errors.
    EXPECT_GT(failed, int(inputs.size()) / 2);
}

TEST(KalvoImporter, TheSmallestWholeNumbersOfAnArticulatorLineKeepTheirSign)
{
    // -2147483648 is the smallest 32-bit integer, and its negative does not fit in 32 bits. X and
    // Y change their sign, so the number has to be widened before it is negated; Z is taken over
    // as it is.
    TImport im(Replaced("aiii 100 -200 300", "aiii -2147483648 -2147483648 -2147483648"));
    im.Run();
    const IXMLPointPtr iii = im.Stage(1)->Articulator()->GetPoint("LowerMain.iii");
    ASSERT_TRUE(iii);
    EXPECT_EQ(iii->GetX(), 2147483648.0);
    EXPECT_EQ(iii->GetY(), 2147483648.0);
    EXPECT_EQ(iii->GetZ(), -2147483648.0);
}

TEST(KalvoImporter, NumbersNulBytesAndFilesOfOtherKindsAreRefusedWithWhatWasFound)
{
    QByteArray utf16;
    for (const char c : EdgeKio())
        utf16 += QByteArray(1, c) + '\0';
    struct TCase {
        QByteArray kio;
        const char* message;
    };
    // The case with "SUR\0NAME" passes the length 10, two blanks, seven letters and the NUL,
    // because a plain C string would end at the NUL.
    const TCase cases[] = {
        {Replaced("HEIGHT 142", "HEIGHT abc"), "line 20: expected HEIGHT, found 'HEIGHT abc'"},
        {Replaced("      NO 2\r\n", "      NO abc\r\n"), "expected a whole number after NO, found 'NO abc'"},
        {Replaced("    SIMULATION\r\n      NO 1", "    SIMULATION\r\n      NO 1.5"),
         "expected a whole number after NO, found 'NO 1.5'"},
        {EdgeKio().replace("  SURNAME", QByteArray("  SUR\0NAME", 10)), "line 4: expected SURNAME, found a NUL byte"},
        {utf16, "line 1: expected PATIENT, found a NUL byte: the file is no text in the system's 8-bit code page"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.message);
        TImport im(c.kio);
        try {
            im.Run();
            ADD_FAILURE() << "no error";
        } catch (const EImportError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.message))) << e.Message().toStdString();
        }
    }
    // A FIFO or a device never holds the import.
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.kio");
    // Opening a FIFO to read normally waits for a writer, and /dev/zero never ends, so the kind of
    // file has to be checked before anything is read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    TNewPatient p;
    for (const QString& file : {fifo, QStringLiteral("/dev/zero")}) {
        try {
            TKalvoImporter().ImportKalvo2000(file, p.patient, nullptr, PatientSchema());
            ADD_FAILURE() << file.toStdString();
        } catch (const EFileError& e) {
            EXPECT_TRUE(e.Message().contains("it is not a regular file")) << e.Message().toStdString();
        }
    }
}

TEST(KalvoImporter, TheFileIsWindows1252UnlessItsByteOrderMarkSaysOtherwise)
{
    // These are the sample's own name lines, in Windows-1252 bytes; they serve as the text to
    // search for and must match the file exactly.
    const QByteArray names = "  NAME S\xf8ren\r\n  SURNAME Kj\xe6r\r\n";
    // The surname ends in U+0141, a letter that Windows-1252 lacks, so it can only come out right
    // if the bytes are really decoded as UTF-8 or UTF-16.
    const QByteArray utf8Names = "  NAME S\xc3\xb8ren\r\n  SURNAME REN\xc3\x89\xc2\xa0\xc5\x81\r\n";
    // Puts the little-endian mark FF FE before the text and then copies QString's 16-bit units as
    // they lie in memory, two bytes each. Mark and units agree only on a little-endian machine.
    const auto utf16 = [](const QByteArray& utf8) {
        const QString text = QString::fromUtf8(utf8);
        QByteArray out("\xff\xfe");
        out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        return out;
    };
    // In the second case the bytes C9 A0 and C9 96 would each be one letter in UTF-8. Without a
    // mark they must stay two characters: É with a no-break space, and É with an en dash.
    const struct {
        const char* what;
        QByteArray kio;
        QString first, last;
    } read[] = {
        {"Windows-1252", EdgeKio(), QString::fromUtf8("S\u00f8ren"), QString::fromUtf8("Kj\u00e6r")},
        // by its format, also where the bytes would be valid UTF-8
        {"Windows-1252 that looks like UTF-8", Replaced(names, "  NAME REN\xc9\xa0X\r\n  SURNAME REN\xc9\x96Y\r\n"),
         QString::fromUtf8("REN\u00c9\u00a0X"), QString::fromUtf8("REN\u00c9\u2013Y")},
        {"UTF-8 with its mark", "\xef\xbb\xbf" + Replaced(names, utf8Names), QString::fromUtf8("S\u00f8ren"),
         QString::fromUtf8("REN\u00c9\u00a0\u0141")},
        {"UTF-16 with its mark", utf16(Replaced(names, utf8Names)), QString::fromUtf8("S\u00f8ren"),
         QString::fromUtf8("REN\u00c9\u00a0\u0141")},
    };
    for (const auto& c : read) {
        SCOPED_TRACE(c.what);
        TImport im(c.kio);
        im.Run();
        EXPECT_EQ(im.p.patient->Maindata()->ChildText("FirstName"), c.first);
        EXPECT_EQ(im.p.patient->Maindata()->ChildText("LastName"), c.last);
    }
    // A mark of UTF-8 before a byte that is not: refused at its line.
    TImport im("\xef\xbb\xbf" + Replaced(names, "  NAME S\xc3\xb8ren\r\n  SURNAME Kj\xe6r\r\n"));
    try {
        im.Run();
        ADD_FAILURE() << "read";
    } catch (const EImportError& e) {
        EXPECT_TRUE(e.Message().contains("line 4: the file is declared as UTF-8 by its byte-order mark but holds a byte "
                                         "that is not UTF-8 (0xe6, byte 13 of the line)"))
            << e.Message().toStdString();
    }
}
