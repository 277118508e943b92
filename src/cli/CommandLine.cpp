#include "cli/CommandLine.h"

#include "engine/fs/FileSystem.h"
#include "engine/text/MessageService.h"
#include "engine/job/Job.h"
#include "engine/journal/Resume.h"
#include "engine/run/RunEngine.h"
#include "engine/journal/RunJournal.h"
#include "engine/run/RunPhases.h"
#include "engine/run/RunThread.h"
#include "engine/journal/Undo.h"
#include "engine/text/TextUtil.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <unistd.h>

namespace {

const char *const kOptions[] = {"--job",  "--preview", "--run", "--json",      "--undo",    "--resume",
                                "--help", "-h",        "-?",    "--help-all", "--version", "-v"};

// Set by SIGINT and SIGTERM; the run polls it between batches of outcomes.
std::atomic<bool> g_stopSignal{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void onStopSignal(int)
{
    g_stopSignal.store(true);
}

void catchStopSignals()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    // A second Ctrl-C ends the process at once, as people expect of a stuck program.
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A reader that goes away (quillbarrow ... | head) must not end the run halfway.
    std::signal(SIGPIPE, SIG_IGN);
}

// Box texts hold CR LF between their lines.
QByteArray lines(const QString &text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return t.toUtf8() + '\n';
}

class Output {
public:
    Output() : m_progress(::isatty(STDERR_FILENO) == 1) {}

    void out(const QString &line)
    {
        const QByteArray b = line.toUtf8();
        std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
        std::fputc('\n', stdout);
    }
    void flushOut() { std::fflush(stdout); }

    void err(const QString &text)
    {
        clearProgress();
        const QByteArray b = lines(text);
        std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
        std::fflush(stderr);
    }

    // A line that rewrites itself, only where a person watches the terminal.
    void progress(int done, int total)
    {
        if (!m_progress || (m_since.isValid() && m_since.elapsed() < 100 && done < total))
            return;
        m_since.start();
        std::fprintf(stderr, "\rProcessed %d of %d files", done, total);
        std::fflush(stderr);
        m_shown = true;
    }
    void clearProgress()
    {
        if (!m_shown)
            return;
        std::fputs("\r\033[K", stderr);
        m_shown = false;
    }

private:
    bool m_progress;
    bool m_shown = false;
    QElapsedTimer m_since;
};

// Boxes that code deeper down may raise are answered at once: their text goes to standard
// error, and a question gets the answer that changes nothing.
class StderrMessages : public MessageService {
public:
    explicit StderrMessages(Output &o) : m_out(o) {}
    void show(const QString &text, const QString &, Icon) override { m_out.err(text); }
    bool ask(const QString &text, const QString &) override
    {
        m_out.err(text + QStringLiteral("\r\n(answered No)"));
        return false;
    }

private:
    Output &m_out;
};

int fail(const QString &message, int status = 2)
{
    const QByteArray b = lines(QStringLiteral("quillbarrow: ") + message);
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    return status;
}

QString hostPath(const QString &drivePath) { return QString::fromUtf8(journalHost(drivePath)); }

// A line about one file on standard error: its whole path, and what is said of it.
QString fileLine(const QString &sourcePath, const QString &text)
{
    return QStringLiteral("quillbarrow: ") + hostPath(sourcePath) + QStringLiteral(": ") + text.trimmed();
}

QJsonValue pathOrNull(const QString &drivePath)
{
    const QString host = hostPath(drivePath);
    return host.isEmpty() ? QJsonValue() : QJsonValue(host);
}

QString compact(const QJsonObject &j) { return QString::fromUtf8(QJsonDocument(j).toJson(QJsonDocument::Compact)); }

// What the run would do with a previewed entry.
QLatin1String plannedAction(const EntryOutcome &e)
{
    if (e.outcome == std::string_view("same") || e.outcome == std::string_view("newer"))
        return QLatin1String(e.outcome);
    if (!e.success)
        return QLatin1String("refused");
    // The same path but for the case of A to Z: the file is renamed where it is.
    return QLatin1String(EqualIgnoringAsciiCase(e.sourcePath, e.destPath) ? "rename" : "copy");
}

int preview(RunSnapshot snap, Output &o, bool json)
{
    // The dates are read on threads while the engine walks behind them.
    RunEngine::readDates(snap);
    RunEngine engine(std::move(snap), RunEngine::Mode::Preview);
    // The preview window's text, line by line; with only changed files, the entries found the
    // same or newer carry that text after the last comma.
    if (!json)
        o.out(QStringLiteral("---Begin"));
    while (!engine.atEnd()) {
        const EntryOutcome e = engine.next();
        if (e.box != RunBox::None)
            o.err(RunText::boxText(e.box));
        const QLatin1String action = plannedAction(e);
        if (json) {
            o.out(compact({{QStringLiteral("entry"), e.index},
                           {QStringLiteral("source"), hostPath(e.sourcePath)},
                           {QStringLiteral("destination"), pathOrNull(e.destPath)},
                           {QStringLiteral("action"), action},
                           {QStringLiteral("message"), e.message.trimmed()}}));
        } else {
            const QString mark = action == QLatin1String("same") ? RunText::Same.trimmed()
                : action == QLatin1String("newer")               ? RunText::Newer.trimmed()
                                                                 : QString();
            o.out(e.name + QStringLiteral(",--->,") + e.destName + QLatin1Char(',') + mark);
        }
        if (e.dateFallback)
            o.err(fileLine(e.sourcePath, RunText::PreviewDateFallback));
    }
    if (!json)
        o.out(QStringLiteral("-----End----------------"));
    o.flushOut();
    const RunSummary &sum = engine.summary();
    if (sum.srcPivotFailed)
        o.err(RunText::SrcPivotBox);
    if (sum.sameDestination)
        o.err(RunText::SameDestinationBox);
    return 0;
}

const QString kNotReached = QStringLiteral("The run was stopped before this file was processed.");

// One entry's outcome as a JSON object on one line.
QString jsonLine(const EntryOutcome &e)
{
    QJsonObject j{{QStringLiteral("entry"), e.index},
                  {QStringLiteral("source"), hostPath(e.sourcePath)},
                  {QStringLiteral("destination"), pathOrNull(e.destPath)},
                  {QStringLiteral("outcome"), QLatin1String(e.cancelled ? "cancelled" : e.outcome)},
                  {QStringLiteral("bytes"), double(e.bytes)},
                  {QStringLiteral("message"), e.cancelled ? kNotReached : e.message.trimmed()}};
    if (e.notKept)
        j.insert(QStringLiteral("notKept"), QJsonArray::fromStringList(RunText::notKeptNames(e.notKept)));
    if (e.hashed)
        j.insert(QStringLiteral("xxh128"), QString::number(e.hashHigh, 16).rightJustified(16, QLatin1Char('0'))
                                               + QString::number(e.hashLow, 16).rightJustified(16, QLatin1Char('0')));
    return compact(j);
}

// The line of an entry a stopped run never reached: where its plan sent it.
QString notReachedJsonLine(int index, const QString &sourcePath, const QJsonValue &plannedDestination)
{
    return compact({{QStringLiteral("entry"), index},
                    {QStringLiteral("source"), hostPath(sourcePath)},
                    {QStringLiteral("destination"), plannedDestination.isString() ? plannedDestination : QJsonValue()},
                    {QStringLiteral("outcome"), QStringLiteral("cancelled")},
                    {QStringLiteral("bytes"), 0},
                    {QStringLiteral("message"), kNotReached}});
}

// The planned destination of each entry, read back from the journal's plan lines (the run does
// not keep them in memory once they are on the disk).
QHash<int, QJsonValue> plannedDestinations(const QString &journalPath)
{
    QHash<int, QJsonValue> out;
    QFile file(journalPath);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (!line.startsWith("{\"plan\":"))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        out.insert(o.value(QStringLiteral("plan")).toInt(), o.value(QStringLiteral("destination")));
    }
    return out;
}

int run(RunSnapshot snap, const QJsonObject &job, Output &o, bool json)
{
    RunPhases::mark("run: begin");
    // The dates are read on threads while the plan and the space check, then the run, take them.
    RunEngine::readDates(snap);
    RunEngine engine(snap, RunEngine::Mode::Copy);
    const int n = engine.total();
    // The journal's plan lines are written by the room check, or worked out beside it.
    engine.startPlan();

    // A run the drives cannot hold is not started: there is nobody to say "Start anyway?".
    if (const auto shortfall = engine.spaceShortfall(); !shortfall.empty()) {
        QString text = RunText::spaceBox(shortfall);
        text.chop(QStringLiteral("\r\nStart anyway?").size());
        return fail(text + QStringLiteral("\r\nNothing was copied."), 1);
    }
    RunPhases::mark("run: room checked");
    // Nothing is touched unless the run can be recorded first.
    RunJournal journal;
    QString why;
    QByteArray planned = engine.planLines();
    RunPhases::mark("run: plan lines worked out");
    if (!journal.begin(snap, job, &why, &planned))
        return fail(RunText::journalBox(RunJournal::folder(), why), 1);
    planned = QByteArray(); // on the disk: not kept for the whole run
    engine.setJournal(&journal);
    RunPhases::mark("run: journal begun");

    RunThread thread(engine);
    catchStopSignals();
    thread.start();
    std::vector<EntryOutcome> batch;
    int done = 0, processed = 0;
    int successes = 0;
    std::vector<bool> reported(size_t(n), false);
    while (thread.take(batch, 20)) {
        if (g_stopSignal.load() && !thread.stopRequested())
            thread.requestStop();
        for (EntryOutcome &e : batch) {
            reported[size_t(e.index)] = true;
            if (json)
                o.out(jsonLine(e));
            if (e.cancelled) {
                o.err(fileLine(e.sourcePath, kNotReached));
                continue; // abandoned at the stop: not processed
            }
            ++processed;
            if (!json)
                for (const QString &line : e.log)
                    o.out(line);
            if (!e.success)
                o.err(fileLine(e.sourcePath, e.message));
            if (e.success)
                successes = e.successCount;
            done = e.index + 1;
            if (e.box != RunBox::None) {
                o.flushOut();
                o.err(RunText::boxText(e.box));
                thread.boxShown();
            }
        }
        batch.clear();
        o.flushOut();
        o.progress(done, n);
    }
    RunPhases::mark("run: last outcome taken");
    const bool stopped = thread.stopRequested();
    // Outcomes come in list order, so the entries never reached are the last ones.
    QHash<int, QJsonValue> plannedTo;
    if (json && std::find(reported.begin(), reported.end(), false) != reported.end() && journal.planOnDisk())
        plannedTo = plannedDestinations(journal.path());
    for (int i = 0; i < n; ++i)
        if (!reported[size_t(i)]) {
            const RunEntry &e = snap.entries[i];
            const QString source = e.folder + QLatin1Char('\\') + e.name;
            if (json)
                o.out(notReachedJsonLine(i, source, plannedTo.value(i)));
            o.err(fileLine(source, kNotReached));
        }
    if (!json) {
        for (const QString &line : engine.summary().notKept)
            o.out(line);
        o.out(RunText::EndLine);
    }
    o.flushOut();
    o.clearProgress();

    // Done means on the device, before the end is reported.
    const bool flushed = engine.syncWrittenFileSystems();
    RunPhases::mark("run: flushed");
    if (!flushed)
        o.err(RunText::FlushFailedBox);
    journal.end(stopped ? QStringLiteral("stopped") : QStringLiteral("finished"), processed, n);
    RunPhases::mark("run: journal ended");

    const RunSummary &sum = engine.summary();
    if (sum.srcPivotFailed)
        o.err(RunText::SrcPivotBox);
    if (sum.destFolderFailed)
        o.err(RunText::NoFolderBox);
    if (sum.sameDestination)
        o.err(RunText::SameDestinationBox);
    if (sum.overwriteBlocked)
        o.err(RunText::OverwriteBox);
    if (stopped)
        o.err(RunText::stoppedBox(processed, n));
    return !stopped && flushed && successes == n ? 0 : 1;
}

// As File > "Undo Last Run": the lines of what was undone on standard output, what was left and
// why on standard error.
int undo(Output &o)
{
    const QString last = Undo::lastRun();
    if (last.isEmpty())
        return fail(QStringLiteral("no run has been recorded yet; nothing to undo."));
    if (Undo::wasUndone(last))
        return fail(QStringLiteral("the last run was undone already."));
    const UndoPlan plan = Undo::plan(last);
    if (!plan.undoable())
        return fail(plan.problem);
    const UndoResult r = Undo::run(plan);
    static const QString leftMarks[] = {QStringLiteral("KEPT, "), QStringLiteral("NOT DONE, "), QStringLiteral("FAILED: ")};
    for (const QString &line : r.log) {
        const bool left = std::any_of(std::begin(leftMarks), std::end(leftMarks),
                                      [&](const QString &m) { return line.contains(m); });
        if (left)
            o.err(line);
        else
            o.out(line);
    }
    o.flushOut();
    const bool all = r.undone == r.total;
    if (!all)
        o.err(Undo::resultBox(r));
    return all ? 0 : 1;
}

// Finishes the last run that did not end, exactly as its plan said.
int resume(Output &o, bool json)
{
    const QString path = unfinishedRunJournal();
    if (path.isEmpty())
        return fail(QStringLiteral("no run was cut short; nothing to resume."));
    // Its temporary files go, and it is not offered again, whatever follows.
    const ResumePlan plan = Resume::plan(path);
    closeUnfinishedJournal(path, QStringLiteral("interrupted"));
    if (!plan.problem.isEmpty())
        return fail(QStringLiteral("the last run did not finish, and its record cannot be read back: ") + plan.problem);
    if (plan.notProcessed() == 0) {
        o.err(QStringLiteral("The last run did not finish, but every file was processed."));
        return 0;
    }
    o.err(QStringLiteral("Resuming the last run: %1 of %2 files were not processed.").arg(plan.notProcessed()).arg(plan.total));
    Resume::clearStaleCopies(plan);
    return run(plan.snapshot, plan.job, o, json);
}

// The job's settings for the journal, which lists the entries as its plan.
QJsonObject settingsOf(Job j)
{
    j.entries.clear();
    return j.toJson();
}

} // namespace

bool wantsCommandLine(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        for (const char *o : kOptions) {
            const size_t len = std::strlen(o);
            if (std::strncmp(a, o, len) == 0 && (a[len] == '\0' || a[len] == '='))
                return true;
        }
    }
    return false;
}

bool windowArguments(const QStringList &arguments, QString *jobFile)
{
    const QStringList rest = arguments.mid(1);
    if (rest.isEmpty())
        return true;
    if (rest.size() == 1 && !rest[0].startsWith(QLatin1Char('-'))) {
        *jobFile = rest[0];
        return true;
    }
    fail(QStringLiteral("unexpected arguments: %1\r\nTry \"quillbarrow --help\".").arg(rest.join(QLatin1Char(' '))));
    return false;
}

int runCommandLine(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillbarrow"));
    QCoreApplication::setApplicationVersion(QStringLiteral("4.1"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Copies many files at once, each optionally renamed on the way.\n"
                       "With no arguments the window opens; with a job file the window opens that job.\n"
                       "Exit status: 0 when every file was copied (or undone), 1 when some were not or the "
                       "run was stopped, 2 for a bad job or bad arguments, or nothing to undo or resume.\n"
                       "See quillbarrow(1)."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption job(QStringLiteral("job"), QStringLiteral("The job to preview or run (a .qbjob file)."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption previewOpt(QStringLiteral("preview"),
                                        QStringLiteral("Print the names the job's files would get; touch nothing."));
    const QCommandLineOption runOpt(QStringLiteral("run"),
                                    QStringLiteral("Run the job: the run log on standard output, messages on "
                                                   "standard error. Ctrl-C stops the run; a copy not complete is left out."));
    const QCommandLineOption jsonOpt(QStringLiteral("json"),
                                     QStringLiteral("With --preview, --run or --resume: one JSON object a line per "
                                                    "file on standard output instead of the text."));
    const QCommandLineOption undoOpt(QStringLiteral("undo"),
                                     QStringLiteral("Take back the last run, as File > Undo Last Run does."));
    const QCommandLineOption resumeOpt(QStringLiteral("resume"),
                                       QStringLiteral("Finish the last run that did not end (a crash, a kill) "
                                                      "as it was planned."));
    parser.addOption(job);
    parser.addOption(previewOpt);
    parser.addOption(runOpt);
    parser.addOption(jsonOpt);
    parser.addOption(undoOpt);
    parser.addOption(resumeOpt);
    parser.addPositionalArgument(QStringLiteral("[FILE.qbjob]"), QStringLiteral("A job to open in the window."));

    if (!parser.parse(app.arguments()))
        return fail(parser.errorText() + QStringLiteral("\r\nTry \"quillbarrow --help\"."));
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("a job is given with --job FILE on the command line; unexpected: %1")
                        .arg(parser.positionalArguments().join(QLatin1Char(' '))));
    const bool json = parser.isSet(jsonOpt);
    if (parser.isSet(undoOpt) || parser.isSet(resumeOpt)) {
        if (parser.isSet(undoOpt) + parser.isSet(resumeOpt) + parser.isSet(previewOpt) + parser.isSet(runOpt) > 1)
            return fail(QStringLiteral("give one of --preview, --run, --undo and --resume."));
        if (parser.isSet(job))
            return fail(QStringLiteral("--undo and --resume take no job: they work on the last run."));
        if (json && parser.isSet(undoOpt))
            return fail(QStringLiteral("--json goes with --preview, --run or --resume."));
        Output o;
        StderrMessages messages(o);
        setMessageService(&messages);
        const int status = parser.isSet(undoOpt) ? undo(o) : resume(o, json);
        setMessageService(nullptr);
        return status;
    }
    if (!parser.isSet(job))
        return fail(QStringLiteral("--job FILE is missing.\r\nTry \"quillbarrow --help\"."));
    if (parser.isSet(previewOpt) == parser.isSet(runOpt))
        return fail(QStringLiteral("give either --preview or --run."));
    if (json && !parser.isSet(runOpt) && !parser.isSet(previewOpt))
        return fail(QStringLiteral("--json goes with --preview, --run or --resume."));

    Output o;
    StderrMessages messages(o);
    setMessageService(&messages);

    RunPhases::mark("command line parsed");
    Job j;
    QString error;
    const QString file = parser.value(job);
    if (!Job::load(file, &j, &error))
        return fail(error);
    RunPhases::mark("job read");
    // The window would report missing pivots file by file; a script is better told before
    // anything is touched.
    if (j.pivotOn && !QFileInfo(j.srcPivot).isDir())
        return fail(QStringLiteral("%1: the source pivot \"%2\" is not a folder").arg(file, j.srcPivot));
    if (!QFileInfo(j.dstPivot).isDir())
        return fail(QStringLiteral("%1: the destination \"%2\" is not a folder").arg(file, j.dstPivot));
    RunSnapshot snap;
    if (!j.snapshot(&snap, &error))
        return fail(file + QStringLiteral(": ") + error);
    RunPhases::mark("job's snapshot made");
    j.entries = QVector<JobEntry>(); // the snapshot holds the list now: not kept twice for the run

    const int status = parser.isSet(runOpt) ? run(std::move(snap), settingsOf(j), o, json) : preview(std::move(snap), o, json);
    setMessageService(nullptr);
    return status;
}
