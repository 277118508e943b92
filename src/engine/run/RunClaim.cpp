// An entry's names and paths, and its claim on its destination, in list order.
#include "engine/run/RunEngine.h"

#include "engine/fs/FileSystem.h"
#include "engine/text/PathUtil.h"
#include "engine/text/TextUtil.h"

#include <algorithm>

RunEngine::Prepared RunEngine::prepare(int index, int serial, const Prepared *previous) const
{
    // Mapped by the room check already; each entry is prepared once, on one thread.
    if (size_t(index) < m_prepared.size() && m_prepared[size_t(index)].index == index) {
        Prepared p = std::move(m_prepared[size_t(index)]);
        m_prepared[size_t(index)].index = -1;
        return p;
    }
    return mapEntry(index, serial, previous);
}

RunEngine::Prepared RunEngine::mapEntry(int index, int serial, const Prepared *previous) const
{
    const RunEntry &e = m_snap.entries.at(index);
    Prepared p;
    p.index = index;
    p.folder = e.folder;
    p.name = e.name;
    if (m_snap.planned && !e.plannedFolder.isEmpty()) {
        const QChar bs = QLatin1Char('\\');
        p.d.pivotPassed = true;
        p.d.removeFailed = e.plannedRemoveFailed;
        p.d.destFolder = e.plannedFolder;
        p.d.destName = e.plannedName;
        p.d.destPath = e.plannedFolder + bs + e.plannedName;
        p.d.sourcePath = e.folder + bs + e.name;
    } else if (previous && previous->folder == e.folder && !m_snap.planned) {
        p.d.pivotPassed = previous->d.pivotPassed;
        p.d.relativePart = previous->d.relativePart;
        p.d.destFolder = previous->d.destFolder;
        MapName(m_snap.map, e.folder, e.name, serial, &p.d, index);
    } else {
        p.d = MapFolder(m_snap.map, e.folder);
        MapName(m_snap.map, e.folder, e.name, serial, &p.d, index);
        if (m_snap.planned)
            p.d.pivotPassed = false; // planned without a destination: its pivot did not pass
    }
    // Where clashes are numbered the name may still change: claim() works these out once.
    if (!m_numberClashes)
        nameKeys(p);
    return p;
}

void RunEngine::nameKeys(Prepared &p)
{
    p.lowerName = p.d.destName.toLower();
    p.nameKey = nameKey(p.lowerName);
    p.validName = FileSystem::isValidName(p.d.destName);
    p.samePathText = EqualIgnoringAsciiCase(p.d.sourcePath, p.d.destPath);
    p.keyed = true;
}

RunEngine::Ticket RunEngine::take()
{
    Prepared p = prepare(m_next, m_summary.successCount, m_previous.index >= 0 ? &m_previous : nullptr);
    m_previous.index = p.index;
    m_previous.folder = p.folder;
    m_previous.d.pivotPassed = p.d.pivotPassed;
    m_previous.d.relativePart = p.d.relativePart;
    m_previous.d.destFolder = p.d.destFolder;
    return claim(std::move(p));
}

RunEngine::Ticket RunEngine::claim(Prepared &&prep)
{
    // Moves planned as a whole are carried out in the plan's order.
    const int i = m_moves.active ? prep.index : m_next;
    ++m_next;
    Q_ASSERT(prep.index == i);
    const bool preview = m_mode == Mode::Preview;
    const Destination &d = prep.d;
    Ticket p;
    EntryOutcome &o = p.out;
    o.index = i;
    o.folder = std::move(prep.folder);
    o.name = std::move(prep.name);
    // From here on this entry's own source no longer counts as one still to be read. A copy
    // leaves every source in place: each stays one that no other entry may replace.
    const bool copies = !m_snap.deleteSourceOn;
    if (auto it = m_pendingSources.find(m_sourceKeys[i]); !copies && it != m_pendingSources.end() && --*it <= 0)
        m_pendingSources.erase(it);

    // Entries of one folder share its text, which tens of thousands of result rows keep.
    if (d.destFolder != m_lastDestFolder) {
        m_lastDestFolder = d.destFolder;
        m_lastFolder = {};
    }
    o.destFolder = m_lastDestFolder;
    o.destName = std::move(prep.d.destName);
    o.sourcePath = std::move(prep.d.sourcePath);
    o.destPath = std::move(prep.d.destPath);
    p.lowerName = std::move(prep.lowerName);
    p.samePathText = prep.samePathText;
    if (m_snap.map.renameOn) {
        m_summary.removeFailedSeen = true;
        m_summary.lastRemoveFailed = d.removeFailed;
    }

    if (!d.pivotPassed) {
        o.mark = EntryMark::Deselect;
        o.message = preview ? RunText::PreviewSrcPivot : RunText::SrcPivot;
        m_summary.srcPivotFailed = true;
        return p;
    }
    if ((m_snap.map.renameOn && d.removeFailed) || d.nameIllegal) {
        o.message = !preview ? RunText::IllegalName
            : d.removeFailed  ? RunText::PreviewRemoval
                              : RunText::PreviewIllegalName;
        raise(o, RunBox::IllegalName);
        return p;
    }
    o.dateFallback = d.dateFallback;
    QStringView lowered; // the name taken, lower-cased
    if (m_numberClashes) {
        QString taken = m_clashNames.take(o.destFolder, o.destName, m_snap.map.backupExt, &lowered);
        if (taken != o.destName) {
            o.destName = std::move(taken);
            o.destPath = JoinedPath(o.destFolder, o.destName);
        }
    }
    if (!prep.keyed) {
        // Only a run looks the name up in the folder's listing.
        if (!preview)
            p.lowerName = lowered.toString();
        prep.nameKey = nameKey(lowered);
        prep.validName = FileSystem::isValidName(o.destName);
        p.samePathText = EqualIgnoringAsciiCase(o.sourcePath, o.destPath);
    }
    // A name that is not one path component would put the copy somewhere else.
    if (!preview && !prep.validName) {
        o.message = RunText::CopyFailed;
        raise(o, RunBox::CopyError);
        return p;
    }
    // What the destination's file system cannot hold is refused before anything is written.
    if (!m_lastFolder.drive) {
        m_lastFolder.info = &m_drives.of(o.destFolder);
        // A drive not found out now is asked again for the next file.
        m_lastFolder.drive = m_lastFolder.info->known();
    }
    p.drive = m_lastFolder.info;
    if (refusedByDrive(o, *p.drive))
        return p;
    if (!m_lastFolder.keyed) {
        m_lastFolder.key = folderKey(o.destFolder);
        // A folder the run is still to make may resolve otherwise once it stands.
        m_lastFolder.keyed = m_lastFolder.chain || preview;
    }
    const quint64 key = fileKey(m_lastFolder.key, prep.nameKey);
    if (m_moves.active) {
        // The plan looked at the whole run: what it refuses, and a destination whose file
        // stayed after all (its own move failed or could not begin), are refused.
        using Verdict = MovePlan::Verdict;
        const Verdict v = m_moves.verdict[size_t(i)];
        const int j = m_moves.target[size_t(i)];
        if (v == Verdict::SameDestination) {
            o.message = RunText::SameDestination;
            if (!preview)
                o.mark = EntryMark::Deselect;
            m_summary.sameDestination = true;
            return p;
        }
        if (v == Verdict::SourceStays || (j >= 0 && m_moves.stays[size_t(j)])) {
            o.message = RunText::SourceStays;
            if (!preview)
                o.mark = EntryMark::Deselect;
            return p;
        }
        if (v == Verdict::Exists && preview) {
            o.message = RunText::Exists;
            m_summary.overwriteBlocked = true;
            return p;
        }
    } else if (copies && key != m_sourceKeys[i] && m_pendingSources.contains(key)) {
        o.message = RunText::SourceStays;
        if (!preview)
            o.mark = EntryMark::Deselect;
        m_summary.sameDestination = true;
        return p;
    } else if (m_claimed.contains(key) || (!copies && m_pendingSources.contains(key))) {
        o.message = m_claimed.contains(key) ? RunText::SameDestination : RunText::DestinationIsSource;
        if (!preview)
            o.mark = EntryMark::Deselect; // stays in the list
        m_summary.sameDestination = true;
        return p;
    }
    m_claimed.insert(key);
    p.claimed = true;
    p.claim = key;

    if (preview) {
        if (m_snap.onlyChangedOn && !p.samePathText) {
            const CompareResult c = FileSystem::instance().compare(o.sourcePath, o.destPath, compareRequest(p, nullptr));
            if (c.status == CompareResult::Status::Same) {
                o.message = RunText::Same;
                o.outcome = "same";
            } else if (c.status == CompareResult::Status::Differs && c.newer) {
                o.message = RunText::Newer;
                o.outcome = "newer";
                o.successCount = m_summary.successCount;
                return p;
            }
        }
        o.success = true;
        o.successCount = ++m_summary.successCount;
        if (o.dateFallback)
            o.message = RunText::PreviewDateFallback;
        return p;
    }
    // A folder this run made or found already is not walked again for every file.
    const QStringView drive = QStringView(o.destFolder).left(2);
    if (!m_lastFolder.chain
        && (drive.compare(m_chainDrive, Qt::CaseInsensitive) != 0 || !m_chains.contains(o.destFolder))) {
        const bool made = m_journal ? makeRecordedFolders(o.destFolder) : MakeFolderChain(o.destFolder);
        if (!made) {
            o.message = RunText::NoFolder;
            m_summary.destFolderFailed = true;
            return p;
        }
        if (drive.compare(m_chainDrive, Qt::CaseInsensitive) != 0) {
            m_chains.clear(); // the current drive changes; keep leaving it as a fresh walk does
            m_chainDrive = drive.toString().toLower();
        }
        m_chains.insert(o.destFolder);
    }
    m_lastFolder.chain = true;
    p.decided = false;
    return p;
}

// Whether the destination is the source of an earlier entry still in flight, which may be
// deleted, renamed or still be read: then that entry must be done first.
bool RunEngine::dependsOnInFlight(const Ticket &t) const
{
    return !t.decided && t.claimed && std::find(m_inFlight.begin(), m_inFlight.end(), t.claim) != m_inFlight.end();
}
