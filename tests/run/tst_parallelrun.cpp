// Copies that overlap give exactly what a one-at-a-time run gives.
#include "TestSupport.h"

#include "app/AppState.h"
#include "app/Form1.h"
#include "app/MDIForm1.h"
#include "platform/ReportModel.h"
#include "run/RunThread.h"
#include "selection/Browsers.h"

#include <QDirIterator>
#include <QLabel>
#include <QRadioButton>
#include <QtTest>

#include <sys/stat.h>

namespace {

// What one run leaves behind, gathered so two runs can be compared field by field with QCOMPARE.
struct Result {
    QVector<QStringList> rows;
    QStringList log, boxes, listed;
    QString count;
    // Keys are paths relative to the temporary root, such as "/d/dst/f4/n11.txt", so runs in
    // different temporary folders still compare equal.
    QMap<QString, QByteArray> files; // every file under the temporary drives, by relative path
};

// A fixture with failures mixed in among ordinary files, run once with the given number of
// copying threads; stopAt >= 0 presses Stop while that entry is in hand.
Result runFixture(int workers, bool overwrite, bool deleteOn, int stopAt)
{
    // The thread count is a static shared by every RunThread; it is saved here and put back after
    // the run.
    const int saved = RunThread::workers;
    RunThread::workers = workers;
    Result r;
    {
        TestApp app;
        Form1 *f = app.form1();
        // With make false, the entry is listed without its source file being created, which gives
        // a missing source.
        auto add = [&](const QString &folder, const QString &name, bool make = true) {
            if (make)
                app.drives.makeFile(folder + QLatin1Char('\\') + name, (folder + name).toUtf8());
            f->AppendEntry(name, folder);
        };
        // Every remainder of i % 9 occurs ten times in 90 entries, and folders cycle through f0 to
        // f6; for example i = 11 gives case 2 in folder f4, so d:\dst\f4\n11.txt already exists
        // with "old".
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
        // A plain file at d:\dst\blocked occupies the path the blocked entries would need as a
        // folder.
        app.drives.makeFile(QStringLiteral("d:\\dst\\blocked"), "a file");
        if (!pickPivots(f, QStringLiteral("c:\\src"), QStringLiteral("d:\\dst"))) {
            QTest::qFail("the pivots could not be picked", __FILE__, __LINE__);
            return r;
        }
        (overwrite ? f->OvwrY : f->OvwrN)->click();
        (deleteOn ? f->Option6 : f->Option5)->click();
        // The hook receives the thread and the index of the entry in hand; pressing Stop at stopAt
        // makes both runs end after the same entry.
        RunThread::inHand = [stopAt](RunThread &t, int i) {
            if (i == stopAt)
                t.requestStop();
        };
        f->StartCmd_Click();
        // The hook is cleared once StartCmd_Click has returned, so the next call starts without
        // it.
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
            // Only the three drive folders are compared; the state and data folders hold journals
            // and trash whose contents include times.
            if (!path.startsWith(root + QStringLiteral("/c/")) && !path.startsWith(root + QStringLiteral("/d/"))
                && !path.startsWith(root + QStringLiteral("/e/")))
                continue; // the drives alone: journals and the trash hold times
            QFile file(path);
            // The open is not checked; a file that cannot be read is recorded with empty content.
            file.open(QIODevice::ReadOnly);
            r.files.insert(path.mid(root.size()), file.readAll());
        }
    }
    RunThread::workers = saved;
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
        // Three rows cover the overwrite and delete choices, and the fourth stops the run at entry
        // 41.
        QTest::newRow("overwrite off, delete on") << false << true << -1;
        QTest::newRow("overwrite on, delete on") << true << true << -1;
        QTest::newRow("overwrite on, delete off") << true << false << -1;
        QTest::newRow("stopped midway") << true << true << 41;
    }

    void sameAsOneAtATime()
    {
        QFETCH(bool, overwrite);
        QFETCH(bool, deleteOn);
        QFETCH(int, stopAt);
        // Both runs use identical fixtures and options, differing only in the number of copying
        // threads.
        const Result one = runFixture(1, overwrite, deleteOn, stopAt);
        const Result many = runFixture(4, overwrite, deleteOn, stopAt);
        // The fixture reaches every kind of outcome it was made for.
        QCOMPARE(one.rows.size(), (stopAt < 0 ? 90 : stopAt + 1) + 1);
        // These checks make sure the fixture really produced failures and files, so the equality
        // checks below are not passing on empty results.
        QVERIFY(one.boxes.size() >= 3);
        QVERIFY(one.files.size() > 60);
        // Rows, log, boxes, remaining list, count and files must match in content and order, so
        // overlapped copying must report in list order.
        QCOMPARE(many.rows, one.rows);
        QCOMPARE(many.log, one.log);
        QCOMPARE(many.boxes, one.boxes);
        QCOMPARE(many.listed, one.listed);
        QCOMPARE(many.count, one.count);
        QCOMPARE(many.files, one.files);
    }
};

QTEST_MAIN(TestParallelRun)
#include "tst_parallelrun.moc"
