// Whole runs onto USB sticks: small FAT and exFAT images mounted through FUSE, as a person's
// stick is, mapped as drive s: beside the test's own drives.
#include "RunTexts.h"
#include "TestSupport.h"

#include "app/Form1.h"
#include "platform/ReportModel.h"
#include "run/Undo.h"
#include "selection/Browsers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

// ---- What the copy routine asks of the kernel around a deletion. This program's own fsync,
// fdatasync, unlink and unlinkat stand in front of the C library's and note the file each one
// touched while a run is recorded; the library's call still does the work.

struct FileCall {
    enum Kind { Flush, Remove } kind;
    dev_t dev;
    ino_t ino;
};
static std::vector<FileCall> *g_calls = nullptr;

template <typename F> static F nextCall(const char *name) { return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name)); }

static void noteFd(int rc, int fd)
{
    struct stat st;
    if (rc == 0 && g_calls && ::fstat(fd, &st) == 0)
        g_calls->push_back({FileCall::Flush, st.st_dev, st.st_ino});
}

static void notePath(int dirfd, const char *path, int flags)
{
    struct stat st;
    if (g_calls && !(flags & AT_REMOVEDIR) && ::fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0)
        g_calls->push_back({FileCall::Remove, st.st_dev, st.st_ino});
}

extern "C" int fsync(int fd)
{
    static const auto next = nextCall<int (*)(int)>("fsync");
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

using namespace RunTexts;

namespace {


QString tool(const QString &name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    return found;
}

bool isMountPoint(const QString &dir)
{
    struct stat a, b;
    return ::stat(QFile::encodeName(dir).constData(), &a) == 0
        && ::stat(QFile::encodeName(dir + QStringLiteral("/..")).constData(), &b) == 0 && a.st_dev != b.st_dev;
}

// A small FAT or exFAT image in a temporary folder, mounted through FUSE as a USB stick is (exFAT
// through a loop device). The daemon runs in the foreground as this program's child and is told
// to unmount should the program die, so not even a crash leaves a mount behind.
class Stick {
public:
    enum Kind { Fat, ExFat };

    Stick(Kind kind, int megabytes)
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            missing = QStringLiteral("cannot open /dev/fuse: FUSE is missing or not allowed here");
            return;
        }
        if (kind == ExFat && (::geteuid() != 0 || ::access("/dev/loop-control", R_OK | W_OK) != 0)) {
            missing = QStringLiteral("exFAT is mounted through a loop device, which needs root and /dev/loop-control");
            return;
        }
        const QStringList tools = kind == Fat ? QStringList{"mkfs.vfat", "fusefat"}
                                              : QStringList{"mkfs.exfat", "mount.exfat-fuse", "losetup"};
        for (const QString &t : tools) {
            if (tool(t).isEmpty()) {
                failure = t + QStringLiteral(" is not installed (scripts/test installs dosfstools, exfatprogs, "
                                             "fusefat and exfat-fuse)");
                return;
            }
        }
        const QString image = m_dir.filePath(QStringLiteral("stick.img"));
        m_mountPoint = m_dir.filePath(QStringLiteral("stick"));
        QDir().mkpath(m_mountPoint);
        QFile img(image);
        if (!img.open(QIODevice::WriteOnly) || !img.resize(qint64(megabytes) << 20)) {
            failure = QStringLiteral("cannot make the image");
            return;
        }
        img.close();
        if (!run(tool(kind == Fat ? "mkfs.vfat" : "mkfs.exfat"), {image}))
            return;
        QString device = image;
        if (kind == ExFat) {
            QByteArray out;
            if (!run(tool("losetup"), {"--find", "--show", image}, &out))
                return;
            m_loop = QString::fromLocal8Bit(out).trimmed();
            device = m_loop;
        }
        m_daemon.setProgram(tool(kind == Fat ? "fusefat" : "mount.exfat-fuse"));
        m_daemon.setArguments(kind == Fat ? QStringList{"-f", "-o", "rw+", device, m_mountPoint}
                                          : QStringList{"-d", device, m_mountPoint}); // -d: in front, logging
        m_daemon.setStandardOutputFile(QProcess::nullDevice());
        m_daemon.setStandardErrorFile(m_dir.filePath(QStringLiteral("daemon.log")));
        m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_daemon.start();
        for (int i = 0; i < 500 && !isMountPoint(m_mountPoint); ++i) {
            if (m_daemon.state() == QProcess::NotRunning)
                break;
            QThread::msleep(20);
        }
        mounted = isMountPoint(m_mountPoint);
        if (!mounted) {
            QFile log(m_dir.filePath(QStringLiteral("daemon.log")));
            log.open(QIODevice::ReadOnly);
            failure = m_daemon.program() + QStringLiteral(" did not mount the image: ")
                + QString::fromLocal8Bit(log.readAll().right(400));
        }
        detachLoop(); // the device now goes away by itself when the stick is unmounted
    }

    ~Stick()
    {
        const QByteArray mp = QFile::encodeName(m_mountPoint);
        // A folder of the stick may still be open for a moment: try again, then let go lazily.
        for (int i = 0; i < 50 && isMountPoint(m_mountPoint); ++i) {
            if (::umount2(mp.constData(), 0) == 0)
                break;
            if (errno == EPERM)
                run(tool("fusermount"), {"-u", m_mountPoint});
            else
                QThread::msleep(100);
        }
        if (isMountPoint(m_mountPoint) && ::umount2(mp.constData(), MNT_DETACH) != 0)
            run(tool("fusermount"), {"-u", "-z", m_mountPoint});
        if (m_daemon.state() != QProcess::NotRunning && !m_daemon.waitForFinished(5000)) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000))
                m_daemon.kill();
        }
        detachLoop();
    }

    QString path() const { return m_mountPoint; }

    QString missing; // what this machine lacks: the test is skipped
    QString failure; // why it did not mount although nothing is missing
    bool mounted = false;

private:
    bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
    {
        QProcess p;
        p.start(program, args);
        const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (out)
            *out = p.readAllStandardOutput();
        if (!ok && failure.isEmpty())
            failure = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(" failed: ")
                + QString::fromLocal8Bit(p.readAllStandardError());
        return ok;
    }
    void detachLoop()
    {
        if (!m_loop.isEmpty())
            run(tool("losetup"), {"-d", m_loop});
        m_loop.clear();
    }

    QTemporaryDir m_dir;
    QString m_mountPoint;
    QString m_loop;
    QProcess m_daemon;
};

// Every test takes its files from c:. Its destination is a stick, mounted here for the row
// ("FAT", "exFAT") and mapped as s:, or the disk's d: ("disk"). The row is skipped where the
// machine lacks FUSE or a loop device; the stick is unmounted when the test ends, however it ends.
#define MOUNT_STICK(stick, where, megabytes)                                                                   \
    std::unique_ptr<Stick> stick;                                                                              \
    if (where != QLatin1String("disk")) {                                                                      \
        stick = std::make_unique<Stick>(where == QLatin1String("FAT") ? Stick::Fat : Stick::ExFat, megabytes); \
        if (!stick->missing.isEmpty())                                                                         \
            QSKIP(qPrintable(stick->missing));                                                                 \
        QVERIFY2(stick->mounted, qPrintable(stick->failure));                                                  \
    }                                                                                                          \
    const QString stick##Folder = stick ? QStringLiteral("s:\\dst") : QStringLiteral("d:\\dst")

// A started program on the test's drives plus the stick, driven through its controls.
struct Bench {
    TestApp app;
    Form1 *f = app.form1();

    explicit Bench(const Stick *stick)
    {
        if (!stick)
            return;
        FileSystem::DriveTable t = FileSystem::instance().drives();
        t.insert(QLatin1Char('s'), stick->path());
        FileSystem::instance().setDrives(t);
    }

    QString host(const QString &p) const { return app.drives.host(p); }
    QByteArray read(const QString &p) const { return app.drives.read(p); }

    void add(const QString &folder, const QString &name, const QByteArray &content, mode_t mode = 0644)
    {
        const QString path = folder + QLatin1Char('\\') + name;
        app.drives.makeFile(path, content);
        QVERIFY(::chmod(QFile::encodeName(host(path)).constData(), mode) == 0);
        f->AppendEntry(name, folder);
    }

    bool moveFolderBox(const QString &folder) { return ::moveFolderBox(f, folder); }

    void stage3(const QString &src, const QString &dst)
    {
        app.drives.makeDir(src);
        app.drives.makeDir(dst);
        QVERIFY(pickPivots(f, src, dst));
        QCOMPARE(f->PPBLabel->text().toLower(), dst.endsWith(QLatin1Char('\\')) ? dst.left(2) : dst);
    }
    void overwrite(bool on) { (on ? f->OvwrY : f->OvwrN)->click(); }
    void deleteSource(bool on) { (on ? f->Option6 : f->Option5)->click(); }
    void start()
    {
        app.drives.messages.boxes.clear();
        f->StartCmd_Click();
    }

    QStringList messages() const
    {
        QStringList out;
        for (int r = 0; r < f->CPLsT->count(); ++r)
            out.append(f->CPLsT->subItem(r, 5));
        return out;
    }
    QStringList boxes() const
    {
        QStringList out;
        for (const auto &b : app.drives.messages.boxes)
            out.append(b.text);
        return out;
    }
    // Everything below a folder, hidden entries included, as sorted relative paths.
    QStringList tree(const QString &drivePath) const
    {
        const QString root = host(drivePath);
        QStringList out;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(root).relativeFilePath(it.next()));
        out.sort();
        return out;
    }
    struct stat stat(const QString &drivePath) const
    {
        struct stat st = {};
        ::stat(QFile::encodeName(host(drivePath)).constData(), &st);
        return st;
    }
};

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

int firstCall(const std::vector<FileCall> &calls, FileCall::Kind kind, const struct stat &file)
{
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].kind == kind && calls[i].dev == file.st_dev && calls[i].ino == file.st_ino)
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
        const int removed = firstCall(calls, FileCall::Remove, source);
        const int flushed = firstCall(calls, FileCall::Flush, b.stat(dest));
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
        QCOMPARE(b.messages().value(0), M6);
        QCOMPARE(b.boxes(), QStringList{B2});
        QCOMPARE(b.tree(stickFolder), QStringList{"a.txt"});
        QCOMPARE(b.read(dest), QByteArray("old"));
        QCOMPARE(b.read("c:\\src\\a.txt"), content);
    }

    void nameTheStickRefuses_data() { sticks(); }
    // "a:b.txt" cannot stand on FAT: that entry fails cleanly, its source stays, the others go on.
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
        QCOMPARE(b.messages(), (QStringList{M7 + M10, M6, M7 + M10, QString()}));
        QCOMPARE(b.boxes(), QStringList{B2});
        QCOMPARE(b.tree("s:\\dst"), (QStringList{"a.txt", "c.txt"}));
        QCOMPARE(b.read("s:\\dst\\c.txt"), QByteArray("C"));
        QCOMPARE(b.read("c:\\src\\a:b.txt"), QByteArray("refused"));
        QCOMPARE(b.tree("c:\\src"), QStringList{"a:b.txt"});
        QCOMPARE(b.f->FNameList, QStringList{"a:b.txt"});
    }

    // Overwriting off: the second finds the first's file existing; the stick keeps the first.
    void caseOnlyNamesOverwriteOff_data() { sticks(); }
    void caseOnlyNamesOverwriteOff() { caseOnlyNames(false); }
    // Overwriting on: the second may still not replace the file that the first entry wrote.
    void caseOnlyNamesOverwriteOn_data() { sticks(); }
    void caseOnlyNamesOverwriteOn() { caseOnlyNames(true); }
};

QTEST_MAIN(TestRemovable)
#include "tst_removable.moc"
