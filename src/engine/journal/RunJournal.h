#pragma once
#include "engine/fs/FileSystem.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <condition_variable>
#include <mutex>
#include <vector>

struct RunSnapshot;

// The record of one run, one JSON object a line, in $XDG_STATE_HOME/quillbarrow/runs:
//   {"journal":"quillbarrow-run","version":1,...}   the run as planned: time, options, setup
//   {"plan":i,"source":...,"destination":...}         every entry, as mapped before the run
//   {"folder":...}                                    a folder the run made
//   {"entry":i,"step":"replace"|"erase",...}          written and flushed before that step; a
//                                                     replace names the copy's temporary name
//   {"entry":i,"temporary":...}                       a temporary name, before it exists
//   {"entry":i,"outcome":...}                         an entry as it ended
//   {"end":"finished"|"stopped"|"interrupted",...}    the run's end steps are done
// Paths are host paths. A source is erased and a destination replaced only once the record
// naming it is on the disk; other records are written in groups.
class RunJournal {
public:
    static constexpr int kVersion = 1;
    static constexpr int kKept = 20; // runs whose journals are kept

    RunJournal() = default;
    RunJournal(const RunJournal &) = delete;
    RunJournal &operator=(const RunJournal &) = delete;
    ~RunJournal();

    // Where the journals are; made when missing.
    static QString folder();
    // Newest first: the run journals there (whole paths).
    static QStringList runJournals();

    // Makes the file and writes the run as planned. False, with the reason, when the journal
    // cannot be written: then nothing may be touched. What it wrote is flushed by the first
    // makeDurable() or planOnDisk().
    // job: the window's setup as a job file holds it (its entries are left out: the plan
    // lines hold them); a run after a crash is put back into the window from it.
    // plan: planLines(snap) worked out before, or null to work them out here.
    bool begin(const RunSnapshot &snap, const QJsonObject &job, QString *error, const QByteArray *plan = nullptr);
    // The plan lines of a run: pure work on the snapshot, which may go on while the run is
    // checked (on another thread) before anything is written.
    static QByteArray planLines(const RunSnapshot &snap);
    // One entry's plan line: host paths, an empty destination where the pivot did not pass;
    // removal: the rules remove characters, so the line says whether that failed.
    static void appendPlanLine(QByteArray *text, int entry, const QByteArray &source, const QByteArray &destination,
                               bool removal, bool removeFailed);
    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }

    // Adds a line (a JSON object without its line end); returns its number.
    quint64 append(const QByteArray &line);
    // Returns once every line up to seq is on the disk; lines of several callers are flushed
    // together. False when the disk refused.
    bool makeDurable(quint64 seq);
    bool makeDurable() { return makeDurable(lastSeq()); }
    // Hands every line up to seq to the kernel without waiting for the disk: a killed process
    // leaves them in the file, a power cut may not. False when the file refused.
    bool writeThrough(quint64 seq);
    // Returns once the run as planned is on the disk, as it must be before the run's first
    // change (a folder, a copy, a rename); false when the disk refused.
    bool planOnDisk() { return makeDurable(kPlanned); }
    quint64 lastSeq();
    // The end record, flushed, and the file closed.
    void end(const QString &kind, int processed, int total);

    // Called with each group's last line number once it is on the disk (tests).
    static std::function<void(const RunJournal &, quint64)> onDurable;
    // Called with the last line number whenever lines are handed to the kernel without a flush
    // (tests).
    static std::function<void(const RunJournal &, quint64)> onWritten;

private:
    bool writeOut(QByteArray &&data);
    // Writes every buffered line, with fdatasync when durable; called and returns with lock held
    // and no other write under way.
    bool drain(std::unique_lock<std::mutex> &lock, bool durable);
    static constexpr quint64 kPlanned = 1; // the number of begin()'s lines, the run as planned
    int m_fd = -1;
    QByteArray m_dir; // the journals' folder, until a flush put the file's entry in it on the disk
    QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_flushed;
    QByteArray m_buffer;
    quint64 m_appended = 0, m_durable = 0;
    bool m_flushing = false;
    bool m_failed = false;
};

// Building a record's text without the cost of a JSON document for each.
class JournalLine {
public:
    JournalLine &key(const char *k);
    JournalLine &str(const char *k, const QByteArray &utf8);
    JournalLine &str(const char *k, const QString &text) { return str(k, text.toUtf8()); }
    JournalLine &str(const char *k, const char *text) { return str(k, QByteArray(text)); }
    JournalLine &num(const char *k, qint64 v);
    JournalLine &boolean(const char *k, bool v);
    JournalLine &null(const char *k);
    JournalLine &identity(const char *k, const FileIdentity &id);
    JournalLine &raw(const char *k, const QByteArray &json);
    JournalLine() { m_text.reserve(256); m_text += '{'; }
    // A line written straight behind what text holds; the caller closes it with '}'.
    explicit JournalLine(QByteArray *text) : m_out(text), m_start(text->size()) { *text += '{'; }
    JournalLine(const JournalLine &) = delete;
    JournalLine &operator=(const JournalLine &) = delete;
    // The finished line; once.
    QByteArray done()
    {
        m_text += '}';
        return std::move(m_text);
    }

private:
    QByteArray m_text;
    QByteArray *m_out = &m_text; // where the line is written
    qsizetype m_start = 0;       // where it begins there
};

// A host path of a drive path, for records; empty when the path has none.
QByteArray journalHost(const QString &drivePath);
// The same for paths given as folder and name, each folder converted once for the entries of
// it that follow one another.
class JournalHostPaths {
public:
    QByteArray of(const QString &folder, const QString &name);

private:
    QString m_folder;
    QByteArray m_host;
    bool m_known = false, m_ok = false;
};
// Identity in a record, and back.
QJsonObject identityJson(const FileIdentity &id);
bool identityFrom(const QJsonValue &v, FileIdentity *id);
QString journalTime(const QDateTime &t);

// A journal's records as their text, each parsed when it is read: a run of a million entries
// leaves two million lines, too many to keep parsed at once.
class JournalRecords {
public:
    qsizetype size() const { return qsizetype(m_starts.size()); }
    bool isEmpty() const { return m_starts.empty(); }
    QByteArrayView text(qsizetype i) const
    {
        const qsizetype from = m_starts[size_t(i)];
        const qsizetype to = size_t(i) + 1 < m_starts.size() ? m_starts[size_t(i) + 1] - 1 : m_text.size() - 1;
        return QByteArrayView(m_text).sliced(from, to - from);
    }
    QJsonObject at(qsizetype i) const;
    QVector<QJsonObject> parsed() const;
    void append(QByteArrayView line)
    {
        m_starts.push_back(m_text.size());
        m_text += line;
        m_text += '\n';
    }
    void squeeze() { m_text.squeeze(); m_starts.shrink_to_fit(); }

    class const_iterator {
    public:
        const_iterator(const JournalRecords *r, qsizetype i) : m_r(r), m_i(i) {}
        QJsonObject operator*() const { return m_r->at(m_i); }
        const_iterator &operator++() { ++m_i; return *this; }
        bool operator!=(const const_iterator &o) const { return m_i != o.m_i; }
        bool operator==(const const_iterator &o) const { return m_i == o.m_i; }
    private:
        const JournalRecords *m_r;
        qsizetype m_i;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

private:
    QByteArray m_text;                 // the lines, each ended by a line feed
    std::vector<qsizetype> m_starts;   // where each line starts in it
};

// A journal read back: every whole line that parses, up to the first that does not.
struct JournalRead {
    QJsonObject header;
    JournalRecords records; // after the header
    bool ended = false;
    QJsonObject endRecord;
    QString problem; // why nothing usable remains, when nothing does
    bool usable() const { return problem.isEmpty(); }
};
JournalRead readJournal(const QString &path, const char *kind = "quillbarrow-run");

// Why a journal cannot be used, read from its first line alone; empty when it can.
QString journalHeaderProblem(const QString &path, const char *kind = "quillbarrow-run");

// Temporary files that an unfinished journal names, removed where they still stand; other
// files are never touched. Returns how many were removed.
int removeJournalTemporaries(const JournalRead &j);

// The run journal whose end record is missing, newest only; empty when there is none.
QString unfinishedRunJournal();
// Appends an end record to a journal of a run that did not end (after a crash), so that it
// is not reported at the next start again.
void closeUnfinishedJournal(const QString &path, const QString &kind);

// The snapshot as JSON, and back (the entries are not part of it).
QJsonObject snapshotSetup(const RunSnapshot &snap);
bool snapshotFromSetup(const QJsonObject &setup, RunSnapshot *snap);
