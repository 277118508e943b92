// Deleting and renaming files.
#include "engine/fs/FileSystem.h"

#include "engine/fs/DestinationDrive.h"
#include "engine/fs/FileSystemInternal.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FileSystemInternal;

bool FileSystem::DeleteFile(const QString &path)
{
    QString host;
    if (!toHost(path, &host))
        return false;
    const QByteArray h = enc(host);
    struct stat st;
    if (::lstat(h.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)
        return false; // read-only
    return ::unlink(h.constData()) == 0;
}

namespace {

// Renames without replacing a file that stands at the new name.
bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat st; // the drive takes no such flag (FUSE daemons, shares): look first
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT)
        return false;
    return ::rename(from.constData(), to.constData()) == 0;
}

// A case-only rename in two steps, through a name of its own (not a copy's temporary name:
// a file found under it after a crash is a whole file). A file of the new name on a share that
// minds case after all is never replaced: the old name is put back.
bool renameThroughTemporary(const QByteArray &from, const QByteArray &to)
{
    const At folder = locateWhole(from);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray tmp;
        if (!temporaryName(folder, &tmp))
            return false;
        tmp.replace("/.qb-copy-", "/.qb-rename-");
        if (!renameNoReplace(from, tmp)) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (renameNoReplace(tmp, to))
            return true;
        ::rename(tmp.constData(), from.constData());
        return false;
    }
    return false;
}

} // namespace

std::function<void()> FileSystem::onMoved;

bool FileSystem::MoveWithin(const QByteArray &oldHost, const QByteArray &newHost, int *err)
{
    if (renameNoReplace(oldHost, newHost)) {
        if (onMoved)
            onMoved();
        return true;
    }
    *err = errno;
    return false;
}

std::function<int()> FileSystem::swapFault;

bool FileSystem::SwapWithin(const QByteArray &a, const QByteArray &b, int *err)
{
    if (swapFault) {
        if (const int fault = swapFault()) {
            *err = fault;
            return false;
        }
    }
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0) {
        if (onMoved)
            onMoved();
        return true;
    }
    *err = errno;
    return false;
}

bool FileSystem::RenameFile(const QString &oldPath, const QString &newPath)
{
    QString ho, hn;
    if (!toHost(oldPath, &ho) || !toHost(newPath, &hn))
        return false;
    const QByteArray o = enc(ho), n = enc(hn);
    struct stat so, sn;
    if (::lstat(o.constData(), &so) != 0 || S_ISDIR(so.st_mode))
        return false;
    if (ho == hn)
        return true;
    // Where letter case is ignored a new spelling of the name is this very file: it goes through
    // a temporary name, as some drives take no change of case in one step. Another name is
    // never taken from a file that stands there.
    const int slash = o.lastIndexOf('/');
    if (DriveInfo::of(slash > 0 ? o.left(slash) : QByteArray("/")).ignoresCase)
        return ho.compare(hn, Qt::CaseInsensitive) == 0 ? renameThroughTemporary(o, n) : renameNoReplace(o, n);
    // On a case-sensitive disk the new name may be another file: never replace it.
    if (::lstat(n.constData(), &sn) == 0 && !(sn.st_dev == so.st_dev && sn.st_ino == so.st_ino))
        return false;
    return ::rename(o.constData(), n.constData()) == 0;
}
