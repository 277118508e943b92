// What an entry does with the destination that stands there: the choice, and with only changed files the comparison.
#include "engine/run/RunEngine.h"

#include "engine/fs/FileSystem.h"

#include <QStringBuilder>

#include <chrono>

void RunEngine::decide(Ticket &p)
{
    if (p.decided)
        return;
    p.decided = true;
    EntryOutcome &o = p.out;
    const quint64 srcKey = m_sourceKeys[o.index];
    // The room check's look at the destination stands until the run takes a name away (a
    // rename in place): the file it found is there, and its folder need not be read.
    p.trustLooks = !m_namesTaken && m_mode == Mode::Copy;
    const FileIdentity *seen = p.trustLooks && sourceLook(o.index) ? &m_looks[size_t(o.index)].destination : nullptr;
    // A planned move aimed at another entry's source comes after that entry moved away (claim
    // refuses it otherwise): its folder's listing is not asked, nor kept up to date for it.
    const bool freed = m_moves.active && m_moves.target[size_t(o.index)] >= 0;
    p.exists = !freed && ((seen && seen->size >= 0) || m_listings.contains(o.destFolder, p.lowerName));
    // A new spelling of its own name (letter case) finds the source itself there: not a file
    // that stands in the way.
    if (p.exists && p.samePathText
        && ((p.drive && p.drive->ignoresCase) || FileSystem::instance().sameFile(o.sourcePath, o.destPath)))
        p.exists = false;
    // Only changed files: what stands there is compared first, off this thread.
    if (p.exists && !m_snap.overwriteOn && !m_snap.onlyChangedOn) {
        o.log = QStringList{o.sourcePath, RunText::Arrow + o.destFolder + QStringLiteral("->") + o.destName
                                              + QStringLiteral(" EXISTS!. NOT Copied, Overwrite disabled.")};
        o.message = RunText::Exists;
        m_summary.overwriteBlocked = true;
        return;
    }
    // The same path apart from the case of A to Z: rename in place, never copy over itself,
    // never delete. The very same file reached another way is found in execute().
    p.action = p.samePathText ? Action::Rename : Action::Copy;
    p.compare = m_snap.onlyChangedOn && p.exists;
    m_inFlight.push_back(srcKey);
}

CompareRequest RunEngine::compareRequest(const Ticket &p, FolderHandles *folders) const
{
    CompareRequest r;
    r.granularityNs = p.drive ? p.drive->timeGranularityNs() : 1;
    r.byContent = m_snap.verifyOn;
    r.confirmContent = m_snap.deleteSourceOn; // a source is never erased on dates alone
    r.folders = folders;
    r.cancel = m_cancel;
    r.source = sourceLook(p.out.index);
    if (r.source && p.trustLooks) {
        const FileIdentity &d = m_looks[size_t(p.out.index)].destination;
        r.destination = d.size >= 0 ? &d : nullptr;
    }
    return r;
}

bool RunEngine::settledByLooks(const Ticket &p) const
{
    if (!p.compare || !p.trustLooks || p.action != Action::Copy || !p.exists)
        return false;
    const CompareRequest r = compareRequest(p, nullptr);
    return r.destination && FileSystem::sameByLooks(r);
}

bool RunEngine::sourceSize(const EntryOutcome &o, qint64 *size) const
{
    if (const FileIdentity *known = sourceLook(o.index)) {
        *size = known->size;
        return true;
    }
    return FileSystem::instance().FileLength(o.sourcePath, size);
}

int RunEngine::lookTrustMs = 2000;

const FileIdentity *RunEngine::sourceLook(int index) const
{
    // A size of -1: the source was not looked at, or was no plain file. A look taken longer
    // ago than a comparison's own would be, in a long run, is taken again.
    if (size_t(index) >= m_looks.size() || m_looks[size_t(index)].source.size < 0
        || std::chrono::steady_clock::now() > m_looksUntil)
        return nullptr;
    return &m_looks[size_t(index)].source;
}

// Erases a source beside the file found the same, only while it is still the file compared.
bool RunEngine::eraseCompared(const QString &source, const FileIdentity &compared)
{
    FileSystem &fs = FileSystem::instance();
    return fs.stillFile(source, compared) && fs.DeleteFile(source);
}

// The message, log lines and record of an entry whose destination was kept.
void RunEngine::settleKept(Ticket &p, Done &d) const
{
    EntryOutcome &o = p.out;
    // Built in one piece: a run that finds every file the same makes one for each.
    auto at = [&o](QLatin1String what) -> QString {
        return RunText::Arrow % o.destFolder % QLatin1String("->") % o.destName % what;
    };
    switch (d.kept) {
    case Done::Kept::No:
        return;
    case Done::Kept::Same:
        if (!m_journal && m_snap.deleteSourceOn)
            d.deleted = eraseCompared(o.sourcePath, d.compared.source);
        o.message = RunText::Same;
        if (m_snap.deleteSourceOn)
            o.message += d.deleted ? RunText::Deleted : RunText::NotDeleted;
        if (!m_snap.deleteSourceOn || d.deleted)
            o.log = QStringList{o.sourcePath, at(QLatin1String(" SAME. NOT Copied."))};
        o.hashed = d.compared.hashed;
        o.hashHigh = d.compared.hashHigh;
        o.hashLow = d.compared.hashLow;
        break;
    case Done::Kept::Newer:
        o.message = RunText::Newer;
        o.log = QStringList{o.sourcePath, at(QLatin1String(" NEWER. NOT Copied."))};
        break;
    case Done::Kept::Exists:
        o.message = RunText::Exists;
        o.log = QStringList{o.sourcePath, at(QLatin1String(" EXISTS!. NOT Copied, Overwrite disabled."))};
        break;
    }
    if (m_journal)
        d.record = outcomeRecord(p, d);
}
