#pragma once
#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

// 16-bit flags hold -1 for on and 0 for off.
constexpr qint16 kOn = -1;
constexpr qint16 kOff = 0;

enum class SerialFormatKind { NumberFormat, StringFormat };
enum class LetterCaseKind { Capital, Small, Unchanged };
enum class SerialPlaceKind { Front, Back, Rename };

// The rename settings as one record.
struct RenameRules {
    qint16 SerializeOn = 0;
    SerialFormatKind SerialFormat = SerialFormatKind::StringFormat;
    LetterCaseKind SerialCase = LetterCaseKind::Small;
    SerialPlaceKind SerialPlace = SerialPlaceKind::Rename;
    qint16 ChangeExtOn = 0;
    qint16 AddStringOn = 0;
    qint16 AddAtFront = 0;
    qint16 RemoveOn = 0;
    qint16 RemoveFromFront = 0;
    LetterCaseKind LetterCase = LetterCaseKind::Unchanged;
};

// Find and replace, applied before every other rule. find is a regular expression; \\1 to
// \\9 in replace stand for its groups. Without extensionToo only the base changes.
struct FindReplaceRule {
    bool on = false;
    QString find;
    QString replace;
    bool extensionToo = false;
};

enum class DateSourceKind { None, Taken, Modified };

// A date in the name, after find and replace and before the serial. The format takes the
// letters of QDateTime::toString (yyyy, MM, dd, hh, mm, ss, zzz); other characters stay.
struct DateRule {
    DateSourceKind source = DateSourceKind::None;
    QString format = QStringLiteral("yyyy-MM-dd_hhmmss");
    SerialPlaceKind place = SerialPlaceKind::Rename;
    bool on() const { return source != DateSourceKind::None; }
};

// Everything the rename pipeline reads, as values: a run takes it once at its start.
struct RenameSettings {
    RenameRules rules;
    FindReplaceRule findReplace;
    DateRule date;
    qint16 SerialStartNum = 0;
    double SerialStartValue = 0;
    QString NewExt;
    QString AddString;
    qint16 RemoveCount = 0;
};

// The pipeline on given settings; touches no global state. removeFailed receives whether the
// asked characters could not be removed (false when removal is off). date: the file's date
// for the date rule. illegal, when given, receives whether find and replace left no usable
// name (an empty match, an emptied name, a folder separator).
QString ApplyRename(const RenameSettings &settings, const QString &name, int cnx, bool *removeFailed,
                    const QDateTime &date = QDateTime(), bool *illegal = nullptr);

// The expression of a find and replace rule; an invalid one gives *error (for the window).
QRegularExpression FindExpression(const FindReplaceRule &rule, QString *error = nullptr);
// Find and replace on one name; false when the result is not a usable name.
bool FindReplaceName(const QRegularExpression &re, const FindReplaceRule &rule, const QString &name, QString *out);
// A date as the format writes it.
QString DateText(const QDateTime &date, const QString &format);
