#include "app/AppState.h"
#include "rename/RenameRules.h"
#include "text/LetterSerial.h"
#include "text/NameParts.h"
#include "text/TextUtil.h"

static RenameRules g_rules;

RenameRules &Rules() { return g_rules; }

void resetRenameRules() { g_rules = RenameRules(); }

RenameSettings RenameSettings::current()
{
    const AppState &s = App();
    RenameSettings r;
    r.rules = g_rules;
    r.SerialStartNum = s.SerialStartNum;
    r.SerialStartValue = s.SerialStartValue;
    r.NewExt = s.NewExt;
    r.AddString = s.AddString;
    r.RemoveCount = s.RemoveCount;
    return r;
}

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

void FrmtF(QString &fileXNM, qint16 cnx)
{
    bool failed = false;
    fileXNM = ApplyRename(RenameSettings::current(), fileXNM, cnx, &failed);
    App().RemoveFailed = failed ? kOn : kOff;
}
