#include "engine/run/RunThread.h"

#include "engine/journal/RunJournal.h"
#include "engine/run/RunPhases.h"

#include "engine/text/TextUtil.h"


#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

std::function<void(RunThread &, int)> RunThread::inHand;

namespace {
// How often the calling thread has given up its core of its own accord: to wait for a
// device, mostly.
long voluntarySwitches()
{
    struct rusage u;
    return ::getrusage(RUSAGE_THREAD, &u) == 0 ? u.ru_nvcsw : 0;
}

inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
} // namespace

// At most this many threads copy; as many as there are cores always do, the others only while
// copies wait for a device. Measured on 2 cores (W1 of the bench, medians of 5 against cp):
// four threads always at work took 0.49 of cp's time cold and 1.37 warm; two, 0.78 and 0.84;
// two with two more joining while copies wait, 0.52 and 0.80. A disk serves many reads of
// cold files at once: with up to 16 in all, cold W1 took 0.45 s against 0.60 with up to 4
// (cold W2 and W4 the same or faster), and warm runs are as before, the extras asleep.
int RunThread::workers = 16;

// Measured on W1 warm: the run took 0.28 s against 0.35 with the whole flush at its end; cold
// runs, whose copies wait on the disk anyway, as before.
int RunThread::flushAheadMs = 50;

RunThread::RunThread(RunEngine &engine) : m_engine(engine) { m_engine.setCancel(&m_stop); }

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
    m_engine.setCancel(nullptr);
}

void RunThread::start() { m_thread = std::thread([this] { work(); }); }

void RunThread::work()
{
    m_engine.planMoves(); // moves that depend on one another go one at a time
    if (m_engine.canOverlap() && workers > 1)
        workOverlapped();
    else
        workOneAtATime();
    // Entries claimed ahead had their folders made; Stop dropped them before they began.
    if (m_stop)
        m_engine.removeEmptyFoldersMade();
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
    // After Stop, the outcomes of entries carried out ahead of their turn are still given.
    while (!m_engine.atEnd() && (!m_stop || m_engine.holdsOutcomes())) {
        if (inHand)
            inHand(*this, m_engine.processed());
        deliver(m_engine.next());
    }
}

// Every worker, this thread among them, picks its next piece of work under one lock and does
// it outside: working out the names of a few entries ahead, or copying an entry. Under the
// lock only the run's own state changes: entries are claimed and decided in list order as
// soon as their names are known, and finished in list order as soon as they are done. No
// thread hands work to another, so no thread is woken for each file. At most a few entries
// per worker are in hand at once.
void RunThread::workOverlapped()
{
    struct Slot {
        enum class State { Preparing, Prepared, Claimed, Runnable, Running, Awaiting, Ready };
        State state = State::Preparing;
        RunEngine::Prepared prep;
        RunEngine::Ticket ticket;
        RunEngine::Done done;
        std::chrono::steady_clock::time_point started; // while Running
        bool shared = false;  // another copy onto its drive ran at the same time
        bool retried = false; // it failed for room beside others and runs again alone
        bool settled = false; // settled by the room check's looks where it was decided
    };
    std::mutex mutex;
    std::condition_variable changed; // work became available, or the front moved
    std::deque<std::unique_ptr<Slot>> reserved; // reserved entries, in list order
    size_t decided = 0;                      // reserved[0, decided) are claimed and decided
    std::deque<Slot *> runnable;             // decided entries with disk work, in list order
    // Copied entries whose replacing or erasing waits until the journal's records of it are on
    // the disk, and those whose records are: one flush serves many entries.
    std::deque<Slot *> awaiting, committable;
    RunJournal *const journal = m_engine.journal();
    bool flushing = false;
    // The destinations' file systems that copies have begun on, for the flush along the way:
    // a big file is sent to its device while it is being copied.
    std::vector<const DriveInfo *> writing;
    std::vector<Slot *> running; // copies under way
    // Drives that fill: their copies go one at a time, in list order, so that the files that
    // fit in list order are the ones copied. The run's own check finds some; a copy that fails
    // for room adds its drive.
    std::vector<const DriveInfo *> filling = m_engine.fillingDrives();
    auto fills = [&](const DriveInfo *drive) { return std::find(filling.begin(), filling.end(), drive) != filling.end(); };
    // The first runnable entry that may start now: any one onto a drive that does not fill,
    // the first onto a drive that does once no other copy runs there.
    auto startable = [&] {
        std::vector<const DriveInfo *> passed;
        for (auto it = runnable.begin(); it != runnable.end(); ++it) {
            const DriveInfo *drive = (*it)->ticket.drive;
            if (!fills(drive))
                return it;
            if (std::find(passed.begin(), passed.end(), drive) != passed.end())
                continue;
            if (std::none_of(running.begin(), running.end(), [&](const Slot *r) { return r->ticket.drive == drive; }))
                return it;
            passed.push_back(drive);
        }
        return runnable.end();
    };
    // A flush costs about the same for 1 record as for 100 (one commit of the file system's
    // log), and the copies it holds up wait meanwhile: W3 copied a third faster flushing every
    // 64 entries than every 24.
    constexpr size_t kFlushBatch = 64;
    int nextToPrepare = m_engine.processed();
    int preparing = 0; // workers working out names outside the lock
    int waiting = 0;
    const int total = m_engine.total();
    // A verified copy spends most of its time waiting for its flush: more of them at once
    // let the file system commit them together (16 threads flushed 4 KiB files four times
    // as fast as 4 here).
    const int threads = m_engine.verifies() ? qMax(workers, 16) : workers;
    // Entries waiting for a flush stay in the window: it holds a few batches. Entries the room
    // check's looks settled do not count, up to a limit: where most entries are found the same,
    // the few copied among them still share their flushes.
    const size_t window = qMax<size_t>(size_t(threads) * 8, journal ? 4 * kFlushBatch : 0);
    size_t settled = 0; // reserved entries settled by the looks
    auto roomInWindow = [&] { return reserved.size() - settled < window && reserved.size() < 16 * window; };
    constexpr int kChunk = 8;

    // Finishes what is done at the front, in list order.
    auto finishReady = [&] {
        bool moved = false;
        while (decided > 0 && reserved.front()->state == Slot::State::Ready) {
            std::unique_ptr<Slot> slot = std::move(reserved.front());
            reserved.pop_front();
            --decided;
            if (slot->ticket.out.index == 0)
                RunPhases::mark("first entry finished");
            settled -= slot->settled;
            deliver(m_engine.finish(slot->ticket, slot->done));
            moved = true;
        }
        return moved;
    };
    // Claims and decides the entries whose names are known, in list order. An entry whose
    // destination is the source of an entry in flight waits for that one to finish, and the
    // entries after it wait too. After Stop nothing more is claimed.
    auto claimReady = [&] {
        bool moved = false;
        while (decided < reserved.size()) {
            Slot &s = *reserved[decided];
            if (s.state == Slot::State::Preparing)
                break;
            if (s.state == Slot::State::Prepared) {
                if (m_stop)
                    break;
                if (inHand)
                    inHand(*this, s.prep.index);
                s.ticket = m_engine.claim(std::move(s.prep));
                s.state = Slot::State::Claimed;
            }
            if (m_engine.dependsOnInFlight(s.ticket))
                break;
            m_engine.decide(s.ticket);
            ++decided;
            moved = true;
            if (s.ticket.action == RunEngine::Action::None) {
                s.state = Slot::State::Ready;
            } else if (m_engine.settledByLooks(s.ticket)) {
                // Nothing to read or write: done here, as handing it to another thread would
                // cost more than the entry.
                s.done = m_engine.execute(s.ticket, nullptr);
                s.state = Slot::State::Ready;
                s.settled = true;
                ++settled;
            } else {
                s.state = Slot::State::Runnable;
                runnable.push_back(&s);
            }
        }
        return moved;
    };

    // The lock is held for a microsecond or two at a time: waiting that long for it costs less
    // than putting the thread to sleep and waking it again.
    auto acquire = [&](std::unique_lock<std::mutex> &lock) {
        for (int spin = 0; spin < 200; ++spin) {
            if (lock.try_lock())
                return;
            spinPause();
        }
        lock.lock();
    };

    // As many threads copy as there are cores. The others join in only while copies wait for
    // the disk or the network (cold sources, a slow stick, a share): then more copies at once
    // keep the device busy, while on cached files they would only take turns on the cores.
    // A thread that often gave up its core of its own accord in its last few copies has
    // been waiting. A run starts with every thread, so that a few big files from a cold disk
    // are all read at once.
    const int always = qBound(1, int(std::thread::hardware_concurrency()), threads);
    bool waitingOnDevice = true;
    std::condition_variable extrasWake;
    constexpr int kSample = 8;
    constexpr int kBatch = 4;

    std::vector<int> copiesBy(size_t(threads), 0); // for the phases log
    auto work = [&](int id) {
        FolderHandles folders;
        int sampled = 0;
        long switchesBefore = voluntarySwitches();
        std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
        acquire(lock);
        for (;;) {
            const bool finished = finishReady();
            const bool claimed = claimReady();
            if ((finished || claimed) && waiting > 0)
                changed.notify_all();
            const bool done = decided == 0 && preparing == 0 && (m_stop || (nextToPrepare >= total && reserved.empty()));
            if (id >= always && !waitingOnDevice && !done) {
                extrasWake.wait(lock);
                continue;
            }
            if (auto next = runnable.empty() ? runnable.end() : startable(); next != runnable.end()) {
                // Where many small copies wait, a thread takes a few at once: each trip through
                // the lock costs more than its work under it when two threads take turns.
                Slot *batch[kBatch];
                int taken = 0;
                const auto now = std::chrono::steady_clock::now();
                auto take = [&](std::deque<Slot *>::iterator it) {
                    Slot *s = *it;
                    runnable.erase(it);
                    s->state = Slot::State::Running;
                    s->started = now;
                    const DriveInfo *drive = s->ticket.drive;
                    for (Slot *r : running)
                        if (r->ticket.drive == drive)
                            r->shared = s->shared = true;
                    running.push_back(s);
                    // A comparison first writes nothing: its drive is flushed once a copy was made there.
                    if (drive && drive->known() && !s->ticket.compare
                        && std::find(writing.begin(), writing.end(), drive) == writing.end())
                        writing.push_back(drive);
                    batch[taken++] = s;
                };
                take(next);
                while (taken < kBatch && !waitingOnDevice && !runnable.empty() && !fills(runnable.front()->ticket.drive))
                    take(runnable.begin());
                lock.unlock();
                RunEngine::Done results[kBatch];
                int waited = -1;
                int ran = 0;
                while (ran < taken) {
                    const RunEngine::Done &result = results[ran] = m_engine.execute(batch[ran]->ticket, &folders);
                    ++ran;
                    ++copiesBy[size_t(id)];
                    if (++sampled == kSample) {
                        const long switches = voluntarySwitches();
                        waited = int(switches - switchesBefore);
                        switchesBefore = switches;
                        sampled = 0;
                    }
                    // A drive that turned out full takes the rest one at a time, in list order.
                    if (!result.ok && !result.cancelled && result.copy.noRoom)
                        break;
                }
                acquire(lock);
                auto backInLine = [&](Slot *s) {
                    s->state = Slot::State::Runnable;
                    auto at = std::find_if(runnable.begin(), runnable.end(), [&](const Slot *r) {
                        return r->ticket.out.index > s->ticket.out.index;
                    });
                    runnable.insert(at, s);
                };
                for (int k = 0; k < taken; ++k) {
                    Slot *s = batch[k];
                    RunEngine::Done &result = results[k];
                    const DriveInfo *drive = s->ticket.drive;
                    *std::find(running.begin(), running.end(), s) = running.back();
                    running.pop_back();
                    if (k >= ran) { // not begun
                        s->shared = false;
                        backInLine(s);
                        continue;
                    }
                    if (!result.ok && !result.cancelled && result.copy.noRoom) {
                        if (!fills(drive))
                            filling.push_back(drive);
                        // The room the others took may be its own by list order: once more, alone.
                        if (s->shared && !s->retried) {
                            s->retried = true;
                            s->shared = false;
                            backInLine(s);
                            continue;
                        }
                    }
                    const bool pending = result.pending;
                    s->done = std::move(result);
                    s->state = pending ? Slot::State::Awaiting : Slot::State::Ready;
                    if (pending)
                        awaiting.push_back(s);
                }
                if (waited >= 0 && (waited >= kSample * 3 / 4) != waitingOnDevice) {
                    waitingOnDevice = !waitingOnDevice;
                    if (waitingOnDevice)
                        extrasWake.notify_all();
                }
                if (waiting > 0)
                    changed.notify_all();
                continue;
            }
            if (!committable.empty()) {
                Slot *s = committable.front();
                committable.pop_front();
                lock.unlock();
                m_engine.commit(s->ticket, s->done);
                acquire(lock);
                s->state = Slot::State::Ready;
                if (waiting > 0)
                    changed.notify_all();
                continue;
            }
            const bool morePrepared = !m_stop && nextToPrepare < total && roomInWindow();
            if (!awaiting.empty() && !flushing && (!morePrepared || awaiting.size() >= kFlushBatch)) {
                flushing = true;
                const quint64 upto = journal->lastSeq();
                lock.unlock();
                journal->makeDurable(upto); // a refusal shows in commit(), which then fails the step
                acquire(lock);
                flushing = false;
                while (!awaiting.empty() && awaiting.front()->done.commitSeq <= upto) {
                    committable.push_back(awaiting.front());
                    awaiting.pop_front();
                }
                if (waiting > 0)
                    changed.notify_all();
                continue;
            }
            if (morePrepared) {
                const int n = int(qMin<qint64>(qMin(kChunk, total - nextToPrepare), qint64(window - (reserved.size() - settled))));
                std::vector<Slot *> mine;
                for (int k = 0; k < n; ++k) {
                    reserved.push_back(std::make_unique<Slot>());
                    reserved.back()->prep.index = nextToPrepare++;
                    mine.push_back(reserved.back().get());
                }
                ++preparing;
                lock.unlock();
                // No serial renaming here, so no name depends on the success count.
                for (size_t k = 0; k < mine.size(); ++k)
                    mine[k]->prep = m_engine.prepare(mine[k]->prep.index, 0, k > 0 ? &mine[k - 1]->prep : nullptr);
                acquire(lock);
                for (Slot *s : mine)
                    s->state = Slot::State::Prepared;
                --preparing;
                continue;
            }
            // Done when nothing claimed is left and nothing more will be: after Stop the
            // entries reserved but not claimed are dropped, as they have touched nothing.
            if (done)
                break;
            ++waiting;
            changed.wait(lock);
            --waiting;
        }
        changed.notify_all();
        extrasWake.notify_all();
    };

    // What is copied is sent to the devices while the run goes on, so the flush that ends the
    // run has little left to write. A thread of its own, as a flush mostly waits: a worker
    // waiting on it would look like one waiting for a slow device and wake the extras.
    // Not while a copy has been under way for a while (a big file, a slow device): the flush
    // would write that copy as it grows, and Stop would wait for it to end.
    bool copying = true;
    std::condition_variable copied;
    const auto every = std::chrono::milliseconds(flushAheadMs);
    constexpr auto kLongCopy = std::chrono::milliseconds(20);
    std::thread ahead([&] {
        if (every.count() <= 0)
            return;
        std::vector<const DriveInfo *> drives;
        std::unique_lock<std::mutex> lock(mutex);
        while (!copied.wait_for(lock, every, [&] { return !copying || m_stop.load(); })) {
            const auto now = std::chrono::steady_clock::now();
            if (std::any_of(running.begin(), running.end(), [&](const Slot *s) { return now - s->started > kLongCopy; }))
                continue;
            drives = writing;
            for (const DriveInfo *drive : m_engine.writtenDrives())
                if (std::find(drives.begin(), drives.end(), drive) == drives.end())
                    drives.push_back(drive);
            lock.unlock();
            for (const DriveInfo *drive : drives)
                drive->flush();
            lock.lock();
        }
    });

    std::vector<std::thread> pool;
    for (int k = 1; k < threads; ++k)
        pool.emplace_back(work, k);
    work(0);
    for (std::thread &t : pool)
        t.join();
    if (lcRunPhases().isDebugEnabled()) {
        QStringList counts;
        for (int c : copiesBy)
            counts << QString::number(c);
        qCDebug(lcRunPhases) << "copies by thread:" << counts.join(QLatin1Char(' '));
    }
    RunPhases::mark("every worker done");
    {
        std::lock_guard<std::mutex> lock(mutex);
        copying = false;
    }
    copied.notify_all();
    ahead.join();
}

bool RunThread::take(std::vector<EntryOutcome> &out, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_ended && !m_waitingForBox)
        m_ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_ended || m_waitingForBox; });
    const bool more = !m_queue.empty() || !m_ended;
    // Handed over whole, so that the workers wait no longer than a swap.
    if (out.empty()) {
        out.swap(m_queue);
    } else {
        for (EntryOutcome &o : m_queue)
            out.push_back(std::move(o));
    }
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
