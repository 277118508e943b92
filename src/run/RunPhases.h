#pragma once

#include <QLoggingCategory>

// Where a run's time goes, for profiling: QT_LOGGING_RULES="quillbarrow.phases.debug=true"
// prints each phase with the milliseconds since the program started and the processor time
// spent so far.
Q_DECLARE_LOGGING_CATEGORY(lcRunPhases)

namespace RunPhases {
void mark(const char *phase);
}
