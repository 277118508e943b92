#include "run/RunThread.h"

#include "platform/MessageService.h"
#include "text/TextUtil.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

std::function<void(RunThread &, int)> RunThread::inHand;

RunThread::RunThread(RunEngine &engine) : m_engine(engine) {}

RunThread::~RunThread()
{
    m_stop = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waitingForBox = false;
    }
    m_boxDone.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void RunThread::start() { m_thread = std::thread([this] { work(); }); }

void RunThread::work()
{
    while (!m_engine.atEnd()) {
        if (m_stop)
            break;
        if (inHand)
            inHand(*this, m_engine.processed());
        EntryOutcome o = m_engine.next();
        const bool box = o.box != RunBox::None;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(o));
        m_waitingForBox = box;
        m_ready.notify_one();
        if (box)
            m_boxDone.wait(lock, [this] { return !m_waitingForBox; });
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_ready.notify_one();
}

bool RunThread::take(std::vector<EntryOutcome> &out, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_queue.empty() && !m_ended)
        m_ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_queue.empty() || m_ended; });
    const bool more = !m_queue.empty() || !m_ended;
    for (EntryOutcome &o : m_queue)
        out.push_back(std::move(o));
    m_queue.clear();
    return more;
}

void RunThread::boxShown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waitingForBox = false;
    }
    m_boxDone.notify_all();
}

RunProgress::RunProgress(int total, QWidget *parent) : QDialog(parent), m_total(total)
{
    setObjectName(QStringLiteral("RunProgress"));
    setWindowTitle(QString::fromLatin1(kAppTitle));
    setWindowModality(Qt::ApplicationModal);
    setMinimumWidth(420);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("RunProgressLabel"));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("RunProgressBar"));
    m_bar->setAccessibleName(QStringLiteral("Processed files"));
    m_bar->setRange(0, qMax(total, 1));
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("StopCmd"));
    m_stop->setToolTip(QStringLiteral("Click here to stop after the file in hand"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    layout->addWidget(m_stop, 0, Qt::AlignRight);
    connect(m_stop, &QPushButton::clicked, this, &RunProgress::StopCmd_Click);
    setProgress(0, QString());
}

void RunProgress::setProgress(int done, const QString &current)
{
    QString text = QStringLiteral("Processed %1 of %2 files").arg(NumberText(done), NumberText(m_total));
    if (m_stopped)
        text += QStringLiteral("\nStopping after the file in hand...");
    else
        text += QLatin1Char('\n') + current;
    m_label->setText(text);
    m_bar->setValue(done);
}

void RunProgress::StopCmd_Click()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_stop->setEnabled(false);
    m_label->setText(m_label->text().section(QLatin1Char('\n'), 0, 0)
                     + QStringLiteral("\nStopping after the file in hand..."));
    emit stopRequested();
}

void RunProgress::closeEvent(QCloseEvent *e)
{
    // The window goes when the run has ended; closing it asks for the stop.
    e->ignore();
    StopCmd_Click();
}
