// Undo as a run: stopped midway it leaves every file whole in one place or the other, and the
// next Undo finishes what is left.
#include "EngineSupport.h"

#include "engine/run/RunEngine.h"
#include "engine/journal/RunJournal.h"
#include "engine/run/RunThread.h"
#include "engine/journal/Undo.h"

#include <QDir>
#include <QJsonObject>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

#include <atomic>

namespace {

const QString kSrc = QStringLiteral("c:\\src");

RunSnapshot moveOf(int n, const QString &dst)
{
    RunSnapshot s;
    for (int i = 0; i < n; ++i)
        s.entries.append({kSrc + QStringLiteral("\\f%1").arg(i % 4), QStringLiteral("n%1.bin").arg(i)});
    s.map.pivotOn = true;
    s.map.srcPivot = kSrc;
    s.map.dstPivot = dst;
    s.deleteSourceOn = true;
    return s;
}

QByteArray contentOf(int i, int size) { return QByteArray(size, char('a' + i % 26)) + QByteArray::number(i); }

struct Stop {
    std::atomic<bool> flag{false};
    ~Stop()
    {
        Undo::beforeChange = nullptr;
        Undo::workers = 8;
    }
};

} // namespace

class TestUndoRun : public QObject {
    Q_OBJECT
private slots:
    // Stop at a chosen change, then Undo again: each file is back once, with its bytes, and no
    // copy is left. Same drive (renames back) and across drives (copies back).
    void stopThenUndoAgain_data()
    {
        QTest::addColumn<bool>("otherDrive");
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<int>("workers");
        QTest::newRow("same drive") << false << 77 << 1;
        QTest::newRow("other drive") << true << 41 << 1;
        QTest::newRow("other drive, at the first change") << true << 0 << 1;
        // Several threads: the changes in hand when Stop came are finished, so the count is
        // not exact; every file is still whole in one place.
        QTest::newRow("same drive, 8 threads") << false << 77 << 8;
        QTest::newRow("other drive, 8 threads") << true << 41 << 8;
    }
    void stopThenUndoAgain()
    {
        QFETCH(bool, otherDrive);
        QFETCH(int, stopAt);
        QFETCH(int, workers);
        TestDrives drives;
        // A tmpfs is another file system than the test's folder: moves there are copies.
        QTemporaryDir shm(QStringLiteral("/dev/shm/qb-undo-XXXXXX"));
        QVERIFY(shm.isValid());
        if (otherDrive) {
            struct stat a, b;
            QVERIFY(::stat(QFile::encodeName(shm.path()).constData(), &a) == 0);
            QVERIFY(::stat(QFile::encodeName(drives.root.path()).constData(), &b) == 0);
            QVERIFY2(a.st_dev != b.st_dev, "/dev/shm is on the test folder's file system");
            FileSystem::DriveTable t = FileSystem::instance().drives();
            t.insert(QLatin1Char('f'), shm.path());
            FileSystem::instance().setDrives(t);
        }
        const QString dst = otherDrive ? QStringLiteral("f:\\dst") : QStringLiteral("d:\\dst");
        const int n = 120;
        const RunSnapshot snap = moveOf(n, dst);
        for (int i = 0; i < n; ++i)
            drives.makeFile(snap.entries[i].folder + QLatin1Char('\\') + snap.entries[i].name, contentOf(i, 3000));
        drives.makeDir(dst);
        const QString journal = runWithJournal(snap);
        QVERIFY(!journal.isEmpty());
        auto source = [&](int i) { return snap.entries[i].folder + QLatin1Char('\\') + snap.entries[i].name; };
        auto copy = [&](int i) {
            return dst + QStringLiteral("\\f%1\\").arg(i % 4) + snap.entries[i].name;
        };
        for (int i = 0; i < n; ++i)
            QVERIFY(!drives.exists(source(i)) && drives.read(copy(i)) == contentOf(i, 3000));

        Stop stop;
        Undo::workers = workers;
        std::atomic<int> progressed{-1};
        Undo::beforeChange = [&](int index) {
            if (index == stopAt)
                stop.flag = true;
        };
        const UndoPlan plan = Undo::plan(journal);
        QVERIFY2(plan.undoable(), qPrintable(plan.problem));
        QCOMPARE(plan.total(), n);
        const UndoResult first = Undo::run(plan, &stop.flag, [&](int done, const QString &) {
            int seen = progressed.load();
            while (done > seen && !progressed.compare_exchange_weak(seen, done)) {
            }
        });
        QVERIFY(first.stopped);
        if (workers == 1) {
            QCOMPARE(first.undone, stopAt);
            QCOMPARE(progressed.load(), stopAt - 1);
        } else {
            QVERIFY(first.undone < n); // the change Stop came before is not begun
            // A copy back begun as Stop came is abandoned: begun, not undone.
            QVERIFY(progressed.load() >= first.undone - 1);
        }
        QCOMPARE(first.left(), n - first.undone);
        QCOMPARE(first.log.size(), first.undone);
        QVERIFY(Undo::resultBox(first).startsWith(QStringLiteral("Undo was stopped.\r\n")));
        QVERIFY(!Undo::wasUndone(journal));
        // Every file is whole in exactly one place.
        int back = 0;
        for (int i = 0; i < n; ++i) {
            const bool atSource = drives.exists(source(i)), atCopy = drives.exists(copy(i));
            QVERIFY2(atSource != atCopy, qPrintable(source(i)));
            QCOMPARE(drives.read(atSource ? source(i) : copy(i)), contentOf(i, 3000));
            back += atSource;
        }
        QCOMPARE(back, first.undone);
        // No partial copy is left beside the sources.
        int files = 0;
        for (int f = 0; f < 4; ++f)
            files += int(QDir(drives.host(kSrc + QStringLiteral("\\f%1").arg(f))).entryList(QDir::Files | QDir::Hidden).size());
        QCOMPARE(files, back);

        Undo::beforeChange = nullptr;
        const UndoPlan rest = Undo::plan(journal);
        QVERIFY2(rest.undoable(), qPrintable(rest.problem));
        const UndoResult second = Undo::run(rest);
        QVERIFY(!second.stopped);
        QCOMPARE(second.failed + second.changedSince + second.pathTaken, 0);
        for (int i = 0; i < n; ++i) {
            QCOMPARE(drives.read(source(i)), contentOf(i, 3000));
            QVERIFY(!drives.exists(copy(i)));
        }
        QVERIFY(Undo::wasUndone(journal));
        // The folders the run made are gone with their copies.
        QVERIFY(!drives.exists(dst + QStringLiteral("\\f0")));
    }

    // Renames in place that form a chain (a to b, then c to a, the name just freed) are undone
    // newest first, one at a time: c's file leaves a before b's goes back there. With 8 threads
    // and the newer entry's change held up a moment, the older one would otherwise find a taken.
    void chainedRenamesInPlace()
    {
        TestDrives drives;
        const QString a = kSrc + QStringLiteral("\\a.txt"), b = kSrc + QStringLiteral("\\b.txt"),
                      c = kSrc + QStringLiteral("\\c.txt");
        drives.makeFile(a, "A");
        drives.makeFile(c, "C");
        RunSnapshot snap;
        snap.entries = {{kSrc, QStringLiteral("a.txt")}, {kSrc, QStringLiteral("c.txt")}};
        snap.entries[0].plannedFolder = snap.entries[1].plannedFolder = kSrc;
        snap.entries[0].plannedName = QStringLiteral("b.txt");
        snap.entries[1].plannedName = QStringLiteral("a.txt");
        snap.planned = true;
        snap.map.pivotOn = true;
        snap.map.srcPivot = snap.map.dstPivot = kSrc;
        QString journal;
        {
            RunJournal j;
            QString why;
            QVERIFY2(j.begin(snap, QJsonObject(), &why), qPrintable(why));
            FileSystem &fs = FileSystem::instance();
            const QString moves[2][2] = {{a, b}, {c, a}};
            for (int i = 0; i < 2; ++i) {
                QVERIFY(fs.RenameFile(moves[i][0], moves[i][1]));
                FileIdentity id;
                QVERIFY(fs.identity(moves[i][1], &id));
                j.append(JournalLine().num("entry", i).str("outcome", "renamed").identity("file", id).done());
            }
            j.end(QStringLiteral("finished"), 2, 2);
            journal = j.path();
        }
        const UndoPlan plan = Undo::plan(journal);
        QVERIFY2(plan.undoable(), qPrintable(plan.problem));
        QCOMPARE(plan.renames, 2);
        Stop stop;
        Undo::workers = 8;
        Undo::beforeChange = [&plan](int index) {
            if (plan.changes[index].entry == 1)
                QThread::msleep(300);
        };
        const UndoResult r = Undo::run(plan);
        QCOMPARE(r.pathTaken, 0);
        QCOMPARE(r.undone, 2);
        QCOMPARE(drives.read(a), QByteArray("A"));
        QCOMPARE(drives.read(c), QByteArray("C"));
        QVERIFY(!drives.exists(b));
    }

    // A copy back that is stopped while it copies is abandoned: nothing half-written at the
    // source, the file whole on the other drive, and the next Undo copies it back.
    void stopWhileCopyingBack()
    {
        TestDrives drives;
        QTemporaryDir shm(QStringLiteral("/dev/shm/qb-undo-XXXXXX"));
        QVERIFY(shm.isValid());
        FileSystem::DriveTable t = FileSystem::instance().drives();
        t.insert(QLatin1Char('f'), shm.path());
        FileSystem::instance().setDrives(t);
        const RunSnapshot snap = moveOf(1, QStringLiteral("f:\\dst"));
        const QByteArray big = contentOf(3, 8 << 20);
        drives.makeFile(kSrc + QStringLiteral("\\f0\\n0.bin"), big);
        drives.makeDir(QStringLiteral("f:\\dst"));
        const QString journal = runWithJournal(snap);
        QVERIFY(!drives.exists(kSrc + QStringLiteral("\\f0\\n0.bin")));

        Stop stop;
        // Stop is pressed once the change has begun: its copy back sees it and gives up.
        const UndoResult first = Undo::run(Undo::plan(journal), &stop.flag, [&](int, const QString &path) {
            QCOMPARE(path, kSrc + QStringLiteral("\\f0\\n0.bin"));
            stop.flag = true;
        });
        QVERIFY(first.stopped);
        QCOMPARE(first.undone, 0);
        QCOMPARE(first.failed, 0);
        QVERIFY(!drives.exists(kSrc + QStringLiteral("\\f0\\n0.bin")));
        QCOMPARE(QDir(drives.host(kSrc + QStringLiteral("\\f0"))).entryList(QDir::Files | QDir::Hidden).size(), 0);
        QCOMPARE(drives.read(QStringLiteral("f:\\dst\\f0\\n0.bin")), big);

        const UndoResult second = Undo::run(Undo::plan(journal));
        QCOMPARE(second.undone, 1);
        QCOMPARE(drives.read(kSrc + QStringLiteral("\\f0\\n0.bin")), big);
        QVERIFY(!drives.exists(QStringLiteral("f:\\dst\\f0\\n0.bin")));
    }
};

QTEST_GUILESS_MAIN(TestUndoRun)
#include "tst_undorun.moc"
