#include "engine/journal/Undo.h"

#include "engine/journal/RunJournal.h"
#include "engine/text/TextUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

QString undoJournalOf(const QString &runJournal)
{
    QString p = runJournal;
    if (p.endsWith(QLatin1String(".jsonl")))
        p.chop(6);
    return p + QStringLiteral(".undo.jsonl");
}

bool identityAt(const QByteArray &host, FileIdentity *id)
{
    struct stat st;
    if (::lstat(host.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *id = FileIdentity::of(st);
    return true;
}

// A file's XXH3-128 as the journal writes it; empty when it cannot be read.
QByteArray contentHash(const QByteArray &host)
{
    const int fd = ::open(host.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    XXH3_state_t *state = XXH3_createState();
    bool ok = state && XXH3_128bits_reset(state) == XXH_OK;
    std::vector<char> buffer(size_t(1) << 20);
    for (ssize_t n; ok && (n = ::read(fd, buffer.data(), buffer.size())) != 0;) {
        if (n < 0 && errno != EINTR)
            ok = false;
        else if (n > 0)
            XXH3_128bits_update(state, buffer.data(), size_t(n));
    }
    ::close(fd);
    QByteArray hex;
    if (ok) {
        const XXH128_hash_t h = XXH3_128bits_digest(state);
        hex = QByteArray::number(quint64(h.high64), 16).rightJustified(16, '0')
            + QByteArray::number(quint64(h.low64), 16).rightJustified(16, '0');
    }
    XXH3_freeState(state);
    return hex;
}

// Whether the file at host is still the one the run made or left there (*now: as it stands):
// by device and inode too where those last; on a FUSE stick, where they change whenever the
// kernel looks the file up again, by size and time, and by content where the journal has its hash.
bool stillMade(const QByteArray &host, const FileIdentity &made, const QByteArray &xxh128, FileIdentity *now)
{
    if (!identityAt(host, now))
        return false;
    if (FileIdentity::numbersLastAt(host))
        return *now == made;
    return now->sameFile(made, false) && (xxh128.isEmpty() || contentHash(host) == xxh128.toLower());
}

// Whether two paths standing now are one file: by device and inode where those last; on a FUSE
// stick (no hard links there) when the names differ only in letter case and size and time agree.
bool oneFile(const QByteArray &a, const FileIdentity &ia, const QByteArray &b, const FileIdentity &ib)
{
    if (FileIdentity::numbersLastAt(a))
        return ia.dev == ib.dev && ia.ino == ib.ino;
    return ia.sameFile(ib, false)
        && QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

bool present(const QByteArray &host)
{
    struct stat st;
    return ::lstat(host.constData(), &st) == 0;
}

QByteArray parentOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : QByteArray("/");
}

// A path as the program shows it, where it can.
QString shown(const QByteArray &host)
{
    const QString h = QString::fromUtf8(host);
    QString d;
    return FileSystem::instance().fromHost(h, &d) ? d : h;
}

QByteArray hostOf(const QJsonObject &r, const char *key) { return r.value(QLatin1String(key)).toString().toUtf8(); }

// Copies from to the free path to as a run's copy is made: with from's mode, times, attributes
// and holes, without a name (or, where the drive needs one, under a temporary name that
// temporary() records first) until it is complete and flushed; it never replaces a file that
// appeared meanwhile. Once *cancel is set the copy is abandoned, leaving nothing (*cancelled).
bool copyBack(const QByteArray &from, const QByteArray &to, const std::atomic<bool> *cancel, bool *cancelled,
              const std::function<void(const QByteArray &)> &temporary)
{
    FileSystem &fs = FileSystem::instance();
    QString source, destination;
    if (!fs.fromHost(QString::fromUtf8(from), &source) || !fs.fromHost(QString::fromUtf8(to), &destination))
        return false;
    // A FUSE daemon that keeps written files in a cache of its own (fusefat) can answer a
    // read with zeros once the kernel has dropped its pages; flushed, it reads the device.
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    ::fsync(in);
    ::close(in);
    CopyRequest request;
    request.durable = true;
    request.cancel = cancel;
    request.onTemporary = temporary;
    request.beforeReplace = [](int, const QByteArray &, const QByteArray &, const QByteArray &, const FileIdentity &) {
        return false;
    };
    const CopyResult r = fs.copy(source, destination, request);
    if (r.status == CopyResult::Status::Cancelled)
        *cancelled = true;
    return r.ok();
}

// Whether the file at a source's path is a whole copy back of what the run made: an undo cut
// short after the copy got its name and before the run's file went.
bool copiedBack(const QByteArray &source, const QByteArray &made)
{
    FileSystem &fs = FileSystem::instance();
    QString s, d;
    if (!fs.fromHost(QString::fromUtf8(made), &s) || !fs.fromHost(QString::fromUtf8(source), &d))
        return false;
    CompareRequest request;
    request.byContent = true;
    const CompareResult r = fs.compare(s, d, request);
    return r.status == CompareResult::Status::Same && !r.sameFile;
}

// Whether two files hold the same bytes; false when either cannot be read.
bool sameContent(const QByteArray &a, const QByteArray &b)
{
    const int fa = ::open(a.constData(), O_RDONLY | O_CLOEXEC);
    const int fb = fa < 0 ? -1 : ::open(b.constData(), O_RDONLY | O_CLOEXEC);
    struct stat sa, sb;
    bool same = fb >= 0 && ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode)
        && sa.st_size == sb.st_size;
    std::vector<char> x(size_t(1) << 20), y(size_t(1) << 20);
    while (same) {
        const ssize_t n = ::read(fa, x.data(), x.size());
        if (n <= 0) {
            same = n == 0 && ::read(fb, y.data(), 1) == 0;
            break;
        }
        for (ssize_t got = 0; got < n && same;) {
            const ssize_t m = ::read(fb, y.data() + got, size_t(n - got));
            same = m > 0;
            got += qMax<ssize_t>(m, 0);
        }
        same = same && std::memcmp(x.data(), y.data(), size_t(n)) == 0;
    }
    if (fa >= 0)
        ::close(fa);
    if (fb >= 0)
        ::close(fb);
    return same;
}

// Whether a file or folder came into being after the moment given: its birth time where the
// file system keeps one; for a file, else, its last change of status (a copy gets its name
// after the run began, and a file that stood before is not touched without a record). Where
// neither can tell, false.
bool bornSince(const QByteArray &path, qint64 sinceMs, bool folder)
{
    struct statx sx;
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME | STATX_TYPE, &sx) != 0)
        return false;
    if (folder ? !S_ISDIR(sx.stx_mode) : !S_ISREG(sx.stx_mode))
        return false;
    struct statx_timestamp t;
    if (sx.stx_mask & STATX_BTIME)
        t = sx.stx_btime;
    else if (!folder && (sx.stx_mask & STATX_CTIME))
        t = sx.stx_ctime;
    else
        return false;
    // The kernel's clock for file times lags by a tick; times kept in whole seconds (or two,
    // on FAT) lag by that much.
    const qint64 slackMs = t.tv_nsec == 0 ? 2000 : 50;
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000 >= sinceMs - slackMs;
}

bool makeParents(const QByteArray &folder)
{
    struct stat st;
    if (::stat(folder.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (folder == "/" || !makeParents(parentOf(folder)))
        return false;
    return ::mkdir(folder.constData(), 0777) == 0 || errno == EEXIST;
}

const char *kindName(UndoChange::Kind k)
{
    switch (k) {
    case UndoChange::RemoveCopy:
        return "remove-copy";
    case UndoChange::PutBackSource:
        return "put-back-source";
    case UndoChange::RestoreReplaced:
        return "restore-replaced";
    case UndoChange::ReverseRename:
        return "reverse-rename";
    case UndoChange::Unpark:
        return "unpark";
    }
    return "";
}

QString changeKey(int entry, UndoChange::Kind k) { return QString::number(entry) + QLatin1Char(':') + QLatin1String(kindName(k)); }

} // namespace

std::function<void(int)> Undo::beforeChange;

QString Undo::lastRun()
{
    const QStringList runs = RunJournal::runJournals();
    return runs.isEmpty() ? QString() : runs.first();
}

bool Undo::wasUndone(const QString &runJournal)
{
    const QString undo = undoJournalOf(runJournal);
    return QFile::exists(undo) && readJournal(undo, "quillbarrow-undo").ended;
}

int Undo::removeStaleTemporaries(const QString &runJournal)
{
    const QString undo = undoJournalOf(runJournal);
    if (runJournal.isEmpty() || !QFile::exists(undo))
        return 0;
    const JournalRead u = readJournal(undo, "quillbarrow-undo");
    return u.usable() && !u.ended ? removeJournalTemporaries(u) : 0;
}

namespace {

// Per entry, where one kind of its records stands in the journal (at most one each), with the
// calls of an ordered map: dense, since a million entries in a tree take 60 bytes a node.
class EntryRecords {
public:
    class const_iterator {
    public:
        const_iterator(const std::vector<qsizetype> *at, size_t i) : m_at(at), m_i(i) { skip(); }
        std::pair<int, qsizetype> operator*() const { return {int(m_i), (*m_at)[m_i]}; }
        struct Arrow {
            std::pair<int, qsizetype> kv;
            const std::pair<int, qsizetype> *operator->() const { return &kv; }
        };
        Arrow operator->() const { return {**this}; }
        const_iterator &operator++()
        {
            ++m_i;
            skip();
            return *this;
        }
        bool operator==(const const_iterator &o) const { return m_i == o.m_i; }
        bool operator!=(const const_iterator &o) const { return m_i != o.m_i; }

    private:
        void skip()
        {
            while (m_i < m_at->size() && (*m_at)[m_i] < 0)
                ++m_i;
        }
        const std::vector<qsizetype> *m_at;
        size_t m_i;
    };
    explicit EntryRecords(int entries) { m_at.reserve(size_t(std::max(entries, 0))); }
    void set(int i, qsizetype k)
    {
        if (i < 0)
            return;
        if (size_t(i) >= m_at.size())
            m_at.resize(size_t(i) + 1, -1);
        m_count += m_at[size_t(i)] < 0;
        m_at[size_t(i)] = k;
    }
    qsizetype operator[](int i) const { return count(i) ? m_at[size_t(i)] : -1; }
    bool count(int i) const { return i >= 0 && size_t(i) < m_at.size() && m_at[size_t(i)] >= 0; }
    bool contains(int i) const { return count(i); }
    bool empty() const { return m_count == 0; }
    const_iterator begin() const { return const_iterator(&m_at, 0); }
    const_iterator end() const { return const_iterator(&m_at, m_at.size()); }
    const_iterator find(int i) const { return count(i) ? const_iterator(&m_at, size_t(i)) : end(); }

private:
    std::vector<qsizetype> m_at;
    size_t m_count = 0;
};

} // namespace

UndoPlan Undo::plan(const QString &runJournal)
{
    UndoPlan p;
    p.journal = runJournal;
    if (runJournal.isEmpty()) {
        p.problem = QStringLiteral("No run has been recorded yet.");
        return p;
    }
    const JournalRead j = readJournal(runJournal);
    if (!j.usable()) {
        p.problem = j.problem;
        return p;
    }
    if (wasUndone(runJournal)) {
        p.problem = QStringLiteral("The last run was undone already.");
        return p;
    }
    p.started = QDateTime::fromString(j.header.value(QStringLiteral("started")).toString(), Qt::ISODateWithMs);

    // What an undo cut short did already.
    QSet<QString> doneBefore;
    const QString undoPath = undoJournalOf(runJournal);
    if (QFile::exists(undoPath)) {
        const JournalRead u = readJournal(undoPath, "quillbarrow-undo");
        for (const QJsonObject &r : u.records)
            if (r.value(QStringLiteral("result")).toString() == QLatin1String("done"))
                doneBefore.insert(r.value(QStringLiteral("change")).toString());
    }

    // Each entry's records by their place in the journal, parsed again when used: a million
    // entries' records kept parsed would take gigabytes.
    const int listed = j.header.value(QStringLiteral("entries")).toInt();
    EntryRecords outcomes(listed), erases(0), replaces(0), parks(0), renameSteps(0), planned(listed);
    const auto record = [&j](qsizetype k) { return j.records.at(k); };
    // Where each entry's last record stands: the order the entries were carried out in.
    std::vector<int> position(size_t(std::max(listed, 0)), 0);
    int line = 0;
    for (qsizetype k = 0; k < j.records.size(); ++k) {
        const QJsonObject r = j.records.at(k);
        ++line;
        if (r.contains(QStringLiteral("plan"))) {
            planned.set(r.value(QStringLiteral("plan")).toInt(), k);
            continue;
        }
        if (r.contains(QStringLiteral("folder"))) {
            p.folders.prepend(r.value(QStringLiteral("folder")).toString());
            continue;
        }
        const QJsonValue e = r.value(QStringLiteral("entry"));
        if (!e.isDouble())
            continue;
        const int i = e.toInt();
        if (r.value(QStringLiteral("step")).toString() == QLatin1String("park")) {
            parks.set(i, k);
            continue;
        }
        if (i >= 0) {
            if (size_t(i) >= position.size())
                position.resize(size_t(i) + 1, 0);
            position[size_t(i)] = line;
        }
        if (r.contains(QStringLiteral("outcome")))
            outcomes.set(i, k);
        else if (r.value(QStringLiteral("step")).toString() == QLatin1String("erase"))
            erases.set(i, k);
        else if (r.value(QStringLiteral("step")).toString() == QLatin1String("replace"))
            replaces.set(i, k);
        else if (r.value(QStringLiteral("step")).toString() == QLatin1String("rename"))
            renameSteps.set(i, k);
    }
    std::vector<int> entries;
    for (const auto &kv : outcomes)
        entries.push_back(kv.first);
    // Entries in hand when the run was cut short: only what their step records prove.
    for (const auto &kv : erases)
        if (!outcomes.count(kv.first))
            entries.push_back(kv.first);
    for (const auto &kv : replaces)
        if (!outcomes.count(kv.first) && !erases.count(kv.first))
            entries.push_back(kv.first);
    for (const auto &kv : renameSteps)
        if (!outcomes.count(kv.first) && !erases.count(kv.first) && !replaces.count(kv.first))
            entries.push_back(kv.first);
    std::sort(entries.begin(), entries.end(), std::greater<int>());
    p.changes.reserve(qsizetype(entries.size()));
    // Moves planned as a whole were made out of list order, and some files parked on the way.
    p.oneAtATime = !parks.empty();
    for (size_t k = 1; k < entries.size() && !p.oneAtATime; ++k)
        p.oneAtATime = position[entries[k]] > position[entries[k - 1]];
    // Newest first: ~i stands for the unpark of entry i, at its park line.
    if (p.oneAtATime) {
        line = 0;
        std::map<int, int> parkedAt;
        for (const QJsonObject &r : j.records) {
            ++line;
            if (r.value(QStringLiteral("step")).toString() == QLatin1String("park"))
                parkedAt[r.value(QStringLiteral("entry")).toInt()] = line;
        }
        for (const auto &kv : parkedAt) {
            // A park recorded ahead of its cycle and never made: nothing is under its name, the
            // file is under its own, and the entry recorded nothing else.
            const int x = kv.first;
            const QJsonObject park = record(parks[x]);
            const QByteArray parked = hostOf(park, "parked");
            if (parked.mid(parked.lastIndexOf('/') + 1).startsWith(".qb-park-") && !outcomes.count(x) && !erases.count(x)
                && !replaces.count(x) && !renameSteps.count(x) && !present(parked) && present(hostOf(park, "source")))
                continue;
            entries.push_back(~x);
        }
        auto at = [&](int x) { return x < 0 ? parkedAt[~x] : position[x]; };
        std::stable_sort(entries.begin(), entries.end(), [&](int a, int b) { return at(a) > at(b); });
    }

    auto add = [&](UndoChange c) {
        if (doneBefore.contains(changeKey(c.entry, c.kind)))
            return;
        switch (c.kind) {
        case UndoChange::RemoveCopy:
            ++p.copies;
            break;
        case UndoChange::PutBackSource:
            ++p.sources;
            break;
        case UndoChange::RestoreReplaced:
            ++p.replaced;
            break;
        case UndoChange::ReverseRename:
        case UndoChange::Unpark:
            ++p.renames;
            break;
        }
        p.changes.append(c);
    };
    // A change of letter case made through a temporary name is one rename: done, it is taken
    // back in one step, not as a rename to the temporary name and an unpark.
    auto respelledThrough = [&](int i) {
        if (!parks.count(i) || !outcomes.count(i))
            return false;
        const QByteArray parked = hostOf(record(parks[i]), "parked");
        return parked.mid(parked.lastIndexOf('/') + 1).startsWith(".qb-rename-");
    };
    for (const int x : entries) {
        if (x < 0) {
            if (respelledThrough(~x))
                continue;
            // A parked file still under its temporary name goes back to its own.
            const QJsonObject r = record(parks[~x]);
            UndoChange u;
            u.entry = ~x;
            u.kind = UndoChange::Unpark;
            u.source = hostOf(r, "parked");
            u.destination = hostOf(r, "source");
            const QByteArray plannedTo = planned.contains(~x) ? hostOf(record(planned[~x]), "destination") : QByteArray();
            if (!outcomes.count(~x) && plannedTo != u.destination
                && qstricmp(plannedTo.constData(), u.destination.constData()) == 0)
                u.rare().respelled = plannedTo;
            if (!u.source.isEmpty() && !u.destination.isEmpty())
                add(u);
            continue;
        }
        const int i = x;
        UndoChange c;
        c.entry = i;
        auto oit = outcomes.find(i);
        if (oit != outcomes.end()) {
            const QJsonObject r = record(oit->second);
            const QString outcome = r.value(QStringLiteral("outcome")).toString();
            const QJsonObject plan = planned.contains(i) ? record(planned[i]) : QJsonObject();
            // A parked file's copy goes back under the temporary name it was moved from.
            c.source = parks.count(i) && !respelledThrough(i) ? hostOf(record(parks[i]), "parked") : hostOf(plan, "source");
            c.destination = r.contains(QStringLiteral("destination")) ? hostOf(r, "destination") : hostOf(plan, "destination");
            if (c.source.isEmpty() || c.destination.isEmpty())
                continue;
            if (outcome == QLatin1String("renamed")) {
                if (!identityFrom(r.value(QStringLiteral("file")), &c.made))
                    continue;
                c.kind = UndoChange::ReverseRename;
                add(c);
                continue;
            }
            // A source erased beside a file found the same comes back as a copy of it; that
            // file stood there before the run and stays.
            if (outcome == QLatin1String("same")) {
                if (!r.value(QStringLiteral("erased")).toBool() || !identityFrom(r.value(QStringLiteral("file")), &c.made))
                    continue;
                if (r.contains(QStringLiteral("xxh128")))
                    c.rare().xxh128 = r.value(QStringLiteral("xxh128")).toString().toLatin1();
                c.kind = UndoChange::PutBackSource;
                c.keep = true;
                add(c);
                continue;
            }
            if (outcome != QLatin1String("copied") && outcome != QLatin1String("overwritten"))
                continue;
            if (!identityFrom(r.value(QStringLiteral("copy")), &c.made))
                continue;
            c.kind = r.value(QStringLiteral("erased")).toBool() ? UndoChange::PutBackSource : UndoChange::RemoveCopy;
            // A recorded copy goes by its identity alone: its source's path is not kept (a
            // million of them are 90 MB).
            if (c.kind == UndoChange::RemoveCopy)
                c.source = QByteArray();
            add(c);
            if (r.value(QStringLiteral("trash")).isString()) {
                UndoChange t = c;
                t.kind = UndoChange::RestoreReplaced;
                t.rare().trash.file = hostOf(r, "trash");
                t.rare().trash.info = hostOf(r, "trashinfo");
                add(t);
            }
            continue;
        }
        // Cut short after a move's rename was recorded: made when the new name holds the file.
        if (auto nit = renameSteps.find(i); nit != renameSteps.end() && !erases.count(i) && !replaces.count(i)) {
            const QJsonObject r = record(nit->second);
            c.source = hostOf(r, "source");
            c.destination = hostOf(r, "destination");
            FileIdentity now;
            if (identityFrom(r.value(QStringLiteral("file")), &c.made) && stillMade(c.destination, c.made, QByteArray(), &now)) {
                c.kind = UndoChange::ReverseRename;
                add(c);
            }
            continue;
        }
        // Cut short: the erase was recorded before it was done; the disk tells whether it was.
        if (auto eit = erases.find(i); eit != erases.end()) {
            const QJsonObject r = record(eit->second);
            c.source = hostOf(r, "source");
            c.destination = hostOf(r, "destination");
            if (!identityFrom(r.value(QStringLiteral("copy")), &c.made))
                continue;
            c.keep = r.value(QStringLiteral("same")).toBool();
            if (c.keep && present(c.source))
                continue; // nothing was erased, and the file there is not the run's
            c.kind = present(c.source) ? UndoChange::RemoveCopy : UndoChange::PutBackSource;
            // A file at the source's name may be another entry's by now (a shift): the copy
            // goes only while that file holds the same bytes.
            c.known = c.kind != UndoChange::RemoveCopy;
            add(c);
        }
        if (auto rit = replaces.find(i); rit != replaces.end()) {
            const QJsonObject r = record(rit->second);
            if (!r.value(QStringLiteral("trash")).isString())
                continue;
            UndoChange t;
            t.entry = i;
            t.kind = UndoChange::RestoreReplaced;
            t.destination = hostOf(r, "destination");
            t.rare().trash.file = hostOf(r, "trash");
            t.rare().trash.info = hostOf(r, "trashinfo");
            if (!present(std::as_const(t).rare().trash.file))
                continue; // the old file was never moved
            // The copy that took its place is removed first, when it is the run's.
            if (!erases.count(i)) {
                UndoChange rc = t;
                rc.kind = UndoChange::RemoveCopy;
                if (identityFrom(r.value(QStringLiteral("copy")), &rc.made))
                    add(rc);
            }
            add(t);
        }
    }
    // Entries of a run cut short with no record on the disk: a copy may have its name while
    // its records were still to be flushed. One at its planned destination, made after the
    // run began and holding its source's bytes, source still there, is the run's: it goes.
    // So do the folders down to their destinations that were made after the run began and
    // that no record names yet, when they are empty.
    if (!j.ended || j.endRecord.value(QStringLiteral("end")).toString() == QLatin1String("interrupted")) {
        const qint64 startedMs = p.started.isValid() ? p.started.toMSecsSinceEpoch() : 0;
        QSet<QByteArray> destinations;
        QStringList unrecorded;
        QSet<QString> seenFolders;
        std::vector<int> unrecordedEntries;
        for (const auto &kv : planned)
            unrecordedEntries.push_back(kv.first);
        std::reverse(unrecordedEntries.begin(), unrecordedEntries.end());
        for (const int i : unrecordedEntries) {
            if (startedMs <= 0)
                break;
            const QJsonObject plan = record(planned[i]);
            if (outcomes.count(i) || erases.count(i) || replaces.count(i) || renameSteps.count(i))
                continue;
            UndoChange c;
            c.entry = i;
            c.kind = UndoChange::RemoveCopy;
            c.known = false;
            c.source = hostOf(plan, "source");
            c.destination = hostOf(plan, "destination");
            // The folders the run made for it, whether or not its copy got its name.
            for (QByteArray f = parentOf(c.destination); f.size() > 1 && !c.destination.isEmpty(); f = parentOf(f)) {
                const QString folder = QString::fromUtf8(f);
                if (seenFolders.contains(folder))
                    break;
                seenFolders.insert(folder);
                if (p.folders.contains(folder) || !bornSince(f, startedMs, true))
                    break;
                unrecorded.append(folder);
            }
            // A new letter case of the source's own name finds the source itself there.
            FileIdentity src;
            if (c.source.isEmpty() || c.destination.isEmpty() || destinations.contains(c.destination)
                || qstricmp(c.source.constData(), c.destination.constData()) == 0
                || !identityAt(c.destination, &c.made) || !identityAt(c.source, &src) || src.size != c.made.size
                || oneFile(c.source, src, c.destination, c.made) || !bornSince(c.destination, startedMs, false)
                || !sameContent(c.source, c.destination))
                continue;
            destinations.insert(c.destination);
            add(c);
        }
        // Deepest first, before the recorded ones: those were made earlier, so none is below.
        std::stable_sort(unrecorded.begin(), unrecorded.end(),
                         [](const QString &a, const QString &b) { return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/')); });
        p.folders = unrecorded + p.folders;
    }
    // A file put back where another entry's file stands until that one is undone (a shift made in
    // list order) must wait for it: newest first, one at a time. Letter case aside, for sticks.
    if (!p.oneAtATime) {
        QSet<QByteArray> made;
        made.reserve(p.changes.size());
        for (const UndoChange &c : std::as_const(p.changes))
            made.insert(c.destination.toLower());
        for (const UndoChange &c : std::as_const(p.changes))
            if (c.kind != UndoChange::RemoveCopy && c.kind != UndoChange::RestoreReplaced && made.contains(c.source.toLower())) {
                p.oneAtATime = true;
                break;
            }
    }
    if (p.changes.isEmpty() && doneBefore.isEmpty())
        p.problem = QStringLiteral("The last run changed no files.");
    return p;
}

int Undo::workers = 8;

namespace {
// What a change did, in the run log's words: worked out when the log is written, so that a
// million changes do not each keep a line through the undo.
QString lineOf(const UndoChange &c)
{
    switch (c.kind) {
    case UndoChange::RemoveCopy:
        return QStringLiteral("copy removed: ") + shown(c.destination);
    case UndoChange::PutBackSource:
        return QStringLiteral("source put back: ") + shown(c.source);
    case UndoChange::RestoreReplaced:
        return QStringLiteral("replaced file restored: ") + shown(c.destination);
    case UndoChange::ReverseRename:
        return QStringLiteral("rename reversed: ") + shown(c.source);
    case UndoChange::Unpark:
        return QStringLiteral("rename reversed: ") + shown(c.destination);
    }
    return QString();
}
} // namespace

UndoResult Undo::run(const UndoPlan &plan, const std::atomic<bool> *cancel,
                     const std::function<void(int, const QString &)> &progress)
{
    UndoResult res;
    res.total = plan.total();
    const QString undoPath = undoJournalOf(plan.journal);
    const bool continuing = QFile::exists(undoPath);
    if (continuing)
        removeStaleTemporaries(plan.journal);
    const int fd = ::open(QFile::encodeName(undoPath).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    std::mutex journalLock;
    auto write = [&](const QByteArray &line) {
        if (fd < 0)
            return;
        const QByteArray text = line + '\n';
        if (::write(fd, text.constData(), size_t(text.size())) != ssize_t(text.size()))
            return;
    };
    if (fd >= 0 && !continuing) {
        write(QJsonDocument(QJsonObject{{QStringLiteral("journal"), QStringLiteral("quillbarrow-undo")},
                                        {QStringLiteral("version"), RunJournal::kVersion},
                                        {QStringLiteral("run"), QFileInfo(plan.journal).fileName()},
                                        {QStringLiteral("started"), journalTime(QDateTime::currentDateTime())}})
                  .toJson(QJsonDocument::Compact));
        ::fdatasync(fd);
    }

    // Skipped: an unpark whose entry's file never came back to the temporary name (its own
    // change was not undone): nothing to do, and not a change of its own.
    enum Result { NotBegun, Done, Changed, Taken, TrashGone, Failed, Skipped };
    const int n = plan.total();
    std::vector<Result> results(size_t(n), NotBegun);
    // Each entry's change that moves its file back from the name the run gave it: an unpark whose
    // own name is taken gives the file that name again rather than leave it under a hidden
    // temporary one, and one whose file never came back has nothing to do.
    QHash<int, int> movedBack;
    for (int k = 0; k < n; ++k) {
        const UndoChange &c = plan.changes[k];
        if (c.kind == UndoChange::ReverseRename || c.kind == UndoChange::PutBackSource)
            movedBack.insert(c.entry, k);
    }

    // Renames reversed by their new names: a swap the run made in one step goes back in one.
    QHash<QByteArray, int> renamedTo;
    for (int k = 0; k < n; ++k)
        if (plan.changes[k].kind == UndoChange::ReverseRename)
            renamedTo.insert(plan.changes[k].destination, k);

    // One change, as the disk stands now; *abandoned when Stop came while it copied back;
    // *partner: the other change a swap back did as well.
    auto undoOne = [&](const UndoChange &c, bool *abandoned, int *partner) {
        // A copy back's temporary name is on the disk before it is made: the next start removes it.
        const auto temporary = [&](const QByteArray &name) {
            std::lock_guard<std::mutex> hold(journalLock);
            write(JournalLine().str("change", changeKey(c.entry, c.kind)).num("entry", c.entry).str("temporary", name).done());
            if (fd >= 0)
                ::fdatasync(fd);
        };
        Result result = Failed;
        int err = 0;
        FileIdentity now;
        const bool ours = stillMade(c.destination, c.made, c.rare().xxh128, &now);
        switch (c.kind) {
        case UndoChange::RemoveCopy:
            if (!ours) {
                // Already gone where an undo cut short removed it.
                result = continuing && !present(c.destination) ? Done : Changed;
            } else if (!c.known && !sameContent(c.source, c.destination)) {
                result = Changed; // found without a record: it goes only while it is its source's copy
            } else {
                result = ::unlink(c.destination.constData()) == 0 ? Done : Failed;
            }
            break;
        case UndoChange::PutBackSource: {
            FileIdentity back;
            if (!ours) {
                const bool moved = continuing && identityAt(c.source, &back)
                    && (FileIdentity::numbersLastAt(c.source) ? back.ino == c.made.ino && back.dev == c.made.dev
                                                              : back.sameFile(c.made, false));
                result = moved ? Done
                    : Changed;
            } else if (present(c.source)) {
                // An undo cut short may have copied it back whole already: then only the run's
                // file is left to go.
                if (continuing && copiedBack(c.source, c.destination))
                    result = c.keep || ::unlink(c.destination.constData()) == 0 ? Done : Failed;
                else
                    result = Taken;
            } else if (!makeParents(parentOf(c.source))) {
                result = Failed;
            } else if (c.keep) {
                result = copyBack(c.destination, c.source, cancel, abandoned, temporary) ? Done : Failed;
            } else if (FileSystem::MoveWithin(c.destination, c.source, &err)) {
                result = Done;
            } else if (err == EEXIST) {
                result = Taken;
            } else if (err == EXDEV) {
                // Another drive: copied back and flushed before the copy goes.
                if (copyBack(c.destination, c.source, cancel, abandoned, temporary))
                    result = ::unlink(c.destination.constData()) == 0 ? Done : Failed;
            }
            break;
        }
        case UndoChange::RestoreReplaced:
            if (!present(c.rare().trash.file))
                result = TrashGone;
            else if (present(c.destination))
                result = Taken;
            else
                result = Trash::restore(c.rare().trash, c.destination) ? Done : Failed;
            break;
        case UndoChange::ReverseRename: {
            FileIdentity at;
            if (!ours) {
                // An undo cut short may have put it back already.
                result = continuing && stillMade(c.source, c.made, QByteArray(), &at) ? Done : Changed;
            } else if (identityAt(c.source, &at) && !oneFile(c.source, at, c.destination, now)) {
                // The file there is the other half of a swap, going back to this one's new name.
                const auto other = renamedTo.constFind(c.source);
                FileIdentity theirs;
                if (other != renamedTo.constEnd() && plan.changes[*other].source == c.destination
                    && results[size_t(*other)] == NotBegun
                    && stillMade(c.source, plan.changes[*other].made, QByteArray(), &theirs)
                    && FileSystem::SwapWithin(c.destination, c.source, &err)) {
                    result = Done;
                    *partner = *other;
                } else {
                    result = Taken;
                }
            } else {
                QString from, to;
                const FileSystem &fs = FileSystem::instance();
                result = fs.fromHost(QString::fromUtf8(c.destination), &from)
                        && fs.fromHost(QString::fromUtf8(c.source), &to) && FileSystem::instance().RenameFile(from, to)
                    ? Done
                    : Failed;
            }
            break;
        }
        case UndoChange::Unpark:
            if (!present(c.source) && !c.rare().respelled.isEmpty() && present(c.rare().respelled)) {
                // Cut short after its second step: the file went on to its new spelling.
                QString from, to;
                const FileSystem &fs = FileSystem::instance();
                result = fs.fromHost(QString::fromUtf8(c.rare().respelled), &from)
                        && fs.fromHost(QString::fromUtf8(c.destination), &to) && FileSystem::instance().RenameFile(from, to)
                    ? Done
                    : Failed;
            } else if (!present(c.source)) {
                const auto back = movedBack.constFind(c.entry);
                if (back != movedBack.constEnd() && results[size_t(*back)] != Done && results[size_t(*back)] != NotBegun)
                    result = Skipped;
                else
                    result = present(c.destination) && continuing ? Done : Changed;
            }
            else if (FileSystem::MoveWithin(c.source, c.destination, &err))
                result = Done;
            else if (err == EEXIST) {
                result = Taken;
                int again = 0;
                if (const auto it = movedBack.constFind(c.entry); it != movedBack.constEnd())
                    FileSystem::MoveWithin(c.source, plan.changes[*it].destination, &again);
            } else
                result = Failed;
            break;
        }
        return result;
    };

    // The changes of one entry, in their order; entries are independent of each other but
    // for renames in place, which may form chains and so go one at a time. Removing a file
    // waits for the device on some drives (a discard each), so several go at once.
    std::vector<std::pair<int, int>> groups; // first change, end
    bool renames = false;
    for (int k = 0; k < n; ++k) {
        renames |= plan.changes[k].kind == UndoChange::ReverseRename;
        if (groups.empty() || plan.changes[groups.back().first].entry != plan.changes[k].entry)
            groups.push_back({k, k + 1});
        else
            groups.back().second = k + 1;
    }
    std::atomic<int> nextGroup{0}, begun{0};
    std::atomic<bool> stopped{false};
    // The disk tells an undo cut short what was done, so its lines need not reach the disk
    // before the next change: flushed a few times a second, each flush a journal commit.
    int sinceFlush = 0;
    QElapsedTimer lastFlush;
    lastFlush.start();
    static const char *const reasons[] = {"", "done", "changed", "taken", "trash-gone", "failed", "skipped"};
    auto work = [&] {
        for (;;) {
            const int g = nextGroup.fetch_add(1);
            if (g >= int(groups.size()) || stopped.load())
                return;
            for (int index = groups[size_t(g)].first; index < groups[size_t(g)].second; ++index) {
                const UndoChange &c = plan.changes[index];
                if (beforeChange)
                    beforeChange(index);
                // Stop is taken between entries: an entry begun is finished but for a copy back.
                if (index == groups[size_t(g)].first && cancel && cancel->load()) {
                    stopped = true;
                    return;
                }
                if (progress)
                    progress(begun.fetch_add(1),
                             shown(c.kind == UndoChange::RemoveCopy || c.kind == UndoChange::RestoreReplaced ? c.destination
                                                                                                             : c.source));
                // Done already as the other half of a swap.
                if (results[size_t(index)] != NotBegun)
                    continue;
                bool abandoned = false;
                int partner = -1;
                const Result result = undoOne(c, &abandoned, &partner);
                if (abandoned) {
                    // Stopped midway: the file is still whole where the run left it; the next Undo does it.
                    stopped = true;
                    return;
                }
                results[size_t(index)] = result;
                if (partner >= 0)
                    results[size_t(partner)] = Done;
                std::lock_guard<std::mutex> hold(journalLock);
                for (const int k : {index, partner}) {
                    if (k < 0)
                        continue;
                    const UndoChange &done = plan.changes[k];
                    write(JournalLine()
                              .str("change", changeKey(done.entry, done.kind))
                              .num("entry", done.entry)
                              .str("result", reasons[results[size_t(k)]])
                              .done());
                }
                if (++sinceFlush >= 64 && fd >= 0 && lastFlush.elapsed() >= 250) {
                    lastFlush.start();
                    ::fdatasync(fd);
                    sinceFlush = 0;
                }
            }
        }
    };
    const int threads = renames || plan.oneAtATime ? 1 : std::max(1, std::min(workers, int(groups.size())));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();
    res.stopped = stopped.load();

    const QString prefix = QStringLiteral("UNDO: ");
    res.log.reserve(n);
    for (int index = 0; index < n; ++index) {
        const UndoChange &c = plan.changes[index];
        switch (results[size_t(index)]) {
        case NotBegun:
            break;
        case Skipped:
            --res.total;
            break;
        case Done:
            ++res.undone;
            // A parked file's way back through its temporary name is told once, by its own name.
            if (c.kind != UndoChange::ReverseRename || !c.source.mid(c.source.lastIndexOf('/') + 1).startsWith(".qb-park-"))
                res.log.append(prefix + lineOf(c));
            break;
        case Changed:
            ++res.changedSince;
            res.log.append(prefix + QStringLiteral("KEPT, changed since the run: ") + shown(c.destination));
            break;
        case Taken:
            ++res.pathTaken;
            res.log.append(prefix + QStringLiteral("NOT DONE, the path is taken: ")
                           + shown(c.kind == UndoChange::RestoreReplaced || c.kind == UndoChange::Unpark ? c.destination
                                                                                                         : c.source));
            break;
        case TrashGone:
            ++res.trashGone;
            res.log.append(prefix + QStringLiteral("NOT DONE, no longer in the trash: ") + shown(c.destination));
            break;
        case Failed:
            ++res.failed;
            res.log.append(prefix + QStringLiteral("FAILED: ") + lineOf(c));
            break;
        }
    }
    if (res.stopped) {
        // Open: the next Undo goes on from what this one did.
        if (fd >= 0) {
            ::fdatasync(fd);
            ::close(fd);
        }
        return res;
    }
    // Folders the run made go when they are empty.
    for (const QString &f : plan.folders)
        ::rmdir(f.toUtf8().constData());
    if (fd >= 0) {
        write(JournalLine()
                  .str("end", "finished")
                  .num("undone", res.undone)
                  .num("changes", res.total)
                  .str("time", journalTime(QDateTime::currentDateTime()))
                  .done());
        ::fdatasync(fd);
        ::close(fd);
    }
    return res;
}

QString Undo::question(const UndoPlan &p)
{
    QStringList l;
    l << QStringLiteral("Undo the run of %1?").arg(p.started.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    l << QStringLiteral("Copies to remove: ") + NumberText(p.copies);
    l << QStringLiteral("Erased sources to put back: ") + NumberText(p.sources);
    l << QStringLiteral("Replaced files to restore: ") + NumberText(p.replaced);
    l << QStringLiteral("Renames to reverse: ") + NumberText(p.renames);
    return l.join(QLatin1String("\r\n"));
}

QString Undo::resultBox(const UndoResult &r)
{
    QStringList l;
    if (r.stopped)
        l << QStringLiteral("Undo was stopped.");
    l << QStringLiteral("%1 of %2 changes were undone.").arg(NumberText(r.undone), NumberText(r.total));
    const int notDone = r.total - r.undone - r.left();
    if (r.stopped && r.left() > 0)
        l << QStringLiteral("%1 were not begun; they are as the run left them, and Undo Last Run finishes them.")
                 .arg(NumberText(r.left()));
    if (notDone > 0) {
        l << QStringLiteral("%1 were not:").arg(NumberText(notDone));
        if (r.changedSince)
            l << QStringLiteral("%1 changed or removed since the run, kept as they are.").arg(NumberText(r.changedSince));
        if (r.pathTaken)
            l << QStringLiteral("%1 whose path is taken by another file, never overwritten.").arg(NumberText(r.pathTaken));
        if (r.trashGone)
            l << QStringLiteral("%1 replaced files no longer in the trash.").arg(NumberText(r.trashGone));
        if (r.failed)
            l << QStringLiteral("%1 refused by the drive.").arg(NumberText(r.failed));
        l << QStringLiteral("The run log lists them.");
    }
    return l.join(QLatin1String("\r\n"));
}
