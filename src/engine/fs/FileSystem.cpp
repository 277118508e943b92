#include "engine/fs/FileSystem.h"

#include "engine/fs/DestinationDrive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

namespace {

struct ParsedPath {
    QChar letter;
    QStringList components;
};

// A lone half of a surrogate pair is written to disk as U+FFFD: the name of another file.
bool surrogatesPaired(QStringView c)
{
    for (qsizetype i = 0; i < c.size(); ++i) {
        if (!c[i].isSurrogate())
            continue;
        if (!c[i].isHighSurrogate() || i + 1 == c.size() || !c[i + 1].isLowSurrogate())
            return false;
        ++i;
    }
    return true;
}

bool validComponent(QStringView c)
{
    return !c.isEmpty() && c != QLatin1String(".") && c != QLatin1String("..")
        && !c.contains(QLatin1Char('/')) && !c.contains(QChar(0)) && surrogatesPaired(c);
}

// The drive letter of "x:", "x:" or "x:" (lower case); false for anything else.
// Drive-relative paths ("x:a") are not used by the program.
bool driveLetter(const QString &path, QChar *letter)
{
    if (path.size() < 2 || path[1] != QLatin1Char(':') || !path[0].isLetter() || path[0].unicode() > 127)
        return false;
    if (path.size() > 2 && path[2] != QLatin1Char('\\'))
        return false;
    *letter = path[0].toLower();
    return true;
}

// Calls f for each name of the path behind its drive, passing over doubled backslashes as
// Windows does; false, before any call, when a name may not stand in a path.
template <typename F> bool forEachComponent(const QString &path, F f)
{
    const QStringView rest = QStringView(path).mid(2);
    for (int pass = 0; pass < 2; ++pass) { // validate everything first, then report
        qsizetype i = 0;
        const qsizetype n = rest.size();
        while (i < n) {
            if (rest[i] == QLatin1Char('\\')) {
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < n && rest[j] != QLatin1Char('\\'))
                ++j;
            const QStringView c = rest.mid(i, j - i);
            if (pass == 0 && !validComponent(c))
                return false;
            if (pass == 1)
                f(c);
            i = j;
        }
    }
    return true;
}

bool parseAbsolute(const QString &path, ParsedPath *out)
{
    if (!driveLetter(path, &out->letter))
        return false;
    out->components.clear();
    return forEachComponent(path, [out](QStringView c) { out->components.append(c.toString()); });
}

QString format(const ParsedPath &p)
{
    return QString(p.letter) + QLatin1String(":\\") + p.components.join(QLatin1Char('\\'));
}

QByteArray enc(const QString &host) { return QFile::encodeName(host); }

// A host name or path as text. False when the bytes do not come back unchanged from the text
// (not valid UTF-8, as a Latin-1 "caf\xe9"): the text would stand for another file or none.
bool decodeHost(QByteArrayView bytes, QString *text)
{
    bool ascii = true; // nearly every name: always survives, and costs no second conversion
    for (const char b : bytes)
        if (uchar(b) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        *text = QString::fromLatin1(bytes);
        return true;
    }
    // A leading byte order mark is part of the name: kept, not skipped as decodeName does.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    *text = utf8.decode(bytes);
    return !utf8.hasError() && enc(*text) == bytes;
}

bool statPath(const QString &host, struct stat *st) { return ::stat(enc(host).constData(), st) == 0; }

bool isNameLess(const QString &a, const QString &b)
{
    // Most names are ASCII, which is compared here without folding the case of every
    // character as Qt does (a folder of 32,767 names sorted three times as fast); the order is
    // Qt's. From the first character outside ASCII on, Qt compares.
    const auto *p = reinterpret_cast<const char16_t *>(a.utf16()), *q = reinterpret_cast<const char16_t *>(b.utf16());
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = p[i], y = q[i];
        if ((x | y) >= 0x80) {
            const int c = QString::compare(a, b, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a < b;
        }
        if (x == y)
            continue;
        x = x >= u'A' && x <= u'Z' ? char16_t(x + 32) : x;
        y = y >= u'A' && y <= u'Z' ? char16_t(y + 32) : y;
        if (x != y)
            return x < y;
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Lists a host directory; wantFolders picks folders, otherwise every other kind of entry.
bool listHost(const QString &hostDir, bool wantFolders, QStringList *names, bool sorted = true)
{
    names->clear();
    const QByteArray dirName = enc(hostDir);
    DIR *dir = ::opendir(dirName.constData());
    if (!dir)
        return false;
    const int dfd = ::dirfd(dir);
    while (dirent *e = ::readdir(dir)) {
        const char *n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        bool isDir;
        if (e->d_type == DT_DIR)
            isDir = true;
        else if (e->d_type == DT_REG)
            isDir = false;
        else {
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
    if (sorted)
        std::sort(names->begin(), names->end(), isNameLess);
    return true;
}

// FAT and exFAT, network shares and some FUSE file systems cannot keep Unix permission bits or
// times and refuse the change (fusefat answers ENOSYS, the kernel's FAT driver EPERM for a mode
// the stick cannot show); the copy is still whole. Any other failure fails the copy.
bool keptOrUnsupported(int rc)
{
    return rc == 0 || errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS;
}

// Copies the size bytes that stat gave; a call that finds the end sooner ends the copy too.
// Stopping at the size saves the call that would only confirm the end, which is a good part
// of the work for a small file. A copy is done in steps of a few MiB, so that a cancel takes
// effect within one step however big the file is.
enum class CopyEnd { Done, Failed, Cancelled };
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

// A verified copy: plain reads and writes, the source's bytes hashed as they pass, so the
// source is read once. Stops at the size that stat gave; a source that ends sooner has
// changed, which the read-back finds (the copy is short of that size): not a match.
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

FileIdentity identityOf(const struct stat &st)
{
    FileIdentity id;
    id.dev = quint64(st.st_dev);
    id.ino = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return id;
}

} // namespace

std::function<void(int)> FileSystem::beforeReadBack;
std::function<void()> FileSystem::betweenCompareReads;

QString driveOf(const QString &path)
{
    if (path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter())
        return path.left(2).toLower();
    return QString();
}

FileSystem &FileSystem::instance()
{
    static FileSystem fs;
    return fs;
}

FileSystem::FileSystem() { setDrives(defaultDrives()); }

FileSystem::DriveTable FileSystem::defaultDrives()
{
    DriveTable table;
    table.insert(QLatin1Char('c'), QStringLiteral("/"));
    QStringList mounts;
    QFile f(QStringLiteral("/proc/self/mounts"));
    if (f.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 2)
                continue;
            // Mount points escape blanks and the like as octal (\040).
            QByteArray raw = fields[1], point;
            for (int i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\\' && i + 3 < raw.size()) {
                    bool ok = false;
                    const int code = raw.mid(i + 1, 3).toInt(&ok, 8);
                    if (ok) {
                        point.append(char(code));
                        i += 3;
                        continue;
                    }
                }
                point.append(raw[i]);
            }
            QString p;
            if (!decodeHost(point, &p))
                continue; // its text would name another folder
            for (const char *root : {"/media/", "/run/media/", "/mnt/"}) {
                if (p.startsWith(QLatin1String(root)) && p.size() > int(strlen(root)) && !mounts.contains(p))
                    mounts.append(p);
            }
        }
    }
    std::sort(mounts.begin(), mounts.end());
    char letter = 'd';
    for (const QString &m : mounts) {
        if (letter > 'z')
            break;
        table.insert(QLatin1Char(letter++), m);
    }
    return table;
}

void FileSystem::setDrives(const DriveTable &table)
{
    m_drives.clear();
    for (auto it = table.begin(); it != table.end(); ++it)
        m_drives.insert(it.key().toLower(), QDir::cleanPath(it.value()));
    m_currentFolders.clear();
    m_currentDrive = m_drives.isEmpty() ? QStringLiteral("c:") : QString(m_drives.firstKey()) + QLatin1Char(':');
    if (m_drives.contains(QLatin1Char('c')))
        m_currentDrive = QStringLiteral("c:");
}

bool FileSystem::toHost(const QString &drivePath, QString *hostPath, int *components) const
{
    QChar letter;
    if (!driveLetter(drivePath, &letter))
        return false;
    auto it = m_drives.find(letter);
    if (it == m_drives.end())
        return false;
    QString host = it.value();
    host.reserve(host.size() + drivePath.size());
    int count = 0;
    const bool ok = forEachComponent(drivePath, [&](QStringView c) {
        if (!host.endsWith(QLatin1Char('/')))
            host += QLatin1Char('/');
        host += c;
        ++count;
    });
    if (!ok)
        return false;
    if (components)
        *components = count;
    *hostPath = host;
    return true;
}

bool FileSystem::fromHost(const QString &hostPath, QString *drivePath) const
{
    const QString host = QDir::cleanPath(hostPath);
    if (!host.startsWith(QLatin1Char('/')))
        return false;
    QChar best;
    int bestLen = -1;
    for (auto it = m_drives.begin(); it != m_drives.end(); ++it) {
        const QString &d = it.value();
        const bool match = d == QLatin1String("/") || host == d || host.startsWith(d + QLatin1Char('/'));
        if (match && d.size() > bestLen) {
            best = it.key();
            bestLen = d.size();
        }
    }
    if (bestLen < 0)
        return false;
    const QString &dir = m_drives.value(best);
    const QString rest = host.mid(dir == QLatin1String("/") ? 1 : dir.size());
    ParsedPath p;
    p.letter = best;
    for (const QString &c : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (c.contains(QLatin1Char('\\')))
            return false;
        p.components.append(c);
    }
    *drivePath = format(p);
    return true;
}

bool FileSystem::fromUrl(const QUrl &url, QString *drivePath) const
{
    if (!url.isLocalFile())
        return false;
    // toLocalFile() reads bytes that are not UTF-8 as U+FFFD, so the path's own bytes decide.
    QString path;
    if (!decodeHost(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()), &path))
        return false;
    return fromHost(url.toLocalFile(), drivePath);
}

bool FileSystem::isValidName(const QString &name) { return validComponent(name) && !name.contains(QLatin1Char('\\')); }

bool FileSystem::isDriveReady(const QString &drive) const
{
    const QString d = driveOf(drive);
    if (d.isEmpty())
        return false;
    auto it = m_drives.find(d[0]);
    if (it == m_drives.end())
        return false;
    struct stat st;
    return statPath(it.value(), &st) && S_ISDIR(st.st_mode)
        && ::access(enc(it.value()).constData(), R_OK | X_OK) == 0;
}

QStringList FileSystem::ListDrives() const
{
    QStringList out;
    for (auto it = m_drives.begin(); it != m_drives.end(); ++it)
        out.append(QString(it.key()) + QLatin1Char(':'));
    return out;
}

QString FileSystem::currentFolderOf(const QString &drive) const
{
    const QString d = driveOf(drive);
    if (d.isEmpty())
        return QString();
    return m_currentFolders.value(d[0], d + QLatin1Char('\\'));
}

QString FileSystem::currentFolder() const { return currentFolderOf(m_currentDrive); }

bool FileSystem::resolve(const QString &path, QString *drivePath) const
{
    ParsedPath p;
    if (parseAbsolute(path, &p)) {
        *drivePath = format(p);
        return true;
    }
    if (path.startsWith(QLatin1Char('\\')) || (path.size() >= 2 && path[1] == QLatin1Char(':')))
        return false;
    QString joined = currentFolder();
    if (!joined.endsWith(QLatin1Char('\\')))
        joined += QLatin1Char('\\');
    joined += path;
    if (!parseAbsolute(joined, &p))
        return false;
    *drivePath = format(p);
    return true;
}

bool FileSystem::isFolder(const QString &drivePath) const
{
    QString host;
    struct stat st;
    return toHost(drivePath, &host) && statPath(host, &st) && S_ISDIR(st.st_mode)
        && ::access(enc(host).constData(), X_OK) == 0;
}

bool FileSystem::ChangeDrive(const QString &drive)
{
    if (!isDriveReady(drive))
        return false;
    m_currentDrive = driveOf(drive);
    return true;
}

bool FileSystem::ChangeFolder(const QString &path)
{
    QString full, host;
    if (!resolve(path, &full) || !toHost(full, &host))
        return false;
    struct stat st;
    if (!statPath(host, &st) || !S_ISDIR(st.st_mode) || ::access(enc(host).constData(), X_OK) != 0)
        return false;
    m_currentFolders.insert(full[0], full);
    return true;
}

bool FileSystem::MakeFolder(const QString &name)
{
    QString full, host;
    if (!resolve(name, &full) || !toHost(full, &host))
        return false;
    return ::mkdir(enc(host).constData(), 0777) == 0;
}

FolderHandles::~FolderHandles()
{
    for (const Folder &e : m_entries)
        if (e.fd >= 0)
            ::close(e.fd);
}

const FolderHandles::Folder *FolderHandles::get(QStringView driveFolder)
{
    for (size_t i = m_entries.size(); i-- > 0;) {
        if (m_entries[i].drivePath == driveFolder) {
            if (i + 1 != m_entries.size())
                std::rotate(m_entries.begin() + i, m_entries.begin() + i + 1, m_entries.end());
            return &m_entries.back();
        }
    }
    QString host;
    if (!FileSystem::instance().toHost(driveFolder.toString(), &host))
        return nullptr;
    Folder f{driveFolder.toString(), enc(host), -1};
    f.fd = ::open(f.host.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (f.fd < 0)
        f.fd = ::open(f.host.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC); // a folder that cannot be read
    constexpr size_t kKept = 8;
    if (m_entries.size() >= kKept) {
        if (m_entries.front().fd >= 0)
            ::close(m_entries.front().fd);
        m_entries.erase(m_entries.begin());
    }
    m_entries.push_back(std::move(f));
    return &m_entries.back();
}

namespace {

// A file's folder as a handle and its name in it: from the caller's open folders when it
// keeps them, otherwise the whole path from the working folder.
struct At {
    int dir = AT_FDCWD;
    QByteArray name;   // the name within dir (the whole path without a handle)
    QByteArray folder; // the folder's own path
};

// The whole host path of a drive path, as the caller's folders do not give one.
At locateWhole(const QByteArray &path)
{
    At at;
    const int slash = path.lastIndexOf('/');
    at.folder = slash > 0 ? path.left(slash) : QByteArray("/");
    at.name = path;
    return at;
}

// Where a drive path "x:\folder\name" is on this system. With the caller's open folders the
// folder is converted and opened once, and each file converts only its own name.
bool locate(const QString &drivePath, FolderHandles *folders, At *at, bool needName)
{
    const qsizetype slash = drivePath.lastIndexOf(QLatin1Char('\\'));
    const QStringView name = slash > 0 ? QStringView(drivePath).mid(slash + 1) : QStringView();
    if (folders && slash >= 2 && validComponent(name)) {
        const FolderHandles::Folder *f = folders->get(QStringView(drivePath).left(slash));
        if (!f)
            return false;
        at->folder = f->host;
        at->name = name.toUtf8(); // QFile::encodeName()'s bytes here, without a copy of the name first
        if (f->fd >= 0) {
            at->dir = f->fd;
        } else {
            at->dir = AT_FDCWD;
            at->name = (f->host.endsWith('/') ? f->host : f->host + '/') + at->name;
        }
        return true;
    }
    QString host;
    int names = 0;
    if (!FileSystem::instance().toHost(drivePath, &host, &names) || (needName && names == 0))
        return false;
    *at = locateWhole(enc(host));
    return true;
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

} // namespace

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
    if (!request.expectNew && refused(&destExists))
        return result;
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
    std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t *)> sourceHash(nullptr, XXH3_freeState);
    if (request.verify) {
        sourceHash.reset(XXH3_createState());
        end = sourceHash && XXH3_128bits_reset(sourceHash.get()) == XXH_OK
            ? copyHashing(in, out, st.st_size, request.cancel, sourceHash.get())
            : CopyEnd::Failed;
    } else {
        end = copyContents(in, out, st.st_size, request.cancel);
        if (end == CopyEnd::Failed)
            noteRoomAfterWrite(out, st.st_size);
        ::close(in);
    }
    if (request.verify && end == CopyEnd::Failed)
        noteRoomAfterWrite(out, st.st_size);
    bool ok = end == CopyEnd::Done;
    if (ok && !(nameless && made == mode))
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
    if (durable) {
        const int dfd = ::open(dest.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    // The file as it stands under its name: some file systems stamp a time when a file is renamed.
    // Linking a nameless file changes no time that its identity holds.
    struct stat underName;
    if (!nameless && !result.pending() && ::fstatat(dest.dir, dest.name.constData(), &underName, AT_SYMLINK_NOFOLLOW) == 0
        && underName.st_ino == outSt.st_ino)
        outSt = underName;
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

// A replacing copy under its name: flushed there when asked, and its identity.
bool FileSystem::placed(const CopyResult &copy, const QByteArray &dest, bool durable, FileIdentity *made)
{
    const int slash = dest.lastIndexOf('/');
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
    struct stat st;
    *made = ::lstat(dest.constData(), &st) == 0 && quint64(st.st_ino) == copy.made.ino ? identityOf(st) : copy.made;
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

namespace {

// Times closer than this are equal: the destination's file system's grain.
qint64 timeGranularity(const FileIdentity &destination, qint64 granularityNs)
{
    const qint64 g = qMax<qint64>(granularityNs, 1);
    // A time in whole seconds comes from a file system that keeps no finer ones.
    return destination.mtimeNs % 1000000000LL == 0 && g < 1000000000LL ? 1000000000LL : g;
}

bool sameByDate(const FileIdentity &source, const FileIdentity &destination, qint64 granularityNs)
{
    const qint64 g = timeGranularity(destination, granularityNs);
    const qint64 ahead = destination.mtimeNs - source.mtimeNs;
    return source.size == destination.size && ahead > -g && ahead < g;
}

} // namespace

bool FileSystem::sameByLooks(const CompareRequest &request)
{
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
    if ((!sourceKnown && !locate(source, request.folders, &src, false))
        || !locate(destination, request.folders, &dest, true))
        return r;
    struct stat ss, ds;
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
    if (r.source.dev == r.destination.dev && r.source.ino == r.destination.ino) {
        r.sameFile = true;
        return r;
    }
    const qint64 granularity = timeGranularity(r.destination, request.granularityNs);
    const qint64 ahead = r.destination.mtimeNs - r.source.mtimeNs;
    const bool sizeSame = r.source.size == r.destination.size;
    const bool timeSame = ahead > -granularity && ahead < granularity;
    r.newer = ahead >= granularity;
    const bool read = request.byContent ? sizeSame : sizeSame && timeSame && request.confirmContent;
    if (!read) {
        if (!request.byContent && sizeSame && timeSame)
            r.status = Status::Same;
        return r;
    }
    if (sourceKnown && !locate(source, request.folders, &src, false))
        return r;
    const int in = ::openat(src.dir, src.name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return r;
    // The destination is read from the device, as a verified copy is read back.
    int back = ::openat(dest.dir, dest.name.constData(), O_RDONLY | O_DIRECT | O_NOFOLLOW | O_CLOEXEC);
    if (back < 0)
        back = ::openat(dest.dir, dest.name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened;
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
        end = readBack(back, ds.st_size, request.cancel, &dh);
        if (end == CopyEnd::Failed)
            r.status = Status::Failed;
    }
    // The very file looked at, unchanged since.
    struct stat after;
    const bool sourceKept = ::fstat(in, &after) == 0 && identityOf(after) == r.source;
    ::close(back);
    ::close(in);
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
    // Where letter case is ignored the new name is this very file: it goes through a temporary
    // name, as some drives take no change of case in one step.
    const int slash = o.lastIndexOf('/');
    if (DriveInfo::of(slash > 0 ? o.left(slash) : QByteArray("/")).ignoresCase)
        return renameThroughTemporary(o, n);
    // On a case-sensitive disk the new name may be another file: never replace it.
    if (::lstat(n.constData(), &sn) == 0 && !(sn.st_dev == so.st_dev && sn.st_ino == so.st_ino))
        return false;
    return ::rename(o.constData(), n.constData()) == 0;
}

bool FileSystem::GetAttributes(const QString &path, int *attributes) const
{
    QString host;
    struct stat st;
    if (!toHost(path, &host) || !statPath(host, &st))
        return false;
    int a = 0;
    if (S_ISDIR(st.st_mode))
        a |= kFolderBit;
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

bool FileSystem::sameFile(const QString &a, const QString &b) const
{
    QString ha, hb;
    struct stat sa, sb;
    if (!toHost(a, &ha) || !toHost(b, &hb) || !statPath(ha, &sa) || !statPath(hb, &sb))
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
