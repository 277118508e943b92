// Copies keep what cp -a keeps: extended attributes, ACLs, file capabilities, owner, mode,
// times and holes, on every kind of copy; a drive that cannot keep them says so once.
#include "EngineSupport.h"
#include "StickImages.h"

#include "engine/journal/RunJournal.h"
#include "engine/journal/Undo.h"
#include "engine/run/RunEngine.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>

namespace {

// An ext4 file system in an image file on a loop device, unmounted when it goes.
struct Ext4 {
    // The destructor body runs before this member is destroyed, so the file system is unmounted
    // before the folder holding the image and the mount point is removed.
    QTemporaryDir dir;
    // problem stays empty on success and otherwise says why setup failed. mountPoint is cleared
    // when a command fails, so the destructor skips the unmount.
    QString mountPoint, problem;
    explicit Ext4(int megabytes = 64)
    {
        mountPoint = dir.filePath(QStringLiteral("disk"));
        QDir().mkpath(mountPoint);
        const QString image = dir.filePath(QStringLiteral("disk.img"));
        QFile img(image);
        // resize sets the new file's length, so a 64-megabyte image is 64 << 20 = 67108864 bytes,
        // ready for mkfs.ext4.
        if (!img.open(QIODevice::WriteOnly) || !img.resize(qint64(megabytes) << 20)) {
            problem = QStringLiteral("cannot make the image");
            return;
        }
        img.close();
        // The commands run in order, and the first failure stops the loop, so mount is never tried
        // on an image mkfs.ext4 did not format. -F lets mkfs.ext4 work on a regular file without
        // asking.
        for (const QStringList &cmd : {QStringList{tool("mkfs.ext4"), "-q", "-F", image},
                                       QStringList{tool("mount"), "-o", "loop", image, mountPoint}}) {
            QProcess p;
            p.start(cmd.first(), cmd.mid(1));
            // A timeout after 60 seconds counts as failure, like a nonzero exit. The standard
            // error goes into problem for the test's message.
            if (!p.waitForFinished(60000) || p.exitCode() != 0) {
                problem = cmd.join(QLatin1Char(' ')) + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
                mountPoint.clear();
                return;
            }
        }
    }
    ~Ext4()
    {
        // MNT_DETACH unmounts lazily, so the call succeeds even if something on the disk is still
        // open.
        if (!mountPoint.isEmpty())
            ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
    }
};

// Skips, rather than fails, when not root or when loop devices cannot be set up, but fails when
// tool() gives an empty string for either program. It declares an Ext4 under the given name in the
// caller's scope, so each use in one function needs its own name. The test then fails if that
// Ext4's setup reported a problem.
#define NEED_EXT4(disk)                                                                                  \
    if (::geteuid() != 0 || ::access("/dev/loop-control", R_OK | W_OK) != 0)                             \
        QSKIP("an ext4 image on a loop device needs root and /dev/loop-control");                       \
    QVERIFY2(!tool("mkfs.ext4").isEmpty() && !tool("setfacl").isEmpty(),                                  \
             "mkfs.ext4 or setfacl is missing (scripts/test installs e2fsprogs and acl)");              \
    Ext4 disk;                                                                                           \
    QVERIFY2(disk.problem.isEmpty(), qPrintable(disk.problem))

// Gives the exit code, or -1 when the program runs past 30 seconds or does not exit normally, so a
// crash never reads as success.
int runTool(const QString &name, const QStringList &args)
{
    QProcess p;
    p.start(tool(name), args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Gives whatever the program wrote to standard output within 30 seconds; the exit code is not
// checked.
QString toolOutput(const QString &name, const QStringList &args)
{
    QProcess p;
    p.start(tool(name), args);
    p.waitForFinished(30000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Every extended attribute of a file with its value; ACLs and capabilities among them.
std::map<QByteArray, QByteArray> attributesOf(const QString &path)
{
    std::map<QByteArray, QByteArray> all;
    const QByteArray p = QFile::encodeName(path);
    char names[4096];
    // The names come back as one buffer of NUL-terminated strings, and the loop steps past each
    // name and its terminator. A failing call returns -1, so the loop never runs and the map is
    // empty, as for a file with no attributes.
    const ssize_t n = ::llistxattr(p.constData(), names, sizeof names);
    for (ssize_t at = 0; at < n; at += ssize_t(std::strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t v = ::lgetxattr(p.constData(), names + at, value, sizeof value);
        // A value that cannot be read, for example one longer than the 4096-byte buffer, is
        // recorded as "?", so the name still takes part in comparisons.
        all[QByteArray(names + at)] = v >= 0 ? QByteArray(value, int(v)) : QByteArray("?");
    }
    return all;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct stat statOf(const QString &path)
{
    // Zero-initialised, so a path lstat cannot reach gives all-zero fields. lstat describes a link
    // itself, not its target.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

void writeAt(int fd, off_t at, const QByteArray &data) { QCOMPARE(::pwrite(fd, data.constData(), size_t(data.size()), at), ssize_t(data.size())); }

// cap_net_raw+ep, as the kernel keeps it (revision 2).
const QByteArray kCapability = QByteArray::fromHex("0100000200200000000000000000000000000000");

// The sources of the table, in folder: name and what it carries.
QStringList makeSources(const QString &folder, bool root)
{
    const QByteArray f = QFile::encodeName(folder);
    // Writes each piece at its offset, then sets the length with ftruncate, so every range never
    // written stays a hole.
    auto make = [&](const char *name, qint64 size, const std::vector<std::pair<off_t, QByteArray>> &data) {
        const int fd = ::open((f + '/' + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
        for (const auto &[at, bytes] : data)
            writeAt(fd, at, bytes);
        ::ftruncate(fd, size);
        ::close(fd);
    };
    // 8192 bytes, so each written piece takes 16 of the 512-byte units that st_blocks counts.
    const QByteArray block(8192, 'd');
    make("xattr.txt", 5, {{0, "hello"}});
    ::setxattr((f + "/xattr.txt").constData(), "user.comment", "hello", 5, 0);
    make("acl.txt", 3, {{0, "acl"}});
    // setfacl stores the ACL as the system.posix_acl_access attribute, which keptOnEveryCopy
    // checks for.
    runTool("setfacl", {"-m", "u:nobody:r", folder + "/acl.txt"});
    make("capability.bin", 4, {{0, "\x7f" "ELF"}});
    // Setting security.capability needs privilege, so capability.bin only carries it when running
    // as root.
    if (root)
        ::setxattr((f + "/capability.bin").constData(), "security.capability", kCapability.constData(), size_t(kCapability.size()), 0);
    // Holes at the start, in the middle and at the end, and a file of holes only.
    make("hole-start.bin", 4 << 20, {{(4 << 20) - 8192, block}});
    // Two 8192-byte pieces with a hole between them: 2 × 16 = 32 units of st_blocks, the number
    // keptOnEveryCopy expects.
    make("hole-middle.bin", 4 << 20, {{0, block}, {(4 << 20) - 8192, block}});
    make("hole-end.bin", 4 << 20, {{0, block}});
    // Nothing written: a 10-megabyte file that should take no blocks at all.
    make("holes-only.bin", 10 << 20, {});
    make("mode666.txt", 4, {{0, "mode"}});
    ::chmod((f + "/mode666.txt").constData(), 0666);
    if (root)
        ::chown((f + "/mode666.txt").constData(), 65534, 65534);
    // This order becomes the entry order of a run, and driveThatCannotKeepThem finds journal
    // entries by their index in it.
    return {"xattr.txt", "acl.txt", "capability.bin", "hole-start.bin", "hole-middle.bin", "hole-end.bin",
            "holes-only.bin", "mode666.txt"};
}

// What compareWith needs of a file, captured before a run changes or removes the source.
struct Look {
    QByteArray bytes;
    std::map<QByteArray, QByteArray> attributes;
    struct stat st;
};

Look lookAt(const QString &path) { return {bytesOf(path), attributesOf(path), statOf(path)}; }

// The copy holds what the source held: bytes, attributes, blocks, mode, owner and times.
void compareWith(const Look &source, const QString &copy)
{
    const Look c = lookAt(copy);
    QVERIFY2(c.bytes == source.bytes, qPrintable(copy));
    // Names and values of every attribute are compared, so a missing, extra or altered ACL or
    // capability fails the check.
    QVERIFY2(c.attributes == source.attributes, qPrintable(copy + QStringLiteral(": attributes differ")));
    // Equal st_blocks shows the holes survived: a copy that wrote zeros into them would take more
    // blocks.
    QVERIFY2(c.st.st_blocks == source.st.st_blocks,
             qPrintable(copy + QStringLiteral(": %1 blocks, the source %2").arg(c.st.st_blocks).arg(source.st.st_blocks)));
    // st_mode holds the file type as well as the permission bits.
    QCOMPARE(c.st.st_mode, source.st.st_mode);
    QCOMPARE(c.st.st_uid, source.st.st_uid);
    // Only the modification time is checked, to the nanosecond; group and access time are not
    // compared.
    QCOMPARE(c.st.st_mtim.tv_sec, source.st.st_mtim.tv_sec);
    QCOMPARE(c.st.st_mtim.tv_nsec, source.st.st_mtim.tv_nsec);
}

// Each name becomes an entry from srcFolder, and the pivot fields pair srcFolder with dst. The
// caller sets the run's other flags.
RunSnapshot copyOf(const QString &srcFolder, const QStringList &names, const QString &dst)
{
    RunSnapshot s;
    for (const QString &n : names)
        s.entries.append({srcFolder, n});
    s.map.pivotOn = true;
    s.map.srcPivot = srcFolder;
    s.map.dstPivot = dst;
    return s;
}

} // namespace

class TestAttributes : public QObject {
    Q_OBJECT
private slots:
    // Each source copied by a plain run, a verified one, one that replaces files into the trash,
    // and put back by Undo after a move to another drive: everything as the source's.
    void keptOnEveryCopy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("plain") << "plain";
        QTest::newRow("verified") << "verified";
        QTest::newRow("replacing") << "replacing";
        QTest::newRow("undo copies back") << "undo";
    }
    void keptOnEveryCopy()
    {
        QFETCH(QString, how);
        NEED_EXT4(disk);
        // A second ext4 disk, so the undo row moves its files across drives.
        NEED_EXT4(other);
        TestDrives drives;
        FileSystem::DriveTable t = FileSystem::instance().drives();
        t.insert(QLatin1Char('x'), disk.mountPoint);
        t.insert(QLatin1Char('y'), other.mountPoint);
        FileSystem::instance().setDrives(t);
        const QString src = disk.mountPoint + QStringLiteral("/src");
        QDir().mkpath(src);
        // Made as root, so the sources carry the capability, and mode666.txt belongs to uid 65534.
        const QStringList names = makeSources(src, true);
        std::map<QString, Look> before;
        for (const QString &n : names)
            before[n] = lookAt(src + QLatin1Char('/') + n);
        // These checks confirm that each attribute and hole layout really exists in the source;
        // without them, equal copies would prove nothing.
        QCOMPARE(before["xattr.txt"].attributes.count("user.comment"), size_t(1));
        QCOMPARE(before["acl.txt"].attributes.count("system.posix_acl_access"), size_t(1));
        QCOMPARE(before["capability.bin"].attributes.count("security.capability"), size_t(1));
        QVERIFY(before["holes-only.bin"].st.st_blocks == 0 && before["hole-middle.bin"].st.st_blocks == 32);

        // Only the undo row copies to the other disk. It also deletes the sources, which makes the
        // run a move that Undo can put back.
        RunSnapshot snap = copyOf(QStringLiteral("x:\\src"), names, how == "undo" ? "y:\\dst" : "x:\\dst");
        snap.verifyOn = how == "verified";
        snap.overwriteOn = how == "replacing";
        snap.deleteSourceOn = how == "undo";
        QDir().mkpath(disk.mountPoint + QStringLiteral("/dst"));
        QDir().mkpath(other.mountPoint + QStringLiteral("/dst"));
        // Destination files of the same names, holding "old", so the run must replace them.
        if (how == "replacing")
            for (const QString &n : names)
                drives.makeFile(QStringLiteral("x:\\dst\\") + n, "old");
        const QString journal = runWithJournal(snap);
        QVERIFY(!journal.isEmpty());
        // After the move the sources must be gone, and Undo must bring back all eight files with
        // everything compareWith checks.
        if (how == "undo") {
            for (const QString &n : names)
                QVERIFY(!QFile::exists(src + QLatin1Char('/') + n));
            const UndoResult r = Undo::run(Undo::plan(journal));
            QCOMPARE(r.undone, names.size());
            for (const QString &n : names)
                compareWith(before[n], src + QLatin1Char('/') + n);
        } else {
            for (const QString &n : names)
                compareWith(before[n], disk.mountPoint + QStringLiteral("/dst/") + n);
        }
        // The replaced file went into the trash folder for uid 0 on the disk, with its old
        // content.
        if (how == "replacing")
            QCOMPARE(bytesOf(disk.mountPoint + QStringLiteral("/.Trash-0/files/xattr.txt")), QByteArray("old"));
        // A drive that keeps everything says nothing of it.
        QVERIFY(!bytesOf(journal).contains("notKept"));
    }

    // Onto FAT: every copy is made, and the run says once per kind what the drive could not
    // keep, in its summary and in the journal's outcome lines of the files concerned. A run of
    // files that carry nothing of the kind says nothing.
    void driveThatCannotKeepThem()
    {
        NEED_EXT4(disk);
        MOUNT_STICK(stick, QStringLiteral("FAT"), 64);
        TestDrives drives;
        FileSystem::DriveTable t = FileSystem::instance().drives();
        t.insert(QLatin1Char('x'), disk.mountPoint);
        // The stick becomes drive s:, the name that appears in the summary lines.
        t.insert(QLatin1Char('s'), stick->path());
        FileSystem::instance().setDrives(t);
        const QString src = disk.mountPoint + QStringLiteral("/src");
        QDir().mkpath(src);
        const QStringList names = makeSources(src, true);
        drives.makeDir(stickFolder);

        RunSnapshot snap = copyOf(QStringLiteral("x:\\src"), names, stickFolder);
        RunEngine engine(snap, RunEngine::Mode::Copy);
        runToEnd(engine);
        // Every file is copied even though the drive loses attributes: losing them does not fail a
        // copy.
        QCOMPARE(int(engine.summary().successCount), names.size());
        // Exactly two lines, one per kind, though three files lose something; holes, owner and
        // mode add no line here.
        QCOMPARE(engine.summary().notKept,
                 QStringList({RunText::notKeptLine(QStringLiteral("s:"), CopyResult::ExtendedAttributes),
                              RunText::notKeptLine(QStringLiteral("s:"), CopyResult::Acl)}));
        for (const QString &n : names)
            QVERIFY2(drives.read(stickFolder + QLatin1Char('\\') + n) == bytesOf(src + QLatin1Char('/') + n), qPrintable(n));

        // The journal names it on the entries concerned only.
        QDir(stick->path() + QStringLiteral("/dst")).removeRecursively();
        drives.makeDir(stickFolder);
        // The same snapshot, run again with a journal, into a freshly made folder.
        const JournalRead j = readJournal(runWithJournal(snap));
        QMap<int, QJsonValue> notKept;
        // Outcome records are keyed by entry index, which follows the order of names.
        for (const QJsonObject &r : j.records)
            if (r.contains(QStringLiteral("outcome")))
                notKept.insert(r.value(QStringLiteral("entry")).toInt(), r.value(QStringLiteral("notKept")));
        // One outcome record per file, including files that lost nothing.
        QCOMPARE(notKept.size(), names.size());
        QCOMPARE(notKept.value(int(names.indexOf("xattr.txt"))).toArray(), QJsonArray({"xattr"}));
        QCOMPARE(notKept.value(int(names.indexOf("acl.txt"))).toArray(), QJsonArray({"acl"}));
        // The capability is an extended attribute, so it is reported as xattr rather than as a
        // kind of its own.
        QCOMPARE(notKept.value(int(names.indexOf("capability.bin"))).toArray(), QJsonArray({"xattr"}));
        // A file that lost nothing has no notKept field at all, not an empty one.
        QVERIFY(notKept.value(int(names.indexOf("hole-middle.bin"))).isUndefined());

        // Files that carry nothing of the kind: nothing new.
        const QString plain = disk.mountPoint + QStringLiteral("/plain");
        QDir().mkpath(plain);
        // Opening for writing creates the empty file; the temporary QFile closes it at the end of
        // the statement.
        QFile(plain + QStringLiteral("/a.txt")).open(QIODevice::WriteOnly);
        RunEngine quiet(copyOf(QStringLiteral("x:\\plain"), {"a.txt"}, stickFolder), RunEngine::Mode::Copy);
        runToEnd(quiet);
        QCOMPARE(int(quiet.summary().successCount), 1);
        QVERIFY(quiet.summary().notKept.isEmpty());
    }

    // As a normal user: the user namespace and the ACL are kept, and the capability, which only
    // root may set, is left out without refusing the copy or calling the drive short of it.
    void asNormalUser()
    {
        NEED_EXT4(disk);
        TestDrives drives;
        const QString src = disk.mountPoint + QStringLiteral("/src"), dst = disk.mountPoint + QStringLiteral("/dst");
        QDir().mkpath(src);
        QDir().mkpath(dst);
        // The sources are made as root, so they carry a capability the child could not set. The
        // chmods and chown after this line open the way for uid 65534: the temporary folder and
        // src become 0755, and dst belongs to that uid.
        const QStringList names = makeSources(src, true);
        ::chmod(QFile::encodeName(disk.dir.path()).constData(), 0755);
        ::chmod(QFile::encodeName(src).constData(), 0755);
        ::chown(QFile::encodeName(dst).constData(), 65534, 65534);
        // trusted.* is root's alone: a normal user does not even see it.
        ::setxattr(QFile::encodeName(src + "/xattr.txt").constData(), "trusted.mark", "t", 1, 0);
        // Every source is made readable by others, since the child is not their owner.
        for (const QString &n : names)
            ::chmod(QFile::encodeName(src + QLatin1Char('/') + n).constData(), 0644);
        FileSystem::DriveTable t = FileSystem::instance().drives();
        t.insert(QLatin1Char('x'), disk.mountPoint);
        FileSystem::instance().setDrives(t);

        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The child's exit code is the number of failing files, at most 8. Exit 100 marks a
            // failed privilege drop instead.
            int failed = 0;
            // Groups and gid are dropped before uid, because once the uid is unprivileged the
            // other two could no longer be changed.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(100);
            for (const QString &n : names) {
                const CopyResult r = FileSystem::instance().copy(QStringLiteral("x:\\src\\") + n, QStringLiteral("x:\\dst\\") + n, {});
                // Any report of something not kept counts as failure: the capability must be left
                // out silently, and everything else kept.
                failed += !r.ok() || r.notKept != 0;
            }
            ::_exit(failed);
        }
        int status = 0;
        // The parent waits for the child, then inspects the copies as root, which sees every
        // namespace.
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        const auto xattrs = attributesOf(dst + QStringLiteral("/xattr.txt"));
        QCOMPARE(xattrs.count("user.comment"), size_t(1));
        // trusted.mark is absent because the child could not see it, not because it was refused.
        QCOMPARE(xattrs.count("trusted.mark"), size_t(0));
        QVERIFY(toolOutput("getfacl", {"-c", dst + QStringLiteral("/acl.txt")}).contains(QLatin1String("user:nobody:r--")));
        QCOMPARE(attributesOf(dst + QStringLiteral("/capability.bin")).count("security.capability"), size_t(0));
        // The copy belongs to the user who made it, not to the source's owner.
        QCOMPARE(statOf(dst + QStringLiteral("/capability.bin")).st_uid, uid_t(65534));
        QCOMPARE(statOf(dst + QStringLiteral("/hole-middle.bin")).st_blocks, statOf(src + QStringLiteral("/hole-middle.bin")).st_blocks);
    }
};

QTEST_GUILESS_MAIN(TestAttributes)
#include "tst_attributes.moc"
