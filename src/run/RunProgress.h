#pragma once
#include "run/RunEngine.h"

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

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
