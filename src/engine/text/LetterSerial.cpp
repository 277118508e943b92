/*
 * Converts between text and base-26 letter numerals, with whole-number arithmetic that clamps at
 * the 64-bit limits rather than wrapping, so an overlong numeral still reads as a very large
 * value.
 */
#include "engine/text/LetterSerial.h"

#include "engine/text/TextUtil.h"

#include <cmath>
#include <limits>

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr double kLargestSerial = 2147483647.0;

qint64 saturate(bool positive) { return positive ? kMax : kMin; }

qint64 mulSat(qint64 a, qint64 b)
{
    qint64 r;
    if (__builtin_mul_overflow(a, b, &r))
        return saturate((a < 0) == (b < 0));
    return r;
}

qint64 addSat(qint64 a, qint64 b)
{
    qint64 r;
    if (__builtin_add_overflow(a, b, &r))
        return saturate(a > 0);
    return r;
}

} // namespace

qint64 PowerOf(qint64 base, int exponent)
{
    // Squaring keeps long numerals cheap; every step is exact until it saturates.
    qint64 result = 1;
    qint64 factor = base;
    while (exponent > 0) {
        if (exponent & 1)
            result = mulSat(result, factor);
        exponent >>= 1;
        // The final square would go unused, so it is skipped rather than risk a saturation.
        if (exponent > 0)
            factor = mulSat(factor, factor);
    }
    return result;
}

double LettersToNumber(const QString &letters)
{
    const QString lower = ToLowerAscii(letters);
    const qsizetype n = lower.size();
    qint64 total = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // Position i counts from the last letter: in "ba", i 0 reads "a" (0) and i 1 reads "b"
        // (1), so the value is 1 × 26 = 26.
        const qint64 digit = qint64(lower.at(n - 1 - i).unicode()) - 97;
        if (digit == 0)
            continue; // leading "a"s of any length add nothing
        total = addSat(total, mulSat(digit, PowerOf(26, int(i))));
    }
    return double(total);
}

QString NumberToLetters(double value, bool *error)
{
    const double whole = std::nearbyint(value);
    // NaN fails both comparisons, so it also takes the error path.
    if (!(whole >= 0.0 && whole <= kLargestSerial)) {
        if (error)
            *error = true;
        return QStringLiteral("ERROR");
    }
    qint64 v = qint64(whole);
    QString text;
    do {
        text.prepend(QChar(ushort(97 + v % 26)));
        v /= 26;
    } while (v > 0);
    if (error)
        *error = false;
    return text;
}

QString StripLeadingA(const QString &text)
{
    const QString lower = ToLowerAscii(text);
    qsizetype start = 0;
    // Stops one short of the end, so "aaa" keeps its last "a" while "aab" becomes "b".
    while (start + 1 < lower.size() && lower.at(start) == QLatin1Char('a'))
        ++start;
    return lower.mid(start);
}
