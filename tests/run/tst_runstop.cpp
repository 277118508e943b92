// Stopping a run through the main window and its progress window.
#include "RunTexts.h"
#include "TestSupport.h"

#include "app/AppState.h"
#include "app/Form1.h"
#include "app/MDIForm1.h"
#include "platform/ReportModel.h"
#include "run/RunThread.h"
#include "selection/Browsers.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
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

    // What a run stopped after `processed` entries leaves: rows, log, files and list.
    void checkStopped(int processed, const QSet<int> &missing = {})
    {
        QStringList rows, log, listed;
        for (int i = 0; i < processed; ++i) {
            rows.append(QString::number(i + 1));
            const QString name = QStringLiteral("f%1.txt").arg(i);
            if (!missing.contains(i)) {
                log << QStringLiteral("c:\\src\\") + name << QStringLiteral("------>d:\\dst\\") + name;
                QCOMPARE(app.drives.read(QStringLiteral("d:\\dst\\") + name), name.toUtf8());
            }
        }
        rows.append(QStringLiteral("-END-"));
        log.append(kEnd);
        for (int i = 0; i < n; ++i) {
            const QString name = QStringLiteral("f%1.txt").arg(i);
            if (i >= processed) {
                QVERIFY2(!app.drives.exists(QStringLiteral("d:\\dst\\") + name), qPrintable(name));
                QVERIFY(app.drives.exists(QStringLiteral("c:\\src\\") + name));
            }
            if (i >= processed || missing.contains(i))
                listed.append(name);
        }
        QCOMPARE(rowTexts(), rows);
        QCOMPARE(f->runLogLines(), log);
        QCOMPARE(f->FNameList, listed);
        QCOMPARE(f->List2->selectionMarks(), QVector<bool>(listed.size(), false));
        QCOMPARE(boxes().value(boxes().size() - 1), stoppedBox(processed, n));
        // Nothing half-written or temporary at the destination.
        const QStringList names = QDir(app.drives.host(QStringLiteral("d:\\dst")))
                                      .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(names.size(), processed - int(std::count_if(missing.begin(), missing.end(),
                                                                [&](int i) { return i < processed; })));
    }
};

} // namespace

class TestRunStop : public QObject {
    Q_OBJECT
private slots:
    // Stop pressed while entry k is in hand: k finishes, nothing after it is touched; the
    // next run goes on with what is left, as usual.
    void stopWhileEntryInHand_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<bool>("selected"); // every entry selected before the run
        QTest::newRow("at once") << 0 << false;
        QTest::newRow("midway") << 2 << false;
        QTest::newRow("at the last entry") << 4 << false;
        QTest::newRow("midway, every entry selected") << 1 << true;
    }

    void stopWhileEntryInHand()
    {
        QFETCH(int, at);
        QFETCH(bool, selected);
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
        s.checkStopped(at + 1);
        QVERIFY(s.f->List2->isEnabled()); // back in stage 1
        QCOMPARE(s.f->NumBCKLbl->text(), QString::number(at + 1));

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
    // after that entry; with copies overlapping, the entries already in hand finish too.
    void stopDuringABox_data()
    {
        QTest::addColumn<int>("workers");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("overlapped") << 4;
    }

    void stopDuringABox()
    {
        QFETCH(int, workers);
        const int saved = RunThread::workers;
        RunThread::workers = workers;
        Setup s(40, {1});
        s.app.drives.messages.onShow = [&s](const RecordingMessageService::Box &) {
            s.app.drives.messages.onShow = nullptr;
            QWidget *w = QApplication::activeModalWidget();
            if (auto *stop = w ? w->findChild<QPushButton *>(QStringLiteral("StopCmd")) : nullptr)
                stop->click();
        };
        s.f->runProgressDelayMs = 0; // the progress window is up from the start
        s.start();
        RunThread::workers = saved;
        const int processed = s.f->CPLsT->count() - 1;
        if (workers == 1)
            QCOMPARE(processed, 2);
        QVERIFY(processed >= 2 && processed < 40);
        s.checkStopped(processed, {1});
        QCOMPARE(s.f->CPLsT->subItem(1, 5), M6);
        QVERIFY(s.boxes().first().startsWith(QStringLiteral("Error copying/renaming files")));
    }

    // The progress window's own controls: the "Stop" button, Escape and the close control
    // all stop the run after the file in hand, and the window stays up until then.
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
        const int saved = RunThread::workers;
        RunThread::workers = workers;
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
                return; // pressed already; the window stays until the file in hand is done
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
        RunThread::workers = saved;
        // Files done so far and the last of them; then the stop.
        const QRegularExpression text(QStringLiteral("^Processed (\\d) of 12 files\n(.*)$"));
        const QRegularExpressionMatch m = text.match(shown);
        QVERIFY2(m.hasMatch(), qPrintable(shown));
        const int done = m.captured(1).toInt();
        QVERIFY(workers == 1 ? done == 5 : done <= 5);
        QCOMPARE(m.captured(2), done > 0 ? QStringLiteral("c:\\src\\f%1.txt").arg(done - 1) : QString());
        QCOMPARE(stopping, QStringLiteral("Processed %1 of 12 files\nStopping after the file in hand...").arg(done));
        s.checkStopped(6);
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(TestRunStop)
#include "tst_runstop.moc"
