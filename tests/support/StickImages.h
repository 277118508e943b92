#pragma once
// USB sticks for tests: small FAT and exFAT images mounted through FUSE, as a person's stick
// is. Engine tests use them without a window.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

inline QString tool(const QString &name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    return found;
}

inline bool isMountPoint(const QString &dir)
{
    struct stat a, b;
    return ::stat(QFile::encodeName(dir).constData(), &a) == 0
        && ::stat(QFile::encodeName(dir + QStringLiteral("/..")).constData(), &b) == 0 && a.st_dev != b.st_dev;
}

// Whether the kernel lists a mount at dir, whether or not it still answers.
inline bool listedAsMounted(const QString &dir)
{
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    const QByteArray want = QFile::encodeName(dir);
    for (const QByteArray &line : mounts.readAll().split('\n'))
        if (line.split(' ').value(1) == want)
            return true;
    return false;
}

// A small FAT or exFAT image in a temporary folder, mounted through FUSE as a USB stick is (exFAT
// through a loop device). The daemon runs in the foreground as this program's child and is told
// to unmount should the program die, so not even a crash leaves a mount behind.
class Stick {
public:
    // FatOnLoop: fusefat on a loop device, as it serves a stick's block device.
    enum Kind { Fat, ExFat, FatOnLoop };

    Stick(Kind kind, int megabytes)
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            missing = QStringLiteral("cannot open /dev/fuse: FUSE is missing or not allowed here");
            return;
        }
        const bool loop = kind != Fat;
        if (loop && (::geteuid() != 0 || ::access("/dev/loop-control", R_OK | W_OK) != 0)) {
            missing = QStringLiteral("a stick on a loop device needs root and /dev/loop-control");
            return;
        }
        const QStringList tools = kind == Fat   ? QStringList{"mkfs.vfat", "fusefat"}
            : kind == FatOnLoop                 ? QStringList{"mkfs.vfat", "fusefat", "losetup"}
                                                : QStringList{"mkfs.exfat", "mount.exfat-fuse", "losetup"};
        for (const QString &t : tools) {
            if (tool(t).isEmpty()) {
                failure = t + QStringLiteral(" is not installed (scripts/test installs dosfstools, exfatprogs, "
                                             "fusefat and exfat-fuse)");
                return;
            }
        }
        const QString image = m_image = m_dir.filePath(QStringLiteral("stick.img"));
        m_mountPoint = m_dir.filePath(QStringLiteral("stick"));
        QDir().mkpath(m_mountPoint);
        QFile img(image);
        if (!img.open(QIODevice::WriteOnly) || !img.resize(qint64(megabytes) << 20)) {
            failure = QStringLiteral("cannot make the image");
            return;
        }
        img.close();
        if (!run(tool(kind == ExFat ? "mkfs.exfat" : "mkfs.vfat"), {image}))
            return;
        QString device = image;
        if (loop) {
            QByteArray out;
            if (!run(tool("losetup"), {"--find", "--show", image}, &out))
                return;
            m_loop = QString::fromLocal8Bit(out).trimmed();
            device = m_loop;
        }
        m_daemon.setProgram(tool(kind == ExFat ? "mount.exfat-fuse" : "fusefat"));
        m_daemon.setArguments(kind == ExFat ? QStringList{"-d", device, m_mountPoint} // -d: in front, logging
                                            : QStringList{"-f", "-o", "rw+", device, m_mountPoint});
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
        // Let go lazily whatever stat() says: a mount whose daemon was killed answers it with
        // ENOTCONN, so it never looks mounted, yet stays until it is unmounted.
        if (!m_mountPoint.isEmpty() && ::umount2(mp.constData(), MNT_DETACH) != 0 && errno == EPERM)
            run(tool("fusermount"), {"-u", "-z", m_mountPoint});
        if (m_daemon.state() != QProcess::NotRunning && !m_daemon.waitForFinished(5000)) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000))
                m_daemon.kill();
        }
        detachLoop();
    }

    QString path() const { return m_mountPoint; }
    QString image() const { return m_image; }
    // The FUSE daemon; killing it pulls the stick out from under the program: the mount then
    // answers every call with an error until it is unmounted.
    qint64 daemonPid() const { return m_daemon.processId(); }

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
    QString m_mountPoint, m_image;
    QString m_loop;
    QProcess m_daemon;
};

// Every test takes its files from c:. Its destination is a stick, mounted here for the row
// ("FAT", "exFAT") and mapped as s:, or the disk's d: ("disk"). The row is skipped where the
// machine lacks FUSE or a loop device; the stick is unmounted when the test ends, however it ends.
// As root (as in CI) nothing is missing but by a broken set-up: the row fails instead.
#define MOUNT_STICK(stick, where, megabytes)                                                                   \
    std::unique_ptr<Stick> stick;                                                                              \
    if (where != QLatin1String("disk")) {                                                                      \
        stick = std::make_unique<Stick>(where == QLatin1String("FAT") ? Stick::Fat : Stick::ExFat, megabytes); \
        if (!stick->missing.isEmpty() && ::geteuid() == 0)                                                     \
            QFAIL(qPrintable(stick->missing));                                                                 \
        if (!stick->missing.isEmpty())                                                                         \
            QSKIP(qPrintable(stick->missing));                                                                 \
        QVERIFY2(stick->mounted, qPrintable(stick->failure));                                                  \
    }                                                                                                          \
    const QString stick##Folder = stick ? QStringLiteral("s:\\dst") : QStringLiteral("d:\\dst")

