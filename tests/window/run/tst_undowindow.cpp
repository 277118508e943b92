// File > Undo Last Run through the window: a run of its own with the progress window and Stop,
// while the window goes on answering.
#include "TestSupport.h"

#include "window/main/Form1.h"
#include "window/run/RunProgress.h"
#include "engine/journal/Undo.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

class TestUndoWindow : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Undo::beforeChange = nullptr; }

    // A move of many files undone with Stop pressed midway, then undone again: every file back
    // once, nothing lost, nothing twice. The window's timers run while Undo works: Stop is
    // pressed from one of them.
    void stopMidwayThenUndoAgain()
    {
        TestApp app;
        Form1 *f = app.form1();
        const int n = 400, stopAt = 150;
        QStringList names, folders;
        for (int i = 0; i < n; ++i) {
            names.append(QStringLiteral("f%1.txt").arg(i));
            folders.append(QStringLiteral("c:\\src\\d%1").arg(i % 5));
            app.drives.makeFile(folders.last() + QLatin1Char('\\') + names.last(), names.last().toUtf8());
        }
        f->AppendEntries(names, folders);
        app.drives.makeDir(QStringLiteral("d:\\dst"));
        QVERIFY(pickPivots(f, QStringLiteral("c:\\src"), QStringLiteral("d:\\dst")));
        f->Option6->click(); // delete the sources: a move
        f->StartCmd_Click();
        for (int i = 0; i < n; ++i)
            QVERIFY(!app.drives.exists(folders[i] + QLatin1Char('\\') + names[i]));

        // The undo waits before change stopAt until Stop was pressed in its progress window.
        std::atomic<bool> reached{false}, pressed{false};
        Undo::beforeChange = [&](int index) {
            if (index != stopAt)
                return;
            reached = true;
            for (int i = 0; i < 1000 && !pressed; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        int ticks = 0;
        QString shownText;
        QTimer timer;
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            auto *progress = f->findChild<RunProgress *>();
            if (!progress || !progress->isVisible() || !reached || pressed)
                return;
            shownText = progress->findChild<QLabel *>(QStringLiteral("RunProgressLabel"))->text();
            progress->findChild<QPushButton *>(QStringLiteral("StopCmd"))->click();
            pressed = true;
        });
        timer.start();
        f->runProgressDelayMs = 0;
        app.drives.messages.boxes.clear();
        app.drives.messages.answer = true;
        f->mnuUndo->trigger();
        timer.stop();
        QVERIFY(pressed);
        QVERIFY(ticks > 0);
        QVERIFY2(shownText.startsWith(QStringLiteral("Undoing ")) && shownText.contains(QStringLiteral(" of 400\n")),
                 qPrintable(shownText));
        QVERIFY(!f->findChild<RunProgress *>()); // gone with the undo
        // Other threads go on with the changes in hand; the one held at Stop is not begun.
        const QString box = app.drives.messages.boxes.last().text;
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^Undo was stopped\\.\r\n(\\d+) of 400 changes were undone\\.\r\n(\\d+) were not begun; "))
                .match(box);
        QVERIFY2(m.hasMatch(), qPrintable(box));
        const int undone = m.captured(1).toInt();
        QVERIFY(undone < n);
        QCOMPARE(m.captured(2).toInt(), n - undone);
        int back = 0;
        for (int i = 0; i < n; ++i) {
            const QString source = folders[i] + QLatin1Char('\\') + names[i];
            const QString copy = QStringLiteral("d:\\dst\\d%1\\").arg(i % 5) + names[i];
            QVERIFY2(app.drives.exists(source) != app.drives.exists(copy), qPrintable(source));
            back += app.drives.exists(source);
        }
        QCOMPARE(back, undone);
        QVERIFY(f->mnuUndo->isEnabled()); // what is left can be undone

        Undo::beforeChange = nullptr;
        f->mnuUndo->trigger();
        QCOMPARE(app.drives.messages.boxes.last().text, QStringLiteral("%1 of %1 changes were undone.").arg(n - undone));
        for (int i = 0; i < n; ++i) {
            QCOMPARE(app.drives.read(folders[i] + QLatin1Char('\\') + names[i]), names[i].toUtf8());
            QVERIFY(!app.drives.exists(QStringLiteral("d:\\dst\\d%1\\").arg(i % 5) + names[i]));
        }
        QVERIFY(!f->mnuUndo->isEnabled());
    }
};

QTEST_MAIN(TestUndoWindow)
#include "tst_undowindow.moc"
