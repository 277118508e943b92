#pragma once
#include "engine/rename/RenameRules.h"

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <utility>
#include <vector>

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
                           int serialIndex);

// The same in two parts, for entries of one folder: what depends on the folder alone, then
// the rest for one name of it. entry: the entry's position in the snapshot whose dates were
// read (RunEngine::readDates), so its date is found by position; -1 when there is none.
Destination MapFolder(const MapSettings &settings, const QString &folder);
void MapName(const MapSettings &settings, const QString &folder, const QString &name, int serialIndex,
             Destination *d, int entry = -1);

// The folders a date pattern makes below the pivot ("2026\2026-12-13"); false when a part
// would be empty, "." or "..", or hold a backslash.
bool DateFolders(const QString &pattern, const QDateTime &date, QString *relative);


// folder + "\\" + name, made in one piece.
QString JoinedPath(const QString &folder, const QString &name);

// A name that another entry of the run took already, given "-2", "-3"... before its
// extension (and before the backup extension, which stays last).
QString NumberedName(const QString &destName, const QString &backupExt, int k);

// Names that the date rules give to more than one entry of a run: the first keeps its name,
// the next get "-2", "-3"... in list order. The plan and the run both go through one of these
// in the same order, so the plan holds the names the run gives.
class ClashNames {
public:
    // The name this entry takes in folder (both as mapped); remembered for the entries after it.
    // lowerName, when given, is pointed at the name taken lower-cased (as QString::toLower()
    // gives it), valid until the next call.
    QString take(const QString &folder, const QString &destName, const QString &backupExt,
                 QStringView *lowerName = nullptr);
    // Room for this many names, taken or numbered.
    void reserve(qsizetype names);

private:
    // Every name taken or numbered as its lower-cased path, the texts end to end in one buffer
    // (no string of its own each), with the next number to try after it; found by the hash of
    // that text, the text itself compared only where the hash is the same.
    struct Name {
        qsizetype at = 0, length = 0;
        int next = 2;
        int sameHash = -1; // an earlier name whose key has the same hash, or -1
    };
    std::vector<char16_t> m_text;
    std::vector<Name> m_names;
    QHash<size_t, int> m_byHash; // a key's hash -> the last name with it
    // The folder of the last call and its part of the keys: entries of one folder come together.
    bool m_hasFolder = false;
    QString m_folder, m_folderKey;
    QString m_key; // the key in hand
    // The last name looked up in that folder, and the name it found or added.
    QString m_lastName;
    int m_lastFirst = -1;

    void keyOf(const QString &name);
    // The name whose key is m_key, and whether it is added now.
    std::pair<int, bool> findOrAdd();
};
