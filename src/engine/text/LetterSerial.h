#pragma once
#include <QString>
#include <QtGlobal>

// Letter numerals: base 26 with "a" as the digit 0 up to "z" as 25, most significant
// letter first, so "z" is followed by "ba". Leading "a"s are leading zeros.

// Value of a numeral, read without regard to case; 0 for an empty text. Exact for every
// value up to 2147483647; larger values only need to stay larger.
double LettersToNumber(const QString &letters);

// Numeral of a value in small letters ("a" for 0). A value that does not fit 0 to
// 2147483647 gives "ERROR" and sets *error.
QString NumberToLetters(double value, bool *error = nullptr);

// Small letters without leading "a"s, never shorter than one letter ("" stays "").
QString StripLeadingA(const QString &text);

// base to the power exponent (exponent 0 or more) in whole numbers, so no power comes out
// a little below its true value; saturates at the 64-bit limits.
qint64 PowerOf(qint64 base, int exponent);
