#include "rename/RenameRules.h"
#include "text/LetterSerial.h"
#include "text/NameParts.h"
#include "text/TextUtil.h"

QString ApplyRename(const RenameSettings &settings, const QString &name, qint16 cnx, bool *removeFailed)
{
    const RenameRules &r = settings.rules;
    QString n = name;
    *removeFailed = false;

    if (r.SerializeOn) {
        const NameParts p = SplitName(n);
        QString serial;
        if (r.SerialFormat == SerialFormatKind::NumberFormat) {
            // Summed in 64 bits: a start near 32767 must not wrap to a negative serial.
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
