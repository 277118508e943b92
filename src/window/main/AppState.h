#pragma once
#include "engine/rename/RenameRules.h"
#include "engine/job/Job.h"
#include "engine/plan/MapDestination.h"
#include "engine/run/RunEngine.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The settings and counters that every window reads and writes; alive for the whole process.
struct AppState {
    int SelectedCount = 0;
    QString BackupExt;
    QString SrcPivot;
    QString DstPivot;
    qint16 RenameOn = 0;
    qint16 DeleteSourceOn = 0;
    qint16 OverwriteOn = 0;
    qint16 VerifyOn = 0;
    qint16 OnlyChangedOn = 0;
    qint16 IsFolder = 0;
    qint16 FolderWarnPending = 0;
    QString ExampleName;
    qint16 SerialStartNum = 0;
    QString SerialStartStr;
    QString SerialEndStr;
    double SerialStartValue = 0;
    QString AddString;
    QString NewExt;
    qint16 RemoveCount = 0;
    qint16 RemoveFailed = 0;
    qint16 PivotOn = 0;
    qint16 SetupAccepted = 0;
    FindReplaceRule FindReplace;   // "Find and Replace" of the setup window
    DateRule DateName;             // "Date in Name"
    QDateTime ExampleDate;         // the date the setup window's examples take
    bool ByDate = false;           // "Folders by Date" of the pivot stage
    QString DatePattern = QStringLiteral("yyyy/yyyy-MM-dd");
};

AppState &App();
// Everything zero, off or empty, as at process start (tests use it between cases).
void resetAppState();

// The rename rules as the rename setup window keeps them.
RenameRules &Rules();
void resetRenameRules();

// The settings above as the engine takes them: read at the moment of the call.
RenameSettings currentRenameSettings();
MapSettings currentMapSettings();
// The lists (stored folder form) with the settings as they stand now.
RunSnapshot currentSnapshot(const QStringList &folders, const QStringList &names);
Job currentJob(const QStringList &folders, const QStringList &names);
// Reads the dates a snapshot's rules take on threads of the run, while the window keeps
// drawing itself (it takes no input meanwhile).
void readDatesAside(const RunSnapshot &snap);

// The rename pipeline: serialize, change extension, add string, remove characters, change
// case, each on the name the earlier stages produced. Sets RemoveFailed on every call.
void FrmtF(QString &fileXNM, int cnx);

// The same, reading AppState at the moment of the call; with renaming on it sets RemoveFailed
// as FrmtF does.
Destination MapDestination(const QString &folder, const QString &name, int serialIndex);

// Whether the path is a folder, into IsFolder; false, leaving it, when the path cannot be read.
bool TestIsFolder(const QString &path);
