// The run engine on real files, without any window.
#include "RunTexts.h"
#include "EngineSupport.h"

#include "engine/journal/RunJournal.h"
#include "engine/rename/RenameRules.h"
#include "engine/run/RunEngine.h"
#include "engine/run/RunThread.h"

#include <QDirIterator>
#include <QtTest>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <set>

using namespace RunTexts;

namespace {


struct Run {
    std::vector<EntryOutcome> outcomes;
    RunSummary summary;
    QStringList messages() const
    {
        QStringList m;
        for (const EntryOutcome &o : outcomes)
            m.append(o.message);
        return m;
    }
};

Run runAll(const RunSnapshot &snap, RunEngine::Mode mode)
{
    RunEngine e(snap, mode);
    Run r;
    while (!e.atEnd())
        r.outcomes.push_back(e.next());
    r.summary = e.summary();
    return r;
}

RunSnapshot snapshot(const QVector<RunEntry> &entries, const QString &src, const QString &dst, bool overwrite,
                     bool deleteOn)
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

// Every file and folder below a folder (host path), by its path below it; folders end in '/'.
std::set<QString> listing(const QString &root)
{
    std::set<QString> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out.insert(p.mid(root.size()) + (it.fileInfo().isDir() ? QStringLiteral("/") : QString()));
    }
    return out;
}

} // namespace

class TestRunEngine : public QObject {
    Q_OBJECT
private slots:
    // The three ways two entries of one run meet at one file, each with every overwrite and
    // delete setting: the bytes of every file afterwards show that nothing was lost.
    void noEntryReplacesAnother_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("deleteOn");
        for (const char *kind : {"same name, pivot off", "removal makes names equal", "serials in place"})
            for (bool overwrite : {false, true})
                for (bool deleteOn : {false, true})
                    QTest::addRow("%s, overwrite %s, delete %s", kind, overwrite ? "on" : "off",
                                  deleteOn ? "on" : "off")
                        << QString::fromLatin1(kind) << overwrite << deleteOn;
    }

    void noEntryReplacesAnother()
    {
        QFETCH(QString, kind);
        QFETCH(bool, overwrite);
        QFETCH(bool, deleteOn);
        TestDrives d;
        RunSnapshot s;
        QStringList expected;
        QMap<QString, QByteArray> after; // every file afterwards; an empty value: gone
        const QString erased = deleteOn ? M7 + M10 : M7;

        if (kind == QLatin1String("same name, pivot off")) {
            d.makeFile(QStringLiteral("c:\\src\\x\\a.txt"), "one");
            d.makeFile(QStringLiteral("c:\\src\\y\\a.txt"), "two");
            s = snapshot({{"c:\\src\\x", "a.txt"}, {"c:\\src\\y", "a.txt"}}, "c:\\src", "d:\\dst", overwrite, deleteOn);
            s.map.pivotOn = false;
            expected = QStringList{erased, kSameDestination};
            after = {{"d:\\dst\\a.txt", "one"},
                     {"c:\\src\\x\\a.txt", deleteOn ? QByteArray() : QByteArray("one")},
                     {"c:\\src\\y\\a.txt", "two"}};
        } else if (kind == QLatin1String("removal makes names equal")) {
            d.makeFile(QStringLiteral("c:\\src\\ab1.txt"), "one");
            d.makeFile(QStringLiteral("c:\\src\\ab2.txt"), "two");
            s = snapshot({{"c:\\src", "ab1.txt"}, {"c:\\src", "ab2.txt"}}, "c:\\src", "d:\\dst", overwrite, deleteOn);
            s.map.renameOn = true;
            s.map.rename.rules.RemoveOn = kOn;
            s.map.rename.RemoveCount = 1;
            expected = QStringList{erased, kSameDestination};
            after = {{"d:\\dst\\ab.txt", "one"},
                     {"c:\\src\\ab1.txt", deleteOn ? QByteArray() : QByteArray("one")},
                     {"c:\\src\\ab2.txt", "two"}};
        } else {
            // Renamed in place to serials from 2: 1.txt would become 2.txt before 2.txt is read.
            d.makeFile(QStringLiteral("c:\\src\\1.txt"), "one");
            d.makeFile(QStringLiteral("c:\\src\\2.txt"), "two");
            s = snapshot({{"c:\\src", "1.txt"}, {"c:\\src", "2.txt"}}, "c:\\src", "c:\\src", overwrite, deleteOn);
            s.map.renameOn = true;
            s.map.rename.rules.SerializeOn = kOn;
            s.map.rename.rules.SerialFormat = SerialFormatKind::NumberFormat;
            s.map.rename.rules.SerialPlace = SerialPlaceKind::Rename;
            s.map.rename.SerialStartNum = 2;
            expected = QStringList{kSourceStays, M5};
            // The refused entry did not take serial 2: the next one gets it, its own name.
            after = {{"c:\\src\\1.txt", "one"}, {"c:\\src\\2.txt", "two"}};
            if (deleteOn) {
                // Moves: 2.txt goes to 3.txt first, then 1.txt takes its name.
                const Run r = runAll(s, RunEngine::Mode::Copy);
                QCOMPARE(r.messages(), (QStringList{M7 + M10, M7 + M10}));
                QCOMPARE(d.read(QStringLiteral("c:\\src\\2.txt")), QByteArray("one"));
                QCOMPARE(d.read(QStringLiteral("c:\\src\\3.txt")), QByteArray("two"));
                QVERIFY(!d.exists(QStringLiteral("c:\\src\\1.txt")));
                return;
            }
        }

        // The preview first, as a person sees it before the run.
        const Run preview = runAll(s, RunEngine::Mode::Preview);
        const Run r = runAll(s, RunEngine::Mode::Copy);
        QCOMPARE(r.messages(), expected);
        if (kind == QLatin1String("serials in place"))
            QCOMPARE(r.outcomes[1].destName, QStringLiteral("2.txt"));
        QVERIFY(r.summary.sameDestination);
        // A refused entry stays in the list, unselected, and is not counted.
        const EntryOutcome &refused = expected[0] == kSourceStays ? r.outcomes[0] : r.outcomes[1];
        QCOMPARE(refused.mark, EntryMark::Deselect);
        QVERIFY(!refused.success);
        QVERIFY(refused.log.isEmpty());
        for (auto it = after.begin(); it != after.end(); ++it) {
            QCOMPARE(d.exists(it.key()), !it.value().isEmpty());
            if (!it.value().isEmpty())
                QCOMPARE(d.read(it.key()), it.value());
        }
        // The preview refuses the same entries with the same messages, and says nothing else.
        QStringList previewed = expected;
        for (QString &m : previewed)
            if (m != kSameDestination && m != kSourceStays)
                m.clear();
        QCOMPARE(preview.messages(), previewed);
    }

    // Folders whose names differ only in letter case are two folders: an entry never takes over
    // the mapping of the entry before it unless its folder is written the same.
    void foldersDifferingInCase()
    {
        TestDrives d;
        d.makeFile(QStringLiteral("c:\\src\\Sub\\a.txt"), "upper");
        d.makeFile(QStringLiteral("c:\\src\\sub\\b.txt"), "lower");
        const RunSnapshot s = snapshot({{"c:\\src\\Sub", "a.txt"}, {"c:\\src\\sub", "b.txt"}}, "c:\\src",
                                       "d:\\dst", false, false);
        for (RunEngine::Mode mode : {RunEngine::Mode::Preview, RunEngine::Mode::Copy}) {
            const Run r = runAll(s, mode);
            QCOMPARE(r.outcomes[0].destPath, QStringLiteral("d:\\dst\\Sub\\a.txt"));
            QCOMPARE(r.outcomes[1].destFolder, QStringLiteral("d:\\dst\\sub"));
            QCOMPARE(r.outcomes[1].destPath, QStringLiteral("d:\\dst\\sub\\b.txt"));
        }
        QCOMPARE(d.read(QStringLiteral("d:\\dst\\Sub\\a.txt")), QByteArray("upper"));
        QCOMPARE(d.read(QStringLiteral("d:\\dst\\sub\\b.txt")), QByteArray("lower"));
    }

    // Without serials an entry claims its destination also when its copy fails, as the
    // preview shows; with serials the next entry takes over the name of one that wrote nothing.
    void failedEntryClaims()
    {
        TestDrives d;
        d.makeFile(QStringLiteral("c:\\src\\y\\a.txt"), "two");
        RunSnapshot s = snapshot({{"c:\\src\\x", "a.txt"}, {"c:\\src\\y", "a.txt"}}, "c:\\src", "d:\\dst", true,
                                 false);
        s.map.pivotOn = false;
        const QString M6 = QStringLiteral("File copying is unsuccessful. Source File is not located.");
        QCOMPARE(runAll(s, RunEngine::Mode::Copy).messages(), (QStringList{M6, kSameDestination}));
        QVERIFY(!d.exists(QStringLiteral("d:\\dst\\a.txt")));

        s.map.renameOn = true;
        s.map.rename.rules.SerializeOn = kOn;
        s.map.rename.rules.SerialFormat = SerialFormatKind::NumberFormat;
        s.map.rename.rules.SerialPlace = SerialPlaceKind::Back;
        const Run r = runAll(s, RunEngine::Mode::Copy);
        QCOMPARE(r.messages(), (QStringList{M6, M7}));
        QCOMPARE(r.outcomes[1].destName, QStringLiteral("a0.txt"));
        QCOMPARE(d.read(QStringLiteral("d:\\dst\\a0.txt")), QByteArray("two"));
    }

    // A run stopped as it claims entry k, on one thread and on many: the folders made for
    // entries claimed ahead and never begun go, so the destination holds exactly the files of
    // the finished entries and their folders. What stood there stays; a run not stopped keeps
    // the folder of an entry that failed, as it always did.
    void stopLeavesNoUnneededFolder_data()
    {
        QTest::addColumn<int>("stopAt"); // -1: not stopped
        QTest::addColumn<int>("workers");
        for (const int workers : {1, 16}) {
            for (const int at : {0, 3, 30, 61})
                QTest::addRow("stop at %d, %d threads", at, workers) << at << workers;
            QTest::addRow("not stopped, %d threads", workers) << -1 << workers;
        }
    }
    void stopLeavesNoUnneededFolder()
    {
        QFETCH(int, stopAt);
        QFETCH(int, workers);
        TestDrives d;
        // Folders of three files each, two levels deep; entry 61 alone in its folder, and its
        // source missing: it fails.
        QVector<RunEntry> entries;
        for (int i = 0; i < 60; ++i) {
            const QString folder = QStringLiteral("c:\\src\\d%1\\sub").arg(i / 3, 2, 10, QLatin1Char('0'));
            const QString name = QStringLiteral("f%1.txt").arg(i);
            d.makeFile(folder + QLatin1Char('\\') + name, QByteArray::number(i));
            entries.append({folder, name});
        }
        d.makeFile(QStringLiteral("c:\\src\\last\\a.txt"), "last");
        entries.append({QStringLiteral("c:\\src\\last"), QStringLiteral("a.txt")});
        entries.append({QStringLiteral("c:\\src\\gone"), QStringLiteral("missing.txt")});
        d.makeDir(QStringLiteral("d:\\dst\\keep"));        // empty before the run
        d.makeDir(QStringLiteral("d:\\dst\\d10\\sub"));  // an entry's folder, there before the run
        const std::set<QString> before = listing(d.host(QStringLiteral("d:\\dst")));
        const RunSnapshot s = snapshot(entries, "c:\\src", "d:\\dst", false, false);

        std::vector<EntryOutcome> outcomes;
        {
            RunJournal journal;
            QString why;
            QVERIFY2(journal.begin(s, QJsonObject(), &why), qPrintable(why));
            RunEngine engine(s, RunEngine::Mode::Copy);
            engine.setJournal(&journal);
            const int saved = RunThread::workers;
            RunThread::workers = workers;
            RunThread::inHand = [stopAt](RunThread &t, int i) {
                if (i == stopAt)
                    t.requestStop();
            };
            outcomes = runToEnd(engine);
            RunThread::inHand = nullptr;
            RunThread::workers = saved;
            journal.end(stopAt < 0 ? QStringLiteral("finished") : QStringLiteral("stopped"), engine.processed(),
                        engine.total());
        }
        // What the finished entries need: their files and the folders down to them.
        std::set<QString> expected = before;
        int finished = 0;
        for (const EntryOutcome &o : outcomes) {
            if (o.cancelled || !o.success)
                continue;
            ++finished;
            QString rel = o.destPath.mid(QStringLiteral("d:\\dst").size());
            rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
            expected.insert(rel);
            for (qsizetype slash = rel.lastIndexOf(QLatin1Char('/')); slash > 0; slash = rel.lastIndexOf(QLatin1Char('/'), slash - 1))
                expected.insert(rel.left(slash + 1));
        }
        if (stopAt < 0) {
            QCOMPARE(finished, 61);
            expected.insert(QStringLiteral("/gone/")); // made for the entry that failed
        } else {
            // The entry claimed as Stop came made its folders and never began.
            QVERIFY(finished <= stopAt);
            QVERIFY(!outcomes.empty() && outcomes.back().index >= stopAt && outcomes.back().cancelled);
        }
        QCOMPARE(listing(d.host(QStringLiteral("d:\\dst"))), expected);
    }

    // The engine reads its snapshot only: a preview and a run of one snapshot see the same
    // destinations, and the preview touches nothing.
    void previewTouchesNothing()
    {
        TestDrives d;
        d.makeFile(QStringLiteral("c:\\src\\deep\\a.txt"), "a");
        const RunSnapshot s = snapshot({{"c:\\src\\deep", "a.txt"}, {"c:\\elsewhere", "b.txt"}}, "c:\\src", "d:\\dst",
                                       true, true);
        const Run p = runAll(s, RunEngine::Mode::Preview);
        QCOMPARE(p.messages(), (QStringList{QString(), QStringLiteral("Source File Error. Please reselect Pivot Path for Source")}));
        QVERIFY(!d.exists(QStringLiteral("d:\\dst\\deep")));
        QVERIFY(d.exists(QStringLiteral("c:\\src\\deep\\a.txt")));
        const Run r = runAll(s, RunEngine::Mode::Copy);
        QCOMPARE(r.outcomes[0].destPath, p.outcomes[0].destPath);
        QCOMPARE(r.outcomes[1].destPath, p.outcomes[1].destPath);
        QCOMPARE(d.read(QStringLiteral("d:\\dst\\deep\\a.txt")), QByteArray("a"));
        QVERIFY(!d.exists(QStringLiteral("c:\\src\\deep\\a.txt")));
    }

    // A drive that turns out full in the middle of a batch of small copies onto a drive the
    // room check found big enough: the batch stops there, the refused copy runs once more
    // before any other, and from then on copies go one at a time in list order, the ones the
    // batch gave back included; every file arrives. The first entry's copy is held until just
    // after the fault, so one thread takes the batches and the refused copy shares its drive
    // (a copy refused room alone on its drive is not tried again). The fault lands near four
    // neighbouring entries, since where a batch begins is the scheduler's choice.
    void fullDriveMidBatch_data()
    {
        QTest::addColumn<int>("faultFrom");
        for (int k = 40; k < 44; ++k)
            QTest::addRow("entry %d", k) << k;
    }
    void fullDriveMidBatch()
    {
        QFETCH(int, faultFrom);
        TestDrives d;
        const int n = 80;
        QVector<RunEntry> entries;
        for (int i = 0; i < n; ++i) {
            const QString name = QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
            d.makeFile(QStringLiteral("c:\\src\\") + name, name.toLatin1());
            entries.append({QStringLiteral("c:\\src"), name});
        }
        const RunSnapshot s = snapshot(entries, "c:\\src", "d:\\dst", false, false);

        std::mutex m;
        std::condition_variable faultSeen;
        int faultAt = -1;
        std::vector<int> after; // copies begun after the fault
        FileSystem::copyFault = [&](const QString &destination) {
            const int index = destination.mid(destination.lastIndexOf(QLatin1Char('f')) + 1, 3).toInt();
            std::unique_lock<std::mutex> lock(m);
            if (index == 0) {
                if (faultSeen.wait_for(lock, std::chrono::seconds(5), [&] { return faultAt >= 0; })) {
                    lock.unlock();
                    // Time for the thread that met the fault to give its batch back.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                return 0;
            }
            if (faultAt < 0 && index >= faultFrom) {
                faultAt = index;
                faultSeen.notify_all();
                return ENOSPC;
            }
            if (faultAt >= 0)
                after.push_back(index);
            lock.unlock();
            // Busy, not asleep, a moment: copies that never wait for the device are taken in batches.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(1500);
            while (std::chrono::steady_clock::now() < until) {
            }
            return 0;
        };
        const int savedWorkers = RunThread::workers;
        RunThread::workers = 2;
        // With its journal, as a real run: the run then claims far ahead of its copies.
        RunJournal journal;
        QString why;
        QVERIFY2(journal.begin(s, QJsonObject(), &why), qPrintable(why));
        RunEngine engine(s, RunEngine::Mode::Copy);
        engine.setJournal(&journal);
        const std::vector<EntryOutcome> outcomes = runToEnd(engine);
        FileSystem::copyFault = nullptr;
        RunThread::workers = savedWorkers;
        journal.end(QStringLiteral("finished"), engine.processed(), engine.total());

        QVERIFY(faultAt >= 0);
        QString seen;
        for (int i : after)
            seen += QStringLiteral(" %1").arg(i);
        QVERIFY2(!after.empty() && after.front() == faultAt,
                 qPrintable(QStringLiteral("begun after the fault at %1:").arg(faultAt) + seen));
        QVERIFY2(std::adjacent_find(after.begin(), after.end(), std::greater_equal<int>()) == after.end(),
                 qPrintable(QStringLiteral("not in list order after the fault at %1:").arg(faultAt) + seen));
        QCOMPARE(int(outcomes.size()), n);
        for (int i = 0; i < n; ++i) {
            QCOMPARE(outcomes[size_t(i)].index, i);
            QVERIFY2(outcomes[size_t(i)].success, qPrintable(outcomes[size_t(i)].message));
            QCOMPARE(d.read(outcomes[size_t(i)].destPath), outcomes[size_t(i)].name.toLatin1());
        }
    }
};

QTEST_GUILESS_MAIN(TestRunEngine)
#include "tst_runengine.moc"
