#include "KalvoErrors.h"
#include "MathLib.h"
#include "NumberText.h"

#include <QString>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// What the general reader gives for text: its number, or that it refuses it.
struct TReading {
    bool Number = false;
    double Value = 0;
};

TReading General(const char* text)
{
    TReading r;
    try {
        r.Value = StrToFloatDot(QString::fromUtf8(text));
        r.Number = true;
    } catch (const EConvertError&) {
    }
    return r;
}

const char* const kTexts[] = {
    "3.5",  "-3.25", "+2",     "12",      "1.5E3", "1.5e-3", "2E+2",        ".5",    "5.",     " 7 ", "0",
    "-0",   "-0.0",  "1e-400", "1e400",   "",      " ",      "3,5",         "1e",    "1e+",    "--1", "1.2.3",
    "-",    "1-2",   "0x10",   "4.9e-324", "000123.4500", "47.123456789012345", "-0.000012345678901234", "1E-5",
    "9007199254740993", "\xC2\xA0" "5",
};

} // namespace

TEST(NumberText, ReadsEveryTextAsTheGeneralReaderDoes)
{
    for (const char* text : kTexts) {
        const TReading expected = General(text);
        try {
            const double value = ReadNumberText(text);
            EXPECT_TRUE(expected.Number) << "accepted: " << text;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected.Value)) << text;
        } catch (const EConvertError&) {
            EXPECT_FALSE(expected.Number) << "refused: " << text;
        }
    }
}

TEST(NumberText, PlainFormTakesOnlyWhatTheProgramWrites)
{
    double value = 0;
    const char* plain[] = {"3.5", "-3.25", "12", "1.5E3", "1.5e-3", "2E+2", "5.", "0", "-0.0", "000123.4500"};
    for (const char* text : plain) {
        EXPECT_TRUE(ReadPlainDecimal(text, text + std::strlen(text), value)) << text;
        EXPECT_EQ(value, StrToFloatDot(QString::fromLatin1(text))) << text;
    }
    const char* other[] = {"", "+2", ".5", " 7", "7 ", "3,5", "1e", "1e400", "--1", "1-2"};
    for (const char* text : other)
        EXPECT_FALSE(ReadPlainDecimal(text, text + std::strlen(text), value)) << text;
    // A part of a longer text is read alone.
    const char row[] = "12 34";
    EXPECT_TRUE(ReadPlainDecimal(row, row + 2, value));
    EXPECT_EQ(value, 12);
}
