// Undo killed while it copies back across drives: no partial file under any source's name, and
// the next Undo finishes exactly what is left.
#include "EngineSupport.h"
#include "StickImages.h"

#include "engine/journal/RunJournal.h"
#include "engine/journal/Undo.h"
#include "engine/run/RunEngine.h"

#include <QDir>
#include <QtTest>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray contentOf(int i, int size) { return QByteArray(size, char('a' + i % 26)) + QByteArray::number(i); }

// The names in a folder that are the program's temporaries.
QStringList temporariesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".qb-copy-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestUndoKill : public QObject {
    Q_OBJECT
private slots:
    // A move onto a stick (its copy back is nameless on the disk) and one from a stick (the copy
    // back has a temporary name there); the undo is killed a few times at growing moments.
    void killedWhileCopyingBack_data()
    {
        QTest::addColumn<bool>("sourcesOnStick");
        QTest::newRow("moved onto a stick") << false;
        QTest::newRow("moved off a stick") << true;
    }
    void killedWhileCopyingBack()
    {
        QFETCH(bool, sourcesOnStick);
        const QString where = QStringLiteral("FAT");
        MOUNT_STICK(stick, where, 128);
        TestDrives drives;
        FileSystem::DriveTable t = FileSystem::instance().drives();
        t.insert(QLatin1Char('s'), stick->path());
        FileSystem::instance().setDrives(t);
        const QString srcFolder = sourcesOnStick ? QStringLiteral("s:\\src") : QStringLiteral("c:\\src");
        const QString dstFolder = sourcesOnStick ? QStringLiteral("d:\\dst") : QStringLiteral("s:\\dst");
        const int n = 20, size = 2 << 20;
        RunSnapshot snap;
        for (int i = 0; i < n; ++i) {
            snap.entries.append({srcFolder, QStringLiteral("f%1.bin").arg(i)});
            drives.makeFile(srcFolder + QStringLiteral("\\f%1.bin").arg(i), contentOf(i, size));
        }
        drives.makeDir(dstFolder);
        snap.map.pivotOn = true;
        snap.map.srcPivot = srcFolder;
        snap.map.dstPivot = dstFolder;
        snap.deleteSourceOn = true;
        const QString journal = runWithJournal(snap, 4, true);
        auto source = [&](int i) { return srcFolder + QStringLiteral("\\f%1.bin").arg(i); };
        auto copy = [&](int i) { return dstFolder + QStringLiteral("\\f%1.bin").arg(i); };
        for (int i = 0; i < n; ++i)
            QVERIFY(!drives.exists(source(i)) && drives.read(copy(i)) == contentOf(i, size));

        int killed = 0;
        for (const int ms : {30, 150, 400, 900}) {
            if (Undo::wasUndone(journal))
                break;
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                const UndoPlan plan = Undo::plan(journal);
                Undo::run(plan);
                ::_exit(0);
            }
            ::usleep(useconds_t(ms) * 1000);
            ::kill(child, SIGKILL);
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            killed += WIFSIGNALED(status);
            // Every file whole in one place at least; nothing partial under a source's name.
            for (int i = 0; i < n; ++i) {
                const bool atSource = drives.exists(source(i)), atCopy = drives.exists(copy(i));
                QVERIFY2(atSource || atCopy, qPrintable(source(i)));
                if (atSource)
                    QVERIFY2(drives.read(source(i)) == contentOf(i, size), qPrintable(source(i) + QStringLiteral(" is partial")));
                if (atCopy)
                    QCOMPARE(drives.read(copy(i)), contentOf(i, size));
            }
        }
        QVERIFY2(killed > 0, "every undo ended before it was killed");

        // A start removes the stale temporaries; the next Undo finishes exactly what is left.
        Undo::removeStaleTemporaries(Undo::lastRun());
        QVERIFY(temporariesIn(drives.host(srcFolder)).isEmpty());
        if (!Undo::wasUndone(journal)) {
            const UndoPlan rest = Undo::plan(journal);
            QVERIFY2(rest.undoable(), qPrintable(rest.problem));
            const UndoResult r = Undo::run(rest);
            QVERIFY(!r.stopped);
            QCOMPARE(r.failed + r.changedSince + r.pathTaken + r.trashGone, 0);
            QCOMPARE(r.undone, r.total);
        }
        QVERIFY(Undo::wasUndone(journal));
        for (int i = 0; i < n; ++i) {
            QCOMPARE(drives.read(source(i)), contentOf(i, size));
            QVERIFY(!drives.exists(copy(i)));
        }
        QCOMPARE(QDir(drives.host(srcFolder)).entryList(QDir::Files | QDir::Hidden).size(), n);
    }
};

QTEST_GUILESS_MAIN(TestUndoKill)
#include "tst_undokill.moc"
