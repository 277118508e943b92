// Comparing a destination's file with its source, and looking at a file's identity.
#include "engine/fs/FileSystem.h"

#include "engine/fs/FileSystemInternal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

using namespace FileSystemInternal;

// Set only when a pause is wanted between the two reads: it is called once, after the whole source
// has been hashed and before the destination is read back.
std::function<void()> FileSystem::betweenCompareReads;

namespace {

// Times closer than this are equal: the destination's file system's grain.
qint64 timeGranularity(const FileIdentity &destination, qint64 granularityNs)
{
    // A granularity of zero or below becomes 1 ns, so only equal times then match. Example: with
    // 100 ns asked and a destination time of 5000000000 ns, the grain becomes 1000000000 ns.
    const qint64 g = qMax<qint64>(granularityNs, 1);
    // A time in whole seconds comes from a file system that keeps no finer ones.
    return destination.mtimeNs % 1000000000LL == 0 && g < 1000000000LL ? 1000000000LL : g;
}

bool sameByDate(const FileIdentity &source, const FileIdentity &destination, qint64 granularityNs)
{
    const qint64 g = timeGranularity(destination, granularityNs);
    const qint64 ahead = destination.mtimeNs - source.mtimeNs;
    // Sizes must be equal and the times must lie strictly within one grain of each other, in
    // either direction. Example: with a grain of 1 s, the destination 0.5 s ahead matches, and 1 s
    // ahead does not.
    return source.size == destination.size && ahead > -g && ahead < g;
}

} // namespace

bool FileSystem::sameByLooks(const CompareRequest &request)
{
    // Both identities must be given and no content check asked. The very same inode is left to
    // compare(), which reports it as sameFile rather than Same.
    return request.source && request.destination && !request.byContent && !request.confirmContent
        && !(request.source->dev == request.destination->dev && request.source->ino == request.destination->ino)
        && sameByDate(*request.source, *request.destination, request.granularityNs);
}

CompareResult FileSystem::compare(const QString &source, const QString &destination, const CompareRequest &request) const
{
    using Status = CompareResult::Status;
    CompareResult r;
    // Both looks taken just before show the same file by size and time: nothing to look at again.
    if (sameByLooks(request)) {
        r.status = Status::Same;
        r.source = *request.source;
        r.destination = *request.destination;
        return r;
    }
    At src, dest;
    const bool sourceKnown = request.source != nullptr;
    // A source whose identity was given is located only if its bytes are to be read. Any failed
    // locate returns r as it was constructed.
    if ((!sourceKnown && !locate(source, request.folders, &src, false))
        || !locate(destination, request.folders, &dest, true))
        return r;
    struct stat ss, ds;
    // The destination is not followed through a link. A link there is not a regular file, so it
    // returns at the next check; the source, in contrast, is followed.
    if (::fstatat(dest.dir, dest.name.constData(), &ds, AT_SYMLINK_NOFOLLOW) != 0) {
        r.status = errno == ENOENT ? Status::Missing : Status::Failed;
        return r;
    }
    if (!S_ISREG(ds.st_mode))
        return r;
    r.destination = identityOf(ds);
    // A source that cannot be read is the copy's to report.
    r.status = Status::Differs;
    if (sourceKnown) {
        r.source = *request.source;
    } else {
        if (::fstatat(src.dir, src.name.constData(), &ss, 0) != 0 || !S_ISREG(ss.st_mode))
            return r;
        r.source = identityOf(ss);
    }
    // Two names for one inode: the status stays Differs, with sameFile set.
    if (r.source.dev == r.destination.dev && r.source.ino == r.destination.ino) {
        r.sameFile = true;
        return r;
    }
    const qint64 granularity = timeGranularity(r.destination, request.granularityNs);
    const qint64 ahead = r.destination.mtimeNs - r.source.mtimeNs;
    const bool sizeSame = r.source.size == r.destination.size;
    const bool timeSame = ahead > -granularity && ahead < granularity;
    // Newer only when the destination is ahead by a whole grain or more. Example: with a grain of
    // 1 s, 2 s ahead is newer and not timeSame.
    r.newer = ahead >= granularity;
    // Unequal sizes are never read. byContent reads whenever the sizes match; otherwise the bytes
    // are read only to confirm looks that already match.
    const bool read = request.byContent ? sizeSame : sizeSame && timeSame && request.confirmContent;
    if (!read) {
        // A difference found from looks alone stays Differs.
        if (!request.byContent && sizeSame && timeSame)
            r.status = Status::Same;
        return r;
    }
    if (sourceKnown && !locate(source, request.folders, &src, false))
        return r;
    // O_NONBLOCK keeps the open from waiting on a file that is not regular by now.
    const int in = ::openat(src.dir, src.name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return r;
    // The destination is read from the device, as a verified copy is read back.
    int back = ::openat(dest.dir, dest.name.constData(), O_RDONLY | O_DIRECT | O_NOFOLLOW | O_CLOEXEC);
    if (back < 0)
        back = ::openat(dest.dir, dest.name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened;
    // The file opened must be the one stat'ed earlier. If another file took the name meanwhile,
    // the result is Differs; if the open failed, it is Failed.
    if (back < 0 || ::fstat(back, &opened) != 0 || opened.st_dev != ds.st_dev || opened.st_ino != ds.st_ino) {
        r.status = back < 0 ? Status::Failed : Status::Differs;
        if (back >= 0)
            ::close(back);
        ::close(in);
        return r;
    }
    XXH128_hash_t sh = {0, 0}, dh = {0, 0};
    CopyEnd end = hashRead(in, r.source.size, request.cancel, &sh);
    if (end == CopyEnd::Done && betweenCompareReads)
        betweenCompareReads();
    if (end == CopyEnd::Done) {
        // Each side is read for the size its own stat gave, so a file that grew or shrank hashes
        // differently.
        end = readBack(back, ds.st_size, request.cancel, &dh);
        if (end == CopyEnd::Failed)
            r.status = Status::Failed;
    }
    // The very file looked at, unchanged since.
    struct stat after;
    // The source is checked after both reads, through the handle that was read. A change during
    // the reads means the hash may not stand for its bytes.
    const bool sourceKept = ::fstat(in, &after) == 0 && identityOf(after) == r.source;
    ::close(back);
    ::close(in);
    // Cancellation wins over every other outcome.
    if (end == CopyEnd::Cancelled) {
        r.status = Status::Cancelled;
    } else if (end == CopyEnd::Done && !sourceKept) {
        r.newer = false; // changed while read: copied as any changed file
    } else if (end == CopyEnd::Done && XXH128_isEqual(sh, dh)) {
        r.status = Status::Same;
        r.hashed = true;
        r.hashHigh = sh.high64;
        r.hashLow = sh.low64;
    }
    return r;
}

bool FileSystem::identity(const QString &path, FileIdentity *id) const
{
    QString host;
    struct stat st;
    if (!toHost(path, &host) || !statPath(host, &st))
        return false;
    *id = identityOf(st);
    return true;
}

bool FileSystem::stillFile(const QString &path, const FileIdentity &was) const
{
    QString host;
    struct stat st;
    if (!toHost(path, &host) || !statPath(host, &st))
        return false;
    // The stored identity is compared with what the path holds now, using the numbers kept for
    // that host path.
    return identityOf(st).sameFile(was, FileIdentity::numbersLastAt(enc(host)));
}

bool FileSystem::look(const QString &path, FolderHandles *folders, FileLook *out, bool followLinks) const
{
    At at;
    struct stat st;
    if (!locate(path, folders, &at, true)
        || ::fstatat(at.dir, at.name.constData(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    out->id = identityOf(st);
    out->regular = S_ISREG(st.st_mode);
    out->folder = S_ISDIR(st.st_mode);
    return true;
}

bool FileSystem::sameFile(const QString &a, const QString &b) const
{
    QString ha, hb;
    struct stat sa, sb;
    // False on any failure, including a missing file, so false does not prove two different files.
    if (!toHost(a, &ha) || !toHost(b, &hb) || !statPath(ha, &sa) || !statPath(hb, &sb))
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
