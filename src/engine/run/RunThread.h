#pragma once
#include "engine/run/RunEngine.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
