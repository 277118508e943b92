// Benchmarks Quillbarrow where its users feel it, side by side with cp and rsync.
//
//   quillbarrow_bench [--data DIR] [--runs N] [--only W1,W1D,W2,W3,W4,W5,W1F,V1,V2,W1R,W6,DT,W7,W1X] [--cache cold|warm|both]
//                     [--platform offscreen|xcb] [--quick]
//
// Workloads: W1 copies 10,000 files of 4 KiB in 100 folders; W2 four files of 512 MiB; W3 the
// W1 files over a full destination (overwrite on); W4 times the list operations at 8,192 and
// 32,767 entries of one folder, and the run of the 32,767 files. W1 and W4 also run through
// the command line (rows W1-cli and W4-cli). W6 renames files in place from the command line and
// through the window (a serial shift of 10,000 names by one, and 5,000 pairs swapped) beside mmv and rename(2). DT (not in the default set: --only DT) is what
// reading dates costs: the preview of the W1 files with "Date Taken" against without, and the
// dates taken of 2,000 generated JPEGs, warm, per file. W1F is W1 again for the flush
// that ends every run (syncfs of each drive written to): the time the run spends in it, beside
// cp followed by "sync -f" on the destination, which ends with the files on the device too.
// W1R runs the W1 job a second time from the command line with "Only Changed Files?" Yes and
// nothing changed, against rsync -t's second run (its quick check); W1RV the same with "Verify
// Copies?" Yes (every file compared by content); W1R10 with one file in ten changed before the
// run, against rsync, against cp of the changed files alone and against the program's own run of
// those files alone (the copies' own cost).
//
// Each workload runs in a child process of its own (so its peak memory is its own) that shows
// the frame window and drives it as a person would: the custom path box and "Go", File1
// select-all and "Add to File List", "Files Selected", both pivot buttons, "Start". An
// operation's time runs from the click until the window has painted what it left.
//
// Both cache states are measured in one invocation (--cache picks one), every tool and run:
//   cold  the page cache is dropped (sync; 3 into /proc/sys/vm/drop_caches, as root) just
//         before the timed run. Where that is refused, cold is measured warm and the table
//         marks it.
//   warm  every source file is read, and each tool started once (so its libraries are read),
//         just before the timed run.
// Every timed run gets a fresh destination, and the dirty pages of what came before are written
// back first (sync), so no tool pays for another's writes.
//
// Tools: cp, rsync, and the floor: the same files split over concurrent cp processes (2 warm,
// 8 cold), which is what parallel copying can reach on a 2-core machine. Since a run ends with
// its files on the device, cp and the floor are also timed followed by "sync -f" of the
// destination ("cp + sync -f", "floor + sync -f"). The table gives each
// tool's median and the ratio = the program's median / the tool's median (below 1 the program
// is faster).
//
// --platform xcb runs the children on the real X11 platform instead of offscreen, so the run
// goes through a real window with its progress window:
//   xvfb-run -s "-screen 0 1280x1024x24" scripts/bench --platform xcb --only W1
// On either platform message boxes are recorded, not shown; no box may be left open after a run.
//
// STOP (not in the default set: --only STOP) starts a run of two files of 2 GiB, cold, presses
// Stop as soon as the progress window shows, and times the press until the run has ended with
// its stopped box. QB_BENCH_VIEWS=both runs the program of W1 to W4 a second time with the main
// window's log and list frozen until the end of the run, as "views frozen".
// V1 and V2 are W1 and W2 run by the program alone with "Verify Copies?" No and Yes in turn, so
// the cost of reading every copy back from the disk shows as a ratio (verify / plain).
// W7 (not in the default set) copies a sparse disk image of 4 GiB with three data extents,
// 1 GiB of data in all (QB_BENCH_W7_MIB sets less for a slow disk: row W7@<MiB>M), beside
// cp --sparse=auto and cp + sync -f, and gives the blocks each copy takes beside the source's.
// W1X (not in the default set) is W1 with a user extended attribute and an ACL entry on every
// file, against the same run of W1 without them. Their cold state evicts the sources' pages
// alone (posix_fadvise), not the whole page cache, so the program's libraries stay read.
//
// --accessibility on (or both) runs the children with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, as a
// screen reader's user has it, in rows named W1+a11y and so on; scripts/bench gives them a
// session bus with the accessibility bus on it. A child that reaches no such bus says so.
//
// W5 (not in the default set: --only W5) is a million empty files in 1,000 folders and 100,000
// for the curve (QB_BENCH_W5_FILES=100000,1000000 sets the sizes, multiples of 1,000): the
// window's steps from "Add Folder and Subfolders" to "Undo Last Run", each with its peak memory,
// then the command line's run beside cp -rp and cp -rp + sync -f of the tree, warm.
//
// --quick runs a tiny workload in each cache state and checks the copies of the program, cp,
// rsync and the floor, and that the states hold (sources resident after warm, gone after cold);
// it prints no timings. CTest runs it.
#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "engine/fs/FileSystem.h"
#include "engine/text/MessageService.h"
#include "MediaFixtures.h"
#include "engine/job/Job.h"
#include "engine/plan/MediaDates.h"
#include "engine/run/RunPhases.h"
#include "window/run/RunProgress.h"
#include "engine/run/RunThread.h"
#include "window/reports/ReportModel.h"
#include "window/selection/Browsers.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// The run's flush, timed: this program's syncfs stands in front of the C library's.
static std::atomic<qint64> g_syncfsNs{0};
extern "C" int syncfs(int fd) __THROW
{
    static const auto next = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "syncfs"));
    QElapsedTimer t;
    t.start();
    const int rc = next(fd);
    g_syncfsNs += t.nsecsElapsed();
    return rc;
}

namespace {

QTextStream out(stdout);

const QString kCold = QStringLiteral("cold");
const QString kWarm = QStringLiteral("warm");
const QString kProgram = QStringLiteral("quillbarrow");
const QString kCp = QStringLiteral("cp");
const QString kRsync = QStringLiteral("rsync");
const QString kFloor = QStringLiteral("floor");
const QString kFloorProcs = QStringLiteral("floor-procs");
const QString kPeakRss = QStringLiteral("peak-rss-kib");
const QString kFlush = QStringLiteral("flush");
const QString kCpSync = QStringLiteral("cp+sync");
const QString kFloorSync = QStringLiteral("floor+sync");
const QString kUndo = QStringLiteral("undo");
// W1R10: the program's own copies of the changed files, in a run of those files alone.
const QString kChangedAlone = QStringLiteral("changed-alone");

struct Options {
    QString data;
    int runs = 3;
    QStringList only = {"W1", "W1D", "W2", "W3", "W4", "W1F", "V1", "V2", "W1R", "W6"};
    QStringList cache = {kCold, kWarm};
    QString platform = QStringLiteral("offscreen");
    QList<bool> accessibility = {false}; // runs without, with, or both (a screen reader's bus)
    bool quick = false;
    QString workload; // set in a child process
};

bool parseCache(const QString &value, QStringList &states)
{
    if (value == QLatin1String("both"))
        states = {kCold, kWarm};
    else if (value == kCold || value == kWarm)
        states = {value};
    else
        return false;
    return true;
}

// The floor: cold sources fill the disk's queue with more processes than cores.
int floorProcs(const QString &state) { return state == kCold ? 8 : 2; }

// QB_BENCH_WORKERS=N runs the program with N copying threads, to choose their number.
// For profiling the program alone: QB_BENCH_PROGRAM_ONLY=1 skips the other tools.
bool programOnly() { return qEnvironmentVariableIntValue("QB_BENCH_PROGRAM_ONLY") != 0; }
// QB_BENCH_STOP_AFTER_MS=N: STOP presses Stop N ms after the progress window shows, when much
// of what is being copied waits in memory for the disk.
int stopAfterMs() { return qEnvironmentVariableIntValue("QB_BENCH_STOP_AFTER_MS"); }
// QB_BENCH_VIEWS=both: the program once more with the run's views frozen until its end.
const QString kFrozen = QStringLiteral("views-frozen");
bool viewsFrozenToo() { return qEnvironmentVariable("QB_BENCH_VIEWS") == QLatin1String("both"); }
// The command line has no window for the accessibility bus to follow: measured once, without.
bool accessibilityOn() { return qEnvironmentVariableIntValue("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") != 0; }

bool g_failed = false; // a tool or a check failed in this child

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

qint64 peakRssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QList<QByteArray> parts = f.readAll().split(' ');
    return QString::fromLatin1(parts.mid(0, 3).join(' '));
}

void writeFile(const QString &path, qint64 size, char fill)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    const QByteArray block(1 << 20, fill);
    QByteArray head = QFileInfo(path).fileName().toUtf8(); // every file differs
    qint64 left = size;
    if (left > 0) {
        const QByteArray first = (head + QByteArray(qMin<qint64>(block.size(), left), fill)).left(int(qMin<qint64>(block.size(), left)));
        f.write(first);
        left -= first.size();
    }
    while (left > 0) {
        const qint64 n = qMin<qint64>(left, block.size());
        f.write(block.constData(), n);
        left -= n;
    }
}

void reportToolFailure(const QString &program, const QProcess &p)
{
    out << "  " << program << " failed: exit " << p.exitCode() << Qt::endl;
    g_failed = true;
}

bool runTool(const QString &program, const QStringList &args, const QString &cwd)
{
    QProcess p;
    p.setWorkingDirectory(cwd);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        reportToolFailure(program, p);
        return false;
    }
    return true;
}

// The files split in contiguous parts over concurrent cp processes. With --parents the folders
// that more than one part needs are made first (inside the time): concurrent cp --parents
// processes would otherwise race to create them and fail.
double parallelCp(const QStringList &flags, const QStringList &files, const QString &cwd, const QString &dst, int procs,
                  const std::function<double(const std::function<void()> &)> &timer)
{
    procs = qBound(1, procs, int(files.size()));
    std::vector<QStringList> parts;
    for (int k = 0; k < procs; ++k) {
        const int from = int(files.size() * qint64(k) / procs), to = int(files.size() * qint64(k + 1) / procs);
        parts.push_back(files.mid(from, to - from));
    }
    QStringList shared;
    if (flags.contains(QLatin1String("--parents"))) {
        std::map<QString, int> firstPart;
        QSet<QString> seen;
        for (int k = 0; k < procs; ++k)
            for (const QString &f : parts[size_t(k)])
                for (QString d = QFileInfo(f).path(); d != QLatin1String(".") && !d.isEmpty(); d = QFileInfo(d).path()) {
                    const auto [it, inserted] = firstPart.emplace(d, k);
                    if (!inserted && it->second != k && !seen.contains(d)) {
                        seen.insert(d);
                        shared << d;
                    }
                }
    }
    return timer([&] {
        for (const QString &d : shared)
            QDir().mkpath(dst + QLatin1Char('/') + d);
        std::vector<std::unique_ptr<QProcess>> running;
        for (const QStringList &part : parts) {
            auto p = std::make_unique<QProcess>();
            p->setWorkingDirectory(cwd);
            p->setProcessChannelMode(QProcess::ForwardedChannels);
            p->start(QStringLiteral("cp"), flags + part + QStringList{dst});
            running.push_back(std::move(p));
        }
        for (auto &p : running)
            if (!p->waitForFinished(-1) || p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
                reportToolFailure(QStringLiteral("parallel cp"), *p);
    });
}

void removeTree(const QString &dir) { QDir(dir).removeRecursively(); }

QStringList absolute(const QString &base, const QStringList &rel)
{
    QStringList paths;
    paths.reserve(rel.size());
    for (const QString &r : rel)
        paths << base + QLatin1Char('/') + r;
    return paths;
}

// ------------------------------------------------------------ cache states

bool dropPageCache()
{
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "3\n", 2) == 2;
    ::close(fd);
    return ok;
}

void readFiles(const QStringList &paths)
{
    std::vector<char> buffer(1 << 20);
    for (const QString &path : paths) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
}

// The programs a row starts, with their libraries, read once: warm means that too. A cold state
// measured just before (another tool's) drops them, and a program of many libraries would then
// load them from the disk in a warm row (the command line's W1R paid 0.1 s for it).
void warmTools()
{
    for (const QString &tool : {QStringLiteral(QB_PROGRAM), QStringLiteral("rsync"), QStringLiteral("cp")}) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(tool, {QStringLiteral("--version")});
        p.waitForFinished(-1);
    }
}

// Share of the files' pages in the page cache, 0 to 1 (-1 when nothing could be checked).
double residentShare(const QStringList &paths)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    qint64 pages = 0, resident = 0;
    for (const QString &path : paths) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const off_t size = ::lseek(fd, 0, SEEK_END);
        if (size > 0) {
            void *map = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
            if (map != MAP_FAILED) {
                std::vector<unsigned char> vec(size_t((size + page - 1) / page));
                if (::mincore(map, size_t(size), vec.data()) == 0) {
                    pages += qint64(vec.size());
                    resident += std::count_if(vec.begin(), vec.end(), [](unsigned char c) { return c & 1; });
                }
                ::munmap(map, size_t(size));
            }
        }
        ::close(fd);
    }
    return pages ? double(resident) / double(pages) : -1;
}

QString g_workloadTag; // the child's workload, for the fallback note
bool g_coldFellBack = false;

// Right before a timed run: what came before is written back, then the sources are made cold
// or warm. Returns the state really reached.
QString prepareCache(const QString &state, const QStringList &sources)
{
    ::sync();
    if (state == kCold) {
        if (dropPageCache())
            return kCold;
        if (!g_coldFellBack) {
            out << "FALLBACK\t" << g_workloadTag << Qt::endl;
            g_coldFellBack = true;
        }
    }
    readFiles(sources);
    warmTools();
    return kWarm;
}

// ------------------------------------------------------------ driving the program

// Lets the window finish what a click left: posted events, layouts, repaints, and on X11 the
// server's drawing.
void settle()
{
    for (int k = 0; k < 3; ++k) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QGuiApplication::sync();
}

double timed(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e9;
}

// A click's time as a person sees it: from the click until the window is painted.
double timedUi(const std::function<void()> &fn)
{
    settle();
    return timed([&] {
        fn();
        settle();
        RunPhases::mark("painted");
    });
}

class Program {
public:
    explicit Program(const QString &root)
    {
        FileSystem::DriveTable t;
        t.insert(QLatin1Char('c'), root);
        FileSystem::instance().setDrives(t);
        setMessageService(&boxes);
        frame = std::make_unique<MDIForm1>();
        StartUp(*frame);
        f = frame->form1();
        frame->showMaximized();
        QElapsedTimer waited;
        waited.start();
        while (!(frame->windowHandle() && frame->windowHandle()->isExposed()) && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!frame->windowHandle() || !frame->windowHandle()->isExposed())
            out << "  the frame window was not exposed within 5 s" << Qt::endl;
        settle();
        // With QT_LINUX_ACCESSIBILITY_ALWAYS_ON the window speaks to the accessibility bus, as
        // under a screen reader; without a bus to reach, the figures would not be that.
        if (accessibilityOn()) {
            waited.restart(); // the bus is reached by calls answered in the event loop
            while (!QAccessible::isActive() && waited.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (!QAccessible::isActive())
                out << "  ACCESSIBILITY NOT ACTIVE: no accessibility bus reached, measured without" << Qt::endl;
        }
    }
    ~Program()
    {
        frame.reset();
        setMessageService(nullptr);
    }

    void go(const QString &folder)
    {
        f->Combo2->setEditText(folder);
        f->GoCmd->click();
        if (f->Dir1->path() != folder)
            qFatal("Go did not open %s (it shows %s)", qPrintable(folder), qPrintable(f->Dir1->path()));
    }
    void addAllFrom(const QString &folder)
    {
        go(folder);
        f->File1->selectAll();
        f->Addfile->click();
    }
    void toStage3(const QString &srcPivot, const QString &dstPivot)
    {
        f->FSelectedCmd->click();
        go(srcPivot);
        f->PPSCmd->click();
        go(dstPivot);
        f->PPBCmd->click();
    }
    void restart() { f->mnuRestart->trigger(); }
    void showMainAgain()
    {
        frame->hideSecondaryWindows();
        f->showNormalInFrame();
    }

    // "Start", timed; the run must end with no entry left, no box and no window waiting.
    double start()
    {
        boxes.boxes.clear();
        const double s = timedUi([&] { f->StartCmd->click(); });
        if (f->List2Model->rowCount() != 0) {
            out << "  the run left " << f->List2Model->rowCount() << " entries in the list" << Qt::endl;
            g_failed = true;
        }
        for (const RecordingMessageService::Box &b : boxes.boxes) {
            out << "  the run raised a box: " << QString(b.text).replace(QLatin1String("\r\n"), QLatin1String(" / ")) << Qt::endl;
            g_failed = true;
        }
        if (QWidget *modal = QApplication::activeModalWidget()) {
            out << "  a modal window is left open after the run: " << modal->windowTitle() << Qt::endl;
            g_failed = true;
            modal->close();
        }
        return s;
    }

    // File > "Undo Last Run", answered Yes, timed from the click until the window has painted
    // what it left; every change must be undone.
    double undo()
    {
        boxes.boxes.clear();
        boxes.answer = true;
        const double s = timedUi([&] { f->mnuUndo->trigger(); });
        const QString last = boxes.boxes.isEmpty() ? QString() : boxes.boxes.last().text;
        if (!last.endsWith(QLatin1String(" changes were undone.")) || last.contains(QLatin1String("\r\n"))) {
            out << "  the undo ended with: " << QString(last).replace(QLatin1String("\r\n"), QLatin1String(" / ")) << Qt::endl;
            g_failed = true;
        }
        return s;
    }

    RecordingMessageService boxes;
    std::unique_ptr<MDIForm1> frame;
    Form1 *f = nullptr;
};

// ------------------------------------------------------------ workloads (child side)

// Source tree of W1: files in tops x subs folders two levels deep.
QStringList makeTree(const QString &base, int tops, int subs, int perFolder, qint64 size)
{
    QStringList rel;
    for (int a = 0; a < tops; ++a)
        for (int b = 0; b < subs; ++b)
            for (int i = 0; i < perFolder; ++i) {
                const QString r = QStringLiteral("g%1/h%2/file%3.dat").arg(a, 2, 10, QLatin1Char('0')).arg(b, 2, 10, QLatin1Char('0')).arg(i, 4, 10, QLatin1Char('0'));
                if (!QFileInfo::exists(base + QLatin1Char('/') + r))
                    writeFile(base + QLatin1Char('/') + r, size, char('a' + i % 26));
                rel << r;
            }
    return rel;
}

QString drivePath(const QString &rel) { return QStringLiteral("c:\\") + QString(rel).replace(QLatin1Char('/'), QLatin1Char('\\')); }

// RESULT lines carry workload, cache state ("-" where none), tool or operation, value.
void emitResult(const QString &workload, const QString &state, const QString &tool, double value)
{
    out << "RESULT\t" << workload << '\t' << state << '\t' << tool << '\t' << QString::number(value, 'f', 6) << Qt::endl;
}

// LABEL lines name the command behind a tool column.
void emitLabel(const QString &workload, const QString &tool, const QString &command)
{
    out << "LABEL\t" << workload << '\t' << tool << '\t' << command << Qt::endl;
}

QStringList folderSet(const QStringList &rel)
{
    QStringList folders;
    for (const QString &r : rel) {
        const QString d = QFileInfo(r).path();
        if (folders.isEmpty() || folders.last() != d)
            folders << d;
    }
    return folders;
}

// Compares the copied tree with the source: same relative names, same content.
bool sameTree(const QString &src, const QString &dst, const QStringList &rel)
{
    for (const QString &r : rel) {
        QFile a(src + QLatin1Char('/') + r), b(dst + QLatin1Char('/') + r);
        bool same = a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.size() == b.size();
        while (same && !a.atEnd())
            same = a.read(1 << 20) == b.read(1 << 20);
        if (!same) {
            out << "  mismatch: " << r << Qt::endl;
            return false;
        }
    }
    int count = 0;
    QDirIterator it(dst, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    if (count != rel.size()) {
        out << "  destination holds " << count << " files, expected " << rel.size() << Qt::endl;
        return false;
    }
    return true;
}

// One run of the program over a tree: Add every folder, pivots, then the cache state, then
// Start. Returns the run time.
double programCopy(Program &p, const QString &srcRel, const QString &dstRel, const QStringList &rel, bool overwrite,
                   const std::function<void()> &beforeStart, bool deleteSource = false)
{
    p.restart();
    for (const QString &folder : folderSet(rel))
        p.addAllFrom(drivePath(folder == QLatin1String(".") ? srcRel : srcRel + QLatin1Char('/') + folder));
    p.toStage3(drivePath(srcRel), drivePath(dstRel));
    if (overwrite)
        p.f->OvwrY->click();
    if (deleteSource)
        p.f->Option6->click();
    settle();
    beforeStart();
    return p.start();
}

// One copy workload: its tools, each in a fresh destination and the given cache state.
struct CopyWorkload {
    QString name;
    QString srcRel, dstRel; // below the data folder
    QStringList rel;        // the files, relative to the source
    bool overwrite = false; // W3: the destination is full before every run
    QStringList cpFlags, rsyncArgs;
};

int runCopyWorkload(Program &p, const Options &o, const CopyWorkload &w, bool checkEveryTool)
{
    const QString src = o.data + QLatin1Char('/') + w.srcRel, dst = o.data + QLatin1Char('/') + w.dstRel;
    const QStringList sources = absolute(src, w.rel);
    const bool haveRsync = !QStandardPaths::findExecutable(QStringLiteral("rsync")).isEmpty();
    if (!haveRsync)
        out << "  rsync is not installed: left out" << Qt::endl;
    emitLabel(w.name, kCp, QStringLiteral("cp ") + w.cpFlags.join(QLatin1Char(' ')));
    emitLabel(w.name, kRsync, QStringLiteral("rsync ") + w.rsyncArgs.join(QLatin1Char(' ')).replace(o.data + QLatin1Char('/'), QString()));
    emitLabel(w.name, kFloor, QStringLiteral("cp ") + w.cpFlags.join(QLatin1Char(' ')));

    auto fresh = [&] {
        removeTree(dst);
        removeTree(o.data + QStringLiteral("/xdg/data/Trash")); // what the last run replaced
        QDir().mkpath(dst);
        if (w.overwrite)
            runTool(QStringLiteral("cp"), w.cpFlags + w.rel + QStringList{dst}, src);
    };
    // The state is checked in --quick, where the files are few.
    auto prepare = [&](const QString &state) {
        const QString reached = prepareCache(state, sources);
        if (!checkEveryTool)
            return;
        const double share = residentShare(sources);
        if (share >= 0 && ((reached == kCold && share > 0.1) || (reached == kWarm && share < 0.99))) {
            out << "  " << state << " cache: " << int(share * 100) << " % of the sources are resident" << Qt::endl;
            g_failed = true;
        }
    };
    auto check = [&](const QString &tool) {
        if (!sameTree(src, dst, w.rel)) {
            out << "  " << tool << " gave a wrong copy" << Qt::endl;
            g_failed = true;
        }
    };

    for (int run = 0; run < o.runs; ++run)
        for (const QString &state : o.cache) {
            fresh();
            emitResult(w.name, state, kProgram, programCopy(p, w.srcRel, w.dstRel, w.rel, w.overwrite, [&] { prepare(state); }));
            check(kProgram);
            if (w.overwrite && !checkEveryTool) {
                // Taking the run back: each copy removed, each replaced file back from the trash.
                emitResult(w.name, state, kUndo, p.undo());
                check(kUndo);
            }
            if (viewsFrozenToo()) {
                fresh();
                const int every = p.f->runViewUpdateMs;
                p.f->runViewUpdateMs = 0;
                emitResult(w.name, state, kFrozen, programCopy(p, w.srcRel, w.dstRel, w.rel, w.overwrite, [&] { prepare(state); }));
                p.f->runViewUpdateMs = every;
                check(kFrozen);
            }
            if (programOnly())
                continue;

            fresh();
            prepare(state);
            emitResult(w.name, state, kCp, timed([&] { runTool(QStringLiteral("cp"), w.cpFlags + w.rel + QStringList{dst}, src); }));
            if (checkEveryTool)
                check(kCp);

            // A run ends with its files on the device: the peers that end there too.
            fresh();
            prepare(state);
            emitResult(w.name, state, kCpSync, timed([&] {
                runTool(QStringLiteral("cp"), w.cpFlags + w.rel + QStringList{dst}, src);
                runTool(QStringLiteral("sync"), {"-f", dst}, src);
            }));

            if (haveRsync) {
                fresh();
                prepare(state);
                emitResult(w.name, state, kRsync, timed([&] { runTool(QStringLiteral("rsync"), w.rsyncArgs + QStringList{dst}, src); }));
                if (checkEveryTool)
                    check(kRsync);
            }

            fresh();
            prepare(state);
            const int procs = qMin(floorProcs(state), int(w.rel.size()));
            emitResult(w.name, state, kFloorProcs, procs);
            emitResult(w.name, state, kFloor, parallelCp(w.cpFlags, w.rel, src, dst, procs, timed));
            if (checkEveryTool)
                check(kFloor);

            fresh();
            prepare(state);
            emitResult(w.name, state, kFloorSync, parallelCp(w.cpFlags, w.rel, src, dst, procs, [&](const std::function<void()> &copy) {
                           return timed([&] {
                               copy();
                               runTool(QStringLiteral("sync"), {"-f", dst}, src);
                           });
                       }));
        }
    removeTree(dst);
    return g_failed ? 1 : 0;
}

// ------------------------------------------------------------ the command line

// The same files run by the command line (quillbarrow --job FILE --run) in a process of its
// own, beside cp and the parallel floor: the engine with no window to update. Its rows are
// the workload's name with "-cli"; the process's start (loading the libraries) is inside the
// time, as a script pays it.
// One timed command-line run of a job: the program's figure of a row; a run that fails is reported.
void timeProgramRun(const QString &row, const QString &state, const QString &jobFile)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    emitResult(row, state, kProgram, timed([&] {
                   p.start(QStringLiteral(QB_PROGRAM), {QStringLiteral("--job"), jobFile, QStringLiteral("--run")});
                   p.waitForFinished(-1);
               }));
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        reportToolFailure(QStringLiteral("quillbarrow --run"), p);
}

int runCommandLineWorkload(const Options &o, const CopyWorkload &w)
{
    const QString name = w.name + QStringLiteral("-cli");
    const QString src = o.data + QLatin1Char('/') + w.srcRel, dst = o.data + QLatin1Char('/') + w.dstRel;
    const QStringList sources = absolute(src, w.rel);
    Job job;
    job.entries.reserve(int(w.rel.size()));
    for (const QString &r : w.rel) {
        const QFileInfo fi(src + QLatin1Char('/') + r);
        job.entries.append({fi.absolutePath(), fi.fileName()});
    }
    job.srcPivot = src;
    job.dstPivot = dst;
    const QString jobFile = o.data + QLatin1Char('/') + w.name + QStringLiteral(".qbjob");
    QString error;
    if (!job.save(jobFile, &error))
        qFatal("%s", qPrintable(error));
    emitLabel(name, kCp, QStringLiteral("cp ") + w.cpFlags.join(QLatin1Char(' ')));
    emitLabel(name, kFloor, QStringLiteral("cp ") + w.cpFlags.join(QLatin1Char(' ')));

    auto fresh = [&] {
        removeTree(dst);
        QDir().mkpath(dst);
    };
    auto check = [&](const QString &tool) {
        if (!sameTree(src, dst, w.rel)) {
            out << "  " << tool << " gave a wrong copy" << Qt::endl;
            g_failed = true;
        }
    };
    for (int run = 0; run < o.runs; ++run)
        for (const QString &state : o.cache) {
            fresh();
            prepareCache(state, sources);
            timeProgramRun(name, state, jobFile);
            check(kProgram);
            if (programOnly())
                continue;

            fresh();
            prepareCache(state, sources);
            emitResult(name, state, kCp, timed([&] { runTool(QStringLiteral("cp"), w.cpFlags + w.rel + QStringList{dst}, src); }));

            fresh();
            prepareCache(state, sources);
            emitResult(name, state, kCpSync, timed([&] {
                runTool(QStringLiteral("cp"), w.cpFlags + w.rel + QStringList{dst}, src);
                runTool(QStringLiteral("sync"), {"-f", dst}, src);
            }));

            fresh();
            prepareCache(state, sources);
            const int procs = qMin(floorProcs(state), int(w.rel.size()));
            emitResult(name, state, kFloorProcs, procs);
            emitResult(name, state, kFloor, parallelCp(w.cpFlags, w.rel, src, dst, procs, timed));

            fresh();
            prepareCache(state, sources);
            emitResult(name, state, kFloorSync, parallelCp(w.cpFlags, w.rel, src, dst, procs, [&](const std::function<void()> &copy) {
                           return timed([&] {
                               copy();
                               runTool(QStringLiteral("sync"), {"-f", dst}, src);
                           });
                       }));
        }
    removeTree(dst);
    QFile::remove(jobFile);
    return g_failed ? 1 : 0;
}

QString writeList(const QString &path, const QStringList &rel);

// W1R, W1RV, W1R10: the second run of the W1 job with only changed files, from the command
// line, against rsync -t's second run of the same files.
int runRepeatWorkload(const Options &o)
{
    const QString src = o.data + QStringLiteral("/w1/src");
    const QString dst = o.data + QStringLiteral("/w1/dstr"), rdst = o.data + QStringLiteral("/w1/dstrsync");
    const QStringList rel = makeTree(src, 10, 10, 100, 4096);
    const QString list = writeList(o.data + QStringLiteral("/w1/list.txt"), rel);
    const QStringList sources = absolute(src, rel);
    QStringList everything = sources + absolute(dst, rel) + absolute(rdst, rel);
    QStringList changed;
    for (int i = 0; i < rel.size(); i += 10)
        changed << rel[i];
    Job job;
    for (const QString &r : rel) {
        const QFileInfo fi(src + QLatin1Char('/') + r);
        job.entries.append({fi.absolutePath(), fi.fileName()});
    }
    job.srcPivot = src;
    job.dstPivot = dst;
    job.overwrite = true;
    job.onlyChanged = true;
    const QString plainJob = o.data + QStringLiteral("/w1r.qbjob"), verifyJob = o.data + QStringLiteral("/w1rv.qbjob");
    QString error;
    if (!job.save(plainJob, &error))
        qFatal("%s", qPrintable(error));
    job.verify = true;
    if (!job.save(verifyJob, &error))
        qFatal("%s", qPrintable(error));
    // The changed files alone, as the same job would copy them.
    job.verify = false;
    const QString changedJob = o.data + QStringLiteral("/w1r10-changed.qbjob");
    {
        Job alone = job;
        alone.entries.clear();
        for (const QString &r : changed) {
            const QFileInfo fi(src + QLatin1Char('/') + r);
            alone.entries.append({fi.absolutePath(), fi.fileName()});
        }
        if (!alone.save(changedJob, &error))
            qFatal("%s", qPrintable(error));
    }
    const QStringList rsyncArgs{"-R", "-t", "--files-from=" + list, ".", rdst};
    emitLabel(QStringLiteral("W1R"), kRsync, QStringLiteral("rsync -R -t --files-from, its second run"));
    emitLabel(QStringLiteral("W1RV"), kRsync, QStringLiteral("rsync -R -t --files-from, its second run"));
    emitLabel(QStringLiteral("W1R10"), kRsync, QStringLiteral("rsync -R -t --files-from, one file in ten changed"));
    emitLabel(QStringLiteral("W1R10"), kCp, QStringLiteral("cp --parents -p of the changed files alone"));

    auto program = [&](const QString &jobFile) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const double s = timed([&] {
            p.start(QStringLiteral(QB_PROGRAM), {QStringLiteral("--job"), jobFile, QStringLiteral("--run")});
            p.waitForFinished(-1);
        });
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            reportToolFailure(QStringLiteral("quillbarrow --run"), p);
        return s;
    };
    // Every tenth file gets new bytes of the same size and a new time.
    int generation = 0;
    auto change = [&] {
        ++generation;
        for (const QString &r : changed)
            writeFile(src + QLatin1Char('/') + r, 4096, char('A' + generation % 26));
    };
    auto check = [&](const QString &dir, const QString &what) {
        if (!sameTree(src, dir, rel)) {
            out << "  " << what << " gave a wrong copy" << Qt::endl;
            g_failed = true;
        }
    };
    // The first runs, untimed.
    removeTree(dst);
    removeTree(rdst);
    QDir().mkpath(dst);
    QDir().mkpath(rdst);
    program(plainJob);
    runTool(QStringLiteral("rsync"), rsyncArgs, src);
    for (int run = 0; run < o.runs; ++run)
        for (const QString &state : o.cache) {
            prepareCache(state, everything);
            emitResult(QStringLiteral("W1R"), state, kProgram, program(plainJob));
            check(dst, QStringLiteral("the second run"));
            prepareCache(state, everything);
            const double rsyncSecond = timed([&] { runTool(QStringLiteral("rsync"), rsyncArgs, src); });
            emitResult(QStringLiteral("W1R"), state, kRsync, rsyncSecond);
            prepareCache(state, everything);
            emitResult(QStringLiteral("W1RV"), state, kProgram, program(verifyJob));
            check(dst, QStringLiteral("the verified second run"));
            emitResult(QStringLiteral("W1RV"), state, kRsync, rsyncSecond);

            change();
            // What the last run replaced goes out of the trash, which would otherwise grow by a
            // thousand files a run. Moved aside, not removed: the file system is slow to make
            // files for half a minute where many were just removed.
            QDir().rename(o.data + QStringLiteral("/xdg/data/Trash"),
                          o.data + QStringLiteral("/xdg/trash-%1").arg(QDateTime::currentMSecsSinceEpoch()));
            prepareCache(state, everything);
            emitResult(QStringLiteral("W1R10"), state, kProgram, program(plainJob));
            check(dst, QStringLiteral("the run with changes"));
            // The copies' own cost: the same files changed again, run alone.
            change();
            QDir().rename(o.data + QStringLiteral("/xdg/data/Trash"),
                          o.data + QStringLiteral("/xdg/trash-%1").arg(QDateTime::currentMSecsSinceEpoch()));
            prepareCache(state, everything);
            emitResult(QStringLiteral("W1R10"), state, kChangedAlone, program(changedJob));
            check(dst, QStringLiteral("the run of the changed files alone"));
            prepareCache(state, everything);
            emitResult(QStringLiteral("W1R10"), state, kRsync, timed([&] { runTool(QStringLiteral("rsync"), rsyncArgs, src); }));
            check(rdst, QStringLiteral("rsync"));
            const QString cpDst = o.data + QStringLiteral("/w1/dstcp");
            removeTree(cpDst);
            QDir().mkpath(cpDst);
            prepareCache(state, everything);
            emitResult(QStringLiteral("W1R10"), state, kCp, timed([&] {
                runTool(QStringLiteral("cp"), QStringList{"--parents", "-p"} + changed + QStringList{cpDst}, src);
            }));
            removeTree(cpDst);
        }
    removeTree(dst);
    removeTree(rdst);
    QFile::remove(plainJob);
    QFile::remove(verifyJob);
    QFile::remove(changedJob);
    for (const QString &aside : QDir(o.data + QStringLiteral("/xdg")).entryList({QStringLiteral("trash-*")}, QDir::Dirs))
        removeTree(o.data + QStringLiteral("/xdg/") + aside);
    return g_failed ? 1 : 0;
}

QString writeList(const QString &path, const QStringList &rel)
{
    QFile list(path);
    if (!list.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    list.write(rel.join(QLatin1Char('\n')).toUtf8() + '\n');
    return path;
}

int quickMain(Program &p, const Options &o)
{
    const QString root = o.data;
    const QStringList rel = makeTree(root + QStringLiteral("/q/src"), 2, 2, 5, 3000);
    const QString list = writeList(root + QStringLiteral("/q/list.txt"), rel);

    // The program over a full destination keeps the tree identical, one result row per entry.
    removeTree(root + QStringLiteral("/q/dst"));
    QDir().mkpath(root + QStringLiteral("/q/dst"));
    programCopy(p, QStringLiteral("q/src"), QStringLiteral("q/dst"), rel, false, [] {});
    programCopy(p, QStringLiteral("q/src"), QStringLiteral("q/dst"), rel, true, [] {});
    if (!sameTree(root + QStringLiteral("/q/src"), root + QStringLiteral("/q/dst"), rel))
        return 1;
    const int rows = p.f->CPLsT->count(); // "&Restart" before the second run emptied the first
    if (rows != rel.size() + 1) {
        out << "  result table has " << rows << " rows" << Qt::endl;
        return 1;
    }
    // A verified run over the same destination gives the same tree.
    programCopy(p, QStringLiteral("q/src"), QStringLiteral("q/dst"), rel, true, [&] { p.f->VrfyY->click(); });
    if (!sameTree(root + QStringLiteral("/q/src"), root + QStringLiteral("/q/dst"), rel)
        || p.f->LastRunChecksums.size() != rel.size()) {
        out << "  the verified run gave " << p.f->LastRunChecksums.size() << " verified copies" << Qt::endl;
        return 1;
    }

    // Every tool in every cache state, each copy checked.
    Options one = o;
    one.runs = 1;
    const CopyWorkload w{QStringLiteral("quick"), QStringLiteral("q/src"), QStringLiteral("q/dst"), rel, false,
                         {"--parents", "-p"}, {"-R", "-t", "--files-from=" + list, "."}};
    if (runCopyWorkload(p, one, w, true) != 0 || runCommandLineWorkload(one, w) != 0)
        return 1;
    const bool rsync = !QStandardPaths::findExecutable(QStringLiteral("rsync")).isEmpty();
    out << "quick check passed: " << rel.size() << " files; " << o.cache.join(QLatin1String(", ")) << ": the program, cp, "
        << (rsync ? "rsync " : "") << "the floor and the command line copied them right"
        << (g_coldFellBack ? " (cold measured warm: the page cache cannot be dropped here)" : "") << Qt::endl;
    return 0;
}

// Stop pressed as soon as the progress window of a run of two big cold files shows: the time
// from the press until the run has ended, its stopped box shown. Nothing may be left at the
// destination, and both entries stay listed.
int stopMain(Program &p, const Options &o)
{
    const QString root = o.data;
    const QString src = root + QStringLiteral("/stop/src"), dst = root + QStringLiteral("/stop/dst");
    const qint64 size = qint64(2) << 30;
    QStringList sources;
    for (int i = 0; i < 2; ++i) {
        const QString path = src + QStringLiteral("/big%1.bin").arg(i);
        if (QFileInfo(path).size() != size)
            writeFile(path, size, char('s' + i));
        sources << path;
    }
    for (int run = 0; run < o.runs; ++run) {
        removeTree(dst);
        QDir().mkpath(dst);
        p.restart();
        p.addAllFrom(QStringLiteral("c:\\stop\\src"));
        p.toStage3(QStringLiteral("c:\\stop\\src"), QStringLiteral("c:\\stop\\dst"));
        settle();
        const QString state = prepareCache(kCold, sources);
        p.boxes.boxes.clear();
        QElapsedTimer sincePress, sinceShown;
        QTimer press;
        press.setInterval(1);
        QObject::connect(&press, &QTimer::timeout, [&] {
            QWidget *w = QApplication::activeModalWidget();
            if (sincePress.isValid() || !w || w->objectName() != QLatin1String("RunProgress") || !w->isVisible())
                return;
            if (!sinceShown.isValid())
                sinceShown.start();
            if (sinceShown.elapsed() < stopAfterMs())
                return;
            sincePress.start();
            w->findChild<QPushButton *>(QStringLiteral("StopCmd"))->click();
        });
        press.start();
        p.f->StartCmd->click();
        settle();
        press.stop();
        if (!sincePress.isValid()) {
            out << "  the run ended before its progress window showed" << Qt::endl;
            g_failed = true;
            continue;
        }
        emitResult(QStringLiteral("STOP"), state, kProgram, sincePress.nsecsElapsed() / 1e9);
        const QStringList left = QDir(dst).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        const bool stoppedBox = p.boxes.boxes.size() == 1 && p.boxes.boxes.front().text.startsWith(QLatin1String("The run was stopped."));
        if (!left.isEmpty() || p.f->List2Model->rowCount() != 2 || !stoppedBox) {
            out << "  after Stop: " << left.size() << " files at the destination, " << p.f->List2Model->rowCount()
                << " entries listed, " << p.boxes.boxes.size() << " boxes" << Qt::endl;
            g_failed = true;
        }
    }
    removeTree(dst);
    return g_failed ? 1 : 0;
}

// W1 onto the disk, for the flush at the end of the run: the program's run and the part of it
// spent in syncfs, against cp and against cp followed by "sync -f" on the destination.
int flushMain(Program &p, const Options &o)
{
    const QString src = o.data + QStringLiteral("/w1/src"), dst = o.data + QStringLiteral("/w1/dst");
    const QStringList rel = makeTree(src, 10, 10, 100, 4096);
    const QString tag = QStringLiteral("W1F");
    auto fresh = [&] {
        removeTree(dst);
        QDir().mkpath(dst);
    };
    const QStringList cp = QStringList{"--parents", "-p"} + rel + QStringList{dst};
    emitLabel(tag, kCp, QStringLiteral("cp --parents -p"));
    for (int run = 0; run < o.runs; ++run)
        for (const QString &state : o.cache) {
            fresh();
            g_syncfsNs = 0;
            const double s = programCopy(p, QStringLiteral("w1/src"), QStringLiteral("w1/dst"), rel, false,
                                         [&] { prepareCache(state, absolute(src, rel)); });
            emitResult(tag, state, kProgram, s);
            emitResult(tag, state, kFlush, g_syncfsNs / 1e9);
            if (!sameTree(src, dst, rel))
                g_failed = true;

            fresh();
            prepareCache(state, absolute(src, rel));
            emitResult(tag, state, kCp, timed([&] { runTool(QStringLiteral("cp"), cp, src); }));

            fresh();
            prepareCache(state, absolute(src, rel));
            emitResult(tag, state, kCpSync, timed([&] {
                runTool(QStringLiteral("cp"), cp, src);
                runTool(QStringLiteral("sync"), {"-f", dst}, src);
            }));
        }
    removeTree(dst);
    return g_failed ? 1 : 0;
}

const QString kBlocks = QStringLiteral("blocks");
const QString kBlocksCp = QStringLiteral("blocks-cp");
const QString kBlocksSource = QStringLiteral("blocks-source");
const QString kPlain = QStringLiteral("without");

// The cold state of W7 and W1X: only the sources leave the page cache.
void prepareSources(const QString &state, const QStringList &sources)
{
    ::sync();
    if (state == kCold) {
        for (const QString &path : sources) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            }
        }
    } else {
        readFiles(sources);
    }
    warmTools();
}

qint64 blocksOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) : -1;
}

// W7: a sparse image of 4 GiB, data at its start, its middle and its end.
int sparseMain(Program &p, const Options &o)
{
    const qint64 mib = qEnvironmentVariableIsSet("QB_BENCH_W7_MIB") ? qMax(3, qEnvironmentVariableIntValue("QB_BENCH_W7_MIB")) : 1024;
    const QString tag = mib == 1024 ? QStringLiteral("W7") : QStringLiteral("W7@%1M").arg(mib);
    const QString srcRel = QStringLiteral("w7/src"), dstRel = QStringLiteral("w7/dst");
    const QString src = o.data + QLatin1Char('/') + srcRel, dst = o.data + QLatin1Char('/') + dstRel;
    const QStringList rel{QStringLiteral("disk-%1M.img").arg(mib)};
    const QString image = src + QLatin1Char('/') + rel.first();
    const qint64 size = qint64(4) << 30, extent = (mib << 20) / 3;
    if (QFileInfo(image).size() != size) {
        QDir().mkpath(src);
        const int fd = ::open(QFile::encodeName(image).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<char> chunk(1 << 20);
        bool ok = fd >= 0 && ::ftruncate(fd, size) == 0;
        for (const qint64 at : {qint64(0), size / 2, size - extent}) {
            for (qint64 done = 0; ok && done < extent; done += qint64(chunk.size())) {
                std::fill(chunk.begin(), chunk.end(), char('a' + (at + done) / (1 << 20) % 26));
                const size_t n = size_t(qMin(qint64(chunk.size()), extent - done));
                ok = ::pwrite(fd, chunk.data(), n, at + done) == ssize_t(n);
            }
        }
        ok = ok && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!ok)
            qFatal("cannot make the sparse image");
    }
    emitLabel(tag, kCp, QStringLiteral("cp --sparse=auto"));
    emitResult(tag, QStringLiteral("-"), kBlocksSource, double(blocksOf(image)));
    const QStringList cp{QStringLiteral("--sparse=auto"), rel.first(), dst};
    auto fresh = [&] {
        removeTree(dst);
        QDir().mkpath(dst);
    };
    const QString copy = dst + QLatin1Char('/') + rel.first();
    for (int run = 0; run < o.runs; ++run)
        for (const QString &state : o.cache) {
            fresh();
            emitResult(tag, state, kProgram, programCopy(p, srcRel, dstRel, rel, false, [&] { prepareSources(state, {image}); }));
            emitResult(tag, state, kBlocks, double(blocksOf(copy)));
            if (run == 0 && !sameTree(src, dst, rel))
                g_failed = true;

            fresh();
            prepareSources(state, {image});
            emitResult(tag, state, kCp, timed([&] { runTool(QStringLiteral("cp"), cp, src); }));
            emitResult(tag, state, kBlocksCp, double(blocksOf(copy)));

            fresh();
            prepareSources(state, {image});
            emitResult(tag, state, kCpSync, timed([&] {
                runTool(QStringLiteral("cp"), cp, src);
                runTool(QStringLiteral("sync"), {"-f", dst}, src);
            }));
        }
    removeTree(dst);
    return g_failed ? 1 : 0;
}

// W1X: the W1 files with a user extended attribute and an ACL entry each, against the same
// files without them, run by the program in turn.
int attributesMain(Program &p, const Options &o)
{
    const QString plainRel = QStringLiteral("w1/src"), taggedRel = QStringLiteral("w1x/src"), dstRel = QStringLiteral("w1x/dst");
    const QString plain = o.data + QLatin1Char('/') + plainRel, tagged = o.data + QLatin1Char('/') + taggedRel;
    const QString dst = o.data + QLatin1Char('/') + dstRel;
    const QStringList rel = makeTree(plain, 10, 10, 100, 4096);
    makeTree(tagged, 10, 10, 100, 4096);
    for (const QString &r : rel)
        if (::setxattr(QFile::encodeName(tagged + QLatin1Char('/') + r).constData(), "user.comment", "bench", 5, 0) != 0)
            qFatal("this disk keeps no user extended attributes");
    if (!runTool(QStringLiteral("setfacl"), {"-R", "-m", "u:nobody:r", tagged}, tagged))
        return 1;
    for (int run = 0; run < o.runs; ++run)
        for (const QString &state : o.cache)
            for (const bool withThem : {false, true}) {
                const QString srcRel = withThem ? taggedRel : plainRel, src = withThem ? tagged : plain;
                removeTree(dst);
                QDir().mkpath(dst);
                const QStringList sources = absolute(src, rel);
                emitResult(QStringLiteral("W1X"), state, withThem ? kProgram : kPlain,
                           programCopy(p, srcRel, dstRel, rel, false, [&] { prepareSources(state, sources); }));
                const QByteArray copy = QFile::encodeName(dst + QLatin1Char('/') + rel.last());
                char value[16];
                const bool kept = ::getxattr(copy.constData(), "user.comment", value, sizeof value) == 5
                    && ::getxattr(copy.constData(), "system.posix_acl_access", nullptr, 0) > 0;
                if (!sameTree(src, dst, rel) || kept != withThem) {
                    out << "  W1X " << (withThem ? "with" : "without") << " attributes gave a wrong copy" << Qt::endl;
                    g_failed = true;
                }
            }
    removeTree(dst);
    return g_failed ? 1 : 0;
}

// W1 with "Delete Source File?" Yes: a move, each copy flushed to the disk before its source
// is erased. The program alone: the sources are made again before every run.
int runMoveWorkload(Program &p, const Options &o)
{
    const QString srcRel = QStringLiteral("w1d/src"), dstRel = QStringLiteral("w1d/dst");
    const QString src = o.data + QLatin1Char('/') + srcRel, dst = o.data + QLatin1Char('/') + dstRel;
    for (int run = 0; run < o.runs; ++run)
        for (const QString &state : o.cache) {
            removeTree(dst);
            QDir().mkpath(dst);
            const QStringList rel = makeTree(src, 10, 10, 100, 4096);
            const QStringList sources = absolute(src, rel);
            emitResult(QStringLiteral("W1D"), state, kProgram,
                       programCopy(p, srcRel, dstRel, rel, false, [&] { prepareCache(state, sources); }, true));
            int left = 0;
            for (const QString &s : sources)
                left += QFileInfo::exists(s);
            if (left > 0 || !QFileInfo::exists(dst + QLatin1Char('/') + rel.last())) {
                out << "  the move left " << left << " sources" << Qt::endl;
                g_failed = true;
            }
            // Taking the move back: every source renamed back into place.
            emitResult(QStringLiteral("W1D"), state, kUndo, p.undo());
            int back = 0;
            for (const QString &s : sources)
                back += QFileInfo::exists(s);
            if (back != sources.size() || QFileInfo::exists(dst + QLatin1Char('/') + rel.last())) {
                out << "  the undo put back " << back << " of " << sources.size() << " sources" << Qt::endl;
                g_failed = true;
            }
        }
    removeTree(dst);
    return g_failed ? 1 : 0;
}

const QString kVerify = QStringLiteral("verify");
const QString kFlushed = QStringLiteral("flushed");

// V1, V2: the program on the W1 and W2 files, without and with verification in turn, each run
// into a fresh destination in the cache state asked for.
int runVerifyWorkload(Program &p, const Options &o, const QString &name, const QString &srcRel, const QStringList &rel)
{
    const QString src = o.data + QLatin1Char('/') + srcRel;
    const QString dstRel = srcRel.section(QLatin1Char('/'), 0, 0) + QStringLiteral("/dstv");
    const QString dst = o.data + QLatin1Char('/') + dstRel;
    const QStringList sources = absolute(src, rel);
    for (int run = 0; run < o.runs; ++run)
        for (const QString &state : o.cache)
            for (const bool verify : {false, true}) {
                removeTree(dst);
                QDir().mkpath(dst);
                const double s = programCopy(p, srcRel, dstRel, rel, false, [&] {
                    if (verify)
                        p.f->VrfyY->click();
                    prepareCache(state, sources);
                });
                // A plain run leaves its copies in the page cache; with the flush that puts
                // them on the disk it compares with a verified run, which waits for that.
                const double flush = timed([] { ::sync(); });
                emitResult(name, state, verify ? kVerify : kProgram, s);
                if (!verify)
                    emitResult(name, state, kFlushed, s + flush);
                if (!sameTree(src, dst, rel) || p.f->LastRunChecksums.size() != (verify ? rel.size() : 0)) {
                    out << "  " << name << (verify ? " verified" : "") << " gave a wrong copy" << Qt::endl;
                    g_failed = true;
                }
            }
    removeTree(dst);
    return g_failed ? 1 : 0;
}

// DT: what reading dates costs. The preview of the W1 files (no metadata) with "Date Taken" in
// the names against without, and 2,000 small JPEGs' dates taken, warm, per file.
int datesMain(Program &p, const Options &o)
{
    const QString root = o.data;
    const QStringList rel = makeTree(root + QStringLiteral("/w1/src"), 10, 10, 100, 4096);
    auto entriesOf = [](const QString &srcRel, const QStringList &names) {
        QVector<RunEntry> entries;
        for (const QString &r : names) {
            const QString path = drivePath(srcRel + QLatin1Char('/') + r);
            const qsizetype slash = path.lastIndexOf(QLatin1Char('\\'));
            entries.append({path.left(slash), path.mid(slash + 1)});
        }
        return entries;
    };
    auto snapshotOf = [&](const QVector<RunEntry> &entries, bool dates) {
        RunSnapshot s;
        s.entries = entries;
        s.map.dstPivot = drivePath(QStringLiteral("dt/dst"));
        s.map.renameOn = true;
        if (dates)
            s.map.rename.date.source = DateSourceKind::Taken;
        return s;
    };
    auto preview = [](const RunSnapshot &s) {
        return timed([&] {
            RunEngine::readDates(s);
            RunEngine e(s, RunEngine::Mode::Preview);
            while (!e.atEnd())
                e.next();
        });
    };
    const QVector<RunEntry> w1 = entriesOf(QStringLiteral("w1/src"), rel);
    preview(snapshotOf(w1, true)); // warm: the files' inodes in memory
    for (int run = 0; run < o.runs; ++run) {
        const double off = preview(snapshotOf(w1, false));
        const double on = preview(snapshotOf(w1, true)); // a fresh cache: every date read
        emitResult(QStringLiteral("DT-W1"), kWarm, QStringLiteral("preview"), off);
        emitResult(QStringLiteral("DT-W1"), kWarm, QStringLiteral("preview+dates"), on);
        emitResult(QStringLiteral("DT-W1"), kWarm, QStringLiteral("ratio"), off > 0 ? on / off : 0);
        const RunSnapshot fresh = snapshotOf(w1, true);
        emitResult(QStringLiteral("DT-W1"), kWarm, QStringLiteral("read-dates"), timed([&] {
                       RunEngine::readDates(fresh);
                       fresh.map.dates->waitList();
                   }));
    }

    // The same through the window: "Preview Results" until the preview is painted.
    for (const bool dates : {false, true}) {
        Job j;
        for (const QString &r : rel) {
            const QString host = root + QStringLiteral("/w1/src/") + r;
            j.entries.append({QFileInfo(host).path(), QFileInfo(host).fileName()});
        }
        j.pivotOn = false;
        j.srcPivot = j.dstPivot = root + QStringLiteral("/w1");
        j.renameOn = true;
        if (dates)
            j.date.source = DateSourceKind::Taken;
        const QString path = root + QStringLiteral("/dt/preview.qbjob");
        QDir().mkpath(root + QStringLiteral("/dt"));
        QString error;
        if (!j.save(path, &error) || !p.f->openJob(path)) {
            out << "  cannot open the job: " << error << Qt::endl;
            return 1;
        }
        for (int run = 0; run <= o.runs; ++run) {
            const double s = timedUi([&] { p.f->CmdPrv->click(); });
            p.showMainAgain();
            if (run > 0) // the first warms
                emitResult(QStringLiteral("DT-W1-window"), kWarm, dates ? QStringLiteral("preview+dates") : QStringLiteral("preview"), s);
        }
    }

    QStringList jpegs;
    const QString jpegDir = root + QStringLiteral("/dt/jpg");
    QDir().mkpath(jpegDir);
    for (int i = 0; i < 2000; ++i) {
        const QString name = QStringLiteral("img%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        if (!QFileInfo::exists(jpegDir + QLatin1Char('/') + name)
            && !MediaFixtures::writePhoto(jpegDir + QLatin1Char('/') + name, "jpeg",
                                          QStringLiteral("2026:12:13 14:%1:%2").arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')))) {
            out << "  cannot write " << name << Qt::endl;
            return 1;
        }
        jpegs << name;
    }
    const QVector<RunEntry> photos = entriesOf(QStringLiteral("dt/jpg"), jpegs);
    auto readAll = [&] {
        DateCache cache;
        int fallbacks = 0;
        const double s = timed([&] {
            for (const RunEntry &e : photos)
                fallbacks += cache.get(e.folder + QLatin1Char('\\') + e.name, DateSourceKind::Taken).fallback;
        });
        if (fallbacks) {
            out << "  " << fallbacks << " JPEGs gave no date taken" << Qt::endl;
            g_failed = true;
        }
        return s;
    };
    readAll(); // warm
    for (int run = 0; run < o.runs; ++run) {
        emitResult(QStringLiteral("DT-JPEG"), kWarm, QStringLiteral("ms-per-file"), readAll() * 1000.0 / photos.size());
        emitResult(QStringLiteral("DT-JPEG"), kWarm, QStringLiteral("ms-per-file-threads"), timed([&] {
                       const RunSnapshot s = snapshotOf(photos, true);
                       RunEngine::readDates(s);
                       s.map.dates->waitList();
                   }) * 1000.0 / photos.size());
    }
    return g_failed ? 1 : 0;
}

// W6: renames in place whose new names are other files' old names, from the command line and
// through the window (the job opened, then "Start"):
// 10,000 files shifted by one (1..10000 -> 2..10001) and 5,000 pairs swapped (abN <-> baN),
// beside mmv (the swap), and beside rename(2) calls in an order that frees each name before it
// is taken (the floor: last-first for the shift, three renames for a swap).
const QString kMmv = QStringLiteral("mmv");

int runRenameWorkload(Program &p, const Options &o)
{
    const QString dir = o.data + QStringLiteral("/w6");
    const int files = qEnvironmentVariableIsSet("QB_BENCH_W6_FILES") ? qEnvironmentVariableIntValue("QB_BENCH_W6_FILES") : 10000;
    for (const bool swap : {false, true}) {
        const QString name = swap ? QStringLiteral("W6-swap") : QStringLiteral("W6-shift");
        QStringList from, to; // in list order
        for (int i = 1; i <= (swap ? files / 2 : files); ++i) {
            if (swap) {
                const QString a = QStringLiteral("ab%1.txt").arg(i, 5, 10, QLatin1Char('0'));
                const QString b = QStringLiteral("ba%1.txt").arg(i, 5, 10, QLatin1Char('0'));
                from << a << b;
                to << b << a;
            } else {
                from << QStringLiteral("%1.txt").arg(i);
                to << QStringLiteral("%1.txt").arg(i + 1);
            }
        }
        Job job;
        for (const QString &f : from)
            job.entries.append({dir, f});
        job.srcPivot = job.dstPivot = dir;
        job.deleteSource = true;
        job.renameOn = true;
        if (swap) {
            job.findReplace = {true, QStringLiteral("^(.)(.)"), QStringLiteral("\\2\\1"), false};
        } else {
            job.rules.SerializeOn = kOn;
            job.rules.SerialFormat = SerialFormatKind::NumberFormat;
            job.rules.SerialPlace = SerialPlaceKind::Rename;
            job.serialStartNum = 2;
        }
        const QString jobFile = o.data + QLatin1Char('/') + name + QStringLiteral(".qbjob");
        QString error;
        if (!job.save(jobFile, &error))
            qFatal("%s", qPrintable(error));
        // mmv takes wildcard patterns only: the swap is one pattern (the first two letters
        // trade places), and a shift by one has none, so the shift row has no mmv column.
        const QStringList mmvArgs{QStringLiteral("-r"), QStringLiteral("??*"), QStringLiteral("#2#1#3")};
        if (swap)
            emitLabel(name + QStringLiteral("-cli"), kMmv, QStringLiteral("mmv ") + mmvArgs.join(QLatin1Char(' ')));
        const QStringList paths = absolute(dir, from);
        auto fresh = [&] {
            removeTree(dir);
            QDir().mkpath(dir);
            for (const QString &f : from) {
                QFile file(dir + QLatin1Char('/') + f);
                if (!file.open(QIODevice::WriteOnly) || file.write(f.toUtf8()) != f.toUtf8().size())
                    qFatal("cannot write %s", qPrintable(f));
            }
        };
        auto check = [&](const QString &tool) {
            QStringList there = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            bool ok = there.size() == to.size();
            for (int i = 0; ok && i < to.size(); ++i) {
                QFile f(dir + QLatin1Char('/') + to[i]);
                ok = f.open(QIODevice::ReadOnly) && f.readAll() == from[i].toUtf8();
            }
            if (!ok) {
                out << "  " << tool << " left a wrong folder for " << name << Qt::endl;
                g_failed = true;
            }
        };
        const QString row = name + QStringLiteral("-cli");
        for (int run = 0; run < o.runs; ++run)
            for (const QString &state : o.cache) {
                fresh();
                prepareCache(state, paths);
                timeProgramRun(row, state, jobFile);
                check(kProgram);

                // The same job opened in the window, then "Start" until the last box.
                fresh();
                prepareCache(state, paths);
                p.restart();
                if (!p.f->openJob(jobFile))
                    qFatal("the window did not open %s", qPrintable(jobFile));
                emitResult(name + QStringLiteral("-window"), state, kProgram, p.start());
                check(kProgram);
                if (programOnly())
                    continue;

                if (swap) {
                    fresh();
                    prepareCache(state, paths);
                    QProcess m;
                    m.setWorkingDirectory(dir);
                    m.setStandardOutputFile(QProcess::nullDevice());
                    m.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                    emitResult(row, state, kMmv, timed([&] {
                                   m.start(QStringLiteral("mmv"), mmvArgs);
                                   m.waitForFinished(-1);
                               }));
                    if (m.exitStatus() != QProcess::NormalExit || m.exitCode() != 0)
                        reportToolFailure(QStringLiteral("mmv"), m);
                    check(kMmv);
                }

                fresh();
                prepareCache(state, paths);
                std::vector<QByteArray> a, b;
                for (int i = 0; i < from.size(); ++i) {
                    a.push_back(QFile::encodeName(dir + QLatin1Char('/') + from[i]));
                    b.push_back(QFile::encodeName(dir + QLatin1Char('/') + to[i]));
                }
                const QByteArray spare = QFile::encodeName(dir + QStringLiteral("/.spare"));
                emitResult(row, state, kFloor, timed([&] {
                               bool ok = true;
                               if (swap) {
                                   for (size_t i = 0; i + 1 < a.size(); i += 2)
                                       ok = ::rename(a[i].constData(), spare.constData()) == 0
                                           && ::rename(a[i + 1].constData(), a[i].constData()) == 0
                                           && ::rename(spare.constData(), a[i + 1].constData()) == 0 && ok;
                               } else {
                                   for (size_t i = a.size(); i-- > 0;)
                                       ok = ::rename(a[i].constData(), b[i].constData()) == 0 && ok;
                               }
                               if (!ok)
                                   qFatal("rename failed");
                           }));
                check(kFloor);
            }
        removeTree(dir);
        QFile::remove(jobFile);
    }
    return g_failed ? 1 : 0;
}

// ------------------------------------------------------------ W5: a million files

// Empty files f0000.txt ... in folders d000 ... below base; made once, then kept (a marker
// beside the tree says it is whole).
void makeFlatTree(const QString &base, int folders, int perFolder)
{
    const QString made = base + QStringLiteral(".made");
    if (QFileInfo::exists(made))
        return;
    removeTree(base);
    for (int d = 0; d < folders; ++d) {
        const QString folder = base + QStringLiteral("/d%1").arg(d, 3, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        for (int i = 0; i < perFolder; ++i) {
            const QByteArray path = QFile::encodeName(folder + QStringLiteral("/f%1.txt").arg(i, 4, 10, QLatin1Char('0')));
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0)
                qFatal("cannot create %s", path.constData());
            ::close(fd);
        }
    }
    QFile m(made);
    if (!m.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(made));
}

int countFiles(const QString &dir)
{
    int count = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// The peak resident memory from here on: the kernel's high-water mark is set back to now.
void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// W5@N: N empty files in 1,000 folders. Through the window: "Add Folder and Subfolders" of the
// tree's top, "Files Selected", the pivots, "Preview Results", "Start" until the last box,
// "Copied Details" and "Undo Last Run", each timed from the click until the window has painted
// and with its own peak resident memory. Then the command line's run of the same files (a job of
// N entries) beside cp -rp of the tree and cp -rp followed by sync -f, warm.
int runMillionWorkload(const Options &o, int n)
{
    const int folders = 1000, per = n / folders;
    if (per * folders != n || per > 10000)
        qFatal("W5 takes a multiple of 1000 files up to 10,000,000, not %d", n);
    const QString srcRel = QStringLiteral("w5/n%1").arg(n), dstRel = QStringLiteral("w5/dst");
    const QString src = o.data + QLatin1Char('/') + srcRel, dst = o.data + QLatin1Char('/') + dstRel;
    QElapsedTimer making;
    making.start();
    makeFlatTree(src, folders, per);
    out << "  W5 tree of " << n << " files ready in " << making.elapsed() / 1000.0 << " s" << Qt::endl;
    const QString tag = QStringLiteral("W5@%1").arg(n);
    const QString none = QStringLiteral("-");
    auto step = [&](const QString &name, const std::function<void()> &fn) {
        resetPeakRss();
        emitResult(tag, none, name, timedUi(fn));
        emitResult(tag, none, QStringLiteral("rss ") + name, double(peakRssKiB()));
    };
    auto fresh = [&] {
        removeTree(dst);
        QDir().mkpath(dst);
        ::sync(); // no tool pays for the writes of the one before
    };
    const qint64 before = peakRssKiB();
    // QB_BENCH_W5_WINDOW=0: the command line alone; QB_BENCH_W5_CLI=0: the window alone.
    if (qEnvironmentVariable("QB_BENCH_W5_WINDOW") != QLatin1String("0")) {
        Program p(o.data);
        emitResult(tag, none, QStringLiteral("rss at start"), double(before));
        for (int run = 0; run < o.runs; ++run) {
            p.restart();
            fresh();
            p.go(drivePath(srcRel));
            p.boxes.textAccepted = true;
            p.boxes.textAnswer.clear();
            p.boxes.boxes.clear();
            step(QStringLiteral("add folder tree"), [&] { p.f->AddFolderCmd->click(); });
            if (p.f->List2Model->rowCount() != n)
                qFatal("Add Folder and Subfolders gave %d entries", p.f->List2Model->rowCount());
            step(QStringLiteral("files selected"), [&] { p.f->FSelectedCmd->click(); });
            p.go(drivePath(srcRel));
            p.f->PPSCmd->click();
            p.go(drivePath(dstRel));
            p.f->PPBCmd->click();
            step(QStringLiteral("preview"), [&] { p.f->CmdPrv->click(); });
            p.showMainAgain();
            settle();
            resetPeakRss();
            emitResult(tag, none, QStringLiteral("run"), p.start());
            emitResult(tag, none, QStringLiteral("rss run"), double(peakRssKiB()));
            const int copied = countFiles(dst);
            if (copied != n) {
                out << "  the run left " << copied << " files in the destination, expected " << n << Qt::endl;
                g_failed = true;
            }
            step(QStringLiteral("copied details"), [&] { p.f->CopiedDCmd->click(); });
            p.showMainAgain();
            settle();
            resetPeakRss();
            emitResult(tag, none, QStringLiteral("undo"), p.undo());
            emitResult(tag, none, QStringLiteral("rss undo"), double(peakRssKiB()));
            if (const int left = countFiles(dst)) {
                out << "  Undo left " << left << " files in the destination" << Qt::endl;
                g_failed = true;
            }
        }
    }
    if (qEnvironmentVariable("QB_BENCH_W5_WINDOW") != QLatin1String("0"))
        emitResult(tag, none, kPeakRss, double(peakRssKiB()));

    // The command line, in a process of its own, with the same files (QB_BENCH_W5_CLI=0: not).
    if (qEnvironmentVariable("QB_BENCH_W5_CLI") == QLatin1String("0"))
        return g_failed ? 1 : 0;
    const QString name = tag + QStringLiteral("-cli");
    const QString jobFile = o.data + QStringLiteral("/w5.qbjob");
    {
        Job job;
        job.entries.reserve(n);
        for (int d = 0; d < folders; ++d) {
            const QString folder = src + QStringLiteral("/d%1").arg(d, 3, 10, QLatin1Char('0'));
            for (int i = 0; i < per; ++i)
                job.entries.append({folder, QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0'))});
        }
        job.srcPivot = src;
        job.dstPivot = dst;
        QString error;
        if (!job.save(jobFile, &error))
            qFatal("%s", qPrintable(error));
    }
    emitLabel(name, kCp, QStringLiteral("cp -rp SRC/. DST"));
    const QStringList cpArgs = {QStringLiteral("-rp"), src + QStringLiteral("/."), dst};
    for (int run = 0; run < o.runs; ++run) {
        fresh();
        countFiles(src); // the source's folders read, as for every tool after it
        // Its peak memory through time(1): a child forked from this process would count this
        // process's memory as its own.
        const QString rssFile = o.data + QStringLiteral("/w5-cli-rss.txt");
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        emitResult(name, kWarm, kProgram, timed([&] {
                       p.start(QStringLiteral("/usr/bin/time"), {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), rssFile,
                                                                 QStringLiteral(QB_PROGRAM), QStringLiteral("--job"), jobFile, QStringLiteral("--run")});
                       p.waitForFinished(-1);
                   }));
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            reportToolFailure(QStringLiteral("quillbarrow --run"), p);
        QFile rss(rssFile);
        if (rss.open(QIODevice::ReadOnly))
            emitResult(name, none, kPeakRss, rss.readAll().trimmed().toDouble());
        if (const int copied = countFiles(dst); copied != n) {
            out << "  the command line copied " << copied << " files, expected " << n << Qt::endl;
            g_failed = true;
        }

        fresh();
        countFiles(src);
        emitResult(name, kWarm, kCp, timed([&] { runTool(QStringLiteral("cp"), cpArgs, src); }));
        if (const int copied = countFiles(dst); copied != n) {
            out << "  cp copied " << copied << " files, expected " << n << Qt::endl;
            g_failed = true;
        }

        fresh();
        countFiles(src);
        emitResult(name, kWarm, kCpSync, timed([&] {
                       runTool(QStringLiteral("cp"), cpArgs, src);
                       runTool(QStringLiteral("sync"), {"-f", dst}, src);
                   }));
    }
    removeTree(dst);
    QFile::remove(jobFile);
    return g_failed ? 1 : 0;
}

int childMain(const Options &o)
{
    // Run journals and the trash of replaced files go into the data folder, not the home.
    qputenv("XDG_STATE_HOME", QFile::encodeName(o.data + QStringLiteral("/xdg/state")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(o.data + QStringLiteral("/xdg/data")));
    // For measuring: QB_BENCH_WORKERS sets how many threads a run copies with.
    if (qEnvironmentVariableIsSet("QB_BENCH_WORKERS"))
        RunThread::workers = qMax(1, qEnvironmentVariableIntValue("QB_BENCH_WORKERS"));
    // QB_BENCH_FLUSH_AHEAD_MS: how often a run flushes what it wrote while it goes on; 0: only
    // at its end.
    if (qEnvironmentVariableIsSet("QB_BENCH_FLUSH_AHEAD_MS"))
        RunThread::flushAheadMs = qMax(0, qEnvironmentVariableIntValue("QB_BENCH_FLUSH_AHEAD_MS"));
    const QString w = o.workload;
    g_workloadTag = w;
    if (w.startsWith(QLatin1String("W5@")))
        return runMillionWorkload(o, w.mid(3).toInt());
    const QString root = o.data;
    Program p(root);
    if (w == QLatin1String("quick"))
        return quickMain(p, o);
    if (w == QLatin1String("STOP"))
        return stopMain(p, o);
    if (w == QLatin1String("W1") || w == QLatin1String("W3")) {
        const QStringList rel = makeTree(root + QStringLiteral("/w1/src"), 10, 10, 100, 4096);
        const QString list = writeList(root + QStringLiteral("/w1/list.txt"), rel);
        const bool overwrite = w == QLatin1String("W3");
        // Over a full destination rsync would skip every file of the same size and time.
        const QStringList rsyncArgs = overwrite ? QStringList{"-R", "-t", "-I", "--files-from=" + list, "."}
                                                : QStringList{"-R", "-t", "--files-from=" + list, "."};
        const CopyWorkload copy{w, QStringLiteral("w1/src"), QStringLiteral("w1/dst"), rel, overwrite, {"--parents", "-p"}, rsyncArgs};
        int rc = runCopyWorkload(p, o, copy, false);
        if (!overwrite && !accessibilityOn() && runCommandLineWorkload(o, copy) != 0)
            rc = 1;
        emitResult(w, QStringLiteral("-"), kPeakRss, double(peakRssKiB()));
        return rc;
    }
    if (w == QLatin1String("W1D"))
        return runMoveWorkload(p, o);
    if (w == QLatin1String("W6"))
        return runRenameWorkload(p, o);
    if (w == QLatin1String("W1R"))
        return runRepeatWorkload(o);
    if (w == QLatin1String("DT"))
        return datesMain(p, o);
    if (w == QLatin1String("W1F"))
        return flushMain(p, o);
    if (w == QLatin1String("W7"))
        return sparseMain(p, o);
    if (w == QLatin1String("W1X"))
        return attributesMain(p, o);
    if (w == QLatin1String("V1"))
        return runVerifyWorkload(p, o, w, QStringLiteral("w1/src"), makeTree(root + QStringLiteral("/w1/src"), 10, 10, 100, 4096));
    if (w == QLatin1String("W2") || w == QLatin1String("V2")) {
        const QString src = root + QStringLiteral("/w2/src");
        QStringList rel;
        for (int i = 0; i < 4; ++i) {
            const QString r = QStringLiteral("big%1.bin").arg(i);
            if (QFileInfo(src + QLatin1Char('/') + r).size() != (qint64(512) << 20))
                writeFile(src + QLatin1Char('/') + r, qint64(512) << 20, char('k' + i));
            rel << r;
        }
        if (w == QLatin1String("V2"))
            return runVerifyWorkload(p, o, w, QStringLiteral("w2/src"), rel);
        return runCopyWorkload(p, o, {w, QStringLiteral("w2/src"), QStringLiteral("w2/dst"), rel, false, {"-p"}, QStringList{"-t"} + rel}, false);
    }
    if (w == QLatin1String("W4")) {
        for (int n : {8192, 32767}) {
            const QString folderRel = QStringLiteral("w4/n%1").arg(n);
            const QString src = root + QLatin1Char('/') + folderRel, dst = root + QStringLiteral("/w4/dst");
            QStringList rel;
            for (int i = 0; i < n; ++i)
                rel << QStringLiteral("f%1.txt").arg(i, 5, 10, QLatin1Char('0'));
            if (QDir(src).entryList(QDir::Files).size() != n)
                for (const QString &r : rel)
                    writeFile(src + QLatin1Char('/') + r, 0, 'x');
            const QString tag = QStringLiteral("W4@%1").arg(n);
            const QString none = QStringLiteral("-");
            for (int run = 0; run < o.runs; ++run) {
                p.restart();
                p.go(drivePath(folderRel));
                p.f->File1->selectAll();
                emitResult(tag, none, QStringLiteral("add"), timedUi([&] { p.f->Addfile->click(); }));
                if (p.f->List2Model->rowCount() != n)
                    qFatal("Add gave %d entries", p.f->List2Model->rowCount());

                emitResult(tag, none, QStringLiteral("path details"), timedUi([&] { p.f->ListViewCmd->click(); }));
                p.showMainAgain();

                QItemSelection every;
                for (int i = 0; i < n; i += 2)
                    every.select(p.f->List2Model->index(i), p.f->List2Model->index(i));
                p.f->List2->selectionModel()->select(every, QItemSelectionModel::ClearAndSelect);
                emitResult(tag, none, QStringLiteral("remove every other"), timedUi([&] { p.f->ClearSelectedFiles->click(); }));
                if (p.f->List2Model->rowCount() != n / 2)
                    qFatal("Remove selected left %d entries", p.f->List2Model->rowCount());

                // Full list again for the preview and the run.
                p.restart();
                p.addAllFrom(drivePath(folderRel));
                removeTree(dst);
                QDir().mkpath(dst);
                p.toStage3(drivePath(folderRel), QStringLiteral("c:\\w4\\dst"));
                emitResult(tag, none, QStringLiteral("preview"), timedUi([&] { p.f->CmdPrv->click(); }));
                p.showMainAgain();
                prepareCache(kWarm, {});
                emitResult(tag, none, QStringLiteral("run (warm)"), p.start());
                emitResult(tag, none, QStringLiteral("copied details"), timedUi([&] { p.f->CopiedDCmd->click(); }));
                p.showMainAgain();
            }
            removeTree(dst);
            // The run of every entry against the other tools on the same files.
            if (n == 32767) {
                const QString list = writeList(root + QStringLiteral("/w4/list.txt"), rel);
                const CopyWorkload copy{QStringLiteral("W4"), folderRel, QStringLiteral("w4/dst"), rel, false, {"-p"}, {"-t", "--files-from=" + list, "."}};
                if (runCopyWorkload(p, o, copy, false) != 0)
                    g_failed = true;
                if (!accessibilityOn() && runCommandLineWorkload(o, copy) != 0)
                    g_failed = true;
            }
        }
        emitResult(QStringLiteral("W4"), QStringLiteral("-"), kPeakRss, double(peakRssKiB()));
        return g_failed ? 1 : 0;
    }
    qFatal("unknown workload %s", qPrintable(w));
}

// ------------------------------------------------------------ parent side

// workload -> cache state ("-" for none) -> tool or operation -> values
using Results = std::map<QString, std::map<QString, std::map<QString, std::vector<double>>>>;

struct Collected {
    Results results;
    std::map<QString, std::map<QString, QString>> labels; // workload -> tool -> command
    QSet<QString> coldFellBack;                          // workloads measured warm for cold
};

// Rows of a run with the accessibility bus on are named after the workload with this suffix.
const QString kA11y = QStringLiteral("+a11y");

bool runChild(const QString &self, const Options &o, const QString &workload, Collected &c, bool accessibility = false)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), o.platform);
    if (accessibility)
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    else
        env.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    p.setProcessEnvironment(env);
    p.start(self, {"--child", workload, "--data", o.data, "--runs", QString::number(o.runs), "--cache",
                   o.cache.size() == 2 ? QStringLiteral("both") : o.cache.front()});
    p.waitForFinished(-1);
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        QStringList f = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (accessibility && f.size() >= 2 && f[0] != QLatin1String("FALLBACK"))
            f[1] += kA11y;
        if (f.size() == 5 && f[0] == QLatin1String("RESULT"))
            c.results[f[1]][f[2]][f[3]].push_back(f[4].toDouble());
        else if (f.size() == 4 && f[0] == QLatin1String("LABEL"))
            c.labels[f[1]][f[2]] = f[3];
        else if (f.size() == 2 && f[0] == QLatin1String("FALLBACK"))
            c.coldFellBack.insert(f[1]);
        else if (!line.isEmpty())
            out << line << Qt::endl;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void printTable(const Collected &c, const Options &o)
{
    const Results &r = c.results;
    auto cell = [](double v, int width, int decimals) { return QStringLiteral("%1").arg(v, width, 'f', decimals); };
    const QString dash = QStringLiteral("%1").arg(QStringLiteral("-"), 9);

    out << Qt::endl
        << QStringLiteral("%1 %2 %3 | %4 | %5 | %6 | %7 | %8")
               .arg(QString(), -11).arg(QString(), -6).arg(QStringLiteral("quillbarrow"), 11)
               .arg(QStringLiteral("cp"), -19).arg(QStringLiteral("cp + sync -f"), -19).arg(QStringLiteral("rsync"), -19)
               .arg(QStringLiteral("parallel cp floor"), -25).arg(QStringLiteral("floor + sync -f"), -19)
        << Qt::endl
        << QStringLiteral("%1 %2 %3 | %4 %5 | %4 %5 | %4 %5 | %6 %4 %5 | %4 %5")
               .arg(QStringLiteral("workload"), -11).arg(QStringLiteral("cache"), -6).arg(QStringLiteral("median s"), 11)
               .arg(QStringLiteral("median s"), 9).arg(QStringLiteral("ratio"), 9).arg(QStringLiteral("procs"), 5)
        << Qt::endl;
    for (const auto &[w, states] : r) {
        if (w.startsWith(QLatin1String("W4@")) || w == QLatin1String("STOP") || w.startsWith(QLatin1Char('V')))
            continue;
        for (const QString &state : o.cache) {
            const auto s = states.find(state);
            if (s == states.end())
                continue;
            const auto &tools = s->second;
            const double mine = tools.count(kProgram) ? median(tools.at(kProgram)) : 0;
            auto column = [&](const QString &tool) {
                if (!tools.count(tool))
                    return dash + QLatin1Char(' ') + dash;
                const double m = median(tools.at(tool));
                return cell(m, 9, 3) + QLatin1Char(' ') + (m > 0 && mine > 0 ? cell(mine / m, 9, 2) : dash);
            };
            const QString procs = tools.count(kFloorProcs) ? QString::number(int(tools.at(kFloorProcs).front())) : QStringLiteral("-");
            const QString label = state == kCold && c.coldFellBack.contains(w) ? QStringLiteral("cold*") : state;
            out << QStringLiteral("%1 %2 %3 | %4 | %5 | %6 | %7 %8 | %9")
                       .arg(w, -11).arg(label, -6).arg(mine > 0 ? cell(mine, 11, 3) : QStringLiteral("%1").arg(QStringLiteral("-"), 11))
                       .arg(column(kCp), column(kCpSync), column(kRsync)).arg(procs, 5).arg(column(kFloor), column(kFloorSync))
                << Qt::endl;
        }
    }
    // Renames in place: beside mmv and the rename(2) floor.
    for (const auto &[w, states] : r) {
        if (!w.startsWith(QLatin1String("W6")))
            continue;
        for (const auto &[state, tools] : states) {
            // The window's row is compared with the tools timed beside the command line's.
            QString cli = w;
            cli.replace(QLatin1String("-window"), QLatin1String("-cli"));
            const auto beside = r.count(cli) && r.at(cli).count(state) ? r.at(cli).at(state) : tools;
            auto m = [&tools, &beside](const QString &tool) {
                return tools.count(tool) ? median(tools.at(tool)) : beside.count(tool) ? median(beside.at(tool)) : 0.0;
            };
            const double mine = m(kProgram), mmv = m(kMmv), floor = m(kFloor);
            const QString withMmv = mmv > 0 ? QStringLiteral("mmv %1 s, ratio %2").arg(mmv, 0, 'f', 3).arg(mine / mmv, 0, 'f', 1)
                                           : QStringLiteral("mmv -");
            out << QStringLiteral("%1 %2 quillbarrow %3 s | %4 | rename(2) floor %5 s, ratio %6")
                       .arg(w, -13).arg(state, -5).arg(mine, 0, 'f', 3).arg(withMmv)
                       .arg(floor, 0, 'f', 4).arg(floor > 0 ? mine / floor : 0.0, 0, 'f', 1)
                << Qt::endl;
        }
    }
    out << Qt::endl << "ratio = quillbarrow's median time / the tool's median time (below 1: quillbarrow is faster)" << Qt::endl;
    for (const auto &[w, labels] : c.labels) {
        QStringList parts;
        for (const QString &tool : {kCp, kRsync, kMmv})
            if (labels.count(tool))
                parts << tool + QStringLiteral(" = ") + labels.at(tool);
        if (labels.count(kFloor))
            parts << QStringLiteral("floor = the files split over concurrent ") + labels.at(kFloor);
        out << w << ": " << parts.join(QLatin1String("; ")) << Qt::endl;
    }
    if (o.cache.contains(kCold))
        out << "cold: the page cache dropped (sync; echo 3 > /proc/sys/vm/drop_caches) just before each timed run" << Qt::endl;
    if (o.cache.contains(kWarm))
        out << "warm: every source file read, and each tool started once, just before each timed run" << Qt::endl;
    out << "every timed run: a fresh destination, and the writes before it flushed (sync)" << Qt::endl;
    if (!c.coldFellBack.isEmpty())
        out << "cold*: the page cache could not be dropped here (needs root and a writable /proc/sys/vm/drop_caches): "
               "MEASURED WARM"
            << Qt::endl;

    if (r.count(QStringLiteral("W2"))) {
        out << Qt::endl;
        for (const auto &[state, tools] : r.at(QStringLiteral("W2")))
            for (const QString &tool : {kProgram, kCp, kFloor})
                if (tools.count(tool) && median(tools.at(tool)) > 0)
                    out << QStringLiteral("W2 %1 throughput %2: %3 MiB/s").arg(state, tool).arg(4 * 512.0 / median(tools.at(tool)), 0, 'f', 0) << Qt::endl;
    }

    if (r.count(QStringLiteral("W1R10")) && r.count(QStringLiteral("W1R"))) {
        out << Qt::endl;
        for (const auto &[state, tools] : r.at(QStringLiteral("W1R10"))) {
            const auto second = r.at(QStringLiteral("W1R")).find(state);
            if (second == r.at(QStringLiteral("W1R")).end() || !second->second.count(kProgram) || !tools.count(kProgram))
                continue;
            const double run = median(tools.at(kProgram)), none = median(second->second.at(kProgram));
            for (const auto &[tool, what] : {std::pair{kChangedAlone, QStringLiteral("the program's run of the changed files alone")},
                                             std::pair{kCp, QStringLiteral("cp of the changed files alone")}}) {
                if (!tools.count(tool))
                    continue;
                const double copies = median(tools.at(tool)), target = 1.2 * (none + copies);
                out << QStringLiteral("W1R10 %1: run %2 s; 1.2 x (the run with nothing changed %3 s + %4 %5 s) = %6 s; ratio %7")
                           .arg(state).arg(run, 0, 'f', 3).arg(none, 0, 'f', 3).arg(what).arg(copies, 0, 'f', 3)
                           .arg(target, 0, 'f', 3).arg(run / target, 0, 'f', 2)
                    << Qt::endl;
            }
        }
    }

    if (r.count(QStringLiteral("STOP"))) {
        out << Qt::endl;
        for (const auto &[state, tools] : r.at(QStringLiteral("STOP")))
            if (tools.count(kProgram)) {
                const std::vector<double> &v = tools.at(kProgram);
                out << QStringLiteral("STOP %1: from the press of Stop to the stopped box, median %2 s (%3 to %4, %5 runs), "
                                      "two files of 2 GiB in hand")
                           .arg(state).arg(median(v), 0, 'f', 3).arg(*std::min_element(v.begin(), v.end()), 0, 'f', 3)
                           .arg(*std::max_element(v.begin(), v.end()), 0, 'f', 3).arg(v.size())
                    << Qt::endl;
            }
    }
    bool frozenHeader = false;
    for (const auto &[w, states] : r)
        for (const auto &[state, tools] : states)
            if (tools.count(kFrozen) && tools.count(kProgram)) {
                if (!frozenHeader)
                    out << Qt::endl << "the run's log and list following it, against frozen until its end:" << Qt::endl;
                frozenHeader = true;
                const double following = median(tools.at(kProgram)), frozen = median(tools.at(kFrozen));
                out << QStringLiteral("%1 %2 following %3 s, frozen %4 s, ratio %5")
                           .arg(w, -8).arg(state, -6).arg(following, 0, 'f', 3).arg(frozen, 0, 'f', 3)
                           .arg(frozen > 0 ? following / frozen : 0, 0, 'f', 3)
                    << Qt::endl;
            }
    if (r.count(QStringLiteral("W1F"))) {
        out << Qt::endl << "W1F, the flush that ends a run (syncfs of the destination's file system):" << Qt::endl;
        for (const auto &[state, tools] : r.at(QStringLiteral("W1F"))) {
            if (!tools.count(kProgram) || !tools.count(kFlush) || !tools.count(kCp) || !tools.count(kCpSync))
                continue;
            const double run = median(tools.at(kProgram)), flush = median(tools.at(kFlush));
            const double cp = median(tools.at(kCp)), cpSync = median(tools.at(kCpSync));
            out << QStringLiteral("W1F %1: run %2 s, of which the flush %3 s (%4 %); cp %5 s, cp + sync -f %6 s; "
                                  "ratio to cp + sync %7")
                       .arg(state).arg(run, 0, 'f', 3).arg(flush, 0, 'f', 3).arg(run > 0 ? 100 * flush / run : 0, 0, 'f', 0)
                       .arg(cp, 0, 'f', 3).arg(cpSync, 0, 'f', 3).arg(cpSync > 0 ? run / cpSync : 0, 0, 'f', 2)
                << Qt::endl;
        }
    }
    for (const auto &[w, states] : r) {
        if (!w.startsWith(QLatin1String("W7")))
            continue;
        const auto source = states.find(QStringLiteral("-"));
        if (source == states.end() || !source->second.count(kBlocksSource))
            continue;
        const double blocks = source->second.at(kBlocksSource).front();
        for (const auto &[state, tools] : states) {
            if (!tools.count(kProgram) || !tools.count(kBlocks) || !tools.count(kCpSync) || !tools.count(kBlocksCp))
                continue;
            const auto [least, most] = std::minmax_element(tools.at(kBlocks).begin(), tools.at(kBlocks).end());
            const double run = median(tools.at(kProgram)), cpSync = median(tools.at(kCpSync));
            out << QStringLiteral("%1 %2: blocks of the source %3, of the program's copies %4 to %5, of cp's %6; "
                                  "ratio to cp + sync %7")
                       .arg(w, state).arg(qint64(blocks)).arg(qint64(*least)).arg(qint64(*most))
                       .arg(qint64(median(tools.at(kBlocksCp)))).arg(cpSync > 0 ? run / cpSync : 0, 0, 'f', 2)
                << Qt::endl;
        }
    }
    if (r.count(QStringLiteral("W1X")))
        for (const auto &[state, tools] : r.at(QStringLiteral("W1X"))) {
            if (!tools.count(kProgram) || !tools.count(kPlain))
                continue;
            const double with = median(tools.at(kProgram)), without = median(tools.at(kPlain));
            out << QStringLiteral("W1X %1: with an extended attribute and an ACL on every file %2 s, without %3 s; ratio %4")
                       .arg(state).arg(with, 0, 'f', 3).arg(without, 0, 'f', 3).arg(without > 0 ? with / without : 0, 0, 'f', 3)
                << Qt::endl;
        }
    // Undo Last Run right after the run, against the run's own time.
    bool undoHead = false;
    for (const auto &[w, states] : r)
        for (const QString &state : o.cache) {
            const auto st = states.find(state);
            if (st == states.end() || !st->second.count(kUndo) || !st->second.count(kProgram))
                continue;
            if (!undoHead)
                out << Qt::endl << "Undo Last Run right after the run (W1D: a move on one drive; W3: overwrite into the trash):" << Qt::endl;
            undoHead = true;
            const double run = median(st->second.at(kProgram)), undo = median(st->second.at(kUndo));
            out << QStringLiteral("%1 %2 run %3 s, undo %4 s, ratio %5").arg(w, -8).arg(state, -6)
                       .arg(run, 0, 'f', 3).arg(undo, 0, 'f', 3).arg(run > 0 ? undo / run : 0, 0, 'f', 2)
                << Qt::endl;
        }

    // Verification: the same run with "Verify Copies?" Yes against No.
    bool verifyHead = false;
    for (const auto &[w, states] : r) {
        if (!w.startsWith(QLatin1Char('V')))
            continue;
        if (!verifyHead) {
            out << Qt::endl << QStringLiteral("%1 %2 %3 %4 %5 %6 %7").arg("verify", -8).arg("cache", -6).arg("plain s", 10)
                    .arg("+flush s", 10).arg("verify s", 10).arg("ratio", 8).arg("to +flush", 10) << Qt::endl;
            verifyHead = true;
        }
        for (const QString &state : o.cache) {
            const auto s = states.find(state);
            if (s == states.end() || !s->second.count(kProgram) || !s->second.count(kVerify))
                continue;
            const double plain = median(s->second.at(kProgram)), checked = median(s->second.at(kVerify));
            const double flushed = s->second.count(kFlushed) ? median(s->second.at(kFlushed)) : 0;
            const QString label = state == kCold && c.coldFellBack.contains(w) ? QStringLiteral("cold*") : state;
            out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7").arg(QStringLiteral("W") + w.mid(1), -8).arg(label, -6)
                       .arg(plain, 10, 'f', 3).arg(flushed, 10, 'f', 3).arg(checked, 10, 'f', 3)
                       .arg(plain > 0 ? checked / plain : 0, 8, 'f', 2).arg(flushed > 0 ? checked / flushed : 0, 10, 'f', 2)
                << Qt::endl;
        }
    }
    if (verifyHead)
        out << "ratio = the program's median time with \"Verify Copies?\" Yes / with No; to +flush: / with No and "
               "the sync that puts its copies on the disk"
            << Qt::endl;

    bool a11yHead = false;
    for (const auto &[w, states] : r) {
        const auto plain = r.find(w.chopped(w.endsWith(kA11y) ? kA11y.size() : 0));
        if (!w.endsWith(kA11y) || plain == r.end())
            continue;
        for (const auto &[state, tools] : states) {
            const auto without = plain->second.find(state);
            if (!tools.count(kProgram) || without == plain->second.end() || !without->second.count(kProgram))
                continue;
            if (!a11yHead)
                out << Qt::endl << "with the accessibility bus on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1) against off:" << Qt::endl;
            a11yHead = true;
            const double on = median(tools.at(kProgram)), off = median(without->second.at(kProgram));
            out << QStringLiteral("%1 %2 on %3 s, off %4 s, ratio %5").arg(plain->first, -8).arg(state, -6)
                       .arg(on, 0, 'f', 3).arg(off, 0, 'f', 3).arg(off > 0 ? on / off : 0, 0, 'f', 2)
                << Qt::endl;
        }
    }

    const auto small = r.find(QStringLiteral("W4@8192")), large = r.find(QStringLiteral("W4@32767"));
    if (small != r.end() && large != r.end()) {
        const auto &ops = large->second.at(QStringLiteral("-"));
        const auto &smallOps = small->second.at(QStringLiteral("-"));
        out << Qt::endl << QStringLiteral("%1 %2 %3 %4").arg("W4 operation", -22).arg("8192 s", 10).arg("32767 s", 10).arg("growth", 10) << Qt::endl;
        for (const auto &[op, secs] : ops) {
            const double a = smallOps.count(op) ? median(smallOps.at(op)) : 0, b = median(secs);
            out << QStringLiteral("%1 %2 %3 %4").arg(op, -22).arg(a, 10, 'f', 4).arg(b, 10, 'f', 4).arg(a > 0 ? b / a : 0, 10, 'f', 2) << Qt::endl;
        }
    }
    // W5's window steps at each size, and each size's time over the one before it.
    std::vector<std::pair<int, const std::map<QString, std::vector<double>> *>> w5;
    for (const auto &[w, states] : r)
        if (w.startsWith(QLatin1String("W5@")) && !w.endsWith(QLatin1String("-cli")) && states.count(QStringLiteral("-")))
            w5.emplace_back(w.mid(3).toInt(), &states.at(QStringLiteral("-")));
    std::sort(w5.begin(), w5.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    if (!w5.empty()) {
        out << Qt::endl << QStringLiteral("%1").arg("W5 window step", -16);
        for (const auto &[n, ops] : w5)
            out << QStringLiteral(" %1 %2").arg(QStringLiteral("%1 s").arg(n), 12).arg(QStringLiteral("MiB"), 7);
        out << QStringLiteral(" growth per size") << Qt::endl;
        for (const QString op : {"add folder tree", "files selected", "preview", "run", "copied details", "undo"}) {
            out << QStringLiteral("%1").arg(op, -16);
            QStringList growth;
            double last = 0;
            for (const auto &[n, ops] : w5) {
                const double t = ops->count(op) ? median(ops->at(op)) : 0;
                const QString rss = QStringLiteral("rss ") + op;
                const double mib = ops->count(rss) ? *std::max_element(ops->at(rss).begin(), ops->at(rss).end()) / 1024.0 : 0;
                out << QStringLiteral(" %1 %2").arg(t, 12, 'f', 3).arg(mib, 7, 'f', 0);
                if (last > 0)
                    growth << QString::number(t / last, 'f', 2);
                last = t;
            }
            out << ' ' << growth.join(QStringLiteral(", ")) << Qt::endl;
        }
    }
    out << Qt::endl;
    for (const auto &[w, states] : r)
        if (states.count(QStringLiteral("-")) && states.at(QStringLiteral("-")).count(kPeakRss))
            out << QStringLiteral("peak resident memory %1: %2 MiB").arg(w).arg(states.at(QStringLiteral("-")).at(kPeakRss).front() / 1024.0, 0, 'f', 1) << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    // Read before Qt, which would take --platform as its own; Qt sees none of these options.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    int qtArgc = 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(qtArgc, argv);
    Options o;
    bool usage = false;
    for (int i = 1; i < args.size() && !usage; ++i) {
        const QString a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--data") && hasValue)
            o.data = args[++i];
        else if (a == QLatin1String("--runs") && hasValue)
            o.runs = qMax(1, args[++i].toInt());
        else if (a == QLatin1String("--only") && hasValue)
            o.only = args[++i].split(QLatin1Char(','));
        else if (a == QLatin1String("--cache") && hasValue)
            usage = !parseCache(args[++i], o.cache);
        else if (a == QLatin1String("--platform") && hasValue) {
            o.platform = args[++i];
            usage = o.platform != QLatin1String("offscreen") && o.platform != QLatin1String("xcb");
        } else if (a == QLatin1String("--accessibility") && hasValue) {
            const QString v = args[++i];
            o.accessibility = v == QLatin1String("both") ? QList<bool>{false, true} : QList<bool>{v == QLatin1String("on")};
            usage = v != QLatin1String("on") && v != QLatin1String("off") && v != QLatin1String("both");
        } else if (a == QLatin1String("--quick"))
            o.quick = true;
        else if (a == QLatin1String("--child") && hasValue)
            o.workload = args[++i];
        else
            usage = true;
    }
    if (usage) {
        out << "usage: quillbarrow_bench [--data DIR] [--runs N] [--only W1,W1D,W2,W3,W4,W5,W1F,V1,V2,W1R,W6,DT,W7,W1X] [--cache cold|warm|both]" << Qt::endl
            << "                         [--platform offscreen|xcb] [--accessibility off|on|both] [--quick]" << Qt::endl;
        return 2;
    }
    if (!o.workload.isEmpty())
        return childMain(o);
    if (o.platform == QLatin1String("xcb") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        out << "--platform xcb needs a display: xvfb-run -s \"-screen 0 1280x1024x24\" scripts/bench --platform xcb ..." << Qt::endl;
        return 2;
    }

    std::unique_ptr<QTemporaryDir> tmp;
    if (o.data.isEmpty()) {
        // On the disk, not in memory.
        tmp = std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/quillbarrow-bench-XXXXXX"));
        o.data = tmp->path();
    }
    QDir().mkpath(o.data);
    o.data = QFileInfo(o.data).absoluteFilePath();
    Collected collected;
    const QString self = QCoreApplication::applicationFilePath();
    if (o.quick)
        return runChild(self, o, QStringLiteral("quick"), collected) ? 0 : 1;
    const QString loadBefore = loadAverage();
    out << "platform " << o.platform << ", cache " << o.cache.join(QLatin1Char('+')) << ", " << o.runs << " runs, data in " << o.data << Qt::endl;
    bool ok = true;
    QStringList workloads;
    for (const QString &w : o.only) {
        if (w != QLatin1String("W5")) {
            workloads << w;
            continue;
        }
        // One child a size, so each has its own peak memory.
        const QString sizes = qEnvironmentVariable("QB_BENCH_W5_FILES", QStringLiteral("100000,1000000"));
        for (const QString &n : sizes.split(QLatin1Char(',')))
            workloads << QStringLiteral("W5@") + n.trimmed();
    }
    for (const QString &w : workloads)
        for (bool accessibility : o.accessibility) {
            out << "running " << w << (accessibility ? " with the accessibility bus" : "") << " ..." << Qt::endl;
            ok = runChild(self, o, w, collected, accessibility) && ok;
        }
    printTable(collected, o);
    out << "load average (1, 5, 15 min) at the start: " << loadBefore << "; at the end: " << loadAverage() << Qt::endl;
    return ok ? 0 : 1;
}
