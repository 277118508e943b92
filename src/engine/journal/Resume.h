#pragma once
#include "engine/run/RunEngine.h"

#include <QHash>
#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QVector>

// A run that did not end (a crash, a power cut, a kill), read back from its journal: the
// entries it did not process, with its options, pivots and rules.
struct ResumePlan {
    QString journal;
    // The entries not processed, in list order, each with the destination the run planned
    // for it, and the files the run made kept: a run of it alone finishes the plan exactly.
    RunSnapshot snapshot;
    QJsonObject job;      // the run's setup as a job, with those entries
    int total = 0;        // entries of the run
    int removedTemporaries = 0;
    // Whole copies of entries put back whose sources were still to be erased: the same bytes
    // as their sources, removed before the entries run again (host paths).
    QVector<QPair<QString, QString>> staleCopies; // source, copy
    // Entries whose file is parked under a temporary name: the source as listed (the job's
    // entries show it) -> where the snapshot takes it from, both "folder\\name".
    QHash<QString, QString> parked;
    QString problem;      // why it cannot be resumed; empty when it can
    int notProcessed() const { return int(snapshot.entries.size()); }
};

namespace Resume {
// Reads the journal; an entry counts as processed when its outcome is recorded, or when the
// disk shows its copy whole (copies get their name only when complete). Removes the
// temporary files the journal names.
ResumePlan plan(const QString &runJournal);
QString question(const ResumePlan &p);
// Removes the stale copies that still hold their sources' bytes, so the entries run again
// as they first did.
void clearStaleCopies(const ResumePlan &p);
} // namespace Resume
