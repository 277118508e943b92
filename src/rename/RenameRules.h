#pragma once
#include <QString>
#include <QtGlobal>

enum class SerialFormatKind { NumberFormat, StringFormat };
enum class LetterCaseKind { Capital, Small, Unchanged };
enum class SerialPlaceKind { Front, Back, Rename };

// The rename settings as one record, kept current by the rename setup window.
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

RenameRules &Rules();
void resetRenameRules();

// Everything the rename pipeline reads, as values: a run takes it once at its start.
struct RenameSettings {
    RenameRules rules;
    qint16 SerialStartNum = 0;
    double SerialStartValue = 0;
    QString NewExt;
    QString AddString;
    qint16 RemoveCount = 0;
    static RenameSettings current(); // from Rules() and AppState
};

// The pipeline on given settings; touches no global state. removeFailed receives whether the
// asked characters could not be removed (false when removal is off).
QString ApplyRename(const RenameSettings &settings, const QString &name, qint16 cnx, bool *removeFailed);

// The rename pipeline: serialize, change extension, add string, remove characters, change
// case, each on the name the earlier stages produced. Sets RemoveFailed on every call.
void FrmtF(QString &fileXNM, qint16 cnx);
