#include "engine/run/RunPhases.h"

#include <QElapsedTimer>

#include <sys/resource.h>

Q_LOGGING_CATEGORY(lcRunPhases, "quillbarrow.phases", QtWarningMsg)

namespace {
// Started as the program loads, so the figures include its start.
const QElapsedTimer &sinceStart()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}
const QElapsedTimer &g_started = sinceStart();
} // namespace

void RunPhases::mark(const char *phase)
{
    if (!lcRunPhases().isDebugEnabled())
        return;
    // The processor time of every thread beside the wall time: a loaded machine stretches one,
    // not the other.
    auto ms = [](int who) {
        struct rusage u;
        if (::getrusage(who, &u) != 0)
            return 0.0;
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    };
    qCDebug(lcRunPhases, "%8.1f ms  processor %8.1f ms  this thread %8.1f ms  %s", double(g_started.nsecsElapsed()) / 1e6,
            ms(RUSAGE_SELF), ms(RUSAGE_THREAD), phase);
}
