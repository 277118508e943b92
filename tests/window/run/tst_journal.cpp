// The run journal: what a run records, in which order against what it erases and replaces,
// undoing a run from it, damaged journals, and real crashes of a run in a child process.
#include "RunTexts.h"
#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/reports/ReportModel.h"
#include "engine/fs/Trash.h"
#include "engine/job/Job.h"
#include "engine/journal/Resume.h"
#include "engine/journal/RunJournal.h"
#include "engine/run/RunThread.h"
#include "engine/journal/Undo.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QtTest>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>

// ---- The calls that erase a source or move a replaced file away, watched while a test asks.
static std::function<void(const char *what, const QByteArray &path)> g_destructive;

template <typename F> static F nextCall(const char *name) { return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name)); }

extern "C" int unlink(const char *path) __THROW
{
    static const auto next = nextCall<int (*)(const char *)>("unlink");
    if (g_destructive)
        g_destructive("erase", QByteArray(path));
    return next(path);
}

extern "C" int renameat(int olddir, const char *oldpath, int newdir, const char *newpath) __THROW
{
    static const auto next = nextCall<int (*)(int, const char *, int, const char *)>("renameat");
    // A file moved into the trash is the file a copy replaces.
    if (g_destructive && newdir == AT_FDCWD && QByteArray(newpath).contains("/Trash/files/")) {
        char link[64], dir[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", olddir);
        const ssize_t n = olddir == AT_FDCWD ? -1 : ::readlink(link, dir, sizeof dir - 1);
        const QByteArray whole = n > 0 ? QByteArray(dir, int(n)) + '/' + oldpath : QByteArray(oldpath);
        g_destructive("replace", whole);
    }
    return next(olddir, oldpath, newdir, newpath);
}

// The calls that make a name appear (a folder, a copy given its name, a rename), watched while a
// test asks; and links under a destination that the disk refuses, as many as a test asks.
static std::function<void(const QByteArray &path)> g_change;
static std::atomic<int> g_refusedLinks{0};
// Called once a name was made by a link (a nameless copy given its name), with that path.
static std::function<void(const QByteArray &path)> g_linked;

extern "C" int mkdir(const char *path, mode_t mode) __THROW
{
    static const auto next = nextCall<int (*)(const char *, mode_t)>("mkdir");
    if (g_change)
        g_change(QByteArray(path));
    return next(path, mode);
}

extern "C" int linkat(int olddir, const char *oldpath, int newdir, const char *newpath, int flags) __THROW
{
    static const auto next = nextCall<int (*)(int, const char *, int, const char *, int)>("linkat");
    auto whole = [&] {
        char link[64], dir[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", newdir);
        const ssize_t n = newdir == AT_FDCWD ? -1 : ::readlink(link, dir, sizeof dir - 1);
        return n > 0 ? QByteArray(dir, int(n)) + '/' + newpath : QByteArray(newpath);
    };
    if (g_change)
        g_change(whole());
    if (QByteArray(newpath).contains("/d/dst/") && g_refusedLinks.fetch_sub(1) > 0) {
        errno = EIO;
        return -1;
    }
    const int r = next(olddir, oldpath, newdir, newpath, flags);
    if (r == 0 && g_linked)
        g_linked(whole());
    return r;
}

extern "C" int rename(const char *oldpath, const char *newpath) __THROW
{
    static const auto next = nextCall<int (*)(const char *, const char *)>("rename");
    if (g_change)
        g_change(QByteArray(newpath));
    return next(oldpath, newpath);
}

// The bytes of a run journal that fdatasync has put on the disk: what a crash of the machine,
// not only of the program, leaves of it, and how often a run journal was flushed. Watched while
// a test asks.
static std::atomic<bool> g_watchSyncs{false};
static std::mutex g_syncMutex;
static QByteArray g_synced;
static std::atomic<int> g_journalSyncs{0};

extern "C" int fdatasync(int fd)
{
    static const auto next = nextCall<int (*)(int)>("fdatasync");
    if (!g_watchSyncs)
        return next(fd);
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    struct stat st;
    if (n <= 0 || !QByteArray(target, int(n)).contains("/quillbarrow/runs/run-") || ::fstat(fd, &st) != 0)
        return next(fd);
    // What was written before the call is what the call makes durable.
    const int r = next(fd);
    ++g_journalSyncs;
    if (r == 0) {
        QFile f(QFile::decodeName(QByteArray(target, int(n))));
        f.open(QIODevice::ReadOnly);
        const QByteArray text = f.read(st.st_size);
        std::lock_guard<std::mutex> lock(g_syncMutex);
        if (text.size() > g_synced.size())
            g_synced = text;
    }
    return r;
}

namespace {

const QString kSrc = QStringLiteral("c:\\src");
const QString kDst = QStringLiteral("d:\\dst");

RunSnapshot snapshotOf(const QVector<RunEntry> &entries, bool overwrite, bool deleteOn, const QString &src = kSrc,
                       const QString &dst = kDst)
{
    RunSnapshot s;
    s.entries = entries;
    s.map.pivotOn = true;
    s.map.srcPivot = src;
    s.map.dstPivot = dst;
    s.overwriteOn = overwrite;
    s.deleteSourceOn = deleteOn;
    return s;
}

QHash<int, QJsonObject> outcomes(const JournalRead &j)
{
    QHash<int, QJsonObject> out;
    for (const QJsonObject &r : j.records)
        if (r.contains(QStringLiteral("outcome")))
            out.insert(r.value(QStringLiteral("entry")).toInt(), r);
    return out;
}

FileIdentity idOf(const QString &host)
{
    FileIdentity id;
    struct stat st;
    if (::stat(QFile::encodeName(host).constData(), &st) == 0) {
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.size = st.st_size;
        id.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    return id;
}

// Every file below a host folder, by its path inside it, with its content.
QMap<QString, QByteArray> filesBelow(const QString &root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        out.insert(p.mid(root.size()), f.readAll());
    }
    return out;
}

// The name entry i of the crash child's serial run was planned to get: serials from 1 or "a".
QString serialName(const QString &setting, int i)
{
    const QStringList s = setting.split(QLatin1Char(':'));
    const QString serial = s.value(1) == QLatin1String("number")
        ? QString::number(1 + i)
        : (i < 26 ? QString(QChar(u'a' + i)) : QStringLiteral("b") + QChar(u'a' + i - 26));
    const QString base = QStringLiteral("n%1").arg(i);
    if (s.value(2) == QLatin1String("front"))
        return serial + base + QStringLiteral(".txt");
    if (s.value(2) == QLatin1String("back"))
        return base + serial + QStringLiteral(".txt");
    return serial + QStringLiteral(".txt");
}

QByteArray crashContent(int i) { return QByteArray("content ") + QByteArray::number(i) + QByteArray(i * 100, 'x'); }

int childRun(int argc, char **argv);

// A run with its journal cut short after its first entries, as a kill leaves it: the journal
// has its plan and those entries' lines, and no end.
QString cutShort(const RunSnapshot &snap, int entries)
{
    RunEngine engine(snap, RunEngine::Mode::Copy);
    RunJournal journal;
    QString why;
    if (!journal.begin(snap, QJsonObject(), &why))
        return QString();
    engine.setJournal(&journal);
    for (int i = 0; i < entries; ++i)
        engine.next();
    return journal.path();
}

void setTime(const QString &host, time_t seconds, long ns)
{
    const struct timespec t[2] = {{seconds, ns}, {seconds, ns}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(host).constData(), t, 0) == 0);
}

} // namespace

class TestJournal : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        g_destructive = nullptr;
        g_change = nullptr;
        g_refusedLinks = 0;
        g_linked = nullptr;
        g_watchSyncs = false;
    }

    // A copy that replaces a file and then cannot take its name (the disk refuses the link):
    // the file it was to replace is back in its place, nothing of it left in the trash.
    void replacedFileBackWhenTheCopyCannotTakeItsName()
    {
        TestDrives drives;
        drives.makeFile(kSrc + QStringLiteral("\\a.txt"), "new a");
        drives.makeFile(kDst + QStringLiteral("\\a.txt"), "old a");
        drives.makeFile(kSrc + QStringLiteral("\\b.txt"), "new b");
        drives.makeFile(kDst + QStringLiteral("\\b.txt"), "old b");
        g_refusedLinks = 2; // its name, then a temporary name
        const QString path = runWithJournal(snapshotOf({{kSrc, QStringLiteral("a.txt")}, {kSrc, QStringLiteral("b.txt")}}, true, false), 1);
        QVERIFY(g_refusedLinks.load() <= 0);
        QVERIFY(!path.isEmpty());
        const QHash<int, QJsonObject> o = outcomes(readJournal(path));
        QCOMPARE(o.value(0).value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
        QCOMPARE(drives.read(kDst + QStringLiteral("\\a.txt")), QByteArray("old a"));
        QCOMPARE(o.value(1).value(QStringLiteral("outcome")).toString(), QStringLiteral("overwritten"));
        QCOMPARE(drives.read(kDst + QStringLiteral("\\b.txt")), QByteArray("new b"));
        // Only b's old file, with its own .trashinfo.
        const QMap<QString, QByteArray> trash = filesBelow(QFile::decodeName(Trash::homeTrash()));
        QCOMPARE(trash.keys(), (QStringList{QStringLiteral("/files/b.txt"), QStringLiteral("/info/b.txt.trashinfo")}));
        QCOMPARE(trash.value(QStringLiteral("/files/b.txt")), QByteArray("old b"));
    }

    // The run as planned is on the disk before the run's first change, a folder made or a copy
    // given its name, on one thread and on several. A run that finds every file the same changes
    // nothing and flushes its journal once, at its end; it is the last run all the same, so Undo
    // says it changed nothing and leaves the run before it alone.
    void planOnDiskBeforeFirstChange_data()
    {
        QTest::addColumn<int>("workers");
        QTest::addColumn<bool>("newFolder");
        QTest::newRow("a folder made, one worker") << 1 << true;
        QTest::newRow("a folder made, overlapped") << 4 << true;
        QTest::newRow("a copy named, one worker") << 1 << false;
        QTest::newRow("a copy named, overlapped") << 4 << false;
    }
    void planOnDiskBeforeFirstChange()
    {
        QFETCH(int, workers);
        QFETCH(bool, newFolder);
        TestDrives drives;
        const QString folder = newFolder ? kSrc + QStringLiteral("\\sub") : kSrc;
        QVector<RunEntry> entries;
        for (int i = 0; i < 40; ++i) {
            const QString name = QStringLiteral("n%1.txt").arg(i);
            drives.makeFile(folder + QLatin1Char('\\') + name, name.toUtf8());
            entries.append({folder, name});
        }
        drives.makeDir(kDst);
        RunSnapshot snap = snapshotOf(entries, false, false);
        snap.onlyChangedOn = true;

        std::mutex seen;
        QByteArray atFirstChange;
        QByteArray firstChange;
        g_change = [&](const QByteArray &path) {
            if (!path.contains("/d/dst/"))
                return;
            std::lock_guard<std::mutex> lock(seen);
            if (!firstChange.isEmpty())
                return;
            firstChange = path;
            std::lock_guard<std::mutex> synced(g_syncMutex);
            atFirstChange = g_synced;
        };
        g_synced.clear();
        g_watchSyncs = true;
        const QString first = runWithJournal(snap, workers);
        g_watchSyncs = false;
        g_change = nullptr;
        QVERIFY(!first.isEmpty());
        QVERIFY(firstChange.endsWith(newFolder ? QByteArray("/d/dst/sub") : QByteArray(".txt")));
        // Every entry's plan line, as the whole journal has it.
        QVERIFY(atFirstChange.startsWith("{\"entries\":40,"));
        QSet<int> planned;
        for (const QByteArray &line : atFirstChange.split('\n')) {
            const QJsonObject r = QJsonDocument::fromJson(line).object();
            if (r.contains(QStringLiteral("plan")))
                planned.insert(r.value(QStringLiteral("plan")).toInt());
        }
        QCOMPARE(planned.size(), 40);
        const JournalRead j = readJournal(first);
        QVERIFY2(j.usable(), qPrintable(j.problem));
        QCOMPARE(outcomes(j).value(39).value(QStringLiteral("outcome")).toString(), QStringLiteral("copied"));

        // Run again: every file the same.
        g_synced.clear();
        g_journalSyncs = 0;
        g_watchSyncs = true;
        const QString second = runWithJournal(snap, workers);
        g_watchSyncs = false;
        QVERIFY(!second.isEmpty() && second != first);
        QCOMPARE(g_journalSyncs.load(), 1);
        const JournalRead again = readJournal(second);
        QVERIFY(again.ended);
        QCOMPARE(again.records.size(), 80); // the plan and the outcomes, all of them on the disk
        for (const QJsonObject &o : outcomes(again))
            QCOMPARE(o.value(QStringLiteral("outcome")).toString(), QStringLiteral("same"));
        QCOMPARE(Undo::lastRun(), second);
        const UndoPlan plan = Undo::plan(Undo::lastRun());
        QCOMPARE(plan.problem, QStringLiteral("The last run changed no files."));
        for (const RunEntry &e : entries)
            QCOMPARE(drives.read(kDst + (newFolder ? QStringLiteral("\\sub\\") : QStringLiteral("\\")) + e.name),
                     e.name.toUtf8());
    }

    // One run with every kind of outcome, and what its journal says of each.
    void recordsEveryKindOfOutcome()
    {
        TestDrives drives;
        drives.makeFile(QStringLiteral("c:\\src\\a.txt"), "new a");
        drives.makeFile(QStringLiteral("c:\\src\\b.txt"), "new b");
        drives.makeFile(QStringLiteral("d:\\dst\\b.txt"), "old b");
        drives.makeFile(QStringLiteral("c:\\src\\sub\\c.txt"), "new c");
        // Odd characters round-trip through the journal exactly.
        const QString odd = QStringLiteral("q\"uo te\nline \U0001F600.txt");
        drives.makeFile(kSrc + QLatin1Char('\\') + QStringLiteral("x"), "x");
        QVERIFY(QFile::rename(drives.host(QStringLiteral("c:\\src\\x")), drives.host(kSrc) + QLatin1Char('/') + odd));
        const QVector<RunEntry> entries = {{kSrc, QStringLiteral("a.txt")},
                                           {kSrc, QStringLiteral("b.txt")},
                                           {kSrc, QStringLiteral("missing.txt")},
                                           {QStringLiteral("c:\\src\\sub"), QStringLiteral("c.txt")},
                                           {kSrc, QStringLiteral("a.txt")},
                                           {kSrc, odd}};
        const QString path = runWithJournal(snapshotOf(entries, true, true), 1);
        QVERIFY(!path.isEmpty());
        QVERIFY(path.startsWith(drives.root.path() + QStringLiteral("/state/quillbarrow/runs/run-")));

        const JournalRead j = readJournal(path);
        QVERIFY2(j.usable(), qPrintable(j.problem));
        QCOMPARE(j.header.value(QStringLiteral("version")).toInt(), 1);
        QCOMPARE(j.header.value(QStringLiteral("entries")).toInt(), 6);
        const QJsonObject setup = j.header.value(QStringLiteral("setup")).toObject();
        QCOMPARE(setup.value(QStringLiteral("overwrite")).toBool(), true);
        QCOMPARE(setup.value(QStringLiteral("deleteSource")).toBool(), true);
        QCOMPARE(setup.value(QStringLiteral("destinationPivot")).toString(), drives.host(kDst));
        QVERIFY(j.ended);
        QCOMPARE(j.endRecord.value(QStringLiteral("end")).toString(), QStringLiteral("finished"));

        int plans = 0;
        QStringList folders;
        QHash<int, QString> plannedDestination;
        for (const QJsonObject &r : j.records) {
            if (r.contains(QStringLiteral("plan"))) {
                const int i = r.value(QStringLiteral("plan")).toInt();
                QCOMPARE(r.value(QStringLiteral("source")).toString(),
                         drives.host(entries[i].folder + QLatin1Char('\\') + entries[i].name));
                plannedDestination.insert(i, r.value(QStringLiteral("destination")).toString());
                ++plans;
            }
            if (r.contains(QStringLiteral("folder")))
                folders.append(r.value(QStringLiteral("folder")).toString());
        }
        QCOMPARE(plans, 6);
        QCOMPARE(folders, QStringList{drives.host(QStringLiteral("d:\\dst\\sub"))});

        const QHash<int, QJsonObject> o = outcomes(j);
        QCOMPARE(o.size(), 6);
        QCOMPARE(o[0].value(QStringLiteral("outcome")).toString(), QStringLiteral("copied"));
        QCOMPARE(o[0].value(QStringLiteral("erased")).toBool(), true);
        FileIdentity id;
        QVERIFY(identityFrom(o[0].value(QStringLiteral("copy")), &id));
        QVERIFY(id == idOf(drives.host(QStringLiteral("d:\\dst\\a.txt"))));

        // The replaced file is in the trash, with what a file manager needs to put it back.
        QCOMPARE(o[1].value(QStringLiteral("outcome")).toString(), QStringLiteral("overwritten"));
        const QString trashed = o[1].value(QStringLiteral("trash")).toString();
        QVERIFY(trashed.startsWith(drives.root.path() + QStringLiteral("/data/Trash/files/b.txt")));
        QFile old(trashed);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old b"));
        QFile info(o[1].value(QStringLiteral("trashinfo")).toString());
        QVERIFY(info.open(QIODevice::ReadOnly));
        const QByteArray infoText = info.readAll();
        QVERIFY(infoText.startsWith("[Trash Info]\nPath="
                                    + QFile::encodeName(drives.host(QStringLiteral("d:\\dst\\b.txt"))).toPercentEncoding("/")
                                    + "\nDeletionDate="));

        QCOMPARE(o[2].value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
        QCOMPARE(o[3].value(QStringLiteral("outcome")).toString(), QStringLiteral("copied"));
        QCOMPARE(o[4].value(QStringLiteral("outcome")).toString(), QStringLiteral("refused"));
        QCOMPARE(o[4].value(QStringLiteral("message")).toString(), RunText::SameDestination);
        QCOMPARE(o[5].value(QStringLiteral("outcome")).toString(), QStringLiteral("copied"));
        QCOMPARE(plannedDestination[5], drives.host(kDst) + QLatin1Char('/') + odd);
        QCOMPARE(drives.read(kDst + QLatin1Char('\\') + odd), QByteArray("x"));
    }

    // A source is erased, and a destination replaced, only once a record naming it is on the
    // disk: overlapped, where several entries' records share a flush, and one at a time, where
    // nothing else flushes the journal for an entry.
    void writeAheadOrder_data()
    {
        QTest::addColumn<int>("workers");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<bool>("twice");
        QTest::newRow("overlapped") << 4 << false << false;
        QTest::newRow("one worker") << 1 << false << false;
        QTest::newRow("serial renaming") << 4 << true << false;
        QTest::newRow("a source listed twice") << 4 << false << true;
    }
    void writeAheadOrder()
    {
        QFETCH(int, workers);
        QFETCH(bool, serial);
        QFETCH(bool, twice);
        TestDrives drives;
        QVector<RunEntry> entries;
        for (int i = 0; i < 60; ++i) {
            const QString name = QStringLiteral("n%1.txt").arg(i);
            drives.makeFile(kSrc + QLatin1Char('\\') + name, name.toUtf8());
            entries.append({kSrc, name});
        }
        if (twice)
            entries.append(entries[0]); // refused: its destination is claimed
        RunSnapshot snap = snapshotOf(entries, true, true);
        if (serial) {
            snap.map.renameOn = true;
            snap.map.rename.rules.SerializeOn = 1;
            snap.map.rename.rules.SerialFormat = SerialFormatKind::NumberFormat;
            snap.map.rename.rules.SerialPlace = SerialPlaceKind::Back;
            snap.map.rename.SerialStartNum = 1;
        }
        QCOMPARE(RunEngine(snap, RunEngine::Mode::Copy).canOverlap(), !serial && !twice);
        // Every second destination is there already, under the name the run gives it.
        {
            RunEngine preview(snap, RunEngine::Mode::Preview);
            for (int i = 0; i < 60; ++i) {
                const EntryOutcome o = preview.next();
                QCOMPARE(o.destName == entries[i].name, !serial);
                if (i % 2)
                    drives.makeFile(o.destPath, "old");
            }
        }
        // Flushes and steps come from the run's threads, several at once. The journal counts
        // as on the disk as far as fdatasync took it.
        std::mutex seen;
        std::atomic<int> flushes{0};
        RunJournal::onDurable = [&](const RunJournal &, quint64) { ++flushes; };
        g_synced.clear();
        g_watchSyncs = true;
        int erased = 0, replaced = 0;
        QStringList unrecorded;
        g_destructive = [&](const char *what, const QByteArray &path) {
            if (!path.contains("/c/src/") && !path.contains("/d/dst/"))
                return;
            std::lock_guard<std::mutex> lock(seen);
            QByteArray durable;
            {
                std::lock_guard<std::mutex> synced(g_syncMutex);
                durable = g_synced;
            }
            const bool erase = qstrcmp(what, "erase") == 0;
            (erase ? erased : replaced) += 1;
            const QByteArray key = erase ? "\"step\":\"erase\",\"source\":\"" + path + '"'
                                         : "\"step\":\"replace\",\"destination\":\"" + path + '"';
            if (!durable.contains(key))
                unrecorded.append(QString::fromUtf8(what) + QLatin1Char(' ') + QString::fromUtf8(path));
        };
        const QString path = runWithJournal(snap, workers);
        g_destructive = nullptr;
        g_watchSyncs = false;
        RunJournal::onDurable = nullptr;
        QVERIFY(!path.isEmpty());
        QCOMPARE(erased, 60);
        QCOMPARE(replaced, 30);
        QVERIFY2(unrecorded.isEmpty(), qPrintable(unrecorded.join(QLatin1Char('\n'))));
        QVERIFY(flushes <= 1 + 90 + 1); // the plan, at most one per step, the end
    }

    // Each kind of change is taken back; what changed since the run is reported, never overwritten.
    void undoesEachKindAndKeepsWhatChanged()
    {
        TestDrives drives;
        for (const char *n : {"a.txt", "b.txt", "c.txt", "d.txt"})
            drives.makeFile(kSrc + QStringLiteral("\\sub\\") + QLatin1String(n), QByteArray("src ") + n);
        drives.makeFile(QStringLiteral("d:\\dst\\sub\\b.txt"), "old b");
        drives.makeFile(QStringLiteral("d:\\dst\\sub\\d.txt"), "old d");
        const QString sub = kSrc + QStringLiteral("\\sub");
        const QVector<RunEntry> entries = {
            {sub, QStringLiteral("a.txt")}, {sub, QStringLiteral("b.txt")}, {sub, QStringLiteral("c.txt")}, {sub, QStringLiteral("d.txt")}};
        const QString journal = runWithJournal(snapshotOf(entries, true, true));
        QVERIFY(!drives.exists(sub + QStringLiteral("\\a.txt")));
        QCOMPARE(drives.read(QStringLiteral("d:\\dst\\sub\\b.txt")), QByteArray("src b.txt"));

        // After the run: a copy edited, and an erased source's path taken by a new file.
        {
            QFile f(drives.host(QStringLiteral("d:\\dst\\sub\\c.txt")));
            QVERIFY(f.open(QIODevice::Append));
            f.write(" edited");
        }
        drives.makeFile(sub + QStringLiteral("\\d.txt"), "a new d");

        QCOMPARE(Undo::lastRun(), journal);
        const UndoPlan plan = Undo::plan(journal);
        QVERIFY2(plan.undoable(), qPrintable(plan.problem));
        QCOMPARE(plan.sources, 4);
        QCOMPARE(plan.replaced, 2);
        QCOMPARE(plan.copies, 0);
        QVERIFY(Undo::question(plan).startsWith(QStringLiteral("Undo the run of ")));
        QVERIFY(Undo::question(plan).contains(QStringLiteral("\r\nErased sources to put back: 4\r\nReplaced files to restore: 2\r\n")));
        const UndoResult r = Undo::run(plan);
        QCOMPARE(r.total, 6);
        QCOMPARE(r.undone, 3);          // a and b put back, b's old file restored
        QCOMPARE(r.changedSince, 1);    // c: the edited copy stays where it is
        QCOMPARE(r.pathTaken, 2);       // d's source path is taken; so is d's old place, by d's copy
        QCOMPARE(drives.read(sub + QStringLiteral("\\a.txt")), QByteArray("src a.txt"));
        QCOMPARE(drives.read(sub + QStringLiteral("\\b.txt")), QByteArray("src b.txt"));
        QCOMPARE(drives.read(QStringLiteral("d:\\dst\\sub\\b.txt")), QByteArray("old b"));
        QVERIFY(!drives.exists(QStringLiteral("d:\\dst\\sub\\a.txt")));
        QCOMPARE(drives.read(QStringLiteral("d:\\dst\\sub\\c.txt")), QByteArray("src c.txt edited"));
        QVERIFY(!drives.exists(sub + QStringLiteral("\\c.txt")));
        QCOMPARE(drives.read(sub + QStringLiteral("\\d.txt")), QByteArray("a new d"));
        QCOMPARE(drives.read(QStringLiteral("d:\\dst\\sub\\d.txt")), QByteArray("src d.txt"));
        QVERIFY(Undo::resultBox(r).startsWith(QStringLiteral("3 of 6 changes were undone.\r\n3 were not:")));
        QVERIFY(r.log.contains(QStringLiteral("UNDO: source put back: c:\\src\\sub\\a.txt")));

        // Once undone, never again.
        QVERIFY(Undo::wasUndone(journal));
        QCOMPARE(Undo::plan(journal).problem, QStringLiteral("The last run was undone already."));
    }

    // The room check writes the plan lines as it maps the entries, several parts of the list at
    // once, where the plan maps them as the run does: the very lines the plan gives on its own.
    void planLinesFromTheRoomCheck_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("copies: worked out beside the room's bound") << "copy";
        QTest::newRow("names changed, some removals failing") << "rename";
        QTest::newRow("resumed") << "planned";
        QTest::newRow("serials: worked out beside it") << "serial";
    }
    void planLinesFromTheRoomCheck()
    {
        QFETCH(QString, setup);
        TestDrives drives;
        QVector<RunEntry> entries;
        // Copies: enough entries for the plan to be split over the cores.
        const int n = setup == QLatin1String("copy") ? 2500 : 600;
        for (int i = 0; i < n; ++i) {
            // Names that need escapes, folders that follow one another, some outside the pivot.
            const QString folder = i % 50 == 7 ? QStringLiteral("c:\\elsewhere") : kSrc + QStringLiteral("\\f%1").arg(i / 100);
            const QString name = (i % 3 ? QStringLiteral("n%1.txt") : QStringLiteral("q\"%1\t.dat")).arg(i);
            drives.makeFile(folder + QLatin1Char('\\') + name, QByteArray::number(i));
            entries.append({folder, name});
        }
        RunSnapshot snap = snapshotOf(entries, false, false);
        snap.onlyChangedOn = setup != QLatin1String("copy");
        if (setup == QLatin1String("rename")) {
            snap.map.renameOn = true;
            snap.map.rename.rules.RemoveOn = -1;
            snap.map.rename.rules.RemoveFromFront = -1;
            snap.map.rename.RemoveCount = 6; // longer than some names' base
        } else if (setup == QLatin1String("serial")) {
            snap.map.renameOn = true;
            snap.map.rename.rules.SerializeOn = -1;
            snap.map.rename.SerialStartNum = 1;
        } else if (setup == QLatin1String("planned")) {
            // As planned, whatever the rules would give now.
            snap.planned = true;
            snap.map.renameOn = true;
            snap.map.rename.rules.RemoveOn = -1;
            snap.map.rename.RemoveCount = 1;
            for (int i = 0; i < entries.size(); ++i) {
                RunEntry &e = snap.entries[i];
                if (i % 10 != 3) {
                    e.plannedFolder = kDst + QStringLiteral("\\p%1").arg(i % 4);
                    e.plannedName = QStringLiteral("planned%1.txt").arg(i);
                }
                e.plannedRemoveFailed = i % 10 == 3;
            }
        }
        const QByteArray alone = RunJournal::planLines(snap);
        QCOMPARE(int(alone.count('\n')), n);
        RunEngine engine(snap, RunEngine::Mode::Copy);
        QCOMPARE(engine.plansInRoomCheck(), setup != QLatin1String("serial") && setup != QLatin1String("copy"));
        engine.startPlan();
        QVERIFY(engine.spaceShortfall().empty());
        QCOMPARE(engine.planLines(), alone);
    }

    // A line reads back as the text it was given, whatever bytes a name holds.
    void linesEscapeEveryControlCharacter()
    {
        static const char withNul[] = "nul\0one\x01\x1f end";
        const QList<QByteArray> texts = {QByteArray(), "plain", "q\"uo\\te", "tab\there\r\n",
                                         QByteArray(withNul, sizeof withNul - 1), "\xf0\x9f\x98\x80 emoji"};
        for (const QByteArray &text : texts) {
            const QByteArray line = JournalLine().str("t", text).num("n", -42).done();
            QJsonParseError error;
            const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
            QCOMPARE(o.value(QStringLiteral("t")).toString().toUtf8(), text);
            QCOMPARE(o.value(QStringLiteral("n")).toInt(), -42);
        }
    }

    // The trash emptied with its folders between two runs of one session: the second run's
    // replaced file goes to a trash made anew, not into nothing.
    void trashRemovedBetweenRunsIsMadeAgain()
    {
        TestDrives drives;
        const QString trash = QFile::decodeName(Trash::homeTrash());
        const QVector<RunEntry> entries = {{kSrc, QStringLiteral("a.txt")}};
        const QString dst = QStringLiteral("d:\\dst\\a.txt");
        for (const char *round : {"first", "second"}) {
            drives.makeFile(kSrc + QStringLiteral("\\a.txt"), QByteArray("new ") + round);
            drives.makeFile(dst, QByteArray("old ") + round);
            QVERIFY(!runWithJournal(snapshotOf(entries, true, false)).isEmpty());
            QCOMPARE(drives.read(dst), QByteArray("new ") + round);
            const QMap<QString, QByteArray> kept = filesBelow(trash);
            QCOMPARE(kept.value(QStringLiteral("/files/a.txt")), QByteArray("old ") + round);
            QVERIFY(kept.value(QStringLiteral("/info/a.txt.trashinfo")).contains("Path="));
            QVERIFY(QDir(trash).removeRecursively());
        }
    }

    // Two runs replace files of one name into one trash: every file there keeps a .trashinfo
    // that names its own place.
    void trashKeepsEachFilesOwnInfo()
    {
        TestDrives drives;
        const QString trash = QFile::decodeName(Trash::homeTrash());
        QMap<QByteArray, QByteArray> placeOf; // a replaced file's content -> its .trashinfo's Path
        for (const char *folder : {"one", "two"}) {
            const QString dst = QStringLiteral("d:\\%1").arg(QLatin1String(folder));
            drives.makeFile(kSrc + QStringLiteral("\\b.txt"), QByteArray("new ") + folder);
            drives.makeFile(dst + QStringLiteral("\\b.txt"), QByteArray("old ") + folder);
            QVERIFY(!runWithJournal(snapshotOf({{kSrc, QStringLiteral("b.txt")}}, true, false, kSrc, dst)).isEmpty());
            QCOMPARE(drives.read(dst + QStringLiteral("\\b.txt")), QByteArray("new ") + folder);
            placeOf.insert(QByteArray("old ") + folder,
                           QFile::encodeName(drives.host(dst + QStringLiteral("\\b.txt"))).toPercentEncoding("/"));
        }
        const QMap<QString, QByteArray> kept = filesBelow(trash);
        QMap<QByteArray, QByteArray> found;
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            if (!it.key().startsWith(QLatin1String("/files/")))
                continue;
            const QString info = QStringLiteral("/info/") + it.key().mid(7) + QStringLiteral(".trashinfo");
            QVERIFY2(kept.contains(info), qPrintable(it.key()));
            const QByteArray text = kept.value(info);
            const int at = text.indexOf("\nPath=") + 6;
            found.insert(it.value(), text.mid(at, text.indexOf('\n', at) - at));
        }
        QCOMPARE(found, placeOf);
        QCOMPARE(int(kept.size()), 4); // two files, two .trashinfo
    }

    // Copies without erasing, in-place renames, and the folders a run made.
    void undoesCopiesRenamesAndFolders()
    {
        TestDrives drives;
        drives.makeFile(kSrc + QStringLiteral("\\deep\\er\\a.txt"), "a");
        drives.makeFile(QStringLiteral("c:\\ren\\README.MD"), "r");
        drives.makeDir(kDst);
        RunSnapshot copy = snapshotOf({{kSrc + QStringLiteral("\\deep\\er"), QStringLiteral("a.txt")}}, false, false);
        QVERIFY(!runWithJournal(copy).isEmpty());
        QVERIFY(drives.exists(QStringLiteral("d:\\dst\\deep\\er\\a.txt")));
        UndoResult r = Undo::run(Undo::plan(Undo::lastRun()));
        QCOMPARE(r.undone, 1);
        QVERIFY(!QFileInfo::exists(drives.host(QStringLiteral("d:\\dst\\deep")))); // made by the run, removed when empty
        QVERIFY(QFileInfo::exists(drives.host(kDst)));                             // there before the run
        QCOMPARE(drives.read(kSrc + QStringLiteral("\\deep\\er\\a.txt")), QByteArray("a"));

        // A rename in place: both pivots the same folder, lower case asked for.
        RunSnapshot ren = snapshotOf({{QStringLiteral("c:\\ren"), QStringLiteral("README.MD")}}, true, false,
                                     QStringLiteral("c:\\ren"), QStringLiteral("c:\\ren"));
        ren.map.renameOn = true;
        ren.map.rename.rules.LetterCase = LetterCaseKind::Small;
        QVERIFY(!runWithJournal(ren).isEmpty());
        QCOMPARE(filesBelow(drives.host(QStringLiteral("c:\\ren"))).keys(), QStringList{QStringLiteral("/readme.MD")});
        const UndoPlan plan = Undo::plan(Undo::lastRun());
        QCOMPARE(plan.renames, 1);
        r = Undo::run(plan);
        QCOMPARE(r.undone, 1);
        QCOMPARE(filesBelow(drives.host(QStringLiteral("c:\\ren"))).keys(), QStringList{QStringLiteral("/README.MD")});
    }

    // A damaged journal is read up to its last whole record and nothing after a bad line is
    // acted on.
    void damagedJournals_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("undoable"); // changes an undo would make; -1: it says why not
        QTest::newRow("whole") << "none" << 3;
        // The copy whose record was cut off is found all the same: it holds its source's bytes.
        QTest::newRow("last record cut off") << "cut" << 3;
        QTest::newRow("a damaged line midway") << "garble" << 1;
        QTest::newRow("a newer format") << "version" << -1;
        QTest::newRow("not a journal") << "text" << -1;
        QTest::newRow("empty") << "empty" << -1;
    }
    void damagedJournals()
    {
        QFETCH(QString, damage);
        QFETCH(int, undoable);
        TestDrives drives;
        QVector<RunEntry> entries;
        for (const char *n : {"a", "b", "c"}) {
            drives.makeFile(kSrc + QLatin1Char('\\') + QLatin1String(n), n);
            entries.append({kSrc, QLatin1String(n)});
        }
        const QString path = runWithJournal(snapshotOf(entries, false, false), 1);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = f.readAll().split('\n');
        f.close();
        lines.removeLast(); // after the last line end
        // The lines: header, three plans, the folder made, three outcomes, the end.
        QCOMPARE(lines.size(), 9);
        QByteArray text;
        if (damage == QLatin1String("none")) {
            text = lines.join('\n') + '\n';
        } else if (damage == QLatin1String("cut")) {
            lines.removeLast();
            text = lines.join('\n') + '\n';
            text.chop(20); // the last outcome cut in the middle, as a crash leaves it
        } else if (damage == QLatin1String("garble")) {
            lines[6] = lines[6].left(10) + "##" + lines[6].mid(12);
            text = lines.join('\n') + '\n';
        } else if (damage == QLatin1String("version")) {
            lines[0].replace("\"version\":1", "\"version\":2");
            text = lines.join('\n') + '\n';
        } else if (damage == QLatin1String("text")) {
            text = "hello\n";
        }
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        const UndoPlan plan = Undo::plan(path);
        if (undoable < 0) {
            QVERIFY(!plan.undoable());
            QVERIFY(!plan.problem.isEmpty());
            QVERIFY(!journalHeaderProblem(path).isEmpty());
        } else {
            QVERIFY2(plan.undoable(), qPrintable(plan.problem));
            QCOMPARE(plan.copies, undoable);
            Undo::run(plan);
            // Only the entries whose whole records come before any damage are taken back, and
            // after a crash a copy found whole beside its source.
            for (int i = 0; i < 3; ++i)
                QCOMPARE(drives.exists(kDst + QLatin1Char('\\') + entries[i].name), i >= undoable);
        }
    }

    // The window: the journal folder cannot be written, so nothing runs.
    void noJournalNoRun()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeFile(QStringLiteral("c:\\src\\a.txt"), "a");
        app.drives.makeFile(QStringLiteral("c:\\state"), "a file where the folder would be");
        qputenv("XDG_STATE_HOME", QFile::encodeName(app.drives.host(QStringLiteral("c:\\state"))));
        f->AppendEntry(QStringLiteral("a.txt"), kSrc);
        app.drives.makeDir(kDst);
        QVERIFY(pickPivots(f, kSrc, kDst));
        f->StartCmd_Click();
        QCOMPARE(app.drives.messages.boxes.size(), 1);
        const QString box = app.drives.messages.boxes[0].text;
        QVERIFY2(box.startsWith(QStringLiteral("The run cannot be recorded in the folder\r\n")
                                + app.drives.host(QStringLiteral("c:\\state")) + QStringLiteral("/quillbarrow/runs\r\n")),
                 qPrintable(box));
        QVERIFY(!app.drives.exists(QStringLiteral("d:\\dst\\a.txt")));
        QCOMPARE(f->FNameList, QStringList{QStringLiteral("a.txt")});
        QVERIFY(f->runLogLines().isEmpty());
    }

    // The window's menu entry: its state, the question, the run log and the last box.
    void undoThroughTheWindow()
    {
        TestApp app;
        Form1 *f = app.form1();
        f->UpdateUndoMenu();
        QVERIFY(!f->mnuUndo->isEnabled());
        QCOMPARE(f->mnuUndo->toolTip(), QStringLiteral("No run has been recorded yet."));
        app.drives.makeFile(QStringLiteral("c:\\src\\a.txt"), "a");
        app.drives.makeFile(QStringLiteral("d:\\dst\\a.txt"), "old");
        f->AppendEntry(QStringLiteral("a.txt"), kSrc);
        QVERIFY(pickPivots(f, kSrc, kDst));
        f->OvwrY->click();
        f->StartCmd_Click();
        QCOMPARE(app.drives.read(QStringLiteral("d:\\dst\\a.txt")), QByteArray("a"));
        QVERIFY(f->mnuUndo->isEnabled());

        app.drives.messages.boxes.clear();
        app.drives.messages.answer = false; // "No" changes nothing
        f->mnuUndo->trigger();
        QCOMPARE(app.drives.messages.boxes.size(), 1);
        QCOMPARE(app.drives.messages.boxes[0].icon, MessageService::Question);
        QVERIFY(app.drives.messages.boxes[0].text.endsWith(
            QStringLiteral("\r\nCopies to remove: 1\r\nErased sources to put back: 0\r\nReplaced files to restore: 1\r\nRenames to reverse: 0")));
        QCOMPARE(app.drives.read(QStringLiteral("d:\\dst\\a.txt")), QByteArray("a"));

        app.drives.messages.answer = true;
        f->mnuUndo->trigger();
        QCOMPARE(app.drives.read(QStringLiteral("d:\\dst\\a.txt")), QByteArray("old"));
        QCOMPARE(app.drives.messages.boxes.last().text, QStringLiteral("2 of 2 changes were undone."));
        QVERIFY(f->runLogLines().contains(QStringLiteral("UNDO: copy removed: d:\\dst\\a.txt")));
        QVERIFY(f->runLogLines().contains(QStringLiteral("UNDO: replaced file restored: d:\\dst\\a.txt")));
        QVERIFY(!f->mnuUndo->isEnabled());
        QCOMPARE(f->mnuUndo->toolTip(), QStringLiteral("The last run was undone already."));
    }

    // "Yes" after a crash of a serial run, then Start: the window runs the plan, not the rules
    // again; a setting changed before Start makes it a new run.
    void resumeSerialsThroughTheWindow_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("untouched") << false;
        QTest::newRow("overwrite changed") << true;
    }
    void resumeSerialsThroughTheWindow()
    {
        QFETCH(bool, changed);
        TestApp app;
        Form1 *f = app.form1();
        const QString serial = QStringLiteral("serial:number:rename");
        for (int i = 0; i < 30; ++i)
            app.drives.makeFile(kSrc + QStringLiteral("\\f%1\\n%2.txt").arg(i % 3).arg(i), crashContent(i));
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), app.drives.root.path(), QStringLiteral("entry:17"), serial});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        app.drives.messages.answer = true;
        QVERIFY(f->ResumeUnfinishedRun());
        QCOMPARE(f->FNameList.size(), 13);
        if (changed) {
            f->OvwrN->click();
            QVERIFY(!f->runSnapshot().planned);
        }
        app.drives.messages.boxes.clear();
        f->StartCmd_Click();
        QCOMPARE(f->FNameList, QStringList());
        for (int i = 0; i < 30; ++i) {
            const QString planned = kDst + QStringLiteral("\\f%1\\").arg(i % 3) + serialName(serial, i);
            if (!changed || i < 17)
                QCOMPARE(app.drives.read(planned), crashContent(i));
        }
        if (changed) // a new run: its serials start again at 1
            QCOMPARE(app.drives.read(kDst + QStringLiteral("\\f2\\1.txt")), crashContent(17));
        QCOMPARE(filesBelow(app.drives.root.path() + QStringLiteral("/data/Trash/files")), (QMap<QString, QByteArray>()));
        // Used once: the plan does not outlive its run.
        QVERIFY(!f->runSnapshot().planned);
    }

    // The next start after a crash: the question, and "Yes" leaves the entries not processed
    // listed with the run's options and pivots, ready for Start; the run then ends the work.
    void resumeThroughTheWindow()
    {
        TestApp app;
        Form1 *f = app.form1();
        for (int i = 0; i < 30; ++i)
            app.drives.makeFile(kSrc + QStringLiteral("\\f%1\\n%2.txt").arg(i % 3).arg(i), QByteArray::number(i));
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), app.drives.root.path(), QStringLiteral("entry:17")});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        app.drives.messages.answer = true;
        QVERIFY(f->ResumeUnfinishedRun());
        QCOMPARE(app.drives.messages.boxes.size(), 1);
        const QString question = app.drives.messages.boxes[0].text;
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^The last run did not finish: (\\d+) of 30 files were not processed\\.\r\nPut them back into the list\\?$"))
                .match(question);
        QVERIFY2(m.hasMatch(), qPrintable(question));
        const int left = m.captured(1).toInt();
        QVERIFY(left > 0 && left <= 30);
        QCOMPARE(f->FNameList.size(), left);
        QVERIFY(f->StartCmd->isVisible());
        QVERIFY(f->OvwrY->isChecked());
        QVERIFY(f->Option6->isChecked());
        // Asked once: the next start says nothing.
        QVERIFY(!f->ResumeUnfinishedRun());
        QCOMPARE(app.drives.messages.boxes.size(), 1);

        app.drives.messages.boxes.clear();
        f->StartCmd_Click();
        QCOMPARE(f->FNameList, QStringList());
        for (int i = 0; i < 30; ++i) {
            QCOMPARE(app.drives.read(kDst + QStringLiteral("\\f%1\\n%2.txt").arg(i % 3).arg(i)), QByteArray::number(i));
            QVERIFY(!app.drives.exists(kSrc + QStringLiteral("\\f%1\\n%2.txt").arg(i % 3).arg(i)));
        }
    }

    // A swap of two names killed at each step: "Yes" lists each file under its own name,
    // never the temporary name it is parked under, and Start finishes the swap.
    void resumedSwapListsOwnNames()
    {
        int parkedSeen = 0;
        for (int at = 1; at < 20; ++at) {
            TestApp app;
            Form1 *f = app.form1();
            app.drives.makeFile(kSrc + QStringLiteral("\\f0\\ab.txt"), "from ab");
            app.drives.makeFile(kSrc + QStringLiteral("\\f0\\ba.txt"), "from ba");
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--child"), app.drives.root.path(), QStringLiteral("flush:%1").arg(at), QStringLiteral("swap")});
            QVERIFY(child.waitForFinished(60000));
            if (child.exitStatus() == QProcess::NormalExit)
                break;
            const QStringList before = QDir(app.drives.host(kSrc + QStringLiteral("\\f0"))).entryList(QDir::Files | QDir::Hidden);
            parkedSeen += int(!before.filter(QStringLiteral(".qb-park-")).isEmpty());
            app.drives.messages.answer = true;
            if (!f->ResumeUnfinishedRun())
                continue; // nothing left to do
            for (const QString &n : f->FNameList)
                QVERIFY2(n == QLatin1String("ab.txt") || n == QLatin1String("ba.txt"), qPrintable(n));
            f->StartCmd_Click();
            QCOMPARE(app.drives.read(kSrc + QStringLiteral("\\f0\\ab.txt")), QByteArray("from ba"));
            QCOMPARE(app.drives.read(kSrc + QStringLiteral("\\f0\\ba.txt")), QByteArray("from ab"));
            QCOMPARE(QDir(app.drives.host(kSrc + QStringLiteral("\\f0"))).entryList(QDir::Files | QDir::Hidden).size(), 2);
        }
        QVERIFY(parkedSeen > 0);
    }

    // A run killed as it erases a source leaves that entry's copy beside its source. Resume
    // removes such a stale copy only while it holds its source's bytes: one changed after
    // the crash stays byte for byte.
    void staleCopyChangedSinceStays()
    {
        TestDrives drives;
        for (int i = 0; i < 30; ++i)
            drives.makeFile(kSrc + QStringLiteral("\\f%1\\n%2.txt").arg(i % 3).arg(i), "content " + QByteArray::number(i));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), drives.root.path(), QStringLiteral("erase:3")});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const ResumePlan rp = Resume::plan(unfinishedRunJournal());
        QVERIFY2(rp.problem.isEmpty(), qPrintable(rp.problem));
        QVERIFY(!rp.staleCopies.isEmpty());
        // While the question is up, the first stale copy is changed.
        const QString changed = rp.staleCopies[0].second;
        {
            QFile f(changed);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.write("CHANGED") == 7);
        }
        QFile f(changed);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray kept = f.readAll();
        f.close();
        Resume::clearStaleCopies(rp);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), kept);
        for (const auto &[source, copy] : rp.staleCopies) {
            QVERIFY(QFileInfo::exists(source));
            QCOMPARE(QFileInfo::exists(copy), copy == changed);
        }
    }

    // A serial run killed at several points, then resumed from its plan alone (as the command
    // line resumes it): every file ends at the name the plan gave it, no copy the first run
    // made is replaced, nothing goes to the trash, nothing is lost.
    void crashThenResumeSerials_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("point");
        for (const char *format : {"number", "letter"})
            for (const char *place : {"front", "back", "rename"})
                for (const char *p : {"entry:1", "entry:17", "flush:4"})
                    QTest::addRow("%s %s, %s", format, place, p)
                        << QStringLiteral("serial:%1:%2").arg(QLatin1String(format), QLatin1String(place))
                        << QString::fromLatin1(p);
    }
    void crashThenResumeSerials()
    {
        QFETCH(QString, serial);
        QFETCH(QString, point);
        TestDrives drives;
        const int n = 30;
        for (int i = 0; i < n; ++i)
            drives.makeFile(kSrc + QStringLiteral("\\f%1\\n%2.txt").arg(i % 3).arg(i), crashContent(i));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), drives.root.path(), point, serial});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QString journal = unfinishedRunJournal();
        QVERIFY(!journal.isEmpty());
        const ResumePlan rp = Resume::plan(journal);
        QVERIFY2(rp.problem.isEmpty(), qPrintable(rp.problem));
        closeUnfinishedJournal(journal, QStringLiteral("interrupted"));
        QVERIFY(rp.notProcessed() > 0 && rp.notProcessed() < n);
        QVERIFY(rp.snapshot.planned);
        Resume::clearStaleCopies(rp);
        const QString resumed = runWithJournal(rp.snapshot);
        QVERIFY(!resumed.isEmpty());

        QMap<QString, QByteArray> expected;
        for (int i = 0; i < n; ++i)
            expected.insert(QStringLiteral("/f%1/").arg(i % 3) + serialName(serial, i), crashContent(i));
        QCOMPARE(filesBelow(drives.host(kDst)), expected);
        QCOMPARE(filesBelow(drives.host(kSrc)), (QMap<QString, QByteArray>()));
        QCOMPARE(filesBelow(drives.root.path() + QStringLiteral("/data/Trash/files")), (QMap<QString, QByteArray>()));
        // The resumed run's own plan is the same plan: a second crash resumes exactly too.
        const JournalRead again = readJournal(resumed);
        int plans = 0;
        for (const QJsonObject &r : again.records) {
            if (!r.contains(QStringLiteral("plan")))
                continue;
            ++plans;
            const QString dest = r.value(QStringLiteral("destination")).toString();
            QVERIFY2(expected.contains(dest.mid(drives.host(kDst).size())), qPrintable(dest));
        }
        QCOMPARE(plans, rp.notProcessed());
    }

    // What the interrupted run made stays whatever the resumed plan says: an entry planned
    // onto a copy the run finished is refused, not written over it.
    void resumeNeverReplacesWhatTheRunMade()
    {
        TestDrives drives;
        drives.makeFile(kSrc + QStringLiteral("\\a.txt"), "a");
        drives.makeFile(kDst + QStringLiteral("\\made.txt"), "made by the run");
        RunSnapshot snap = snapshotOf({{kSrc, QStringLiteral("a.txt")}}, true, false);
        snap.planned = true;
        snap.entries[0].plannedFolder = kDst;
        snap.entries[0].plannedName = QStringLiteral("MADE.txt");
        snap.kept = QStringList{kDst + QStringLiteral("\\made.txt")};
        RunEngine engine(snap, RunEngine::Mode::Copy);
        const EntryOutcome o = engine.next();
        QCOMPARE(o.message, RunText::SameDestination);
        QCOMPARE(drives.read(kDst + QStringLiteral("\\made.txt")), QByteArray("made by the run"));
        QVERIFY(drives.exists(kSrc + QStringLiteral("\\a.txt")));
    }

    // Two entries planned to one destination, the run cut short after the first was copied:
    // the plan read back keeps that copy, so the resumed run refuses the second, as the whole
    // run would have.
    void resumeKeepsTheCopyOfAnEntryPlannedToTheSameDestination()
    {
        TestDrives drives;
        drives.makeFile(kSrc + QStringLiteral("\\a\\x.txt"), "first");
        drives.makeFile(kSrc + QStringLiteral("\\b\\x.txt"), "second");
        RunSnapshot snap = snapshotOf({{kSrc + QStringLiteral("\\a"), QStringLiteral("x.txt")},
                                       {kSrc + QStringLiteral("\\b"), QStringLiteral("x.txt")}},
                                      true, false);
        snap.map.pivotOn = false; // both into d:\dst
        const QString journal = cutShort(snap, 1);
        QVERIFY(!journal.isEmpty());
        QCOMPARE(unfinishedRunJournal(), journal);
        const ResumePlan rp = Resume::plan(journal);
        QVERIFY2(rp.problem.isEmpty(), qPrintable(rp.problem));
        closeUnfinishedJournal(journal, QStringLiteral("interrupted"));
        QCOMPARE(rp.notProcessed(), 1);
        QCOMPARE(rp.snapshot.kept, QStringList{kDst + QStringLiteral("\\x.txt")});
        RunEngine engine(rp.snapshot, RunEngine::Mode::Copy);
        const EntryOutcome o = engine.next();
        QCOMPARE(o.message, RunText::SameDestination);
        QCOMPARE(drives.read(kDst + QStringLiteral("\\x.txt")), QByteArray("first"));
        QCOMPARE(drives.read(kSrc + QStringLiteral("\\b\\x.txt")), QByteArray("second"));
    }

    // An entry without its outcome counts as copied only where its destination holds a file
    // with its source's size and time, as a copy keeps them: a file of the same size with
    // another time is someone else's, and the entry is not processed.
    void resumeTellsACopyFromALookAlike_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<long>("ns");
        QTest::addColumn<bool>("processed");
        QTest::newRow("the copy's time") << qint64(0) << 500L << true;
        QTest::newRow("another second") << qint64(60) << 500L << false;
        QTest::newRow("another fraction") << qint64(0) << 900L << false;
    }
    void resumeTellsACopyFromALookAlike()
    {
        QFETCH(qint64, seconds);
        QFETCH(long, ns);
        QFETCH(bool, processed);
        TestDrives drives;
        const time_t when = 1600000000;
        drives.makeFile(kSrc + QStringLiteral("\\a.txt"), "mine");
        drives.makeFile(kDst + QStringLiteral("\\a.txt"), "ours");
        setTime(drives.host(kSrc + QStringLiteral("\\a.txt")), when, 500);
        setTime(drives.host(kDst + QStringLiteral("\\a.txt")), when + time_t(seconds), ns);
        const QString journal = cutShort(snapshotOf({{kSrc, QStringLiteral("a.txt")}}, true, false), 0);
        QVERIFY(!journal.isEmpty());
        const ResumePlan rp = Resume::plan(journal);
        QVERIFY2(rp.problem.isEmpty(), qPrintable(rp.problem));
        closeUnfinishedJournal(journal, QStringLiteral("interrupted"));
        QCOMPARE(rp.notProcessed(), processed ? 0 : 1);
        QCOMPARE(drives.read(kDst + QStringLiteral("\\a.txt")), QByteArray("ours"));
    }

    // A replace line whose file never reached the trash: its .trashinfo goes, and only one that
    // stands where the trash keeps that file's; any other file the line names is left alone.
    void resumeRemovesOnlyTheTrashinfoOfTheReplacedFile_data()
    {
        QTest::addColumn<QString>("info");
        QTest::addColumn<bool>("removed");
        QTest::newRow("its own") << QStringLiteral("/data/Trash/info/a.txt.trashinfo") << true;
        QTest::newRow("another file's") << QStringLiteral("/data/Trash/info/b.txt.trashinfo") << false;
        QTest::newRow("outside the trash") << QStringLiteral("/c/src/notes.trashinfo") << false;
        QTest::newRow("a user's file") << QStringLiteral("/c/src/a.txt") << false;
    }
    void resumeRemovesOnlyTheTrashinfoOfTheReplacedFile()
    {
        QFETCH(QString, info);
        QFETCH(bool, removed);
        TestDrives drives;
        drives.makeFile(kSrc + QStringLiteral("\\a.txt"), "new");
        drives.makeFile(kDst + QStringLiteral("\\a.txt"), "old");
        const QString root = drives.root.path();
        const QString infoPath = root + info;
        QVERIFY(QDir().mkpath(QFileInfo(infoPath).path()));
        if (!QFileInfo::exists(infoPath)) {
            QFile f(infoPath);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("[Trash Info]\n") > 0);
        }
        const QString journal = cutShort(snapshotOf({{kSrc, QStringLiteral("a.txt")}}, true, false), 0);
        QVERIFY(!journal.isEmpty());
        {
            QFile f(journal);
            QVERIFY(f.open(QIODevice::Append));
            const QJsonObject line{{"entry", 0}, {"step", "replace"}, {"destination", drives.host(kDst + QStringLiteral("\\a.txt"))},
                                   {"trash", root + QStringLiteral("/data/Trash/files/a.txt")}, {"trashinfo", infoPath}};
            QVERIFY(f.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n') > 0);
        }
        const ResumePlan rp = Resume::plan(journal);
        QVERIFY2(rp.problem.isEmpty(), qPrintable(rp.problem));
        closeUnfinishedJournal(journal, QStringLiteral("interrupted"));
        QCOMPARE(QFileInfo::exists(infoPath), !removed);
        QCOMPARE(drives.read(kSrc + QStringLiteral("\\a.txt")), QByteArray("new"));
        QCOMPARE(drives.read(kDst + QStringLiteral("\\a.txt")), QByteArray("old"));
    }

    // A move killed just after a copy got its name and before its source was erased: no
    // record of that copy reached the disk. Undo finds it at its planned destination and
    // removes it, with the folders made for it: everything is as before the run.
    // A shift of names in place whose moves are copies and erases (verification on), killed just
    // after a copy got its name, then undone: every file's bytes are still there, once each. A
    // file at a source's name may then be another entry's copy, never a reason to remove a copy.
    void killedShiftOfCopiesLosesNothing_data()
    {
        QTest::addColumn<QString>("point");
        for (const char *p : {"named:1", "named:2", "named:3", "named:5"})
            QTest::newRow(p) << QString::fromLatin1(p);
    }
    void killedShiftOfCopiesLosesNothing()
    {
        QFETCH(QString, point);
        TestDrives drives;
        QStringList before;
        for (int i = 1; i <= 5; ++i) {
            drives.makeFile(kSrc + QStringLiteral("\\f0\\%1.txt").arg(i), "bytes of " + QByteArray::number(i));
            before << QStringLiteral("bytes of %1").arg(i);
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), drives.root.path(), point, QStringLiteral("shift")});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QString journal = unfinishedRunJournal();
        QVERIFY(!journal.isEmpty());
        closeUnfinishedJournal(journal, QStringLiteral("interrupted"));
        const UndoPlan plan = Undo::plan(journal);
        QVERIFY2(plan.undoable(), qPrintable(plan.problem));
        Undo::run(plan);
        const QDir folder(drives.host(kSrc + QStringLiteral("\\f0")));
        QStringList after;
        for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
            QFile f(folder.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            after << QString::fromUtf8(f.readAll());
        }
        after.sort();
        QCOMPARE(after, before);
    }

    void killedMoveUndoneToTheListingBefore_data()
    {
        QTest::addColumn<QString>("point");
        for (const char *p : {"named:1", "named:2", "named:12", "named:29"})
            QTest::newRow(p) << QString::fromLatin1(p);
    }
    void killedMoveUndoneToTheListingBefore()
    {
        QFETCH(QString, point);
        TestDrives drives;
        for (int i = 0; i < 30; ++i)
            drives.makeFile(kSrc + QStringLiteral("\\f%1\\n%2.txt").arg(i % 3).arg(i), crashContent(i));
        drives.makeDir(QStringLiteral("d:\\keep"));
        auto listing = [&drives] {
            QMap<QString, QByteArray> out;
            for (const char *drive : {"/c", "/d"}) {
                const QString root = drives.root.path() + QLatin1String(drive);
                QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
                while (it.hasNext()) {
                    const QString p = it.next();
                    QFile f(p);
                    out.insert(QLatin1String(drive) + p.mid(root.size()),
                               it.fileInfo().isDir() ? QByteArray("folder") : (f.open(QIODevice::ReadOnly), f.readAll()));
                }
            }
            return out;
        };
        const QMap<QString, QByteArray> before = listing();
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), drives.root.path(), point});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // The next start: temporaries gone, the run closed as interrupted.
        const QString journal = unfinishedRunJournal();
        QVERIFY(!journal.isEmpty());
        QVERIFY(Resume::plan(journal).problem.isEmpty());
        closeUnfinishedJournal(journal, QStringLiteral("interrupted"));
        const UndoPlan plan = Undo::plan(journal);
        QVERIFY2(plan.undoable(), qPrintable(plan.problem));
        // The copy named last has no record: it is found, and counted with the copies.
        QVERIFY(std::any_of(plan.changes.cbegin(), plan.changes.cend(),
                            [](const UndoChange &c) { return !c.known && c.kind == UndoChange::RemoveCopy; }));
        QVERIFY(plan.copies >= 1);
        const UndoResult r = Undo::run(plan);
        QCOMPARE(r.undone, r.total);
        QVERIFY(Undo::resultBox(r).startsWith(QStringLiteral("%1 of %1 changes were undone.").arg(r.total)));
        const QMap<QString, QByteArray> after = listing();
        QStringList left; // what the undo left that was not there before
        for (const QString &k : after.keys())
            if (!before.contains(k))
                left.append(k);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
        QCOMPARE(after.keys(), before.keys());
        QCOMPARE(after, before);
    }

    // A copy found without a record goes only while it holds its source's bytes and was made
    // by the run: a file that stood there before, or one changed since, stays.
    void unrecordedCopyKeptUnlessTheRuns()
    {
        TestDrives drives;
        for (int i = 0; i < 30; ++i)
            drives.makeFile(kSrc + QStringLiteral("\\f%1\\n%2.txt").arg(i % 3).arg(i), crashContent(i));
        // Entry 29's destination holds its bytes before the run, made two seconds and more ago.
        const QString standing = kDst + QStringLiteral("\\f2\\n29.txt");
        drives.makeFile(standing, crashContent(29));
        QTest::qWait(2200);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // Killed as the first copy gets its name: no file was replaced yet.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), drives.root.path(), QStringLiteral("named:1")});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QString journal = unfinishedRunJournal();
        closeUnfinishedJournal(journal, QStringLiteral("interrupted"));
        const UndoPlan plan = Undo::plan(journal);
        QVERIFY2(plan.undoable(), qPrintable(plan.problem));
        QVERIFY(std::none_of(plan.changes.cbegin(), plan.changes.cend(), [&](const UndoChange &c) {
            return c.destination == QFile::encodeName(drives.host(standing));
        }));
        // Its source changed after the plan was made: the copy no longer holds its bytes, and stays.
        const auto found = std::find_if(plan.changes.cbegin(), plan.changes.cend(), [](const UndoChange &c) { return !c.known; });
        QVERIFY(found != plan.changes.cend());
        const QString changed = QFile::decodeName(found->destination);
        {
            QFile f(QFile::decodeName(found->source));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(2));
            QCOMPARE(f.write("X"), qint64(1)); // same size, other bytes
        }
        const UndoResult r = Undo::run(plan);
        QCOMPARE(r.changedSince, 1);
        QCOMPARE(drives.read(standing), crashContent(29));
        QVERIFY(QFileInfo::exists(changed));
        for (int i = 0; i < 30; ++i)
            if (QFile::encodeName(drives.host(kSrc + QStringLiteral("\\f%1\\n%2.txt").arg(i % 3).arg(i))) != found->source)
                QCOMPARE(drives.read(kSrc + QStringLiteral("\\f%1\\n%2.txt").arg(i % 3).arg(i)), crashContent(i));
    }

    // A real run in a child process, killed with SIGKILL at several points, then resumed or
    // undone: nothing is lost, nothing done twice, nothing half-written remains.
    void crashThenResumeOrUndo_data()
    {
        QTest::addColumn<QString>("point");
        QTest::addColumn<bool>("resume");
        for (const char *p : {"entry:2", "entry:17", "flush:1", "replace:2", "end"}) {
            QTest::addRow("%s, resumed", p) << QString::fromLatin1(p) << true;
            QTest::addRow("%s, undone", p) << QString::fromLatin1(p) << false;
        }
    }
    void crashThenResumeOrUndo()
    {
        QFETCH(QString, point);
        QFETCH(bool, resume);
        TestDrives drives;
        const int n = 30;
        QMap<QString, QByteArray> sources, olds;
        for (int i = 0; i < n; ++i) {
            const QString rel = QStringLiteral("f%1\\n%2.txt").arg(i % 3).arg(i);
            const QByteArray content = QByteArray("content ") + QByteArray::number(i) + QByteArray(i * 1000, 'x');
            drives.makeFile(kSrc + QLatin1Char('\\') + rel, content);
            sources.insert(rel, content);
            if (i % 4 == 0) {
                drives.makeFile(kDst + QLatin1Char('\\') + rel, "old " + QByteArray::number(i));
                olds.insert(rel, "old " + QByteArray::number(i));
            }
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), drives.root.path(), point});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QString journal = unfinishedRunJournal();
        QVERIFY(!journal.isEmpty());
        const ResumePlan rp = Resume::plan(journal);
        QVERIFY2(rp.problem.isEmpty(), qPrintable(rp.problem));
        QCOMPARE(rp.total, n);
        // No .trashinfo the journal names is left without its file (a kill between the two).
        for (const QJsonObject &r : readJournal(journal).records) {
            const QString info = r.value(QStringLiteral("trashinfo")).toString();
            if (!info.isEmpty())
                QVERIFY2(!QFileInfo::exists(info) || QFileInfo::exists(r.value(QStringLiteral("trash")).toString()),
                         qPrintable(info));
        }
        // No temporary copy is left anywhere.
        for (const QString &p : filesBelow(drives.host(kDst)).keys())
            QVERIFY2(!p.contains(QStringLiteral(".qb-copy-")), qPrintable(p));
        // Nothing is lost: each file is at its source or, whole, at its destination; each
        // replaced file at its place or in the trash.
        const QMap<QString, QByteArray> trash = filesBelow(drives.root.path() + QStringLiteral("/data/Trash/files"));
        for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
            const QString src = kSrc + QLatin1Char('\\') + it.key(), dst = kDst + QLatin1Char('\\') + it.key();
            QVERIFY2((drives.exists(src) && drives.read(src) == it.value()) || drives.read(dst) == it.value(),
                     qPrintable(it.key()));
        }
        for (auto it = olds.cbegin(); it != olds.cend(); ++it) {
            const QString dst = kDst + QLatin1Char('\\') + it.key();
            QVERIFY2(drives.read(dst) == it.value() || trash.values().contains(it.value()), qPrintable(it.key()));
        }
        closeUnfinishedJournal(journal, QStringLiteral("interrupted"));
        QVERIFY(unfinishedRunJournal().isEmpty());

        if (resume) {
            // The entries not processed, run again as the window would after "Yes".
            QVERIFY(rp.notProcessed() <= n);
            Resume::clearStaleCopies(rp);
            RunSnapshot again = rp.snapshot;
            QCOMPARE(again.overwriteOn, true);
            QCOMPARE(again.deleteSourceOn, true);
            QVERIFY(!runWithJournal(again).isEmpty());
            // Every file where it belongs, each replaced file once in the trash: nothing twice.
            for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
                QCOMPARE(drives.read(kDst + QLatin1Char('\\') + it.key()), it.value());
                QVERIFY(!drives.exists(kSrc + QLatin1Char('\\') + it.key()));
            }
            QMap<QString, QByteArray> trashed = filesBelow(drives.root.path() + QStringLiteral("/data/Trash/files"));
            QStringList oldTexts;
            for (const QByteArray &t : trashed)
                oldTexts.append(QString::fromUtf8(t));
            std::sort(oldTexts.begin(), oldTexts.end());
            QStringList expected;
            for (const QByteArray &o : olds)
                expected.append(QString::fromUtf8(o));
            std::sort(expected.begin(), expected.end());
            QCOMPARE(oldTexts, expected);
        } else {
            // Undone: every source back, every replaced file back.
            const UndoPlan plan = Undo::plan(journal);
            // A run cut short before its first group of records reached the disk erased and
            // replaced nothing.
            QVERIFY2(plan.undoable() || plan.problem == QLatin1String("The last run changed no files."),
                     qPrintable(plan.problem));
            if (plan.undoable())
                Undo::run(plan);
            for (auto it = sources.cbegin(); it != sources.cend(); ++it)
                QCOMPARE(drives.read(kSrc + QLatin1Char('\\') + it.key()), it.value());
            for (auto it = olds.cbegin(); it != olds.cend(); ++it)
                QCOMPARE(drives.read(kDst + QLatin1Char('\\') + it.key()), it.value());
        }
    }
};

namespace {

// The child of the crash test: the run of every file below c:\src to d:\dst, overwriting and
// erasing, killed at the point asked for.
int childRun(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const QString root = QString::fromLocal8Bit(argv[2]);
    const QString point = QString::fromLatin1(argv[3]);
    FileSystem::DriveTable t;
    for (const char *d : {"c", "d", "e"})
        t.insert(QLatin1Char(d[0]), root + QLatin1Char('/') + QLatin1String(d));
    FileSystem::instance().setDrives(t);
    // The run as the window sets it up: a job, which its journal keeps.
    Job job;
    for (int i = 0; i < 30; ++i)
        job.entries.append({root + QStringLiteral("/c/src/f%1").arg(i % 3), QStringLiteral("n%1.txt").arg(i)});
    job.overwrite = job.deleteSource = true;
    // "serial:number|letter:front|back|rename"
    if (argc > 4 && QByteArray(argv[4]).startsWith("serial:")) {
        const QList<QByteArray> s = QByteArray(argv[4]).split(':');
        job.renameOn = true;
        job.rules.SerializeOn = kOn;
        job.rules.SerialFormat = s.value(1) == "number" ? SerialFormatKind::NumberFormat : SerialFormatKind::StringFormat;
        job.rules.SerialCase = LetterCaseKind::Small;
        job.rules.SerialPlace = s.value(2) == "front" ? SerialPlaceKind::Front
            : s.value(2) == "back"                   ? SerialPlaceKind::Back
                                                     : SerialPlaceKind::Rename;
        job.serialStartNum = 1;
        job.serialStartStr = QStringLiteral("a");
    }
    job.srcPivot = root + QStringLiteral("/c/src");
    job.dstPivot = root + QStringLiteral("/d/dst");
    if (argc > 4 && qstrcmp(argv[4], "swap") == 0) {
        // Two files trading names in place: a cycle, one of them parked on the way.
        job.entries = {{root + QStringLiteral("/c/src/f0"), QStringLiteral("ab.txt")},
                       {root + QStringLiteral("/c/src/f0"), QStringLiteral("ba.txt")}};
        job.renameOn = true;
        job.findReplace = {true, QStringLiteral("^(.)(.)"), QStringLiteral("\\2\\1"), false};
        job.dstPivot = job.srcPivot;
    }
    if (argc > 4 && qstrcmp(argv[4], "shift") == 0) {
        // 1.txt ... 5.txt renamed in place to 2.txt ... 6.txt; verified, so each move is a copy
        // and an erase.
        job.entries.clear();
        for (int i = 1; i <= 5; ++i)
            job.entries.append({root + QStringLiteral("/c/src/f0"), QStringLiteral("%1.txt").arg(i)});
        job.renameOn = true;
        job.rules.SerializeOn = kOn;
        job.rules.SerialFormat = SerialFormatKind::NumberFormat;
        job.rules.SerialPlace = SerialPlaceKind::Rename;
        job.serialStartNum = 2;
        job.verify = true;
        job.srcPivot = job.dstPivot = root + QStringLiteral("/c/src/f0");
    }
    RunSnapshot snap;
    QString error;
    if (!job.snapshot(&snap, &error))
        return 4;
    const int at = point.section(QLatin1Char(':'), 1).toInt();
    if (point.startsWith(QLatin1String("entry:")))
        RunThread::inHand = [at](RunThread &, int i) {
            if (i == at)
                ::raise(SIGKILL);
        };
    int flushes = 0;
    if (point.startsWith(QLatin1String("flush:"))) {
        // Right after a step's record is on the disk, or handed to the kernel (a move made as a
        // rename), and before the step.
        RunJournal::onDurable = [&flushes, at](const RunJournal &, quint64) {
            if (++flushes == at)
                ::raise(SIGKILL);
        };
        RunJournal::onWritten = RunJournal::onDurable;
    }
    std::atomic<int> replaced{0}, erased{0};
    if (point.startsWith(QLatin1String("erase:")))
        // As a source is erased: its copy is whole under its name.
        g_destructive = [&erased, at](const char *what, const QByteArray &path) {
            if (qstrcmp(what, "erase") == 0 && path.contains("/c/src/") && ++erased == at)
                ::raise(SIGKILL);
        };
    std::atomic<int> named{0};
    if (point.startsWith(QLatin1String("named:")))
        // Just after a copy got its name: its source is still to be erased, and its record
        // still to reach the disk.
        g_linked = [&named, at](const QByteArray &path) {
            if ((path.contains("/d/dst/") || path.contains("/c/src/f0/")) && ++named == at)
                ::raise(SIGKILL);
        };
    if (point.startsWith(QLatin1String("replace:")))
        // As a replaced file goes to the trash: its copy stands under a temporary name.
        g_destructive = [&replaced, at](const char *what, const QByteArray &) {
            if (qstrcmp(what, "replace") == 0 && ++replaced == at)
                ::raise(SIGKILL);
        };
    RunJournal journal;
    QString why;
    if (!journal.begin(snap, job.toJson(), &why))
        return 3;
    RunEngine engine(snap, RunEngine::Mode::Copy);
    engine.setJournal(&journal);
    runToEnd(engine);
    if (point == QLatin1String("end"))
        ::raise(SIGKILL); // during the end steps: every entry done, no end record
    journal.end(QStringLiteral("finished"), engine.processed(), engine.total());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0) {
        QCoreApplication app(argc, argv);
        return childRun(argc, argv);
    }
    QApplication app(argc, argv);
    TestJournal t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_journal.moc"
