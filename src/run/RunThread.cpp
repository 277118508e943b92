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
// Chosen by measurement on 2 cores (W1 of the bench, medians of 5 against cp): with 4 threads
// a cold run took 0.49 of cp's time and a warm one 1.33; with 2, 0.62 and 0.99; with 1, 1.03
// and 1.22. Cold sources gain most from many copies at once; warm ones differ within noise.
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

// Every worker, this thread among them, takes the next entry, copies it, and finishes the
// entries at the front that are done, all in list order under one lock; only the disk work
// runs outside it. No thread hands work to another, so no thread is woken for each file.
// At most a few entries per worker are in hand at once.
void RunThread::workOverlapped()
{
    struct Slot {
        RunEngine::Ticket ticket;
        RunEngine::Done done;
        bool ready = false;
    };
    std::mutex mutex;
    std::condition_variable changed; // an entry got ready, or the front moved
    std::deque<std::unique_ptr<Slot>> inHandSlots; // in list order
    const size_t window = size_t(workers) * 4;
    int waiting = 0;
    bool blocked = false; // an entry taken waits for those in hand before it

    // Finishes what is done at the front, in list order; called with the lock held.
    auto finishReady = [&] {
        bool moved = false;
        while (!inHandSlots.empty() && inHandSlots.front()->ready) {
            std::unique_ptr<Slot> slot = std::move(inHandSlots.front());
            inHandSlots.pop_front();
            deliver(m_engine.finish(slot->ticket, slot->done));
            moved = true;
        }
        return moved;
    };

    auto work = [&] {
        FolderHandles folders;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (finishReady() && waiting > 0)
                changed.notify_all();
            const bool more = !m_stop && !m_engine.atEnd();
            if (!more && inHandSlots.empty())
                break;
            if (!more || inHandSlots.size() >= window || blocked) {
                ++waiting;
                changed.wait(lock);
                --waiting;
                continue;
            }
            if (inHand)
                inHand(*this, m_engine.processed());
            auto slot = std::make_unique<Slot>();
            slot->ticket = m_engine.take();
            // Its destination is the source of an entry still in hand: let that one finish
            // first. Meanwhile nobody takes further entries, so list order holds.
            if (m_engine.dependsOnInFlight(slot->ticket)) {
                blocked = true;
                for (;;) {
                    finishReady();
                    if (!m_engine.dependsOnInFlight(slot->ticket))
                        break;
                    ++waiting;
                    changed.wait(lock);
                    --waiting;
                }
                blocked = false;
            }
            m_engine.decide(slot->ticket);
            Slot *mine = slot.get();
            inHandSlots.push_back(std::move(slot));
            if (mine->ticket.action != RunEngine::Action::None) {
                lock.unlock();
                const RunEngine::Done done = m_engine.execute(mine->ticket, &folders);
                lock.lock();
                mine->done = done;
            }
            mine->ready = true;
            if (waiting > 0)
                changed.notify_all();
        }
        changed.notify_all();
    };

    std::vector<std::thread> pool;
    for (int k = 1; k < workers; ++k)
        pool.emplace_back(work);
    work();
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
    m_done = done;
    m_current = current;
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
    setProgress(m_done, m_current);
    emit stopRequested();
}

void RunProgress::closeEvent(QCloseEvent *e)
{
    // The window goes when the run has ended; closing it asks for the stop.
    e->ignore();
    StopCmd_Click();
}
