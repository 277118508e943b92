/*
 * Turns one file name into its renamed form. ApplyRename runs the enabled steps in a fixed order:
 * find and replace, date text, serial, new extension, added string, character removal, then letter
 * case. Each step works on the result of the one before. FindExpression compiles the find pattern
 * and FindReplaceName applies it, refusing zero-length matches and results whose base is empty,
 * that are a dot name, or that contain a slash or backslash. Refusals, and date text containing
 * separators, set illegal rather than stopping the pipeline.
 */
#include "rename/RenameRules.h"
#include "text/LetterSerial.h"
#include "text/NameParts.h"
#include "text/TextUtil.h"

QRegularExpression FindExpression(const FindReplaceRule &rule, QString *error)
{
    QRegularExpression re(rule.find);
    if (!re.isValid()) {
        if (error)
            *error = re.errorString() + QStringLiteral(" (at character ") + NumberText(re.patternErrorOffset() + 1)
                + QLatin1Char(')');
        // The invalid expression is still returned; callers test isValid on it themselves.
        return re;
    }
    if (error)
        error->clear();
    return re;
}

bool FindReplaceName(const QRegularExpression &re, const FindReplaceRule &rule, const QString &name, QString *out)
{
    *out = name;
    if (!re.isValid() || rule.find.isEmpty())
        return false;
    // With extensionToo off, only SplitName's base is searched, and its extension is added back
    // untouched.
    const NameParts parts = rule.extensionToo ? NameParts{name, QString()} : SplitName(name);
    // An expression that matches nothing at some place would insert the replacement
    // between every character: no name anyone meant.
    QRegularExpressionMatchIterator it = re.globalMatch(parts.Base);
    while (it.hasNext())
        if (it.next().capturedLength() == 0)
            return false;
    QString base = parts.Base;
    base.replace(re, rule.replace);
    *out = base + parts.Extension;
    // On refusal, out still holds the attempted name, so callers must act on the returned flag.
    if (base.isEmpty() || *out == QLatin1String(".") || *out == QLatin1String(".."))
        return false;
    return !out->contains(QLatin1Char('/')) && !out->contains(QLatin1Char('\\'));
}

QString DateText(const QDateTime &date, const QString &format) { return date.toString(format); }

QString ApplyRename(const RenameSettings &settings, const QString &name, qint16 cnx, bool *removeFailed,
                    const QDateTime &date, bool *illegal)
{
    const RenameRules &r = settings.rules;
    QString n = name;
    *removeFailed = false;
    if (illegal)
        *illegal = false;

    if (settings.findReplace.on) {
        // Each thread compiles the expression once for a whole run.
        thread_local QString pattern;
        thread_local QRegularExpression re;
        // The cached expression is rebuilt when the pattern text differs from the cached one or
        // the cached expression is invalid.
        if (pattern != settings.findReplace.find || !re.isValid()) {
            pattern = settings.findReplace.find;
            re = FindExpression(settings.findReplace);
        }
        QString replaced;
        // A refused replacement keeps the name from before this step and marks it illegal.
        if (!FindReplaceName(re, settings.findReplace, n, &replaced)) {
            if (illegal)
                *illegal = true;
        } else {
            n = replaced;
        }
    }

    if (settings.date.on()) {
        const NameParts p = SplitName(n);
        const QString text = DateText(date, settings.date.format);
        // Separators in the date text mark the name illegal, but the text is still inserted.
        if (illegal && (text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\'))))
            *illegal = true;
        QString base;
        switch (settings.date.place) {
        case SerialPlaceKind::Front:
            base = text + p.Base;
            break;
        case SerialPlaceKind::Back:
            base = p.Base + text;
            break;
        case SerialPlaceKind::Rename:
            base = text;
            break;
        }
        n = base + p.Extension;
    }

    if (r.SerializeOn) {
        const NameParts p = SplitName(n);
        QString serial;
        if (r.SerialFormat == SerialFormatKind::NumberFormat) {
            // Summed in 64 bits: a start near 32767 must not wrap to a negative serial.
            serial = NumberText(qint64(settings.SerialStartNum) + cnx);
        } else {
            // "ERROR" stands in for a serial that cannot be written.
            serial = NumberToLetters(settings.SerialStartValue + cnx);
            // Only the letter serial is cased here, by SerialCase; the later LetterCase step
            // receives the whole name.
            serial = r.SerialCase == LetterCaseKind::Capital ? ToUpperAscii(serial) : ToLowerAscii(serial);
        }
        QString base;
        switch (r.SerialPlace) {
        case SerialPlaceKind::Front:
            base = serial + p.Base;
            break;
        case SerialPlaceKind::Back:
            base = p.Base + serial;
            break;
        case SerialPlaceKind::Rename:
            base = serial;
            break;
        }
        n = base + p.Extension;
    }

    if (r.ChangeExtOn)
        n = ChangeExt(n, settings.NewExt);

    if (r.AddStringOn)
        n = AddToName(n, settings.AddString, r.AddAtFront != 0);

    if (r.RemoveOn)
        n = RemoveChars(n, settings.RemoveCount, r.RemoveFromFront != 0, removeFailed);

    if (r.LetterCase != LetterCaseKind::Unchanged)
        n = ChangeCase(n, r.LetterCase == LetterCaseKind::Capital);
    return n;
}
