#pragma once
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

// Everything the rename pipeline reads, as values: a run takes it once at its start.
struct RenameSettings {
    RenameRules rules;
    qint16 SerialStartNum = 0;
    double SerialStartValue = 0;
    QString NewExt;
    QString AddString;
    qint16 RemoveCount = 0;
};

// The pipeline on given settings; touches no global state. removeFailed receives whether the
// asked characters could not be removed (false when removal is off).
QString ApplyRename(const RenameSettings &settings, const QString &name, qint16 cnx, bool *removeFailed);
