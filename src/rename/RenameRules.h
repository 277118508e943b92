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

// The rename pipeline: serialize, change extension, add string, remove characters, change
// case, each on the name the earlier stages produced. Sets RemoveFailed on every call.
void FrmtF(QString &fileXNM, qint16 cnx);
