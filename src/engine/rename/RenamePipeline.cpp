#include "engine/rename/RenameRules.h"
#include "engine/text/LetterSerial.h"
#include "engine/text/NameParts.h"
#include "engine/text/TextUtil.h"

#include <QVarLengthArray>

#include <algorithm>
#include <vector>

QRegularExpression FindExpression(const FindReplaceRule &rule, QString *error)
{
    QRegularExpression re(rule.find);
    if (!re.isValid()) {
        if (error)
            *error = re.errorString() + QStringLiteral(" (at character ") + NumberText(re.patternErrorOffset() + 1)
                + QLatin1Char(')');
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
    const NameParts parts = rule.extensionToo ? NameParts{name, QString()} : SplitName(name);
    // The replacement's back references (\1 to \99, as many as the expression captures), read
    // as QString::replace() reads them; one pass over the matches then both checks and replaces.
    struct Reference {
        qsizetype pos, len;
        int no;
    };
    QVarLengthArray<Reference, 8> references;
    const QString &after = rule.replace;
    const int captures = re.captureCount();
    for (qsizetype i = 0; i + 1 < after.size(); ++i) {
        if (after.at(i) != QLatin1Char('\\'))
            continue;
        int no = after.at(i + 1).digitValue();
        if (no <= 0 || no > captures)
            continue;
        Reference r{i, 2, no};
        if (i + 2 < after.size()) {
            const int second = after.at(i + 2).digitValue();
            if (second != -1 && no * 10 + second <= captures) {
                r.no = no * 10 + second;
                ++r.len;
            }
        }
        references.append(r);
    }
    const QString &from = parts.Base;
    QString base;
    base.reserve(from.size() + after.size());
    qsizetype done = 0; // of from, copied or replaced
    QRegularExpressionMatchIterator it = re.globalMatch(from);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // An expression that matches nothing at some place would insert the replacement
        // between every character: no name anyone meant.
        if (m.capturedLength() == 0)
            return false;
        base.append(QStringView(from).mid(done, m.capturedStart() - done));
        qsizetype at = 0; // of after
        for (const Reference &r : references) {
            base.append(QStringView(after).mid(at, r.pos - at));
            if (m.capturedLength(r.no) > 0)
                base.append(m.capturedView(r.no));
            at = r.pos + r.len;
        }
        base.append(QStringView(after).mid(at));
        done = m.capturedEnd();
    }
    base.append(QStringView(from).mid(done));
    *out = base + parts.Extension;
    if (base.isEmpty() || *out == QLatin1String(".") || *out == QLatin1String(".."))
        return false;
    return !out->contains(QLatin1Char('/')) && !out->contains(QLatin1Char('\\'));
}

namespace {

// A format read once into its parts: numbers of the date with their widths, and text.
struct DatePart {
    char field = 0; // y M d h m s z, or 0 for text
    int width = 0;
    QString text;
};

bool parseDateFormat(const QString &format, std::vector<DatePart> *parts)
{
    parts->clear();
    if (format.contains(QLatin1String("''")))
        return false; // a quote written as two: Qt's own rules
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            const qsizetype end = format.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0)
                return false;
            parts->push_back({0, 0, format.mid(i + 1, end - i - 1)});
            i = end + 1;
            continue;
        }
        const char l = c.toLatin1();
        if (l == 'y' || l == 'M' || l == 'd' || l == 'h' || l == 'H' || l == 'm' || l == 's' || l == 'z') {
            qsizetype n = 1;
            while (i + n < format.size() && format.at(i + n) == c)
                ++n;
            // Names of days and months, two-digit years and AM/PM go the long way.
            if ((l == 'y' && n != 4) || (l == 'z' && n != 3) || (l != 'y' && l != 'z' && n > 2))
                return false;
            parts->push_back({l == 'H' ? 'h' : l, int(n), QString()});
            i += n;
            continue;
        }
        if (l == 'a' || l == 'A' || l == 't')
            return false;
        if (!parts->empty() && parts->back().field == 0)
            parts->back().text += c;
        else
            parts->push_back({0, 0, QString(c)});
        ++i;
    }
    return true;
}

} // namespace

QString DateText(const QDateTime &date, const QString &format)
{
    if (!date.isValid())
        return QString();
    // Every entry of a run writes its date with the same format: it is read once per thread.
    thread_local QString known;
    thread_local std::vector<DatePart> parts;
    thread_local bool fast = false;
    // Files written together share their date: the last text is given again.
    thread_local QDateTime lastDate;
    thread_local QString lastText;
    if (known.isNull() || (known.constData() != format.constData() && known != format)) {
        known = format.isNull() ? QStringLiteral("") : format;
        fast = parseDateFormat(format, &parts);
        lastDate = QDateTime();
    }
    // Only in UTC, as dates read from files are held: there one moment is one text.
    const bool utc = date.timeSpec() == Qt::UTC;
    if (utc && lastDate.isValid() && date == lastDate)
        return lastText;
    const QDate d = date.date();
    // Years before 1 go Qt's way ("-0044"); files never give them.
    if (!fast || d.year() < 1)
        return date.toString(format);
    const QTime t = date.time();
    qsizetype length = 0;
    for (const DatePart &p : parts)
        length += p.field == 0 ? p.text.size() : qMax(p.width, 11);
    QString out(length, Qt::Uninitialized);
    QChar *at = out.data();
    for (const DatePart &p : parts) {
        int v = 0;
        switch (p.field) {
        case 0:
            at = std::copy(p.text.cbegin(), p.text.cend(), at);
            continue;
        case 'y': v = d.year(); break;
        case 'M': v = d.month(); break;
        case 'd': v = d.day(); break;
        case 'h': v = t.hour(); break;
        case 'm': v = t.minute(); break;
        case 's': v = t.second(); break;
        case 'z': v = t.msec(); break;
        }
        // The digits, zero-filled to the width.
        char16_t digits[10];
        int n = 0;
        do {
            digits[n++] = char16_t(u'0' + v % 10);
            v /= 10;
        } while (v > 0);
        for (int k = n; k < p.width; ++k)
            *at++ = QLatin1Char('0');
        while (n > 0)
            *at++ = QChar(digits[--n]);
    }
    out.truncate(at - out.constData());
    if (utc) {
        lastDate = date;
        lastText = out;
    }
    return out;
}

QString ApplyRename(const RenameSettings &settings, const QString &name, int cnx, bool *removeFailed,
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
        if (pattern != settings.findReplace.find || !re.isValid()) {
            pattern = settings.findReplace.find;
            re = FindExpression(settings.findReplace);
        }
        QString replaced;
        if (!FindReplaceName(re, settings.findReplace, n, &replaced)) {
            if (illegal)
                *illegal = true;
        } else {
            n = replaced;
        }
    }

    if (settings.date.on()) {
        // The name's parts as SplitName() gives them, read in place: one new string for the name.
        const qsizetype dot = n.lastIndexOf(QLatin1Char('.'));
        const QStringView whole(n);
        const QStringView base = dot < 0 ? whole : whole.left(dot);
        const QStringView extension = dot < 0 ? QStringView() : whole.mid(dot);
        const QString text = DateText(date, settings.date.format);
        // Files of one second (burst shots) share the text: it is looked at once.
        thread_local QString lastText, lastExtension, lastNamed;
        thread_local bool lastSeparator = false;
        const bool sameText = text.size() == lastText.size() && (text.constData() == lastText.constData() || text == lastText);
        if (!sameText) {
            lastText = text;
            lastSeparator = text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\'));
            lastNamed = QString();
        }
        if (illegal && lastSeparator)
            *illegal = true;
        // Where the date replaces the name, one extension gives the last name made again.
        const bool replaced = settings.date.place == SerialPlaceKind::Rename;
        if (replaced && !lastNamed.isNull() && extension == lastExtension) {
            n = lastNamed;
        } else {
            const QStringView first = settings.date.place == SerialPlaceKind::Back ? base : QStringView(text);
            const QStringView second = settings.date.place == SerialPlaceKind::Front ? base
                : settings.date.place == SerialPlaceKind::Back                       ? QStringView(text)
                                                                                     : QStringView();
            QString named(first.size() + second.size() + extension.size(), Qt::Uninitialized);
            QChar *to = named.data();
            to = std::copy(first.begin(), first.end(), to);
            to = std::copy(second.begin(), second.end(), to);
            std::copy(extension.begin(), extension.end(), to);
            if (replaced) {
                lastExtension = extension.toString();
                lastNamed = named;
            }
            n = std::move(named);
        }
    }

    if (r.SerializeOn) {
        const NameParts p = SplitName(n);
        QString serial;
        if (r.SerialFormat == SerialFormatKind::NumberFormat) {
            // Summed in 64 bits: a large start must not wrap to a negative serial.
            serial = NumberText(qint64(settings.SerialStartNum) + cnx);
        } else {
            // "ERROR" stands in for a serial that cannot be written.
            serial = NumberToLetters(settings.SerialStartValue + cnx);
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
