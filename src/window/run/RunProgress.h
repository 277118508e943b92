#pragma once
#include "engine/run/RunEngine.h"

#include <QCoreApplication>
#include <QDialog>

#include <chrono>
#include <future>
#include <memory>
#include <utility>

class QLabel;
class QProgressBar;
class QPushButton;

// The modal window of a long run: files done out of all, the current file, and "Stop"
// (Escape and the close control do the same). An undo counts its changes instead; adding a
// folder tree counts the files found, whose total is not known ahead.
class RunProgress : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Run, Undo, Add };
    RunProgress(int total, QWidget *parent, Kind kind = Kind::Run);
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
    Kind m_kind;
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

// Runs work on a thread of its own and gives its result; meanwhile the window keeps painting
// and its timers run, while input waits, as it does for the first moments of a run.
template <class Work>
auto offWindowThread(Work &&work) -> decltype(work())
{
    auto result = std::async(std::launch::async, std::forward<Work>(work));
    while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return result.get();
}
