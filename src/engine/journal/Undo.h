#pragma once
#include "engine/fs/FileSystem.h"
#include "engine/fs/Trash.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

#include <atomic>
#include <functional>

// Taking a run back from its journal, newest entry first. Nothing is ever overwritten: a
// change whose file was changed since, or whose original path is taken, is left as it is.
struct UndoChange {
    // Unpark: a file a run parked under a temporary name (source) to break a cycle of moves
    // goes back to its name (destination).
    enum Kind { RemoveCopy, PutBackSource, RestoreReplaced, ReverseRename, Unpark };
    Kind kind = RemoveCopy;
    int entry = 0;
    QByteArray source, destination; // host paths
    FileIdentity made;              // the file the run made (the copy, or the renamed file)
    // The identity is recorded. False: a copy found at its planned destination after a run
    // cut short before its record reached the disk; it goes only while it holds its source's bytes.
    bool known = true;
    bool keep = false;              // PutBackSource: the file stood there before the run and stays
    // What few changes have, apart: a change per entry of a million-entry run stays small.
    struct Rare {
        QByteArray xxh128;          // the content's hash where the journal holds one (32 hex digits)
        TrashSpot trash;            // RestoreReplaced: where the replaced file is
        // Unpark of a new letter case cut short before its record: the spelling the file may
        // have gone on to (on a drive that ignores case, the same name).
        QByteArray respelled;
    };
    const Rare &rare() const
    {
        static const Rare none;
        return m_rare ? *m_rare : none;
    }
    Rare &rare() // a copy of its own before it is changed
    {
        if (!m_rare || m_rare.use_count() > 1)
            m_rare = std::make_shared<Rare>(m_rare ? *m_rare : Rare());
        return *m_rare;
    }

private:
    std::shared_ptr<Rare> m_rare;
};

struct UndoPlan {
    QString journal;     // the run's journal
    QDateTime started;   // when the run started
    QVector<UndoChange> changes; // in the order they are undone
    QStringList folders; // made by the run, deepest first
    int copies = 0, sources = 0, replaced = 0, renames = 0;
    QString problem;     // why the run cannot be undone; empty when it can
    // The run moved files into one another's names: its changes are undone one at a time, in
    // the reverse of the order they were made.
    bool oneAtATime = false;
    bool undoable() const { return problem.isEmpty(); }
    int total() const { return int(changes.size()); }
};

struct UndoResult {
    int undone = 0;
    int total = 0;
    int changedSince = 0; // a file the run made was changed or is gone
    int pathTaken = 0;    // an original path is taken again
    int trashGone = 0;    // the replaced file is no longer in the trash
    int failed = 0;       // the disk refused
    bool stopped = false; // Stop: the changes after undone are left as the run left them
    QStringList log;      // run-log lines
    int left() const { return total - undone - changedSince - pathTaken - trashGone - failed; }
};

namespace Undo {
// The newest run's journal, or empty.
QString lastRun();
// Whether the run of that journal was undone already (its undo journal ended).
bool wasUndone(const QString &runJournal);
// Removes the temporary files of a copy back that an undo cut short (a kill) was making, as its
// journal names them; how many. Undo::run does it before it goes on, a start does it too.
int removeStaleTemporaries(const QString &runJournal);
// What undoing the run would do; problem says why it cannot.
UndoPlan plan(const QString &runJournal);
// Does it, writing an undo journal beside the run's; an undo cut short is finished by the
// next one. Entries are undone on up to `workers` threads, one at a time when the run renamed
// in place. Once *cancel is set no further entry is begun, and a copy back that is not
// complete is abandoned: the file stays whole where the run left it, and the undo journal
// is left open for the next Undo. progress, when given, is told on the undoing threads before
// each change how many were begun before it and the path of the change.
UndoResult run(const UndoPlan &plan, const std::atomic<bool> *cancel = nullptr,
               const std::function<void(int done, const QString &path)> &progress = {});
// Called on the undoing threads before change index; for tests that stop an undo midway.
extern std::function<void(int index)> beforeChange;
extern int workers; // threads that undo at once (8)
// The texts of the boxes.
QString question(const UndoPlan &plan);
QString resultBox(const UndoResult &result);
} // namespace Undo
