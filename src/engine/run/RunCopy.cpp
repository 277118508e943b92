// The disk work of one entry: the copy or the rename, and the steps that replace or erase.
#include "engine/run/RunEngine.h"

#include "engine/fs/FileSystem.h"
#include "engine/journal/RunJournal.h"

#include <fcntl.h>
#include <sys/stat.h>

RunEngine::Done RunEngine::execute(Ticket &p, FolderHandles *folders) const
{
    FileSystem &fs = FileSystem::instance();
    Done d;
    EntryOutcome &o = p.out;
    // The very same file reached another way (a linked folder, a hard link) is renamed in
    // place as well.
    // Only changed files finds it in its own look at both.
    if (p.action == Action::Copy && p.exists && !p.compare && fs.sameFile(o.sourcePath, o.destPath))
        p.action = Action::Rename;
    if (p.action == Action::None)
        return d;
    // Stopped before its work began: the entry counts as not reached.
    if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
        d.cancelled = true;
        return d;
    }
    if (p.compare && p.action == Action::Copy) {
        d.compared = fs.compare(o.sourcePath, o.destPath, compareRequest(p, folders));
        using Status = CompareResult::Status;
        if (d.compared.sameFile
            || (d.compared.status == Status::Failed && fs.sameFile(o.sourcePath, o.destPath))) {
            p.action = Action::Rename; // as above: the very same file, renamed in place
            d.compared = CompareResult();
        }
        if (p.action == Action::Copy) {
            switch (d.compared.status) {
            case Status::Cancelled:
                d.cancelled = true;
                return d;
            case Status::Failed: // a folder, a link or an unreadable file where a file was expected
                o.message = RunText::CopyFailed;
                if (m_journal)
                    d.record = outcomeRecord(p, d);
                return d;
            case Status::Missing: // gone since the folder was listed
                p.exists = false;
                break;
            case Status::Same:
                d.kept = Done::Kept::Same;
                break;
            case Status::Differs:
                // Newer work is never replaced with older.
                if (d.compared.newer)
                    d.kept = Done::Kept::Newer;
                else if (!m_snap.overwriteOn)
                    d.kept = Done::Kept::Exists;
                break;
            }
        }
        if (d.kept == Done::Kept::Same && m_snap.deleteSourceOn && m_journal) {
            // The source goes once the record naming the file that stays is on the disk.
            JournalLine line;
            line.num("entry", o.index)
                .str("step", "erase")
                .str("source", journalHost(o.sourcePath))
                .str("destination", journalHost(o.destPath))
                .identity("copy", d.compared.destination)
                .boolean("same", true);
            d.commitSeq = m_journal->append(line.done());
            d.pending = true;
            return d;
        }
        if (d.kept != Done::Kept::No) {
            settleKept(p, d);
            return d;
        }
    }
    // Nothing is changed before the run as planned is on the disk.
    if (m_journal && !m_journal->planOnDisk()) {
        o.message = p.action == Action::Rename ? RunText::RenameFailed : RunText::CopyFailed;
        d.record = outcomeRecord(p, d);
        return d;
    }
    switch (p.action) {
    case Action::None:
        return d;
    case Action::Rename:
        d.ok = m_journal && p.drive && p.drive->ignoresCase && o.sourcePath != o.destPath
            ? renameCaseOnly(o.index, o.sourcePath, o.destPath)
            : fs.RenameFile(o.sourcePath, o.destPath);
        o.message = d.ok ? RunText::Renamed : RunText::RenameFailed;
        if (d.ok && m_journal)
            fs.identity(o.destPath, &d.renamed);
        if (d.ok)
            o.log = QStringList{o.sourcePath, RunText::Arrow + o.destPath};
        if (m_journal)
            d.record = outcomeRecord(p, d);
        return d;
    case Action::Copy:
        break;
    }
    if (moveByRename(p, d))
        return d;
    CopyRequest request;
    request.durable = m_snap.deleteSourceOn; // flushed to disk first when the source is to go
    request.verify = m_snap.verifyOn;
    request.folders = folders;
    request.expectNew = !p.exists;
    request.cancel = m_cancel;
    if (!m_snap.overwriteOn) // a file that stands there after all is not this run's to replace
        request.beforeReplace = [](int, const QByteArray &, const QByteArray &, const QByteArray &,
                                   const FileIdentity &) { return false; };
    if (m_journal) {
        // A file that stands at the destination is replaced, and a source erased, only once
        // the journal's record naming it is on the disk: the copy waits under its temporary
        // name, and the records of several entries share one flush.
        request.deferReplace = true;
        // Where the disk has no nameless files, the copy has a temporary name throughout: the
        // journal names it first, so that a start after a crash can remove it.
        request.onTemporary = [&](const QByteArray &temporary) {
            m_journal->makeDurable(
                m_journal->append(JournalLine().num("entry", o.index).str("temporary", temporary).done()));
        };
    }
    d.copy = fs.copy(o.sourcePath, o.destPath, request);
    d.ok = d.copy.ok();
    if (d.copy.status == CopyResult::Status::Cancelled) {
        d.cancelled = true;
        return d;
    }
    if (!d.ok) {
        // A copy that did not verify stays in the list; nothing of it stands anywhere.
        if (d.copy.status == CopyResult::Status::Mismatch) {
            o.message = RunText::Mismatch;
            o.mark = EntryMark::Deselect;
        } else if (d.copy.noRoom) {
            o.message = RunText::DriveFull;
        } else if (d.copy.destinationRefused) {
            o.message = RunText::DestinationRefused;
        } else {
            o.message = RunText::CopyFailed;
        }
        if (m_journal)
            d.record = outcomeRecord(p, d);
        return d;
    }
    o.hashed = d.copy.hashed;
    o.hashHigh = d.copy.hashHigh;
    o.hashLow = d.copy.hashLow;
    if (!m_journal) {
        settle(p, d);
        return d;
    }
    if (d.copy.pending()) {
        // The file replaced goes to the trash of its drive, the copy's drive: the copy is
        // renamed over it.
        d.trashed = Trash::reserve(d.copy.pendingDestination, dev_t(d.copy.made.dev), &d.trash);
        JournalLine line;
        line.num("entry", o.index).str("step", "replace").str("destination", d.copy.pendingDestination);
        // The copy's temporary name, or the one a nameless copy takes just before the rename:
        // a start after a crash removes it.
        const QByteArray &temporary = d.copy.pendingTemporary.isEmpty() ? d.copy.pendingName : d.copy.pendingTemporary;
        if (!temporary.isEmpty())
            line.str("temporary", temporary);
        line.identity("copy", d.copy.made);
        if (d.trashed)
            line.str("trash", d.trash.file).str("trashinfo", d.trash.info);
        else
            line.null("trash");
        d.commitSeq = m_journal->append(line.done());
        d.pending = true;
    }
    if (m_snap.deleteSourceOn) {
        JournalLine line;
        line.num("entry", o.index)
            .str("step", "erase")
            .str("source", journalHost(o.sourcePath))
            .str("destination", journalHost(o.destPath))
            .identity("copy", d.copy.made);
        d.commitSeq = m_journal->append(line.done());
        d.pending = true;
    }
    if (!d.pending)
        settle(p, d);
    return d;
}

void RunEngine::commit(Ticket &p, Done &d) const
{
    if (!d.pending)
        return;
    d.pending = false;
    FileSystem &fs = FileSystem::instance();
    const EntryOutcome &o = p.out;
    if (d.kept == Done::Kept::Same) {
        if (m_journal->makeDurable(d.commitSeq))
            d.deleted = eraseCompared(o.sourcePath, d.compared.source);
        settleKept(p, d);
        return;
    }
    if (d.copy.pending()) {
        FileIdentity made;
        const bool durable = m_snap.deleteSourceOn;
        // Where the old file cannot go to the trash, it is replaced as it always was.
        bool moved = false;
        auto toTrash = [&] {
            if (d.trashed) {
                const QByteArray &dest = d.copy.pendingDestination;
                d.trashed = moved = Trash::move(AT_FDCWD, dest, d.trash);
            }
        };
        if (m_journal && !m_journal->makeDurable(d.commitSeq)) {
            fs.abandonReplace(d.copy);
            d.ok = false;
        } else {
            d.ok = fs.commitReplace(d.copy, durable, toTrash, &made);
        }
        if (!d.ok) {
            // The file that was to be replaced goes back to its place; should that fail, it stays
            // in the trash with its .trashinfo, where a file manager shows it.
            if (moved)
                Trash::restore(d.trash, d.copy.pendingDestination);
            else if (d.trashed)
                Trash::release(d.trash);
            d.trashed = false;
            p.out.message = RunText::CopyFailed;
            if (m_journal)
                d.record = outcomeRecord(p, d);
            return;
        }
        d.copy.made = made;
        d.copy.pendingTemporary.clear();
        d.copy.pendingFd = -1;
    }
    // Through a link the destination may still be the source itself: keep it.
    if (m_snap.deleteSourceOn && !fs.sameFile(o.sourcePath, o.destPath))
        d.deleted = (!m_journal || m_journal->makeDurable(d.commitSeq)) && fs.DeleteFile(o.sourcePath);
    settle(p, d);
}

// The message, log lines and record of a copy whose steps are all done.
void RunEngine::settle(Ticket &p, Done &d) const
{
    FileSystem &fs = FileSystem::instance();
    EntryOutcome &o = p.out;
    if (!m_journal && !d.moved && m_snap.deleteSourceOn && !fs.sameFile(o.sourcePath, o.destPath))
        d.deleted = fs.DeleteFile(o.sourcePath);
    // The texts are made once and shared by every entry's message.
    static const QString texts[2][3] = {
        {RunText::Copied, RunText::Copied + RunText::Deleted, RunText::Copied + RunText::NotDeleted},
        {RunText::Copied + RunText::Overwritten, RunText::Copied + RunText::Overwritten + RunText::Deleted,
         RunText::Copied + RunText::Overwritten + RunText::NotDeleted}};
    o.message = texts[p.exists || d.copy.replaced][!m_snap.deleteSourceOn ? 0 : d.deleted ? 1 : 2];
    if (!m_snap.deleteSourceOn || d.deleted)
        o.log = QStringList{o.sourcePath, RunText::Arrow + o.destPath};
    if (m_journal)
        d.record = outcomeRecord(p, d);
}

// A regular file the run may erase: one a planned move takes by renaming.
bool RunEngine::movableByRename(const struct stat &st)
{
    return S_ISREG(st.st_mode) && (st.st_mode & 0222) != 0;
}

QByteArray RunEngine::renameRecord(int index, const QByteArray &from, const QByteArray &to, const FileIdentity &id)
{
    return JournalLine().num("entry", index).str("step", "rename").str("source", from).str("destination", to).identity("file", id).done();
}

bool RunEngine::moveByRename(Ticket &p, Done &d) const
{
    // Moves planned as a whole (shifts, swaps, cycles) rename where they can: nothing is read or
    // written, and the file keeps all it carries. A verified or compared copy, a file standing at
    // the destination (it goes to the trash through the copy's steps) and a read-only source (a
    // move erases it, which the run refuses) take the copy's way.
    if (!m_moves.active || !m_snap.deleteSourceOn || m_snap.verifyOn || p.compare || p.exists)
        return false;
    EntryOutcome &o = p.out;
    // Planned moves run one at a time, on one thread: the folders' host forms are kept.
    auto host = [](JournalHostPaths &h, const QString &path) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('\\'));
        return slash > 2 ? h.of(path.left(slash), path.mid(slash + 1)) : journalHost(path);
    };
    const size_t i = size_t(o.index);
    const bool listed = i < m_moves.hostSource.size() && m_moves.parkedFrom[i].isEmpty();
    const QByteArray from = listed ? m_moves.hostSource[i] : host(m_moves.hosts[0], o.sourcePath);
    const QByteArray to = listed ? m_moves.hostDest[i] : host(m_moves.hosts[1], o.destPath);
    struct stat st;
    if (from.isEmpty() || to.isEmpty() || ::lstat(from.constData(), &st) != 0 || !movableByRename(st))
        return false;
    const FileIdentity id = FileIdentity::of(st);
    // Handed to the kernel before the rename: after a kill, the name that holds this identity
    // tells whether the rename was made.
    if (m_journal && !m_journal->writeThrough(m_journal->append(renameRecord(o.index, from, to, id))))
        return false;
    int err = 0;
    if (!FileSystem::MoveWithin(from, to, &err))
        return false; // another file system, or a name taken meanwhile: the copy's way decides
    d.ok = d.deleted = d.moved = true;
    d.renamed = id;
    d.copy.made = id;
    d.hostDest = to;
    settle(p, d);
    return true;
}
