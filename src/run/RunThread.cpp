#include "run/RunThread.h"

#include "platform/MessageService.h"
#include "text/TextUtil.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

std::function<void(RunThread &, int)> RunThread::inHand;
int RunThread::workers = 4;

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
    if (m_engine.canOverlap() && workers > 1)
        workOverlapped();
    else
        workOneAtATime();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_ready.notify_one();
}

void RunThread::deliver(EntryOutcome &&o)
{
    const bool box = o.box != RunBox::None;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_queue.push_back(std::move(o));
    // The window takes outcomes in batches on its own beat; waking it for each file would
    // cost more than copying a small one. A box cannot wait.
    if (!box)
        return;
    m_waitingForBox = true;
    m_ready.notify_one();
    m_boxDone.wait(lock, [this] { return !m_waitingForBox; });
}

void RunThread::workOneAtATime()
{
    while (!m_engine.atEnd() && !m_stop) {
        if (inHand)
            inHand(*this, m_engine.processed());
        deliver(m_engine.next());
    }
}

// Entries are taken, decided and finished in list order on this thread; only their disk
// work (copy, delete, rename) runs on the workers, a bounded number of entries ahead.
void RunThread::workOverlapped()
{
    struct Slot {
        RunEngine::Ticket ticket;
        RunEngine::Done done;
        bool ready = false;
    };
    std::mutex mutex;
    std::condition_variable jobReady, jobDone;
    std::deque<Slot *> jobs;
    Slot *waitingFor = nullptr; // the slot this thread waits for
    bool quit = false;
    std::vector<std::thread> pool;
    for (int k = 0; k < workers; ++k) {
        pool.emplace_back([&] {
            FolderHandles folders;
            for (;;) {
                Slot *slot;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    jobReady.wait(lock, [&] { return quit || !jobs.empty(); });
                    if (jobs.empty())
                        return;
                    slot = jobs.front();
                    jobs.pop_front();
                }
                const RunEngine::Done done = m_engine.execute(slot->ticket, &folders);
                bool awaited;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    slot->done = done;
                    slot->ready = true;
                    awaited = slot == waitingFor;
                }
                // Waking this thread for every file would cost about as much as a small copy.
                if (awaited)
                    jobDone.notify_one();
            }
        });
    }

    std::deque<std::unique_ptr<Slot>> inFlight; // in list order
    auto frontReady = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return inFlight.front()->ready;
    };
    auto finishOldest = [&] {
        Slot *slot = inFlight.front().get();
        {
            std::unique_lock<std::mutex> lock(mutex);
            waitingFor = slot;
            jobDone.wait(lock, [slot] { return slot->ready; });
            waitingFor = nullptr;
        }
        EntryOutcome o = m_engine.finish(slot->ticket, slot->done);
        inFlight.pop_front();
        deliver(std::move(o));
    };
    const size_t window = size_t(workers) * 4;
    for (;;) {
        while (!m_stop && !m_engine.atEnd() && inFlight.size() < window) {
            if (inHand)
                inHand(*this, m_engine.processed());
            auto slot = std::make_unique<Slot>();
            slot->ticket = m_engine.take();
            if (m_engine.dependsOnInFlight(slot->ticket)) {
                while (!inFlight.empty())
                    finishOldest();
            }
            m_engine.decide(slot->ticket);
            if (slot->ticket.action == RunEngine::Action::None) {
                slot->ready = true;
            } else {
                std::lock_guard<std::mutex> lock(mutex);
                jobs.push_back(slot.get());
                jobReady.notify_one();
            }
            inFlight.push_back(std::move(slot));
            while (!inFlight.empty() && frontReady())
                finishOldest();
        }
        if (inFlight.empty())
            break;
        finishOldest();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    jobReady.notify_all();
    for (std::thread &t : pool)
        t.join();
}

bool RunThread::take(std::vector<EntryOutcome> &out, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_ended && !m_waitingForBox)
        m_ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_ended || m_waitingForBox; });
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
