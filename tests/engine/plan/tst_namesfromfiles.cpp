// Names and folders from the files themselves: find and replace, the date taken or modified
// in the name, folders by date, on real files with metadata written by the reading libraries.
#include "EngineSupport.h"
#include "MediaFixtures.h"
#include "RunTexts.h"

#include "engine/plan/MediaDates.h"
#include "engine/journal/Resume.h"
#include "engine/run/RunEngine.h"
#include "engine/journal/RunJournal.h"
#include "engine/journal/Undo.h"
#include "engine/run/RunThread.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <cstdio>
#include <ctime>
#include <sys/stat.h>

using namespace RunTexts;

namespace {

// The modification time every fixture gets, so a fallback can be told from a date taken.
const QDateTime kModified(QDate(2025, 1, 2), QTime(3, 4, 5));

void setModified(const QString &host, const QDateTime &when = kModified)
{
    QFile f(host);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// The local time zone set for a while: a video's creation time is kept in UTC and shows as the
// local time it was taken, which only a zone away from UTC tells apart.
class LocalZone {
public:
    explicit LocalZone(const char *zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~LocalZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

void truncateTo(const QString &host, qint64 size)
{
    QFile f(host);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.resize(size));
}

// Makes the fixture a row describes at a drive path.
void makeFixture(TestDrives &d, const QString &drivePath, const QString &kind, const QString &value)
{
    const QString host = d.host(drivePath);
    d.makeFile(drivePath, "x"); // its folders
    if (kind == QLatin1String("jpeg") || kind == QLatin1String("tiff")) {
        const QStringList v = value.split(QLatin1Char('|'));
        QVERIFY(MediaFixtures::writePhoto(host, kind == QLatin1String("tiff") ? "tiff" : "jpeg", v.value(0), v.value(1),
                                          v.value(2)));
    } else if (kind == QLatin1String("mp4") || kind == QLatin1String("mov") || kind == QLatin1String("3gp")) {
        QVERIFY(MediaFixtures::writeVideo(host, kind.toLatin1().constData(), value));
    } else if (kind == QLatin1String("bytes")) {
        d.makeFile(drivePath, value.toLatin1());
    } else if (kind.startsWith(QLatin1String("cut "))) {
        // A whole fixture of the named kind, then cut off at the given size.
        makeFixture(d, drivePath, kind.mid(4), value);
        truncateTo(host, value.section(QLatin1Char('#'), 1).toLongLong());
    }
}

struct Run {
    std::vector<EntryOutcome> outcomes;
    RunSummary summary;
    QStringList names() const
    {
        QStringList n;
        for (const EntryOutcome &o : outcomes)
            n.append(o.destFolder + QLatin1Char('\\') + o.destName);
        return n;
    }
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

RunSnapshot snapshot(const QVector<RunEntry> &entries)
{
    RunSnapshot s;
    s.entries = entries;
    s.map.pivotOn = true;
    s.map.srcPivot = QStringLiteral("c:");
    s.map.dstPivot = QStringLiteral("d:");
    s.map.renameOn = true;
    return s;
}

// The destinations of the journal's plan lines, in order (host paths).
QStringList plannedDestinations(const RunSnapshot &snap)
{
    QStringList out;
    for (const QByteArray &line : RunJournal::planLines(snap).split('\n'))
        if (!line.isEmpty())
            out.append(QJsonDocument::fromJson(line).object().value(QStringLiteral("destination")).toString());
    return out;
}

// A run as the window starts it: its plan worked out beside the room check, its journal
// begun with that plan, its entries on several threads. Also gives the destinations of the
// journal's plan lines (host paths).
Run runAsWindow(const RunSnapshot &snap, QStringList *plannedHosts)
{
    Run r;
    RunEngine engine(snap, RunEngine::Mode::Copy);
    engine.startPlan();
    if (!engine.spaceShortfall().empty())
        return r;
    const QByteArray planned = engine.planLines();
    RunJournal journal;
    QString why;
    if (!journal.begin(snap, QJsonObject(), &why, &planned))
        return r;
    engine.setJournal(&journal);
    {
        RunThread thread(engine);
        thread.start();
        std::vector<EntryOutcome> batch;
        while (thread.take(batch, 20)) {
            for (EntryOutcome &o : batch) {
                if (o.box != RunBox::None)
                    thread.boxShown();
                r.outcomes.push_back(std::move(o));
            }
            batch.clear();
        }
    }
    journal.end(QStringLiteral("finished"), engine.processed(), engine.total());
    r.summary = engine.summary();
    for (const QJsonObject &line : readJournal(journal.path()).records)
        if (line.contains(QStringLiteral("plan")))
            plannedHosts->append(line.value(QStringLiteral("destination")).toString());
    return r;
}

// Every file below a folder (host path), by its path below it.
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

} // namespace

class TestNamesFromFiles : public QObject {
    Q_OBJECT
private slots:
    // What each kind of file gives as its date taken; "modified" where the modification time
    // has to stand in.
    void dateTaken_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // yyyy-MM-dd hh:mm:ss.zzz, or "modified"
        // 14:20:05 UTC in Berlin's winter (dateTaken() runs in that zone).
        const QString video = QStringLiteral("2026-12-13 15:20:05.000");
        QTest::newRow("jpeg") << "a.jpg" << "jpeg" << "2026:12:13 14:20:05" << "2026-12-13 14:20:05.000";
        QTest::newRow("jpeg, sub-seconds and offset") << "a.JPG" << "jpeg" << "2026:12:13 14:20:05|042|+01:00"
                                                       << "2026-12-13 14:20:05.042";
        QTest::newRow("jpeg, half a second") << "a.jpeg" << "jpeg" << "2026:12:13 14:20:05|5" << "2026-12-13 14:20:05.500";
        QTest::newRow("tiff") << "a.tif" << "tiff" << "2001:02:03 04:05:06" << "2001-02-03 04:05:06.000";
        QTest::newRow("mp4") << "v.mp4" << "mp4" << "2026-12-13T14:20:05.000000Z" << video;
        QTest::newRow("mov") << "v.MOV" << "mov" << "2026-12-13T14:20:05.000000Z" << video;
        QTest::newRow("3gp") << "v.3gp" << "3gp" << "2026-12-13T14:20:05.000000Z" << video;
        QTest::newRow("m4v") << "v.m4v" << "mp4" << "2026-12-13T14:20:05.000000Z" << video;
        // Nothing usable: the modification time, marked.
        QTest::newRow("jpeg without a date") << "a.jpg" << "jpeg" << "" << "modified";
        QTest::newRow("zero date") << "a.jpg" << "jpeg" << "0000:00:00 00:00:00" << "modified";
        QTest::newRow("month 13") << "a.jpg" << "jpeg" << "2026:13:01 10:00:00" << "modified";
        QTest::newRow("year 0") << "a.jpg" << "jpeg" << "0000:01:01 10:00:00" << "modified";
        QTest::newRow("hour 25") << "a.jpg" << "jpeg" << "2026:01:01 25:00:00" << "modified";
        QTest::newRow("blanks") << "a.jpg" << "jpeg" << "    :  :     :  :  " << "modified";
        QTest::newRow("mp4 without creation time") << "v.mp4" << "mp4" << "" << "modified";
        QTest::newRow("jpeg cut in its metadata") << "a.jpg" << "cut jpeg" << "2026:12:13 14:20:05#60" << "modified";
        QTest::newRow("mp4 cut short") << "v.mp4" << "cut mp4" << "2026-12-13T14:20:05.000000Z#40" << "modified";
        QTest::newRow("not a jpeg at all") << "a.jpg" << "bytes" << "plain text, no picture" << "modified";
        QTest::newRow("empty mp4") << "v.mp4" << "bytes" << "" << "modified";
        QTest::newRow("text file") << "notes.txt" << "bytes" << "2026:12:13 14:20:05" << "modified";
    }
    void dateTaken()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        const LocalZone zone("Europe/Berlin");
        TestDrives d;
        const QString path = QStringLiteral("c:\\") + name;
        makeFixture(d, path, kind, value);
        setModified(d.host(path));
        DateCache cache;
        const MediaDate taken = cache.get(path, DateSourceKind::Taken);
        QCOMPARE(taken.fallback, expected == QLatin1String("modified"));
        QCOMPARE(taken.when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                 taken.fallback ? kModified.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) : expected);
        // "Date Modified" never looks inside, and is never marked.
        const MediaDate modified = cache.get(path, DateSourceKind::Modified);
        QVERIFY(!modified.fallback);
        QCOMPARE(modified.when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                 kModified.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
    }

    // Damaged photos and videos, made by flipping, cutting and repeating bytes of good ones
    // with a fixed seed: never a crash (the sanitizer build runs this too), and any date read
    // is a real one.
    void damagedMetadataNeverCrashes()
    {
        TestDrives d;
        struct Fixture {
            const char *name, *kind, *value;
        };
        const Fixture fixtures[] = {{"a.jpg", "jpeg", "2026:12:13 14:20:05|042|+01:00"},
                                    {"a.tif", "tiff", "2026:12:13 14:20:05"},
                                    {"v.mp4", "mp4", "2026-12-13T14:20:05.000000Z"},
                                    {"v.mov", "mov", "2026-12-13T14:20:05.000000Z"}};
        QRandomGenerator random(31);
        int dated = 0, tried = 0;
        for (const Fixture &f : fixtures) {
            const QString good = QStringLiteral("c:\\good\\") + QLatin1String(f.name);
            makeFixture(d, good, QLatin1String(f.kind), QLatin1String(f.value));
            const QByteArray bytes = d.read(good);
            QVERIFY(bytes.size() > 8);
            for (int round = 0; round < 300; ++round) {
                QByteArray b = bytes;
                const int edits = 1 + int(random.bounded(8));
                for (int e = 0; e < edits; ++e) {
                    const int at = int(random.bounded(quint32(b.size())));
                    switch (random.bounded(4)) {
                    case 0: // a byte changed, often into a length or a marker
                        b[at] = char(random.bounded(2) ? 0xff : random.bounded(256));
                        break;
                    case 1: // cut off
                        b.truncate(qMax(at, 1));
                        break;
                    case 2: // a stretch repeated
                        b.insert(at, b.mid(at, int(random.bounded(64))));
                        break;
                    default: // a length field made huge
                        b.replace(at, 4, QByteArray("\x7f\xff\xff\xff", 4));
                        break;
                    }
                }
                const QString host = d.host(QStringLiteral("c:\\bad\\")) + QString::number(round) + QLatin1Char('_')
                    + QLatin1String(f.name);
                d.makeFile(QStringLiteral("c:\\bad\\x"), "x");
                QFile out(host);
                QVERIFY(out.open(QIODevice::WriteOnly));
                out.write(b);
                out.close();
                QDateTime when;
                ++tried;
                if (MediaDates::readTaken(host, &when)) {
                    ++dated;
                    QVERIFY2(when.isValid() && when.date().year() >= 1 && when.date().year() <= 9999,
                             qPrintable(host));
                }
                QFile::remove(host);
            }
        }
        // Most damage misses the date: a check that the files were read at all.
        QVERIFY2(dated > 0 && dated < tried, qPrintable(QStringLiteral("%1 of %2 dated").arg(dated).arg(tried)));
    }

    // A run into date folders taken back: the copies and the date folders it made go, the
    // destination pivot and what stood there before stay.
    void undoDateFolders()
    {
        TestDrives d;
        makeFixture(d, QStringLiteral("c:\\card\\IMG_1.JPG"), QStringLiteral("jpeg"), QStringLiteral("2026:12:13 14:20:05"));
        makeFixture(d, QStringLiteral("c:\\card\\IMG_2.JPG"), QStringLiteral("jpeg"), QStringLiteral("2026:12:13 14:20:05"));
        d.makeFile(QStringLiteral("d:\\photos\\2026\\keep.txt"), "mine");
        RunSnapshot s = snapshot({{QStringLiteral("c:\\card"), QStringLiteral("IMG_1.JPG")},
                                  {QStringLiteral("c:\\card"), QStringLiteral("IMG_2.JPG")}});
        s.map.srcPivot = QStringLiteral("c:\\card");
        s.map.dstPivot = QStringLiteral("d:\\photos");
        s.map.byDate = true;
        s.map.rename.date = DateRule{DateSourceKind::Taken, QStringLiteral("hhmmss"), SerialPlaceKind::Rename};
        {
            RunJournal journal;
            QString why;
            QVERIFY2(journal.begin(s, QJsonObject(), &why), qPrintable(why));
            RunEngine e(s, RunEngine::Mode::Copy);
            e.setJournal(&journal);
            while (!e.atEnd())
                QCOMPARE(e.next().message, M7);
            journal.end(QStringLiteral("finished"), 2, 2);
        }
        QVERIFY(d.exists(QStringLiteral("d:\\photos\\2026\\2026-12-13\\142005.JPG")));
        QVERIFY(d.exists(QStringLiteral("d:\\photos\\2026\\2026-12-13\\142005-2.JPG")));
        const UndoPlan plan = Undo::plan(Undo::lastRun());
        QVERIFY2(plan.undoable(), qPrintable(plan.problem));
        QCOMPARE(plan.copies, 2);
        const UndoResult r = Undo::run(plan);
        QCOMPARE(r.undone, 2);
        QVERIFY(!d.exists(QStringLiteral("d:\\photos\\2026\\2026-12-13")));
        QCOMPARE(d.read(QStringLiteral("d:\\photos\\2026\\keep.txt")), QByteArray("mine"));
        QVERIFY(d.exists(QStringLiteral("c:\\card\\IMG_2.JPG")));
    }

    // A photo its reader may not open: the modification time, marked. Root opens anything,
    // so the date is read by this program started again as an ordinary user.
    void unreadablePhoto()
    {
        TestDrives d;
        const QString path = QStringLiteral("c:\\locked\\a.jpg");
        makeFixture(d, path, QStringLiteral("jpeg"), QStringLiteral("2026:12:13 14:20:05"));
        setModified(d.host(path));
        const QString host = d.host(path);
        QVERIFY(QFile::setPermissions(host, QFileDevice::Permissions()));
        // The folders down to it may be walked by anyone; the file itself is closed to all.
        for (QString dir = QFileInfo(host).path(); dir.startsWith(d.root.path()); dir = QFileInfo(dir).path())
            QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(d.root.path()).constData(), 0755) == 0);
        // A copy of this program where the user may run it (the build folder may be closed).
        const QString self = d.root.path() + QStringLiteral("/reader");
        QVERIFY(QFile::copy(QStringLiteral("/proc/self/exe"), self));
        QVERIFY(::chmod(QFile::encodeName(self).constData(), 0755) == 0);
        QProcess child;
        const QStringList asUser{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
        child.start(QStringLiteral("setpriv"), asUser + QStringList{self,
                                                                    QStringLiteral("--read-date"), host});
        QVERIFY(child.waitForFinished(30000));
        QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(),
                 QStringLiteral("modified ") + kModified.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    }

    // Read on several threads at once, as a run reads them: each file its own date.
    void readOnThreads()
    {
        TestDrives d;
        QVector<RunEntry> entries;
        QStringList expected;
        for (int i = 0; i < 96; ++i) {
            const QString name = QStringLiteral("p%1.%2").arg(i).arg(i % 3 == 2 ? QStringLiteral("mp4") : QStringLiteral("jpg"));
            const QString when = QStringLiteral("2026:12:13 10:%1:%2").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
            if (i % 3 == 2) {
                const QDateTime utc(QDate(2026, 12, 13), QTime(10, i / 60, i % 60), Qt::UTC);
                makeFixture(d, QStringLiteral("c:\\many\\") + name, QStringLiteral("mp4"),
                            utc.toString(Qt::ISODate));
                expected.append(utc.toLocalTime().toString(QStringLiteral("yyyyMMdd_hhmmss")) + QStringLiteral(".mp4"));
            } else {
                makeFixture(d, QStringLiteral("c:\\many\\") + name, QStringLiteral("jpeg"), when);
                expected.append(QStringLiteral("20261213_10%1%2.jpg").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')));
            }
            entries.append({QStringLiteral("c:\\many"), name});
        }
        RunSnapshot s = snapshot(entries);
        s.map.pivotOn = false;
        s.map.rename.date = DateRule{DateSourceKind::Taken, QStringLiteral("yyyyMMdd_hhmmss"), SerialPlaceKind::Rename};
        RunEngine::readDates(s); // more than enough entries for several threads
        const Run preview = runAll(s, RunEngine::Mode::Preview);
        QStringList names;
        for (const EntryOutcome &o : preview.outcomes)
            names.append(o.destName);
        QCOMPARE(names, expected);
    }

    // A run's list read by position, folder by folder on threads, gives each entry the date it
    // gets read alone by its path: photos, videos, files without metadata, missing files and
    // folders, names the program cannot use, links, a name outside ASCII, both sources at once.
    void listReadAsAlone()
    {
        TestDrives d;
        makeFixture(d, QStringLiteral("c:\\mix\\a.jpg"), QStringLiteral("jpeg"), QStringLiteral("2026:12:13 14:20:05"));
        makeFixture(d, QStringLiteral("c:\\mix\\v.MP4"), QStringLiteral("mp4"), QStringLiteral("2026-12-13T14:20:05.000000Z"));
        d.makeFile(QStringLiteral("c:\\mix\\notes.txt"), "n");
        d.makeFile(QStringLiteral("c:\\mix\\bad.jpg"), "no picture");
        d.makeFile(QStringLiteral("c:\\mix\\\u00e9t\u00e9.txt"), "e");
        d.makeFile(QStringLiteral("c:\\top.txt"), "t");
        setModified(d.host(QStringLiteral("c:\\mix\\notes.txt")));
        setModified(d.host(QStringLiteral("c:\\mix\\bad.jpg")), QDateTime(QDate(2024, 3, 31), QTime(2, 30, 0, 250)));
        QVERIFY(QFile::link(d.host(QStringLiteral("c:\\mix\\notes.txt")), d.host(QStringLiteral("c:\\mix\\link.txt"))));
        QVERIFY(QFile::link(d.host(QStringLiteral("c:\\mix")), d.host(QStringLiteral("c:\\linked"))));
        QVERIFY(QFile::link(d.host(QStringLiteral("c:\\gone.txt")), d.host(QStringLiteral("c:\\mix\\dangling.txt"))));
        const QVector<RunEntry> kinds{{"c:\\mix", "a.jpg"},      {"c:\\mix", "v.MP4"},        {"c:\\mix", "notes.txt"},
                                      {"c:\\mix", "bad.jpg"},    {"c:\\mix", "\u00e9t\u00e9.txt"}, {"c:", "top.txt"},
                                      {"c:\\mix", "link.txt"},   {"c:\\linked", "notes.txt"}, {"c:\\mix", "dangling.txt"},
                                      {"c:\\mix", "missing.txt"}, {"c:\\nowhere", "a.txt"},    {"c:\\mix\\notes.txt", "x"},
                                      {"c:\\mix", "."},          {"c:\\mix", ""},             {"c:\\", "mix"},
                                      {"c:\\mix", "sub\\a.jpg"}, {"q:\\mix", "a.txt"},       {"c:relative", "a.txt"}};
        // Enough for several threads, the kinds in turn, the same folder mostly in a row.
        QVector<RunEntry> entries;
        for (int i = 0; i < 300; ++i)
            entries.append(kinds[(i / 7 + i) % kinds.size()]);
        for (const auto &[taken, modified] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
            DateCache list;
            list.readList(entries, taken, modified, 3);
            DateCache alone;
            for (int i = 0; i < entries.size(); ++i) {
                const RunEntry &e = entries[i];
                const QString path = e.folder + QLatin1Char('\\') + e.name;
                for (const DateSourceKind source : {DateSourceKind::Taken, DateSourceKind::Modified}) {
                    if (!(source == DateSourceKind::Taken ? taken : modified))
                        continue;
                    const MediaDate a = list.get(i, e.folder, e.name, source);
                    const MediaDate b = alone.get(path, source);
                    QVERIFY2(a.when == b.when && a.when.isValid() == b.when.isValid() && a.when.timeSpec() == b.when.timeSpec()
                                 && a.fallback == b.fallback,
                             qPrintable(path));
                }
            }
            QVERIFY(list.waitList(0));
            // Another entry at a position, or a second list, are read by their paths.
            QCOMPARE(list.get(0, QStringLiteral("c:\\mix"), QStringLiteral("notes.txt"), DateSourceKind::Modified)
                         .when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                     kModified.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
            list.readList({{QStringLiteral("c:\\mix"), QStringLiteral("notes.txt")}}, true, true, 2);
            QCOMPARE(list.get(0, QStringLiteral("c:\\mix"), QStringLiteral("notes.txt"), DateSourceKind::Taken).fallback,
                     true);
        }
        // A cache let go while its readers are still at work stops them.
        for (int i = 0; i < 20; ++i) {
            DateCache early;
            early.readList(entries, true, false, 4);
        }
    }

    // Find and replace through a run and its preview: a name it empties is refused with the
    // illegal-name outcome, the others are copied under their new names.
    void findReplaceRun()
    {
        TestDrives d;
        d.makeFile(QStringLiteral("c:\\cam\\IMG_0001.JPG"), "one");
        d.makeFile(QStringLiteral("c:\\cam\\IMG_.JPG"), "two");
        d.makeFile(QStringLiteral("c:\\cam\\IMG_0002.JPG"), "three");
        RunSnapshot s = snapshot({{QStringLiteral("c:\\cam"), QStringLiteral("IMG_0001.JPG")},
                                  {QStringLiteral("c:\\cam"), QStringLiteral("IMG_.JPG")},
                                  {QStringLiteral("c:\\cam"), QStringLiteral("IMG_0002.JPG")}});
        s.map.rename.findReplace = FindReplaceRule{true, QStringLiteral("^IMG_(\\d*)$"), QStringLiteral("\\1"), false};
        s.map.rename.rules.AddStringOn = kOn;
        s.map.rename.AddString = QStringLiteral("p");

        const Run preview = runAll(s, RunEngine::Mode::Preview);
        // The refused name is shown as the other rules leave it.
        QCOMPARE(preview.names(), (QStringList{"d:\\cam\\0001p.JPG", "d:\\cam\\IMG_p.JPG", "d:\\cam\\0002p.JPG"}));
        QCOMPARE(preview.messages(), (QStringList{"", RunText::PreviewIllegalName, ""}));
        QCOMPARE(preview.outcomes[2].successCount, 2);

        const Run run = runAll(s, RunEngine::Mode::Copy);
        QCOMPARE(run.messages(), (QStringList{M7, M2, M7}));
        QCOMPARE(run.outcomes[1].box, RunBox::IllegalName);
        QCOMPARE(d.read(QStringLiteral("d:\\cam\\0001p.JPG")), QByteArray("one"));
        QCOMPARE(d.read(QStringLiteral("d:\\cam\\0002p.JPG")), QByteArray("three"));
        QVERIFY(!d.exists(QStringLiteral("d:\\cam\\IMG_p.JPG")));
    }

    // Burst shots: one second, one name; numbered in list order, in the preview, the plan and
    // the run alike, and never refused for it.
    void burstShotsNumbered()
    {
        TestDrives d;
        const QStringList names{"b1.jpg", "b2.jpg", "other.jpg", "b3.jpg", "nodate.jpg"};
        QVector<RunEntry> entries;
        for (const QString &n : names) {
            const QString path = QStringLiteral("c:\\dcim\\") + n;
            makeFixture(d, path, QStringLiteral("jpeg"),
                        n == QLatin1String("other.jpg")    ? QStringLiteral("2026:12:13 14:20:06")
                        : n == QLatin1String("nodate.jpg") ? QString()
                                                            : QStringLiteral("2026:12:13 14:20:05"));
            setModified(d.host(path));
            entries.append({QStringLiteral("c:\\dcim"), n});
        }
        RunSnapshot s = snapshot(entries);
        s.map.pivotOn = false;
        s.map.rename.date = DateRule{DateSourceKind::Taken, QStringLiteral("yyyy-MM-dd_hhmmss"), SerialPlaceKind::Rename};
        const QStringList expected{"d:\\2026-12-13_142005.jpg", "d:\\2026-12-13_142005-2.jpg",
                                   "d:\\2026-12-13_142006.jpg", "d:\\2026-12-13_142005-3.jpg",
                                   "d:\\2025-01-02_030405.jpg"};

        const Run preview = runAll(s, RunEngine::Mode::Preview);
        QCOMPARE(preview.names(), expected);
        QCOMPARE(preview.messages(), (QStringList{"", "", "", "", RunText::PreviewDateFallback}));
        QVERIFY(preview.outcomes[4].dateFallback);

        QStringList planned;
        for (const QString &e : expected)
            planned.append(d.host(e));
        QCOMPARE(plannedDestinations(s), planned);

        const Run run = runAll(s, RunEngine::Mode::Copy);
        QCOMPARE(run.names(), expected);
        QCOMPARE(run.messages(), (QStringList{M7, M7, M7, M7, M7}));
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(d.read(expected[i]), d.read(QStringLiteral("c:\\dcim\\") + names[i]));

        // With a backup extension the number still goes before the picture's extension.
        s.map.backupExt = QStringLiteral(".bck");
        QCOMPARE(runAll(s, RunEngine::Mode::Preview).names().at(1), QStringLiteral("d:\\2026-12-13_142005-2.jpg.bck"));
    }

    // A refused entry takes no name: the later entries of its date get the names the run gives
    // them, in the plan's lines as in the run, numbers included.
    void refusedEntryTakesNoNumberInThePlan_data()
    {
        QTest::addColumn<QString>("refused"); // the folder and name of the refused entry
        QTest::addColumn<QString>("message");
        QTest::newRow("illegal name") << "c:\\dcim\\IMG_.jpg" << M2;
        QTest::newRow("outside the source pivot") << "c:\\other\\x.jpg" << RunText::SrcPivot;
    }
    void refusedEntryTakesNoNumberInThePlan()
    {
        QFETCH(QString, refused);
        QFETCH(QString, message);
        TestDrives d;
        QVector<RunEntry> entries;
        for (const QString &path : {refused, QStringLiteral("c:\\dcim\\b1.jpg"), QStringLiteral("c:\\dcim\\b2.jpg")}) {
            makeFixture(d, path, QStringLiteral("jpeg"), QStringLiteral("2026:12:13 14:20:05"));
            const qsizetype slash = path.lastIndexOf(QLatin1Char('\\'));
            entries.append({path.left(slash), path.mid(slash + 1)});
        }
        RunSnapshot s = snapshot(entries);
        s.map.srcPivot = QStringLiteral("c:\\dcim"); // every folder below it goes to d: itself
        s.map.rename.findReplace = FindReplaceRule{true, QStringLiteral("^IMG_$"), QString(), false};
        s.map.rename.date = DateRule{DateSourceKind::Taken, QStringLiteral("yyyy-MM-dd_hhmmss"), SerialPlaceKind::Rename};
        const QStringList planned = plannedDestinations(s);
        const Run run = runAll(s, RunEngine::Mode::Copy);
        QCOMPARE(run.messages(), (QStringList{message, M7, M7}));
        QCOMPARE(run.names().mid(1), (QStringList{"d:\\2026-12-13_142005.jpg", "d:\\2026-12-13_142005-2.jpg"}));
        QCOMPARE(planned.size(), 3);
        for (int i = 1; i < 3; ++i)
            QCOMPARE(planned[i], d.host(run.names()[i]));
    }

    // Names from dates with "Only Changed Files?" on a first run: the same names, numbers and
    // outcomes as with it off, and the journal plans exactly the files the run makes.
    void onlyChangedNamesAsWithout_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::newRow("same second, date in name") << "name";
        QTest::newRow("same name, folders by date") << "folders";
        QTest::newRow("same second, date in name and folders by date") << "both";
    }
    void onlyChangedNamesAsWithout()
    {
        QFETCH(QString, rule);
        TestDrives d;
        QVector<RunEntry> entries;
        int k = 0;
        for (const char *folder : {"100", "101"}) {
            for (const char *name : {"IMG_1.JPG", "IMG_2.JPG", "IMG_3.JPG"}) {
                const QString path = QStringLiteral("c:\\card\\") + QLatin1String(folder) + QLatin1Char('\\') + QLatin1String(name);
                makeFixture(d, path, QStringLiteral("jpeg"),
                            ++k == 3 ? QStringLiteral("2026:12:13 14:20:06") : QStringLiteral("2026:12:13 14:20:05"));
                QFile f(d.host(path)); // bytes after the picture tell the copies apart
                QVERIFY(f.open(QIODevice::Append));
                f.write(QByteArray::number(k));
                f.close();
                setModified(d.host(path));
                entries.append({QStringLiteral("c:\\card\\") + QLatin1String(folder), QLatin1String(name)});
            }
        }
        RunSnapshot s = snapshot(entries);
        s.map.srcPivot = QStringLiteral("c:\\card");
        s.map.dstPivot = QStringLiteral("d:\\photos");
        s.map.renameOn = rule != QLatin1String("folders");
        s.map.byDate = rule != QLatin1String("name");
        s.map.rename.date = DateRule{DateSourceKind::Taken, QStringLiteral("yyyyMMdd_hhmmss"), SerialPlaceKind::Rename};

        QStringList names[2], messages[2], planned[2];
        QMap<QString, QByteArray> files[2];
        for (const bool onlyChanged : {false, true}) {
            QVERIFY(QDir(d.host(QStringLiteral("d:\\photos"))).removeRecursively());
            s.onlyChangedOn = onlyChanged;
            const Run run = runAsWindow(s, &planned[onlyChanged]);
            QCOMPARE(int(run.outcomes.size()), entries.size());
            QCOMPARE(run.messages(), QStringList(entries.size(), M7)); // none refused
            names[onlyChanged] = run.names();
            messages[onlyChanged] = run.messages();
            files[onlyChanged] = filesBelow(d.host(QStringLiteral("d:\\photos")));
            // The plan names what the run made, each file its own source's bytes.
            QStringList made;
            for (const EntryOutcome &o : run.outcomes) {
                made.append(d.host(o.destPath));
                QCOMPARE(d.read(o.destPath), d.read(o.sourcePath));
            }
            QCOMPARE(planned[onlyChanged], made);
            QCOMPARE(files[onlyChanged].size(), entries.size());
        }
        QCOMPARE(names[1], names[0]);
        QCOMPARE(messages[1], messages[0]);
        QCOMPARE(files[1], files[0]);
        // Numbered: five files of one second in one folder, or two of one name.
        QVERIFY2(names[0].filter(QStringLiteral("-2.")).size() >= 1, qPrintable(names[0].join(QLatin1Char(' '))));
    }

    // A run cut short after its first entry and put back: the entries left keep the numbered
    // names of the plan, so none takes the name, and the file, of an entry already done.
    void resumeKeepsNumberedNames()
    {
        TestDrives d;
        QVector<RunEntry> entries;
        for (const char *n : {"b1.jpg", "b2.jpg", "b3.jpg"}) {
            const QString path = QStringLiteral("c:\\dcim\\") + QLatin1String(n);
            makeFixture(d, path, QStringLiteral("jpeg"), QStringLiteral("2026:12:13 14:20:05"));
            QFile f(d.host(path)); // bytes after the picture tell the copies apart
            QVERIFY(f.open(QIODevice::Append));
            f.write(n);
            entries.append({QStringLiteral("c:\\dcim"), QLatin1String(n)});
        }
        RunSnapshot s = snapshot(entries);
        s.map.pivotOn = false;
        s.overwriteOn = true;
        s.map.rename.date = DateRule{DateSourceKind::Taken, QStringLiteral("yyyyMMdd"), SerialPlaceKind::Rename};
        {
            RunJournal journal;
            QString why;
            QVERIFY2(journal.begin(s, QJsonObject(), &why), qPrintable(why));
            RunEngine e(s, RunEngine::Mode::Copy);
            e.setJournal(&journal);
            QCOMPARE(e.next().destName, QStringLiteral("20261213.jpg"));
            // Gone here, as after a kill: no end record.
        }
        const QByteArray first = d.read(QStringLiteral("d:\\20261213.jpg"));
        QCOMPARE(first, d.read(QStringLiteral("c:\\dcim\\b1.jpg")));
        QVERIFY(first != d.read(QStringLiteral("c:\\dcim\\b2.jpg")));

        const QString journal = unfinishedRunJournal();
        QVERIFY(!journal.isEmpty());
        const ResumePlan rp = Resume::plan(journal);
        QVERIFY2(rp.problem.isEmpty(), qPrintable(rp.problem));
        QCOMPARE(rp.notProcessed(), 2);
        QVERIFY(rp.snapshot.planned);
        QCOMPARE(rp.snapshot.entries[0].name, QStringLiteral("b2.jpg"));
        QCOMPARE(rp.snapshot.entries[0].plannedFolder + QLatin1Char('\\') + rp.snapshot.entries[0].plannedName,
                 QStringLiteral("d:\\20261213-2.jpg"));
        closeUnfinishedJournal(journal, QStringLiteral("interrupted"));

        const Run again = runAll(rp.snapshot, RunEngine::Mode::Copy);
        QCOMPARE(again.names(), (QStringList{"d:\\20261213-2.jpg", "d:\\20261213-3.jpg"}));
        QCOMPARE(again.messages(), (QStringList{M7, M7}));
        QCOMPARE(d.read(QStringLiteral("d:\\20261213.jpg")), first); // not replaced by b2
        QCOMPARE(RunJournal::planLines(rp.snapshot).count("20261213-"), 2);
    }

    // Folders by date through a real run: the date taken, else the modification time, under
    // the destination pivot in place of the source's folders.
    void dateFoldersRun()
    {
        TestDrives d;
        makeFixture(d, QStringLiteral("c:\\card\\DCIM\\100\\IMG_1.JPG"), QStringLiteral("jpeg"),
                    QStringLiteral("2026:12:13 14:20:05"));
        d.makeFile(QStringLiteral("c:\\card\\DCIM\\101\\notes.txt"), "n");
        setModified(d.host(QStringLiteral("c:\\card\\DCIM\\101\\notes.txt")));
        RunSnapshot s = snapshot({{QStringLiteral("c:\\card\\DCIM\\100"), QStringLiteral("IMG_1.JPG")},
                                  {QStringLiteral("c:\\card\\DCIM\\101"), QStringLiteral("notes.txt")},
                                  {QStringLiteral("c:\\elsewhere"), QStringLiteral("x.jpg")}});
        s.map.srcPivot = QStringLiteral("c:\\card");
        s.map.dstPivot = QStringLiteral("d:\\photos");
        s.map.renameOn = false;
        s.map.byDate = true;
        const QStringList expected{"d:\\photos\\2026\\2026-12-13\\IMG_1.JPG", "d:\\photos\\2025\\2025-01-02\\notes.txt"};

        const Run preview = runAll(s, RunEngine::Mode::Preview);
        QCOMPARE(preview.names().mid(0, 2), expected);
        QCOMPARE(preview.messages(), (QStringList{"", RunText::PreviewDateFallback, RunText::PreviewSrcPivot}));

        const Run run = runAll(s, RunEngine::Mode::Copy);
        QCOMPARE(run.messages().mid(0, 2), (QStringList{M7, M7}));
        QCOMPARE(d.read(expected[0]), d.read(QStringLiteral("c:\\card\\DCIM\\100\\IMG_1.JPG")));
        QCOMPARE(d.read(expected[1]), QByteArray("n"));

        // A pattern whose folder would climb out of the pivot is refused, and nothing is written.
        s.map.datePattern = QStringLiteral("yyyy/'..'/'..'");
        const Run refused = runAll(s, RunEngine::Mode::Copy);
        QCOMPARE(refused.messages().mid(0, 2), (QStringList{M2, M2}));
        QCOMPARE(refused.outcomes[0].box, RunBox::IllegalName);
        QVERIFY(!d.exists(QStringLiteral("d:\\IMG_1.JPG")));
        QVERIFY(!d.exists(QStringLiteral("d:\\photos\\2026\\IMG_1.JPG")));
    }
};

int main(int argc, char *argv[])
{
    // The child of unreadablePhoto: the date taken of one host path, as this user reads it.
    if (argc == 3 && qstrcmp(argv[1], "--read-date") == 0) {
        QDateTime when;
        const QString host = QFile::decodeName(argv[2]);
        if (MediaDates::readTaken(host, &when))
            std::printf("taken %s\n", qPrintable(when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
        else if (MediaDates::readModified(host, &when))
            std::printf("modified %s\n", qPrintable(when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
        else
            std::printf("nothing\n");
        return 0;
    }
    TestNamesFromFiles t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_namesfromfiles.moc"
