// Renames in place whose new names are other entries' old names: shifts, swaps and cycles,
// on real files, checked as listings after the run, after Undo, and against the preview.
#include "EngineSupport.h"
#include "RunTexts.h"
#include "StickImages.h"

#include "engine/journal/Resume.h"
#include "engine/journal/RunJournal.h"
#include "engine/journal/Undo.h"
#include "engine/rename/RenameRules.h"
#include "engine/run/RunEngine.h"

#include <QDirIterator>
#include <cerrno>
#include <sys/stat.h>
#include <QtTest>

using Listing = QMap<QString, QByteArray>; // name -> content, everything in a folder

namespace {

Listing listing(const QString &hostFolder)
{
    Listing out;
    QDirIterator it(hostFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        out.insert(QDir(hostFolder).relativeFilePath(path), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?"));
    }
    return out;
}

quint64 inodeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// The contents, each file named after what it holds: "1.txt" holds "one 1.txt".
Listing files(const QStringList &names)
{
    Listing l;
    for (const QString &n : names)
        l.insert(n, "bytes of " + n.toUtf8());
    return l;
}

void serials(RunSnapshot &s, int from)
{
    s.map.renameOn = true;
    s.map.rename.rules.SerializeOn = kOn;
    s.map.rename.rules.SerialFormat = SerialFormatKind::NumberFormat;
    s.map.rename.rules.SerialPlace = SerialPlaceKind::Rename;
    s.map.rename.SerialStartNum = qint16(from);
}

void findReplace(RunSnapshot &s, const QString &find, const QString &replace)
{
    s.map.renameOn = true;
    s.map.rename.findReplace = {true, find, replace, false};
}

// The files made in the folder, and a run that moves each of them in place (Delete Source, both
// pivots that folder), in the order of their names; its rename rule still to be set.
RunSnapshot movedInPlace(TestDrives &d, const QString &folder, const Listing &files)
{
    RunSnapshot s;
    for (auto it = files.begin(); it != files.end(); ++it) {
        d.makeFile(folder + QLatin1Char('\\') + it.key(), it.value());
        s.entries.append(RunEntry(folder, it.key()));
    }
    s.map.pivotOn = true;
    s.map.srcPivot = s.map.dstPivot = folder;
    s.deleteSourceOn = true;
    return s;
}

struct Result {
    QStringList names;  // per entry: the destination name it was given
    QList<bool> done;   // per entry: counted as done
    QStringList messages;
};

Result runEngine(const RunSnapshot &snap, RunEngine::Mode mode)
{
    RunEngine e(snap, mode);
    e.planMoves();
    Result r;
    while (!e.atEnd()) {
        const EntryOutcome o = e.next();
        r.names.append(o.destName);
        r.done.append(o.success);
        r.messages.append(o.message);
    }
    return r;
}

// The runs the crash test kills: a shift by one, a 3-cycle and swapped pairs, in c:\src.
struct Scenario {
    QStringList before;
    QStringList after; // the names the files of before end under, in order
    RunSnapshot snap;
};

Scenario scenario(const QString &which)
{
    Scenario sc;
    RunSnapshot &s = sc.snap;
    if (which == QLatin1String("case")) {
        // On a stick: a new letter case of each name, the file itself standing at the new name.
        sc.before = QStringList{"PHOTO.JPG", "IMG2.JPG"};
        sc.after = QStringList{"photo.JPG", "img2.JPG"};
        s.map.renameOn = true;
        s.map.rename.rules.LetterCase = LetterCaseKind::Small;
        for (const QString &n : sc.before)
            s.entries.append(RunEntry(QStringLiteral("s:\\dcim"), n));
        s.map.pivotOn = true;
        s.map.srcPivot = s.map.dstPivot = QStringLiteral("s:\\dcim");
        s.deleteSourceOn = true;
        return sc;
    }
    if (which == QLatin1String("shift")) {
        sc.before = QStringList{"1.txt", "2.txt", "3.txt", "4.txt"};
        sc.after = QStringList{"2.txt", "3.txt", "4.txt", "5.txt"};
        serials(s, 2);
    } else if (which == QLatin1String("swap")) {
        sc.before = QStringList{"ab.txt", "ba.txt", "cd.txt", "dc.txt", "xy.txt"};
        sc.after = QStringList{"ba.txt", "ab.txt", "dc.txt", "cd.txt", "yx.txt"};
        findReplace(s, QStringLiteral("^(.)(.)"), QStringLiteral("\\2\\1"));
    } else {
        sc.before = QStringList{"abc.txt", "bca.txt", "cab.txt", "xyz.txt"};
        sc.after = QStringList{"bca.txt", "cab.txt", "abc.txt", "yzx.txt"};
        findReplace(s, QStringLiteral("^(.)(..)"), QStringLiteral("\\2\\1"));
    }
    for (const QString &n : sc.before)
        s.entries.append(RunEntry(QStringLiteral("c:\\src"), n));
    s.map.pivotOn = true;
    s.map.srcPivot = s.map.dstPivot = QStringLiteral("c:\\src");
    s.deleteSourceOn = true;
    return sc;
}

void useDrives(const QString &root)
{
    FileSystem::DriveTable t;
    for (const char *d : {"c", "d", "e"})
        t.insert(QLatin1Char(d[0]), root + QLatin1Char('/') + QLatin1String(d));
    FileSystem::instance().setDrives(t);
}

} // namespace

class TestMovePlan : public QObject {
    Q_OBJECT
private slots:
    void inPlace_data()
    {
        QTest::addColumn<QStringList>("before");   // files in the folder, each with its own bytes
        QTest::addColumn<QStringList>("listed");   // the run's entries, in list order
        QTest::addColumn<QString>("rule");         // "serial N" or "find/replace"
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<QStringList>("after");    // "old>new" for each file: its bytes end under new
        QTest::addColumn<int>("trashed");          // files replaced into the trash
        QTest::addColumn<QString>("refusal");      // the message of the entries refused, if any

        const QStringList five{"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"};
        for (bool ow : {false, true}) {
            const char *o = ow ? "overwrite on" : "overwrite off";
            QTest::addRow("shift up by 3 (%s)", o) << five << five << "serial 4" << ow
                << QStringList{"1.txt>4.txt", "2.txt>5.txt", "3.txt>6.txt", "4.txt>7.txt", "5.txt>8.txt"} << 0 << "";
            QTest::addRow("shift up by 1 (%s)", o) << five << five << "serial 2" << ow
                << QStringList{"1.txt>2.txt", "2.txt>3.txt", "3.txt>4.txt", "4.txt>5.txt", "5.txt>6.txt"} << 0 << "";
            QTest::addRow("3-cycle (%s)", o) << QStringList{"abc.txt", "bca.txt", "cab.txt"}
                << QStringList{"abc.txt", "bca.txt", "cab.txt"} << "^(.)(..)/\\2\\1" << ow
                << QStringList{"abc.txt>bca.txt", "bca.txt>cab.txt", "cab.txt>abc.txt"} << 0 << "";
        }
        QTest::addRow("shift down by 1") << QStringList{"2.txt", "3.txt", "4.txt"} << QStringList{"2.txt", "3.txt", "4.txt"}
            << "serial 1" << false << QStringList{"2.txt>1.txt", "3.txt>2.txt", "4.txt>3.txt"} << 0 << "";
        QTest::addRow("shift down by 3") << QStringList{"4.txt", "5.txt", "6.txt", "7.txt"}
            << QStringList{"4.txt", "5.txt", "6.txt", "7.txt"} << "serial 1" << false
            << QStringList{"4.txt>1.txt", "5.txt>2.txt", "6.txt>3.txt", "7.txt>4.txt"} << 0 << "";
        QTest::addRow("shift up, listed last-first") << QStringList{"1.txt", "2.txt", "3.txt"}
            << QStringList{"3.txt", "2.txt", "1.txt"} << "serial 2" << false
            << QStringList{"3.txt>2.txt", "2.txt>3.txt", "1.txt>4.txt"} << 0 << "";
        QTest::addRow("swap pairs") << QStringList{"ab.txt", "ba.txt", "cd.txt", "dc.txt"}
            << QStringList{"ab.txt", "ba.txt", "cd.txt", "dc.txt"} << "^(.)(.)/\\2\\1" << false
            << QStringList{"ab.txt>ba.txt", "ba.txt>ab.txt", "cd.txt>dc.txt", "dc.txt>cd.txt"} << 0 << "";
        // 3.txt is not in the run: with overwrite off it stays, 2.txt stays for it, and so 1.txt
        // for 2.txt; 2.txt then takes the first serial, its own name.
        QTest::addRow("outside file, overwrite off") << QStringList{"1.txt", "2.txt", "3.txt"}
            << QStringList{"1.txt", "2.txt"} << "serial 2" << false
            << QStringList{"1.txt>1.txt", "2.txt>2.txt", "3.txt>3.txt"} << 0
            << "Destination file is a source file that stays where it is. File is not copied. ";
        QTest::addRow("outside file, overwrite on") << QStringList{"1.txt", "2.txt", "3.txt"}
            << QStringList{"1.txt", "2.txt"} << "serial 2" << true << QStringList{"1.txt>2.txt", "2.txt>3.txt"} << 1
            << "";
        QTest::addRow("own name, overwrite off") << QStringList{"4.txt"} << QStringList{"4.txt"} << "serial 4" << false
            << QStringList{"4.txt>4.txt"} << 0 << "";
    }

    void inPlace()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, listed);
        QFETCH(QString, rule);
        QFETCH(bool, overwrite);
        QFETCH(QStringList, after);
        QFETCH(int, trashed);
        QFETCH(QString, refusal);
        TestDrives d;
        const QString folder = QStringLiteral("c:\\src");
        const Listing start = files(before);
        for (auto it = start.begin(); it != start.end(); ++it)
            d.makeFile(folder + QLatin1Char('\\') + it.key(), it.value());
        RunSnapshot s;
        for (const QString &n : listed)
            s.entries.append(RunEntry(folder, n));
        s.map.pivotOn = true;
        s.map.srcPivot = s.map.dstPivot = folder;
        s.overwriteOn = overwrite;
        s.deleteSourceOn = true;
        if (rule.startsWith(QLatin1String("serial ")))
            serials(s, rule.mid(7).toInt());
        else
            findReplace(s, rule.section(QLatin1Char('/'), 0, 0), rule.section(QLatin1Char('/'), 1));

        Listing expected;
        for (const QString &move : after)
            expected.insert(move.section(QLatin1Char('>'), 1, 1), start.value(move.section(QLatin1Char('>'), 0, 0)));

        QHash<QString, quint64> inode; // by content: each file is moved, never rewritten
        for (auto it = start.begin(); it != start.end(); ++it)
            inode.insert(QString::fromUtf8(it.value()), inodeOf(d.host(folder) + QLatin1Char('/') + it.key()));

        const Result preview = runEngine(s, RunEngine::Mode::Preview);
        const QString journal = runWithJournal(s);
        QVERIFY(!journal.isEmpty());
        QCOMPARE(listing(d.host(folder)), expected);
        // Onto a file outside the run it is a copy, so that file goes to the trash first.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            if (!before.contains(it.key()) || listed.contains(it.key()))
                QVERIFY2(inodeOf(d.host(folder) + QLatin1Char('/') + it.key()) == inode.value(QString::fromUtf8(it.value())),
                         qPrintable(it.key()));
        QCOMPARE(listing(d.host(QStringLiteral("c:\\"))).keys().filter(QStringLiteral(".qb-")), QStringList());
        QCOMPARE(QDir(d.root.filePath(QStringLiteral("data/Trash/files"))).entryList(QDir::Files | QDir::Hidden).size(),
                 trashed);

        // The preview showed exactly what the run did: the names and which entries were done.
        // The run as the journal recorded it is read back from the entries' outcomes.
        QFile j(journal);
        QVERIFY(j.open(QIODevice::ReadOnly));
        QMap<int, QByteArray> outcomes;
        int parks = 0;
        for (const QByteArray &line : j.readAll().split('\n')) {
            const QJsonObject r = QJsonDocument::fromJson(line).object();
            if (r.contains(QStringLiteral("outcome")))
                outcomes.insert(r.value(QStringLiteral("entry")).toInt(), r.value(QStringLiteral("outcome")).toString().toUtf8());
            parks += r.value(QStringLiteral("step")).toString() == QLatin1String("park");
        }
        // Pairs trade names in one step where the drive can (ext4, tmpfs, ...): nothing parked.
        if (QByteArray(QTest::currentDataTag()).startsWith("swap"))
            QCOMPARE(parks == 0, DriveInfo::of(QFile::encodeName(d.host(folder))).swapsNames);
        QCOMPARE(outcomes.size(), listed.size());
        for (int i = 0; i < listed.size(); ++i) {
            const bool done = outcomes.value(i) == "copied" || outcomes.value(i) == "overwritten" || outcomes.value(i) == "renamed";
            QCOMPARE(preview.done.value(i), done);
            if (done) {
                // Where each entry's bytes went is where the preview said.
                QCOMPARE(expected.value(preview.names.value(i)), start.value(listed[i]));
            } else if (!refusal.isEmpty()) {
                QCOMPARE(preview.messages.value(i), refusal);
            }
        }

        // Undo puts every file back under its own name, with nothing left beside them.
        const UndoPlan undo = Undo::plan(journal);
        QVERIFY2(undo.undoable() || expected == start, qPrintable(undo.problem));
        if (undo.undoable()) {
            const UndoResult u = Undo::run(undo);
            QVERIFY2(u.undone == u.total, qPrintable(u.log.join(QLatin1Char('\n'))));
        }
        QCOMPARE(listing(d.host(folder)), start);
    }

    // The same run as the window gives it, without a journal: the outcomes in list order, each
    // counted in turn, and the messages a person reads.
    void outcomesInListOrder()
    {
        TestDrives d;
        for (int i = 1; i <= 5; ++i)
            d.makeFile(QStringLiteral("c:\\src\\%1.txt").arg(i), QByteArray::number(i));
        RunSnapshot s;
        for (int i = 1; i <= 5; ++i)
            s.entries.append(RunEntry(QStringLiteral("c:\\src"), QStringLiteral("%1.txt").arg(i)));
        s.map.pivotOn = true;
        s.map.srcPivot = s.map.dstPivot = QStringLiteral("c:\\src");
        s.deleteSourceOn = true;
        serials(s, 4);
        RunEngine e(s, RunEngine::Mode::Copy);
        runToEnd(e);
        RunEngine again(s, RunEngine::Mode::Copy); // nothing left to do: every name is new
        QCOMPARE(e.summary().successCount, qint16(5));
        for (int i = 1; i <= 5; ++i)
            QCOMPARE(d.read(QStringLiteral("c:\\src\\%1.txt").arg(i + 3)), QByteArray::number(i));
        // One at a time with the engine's own next(): indexes, counts and messages in list order.
        TestDrives d2;
        for (int i = 1; i <= 5; ++i)
            d2.makeFile(QStringLiteral("c:\\src\\%1.txt").arg(i), QByteArray::number(i));
        RunEngine e2(s, RunEngine::Mode::Copy);
        for (int i = 0; i < 5; ++i) {
            const EntryOutcome o = e2.next();
            QCOMPARE(o.index, i);
            QCOMPARE(o.successCount, qint16(i + 1));
            QCOMPARE(o.destName, QStringLiteral("%1.txt").arg(i + 4));
            QCOMPARE(o.message, RunTexts::M7 + RunTexts::M10);
            QCOMPARE(o.log.value(0), QStringLiteral("c:\\src\\%1.txt").arg(i + 1));
        }
        QVERIFY(e2.atEnd());
    }

    // A run killed at every step its journal records, then resumed, and separately undone:
    // each file is whole under its planned name or its old one, and no temporary name stays.
    void killedAtEveryStep_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("resume");
        for (const char *w : {"shift", "cycle", "swap"})
            for (bool resume : {true, false})
                QTest::addRow("%s, %s", w, resume ? "resumed" : "undone") << QString::fromLatin1(w) << resume;
    }
    void killedAtEveryStep()
    {
        QFETCH(QString, which);
        QFETCH(bool, resume);
        const Scenario sc = scenario(which);
        Listing start, planned;
        for (int i = 0; i < sc.before.size(); ++i) {
            start.insert(sc.before[i], "bytes of " + sc.before[i].toUtf8());
            planned.insert(sc.after[i], "bytes of " + sc.before[i].toUtf8());
        }
        int killedRuns = 0;
        for (int at = 1; at < 100; ++at) {
            TestDrives d;
            for (auto it = start.begin(); it != start.end(); ++it)
                d.makeFile(QStringLiteral("c:\\src\\") + it.key(), it.value());
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--child"), d.root.path(), which, QString::number(at)});
            QVERIFY(child.waitForFinished(60000));
            if (child.exitStatus() == QProcess::NormalExit) {
                QCOMPARE(child.exitCode(), 0);
                QCOMPARE(listing(d.host(QStringLiteral("c:\\src"))), planned); // ran to its end
                break;
            }
            ++killedRuns;
            const QStringList runs = RunJournal::runJournals();
            QCOMPARE(runs.size(), 1);
            // The start after a crash, then Yes to resume, or Undo Last Run.
            const ResumePlan rp = Resume::plan(runs.first());
            QVERIFY2(rp.problem.isEmpty(), qPrintable(rp.problem));
            // The list the window puts back shows each file under its own name, parked or not.
            const QJsonArray listed = rp.job.value(QStringLiteral("entries")).toArray();
            QCOMPARE(listed.size(), rp.notProcessed());
            for (const QJsonValue &v : listed)
                QVERIFY2(sc.before.contains(v.toObject().value(QStringLiteral("name")).toString()),
                         qPrintable(v.toObject().value(QStringLiteral("name")).toString()));
            for (const RunEntry &e : rp.snapshot.entries)
                if (!sc.before.contains(e.name)) {
                    QVERIFY(e.name.startsWith(QLatin1String(".qb-park-")));
                    QVERIFY(rp.parked.values().contains(e.folder + QLatin1Char('\\') + e.name));
                }
            if (resume) {
                Resume::clearStaleCopies(rp);
                if (rp.notProcessed() > 0)
                    QVERIFY(!runWithJournal(rp.snapshot).isEmpty());
                QVERIFY2(listing(d.host(QStringLiteral("c:\\src"))) == planned, qPrintable(QString::number(at)));
            } else {
                const UndoPlan u = Undo::plan(runs.first());
                if (u.undoable())
                    Undo::run(u);
                QVERIFY2(listing(d.host(QStringLiteral("c:\\src"))) == start, qPrintable(QString::number(at)));
            }
            QCOMPARE(QDir(d.root.filePath(QStringLiteral("data/Trash/files"))).entryList(QDir::Files | QDir::Hidden).size(), 0);
        }
        QVERIFY(killedRuns >= sc.before.size());
    }

    // A new letter case on a stick, killed at every step its journal records, then resumed or
    // undone; with `between`, killed once the temporary name is on the disk and then moved there
    // as the run's first step would: the file is only under that name when the run ends.
    void caseOnlyKilled_data()
    {
        QTest::addColumn<bool>("resume");
        QTest::addColumn<bool>("between");
        for (bool resume : {true, false})
            for (bool between : {false, true})
                QTest::addRow("%s%s", resume ? "resumed" : "undone", between ? ", between the two steps" : "")
                    << resume << between;
    }
    void caseOnlyKilled()
    {
        QFETCH(bool, resume);
        QFETCH(bool, between);
        Stick stick(Stick::Fat, 16);
        QVERIFY2(stick.missing.isEmpty() || ::geteuid() != 0, qPrintable(stick.missing));
        if (!stick.missing.isEmpty())
            QSKIP(qPrintable(stick.missing));
        QVERIFY2(stick.mounted, qPrintable(stick.failure));
        const Scenario sc = scenario(QStringLiteral("case"));
        const QString dcim = stick.path() + QStringLiteral("/dcim");
        Listing start, planned;
        for (int i = 0; i < sc.before.size(); ++i) {
            start.insert(sc.before[i], "bytes of " + sc.before[i].toUtf8());
            planned.insert(sc.after[i], "bytes of " + sc.before[i].toUtf8());
        }
        int killedRuns = 0, betweenSteps = 0;
        for (int at = 1; at < 100; ++at) {
            QDir(dcim).removeRecursively();
            QDir().mkpath(dcim);
            for (auto it = start.begin(); it != start.end(); ++it) {
                QFile f(dcim + QLatin1Char('/') + it.key());
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(it.value());
            }
            TestDrives d;
            FileSystem::DriveTable t = FileSystem::instance().drives();
            t.insert(QLatin1Char('s'), stick.path());
            FileSystem::instance().setDrives(t);
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--child"), d.root.path(), QStringLiteral("case"), QString::number(at), stick.path()});
            QVERIFY(child.waitForFinished(60000));
            if (child.exitStatus() == QProcess::NormalExit) {
                QCOMPARE(child.exitCode(), 0);
                QCOMPARE(listing(dcim), planned);
                break;
            }
            ++killedRuns;
            const QStringList runs = RunJournal::runJournals();
            QCOMPARE(runs.size(), 1);
            if (between) {
                // The last line on the disk names the temporary name: take it as the run would have.
                QFile j(runs.first());
                QVERIFY(j.open(QIODevice::ReadOnly));
                const QList<QByteArray> lines = j.readAll().trimmed().split('\n');
                const QJsonObject last = QJsonDocument::fromJson(lines.last()).object();
                if (last.value(QStringLiteral("step")).toString() == QLatin1String("park")) {
                    const QString parked = last.value(QStringLiteral("parked")).toString();
                    QVERIFY(parked.contains(QStringLiteral("/.qb-rename-")));
                    QVERIFY(QFile::rename(last.value(QStringLiteral("source")).toString(), parked));
                    ++betweenSteps;
                }
            }
            const ResumePlan rp = Resume::plan(runs.first());
            QVERIFY2(rp.problem.isEmpty(), qPrintable(rp.problem));
            if (resume) {
                Resume::clearStaleCopies(rp);
                if (rp.notProcessed() > 0)
                    QVERIFY(!runWithJournal(rp.snapshot).isEmpty());
                QVERIFY2(listing(dcim) == planned, qPrintable(QString::number(at) + QLatin1Char(' ') + listing(dcim).keys().join(QLatin1Char(','))));
            } else {
                const UndoPlan u = Undo::plan(runs.first());
                if (u.undoable())
                    Undo::run(u);
                QVERIFY2(listing(dcim) == start, qPrintable(QString::number(at) + QLatin1Char(' ') + listing(dcim).keys().join(QLatin1Char(','))));
            }
        }
        QVERIFY(killedRuns >= sc.before.size());
        if (between)
            QCOMPARE(betweenSteps, sc.before.size());
    }

    // A swap undone after one of its files was changed: that file stays, and so does the other
    // where the run left it when its own name is taken; nothing is left under a hidden name.
    void swapUndoneAfterAChange_data()
    {
        QTest::addColumn<QString>("changed");
        QTest::newRow("the moved file changed") << "ab.txt";
        QTest::newRow("the parked file changed") << "ba.txt";
    }
    void swapUndoneAfterAChange()
    {
        QFETCH(QString, changed);
        TestDrives d;
        const QString folder = QStringLiteral("c:\\src");
        RunSnapshot s = movedInPlace(d, folder, Listing{{"ab.txt", "from ab"}, {"ba.txt", "from ba"}});
        findReplace(s, QStringLiteral("^(.)(.)"), QStringLiteral("\\2\\1"));
        const QString journal = runWithJournal(s);
        QCOMPARE(listing(d.host(folder)), (Listing{{"ab.txt", "from ba"}, {"ba.txt", "from ab"}}));
        QFile f(d.host(folder) + QLatin1Char('/') + changed);
        QVERIFY(f.open(QIODevice::Append));
        f.write(" and more");
        f.close();

        const UndoResult u = Undo::run(Undo::plan(journal));
        QCOMPARE(u.changedSince, 1);
        QCOMPARE(u.undone + u.changedSince + u.pathTaken, u.total);
        // Both files where the run left them, the changed one with its new bytes.
        const Listing after = listing(d.host(folder));
        QCOMPARE(after.size(), 2);
        QCOMPARE(after.value(changed), (changed == QLatin1String("ab.txt") ? QByteArray("from ba") : QByteArray("from ab")) + " and more");
        QCOMPARE(after.value(changed == QLatin1String("ab.txt") ? QStringLiteral("ba.txt") : QStringLiteral("ab.txt")),
                 changed == QLatin1String("ab.txt") ? QByteArray("from ab") : QByteArray("from ba"));
        for (const QString &line : u.log)
            QVERIFY2(!line.contains(QLatin1String(".qb-")), qPrintable(line));
    }

    // A drive that turns out unable to swap two names: that pair stays as it was, both its
    // entries failed and saying so; the pairs after it go through a park; Undo takes them back.
    void swapRefusedByTheDrive()
    {
        TestDrives d;
        const QString folder = QStringLiteral("c:\\src");
        if (!DriveInfo::of(QFile::encodeName(d.host(folder))).swapsNames)
            QSKIP("the test folder's file system swaps no names: pairs park anyway (inPlace covers it)");
        const Listing start{{"ab.txt", "from ab"}, {"ba.txt", "from ba"}, {"cd.txt", "from cd"}, {"dc.txt", "from dc"}};
        RunSnapshot s = movedInPlace(d, folder, start);
        findReplace(s, QStringLiteral("^(.)(.)"), QStringLiteral("\\2\\1"));
        int swaps = 0;
        FileSystem::swapFault = [&swaps] { return ++swaps == 1 ? EINVAL : 0; };
        const QString journal = runWithJournal(s);
        FileSystem::swapFault = nullptr;
        QCOMPARE(swaps, 1); // the next pair did not ask the drive again
        QCOMPARE(listing(d.host(folder)),
                 (Listing{{"ab.txt", "from ab"}, {"ba.txt", "from ba"}, {"cd.txt", "from dc"}, {"dc.txt", "from cd"}}));
        QFile j(journal);
        QVERIFY(j.open(QIODevice::ReadOnly));
        QMap<int, QString> outcomes;
        for (const QByteArray &line : j.readAll().split('\n')) {
            const QJsonObject r = QJsonDocument::fromJson(line).object();
            if (r.contains(QStringLiteral("outcome")))
                outcomes.insert(r.value(QStringLiteral("entry")).toInt(), r.value(QStringLiteral("outcome")).toString());
        }
        QCOMPARE(outcomes, (QMap<int, QString>{{0, "failed"}, {1, "failed"}, {2, "renamed"}, {3, "renamed"}}));
        const UndoResult u = Undo::run(Undo::plan(journal));
        QVERIFY2(u.undone == u.total, qPrintable(u.log.join(QLatin1Char('\n'))));
        QCOMPARE(listing(d.host(folder)), start);
    }

    // An undo cut short just after it gave a renamed file its old name back, before its own
    // journal said so: the next Undo finds the file there and counts the change done.
    void undoCutShortAfterARenameBack()
    {
        TestDrives d;
        const QString folder = QStringLiteral("c:\\src");
        const Listing start{{"1.txt", "one"}, {"2.txt", "two"}, {"3.txt", "three"}};
        RunSnapshot s = movedInPlace(d, folder, start);
        serials(s, 2);
        const QString journal = runWithJournal(s);
        QCOMPARE(listing(d.host(folder)), (Listing{{"2.txt", "one"}, {"3.txt", "two"}, {"4.txt", "three"}}));

        // Stopped before its second change, then its last line lost as a kill would lose it.
        std::atomic<bool> stop{false};
        Undo::beforeChange = [&stop](int index) { stop = index == 1; };
        const UndoResult first = Undo::run(Undo::plan(journal), &stop);
        Undo::beforeChange = nullptr;
        QVERIFY(first.stopped);
        QCOMPARE(first.undone, 1);
        QString undoJournal = journal;
        undoJournal.replace(QStringLiteral(".jsonl"), QStringLiteral(".undo.jsonl"));
        QFile u(undoJournal);
        QVERIFY(u.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = u.readAll().trimmed().split('\n');
        u.close();
        QVERIFY(lines.size() == 2 && lines.last().contains("\"result\":\"done\""));
        lines.removeLast();
        QVERIFY(u.open(QIODevice::WriteOnly | QIODevice::Truncate));
        u.write(lines.join('\n') + '\n');
        u.close();

        const UndoResult second = Undo::run(Undo::plan(journal));
        QVERIFY2(second.undone == second.total && second.changedSince == 0, qPrintable(second.log.join(QLatin1Char('\n'))));
        QCOMPARE(listing(d.host(folder)), start);
    }

    // Files of two folders trading places, one folder on another drive: a cycle across drives.
    void foldersTradePlaces_data()
    {
        QTest::addColumn<bool>("stick");
        QTest::newRow("one file system") << false;
        QTest::newRow("disk and stick") << true; // no rename across them: copies and erases
    }
    void foldersTradePlaces()
    {
        QFETCH(bool, stick);
        std::unique_ptr<Stick> fat;
        if (stick) {
            fat = std::make_unique<Stick>(Stick::Fat, 16);
            QVERIFY2(fat->missing.isEmpty() || ::geteuid() != 0, qPrintable(fat->missing));
            if (!fat->missing.isEmpty())
                QSKIP(qPrintable(fat->missing));
            QVERIFY2(fat->mounted, qPrintable(fat->failure));
        }
        TestDrives d;
        if (stick) {
            FileSystem::DriveTable t = FileSystem::instance().drives();
            t.insert(QLatin1Char('d'), fat->path());
            FileSystem::instance().setDrives(t);
        }
        d.makeFile(QStringLiteral("c:\\p\\a.txt"), "from p");
        d.makeFile(QStringLiteral("d:\\q\\a.txt"), "from q");
        RunSnapshot s;
        s.planned = true;
        RunEntry one(QStringLiteral("c:\\p"), QStringLiteral("a.txt"));
        one.plannedFolder = QStringLiteral("d:\\q");
        one.plannedName = QStringLiteral("a.txt");
        RunEntry two(QStringLiteral("d:\\q"), QStringLiteral("a.txt"));
        two.plannedFolder = QStringLiteral("c:\\p");
        two.plannedName = QStringLiteral("a.txt");
        s.entries = {one, two};
        s.deleteSourceOn = true;
        const QString journal = runWithJournal(s);
        // Within one file system each move is a rename; across two, a copy and an erase.
        QFile j(journal);
        QVERIFY(j.open(QIODevice::ReadOnly));
        const QByteArray lines = j.readAll();
        QCOMPARE(lines.count("\"outcome\":\"renamed\""), stick ? 0 : 2);
        QCOMPARE(lines.count("\"step\":\"erase\""), stick ? 2 : 0);
        QCOMPARE(listing(d.host(QStringLiteral("c:\\p"))), (Listing{{"a.txt", "from q"}}));
        QCOMPARE(listing(d.host(QStringLiteral("d:\\q"))), (Listing{{"a.txt", "from p"}}));
        const UndoResult u = Undo::run(Undo::plan(journal));
        QCOMPARE(u.undone, u.total);
        QCOMPARE(listing(d.host(QStringLiteral("c:\\p"))), (Listing{{"a.txt", "from p"}}));
        QCOMPARE(listing(d.host(QStringLiteral("d:\\q"))), (Listing{{"a.txt", "from q"}}));
    }

    // Copies leave every source where it is: an entry aimed at another entry's source is refused,
    // whether that entry comes before or after it, in the preview as in the run.
    void copiesNeverReplaceASource_data()
    {
        QTest::addColumn<bool>("laterSource"); // the source aimed at is a later entry's
        QTest::addColumn<bool>("overwrite");
        for (bool later : {true, false})
            for (bool ow : {false, true})
                QTest::addRow("%s source, overwrite %s", later ? "later" : "earlier", ow ? "on" : "off") << later << ow;
    }
    void copiesNeverReplaceASource()
    {
        QFETCH(bool, laterSource);
        QFETCH(bool, overwrite);
        TestDrives d;
        d.makeFile(QStringLiteral("c:\\p\\a.txt"), "from p");
        d.makeFile(QStringLiteral("c:\\q\\a.txt"), "from q");
        RunSnapshot s;
        s.planned = true;
        RunEntry onto(QStringLiteral("c:\\p"), QStringLiteral("a.txt")); // aimed at q's source
        onto.plannedFolder = QStringLiteral("c:\\q");
        onto.plannedName = QStringLiteral("a.txt");
        RunEntry away(QStringLiteral("c:\\q"), QStringLiteral("a.txt"));
        away.plannedFolder = QStringLiteral("c:\\r");
        away.plannedName = QStringLiteral("a.txt");
        s.entries = laterSource ? QList<RunEntry>{onto, away} : QList<RunEntry>{away, onto};
        s.overwriteOn = overwrite;
        const int refused = laterSource ? 0 : 1;
        const Result preview = runEngine(s, RunEngine::Mode::Preview);
        const Result run = runEngine(s, RunEngine::Mode::Copy);
        for (const Result &r : {preview, run}) {
            QCOMPARE(r.done, (QList<bool>{refused != 0, refused != 1}));
            QCOMPARE(r.messages.value(refused), RunTexts::kSourceStays);
        }
        QCOMPARE(listing(d.host(QStringLiteral("c:\\p"))), (Listing{{"a.txt", "from p"}}));
        QCOMPARE(listing(d.host(QStringLiteral("c:\\q"))), (Listing{{"a.txt", "from q"}}));
        QCOMPARE(listing(d.host(QStringLiteral("c:\\r"))), (Listing{{"a.txt", "from q"}}));
        QCOMPARE(QDir(d.root.filePath(QStringLiteral("data/Trash/files"))).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }

    // A new letter case of a name on a stick that ignores case: the file itself stands at the
    // new name, so nothing is in the way, and it ends under exactly the new spelling.
    void caseOnlyOnStick()
    {
        Stick stick(Stick::Fat, 16);
        QVERIFY2(stick.missing.isEmpty() || ::geteuid() != 0, qPrintable(stick.missing));
        if (!stick.missing.isEmpty())
            QSKIP(qPrintable(stick.missing));
        QVERIFY2(stick.mounted, qPrintable(stick.failure));
        TestDrives d;
        FileSystem::DriveTable t = FileSystem::instance().drives();
        t.insert(QLatin1Char('s'), stick.path());
        FileSystem::instance().setDrives(t);
        QDir().mkpath(stick.path() + QStringLiteral("/dcim"));
        for (const char *n : {"PHOTO.JPG", "IMG2.JPG"}) {
            QFile f(stick.path() + QStringLiteral("/dcim/") + QLatin1String(n));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("bytes of ") + n);
        }
        RunSnapshot s;
        s.entries = {RunEntry(QStringLiteral("s:\\dcim"), QStringLiteral("PHOTO.JPG")),
                     RunEntry(QStringLiteral("s:\\dcim"), QStringLiteral("IMG2.JPG"))};
        s.map.pivotOn = true;
        s.map.srcPivot = s.map.dstPivot = QStringLiteral("s:\\dcim");
        s.map.renameOn = true;
        s.map.rename.rules.LetterCase = LetterCaseKind::Small;
        s.deleteSourceOn = true;
        const Result preview = runEngine(s, RunEngine::Mode::Preview);
        const QString journal = runWithJournal(s);
        QCOMPARE(preview.done, (QList<bool>{true, true}));
        QCOMPARE(QDir(stick.path() + QStringLiteral("/dcim")).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"img2.JPG", "photo.JPG"}));
        QCOMPARE(listing(stick.path() + QStringLiteral("/dcim")),
                 (Listing{{"img2.JPG", "bytes of IMG2.JPG"}, {"photo.JPG", "bytes of PHOTO.JPG"}}));
    }
};

namespace {
// The child of the crash test: the scenario's run, killed right after its flush number `at`
// put a record on the disk, or a record was handed to the kernel, before the step it names; or
// right after a move made as a rename, before anything records it.
int childRun(char **argv)
{
    const QString root = QString::fromLocal8Bit(argv[2]);
    useDrives(root);
    if (argv[5]) {
        FileSystem::DriveTable t = FileSystem::instance().drives();
        t.insert(QLatin1Char('s'), QString::fromLocal8Bit(argv[5]));
        FileSystem::instance().setDrives(t);
    }
    qputenv("XDG_STATE_HOME", QFile::encodeName(root + QStringLiteral("/state")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    const int at = QByteArray(argv[4]).toInt();
    int flushes = 0;
    RunJournal::onDurable = [&flushes, at](const RunJournal &, quint64) {
        if (++flushes == at)
            ::raise(SIGKILL);
    };
    RunJournal::onWritten = RunJournal::onDurable;
    FileSystem::onMoved = [&flushes, at] {
        if (++flushes == at)
            ::raise(SIGKILL);
    };
    // One entry at a time: two entries' records never share a flush, so every kill point is
    // reached (case-only renames could otherwise run side by side).
    return runWithJournal(scenario(QString::fromLatin1(argv[3])).snap, 1).isEmpty() ? 3 : 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 4 && qstrcmp(argv[1], "--child") == 0)
        return childRun(argv);
    TestMovePlan t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_moveplan.moc"
