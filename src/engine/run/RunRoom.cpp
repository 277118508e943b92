// Before and after the run: the room check, the plan lines, the dates read ahead, the flush.
#include "engine/run/RunEngine.h"
#include "engine/run/Shares.h"

#include "engine/fs/FileSystem.h"
#include "engine/plan/MediaDates.h"
#include "engine/journal/RunJournal.h"

#include <algorithm>
#include <chrono>
#include <thread>

// A bound on the room a run needs, without the names: every entry whose folder passes the
// pivot counted whole. Names only take entries out (refused, or the same file already there),
// so a bound that fits every drive means the run fits. False when it does not fit or cannot be
// worked out this way; then the names are worked out.
bool RunEngine::roomSurelyEnough()
{
    if (m_snap.planned || m_snap.map.byDate)
        return false; // destinations from a plan or from each file's date
    const int n = total();
    std::vector<const DriveInfo *> driveOf(size_t(qMax(n, 0)), nullptr);
    QString lastFolder;
    const DriveInfo *lastDrive = nullptr;
    for (int i = 0; i < n; ++i) {
        const RunEntry &e = m_snap.entries.at(i);
        if (i == 0 || e.folder != lastFolder) {
            const Destination d = MapFolder(m_snap.map, e.folder);
            lastDrive = d.pivotPassed ? &m_drives.of(d.destFolder) : nullptr;
            lastFolder = e.folder;
        }
        driveOf[size_t(i)] = lastDrive;
    }
    struct Need {
        const DriveInfo *drive;
        quint64 needed, free, block;
    };
    std::vector<Need> needs;
    for (const DriveInfo *drive : driveOf) {
        if (!drive || !drive->known()
            || std::any_of(needs.begin(), needs.end(), [&](const Need &x) { return x.drive == drive; }))
            continue;
        Need x{drive, 0, 0, 1};
        if (!drive->freeSpace(&x.free, &x.block))
            return false;
        needs.push_back(x);
    }
    if (needs.empty())
        return true;
    // Sizes on every core, a share of the list each, each folder opened once.
    const int parts = sharesFor(n, 256, 8);
    std::vector<std::vector<quint64>> partNeeds(size_t(parts), std::vector<quint64>(needs.size(), 0));
    FileSystem &fs = FileSystem::instance();
    auto work = [&](int part, int from, int to) {
        std::vector<quint64> &mine = partNeeds[size_t(part)];
        const DriveInfo *drive = nullptr;
        size_t k = 0;
        const QString *folder = nullptr;
        FolderHandles folders; // each source folder opened once, each file looked up in it
        const FolderHandles::Folder *open = nullptr;
        for (int i = from; i < to; ++i) {
            if (!driveOf[size_t(i)] || !driveOf[size_t(i)]->known())
                continue;
            if (driveOf[size_t(i)] != drive) {
                drive = driveOf[size_t(i)];
                k = size_t(std::find_if(needs.begin(), needs.end(), [&](const Need &x) { return x.drive == drive; })
                           - needs.begin());
            }
            const RunEntry &e = m_snap.entries.at(i);
            if (!folder || e.folder != *folder) {
                open = folders.get(e.folder);
                folder = &e.folder;
            }
            qint64 size = 0;
            if (fs.FileLength(open, e.name, &size))
                mine[k] += (quint64(size) + needs[k].block - 1) / needs[k].block * needs[k].block;
        }
    };
    inShares(n, parts, work);
    for (size_t k = 0; k < needs.size(); ++k) {
        quint64 needed = 0;
        for (const std::vector<quint64> &p : partNeeds)
            needed += p[k];
        if (needed > needs[k].free)
            return false;
    }
    return true;
}

std::vector<RunEngine::SpaceShortfall> RunEngine::spaceShortfall()
{
    // Only changed files take the looks and the mapped entries of the full pass below.
    if (!m_snap.onlyChangedOn && roomSurelyEnough())
        return {};
    // Names and sizes are worked out on every core, a share of the list each: for 10,000
    // files this is most of the wait before a run starts. The drives are looked up here after.
    struct Item {
        QString folder, name;
        QString destPath; // only changed files: looked at when the room seems short
        qint64 size = -1; // -1: not counted
    };
    const int n = total();
    std::vector<Item> items(size_t(qMax(n, 0)));
    FileSystem &fs = FileSystem::instance();
    // Only changed files: the looks at each source and at what stands at its destination are
    // the ones its comparison takes, so a run that finds every file the same looks at each
    // file once, here, on several threads. The destination is looked at only where its name
    // does not depend on the run's outcomes (serials, names the dates give twice).
    Looks unknown;
    unknown.source.size = unknown.destination.size = -1;
    m_looks.assign(m_snap.onlyChangedOn ? size_t(qMax(n, 0)) : 0, unknown);
    const bool lookAtDestinations = !m_serials && !m_numberClashes;
    // Only changed files, where names do not depend on the run's outcomes: the run takes the
    // entries as mapped here, which a run that compares and copies nothing spends a good part
    // of its time on.
    const bool keep = m_snap.onlyChangedOn && !m_serials && m_mode == Mode::Copy;
    Prepared none;
    none.index = -1;
    m_prepared.assign(keep ? size_t(qMax(n, 0)) : 0, none);
    // The journal's plan lines are written here, each part of the list its own share.
    const bool plan = plansInRoomCheck();
    const bool removal = m_snap.map.renameOn && m_snap.map.rename.rules.RemoveOn != 0;
    const int parts = sharesFor(n, 256, 8);
    std::vector<QByteArray> planned(size_t(plan ? parts : 0));
    auto work = [&](int part, int from, int to) {
        Prepared previous;
        FolderHandles folders; // files follow one another folder by folder
        JournalHostPaths sources, destinations;
        QByteArray *text = plan ? &planned[size_t(part)] : nullptr;
        if (text)
            text->reserve(qsizetype(to - from) * 160);
        for (int i = from; i < to; ++i) {
            Prepared p = prepare(i, 0, i > from ? &previous : nullptr);
            if (!p.keyed)
                nameKeys(p);
            const Destination &d = p.d;
            if (text)
                RunJournal::appendPlanLine(text, i, sources.of(p.folder, p.name),
                                           d.pivotPassed ? destinations.of(d.destFolder, d.destName) : QByteArray(),
                                           removal, m_snap.planned ? m_snap.entries.at(i).plannedRemoveFailed : d.removeFailed);
            if (d.pivotPassed && !(m_snap.map.renameOn && d.removeFailed) && !d.nameIllegal && p.validName
                && !p.samePathText) {
                Item &item = items[size_t(i)];
                FileLook look;
                if (fs.look(d.sourcePath, &folders, &look) && !look.folder)
                    item.size = look.id.size;
                if (look.regular && m_snap.onlyChangedOn) {
                    m_looks[size_t(i)].source = look.id;
                    FileLook there;
                    if (lookAtDestinations && fs.look(d.destPath, &folders, &there, false) && there.regular)
                        m_looks[size_t(i)].destination = there.id;
                }
                if (m_snap.onlyChangedOn)
                    item.destPath = d.destPath;
                item.folder = d.destFolder;
                item.name = d.destName;
            }
            if (keep) {
                m_prepared[size_t(i)] = p;
                // A name the dates give twice is numbered when the run claims it: its keys are
                // worked out there, from the numbered name.
                if (m_numberClashes)
                    m_prepared[size_t(i)].keyed = false;
            }
            previous = std::move(p);
        }
    };
    inShares(n, parts, work);
    if (plan) {
        m_planLines = joined(std::move(planned));
        m_planMade = true;
    }

    struct Need {
        const DriveInfo *drive;
        QString folder;
        quint64 needed, free, block;
    };
    std::vector<Need> needs;
    for (const Item &item : items) {
        if (item.folder.isNull())
            continue;
        const DriveInfo &drive = m_drives.of(item.folder);
        auto need = std::find_if(needs.begin(), needs.end(), [&](const Need &x) { return x.drive == &drive; });
        if (need == needs.end() && drive.known()) {
            Need x{&drive, item.folder, 0, 0, 1};
            if (drive.freeSpace(&x.free, &x.block))
                need = needs.insert(needs.end(), x);
        }
        if (need != needs.end() && drive.accepts(item.name) && item.size >= 0
            && !(drive.sizeLimit > 0 && item.size >= drive.sizeLimit))
            need->needed += (quint64(item.size) + need->block - 1) / need->block * need->block;
    }
    // Only changed files: a file of the same size that stands there is most likely the same, and
    // left alone it needs no room. Looked at only for a drive that seems too small.
    if (m_snap.onlyChangedOn) {
        for (const Item &item : items) {
            if (item.folder.isNull() || item.size < 0)
                continue;
            const DriveInfo &drive = m_drives.of(item.folder);
            auto need = std::find_if(needs.begin(), needs.end(), [&](const Need &x) { return x.drive == &drive; });
            qint64 standing = -1;
            if (need != needs.end() && need->needed > need->free && drive.accepts(item.name)
                && fs.FileLength(item.destPath, &standing) && standing == item.size)
                need->needed -= qMin(need->needed, (quint64(item.size) + need->block - 1) / need->block * need->block);
        }
    }
    std::vector<SpaceShortfall> out;
    for (const Need &x : needs)
        if (x.needed > x.free) {
            out.push_back({x.folder, x.needed, x.free});
            if (std::find(m_filling.begin(), m_filling.end(), x.drive) == m_filling.end())
                m_filling.push_back(x.drive);
        }
    // A run that waits for an answer first looks at its sources again.
    if (!out.empty())
        m_looks.clear();
    m_looksUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(lookTrustMs);
    return out;
}

void RunEngine::startPlan()
{
    if (plansInRoomCheck() || m_planAside.valid())
        return;
    // Names that depend on the outcomes, or on one another, are worked out by the run itself.
    const bool listed = m_mode != Mode::Copy || m_serials || m_numberClashes || m_snap.planned;
    // Moves that may take one another's names are planned here too, beside the room check: for
    // a rename in place that is most of the wait before the first change.
    const bool moves = m_mode == Mode::Copy && m_snap.deleteSourceOn && !m_numberClashes;
    m_planAside = std::async(std::launch::async, [this, listed, moves] {
        if (moves) {
            planMoves();
            if (m_moves.active)
                return movePlanLines();
        }
        return listed ? RunJournal::planLines(m_snap) : keptPlanLines();
    });
}

// The plan lines of entries mapped on their own, the entries kept for the run.
QByteArray RunEngine::keptPlanLines()
{
    const int n = total();
    Prepared none;
    none.index = -1;
    m_planKept.assign(size_t(qMax(n, 0)), none);
    const bool removal = m_snap.map.renameOn && m_snap.map.rename.rules.RemoveOn != 0;
    // A share of the list on each core: this is the wait before a run's first copy.
    const int parts = sharesFor(n, 1024, 4);
    std::vector<QByteArray> texts(static_cast<size_t>(parts));
    auto work = [&](int part, int from, int to) {
        JournalHostPaths sources, destinations;
        QByteArray &text = texts[size_t(part)];
        text.reserve(qsizetype(to - from) * 160);
        for (int i = from; i < to; ++i) {
            Prepared &p = m_planKept[size_t(i)];
            p = mapEntry(i, 0, i > from ? &m_planKept[size_t(i - 1)] : nullptr);
            const Destination &d = p.d;
            RunJournal::appendPlanLine(&text, i, sources.of(p.folder, p.name),
                                       d.pivotPassed ? destinations.of(d.destFolder, d.destName) : QByteArray(),
                                       removal, d.removeFailed);
        }
    };
    inShares(n, parts, work);
    return joined(std::move(texts));
}

QByteArray RunEngine::planLines()
{
    QByteArray text = mappedPlanLines();
    planMoves();
    // Planned beside the room check, the lines are the plan's already (its paths made with them).
    return m_moves.active && m_moves.hostSource.empty() ? movePlanLines() : text;
}

// The destinations as the plan of the moves has them, serials included.
QByteArray RunEngine::movePlanLines()
{
    const bool removal = m_snap.map.renameOn && m_snap.map.rename.rules.RemoveOn != 0;
    QByteArray text;
    text.reserve(qsizetype(total()) * 160);
    JournalHostPaths sources, destinations;
    // Kept for the renames and their records, which name the same paths.
    m_moves.hostSource.assign(size_t(total()), QByteArray());
    m_moves.hostDest.assign(size_t(total()), QByteArray());
    for (int i = 0; i < total(); ++i) {
        const Prepared &p = m_moves.prepared[size_t(i)];
        const Destination &d = p.d;
        QByteArray &source = m_moves.hostSource[size_t(i)], &dest = m_moves.hostDest[size_t(i)];
        source = sources.of(p.folder, p.name);
        if (d.pivotPassed)
            dest = destinations.of(d.destFolder, d.destName);
        RunJournal::appendPlanLine(&text, i, source, dest, removal,
                                   m_snap.planned ? m_snap.entries.at(i).plannedRemoveFailed : d.removeFailed);
    }
    return text;
}

QByteArray RunEngine::mappedPlanLines()
{
    if (m_planAside.valid()) {
        QByteArray text = m_planAside.get();
        if (m_prepared.empty())
            m_prepared = std::move(m_planKept);
        m_planKept.clear();
        return text;
    }
    if (!m_planMade)
        return RunJournal::planLines(m_snap);
    m_planMade = false;
    return std::move(m_planLines);
}

void RunEngine::readDates(const RunSnapshot &snap)
{
    const MapSettings &m = snap.map;
    if (!m.readsDates() || !m.dates)
        return;
    const bool nameDate = m.renameOn && m.rename.date.on();
    const bool taken = (nameDate && m.rename.date.source == DateSourceKind::Taken) || m.byDate;
    const bool modified = nameDate && m.rename.date.source != DateSourceKind::Taken;
    const int n = int(snap.entries.size());
    // Metadata reads wait on the disk more than on the processor.
    const int parts = n < 64 ? 1 : qBound(1, int(std::thread::hardware_concurrency()) * 2, 8);
    m.dates->readList(snap.entries, taken, modified, parts);
}

bool RunEngine::syncWrittenFileSystems() const
{
    bool ok = true;
    for (const DriveInfo *drive : m_written)
        ok = drive->flush() && ok;
    // Done means on the device behind a FUSE daemon too.
    for (const auto &[drive, files] : m_daemonFiles)
        ok = drive->flushThroughDaemon(files) && ok;
    return ok;
}
