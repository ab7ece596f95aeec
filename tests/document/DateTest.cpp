/*
 * Checks the day-count arithmetic, the date and person-number elements of a document, and the
 * modulus 11 check on person numbers. Tables of cases feed parameterized tests. Those that read
 * two-digit years derive from a fixture that pins today to 15 June 2026, so the expected centuries
 * do not move with the machine's date. The fixture's helpers put one text into a one-element
 * document and hand back its root through the interface under test. As a day value, -1 means no
 * date throughout.
 */
#include "Date.h"
#include "MathLib.h"

#include <gtest/gtest.h>

namespace {

// Fixes "today" for the century window; the system clock comes back afterwards.
class FixedToday : public ::testing::Test {
protected:
    void SetUp() override { SetToday(QDate(2026, 6, 15)); }
    // The clock is set through a free function and not owned by the fixture, so without this reset
    // 2026 would stay in force for later tests in the same process.
    void TearDown() override { SetDateClock({}); }
    static void SetToday(QDate d)
    {
        // The day is captured by value because the clock is called after SetToday has returned,
        // when its parameter is gone.
        SetDateClock([d] { return d; });
    }

    template <class I, class T>
    std::shared_ptr<I> Element(const char* name, const QString& text)
    {
        doc.RegisterRootClass(QString::fromUtf8(name), MakeNode<T>);
        doc.CreateRoot(QString::fromUtf8(name))->SetText(text);
        return doc.Root<I>();
    }
    IXMLDatePtr Date(const QString& text) { return Element<IXMLDate, TXMLDate>("Date", text); }
    IXMLCPRPtr CPR(const QString& text) { return Element<IXMLCPR, TXMLCPR>("CPR", text); }

    TXMLDocument doc;
};

// The three ints start uninitialised and are read only when DecodeDate succeeds. A failure gives
// an invalid QDate, which differs from any real day a test expects.
QDate DayOf(double value)
{
    int y, m, d;
    return DecodeDate(value, y, m, d) ? QDate(y, m, d) : QDate();
}

} // namespace

TEST(DateValue, CountsDaysFromTheEndOf1899)
{
    // 30 December 1899 is day 0, so 31 December is 1 and 1 January 1900 is 2.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
    EXPECT_EQ(EncodeDate(2001, 2, 3), 36925);
    // The day before day 0 lands on -1, the same value as a refused date such as 29 February 2001
    // below, so the two cannot be told apart.
    EXPECT_EQ(EncodeDate(1899, 12, 29), -1);
    EXPECT_EQ(EncodeDate(2001, 2, 29), -1);
    EXPECT_EQ(EncodeDate(0, 1, 1), -1);
    // The fraction is the time of day and does not move the date: 36925.75 is still day 36925.
    EXPECT_EQ(DayOf(36925.75), QDate(2001, 2, 3));
    int y = 0, m = 0, d = 0;
    // NaN and a count far beyond the range of int have no calendar day, so decoding reports
    // failure instead of converting them.
    EXPECT_FALSE(DecodeDate(std::nan(""), y, m, d));
    EXPECT_FALSE(DecodeDate(1e12, y, m, d));
}

TEST(DateValue, TheClockCanBeReplaced)
{
    SetDateClock([] { return QDate(2030, 1, 2); });
    EXPECT_EQ(DateToday(), QDate(2030, 1, 2));
    // An empty function means the system date again; the fixture's TearDown relies on this.
    SetDateClock({});
    EXPECT_EQ(DateToday(), QDate::currentDate());
}

struct StoredCase {
    const char* text;
    QDate date; // invalid: -1
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from FixedToday.
class StoredDate : public FixedToday, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredDate, ReadsYearMonthDay)
{
    const auto& c = GetParam();
    const double value = Date(QString::fromUtf8(c.text))->GetDate();
    // An undated case compares the raw value with -1, since DayOf would turn any value that cannot
    // be decoded, NaN included, into the same invalid QDate.
    if (c.date.isValid())
        EXPECT_EQ(DayOf(value), c.date);
    else
        EXPECT_EQ(value, -1);
}

// With today in 2026 and a reach of 70 years back, two-digit years fall in 1956 to 2055: 55 reads
// as 2055 and 56 as 1956. Outer blanks and one-digit parts are accepted; a trailing letter,
// slashes or a missing day are not.
INSTANTIATE_TEST_SUITE_P(Texts, StoredDate,
                         ::testing::Values(StoredCase{"2001-02-03", QDate(2001, 2, 3)},
                                           StoredCase{"", QDate()},
                                           StoredCase{"2001-13-01", QDate()},
                                           StoredCase{"2001-02-29", QDate()},
                                           StoredCase{"2000-02-29", QDate(2000, 2, 29)},
                                           StoredCase{"50-01-01", QDate(2050, 1, 1)},
                                           StoredCase{"60-01-01", QDate(1960, 1, 1)},
                                           StoredCase{"55-12-31", QDate(2055, 12, 31)},
                                           StoredCase{"56-01-01", QDate(1956, 1, 1)},
                                           StoredCase{" 2001-2-3 ", QDate(2001, 2, 3)},
                                           StoredCase{"2001-02-03x", QDate()},
                                           StoredCase{"2001/02/03", QDate()},
                                           StoredCase{"2001-02", QDate()},
                                           StoredCase{"abc", QDate()}));

TEST_F(FixedToday, SetDateWritesYearMonthDay)
{
    auto d = Date("");
    // The 0.9 must be cut off, not rounded, or the text would name 4 February.
    d->SetDate(EncodeDate(2001, 2, 3) + 0.9);
    EXPECT_EQ(d->Text(), "2001-02-03");
    EXPECT_TRUE(d->GetValid());
    // The year is padded to four digits. Its day count lies far below zero, so a negative value
    // alone does not mean that there is no date.
    d->SetDate(EncodeDate(987, 6, 5));
    EXPECT_EQ(d->Text(), "0987-06-05");
    // "No date" stays no date instead of becoming 29 December 1899.
    d->SetDate(-1);
    EXPECT_EQ(d->Text(), "");
    EXPECT_FALSE(d->GetValid());
    EXPECT_EQ(d->GetDate(), -1);
    d->SetDate(std::nan(""));
    EXPECT_EQ(d->Text(), "");
}

struct FormatCase {
    const char* stored;
    const char* format;
    char separator;
    const char* shown;
};

class DateStringOut : public FixedToday, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(DateStringOut, FormatsTheDate)
{
    const auto& c = GetParam();
    EXPECT_EQ(Date(QString::fromUtf8(c.stored))->GetDateString(QString::fromUtf8(c.format), QLatin1Char(c.separator), 70),
              QString::fromUtf8(c.shown));
}

// A slash in the format gives way to the separator, while dots and blanks are copied: "d.m.yyyy"
// keeps its dots although '-' is passed. Letters count in either case, mmm gives the short month
// name, and quoted text appears without its quotes.
INSTANTIATE_TEST_SUITE_P(Formats, DateStringOut,
                         ::testing::Values(FormatCase{"2001-02-03", "dd/mm/yyyy", '-', "03-02-2001"},
                                           FormatCase{"2001-02-03", "mm/dd/yy", '/', "02/03/01"},
                                           FormatCase{"2001-02-03", "d.m.yyyy", '-', "3.2.2001"},
                                           FormatCase{"2001-02-03", "YYYY/MM/DD", '.', "2001.02.03"},
                                           FormatCase{"2001-02-03", "d mmm yyyy", '-', "3 Feb 2001"},
                                           FormatCase{"2001-02-03", "dd/mm/yyyy 'x'", '-', "03-02-2001 x"},
                                           FormatCase{"", "dd/mm/yyyy", '-', ""},
                                           FormatCase{"2001-13-03", "dd/mm/yyyy", '-', ""},
                                           FormatCase{"2001-02-03", "ddddd", '-', ""}));

struct TypedCase {
    const char* typed;
    const char* format;
    char separator;
    bool ok;
    const char* stored;
};

class DateStringIn : public FixedToday, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(DateStringIn, StoresYearMonthDay)
{
    const auto& c = GetParam();
    // Starting from a real date shows that a refused text does not leave the old date standing.
    auto d = Date("1999-09-09");
    EXPECT_EQ(d->SetDateString(QString::fromUtf8(c.typed), QString::fromUtf8(c.format), QLatin1Char(c.separator), 70), c.ok);
    EXPECT_EQ(d->Text(), QString::fromUtf8(c.stored));
}

// The blank mask and 31 February store the same text, so the return value alone tells a cleared
// field from a mistyped one. Parts may have one digit, but the separator must match: slashes are
// refused where '-' is expected.
INSTANTIATE_TEST_SUITE_P(Texts, DateStringIn,
                         ::testing::Values(TypedCase{"  -  -    ", "dd-mm-yyyy", '-', true, ""},
                                           TypedCase{"", "dd-mm-yyyy", '-', true, ""},
                                           TypedCase{"31-02-2001", "dd-mm-yyyy", '-', false, ""},
                                           TypedCase{"03-02-2001", "dd-mm-yyyy", '-', true, "2001-02-03"},
                                           TypedCase{"02/03/01", "mm/dd/yy", '/', true, "2001-02-03"},
                                           TypedCase{"2001.2.3", "yyyy.mm.dd", '.', true, "2001-02-03"},
                                           TypedCase{"03-02-50", "dd-mm-yy", '-', true, "2050-02-03"},
                                           TypedCase{"03-02-60", "dd-mm-yy", '-', true, "1960-02-03"},
                                           TypedCase{"03/02/2001", "dd-mm-yyyy", '-', false, ""},
                                           TypedCase{"3-2", "dd-mm-yyyy", '-', false, ""},
                                           TypedCase{"today", "dd-mm-yyyy", '-', false, ""}));

// The first year of the window is today's year less the argument: 2080 - 70 gives 2010 to 2109, so
// 50 is 2050.
TEST_F(FixedToday, TheWindowFollowsTheClockAndTheArgument)
{
    auto d = Date("50-01-01");
    SetToday(QDate(2080, 1, 1));
    EXPECT_EQ(DayOf(d->GetDate()), QDate(2050, 1, 1));
    // With 0 the year stays in today's century: in 2080, 05 becomes 2005, not 2105.
    EXPECT_TRUE(d->SetDateString("01-01-05", "dd-mm-yy", QLatin1Char('-'), 0));
    EXPECT_EQ(d->Text(), "2005-01-01");
    // 2080 - 10 opens the window at 2070, so 95 becomes 2095.
    EXPECT_TRUE(d->SetDateString("01-01-95", "dd-mm-yy", QLatin1Char('-'), 10));
    EXPECT_EQ(d->Text(), "2095-01-01");
    SetToday(QDate(2130, 1, 1));
    // 2130 - 70 opens the window at 2060, which puts 50 past the turn of the century, in 2150.
    EXPECT_TRUE(d->SetDateString("01-01-50", "dd-mm-yy", QLatin1Char('-'), 70));
    EXPECT_EQ(d->Text(), "2150-01-01");
}

struct CPRCase {
    const char* text;
    QDate born; // invalid: -1
    int code;
};

class PersonNumber : public FixedToday, public ::testing::WithParamInterface<CPRCase> {};

TEST_P(PersonNumber, BirthDateAndSerial)
{
    const auto& c = GetParam();
    auto cpr = CPR(QString::fromUtf8(c.text));
    const double value = cpr->GetDate();
    if (c.born.isValid())
        EXPECT_EQ(DayOf(value), c.born);
    else
        EXPECT_EQ(value, -1);
    // The serial is read apart from the date: "310201-1234" has no birth date yet gives 1234, and
    // "030201-12x4" has a date but gives -1.
    EXPECT_EQ(cpr->GetCode(), c.code);
}

// The digits run day, month, year. Today itself still counts as a birth date, so 150626 is 2026,
// while 160626 would be tomorrow and falls back to 1926. Serial 0000 gives 0, which is distinct
// from the -1 for no serial.
INSTANTIATE_TEST_SUITE_P(Numbers, PersonNumber,
                         ::testing::Values(CPRCase{"030201-1234", QDate(2001, 2, 3), 1234},
                                           CPRCase{"      -    ", QDate(), -1},
                                           CPRCase{"", QDate(), -1},
                                           CPRCase{"03020", QDate(), -1},
                                           CPRCase{"030201", QDate(2001, 2, 3), -1},
                                           CPRCase{"310201-1234", QDate(), 1234},
                                           CPRCase{"030201-12x4", QDate(2001, 2, 3), -1},
                                           // The window alone would say 2050: a birth date is never ahead.
                                           CPRCase{"010150-0000", QDate(1950, 1, 1), 0},
                                           CPRCase{"150626-4321", QDate(2026, 6, 15), 4321},
                                           CPRCase{"160626-4321", QDate(1926, 6, 16), 4321},
                                           CPRCase{"010160-1111", QDate(1960, 1, 1), 1111},
                                           CPRCase{"010156-1111", QDate(1956, 1, 1), 1111}));

TEST_F(FixedToday, PersonNumberDateStringShowsTheBirthDate)
{
    auto cpr = CPR("010150-1234");
    // The argument 70 alone would show 2050; the rule that a birth date is not ahead of today
    // holds for the formatted text too.
    EXPECT_EQ(cpr->GetDateString("dd/mm/yyyy", QLatin1Char('-'), 70), "01-01-1950");
    EXPECT_TRUE(cpr->GetValid());
    EXPECT_EQ(CPR("      -    ")->GetDateString("dd/mm/yyyy", QLatin1Char('-'), 70), "");
}

// The blank template is six blanks, a hyphen and four blanks. One blank fewer at the end or one
// more in front is already something else.
TEST(PersonNumberTemplate, OnlyTheMasksBlankTemplateIsBlank)
{
    EXPECT_TRUE(IsBlankCPRTemplate("      -    "));
    for (const char* text : {"", "           ", "      -   ", "       -    ", "010101-0007"})
        EXPECT_FALSE(IsBlankCPRTemplate(QString::fromUtf8(text))) << '"' << text << '"';
}

struct ValidCase {
    const char* text;
    bool acceptZeroSerial;
    bool valid;
};

class CPRCheck : public ::testing::TestWithParam<ValidCase> {};

TEST_P(CPRCheck, ModulusEleven)
{
    const auto& c = GetParam();
    EXPECT_EQ(IsValidCPR(QString::fromUtf8(c.text), c.acceptZeroSerial), c.valid);
}

// Without the flag the weighted sum must be a multiple of 11: 0007 gives 22 and passes, 0008 gives
// 23 and fails. With the flag 0009 passes although its sum is 24, but 0100, with 18, does not. The
// flag leaves the shape strict: a blank as last digit is refused.
INSTANTIATE_TEST_SUITE_P(Numbers, CPRCheck,
                         ::testing::Values(ValidCase{"010101-0000", false, false},
                                           ValidCase{"010101-0000", true, true},
                                           ValidCase{"010101-0009", true, true},
                                           ValidCase{"010101-0100", true, false},
                                           // 4*0+3*1+2*0+7*1+6*0+5*1 = 15; serial 4*0+3*0+2*0+1*7 = 7: 22
                                           ValidCase{"010101-0007", false, true},
                                           ValidCase{"010101-0008", false, false},
                                           ValidCase{"0101010007", false, false},
                                           ValidCase{"010101-000", true, false},
                                           ValidCase{"010101-000 ", true, false},
                                           ValidCase{"01a101-0007", false, false},
                                           ValidCase{"", true, false}));
