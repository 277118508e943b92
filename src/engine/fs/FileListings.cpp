// Listing a folder's files and folders, and a file's attributes, length and date.
#include "engine/fs/FileSystem.h"

#include "engine/fs/FileSystemInternal.h"

#include <QFileInfo>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

using namespace FileSystemInternal;

namespace {

// Orders names for std::sort as Qt's case-insensitive compare would, with a case-sensitive compare
// breaking ties so that names differing only in case still get a fixed order: "a.txt" and "A.txt"
// fold equal, then 'A' (0x41) < 'a' puts "A.txt" first.
bool isNameLess(const QString &a, const QString &b)
{
    // Most names are ASCII, which is compared here without folding the case of every
    // character as Qt does (a folder of 32,767 names sorted three times as fast); the order is
    // Qt's. From the first character outside ASCII on, Qt compares.
    const auto *p = reinterpret_cast<const char16_t *>(a.utf16()), *q = reinterpret_cast<const char16_t *>(b.utf16());
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = p[i], y = q[i];
        // Or-ing the two characters tests both at once: the result reaches 0x80 when either one is
        // outside ASCII.
        if ((x | y) >= 0x80) {
            const int c = QString::compare(a, b, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a < b;
        }
        if (x == y)
            continue;
        // Only A to Z are folded, so '_' (0x5F) sorts before both 'a' and 'A'.
        x = x >= u'A' && x <= u'Z' ? char16_t(x + 32) : x;
        y = y >= u'A' && y <= u'Z' ? char16_t(y + 32) : y;
        if (x != y)
            return x < y;
    }
    // When one folded name is a prefix of the other, the shorter comes first ("ab" before "ABC").
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Lists a host directory; wantFolders picks folders, otherwise every other kind of entry.
bool listHost(const QString &hostDir, bool wantFolders, QStringList *names, bool sorted = true)
{
    // Cleared first, so a folder that cannot be opened leaves an empty list as well as returning
    // false.
    names->clear();
    const QByteArray dirName = enc(hostDir);
    DIR *dir = ::opendir(dirName.constData());
    if (!dir)
        return false;
    const int dfd = ::dirfd(dir);
    while (dirent *e = ::readdir(dir)) {
        const char *n = e->d_name;
        // Only "." and ".." are skipped; other names starting with a dot are listed.
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        bool isDir;
        if (e->d_type == DT_DIR)
            isDir = true;
        else if (e->d_type == DT_REG)
            isDir = false;
        else {
            // d_type can be DT_UNKNOWN or a link; fstatat with no flags follows links, so a link
            // to a folder counts as a folder, and a dangling link counts as a file.
            struct stat st;
            isDir = ::fstatat(dfd, n, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir != wantFolders)
            continue;
        QString name;
        if (!decodeHost(QByteArrayView(n), &name) || name.contains(QLatin1Char('\\')))
            continue; // cannot be written as a drive-letter path
        names->append(name);
    }
    ::closedir(dir);
    // FileNames() passes false here and keeps readdir's order.
    if (sorted)
        std::sort(names->begin(), names->end(), isNameLess);
    return true;
}

} // namespace

bool FileSystem::GetAttributes(const QString &path, int *attributes) const
{
    QString host;
    struct stat st;
    // stat follows links, so a link reports its target's attributes, and a dangling link fails.
    if (!toHost(path, &host) || !statPath(host, &st))
        return false;
    int a = 0;
    if (S_ISDIR(st.st_mode))
        a |= kFolderBit;
    // Read-only only when no write bit is set for the owner, the group or others.
    if ((st.st_mode & 0222) == 0)
        a |= kReadOnlyBit;
    if (QFileInfo(host).fileName().startsWith(QLatin1Char('.')))
        a |= kHiddenBit;
    *attributes = a;
    return true;
}

bool FileSystem::FileLength(const QString &path, qint64 *length) const
{
    QString host;
    struct stat st;
    if (!toHost(path, &host) || !statPath(host, &st) || S_ISDIR(st.st_mode))
        return false;
    *length = qint64(st.st_size);
    return true;
}

bool FileSystem::FileLength(const FolderHandles::Folder *folder, const QString &name, qint64 *length) const
{
    struct stat st;
    // validComponent keeps the lookup to a single name inside the open folder; a folder held only
    // with O_PATH still serves fstatat.
    if (!folder || folder->fd < 0 || !validComponent(name)
        || ::fstatat(folder->fd, enc(name).constData(), &st, 0) != 0 || S_ISDIR(st.st_mode))
        return false;
    *length = qint64(st.st_size);
    return true;
}

bool FileSystem::FileDateTime(const QString &path, QDateTime *dateTime) const
{
    QString host;
    struct stat st;
    if (!toHost(path, &host) || !statPath(host, &st))
        return false;
    *dateTime = QDateTime::fromSecsSinceEpoch(qint64(st.st_mtim.tv_sec));
    return true;
}

// The pattern is ignored: every file is listed.
bool FileSystem::ListFiles(const QString &folder, QStringList *names, const QString &) const
{
    QString host;
    if (!toHost(folder, &host))
        return false;
    return listHost(host, false, names);
}

bool FileSystem::FileNames(const QString &folder, QStringList *names) const
{
    QString host;
    return toHost(folder, &host) && listHost(host, false, names, false);
}

bool FileSystem::ListFolders(const QString &folder, QStringList *names) const
{
    QString host;
    if (!toHost(folder, &host))
        return false;
    return listHost(host, true, names);
}
