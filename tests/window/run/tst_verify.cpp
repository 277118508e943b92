// Verified copies: a copy gets its name only when what the disk gives back matches the source.
#include "RunTexts.h"
#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/reports/ReportModel.h"
#include "window/reports/Form4.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QtTest>

#include <atomic>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace RunTexts;

namespace {

struct Bench {
    TestApp app;
    Form1 *f = app.form1();

    ~Bench() { FileSystem::beforeReadBack = nullptr; }

    QString host(const QString &p) const { return app.drives.host(p); }
    void add(const QString &folder, const QString &name, const QByteArray &content)
    {
        app.drives.makeFile(folder + QLatin1Char('\\') + name, content);
        f->AppendEntry(name, folder);
    }
    void stage3(const QString &src = QStringLiteral("c:\\src"), const QString &dst = QStringLiteral("d:\\dst"))
    {
        app.drives.makeDir(src);
        app.drives.makeDir(dst);
        QVERIFY(pickPivots(f, src, dst));
    }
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
};

QByteArray pattern(int size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((qint64(i) * 7919 + seed) % 251);
    return b;
}

QString tool(const QString &name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin"});
    return found;
}

// Runs a program in a folder; its exit code, or -1 when it did not run to its end. output
// receives what it wrote to its standard output.
int runIn(const QString &dir, const QString &program, const QStringList &args, QByteArray *output = nullptr)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = p.readAllStandardOutput();
    return p.exitCode();
}

qint64 readBytes()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("read_bytes:"))
            return line.mid(11).trimmed().toLongLong();
    return -1;
}

// The first bytes of the file behind a handle.
QByteArray head(int fd, int n)
{
    QByteArray b(n, '\0');
    const ssize_t got = ::pread(fd, b.data(), size_t(n), 0);
    return b.left(int(qMax<ssize_t>(got, 0)));
}

} // namespace

class TestVerify : public QObject {
    Q_OBJECT
private slots:
    // The option sits with the others: hidden in stage 1, "No" whenever the options come up,
    // back to "No" on File > Restart.
    void optionGroup()
    {
        Bench b;
        QGroupBox *frame = b.f->findChild<QGroupBox *>(QStringLiteral("Frame5"));
        QVERIFY(frame);
        QCOMPARE(frame->title(), QStringLiteral("Verify Copies?"));
        QCOMPARE(frame->accessibleName(), QStringLiteral("Verify Copies?"));
        QCOMPARE(b.f->VrfyY->accessibleName(), QStringLiteral("Yes"));
        QCOMPARE(b.f->VrfyN->accessibleName(), QStringLiteral("No"));
        QVERIFY(!frame->isVisibleTo(b.f));
        b.add("c:\\src", "a.txt", "a");
        b.stage3();
        QVERIFY(frame->isVisibleTo(b.f));
        QVERIFY(b.f->VrfyN->isChecked());
        QCOMPARE(App().VerifyOn, kOff);
        b.f->VrfyY->click();
        QCOMPARE(App().VerifyOn, kOn);
        // Below "Delete Source File?" in the same column.
        QVERIFY(frame->geometry().top() > b.f->Frame4->geometry().bottom());
        QCOMPARE(frame->geometry().left(), b.f->Frame4->geometry().left());
        b.f->BackCmd_Click();
        QVERIFY(!frame->isVisibleTo(b.f));
        b.f->FSelectedCmd_Click();
        QVERIFY(b.f->VrfyN->isChecked());
        QCOMPARE(App().VerifyOn, kOff);
        b.f->VrfyY->click();
        b.f->mnuRestart->trigger();
        QCOMPARE(App().VerifyOn, kOff);
        QVERIFY(b.f->VrfyN->isChecked());
        QVERIFY(!frame->isVisibleTo(b.f));
    }

    // Between the flush and the read-back something changes: the copy written, or the source.
    // The entry fails with its own message and box, stays listed, and nothing of the copy
    // stands anywhere; the old destination and the source are as they were. The entry beside
    // it copies and verifies.
    void changedBeforeReadBack_data()
    {
        QTest::addColumn<QString>("change"); // copy, sourceGrows, sourceRewritten
        QTest::addColumn<bool>("destExists");
        QTest::addColumn<bool>("deleteOn");
        for (const char *c : {"copy", "sourceGrows", "sourceRewritten"}) {
            QTest::addRow("%s, new destination", c) << c << false << false;
            QTest::addRow("%s, over an existing one", c) << c << true << false;
            QTest::addRow("%s, delete on", c) << c << true << true;
        }
    }
    void changedBeforeReadBack()
    {
        QFETCH(QString, change);
        QFETCH(bool, destExists);
        QFETCH(bool, deleteOn);
        Bench b;
        // Over 1 MiB, read back past the cache; the small one through it.
        // a.txt and c.txt differ from their first bytes on, so the hook knows whose check runs.
        const QByteArray bad = "bad!" + pattern(3 << 19, 1), good = "good" + pattern(5000, 2),
                         badC = "bad?" + pattern(3 << 19, 3);
        b.add("c:\\src", "a.txt", bad);
        b.add("c:\\src", "b.txt", good);
        b.add("c:\\src", "c.txt", badC); // a second mismatch: the box still comes once
        if (destExists) {
            b.app.drives.makeFile("d:\\dst\\a.txt", "old a");
            b.app.drives.makeFile("d:\\dst\\c.txt", "old c");
        }
        b.stage3();
        b.f->OvwrY->click();
        if (deleteOn)
            b.f->Option6->click();
        b.f->VrfyY->click();
        const QByteArray sourceA = QFile::encodeName(b.host("c:\\src\\a.txt"));
        // An old time, so that a rewrite now is seen whatever the clock's grain.
        const struct timespec old[2] = {{981158401, 0}, {981158401, 0}};
        QVERIFY(::utimensat(AT_FDCWD, sourceA.constData(), old, 0) == 0);
        // Called on the run's threads: failures are noted and checked afterwards.
        std::atomic<int> changed{0}, failed{0};
        FileSystem::beforeReadBack = [&](int fd) {
            const QByteArray first = head(fd, 4);
            if (!first.startsWith("bad"))
                return;
            bool done = false;
            if (change == QLatin1String("copy")) {
                done = ::pwrite(fd, "B", 1, 200000) == 1;
            } else if (first == "bad?") {
                return; // c.txt verifies
            } else {
                // a.txt's source changes while a.txt's own check runs: its copy has read it
                // all by then, whatever c.txt's copy is doing.
                const int src = ::open(sourceA.constData(), O_WRONLY | O_CLOEXEC);
                if (change == QLatin1String("sourceGrows"))
                    done = src >= 0 && ::pwrite(src, "more", 4, bad.size()) == 4;
                else
                    done = src >= 0 && ::pwrite(src, "BAD!", 4, 0) == 4; // the same size, new bytes
                if (src >= 0)
                    ::close(src);
            }
            ++(done ? changed : failed);
        };
        b.start();
        FileSystem::beforeReadBack = nullptr;
        QCOMPARE(failed.load(), 0);
        QCOMPARE(changed.load(), change == QLatin1String("copy") ? 2 : 1);

        const QString ok = destExists ? M7 + M8 : M7;
        const QString okB = deleteOn ? M7 + M10 : M7;
        // Only a.txt's source changed in the source rows; c.txt is the copy row's second case.
        const QString cMessage = change == QLatin1String("copy") ? kMismatch : (deleteOn ? ok + M10 : ok);
        QCOMPARE(b.messages(), (QStringList{kMismatch, okB, cMessage, QString()}));
        QCOMPARE(b.boxes(), QStringList{kMismatchBox});
        QCOMPARE(b.app.drives.read("d:\\dst\\b.txt"), good);
        if (destExists)
            QCOMPARE(b.app.drives.read("d:\\dst\\a.txt"), QByteArray("old a"));
        QCOMPARE(b.tree("d:\\dst"), destExists || change != QLatin1String("copy")
                     ? (QStringList{"a.txt", "b.txt", "c.txt"}).mid(destExists ? 0 : 1)
                     : QStringList{"b.txt"});
        QCOMPARE(b.app.drives.read("c:\\src\\a.txt").size(), change == QLatin1String("sourceGrows") ? bad.size() + 4 : bad.size());
        QVERIFY(b.f->FNameList.contains(QStringLiteral("a.txt")));
        QVERIFY(!b.f->FNameList.contains(QStringLiteral("b.txt")));
        if (change == QLatin1String("copy")) {
            QCOMPARE(b.app.drives.read("c:\\src\\a.txt"), bad);
            QCOMPARE(b.app.drives.read("c:\\src\\c.txt"), badC);
            QCOMPARE(b.f->FNameList, (QStringList{"a.txt", "c.txt"}));
            if (destExists)
                QCOMPARE(b.app.drives.read("d:\\dst\\c.txt"), QByteArray("old c"));
        }
        // No log lines for the entries that failed.
        QVERIFY(!b.f->runLogLines().contains(QStringLiteral("c:\\src\\a.txt")));
        QCOMPARE(b.f->LastRunChecksums.size(), change == QLatin1String("copy") ? 1 : 2);
    }

    // Stop during the read-back abandons the copy: nothing of it stands, the old file stays.
    void cancelledDuringReadBack_data()
    {
        QTest::addColumn<bool>("destExists");
        QTest::newRow("new destination") << false;
        QTest::newRow("over an existing one") << true;
    }
    void cancelledDuringReadBack()
    {
        QFETCH(bool, destExists);
        TestDrives drives;
        drives.makeFile("c:\\a.bin", pattern(2 << 20, 3));
        drives.makeDir("d:\\dst");
        if (destExists)
            drives.makeFile("d:\\dst\\a.bin", "old");
        std::atomic<bool> cancel{false};
        FileSystem::beforeReadBack = [&](int) { cancel = true; };
        CopyRequest request;
        request.verify = true;
        request.cancel = &cancel;
        request.expectNew = !destExists;
        const CopyResult r = FileSystem::instance().copy("c:\\a.bin", "d:\\dst\\a.bin", request);
        FileSystem::beforeReadBack = nullptr;
        QCOMPARE(int(r.status), int(CopyResult::Status::Cancelled));
        QVERIFY(!r.hashed);
        QCOMPARE(QDir(drives.host("d:\\dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 destExists ? QStringList{"a.bin"} : QStringList());
        if (destExists)
            QCOMPARE(drives.read("d:\\dst\\a.bin"), QByteArray("old"));
    }

    // The checksums of a verified run, saved from Copied Details, are what xxhsum writes for
    // those files, and `xxhsum -c` run in the destination pivot folder passes every one.
    void checksumsCheckedByXxhsum()
    {
        const QString xxhsum = tool(QStringLiteral("xxhsum"));
        QVERIFY2(!xxhsum.isEmpty(), "xxhsum is not installed (scripts/test installs xxhash)");
        Bench b;
        const QStringList names{"plain.txt", "with spaces.txt", "été à noël.txt", "photo 😀🎉.jpg", "empty"};
        for (int i = 0; i < names.size(); ++i)
            b.add("c:\\src", names[i], names[i] == QLatin1String("empty") ? QByteArray("") : pattern(1000 * i + 7, i));
        b.add("c:\\src\\sub dir", "deep ü.bin", pattern(3 << 20, 9));
        b.add("c:\\src", "new\nline", "newline");
        b.stage3();
        b.f->VrfyY->click();
        b.start();
        QCOMPARE(b.boxes(), QStringList());
        QCOMPARE(b.messages().count(M7), names.size() + 2);
        QCOMPARE(b.f->LastRunChecksums.size(), names.size() + 2);

        // The pivot moves after the run; the checksums stay below the run's.
        b.f->FSelectedCmd_Click();
        QVERIFY(moveFolderBox(b.f, "e:\\"));
        b.f->PPBCmd_Click();
        b.f->CopiedDCmd_Click();
        Form4 *report = b.app.frame->existingForm4();
        QVERIFY(report);
        QVERIFY(report->cmdSaveSums->isEnabled());
        QCOMPARE(report->cmdSaveSums->text(), QStringLiteral("Save Checksums..."));
        const QString sums = b.host("e:\\sums.xxh128");
        QString suggested;
        Form4::askSaveFile = [&](QWidget *, const QString &s) {
            suggested = s;
            return sums;
        };
        report->cmdSaveSums->click();
        Form4::askSaveFile = nullptr;
        QCOMPARE(suggested, b.host("d:\\dst") + QStringLiteral("/checksums.xxh128"));
        QFile file(sums);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), names.size() + 3); // the last line ends too

        // The plain lines are what xxhsum -H2 writes for the same paths.
        const QString dst = b.host("d:\\dst");
        QStringList plain = names;
        plain.append(QStringLiteral("sub dir/deep ü.bin"));
        QByteArray expected;
        QCOMPARE(runIn(dst, xxhsum, QStringList{"-H2"} + plain, &expected), 0);
        QByteArray ours;
        for (const QByteArray &l : lines)
            if (!l.isEmpty() && !l.startsWith('\\'))
                ours += l + '\n';
        QCOMPARE(ours, expected);
        // A newline in a name is escaped, its line marked with a backslash.
        QByteArray escaped;
        for (const QByteArray &l : lines)
            if (l.startsWith('\\'))
                escaped = l;
        QVERIFY2(escaped.endsWith("  new\\nline"), escaped.constData());
        QCOMPARE(escaped.size(), 1 + 32 + 2 + 9);

        QByteArray checked;
        QCOMPARE(runIn(dst, xxhsum, {"-c", sums}, &checked), 0);
        for (const QString &n : plain)
            QVERIFY2(checked.contains((n + QStringLiteral(": OK")).toUtf8()), checked.constData());
        QVERIFY(!checked.contains("FAILED"));

        // A copy changed afterwards fails the check.
        QFile changed(b.host("d:\\dst\\with spaces.txt"));
        QVERIFY(changed.open(QIODevice::ReadWrite));
        changed.write("X");
        changed.close();
        QVERIFY(runIn(dst, xxhsum, {"-c", sums}, &checked) != 0);
        QVERIFY2(checked.contains("with spaces.txt: FAILED"), checked.constData());

        // A run without verification leaves nothing to save.
        b.add("c:\\src", "later.txt", "later");
        b.stage3();
        b.start();
        QVERIFY(b.f->LastRunChecksums.isEmpty());
        b.f->CopiedDCmd_Click();
        QVERIFY(!report->cmdSaveSums->isEnabled());
    }

    // On a disk file system the read-back comes from the device, not from the page cache
    // that still holds what was just written: the process reads at least the file's size
    // from the disk while the copy is verified. A large file is read bypassing the cache; a
    // small one through it, once its pages are flushed and dropped.
    void readBackReachesTheDevice_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("24 MiB") << (qint64(24) << 20);
        QTest::newRow("256 KiB") << (qint64(256) << 10);
    }
    void readBackReachesTheDevice()
    {
        QFETCH(qint64, size);
        if (::geteuid() != 0 || ::access("/dev/loop-control", R_OK | W_OK) != 0)
            QSKIP("mounting an ext4 image needs root and /dev/loop-control");
        const QString mkfs = tool(QStringLiteral("mkfs.ext4"));
        QVERIFY2(!mkfs.isEmpty(), "mkfs.ext4 is not installed (scripts/test installs e2fsprogs)");
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("disk.img"));
        const QString mountPoint = dir.filePath(QStringLiteral("disk"));
        QDir().mkpath(mountPoint);
        QFile img(image);
        QVERIFY(img.open(QIODevice::WriteOnly) && img.resize(qint64(64) << 20));
        img.close();
        QCOMPARE(runIn(dir.path(), mkfs, {"-q", "-F", image}), 0);
        QCOMPARE(runIn(dir.path(), tool(QStringLiteral("mount")), {"-o", "loop", image, mountPoint}), 0);
        struct Unmount {
            QByteArray at;
            ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
        } unmount{QFile::encodeName(mountPoint)};

        TestDrives drives;
        FileSystem::DriveTable t = FileSystem::instance().drives();
        t.insert(QLatin1Char('x'), mountPoint);
        FileSystem::instance().setDrives(t);
        drives.makeFile("x:\\a.bin", pattern(int(size), 5)); // the source stays in the cache
        drives.makeDir("x:\\dst");

        qint64 atReadBack = -1;
        FileSystem::beforeReadBack = [&](int) { atReadBack = readBytes(); };
        CopyRequest request;
        request.verify = true;
        const CopyResult r = FileSystem::instance().copy("x:\\a.bin", "x:\\dst\\a.bin", request);
        const qint64 after = readBytes();
        FileSystem::beforeReadBack = nullptr;
        QVERIFY(r.ok());
        QVERIFY(r.hashed);
        QVERIFY(atReadBack >= 0);
        QVERIFY2(after - atReadBack >= size, qPrintable(QStringLiteral("%1 bytes read from the disk for %2")
                                                            .arg(after - atReadBack)
                                                            .arg(size)));
        QCOMPARE(drives.read("x:\\dst\\a.bin"), pattern(int(size), 5));
    }
};

QTEST_MAIN(TestVerify)
#include "tst_verify.moc"
