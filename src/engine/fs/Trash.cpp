#include "engine/fs/Trash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

QByteArray parentOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : QByteArray("/");
}

QByteArray baseName(const QByteArray &path) { return path.mid(path.lastIndexOf('/') + 1); }

bool makeDir(const QByteArray &path, mode_t mode)
{
    if (::mkdir(path.constData(), mode) == 0)
        return true;
    struct stat st;
    return errno == EEXIST && ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeDirs(const QByteArray &path, mode_t mode)
{
    struct stat st;
    if (::lstat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (path != "/" && !makeDirs(parentOf(path), mode))
        return false;
    return makeDir(path, mode);
}

// The top folder of the volume that holds path: the last folder upwards on the same device.
QByteArray topOf(const QByteArray &path, dev_t dev)
{
    QByteArray top = path;
    for (;;) {
        if (top == "/")
            return top;
        const QByteArray up = parentOf(top);
        struct stat st;
        if (::stat(up.constData(), &st) != 0 || st.st_dev != dev)
            return top;
        top = up;
    }
}

// A trash folder ready to take files: its files and info folders made.
bool ready(const QByteArray &trash, bool shared)
{
    const mode_t mode = 0700;
    if (!(shared ? makeDir(trash, mode) : makeDirs(trash, mode)))
        return false;
    struct stat st;
    // A trash that is a link could send files anywhere.
    if (::lstat(trash.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (shared && st.st_uid != ::getuid())
        return false;
    return makeDir(trash + "/files", mode) && makeDir(trash + "/info", mode)
        && ::access((trash + "/files").constData(), W_OK | X_OK) == 0
        && ::access((trash + "/info").constData(), W_OK | X_OK) == 0;
}

struct Found {
    QByteArray trash; // empty: none can be made
    QByteArray top;   // the volume's top folder; empty for the home trash (absolute paths)
};

// The trash for a file on device dev, found once per device; again when refresh is set (its
// folders were removed since: emptied by hand, or by a file manager that takes them too).
Found trashFor(const QByteArray &host, dev_t dev, bool refresh = false)
{
    static std::mutex mutex;
    static std::unordered_map<unsigned long long, Found> cache;
    static QByteArray cachedHome;
    std::lock_guard<std::mutex> lock(mutex);
    const QByteArray home = Trash::homeTrash();
    if (home != cachedHome) { // the tests move the home trash
        cache.clear();
        cachedHome = home;
    }
    if (auto it = cache.find(dev); it != cache.end()) {
        if (!refresh)
            return it->second;
        cache.erase(it);
    }
    Found f;
    // The home trash serves the file system that holds it.
    QByteArray existing = home;
    struct stat st;
    while (::stat(existing.constData(), &st) != 0 && existing != "/")
        existing = parentOf(existing);
    if (st.st_dev == dev) {
        if (ready(home, false))
            f.trash = home;
    } else {
        const QByteArray top = topOf(parentOf(host), dev);
        const QByteArray uid = QByteArray::number(uint(::getuid()));
        // An administrator's $topdir/.Trash (sticky, no link) holds a folder per user.
        const QByteArray admin = top + (top.endsWith('/') ? "" : "/") + ".Trash";
        struct stat a;
        if (::lstat(admin.constData(), &a) == 0 && S_ISDIR(a.st_mode) && (a.st_mode & S_ISVTX)
            && ready(admin + '/' + uid, true)) {
            f.trash = admin + '/' + uid;
            f.top = top;
        } else {
            const QByteArray own = top + (top.endsWith('/') ? "" : "/") + ".Trash-" + uid;
            if (ready(own, true)) {
                f.trash = own;
                f.top = top;
            }
        }
    }
    cache.emplace(dev, f);
    return f;
}

QByteArray infoText(const QByteArray &host, const Found &f)
{
    QByteArray path = host;
    if (!f.top.isEmpty() && f.top != "/" && host.startsWith(f.top + '/'))
        path = host.mid(f.top.size() + 1); // relative to the volume, which may be mounted elsewhere later
    // The C library's reentrant local time reads the zone once; Qt's looks it up on every call.
    const time_t now = ::time(nullptr);
    struct tm local;
    char date[32] = "";
    if (::localtime_r(&now, &local))
        ::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + QByteArray(path).toPercentEncoding("/") + "\nDeletionDate=" + date + '\n';
}

} // namespace

QByteArray Trash::homeTrash()
{
    QByteArray data = qgetenv("XDG_DATA_HOME");
    if (data.isEmpty() || !data.startsWith('/'))
        data = QFile::encodeName(QDir::homePath()) + "/.local/share";
    return data + "/Trash";
}

bool Trash::reserve(const QByteArray &host, dev_t dev, TrashSpot *spot)
{
    Found f = trashFor(host, dev);
    if (f.trash.isEmpty())
        return false;
    bool refreshed = false;
    const QByteArray text = infoText(host, f);
    const QByteArray base = baseName(host);
    // A name taken already (files of one name from many folders) gets a random suffix at once:
    // counting up through the taken ones would cost a look-up each.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QByteArray name = base;
        if (attempt > 0) {
            unsigned char r[4];
            if (::getentropy(r, sizeof r) != 0)
                return false;
            name += '.' + QByteArray(reinterpret_cast<const char *>(r), sizeof r).toHex();
        }
        const QByteArray info = f.trash + "/info/" + name + ".trashinfo";
        // The .trashinfo is made first and alone: it is what reserves the name.
        const int fd = ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            if (errno != ENOENT || refreshed)
                return false;
            // The trash went since it was found: made again, then this name tried again.
            refreshed = true;
            f = trashFor(host, dev, true);
            if (f.trash.isEmpty())
                return false;
            --attempt;
            continue;
        }
        struct stat taken;
        const QByteArray file = f.trash + "/files/" + name;
        const bool free = ::lstat(file.constData(), &taken) != 0;
        const bool written = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
        ::close(fd);
        if (!free || !written) {
            ::unlink(info.constData());
            if (!written)
                return false;
            continue;
        }
        spot->file = file;
        spot->info = info;
        return true;
    }
    return false;
}

bool Trash::move(int dir, const QByteArray &name, const TrashSpot &spot)
{
    if (::renameat(dir, name.constData(), AT_FDCWD, spot.file.constData()) == 0)
        return true;
    release(spot);
    return false;
}

void Trash::release(const TrashSpot &spot) { ::unlink(spot.info.constData()); }

bool Trash::restore(const TrashSpot &spot, const QByteArray &host)
{
    struct stat st;
    if (::lstat(host.constData(), &st) == 0 || ::lstat(spot.file.constData(), &st) != 0)
        return false;
    // renameat2 with RENAME_NOREPLACE: a file that appeared meanwhile is never replaced.
    if (::renameat2(AT_FDCWD, spot.file.constData(), AT_FDCWD, host.constData(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        // No such rename here (some FUSE file systems): a link where links exist, otherwise
        // a rename right after the check.
        if (::link(spot.file.constData(), host.constData()) == 0) {
            ::unlink(spot.file.constData());
        } else if (errno == EEXIST || ::lstat(host.constData(), &st) == 0
                   || ::rename(spot.file.constData(), host.constData()) != 0) {
            return false;
        }
    }
    ::unlink(spot.info.constData());
    return true;
}
