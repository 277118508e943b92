#pragma once
#include "engine/plan/FolderListings.h"
#include "engine/plan/MapDestination.h"
#include "engine/fs/DestinationDrive.h"
#include "engine/fs/FileSystem.h"
#include "engine/fs/Trash.h"
#include "engine/journal/RunJournal.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <chrono>
#include <future>
#include <utility>
#include <vector>

class RunJournal;
// The run engine: one copy run (or a preview of it) as values in, outcomes out, no widgets.
//
// What a run guarantees:
// - Entries are processed, and their outcomes reported, in list order, each outcome exactly
//   as the one-at-a-time run of the main window defines it (messages, log lines, boxes, marks).
// - No entry replaces another entry's file. Before an entry writes anything, it is refused
//   when an earlier entry of the run already claimed the same destination (folder and name,
//   letter case ignored, as the existence test ignores it), or when its destination is the
//   source of a later entry (its own source is fine: that is the in-place rename). An entry
//   of a move whose destination is the source of another entry that moves away is not refused:
//   the moves are then planned as a whole before the first change (planMoves()): each entry's
//   name, and the serial, fixed in list order counting only the entries the plan carries out;
//   the moves ordered so that each name is free when taken (a chain last-first), each cycle
//   broken by parking one file under a temporary name in its folder, journaled first. The
//   outcomes still come in list order. A destination that is the source of an entry that
//   stays (refused, or failed) is refused; the preview shows exactly the plan. An
//   claims its destination whether or not it then succeeds, except under serial renaming: there
//   the serial does not advance past an entry that wrote nothing, so the next entry takes over
//   its name. A refused entry writes nothing, logs nothing, does not advance the serial and
//   stays in the list.
// - A destination that is the source file itself (same device and inode, as through a linked
//   folder) is the in-place case: nothing is copied and the source is never deleted.
// - A name or a size that the destination's file system cannot hold (FAT, exFAT, NTFS, SMB) is
//   refused before the entry writes anything, in the preview as in the run; it stays listed.
// - Stop is the caller's: it stops asking for outcomes and sets the cancel flag. A copy in hand
//   that is not complete then is abandoned, leaving nothing under any name and its source in
//   place; its outcome says cancelled and counts as not processed. Entries after it are untouched,
//   and the folders made for entries never begun go again (removeEmptyFoldersMade).
// - The preview runs the same steps without touching any file, with its own texts and counter.
// - With only changed files, a destination that already holds the source's file (same size and
//   time to its file system's granularity, or with verify the same content) is left alone and
//   the entry counts as done; over one that is newer than its source nothing is copied. A source
//   is erased beside such a file only once both contents were read and found equal. The room
//   check's looks at both files stand for the comparison's own for a moment (lookTrustMs).

struct RunEntry {
    RunEntry() = default;
    RunEntry(QString f, QString n) : folder(std::move(f)), name(std::move(n)) {}
    QString folder; // stored folder form ("c:" for a drive root)
    QString name;
    // In a planned snapshot: the destination an earlier run planned for the entry, taken as it
    // is instead of mapping (an empty folder: the source pivot did not pass).
    QString plannedFolder, plannedName;
    bool plannedRemoveFailed = false;
};

struct RunSnapshot {
    QVector<RunEntry> entries;
    MapSettings map;
    bool overwriteOn = false;
    bool deleteSourceOn = false;
    bool verifyOn = false;
    // A resumed run: every entry carries its planned destination, so names depend neither on
    // the order nor on the outcomes of this run, and serials go on where they were planned.
    bool planned = false;
    // Files no entry of this run may write (drive paths): the copies the interrupted run made.
    QStringList kept;
    bool onlyChangedOn = false;
};

enum class RunBox { None, IllegalName, CopyError, DeleteError, DriveName, DriveSize, Mismatch };
enum class EntryMark { Unchanged, Select, Deselect };

struct EntryOutcome {
    int index = 0;
    QString folder, name;          // as listed
    QString destFolder, destName;  // the result row's destination
    QString sourcePath, destPath;
    QString message;               // the result row's message (a preview's may be empty)
    QStringList log;               // run-log lines, none or two
    RunBox box = RunBox::None;     // a box to show now, at most once per kind and run
    EntryMark mark = EntryMark::Unchanged; // what the window does to the entry's selection
    bool dateFallback = false;     // no date taken: the modification time stood in
    bool success = false;          // counted: the serial and the success count advanced
    bool cancelled = false;        // abandoned at Stop: not processed, no row, no log line
    int successCount = 0;       // after this entry (the preview's counter in a preview)
    bool hashed = false;           // a verified copy (or compared file): its content's XXH3-128
    quint64 hashHigh = 0, hashLow = 0;
    const char *outcome = "refused"; // as the journal names it (a preview: "same" or "newer" where found so)
    int notKept = 0;               // what the destination's drive could not keep (CopyResult::NotKept bits)
    qint64 bytes = 0;              // of the file that stands at the destination for it
};

struct RunSummary {
    bool srcPivotFailed = false;
    bool destFolderFailed = false;
    bool overwriteBlocked = false;
    bool sameDestination = false;
    bool driveRefused = false;     // a name or size the destination's file system cannot hold
    bool removeFailedSeen = false; // the rename pipeline ran: lastRemoveFailed holds its last answer
    bool lastRemoveFailed = false;
    int successCount = 0;
    // What a destination drive could not keep of what the sources carry: one line per drive
    // and kind, for the run log after the run's own lines.
    QStringList notKept;
};

class RunEngine {
public:
    enum class Mode { Copy, Preview };

    RunEngine(RunSnapshot snapshot, Mode mode);

    int total() const { return int(m_snap.entries.size()); }
    int processed() const { return m_moves.active ? m_moves.delivered : m_next; } // entries taken in hand
    bool atEnd() const { return processed() >= total(); }
    const RunSummary &summary() const { return m_summary; }

    // Processes the next entry in list order and gives its outcome. Where moves are planned as
    // a whole, entries may be carried out ahead of their turn; their outcomes wait for it.
    EntryOutcome next();
    // Plans the moves of a run whose destinations are other entries' sources (see above);
    // once, before the first change. planLines() and next() call it.
    void planMoves();
    bool movesPlanned() const { return m_moves.active; }
    // Outcomes carried out ahead and not given yet: after Stop, next() still gives them, and
    // the entries between them as cancelled.
    bool holdsOutcomes() const { return m_moves.held > 0; }

    // The same in steps, so that the disk work of several entries can overlap:
    //   Prepared p = prepare(i, serial);   on any thread: the entry's names and paths
    //   Ticket t = claim(std::move(p));    in list order (p.index == processed())
    //   if (dependsOnInFlight(t)) finish the entries in flight first;
    //   decide(t);                         in list order
    //   Done d = execute(t, folders);      on any thread, at the same time as other entries
    //   EntryOutcome o = finish(t, d);     in list order
    // take() is claim(prepare(processed(), the success count)). Overlapping is allowed only
    // where no outcome can depend on an earlier entry's: no serial renaming (so no name
    // depends on the success count), and no source listed twice.
    bool canOverlap() const { return m_canOverlap; }
    // Once set, copies and renames not complete are abandoned (see EntryOutcome::cancelled).
    void setCancel(const std::atomic<bool> *flag) { m_cancel = flag; }

    // Per destination file system, the bytes the run would write there (each file rounded up
    // to the drive's block) against the bytes free to this user, for each one they do not fit.
    // Before the run; entries the run will refuse are not counted, nor files it replaces.
    struct SpaceShortfall {
        QString folder; // a destination folder on it
        quint64 needed = 0, free = 0;
    };
    // The drives it finds too small are filled one copy at a time, in list order.
    std::vector<SpaceShortfall> spaceShortfall();
    // With only changed files, how long after spaceShortfall() its looks at a source and at the
    // file at its destination stand for the looks its comparison takes (a run that compares ten
    // thousand files needs a fraction of it). The looks decide alone only that a file is the
    // same, where nothing is erased; anything else is looked at again.
    static int lookTrustMs;
    // The journal's plan lines (RunJournal::planLines()). Where spaceShortfall() maps every
    // entry anyway (only changed files) and the plan maps them as the run does (no serials, no
    // names the dates give twice), it writes them as it maps the entries; otherwise, or
    // without it, they are worked out here. Other runs' room is bounded without the names, and
    // their plan is worked out beside it.
    bool plansInRoomCheck() const
    {
        return m_mode == Mode::Copy && m_snap.onlyChangedOn && !m_serials && !m_numberClashes;
    }
    // Where the room check does not write them, starts working out the plan lines on other
    // threads, beside it; where names do not depend on the run's outcomes, the entries they
    // map are kept for the run, which then maps none again. Moves that may take one another's
    // names are planned there too (planMoves()). planLines() waits for them.
    void startPlan();
    QByteArray planLines();
    // Drives whose copies go one at a time from the start: those spaceShortfall() found too small.
    const std::vector<const DriveInfo *> &fillingDrives() const { return m_filling; }
    // Starts reading the dates the names and folders of the run take, on several threads at
    // once, into the snapshot's cache (which the engines made from it share), and returns: an
    // engine takes each entry's date as it comes to it, reading the ones the threads have not
    // reached yet itself. snap.map.dates->waitList() waits for them all. Nothing to do when no
    // rule reads dates.
    static void readDates(const RunSnapshot &snap);
    // After the run: flushes each file system the run wrote to onto its device. False when
    // one of them could not be flushed.
    bool syncWrittenFileSystems() const;
    int writtenFileSystems() const { return int(m_written.size()); }
    // The file systems written to so far; read under the lock that finishing entries takes.
    const std::vector<const DriveInfo *> &writtenDrives() const { return m_written; }
    bool verifies() const { return m_snap.verifyOn; }
    // After a stopped run: the folders this run made that hold nothing, made for entries it
    // claimed ahead and never began, are removed (deepest first). Returns how many.
    int removeEmptyFoldersMade();

    // What an entry's names and paths are, worked out from the snapshot alone.
    struct Prepared {
        int index = 0;
        QString folder, name; // as listed
        Destination d;
        QString lowerName;     // the destination name, lower-cased
        quint64 nameKey = 0;   // its hash
        bool validName = true;
        bool samePathText = false; // source and destination paths equal but for the case of A to Z
        bool keyed = false; // the four above are worked out (else claim() does it)
    };
    enum class Action { None, Rename, Copy };
    struct Ticket {
        EntryOutcome out;
        QString lowerName;
        Action action = Action::None;
        bool decided = true; // false while the existence test and the choice are still to come
        bool exists = false;
        bool compare = false; // only changed files: the file that stands there is compared first
        bool trustLooks = false; // the room check's look at the destination still stands
        bool samePathText = false;
        bool claimed = false; // the entry claimed its destination, whose key is claim
        quint64 claim = 0;
        const DriveInfo *drive = nullptr; // the destination's file system
    };
    struct Done {
        bool ok = false;      // the copy or the rename
        bool deleted = false; // the source, after a copy
        bool cancelled = false; // abandoned at Stop: nothing written, nothing erased
        CopyResult copy;      // what the copy made
        bool trashed = false; // the replaced file went to the trash, at trash.file
        TrashSpot trash;
        FileIdentity renamed; // the file after a rename in place
        bool moved = false;   // a planned move made as one rename on its file system
        QByteArray hostDest;  // the move's destination as a host path, where known
        QByteArray record;    // the entry's journal record, made beside the copy
        // Only changed files: what stands at the destination was kept, and why.
        enum class Kept { No, Same, Newer, Exists };
        Kept kept = Kept::No;
        CompareResult compared;
        bool pending = false; // commit() still has to replace the old file or erase the source
        quint64 commitSeq = 0; // the journal line that must be on the disk first
    };
    // previous: the entry before it, prepared and not claimed yet, or none; an entry of the
    // same folder takes over what depends on the folder alone.
    Prepared prepare(int index, int serial, const Prepared *previous = nullptr) const;
    // prepare() without the entries kept: safe beside the room check.
    Prepared mapEntry(int index, int serial, const Prepared *previous) const;
    // Works out the destination name's lower case, hash and checks from p.d.
    static void nameKeys(Prepared &p);
    Ticket claim(Prepared &&p);
    Ticket take();
    bool dependsOnInFlight(const Ticket &t) const;
    void decide(Ticket &t);
    // folders: the calling thread's own open folders, or none. Also writes the ticket's
    // message and log lines, so that finish() has only the run's own state to update.
    Done execute(Ticket &t, FolderHandles *folders) const;
    // A planned move within one file system as a single rename; false, with nothing changed,
    // where it has to be a copy and an erase.
    bool moveByRename(Ticket &t, Done &d) const;
    static bool movableByRename(const struct stat &st);
    // The journal's line for a planned move made by renaming (host paths, the file's identity).
    static QByteArray renameRecord(int index, const QByteArray &from, const QByteArray &to, const FileIdentity &id);
    // Whether a decided entry's outcome follows from the room check's looks alone, so that
    // execute() reads and writes nothing for it: a file found the same by size and time.
    bool settledByLooks(const Ticket &t) const;
    // The steps that replace a file or erase a source, once the journal holds their records
    // (d.pending); on any thread, after execute().
    void commit(Ticket &t, Done &d) const;
    EntryOutcome finish(Ticket &t, const Done &d);

    // Records every step in the journal, when given, before any of the run's work.
    void setJournal(RunJournal *journal) { m_journal = journal; }
    RunJournal *journal() const { return m_journal; }

private:
    bool roomSurelyEnough();
    void raise(EntryOutcome &o, RunBox box);
    bool refusedByDrive(EntryOutcome &o, const DriveInfo &drive);
    void noteWritten(const DriveInfo *drive);
    // A file as the disk sees it, case ignored, as a 64-bit hash: two keys that meet by
    // chance can only refuse an entry, never let one replace another's file.
    quint64 folderKey(const QString &folder);
    static quint64 nameKey(QStringView lowerName);
    static quint64 fileKey(quint64 folderKey, quint64 nameKey);
    quint64 fileKey(const QString &folder, const QString &name);

    QByteArray outcomeRecord(const Ticket &t, const Done &d) const;
    void settle(Ticket &t, Done &d) const;
    void settleKept(Ticket &t, Done &d) const;
    CompareRequest compareRequest(const Ticket &t, FolderHandles *folders) const;
    const FileIdentity *sourceLook(int index) const;
    bool sourceSize(const EntryOutcome &o, qint64 *size) const;
    static bool eraseCompared(const QString &source, const FileIdentity &compared);
    static const char *outcomeName(const Ticket &t, const Done &d);
    bool makeRecordedFolders(const QString &destFolder);
    bool park(int index);
    bool swapPair(int x);
    void recordParkNames();
    QString renameAside(int index, const QString &source, QLatin1String prefix) const;
    bool renameCaseOnly(int index, const QString &source, const QString &destination) const;
    QByteArray mappedPlanLines();
    QByteArray keptPlanLines();
    QByteArray movePlanLines();
    EntryOutcome nextPlanned();

    // The moves planned as a whole (planMoves()).
    struct MovePlan {
        enum class Verdict : quint8 { Ok, Refused, SameDestination, SourceStays, Exists };
        bool made = false;
        bool active = false;
        std::vector<Verdict> verdict;  // per entry, in list order
        std::vector<int> target;       // per entry: the entry whose source its destination is, or -1
        std::vector<Prepared> prepared; // per entry, until taken
        std::vector<int> steps;        // entries in the order carried out; ~x: park x first
        size_t step = 0;
        std::vector<char> stays;       // per entry carried out: its source is still there
        std::vector<QString> parkedFrom; // per parked entry: its source as listed
        std::vector<EntryOutcome> ready; // outcomes carried out ahead (index -1: none)
        int held = 0;
        int delivered = 0;
        int counted = 0;
        int cycleEnd = -1;             // the parked entry whose move closes the cycle under way
        bool noSwap = false;           // a drive refused to swap two names: cycles park
        struct Parking {
            QString parked;         // the temporary name, as a drive path
            QByteArray from, to;    // host paths
        };
        QHash<int, Parking> parkNames; // temporary names on the disk in the journal, not yet taken
        mutable JournalHostPaths hosts[2]; // the host paths of moves' sources and destinations
        std::vector<QByteArray> hostSource, hostDest; // per entry, as its plan line has them
        const std::atomic<bool> *cancel = nullptr; // set aside while a cycle is under way
    } m_moves;

    RunSnapshot m_snap;
    Mode m_mode;
    RunJournal *m_journal = nullptr;
    int m_next = 0;
    RunSummary m_summary;
    bool m_illegalNameShown = false;
    bool m_copyErrorShown = false;
    bool m_deleteErrorShown = false;
    bool m_driveNameShown = false;
    bool m_driveSizeShown = false;
    DriveCache m_drives;                    // the file systems of destination and source folders
    std::vector<const DriveInfo *> m_written; // file systems written to
    std::vector<const DriveInfo *> m_filling; // file systems the run does not fit
    // Per FUSE file system whose daemon writes its device itself: the files the run wrote there.
    std::vector<std::pair<const DriveInfo *, std::vector<QByteArray>>> m_daemonFiles;
    bool m_mismatchShown = false;
    FolderListings m_listings;
    // Only changed files: each source, and the file at its destination, as the room check
    // looked at them (a size of -1: not looked at), for its comparison, until then.
    struct Looks {
        FileIdentity source, destination;
    };
    std::vector<Looks> m_looks;
    std::chrono::steady_clock::time_point m_looksUntil;
    bool m_namesTaken = false; // the run took a name away: the looks at destinations may be out of date
    QByteArray m_planLines; // spaceShortfall()'s, until planLines() takes them
    bool m_planMade = false;
    // Entries the room check mapped, each taken once by prepare() (index -1: none or taken).
    mutable std::vector<Prepared> m_prepared;
    QVector<quint64> m_sourceKeys;          // per entry
    QHash<quint64, int> m_pendingSources;   // source key -> entries not yet taken
    std::vector<quint64> m_inFlight;        // source keys of the entries decided, not finished (a few)
    QSet<quint64> m_claimed;                // destination keys
    bool m_serials = false;                 // names depend on the success count
    bool m_canOverlap = false;
    const std::atomic<bool> *m_cancel = nullptr;
    bool m_numberClashes = false;           // the date rules number names they give twice
    ClashNames m_clashNames;
    QHash<QString, quint64> m_folderKeys;   // folder as written -> key, for existing folders
    std::pair<QString, quint64> m_lastKeyed; // the last one found there
    FolderHandles m_folders;                // next()'s own
    Prepared m_previous;                    // the folder part of take()'s last entry (index -1: none)
    QString m_lastDestFolder;
    // The drive of the source folder finish() erased from last: entries come folder by folder.
    QString m_lastErasedFolder;
    const DriveInfo *m_lastErasedDrive = nullptr;
    // What claim() found for m_lastDestFolder: entries come folder by folder.
    struct {
        bool keyed = false, drive = false, chain = false;
        quint64 key = 0;
        const DriveInfo *info = nullptr;
    } m_lastFolder;
    QSet<QString> m_chains;                 // destination folders made or found on m_chainDrive
    std::vector<QByteArray> m_foldersMade;  // host paths of the folders the run made, in order
    QString m_chainDrive;
    std::vector<Prepared> m_planKept; // startPlan()'s entries, until planLines() takes them
    // Last, so that it is waited for before anything it reads goes.
    std::future<QByteArray> m_planAside;
};

// The texts of outcomes and boxes, shared with the windows and their tests.
namespace RunText {
extern const QString SrcPivot, IllegalName, Exists, RenameFailed, Renamed, CopyFailed, Copied,
    Overwritten, NotDeleted, Deleted, NoFolder, SameDestination, DestinationIsSource, SourceStays, Same, Newer;
extern const QString DriveName, DriveSize, DriveFull, DestinationRefused, DriveNameBox, DriveSizeBox, WritingToDrive, FlushFailedBox;
extern const QString PreviewSrcPivot, PreviewRemoval, PreviewIllegalName, PreviewDateFallback;
extern const QString Mismatch, MismatchBox;
extern const QString IllegalNameBox, CopyErrorBox, DeleteErrorBox, SrcPivotBox, NoFolderBox,
    SameDestinationBox, OverwriteBox;
extern const QString EndLine, EndRow, Arrow;
QString boxText(RunBox box);
// The run-log line for a drive that could not keep a kind (a CopyResult::NotKept bit).
QString notKeptLine(const QString &drive, int kind);
// The names of NotKept bits, as the journal and --json list them.
QStringList notKeptNames(int notKept);
QString stoppedBox(int processed, int total);
QString spaceBox(const std::vector<RunEngine::SpaceShortfall> &shortfall);
QString journalBox(const QString &folder, const QString &reason);
} // namespace RunText
