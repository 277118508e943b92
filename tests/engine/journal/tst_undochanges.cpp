// Undo of what a run changed where the file moved on since: a renamed file changed after the
// run, a move to a stick taken back across drives, and a stick whose files were numbered anew.
#include "EngineSupport.h"
#include "StickImages.h"

#include "engine/run/RunEngine.h"
#include "engine/journal/RunJournal.h"
#include "engine/run/RunThread.h"
#include "engine/journal/Undo.h"

#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>

// Flushes of a file and erasures, in the order they happen, while a test asks.
static std::mutex g_mutex;
static QStringList *g_calls = nullptr;

template <typename F> static F nextCall(const char *name) { return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name)); }

static void note(const QByteArray &what)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_calls)
        g_calls->append(QString::fromUtf8(what));
}

extern "C" int fsync(int fd)
{
    static const auto next = nextCall<int (*)(int)>("fsync");
    const int r = next(fd);
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (r == 0 && n > 0)
        note("flushed " + QByteArray(target, int(n)));
    return r;
}

extern "C" int unlink(const char *path) __THROW
{
    static const auto next = nextCall<int (*)(const char *)>("unlink");
    note("erased " + QByteArray(path));
    return next(path);
}

namespace {

RunSnapshot snapshotOf(const QString &folder, const QString &name, const QString &src, const QString &dst, bool deleteOn)
{
    RunSnapshot s;
    s.entries = {{folder, name}};
    s.map.pivotOn = true;
    s.map.srcPivot = src;
    s.map.dstPivot = dst;
    s.overwriteOn = true;
    s.deleteSourceOn = deleteOn;
    return s;
}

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

ino_t inodeOf(const QString &host)
{
    struct stat st;
    return ::stat(QFile::encodeName(host).constData(), &st) == 0 ? st.st_ino : 0;
}

// Makes the kernel forget the files it is not using; a FUSE stick numbers them anew when it
// looks them up again.
bool dropCaches()
{
    ::sync();
    QFile f(QStringLiteral("/proc/sys/vm/drop_caches"));
    return f.open(QIODevice::WriteOnly) && f.write("2") == 1;
}

} // namespace

class TestUndoChanges : public QObject {
    Q_OBJECT
private slots:
    // A file renamed in place and changed since the run stays as it is, under its new name,
    // counted as changed; the old name does not come back.
    void renamedFileChangedSinceStays_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("grown") << "grown";
        QTest::newRow("rewritten, the same size") << "rewritten";
    }
    void renamedFileChangedSinceStays()
    {
        QFETCH(QString, change);
        TestDrives drives;
        drives.makeFile(QStringLiteral("c:\\ren\\README.MD"), "read me");
        // An old time, so that a change now shows in the time whatever the clock's grain.
        const struct timespec old[2] = {{981158400, 0}, {981158400, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(drives.host(QStringLiteral("c:\\ren\\README.MD"))).constData(), old, 0) == 0);
        const QString folder = QStringLiteral("c:\\ren");
        RunSnapshot ren = snapshotOf(folder, QStringLiteral("README.MD"), folder, folder, false);
        ren.map.renameOn = true;
        ren.map.rename.rules.LetterCase = LetterCaseKind::Small;
        const QString journal = runWithJournal(ren, 4, true);
        QVERIFY(!journal.isEmpty());
        QCOMPARE(filesBelow(drives.host(folder)).keys(), QStringList{QStringLiteral("/readme.MD")});

        const QByteArray renamed = QFile::encodeName(drives.host(QStringLiteral("c:\\ren\\readme.MD")));
        const UndoPlan plan = Undo::plan(journal);
        QVERIFY2(plan.undoable(), qPrintable(plan.problem));
        QCOMPARE(plan.renames, 1);
        QByteArray now;
        {
            QFile f(QFile::decodeName(renamed));
            QVERIFY(f.open(change == QLatin1String("grown") ? QIODevice::Append : QIODevice::ReadWrite));
            f.write(change == QLatin1String("grown") ? " edited" : "READ");
        }
        now = change == QLatin1String("grown") ? QByteArray("read me edited") : QByteArray("READ me");

        const UndoResult r = Undo::run(plan);
        QCOMPARE(r.total, 1);
        QCOMPARE(r.undone, 0);
        QCOMPARE(r.changedSince, 1);
        QCOMPARE(filesBelow(drives.host(folder)), (QMap<QString, QByteArray>{{QStringLiteral("/readme.MD"), now}}));
    }

    // What a run made on a FUSE stick is still the run's after the kernel forgot the files and
    // the stick gave them new inode numbers: Undo removes the copies, and reverses a rename
    // that changed only letter case.
    void stickNumbersFilesAnew_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("rename");
        QTest::newRow("FAT, copies") << "FAT" << false;
        QTest::newRow("exFAT, copies") << "exFAT" << false;
        QTest::newRow("exFAT, a rename in place") << "exFAT" << true;
    }
    void stickNumbersFilesAnew()
    {
        QFETCH(QString, where);
        QFETCH(bool, rename);
        if (::geteuid() != 0)
            QSKIP("making the kernel forget its files needs root");
        MOUNT_STICK(stick, where, 16);
        TestDrives drives;
        FileSystem::DriveTable t = FileSystem::instance().drives();
        t.insert(QLatin1Char('s'), stick->path());
        FileSystem::instance().setDrives(t);
        RunSnapshot snap;
        QStringList made;
        if (rename) {
            drives.makeFile(QStringLiteral("s:\\ren\\README.MD"), "read me");
            snap = snapshotOf(QStringLiteral("s:\\ren"), QStringLiteral("README.MD"), QStringLiteral("s:\\ren"),
                              QStringLiteral("s:\\ren"), false);
            snap.map.renameOn = true;
            snap.map.rename.rules.LetterCase = LetterCaseKind::Small;
            made = {drives.host(QStringLiteral("s:\\ren\\readme.MD"))};
        } else {
            drives.makeFile(QStringLiteral("c:\\src\\a.txt"), "alpha");
            drives.makeFile(QStringLiteral("c:\\src\\b.txt"), "bravo");
            drives.makeDir(QStringLiteral("s:\\dst"));
            snap = snapshotOf(QStringLiteral("c:\\src"), QStringLiteral("a.txt"), QStringLiteral("c:\\src"),
                              QStringLiteral("s:\\dst"), false);
            snap.entries.append({QStringLiteral("c:\\src"), QStringLiteral("b.txt")});
            made = {drives.host(QStringLiteral("s:\\dst\\a.txt")), drives.host(QStringLiteral("s:\\dst\\b.txt"))};
        }
        const QString journal = runWithJournal(snap, 4, true);
        QVERIFY(!journal.isEmpty());
        const ino_t before = inodeOf(made.first());
        QVERIFY(before != 0);
        QVERIFY(dropCaches());
        QVERIFY2(inodeOf(made.first()) != before, "the stick kept its inode numbers: the case is not shown");

        const UndoPlan plan = Undo::plan(journal);
        QVERIFY2(plan.undoable(), qPrintable(plan.problem));
        QCOMPARE(plan.total(), made.size());
        const UndoResult r = Undo::run(plan);
        QCOMPARE(r.undone, made.size());
        QCOMPARE(r.changedSince, 0);
        if (rename) {
            QCOMPARE(QDir(drives.host(QStringLiteral("s:\\ren"))).entryList(QDir::Files),
                     QStringList{QStringLiteral("README.MD")});
        } else {
            QVERIFY(QDir(drives.host(QStringLiteral("s:\\dst"))).entryList(QDir::Files).isEmpty());
            QCOMPARE(drives.read(QStringLiteral("c:\\src\\a.txt")), QByteArray("alpha"));
        }
    }

    // A move from the disk to a stick taken back: the source is copied back across the drives
    // with its bytes and the copy's time, and flushed before the stick's copy goes.
    void moveToAStickTakenBack()
    {
        MOUNT_STICK(stick, QStringLiteral("FAT"), 16);
        TestDrives drives;
        FileSystem::DriveTable t = FileSystem::instance().drives();
        t.insert(QLatin1Char('s'), stick->path());
        FileSystem::instance().setDrives(t);
        QByteArray content(300000, Qt::Uninitialized);
        for (int i = 0; i < content.size(); ++i)
            content[i] = char((qint64(i) * 7919) % 251);
        drives.makeFile(QStringLiteral("c:\\src\\a.bin"), content);
        drives.makeDir(QStringLiteral("s:\\dst"));
        const QByteArray source = QFile::encodeName(drives.host(QStringLiteral("c:\\src\\a.bin")));
        const QByteArray copy = QFile::encodeName(drives.host(QStringLiteral("s:\\dst\\a.bin")));

        const QString journal = runWithJournal(
            snapshotOf(QStringLiteral("c:\\src"), QStringLiteral("a.bin"), QStringLiteral("c:\\src"), QStringLiteral("s:\\dst"), true), 4, true);
        QVERIFY(!journal.isEmpty());
        QVERIFY(!drives.exists(QStringLiteral("c:\\src\\a.bin")));
        QCOMPARE(drives.read(QStringLiteral("s:\\dst\\a.bin")), content);

        // fusefat stamps a renamed file with the present time: the copy's time is what comes back.
        struct stat st;
        QVERIFY(::stat(copy.constData(), &st) == 0);
        const struct timespec copyTime = st.st_mtim;
        const UndoPlan plan = Undo::plan(journal);
        QVERIFY2(plan.undoable(), qPrintable(plan.problem));
        QCOMPARE(plan.sources, 1);
        QStringList calls;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_calls = &calls;
        }
        const UndoResult r = Undo::run(plan);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_calls = nullptr;
        }
        QCOMPARE(r.undone, 1);
        QCOMPARE(drives.read(QStringLiteral("c:\\src\\a.bin")), content);
        QVERIFY(::stat(source.constData(), &st) == 0);
        QCOMPARE(qint64(st.st_mtim.tv_sec), qint64(copyTime.tv_sec));
        QCOMPARE(qint64(st.st_mtim.tv_nsec), qint64(copyTime.tv_nsec));
        QVERIFY(::stat(copy.constData(), &st) != 0);
        // The copy back is flushed while it has no name yet (its link reads "#ino (deleted)" in
        // the source's folder), then its folder with its name.
        const QString folder = QString::fromUtf8(source.left(source.lastIndexOf('/')));
        const qsizetype flushed = calls.indexOf(QStringLiteral("flushed ") + folder);
        const qsizetype erased = calls.indexOf(QStringLiteral("erased ") + QString::fromUtf8(copy));
        QVERIFY2(flushed >= 0 && erased > flushed, qPrintable(calls.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestUndoChanges)
#include "tst_undochanges.moc"
