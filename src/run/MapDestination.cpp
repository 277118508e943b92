/*
 * Works out where a source file goes. MapFolder places the file's folder under the destination
 * pivot. MapName then fills in the new name, the source and destination paths, optional date
 * folders, and flags for failed removal, illegal names and date fallbacks. MapDestination runs the
 * two in that order. ClashNames keeps names unique within a folder, ignoring case, by numbering
 * repeats.
 */
#include "run/MapDestination.h"

#include "run/MediaDates.h"
#include "text/NameParts.h"
#include "text/TextUtil.h"

std::shared_ptr<DateCache> NewDateCache() { return std::make_shared<DateCache>(); }

Destination MapFolder(const MapSettings &s, const QString &folder)
{
    const QChar bs = QLatin1Char('\\');
    Destination d;

    // Text-only test with the full lower-case mapping: a pivot may end inside a folder name.
    d.pivotPassed = !s.pivotOn || folder.toLower().startsWith(s.srcPivot.toLower());

    // Whatever stands behind the pivot and the one character after it; a failed entry gets
    // one too, since its row shows where it would have gone.
    d.relativePart = folder.mid(s.srcPivot.size() + 1);

    // With srcPivot "C:\a" of size 4 and folder "C:\a\b\c", mid(5) gives "b\c", so the destination
    // is dstPivot plus "\b\c". With pivotOn off, or nothing behind the pivot, it is dstPivot
    // alone.
    if (s.pivotOn && !d.relativePart.isEmpty())
        d.destFolder = s.dstPivot + bs + d.relativePart;
    else
        d.destFolder = s.dstPivot;
    return d;
}

bool DateFolders(const QString &pattern, const QDateTime &date, QString *relative)
{
    QStringList parts;
    for (const QString &p : pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString t = DateText(date, p);
        // A part must stay one folder below the pivot.
        if (t.trimmed().isEmpty() || t == QLatin1String(".") || t == QLatin1String("..") || t.contains(QLatin1Char('\\')))
            return false;
        parts.append(t);
    }
    *relative = parts.join(QLatin1Char('\\'));
    // Empty parts from doubled slashes are dropped, and a pattern with no parts counts as failure.
    return !parts.isEmpty();
}

QString NumberedName(const QString &destName, const QString &backupExt, int k)
{
    const QString renamed = destName.left(destName.size() - backupExt.size());
    const NameParts p = SplitName(renamed);
    return p.Base + QLatin1Char('-') + NumberText(k) + p.Extension + backupExt;
}

void MapName(const MapSettings &s, const QString &folder, const QString &name, qint16 serialIndex, Destination *d,
             int entry)
{
    const QChar bs = QLatin1Char('\\');
    d->removeFailed = false;
    d->nameIllegal = false;
    d->dateFallback = false;
    d->sourcePath = folder + bs + name;
    QDateTime date;
    const bool nameDate = s.renameOn && s.rename.date.on();
    if (nameDate || s.byDate) {
        std::unique_ptr<DateCache> local;
        // A cache is made only when the settings bring none, and it lasts just this call.
        if (!s.dates)
            local = std::make_unique<DateCache>();
        DateCache &cache = s.dates ? *s.dates : *local;
        auto dateOf = [&](DateSourceKind source) {
            // A negative entry means there is no list index, so the date is looked up by full
            // path.
            return entry >= 0 ? cache.get(entry, folder, name, source) : cache.get(d->sourcePath, source);
        };
        if (nameDate) {
            const MediaDate m = dateOf(s.rename.date.source);
            date = m.when;
            d->dateFallback = m.fallback;
        }
        if (s.byDate && d->pivotPassed) {
            // A Taken date already read for the name is reused rather than looked up again.
            const MediaDate m = nameDate && s.rename.date.source == DateSourceKind::Taken
                ? MediaDate{date, d->dateFallback}
                : dateOf(DateSourceKind::Taken);
            d->dateFallback |= m.fallback;
            QString relative;
            // When the pattern fails, the folder from MapFolder stays and the name is marked
            // illegal.
            if (DateFolders(s.datePattern, m.when, &relative))
                d->destFolder = s.dstPivot + bs + relative;
            else
                d->nameIllegal = true;
        }
    }
    bool illegal = false;
    QString newName = s.renameOn ? ApplyRename(s.rename, name, serialIndex, &d->removeFailed, date, &illegal) : name;
    d->nameIllegal |= illegal;
    d->destName = s.backupExt.isEmpty() ? newName : newName + s.backupExt; // shares the name's text when unchanged
    d->destPath = d->destFolder + bs + d->destName;
}

Destination MapDestination(const MapSettings &s, const QString &folder, const QString &name, qint16 serialIndex)
{
    Destination d = MapFolder(s, folder);
    MapName(s, folder, name, serialIndex, &d);
    return d;
}

// Keys are the lower-cased folder, a backslash and the lower-cased name. The first request for a
// name returns it unchanged and stores 2 as its next number. A second "x.txt" in that folder then
// gets NumberedName with 2, and a third gets 3.
QString ClashNames::take(const QString &folder, const QString &destName, const QString &backupExt)
{
    const QChar bs = QLatin1Char('\\');
    const QString folderKey = folder.toLower() + bs;
    const QString first = folderKey + destName.toLower();
    auto it = m_used.find(first);
    if (it == m_used.end()) {
        m_used.insert(first, 2);
        return destName;
    }
    for (;;) {
        // The stored number advances on every try, so a number already taken by another name is
        // passed over for good.
        const QString candidate = NumberedName(destName, backupExt, (*it)++);
        const QString key = folderKey + candidate.toLower();
        if (!m_used.contains(key)) {
            m_used.insert(key, 2);
            return candidate;
        }
    }
}
