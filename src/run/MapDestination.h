#pragma once
#include "rename/RenameRules.h"

#include <QString>
#include <QtGlobal>

// Where one selected entry goes; shared by the run and the preview.
struct Destination {
    bool pivotPassed = false;
    bool removeFailed = false; // the rename pipeline could not remove the asked characters
    QString relativePart;
    QString destName;
    QString destFolder;
    QString destPath;
    QString sourcePath;
};

// The settings the mapping reads, as values.
struct MapSettings {
    bool pivotOn = false;
    QString srcPivot;
    QString dstPivot;
    bool renameOn = false;
    QString backupExt;
    RenameSettings rename;
};

// Maps the entry with this folder (stored form) and name; with renaming on it runs the rename
// pipeline with serialIndex as CNX.
Destination MapDestination(const MapSettings &settings, const QString &folder, const QString &name,
                           qint16 serialIndex);

// The same in two parts, for entries of one folder: what depends on the folder alone, then
// the rest for one name of it.
Destination MapFolder(const MapSettings &settings, const QString &folder);
void MapName(const MapSettings &settings, const QString &folder, const QString &name, qint16 serialIndex,
             Destination *d);
