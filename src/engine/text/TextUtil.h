#pragma once
#include <QString>
#include <QtGlobal>

// Case conversions that touch only the 26 unaccented letters.
QString ToUpperAscii(const QString &text);
QString ToLowerAscii(const QString &text);
// Whether ToLowerAscii(a) == ToLowerAscii(b), without making either.
bool EqualIgnoringAsciiCase(QStringView a, QStringView b);

// Character checks; with showMsg on, a failing check shows its one message.
bool IsDigitsOnly(const QString &text, bool showMsg);
bool IsLettersOnly(const QString &text, bool showMsg);
bool IsLettersOrDigits(const QString &text, bool showMsg);

extern const char *const kDigitsOnlyMsg;
extern const char *const kLettersOnlyMsg;
extern const char *const kLettersOrDigitsMsg;

// Decimal text of a whole number: no leading blank, a minus sign when negative.
QString NumberText(qint64 value);
