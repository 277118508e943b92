#pragma once
#include <QString>
#include <QtGlobal>

// 16-bit flags hold -1 for on and 0 for off.
constexpr qint16 kOn = -1;
constexpr qint16 kOff = 0;

// The settings and counters that every window reads and writes; alive for the whole process.
struct AppState {
    qint16 SelectedCount = 0;
    QString BackupExt;
    QString SrcPivot;
    QString DstPivot;
    qint16 RenameOn = 0;
    qint16 DeleteSourceOn = 0;
    qint16 OverwriteOn = 0;
    qint16 VerifyOn = 0;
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
};

AppState &App();
// Everything zero, off or empty, as at process start (tests use it between cases).
void resetAppState();
