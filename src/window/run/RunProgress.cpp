/*
 * Shows a modal progress window for a run, an undo or a folder-tree add, and waits out drive
 * flushes while the main window keeps painting. The constructor builds the label, the bar and the
 * Stop button and draws the first text; the caller's polling loop then feeds setProgress. A Stop
 * click, Escape through reject, or a close request all lead to StopCmd_Click, which sets m_stopped
 * and emits stopRequested only once. showWriting turns the window into a busy display that cannot
 * be stopped, and setProgress does nothing after it. flushToDrives checks a background sync every
 * 20 ms and makes the window only if the wait reaches delayMs.
 */
#include "window/run/RunProgress.h"

#include "engine/text/MessageService.h"
#include "engine/text/TextUtil.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <future>

RunProgress::RunProgress(int total, QWidget *parent, Kind kind) : QDialog(parent), m_total(total), m_kind(kind)
{
    setObjectName(QStringLiteral("RunProgress"));
    setWindowTitle(QString::fromLatin1(kAppTitle));
    setWindowModality(Qt::ApplicationModal);
    setMinimumWidth(420);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("RunProgressLabel"));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("RunProgressBar"));
    m_bar->setAccessibleName(kind == Kind::Undo ? QStringLiteral("Undone changes")
                             : kind == Kind::Add ? QStringLiteral("Files found")
                                                 : QStringLiteral("Processed files"));
    if (kind == Kind::Add)
        m_bar->setRange(0, 0); // busy: how many files there are is known at the end
    else
        m_bar->setRange(0, qMax(total, 1));
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("StopCmd"));
    m_stop->setToolTip(kind == Kind::Undo
                           ? QStringLiteral("Click here to stop undoing; what is not undone yet stays as the run left it")
                       : kind == Kind::Add
                           ? QStringLiteral("Click here to stop adding; the files found so far are added to the list")
                           : QStringLiteral("Click here to stop the run; a file not yet completely copied is left out"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    layout->addWidget(m_stop, 0, Qt::AlignRight);
    connect(m_stop, &QPushButton::clicked, this, &RunProgress::StopCmd_Click);
    // Shows the "0 of N" text and an empty current line before the first update arrives.
    setProgress(0, QString());
}

void RunProgress::setProgress(int done, const QString &current)
{
    // Once showWriting has replaced the text, late calls from the caller's polling loop must not
    // write the count back over it.
    if (m_writing)
        return;
    m_done = done;
    m_current = current;
    QString text = m_kind == Kind::Add
        ? QStringLiteral("Found %1 files. Stop adds the files found so far.").arg(NumberText(done))
        : (m_kind == Kind::Undo ? QStringLiteral("Undoing %1 of %2") : QStringLiteral("Processed %1 of %2 files"))
              .arg(NumberText(done), NumberText(m_total));
    // After Stop, "Stopping..." takes the place of the path, and every later update keeps it.
    if (m_stopped)
        text += QStringLiteral("\nStopping...");
    else
        text += QLatin1Char('\n') + current;
    m_label->setText(text);
    if (m_kind != Kind::Add)
        m_bar->setValue(done);
}

void RunProgress::StopCmd_Click()
{
    // Gives one stop request per window, so repeated clicks, Escape or close emit nothing more.
    if (m_stopped)
        return;
    m_stopped = true;
    m_stop->setEnabled(false);
    // Redraws at once with the last count so "Stopping..." appears without waiting for the next
    // update.
    setProgress(m_done, m_current);
    emit stopRequested();
}

void RunProgress::closeEvent(QCloseEvent *e)
{
    // The window goes when the run has ended; closing it asks for the stop.
    e->ignore();
    StopCmd_Click();
}

void RunProgress::showWriting()
{
    if (m_writing)
        return;
    m_writing = true;
    // The flush cannot be stopped, so Stop is disabled; m_stopped keeps whatever value it already
    // had.
    m_stop->setEnabled(false);
    m_label->setText(RunText::WritingToDrive);
    m_bar->setRange(0, 0); // busy: how long the device takes is not known
}

bool flushToDrives(const RunEngine &engine, std::unique_ptr<RunProgress> &progress, QWidget *parent, int delayMs)
{
    // When no file system was written, there is nothing to flush: it returns true and shows no
    // window.
    if (engine.writtenFileSystems() == 0)
        return true;
    if (progress) {
        progress->showWriting();
        QCoreApplication::processEvents(); // painted before the wait begins
    }
    QElapsedTimer waited;
    waited.start();
    // The loop below always waits until the future is ready, so the engine captured by reference
    // outlives the thread.
    std::future<bool> flushed = std::async(std::launch::async, [&engine] { return engine.syncWrittenFileSystems(); });
    while (flushed.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        // A window is made only when the caller passed none and the wait reaches delayMs; with
        // 500, the first pass after 500 ms shows it, already in the writing state.
        if (!progress && waited.elapsed() >= delayMs) {
            progress = std::make_unique<RunProgress>(engine.total(), parent);
            progress->showWriting();
            progress->show();
        }
        // With no window, user input is held back so the main window cannot be used mid-flush;
        // once the modal window is up, all events pass and modality blocks the rest.
        QCoreApplication::processEvents(progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
    return flushed.get();
}
