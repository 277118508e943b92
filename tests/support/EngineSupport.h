#pragma once
#include "engine/fs/FileSystem.h"
#include "engine/text/MessageService.h"
#include "engine/run/RunEngine.h"

#include <QList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

// A temporary drive table: c:, d: and e: point at folders of a temporary directory, with
// recording message boxes. The destructor puts the machine's own table back.
class TestDrives {
public:
    TestDrives();
    ~TestDrives();
    QString host(const QString &drivePath) const; // host path of a drive-letter path
    // Creates a file (and its folders) at a drive-letter path with the given content.
    void makeFile(const QString &drivePath, const QByteArray &content = QByteArray("x"));
    void makeDir(const QString &drivePath);
    QByteArray read(const QString &drivePath) const;
    bool exists(const QString &drivePath) const;
    // Names given as raw host bytes, for names that are not valid UTF-8.
    void makeRawFile(const QString &folder, const QByteArray &name, const QByteArray &content = QByteArray("x"));
    void makeRawDir(const QString &folder, const QByteArray &name);
    QByteArray readRaw(const QString &folder, const QByteArray &name) const; // null when unreadable
    QList<QByteArray> rawEntries(const QString &folder) const;             // every name, sorted
    RecordingMessageService messages;
    QTemporaryDir root;

private:
    QByteArray m_oldState, m_oldData;
};

// Runs an engine on a thread of its own as the window does, every box answered at once; the
// outcomes as they were handed over.
std::vector<EntryOutcome> runToEnd(RunEngine &engine);
// A whole run with its journal, as the window runs it, with that many threads copying at once;
// flushed: its drives flushed at the end, as a run ends.
QString runWithJournal(const RunSnapshot &snap, int workers = 4, bool flushed = false);
