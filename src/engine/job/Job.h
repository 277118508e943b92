#pragma once
#include "engine/rename/RenameRules.h"
#include "engine/run/RunEngine.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

// A whole setup of the main window as values: the list, the options, the rename rules and the
// pivots, with every path as a path of this system (drive letters depend on what is mounted).
// Saved as a versioned JSON text (*.qbjob); the window opens it, the command line runs it, and
// a run's journal keeps the job it ran.
struct JobEntry {
    QString folder; // host path of the entry's folder
    QString name;
    bool operator==(const JobEntry &o) const { return folder == o.folder && name == o.name; }
};

struct Job {
    static constexpr int kVersion = 2; // 1 is read as well

    QVector<JobEntry> entries;
    bool backupOn = false;
    QString backupText;     // the backup extension without its leading dot; empty: none appended
    bool overwrite = false;
    bool deleteSource = false;
    bool verify = false;
    bool onlyChanged = false; // new in version 2
    bool renameOn = false;
    RenameRules rules;
    qint16 serialStartNum = 1;
    QString serialStartStr = QStringLiteral("a");
    QString addString = QStringLiteral("g");
    QString newExt = QStringLiteral("txt"); // the extension box's text, without the dot
    qint16 removeCount = 0;
    FindReplaceRule findReplace; // version 2, may be left out: off
    DateRule date;               // version 2, may be left out: none
    bool pivotOn = true;
    bool byDate = false;         // version 2, may be left out: off
    QString datePattern = QStringLiteral("yyyy/yyyy-MM-dd");
    QString srcPivot; // host paths
    QString dstPivot;

    QJsonObject toJson() const;
    // Checks everything the setup window and the list would refuse; on failure *error says
    // what is wrong and *job is left as it was.
    static bool fromJson(const QJsonObject &object, Job *job, QString *error);
    // Errors name the file.
    static bool load(const QString &path, Job *job, QString *error);
    bool save(const QString &path, QString *error) const;

    // The host path of a folder in the program's drive form; empty when it has none.
    static QString hostFolder(const QString &driveFolder);

    // The entries and pivots in the program's drive form; false (with *error) when a path
    // cannot be written in it.
    bool driveEntries(const QVector<JobEntry> &which, QStringList *folders, QStringList *names, QString *error) const;
    bool drivePivots(QString *src, QString *dst, QString *error) const;
    // The run of this job as the engine takes it, without touching AppState.
    bool snapshot(RunSnapshot *snap, QString *error) const;
};
