// Stopping a run through the main window and its progress window.
#include "RunTexts.h"
#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/reports/LinesModel.h"
#include "window/main/MDIForm1.h"
#include "window/reports/ReportModel.h"
#include "window/run/RunProgress.h"
#include "engine/run/RunThread.h"
#include "window/selection/Browsers.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringListModel>
#include <QTimer>
#include <QListView>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace RunTexts;

namespace {


QString stoppedBox(int processed, int total)
{
    return QStringLiteral("The run was stopped.\r\n%1 of %2 files were processed.").arg(processed).arg(total);
}

// Clears the test hook whatever way a test ends.
struct InHand {
    explicit InHand(std::function<void(RunThread &, int)> f) { RunThread::inHand = std::move(f); }
    ~InHand() { RunThread::inHand = nullptr; }
};

// A started program with n files f0.txt ... in c:\src, in stage 3 towards d:\dst.
struct Setup {
    TestApp app;
    Form1 *f = app.form1();
    int n;

    explicit Setup(int count, const QSet<int> &missing = {}) : n(count)
    {
        for (int i = 0; i < n; ++i) {
            const QString name = QStringLiteral("f%1.txt").arg(i);
            if (!missing.contains(i))
                app.drives.makeFile(QStringLiteral("c:\\src\\") + name, name.toUtf8());
            f->AppendEntry(name, QStringLiteral("c:\\src"));
        }
        app.drives.makeDir(QStringLiteral("d:\\dst"));
        QVERIFY(pickPivots(f, QStringLiteral("c:\\src"), QStringLiteral("d:\\dst")));
    }
    void start()
    {
        app.drives.messages.boxes.clear();
        f->StartCmd_Click();
    }
    QStringList boxes() const
    {
        QStringList out;
        for (const auto &b : app.drives.messages.boxes)
            out.append(b.text);
        return out;
    }
    QStringList rowTexts() const
    {
        QStringList out;
        for (int r = 0; r < f->CPLsT->count(); ++r)
            out.append(f->CPLsT->text(r));
        return out;
    }

    // The entries a stopped run processed: those with a result row.
    QList<int> processed() const
    {
        QList<int> out;
        for (int r = 0; r + 1 < f->CPLsT->count(); ++r)
            out.append(f->CPLsT->text(r).toInt() - 1);
        return out;
    }

    // What a stopped run leaves: a row, log lines and a copy for each entry processed (in
    // list order, whatever ones they are); every other entry untouched, listed, unselected.
    // Returns the entries processed.
    QList<int> checkStopped(const QSet<int> &missing = {})
    {
        const QList<int> done = processed();
        QStringList rows, log, listed;
        int copies = 0;
        for (int i = 0; i < n; ++i) {
            const QString name = QStringLiteral("f%1.txt").arg(i);
            const bool isDone = done.contains(i);
            if (isDone)
                rows.append(QString::number(i + 1));
            if (isDone && !missing.contains(i)) {
                ++copies;
                log << QStringLiteral("c:\\src\\") + name << QStringLiteral("------>d:\\dst\\") + name;
                [&] { QCOMPARE(app.drives.read(QStringLiteral("d:\\dst\\") + name), name.toUtf8()); }();
            }
            if (!isDone) {
                [&] {
                    QVERIFY2(!app.drives.exists(QStringLiteral("d:\\dst\\") + name), qPrintable(name));
                    QVERIFY(app.drives.exists(QStringLiteral("c:\\src\\") + name));
                }();
            }
            if (!isDone || missing.contains(i))
                listed.append(name);
        }
        rows.append(QStringLiteral("-END-"));
        log.append(kEnd);
        [&] {
            QCOMPARE(rowTexts(), rows);
            QCOMPARE(f->runLogLines(), log);
            QCOMPARE(f->FNameList, listed);
            QCOMPARE(f->List2->selectionMarks(), QVector<bool>(listed.size(), false));
            QCOMPARE(boxes().value(boxes().size() - 1), stoppedBox(int(done.size()), n));
            // Nothing half-written or temporary at the destination.
            const QStringList names = QDir(app.drives.host(QStringLiteral("d:\\dst")))
                                          .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
            QCOMPARE(names.size(), copies);
        }();
        return done;
    }
};

QList<int> upTo(int end)
{
    QList<int> l;
    for (int i = 0; i < end; ++i)
        l.append(i);
    return l;
}

// Sets how many threads copy for one test.
struct Workers {
    int saved = RunThread::workers;
    explicit Workers(int n) { RunThread::workers = n; }
    ~Workers() { RunThread::workers = saved; }
};

} // namespace

class TestRunStop : public QObject {
    Q_OBJECT
private slots:
    // Stop pressed as entry k is taken in hand, before its copy: k and everything after it
    // are left alone. One at a time, the entries before k are all done; with copies
    // overlapping, those not yet begun are left alone too. The next run goes on with what is
    // left, as usual.
    void stopWhileEntryInHand_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("workers");
        QTest::addColumn<bool>("selected"); // every entry selected before the run
        for (int workers : {1, 4}) {
            const QByteArray mode = workers == 1 ? "one at a time, " : "overlapped, ";
            QTest::newRow(mode + "at once") << 0 << workers << false;
            QTest::newRow(mode + "midway") << 2 << workers << false;
            QTest::newRow(mode + "at the last entry") << 4 << workers << false;
        }
        QTest::newRow("one at a time, midway, every entry selected") << 1 << 1 << true;
    }

    void stopWhileEntryInHand()
    {
        QFETCH(int, at);
        QFETCH(int, workers);
        QFETCH(bool, selected);
        Workers w(workers);
        Setup s(5);
        if (selected)
            s.f->List2->setSelectionMarks(QVector<bool>(5, true));
        {
            InHand hook([at](RunThread &t, int i) {
                if (i == at)
                    t.requestStop();
            });
            s.start();
        }
        const QList<int> done = s.checkStopped();
        if (QTest::currentTestFailed())
            return;
        if (workers == 1)
            QCOMPARE(done, upTo(at));
        QVERIFY(!done.contains(at) && (done.isEmpty() || done.last() < at));
        QVERIFY(s.f->List2->isEnabled()); // back in stage 1
        if (!done.isEmpty())
            QCOMPARE(s.f->NumBCKLbl->text(), QString::number(done.size()));

        // The next run copies what is left and says nothing of a stop.
        s.f->FSelectedCmd_Click();
        s.f->PPBCmd_Click();
        s.start();
        QCOMPARE(s.boxes(), QStringList());
        QCOMPARE(s.f->FNameList, QStringList());
        for (int i = 0; i < 5; ++i)
            QVERIFY(s.app.drives.exists(QStringLiteral("d:\\dst\\f%1.txt").arg(i)));
    }

    // Stop pressed while a box raised by entry 1 is up. One at a time, the run ends right
    // after that entry; with copies overlapping, the entries already copied are kept too.
    // Those are at most the few hundred in hand at once, as nothing after entry 1 is finished
    // before its box: with 40 entries all could be.
    void stopDuringABox_data()
    {
        QTest::addColumn<int>("workers");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("overlapped") << 4;
    }

    void stopDuringABox()
    {
        QFETCH(int, workers);
        Workers w(workers);
        Setup s(320, {1});
        s.app.drives.messages.onShow = [&s](const RecordingMessageService::Box &) {
            s.app.drives.messages.onShow = nullptr;
            QWidget *w = QApplication::activeModalWidget();
            if (auto *stop = w ? w->findChild<QPushButton *>(QStringLiteral("StopCmd")) : nullptr)
                stop->click();
        };
        s.f->runProgressDelayMs = 0; // the progress window is up from the start
        s.start();
        const QList<int> done = s.checkStopped({1});
        if (workers == 1)
            QCOMPARE(done, upTo(2));
        QCOMPARE(done.mid(0, 2), upTo(2));
        QVERIFY(done.size() < 300);
        QCOMPARE(s.f->CPLsT->subItem(1, 5), M6);
        QVERIFY(s.boxes().first().startsWith(QStringLiteral("Error copying/renaming files")));
    }

    // The progress window's own controls: the "Stop" button, Escape and the close control
    // all stop the run, and the window stays up until the run has ended.
    void progressWindowStops_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("workers");
        QTest::newRow("Stop button") << "click" << 1;
        QTest::newRow("Escape") << "escape" << 4;
        QTest::newRow("close control") << "close" << 4;
    }

    void progressWindowStops()
    {
        QFETCH(QString, how);
        QFETCH(int, workers);
        Workers w(workers);
        Setup s(12);
        s.f->runProgressDelayMs = 0;
        // The run waits at entry 5 until the stop arrives, and the press waits for entry 5.
        std::atomic<bool> atFive{false};
        InHand hook([&atFive](RunThread &t, int i) {
            if (i != 5)
                return;
            atFive = true;
            for (int k = 0; k < 500 && !t.stopRequested(); ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        QString shown, stopping; // the window's text as Stop is pressed, and right after
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto *w = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!atFive)
                return;
            if (!w || w->objectName() != QLatin1String("RunProgress"))
                return;
            auto *stop = w->findChild<QPushButton *>(QStringLiteral("StopCmd"));
            if (!stop->isEnabled())
                return; // pressed already; the window stays until the run has ended
            QCOMPARE(stop->text(), QStringLiteral("Stop"));
            const QLabel *label = w->findChild<QLabel *>(QStringLiteral("RunProgressLabel"));
            shown = label->text();
            // One at a time, the five entries before are done: pressed once the window shows them.
            if (workers == 1 && !shown.startsWith(QLatin1String("Processed 5 ")))
                return;
            if (how == QLatin1String("click"))
                QTest::mouseClick(stop, Qt::LeftButton);
            else if (how == QLatin1String("escape"))
                QTest::keyClick(w, Qt::Key_Escape);
            else
                w->close();
            stopping = label->text();
        });
        timer.start();
        s.start();
        timer.stop();
        // Files done so far and the last of them; then the stop.
        const QRegularExpression text(QStringLiteral("^Processed (\\d) of 12 files\n(.*)$"));
        const QRegularExpressionMatch m = text.match(shown);
        QVERIFY2(m.hasMatch(), qPrintable(shown));
        const int done = m.captured(1).toInt();
        QVERIFY(workers == 1 ? done == 5 : done <= 5);
        QCOMPARE(m.captured(2), done > 0 ? QStringLiteral("c:\\src\\f%1.txt").arg(done - 1) : QString());
        QCOMPARE(stopping, QStringLiteral("Processed %1 of 12 files\nStopping...").arg(done));
        const QList<int> stopped = s.checkStopped(); // entry 5 was in hand, not yet begun
        if (workers == 1)
            QCOMPARE(stopped, upTo(5));
        QVERIFY(stopped.isEmpty() || stopped.last() < 5);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // While a run is held midway, the main window shows it as far as it went: the log lines
    // of the entries done, scrolled to the newest, and the list without them. The run then
    // ends as usual.
    // Overlapped, entries are claimed well ahead of their copies, so a hold near the start
    // can come before any entry is done. Only a few hundred entries are in hand at once: when
    // entry 300 is claimed, some before it have been done and handed to the window.
    void viewsFollowTheRun_data()
    {
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("holdAt");
        QTest::newRow("one at a time") << 1 << 60 << 40;
        QTest::newRow("overlapped") << 4 << 320 << 300;
    }

    void viewsFollowTheRun()
    {
        QFETCH(int, workers);
        QFETCH(int, count);
        QFETCH(int, holdAt);
        Workers w(workers);
        Setup s(count);
        std::atomic<bool> held{false}, release{false};
        InHand hook([&](RunThread &, int i) {
            if (i != holdAt)
                return;
            held = true;
            for (int k = 0; k < 1000 && !release; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        QStringList logSeen, listSeen;
        bool newestShown = false;
        QElapsedTimer waited;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!held || release)
                return;
            if (!waited.isValid())
                waited.start();
            const int lines = s.f->BCKModel->rowCount();
            // One at a time, every entry before the held one is done when the run is held.
            const bool shown = workers == 1 ? lines == 2 * holdAt : lines > 0;
            if (!shown && waited.elapsed() < 5000)
                return;
            logSeen = s.f->runLogLines();
            listSeen = s.f->List2Model->stringList();
            const QRect last = s.f->BCKList->visualRect(s.f->BCKModel->index(lines - 1));
            newestShown = lines > 0 && s.f->BCKList->viewport()->rect().contains(last.center());
            release = true;
        });
        timer.start();
        s.start();
        timer.stop();
        QVERIFY(release);

        QVERIFY(!logSeen.isEmpty() && logSeen.size() % 2 == 0);
        const int done = int(logSeen.size()) / 2;
        QVERIFY(done <= holdAt);
        if (workers == 1)
            QCOMPARE(done, holdAt);
        QCOMPARE(logSeen, s.f->runLogLines().mid(0, logSeen.size()));
        QVERIFY(newestShown);
        QStringList left;
        for (int i = done; i < count; ++i)
            left << QStringLiteral("f%1.txt").arg(i);
        QCOMPARE(listSeen, left);
        // The end of the run as ever: every entry copied and gone from the list.
        QCOMPARE(s.f->runLogLines().size(), 2 * count + 1);
        QCOMPARE(s.f->FNameList, QStringList());
        QCOMPARE(s.f->List2Model->rowCount(), 0);
        QCOMPARE(s.boxes(), QStringList());
    }
};

QTEST_MAIN(TestRunStop)
#include "tst_runstop.moc"
