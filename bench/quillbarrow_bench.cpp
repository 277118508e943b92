// Benchmarks Quillbarrow where its users feel it, side by side with cp and rsync.
//
//   quillbarrow_bench [--data DIR] [--runs N] [--only W1,W2,W3,W4] [--quick]
//
// Each workload runs in a child process of its own (so its peak memory is its own) that drives
// the real windows on the offscreen platform as a person would: the custom path box and "Go",
// File1 select-all and "Add to File List", "Files Selected", both pivot buttons, "Start".
// Every tool gets a fresh destination and the same warm page cache. --quick runs a tiny
// workload and checks the program's copies (content, names, folders); it prints no timings.
#include "app/AppState.h"
#include "app/Form1.h"
#include "app/MDIForm1.h"
#include "platform/FileSystem.h"
#include "platform/MessageService.h"
#include "platform/ReportModel.h"
#include "selection/Browsers.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

QTextStream out(stdout);

struct Options {
    QString data;
    int runs = 3;
    QStringList only = {"W1", "W2", "W3", "W4"};
    bool quick = false;
    QString workload; // set in a child process
};

// For profiling the program alone: QB_BENCH_PROGRAM_ONLY=1 skips the other tools.
bool programOnly() { return qEnvironmentVariableIntValue("QB_BENCH_PROGRAM_ONLY") != 0; }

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

bool runTool(const QString &program, const QStringList &args, const QString &cwd)
{
    QProcess p;
    p.setWorkingDirectory(cwd);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        out << "  " << program << " failed: exit " << p.exitCode() << Qt::endl;
        return false;
    }
    return true;
}

void syncAndWarm(const QString &dir)
{
    runTool(QStringLiteral("sync"), {}, QStringLiteral("/"));
    // Drop the page cache where the machine allows; otherwise read everything so every tool
    // starts from the same warm state.
    QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
    if (drop.open(QIODevice::WriteOnly) && drop.write("3\n") == 2)
        return;
    runTool(QStringLiteral("sh"), {"-c", "find . -type f -exec cat {} + > /dev/null"}, dir);
}

void removeTree(const QString &dir) { QDir(dir).removeRecursively(); }

// ------------------------------------------------------------ driving the program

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

    RecordingMessageService boxes;
    std::unique_ptr<MDIForm1> frame;
    Form1 *f = nullptr;
};

double timed(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e9;
}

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

void emitResult(const QString &workload, const QString &tool, double seconds)
{
    out << "RESULT\t" << workload << '\t' << tool << '\t' << QString::number(seconds, 'f', 6) << Qt::endl;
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
bool sameTree(const QString &src, const QString &dst, const QStringList &rel, const QString &suffix = QString())
{
    for (const QString &r : rel) {
        QFile a(src + QLatin1Char('/') + r), b(dst + QLatin1Char('/') + r + suffix);
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll()) {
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

// One run of the program over a tree: Add every folder, pivots, Start. Returns the run time.
double programCopy(Program &p, const QString &srcRel, const QString &dstRel, const QStringList &rel, bool overwrite)
{
    p.restart();
    for (const QString &folder : folderSet(rel))
        p.addAllFrom(drivePath(folder == QLatin1String(".") ? srcRel : srcRel + QLatin1Char('/') + folder));
    p.toStage3(drivePath(srcRel), drivePath(dstRel));
    if (overwrite)
        p.f->OvwrY->click();
    const double s = timed([&] { p.f->StartCmd->click(); });
    if (p.f->List2Model->rowCount() != 0)
        qFatal("the run left %d entries in the list", p.f->List2Model->rowCount());
    return s;
}

int childMain(const Options &o)
{
    const QString root = o.data;
    Program p(root);
    const QString w = o.workload;
    if (w == QLatin1String("quick")) {
        const QStringList rel = makeTree(root + QStringLiteral("/q/src"), 2, 2, 5, 3000);
        removeTree(root + QStringLiteral("/q/dst"));
        QDir().mkpath(root + QStringLiteral("/q/dst"));
        programCopy(p, QStringLiteral("q/src"), QStringLiteral("q/dst"), rel, false);
        if (!sameTree(root + QStringLiteral("/q/src"), root + QStringLiteral("/q/dst"), rel))
            return 1;
        // Overwriting the same tree again keeps it identical.
        programCopy(p, QStringLiteral("q/src"), QStringLiteral("q/dst"), rel, true);
        if (!sameTree(root + QStringLiteral("/q/src"), root + QStringLiteral("/q/dst"), rel))
            return 1;
        const int rows = p.f->CPLsT->count(); // "&Restart" before the second run emptied the first
        if (rows != rel.size() + 1) {
            out << "  result table has " << rows << " rows" << Qt::endl;
            return 1;
        }
        out << "quick check passed: " << rel.size() << " files copied twice" << Qt::endl;
        return 0;
    }
    if (w == QLatin1String("W1") || w == QLatin1String("W3")) {
        const QString src = root + QStringLiteral("/w1/src"), dst = root + QStringLiteral("/w1/dst");
        const QStringList rel = makeTree(src, 10, 10, 100, 4096);
        QFile list(root + QStringLiteral("/w1/list.txt"));
        list.open(QIODevice::WriteOnly);
        list.write(rel.join(QLatin1Char('\n')).toUtf8() + '\n');
        list.close();
        const bool overwrite = w == QLatin1String("W3");
        for (int run = 0; run < o.runs; ++run) {
            auto fresh = [&] {
                removeTree(dst);
                QDir().mkpath(dst);
                if (overwrite) // W3 copies over a full destination
                    runTool(QStringLiteral("cp"), QStringList{"--parents", "-p"} + rel + QStringList{dst}, src);
                syncAndWarm(src);
            };
            fresh();
            emitResult(w, QStringLiteral("quillbarrow"), programCopy(p, QStringLiteral("w1/src"), QStringLiteral("w1/dst"), rel, overwrite));
            if (!sameTree(src, dst, rel))
                return 1;
            if (programOnly())
                continue;
            fresh();
            emitResult(w, QStringLiteral("cp --parents -p"), timed([&] {
                           runTool(QStringLiteral("cp"), QStringList{"--parents", "-p"} + rel + QStringList{dst}, src);
                       }));
            if (!overwrite) {
                fresh();
                emitResult(w, QStringLiteral("rsync -R -t"), timed([&] {
                               runTool(QStringLiteral("rsync"), {"-R", "-t", "--files-from=" + list.fileName(), ".", dst}, src);
                           }));
            }
        }
        emitResult(w, QStringLiteral("peak-rss-kib"), double(peakRssKiB()));
        return 0;
    }
    if (w == QLatin1String("W2")) {
        const QString src = root + QStringLiteral("/w2/src"), dst = root + QStringLiteral("/w2/dst");
        QStringList rel;
        for (int i = 0; i < 4; ++i) {
            const QString r = QStringLiteral("big%1.bin").arg(i);
            if (QFileInfo(src + QLatin1Char('/') + r).size() != (qint64(512) << 20))
                writeFile(src + QLatin1Char('/') + r, qint64(512) << 20, char('k' + i));
            rel << r;
        }
        for (int run = 0; run < o.runs; ++run) {
            auto fresh = [&] {
                removeTree(dst);
                QDir().mkpath(dst);
                syncAndWarm(src);
            };
            fresh();
            emitResult(w, QStringLiteral("quillbarrow"), programCopy(p, QStringLiteral("w2/src"), QStringLiteral("w2/dst"), rel, false));
            fresh();
            emitResult(w, QStringLiteral("cp -p"), timed([&] { runTool(QStringLiteral("cp"), QStringList{"-p"} + rel + QStringList{dst}, src); }));
            fresh();
            emitResult(w, QStringLiteral("rsync -t"), timed([&] { runTool(QStringLiteral("rsync"), QStringList{"-t"} + rel + QStringList{dst}, src); }));
        }
        removeTree(dst);
        return 0;
    }
    if (w == QLatin1String("W4")) {
        for (int n : {8192, 32767}) {
            const QString folderRel = QStringLiteral("w4/n%1").arg(n);
            const QString src = root + QLatin1Char('/') + folderRel, dst = root + QStringLiteral("/w4/dst");
            if (QDir(src).entryList(QDir::Files).size() != n)
                for (int i = 0; i < n; ++i)
                    writeFile(src + QStringLiteral("/f%1.txt").arg(i, 5, 10, QLatin1Char('0')), 0, 'x');
            const QString tag = QStringLiteral("W4@%1").arg(n);
            for (int run = 0; run < o.runs; ++run) {
                p.restart();
                p.go(drivePath(folderRel));
                p.f->File1->selectAll();
                emitResult(tag, QStringLiteral("add"), timed([&] { p.f->Addfile->click(); }));
                if (p.f->List2Model->rowCount() != n)
                    qFatal("Add gave %d entries", p.f->List2Model->rowCount());

                emitResult(tag, QStringLiteral("path details"), timed([&] { p.f->ListViewCmd->click(); }));
                p.showMainAgain();

                QItemSelection every;
                for (int i = 0; i < n; i += 2)
                    every.select(p.f->List2Model->index(i), p.f->List2Model->index(i));
                p.f->List2->selectionModel()->select(every, QItemSelectionModel::ClearAndSelect);
                emitResult(tag, QStringLiteral("remove every other"), timed([&] { p.f->ClearSelectedFiles->click(); }));
                if (p.f->List2Model->rowCount() != n / 2)
                    qFatal("Remove selected left %d entries", p.f->List2Model->rowCount());

                // Full list again for the preview and the run.
                p.restart();
                p.addAllFrom(drivePath(folderRel));
                removeTree(dst);
                QDir().mkpath(dst);
                p.toStage3(drivePath(folderRel), QStringLiteral("c:\\w4\\dst"));
                emitResult(tag, QStringLiteral("preview"), timed([&] { p.f->CmdPrv->click(); }));
                p.showMainAgain();
                emitResult(tag, QStringLiteral("run"), timed([&] { p.f->StartCmd->click(); }));
                emitResult(tag, QStringLiteral("copied details"), timed([&] { p.f->CopiedDCmd->click(); }));
                p.showMainAgain();
            }
            removeTree(dst);
        }
        emitResult(QStringLiteral("W4@32767"), QStringLiteral("peak-rss-kib"), double(peakRssKiB()));
        return 0;
    }
    qFatal("unknown workload %s", qPrintable(w));
}

// ------------------------------------------------------------ parent side

using Results = std::map<QString, std::map<QString, std::vector<double>>>; // workload -> tool -> seconds

bool runChild(const QString &self, const Options &o, const QString &workload, Results &results)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(self, {"--child", workload, "--data", o.data, "--runs", QString::number(o.runs)});
    p.waitForFinished(-1);
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 4 && f[0] == "RESULT")
            results[QString::fromUtf8(f[1])][QString::fromUtf8(f[2])].push_back(f[3].toDouble());
        else if (!line.isEmpty())
            out << line << Qt::endl;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void printTable(const Results &r)
{
    out << Qt::endl << QStringLiteral("%1 %2 %3 %4").arg("workload", -10).arg("tool / operation", -22).arg("median s", 10).arg("ratio", 10) << Qt::endl;
    for (const auto &[w, tools] : r) {
        if (w.startsWith(QLatin1String("W4@")))
            continue;
        const auto mine = tools.find(QStringLiteral("quillbarrow"));
        const double base = mine != tools.end() ? median(mine->second) : 0;
        for (const auto &[tool, secs] : tools) {
            if (tool == QLatin1String("peak-rss-kib"))
                continue;
            const double m = median(secs);
            // ratio: the tool's time over the program's (above 1: the program is faster)
            out << QStringLiteral("%1 %2 %3 %4").arg(w, -10).arg(tool, -22).arg(m, 10, 'f', 3).arg(base > 0 ? m / base : 0, 10, 'f', 2) << Qt::endl;
        }
        if (w == QLatin1String("W2") && base > 0) {
            const double mb = 4 * 512.0;
            out << QStringLiteral("%1 %2 %3 MiB/s").arg(w, -10).arg("quillbarrow throughput", -22).arg(mb / base, 10, 'f', 0) << Qt::endl;
            if (tools.count(QStringLiteral("cp -p")))
                out << QStringLiteral("%1 %2 %3 MiB/s").arg(w, -10).arg("cp -p throughput", -22).arg(mb / median(tools.at(QStringLiteral("cp -p"))), 10, 'f', 0) << Qt::endl;
        }
    }
    const auto small = r.find(QStringLiteral("W4@8192")), large = r.find(QStringLiteral("W4@32767"));
    if (small != r.end() && large != r.end()) {
        out << Qt::endl << QStringLiteral("%1 %2 %3 %4").arg("W4 operation", -22).arg("8192 s", 10).arg("32767 s", 10).arg("growth", 10) << Qt::endl;
        for (const auto &[op, secs] : large->second) {
            if (op == QLatin1String("peak-rss-kib"))
                continue;
            const double a = small->second.count(op) ? median(small->second.at(op)) : 0, b = median(secs);
            out << QStringLiteral("%1 %2 %3 %4").arg(op, -22).arg(a, 10, 'f', 4).arg(b, 10, 'f', 4).arg(a > 0 ? b / a : 0, 10, 'f', 2) << Qt::endl;
        }
    }
    out << Qt::endl;
    for (const auto &[w, tools] : r)
        if (tools.count(QStringLiteral("peak-rss-kib")))
            out << QStringLiteral("peak resident memory %1: %2 MiB").arg(w).arg(tools.at(QStringLiteral("peak-rss-kib")).front() / 1024.0, 0, 'f', 1) << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == QLatin1String("--data") && i + 1 < args.size())
            o.data = args[++i];
        else if (a == QLatin1String("--runs") && i + 1 < args.size())
            o.runs = qMax(1, args[++i].toInt());
        else if (a == QLatin1String("--only") && i + 1 < args.size())
            o.only = args[++i].split(QLatin1Char(','));
        else if (a == QLatin1String("--quick"))
            o.quick = true;
        else if (a == QLatin1String("--child") && i + 1 < args.size())
            o.workload = args[++i];
        else {
            out << "usage: quillbarrow_bench [--data DIR] [--runs N] [--only W1,W2,W3,W4] [--quick]" << Qt::endl;
            return 2;
        }
    }
    if (!o.workload.isEmpty())
        return childMain(o);

    std::unique_ptr<QTemporaryDir> tmp;
    if (o.data.isEmpty()) {
        // On the disk, not in memory.
        tmp = std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/quillbarrow-bench-XXXXXX"));
        o.data = tmp->path();
    }
    QDir().mkpath(o.data);
    o.data = QFileInfo(o.data).absoluteFilePath();
    Results results;
    const QString self = QCoreApplication::applicationFilePath();
    if (o.quick)
        return runChild(self, o, QStringLiteral("quick"), results) ? 0 : 1;
    bool ok = true;
    for (const QString &w : o.only) {
        out << "running " << w << " ..." << Qt::endl;
        ok = runChild(self, o, w, results) && ok;
    }
    printTable(results);
    return ok ? 0 : 1;
}
