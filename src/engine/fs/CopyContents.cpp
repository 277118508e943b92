// The loops that copy a file's content and that hash it as it is copied, read back or read.
#include "engine/fs/FileSystemInternal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

namespace {

// The copy's and then its read-back's; aligned for reads that bypass the page cache. Such
// reads wait for each other, so they are large: 8 MiB reads went at 1.6 GB/s here, 1 MiB
// reads at 0.6 (as do reads through the cache). Only the pages a copy uses take memory.
struct AlignedBuffer {
    static constexpr size_t kSize = size_t(8) << 20;
    char *p = static_cast<char *>(std::aligned_alloc(4096, kSize));
    ~AlignedBuffer() { std::free(p); }
    char *data() const { return p; }
    size_t size() const { return p ? kSize : 0; }
};

AlignedBuffer &verifyBuffer()
{
    static thread_local AlignedBuffer buffer;
    return buffer;
}

} // namespace

namespace FileSystemInternal {

// Copies the size bytes that stat gave; a call that finds the end sooner ends the copy too.
// Stopping at the size saves the call that would only confirm the end, which is a good part
// of the work for a small file. A copy is done in steps of a few MiB, so that a cancel takes
// effect within one step however big the file is.
CopyEnd copyContents(int in, int out, off_t size, const std::atomic<bool> *cancel)
{
    constexpr off_t kStep = off_t(8) << 20;
    bool useRange = true;
    off_t total = 0;
    while (total < size) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return CopyEnd::Cancelled;
        if (useRange) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(std::min(kStep, size - total)), 0);
            if (n > 0) {
                total += n;
                continue;
            }
            if (n == 0)
                return CopyEnd::Done;
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM) {
                useRange = false; // fall back to plain reads and writes from where it stopped
                continue;
            }
            return CopyEnd::Failed;
        }
        static thread_local std::vector<char> buffer(1 << 20);
        const ssize_t n = ::read(in, buffer.data(), size_t(std::min<off_t>(off_t(buffer.size()), size - total)));
        if (n == 0)
            return CopyEnd::Done;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return CopyEnd::Failed;
        }
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return CopyEnd::Failed;
            }
            done += w;
        }
        total += n;
    }
    return CopyEnd::Done;
}

// A file with holes: only its data is copied, each extent to where it stands, so the holes
// stay holes (a plain copy writes them out as zeros); the size is set at the end. With hash,
// the bytes are hashed as they pass, the holes as the zeros they read as.
CopyEnd copySparse(int in, int out, off_t size, const std::atomic<bool> *cancel, XXH3_state_t *hash)
{
    constexpr off_t kStep = off_t(8) << 20;
    static const std::vector<char> zeros(size_t(1) << 20, 0);
    bool useRange = !hash;
    off_t pos = 0;
    while (pos < size) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return CopyEnd::Cancelled;
        off_t data = ::lseek(in, pos, SEEK_DATA);
        if (data < 0) {
            if (errno != ENXIO)
                return CopyEnd::Failed;
            data = size; // nothing but a hole from here
        }
        data = std::min(data, size);
        off_t hole = data < size ? ::lseek(in, data, SEEK_HOLE) : size;
        if (hole < 0)
            return CopyEnd::Failed;
        hole = std::min(hole, size);
        if (hash)
            for (off_t z = pos; z < data; z += off_t(zeros.size()))
                XXH3_128bits_update(hash, zeros.data(), size_t(std::min<off_t>(off_t(zeros.size()), data - z)));
        off_t at = data;
        while (at < hole) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return CopyEnd::Cancelled;
            const size_t want = size_t(std::min(kStep, hole - at));
            if (useRange) {
                loff_t from = at, to = at;
                const ssize_t n = ::copy_file_range(in, &from, out, &to, want, 0);
                if (n > 0) {
                    at += n;
                    continue;
                }
                if (n == 0)
                    return CopyEnd::Done; // the source ends sooner: it changed, as a plain copy finds
                if (errno == EINTR)
                    continue;
                if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM) {
                    useRange = false;
                    continue;
                }
                return CopyEnd::Failed;
            }
            AlignedBuffer &buffer = verifyBuffer();
            if (!buffer.size())
                return CopyEnd::Failed;
            const ssize_t n = ::pread(in, buffer.data(), std::min(want, buffer.size()), at);
            if (n == 0)
                return CopyEnd::Done;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return CopyEnd::Failed;
            }
            if (hash)
                XXH3_128bits_update(hash, buffer.data(), size_t(n));
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::pwrite(out, buffer.data() + done, size_t(n - done), at + done);
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return CopyEnd::Failed;
                }
                done += w;
            }
            at += n;
        }
        pos = hole;
    }
    if (::ftruncate(out, size) == 0)
        return CopyEnd::Done;
    // A drive that cannot grow a file so (some FUSE file systems) gets the last hole written out.
    struct stat now;
    if (::fstat(out, &now) != 0)
        return CopyEnd::Failed;
    for (off_t at = now.st_size; at < size;) {
        const ssize_t w = ::pwrite(out, zeros.data(), size_t(std::min<off_t>(off_t(zeros.size()), size - at)), at);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return CopyEnd::Failed;
        }
        at += w;
    }
    return CopyEnd::Done;
}

// A verified copy: plain reads and writes, the source's bytes hashed as they pass, so the
// source is read once. Stops at the size that stat gave; a source that ends sooner has
// changed, which the read-back finds (the copy is short of that size): not a match.
CopyEnd copyHashing(int in, int out, off_t size, const std::atomic<bool> *cancel, XXH3_state_t *hash)
{
    constexpr off_t kWriteBehind = off_t(8) << 20;
    AlignedBuffer &buffer = verifyBuffer();
    if (!buffer.size())
        return CopyEnd::Failed;
    off_t total = 0;
    while (total < size) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return CopyEnd::Cancelled;
        const ssize_t n = ::read(in, buffer.data(), size_t(std::min<off_t>(off_t(buffer.size()), size - total)));
        if (n == 0)
            return CopyEnd::Done;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return CopyEnd::Failed;
        }
        XXH3_128bits_update(hash, buffer.data(), size_t(n));
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return CopyEnd::Failed;
            }
            done += w;
        }
        // The copy goes to the device while the rest is read, so the flush before the
        // read-back has little left to wait for.
        if ((total + n) / kWriteBehind != total / kWriteBehind)
            ::sync_file_range(out, (total / kWriteBehind) * kWriteBehind, kWriteBehind, SYNC_FILE_RANGE_WRITE);
        total += n;
    }
    return CopyEnd::Done;
}

// Reads the flushed copy back and hashes it. The copy's pages are dropped from the cache
// first, so the bytes come from the device where the file system lets them go (a network
// share or a FUSE daemon may still answer from a cache of its own). A handle opened with
// O_DIRECT reads from the device without the cache at all, and spares the copying of every
// byte through it.
CopyEnd readBack(int fd, off_t size, const std::atomic<bool> *cancel, XXH128_hash_t *hash)
{
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    if (size > (off_t(1) << 20))
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t *)> state(XXH3_createState(), XXH3_freeState);
    if (!state || XXH3_128bits_reset(state.get()) != XXH_OK)
        return CopyEnd::Failed;
    AlignedBuffer &buffer = verifyBuffer();
    if (!buffer.size())
        return CopyEnd::Failed;
    off_t total = 0;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return CopyEnd::Cancelled;
        // No more than the rest asks for, in whole pages: a read that bypasses the cache
        // fills all it was asked for beyond the end with zeros. A page past the expected end
        // finds a copy that is longer than its source.
        const off_t rest = std::max<off_t>(size - total, 1);
        const size_t want = size_t(std::min<off_t>(off_t(buffer.size()), (rest + 4095) / 4096 * 4096));
        const ssize_t n = ::pread(fd, buffer.data(), want, total);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return CopyEnd::Failed;
        }
        XXH3_128bits_update(state.get(), buffer.data(), size_t(n));
        total += n;
    }
    if (total != size)
        return CopyEnd::Failed;
    *hash = XXH3_128bits_digest(state.get());
    // The copy is not kept in the cache after all: a verified run of many files would
    // otherwise push out what the rest of the system has there.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    return CopyEnd::Done;
}

// Hashes a file as a source is read, through the page cache. Fails when it does not hold
// the size that stat gave.
CopyEnd hashRead(int fd, off_t size, const std::atomic<bool> *cancel, XXH128_hash_t *hash)
{
    if (size > (off_t(1) << 20))
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t *)> state(XXH3_createState(), XXH3_freeState);
    if (!state || XXH3_128bits_reset(state.get()) != XXH_OK)
        return CopyEnd::Failed;
    AlignedBuffer &buffer = verifyBuffer();
    if (!buffer.size())
        return CopyEnd::Failed;
    off_t total = 0;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return CopyEnd::Cancelled;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return CopyEnd::Failed;
        }
        XXH3_128bits_update(state.get(), buffer.data(), size_t(n));
        total += n;
    }
    if (total != size)
        return CopyEnd::Failed;
    *hash = XXH3_128bits_digest(state.get());
    return CopyEnd::Done;
}

} // namespace FileSystemInternal
