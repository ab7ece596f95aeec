#include "CommandLine.h"

#include "Date.h"
#include "Patient.h"
#include "Prompter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Fixes today, so that two-digit years land the same on every day the tests run.
struct TFixedToday {
    TFixedToday() { SetDateClock([] { return QDate(2026, 6, 1); }); }
    ~TFixedToday() { SetDateClock({}); }
};

} // namespace

TEST(CommandLine, ParametersAndDocument)
{
    struct TCase {
        QStringList args;
        QString filename, sex, birthdate, user;
        bool sexValid, birthdateValid;
    };
    TFixedToday today;
    const std::vector<TCase> cases{
        // key case does not matter, the value must be exactly "Male" or "Female"
        {{"kalvo5", "-dsex=male", "p.k4xd"}, "p.k4xd", "", "", "", false, false},
        {{"kalvo5", "-DSEX=Male", "p.k4xd"}, "p.k4xd", "Male", "", "", true, false},
        {{"kalvo5", "-DSex=Female", "p.k4xd"}, "p.k4xd", "Female", "", "", true, false},
        // "-d" in lower case is not a parameter: it is ignored (and not the document unless last)
        {{"kalvo5", "-dSEX=Male", "x"}, "x", "", "", "", false, false},
        // birth dates: dd.mm.yyyy and dd-mm-yy turned round; yyyy-mm-dd stays
        {{"kalvo5", "-DBIRTHDATE=01.02.2003", "p"}, "p", "", "2003-02-01", "", false, true},
        {{"kalvo5", "-DBIRTHDATE=01-02-03", "p"}, "p", "", "2003-02-01", "", false, true},
        {{"kalvo5", "-DBIRTHDATE=2003-02-01", "p"}, "p", "", "2003-02-01", "", false, true},
        // a two-digit year never lands after today
        {{"kalvo5", "-DBIRTHDATE=31-12-99", "p"}, "p", "", "1999-12-31", "", false, true},
        {{"kalvo5", "-DBIRTHDATE=01.06.26", "p"}, "p", "", "2026-06-01", "", false, true},
        {{"kalvo5", "-DBIRTHDATE=02.06.26", "p"}, "p", "", "1926-06-02", "", false, true},
        // a text that is no date is not taken
        {{"kalvo5", "-DBIRTHDATE=tomorrow", "p"}, "p", "", "", "", false, false},
        {{"kalvo5", "-DBIRTHDATE=31.02.2003", "p"}, "p", "", "", "", false, false},
        // the last parameter of the parameter form means no document
        {{"kalvo5", "p.k4xd", "-DUSER=anna"}, "", "", "", "anna", false, false},
        // a value may hold "="; later parameters overwrite earlier ones
        {{"kalvo5", "-DUSER=a", "-DUSER=b=c", "q"}, "q", "", "", "b=c", false, false},
        // stored Windows paths are read with "/"
        {{"kalvo5", "C:\\data\\p.k4xd"}, "C:/data/p.k4xd", "", "", "", false, false},
        // nothing but the program: nothing at all
        {{"kalvo5"}, "", "", "", "", false, false},
    };
    for (const TCase& c : cases) {
        const TCommandLine cl = ParseCommandLine(c.args);
        const QString what = c.args.join(' ');
        EXPECT_EQ(cl.Filename, c.filename) << what.toStdString();
        EXPECT_EQ(cl.Sex, c.sex) << what.toStdString();
        EXPECT_EQ(cl.SexValid, c.sexValid) << what.toStdString();
        EXPECT_EQ(cl.Birthdate, c.birthdate) << what.toStdString();
        EXPECT_EQ(cl.BirthdateValid, c.birthdateValid) << what.toStdString();
        EXPECT_EQ(cl.User, c.user) << what.toStdString();
        EXPECT_EQ(cl.Warnings.size(), c.args.join(' ').contains("BIRTHDATE") && !c.birthdateValid ? 1 : 0)
            << what.toStdString();
    }
}

TEST(CommandLine, HintListsEveryParameter)
{
    const TCommandLine cl = ParseCommandLine({"/usr/bin/kalvo5", "-DCPR=1", "p"});
    EXPECT_EQ(cl.Hint, "Command Line Parameters: -DCPR=1 p");
    EXPECT_TRUE(cl.CPRValid);
    EXPECT_TRUE(cl.HasIdentity());
    EXPECT_TRUE(ParseCommandLine({"kalvo5"}).Hint.isEmpty());
}

TEST(CommandLine, DocumentNameGetsItsExtensionAndFolder)
{
    QTemporaryDir dir;
    const QString patients = dir.filePath("Patients");
    QDir().mkpath(patients);
    QDir().mkpath(dir.filePath("my.data"));
    QFile existing(dir.filePath("old.k4xd"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    const std::vector<std::pair<QString, QString>> cases{
        {"Hansen", patients + "/Hansen.k4xd"},
        {"Hansen.txt", patients + "/Hansen.k4xd"},
        {dir.filePath("my.data/Hansen"), dir.filePath("my.data/Hansen.k4xd")},
        {dir.filePath("old"), dir.filePath("old.k4xd")},
        {dir.filePath("new.k4xd"), dir.filePath("new.k4xd")},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CommandLineDocument(in, patients), out) << in.toStdString();
}

TEST(CommandLine, PersonNumberCheck)
{
    TXMLDocument doc;
    RegisterPatientRoot(doc);
    doc.LoadFromXML(QByteArray("<Patient><MainData><CPR>010203-1234</CPR><Sex>Female</Sex></MainData></Patient>"));
    const IXMLMaindataPtr md = doc.Root<IXMLPatient>()->Maindata();
    TAnsweringPrompter p;
    TPrompterScope scope(&p);
    struct TCase {
        QString value;
        bool ok;
        QString cpr, sex;
    };
    // 070761-4285 passes the modulus-11 check; 000 serials pass and keep the sex
    const std::vector<TCase> cases{
        {"070761-4287", false, "010203-1234", "Female"},
        {"070761-4285", true, "070761-4285", "Male"},
        {"010203-0004", true, "010203-0004", "Male"},
        {"x", false, "010203-0004", "Male"},
        {"      -    ", true, "      -    ", "Male"},
        {"", true, "", "Male"},
    };
    for (const TCase& c : cases) {
        p.ClearRecords();
        EXPECT_EQ(CheckPersonNumber(md, c.value), c.ok) << c.value.toStdString();
        EXPECT_EQ(md->CPRNode()->Text(), c.cpr) << c.value.toStdString();
        EXPECT_EQ(md->SexNode()->Text(), c.sex) << c.value.toStdString();
        if (c.ok) {
            EXPECT_TRUE(p.Messages.empty());
        } else {
            ASSERT_EQ(p.Messages.size(), 1u);
            EXPECT_EQ(p.Messages[0].Text, "Invalid CPR: " + c.value);
        }
    }
}

TEST(CommandLine, ARefusedSexIsWarnedAboutAsABadBirthDateIs)
{
    const TCommandLine cl = ParseCommandLine({"kalvo5", "-DSEX=male", "-DBIRTHDATE=tomorrow", "p"});
    EXPECT_FALSE(cl.SexValid);
    EXPECT_TRUE(cl.Sex.isEmpty());
    EXPECT_EQ(cl.Warnings,
              QStringList({"The sex \"male\" of the command line is neither \"Male\" nor \"Female\"; it is not written",
                           "The birth date \"tomorrow\" of the command line is not a date; it is not written"}));
}

// A refused value reaches the start box and, unattended, the terminal: its control
// characters are shown as escapes, so no escape sequence acts on the terminal.
TEST(CommandLine, RefusedValuesShowTheirControlCharactersEscaped)
{
    const TCommandLine cl = ParseCommandLine({"kalvo5", "-DSEX=Male\x1b[2J", "-DBIRTHDATE=1990-01-01\x07\r", "p"});
    EXPECT_FALSE(cl.SexValid);
    EXPECT_FALSE(cl.BirthdateValid);
    EXPECT_EQ(cl.Warnings,
              QStringList({"The sex \"Male\\x1B[2J\" of the command line is neither \"Male\" nor \"Female\"; it is not "
                           "written",
                           "The birth date \"1990-01-01\\x07\\r\" of the command line is not a date; it is not written"}));
    EXPECT_EQ(cl.Hint, "Command Line Parameters: -DSEX=Male\\x1B[2J -DBIRTHDATE=1990-01-01\\x07\\r p");
    for (const QString& w : cl.Warnings + QStringList{cl.Hint})
        for (const QChar c : w)
            EXPECT_NE(c.category(), QChar::Other_Control) << w.toStdString();
}

// A character that XML does not allow would make a document that cannot be opened
// again: such a value is refused with a warning, each of them, and the others stand.
TEST(CommandLine, ValuesHoldingCharactersXmlForbidsAreRefused)
{
    const QString soh(QChar(1));
    const TCommandLine cl =
        ParseCommandLine({"kalvo5", "-DLASTNAME=Han" + soh + "sen", "-DFIRSTNAME=S\u00f8ren\tE.", "-DIDENTIFIER=1" +
                              QString(QChar(0xFFFF)), "-DCPR=" + QString(QChar(0x1b)), "-DKEYWORDS=a\r\nb", "p"});
    EXPECT_FALSE(cl.LastnameValid);
    EXPECT_TRUE(cl.Lastname.isEmpty());
    EXPECT_FALSE(cl.IdentifierValid);
    EXPECT_FALSE(cl.CPRValid);
    EXPECT_TRUE(cl.FirstnameValid);
    EXPECT_EQ(cl.Firstname, "S\u00f8ren\tE.");
    EXPECT_TRUE(cl.KeywordsValid);
    EXPECT_EQ(cl.Warnings,
              QStringList({"The last name of the command line \"Han?sen\" holds the character U+0001 (position 4), "
                           "which a document cannot hold; it is not written",
                           "The identifier of the command line \"1?\" holds the character U+FFFF (position 2), "
                           "which a document cannot hold; it is not written",
                           "The person number of the command line \"?\" holds the character U+001B (position 1), "
                           "which a document cannot hold; it is not written"}));
}
