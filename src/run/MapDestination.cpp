#include "run/MapDestination.h"

Destination MapFolder(const MapSettings &s, const QString &folder)
{
    const QChar bs = QLatin1Char('\\');
    Destination d;

    // Text-only test with the full lower-case mapping: a pivot may end inside a folder name.
    d.pivotPassed = !s.pivotOn || folder.toLower().startsWith(s.srcPivot.toLower());

    // Whatever stands behind the pivot and the one character after it; a failed entry gets
    // one too, since its row shows where it would have gone.
    d.relativePart = folder.mid(s.srcPivot.size() + 1);

    if (s.pivotOn && !d.relativePart.isEmpty())
        d.destFolder = s.dstPivot + bs + d.relativePart;
    else
        d.destFolder = s.dstPivot;
    return d;
}

void MapName(const MapSettings &s, const QString &folder, const QString &name, qint16 serialIndex, Destination *d)
{
    const QChar bs = QLatin1Char('\\');
    d->removeFailed = false;
    QString newName = s.renameOn ? ApplyRename(s.rename, name, serialIndex, &d->removeFailed) : name;
    d->destName = s.backupExt.isEmpty() ? newName : newName + s.backupExt; // shares the name's text when unchanged
    d->destPath = d->destFolder + bs + d->destName;
    d->sourcePath = folder + bs + name;
}

Destination MapDestination(const MapSettings &s, const QString &folder, const QString &name, qint16 serialIndex)
{
    Destination d = MapFolder(s, folder);
    MapName(s, folder, name, serialIndex, &d);
    return d;
}
