// Copies that overlap give exactly what a one-at-a-time run gives.
#include "RunTexts.h"
#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/reports/ReportModel.h"
#include "engine/run/RunThread.h"
#include "window/selection/Browsers.h"

#include <QDirIterator>
#include <QLabel>
#include <QRadioButton>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Everything a run leaves that the tests compare: the report table's cells row by row, the run log
// lines, message box texts, the names left in FNameList, the NumBCKLbl count, and the bytes of
// each file found under drives c:, d: and e:.
struct Result {
    QVector<QStringList> rows;
    QStringList log, boxes, listed;
    QString count;
    QMap<QString, QByteArray> files; // every file under the temporary drives, by relative path
    // Indexed by entry number. Each entry holds a host path relative to the temporary root, in the
    // same form as the keys of files, so it can be looked up there directly.
    QVector<QString> source, dest;   // each entry's files, keyed as files is
};

// The entries a run processed, by their rows.
QList<int> processedEntries(const Result &r)
{
    QList<int> out;
    // The last row is the -END- row, so row + 1 < size skips it. Cell 0 is the 1-based entry
    // number, hence the -1.
    for (int row = 0; row + 1 < r.rows.size(); ++row)
        out.append(r.rows[row][0].toInt() - 1);
    return out;
}

// What a one-at-a-time run r leaves once the entries `left` are taken out of it, as a stop
// leaves copies not yet complete: no row, no log line, listed, their files untouched.
Result without(const Result &r, const QList<int> &left)
{
    // Starts from a full copy of r, then rebuilds rows, log and listed, and restores the files of
    // each left entry.
    Result e = r;
    e.rows.clear();
    for (const QStringList &row : r.rows)
        if (!left.contains(row[0].toInt() - 1))
            e.rows.append(row);
    e.log.clear();
    for (const QString &line : r.log) {
        bool drop = false;
        for (int i : left)
            drop |= line.endsWith(QStringLiteral("\\n%1.txt").arg(i));
        if (!drop)
            e.log.append(line);
    }
    e.listed.clear();
    // Rebuilt in entry order, so each left entry takes its place among the names r already listed.
    for (int i = 0; i < r.source.size(); ++i) {
        const QString name = QStringLiteral("n%1.txt").arg(i);
        if (r.listed.contains(name) || left.contains(i))
            e.listed.append(name);
    }
    for (int i : left) {
        // kind is the fixture's i % 9 case. Any destination copy is removed, kind 2 gets its old
        // file back, and the source returns with its original bytes, which are its own relative
        // path as UTF-8.
        const int kind = i % 9;
        if (kind == 1)
            continue; // a missing source: nothing was made
        e.files.remove(r.dest[i]);
        if (kind == 2)
            e.files.insert(r.dest[i], "old");
        e.files.insert(r.source[i], r.source[i].toUtf8()); // as the fixture made it
    }
    // Drops the stop box, whose processed count differs. The caller checks that box on its own.
    e.boxes.removeLast();
    return e;
}

// A fixture with failures mixed in among ordinary files, run once with the given number of
// copying threads; stopAt >= 0 presses Stop while that entry is in hand.
Result runFixture(int workers, bool overwrite, bool deleteOn, int stopAt)
{
    const int saved = RunThread::workers;
    // workers is a static that every run reads, so it is set for this run and restored after the
    // TestApp's scope closes.
    RunThread::workers = workers;
    Result r;
    {
        TestApp app;
        Form1 *f = app.form1();
        auto add = [&](const QString &folder, const QString &name, bool make = true) {
            const QString root = app.drives.root.path();
            // Paths are stored relative to the drives' root. The destination swaps the first six
            // characters of the folder (the length of c:\src) for d:\dst, so c:\src\f3 maps to
            // d:\dst\f3.
            r.source.append(app.drives.host(folder + QLatin1Char('\\') + name).mid(root.size()));
            r.dest.append(app.drives.host(QStringLiteral("d:\\dst") + folder.mid(6) + QLatin1Char('\\') + name).mid(root.size()));
            if (make)
                app.drives.makeFile(folder + QLatin1Char('\\') + name, r.source.last().toUtf8());
            f->AppendEntry(name, folder);
        };
        // Ninety entries cycle through nine kinds by i % 9 and seven folders by i % 7, so each
        // kind occurs ten times, spread over several folders.
        for (int i = 0; i < 90; ++i) {
            const QString folder = QStringLiteral("c:\\src\\f%1").arg(i % 7);
            const QString name = QStringLiteral("n%1.txt").arg(i);
            switch (i % 9) {
            case 1: // a missing source
                add(folder, name, false);
                break;
            case 2: // an existing destination
                add(folder, name);
                app.drives.makeFile(QStringLiteral("d:\\dst\\f%1\\").arg(i % 7) + name, "old");
                break;
            case 3: // a read-only source
                add(folder, name);
                ::chmod(QFile::encodeName(app.drives.host(folder + QLatin1Char('\\') + name)).constData(), 0444);
                break;
            case 4: // a destination folder that cannot be made: a file stands in its place
                add(QStringLiteral("c:\\src\\blocked"), name);
                break;
            case 5: // outside the source pivot
                add(QStringLiteral("c:\\elsewhere"), name);
                break;
            default:
                add(folder, name);
            }
        }
        // A plain file named blocked stands where the kind-4 entries' destination folder would be,
        // so that folder cannot be created.
        app.drives.makeFile(QStringLiteral("d:\\dst\\blocked"), "a file");
        if (!pickPivots(f, QStringLiteral("c:\\src"), QStringLiteral("d:\\dst"))) {
            // qFail records the failure here because this function returns a value. The partly
            // filled result is returned.
            QTest::qFail("the pivots could not be picked", __FILE__, __LINE__);
            return r;
        }
        (overwrite ? f->OvwrY : f->OvwrN)->click();
        (deleteOn ? f->Option6 : f->Option5)->click();
        // inHand is called with each entry index as the run takes that entry up. Requesting a stop
        // at stopAt ends the run there. The hook is static, so it is cleared again right after the
        // run.
        RunThread::inHand = [stopAt](RunThread &t, int i) {
            if (i == stopAt)
                t.requestStop();
        };
        f->StartCmd_Click();
        RunThread::inHand = nullptr;

        for (int row = 0; row < f->CPLsT->count(); ++row) {
            QStringList cells;
            for (int n = 0; n < ReportModel::kCells; ++n)
                cells.append(f->CPLsT->subItem(row, n));
            r.rows.append(cells);
        }
        r.log = f->runLogLines();
        for (const auto &b : app.drives.messages.boxes)
            r.boxes.append(b.text);
        r.listed = f->FNameList;
        r.count = f->NumBCKLbl->text();
        const QString root = app.drives.root.path();
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.startsWith(root + QStringLiteral("/c/")) && !path.startsWith(root + QStringLiteral("/d/"))
                && !path.startsWith(root + QStringLiteral("/e/")))
                continue; // the drives alone: journals and the trash hold times
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            r.files.insert(path.mid(root.size()), file.readAll());
        }
    }
    RunThread::workers = saved;
    return r;
}

// What runFixture must give, written out for each kind of entry of the fixture.
Result expected(bool overwrite, bool deleteOn, int stopAt)
{
    using namespace RunTexts;
    Result r;
    // Without a stop all 90 entries are processed. With one, entries 0 to stopAt are; stopAt 41
    // gives 42.
    const int processed = stopAt < 0 ? 90 : stopAt + 1;
    int successes = 0;
    r.files.insert(QStringLiteral("/d/dst/blocked"), "a file");
    for (int i = 0; i < 90; ++i) {
        const int kind = i % 9;
        const QString sub = QStringLiteral("f%1").arg(i % 7);
        const QString name = QStringLiteral("n%1.txt").arg(i);
        const QString folder = kind == 4 ? QStringLiteral("c:\\src\\blocked")
            : kind == 5                  ? QStringLiteral("c:\\elsewhere")
                                         : QStringLiteral("c:\\src\\") + sub;
        const QString destFolder = kind == 4 ? QStringLiteral("d:\\dst\\blocked")
            : kind == 5                      ? QStringLiteral("d:\\dst\\where") // all after the pivot's length and one
                                             : QStringLiteral("d:\\dst\\") + sub;
        const QString source = folder + QLatin1Char('\\') + name, dest = destFolder + QLatin1Char('\\') + name;
        // Converts a drive path into the relative host key: drop the colon, turn backslashes into
        // slashes, and prefix a slash. So c:\src\f3\n3.txt becomes /c/src/f3/n3.txt.
        auto hostOf = [](QString p) { return QLatin1Char('/') + p.remove(1, 1).replace(QLatin1Char('\\'), QLatin1Char('/')); };
        const QByteArray content = hostOf(source).toUtf8(); // as the fixture makes it
        // Every source except kind 1's exists, and kind 2's old destination is present, whether or
        // not the entry was reached.
        if (kind != 1)
            r.files.insert(hostOf(source), content);
        if (kind == 2)
            r.files.insert(hostOf(dest), "old");
        // An entry not reached leaves no row and no log line, only its name in the list.
        if (i >= processed) {
            r.listed.append(name);
            continue;
        }
        QString message;
        // sourceGoes starts as the delete option and is cleared only for read-only sources.
        bool copied = false, sourceGoes = deleteOn;
        switch (kind) {
        case 1:
            message = M6;
            break;
        case 2:
            copied = overwrite;
            message = overwrite ? M7 + M8 : M3;
            if (!overwrite)
                r.log << source << QStringLiteral("------>") + destFolder + QStringLiteral("->") + name
                                          + QStringLiteral(" EXISTS!. NOT Copied, Overwrite disabled.");
            break;
        case 3:
            copied = true;
            sourceGoes = false; // read-only
            message = deleteOn ? M7 + M9 : M7;
            break;
        case 4:
            message = kNoFolder;
            break;
        case 5:
            message = M1;
            break;
        default:
            copied = true;
            message = M7;
        }
        if (copied) {
            r.files.insert(hostOf(dest), content);
            if (sourceGoes) {
                message += M10;
                r.files.remove(hostOf(source));
            }
        }
        // Success, counted and removed from the list, needs a copy and, when deletion is on, a
        // removed source as well. A read-only source with delete on is therefore copied but stays
        // listed and uncounted.
        const bool success = copied && (!deleteOn || sourceGoes);
        if (success) {
            ++successes;
            r.log << source << QStringLiteral("------>") + dest;
        } else {
            r.listed.append(name);
        }
        // Rows carry the 1-based entry number and an empty last cell.
        r.rows.append({QString::number(i + 1), folder, name, destFolder, name, message, QString()});
    }
    r.rows.append({QStringLiteral("-END-"), QString(), QString(), QString(), QString(), QString(), QString()});
    r.log.append(kEnd);
    // The expected boxes come in this order: B2, then B3 when deleting, S1 and SF, S2 when not
    // overwriting, and the stop message last.
    r.boxes << B2;
    if (deleteOn)
        r.boxes << B3;
    r.boxes << S1 << SF;
    if (!overwrite)
        r.boxes << S2;
    if (stopAt >= 0)
        r.boxes << QStringLiteral("The run was stopped.\r\n%1 of 90 files were processed.").arg(processed);
    // The count label shows only successes, as text.
    r.count = QString::number(successes);
    return r;
}

} // namespace

class TestParallelRun : public QObject {
    Q_OBJECT
private slots:
    void sameAsOneAtATime_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("deleteOn");
        QTest::addColumn<int>("stopAt");
        QTest::newRow("overwrite off, delete on") << false << true << -1;
        QTest::newRow("overwrite on, delete on") << true << true << -1;
        QTest::newRow("overwrite on, delete off") << true << false << -1;
        // Stopped while entry 41, the 42nd, is in hand, with overwrite and delete on.
        QTest::newRow("stopped midway") << true << true << 41;
    }

    void sameAsOneAtATime()
    {
        QFETCH(bool, overwrite);
        QFETCH(bool, deleteOn);
        QFETCH(int, stopAt);
        // The same fixture runs once with one copying thread and once with four.
        const Result one = runFixture(1, overwrite, deleteOn, stopAt);
        const Result many = runFixture(4, overwrite, deleteOn, stopAt);
        // The fixture reaches every kind of outcome it was made for.
        QCOMPARE(one.rows.size(), (stopAt < 0 ? 90 : stopAt + 1) + 1);
        QVERIFY(one.boxes.size() >= 3);
        QVERIFY(one.files.size() > 60);
        const Result want = expected(overwrite, deleteOn, stopAt);
        QCOMPARE(one.rows, want.rows);
        QCOMPARE(one.log, want.log);
        QCOMPARE(one.boxes, want.boxes);
        QCOMPARE(one.listed, want.listed);
        QCOMPARE(one.count, want.count);
        QCOMPARE(one.files, want.files);
        if (stopAt < 0) {
            // Without a stop, the four-thread run must match the serial one exactly in every
            // field.
            QCOMPARE(many.rows, one.rows);
            QCOMPARE(many.log, one.log);
            QCOMPARE(many.boxes, one.boxes);
            QCOMPARE(many.listed, one.listed);
            QCOMPARE(many.count, one.count);
            QCOMPARE(many.files, one.files);
            return;
        }
        // Stopped: copies in hand but not complete are abandoned, and with copies overlapping
        // some before the stop may be. Otherwise the same as one at a time.
        const QList<int> done = processedEntries(many);
        QList<int> left;
        for (int i : processedEntries(one))
            if (!done.contains(i))
                left.append(i);
        // The sizes add up only if every entry the parallel run processed was also processed by
        // the serial run.
        QVERIFY(done.size() + left.size() == one.rows.size() - 1);
        const Result expectedMany = without(one, left);
        QCOMPARE(many.rows, expectedMany.rows);
        QCOMPARE(many.log, expectedMany.log);
        QCOMPARE(many.listed, expectedMany.listed);
        QCOMPARE(many.files, expectedMany.files);
        // The stop box must give the parallel run's own processed count. For the other boxes only
        // membership is checked, not order or count.
        QCOMPARE(many.boxes.last(), QStringLiteral("The run was stopped.\r\n%1 of 90 files were processed.").arg(done.size()));
        for (const QString &box : many.boxes.mid(0, many.boxes.size() - 1))
            QVERIFY(expectedMany.boxes.contains(box));
    }
};

QTEST_MAIN(TestParallelRun)
#include "tst_parallelrun.moc"
