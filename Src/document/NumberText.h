#pragma once
// Number texts read straight from the UTF-8 a document holds, exactly as
// StrToFloatDot reads them: a recomputation reads thousands of them, and the
// detour through QString would cost more than the reading itself.

// Reads [begin, end) when it is a number as the program writes them: an optional
// "-", a digit, then digits, a point and an exponent only. False for anything
// else (blanks, a "+", a leading point, a value beyond the double range), which
// StrToFloatDot then decides on; both read such a text as the same nearest double.
bool ReadPlainDecimal(const char* begin, const char* end, double& value);

// The number of a UTF-8 text as StrToFloatDot reads it, throwing EConvertError
// as it does.
double ReadNumberText(const char* text);
