// An entry's outcome: its journal record, the folders it made, the run's counts and boxes.
#include "engine/run/RunEngine.h"

#include "engine/fs/FileSystem.h"
#include "engine/journal/RunJournal.h"
#include "engine/text/PathUtil.h"

#include <algorithm>

#include <unistd.h>

const char *RunEngine::outcomeName(const Ticket &p, const Done &d)
{
    switch (d.kept) {
    case Done::Kept::Same:
        return "same";
    case Done::Kept::Newer:
        return "newer";
    case Done::Kept::Exists:
        return "refused";
    case Done::Kept::No:
        break;
    }
    if (p.action == Action::Rename || d.moved)
        return d.ok ? "renamed" : "failed";
    if (p.action == Action::Copy)
        return !d.ok ? (d.copy.status == CopyResult::Status::Cancelled || d.cancelled ? "cancelled" : "failed")
            : d.copy.replaced ? "overwritten"
                              : "copied";
    return p.out.message == RunText::CopyFailed ? "failed" : "refused";
}

// What an entry did, for the journal.
QByteArray RunEngine::outcomeRecord(const Ticket &p, const Done &d) const
{
    const EntryOutcome &o = p.out;
    JournalLine line;
    line.num("entry", o.index);
    line.str("outcome", outcomeName(p, d));
    // The plan line holds the source, and the destination unless serials moved it.
    if (m_serials) {
        const QByteArray dest = d.hostDest.isEmpty() ? journalHost(o.destPath) : d.hostDest;
        if (!dest.isEmpty())
            line.str("destination", dest);
    }
    if (d.kept == Done::Kept::Same) {
        line.identity("file", d.compared.destination);
        if (m_snap.deleteSourceOn)
            line.boolean("erased", d.deleted);
        if (d.compared.hashed)
            line.str("xxh128", QByteArray::number(d.compared.hashHigh, 16).rightJustified(16, '0')
                                   + QByteArray::number(d.compared.hashLow, 16).rightJustified(16, '0'));
    } else if (d.kept != Done::Kept::No) {
        line.str("message", o.message);
    } else if ((p.action == Action::Rename || d.moved) && d.ok) {
        line.identity("file", d.renamed);
    } else if (p.action == Action::Copy && d.ok) {
        line.identity("copy", d.copy.made);
        if (m_snap.deleteSourceOn)
            line.boolean("erased", d.deleted);
        if (d.copy.replaced) {
            if (d.trashed)
                line.str("trash", d.trash.file).str("trashinfo", d.trash.info);
            else
                line.null("trash"); // the replaced file is gone
        }
        if (d.copy.hashed)
            line.str("xxh128", QByteArray::number(d.copy.hashHigh, 16).rightJustified(16, '0')
                                   + QByteArray::number(d.copy.hashLow, 16).rightJustified(16, '0'));
        if (d.copy.notKept)
            line.raw("notKept", "[\"" + RunText::notKeptNames(d.copy.notKept).join(QLatin1String("\",\"")).toUtf8() + "\"]");
    }
    if (!d.ok && p.action == Action::None)
        line.str("message", o.message);
    return line.done();
}

// Makes the destination folder's missing chain, and records each folder made, so that an
// undo can remove what the run added.
bool RunEngine::makeRecordedFolders(const QString &destFolder)
{
    FileSystem &fs = FileSystem::instance();
    QStringList missing;
    QString f = destFolder;
    while (f.size() > 3 && !fs.isFolder(f)) {
        missing.prepend(f);
        const qsizetype slash = f.lastIndexOf(QLatin1Char('\\'));
        if (slash < 2)
            break;
        f.truncate(slash);
    }
    if (!missing.isEmpty() && !m_journal->planOnDisk())
        return false;
    const bool ok = MakeFolderChain(destFolder);
    for (const QString &m : missing)
        if (fs.isFolder(m)) {
            QByteArray host = journalHost(m);
            m_journal->append(JournalLine().str("folder", host).done());
            m_foldersMade.push_back(std::move(host));
        }
    return ok;
}

int RunEngine::removeEmptyFoldersMade()
{
    // A folder is made after its parent: the newest first is the deepest first. rmdir takes
    // only an empty folder, so what anyone put there meanwhile keeps its folder.
    int removed = 0;
    for (auto it = m_foldersMade.rbegin(); it != m_foldersMade.rend(); ++it)
        if (!it->isEmpty() && ::rmdir(it->constData()) == 0)
            ++removed;
    m_foldersMade.clear();
    return removed;
}

EntryOutcome RunEngine::finish(Ticket &p, const Done &d)
{
    EntryOutcome &o = p.out;
    if (p.action != Action::None) {
        const quint64 srcKey = m_sourceKeys[o.index];
        auto it = std::find(m_inFlight.begin(), m_inFlight.end(), srcKey);
        if (it != m_inFlight.end()) {
            *it = m_inFlight.back();
            m_inFlight.pop_back();
        }
    }
    const bool wrote = d.ok; // a copy or a rename in place stands at the destination
    if (wrote) {
        const DriveInfo *drive = p.drive && p.drive->known() ? p.drive : &m_drives.of(o.destFolder);
        noteWritten(drive);
        if (drive->writesThroughDaemon()) {
            auto it = std::find_if(m_daemonFiles.begin(), m_daemonFiles.end(), [&](const auto &x) { return x.first == drive; });
            if (it == m_daemonFiles.end())
                it = m_daemonFiles.insert(m_daemonFiles.end(), {drive, {}});
            it->second.push_back(journalHost(o.destPath));
        }
    }
    if (d.deleted) {
        if (!m_lastErasedDrive || o.folder != m_lastErasedFolder || !m_lastErasedDrive->known()) {
            m_lastErasedDrive = &m_drives.of(o.folder);
            m_lastErasedFolder = o.folder;
        }
        noteWritten(m_lastErasedDrive);
    }
    if (m_mode == Mode::Copy && m_serials && !wrote && d.kept != Done::Kept::Same && p.claimed)
        m_claimed.remove(p.claim);
    if (m_mode == Mode::Copy) // a preview's names only what it found at the destination
        o.outcome = outcomeName(p, d);
    o.bytes = d.kept == Done::Kept::Same ? d.compared.destination.size
        : !d.ok                          ? 0
        : p.action == Action::Copy       ? d.copy.made.size
                                         : d.renamed.size;
    if (d.cancelled) {
        o.cancelled = true;
        o.message.clear();
        o.log.clear();
        o.mark = EntryMark::Deselect; // stays listed, unselected, as the entries not reached
        o.successCount = m_summary.successCount;
        return std::move(o);
    }
    // A file the run writes needs no note in the listings: its name is claimed, so no later
    // entry asks for it. A name the run takes away does.
    bool done = false;
    // The source, when the entry was to erase it: an erase that failed raises its box, and
    // the entry is not done.
    auto sourceSettled = [&] {
        if (!m_snap.deleteSourceOn)
            return true;
        if (!d.deleted) {
            raise(o, RunBox::DeleteError);
            return false;
        }
        if (!m_moves.active) // a planned move's name is only ever asked for by the plan
            m_listings.removed(o.folder, o.name);
        m_namesTaken = true;
        return true;
    };
    switch (d.kept) {
    case Done::Kept::No:
        break;
    case Done::Kept::Same:
        done = sourceSettled();
        break;
    case Done::Kept::Exists:
        m_summary.overwriteBlocked = true;
        break;
    case Done::Kept::Newer:
        break;
    }
    switch (d.kept != Done::Kept::No ? Action::None : p.action) {
    case Action::None:
        break;
    case Action::Rename:
        if (!d.ok) {
            raise(o, RunBox::CopyError);
            break;
        }
        if (!m_moves.active)
            m_listings.removed(o.folder, o.name);
        m_namesTaken = true;
        done = true;
        break;
    case Action::Copy:
        if (!d.ok) {
            raise(o, d.copy.status == CopyResult::Status::Mismatch ? RunBox::Mismatch : RunBox::CopyError);
            break;
        }
        done = sourceSettled();
        // Once per drive and kind: what the drive could not keep of what the sources carry.
        o.notKept = d.copy.notKept;
        for (const int kind : {int(CopyResult::ExtendedAttributes), int(CopyResult::Acl)})
            if (o.notKept & kind) {
                const QString line = RunText::notKeptLine(driveOf(o.destPath), kind);
                if (!m_summary.notKept.contains(line))
                    m_summary.notKept.append(line);
            }
        break;
    }
    if (m_journal)
        m_journal->append(d.record.isEmpty() ? outcomeRecord(p, d) : d.record);
    if (done) {
        o.mark = EntryMark::Select;
        o.success = true;
        o.successCount = ++m_summary.successCount;
    } else if (!o.success) {
        o.successCount = m_summary.successCount;
    }
    return std::move(o);
}

bool RunEngine::refusedByDrive(EntryOutcome &o, const DriveInfo &drive)
{
    RunBox box = RunBox::None;
    qint64 size = 0;
    if (!drive.accepts(o.destName)) {
        o.message = RunText::DriveName;
        box = RunBox::DriveName;
    } else if (drive.sizeLimit > 0 && sourceSize(o, &size) && size >= drive.sizeLimit) {
        o.message = RunText::DriveSize;
        box = RunBox::DriveSize;
    } else {
        return false;
    }
    if (m_mode == Mode::Copy)
        o.mark = EntryMark::Deselect; // stays in the list
    m_summary.driveRefused = true;
    raise(o, box);
    return true;
}

void RunEngine::noteWritten(const DriveInfo *drive)
{
    if (drive && drive->known() && std::find(m_written.begin(), m_written.end(), drive) == m_written.end())
        m_written.push_back(drive);
}
