#include "run/MapDestination.h"

#include "app/AppState.h"

Destination MapDestination(const QString &folder, const QString &name, qint16)
{
    Destination d;
    d.pivotPassed = true;
    d.destName = name + App().BackupExt;
    d.destFolder = App().DstPivot;
    d.destPath = d.destFolder + QLatin1Char('\\') + d.destName;
    d.sourcePath = folder + QLatin1Char('\\') + name;
    return d;
}
