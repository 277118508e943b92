// Copying a file through a nameless or temporary file, and putting a deferred copy in place.
#include "engine/fs/FileSystem.h"

#include "engine/fs/FileSystemInternal.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <mutex>
#include <set>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

using namespace FileSystemInternal;

namespace FileSystemInternal {

// A temporary name in the destination's folder, made to be tried with O_EXCL or linkat.
bool temporaryName(const At &dest, QByteArray *name)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6];
    if (::getentropy(random, sizeof random) != 0)
        return false;
    *name = dest.dir == AT_FDCWD ? dest.folder + "/.qb-copy-" : QByteArray(".qb-copy-");
    for (unsigned char r : random)
        *name += letters[r % (sizeof letters - 1)];
    return true;
}

} // namespace FileSystemInternal

namespace {

// FAT and exFAT, network shares and some FUSE file systems cannot keep Unix permission bits or
// times and refuse the change (fusefat answers ENOSYS, the kernel's FAT driver EPERM for a mode
// the stick cannot show); the copy is still whole. Any other failure fails the copy.
bool keptOrUnsupported(int rc)
{
    return rc == 0 || errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS;
}

// The process's umask, read without changing it (changing it would race with other threads).
mode_t processUmask()
{
    static const mode_t mask = [] {
        QFile f(QStringLiteral("/proc/self/status"));
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : f.readAll().split('\n'))
                if (line.startsWith("Umask:"))
                    return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
        }
        return mode_t(0777); // unknown: always set the mode afterwards
    }();
    return mask;
}

// The source's extended attributes onto the copy, ACLs (system.posix_acl_*) and file
// capabilities among them, before the copy has a name. A namespace this process may not set
// (trusted and security as a normal user) is left out, as cp -a does; a drive that cannot keep
// one is noted in notKept. False only where the drive has no room for them.
bool copyAttributes(int in, int out, int *notKept, bool *noRoom)
{
    char listed[1024];
    std::vector<char> more;
    const char *names = listed;
    ssize_t length = ::flistxattr(in, listed, sizeof listed);
    if (length < 0 && errno == ERANGE) {
        const ssize_t need = ::flistxattr(in, nullptr, 0);
        if (need > 0) {
            more.resize(size_t(need));
            length = ::flistxattr(in, more.data(), more.size());
            names = more.data();
        }
    }
    if (length <= 0)
        return true; // none, or a file system without them
    std::vector<char> value;
    for (const char *name = names; name < names + length; name += std::strlen(name) + 1) {
        ssize_t size = ::fgetxattr(in, name, nullptr, 0);
        if (size < 0)
            continue;
        value.resize(size_t(size) + 1);
        size = ::fgetxattr(in, name, value.data(), value.size());
        if (size < 0 || ::fsetxattr(out, name, value.data(), size_t(size), 0) == 0)
            continue;
        if (errno == EPERM || errno == EACCES)
            continue;
        if (errno == ENOSPC || errno == EDQUOT) {
            *noRoom = true;
            return false;
        }
        *notKept |= std::strncmp(name, "system.posix_acl_", 17) == 0 ? CopyResult::Acl : CopyResult::ExtendedAttributes;
    }
    return true;
}

// Whether a clone may share the source's blocks: a file system that refused once is not asked
// again.
std::mutex cloneLock;
std::set<dev_t> noClone;
bool cloneMayWork(dev_t dev)
{
    std::lock_guard<std::mutex> hold(cloneLock);
    return !noClone.count(dev);
}
bool cloned(int in, int out, dev_t dev)
{
    if (!cloneMayWork(dev))
        return false;
    if (::ioctl(out, FICLONE, in) == 0)
        return true;
    if (errno != EXDEV) { // another file system: the next copy may be on the same one
        std::lock_guard<std::mutex> hold(cloneLock);
        noClone.insert(dev);
    }
    return false;
}

// A new empty file with a temporary name in the destination's folder.
int makeTemporary(const At &dest, QByteArray *name, int access,
                  const std::function<void(const QByteArray &)> &announce = nullptr)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray n;
        if (!temporaryName(dest, &n))
            return -1;
        if (announce)
            announce(dest.dir == AT_FDCWD ? n : dest.folder + '/' + n);
        const int fd = ::openat(dest.dir, n.constData(), access | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            *name = n;
            return fd;
        }
    }
    return -1;
}

// Gives a nameless file its name. Linking the handle itself needs no path; where the
// kernel allows that only to privileged callers, the file's entry under /proc does it.
bool linkNameless(int fd, int dir, const char *name)
{
    static std::atomic<bool> emptyPathWorks{true};
    const bool tryEmptyPath = emptyPathWorks.load(std::memory_order_relaxed);
    if (tryEmptyPath) {
        if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0)
            return true;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL)
            return false;
    }
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, self.constData(), dir, name, AT_SYMLINK_FOLLOW) != 0)
        return false;
    if (tryEmptyPath)
        emptyPathWorks = false; // refused to this caller: go through /proc from now on
    return true;
}

// Gives the complete copy tmp the destination's name, in one step, over any file of that name.
// The file replaced is held open meanwhile: the kernel then frees its blocks when it is let
// go, not while it keeps the folder locked for the rename. Where the disk discards freed
// blocks, that wait would otherwise hold up every other copy into the folder.
bool replaceWith(const At &dest, const QByteArray &tmp)
{
    const int old = ::openat(dest.dir, dest.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const bool ok = ::renameat(dest.dir, tmp.constData(), dest.dir, dest.name.constData()) == 0;
    if (old >= 0)
        ::close(old);
    return ok;
}

// A file as its file system holds it now, past any attributes the kernel keeps from before
// (a FUSE daemon may change a file behind them, as fusefat does when it renames one).
bool freshStat(int dir, const char *name, struct stat *st)
{
    struct statx sx;
    if (::statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &sx) != 0)
        return ::fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW) == 0;
    *st = {};
    st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st->st_ino = ino_t(sx.stx_ino);
    st->st_mode = mode_t(sx.stx_mode);
    st->st_nlink = nlink_t(sx.stx_nlink);
    st->st_uid = uid_t(sx.stx_uid);
    st->st_gid = gid_t(sx.stx_gid);
    st->st_size = off_t(sx.stx_size);
    st->st_atim = {time_t(sx.stx_atime.tv_sec), long(sx.stx_atime.tv_nsec)};
    st->st_mtim = {time_t(sx.stx_mtime.tv_sec), long(sx.stx_mtime.tv_nsec)};
    st->st_ctim = {time_t(sx.stx_ctime.tv_sec), long(sx.stx_ctime.tv_nsec)};
    return true;
}

// The copy under its name, given its modification time again where naming it changed that
// (fusefat stamps the present time on a file it renames): only changed files would otherwise
// find every copy newer than its source. named: the copy as it stood before it got its name;
// mtime: its time to set; atime: the access time to set, or none to keep the file's (fusefat
// takes no UTIME_OMIT). *now: the file as it then stands.
bool keepTimeUnderName(int dir, const char *name, const struct stat &named, const struct timespec &mtime,
                       const struct timespec *atime, bool durable, struct stat *now)
{
    if (!freshStat(dir, name, now) || now->st_ino != named.st_ino)
        return false;
    if (now->st_mtim.tv_sec == named.st_mtim.tv_sec && now->st_mtim.tv_nsec == named.st_mtim.tv_nsec)
        return true;
    const struct timespec times[2] = {atime ? *atime : now->st_atim, mtime};
    if (!keptOrUnsupported(::utimensat(dir, name, times, AT_SYMLINK_NOFOLLOW)))
        return true; // the copy is whole; its time is what the file system gave it
    if (durable) {
        const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    struct stat again;
    if (freshStat(dir, name, &again) && again.st_ino == named.st_ino)
        *now = again;
    return true;
}

} // namespace

std::function<void(int)> FileSystem::beforeReadBack;
std::function<int(const QString &)> FileSystem::copyFault;

bool FileSystem::CopyFile(const QString &source, const QString &destination, bool durable, FolderHandles *folders,
                          bool expectNew)
{
    CopyRequest r;
    r.durable = durable;
    r.folders = folders;
    r.expectNew = expectNew;
    return copy(source, destination, r).ok();
}

CopyResult FileSystem::copy(const QString &source, const QString &destination, const CopyRequest &request)
{
    CopyResult result;
    // Called where a step failed: a drive that is full is told apart from other failures.
    auto noteRoom = [&result] {
        if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)
            result.noRoom = true;
        else if (errno == EROFS || errno == EACCES)
            result.destinationRefused = true;
    };
    // Some FUSE daemons answer a full drive with another error (fusefat: EPERM): a write that
    // failed where the drive has less room left than the rest of the file failed for room.
    auto noteRoomAfterWrite = [&](int out, off_t size) {
        noteRoom();
        struct statvfs fs;
        struct stat now;
        if (!result.noRoom && ::fstatvfs(out, &fs) == 0 && ::fstat(out, &now) == 0)
            result.noRoom = quint64(fs.f_bavail) * fs.f_frsize < quint64(std::max<off_t>(size - now.st_size, 1));
    };
    if (copyFault) {
        if (const int fault = copyFault(destination)) {
            errno = fault;
            noteRoom();
            return result;
        }
    }
    FolderHandles *folders = request.folders;
    const bool durable = request.durable;
    At src, dest;
    if (!locate(source, folders, &src, false) || !locate(destination, folders, &dest, true))
        return result;

    struct stat st;
    if (::fstatat(src.dir, src.name.constData(), &st, 0) != 0 || !S_ISREG(st.st_mode))
        return result; // checked before opening: opening a pipe or a device could block or act
    // A destination that stands may be neither a folder nor read-only. A caller that knows
    // the name is free saves the look-up; should a file stand there after all, the check is
    // made when the copy is given its name.
    auto refused = [&](bool *exists) {
        struct stat dst;
        *exists = ::fstatat(dest.dir, dest.name.constData(), &dst, AT_SYMLINK_NOFOLLOW) == 0;
        return *exists && (S_ISDIR(dst.st_mode) || (S_ISREG(dst.st_mode) && (dst.st_mode & 0222) == 0));
    };
    bool destExists = false;
    if (!request.expectNew && refused(&destExists)) {
        struct stat dst;
        result.destinationRefused = ::fstatat(dest.dir, dest.name.constData(), &dst, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(dst.st_mode); // read-only; a folder there is another matter
        return result;
    }
    const int in = ::openat(src.dir, src.name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return result;
    if (st.st_size > (off_t(1) << 20))
        ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL); // a larger read-ahead for big files

    // The new content is written as a file without a name and given its name only when
    // complete: nothing half-written is ever seen, a killed run leaves nothing behind, and the
    // folder changes once. Over an existing file it gets a temporary name for the instant
    // before the rename; where the disk has no nameless files, a temporary name throughout.
    QByteArray tmp;
    static const bool procFds = ::access("/proc/self/fd", X_OK) == 0; // how a nameless file gets its name
    // A nameless file can be made with the source's mode at once, as nobody can open it;
    // where the umask leaves that mode whole, no change of mode is needed afterwards.
    const mode_t mode = st.st_mode & 07777;
    const mode_t made = mode & 0777 & ~processUmask();
    int out = -1;
    const int access = request.verify ? O_RDWR : O_WRONLY; // a verified copy is read back
    if (procFds)
        out = dest.dir == AT_FDCWD ? ::open(dest.folder.constData(), O_TMPFILE | access | O_CLOEXEC, mode & 0777)
                                   : ::openat(dest.dir, ".", O_TMPFILE | access | O_CLOEXEC, mode & 0777);
    const bool nameless = out >= 0;
    if (!nameless)
        out = makeTemporary(dest, &tmp, access, request.onTemporary);
    if (out < 0) {
        noteRoom();
        ::close(in);
        return result;
    }
    CopyEnd end;
    // Only a file with fewer blocks than bytes can have holes; any other takes the plain loop.
    const bool holes = qint64(st.st_blocks) * 512 < qint64(st.st_size);
    std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t *)> sourceHash(nullptr, XXH3_freeState);
    if (request.verify) {
        sourceHash.reset(XXH3_createState());
        end = !sourceHash || XXH3_128bits_reset(sourceHash.get()) != XXH_OK ? CopyEnd::Failed
            : holes ? copySparse(in, out, st.st_size, request.cancel, sourceHash.get())
                    : copyHashing(in, out, st.st_size, request.cancel, sourceHash.get());
    } else if (st.st_size > 0 && cloned(in, out, st.st_dev)) {
        end = CopyEnd::Done;
    } else {
        end = holes ? copySparse(in, out, st.st_size, request.cancel, nullptr)
                    : copyContents(in, out, st.st_size, request.cancel);
    }
    if (end == CopyEnd::Failed)
        noteRoomAfterWrite(out, st.st_size);
    bool ok = end == CopyEnd::Done;
    // The owner first: a change of owner drops a file capability and the set-user-ID bit.
    static const bool root = ::geteuid() == 0;
    const bool chowned = ok && root && (st.st_uid != ::geteuid() || st.st_gid != ::getegid());
    if (chowned)
        ok = keptOrUnsupported(::fchown(out, st.st_uid, st.st_gid));
    if (ok)
        ok = copyAttributes(in, out, &result.notKept, &result.noRoom);
    if (!request.verify)
        ::close(in);
    if (ok && !(nameless && made == mode && !chowned))
        ok = keptOrUnsupported(::fchmod(out, mode));
    if (ok) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ok = keptOrUnsupported(::futimens(out, times));
    }
    if (ok && durable && ::fsync(out) != 0) {
        noteRoom();
        ok = false;
    }
    // Verified: the copy reaches the device, is read back from there and must give the hash
    // the source's bytes gave; and the source must not have changed meanwhile, or the hash
    // would stand for bytes it no longer holds. Only then does the copy get its name.
    bool mismatch = false;
    CopyEnd checked = CopyEnd::Done;
    int back = out; // the handle the copy is read back through
    if (ok && request.verify) {
        XXH128_hash_t copied = {0, 0};
        const XXH128_hash_t expected = XXH3_128bits_digest(sourceHash.get());
        mismatch = !(durable || ::fdatasync(out) == 0);
        if (mismatch)
            noteRoom();
        if (!mismatch && beforeReadBack)
            beforeReadBack(out);
        // A FUSE file system may write what came through a handle only when the handle is
        // closed (fusefat gives back zeros until then): a copy under a temporary name is read
        // back through a handle of its own. A nameless file is on a kernel file system.
        // Where the file system allows it, the handle bypasses the page cache (O_DIRECT).
        if (!mismatch && !nameless) {
            mismatch = ::close(out) != 0;
            if (mismatch)
                noteRoom();
            out = -1;
            if (!mismatch) {
                back = ::openat(dest.dir, tmp.constData(), O_RDONLY | O_DIRECT | O_CLOEXEC);
                if (back < 0)
                    back = ::openat(dest.dir, tmp.constData(), O_RDONLY | O_CLOEXEC);
            }
            mismatch = back < 0;
        } else if (!mismatch && st.st_size > (off_t(1) << 20)) { // a small one gains less than the open costs
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(out);
            const int direct = ::open(self.constData(), O_RDONLY | O_DIRECT | O_CLOEXEC);
            if (direct >= 0)
                back = direct;
        }
        if (!mismatch) {
            checked = readBack(back, st.st_size, request.cancel, &copied);
            mismatch = checked == CopyEnd::Failed || (checked == CopyEnd::Done && !XXH128_isEqual(copied, expected));
        }
        struct stat after;
        if (!mismatch && checked == CopyEnd::Done)
            mismatch = ::fstat(in, &after) != 0 || after.st_size != st.st_size
                || after.st_mtim.tv_sec != st.st_mtim.tv_sec || after.st_mtim.tv_nsec != st.st_mtim.tv_nsec;
        ok = !mismatch && checked == CopyEnd::Done;
        if (ok) {
            result.hashed = true;
            result.hashHigh = expected.high64;
            result.hashLow = expected.low64;
        }
    }
    if (request.verify)
        ::close(in);
    struct stat outSt;
    if (ok)
        ok = ::fstat(back, &outSt) == 0;
    if (back != out && back >= 0)
        ::close(back);
    // Replaces the file that stands at the destination with the complete copy, named tmp.
    auto replace = [&] {
        struct stat standing;
        const bool stands = nameless || ::fstatat(dest.dir, dest.name.constData(), &standing, AT_SYMLINK_NOFOLLOW) == 0;
        if (!stands)
            return replaceWith(dest, tmp); // a new file, under a temporary name until now
        if (request.beforeReplace) {
            const QByteArray host = dest.dir == AT_FDCWD ? dest.name : dest.folder + '/' + dest.name;
            const QByteArray temporary = dest.dir == AT_FDCWD ? tmp : dest.folder + '/' + tmp;
            if (!request.beforeReplace(dest.dir, dest.name, host, temporary, identityOf(outSt)))
                return false;
        }
        result.replaced = true;
        if (request.deferReplace) {
            result.pendingTemporary = dest.dir == AT_FDCWD ? tmp : dest.folder + '/' + tmp;
            result.pendingDestination = dest.dir == AT_FDCWD ? dest.name : dest.folder + '/' + dest.name;
            return true;
        }
        return replaceWith(dest, tmp);
    };
    if (ok && nameless) {
        bool replacing = destExists;
        if (!replacing) {
            ok = linkNameless(out, dest.dir, dest.name.constData());
            if (!ok && errno != EEXIST)
                noteRoom();
            bool standing = false;
            // A file stands there after all: replace it as an existing destination is.
            replacing = !ok && errno == EEXIST && !refused(&standing);
        }
        if (replacing && request.deferReplace) {
            const QByteArray host = dest.dir == AT_FDCWD ? dest.name : dest.folder + '/' + dest.name;
            if (request.beforeReplace && !request.beforeReplace(dest.dir, dest.name, host, QByteArray(), identityOf(outSt))) {
                ::close(out);
                return result;
            }
            // Kept nameless until commitReplace(): a run that dies meanwhile leaves nothing. The
            // name it takes there for the instant before the rename is chosen now, so that a
            // record can name it before it exists.
            result.replaced = true;
            result.pendingFd = out;
            result.pendingDestination = host;
            QByteArray name;
            if (temporaryName(dest, &name))
                result.pendingName = dest.dir == AT_FDCWD ? name : dest.folder + '/' + name;
            result.status = CopyResult::Status::Ok;
            result.made = identityOf(outSt);
            return result;
        }
        if (replacing) {
            ok = false;
            for (int attempt = 0; attempt < 100 && !ok; ++attempt) {
                if (!temporaryName(dest, &tmp))
                    break;
                if (request.onTemporary)
                    request.onTemporary(dest.dir == AT_FDCWD ? tmp : dest.folder + '/' + tmp);
                ok = linkNameless(out, dest.dir, tmp.constData());
                if (!ok && errno != EEXIST)
                    break;
            }
            if (ok && !replace()) {
                ::unlinkat(dest.dir, tmp.constData(), 0);
                ok = false;
            }
        }
    }
    // An abandoned copy gives up its pages at once: a flush under way would otherwise hold the
    // file and write them all to the device before the file could go.
    if (!ok && out >= 0)
        (void)::ftruncate(out, 0);
    if (out >= 0 && ::close(out) != 0) {
        if (ok)
            noteRoom();
        ok = false;
    }
    // The temporary file takes a free name without replacing anything; only a file that stands
    // there is replaced, after the caller's step. A disk that cannot rename so is looked at first.
    bool named = false;
    if (ok && !nameless && !destExists) {
        if (::renameat2(dest.dir, tmp.constData(), dest.dir, dest.name.constData(), RENAME_NOREPLACE) == 0)
            named = true;
        else if (errno == EEXIST || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            ok = !refused(&destExists);
        else
            ok = false;
        if (ok && !named && !destExists)
            named = ok = ::renameat(dest.dir, tmp.constData(), dest.dir, dest.name.constData()) == 0;
        if (!ok)
            noteRoom(); // a folder that has to grow for the name may have no room
    }
    if (ok && !nameless && !named)
        ok = replace();
    if (!ok) {
        if (!nameless)
            ::unlinkat(dest.dir, tmp.constData(), 0);
        result.hashed = false;
        result.status = end == CopyEnd::Cancelled || checked == CopyEnd::Cancelled ? CopyResult::Status::Cancelled
            : mismatch && !result.noRoom                                           ? CopyResult::Status::Mismatch
                                                                                   : CopyResult::Status::Failed;
        return result;
    }
    // The file as it stands under its name, its time set again where the name changed it.
    // Linking a nameless file changes no time that its identity holds.
    struct stat underName;
    if (!nameless && !result.pending()) {
        if (keepTimeUnderName(dest.dir, dest.name.constData(), outSt, st.st_mtim, &st.st_atim, durable, &underName))
            outSt = underName;
    }
    if (durable) {
        const int dfd = ::open(dest.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    result.status = CopyResult::Status::Ok;
    result.made = identityOf(outSt);
    return result;
}

bool FileSystem::commitReplace(CopyResult &copy, bool durable, const std::function<void()> &before, FileIdentity *made)
{
    const QByteArray &dest = copy.pendingDestination;
    QByteArray tmp = copy.pendingTemporary;
    bool beforeDone = false;
    if (copy.pendingFd >= 0 && before) {
        // Where the file replaced goes first (to the trash), the nameless copy takes its name in
        // one step, with no temporary name. Where it stays, or another file takes the name
        // meanwhile, the copy replaces that through a temporary name, as below.
        before();
        beforeDone = true;
        if (linkNameless(copy.pendingFd, AT_FDCWD, dest.constData())) {
            const bool closed = ::close(copy.pendingFd) == 0;
            copy.pendingFd = -1;
            if (!closed) {
                ::unlink(dest.constData());
                return false;
            }
            return placed(copy, dest, durable, made);
        }
    }
    if (copy.pendingFd >= 0) {
        // The nameless copy gets a temporary name for the instant before the rename: the one
        // chosen beforehand, or, should that be taken, another.
        At at = locateWhole(dest);
        at.dir = AT_FDCWD;
        bool linked = false;
        for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
            if (attempt == 0 && !copy.pendingName.isEmpty())
                tmp = copy.pendingName;
            else if (!temporaryName(at, &tmp))
                break;
            linked = linkNameless(copy.pendingFd, AT_FDCWD, tmp.constData());
            if (!linked && errno != EEXIST)
                break;
        }
        const bool closed = ::close(copy.pendingFd) == 0;
        copy.pendingFd = -1;
        if (!linked || !closed) {
            if (linked)
                ::unlink(tmp.constData());
            return false;
        }
    }
    // The file replaced is held open across the rename, so its blocks are freed after it.
    const int old = ::open(dest.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (before && !beforeDone)
        before();
    const bool ok = ::rename(tmp.constData(), dest.constData()) == 0;
    if (old >= 0)
        ::close(old);
    if (!ok) {
        ::unlink(tmp.constData());
        return false;
    }
    return placed(copy, dest, durable, made);
}

// A replacing copy under its name: its time as it was, flushed there when asked, and its identity.
bool FileSystem::placed(const CopyResult &copy, const QByteArray &dest, bool durable, FileIdentity *made)
{
    const int slash = dest.lastIndexOf('/');
    struct stat named = {}, now;
    named.st_ino = ino_t(copy.made.ino);
    named.st_mtim = {time_t(copy.made.mtimeNs / 1000000000LL), long(copy.made.mtimeNs % 1000000000LL)};
    const bool kept = keepTimeUnderName(AT_FDCWD, dest.constData(), named, named.st_mtim, nullptr, false, &now);
    if (durable) {
        // Some file systems (FAT through FUSE) make the renamed file anew: flushed under its name.
        const int fd = ::open(dest.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        const int dfd = ::open(slash > 0 ? dest.left(slash).constData() : "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    *made = kept ? identityOf(now) : copy.made;
    return true;
}

void FileSystem::abandonReplace(CopyResult &copy)
{
    if (copy.pendingFd >= 0)
        ::close(copy.pendingFd);
    copy.pendingFd = -1;
    if (!copy.pendingTemporary.isEmpty())
        ::unlink(copy.pendingTemporary.constData());
}
