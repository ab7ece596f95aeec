/*
 * Reads plain decimal texts straight from their bytes and leaves every other text to
 * StrToFloatDot.
 */
#include "NumberText.h"

#include "XMLNode.h"
#include "MathLib.h"

#include <charconv>
#include <cstring>

bool ReadPlainDecimal(const char* begin, const char* end, double& value)
{
    const char* p = begin + (begin < end && *begin == '-' ? 1 : 0);
    if (p == end || *p < '0' || *p > '9')
        return false;
    for (; p < end; ++p)
        if ((*p < '0' || *p > '9') && *p != '.' && *p != 'E' && *p != 'e' && *p != '+' && *p != '-')
            return false;
    const auto [stop, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    // A text such as "1-2" passes the character check, but from_chars stops at the "-", so it is
    // refused here.
    return ec == std::errc() && stop == end;
}

double ReadNumberText(const char* text)
{
    double value = 0;
    if (!ReadPlainDecimal(text, text + std::strlen(text), value))
        value = StrToFloatDot(FromUtf8(text));
    return value;
}
