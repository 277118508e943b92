#pragma once

#include <QLoggingCategory>

// Where a run's time goes, for profiling: QT_LOGGING_RULES="quillbarrow.phases.debug=true"
// prints each phase with the milliseconds since the program started and the processor time
// spent so far, by the whole program and by the thread that marks the phase.
Q_DECLARE_LOGGING_CATEGORY(lcRunPhases)

namespace RunPhases {
void mark(const char *phase);
}
