#include "run/MapDestination.h"

#include "app/AppState.h"
#include "rename/RenameRules.h"

Destination MapDestination(const QString &folder, const QString &name, qint16 serialIndex)
{
    const AppState &s = App();
    const QChar bs = QLatin1Char('\\');
    Destination d;

    // Text-only test with the full lower-case mapping: a pivot may end inside a folder name.
    d.pivotPassed = s.PivotOn == kOff || folder.toLower().startsWith(s.SrcPivot.toLower());

    // Whatever stands behind the pivot and the one character after it; a failed entry gets
    // one too, since its row shows where it would have gone.
    d.relativePart = folder.mid(s.SrcPivot.size() + 1);

    QString newName = name;
    if (s.RenameOn != kOff)
        FrmtF(newName, serialIndex); // sets RemoveFailed, read by the caller
    d.destName = newName + s.BackupExt;

    if (s.PivotOn != kOff && !d.relativePart.isEmpty())
        d.destFolder = s.DstPivot + bs + d.relativePart;
    else
        d.destFolder = s.DstPivot;
    d.destPath = d.destFolder + bs + d.destName;
    d.sourcePath = folder + bs + name;
    return d;
}
