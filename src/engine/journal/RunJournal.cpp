/*
 * Writes a run's journal as one JSON object per line and reads such journals back. begin() writes
 * a header holding the run's setup and job, then one plan line per entry. Records added by
 * append() collect in a buffer under a mutex. drain() writes that buffer out with the lock
 * released, either plainly or followed by fdatasync, and writeThrough() and makeDurable() wait on
 * it by sequence number. end() makes a closing record durable and shuts the file. The free
 * functions turn a setup into JSON and back, parse a journal up to its first cut-off or damaged
 * line, and deal with runs that were left unfinished.
 */
#include "engine/journal/RunJournal.h"

#include "engine/run/RunEngine.h"
#include "engine/run/Shares.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Static hooks, shared by every journal, called by drain() outside the lock with the journal and
// the last sequence number it covered: onDurable after a flush to the disk, onWritten after a
// plain write.
std::function<void(const RunJournal &, quint64)> RunJournal::onDurable;
std::function<void(const RunJournal &, quint64)> RunJournal::onWritten;

namespace {

// Writes the bytes as a quoted JSON string. Only the quote, the backslash and bytes below 0x20 are
// escaped, and bytes of 0x80 and above pass through, which keeps UTF-8 intact. Runs of plain bytes
// go out in one append: for a"b it appends "a, then \", then b".
void escapeInto(QByteArray &out, const QByteArray &utf8)
{
    out += '"';
    const char *const data = utf8.constData();
    const qsizetype n = utf8.size();
    qsizetype plain = 0; // start of the characters not yet written, which need no escape
    for (qsizetype k = 0; k < n; ++k) {
        const char c = data[k];
        // The uchar cast matters where char is signed: without it, UTF-8 lead and trail bytes
        // would look negative and be escaped.
        if (c != '"' && c != '\\' && uchar(c) >= 0x20)
            continue;
        // The plain run before this byte is written first, so the escape lands in its place.
        out.append(data + plain, k - plain);
        plain = k + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", uchar(c));
            out += buf;
        }
        }
    }
    // Writes the plain bytes left after the last escape, then closes the quote.
    out.append(data + plain, n - plain);
    out += '"';
}

// Keeps writing until every byte is out, because write may take only part. EINTR is retried; any
// other error returns false with errno left for the caller to report.
bool writeAll(int fd, const char *data, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        n -= size_t(w);
    }
    return true;
}

// Empty when the drive path has no host form.
QString hostOf(const QString &drivePath)
{
    QString host;
    return FileSystem::instance().toHost(drivePath, &host) ? host : QString();
}

// An empty host path gives an empty result without asking the file system.
QString drivePathOf(const QString &host)
{
    QString d;
    return !host.isEmpty() && FileSystem::instance().fromHost(host, &d) ? d : QString();
}

// The header's job keeps no entries, since the plan lines list them; Resume puts entries back from
// the plan.
QJsonObject withoutEntries(QJsonObject job)
{
    job.insert(QStringLiteral("entries"), QJsonArray());
    return job;
}

} // namespace

// A comma goes first only when more than one byte has been written since the line's start, that
// is, when a field is already there. A fresh line gets "plan": and the next key gets ,"source":.
// The key is cut to 60 bytes, which leaves room in buf for the comma, both quotes and the colon.
JournalLine &JournalLine::key(const char *k)
{
    // One append for the comma, the quoted key and its colon: a run writes tens of thousands.
    char buf[64];
    size_t n = 0;
    if (m_out->size() - m_start > 1)
        buf[n++] = ',';
    buf[n++] = '"';
    const size_t len = qMin(std::strlen(k), sizeof buf - 4);
    std::memcpy(buf + n, k, len);
    n += len;
    buf[n++] = '"';
    buf[n++] = ':';
    m_out->append(buf, qsizetype(n));
    return *this;
}

JournalLine &JournalLine::str(const char *k, const QByteArray &utf8)
{
    key(k);
    escapeInto(*m_out, utf8);
    return *this;
}

namespace {
// A number's digits without the cost of a formatted print, which a run makes tens of thousands of.
template <typename T> void appendNumber(QByteArray &out, T v)
{
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
}

// Copies a string literal without its terminating NUL, so N is one more than the bytes copied, and
// returns the point just after them.
template <size_t N> char *put(char *at, const char (&text)[N])
{
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

// A number's digits, at most 20 and a sign.
struct Digits {
    // The digits are formed once, at construction, so identity() can place them into its buffer
    // with plain copies.
    template <typename T> explicit Digits(T v) : len(size_t(std::to_chars(text, text + sizeof text, v).ptr - text)) {}
    char *put(char *at) const
    {
        std::memcpy(at, text, qMin(len, sizeof text));
        return at + qMin(len, sizeof text);
    }
    char text[24];
    size_t len;
};
} // namespace

JournalLine &JournalLine::num(const char *k, qint64 v)
{
    key(k);
    appendNumber(*m_out, v);
    return *this;
}

JournalLine &JournalLine::boolean(const char *k, bool v)
{
    key(k);
    *m_out += v ? "true" : "false";
    return *this;
}

JournalLine &JournalLine::null(const char *k)
{
    key(k);
    *m_out += "null";
    return *this;
}

// Writes the same shape identityFrom() reads back: dev, ino and mtime as quoted digits, size as a
// bare number. The 160-byte buffer holds four numbers of at most 24 bytes each plus the fixed
// text.
JournalLine &JournalLine::identity(const char *k, const FileIdentity &id)
{
    key(k);
    // Device and inode numbers may pass 2^53, which JSON readers round: written as text.
    Digits dev(id.dev), ino(id.ino), size(id.size), mtime(id.mtimeNs);
    char buf[160];
    char *at = put(buf, "{\"dev\":\"");
    at = dev.put(at);
    at = put(at, "\",\"ino\":\"");
    at = ino.put(at);
    at = put(at, "\",\"size\":");
    at = size.put(at);
    at = put(at, ",\"mtime\":\"");
    at = mtime.put(at);
    at = put(at, "\"}");
    m_out->append(buf, at - buf);
    return *this;
}

// The text is inserted unchecked, so the caller must pass a whole JSON value or the line will not
// parse back.
JournalLine &JournalLine::raw(const char *k, const QByteArray &json)
{
    key(k);
    *m_out += json;
    return *this;
}

// Keeps the host form of the last folder asked for, so a run of entries in one folder maps that
// folder only once. A name the file system rejects is mapped whole and leaves the cache untouched.
// While the cached folder cannot be mapped, every name in it yields an empty path.
QByteArray JournalHostPaths::of(const QString &folder, const QString &name)
{
    if (!FileSystem::isValidName(name))
        return journalHost(folder + QLatin1Char('\\') + name);
    if (!m_known || folder != m_folder) {
        QString host;
        m_known = true;
        m_folder = folder;
        m_ok = FileSystem::instance().toHost(folder, &host);
        m_host = host.toUtf8();
        // The slash is added once here, so each join needs no check; a root "/" is left as it is.
        if (!m_host.endsWith('/'))
            m_host += '/';
    }
    if (!m_ok)
        return QByteArray();
    // Most names are ASCII: written straight behind the folder, without a UTF-8 copy of their own.
    QByteArray path(m_host.size() + name.size(), Qt::Uninitialized);
    std::memcpy(path.data(), m_host.constData(), size_t(m_host.size()));
    char *at = path.data() + m_host.size();
    const auto *c = reinterpret_cast<const char16_t *>(name.utf16());
    for (qsizetype i = 0; i < name.size(); ++i) {
        // At the first non-ASCII unit the partly filled buffer is dropped and the whole name is
        // converted to UTF-8 instead.
        if (c[i] >= 0x80)
            return m_host + name.toUtf8();
        at[i] = char(c[i]);
    }
    return path;
}

QByteArray journalHost(const QString &drivePath)
{
    QString host;
    return FileSystem::instance().toHost(drivePath, &host) ? host.toUtf8() : QByteArray();
}

// Same field layout as JournalLine::identity(), for records built as QJsonObject; size is stored
// as a double and so is exact only up to 2^53.
QJsonObject identityJson(const FileIdentity &id)
{
    return QJsonObject{{QStringLiteral("dev"), QString::number(id.dev)},
                       {QStringLiteral("ino"), QString::number(id.ino)},
                       {QStringLiteral("size"), double(id.size)},
                       {QStringLiteral("mtime"), QString::number(id.mtimeNs)}};
}

// True only when dev, ino and mtime parse as integers and size is a non-negative number; *id may
// be partly overwritten even when it returns false.
bool identityFrom(const QJsonValue &v, FileIdentity *id)
{
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    bool a = false, b = false, c = false;
    id->dev = o.value(QStringLiteral("dev")).toString().toULongLong(&a);
    id->ino = o.value(QStringLiteral("ino")).toString().toULongLong(&b);
    id->mtimeNs = o.value(QStringLiteral("mtime")).toString().toLongLong(&c);
    const QJsonValue size = o.value(QStringLiteral("size"));
    id->size = qint64(size.toDouble(-1));
    return a && b && c && size.isDouble() && id->size >= 0;
}

QString journalTime(const QDateTime &t) { return t.toString(Qt::ISODateWithMs); }

// A journal still open here is made durable with makeDurable's default sequence and then closed;
// after end() the descriptor is -1, so this is skipped.
RunJournal::~RunJournal()
{
    if (m_fd >= 0) {
        makeDurable();
        ::close(m_fd);
    }
}

QString RunJournal::folder()
{
    // XDG_STATE_HOME is used only when set to an absolute path; otherwise the usual ~/.local/state
    // is used.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !state.startsWith(QLatin1Char('/')))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/quillbarrow/runs");
}

// Newest first: the timestamp in each name sorts by text in time order, and Reversed puts the
// latest at the front. Undo journals match run-*.jsonl as well, so they are filtered out by their
// suffix.
QStringList RunJournal::runJournals()
{
    QDir dir(folder());
    QStringList names;
    for (const QString &n : dir.entryList({QStringLiteral("run-*.jsonl")}, QDir::Files, QDir::Name | QDir::Reversed))
        if (!n.endsWith(QLatin1String(".undo.jsonl")))
            names.append(dir.filePath(n));
    return names;
}

// The rules' qint16 flags are stored as booleans (true when nonzero) and their kinds as ints.
// Pivots are stored as host paths, so a resume can map them to whatever drive letters are mounted
// then.
QJsonObject snapshotSetup(const RunSnapshot &s)
{
    const RenameSettings &r = s.map.rename;
    const RenameRules &rules = r.rules;
    QJsonObject rename{{QStringLiteral("serialize"), rules.SerializeOn != 0},
                       {QStringLiteral("serialFormat"), int(rules.SerialFormat)},
                       {QStringLiteral("serialCase"), int(rules.SerialCase)},
                       {QStringLiteral("serialPlace"), int(rules.SerialPlace)},
                       {QStringLiteral("changeExtension"), rules.ChangeExtOn != 0},
                       {QStringLiteral("addString"), rules.AddStringOn != 0},
                       {QStringLiteral("addAtFront"), rules.AddAtFront != 0},
                       {QStringLiteral("remove"), rules.RemoveOn != 0},
                       {QStringLiteral("removeFromFront"), rules.RemoveFromFront != 0},
                       {QStringLiteral("letterCase"), int(rules.LetterCase)},
                       {QStringLiteral("serialStartNum"), int(r.SerialStartNum)},
                       {QStringLiteral("serialStartValue"), r.SerialStartValue},
                       {QStringLiteral("newExtension"), r.NewExt},
                       {QStringLiteral("string"), r.AddString},
                       {QStringLiteral("removeCount"), int(r.RemoveCount)},
                       {QStringLiteral("findReplace"), r.findReplace.on},
                       {QStringLiteral("find"), r.findReplace.find},
                       {QStringLiteral("replace"), r.findReplace.replace},
                       {QStringLiteral("findInExtension"), r.findReplace.extensionToo},
                       {QStringLiteral("dateSource"), int(r.date.source)},
                       {QStringLiteral("dateFormat"), r.date.format},
                       {QStringLiteral("datePlace"), int(r.date.place)}};
    return QJsonObject{{QStringLiteral("byDate"), s.map.byDate},
                       {QStringLiteral("datePattern"), s.map.datePattern},{QStringLiteral("overwrite"), s.overwriteOn},
                       {QStringLiteral("deleteSource"), s.deleteSourceOn},
                       {QStringLiteral("verify"), s.verifyOn},
                       {QStringLiteral("onlyChanged"), s.onlyChangedOn},
                       {QStringLiteral("pivotOn"), s.map.pivotOn},
                       {QStringLiteral("sourcePivot"), hostOf(s.map.srcPivot)},
                       {QStringLiteral("destinationPivot"), hostOf(s.map.dstPivot)},
                       {QStringLiteral("backupExtension"), s.map.backupExt},
                       {QStringLiteral("renameOn"), s.map.renameOn},
                       {QStringLiteral("rename"), rename}};
}

bool snapshotFromSetup(const QJsonObject &o, RunSnapshot *s)
{
    // Reports whether the key holds a JSON boolean, and only then sets *out.
    auto flag = [&](const QJsonObject &from, const char *k, bool *out) {
        const QJsonValue v = from.value(QLatin1String(k));
        if (!v.isBool())
            return false;
        *out = v.toBool();
        return true;
    };
    bool renameSerialize = false, changeExt = false, addString = false, addAtFront = false, remove = false,
         removeFront = false;
    // These four flags and the six rename flags below are required. Without any of them the setup
    // is refused, and *s may already be partly filled.
    if (!flag(o, "overwrite", &s->overwriteOn) || !flag(o, "deleteSource", &s->deleteSourceOn)
        || !flag(o, "pivotOn", &s->map.pivotOn) || !flag(o, "renameOn", &s->map.renameOn))
        return false;
    // verify and onlyChanged may be absent and then count as off.
    s->verifyOn = o.value(QStringLiteral("verify")).toBool(false);
    s->onlyChangedOn = o.value(QStringLiteral("onlyChanged")).toBool(false);
    const QString src = o.value(QStringLiteral("sourcePivot")).toString();
    const QString dst = o.value(QStringLiteral("destinationPivot")).toString();
    // An empty source pivot means none. A source pivot that is given must map, and the destination
    // pivot must always map.
    s->map.srcPivot = src.isEmpty() ? QString() : drivePathOf(src);
    s->map.dstPivot = drivePathOf(dst);
    if (s->map.dstPivot.isEmpty() || (!src.isEmpty() && s->map.srcPivot.isEmpty()))
        return false; // a drive that is not mounted now
    s->map.backupExt = o.value(QStringLiteral("backupExtension")).toString();
    const QJsonObject r = o.value(QStringLiteral("rename")).toObject();
    if (!flag(r, "serialize", &renameSerialize) || !flag(r, "changeExtension", &changeExt)
        || !flag(r, "addString", &addString) || !flag(r, "addAtFront", &addAtFront) || !flag(r, "remove", &remove)
        || !flag(r, "removeFromFront", &removeFront))
        return false;
    RenameSettings &rs = s->map.rename;
    RenameRules &rules = rs.rules;
    // Turns a boolean back into the rules' flag form: -1 when on, 0 when off.
    auto on = [](bool b) { return qint16(b ? -1 : 0); };
    rules.SerializeOn = on(renameSerialize);
    rules.ChangeExtOn = on(changeExt);
    rules.AddStringOn = on(addString);
    rules.AddAtFront = on(addAtFront);
    rules.RemoveOn = on(remove);
    rules.RemoveFromFront = on(removeFront);
    // Out-of-range kinds are clamped to the nearest end, so a serialCase of 7 is read as 2 and a
    // negative one as 0.
    rules.SerialFormat = SerialFormatKind(qBound(0, r.value(QStringLiteral("serialFormat")).toInt(), 1));
    rules.SerialCase = LetterCaseKind(qBound(0, r.value(QStringLiteral("serialCase")).toInt(), 2));
    rules.SerialPlace = SerialPlaceKind(qBound(0, r.value(QStringLiteral("serialPlace")).toInt(), 2));
    rules.LetterCase = LetterCaseKind(qBound(0, r.value(QStringLiteral("letterCase")).toInt(), 2));
    rs.SerialStartNum = qint16(r.value(QStringLiteral("serialStartNum")).toInt());
    rs.SerialStartValue = r.value(QStringLiteral("serialStartValue")).toDouble();
    rs.NewExt = r.value(QStringLiteral("newExtension")).toString();
    rs.AddString = r.value(QStringLiteral("string")).toString();
    rs.RemoveCount = qint16(r.value(QStringLiteral("removeCount")).toInt());
    // Left out by journals of earlier versions: off.
    rs.findReplace.on = r.value(QStringLiteral("findReplace")).toBool(false);
    rs.findReplace.find = r.value(QStringLiteral("find")).toString();
    rs.findReplace.replace = r.value(QStringLiteral("replace")).toString();
    rs.findReplace.extensionToo = r.value(QStringLiteral("findInExtension")).toBool(false);
    rs.date.source = DateSourceKind(qBound(0, r.value(QStringLiteral("dateSource")).toInt(), 2));
    // When the key is absent, the value already in *s is kept, so the caller's defaults stand.
    rs.date.format = r.value(QStringLiteral("dateFormat")).toString(rs.date.format);
    rs.date.place = SerialPlaceKind(qBound(0, r.value(QStringLiteral("datePlace")).toInt(int(rs.date.place)), 2));
    s->map.byDate = o.value(QStringLiteral("byDate")).toBool(false);
    s->map.datePattern = o.value(QStringLiteral("datePattern")).toString(s->map.datePattern);
    return true;
}

namespace {

// The plan lines of entries [from, to).
QByteArray planLinesOf(const RunSnapshot &snap, int from, int to)
{
    // Every entry as it maps now, with the serial it has when every entry before it succeeds;
    // a planned entry as it was planned.
    QByteArray text;
    // Reserves about 160 bytes per plan line up front.
    text.reserve((to - from) * 160);
    QString lastFolder;
    Destination d;
    // removeFailed is written on a line only when the remove rule is active, which is what
    // appendPlanLine's removal flag decides.
    const bool removal = snap.map.renameOn && snap.map.rename.rules.RemoveOn != 0;
    // When the map reads dates, names that come out the same are numbered through ClashNames in
    // list order.
    const bool numberClashes = snap.map.readsDates();
    ClashNames clashes;
    JournalHostPaths sources, destinations;
    for (int i = from; i < to; ++i) {
        const RunEntry &e = snap.entries[i];
        QByteArray dest;
        bool removeFailed = false;
        // A resumed snapshot keeps its planned destinations exactly. An entry with no planned
        // folder gets a null destination.
        if (snap.planned) {
            if (!e.plannedFolder.isEmpty())
                dest = destinations.of(e.plannedFolder, e.plannedName);
            removeFailed = e.plannedRemoveFailed;
        } else {
            // MapFolder is redone only when the folder changes, so entries listed together in one
            // folder share its result.
            if (i == from || e.folder != lastFolder) {
                d = MapFolder(snap.map, e.folder);
                lastFolder = e.folder;
            }
            MapName(snap.map, e.folder, e.name, i, &d, i);
            // Names the date rules give twice are numbered here as the run numbers them.
            const bool refused = !d.pivotPassed || (snap.map.renameOn && d.removeFailed) || d.nameIllegal;
            if (numberClashes && !refused) {
                const QString taken = clashes.take(d.destFolder, d.destName, snap.map.backupExt);
                if (taken != d.destName) {
                    d.destName = taken;
                    d.destPath = d.destFolder + QLatin1Char('\\') + d.destName;
                }
            }
            // An entry that fails the pivot gets no destination, which its plan line records as
            // null.
            if (d.pivotPassed)
                dest = destinations.of(d.destFolder, d.destName);
            removeFailed = d.removeFailed;
        }
        RunJournal::appendPlanLine(&text, i, sources.of(e.folder, e.name), dest, removal, removeFailed);
    }
    return text;
}

} // namespace

QByteArray RunJournal::planLines(const RunSnapshot &snap)
{
    // One part when names can clash, because ClashNames must see every entry in order. Otherwise
    // sharesFor picks the number of parts, and each part writes only its own slot in texts,
    // indexed by part.
    const int n = int(snap.entries.size());
    // Names that clash are numbered in list order, so those plans are worked out in one go;
    // others a share of the list on each core, as they are the wait before a run's first copy.
    const int parts = snap.map.readsDates() ? 1 : sharesFor(n, 1024, 4);
    if (parts == 1)
        return planLinesOf(snap, 0, n);
    std::vector<QByteArray> texts(static_cast<size_t>(parts));
    inShares(n, parts, [&](int part, int from, int to) { texts[size_t(part)] = planLinesOf(snap, from, to); });
    return joined(std::move(texts));
}

// Writes a line such as {"plan":3,"source":"/a/b","destination":null}. Its "plan" key is what
// Resume::plan uses to tell plan lines from step records.
void RunJournal::appendPlanLine(QByteArray *text, int entry, const QByteArray &source, const QByteArray &destination,
                                bool removal, bool removeFailed)
{
    JournalLine line(text); // written in place: a plan has tens of thousands of lines
    line.num("plan", entry).str("source", source);
    if (destination.isEmpty())
        line.null("destination");
    else
        line.str("destination", destination);
    // A resumed entry is refused for it as it was planned.
    if (removal)
        line.boolean("removeFailed", removeFailed);
    *text += "}\n";
}

// The file name comes from the UTC time to the millisecond. O_EXCL means an existing journal is
// never reused: on EEXIST the suffixes -1 to -99 are tried, and any other error stops at once. The
// mode 0600 keeps the journal readable by its owner only.
bool RunJournal::begin(const RunSnapshot &snap, const QJsonObject &job, QString *error, const QByteArray *plan)
{
    const QString dir = folder();
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("The folder cannot be made.");
        return false;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString base = dir + QStringLiteral("/run-") + now.toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    // The loop ends as soon as a descriptor is open, so m_path names the file actually made.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_path = base + (attempt ? QStringLiteral("-%1").arg(attempt) : QString()) + QStringLiteral(".jsonl");
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

    // The run as planned.
    QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("journal"), QStringLiteral("quillbarrow-run")},
                                                {QStringLiteral("version"), kVersion},
                                                {QStringLiteral("started"), journalTime(now.toLocalTime())},
                                                {QStringLiteral("entries"), int(snap.entries.size())},
                                                {QStringLiteral("setup"), snapshotSetup(snap)},
                                                {QStringLiteral("job"), withoutEntries(job)}})
                          .toJson(QJsonDocument::Compact);
    text += '\n';
    // The plan is written after the head, not appended to it: a copy of a million lines would
    // double the run's largest text.
    const QByteArray made = plan ? QByteArray() : planLines(snap);
    const QByteArray &lines = plan ? *plan : made;
    // Written now, so that a run killed midway can be resumed; on the disk only before the run's
    // first change (planOnDisk()), so a run that changes nothing waits for no flush but its end's.
    if (!writeAll(m_fd, text.constData(), size_t(text.size()))
        || !writeAll(m_fd, lines.constData(), size_t(lines.size()))) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(m_fd);
        // A file whose head or plan failed to write is removed, so it is never taken for an
        // unfinished run.
        m_fd = -1;
        ::unlink(QFile::encodeName(m_path).constData());
        return false;
    }
    // Setting m_dir makes the first durable drain also fsync the folder.
    m_dir = QFile::encodeName(dir);
    // The head and plan count as sequence kPlanned, so appended records are numbered after it, and
    // makeDurable(kPlanned) flushes the head and plan that were written straight to the file.
    m_appended = kPlanned;
    // Older journals go: the last runs are kept, with what undid them.
    const QStringList runs = runJournals();
    // The list is newest first, with the new journal at index 0, so every journal from index kKept
    // on is among the oldest; each one's undo journal goes with it.
    for (int i = kKept; i < runs.size(); ++i) {
        QFile::remove(runs[i]);
        QFile::remove(QString(runs[i]).replace(QStringLiteral(".jsonl"), QStringLiteral(".undo.jsonl")));
    }
    return true;
}

// Returns the line's sequence number for writeThrough() or makeDurable(). At 64 KiB the buffer is
// written out without a flush, unless another thread is already writing it.
quint64 RunJournal::append(const QByteArray &line)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_buffer += line;
    m_buffer += '\n';
    const quint64 seq = ++m_appended;
    // Written out now and then without a flush, so a crash loses little and the buffer stays small.
    if (m_buffer.size() >= (1 << 16) && !m_flushing)
        drain(lock, false);
    return seq;
}

quint64 RunJournal::lastSeq()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_appended;
}

// False when the journal is closed as well as when the write fails.
bool RunJournal::writeOut(QByteArray &&data) { return m_fd >= 0 && writeAll(m_fd, data.constData(), size_t(data.size())); }

// Must be called with the lock held. It takes the whole buffer, so every line up to `upto` goes
// out, including those other threads are waiting on. While the lock is let go, m_flushing keeps
// any other drain from starting, and waiters sleep on m_flushed.
bool RunJournal::drain(std::unique_lock<std::mutex> &lock, bool durable)
{
    // Every line added so far goes, for the other callers waiting too; the file is written with
    // the lock let go.
    QByteArray data;
    data.swap(m_buffer);
    const quint64 upto = m_appended;
    m_flushing = true;
    lock.unlock();
    // fdatasync runs only after the write succeeded.
    bool ok = writeOut(std::move(data)) && (!durable || ::fdatasync(m_fd) == 0);
    // The first flush puts the folder's entry for the file on the disk too.
    if (ok && durable && !m_dir.isEmpty()) {
        const int dfd = ::open(m_dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = dfd >= 0 && ::fsync(dfd) == 0;
        if (dfd >= 0)
            ::close(dfd);
        if (ok)
            m_dir.clear();
    }
    if (ok && (durable ? onDurable : onWritten))
        (durable ? onDurable : onWritten)(*this, upto);
    lock.lock();
    m_flushing = false;
    // Only a successful durable drain moves m_durable forward. m_failed, once set, stays set for
    // the rest of the journal.
    if (ok && durable)
        m_durable = upto;
    m_failed |= !ok;
    m_flushed.notify_all();
    return ok;
}

// Waits for any drain in progress, then writes whatever is still buffered, including lines after
// seq. Nothing is written once a drain has failed.
bool RunJournal::writeThrough(quint64 seq)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A flush in progress wrote what it took; what is still buffered is written here.
    while (m_flushing)
        m_flushed.wait(lock);
    // Lines not in the buffer were written already.
    if (!m_failed && seq > m_durable && !m_buffer.isEmpty())
        drain(lock, false);
    return !m_failed;
}

// Loops because a drain already in progress may have started before seq's line was buffered, or
// may have been a plain write; when it ends, the test is made again. Returns whether seq reached
// the disk, and false after any failure.
bool RunJournal::makeDurable(quint64 seq)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_durable < seq && !m_failed) {
        if (m_flushing)
            m_flushed.wait(lock);
        else
            drain(lock, true);
    }
    return m_durable >= seq;
}

// The end record gives the kind, the processed and total counts and the local time. It is made
// durable before the file is closed, and a second call does nothing.
void RunJournal::end(const QString &kind, int processed, int total)
{
    if (m_fd < 0)
        return;
    JournalLine line;
    line.str("end", kind).num("processed", processed).num("entries", total).str(
        "time", journalTime(QDateTime::currentDateTime()));
    makeDurable(append(line.done()));
    ::close(m_fd);
    m_fd = -1;
}

// Parses the record's text on every call. Text that does not parse gives an empty object.
QJsonObject JournalRecords::at(qsizetype i) const
{
    return QJsonDocument::fromJson(text(i).toByteArray()).object();
}

QVector<QJsonObject> JournalRecords::parsed() const
{
    QVector<QJsonObject> all;
    all.reserve(size());
    for (const QJsonObject &r : *this)
        all.append(r);
    return all;
}

// The first line must be a header of the given kind and of version kVersion. Records are kept up
// to the first line that is cut off or does not parse. End records are kept apart from the
// records, and the last one read wins.
JournalRead readJournal(const QString &path, const char *kind)
{
    JournalRead j;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        j.problem = QStringLiteral("The journal cannot be read.");
        return j;
    }
    // Read a line at a time: the records keep their text alone.
    bool first = true;
    QByteArray last; // the last line that is not empty, cut off or not
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        if (!line.trimmed().isEmpty())
            last = line;
        // A last line without its newline counts as cut off, even when its JSON is complete.
        if (!line.endsWith('\n'))
            break; // a line cut off by a crash is never acted on
        line.chop(1);
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject())
            break; // nothing after a damaged line is trusted
        const QJsonObject o = doc.object();
        if (first) {
            first = false;
            if (o.value(QStringLiteral("journal")).toString() != QLatin1String(kind)) {
                j.problem = QStringLiteral("The file is not a journal of this program.");
                return j;
            }
            if (o.value(QStringLiteral("version")).toInt(-1) != RunJournal::kVersion) {
                j.problem = QStringLiteral("The journal was written by another version of this program.");
                return j;
            }
            j.header = o;
            continue;
        }
        if (o.contains(QStringLiteral("end"))) {
            j.ended = true;
            j.endRecord = o;
            continue;
        }
        j.records.append(line);
    }
    // The rest of the file is read only to find its last non-empty line.
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        if (!line.trimmed().isEmpty())
            last = line;
    }
    j.records.squeeze();
    // No complete, valid line was read: the file is empty, or its first line is cut off or
    // damaged.
    if (first) {
        j.problem = QStringLiteral("The journal is empty or damaged.");
        return j;
    }
    // After a damaged line only an end record, written by a later start, still counts.
    if (!j.ended) {
        const QJsonDocument end = QJsonDocument::fromJson(last.trimmed());
        if (end.isObject() && end.object().contains(QStringLiteral("end"))) {
            j.ended = true;
            j.endRecord = end.object();
        }
    }
    return j;
}

// Looks only at the first line, read up to 1 MiB; a longer header has no newline within that limit
// and counts as damaged. Returns an empty string when the header is fine.
QString journalHeaderProblem(const QString &path, const char *kind)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("The journal of the last run cannot be read.");
    const QByteArray first = f.readLine(1 << 20);
    if (!first.endsWith('\n'))
        return QStringLiteral("The journal of the last run is empty or damaged.");
    const QJsonDocument doc = QJsonDocument::fromJson(first);
    if (!doc.isObject() || doc.object().value(QStringLiteral("journal")).toString() != QLatin1String(kind))
        return QStringLiteral("The journal of the last run is damaged.");
    if (doc.object().value(QStringLiteral("version")).toInt(-1) != RunJournal::kVersion)
        return QStringLiteral("The journal of the last run was written by another version of this program.");
    return QString();
}

// Removes the files named by records' "temporary" fields, but only when the file name starts with
// .qb-copy- and lstat finds a regular file, so links are not followed. Returns how many were
// removed.
int removeJournalTemporaries(const JournalRead &j)
{
    int removed = 0;
    for (const QJsonObject &r : j.records) {
        const QString tmp = r.value(QStringLiteral("temporary")).toString();
        if (tmp.isEmpty())
            continue;
        const QByteArray host = tmp.toUtf8();
        // Only the program's own temporary names, and only files.
        if (!host.mid(host.lastIndexOf('/') + 1).startsWith(".qb-copy-"))
            continue;
        struct stat st;
        if (::lstat(host.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(host.constData()) == 0)
            ++removed;
    }
    return removed;
}

// Only the newest journal is looked at. It is returned only when it reads back and has no end
// record.
QString unfinishedRunJournal()
{
    const QStringList runs = RunJournal::runJournals();
    if (runs.isEmpty())
        return QString();
    const JournalRead j = readJournal(runs.first());
    return j.usable() && !j.ended ? runs.first() : QString();
}

// Errors are ignored throughout. When the file cannot be opened for appending, nothing is written.
// The end record carries no counts, only the kind and the time.
void closeUnfinishedJournal(const QString &path, const QString &kind)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return;
    // A line cut off by the crash is ended first, so the end record stands on a line of its own.
    QFile f(path);
    QByteArray text;
    if (f.open(QIODevice::ReadOnly) && f.size() > 0) {
        // If the last byte is not a newline, one is written before the end record.
        f.seek(f.size() - 1);
        if (f.read(1) != "\n")
            text += '\n';
    }
    JournalLine line;
    line.str("end", kind).str("time", journalTime(QDateTime::currentDateTime()));
    text += line.done() + '\n';
    writeAll(fd, text.constData(), size_t(text.size()));
    ::fdatasync(fd);
    ::close(fd);
}
