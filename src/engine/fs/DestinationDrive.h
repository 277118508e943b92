#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

// What the file system that holds a folder accepts: USB sticks, memory cards and network
// shares refuse names and sizes that the disk takes, and ignore letter case.
struct DriveInfo {
    enum class Kind { Unknown, Other, Fat, ExFat, Ntfs, Smb };
    Kind kind = Kind::Unknown; // Unknown: the folder's file system could not be found out
    quint64 device = 0;
    bool fuse = false;
    bool fuseblk = false;      // a FUSE mount of a block device, which the kernel writes back itself
    QByteArray mountPoint, source; // a FUSE mount's, from /proc/self/mountinfo
    bool windowsNames = false; // refuses the names Windows refuses
    bool ignoresCase = false;
    qint64 sizeLimit = 0;      // a file of this many bytes or more cannot stand there; 0: none
    bool swapsNames = false;   // two names trade their files in one step (FileSystem::SwapWithin)
    QByteArray folder;         // the host folder looked at: the folder or the nearest one above it that exists

    bool known() const { return kind != Kind::Unknown; }
    // The steps its modification times are kept in: FAT keeps 2 s, and exFAT as mounted here
    // no finer.
    qint64 timeGranularityNs() const { return kind == Kind::Fat || kind == Kind::ExFat ? 2000000000LL : 1; }
    // Bytes free to this user, and the size a file is rounded up to; false when not known.
    bool freeSpace(quint64 *bytes, quint64 *block) const;
    // Writes what this file system holds in memory onto its device (syncfs); false when that
    // failed or the drive is gone.
    bool flush() const;
    // A FUSE daemon that reads and writes its device itself (not fuseblk) keeps what it was given
    // until asked: each of these files (host paths) is flushed, so the daemon writes it out, then
    // the device or image behind the daemon; where that cannot be found or opened, everything
    // (sync). False when a flush failed.
    bool flushThroughDaemon(const std::vector<QByteArray> &files) const;
    bool writesThroughDaemon() const { return fuse && !fuseblk; }
    // A name this file system can hold (the name is one path component already).
    bool accepts(const QString &name) const { return !windowsNames || acceptsWindowsName(name); }

    // The kind of a host folder's file system, found out afresh. A folder still to be made
    // is looked for in the nearest folder above it that exists.
    static DriveInfo of(const QByteArray &hostFolder);
    // No " * : < > ? \ | or control character, no dot or space at the end, not a device name
    // (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension, any case).
    static bool acceptsWindowsName(const QString &name);
};

// The file systems of a run's folders, each looked at once; on any thread.
class DriveCache {
public:
    // The file system of a drive-letter folder; the same object for as long as the cache lives.
    const DriveInfo &of(const QString &driveFolder);

private:
    std::mutex m_lock; // the room check and the plan of the moves ask at once
    QHash<QString, const DriveInfo *> m_folders;
    std::vector<std::unique_ptr<DriveInfo>> m_infos; // one per device, and one unknown
};
