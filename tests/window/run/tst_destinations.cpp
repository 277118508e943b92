// Destinations as they are: names and sizes a stick refuses, its free space, case-only renames
// on it, and what the run wrote flushed onto every drive before the end boxes. FAT and exFAT
// images are mounted through FUSE as USB sticks; the disk's d: shows what the disk takes.
#include "RunTexts.h"
#include "Sticks.h"
#include "TestSupport.h"

#include "window/main/Form1.h"
#include "window/reports/ReportModel.h"
#include "engine/run/RunEngine.h"
#include "window/run/RunProgress.h"
#include "engine/run/RunThread.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <dirent.h>
#include <dlfcn.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// ---- syncfs as the program calls it: this program's own syncfs stands in front of the C
// library's, notes the device and how many boxes had been shown, and may hold the caller up
// for a while, as a slow stick does.

struct SyncCall {
    dev_t dev;
    int boxesBefore;
    int copiesBefore; // as g_copies counts them, or -1
};
static std::mutex g_syncMutex;
static std::vector<SyncCall> g_syncs;
static std::atomic<int> g_boxes{0};
static std::atomic<int> g_syncDelayMs{0};
static std::atomic<bool> g_inSync{false};
static std::function<int()> g_copies; // set by a test: the copies at the destination so far

extern "C" int syncfs(int fd) __THROW
{
    static const auto next = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "syncfs"));
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        std::lock_guard<std::mutex> lock(g_syncMutex);
        g_syncs.push_back({st.st_dev, g_boxes.load(), g_copies ? g_copies() : -1});
    }
    g_inSync = true;
    if (const int ms = g_syncDelayMs.exchange(0))
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    const int rc = next(fd);
    g_inSync = false;
    return rc;
}

using namespace RunTexts;

namespace {

std::vector<SyncCall> takeSyncs()
{
    std::lock_guard<std::mutex> lock(g_syncMutex);
    std::vector<SyncCall> out;
    out.swap(g_syncs);
    return out;
}

// Boxes counted as they come up, for the syncfs above.
void countBoxes(Bench &b)
{
    g_boxes = 0;
    b.app.drives.messages.onShow = [](const RecordingMessageService::Box &) { ++g_boxes; };
}

QStringList previewMessages(Form1 *f)
{
    QStringList out;
    for (int r = 0; r < f->PreVW->count(); ++r)
        out.append(f->PreVW->subItem(r, 5));
    return out;
}

quint64 freeBytes(const QString &host)
{
    struct statvfs v;
    return ::statvfs(QFile::encodeName(host).constData(), &v) == 0 ? quint64(v.f_bavail) * v.f_frsize : 0;
}

// A file of this apparent size that takes no room on the disk.
void makeSparse(Bench &b, const QString &folder, const QString &name, qint64 size)
{
    const QString path = folder + QLatin1Char('\\') + name;
    b.app.drives.makeFile(path, QByteArray());
    QFile f(b.host(path));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.resize(size));
    b.f->AppendEntry(name, folder);
}

void sticksAndDisk()
{
    QTest::addColumn<QString>("where");
    for (const char *w : {"FAT", "exFAT", "disk"})
        QTest::newRow(w) << w;
}

} // namespace

class TestDestinations : public QObject {
    Q_OBJECT

private slots:
    // The flush at the end of a run, alone: what the run sends to the devices while it goes on
    // depends on how long it takes.
    void initTestCase() { m_flushAheadMs = RunThread::flushAheadMs; }
    void init() { RunThread::flushAheadMs = 0; }
    void cleanup()
    {
        g_syncDelayMs = 0;
        g_copies = nullptr;
        takeSyncs();
        RunThread::inHand = nullptr;
        RunThread::flushAheadMs = m_flushAheadMs;
    }

    // Every character FAT and exFAT refuse, a dot or a space at the end, and the device names
    // in several cases, with and without extensions: refused on the sticks before anything is
    // written, in the preview and the run alike, one box each; the disk takes them all.
    void namesTheStickRefuses_data() { sticksAndDisk(); }
    void namesTheStickRefuses()
    {
        QFETCH(QString, where);
        MOUNT_STICK(stick, where, 16);
        Bench b(stick.get());
        QStringList refused = {"a\"b.txt", "a*b.txt", "a:b.txt", "a<b.txt", "a>b.txt", "what?.txt",
                               "a|b.txt", "tab\tname.txt", QString("bell") + QChar(7) + ".txt", "name.",
                               "name. ", "trailing ", "con.txt", "CON", "Nul.tar.gz", "aux", "prn.doc",
                               "com1.a", "COM9", "lpt1.txt", "Lpt9.x", "con .txt"};
        for (ushort c = 0x01; c <= 0x1f; ++c) // every control character
            refused.append(QStringLiteral("ctl") + QChar(c) + QStringLiteral(".txt"));
        const QStringList accepted = {"a.b.c", "auxiliary.txt", "com10.txt", "con1.txt", "console.txt",
                                      "inner space.txt", "lpt.txt"};
        QStringList all;
        for (int i = 0; i < refused.size(); ++i) {
            all.append(refused[i]);
            if (i < accepted.size())
                all.append(accepted[i]);
        }
        for (const QString &name : all)
            b.add("c:\\src", name, name.toUtf8());
        b.stage3("c:\\src", stickFolder);
        const bool onStick = stick != nullptr;
        QStringList expectPreview, expectRun;
        for (const QString &name : all) {
            const bool no = onStick && refused.contains(name);
            expectPreview.append(no ? kDriveName : QString());
            expectRun.append(no ? kDriveName : M7);
        }
        expectRun.append(QString()); // the end row

        b.f->CmdPrv_Click();
        QCOMPARE(previewMessages(b.f), expectPreview);
        QCOMPARE(b.boxes(), onStick ? QStringList{kDriveNameBox} : QStringList());

        b.start();
        QCOMPARE(b.messages(), expectRun);
        QCOMPARE(b.boxes(), onStick ? QStringList{kDriveNameBox} : QStringList());
        QStringList written = onStick ? accepted : all;
        written.sort();
        QStringList onDrive = b.tree(stickFolder);
        onDrive.sort();
        QCOMPARE(onDrive, written);
        for (const QString &name : written)
            QCOMPARE(b.read(stickFolder + QLatin1Char('\\') + name), name.toUtf8());
        // The refused entries stay in the list, in their order.
        QStringList left;
        for (const QString &name : all)
            if (onStick && refused.contains(name))
                left.append(name);
        QCOMPARE(b.f->FNameList, left);
    }

    // FAT keeps a file's size in 32 bits: 4 GiB is refused before a byte is written, one byte
    // less is not. exFAT takes 4 GiB: the run does not refuse it and tries the copy, which this
    // small image cannot hold; it fails cleanly as a full stick does. (A test image that holds
    // 4 GiB would write 4 GiB through FUSE for each run; what this test asks is whether the
    // rule refuses, and the copy's failure on a full stick is tested with the stick tests.)
    // The sources are sparse: the rule reads their apparent size.
    void fourGiB_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<qint64>("size");
        QTest::newRow("FAT, 4 GiB") << "FAT" << (qint64(4) << 30);
        QTest::newRow("FAT, 4 GiB less a byte") << "FAT" << (qint64(4) << 30) - 1;
        QTest::newRow("exFAT, 4 GiB") << "exFAT" << (qint64(4) << 30);
    }
    void fourGiB()
    {
        QFETCH(QString, where);
        QFETCH(qint64, size);
        MOUNT_STICK(stick, where, 16);
        Bench b(stick.get());
        makeSparse(b, "c:\\src", "big.iso", size);
        b.stage3("c:\\src", "s:\\");
        const quint64 freeBefore = freeBytes(stick->path());
        const bool refused = where == QLatin1String("FAT") && size >= (qint64(4) << 30);

        b.f->CmdPrv_Click();
        QCOMPARE(previewMessages(b.f), QStringList{refused ? kDriveSize : QString()});
        QCOMPARE(b.boxes(), refused ? QStringList{kDriveSizeBox} : QStringList());

        // Not refused, the run does not fit the stick: the question comes, and on FAT "No"
        // keeps everything as it was, while on exFAT "Yes" lets the copy be tried.
        const bool yes = where == QLatin1String("exFAT");
        b.app.drives.messages.answer = yes;
        b.start();
        if (refused) {
            QCOMPARE(b.messages(), (QStringList{kDriveSize, QString()}));
            QCOMPARE(b.boxes(), QStringList{kDriveSizeBox});
        } else {
            QCOMPARE(b.app.drives.messages.boxes.value(0).icon, MessageService::Question);
            QVERIFY2(b.boxes().value(0).endsWith(QLatin1String("this run needs 4.0 GB.\r\nStart anyway?")),
                     qPrintable(b.boxes().value(0)));
            if (yes) {
                QCOMPARE(b.messages(), (QStringList{kDriveFull, QString()}));
                QCOMPARE(b.boxes().mid(1), QStringList{B2});
            } else {
                QCOMPARE(b.boxes().size(), 1);
                QCOMPARE(b.f->CPLsT->count(), 0);
            }
        }
        QCOMPARE(b.tree("s:\\"), QStringList());
        QCOMPARE(freeBytes(stick->path()), freeBefore);
        QCOMPARE(b.f->FNameList, QStringList{"big.iso"});
        QCOMPARE(QFileInfo(b.host("c:\\src\\big.iso")).size(), size);
    }

    // A list long enough to be sized on several threads, over two folders: every file counts,
    // whole blocks each (16 KiB files, a whole number of blocks on any FAT stick).
    void manySmallFilesAreAllCounted()
    {
        MOUNT_STICK(stick, QStringLiteral("FAT"), 4);
        Bench b(stick.get());
        for (int i = 0; i < 320; ++i)
            b.add(i < 160 ? "c:\\src\\a" : "c:\\src\\b", QStringLiteral("f%1.bin").arg(i), QByteArray(16 << 10, 'x'));
        b.stage3("c:\\src", "s:\\dst");
        b.app.drives.messages.answer = false;
        b.start();
        QVERIFY2(b.boxes().value(0).endsWith(QLatin1String("this run needs 5.0 MB.\r\nStart anyway?")),
                 qPrintable(b.boxes().value(0)));
        QCOMPARE(b.boxes().size(), 1);
        QCOMPARE(b.tree("s:\\dst"), QStringList());
    }

    // Files one byte longer than a whole number of blocks, whose bytes fit the stick and whose
    // blocks do not: each takes a block more, so the question comes.
    void blocksNotBytesAreCounted()
    {
        MOUNT_STICK(stick, QStringLiteral("FAT"), 4);
        Bench b(stick.get());
        b.app.drives.makeDir("s:\\dst");
        struct statvfs v;
        QVERIFY(::statvfs(QFile::encodeName(b.host("s:\\dst")).constData(), &v) == 0);
        const quint64 block = v.f_frsize ? v.f_frsize : v.f_bsize, free = freeBytes(b.host("s:\\dst"));
        const qint64 size = (16 << 10) + 1;
        const quint64 n = free / quint64(size) - 1;
        const quint64 blocks = n * ((quint64(size) + block - 1) / block * block);
        QVERIFY2(n * quint64(size) < free && blocks > free, qPrintable(QStringLiteral("%1 blocks of %2").arg(n).arg(block)));
        for (quint64 i = 0; i < n; ++i)
            b.add(i % 2 ? "c:\\src\\a" : "c:\\src\\b", QStringLiteral("f%1.bin").arg(i), QByteArray(size, 'x'));
        b.stage3("c:\\src", "s:\\dst");
        b.app.drives.messages.answer = false;
        b.start();
        QVERIFY2(b.boxes().value(0).endsWith(QLatin1String("Start anyway?")), qPrintable(b.boxes().value(0)));
        QCOMPARE(b.boxes().size(), 1);
        QCOMPARE(b.tree("s:\\dst"), QStringList());
    }

    // The files the stick refuses by name are not counted: all of them would not fit, those it
    // takes do, so no question comes.
    void refusedNamesNeedNoRoom()
    {
        MOUNT_STICK(stick, QStringLiteral("FAT"), 4);
        Bench b(stick.get());
        b.add("c:\\src", "kept.bin", QByteArray(2 << 20, 'k'));
        b.add("c:\\src", "a:b.bin", QByteArray(3 << 20, 'r'));
        b.stage3("c:\\src", "s:\\dst");
        b.app.drives.messages.answer = false;
        b.start();
        QCOMPARE(b.boxes(), QStringList{kDriveNameBox});
        QCOMPARE(b.tree("s:\\dst"), QStringList{"kept.bin"});
    }

    // A run the stick cannot hold: one question before anything is written. "No" touches
    // nothing and leaves the window as it was; "Yes" runs as a run without the question does.
    void runLargerThanTheStick_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }
    void runLargerThanTheStick()
    {
        QFETCH(bool, yes);
        MOUNT_STICK(stick, QStringLiteral("FAT"), 4);
        Bench b(stick.get());
        QList<QByteArray> contents;
        for (int i = 0; i < 3; ++i) {
            contents.append(QByteArray(2 << 20, char('a' + i)));
            b.add("c:\\src", QStringLiteral("f%1.bin").arg(i), contents.last());
        }
        b.stage3("c:\\src", "s:\\dst");
        b.app.drives.messages.answer = yes;
        const QStringList logBefore = b.f->runLogLines();
        b.start();

        QCOMPARE(b.app.drives.messages.boxes.value(0).icon, MessageService::Question);
        const QRegularExpression question(QStringLiteral(
            "^The destination drive has (\\d+\\.\\d) MB free; this run needs 6\\.0 MB\\.\r\nStart anyway\\?$"));
        const QRegularExpressionMatch m = question.match(b.boxes().value(0));
        QVERIFY2(m.hasMatch(), qPrintable(b.boxes().value(0)));
        QVERIFY2(m.captured(1).toDouble() > 2 && m.captured(1).toDouble() <= 4, qPrintable(m.captured(1)));
        if (!yes) {
            QCOMPARE(b.boxes().size(), 1);
            QCOMPARE(b.f->CPLsT->count(), 0);
            QCOMPARE(b.f->runLogLines(), logBefore);
            QCOMPARE(b.tree("s:\\dst"), QStringList());
            QCOMPARE(b.f->FNameList, (QStringList{"f0.bin", "f1.bin", "f2.bin"}));
            QVERIFY(b.f->StartCmd->isVisibleTo(b.f)); // still ready to start
            return;
        }
        // The stick is filled in list order: the first file fits, the others say it is full.
        QCOMPARE(b.messages().mid(0, 3), (QStringList{M7, kDriveFull, kDriveFull}));
        QCOMPARE(b.boxes().mid(1), QStringList{B2});
        const QStringList copied{"f0.bin"};
        QCOMPARE(b.read(QStringLiteral("s:\\dst\\f0.bin")), contents[0]);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(b.read(QStringLiteral("c:\\src\\f%1.bin").arg(i)), contents[i]);
        QCOMPARE(b.tree("s:\\dst"), copied);
    }

    // "README.MD" renamed in place to "readme.MD": the stick, which ignores letter case, ends
    // with the new name and the same content, as the disk does.
    void caseOnlyRenameInPlace_data() { sticksAndDisk(); }
    void caseOnlyRenameInPlace()
    {
        QFETCH(QString, where);
        MOUNT_STICK(stick, where, 16);
        Bench b(stick.get());
        b.app.drives.makeFile(stickFolder + QStringLiteral("\\README.MD"), "read me");
        RunSnapshot s;
        s.entries = {{stickFolder, QStringLiteral("README.MD")}};
        s.map.pivotOn = true;
        s.map.srcPivot = s.map.dstPivot = stickFolder;
        s.map.renameOn = true;
        s.map.rename.rules.LetterCase = LetterCaseKind::Small;
        s.overwriteOn = true;
        RunEngine e(s, RunEngine::Mode::Copy);
        const EntryOutcome o = e.next();
        QCOMPARE(o.destName, QStringLiteral("readme.MD"));
        QCOMPARE(o.message, M5);
        QVERIFY(o.success);
        QCOMPARE(b.tree(stickFolder), QStringList{"readme.MD"});
        QCOMPARE(b.read(stickFolder + QStringLiteral("\\readme.MD")), QByteArray("read me"));
    }

    // A run onto two file systems at once (the disk, and a stick reached through a linked
    // folder): each is flushed with syncfs once, after the last copy and before the end box.
    void syncfsBeforeTheEndBox_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("FAT") << "FAT";
        QTest::newRow("exFAT") << "exFAT";
    }
    void syncfsBeforeTheEndBox()
    {
        QFETCH(QString, where);
        MOUNT_STICK(stick, where, 16);
        Bench b(stick.get());
        b.add("c:\\src", "a.txt", "onto the disk");
        b.add("c:\\src\\sub", "b.txt", "onto the stick");
        b.add("c:\\src", "c.txt", "exists");
        b.app.drives.makeFile("d:\\dst\\c.txt", "old");
        b.stage3("c:\\src", "d:\\dst");
        QVERIFY(QFile::link(stick->path(), b.host("d:\\dst\\sub")));
        countBoxes(b);
        takeSyncs();
        b.start();
        const std::vector<SyncCall> syncs = takeSyncs();

        QCOMPARE(b.messages(), (QStringList{M7, M7, M3, QString()}));
        QCOMPARE(b.boxes(), QStringList{S2});
        QCOMPARE(b.read("d:\\dst\\sub\\b.txt"), QByteArray("onto the stick"));
        const dev_t disk = b.stat("d:\\dst").st_dev, onStick = b.stat("d:\\dst\\sub").st_dev;
        QVERIFY(disk != onStick);
        QCOMPARE(int(syncs.size()), 2);
        QVERIFY((syncs[0].dev == disk && syncs[1].dev == onStick) || (syncs[0].dev == onStick && syncs[1].dev == disk));
        for (const SyncCall &c : syncs)
            QCOMPARE(c.boxesBefore, 0);

        // A run that writes nothing flushes nothing: c.txt is still listed, and still exists.
        QCOMPARE(b.f->FNameList, QStringList{"c.txt"});
        b.stage3("c:\\src", "d:\\dst");
        b.start();
        QCOMPARE(b.boxes(), QStringList{S2});
        QCOMPARE(int(takeSyncs().size()), 0);
    }

    // While a run goes on, what it has copied is sent to the disk: a run of 300 files onto
    // the disk and a stick, flushed ahead every millisecond, calls syncfs on both before its
    // last copy, and still flushes both after it, before the end box.
    void flushedWhileTheRunGoesOn()
    {
        MOUNT_STICK(stick, QStringLiteral("FAT"), 16);
        Bench b(stick.get());
        constexpr int kFiles = 300;
        for (int i = 0; i < kFiles; ++i)
            b.add(i % 2 ? "c:\\src" : "c:\\src\\sub", QStringLiteral("f%1.txt").arg(i), QByteArray(512, 'x'));
        b.stage3("c:\\src", "d:\\dst");
        QVERIFY(QFile::link(stick->path(), b.host("d:\\dst\\sub")));
        const QByteArray onDisk = QFile::encodeName(b.host("d:\\dst")), onStick = QFile::encodeName(stick->path());
        g_copies = [&] {
            int n = 0;
            for (const QByteArray &folder : {onDisk, onStick})
                if (DIR *d = ::opendir(folder.constData())) {
                    while (const dirent *e = ::readdir(d))
                        n += e->d_name[0] == 'f';
                    ::closedir(d);
                }
            return n;
        };
        countBoxes(b);
        RunThread::flushAheadMs = 1;
        b.start();
        const std::vector<SyncCall> syncs = takeSyncs();
        QCOMPARE(b.boxes(), QStringList());
        QCOMPARE(g_copies(), kFiles);
        const dev_t disk = b.stat("d:\\dst").st_dev, onStickDev = b.stat("d:\\dst\\sub").st_dev;
        QSet<dev_t> during, after;
        for (const SyncCall &c : syncs) {
            QCOMPARE(c.boxesBefore, 0);
            (c.copiesBefore < kFiles ? during : after).insert(c.dev);
        }
        QCOMPARE(during, (QSet<dev_t>{disk, onStickDev}));
        QCOMPARE(after, (QSet<dev_t>{disk, onStickDev}));
    }

    // While the drives take what the run wrote, the progress window says so and Stop is gone:
    // the window that was up for the run, or one that comes up because the wait lasts.
    void writingToTheDrive_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("progress window up for the run") << 0;
        QTest::newRow("progress window made while waiting") << 300;
    }
    void writingToTheDrive()
    {
        QFETCH(int, delayMs);
        Bench b(nullptr);
        b.add("c:\\src", "a.txt", "a");
        b.stage3("c:\\src", "d:\\dst");
        b.f->runProgressDelayMs = delayMs;
        countBoxes(b);
        g_syncDelayMs = 1500;
        QString seen;
        bool stopEnabled = true;
        QTimer poll;
        poll.setInterval(50);
        connect(&poll, &QTimer::timeout, [&] {
            auto *progress = b.f->findChild<RunProgress *>();
            if (!g_inSync || !seen.isEmpty() || !progress || !progress->isVisible())
                return;
            seen = progress->findChild<QLabel *>(QStringLiteral("RunProgressLabel"))->text();
            stopEnabled = progress->findChild<QPushButton *>(QStringLiteral("StopCmd"))->isEnabled();
            // Under a display, a picture of the screen for a person to look at.
            const QString shot = qEnvironmentVariable("QB_DESTINATIONS_SHOT");
            if (!shot.isEmpty() && QGuiApplication::platformName() == QLatin1String("xcb")) {
                QCoreApplication::processEvents();
                QProcess::execute(QStringLiteral("import"), {"-window", "root", shot});
            }
        });
        poll.start();
        b.start();
        poll.stop();
        QCOMPARE(seen, QStringLiteral("Writing to the drive..."));
        QVERIFY(!stopEnabled);
        QCOMPARE(b.messages(), (QStringList{M7, QString()}));
        QVERIFY(!b.f->findChild<RunProgress *>()); // gone before the end
    }

    // The stick pulled out in the middle of a run (its FUSE daemon killed): the entries after
    // that fail with the copy error, no source of a copy that did not reach the stick is
    // erased, and the run ends, the flush of the dead stick included, which it reports.
    void stickPulledMidRun()
    {
        MOUNT_STICK(stick, QStringLiteral("FAT"), 16);
        Bench b(stick.get());
        for (int i = 0; i < 5; ++i)
            b.add("c:\\src", QStringLiteral("f%1.bin").arg(i), QByteArray(1 << 20, char('0' + i)));
        b.stage3("c:\\src", "s:\\dst");
        b.deleteSource(true);
        const pid_t daemon = pid_t(stick->daemonPid());
        const QByteArray mount = QFile::encodeName(stick->path());
        const int workersBefore = RunThread::workers;
        RunThread::workers = 1; // entries in hand one at a time, so the pull falls between two
        RunThread::inHand = [&](RunThread &, int i) {
            if (i != 2)
                return;
            ::kill(daemon, SIGKILL);
            struct stat st;
            for (int k = 0; k < 250 && ::stat(mount.constData(), &st) == 0; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        };
        b.start();
        RunThread::inHand = nullptr;
        RunThread::workers = workersBefore;

        QCOMPARE(b.messages(), (QStringList{M7 + M10, M7 + M10, M6, M6, M6, QString()}));
        QCOMPARE(b.boxes(), (QStringList{B2, kFlushFailedBox}));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(b.app.drives.exists(QStringLiteral("c:\\src\\f%1.bin").arg(i)), i >= 2);
        for (int i = 2; i < 5; ++i)
            QCOMPARE(b.read(QStringLiteral("c:\\src\\f%1.bin").arg(i)), QByteArray(1 << 20, char('0' + i)));
        QCOMPARE(b.f->FNameList, (QStringList{"f2.bin", "f3.bin", "f4.bin"}));
        // The dead mount goes with the stick.
        const QString at = stick->path();
        stick.reset();
        QVERIFY2(!listedAsMounted(at), qPrintable(at));
    }

    // A destination folder this user may write to but not read (a drop box) cannot be opened
    // for syncfs: the drive is flushed through a folder above it, and the flush succeeds. As a
    // normal user, in a child process, since root reads every folder.
    void flushThroughAFolderAbove()
    {
        TestDrives d;
        d.makeFile("c:\\src\\a.txt", "for the drop box");
        d.makeDir("d:\\drop");
        for (const QString &p : {d.root.path(), d.host("c:"), d.host("c:\\src"), d.host("d:")})
            QVERIFY(::chmod(QFile::encodeName(p).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(d.host("c:\\src\\a.txt")).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(d.host("d:\\drop")).constData(), 0733) == 0);
        const dev_t disk = [&] {
            struct stat st = {};
            ::stat(QFile::encodeName(d.host("d:\\drop")).constData(), &st);
            return st.st_dev;
        }();
        takeSyncs();
        const pid_t child = ::fork();
        if (child == 0) {
            // 1: could not become a normal user; 2: not copied; 3: the flush failed; 4: no syncfs there
            const gid_t nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
                || ::setresuid(nobody, nobody, nobody) != 0)
                ::_exit(1);
            RunSnapshot s;
            s.entries = {{QStringLiteral("c:\\src"), QStringLiteral("a.txt")}};
            s.map.pivotOn = true;
            s.map.srcPivot = QStringLiteral("c:\\src");
            s.map.dstPivot = QStringLiteral("d:\\drop");
            RunEngine e(s, RunEngine::Mode::Copy);
            if (e.next().message != M7)
                ::_exit(2);
            if (!e.syncWrittenFileSystems())
                ::_exit(3);
            for (const SyncCall &c : takeSyncs())
                if (c.dev == disk)
                    ::_exit(0);
            ::_exit(4);
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(d.read("d:\\drop\\a.txt"), QByteArray("for the drop box"));
    }

    // A stick gone before the run starts: its file system cannot be found out, so nothing is
    // refused or asked for it; the run's usual outcome for a folder it cannot make follows.
    void stickGoneBeforeTheRun()
    {
        MOUNT_STICK(stick, QStringLiteral("FAT"), 16);
        Bench b(stick.get());
        b.add("c:\\src", "a:b.txt", "A");
        b.add("c:\\src", "b.txt", "B");
        b.stage3("c:\\src", "s:\\dst");
        b.deleteSource(true);
        ::kill(pid_t(stick->daemonPid()), SIGKILL);
        struct stat st;
        const QByteArray mount = QFile::encodeName(stick->path());
        for (int k = 0; k < 250 && ::stat(mount.constData(), &st) == 0; ++k)
            QThread::msleep(20);
        takeSyncs();
        b.start();
        QCOMPARE(b.messages(), (QStringList{kNoFolder, kNoFolder, QString()}));
        QCOMPARE(b.boxes(), QStringList{SF});
        QCOMPARE(int(takeSyncs().size()), 0);
        QCOMPARE(b.read("c:\\src\\a:b.txt"), QByteArray("A"));
        QCOMPARE(b.read("c:\\src\\b.txt"), QByteArray("B"));
        const QString at = stick->path();
        stick.reset();
        QVERIFY2(!listedAsMounted(at), qPrintable(at));
    }

private:
    int m_flushAheadMs = 0; // the program's own, put back after each test
};

QTEST_MAIN(TestDestinations)
#include "tst_destinations.moc"
