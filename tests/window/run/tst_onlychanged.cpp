// Only changed files: a destination that already holds the source's file is left alone, one
// newer than its source is never replaced, and a source goes beside a same file only once both
// contents were read. On the disk and on FAT and exFAT sticks, whose clocks keep 2 s.
#include "RunTexts.h"
#include "Sticks.h"

#include "window/main/AppState.h"
#include "window/run/ApplyJob.h"
#include "engine/job/Job.h"
#include "engine/run/RunEngine.h"
#include "engine/journal/RunJournal.h"
#include "engine/journal/Undo.h"

#include <QGroupBox>
#include <QJsonArray>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace RunTexts;

namespace {

// An odd second and a half: on a stick it becomes the even second before or after.
constexpr qint64 kSourceTime = 1750000001;
constexpr long kSourceNs = 500000000;

bool setTime(const QString &host, qint64 offsetSeconds, long ns = kSourceNs)
{
    const struct timespec t[2] = {{time_t(kSourceTime + offsetSeconds), ns}, {time_t(kSourceTime + offsetSeconds), ns}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(host).constData(), t, 0) == 0;
}

quint64 inode(const QString &host)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(host).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// One entry of a table: what stands at the destination before the run.
struct Case {
    const char *name;
    QByteArray dest;  // null: nothing there
    qint64 offset;    // the destination's time against the source's, in seconds
    long ns = kSourceNs; // the destination's fraction of a second
};

const QByteArray kSource = "hello world";

struct Ran {
    std::vector<EntryOutcome> outcomes;
    RunSummary summary;
    QHash<int, QJsonObject> records; // entry -> its outcome record
    QVector<QJsonObject> all;
    QJsonObject header;
};

// The run as the window and the command line make it: the room checked, journaled.
Ran runJournaled(const RunSnapshot &snap, const std::function<void()> &afterRoomCheck = {})
{
    Ran r;
    RunEngine engine(snap, RunEngine::Mode::Copy);
    if (!engine.spaceShortfall().empty()) {
        qWarning() << "no room";
        return r;
    }
    if (afterRoomCheck)
        afterRoomCheck();
    RunJournal journal;
    QString why;
    if (!journal.begin(snap, QJsonObject(), &why)) {
        qWarning() << why;
        return r;
    }
    engine.setJournal(&journal);
    while (!engine.atEnd())
        r.outcomes.push_back(engine.next());
    journal.end(QStringLiteral("finished"), engine.total(), engine.total());
    r.summary = engine.summary();
    const JournalRead read = readJournal(Undo::lastRun());
    r.all = read.records.parsed();
    r.header = read.header;
    for (const QJsonObject &o : r.all)
        if (o.contains(QStringLiteral("outcome")))
            r.records.insert(o.value(QStringLiteral("entry")).toInt(), o);
    return r;
}

RunSnapshot snapshot(const QStringList &names, const QString &dst, bool overwrite, bool verify, bool deleteOn)
{
    RunSnapshot s;
    for (const QString &n : names)
        s.entries.append({QStringLiteral("c:\\src"), n});
    s.map.pivotOn = true;
    s.map.srcPivot = QStringLiteral("c:\\src");
    s.map.dstPivot = dst;
    s.overwriteOn = overwrite;
    s.verifyOn = verify;
    s.deleteSourceOn = deleteOn;
    s.onlyChangedOn = true;
    return s;
}

// Sources and destinations of the cases; the names listed.
QStringList lay(Bench &b, const QString &dst, const QVector<Case> &cases)
{
    b.app.drives.makeDir(QStringLiteral("c:\\src"));
    b.app.drives.makeDir(dst);
    QStringList names;
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name) + QStringLiteral(".txt");
        const QString src = QStringLiteral("c:\\src\\") + name;
        b.app.drives.makeFile(src, kSource);
        setTime(b.host(src), 0);
        if (!c.dest.isNull()) {
            const QString d = dst + QLatin1Char('\\') + name;
            b.app.drives.makeFile(d, c.dest);
            setTime(b.host(d), c.offset, c.ns);
        }
        names.append(name);
    }
    return names;
}

} // namespace

class TestOnlyChanged : public QObject {
    Q_OBJECT
private slots:
    // Same, changed and newer, by size and time to the destination's grain, or by content
    // with verify, whatever the dates. Overwrite on replaces what changed; off refuses it.
    void sameChangedNewer_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<bool>("overwrite");
        for (const char *where : {"disk", "FAT", "exFAT"})
            for (bool verify : {false, true})
                QTest::addRow("%s, verify %s", where, verify ? "on" : "off") << where << verify << true;
        QTest::addRow("disk, overwrite off") << "disk" << false << false;
        QTest::addRow("disk, overwrite off, verify on") << "disk" << true << false;
    }
    void sameChangedNewer()
    {
        QFETCH(QString, where);
        QFETCH(bool, verify);
        QFETCH(bool, overwrite);
        MOUNT_STICK(stick, where, 32);
        Bench b(stick.get());
        const bool onStick = where != QLatin1String("disk");
        const char *changed = overwrite ? "overwritten" : "refused";
        struct Row {
            Case c;
            const char *byDate, *byContent; // the outcome without and with verify
        };
        const QVector<Row> rows = {
            {{"same", kSource, 0}, "same", "same"},
            {{"second", kSource, -1}, onStick ? "same" : changed, "same"},
            // Cut to the whole second, as a copy through a tool or a file system that keeps no
            // finer times leaves it: the same.
            {{"whole second", kSource, 0, 0}, "same", "same"},
            {{"zone", kSource, -3600}, changed, "same"},
            {{"later", kSource, 3600}, "newer", "same"},
            {{"edited", "HELLO WORLD", 0}, "same", changed},
            {{"newer", "HELLO WORLD", 3600}, "newer", "newer"},
            {{"grown", "hello world!!", 0}, changed, changed},
            {{"fresh", QByteArray(), 0}, "copied", "copied"},
        };
        QVector<Case> cases;
        for (const Row &r : rows)
            cases.append(r.c);
        const QStringList names = lay(b, stickFolder, cases);
        QHash<QString, quint64> before;
        for (const QString &n : names)
            before.insert(n, inode(b.host(stickFolder + QLatin1Char('\\') + n)));

        const Ran ran = runJournaled(snapshot(names, stickFolder, overwrite, verify, false));
        QCOMPARE(int(ran.outcomes.size()), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            const Row &r = rows[i];
            const QString expected = QLatin1String(verify ? r.byContent : r.byDate);
            const EntryOutcome &o = ran.outcomes[size_t(i)];
            const QString dest = stickFolder + QLatin1Char('\\') + names[i];
            const QByteArray what = QByteArray(r.c.name) + ": ";
            QCOMPARE(what + o.outcome, what + expected.toLatin1());
            QCOMPARE(ran.records.value(i).value(QStringLiteral("outcome")).toString(), expected);
            const bool kept = expected == QLatin1String("same") || expected == QLatin1String("newer")
                || expected == QLatin1String("refused");
            QCOMPARE(what + b.read(dest), what + (kept ? r.c.dest : kSource));
            if (kept) // left alone: the very file that stood there
                QCOMPARE(inode(b.host(dest)), before.value(names[i]));
            const QString message = expected == QLatin1String("same") ? kSame
                : expected == QLatin1String("newer")                  ? kNewer
                : expected == QLatin1String("refused")                ? M3
                : expected == QLatin1String("copied")                 ? M7
                                                                      : M7 + M8;
            QCOMPARE(o.message, message);
            QCOMPARE(o.success, expected != QLatin1String("newer") && expected != QLatin1String("refused"));
            QCOMPARE(o.log.size(), 2);
            if (expected == QLatin1String("same")) {
                QVERIFY(o.log[1].endsWith(QStringLiteral(" SAME. NOT Copied.")));
                QCOMPARE(o.bytes, qint64(kSource.size()));
                // By content: the proof, as a verified copy gives it.
                QCOMPARE(o.hashed, verify);
                QCOMPARE(ran.records.value(i).contains(QStringLiteral("xxh128")), verify);
            }
        }
        QCOMPARE(ran.summary.overwriteBlocked, !overwrite);
        // The journal's setup keeps the option, so that a resumed run compares as this one did.
        RunSnapshot back;
        QVERIFY(snapshotFromSetup(ran.header.value(QStringLiteral("setup")).toObject(), &back));
        QVERIFY(back.onlyChangedOn);
        QCOMPARE(ran.summary.successCount, int(std::count_if(ran.outcomes.begin(), ran.outcomes.end(),
                                                                [](const EntryOutcome &o) { return o.success; })));
    }

    // With "Delete Source File?" the content is always compared: a same file lets its source
    // go, after the record naming it; a file equal by date alone but not by content is copied
    // over. Undo puts the erased sources back and leaves the same file where it stood.
    void deleteBesideSame_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("verify");
        for (const char *where : {"disk", "FAT"})
            for (bool verify : {false, true})
                QTest::addRow("%s, verify %s", where, verify ? "on" : "off") << where << verify;
    }
    void deleteBesideSame()
    {
        QFETCH(QString, where);
        QFETCH(bool, verify);
        MOUNT_STICK(stick, where, 32);
        Bench b(stick.get());
        const QStringList names = lay(b, stickFolder, {{"same", kSource, 0}, {"edited", "HELLO WORLD", 0}});
        const QString same = stickFolder + QStringLiteral("\\same.txt");
        const quint64 sameInode = inode(b.host(same));
        const Ran ran = runJournaled(snapshot(names, stickFolder, true, verify, true));
        QCOMPARE(int(ran.outcomes.size()), 2);
        QCOMPARE(QByteArray(ran.outcomes[0].outcome), QByteArray("same"));
        QCOMPARE(ran.outcomes[0].message, kSame + M10);
        QCOMPARE(QByteArray(ran.outcomes[1].outcome), QByteArray("overwritten"));
        QCOMPARE(ran.outcomes[1].message, M7 + M8 + M10);
        QVERIFY(!b.app.drives.exists(QStringLiteral("c:\\src\\same.txt")));
        QVERIFY(!b.app.drives.exists(QStringLiteral("c:\\src\\edited.txt")));
        QCOMPARE(inode(b.host(same)), sameInode);
        QCOMPARE(b.read(stickFolder + QStringLiteral("\\edited.txt")), kSource);
        // The erase step, marked as one beside a file that stays, comes before the outcome.
        int step = -1, outcome = -1;
        for (int i = 0; i < ran.all.size(); ++i) {
            const QJsonObject &r = ran.all[i];
            if (r.value(QStringLiteral("entry")).toInt(-1) != 0)
                continue;
            if (r.value(QStringLiteral("step")).toString() == QLatin1String("erase")) {
                step = i;
                QVERIFY(r.value(QStringLiteral("same")).toBool());
            }
            if (r.contains(QStringLiteral("outcome")))
                outcome = i;
        }
        QVERIFY(step >= 0 && outcome > step);
        QVERIFY(ran.records.value(0).value(QStringLiteral("erased")).toBool());
        QVERIFY(ran.records.value(0).contains(QStringLiteral("xxh128")));

        const UndoPlan plan = Undo::plan(Undo::lastRun());
        QVERIFY2(plan.undoable(), qPrintable(plan.problem));
        const UndoResult res = Undo::run(plan);
        QCOMPARE(res.undone, res.total);
        QCOMPARE(b.app.drives.read(QStringLiteral("c:\\src\\same.txt")), kSource);
        QCOMPARE(b.app.drives.read(QStringLiteral("c:\\src\\edited.txt")), kSource);
        QCOMPARE(inode(b.host(same)), sameInode); // touched nothing else of the same entry
        QCOMPARE(b.read(same), kSource);
        QCOMPARE(b.read(stickFolder + QStringLiteral("\\edited.txt")), QByteArray("HELLO WORLD"));
    }

    // Copies keep their sources' times on a stick whatever its file system does when a copy
    // gets its name (fusefat stamps the present time then): a second run finds every file the
    // same, a changed source replaces its copy, and the run after that finds all the same again.
    void repeatedRunsOntoAStick_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<bool>("deleteOn");
        QTest::newRow("FAT") << "FAT" << false << false;
        QTest::newRow("FAT, verify") << "FAT" << true << false;
        QTest::newRow("FAT, delete source") << "FAT" << false << true;
        QTest::newRow("exFAT") << "exFAT" << false << false;
    }
    void repeatedRunsOntoAStick()
    {
        QFETCH(QString, where);
        QFETCH(bool, verify);
        QFETCH(bool, deleteOn);
        MOUNT_STICK(stick, where, 32);
        Bench b(stick.get());
        const QStringList names = lay(b, stickFolder, {{"a", QByteArray(), 0}, {"b", QByteArray(), 0}, {"c", QByteArray(), 0}});
        // Before each run the sources are laid again as they are meant to be (a move takes them
        // away); b.txt with its own content and time.
        auto sources = [&](const QByteArray &bContent, qint64 bOffset) {
            for (const QString &n : names) {
                const QString src = QStringLiteral("c:\\src\\") + n;
                const bool isB = n == QLatin1String("b.txt");
                b.app.drives.makeFile(src, isB ? bContent : kSource);
                QVERIFY(setTime(b.host(src), isB ? bOffset : 0));
            }
        };
        auto outcomes = [&](const Ran &ran) {
            QStringList out;
            for (const EntryOutcome &o : ran.outcomes)
                out.append(o.name + QLatin1Char(' ') + QLatin1String(o.outcome));
            return out;
        };
        const RunSnapshot snap = snapshot(names, stickFolder, true, verify, deleteOn);
        QCOMPARE(outcomes(runJournaled(snap)), (QStringList{"a.txt copied", "b.txt copied", "c.txt copied"}));
        // The stick's clock keeps 2 s: the source's odd second and a half becomes an even second.
        for (const QString &n : names) {
            const qint64 t = b.stat(stickFolder + QLatin1Char('\\') + n).st_mtim.tv_sec;
            QVERIFY2(qAbs(t - kSourceTime) <= 2, qPrintable(n + QStringLiteral(": ") + QString::number(t - kSourceTime)));
        }
        sources(kSource, 0);
        QCOMPARE(outcomes(runJournaled(snap)), (QStringList{"a.txt same", "b.txt same", "c.txt same"}));

        const QByteArray edited = "hello world, edited";
        sources(edited, 60);
        QCOMPARE(outcomes(runJournaled(snap)), (QStringList{"a.txt same", "b.txt overwritten", "c.txt same"}));
        QCOMPARE(b.read(stickFolder + QStringLiteral("\\b.txt")), edited);
        sources(edited, 60);
        QCOMPARE(outcomes(runJournaled(snap)), (QStringList{"a.txt same", "b.txt same", "c.txt same"}));
    }

    // Where a same file is expected stands a folder or a link: the entry fails as a copy
    // there would, and its source stays.
    void badDestination_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("verify");
        for (const char *kind : {"folder", "link", "the source itself"})
            for (bool verify : {false, true})
                QTest::addRow("%s, verify %s", kind, verify ? "on" : "off") << kind << verify;
    }
    void badDestination()
    {
        QFETCH(QString, kind);
        QFETCH(bool, verify);
        Bench b(nullptr);
        const QStringList names = lay(b, QStringLiteral("d:\\dst"), {{"a", QByteArray(), 0}});
        const QByteArray dest = QFile::encodeName(b.host(QStringLiteral("d:\\dst\\a.txt")));
        if (kind == QLatin1String("folder")) {
            QVERIFY(::mkdir(dest.constData(), 0755) == 0);
        } else if (kind == QLatin1String("the source itself")) {
            // A hard link: the very same file, renamed in place as always, never erased.
            QVERIFY(::link(QFile::encodeName(b.host(QStringLiteral("c:\\src\\a.txt"))).constData(), dest.constData()) == 0);
        } else {
            b.app.drives.makeFile(QStringLiteral("d:\\other.txt"), kSource);
            setTime(b.host(QStringLiteral("d:\\other.txt")), 0);
            QVERIFY(::symlink(QFile::encodeName(b.host(QStringLiteral("d:\\other.txt"))).constData(), dest.constData()) == 0);
        }
        const Ran ran = runJournaled(snapshot(names, QStringLiteral("d:\\dst"), true, verify, true));
        if (kind == QLatin1String("the source itself")) {
            QCOMPARE(QByteArray(ran.outcomes[0].outcome), QByteArray("renamed"));
            QCOMPARE(b.read(QStringLiteral("d:\\dst\\a.txt")), kSource);
            return;
        }
        QCOMPARE(QByteArray(ran.outcomes[0].outcome), QByteArray("failed"));
        QCOMPARE(ran.outcomes[0].message, M6);
        QCOMPARE(ran.outcomes[0].box, RunBox::CopyError);
        QCOMPARE(b.app.drives.read(QStringLiteral("c:\\src\\a.txt")), kSource);
        struct stat st;
        QVERIFY(::lstat(dest.constData(), &st) == 0);
        QVERIFY(kind == QLatin1String("folder") ? S_ISDIR(st.st_mode) : S_ISLNK(st.st_mode));
    }

    // The source changes while it is compared: not the same, so it is copied as any changed
    // file, and erased only after its copy.
    void sourceChangedWhileCompared_data()
    {
        QTest::addColumn<bool>("verify");
        QTest::newRow("verify off") << false;
        QTest::newRow("verify on") << true;
    }
    void sourceChangedWhileCompared()
    {
        QFETCH(bool, verify);
        Bench b(nullptr);
        const QStringList names = lay(b, QStringLiteral("d:\\dst"), {{"a", kSource, 0}});
        const QString src = b.host(QStringLiteral("c:\\src\\a.txt"));
        int calls = 0;
        FileSystem::betweenCompareReads = [&] {
            if (calls++)
                return;
            QFile f(src);
            if (f.open(QIODevice::WriteOnly))
                f.write("HELLO WORLD");
            f.close();
            setTime(src, 7);
        };
        const Ran ran = runJournaled(snapshot(names, QStringLiteral("d:\\dst"), true, verify, true));
        FileSystem::betweenCompareReads = nullptr;
        QCOMPARE(calls, 1);
        QCOMPARE(QByteArray(ran.outcomes[0].outcome), QByteArray("overwritten"));
        QCOMPARE(b.app.drives.read(QStringLiteral("d:\\dst\\a.txt")), QByteArray("HELLO WORLD"));
        QVERIFY(!b.app.drives.exists(QStringLiteral("c:\\src\\a.txt")));
    }

    // The room check's look at a source serves its comparison for a moment. A source rewritten
    // after that look (the same size, a later time) is never erased on it: with "Delete Source
    // File?" both contents are read, so its new bytes are copied, or kept where overwrite is off.
    // A look older than that moment is taken again.
    void sourceRewrittenAfterTheRoomCheck_data()
    {
        QTest::addColumn<bool>("deleteOn");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<int>("trustMs");
        QTest::addColumn<QByteArray>("outcome");
        QTest::newRow("moved") << true << true << 60000 << QByteArray("overwritten");
        QTest::newRow("moved, overwrite off") << true << false << 60000 << QByteArray("refused");
        QTest::newRow("copied, the look too old") << false << true << 0 << QByteArray("overwritten");
    }
    void sourceRewrittenAfterTheRoomCheck()
    {
        QFETCH(bool, deleteOn);
        QFETCH(bool, overwrite);
        QFETCH(int, trustMs);
        QFETCH(QByteArray, outcome);
        Bench b(nullptr);
        QStringList names = lay(b, QStringLiteral("d:\\dst"), {{"a", kSource, 0}});
        // Beside it a file left as it was, of another size: each entry's own look serves it.
        for (const char *f : {"c:\\src\\b.txt", "d:\\dst\\b.txt"}) {
            b.app.drives.makeFile(QLatin1String(f), "bee");
            setTime(b.host(QLatin1String(f)), 0);
        }
        names.append(QStringLiteral("b.txt"));
        const QString src = QStringLiteral("c:\\src\\a.txt");
        const int saved = RunEngine::lookTrustMs;
        RunEngine::lookTrustMs = trustMs;
        const Ran ran = runJournaled(snapshot(names, QStringLiteral("d:\\dst"), overwrite, false, deleteOn), [&] {
            b.app.drives.makeFile(src, "HELLO WORLD");
            setTime(b.host(src), 7);
        });
        RunEngine::lookTrustMs = saved;
        QCOMPARE(QByteArray(ran.outcomes.at(0).outcome), outcome);
        QCOMPARE(QByteArray(ran.outcomes.at(1).outcome), QByteArray("same"));
        const bool copied = outcome == "overwritten";
        QCOMPARE(b.read(QStringLiteral("d:\\dst\\a.txt")), copied ? QByteArray("HELLO WORLD") : kSource);
        QCOMPARE(b.app.drives.exists(src), !(copied && deleteOn));
        if (!copied)
            QCOMPARE(b.read(src), QByteArray("HELLO WORLD"));
    }

    // A source found the same is erased only while it is the file compared: one rewritten
    // after the comparison, before its erase, stays, and the entry says it could not be removed.
    void sourceRewrittenBeforeItsErase()
    {
        Bench b(nullptr);
        const QStringList names = lay(b, QStringLiteral("d:\\dst"), {{"a", kSource, 0}});
        const QString src = QStringLiteral("c:\\src\\a.txt");
        const RunSnapshot snap = snapshot(names, QStringLiteral("d:\\dst"), true, false, true);
        RunEngine engine(snap, RunEngine::Mode::Copy);
        QVERIFY(engine.spaceShortfall().empty());
        RunJournal journal;
        QString why;
        QVERIFY2(journal.begin(snap, QJsonObject(), &why), qPrintable(why));
        engine.setJournal(&journal);
        RunEngine::Ticket t = engine.take();
        engine.decide(t);
        RunEngine::Done d = engine.execute(t, nullptr);
        QVERIFY(d.pending); // compared the same, its erase waits for the record
        b.app.drives.makeFile(src, "HELLO WORLD");
        setTime(b.host(src), 7);
        engine.commit(t, d);
        const EntryOutcome o = engine.finish(t, d);
        journal.end(QStringLiteral("finished"), 1, 1);
        QCOMPARE(QByteArray(o.outcome), QByteArray("same"));
        QCOMPARE(o.message, kSame + M9);
        QCOMPARE(o.box, RunBox::DeleteError);
        QCOMPARE(b.read(src), QByteArray("HELLO WORLD"));
        QCOMPARE(b.read(QStringLiteral("d:\\dst\\a.txt")), kSource);
    }

    // The room check's look at a destination decides alone only that it holds the same file:
    // one that differed then is looked at again, so work saved there after the look, newer
    // than the source, is never replaced.
    void destinationChangedAfterTheRoomCheck()
    {
        Bench b(nullptr);
        const QStringList names = lay(b, QStringLiteral("d:\\dst"), {{"a", "HELLO WORLD", -3600}, {"b", kSource, 0}});
        const QString dest = QStringLiteral("d:\\dst\\a.txt");
        const Ran ran = runJournaled(snapshot(names, QStringLiteral("d:\\dst"), true, false, false), [&] {
            b.app.drives.makeFile(dest, "NEW WORK!!!");
            setTime(b.host(dest), 3600);
        });
        QCOMPARE(QByteArray(ran.outcomes.at(0).outcome), QByteArray("newer"));
        QCOMPARE(b.read(dest), QByteArray("NEW WORK!!!"));
        QCOMPARE(QByteArray(ran.outcomes.at(1).outcome), QByteArray("same"));
    }

    // An earlier entry moves away the file the room check saw at a later entry's destination
    // (its own source): that look no longer stands, so the later entry is copied, not "same".
    void earlierEntryMovesTheFileLookedAt()
    {
        Bench b(nullptr);
        b.app.drives.makeDir(QStringLiteral("c:\\src"));
        for (const char *f : {"c:\\src\\out\\b.txt", "c:\\src\\b.txt"}) {
            b.app.drives.makeFile(QLatin1String(f), kSource);
            setTime(b.host(QLatin1String(f)), 0);
        }
        RunSnapshot snap = snapshot({}, QStringLiteral("c:\\src\\out"), true, false, true);
        snap.entries = {{QStringLiteral("c:\\src\\out"), QStringLiteral("b.txt")}, {QStringLiteral("c:\\src"), QStringLiteral("b.txt")}};
        const Ran ran = runJournaled(snap);
        QCOMPARE(int(ran.outcomes.size()), 2);
        // Both move within one drive: renamed, as planned moves are.
        QCOMPARE(QByteArray(ran.outcomes[0].outcome), QByteArray("renamed"));
        QCOMPARE(QByteArray(ran.outcomes[1].outcome), QByteArray("renamed"));
        QCOMPARE(b.read(QStringLiteral("c:\\src\\out\\out\\b.txt")), kSource);
        QCOMPARE(b.read(QStringLiteral("c:\\src\\out\\b.txt")), kSource);
        QVERIFY(!b.app.drives.exists(QStringLiteral("c:\\src\\b.txt")));
    }

    // The preview says which entries would be the same and which newer, touching nothing.
    void previewMarks()
    {
        Bench b(nullptr);
        const QVector<Case> cases = {{"same", kSource, 0}, {"later", kSource, 3600}, {"grown", "hello world!!", 0},
                                     {"fresh", QByteArray(), 0}};
        const QStringList names = lay(b, QStringLiteral("d:\\dst"), cases);
        RunEngine e(snapshot(names, QStringLiteral("d:\\dst"), true, false, true), RunEngine::Mode::Preview);
        QStringList messages;
        QVector<int> counts;
        while (!e.atEnd()) {
            const EntryOutcome o = e.next();
            messages.append(o.message);
            counts.append(o.successCount);
        }
        QCOMPARE(messages, (QStringList{kSame, kNewer, QString(), QString()}));
        // The newer one is not counted, as the run would not count it.
        QCOMPARE(counts, (QVector<int>{1, 1, 2, 3}));
        QCOMPARE(e.summary().successCount, 3);
        for (const Case &c : cases)
            QVERIFY(b.app.drives.exists(QStringLiteral("c:\\src\\") + QLatin1String(c.name) + QStringLiteral(".txt")));
        QCOMPARE(b.app.drives.read(QStringLiteral("d:\\dst\\grown.txt")), QByteArray("hello world!!"));
        QVERIFY(!b.app.drives.exists(QStringLiteral("d:\\dst\\fresh.txt")));
    }

    // The option in the window: with the others in the options stage, "No" whenever they come
    // up; Yes reaches the run and the saved job, and a job with it opens with Yes.
    void optionGroup()
    {
        Bench b(nullptr);
        QGroupBox *frame = b.f->findChild<QGroupBox *>(QStringLiteral("Frame6"));
        QVERIFY(frame);
        QCOMPARE(frame->title(), QStringLiteral("Only Changed Files?"));
        QVERIFY(!frame->isVisibleTo(b.f));
        b.add(QStringLiteral("c:\\src"), QStringLiteral("a.txt"), kSource);
        b.add(QStringLiteral("c:\\src"), QStringLiteral("b.txt"), kSource);
        setTime(b.host(QStringLiteral("c:\\src\\a.txt")), 0);
        b.app.drives.makeFile(QStringLiteral("d:\\dst\\a.txt"), kSource);
        setTime(b.host(QStringLiteral("d:\\dst\\a.txt")), 0);
        b.stage3(QStringLiteral("c:\\src"), QStringLiteral("d:\\dst"));
        QVERIFY(frame->isVisibleTo(b.f));
        QVERIFY(b.f->ChngN->isChecked());
        QCOMPARE(App().OnlyChangedOn, kOff);
        QVERIFY(frame->geometry().top() > b.f->Frame5->geometry().bottom());
        b.f->ChngY->click();
        QCOMPARE(App().OnlyChangedOn, kOn);
        QVERIFY(currentJob({}, {}).onlyChanged);
        b.f->BackCmd_Click();
        b.f->FSelectedCmd_Click();
        QVERIFY(b.f->ChngN->isChecked());
        QCOMPARE(App().OnlyChangedOn, kOff);
        QVERIFY(b.f->ChngY->isChecked() == false);

        b.f->ChngY->click();
        b.start();
        QCOMPARE(b.messages(), (QStringList{kSame, M7, QString()}));
        QVERIFY(b.boxes().isEmpty());

        Job job;
        job.entries = {{b.host(QStringLiteral("c:\\src")), QStringLiteral("a.txt")}};
        job.srcPivot = b.host(QStringLiteral("c:\\src"));
        job.dstPivot = b.host(QStringLiteral("d:\\dst"));
        job.onlyChanged = true;
        b.f->mnuRestart->trigger();
        QString error;
        QVERIFY2(applyJob(b.f, job, job.entries, &error), qPrintable(error));
        QVERIFY(b.f->ChngY->isChecked());
        QCOMPARE(App().OnlyChangedOn, kOn);
    }
};

QTEST_MAIN(TestOnlyChanged)
#include "tst_onlychanged.moc"
