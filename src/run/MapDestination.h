#pragma once
#include <QString>
#include <QtGlobal>

// Where one selected entry goes; shared by the run and the preview.
struct Destination {
    bool pivotPassed = false;
    QString relativePart;
    QString destName;
    QString destFolder;
    QString destPath;
    QString sourcePath;
};

// Maps the entry with this folder (stored form) and name, reading the pivots and options of
// AppState at the moment of the call. With renaming on it runs FrmtF with serialIndex as CNX.
Destination MapDestination(const QString &folder, const QString &name, qint16 serialIndex);
