#pragma once
#include "rename/RenameRules.h"

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <memory>

class DateCache;
std::shared_ptr<DateCache> NewDateCache();

// Where one selected entry goes; shared by the run and the preview.
struct Destination {
    bool pivotPassed = false;
    bool removeFailed = false; // the rename pipeline could not remove the asked characters
    bool nameIllegal = false;  // find and replace or a date pattern left no usable name or folder
    bool dateFallback = false; // no date taken: the modification time stands in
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
    // Folders by date: the destination pivot plus the pattern ("yyyy/yyyy-MM-dd") applied to
    // the entry's date taken (else modified), in place of the source's folders.
    bool byDate = false;
    QString datePattern = QStringLiteral("yyyy/yyyy-MM-dd");
    // The sources' dates, read once; copies of these settings share it.
    std::shared_ptr<DateCache> dates = NewDateCache();
    bool readsDates() const { return byDate || (renameOn && rename.date.on()); }
};

// Maps the entry with this folder (stored form) and name; with renaming on it runs the rename
// pipeline with serialIndex as CNX.
Destination MapDestination(const MapSettings &settings, const QString &folder, const QString &name,
                           qint16 serialIndex);

// The same in two parts, for entries of one folder: what depends on the folder alone, then
// the rest for one name of it. entry: the entry's position in the snapshot whose dates were
// read (RunEngine::readDates), so its date is found by position; -1 when there is none.
Destination MapFolder(const MapSettings &settings, const QString &folder);
void MapName(const MapSettings &settings, const QString &folder, const QString &name, qint16 serialIndex,
             Destination *d, int entry = -1);

// The folders a date pattern makes below the pivot ("2026\2026-12-13"); false when a part
// would be empty, "." or "..", or hold a backslash.
bool DateFolders(const QString &pattern, const QDateTime &date, QString *relative);


// A name that another entry of the run took already, given "-2", "-3"... before its
// extension (and before the backup extension, which stays last).
QString NumberedName(const QString &destName, const QString &backupExt, int k);

// Names that the date rules give to more than one entry of a run: the first keeps its name,
// the next get "-2", "-3"... in list order. The plan and the run both go through one of these
// in the same order, so the plan holds the names the run gives.
class ClashNames {
public:
    // The name this entry takes in folder (both as mapped); remembered for the entries after it.
    QString take(const QString &folder, const QString &destName, const QString &backupExt);

private:
    QHash<QString, int> m_used; // lower-cased path -> the next number to try after it
};
