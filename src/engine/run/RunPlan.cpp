// Moves planned as a whole: where a destination is the source of another entry that moves
// away, the order of the moves, and the cycles broken through a temporary name.
#include "engine/run/RunEngine.h"

#include "engine/fs/FileSystem.h"
#include "engine/journal/RunJournal.h"

#include <QRandomGenerator>

#include <cerrno>
#include <sys/stat.h>

void RunEngine::planMoves()
{
    if (m_moves.made)
        return;
    m_moves.made = true;
    // Copies leave their sources, and names the dates number are worked out as the run goes.
    if (!m_snap.deleteSourceOn || m_numberClashes || m_next > 0)
        return;
    const int n = total();
    for (auto it = m_pendingSources.cbegin(); it != m_pendingSources.cend(); ++it)
        if (*it > 1)
            return; // a source listed twice: as today
    QHash<quint64, int> sourceOf;
    sourceOf.reserve(n);
    for (int i = 0; i < n; ++i)
        sourceOf.insert(m_sourceKeys[i], i);
    using Verdict = MovePlan::Verdict;
    std::vector<char> forced(size_t(n), 0);
    std::vector<Verdict> &verdict = m_moves.verdict;
    std::vector<int> &target = m_moves.target;
    std::vector<Prepared> &prepared = m_moves.prepared;
    const bool removal = m_snap.map.renameOn;
    QString lastFolder; // entries come folder by folder
    const DriveInfo *lastDrive = nullptr;
    // An entry aimed at the source of a later entry that the plan then refuses is refused in
    // turn, and the serials after it are worked out again: each round refuses one more.
    for (int round = 0; round <= n; ++round) {
        verdict.assign(size_t(n), Verdict::Ok);
        target.assign(size_t(n), -1);
        prepared.assign(size_t(n), Prepared());
        QSet<quint64> claimed = m_claimed; // the copies an interrupted run made
        int counted = 0;
        for (int i = 0; i < n; ++i) {
            Prepared p = mapEntry(i, counted, i > 0 ? &prepared[size_t(i - 1)] : nullptr);
            if (!p.keyed)
                nameKeys(p);
            const Destination &d = p.d;
            Verdict v = Verdict::Ok;
            if (!d.pivotPassed || (removal && d.removeFailed) || d.nameIllegal || !p.validName) {
                v = Verdict::Refused;
            } else {
                if (!lastDrive || d.destFolder != lastFolder) {
                    lastDrive = &m_drives.of(d.destFolder);
                    lastFolder = d.destFolder;
                }
                const DriveInfo &drive = *lastDrive;
                qint64 size = 0;
                if (!drive.accepts(d.destName)
                    || (drive.sizeLimit > 0 && FileSystem::instance().FileLength(d.sourcePath, &size)
                        && size >= drive.sizeLimit))
                    v = Verdict::Refused;
            }
            if (v == Verdict::Ok) {
                const quint64 key = fileKey(folderKey(d.destFolder), p.nameKey);
                const int j = sourceOf.value(key, -1);
                if (forced[size_t(i)]) {
                    v = Verdict::SourceStays;
                } else if (claimed.contains(key)) {
                    v = Verdict::SameDestination;
                } else {
                    claimed.insert(key);
                    if (j == i || p.samePathText) {
                        // its own source: the rename in place
                    } else if (j >= 0) {
                        if (j < i && verdict[size_t(j)] != Verdict::Ok)
                            v = Verdict::SourceStays;
                        else
                            target[size_t(i)] = j;
                    } else if (!m_snap.overwriteOn && m_listings.contains(d.destFolder, p.lowerName)) {
                        v = Verdict::Exists;
                    }
                }
            }
            verdict[size_t(i)] = v;
            if (v == Verdict::Ok)
                ++counted;
            prepared[size_t(i)] = std::move(p);
        }
        bool again = false;
        for (int i = 0; i < n; ++i) {
            const int j = target[size_t(i)];
            if (verdict[size_t(i)] == Verdict::Ok && j > i && verdict[size_t(j)] != Verdict::Ok) {
                forced[size_t(i)] = 1;
                again = true;
            }
        }
        if (!again)
            break;
    }
    bool depends = false, refusals = false;
    for (int i = 0; i < n; ++i) {
        depends |= target[size_t(i)] >= 0;
        refusals |= verdict[size_t(i)] == Verdict::Exists || verdict[size_t(i)] == Verdict::SourceStays;
    }
    // Nothing depends on another entry, and the preview and the run agree as they are.
    if (!depends && !refusals) {
        verdict.clear();
        target.clear();
        prepared.clear();
        return;
    }
    m_moves.active = true;
    m_canOverlap = false;
    m_namesTaken = true; // the room check's looks predate the names the run frees
    m_moves.stays.assign(size_t(n), 0);
    m_moves.parkedFrom.assign(size_t(n), QString());
    EntryOutcome none;
    none.index = -1;
    m_moves.ready.assign(size_t(n), none);
    // Each name has at most one entry aimed at it, so the moves form chains and cycles: a
    // chain is carried out from its end, a cycle after one of its files is parked.
    std::vector<int> &steps = m_moves.steps;
    steps.reserve(size_t(n) + 16);
    if (m_mode == Mode::Preview) {
        for (int i = 0; i < n; ++i)
            steps.push_back(i);
        return;
    }
    std::vector<char> state(size_t(n), 0); // 0 not reached, 1 on the path, 2 ordered
    std::vector<int> path;
    for (int s = 0; s < n; ++s) {
        if (state[size_t(s)])
            continue;
        path.clear();
        int x = s;
        while (x >= 0 && state[size_t(x)] == 0) {
            state[size_t(x)] = 1;
            path.push_back(x);
            x = verdict[size_t(x)] == Verdict::Ok ? target[size_t(x)] : -1;
        }
        if (x >= 0 && state[size_t(x)] == 1)
            steps.push_back(~x); // a cycle, closed at the path's start
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            steps.push_back(*it);
            state[size_t(*it)] = 2;
        }
    }
}

namespace {
// The journal's line for a file about to be moved aside under a temporary name (host paths).
QByteArray parkRecord(int index, const QByteArray &source, const QByteArray &parked)
{
    return JournalLine().num("entry", index).str("step", "park").str("source", source).str("parked", parked).done();
}
} // namespace

// Moves a file aside under a temporary name in its folder (`prefix` then random hex), named in
// the journal first: a start after a crash finds it there, and Undo puts it back. Returns the
// temporary name, or an empty text where it could not.
QString RunEngine::renameAside(int index, const QString &source, QLatin1String prefix) const
{
    FileSystem &fs = FileSystem::instance();
    const qsizetype slash = source.lastIndexOf(QLatin1Char('\\'));
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString parked = source.left(slash + 1) + prefix
            + QString::number(QRandomGenerator::global()->generate64(), 16);
        FileIdentity there;
        if (fs.identity(parked, &there))
            continue;
        if (m_journal) {
            if (!m_journal->planOnDisk())
                return QString();
            const quint64 seq = m_journal->append(parkRecord(index, journalHost(source), journalHost(parked)));
            if (!m_journal->makeDurable(seq))
                return QString();
        }
        if (!fs.RenameFile(source, parked))
            return QString();
        return parked;
    }
    return QString();
}

// Names the temporary names of the next cycles' parks in the journal, on the disk with one
// flush: a cycle of two costs no flush of its own. A name recorded and never taken (a Stop
// or a kill before its cycle) stays harmless: nothing is under it. The names are random and
// taken without replacing anything, so one found taken falls back to a name of its own.
void RunEngine::recordParkNames()
{
    MovePlan &m = m_moves;
    quint64 last = 0;
    int named = 0;
    for (size_t k = m.step - 1; k < m.steps.size() && named < 4096; ++k) {
        if (m.steps[k] >= 0)
            continue;
        const int x = ~m.steps[k];
        if (m.parkNames.contains(x))
            continue; // named by an earlier batch
        const QString &source = m.prepared[size_t(x)].d.sourcePath;
        const qsizetype slash = source.lastIndexOf(QLatin1Char('\\'));
        if (slash <= 2)
            continue;
        const QString name = QLatin1String(".qb-park-") + QString::number(QRandomGenerator::global()->generate64(), 16);
        MovePlan::Parking parking;
        parking.parked = source.left(slash + 1) + name;
        parking.from = m.hosts[0].of(source.left(slash), source.mid(slash + 1));
        parking.to = m.hosts[1].of(source.left(slash), name);
        if (parking.from.isEmpty() || parking.to.isEmpty())
            continue;
        last = m_journal->append(parkRecord(x, parking.from, parking.to));
        m.parkNames.insert(x, std::move(parking));
        ++named;
    }
    if (last && !m_journal->makeDurable(last))
        m.parkNames.clear();
}

// Moves an entry's source aside so that the entry before it in its cycle can take its name.
bool RunEngine::park(int index)
{
    Prepared &p = m_moves.prepared[size_t(index)];
    const QString source = p.d.sourcePath;
    QString parked;
    if (m_journal && m_journal->planOnDisk()) {
        if (!m_moves.parkNames.contains(index))
            recordParkNames();
        const MovePlan::Parking parking = m_moves.parkNames.take(index);
        int err = 0;
        if (!parking.parked.isEmpty() && FileSystem::MoveWithin(parking.from, parking.to, &err))
            parked = parking.parked;
    }
    if (parked.isEmpty())
        parked = renameAside(index, source, QLatin1String(".qb-park-"));
    if (parked.isEmpty())
        return false;
    m_moves.parkedFrom[size_t(index)] = source;
    p.d.sourcePath = std::move(parked);
    m_listings.removed(p.folder, p.name);
    return true;
}

// A new spelling of a file's own name where the drive ignores case: two steps, through a
// temporary name the journal holds first, so that a crash between them loses nothing.
bool RunEngine::renameCaseOnly(int index, const QString &source, const QString &destination) const
{
    FileSystem &fs = FileSystem::instance();
    const QString aside = renameAside(index, source, QLatin1String(".qb-rename-"));
    if (aside.isEmpty())
        return false;
    if (fs.RenameFile(aside, destination))
        return true;
    fs.RenameFile(aside, source);
    return false;
}

// A cycle of two moves (x and the entry its destination is the source of) on a drive that swaps
// names: one step, each file under its new name at once, no temporary name. Both rename lines
// are handed to the kernel first; after a kill, each name's file tells whether the swap was
// made. False, with nothing done, where the cycle takes the park's way instead.
bool RunEngine::swapPair(int x)
{
    MovePlan &m = m_moves;
    using Verdict = MovePlan::Verdict;
    const int y = m.target[size_t(x)];
    if (!m_journal || !m_journal->planOnDisk() || m_snap.verifyOn || m_snap.onlyChangedOn || m.noSwap || y < 0
        || m.target[size_t(y)] != x || m.verdict[size_t(x)] != Verdict::Ok || m.verdict[size_t(y)] != Verdict::Ok
        || m.step + 1 >= m.steps.size() || m.steps[m.step] != y || m.steps[m.step + 1] != x
        || size_t(x) >= m.hostSource.size() || size_t(y) >= m.hostSource.size()
        || m.prepared[size_t(x)].index != x || m.prepared[size_t(y)].index != y)
        return false;
    const QByteArray a = m.hostSource[size_t(x)], b = m.hostSource[size_t(y)];
    if (a.isEmpty() || b.isEmpty() || a == b || m.hostDest[size_t(x)] != b || m.hostDest[size_t(y)] != a
        || !m_drives.of(m.prepared[size_t(x)].d.destFolder).swapsNames)
        return false;
    // Regular files the run may erase, on one file system.
    struct stat st[2];
    if (::lstat(a.constData(), &st[0]) != 0 || ::lstat(b.constData(), &st[1]) != 0 || st[0].st_dev != st[1].st_dev
        || !movableByRename(st[0]) || !movableByRename(st[1]))
        return false;

    const int index[2] = {x, y};
    Ticket t[2];
    for (int k = 0; k < 2; ++k) {
        t[k] = claim(std::move(m.prepared[size_t(index[k])]));
        m.prepared[size_t(index[k])].index = -1;
    }
    Done d[2];
    if (t[0].decided || t[1].decided) {
        // One of the two refused: the other's destination stays taken.
        for (Ticket &one : t)
            if (!one.decided) {
                one.decided = true;
                one.out.message = RunText::SourceStays;
                one.out.mark = EntryMark::Deselect;
            }
    } else {
        const FileIdentity id[2] = {FileIdentity::of(st[0]), FileIdentity::of(st[1])};
        m_journal->append(renameRecord(x, a, b, id[0]));
        int err = 0;
        const bool swapped =
            m_journal->writeThrough(m_journal->append(renameRecord(y, b, a, id[1]))) && FileSystem::SwapWithin(a, b, &err);
        if (!swapped && (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP))
            m.noSwap = true; // not this drive after all: the next cycles park
        for (int k = 0; k < 2; ++k) {
            t[k].action = Action::Copy;
            t[k].exists = false;
            if (swapped) {
                d[k].ok = d[k].deleted = d[k].moved = true;
                d[k].renamed = d[k].copy.made = id[k];
                d[k].hostDest = k == 0 ? b : a;
                settle(t[k], d[k]);
            } else {
                // Nothing changed: both files stand under their old names.
                d[k].moved = true;
                t[k].out.message = RunText::CopyFailed;
                d[k].record = outcomeRecord(t[k], d[k]);
            }
        }
    }
    for (int k = 0; k < 2; ++k) {
        if (t[k].action == Action::None)
            d[k] = execute(t[k], &m_folders);
        commit(t[k], d[k]);
        EntryOutcome o = finish(t[k], d[k]);
        m.stays[size_t(index[k])] = !o.success;
        ++m.held;
        m.ready[size_t(index[k])] = std::move(o);
    }
    m.step += 2;
    return true;
}

EntryOutcome RunEngine::nextPlanned()
{
    MovePlan &m = m_moves;
    while (m.ready[size_t(m.delivered)].index < 0) {
        const bool stopped = m_cancel && m_cancel->load(std::memory_order_relaxed);
        if (m.step >= m.steps.size() || stopped) {
            // Not reached before Stop: as the entries after a stopped run's last.
            EntryOutcome o;
            const RunEntry &e = m_snap.entries.at(m.delivered);
            o.index = m.delivered++;
            o.folder = e.folder;
            o.name = e.name;
            o.cancelled = true;
            o.outcome = "cancelled";
            o.mark = EntryMark::Deselect;
            o.successCount = m.counted;
            return o;
        }
        const int s = m.steps[m.step++];
        if (s < 0) {
            const int x = ~s;
            if (swapPair(x))
                continue;
            if (park(x)) {
                // A cycle begun is finished: Stop would leave a file under its temporary name.
                m.cycleEnd = x;
                m.cancel = m_cancel;
                m_cancel = nullptr;
            } else {
                m.stays[size_t(x)] = 1; // the cycle stays as it is: each of its entries is refused
            }
            continue;
        }
        Prepared p = std::move(m.prepared[size_t(s)]);
        m.prepared[size_t(s)].index = -1;
        Ticket t = claim(std::move(p));
        decide(t);
        Done d = execute(t, &m_folders);
        commit(t, d);
        EntryOutcome o = finish(t, d);
        if (!m.parkedFrom[size_t(s)].isEmpty()) {
            // Shown and logged under the name it was listed with.
            if (!o.log.isEmpty())
                o.log[0] = m.parkedFrom[size_t(s)];
            o.sourcePath = m.parkedFrom[size_t(s)];
        }
        m.stays[size_t(s)] = !o.success;
        if (s == m.cycleEnd) {
            m_cancel = m.cancel;
            m.cycleEnd = -1;
        }
        ++m.held;
        m.ready[size_t(s)] = std::move(o);
    }
    EntryOutcome o = std::move(m.ready[size_t(m.delivered)]);
    m.ready[size_t(m.delivered)].index = -1;
    --m.held;
    ++m.delivered;
    // The count of done entries in list order, whatever the order they were carried out in.
    if (o.success)
        ++m.counted;
    o.successCount = m.counted;
    return o;
}
