#include "engine/fs/DestinationDrive.h"

#include "engine/fs/FileSystem.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// statfs magic numbers (linux/magic.h and the file systems' own headers).
constexpr unsigned long kFuse = 0x65735546;
constexpr unsigned long kMsdos = 0x4d44;
constexpr unsigned long kExfat = 0x2011BAB0;
constexpr unsigned long kNtfs = 0x5346544e;
constexpr unsigned long kNtfs3 = 0x7366746e;
constexpr unsigned long kSmb = 0x517B;
constexpr unsigned long kCifs = 0xFF534D42;
constexpr unsigned long kSmb2 = 0xFE534D42;

// Local file systems that swap two names in one step (renameat2 RENAME_EXCHANGE).
constexpr unsigned long kExt4 = 0xEF53, kXfs = 0x58465342, kBtrfs = 0x9123683E, kTmpfs = 0x01021994,
                        kF2fs = 0xF2F52010;

constexpr qint64 kFatLimit = qint64(1) << 32; // FAT keeps a file's size in 32 bits

// The folder, or the nearest folder above it that exists, with its status.
bool existingFolder(QByteArray folder, QByteArray *found, struct stat *st)
{
    for (;;) {
        if (::stat(folder.constData(), st) == 0) {
            if (!S_ISDIR(st->st_mode))
                return false; // a file stands where a folder is needed: no folder will be made
            *found = folder;
            return true;
        }
        if (errno != ENOENT)
            return false; // unreadable, or the drive went away
        const int slash = folder.lastIndexOf('/');
        if (slash < 0 || folder == "/")
            return false;
        folder.truncate(slash == 0 ? 1 : slash);
    }
}

DriveInfo::Kind kindOfName(const QByteArray &text)
{
    const QByteArray t = text.toLower();
    if (t.contains("exfat"))
        return DriveInfo::Kind::ExFat;
    if (t.contains("ntfs"))
        return DriveInfo::Kind::Ntfs;
    if (t.contains("vfat") || t.contains("msdos") || t.contains("fat"))
        return DriveInfo::Kind::Fat;
    if (t.contains("cifs") || t.contains("smb"))
        return DriveInfo::Kind::Smb;
    return DriveInfo::Kind::Other;
}

// The type of a boot sector, for a FUSE file system on a device that names neither its type
// nor its subtype (exFAT and NTFS daemons mount as plain "fuseblk").
DriveInfo::Kind kindOfDevice(const QByteArray &device)
{
    const int fd = ::open(device.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return DriveInfo::Kind::Other;
    char sector[512];
    const bool read = ::pread(fd, sector, sizeof sector, 0) == ssize_t(sizeof sector);
    ::close(fd);
    if (!read)
        return DriveInfo::Kind::Other;
    const QByteArray s(sector, sizeof sector);
    if (s.mid(3, 8) == "EXFAT   ")
        return DriveInfo::Kind::ExFat;
    if (s.mid(3, 8) == "NTFS    ")
        return DriveInfo::Kind::Ntfs;
    if (s.mid(54, 3) == "FAT" || s.mid(82, 5) == "FAT32")
        return DriveInfo::Kind::Fat;
    return DriveInfo::Kind::Other;
}

// A FUSE mount's file system, from its line in /proc/self/mountinfo:
// "36 35 0:41 / /media/stick rw,relatime - fuse.fusefat fusefat rw,user_id=0".
// A field of mountinfo, its blanks and backslashes written as octal escapes ("\040").
QByteArray unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field.mid(i + 1, 3).toInt(nullptr, 8) > 0) {
            out += char(field.mid(i + 1, 3).toInt(nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

DriveInfo::Kind kindOfFuse(dev_t dev, DriveInfo *d)
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return DriveInfo::Kind::Other;
    const QByteArray wanted = QByteArray::number(major(dev)) + ':' + QByteArray::number(minor(dev));
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || fields[2] != wanted)
            continue;
        const int dash = int(fields.indexOf("-"));
        if (dash < 0 || dash + 2 >= fields.size())
            return DriveInfo::Kind::Other;
        const QByteArray &type = fields[dash + 1];
        const QByteArray &source = fields[dash + 2];
        d->fuseblk = type == "fuseblk";
        d->mountPoint = fields.size() > 4 ? unescapeMountField(fields[4]) : QByteArray();
        d->source = unescapeMountField(source);
        const int dot = type.indexOf('.');
        const DriveInfo::Kind named = kindOfName(dot >= 0 ? type.mid(dot + 1) : QByteArray());
        if (named != DriveInfo::Kind::Other)
            return named;
        const DriveInfo::Kind bySource = kindOfName(source.mid(source.lastIndexOf('/') + 1));
        if (bySource != DriveInfo::Kind::Other)
            return bySource;
        if (type == "fuseblk") {
            const DriveInfo::Kind onDevice = kindOfDevice(source);
            // The daemons that mount a device this way serve exFAT and NTFS, which refuse the same
            // names; a boot sector that cannot be read is taken for one of them.
            return onDevice == DriveInfo::Kind::Other ? DriveInfo::Kind::Ntfs : onDevice;
        }
        return DriveInfo::Kind::Other;
    }
    return DriveInfo::Kind::Other;
}

DriveInfo probe(const QByteArray &folder, const struct stat &st)
{
    DriveInfo d;
    struct statfs fs;
    if (::statfs(folder.constData(), &fs) != 0)
        return d;
    d.device = quint64(st.st_dev);
    d.folder = folder;
    switch ((unsigned long)fs.f_type) {
    case kFuse:
        d.fuse = true;
        d.kind = kindOfFuse(st.st_dev, &d);
        break;
    case kMsdos:
        d.kind = DriveInfo::Kind::Fat;
        break;
    case kExfat:
        d.kind = DriveInfo::Kind::ExFat;
        break;
    case kNtfs:
    case kNtfs3:
        d.kind = DriveInfo::Kind::Ntfs;
        break;
    case kSmb:
    case kCifs:
    case kSmb2:
        d.kind = DriveInfo::Kind::Smb;
        break;
    case kExt4:
    case kXfs:
    case kBtrfs:
    case kTmpfs:
    case kF2fs:
        d.kind = DriveInfo::Kind::Other;
        d.swapsNames = true;
        break;
    default:
        d.kind = DriveInfo::Kind::Other;
        break;
    }
    d.windowsNames = d.kind != DriveInfo::Kind::Other;
    d.ignoresCase = d.windowsNames;
    d.sizeLimit = d.kind == DriveInfo::Kind::Fat ? kFatLimit : 0;
    return d;
}

bool isDeviceName(QStringView base)
{
    static const char *const fixed[] = {"con", "prn", "aux", "nul"};
    for (const char *n : fixed)
        if (base.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    if (base.size() == 4 && base[3] >= QLatin1Char('1') && base[3] <= QLatin1Char('9'))
        return base.left(3).compare(QLatin1String("com"), Qt::CaseInsensitive) == 0
            || base.left(3).compare(QLatin1String("lpt"), Qt::CaseInsensitive) == 0;
    return false;
}

} // namespace

bool FileIdentity::numbersLastAt(const QByteArray &host)
{
    struct statfs fs;
    return ::statfs(host.constData(), &fs) != 0 || (unsigned long)fs.f_type != kFuse;
}

DriveInfo DriveInfo::of(const QByteArray &hostFolder)
{
    QByteArray folder;
    struct stat st;
    if (!existingFolder(hostFolder, &folder, &st))
        return DriveInfo();
    return probe(folder, st);
}

bool DriveInfo::freeSpace(quint64 *bytes, quint64 *block) const
{
    struct statvfs v;
    if (!known() || ::statvfs(folder.constData(), &v) != 0)
        return false;
    const quint64 unit = v.f_frsize ? v.f_frsize : v.f_bsize;
    *bytes = quint64(v.f_bavail) * unit;
    *block = unit ? unit : 1;
    return true;
}

bool DriveInfo::flush() const
{
    if (!known())
        return false;
    // A folder this user may write to but not read cannot be opened for syncfs; one above it
    // on the same drive can. Where none can, everything is flushed.
    QByteArray f = folder;
    int fd = -1;
    bool denied = false;
    for (;;) {
        fd = ::open(f.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            if (::fstat(fd, &st) != 0 || quint64(st.st_dev) != device) {
                ::close(fd);
                fd = -1;
            }
            break;
        }
        denied = errno == EACCES;
        const int slash = f.lastIndexOf('/');
        if (!denied || slash < 0 || f == "/")
            break;
        f.truncate(slash == 0 ? 1 : slash);
    }
    if (fd < 0) {
        if (!denied)
            return false;
        ::sync();
        return true;
    }
    bool ok = ::syncfs(fd) == 0;
    // syncfs leaves what a FUSE daemon holds to the daemon; a folder's fsync asks it to write
    // that to its device too (exfat-fuse does; a daemon may take no such request).
    if (fuse && ::fsync(fd) != 0 && errno != ENOSYS && errno != EINVAL)
        ok = false;
    ::close(fd);
    return ok;
}

namespace {

// The devices and images a FUSE daemon serving this mount point reads and writes: the mount's
// source where it names one, else the block devices and files named on the command line of a
// process that names the mount point there too (as "fusefat /dev/loop0 /media/stick" does).
std::vector<QByteArray> daemonDevices(const QByteArray &mountPoint, const QByteArray &source)
{
    std::vector<QByteArray> out;
    auto backing = [](const QByteArray &path) {
        struct stat st;
        return path.startsWith('/') && ::stat(path.constData(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode));
    };
    if (backing(source)) {
        out.push_back(source);
        return out;
    }
    if (mountPoint.isEmpty())
        return out;
    // Compared as text, never resolved: resolving a path on a share that hangs would hang here.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        if (!pid.front().isDigit())
            continue;
        const QByteArray proc = "/proc/" + pid.toLatin1();
        QFile cmdline(QString::fromLatin1(proc + "/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        QList<QByteArray> args = cmdline.readAll().split('\0');
        if (args.size() < 3)
            continue;
        args.removeFirst(); // the program itself
        char cwd[PATH_MAX];
        const ssize_t n = ::readlink((proc + "/cwd").constData(), cwd, sizeof cwd - 1);
        const QByteArray base = n > 0 ? QByteArray(cwd, int(n)) : QByteArray();
        QList<QByteArray> paths;
        for (const QByteArray &a : std::as_const(args)) {
            if (a.startsWith('/'))
                paths.append(QDir::cleanPath(QString::fromLocal8Bit(a)).toLocal8Bit());
            else if (!a.isEmpty() && !a.startsWith('-') && !base.isEmpty())
                paths.append(QDir::cleanPath(QString::fromLocal8Bit(base + '/' + a)).toLocal8Bit());
        }
        if (!paths.contains(mountPoint))
            continue;
        for (const QByteArray &p : std::as_const(paths))
            if (p != mountPoint && backing(p) && std::find(out.begin(), out.end(), p) == out.end())
                out.push_back(p);
    }
    return out;
}

} // namespace

bool DriveInfo::flushThroughDaemon(const std::vector<QByteArray> &files) const
{
    // A file's fsync reaches the daemon, which then writes what it holds of it to its device; a
    // daemon that takes no such request answers ENOSYS. A file gone since is not an error.
    bool ok = true;
    for (const QByteArray &file : files) {
        const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        if (::fsync(fd) != 0 && errno != ENOSYS && errno != EINVAL && errno != EROFS)
            ok = false;
        ::close(fd);
    }
    // The daemon writes its device through the page cache like any other program: that reaches
    // the device only with the device's own flush.
    bool reached = false;
    for (const QByteArray &device : daemonDevices(mountPoint, source)) {
        const int fd = ::open(device.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        if (::fsync(fd) == 0)
            reached = true;
        else if (errno != EINVAL && errno != EROFS)
            ok = false;
        ::close(fd);
    }
    if (!reached)
        ::sync();
    return ok;
}

bool DriveInfo::acceptsWindowsName(const QString &name)
{
    for (const QChar c : name) {
        if (c.unicode() < 0x20)
            return false;
        switch (c.unicode()) {
        case '"': case '*': case ':': case '<': case '>': case '?': case '\\': case '|':
            return false;
        default:
            break;
        }
    }
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return false;
    // "con.txt" and "con .tar.gz" open the device on Windows, as "con" does.
    QStringView base = QStringView(name).left(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    return !isDeviceName(base);
}

const DriveInfo &DriveCache::of(const QString &driveFolder)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (const DriveInfo *known = m_folders.value(driveFolder))
        return *known;
    QString host;
    QByteArray folder;
    struct stat st;
    const DriveInfo *info = nullptr;
    if (FileSystem::instance().toHost(driveFolder, &host) && existingFolder(QFile::encodeName(host), &folder, &st)) {
        for (const auto &i : m_infos)
            if (i->known() && i->device == quint64(st.st_dev))
                info = i.get();
        if (!info) {
            DriveInfo d = probe(folder, st);
            if (d.known()) {
                m_infos.push_back(std::make_unique<DriveInfo>(std::move(d)));
                info = m_infos.back().get();
            }
        }
    }
    if (!info) {
        // Not found out now (a race with an unmount, say): asked again for the next file.
        static const DriveInfo unknown;
        return unknown;
    }
    m_folders.insert(driveFolder, info);
    return *info;
}
