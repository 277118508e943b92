/*
 * Gives each selected entry its destination folder, name and path, and numbers names that clash
 * within a run. MapFolder does the work that depends only on the folder, and MapName then fills
 * that Destination for one name; MapDestination does both in turn. MapName reads dates from the
 * settings' shared DateCache when folders by date or a dated rename need them. ClashNames keeps,
 * per run, every lower-cased path taken so far in one flat text buffer with hash chains. Callers
 * must pass entries in one fixed order, since a name's number depends on the entries taken before
 * it.
 */
#include "engine/plan/MapDestination.h"

#include "engine/plan/MediaDates.h"
#include "engine/text/NameParts.h"
#include "engine/text/TextUtil.h"

#include <QStringBuilder>

#include <algorithm>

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

    // Example: srcPivot "C:\a", folder "C:\a\b\c" gives relativePart "b\c" and destFolder dstPivot
    // + "\b\c". The pivot folder itself leaves an empty part and maps to dstPivot alone.
    if (s.pivotOn && !d.relativePart.isEmpty())
        d.destFolder = s.dstPivot + bs + d.relativePart;
    else
        d.destFolder = s.dstPivot;
    return d;
}

bool DateFolders(const QString &pattern, const QDateTime &date, QString *relative)
{
    QStringList parts;
    // Empty parts are skipped, so "yyyy//MM" makes two folders. A pattern with no parts at all
    // returns false below.
    for (const QString &p : pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString t = DateText(date, p);
        // A part must stay one folder below the pivot.
        if (t.trimmed().isEmpty() || t == QLatin1String(".") || t == QLatin1String("..") || t.contains(QLatin1Char('\\')))
            return false;
        parts.append(t);
    }
    *relative = parts.join(QLatin1Char('\\'));
    return !parts.isEmpty();
}

QString JoinedPath(const QString &folder, const QString &name)
{
    // The uninitialized buffer is filled entirely by the folder, the backslash and the name.
    QString path(folder.size() + 1 + name.size(), Qt::Uninitialized);
    QChar *to = std::copy_n(folder.constData(), folder.size(), path.data());
    *to++ = QLatin1Char('\\');
    std::copy_n(name.constData(), name.size(), to);
    return path;
}

QString NumberedName(const QString &destName, const QString &backupExt, int k)
{
    // The backup extension's length is cut off the end, so k goes between Base and Extension, and
    // backupExt is appended after them again.
    const QString renamed = destName.left(destName.size() - backupExt.size());
    const NameParts p = SplitName(renamed);
    return p.Base + QLatin1Char('-') + NumberText(k) + p.Extension + backupExt;
}

void MapName(const MapSettings &s, const QString &folder, const QString &name, int serialIndex, Destination *d,
             int entry)
{
    const QChar bs = QLatin1Char('\\');
    // MapName fills a Destination that MapFolder may have made once for a whole folder, so these
    // flags are reset for each name.
    d->removeFailed = false;
    d->nameIllegal = false;
    d->dateFallback = false;
    d->sourcePath = folder % bs % name; // one allocation each: tens of thousands are mapped
    QDateTime date;
    const bool nameDate = s.renameOn && s.rename.date.on();
    if (nameDate || s.byDate) {
        // Without a shared cache, a cache local to this call is used, and nothing is kept between
        // names.
        std::unique_ptr<DateCache> local;
        if (!s.dates)
            local = std::make_unique<DateCache>();
        DateCache &cache = s.dates ? *s.dates : *local;
        auto dateOf = [&](DateSourceKind source) {
            return entry >= 0 ? cache.get(entry, folder, name, source) : cache.get(d->sourcePath, source);
        };
        if (nameDate) {
            const MediaDate m = dateOf(s.rename.date.source);
            date = m.when;
            d->dateFallback = m.fallback;
        }
        // Only entries below the pivot go into date folders; the others keep the folder MapFolder
        // gave them. When the rename already read the date taken, that date and its fallback flag
        // are reused rather than read twice.
        if (s.byDate && d->pivotPassed) {
            const MediaDate m = nameDate && s.rename.date.source == DateSourceKind::Taken
                ? MediaDate{date, d->dateFallback}
                : dateOf(DateSourceKind::Taken);
            d->dateFallback |= m.fallback;
            QString relative;
            if (DateFolders(s.datePattern, m.when, &relative))
                d->destFolder = s.dstPivot + bs + relative;
            else
                d->nameIllegal = true;
        }
    }
    bool illegal = false;
    // When renaming uses no date, date is still an invalid QDateTime here.
    QString newName = s.renameOn ? ApplyRename(s.rename, name, serialIndex, &d->removeFailed, date, &illegal) : name;
    d->nameIllegal |= illegal;
    d->destName = s.backupExt.isEmpty() ? newName : newName + s.backupExt; // shares the name's text when unchanged
    d->destPath = d->destFolder % bs % d->destName;
}

Destination MapDestination(const MapSettings &s, const QString &folder, const QString &name, int serialIndex)
{
    Destination d = MapFolder(s, folder);
    MapName(s, folder, name, serialIndex, &d);
    return d;
}

void ClashNames::reserve(qsizetype names)
{
    // A negative count is clamped to 0 for the vector.
    m_names.reserve(size_t(qMax<qsizetype>(names, 0)));
    m_byHash.reserve(names);
}

void ClashNames::keyOf(const QString &name)
{
    // One string holds the key looked up, written over for each: the folder's part, then the
    // name lower-cased as QString::toLower() does it (by hand for ASCII).
    const qsizetype prefix = m_folderKey.size();
    m_key.resize(prefix + name.size());
    char16_t *to = reinterpret_cast<char16_t *>(m_key.data());
    std::copy_n(reinterpret_cast<const char16_t *>(m_folderKey.constData()), prefix, to);
    to += prefix;
    // seen ORs every code unit, so any unit of 0x80 or above makes it 0x80 or above. The ASCII
    // fold only handles A–Z, so such a name is then lower-cased again with toLower.
    char16_t seen = 0;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        seen |= u;
        *to++ = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    }
    if (seen >= 0x80)
        m_key = m_folderKey + name.toLower();
}

std::pair<int, bool> ClashNames::findOrAdd()
{
    const char16_t *key = reinterpret_cast<const char16_t *>(m_key.constData());
    // The hash uses a fixed seed that is given explicitly here.
    const size_t hash = qHash(QStringView(m_key), size_t(0x2545f4914f6cdd1dULL));
    const qsizetype before = m_byHash.size();
    // operator[] inserts 0 for a new hash. If the size is unchanged, the hash was already present,
    // and last holds the newest name of its chain.
    int &last = m_byHash[hash];
    const bool seen = m_byHash.size() == before;
    if (seen) {
        for (int i = last; i >= 0; i = m_names[size_t(i)].sameHash) {
            const Name &n = m_names[size_t(i)];
            if (n.length == m_key.size() && std::equal(key, key + n.length, m_text.data() + n.at))
                return {i, false};
        }
    }
    // The new name links to the chain's previous head, starts numbering at 2, and becomes the head
    // once it is written through the reference.
    m_names.push_back(Name{qsizetype(m_text.size()), m_key.size(), 2, seen ? last : -1});
    m_text.insert(m_text.end(), key, key + m_key.size());
    last = int(m_names.size() - 1);
    return {last, true};
}

QString ClashNames::take(const QString &folder, const QString &destName, const QString &backupExt,
                         QStringView *lowerName)
{
    const auto same = [](const QString &a, const QString &b) {
        return a.size() == b.size() && (a.constData() == b.constData() || a == b);
    };
    if (!m_hasFolder || !same(folder, m_folder)) {
        m_hasFolder = true;
        m_folder = folder;
        m_folderKey = folder.toLower() + QLatin1Char('\\');
        m_lastName = QString();
    }
    // The name of the entry before in the same folder (burst shots, files written in one
    // second) was taken already: it is not looked up again.
    int first;
    // The same name as the last lookup in this folder is known to be taken, so it goes straight to
    // numbering from the name found then.
    if (!m_lastName.isNull() && same(destName, m_lastName)) {
        first = m_lastFirst;
    } else {
        keyOf(destName);
        const auto [found, added] = findOrAdd();
        m_lastName = destName;
        m_lastFirst = found;
        if (added) {
            if (lowerName)
                *lowerName = QStringView(m_key).mid(m_folderKey.size());
            return destName;
        }
        first = found;
    }
    // As NumberedName(destName, backupExt, k), its parts found once.
    const QStringView renamed = QStringView(destName).left(destName.size() - backupExt.size());
    const qsizetype dot = renamed.lastIndexOf(QLatin1Char('.'));
    const QStringView base = dot < 0 ? renamed : renamed.left(dot);
    const QStringView extension = dot < 0 ? QStringView() : renamed.mid(dot);
    for (;;) {
        // The number as NumberText() writes it: the numbers go from 2 up.
        char16_t digits[12];
        int length = 0;
        // next is advanced on the stored name, so a third "IMG.jpg" starts at 3 instead of
        // retrying 2. The digits array holds any positive int.
        for (int k = m_names[size_t(first)].next++; k > 0; k /= 10)
            digits[length++] = char16_t(u'0' + k % 10);
        std::reverse(digits, digits + length);
        QString candidate(base.size() + 1 + length + extension.size() + backupExt.size(), Qt::Uninitialized);
        char16_t *to = reinterpret_cast<char16_t *>(candidate.data());
        to = std::copy_n(base.utf16(), base.size(), to);
        *to++ = u'-';
        to = std::copy_n(digits, length, to);
        to = std::copy_n(extension.utf16(), extension.size(), to);
        std::copy_n(reinterpret_cast<const char16_t *>(backupExt.constData()), backupExt.size(), to);
        keyOf(candidate);
        // A candidate already taken, for example by an entry really named "IMG-2.jpg", is skipped
        // and the next number is tried.
        if (findOrAdd().second) {
            if (lowerName)
                *lowerName = QStringView(m_key).mid(m_folderKey.size());
            return candidate;
        }
    }
}
