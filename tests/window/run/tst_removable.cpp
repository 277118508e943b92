// Whole runs onto USB sticks: small FAT and exFAT images mounted through FUSE, as a person's
// stick is, mapped as drive s: beside the test's own drives.
#include "RunTexts.h"
#include "Sticks.h"

#include "window/main/AppState.h"
#include "window/main/MDIForm1.h"
#include "engine/run/RunEngine.h"
#include "TestSupport.h"

#include "window/main/Form1.h"
#include "window/reports/ReportModel.h"
#include "window/run/RunProgress.h"
#include "engine/run/RunThread.h"
#include "engine/journal/Undo.h"
#include "window/selection/Browsers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

// ---- What the copy routine asks of the kernel around a deletion. This program's own fsync,
// fdatasync, unlink and unlinkat stand in front of the C library's and note the file each one
// touched while a run is recorded; the library's call still does the work.

// A file is named by its device and inode when it is removed (the sources, on the disk). A
// flushed file is named by its device and a hash of its bytes: a FUSE daemon (exfat-fuse,
// fusefat) gives a file a new inode number whenever the kernel forgets it and looks it up
// again, as it may at any time under memory pressure, so an inode noted at the flush need not
// be the one the file shows once the run is over.
struct FileCall {
    enum Kind { Flush, Remove } kind;
    dev_t dev;
    ino_t ino;
    QByteArray content; // a flushed file's, hashed
};
static std::vector<FileCall> *g_calls = nullptr;

template <typename F> static F nextCall(const char *name) { return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name)); }

// ---- One C library call of the copy made to fail, as a failing device or a file system that
// refuses the call would: while g_fault is set, each call of that name fails with its error.
// A linkat fails only where it names the file by its handle (AT_EMPTY_PATH), as the kernel
// refuses that to unprivileged callers. A copy_file_range first makes the source grow.

struct Fault {
    QByteArray call;
    int error = 0;
    QByteArray grow; // appended to the source by copy_file_range
    int seen = 0;    // calls of that name meanwhile
};
static Fault *g_fault = nullptr;

static bool injected(const char *call)
{
    if (!g_fault || g_fault->call != call)
        return false;
    ++g_fault->seen;
    errno = g_fault->error;
    return true;
}

extern "C" int fchmod(int fd, mode_t mode) __THROW
{
    static const auto next = nextCall<int (*)(int, mode_t)>("fchmod");
    return injected("fchmod") ? -1 : next(fd, mode);
}

extern "C" int futimens(int fd, const struct timespec times[2]) __THROW
{
    static const auto next = nextCall<int (*)(int, const struct timespec *)>("futimens");
    return injected("futimens") ? -1 : next(fd, times);
}

// copy_file_range: with the slow device below.

extern "C" int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) __THROW
{
    static const auto next = nextCall<int (*)(int, const char *, int, const char *, int)>("linkat");
    if (g_fault && g_fault->call == "linkat" && !(flags & AT_EMPTY_PATH)) {
        ++g_fault->seen;
        return next(fromDir, from, toDir, to, flags);
    }
    return injected("linkat") ? -1 : next(fromDir, from, toDir, to, flags);
}

static QByteArray contentHash(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

static void noteFd(int rc, int fd)
{
    struct stat st;
    if (rc != 0 || !g_calls || ::fstat(fd, &st) != 0)
        return;
    // Read through a handle of its own: the copy's may be open for writing only.
    QByteArray bytes;
    if (S_ISREG(st.st_mode)) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        const int in = ::open(self.constData(), O_RDONLY | O_CLOEXEC);
        if (in >= 0) {
            bytes.resize(qsizetype(st.st_size));
            qsizetype got = 0;
            for (ssize_t n; got < bytes.size() && (n = ::pread(in, bytes.data() + got, size_t(bytes.size() - got), got)) > 0;)
                got += n;
            bytes.resize(got);
            ::close(in);
        }
    }
    g_calls->push_back({FileCall::Flush, st.st_dev, st.st_ino, contentHash(bytes)});
}

static void notePath(int dirfd, const char *path, int flags)
{
    struct stat st;
    if (g_calls && !(flags & AT_REMOVEDIR) && ::fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0)
        g_calls->push_back({FileCall::Remove, st.st_dev, st.st_ino, QByteArray()});
}

extern "C" int fsync(int fd)
{
    static const auto next = nextCall<int (*)(int)>("fsync");
    if (injected("fsync"))
        return -1;
    const int rc = next(fd);
    noteFd(rc, fd);
    return rc;
}

extern "C" int fdatasync(int fd)
{
    static const auto next = nextCall<int (*)(int)>("fdatasync");
    const int rc = next(fd);
    noteFd(rc, fd);
    return rc;
}

static std::atomic<int> g_syncs{0};
extern "C" void sync() __THROW
{
    static const auto next = nextCall<void (*)()>("sync");
    ++g_syncs;
    next();
}

extern "C" int unlink(const char *path) __THROW
{
    static const auto next = nextCall<int (*)(const char *)>("unlink");
    notePath(AT_FDCWD, path, 0);
    return next(path);
}

extern "C" int unlinkat(int dirfd, const char *path, int flags) __THROW
{
    static const auto next = nextCall<int (*)(int, const char *, int)>("unlinkat");
    notePath(dirfd, path, flags);
    return next(dirfd, path, flags);
}

// ---- Copies in progress at once, per destination folder: while g_overlap is set, every copy
// step (the kernel's copy or a plain write of 4 KiB or more) into a file below one of its
// folders counts as in progress there. The first step into the first folder waits until a
// second one is in progress there too, so that copies that overlap are seen to; should none
// come, it goes on after a while and the maximum stays 1. roomFaults steps into the first
// folder that overlap another fail with ENOSPC, as a drive filled by the others would.
#include <condition_variable>
#include <mutex>
struct Overlap {
    QByteArray folders[2]; // host paths
    std::mutex mutex;
    std::condition_variable changed;
    int in[2] = {0, 0}, most[2] = {0, 0};
    bool paired = false;
    int roomFaults = 0;
};
static Overlap *g_overlap = nullptr;

static int overlapFolder(int fd)
{
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return -1;
    const QByteArray p(path, int(n));
    for (int k = 0; k < 2; ++k)
        if (!g_overlap->folders[k].isEmpty() && p.startsWith(g_overlap->folders[k] + '/'))
            return k;
    return -1;
}

// -1: not watched; -2: failed with ENOSPC; else the folder, to be left after the step.
static int enterStep(int fd, size_t len)
{
    if (!g_overlap || len < 4096)
        return -1;
    const int k = overlapFolder(fd);
    if (k < 0)
        return -1;
    Overlap &o = *g_overlap;
    std::unique_lock<std::mutex> lock(o.mutex);
    ++o.in[k];
    o.most[k] = std::max(o.most[k], o.in[k]);
    const bool overlapping = k == 0 && o.in[0] >= 2;
    if (overlapping && !o.paired) {
        o.paired = true;
        o.changed.notify_all();
    }
    if (k == 0 && !o.paired) {
        o.changed.wait_for(lock, std::chrono::seconds(20), [&] { return o.paired; });
        o.paired = true; // waited once: the others go on
    }
    if (overlapping && o.roomFaults > 0) {
        --o.roomFaults;
        --o.in[k];
        errno = ENOSPC;
        return -2;
    }
    return k;
}

static void leaveStep(int k)
{
    if (k < 0)
        return;
    std::lock_guard<std::mutex> lock(g_overlap->mutex);
    --g_overlap->in[k];
    g_overlap->changed.notify_all();
}

// ---- A slow device: while g_slowMs is set, every copy step of 64 KiB or more (the kernel's
// copy or a plain write) takes at most 1 MiB and waits that long first; g_slowBytes counts
// what those steps wrote.
static std::atomic<int> g_slowMs{0};
static std::atomic<qint64> g_slowBytes{0};

extern "C" ssize_t copy_file_range(int in, off64_t *inOff, int out, off64_t *outOff, size_t len,
                                   unsigned flags) __THROW
{
    static const auto next = nextCall<ssize_t (*)(int, off64_t *, int, off64_t *, size_t, unsigned)>("copy_file_range");
    if (g_fault && g_fault->call == "copy_file_range" && !g_fault->grow.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(in);
        const int fd = ::open(self.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0 && ::write(fd, g_fault->grow.constData(), size_t(g_fault->grow.size())) == g_fault->grow.size())
            g_fault->grow.clear();
        if (fd >= 0)
            ::close(fd);
    }
    if (injected("copy_file_range"))
        return -1;
    const int slow = g_slowMs.load();
    if (slow > 0 && len >= (64u << 10)) {
        ::usleep(useconds_t(slow) * 1000);
        len = std::min<size_t>(len, 1u << 20);
    }
    const int step = enterStep(out, len);
    if (step == -2)
        return -1;
    const ssize_t n = next(in, inOff, out, outOff, len, flags);
    leaveStep(step);
    if (slow > 0 && n > 0)
        g_slowBytes += n;
    return n;
}

extern "C" ssize_t write(int fd, const void *buf, size_t count)
{
    static const auto next = nextCall<ssize_t (*)(int, const void *, size_t)>("write");
    const int slow = count >= (64u << 10) ? g_slowMs.load() : 0;
    if (slow > 0) {
        ::usleep(useconds_t(slow) * 1000);
        count = std::min<size_t>(count, 1u << 20);
    }
    const int step = enterStep(fd, count);
    if (step == -2)
        return -1;
    const ssize_t n = next(fd, buf, count);
    leaveStep(step);
    if (slow > 0 && n > 0)
        g_slowBytes += n;
    return n;
}

using namespace RunTexts;

namespace {

QByteArray pattern(int size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((qint64(i) * 7919 + seed) % 251);
    return b;
}

void setTime(const QString &host, time_t seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(host).constData(), times, 0) == 0);
}

// Writes beyond a size fail (EFBIG) for this process while it lives, instead of killing it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit r = m_old;
        r.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &r) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    bool set() const { return m_set; }

private:
    struct rlimit m_old;
    sighandler_t m_oldHandler;
    bool m_set = false;
};

int firstRemove(const std::vector<FileCall> &calls, const struct stat &file)
{
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].kind == FileCall::Remove && calls[i].dev == file.st_dev && calls[i].ino == file.st_ino)
            return int(i);
    return -1;
}

// The first flush of a file on the device of file that held these bytes.
int firstFlush(const std::vector<FileCall> &calls, const struct stat &file, const QByteArray &content)
{
    const QByteArray hash = contentHash(content);
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].kind == FileCall::Flush && calls[i].dev == file.st_dev && calls[i].content == hash)
            return int(i);
    return -1;
}

} // namespace

class TestRemovable : public QObject {
    Q_OBJECT

    void sticks()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("FAT") << "FAT";
        QTest::newRow("exFAT") << "exFAT";
    }

    // Names that differ only in letter case are one file on the stick. Two entries of one run
    // meeting there are refused whatever the options; a file already on the stick under the
    // other case counts as existing.
    void caseOnlyNames(bool overwrite)
    {
        QFETCH(QString, where);
        MOUNT_STICK(stick, where, 16);
        Bench b(stick.get());
        if (overwrite) {
            b.add("c:\\src", "n.txt", "first");
            b.add("c:\\src", "N.TXT", "second");
        } else {
            b.add("c:\\src", "N.TXT", "second");
        }
        b.stage3("c:\\src", "s:\\dst");
        if (!overwrite) {
            QFile old(b.host("s:\\dst\\n.txt"));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("first");
        }
        b.overwrite(overwrite);
        b.start();
        if (overwrite) {
            QCOMPARE(b.messages().mid(0, 2), (QStringList{M7, kSameDestination}));
        } else {
            QCOMPARE(b.messages().mid(0, 1), QStringList{M3});
            QCOMPARE(b.boxes(), QStringList{S2});
        }
        QCOMPARE(b.tree("s:\\dst"), QStringList{"n.txt"});
        QCOMPARE(b.read("s:\\dst\\n.txt"), QByteArray("first"));
        QCOMPARE(b.read("c:\\src\\N.TXT"), QByteArray("second"));
    }

private slots:
    // A date format with colons makes names a stick refuses: refused before anything is
    // written, by the drive's own rules, and the date folders are never made.
    void dateWithColonsOnStick_data() { sticks(); }
    void dateWithColonsOnStick()
    {
        QFETCH(QString, where);
        MOUNT_STICK(stick, where, 16);
        Bench b(stick.get());
        b.add("c:\\src", "a.txt", "a");
        b.add("c:\\src", "b.txt", "b");
        b.stage3("c:\\src", "s:\\dst");
        App().RenameOn = kOn;
        App().DateName = DateRule{DateSourceKind::Modified, QStringLiteral("hh:mm:ss"), SerialPlaceKind::Rename};
        b.start();
        QCOMPARE(b.messages().mid(0, 2), (QStringList{RunText::DriveName, RunText::DriveName}));
        QCOMPARE(b.boxes().value(0), RunText::DriveNameBox);
        QCOMPARE(b.tree("s:\\dst"), QStringList());
        QCOMPARE(b.read("c:\\src\\a.txt"), QByteArray("a"));
    }

    // A file the run replaces on a stick goes to the stick's own trash, where a file manager
    // finds it wherever the stick is mounted next; Undo Last Run brings it back.
    void replacedFileGoesToTheSticksTrash_data() { sticks(); }
    void replacedFileGoesToTheSticksTrash()
    {
        QFETCH(QString, where);
        MOUNT_STICK(stick, where, 16);
        Bench b(stick.get());
        b.add("c:\\src", "a.txt", "new", 0644);
        b.stage3("c:\\src", stickFolder);
        b.app.drives.makeFile(stickFolder + "\\a.txt", "old");
        b.overwrite(true);
        b.start();
        QCOMPARE(b.read(stickFolder + "\\a.txt"), QByteArray("new"));
        const QString trash = stick ? QStringLiteral("s:\\.Trash-%1").arg(::getuid()) : QString();
        if (stick) {
            QCOMPARE(b.read(trash + "\\files\\a.txt"), QByteArray("old"));
            const QByteArray info = b.read(trash + "\\info\\a.txt.trashinfo");
            QVERIFY2(info.startsWith("[Trash Info]\nPath=dst/a.txt\nDeletionDate="), info.constData());
        }
        const UndoPlan plan = Undo::plan(Undo::lastRun());
        QCOMPARE(plan.copies, 1);
        QCOMPARE(plan.replaced, 1);
        const UndoResult r = Undo::run(plan);
        QCOMPARE(r.undone, 2);
        QCOMPARE(b.read(stickFolder + "\\a.txt"), QByteArray("old"));
        if (stick) {
            QCOMPARE(b.tree(trash + "\\files"), QStringList());
            QCOMPARE(b.tree(trash + "\\info"), QStringList());
        }
    }

    // From the disk onto the stick's root: the kernel will not copy between the two file
    // systems, so the plain reads and writes do it. The stick keeps no modes, the copies succeed.
    void newFilesFromTheDisk_data() { sticks(); }
    void newFilesFromTheDisk()
    {
        QFETCH(QString, where);
        MOUNT_STICK(stick, where, 16);
        Bench b(stick.get());
        const QByteArray big = pattern(3 << 20, 1); // more than one read of the copy loop
        b.add("c:\\src", "plain.txt", "plain", 0644);
        b.add("c:\\src", "run.sh", big, 0755);
        b.add("c:\\src\\sub", "ro.txt", "read only", 0444);
        const time_t when = 981158401;
        for (const char *p : {"c:\\src\\plain.txt", "c:\\src\\run.sh", "c:\\src\\sub\\ro.txt"})
            setTime(b.host(p), when);
        b.stage3("c:\\src", "s:\\");
        b.start();

        QCOMPARE(b.messages(), (QStringList{M7, M7, M7, QString()}));
        QCOMPARE(b.boxes(), QStringList());
        QCOMPARE(b.f->NumBCKLbl->text(), QStringLiteral("3"));
        QCOMPARE(b.f->runLogLines().mid(0, 2), (QStringList{"c:\\src\\plain.txt", "------>s:\\plain.txt"}));
        QCOMPARE(b.tree("s:\\"), (QStringList{"plain.txt", "run.sh", "sub", "sub/ro.txt"}));
        QCOMPARE(b.read("s:\\plain.txt"), QByteArray("plain"));
        QCOMPARE(b.read("s:\\run.sh"), big);
        QCOMPARE(b.read("s:\\sub\\ro.txt"), QByteArray("read only"));
        // fusefat's rename stamps a file with the present time, so only exFAT shows the kept time.
        if (where == QLatin1String("exFAT")) {
            for (const char *p : {"s:\\plain.txt", "s:\\run.sh", "s:\\sub\\ro.txt"})
                QCOMPARE(qint64(b.stat(p).st_mtim.tv_sec), qint64(when));
        }
        QCOMPARE(b.read("c:\\src\\run.sh"), big);
    }

    // Sources with an extended attribute or an ACL copied onto a stick, which keeps neither:
    // the copies are made, and the run log says once per kind what the stick could not keep,
    // after the run's own lines; the result table has the same rows before its end. A run of
    // sources that carry nothing of the kind adds nothing to either.
    void attributesTheStickCannotKeep_data() { sticks(); }
    void attributesTheStickCannotKeep()
    {
        QFETCH(QString, where);
        MOUNT_STICK(stick, where, 16);
        Bench b(stick.get());
        b.add("c:\\src", "acl.txt", "acl");
        b.add("c:\\src", "tagged.txt", "tagged");
        b.add("c:\\src", "both.txt", "both");
        for (const char *n : {"c:\\src\\tagged.txt", "c:\\src\\both.txt"})
            QVERIFY(::setxattr(QFile::encodeName(b.host(n)).constData(), "user.comment", "hello", 5, 0) == 0);
        for (const char *n : {"c:\\src\\acl.txt", "c:\\src\\both.txt"}) {
            QProcess setfacl;
            setfacl.start(tool(QStringLiteral("setfacl")), {"-m", "u:nobody:r", b.host(n)});
            QVERIFY2(setfacl.waitForFinished() && setfacl.exitCode() == 0, "setfacl is missing (scripts/test installs acl)");
        }
        b.stage3("c:\\src", "s:\\dst");
        b.start();

        const QString attributes = RunText::notKeptLine(QStringLiteral("s:"), CopyResult::ExtendedAttributes);
        const QString acls = RunText::notKeptLine(QStringLiteral("s:"), CopyResult::Acl);
        QCOMPARE(b.messages(), (QStringList{M7, M7, M7, QString(), QString(), QString()}));
        QStringList rows;
        for (int r = 0; r < b.f->CPLsT->count(); ++r)
            rows.append(b.f->CPLsT->text(r));
        QCOMPARE(rows.mid(3), (QStringList{acls, attributes, RunText::EndRow}));
        QCOMPARE(b.boxes(), QStringList());
        QCOMPARE(b.f->runLogLines(),
                 (QStringList{"c:\\src\\acl.txt", "------>s:\\dst\\acl.txt", "c:\\src\\tagged.txt", "------>s:\\dst\\tagged.txt",
                              "c:\\src\\both.txt", "------>s:\\dst\\both.txt", acls, attributes, RunText::EndLine}));
        for (const char *n : {"acl.txt", "tagged.txt", "both.txt"})
            QCOMPARE(b.read(QStringLiteral("s:\\dst\\") + QLatin1String(n)), b.read(QStringLiteral("c:\\src\\") + QLatin1String(n)));
        // With QB_SCREENSHOT_DIR set, the window after the run is saved to be looked at.
        if (const QString shots = qEnvironmentVariable("QB_SCREENSHOT_DIR"); !shots.isEmpty()) {
            b.app.frame->activateWindow();
            QVERIFY(QTest::qWaitForWindowExposed(b.app.frame.get()));
            QVERIFY(b.app.frame->grab().save(shots + QStringLiteral("/attributes-") + where + QStringLiteral(".png")));
        }

        // Nothing of the kind: the run's own lines and the end, as ever.
        const int logged = b.f->runLogLines().size(), reported = b.f->CPLsT->count();
        b.add("c:\\plain", "plain.txt", "plain");
        b.stage3("c:\\plain", "s:\\again");
        b.start();
        QCOMPARE(b.messages().mid(reported), (QStringList{M7, QString()}));
        QCOMPARE(b.f->CPLsT->text(b.f->CPLsT->count() - 1), RunText::EndRow);
        QCOMPARE(b.f->runLogLines().mid(logged),
                 (QStringList{"c:\\plain\\plain.txt", "------>s:\\again\\plain.txt", RunText::EndLine}));
    }

    // With "Delete Source File?" the copy reaches the disk before its source is removed: the
    // run flushes the very file that the destination is before it unlinks the source.
    void deleteSourceAfterFlush_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("overOld");
        for (const char *w : {"FAT", "exFAT", "disk"}) {
            QTest::addRow("%s, new", w) << w << false;
            QTest::addRow("%s, over an old file", w) << w << true;
        }
    }
    void deleteSourceAfterFlush()
    {
        QFETCH(QString, where);
        QFETCH(bool, overOld);
        MOUNT_STICK(stick, where, 16);
        Bench b(stick.get());
        const QString dest = stickFolder + QStringLiteral("\\a.txt");
        const QByteArray fresh = pattern(200000, 2);
        b.add("c:\\src", "a.txt", fresh);
        if (overOld)
            b.app.drives.makeFile(dest, "old");
        b.stage3("c:\\src", stickFolder);
        b.overwrite(true);
        b.deleteSource(true);
        const struct stat source = b.stat("c:\\src\\a.txt");
        std::vector<FileCall> calls;
        g_calls = &calls;
        b.start();
        g_calls = nullptr;

        QCOMPARE(b.messages().value(0), overOld ? M7 + M8 + M10 : M7 + M10);
        QVERIFY(!b.app.drives.exists("c:\\src\\a.txt"));
        QCOMPARE(b.read(dest), fresh);
        QCOMPARE(b.tree(stickFolder), QStringList{"a.txt"});
        const int removed = firstRemove(calls, source);
        const int flushed = firstFlush(calls, b.stat(dest), fresh);
        QVERIFY2(removed >= 0, "the source was not seen removed");
        QVERIFY2(flushed >= 0 && flushed < removed, "the copy was not flushed before its source was removed");
    }

    // A copy that fails once its temporary file exists (a file-size limit, a full stick) leaves
    // no temporary file, keeps the old destination and does not delete its source.
    void failureAfterTheTemporaryExists_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("full");
        for (const char *w : {"FAT", "exFAT", "disk"})
            QTest::addRow("%s, file-size limit", w) << w << false;
        for (const char *w : {"FAT", "exFAT"})
            QTest::addRow("%s, stick full", w) << w << true;
    }
    void failureAfterTheTemporaryExists()
    {
        QFETCH(QString, where);
        QFETCH(bool, full);
        MOUNT_STICK(stick, where, full ? 4 : 16);
        Bench b(stick.get());
        const QString dest = stickFolder + QStringLiteral("\\a.txt");
        const QByteArray content = pattern(full ? 6 << 20 : 3 << 20, 3);
        b.add("c:\\src", "a.txt", content);
        b.app.drives.makeFile(dest, "old");
        b.stage3("c:\\src", stickFolder);
        b.overwrite(true);
        b.deleteSource(true);
        {
            std::unique_ptr<FileSizeLimit> limit;
            if (!full) {
                limit = std::make_unique<FileSizeLimit>(1 << 20);
                QVERIFY(limit->set());
            }
            b.start();
        }
        QCOMPARE(b.messages().value(0), kDriveFull);
        if (full) {
            // Asked first whether to start a run the stick cannot hold; "Yes" is the default answer.
            QCOMPARE(b.boxes().size(), 2);
            QCOMPARE(b.app.drives.messages.boxes[0].icon, MessageService::Question);
            QVERIFY2(b.boxes()[0].endsWith(QLatin1String("this run needs 6.0 MB.\r\nStart anyway?")), qPrintable(b.boxes()[0]));
            QCOMPARE(b.boxes()[1], B2);
        } else {
            QCOMPARE(b.boxes(), QStringList{B2});
        }
        QCOMPARE(b.tree(stickFolder), QStringList{"a.txt"});
        QCOMPARE(b.read(dest), QByteArray("old"));
        QCOMPARE(b.read("c:\\src\\a.txt"), content);
    }

    // One call of the copy fails in turn. A real failure (EIO) fails the copy: no temporary
    // file, the old file and the source kept. A refusal that means "not here" falls back: a mode
    // the disk cannot keep (EPERM, as FAT answers), a copy between file systems (EXDEV), a link
    // through the file's handle (ENOENT) made through /proc instead. A source that grows during
    // the copy is copied at the size it had when the copy began.
    void callFails_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("copied");
        for (const char *w : {"disk", "FAT", "exFAT"}) {
            for (const char *c : {"fchmod", "futimens", "copy_file_range", "fsync"})
                QTest::addRow("%s, %s EIO", w, c) << w << QByteArray(c) << EIO << false;
            QTest::addRow("%s, copy_file_range EXDEV, source grows", w)
                << w << QByteArray("copy_file_range") << EXDEV << true;
        }
        QTest::newRow("disk, fchmod EPERM") << "disk" << QByteArray("fchmod") << EPERM << true;
        QTest::newRow("disk, linkat ENOENT") << "disk" << QByteArray("linkat") << ENOENT << true;
    }
    void callFails()
    {
        QFETCH(QString, where);
        QFETCH(QByteArray, call);
        QFETCH(int, error);
        QFETCH(bool, copied);
        MOUNT_STICK(stick, where, 16);
        Bench b(stick.get());
        const QString dest = stickFolder + QStringLiteral("\\a.txt");
        const QByteArray content = pattern((3 << 20) + 1000, 4); // ends inside a read of the fallback
        const bool grows = error == EXDEV;
        b.add("c:\\src", "a.txt", content, 01644); // the sticky bit: the mode is always set afterwards
        b.app.drives.makeFile(dest, "old");
        b.stage3("c:\\src", stickFolder);
        b.overwrite(true);
        b.deleteSource(!grows); // what a growing source gains is its own
        Fault fault{call, error, grows ? pattern(5000, 5) : QByteArray()};
        g_fault = &fault;
        b.start();
        g_fault = nullptr;
        QVERIFY2(fault.seen > 0, "the call was not made");
        QCOMPARE(b.tree(stickFolder), QStringList{"a.txt"});
        if (!copied) {
            QCOMPARE(b.messages().value(0), M6);
            QCOMPARE(b.boxes(), QStringList{B2});
            QCOMPARE(b.read(dest), QByteArray("old"));
            QCOMPARE(b.read("c:\\src\\a.txt"), content);
            return;
        }
        QCOMPARE(b.messages().value(0), grows ? M7 + M8 : M7 + M8 + M10);
        QCOMPARE(b.read(dest), content);
        if (grows)
            QCOMPARE(b.read("c:\\src\\a.txt"), content + pattern(5000, 5));
        else
            QVERIFY(!b.app.drives.exists("c:\\src\\a.txt"));
    }

    // A file that appears at the destination after the run read the folder: replaced only with
    // "Overwrite Files?" Yes (and said so); otherwise it is kept and that copy fails.
    void fileAppearingAtTheDestination_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("overwrite");
        for (const char *w : {"disk", "FAT", "exFAT"}) {
            QTest::addRow("%s, overwrite off", w) << w << false;
            QTest::addRow("%s, overwrite on", w) << w << true;
        }
    }
    void fileAppearingAtTheDestination()
    {
        QFETCH(QString, where);
        QFETCH(bool, overwrite);
        MOUNT_STICK(stick, where, 16);
        Bench b(stick.get());
        const QString dest = stickFolder + QStringLiteral("\\b.txt");
        b.add("c:\\src", "a.txt", "A");
        b.add("c:\\src", "b.txt", "mine");
        b.stage3("c:\\src", stickFolder);
        b.overwrite(overwrite);
        b.deleteSource(true);
        RunThread::inHand = [&](RunThread &, int i) {
            if (i == 1)
                b.app.drives.makeFile(dest, "someone else's");
        };
        b.start();
        RunThread::inHand = nullptr;
        QCOMPARE(b.tree(stickFolder), (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(b.read(stickFolder + QStringLiteral("\\a.txt")), QByteArray("A"));
        if (overwrite) {
            QCOMPARE(b.messages(), (QStringList{M7 + M10, M7 + M8 + M10, QString()}));
            QCOMPARE(b.read(dest), QByteArray("mine"));
        } else {
            QCOMPARE(b.messages(), (QStringList{M7 + M10, M6, QString()}));
            QCOMPARE(b.boxes(), QStringList{B2});
            QCOMPARE(b.read(dest), QByteArray("someone else's"));
            QCOMPARE(b.read("c:\\src\\b.txt"), QByteArray("mine"));
        }
    }

    void nameTheStickRefuses_data() { sticks(); }
    // "a:b.txt" cannot stand on FAT: that entry is refused before anything is written, its
    // source stays, the others go on.
    void nameTheStickRefuses()
    {
        QFETCH(QString, where);
        MOUNT_STICK(stick, where, 16);
        Bench b(stick.get());
        b.add("c:\\src", "a.txt", "A");
        b.add("c:\\src", "a:b.txt", "refused");
        b.add("c:\\src", "c.txt", "C");
        b.stage3("c:\\src", "s:\\dst");
        b.deleteSource(true);
        b.start();
        QCOMPARE(b.messages(), (QStringList{M7 + M10, kDriveName, M7 + M10, QString()}));
        QCOMPARE(b.boxes(), QStringList{kDriveNameBox});
        QCOMPARE(b.tree("s:\\dst"), (QStringList{"a.txt", "c.txt"}));
        QCOMPARE(b.read("s:\\dst\\c.txt"), QByteArray("C"));
        QCOMPARE(b.read("c:\\src\\a:b.txt"), QByteArray("refused"));
        QCOMPARE(b.tree("c:\\src"), QStringList{"a:b.txt"});
        QCOMPARE(b.f->FNameList, QStringList{"a:b.txt"});
    }

    // Stop pressed while a big file is being copied to a slow device: the copy is abandoned at
    // once, with nothing left under its name or a temporary one (the stick has no nameless
    // files), an old file of that name kept, and its source kept although sources are to be
    // deleted; the entry stays listed as not processed. The entries before it are done as usual;
    // the small one after it, copied alongside, is either done or untouched.
    void stopWhileABigFileIsCopied_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("overOld");
        for (const char *w : {"FAT", "exFAT", "disk"}) {
            QTest::addRow("%s, new", w) << w << false;
            QTest::addRow("%s, over an old file", w) << w << true;
        }
    }
    void stopWhileABigFileIsCopied()
    {
        QFETCH(QString, where);
        QFETCH(bool, overOld);
        MOUNT_STICK(stick, where, 512);
        Bench b(stick.get());
        b.add("c:\\src", "a.txt", "A");
        b.add("c:\\src", "b.txt", "B");
        const qint64 bigSize = qint64(300) << 20;
        {
            QFile big(b.host("c:\\src\\big.bin"));
            QVERIFY(big.open(QIODevice::WriteOnly));
            QVERIFY(big.write("head") == 4 && big.flush());
            // Allocated, not sparse: a copy skips holes, and this one has to take its time.
            QCOMPARE(::posix_fallocate(big.handle(), 0, bigSize), 0);
        }
        b.f->AppendEntry("big.bin", "c:\\src");
        b.add("c:\\src", "z.txt", "Z");
        b.app.drives.makeDir(stickFolder);
        if (overOld)
            b.app.drives.makeFile(stickFolder + "\\big.bin", "old");
        b.stage3("c:\\src", stickFolder);
        b.overwrite(true);
        b.deleteSource(true);
        const struct stat source = b.stat("c:\\src\\big.bin");
        b.f->runProgressDelayMs = 0;

        // Stop once the copy is well under way, as a person does from the progress window.
        bool pressed = false;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget *w = QApplication::activeModalWidget();
            if (pressed || !w || w->objectName() != QLatin1String("RunProgress") || g_slowBytes < (16 << 20))
                return;
            pressed = true;
            w->findChild<QPushButton *>(QStringLiteral("StopCmd"))->click();
        });
        g_slowBytes = 0;
        g_slowMs = 10; // 300 MiB would take more than 3 s
        timer.start();
        b.start();
        g_slowMs = 0;
        timer.stop();
        QVERIFY2(pressed, "the run ended before Stop could be pressed");
        QVERIFY(g_slowBytes < bigSize);

        const bool zDone = b.f->CPLsT->count() == 4;
        QCOMPARE(b.messages(), zDone ? (QStringList{M7 + M10, M7 + M10, M7 + M10, QString()})
                                     : (QStringList{M7 + M10, M7 + M10, QString()}));
        QCOMPARE(b.f->CPLsT->text(2), zDone ? QStringLiteral("4") : QStringLiteral("-END-"));
        QCOMPARE(b.boxes(), QStringList{QStringLiteral("The run was stopped.\r\n%1 of 4 files were processed.")
                                            .arg(zDone ? 3 : 2)});
        QStringList onStick{"a.txt", "b.txt"};
        if (overOld)
            onStick << "big.bin";
        if (zDone)
            onStick << "z.txt";
        onStick.sort();
        QCOMPARE(b.tree(stickFolder), onStick);
        if (overOld)
            QCOMPARE(b.read(stickFolder + "\\big.bin"), QByteArray("old"));
        const struct stat kept = b.stat("c:\\src\\big.bin");
        QVERIFY(kept.st_ino == source.st_ino && kept.st_size == bigSize);
        QCOMPARE(b.app.drives.exists("c:\\src\\z.txt"), !zDone);
        QCOMPARE(b.f->FNameList, zDone ? QStringList{"big.bin"} : (QStringList{"big.bin", "z.txt"}));
        QCOMPARE(b.f->List2->selectionMarks(), QVector<bool>(b.f->FNameList.size(), false));
        QCOMPARE(b.f->runLogLines().mid(0, 4), (QStringList{"c:\\src\\a.txt", "------>" + stickFolder + "\\a.txt",
                                                              "c:\\src\\b.txt", "------>" + stickFolder + "\\b.txt"}));
        QCOMPARE(b.f->runLogLines().size(), zDone ? 7 : 5);
    }

    // Overwriting off: the second finds the first's file existing; the stick keeps the first.
    void caseOnlyNamesOverwriteOff_data() { sticks(); }
    void caseOnlyNamesOverwriteOff() { caseOnlyNames(false); }
    // Overwriting on: the second may still not replace the file that the first entry wrote.
    void caseOnlyNamesOverwriteOn_data() { sticks(); }
    void caseOnlyNamesOverwriteOn() { caseOnlyNames(true); }

    // Verified copies onto the stick, the source erased after each: the copies read back and
    // match, and their checksums pass `xxhsum -c` on the stick. A copy that the stick gives
    // back changed leaves nothing there, and its source stays.
    void verifiedCopies_data() { sticks(); }
    void verifiedCopies()
    {
        QFETCH(QString, where);
        MOUNT_STICK(stick, where, 16);
        const QString xxhsum = tool(QStringLiteral("xxhsum"));
        QVERIFY2(!xxhsum.isEmpty(), "xxhsum is not installed (scripts/test installs xxhash)");
        Bench b(stick.get());
        const QByteArray big = pattern(3 << 20, 4), bad = "bad!" + pattern(10000, 5);
        b.add("c:\\src", "big.bin", big);
        b.add("c:\\src", "bad.txt", bad);
        b.add("c:\\src\\sub", "small one.txt", "small");
        b.stage3("c:\\src", "s:\\dst");
        b.deleteSource(true);
        b.f->VrfyY->click();
        FileSystem::beforeReadBack = [](int fd) {
            char head[4];
            if (::pread(fd, head, 4, 0) == 4 && std::memcmp(head, "bad!", 4) == 0)
                (void)!::pwrite(fd, "B", 1, 5000);
        };
        b.start();
        FileSystem::beforeReadBack = nullptr;

        QCOMPARE(b.messages(), (QStringList{M7 + M10, kMismatch, M7 + M10, QString()}));
        QCOMPARE(b.boxes(), QStringList{kMismatchBox});
        QCOMPARE(b.tree("s:\\dst"), (QStringList{"big.bin", "sub", "sub/small one.txt"}));
        QCOMPARE(b.read("s:\\dst\\big.bin"), big);
        QCOMPARE(b.tree("c:\\src"), (QStringList{"bad.txt", "sub"}));
        QCOMPARE(b.read("c:\\src\\bad.txt"), bad);
        QCOMPARE(b.f->FNameList, QStringList{"bad.txt"});

        const auto &sums = b.f->LastRunChecksums;
        QCOMPARE(sums.size(), 2);
        QByteArray text;
        for (const Form1::VerifiedCopy &c : sums)
            text += QByteArray::number(c.hashHigh, 16).rightJustified(16, '0')
                + QByteArray::number(c.hashLow, 16).rightJustified(16, '0') + "  " + c.path.toUtf8() + '\n';
        QTemporaryDir dir;
        QFile list(dir.filePath(QStringLiteral("sums")));
        QVERIFY(list.open(QIODevice::WriteOnly) && list.write(text) == text.size());
        list.close();
        QProcess check;
        check.setWorkingDirectory(b.host("s:\\dst"));
        check.start(xxhsum, {"-c", list.fileName()});
        QVERIFY(check.waitForFinished(60000));
        const QByteArray said = check.readAllStandardOutput();
        QVERIFY2(check.exitCode() == 0 && said.contains("big.bin: OK") && said.contains("sub/small one.txt: OK"),
                 said.constData());
    }
    // A run the stick cannot hold, started anyway: its copies onto the stick go one at a time in
    // list order, so exactly the files that fit in list order are copied, and the one that does
    // not fit says the drive is full. The same run's copies onto the disk keep overlapping.
    void fullStickFilledInListOrder()
    {
        MOUNT_STICK(stick, QStringLiteral("FAT"), 4);
        Bench b(stick.get());
        b.stage3("c:\\src", "d:\\dst");
        // d:\dst\s is the stick's folder: c:\src\s goes there, c:\src\d to the disk.
        QVERIFY(QDir().mkpath(stick->path() + QStringLiteral("/dst")));
        QVERIFY(::symlink(QFile::encodeName(stick->path() + QStringLiteral("/dst")).constData(),
                          QFile::encodeName(b.host("d:\\dst\\s")).constData()) == 0);
        const int big = 1536 << 10;
        const QList<QPair<QString, QByteArray>> files = {
            {"s\\a.bin", pattern(big, 1)},     {"d\\e1.bin", pattern(256 << 10, 11)}, {"s\\b.bin", pattern(big, 2)},
            {"d\\e2.bin", pattern(256 << 10, 12)}, {"s\\c.bin", pattern(big, 3)},     {"d\\e3.bin", pattern(256 << 10, 13)},
            {"s\\d.bin", pattern(40000, 4)},   {"d\\e4.bin", pattern(256 << 10, 14)}, {"d\\e5.bin", pattern(256 << 10, 15)},
            {"d\\e6.bin", pattern(256 << 10, 16)}};
        for (const auto &[rel, content] : files)
            b.add("c:\\src\\" + rel.section('\\', 0, 0), rel.section('\\', 1), content);
        Overlap watch;
        watch.folders[0] = QFile::encodeName(b.host("d:\\dst\\d"));
        watch.folders[1] = QFile::encodeName(stick->path() + QStringLiteral("/dst"));
        g_overlap = &watch;
        b.start(); // "Start anyway?" Yes
        g_overlap = nullptr;

        QCOMPARE(b.messages().mid(0, files.size()),
                 (QStringList{M7, M7, M7, M7, kDriveFull, M7, M7, M7, M7, M7}));
        QCOMPARE(b.boxes().size(), 2);
        QVERIFY2(b.boxes()[0].endsWith(QLatin1String("Start anyway?")), qPrintable(b.boxes()[0]));
        QCOMPARE(b.boxes()[1], B2);
        QCOMPARE(b.tree("d:\\dst\\s"), (QStringList{"a.bin", "b.bin", "d.bin"}));
        for (const auto &[rel, content] : files) {
            if (rel == QLatin1String("s\\c.bin")) {
                QCOMPARE(b.read("c:\\src\\s\\c.bin"), content);
                continue;
            }
            QCOMPARE(b.read("d:\\dst\\" + rel), content);
        }
        QCOMPARE(b.f->FNameList, QStringList{"c.bin"}); // stays listed
        QCOMPARE(watch.most[1], 1);
        QVERIFY2(watch.most[0] >= 2, "the disk's copies went one at a time");
    }

    // A copy that fails for room while others onto its drive are in hand is tried again alone
    // before it counts as failed: the room the others took may have been its own.
    void noRoomBesideOthersTriedAgainAlone()
    {
        Bench b(nullptr);
        QList<QByteArray> contents;
        for (int i = 0; i < 6; ++i) {
            contents.append(pattern(256 << 10, 20 + i));
            b.add("c:\\src", QStringLiteral("f%1.bin").arg(i), contents.last());
        }
        b.stage3("c:\\src", "d:\\dst");
        Overlap watch;
        watch.folders[0] = QFile::encodeName(b.host("d:\\dst"));
        watch.roomFaults = 1;
        g_overlap = &watch;
        b.start();
        g_overlap = nullptr;
        QCOMPARE(watch.roomFaults, 0); // one copy was refused room
        QCOMPARE(b.messages().mid(0, 6), QStringList(6, M7));
        QCOMPARE(b.boxes(), QStringList());
        for (int i = 0; i < 6; ++i)
            QCOMPARE(b.read(QStringLiteral("d:\\dst\\f%1.bin").arg(i)), contents[i]);
    }
    // "Done" on a stick whose FUSE daemon writes a block device itself (fusefat on a loop device,
    // as on a stick's device): once the run has ended, the image, read without the mount, holds
    // every copy whole. Neither the mount's syncfs nor its folder's fsync gets them there.
    void doneReachesTheDeviceBehindTheDaemon()
    {
        Stick stick(Stick::FatOnLoop, 16);
        QVERIFY2(stick.missing.isEmpty() || ::geteuid() != 0, qPrintable(stick.missing));
        if (!stick.missing.isEmpty())
            QSKIP(qPrintable(stick.missing));
        QVERIFY2(stick.mounted, qPrintable(stick.failure));
        const QString mcopy = tool(QStringLiteral("mcopy"));
        QVERIFY2(!mcopy.isEmpty(), "mcopy is not installed (scripts/test installs mtools)");
        Bench b(&stick);
        const QList<QPair<QString, QByteArray>> files = {
            {"a.bin", pattern(300000, 1)}, {"b.txt", "small"}, {"sub\\c.bin", pattern(2 << 20, 2)}};
        for (const auto &[rel, content] : files)
            b.add(rel.contains('\\') ? "c:\\src\\sub" : "c:\\src", rel.section('\\', -1), content);
        b.stage3("c:\\src", "s:\\dst");
        g_syncs = 0;
        b.start();
        QCOMPARE(b.messages().mid(0, 3), QStringList(3, M7));
        QCOMPARE(g_syncs.load(), 0); // the device itself was flushed

        QTemporaryDir out;
        const QString copy = out.filePath(QStringLiteral("copy.img"));
        QVERIFY(QFile::copy(stick.image(), copy));
        for (const auto &[rel, content] : files) {
            QString inImage = QStringLiteral("::/dst/") + rel;
            inImage.replace('\\', '/');
            const QString got = out.filePath(rel.section('\\', -1));
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
            p.setProcessEnvironment(env);
            p.start(mcopy, {"-n", "-i", copy, inImage, got});
            QVERIFY(p.waitForFinished(60000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
            QFile f(got);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(f.readAll() == content, qPrintable(rel));
        }
    }

    // Where the device behind a daemon cannot be found (its image gone from the folder while the
    // daemon keeps it open), every file the run wrote there is still flushed, so the daemon
    // writes it out, and then everything is (sync).
    void daemonWithoutItsDeviceFlushesEveryFileThenAll()
    {
        MOUNT_STICK(stick, QStringLiteral("FAT"), 16);
        Bench b(stick.get());
        QVERIFY(QFile::remove(stick->image()));
        for (int i = 0; i < 4; ++i)
            b.add("c:\\src", QStringLiteral("f%1.bin").arg(i), pattern(100000 + i, i));
        b.stage3("c:\\src", "s:\\dst");
        std::vector<FileCall> calls;
        const int saved = RunThread::workers;
        RunThread::workers = 1;
        g_syncs = 0;
        g_calls = &calls;
        b.start();
        g_calls = nullptr;
        RunThread::workers = saved;
        QCOMPARE(b.messages().mid(0, 4), QStringList(4, M7));
        for (int i = 0; i < 4; ++i)
            QVERIFY2(firstFlush(calls, b.stat(QStringLiteral("s:\\dst\\f%1.bin").arg(i)), pattern(100000 + i, i)) >= 0,
                     qPrintable(QString::number(i)));
        QVERIFY(g_syncs.load() > 0);
    }
};

QTEST_MAIN(TestRemovable)
#include "tst_removable.moc"
