#pragma once
#include "run/RunEngine.h"

#include <QDialog>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

// Runs an engine on a thread of its own, so the window stays responsive, and hands the
// outcomes over in list order. After an outcome that raises a box the thread waits until
// the box was shown, as a run waits for its boxes. Stop takes no new entry and abandons the
// copies in hand that are not complete.
class RunThread {
public:
    RunThread(RunEngine &engine);
    ~RunThread();
    void start();
    void requestStop() { m_stop = true; }
    bool stopRequested() const { return m_stop; }
    // Moves the outcomes ready so far into out, waiting up to timeoutMs when there are none.
    // False once the thread has ended and every outcome was taken.
    bool take(std::vector<EntryOutcome> &out, int timeoutMs);
    void boxShown();

    // Called on the run's thread with the index of each entry taken in hand, before any of
    // its work; for tests that stop a run at a chosen entry.
    static std::function<void(RunThread &, int)> inHand;
    // Threads that copy at the same time where the engine allows it; 1 copies one at a time.
    static int workers;
    // How often, in ms, what an overlapped run has written is sent to the devices while it
    // goes on; 0: only by the flush at its end.
    static int flushAheadMs;

private:
    void work();
    void workOneAtATime();
    void workOverlapped();
    void deliver(EntryOutcome &&o);
    RunEngine &m_engine;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_ready;   // outcomes queued, or the end
    std::condition_variable m_boxDone;
    std::vector<EntryOutcome> m_queue;
    bool m_ended = false;
    bool m_waitingForBox = false;
};

// The modal window of a long run: files done out of all, the current file, and "Stop"
// (Escape and the close control do the same).
class RunProgress : public QDialog {
    Q_OBJECT
public:
    RunProgress(int total, QWidget *parent);
    void setProgress(int done, const QString &current);
    bool stopPressed() const { return m_stopped; }
    // The run is done and waits for its drives: no more Stop.
    void showWriting();
    void StopCmd_Click();
    void reject() override { StopCmd_Click(); }

signals:
    void stopRequested();

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    int m_total;
    int m_done = 0;
    QString m_current;
    bool m_stopped = false;
    QLabel *m_label;
    QProgressBar *m_bar;
    QPushButton *m_stop;
    bool m_writing = false;
};

// Flushes every file system the run wrote to, on a thread of its own while the window stays
// painted; the progress window, made when the wait lasts delayMs, says "Writing to the drive...".
// False when a drive could not be flushed.
bool flushToDrives(const RunEngine &engine, std::unique_ptr<RunProgress> &progress, QWidget *parent, int delayMs);
