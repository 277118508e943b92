#include "app/AppState.h"
#include "rename/RenameRules.h"
#include "text/LetterSerial.h"
#include "text/NameParts.h"
#include "text/TextUtil.h"

static RenameRules g_rules;

RenameRules &Rules() { return g_rules; }

void resetRenameRules() { g_rules = RenameRules(); }

void FrmtF(QString &fileXNM, qint16 cnx)
{
    const RenameRules &r = g_rules;
    AppState &s = App();
    QString n = fileXNM;

    if (r.SerializeOn) {
        const NameParts p = SplitName(n);
        QString serial;
        if (r.SerialFormat == SerialFormatKind::NumberFormat) {
            // Summed in 64 bits: a start near 32767 must not wrap to a negative serial.
            serial = NumberText(qint64(s.SerialStartNum) + cnx);
        } else {
            // "ERROR" stands in for a serial that cannot be written.
            serial = NumberToLetters(s.SerialStartValue + cnx);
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
        n = ChangeExt(n, s.NewExt);

    if (r.AddStringOn)
        n = AddToName(n, s.AddString, r.AddAtFront != 0);

    if (r.RemoveOn) {
        bool failed = false;
        n = RemoveChars(n, s.RemoveCount, r.RemoveFromFront != 0, &failed);
        s.RemoveFailed = failed ? kOn : kOff;
    } else {
        s.RemoveFailed = kOff;
    }

    if (r.LetterCase != LetterCaseKind::Unchanged)
        n = ChangeCase(n, r.LetterCase == LetterCaseKind::Capital);

    fileXNM = n;
}
