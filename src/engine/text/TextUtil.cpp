/*
 * Checks and converts text by plain ASCII rules, so only A to Z and a to z count as letters and
 * only 0 to 9 as digits. The case functions and the case-blind compare shift letters by 32 and
 * leave every other character as it was. The three checks share one template. It tests the whole
 * string and, when the string fails with showMsg set, shows that check's message once. An empty
 * string passes all three checks.
 */
#include "engine/text/TextUtil.h"

#include "engine/text/MessageService.h"

const char *const kDigitsOnlyMsg = "Only digits from \"0\" to \"9\" are allowed, other characters are not allowed.";
const char *const kLettersOnlyMsg = "Only characters from \"a\" to \"z\" or \"A\" to \"Z\" are allowed.";
const char *const kLettersOrDigitsMsg = "Only digits from \"0\" to \"9\", or \r\n"
                                        "characters from \"a\" or \"A\" to \"z\" or \"Z\" \r\n"
                                        "are allowed, other characters are not allowed.";

namespace {
bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
bool isLetter(QChar c)
{
    const ushort u = c.unicode();
    // Accented letters and letters of other scripts fail here, though QChar::isLetter would accept
    // them.
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

template <typename Pred>
bool check(const QString &text, bool showMsg, Pred ok, const char *msg)
{
    bool result = true;
    for (QChar c : text)
        if (!ok(c))
            result = false;
    if (!result && showMsg)
        ShowMessage(QString::fromLatin1(msg));
    return result;
}
} // namespace

QString ToUpperAscii(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - 32);
    return out;
}

bool EqualIgnoringAsciiCase(QStringView a, QStringView b)
{
    // Folding maps each code unit to exactly one code unit, so strings of unequal length can never
    // match.
    if (a.size() != b.size())
        return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (qsizetype i = 0; i < a.size(); ++i)
        if (lower(a[i].unicode()) != lower(b[i].unicode()))
            return false;
    return true;
}

QString ToLowerAscii(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    return out;
}

bool IsDigitsOnly(const QString &text, bool showMsg) { return check(text, showMsg, isDigit, kDigitsOnlyMsg); }

bool IsLettersOnly(const QString &text, bool showMsg) { return check(text, showMsg, isLetter, kLettersOnlyMsg); }

bool IsLettersOrDigits(const QString &text, bool showMsg)
{
    return check(text, showMsg, [](QChar c) { return isDigit(c) || isLetter(c); }, kLettersOrDigitsMsg);
}

QString NumberText(qint64 value) { return QString::number(value); }
