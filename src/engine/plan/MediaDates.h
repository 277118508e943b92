#pragma once
#include "engine/rename/RenameRules.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

struct RunEntry;

// The date a file's name or folder takes: when the photo or video was taken, read from its
// own metadata, else when the file was last modified.
struct MediaDate {
    // The time as a clock there showed it (the camera's, or this computer's for modification
    // times and videos), held as UTC so that no zone rule moves it again when it is written.
    QDateTime when;        // invalid only when the file cannot even be looked at
    bool fallback = false; // the date taken was asked for; the modification time stands in
};

namespace MediaDates {
// The moment the metadata records (host path); false when there is none that makes sense.
// Photos through libexiv2: DateTimeOriginal with its sub-seconds and offset. Videos (MP4, MOV,
// M4V, 3GP) through libavformat: the container's creation time, in local time.
bool readTaken(const QString &hostPath, QDateTime *out);
bool readModified(const QString &hostPath, QDateTime *out);
// Whether the name's extension is one whose metadata is read at all.
bool isPhoto(const QString &name);
bool isVideo(const QString &name);
// A date as the metadata writes it ("2026:12:13 14:20:05"); false for a zero date, a
// month 13, a year 0 and anything else that is not a real moment.
bool parseExifDate(const QString &text, QDate *date, QTime *time);
} // namespace MediaDates

// The dates of a run's sources, each read once, shared by the threads that work on the run
// (the plan, the space check and the run itself ask for the same files).
class DateCache {
public:
    DateCache();
    ~DateCache(); // stops the readers readList() started, after the file each has in hand
    // drivePath: the source in drive form. Taken falls back to the modification time.
    MediaDate get(const QString &drivePath, DateSourceKind source);
    // The same for the entry at this position of the list readList() is reading, with its
    // folder and name as listed there: found by position, no path is hashed. When the readers
    // have not come to it yet, the caller reads its stretch of the list itself, or waits for the
    // reader that has it in hand. An entry that list does not hold (another position, another
    // list, a source not asked for) goes through get() above.
    MediaDate get(int index, const QString &folder, const QString &name, DateSourceKind source);
    // Starts reading the dates of a run's entries for the sources asked, stretch after stretch
    // from the list's start, each file looked up in its folder held open; returns at once. On
    // one thread fewer than the processor has at first, so that an engine walking behind them
    // keeps one; on up to `threads` once someone catches up with them or waits for them all.
    // Once per cache: a later list is read at once into the cache by path.
    void readList(const QVector<RunEntry> &entries, bool taken, bool modified, int threads);
    // Waits up to `ms` milliseconds (-1: as long as it takes) for readList() to finish; true
    // when it has (or none was started).
    bool waitList(int ms = -1);
    // The same for the readers to have read the entry at this position of the list (its stretch
    // is never read on the calling thread here); true when they have, or it is not in the list.
    bool waitRead(int index, int ms);

private:
    std::mutex m_mutex;
    QHash<QString, MediaDate> m_taken, m_modified;
    struct List;
    const std::unique_ptr<List> m_list;
    std::atomic<bool> m_listClaimed{false}, m_listStarted{false};
};
