#pragma once
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

struct stat;

class QUrl;

// The only place that turns drive-letter paths ("c:\data\a.txt") into host paths and back.
// Drives map to host directories; the current drive and folder live here, never in the
// process's working directory. Every operation reports failure to its caller and shows nothing.
// Folders held open while a run copies into and out of them, so that each file's name is
// looked up in its folder alone instead of walking its whole path again for every file.
// Belongs to one thread; a few folders are kept, the least recently used is closed first.
class FolderHandles {
public:
    FolderHandles() = default;
    FolderHandles(const FolderHandles &) = delete;
    FolderHandles &operator=(const FolderHandles &) = delete;
    ~FolderHandles();

    struct Folder {
        QString drivePath;  // as the program writes it
        QByteArray host;    // its path on this system
        int fd = -1;        // -1 when it cannot be opened
    };
    // The folder of a drive path, converted and opened once; null when the path is not one
    // the program can write.
    const Folder *get(QStringView driveFolder);

private:
    std::vector<Folder> m_entries; // most recently used last
};

// The file a copy made, as the disk knows it.
struct FileIdentity {
    quint64 dev = 0, ino = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0; // modification time, nanoseconds since the epoch
    bool operator==(const FileIdentity &o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs;
    }
    // Whether this is still the file o was. FUSE file systems (exfat-fuse, fusefat) number a
    // file anew whenever the kernel forgets it and looks it up again, and a stick plugged in
    // again gets a new device: there (numbersLast false) only size and time can tell.
    bool sameFile(const FileIdentity &o, bool numbersLast) const
    {
        return numbersLast ? *this == o : size == o.size && mtimeNs == o.mtimeNs;
    }
    // Whether the file system holding a host path keeps a file's device and inode numbers (not
    // FUSE); true when that cannot be found out.
    static bool numbersLastAt(const QByteArray &host);
    // The identity a file's status gives.
    static FileIdentity of(const struct stat &st);
};

// What a copy is asked to do beyond copying.
struct CopyRequest {
    bool durable = false;   // flushed to disk before the call returns
    bool verify = false;    // read back from the device and compared before it gets its name
    FolderHandles *folders = nullptr; // the caller's open folders, or none
    bool expectNew = false; // the caller knows of no file of that name there
    // Set by another thread to abandon the copy in hand: nothing is left under any name.
    const std::atomic<bool> *cancel = nullptr;
    // Called when the new content is complete, just before it replaces the file that stands at
    // the destination (dir and name locate it, host is its whole path); false keeps that file
    // and fails the copy. It may move the old file away.
    // temporary is the whole path of the complete copy's name for that instant (empty while
    // the copy is still nameless), copy the copy's identity.
    std::function<bool(int dir, const QByteArray &name, const QByteArray &host, const QByteArray &temporary,
                       const FileIdentity &copy)>
        beforeReplace;
    // Over an existing file, the complete copy is left under its temporary name and
    // commitReplace() gives it the destination's name later (after the run's journal names it).
    bool deferReplace = false;
    // Called with the whole path of a temporary name just before it is made.
    std::function<void(const QByteArray &temporary)> onTemporary;
};

struct CopyResult {
    enum class Status { Ok, Failed, Cancelled, Mismatch };
    Status status = Status::Failed;
    bool ok() const { return status == Status::Ok; }
    bool replaced = false;  // a file stood at the destination and was replaced
    bool noRoom = false;    // failed for want of room on the destination's drive (ENOSPC, EFBIG, EDQUOT)
    // Failed because the destination cannot be written: a read-only file system or file, or a
    // folder this user may not write (EROFS, EACCES).
    bool destinationRefused = false;
    FileIdentity made;      // the copy, when ok
    // With deferReplace, over an existing file: the copy's temporary name and the
    // destination, both whole paths; the copy is not in place yet.
    // The copy is still nameless (pendingFd open) or under a temporary name.
    QByteArray pendingTemporary, pendingDestination;
    int pendingFd = -1;
    // A nameless copy's temporary name at commitReplace(), not made yet (a whole path).
    QByteArray pendingName;
    bool pending() const { return pendingFd >= 0 || !pendingTemporary.isEmpty(); }
    bool hashed = false;    // hash holds the content's XXH3-128 (verified copies)
    quint64 hashHigh = 0, hashLow = 0;
    // What the source carries and the destination's drive could not keep (the copy is made all
    // the same): a bit for extended attributes, one for an ACL.
    enum NotKept { ExtendedAttributes = 1, Acl = 2 };
    int notKept = 0;
};

// What compare() is asked: whether a file that stands at a destination is the source's.
struct CompareRequest {
    qint64 granularityNs = 1;    // the destination's time resolution: times closer than this are equal
    bool byContent = false;      // the content decides, whatever the dates
    bool confirmContent = false; // same size and time must hold the same content as well
    FolderHandles *folders = nullptr;
    const std::atomic<bool> *cancel = nullptr;
    // The source (a plain file) as the caller looked at it just before, so it is not looked at
    // again; null: compare() looks. A content read still finds a change since that look.
    const FileIdentity *source = nullptr;
    // The file at the destination (a plain file, links not followed) as the caller looked at it
    // just before: with the source's look it decides alone, when the two are the same by size
    // and time; any other answer is looked for again.
    const FileIdentity *destination = nullptr;
};

// A file as one look at it found it, links followed.
struct FileLook {
    FileIdentity id;
    bool regular = false; // a plain file: not a folder, a device or a pipe
    bool folder = false;
};

struct CompareResult {
    // Missing: nothing stands there; Failed: a folder, a link or a file that cannot be read.
    enum class Status { Same, Differs, Missing, Failed, Cancelled };
    Status status = Status::Failed;
    bool newer = false;         // the destination's time is later than the source's
    bool sameFile = false;      // the destination is the source itself (a hard link, a linked folder)
    FileIdentity destination;   // the file that stands there
    FileIdentity source;        // the source as compared
    bool hashed = false;        // both were read: the content's XXH3-128
    quint64 hashHigh = 0, hashLow = 0;
};

class FileSystem {
public:
    static constexpr int kFolderBit = 16;
    static constexpr int kReadOnlyBit = 1;
    static constexpr int kHiddenBit = 2;

    static FileSystem &instance();

    // Drive table: lower-case letter to host directory.
    using DriveTable = QMap<QChar, QString>;
    static DriveTable defaultDrives(); // c: is "/", mounted volumes take d:, e:, ...
    void setDrives(const DriveTable &table);
    const DriveTable &drives() const { return m_drives; }

    // "x:" or "x:\a\b" (also "x:\a\b\") to a host path. Fails for an unknown drive,
    // a network path, a relative path, and components that are "." or ".." or hold "/"
    // or half of a surrogate pair.
    // components, when given, receives the number of names behind the drive.
    bool toHost(const QString &drivePath, QString *hostPath, int *components = nullptr) const;
    // An existing folder that can be entered.
    bool isFolder(const QString &drivePath) const;
    // An absolute host path to "x:\a\b" through the drive with the longest matching directory.
    // Fails when no drive holds it or a name in it holds a backslash.
    bool fromHost(const QString &hostPath, QString *drivePath) const;
    // A local file URL, as a drop carries it, to "x:\a\b" as fromHost does; also fails when
    // the path's bytes are not valid UTF-8, since its text would name another file.
    bool fromUrl(const QUrl &url, QString *drivePath) const;

    // A single name that may stand as one path component.
    static bool isValidName(const QString &name);

    bool isDriveReady(const QString &drive) const;
    QStringList ListDrives() const; // "c:", "d:", ... in letter order

    QString currentDrive() const { return m_currentDrive; }   // "c:"
    QString currentFolder() const;                              // "c:\" or "c:\a\b"
    QString currentFolderOf(const QString &drive) const;        // a drive's own current folder

    bool ChangeDrive(const QString &drive);  // "c:" or "c:\"
    bool ChangeFolder(const QString &path);  // "c:\..." or a name relative to the current folder
    bool MakeFolder(const QString &name);    // relative to the current folder, or absolute

    // Copies through a temporary file in the destination folder and renames it into place,
    // keeping the source's modification time and permission bits, its extended attributes and
    // ACLs, its owner (as root) and its holes where the destination's file system can hold them
    // (FAT, exFAT and network shares may refuse). With durable, the copy is
    // flushed to disk before the call returns. Fails for a read-only destination.
    // folders, when given, keeps the folders open for the next copies of the same caller.
    // expectNew: the caller knows of no file of that name there.
    bool CopyFile(const QString &source, const QString &destination, bool durable = false,
                  FolderHandles *folders = nullptr, bool expectNew = false);
    // The same, with what the copy made.
    CopyResult copy(const QString &source, const QString &destination, const CopyRequest &request);
    // Called with the new file's handle between its flush and its read-back in a verified copy;
    // lets tests change what was written.
    static std::function<void(int fd)> beforeReadBack;
    // Called at the start of every copy with its destination; a non-zero errno fails the copy
    // as that error would (tests: a drive that turns out full at a chosen copy).
    static std::function<int(const QString &destination)> copyFault;
    static std::function<void()> onMoved;
    // Called before two names are swapped; a non-zero errno fails the swap as that error would
    // (tests: a drive that turns out unable to swap).
    static std::function<int()> swapFault;
    // Called in compare() between reading the source and reading the destination; lets tests
    // change the source meanwhile.
    static std::function<void()> betweenCompareReads;
    // Puts a deferred copy in place: before() runs first (it may move the old file away), then
    // the rename; made receives the copy's identity under its name. On failure the copy goes.
    bool commitReplace(CopyResult &copy, bool durable, const std::function<void()> &before, FileIdentity *made);
    void abandonReplace(CopyResult &copy);
    // Compares the file at the destination with the source: by size and modification time to
    // the granularity, or by content (the destination read from the device, as a verified
    // copy is read back). A source that changes while it is read is not the same.
    CompareResult compare(const QString &source, const QString &destination, const CompareRequest &request) const;
    // Whether the request's looks alone make compare() answer the same, touching nothing.
    static bool sameByLooks(const CompareRequest &request);
    // A file's identity; false when it does not exist.
    bool identity(const QString &path, FileIdentity *id) const;
    // Whether the file at path is still the one was identifies (see FileIdentity::sameFile).
    bool stillFile(const QString &path, const FileIdentity &was) const;
    // One look at a file through the caller's open folders (or none); false when nothing can
    // be looked at there. followLinks false: a link is looked at itself.
    bool look(const QString &path, FolderHandles *folders, FileLook *out, bool followLinks = true) const;
    bool DeleteFile(const QString &path);  // refuses a read-only file and a folder
    bool RenameFile(const QString &oldPath, const QString &newPath);
    // Moves a file to a free name on its own file system in one step (host paths); never
    // replaces a file that stands there. *err: the reason when false (EXDEV another file
    // system, EEXIST taken).
    static bool MoveWithin(const QByteArray &oldHost, const QByteArray &newHost, int *err);
    // Two files on one file system trade names in one step (host paths): at no moment is
    // either without a name. *err: the reason when false (EINVAL: the drive cannot).
    static bool SwapWithin(const QByteArray &a, const QByteArray &b, int *err);

    bool GetAttributes(const QString &path, int *attributes) const;
    bool FileLength(const QString &path, qint64 *length) const;
    // The length of a file of a folder held open; false where FileLength() is.
    bool FileLength(const FolderHandles::Folder *folder, const QString &name, qint64 *length) const;
    bool FileDateTime(const QString &path, QDateTime *dateTime) const;
    // Names of the files of a folder, hidden ones included, no folders, sorted without regard
    // to case. The pattern is always "*.*", which matches every name.
    bool ListFiles(const QString &folder, QStringList *names, const QString &pattern = QStringLiteral("*.*")) const;
    bool ListFolders(const QString &folder, QStringList *names) const;
    // The names ListFiles() gives, in the folder's own order.
    bool FileNames(const QString &folder, QStringList *names) const;

    // True when both paths exist and are the same file (device and inode).
    bool sameFile(const QString &a, const QString &b) const;

private:
    FileSystem();
    static bool placed(const CopyResult &copy, const QByteArray &dest, bool durable, FileIdentity *made);
    bool resolve(const QString &path, QString *drivePath) const; // absolute or relative to current
    DriveTable m_drives;
    QString m_currentDrive;
    QMap<QChar, QString> m_currentFolders; // drive letter -> "x:\..."
};

// The drive of a drive-letter path, lower-case ("c:"), or empty.
QString driveOf(const QString &path);
