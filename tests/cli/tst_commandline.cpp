/*
 * Drives the built program as a separate process with no display and checks its command line:
 * runs, previews, --json lines, exit statuses, stops by signal, --undo and --resume. Each test
 * writes a job file over files in a temporary folder, usually through jobText or simpleJob. It
 * then starts the program through quillbarrow() and compares standard output, standard error and
 * the folder trees read by readTree. Every started program gets the same state and data folders
 * from noDisplay(), so a later --undo or --resume, or the in-process Undo and journal readers
 * under ProgramHomes, find the journal an earlier run wrote. Some tests also run the same job in
 * the window in-process, trace system calls with strace, or run the program as uid 65534 through
 * setpriv.
 */
#include "StickImages.h"
#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/reports/ReportModel.h"
#include "engine/job/Job.h"
#include "engine/journal/RunJournal.h"
#include "engine/run/RunThread.h"
#include "engine/journal/Undo.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <xxhash.h>

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

using Tree = QMap<QString, QByteArray>; // relative path -> content

// Reads every file below dir, hidden and system ones included, into a map keyed by the path
// relative to dir, such as "sub/d.txt". Folders are not entries, so an empty tree means no files
// even where empty folders remain. A file that cannot be opened still gets its key, with
// "<unreadable>" as content, so comparisons still see it.
Tree readTree(const QString &dir)
{
    Tree t;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QFile f(p);
        t.insert(QDir(dir).relativeFilePath(p), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    }
    return t;
}

// Creates the parent folders first, so a path like root/src/sub/d.txt needs no earlier mkpath. A
// failed open fails the test, but QVERIFY only returns from this helper, and the caller goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The program as a person starts it over ssh: no display of any kind.
struct Result {
    // -1 and CrashExit stay when the program does not finish within the two minutes quillbarrow()
    // waits, so a hang fails the status and exit comparisons.
    int status = -1;
    QProcess::ExitStatus exit = QProcess::CrashExit;
    // Standard output split into lines, without the empty piece a final newline leaves.
    QStringList out;
    // Standard error kept whole, for errorLines or for substring checks.
    QString err;
};

// Starts from this process's environment and removes every variable that would let Qt reach a
// display or pick a platform plugin.
QProcessEnvironment noDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(v));
    // Run journals and the trash stay out of the home.
    static QTemporaryDir home;
    // The static folder is made once per test process and shared by every call. All started
    // programs, and this process under ProgramHomes, therefore use the same state and data
    // folders, which --undo and --resume in a later call depend on.
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    return env;
}

// Starts QB_PROGRAM with args or, when prefix is given, starts prefix's first word with the rest
// of prefix, then the program, then args: {"setpriv", "--reuid=65534"} runs setpriv --reuid=65534
// QB_PROGRAM args. Both streams are read only after the process has ended.
Result quillbarrow(const QStringList &args, const QStringList &prefix = {}, QProcessEnvironment env = noDisplay())
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (prefix.isEmpty())
        p.start(QStringLiteral(QB_PROGRAM), args);
    else
        p.start(prefix.first(), prefix.mid(1) + QStringList{QStringLiteral(QB_PROGRAM)} + args);
    Result r;
    // A program still running after 120000 ms is returned as the default Result, status -1 and
    // CrashExit.
    if (!p.waitForFinished(120000))
        return r;
    r.status = p.exitCode();
    r.exit = p.exitStatus();
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Output ending in a newline splits into a last empty piece, which is dropped here. Empty
    // output therefore becomes an empty list rather than one empty line.
    if (r.out.last().isEmpty())
        r.out.removeLast();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Fills a version 1 job template by plain text substitution, so root and dst go in unescaped and
// must not hold characters that JSON needs escaped. With serials on, numbers start at 1 in front
// of each name and the backup extension bak follows: the third entry, d.txt, is written as
// 3d.txt.bak. The pivot maps ROOT/src to DST, so sub/d.txt lands in DST/sub.
QString jobText(const QString &root, bool serial, bool overwrite, bool deleteSource, const QString &dst)
{
    QByteArray t = R"({
      "version": 1,
      "entries": [ {"folder": "ROOT/src", "name": "a.txt"}, {"folder": "ROOT/src", "name": "b c.txt"},
                   {"folder": "ROOT/src/sub", "name": "d.txt"}, {"folder": "ROOT/src", "name": "gone.txt"},
                   {"folder": "ROOT/src", "name": "e.txt"} ],
      "backupExtension": {"on": true, "text": "bak"},
      "overwrite": OVERWRITE, "deleteSource": DELETE, "verify": false,
      "rename": {
        "on": SERIAL,
        "serialize": {"on": true, "format": "number", "case": "small", "place": "front",
                      "startNumber": 1, "startString": "a"},
        "addString": {"on": false, "place": "back", "text": "g"},
        "changeExtension": {"on": false, "extension": "txt"},
        "remove": {"on": false, "from": "end", "count": 0},
        "letters": "unchanged"
      },
      "pivot": {"on": true, "source": "ROOT/src", "destination": "DST"}
    })";
    // Replacing is case-sensitive, so only the upper-case placeholders change and keys such as
    // "deleteSource" and "destination" keep their spelling.
    t.replace("DST", dst.toUtf8()).replace("ROOT", root.toUtf8());
    t.replace("OVERWRITE", overwrite ? "true" : "false").replace("DELETE", deleteSource ? "true" : "false");
    t.replace("SERIAL", serial ? "true" : "false");
    return QString::fromUtf8(t);
}

// Sources and one destination that is there already.
void makeFixture(const QString &root, bool serial)
{
    // Both folders are emptied first, so a second call after a run that moved or renamed files
    // starts from the same state.
    QDir(root + QStringLiteral("/src")).removeRecursively();
    QDir(root + QStringLiteral("/dst")).removeRecursively();
    // gone.txt, the job's fourth entry, is never written, so its copy fails in every run of
    // jobText's job.
    writeFile(root + QStringLiteral("/src/a.txt"), "alpha");
    writeFile(root + QStringLiteral("/src/b c.txt"), "beta");
    writeFile(root + QStringLiteral("/src/sub/d.txt"), "delta");
    writeFile(root + QStringLiteral("/src/e.txt"), "epsilon");
    // With serials the third file written is named 3d.txt.bak; without, d.txt.bak.
    writeFile(root + (serial ? QStringLiteral("/dst/sub/3d.txt.bak") : QStringLiteral("/dst/sub/d.txt.bak")), "older");
}

// Unlike writeFile, makes no folders: the job's folder must already exist, as the temporary root
// every caller uses does.
void saveJob(const QString &path, const QString &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// The folders where a started program keeps its run journals and its trash.
struct ProgramHomes {
    // Read before the constructor overrides them, so the destructor can put them back when the
    // scope ends.
    QByteArray oldState = qgetenv("XDG_STATE_HOME"), oldData = qgetenv("XDG_DATA_HOME");
    // Points this process's XDG_STATE_HOME and XDG_DATA_HOME at the folders noDisplay gives
    // started programs, so in-process calls such as Undo::lastRun and Undo::plan read the journals
    // those programs wrote.
    ProgramHomes()
    {
        const QProcessEnvironment env = noDisplay();
        qputenv("XDG_STATE_HOME", QFile::encodeName(env.value(QStringLiteral("XDG_STATE_HOME"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(env.value(QStringLiteral("XDG_DATA_HOME"))));
    }
    ~ProgramHomes()
    {
        qputenv("XDG_STATE_HOME", oldState);
        qputenv("XDG_DATA_HOME", oldData);
    }
};

// Formats the 128-bit XXH3 hash as 32 lower-case hex digits, high half first, each half
// left-padded to 16 digits: a high half of 0xabc becomes 0000000000000abc. jsonLines searches for
// a content whose hash needs this padding, and runIsFlushedRecordedAndUndoable compares journal
// hashes with this text.
QByteArray xxh128Text(const QByteArray &data)
{
    const XXH128_hash_t h = XXH3_128bits(data.constData(), size_t(data.size()));
    return QByteArray::number(qulonglong(h.high64), 16).rightJustified(16, '0')
        + QByteArray::number(qulonglong(h.low64), 16).rightJustified(16, '0');
}

// The lines of standard error that name a file not processed, and the rest.
QStringList errorLines(const QString &err, QString *rest = nullptr)
{
    // A line counts as naming a file when it starts with the program's name, a colon, a space and
    // an absolute path. Everything else, box texts included, goes to rest. Empty lines are dropped
    // before the split.
    QStringList lines, others;
    for (const QString &l : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        (l.startsWith(QStringLiteral("quillbarrow: /")) ? lines : others).append(l);
    // rest is the other lines joined with newlines and ending in one, or a null QString when there
    // are none, so callers can compare it with QString() or with box texts joined the same way.
    if (rest)
        *rest = others.isEmpty() ? QString() : others.join(QLatin1Char('\n')) + QLatin1Char('\n');
    return lines;
}

// A job of the given files (relative to root/src) into root/dst, or dst, as a script writes it.
QString simpleJob(const QString &r, const QStringList &names, bool overwrite, bool deleteSource, bool verify,
                  bool onlyChanged, const QString &dst = QString())
{
    // Builds on jobText with serials off, then replaces the entries, turns the backup extension
    // off, sets verify and onlyChanged, and raises the version to 2. A name with a folder part,
    // such as sub/kept.txt, becomes folder root/src/sub and name kept.txt. Every call writes
    // root/j.qbjob, so a later call replaces the job an earlier returned path points at. The path
    // is returned even when the file could not be written.
    QJsonObject o = QJsonDocument::fromJson(
        jobText(r, false, overwrite, deleteSource, dst.isEmpty() ? r + QStringLiteral("/dst") : dst).toUtf8()).object();
    QJsonArray entries;
    for (const QString &n : names) {
        const QFileInfo i(r + QStringLiteral("/src/") + n);
        entries.append(QJsonObject{{"folder", i.path()}, {"name", i.fileName()}});
    }
    o.insert(QStringLiteral("version"), 2);
    o.insert(QStringLiteral("entries"), entries);
    o.insert(QStringLiteral("backupExtension"), QJsonObject{{"on", false}, {"text", ""}});
    o.insert(QStringLiteral("verify"), verify);
    o.insert(QStringLiteral("onlyChanged"), onlyChanged);
    const QString job = r + QStringLiteral("/j.qbjob");
    QFile f(job);
    if (f.open(QIODevice::WriteOnly))
        f.write(QJsonDocument(o).toJson());
    return job;
}

// Asks the xxhsum tool for the 128-bit hash (-H2) of the file and keeps the first space-separated
// field of its output. Returns an empty string when xxhsum cannot start or does not end within 30
// seconds, which then fails the caller's comparison.
QString xxh128Of(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("xxhsum"), {QStringLiteral("-H2"), path});
    if (!p.waitForFinished(30000))
        return QString();
    return QString::fromLatin1(p.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
}

void setTime(const QString &path, qint64 seconds)
{
    // Sets both access and modification time to whole seconds since the epoch; flags 0 follows
    // symbolic links. previewOnlyChanged sets times an hour apart this way, e.g. 1000000000
    // against 1000003600.
    const struct timespec t[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0) == 0);
}

// The state folder every started program gets; quillbarrow/runs under it holds the run journals.
QString stateHome() { return noDisplay().value(QStringLiteral("XDG_STATE_HOME")); }

// The newest run journal of the command line's state folder.
QString newestJournal()
{
    // Takes run-*.jsonl files in name order and drops the .undo.jsonl ones, which match the same
    // pattern. The last remaining name counts as the newest, so this relies on journal names
    // sorting by time. Returns an empty string when there is no journal yet.
    QDir runs(stateHome() + QStringLiteral("/quillbarrow/runs"));
    const QStringList all = runs.entryList({QStringLiteral("run-*.jsonl")}, QDir::Files, QDir::Name);
    QStringList plain;
    for (const QString &f : all)
        if (!f.endsWith(QStringLiteral(".undo.jsonl")))
            plain.append(f);
    return plain.isEmpty() ? QString() : runs.filePath(plain.last());
}

} // namespace

// QTest runs each private slot as a test, and a slot named X_data supplies the rows X runs with.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // Row one renames with serials and keeps existing files. Row two copies without serials,
    // overwrites and deletes each source, which is a move.
    void sameAsTheWindow_data()
    {
        QTest::addColumn<bool>("serial");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("deleteSource");
        QTest::newRow("serials, one at a time") << true << false << false;
        QTest::newRow("copies at once, overwrite, delete source") << false << true << true;
    }

    // The same job run from the window and from the command line: the same files, names,
    // run-log lines and box texts.
    void sameAsTheWindow()
    {
        QFETCH(bool, serial);
        QFETCH(bool, overwrite);
        QFETCH(bool, deleteSource);
        // Both runs use the same job file and a fixture rebuilt by makeFixture before each, so
        // their results can be compared tree by tree.
        QTemporaryDir root;
        const QString r = root.path();
        const QString job = r + QStringLiteral("/week.qbjob");
        saveJob(job, jobText(r, serial, overwrite, deleteSource, r + QStringLiteral("/dst")));

        makeFixture(r, serial);
        QStringList windowLog, windowBoxes, windowLeft;
        Tree windowDst, windowSrc;
        {
            // The window's run sits in its own block, so TestApp and its form are destroyed before
            // the command line runs over the same folders.
            TestApp app;
            // The drives a program started on this machine has, so the paths read alike.
            FileSystem::instance().setDrives(FileSystem::defaultDrives());
            Form1 *f = app.form1();
            // Initialization, openJob and StartCmd_Click drive the form as a user would. The log
            // and trees are read right after the click returns, so the run must be over by then.
            f->Initialization();
            QVERIFY(f->openJob(job));
            f->StartCmd_Click();
            windowLog = f->runLogLines();
            // The boxes the window showed, with \r\n turned into \n, which is the form the command
            // line prints on standard error.
            for (const auto &b : app.drives.messages.boxes)
                windowBoxes.append(QString(b.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            windowDst = readTree(r + QStringLiteral("/dst"));
            windowSrc = readTree(r + QStringLiteral("/src"));
            // What the window leaves in its list, with its row's message.
            const QStringList left = f->List2Model->stringList();
            // Only rows whose column 2 name is still in List2Model are kept. Column 1, a backslash
            // and column 2 form the window's path, which is turned into a host path; column 5
            // holds the row's message, trimmed.
            for (int row = 0; row < f->CPLsT->count(); ++row) {
                if (!left.contains(f->CPLsT->subItem(row, 2)))
                    continue;
                QString host;
                QVERIFY(FileSystem::instance().toHost(f->CPLsT->subItem(row, 1) + QLatin1Char('\\') + f->CPLsT->subItem(row, 2), &host));
                windowLeft.append(QStringLiteral("quillbarrow: ") + host + QStringLiteral(": ") + f->CPLsT->subItem(row, 5).trimmed());
            }
        }
        // These checks keep the later comparisons from passing on empty results: a file is left,
        // the log has more than four lines, and a box was shown.
        QVERIFY(!windowLeft.isEmpty());
        QVERIFY(windowLog.size() > 4);
        QVERIFY(!windowBoxes.isEmpty());

        makeFixture(r, serial);
        // The command line gets a fresh fixture from makeFixture and the job file the window
        // opened.
        const Result cli = quillbarrow({QStringLiteral("--job"), job, QStringLiteral("--run")});
        QCOMPARE(cli.exit, QProcess::NormalExit);
        QCOMPARE(cli.status, 1); // the gone file fails
        QCOMPARE(cli.out, windowLog);
        QString boxes;
        QStringList left = errorLines(cli.err, &boxes);
        // The box texts are what remains after the file lines are removed, joined with newlines
        // and ending in one, as errorLines builds rest.
        QCOMPARE(boxes, windowBoxes.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        // Every file the window leaves in its list has its line, with its path and message.
        left.sort();
        // Sorting both lists makes the comparison ignore the order of the lines.
        windowLeft.sort();
        QCOMPARE(left, windowLeft);
        // Both runs must leave the same files, names and contents, in the destination and in the
        // source.
        QCOMPARE(readTree(r + QStringLiteral("/dst")), windowDst);
        QCOMPARE(readTree(r + QStringLiteral("/src")), windowSrc);
    }

    // The preview of names from the files: find and replace first, the date in front, the
    // same name twice numbered in list order, an emptied name refused with its box.
    void previewNamesFromFiles()
    {
        QTemporaryDir root;
        const QString r = root.path();
        // All three files get the same modification time, so the date prefix and the by-date
        // folder (pattern yyyy) are the same for all.
        const QDateTime when(QDate(2025, 1, 2), QTime(3, 4, 5));
        // The two IMG_1.txt, in src and in src/sub, share a name; IMG_.txt leaves an empty name
        // after find and replace.
        for (const char *name : {"/src/IMG_1.txt", "/src/sub/IMG_1.txt", "/src/IMG_.txt"}) {
            writeFile(r + QLatin1String(name), "x");
            QFile f(r + QLatin1String(name));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
        }
        // The pattern works on the name without its extension ("extension": false): IMG_1 keeps
        // group 1, "1", and then the date in yyyyMMdd_ form goes in front. IMG_ matches with an
        // empty group, which would give an empty name; the expected preview shows that file
        // keeping IMG_ and getting only the date.
        QByteArray t = R"({
          "version": 2,
          "entries": [ {"folder": "ROOT/src", "name": "IMG_1.txt"}, {"folder": "ROOT/src/sub", "name": "IMG_1.txt"},
                       {"folder": "ROOT/src", "name": "IMG_.txt"} ],
          "backupExtension": {"on": false, "text": ""},
          "overwrite": false, "deleteSource": false, "verify": false,
          "rename": {
            "on": true,
            "findReplace": {"on": true, "find": "^IMG_(\\d*)$", "replace": "\\1", "extension": false},
            "date": {"source": "modified", "format": "yyyyMMdd_", "place": "front"},
            "serialize": {"on": false, "format": "number", "case": "small", "place": "front",
                          "startNumber": 1, "startString": "a"},
            "addString": {"on": false, "place": "back", "text": "g"},
            "changeExtension": {"on": false, "extension": "txt"},
            "remove": {"on": false, "from": "end", "count": 0},
            "letters": "unchanged"
          },
          "pivot": {"on": true, "source": "ROOT/src", "destination": "ROOT/dst",
                    "byDate": {"on": true, "pattern": "yyyy"}}
        })";
        // ROOT is replaced as plain text, so r must not need JSON escaping; dst is made so the
        // destination exists.
        t.replace("ROOT", r.toUtf8());
        QVERIFY(QDir().mkpath(r + QStringLiteral("/dst")));
        const QString job = r + QStringLiteral("/dates.qbjob");
        saveJob(job, QString::fromUtf8(t));
        // --preview prints the plan between ---Begin and the End line and touches no file.
        const Result res = quillbarrow({QStringLiteral("--job"), job, QStringLiteral("--preview")});
        QCOMPARE(res.exit, QProcess::NormalExit);
        QCOMPARE(res.status, 0);
        // Both IMG_1 land in dst/2025 (folders by date), so the second is numbered.
        QCOMPARE(res.out, (QStringList{"---Begin", "IMG_1.txt,--->,20250102_1.txt,", "IMG_1.txt,--->,20250102_1-2.txt,",
                                       "IMG_.txt,--->,20250102_IMG_.txt,", "-----End----------------"}));
        // Text files have no date taken: the folders come from the modification time, marked
        // with each file's whole path, so that the two IMG_1.txt are told apart.
        auto mark = [&](const char *path) {
            return QStringLiteral("quillbarrow: ") + r + QLatin1String(path) + QStringLiteral(": ")
                + RunText::PreviewDateFallback + QLatin1Char('\n');
        };
        // Standard error holds exactly the two fallback notes, one for each IMG_1.txt, and then
        // the illegal-name box with \n line ends; IMG_.txt gets no note of its own.
        QCOMPARE(res.err, mark("/src/IMG_1.txt") + mark("/src/sub/IMG_1.txt")
                              + QString(RunText::IllegalNameBox).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                              + QLatin1Char('\n'));
        QVERIFY(!QFileInfo::exists(r + QStringLiteral("/dst/2025"))); // a preview makes nothing
    }

    // With only changed files the preview says what a repeated run would do: the plain lines
    // mark the entries found the same or newer, and --json gives each entry's destination and
    // action. Nothing is touched.
    void previewOnlyChanged()
    {
        QTemporaryDir root;
        const QString r = root.path();
        // One entry per row: the destination's content and time (no file when dest is null) and
        // the action --preview --json must report for it.
        struct Row {
            const char *name;
            QByteArray dest; // null: nothing there
            qint64 destTime;
            const char *action;
        };
        // Every source holds "content" at time 1000000000. same.txt has equal content and time, so
        // same. newer.txt's destination is an hour later (1000003600), so newer. older.txt's is
        // 10000 seconds earlier (999990000), so copy. fresh.txt has nothing there, so copy.
        const QVector<Row> rows = {
            {"same.txt", "content", 1000000000, "same"},
            {"newer.txt", "edited later", 1000003600, "newer"},
            {"older.txt", "old", 999990000, "copy"},
            {"fresh.txt", QByteArray(), 0, "copy"},
        };
        QStringList names;
        for (const Row &row : rows) {
            writeFile(r + QStringLiteral("/src/") + QLatin1String(row.name), "content");
            setTime(r + QStringLiteral("/src/") + QLatin1String(row.name), 1000000000);
            // QByteArray() is null, unlike an empty "" content, so only fresh.txt gets no
            // destination file.
            if (!row.dest.isNull()) {
                writeFile(r + QStringLiteral("/dst/") + QLatin1String(row.name), row.dest);
                setTime(r + QStringLiteral("/dst/") + QLatin1String(row.name), row.destTime);
            }
            names.append(QLatin1String(row.name));
        }
        QDir().mkpath(r + QStringLiteral("/dst"));
        // Taken before either preview, so the check after them shows neither preview changed dst.
        const Tree before = readTree(r + QStringLiteral("/dst"));
        // simpleJob's flags in order: overwrite on, delete off, verify off, only changed files on.
        const QString job = simpleJob(r, names, true, false, false, true);

        // Entries found the same or newer carry their message after the last comma; entries to be
        // copied end in a bare comma.
        const Result plain = quillbarrow({QStringLiteral("--job"), job, QStringLiteral("--preview")});
        QCOMPARE(plain.status, 0);
        QCOMPARE(plain.out, (QStringList{"---Begin", "same.txt,--->,same.txt,Destination File is the same. File is not copied.",
                                         "newer.txt,--->,newer.txt,Destination File is newer. File is not copied.",
                                         "older.txt,--->,older.txt,", "fresh.txt,--->,fresh.txt,", "-----End----------------"}));

        // With --json each entry gets exactly one line, in list order, with its index, host source
        // and destination paths and its action; standard error stays empty.
        const Result json = quillbarrow({QStringLiteral("--job"), job, QStringLiteral("--preview"), QStringLiteral("--json")});
        QCOMPARE(json.status, 0);
        QCOMPARE(json.err, QString());
        QCOMPARE(int(json.out.size()), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            const QJsonObject o = QJsonDocument::fromJson(json.out[i].toUtf8()).object();
            QCOMPARE(o.value(QStringLiteral("entry")).toInt(-1), i);
            QCOMPARE(o.value(QStringLiteral("source")).toString(), r + QStringLiteral("/src/") + QLatin1String(rows[i].name));
            QCOMPARE(o.value(QStringLiteral("destination")).toString(), r + QStringLiteral("/dst/") + QLatin1String(rows[i].name));
            QCOMPARE(o.value(QStringLiteral("action")).toString(), QLatin1String(rows[i].action));
        }
        QCOMPARE(readTree(r + QStringLiteral("/dst")), before);
        // Without only changed files nothing is compared: every entry would be copied.
        const Result all = quillbarrow({QStringLiteral("--job"), simpleJob(r, names, true, false, false, false),
                                        QStringLiteral("--preview"), QStringLiteral("--json")});
        for (const QString &line : all.out)
            QCOMPARE(QJsonDocument::fromJson(line.toUtf8()).object().value(QStringLiteral("action")).toString(),
                     QStringLiteral("copy"));
        QCOMPARE(int(all.out.size()), rows.size());
    }

    void statuses_data()
    {
        // kind picks how statuses() alters the job: good leaves it, bad removes the overwrite key,
        // nodst points the pivot at a folder that does not exist. JOB in args and err becomes the
        // job's path, so JOB.none names a file beside the job that is never written. err is a
        // piece expected on standard error; when empty, standard error must be empty.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("err");
        // Every status 2 row must fail before any file is copied; statuses() checks that the
        // destination stays empty for those rows.
        const QStringList run{QStringLiteral("--job"), QStringLiteral("JOB"), QStringLiteral("--run")};
        QTest::newRow("all copied") << "good" << run << 0 << "";
        QTest::newRow("preview") << "good" << QStringList{"--job", "JOB", "--preview"} << 0 << "";
        QTest::newRow("bad job") << "bad" << run << 2 << "JOB: the key \"overwrite\" is missing\n";
        QTest::newRow("missing destination") << "nodst" << run << 2 << "is not a folder";
        QTest::newRow("missing job file") << "good" << QStringList{"--job", "JOB.none", "--run"} << 2 << "JOB.none: ";
        QTest::newRow("neither run nor preview") << "good" << QStringList{"--job", "JOB"} << 2 << "give either --preview or --run";
        QTest::newRow("both") << "good" << QStringList{"--job", "JOB", "--run", "--preview"} << 2 << "give either";
        QTest::newRow("no job") << "good" << QStringList{"--run"} << 2 << "--job FILE is missing";
        QTest::newRow("--json alone") << "good" << QStringList{"--job", "JOB", "--json"} << 2 << "give either --preview or --run";
        QTest::newRow("unknown option") << "good" << QStringList{"--run", "--fast"} << 2 << "Unknown option 'fast'";
        QTest::newRow("stray argument") << "good" << QStringList{"--job", "JOB", "--run", "x"} << 2 << "unexpected: x";
    }

    // Renames in place whose new names are other entries' old names, from a job file: the
    // preview lists the plan's names, the run makes exactly them (each file keeps its bytes),
    // and --undo puts every name back.
    void overlappingRenamesFromAJob_data()
    {
        // rule is either "serial N", a serial that replaces the whole name starting at N, or a
        // find and replace pair split at the first slash.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("rule"); // "serial N" or find/replace
        QTest::addColumn<QStringList>("after");
        // Serial 4 over 1.txt to 5.txt gives 4.txt to 8.txt, so 4.txt and 5.txt are new names of
        // the first two entries while still being the old names of the last two.
        QTest::newRow("shift by 3") << QStringList{"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"} << "serial 4"
                                    << QStringList{"4.txt", "5.txt", "6.txt", "7.txt", "8.txt"};
        // ^(.)(..) with \2\1 moves the first letter to the end: abc becomes "bc" plus "a", bca;
        // bca becomes cab and cab becomes abc, so every new name is another entry's old name.
        QTest::newRow("3-cycle") << QStringList{"abc.txt", "bca.txt", "cab.txt"} << "^(.)(..)/\\2\\1"
                                 << QStringList{"bca.txt", "cab.txt", "abc.txt"};
    }
    void overlappingRenamesFromAJob()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, rule);
        QFETCH(QStringList, after);
        // Keeps this process's XDG folders equal to those the started programs get while the test
        // runs.
        ProgramHomes homes;
        QTemporaryDir root;
        const QString src = root.path() + QStringLiteral("/src");
        Tree before, planned;
        // before maps old names to contents and planned maps each new name to the content of the
        // entry that gets it. Each content is "bytes of " plus the old name, so bytes that end up
        // under the wrong name would show.
        for (int i = 0; i < names.size(); ++i) {
            writeFile(src + QLatin1Char('/') + names[i], "bytes of " + names[i].toUtf8());
            before.insert(names[i], "bytes of " + names[i].toUtf8());
            planned.insert(after[i], "bytes of " + names[i].toUtf8());
        }
        // Serials on, overwrite off, delete on, and the destination is the source folder itself;
        // the run must report each entry as renamed.
        QJsonObject o = QJsonDocument::fromJson(jobText(root.path(), true, false, true, src).toUtf8()).object();
        QJsonArray entries;
        for (const QString &n : names)
            entries.append(QJsonObject{{"folder", src}, {"name", n}});
        o.insert(QStringLiteral("entries"), entries);
        o.insert(QStringLiteral("backupExtension"), QJsonObject{{"on", false}, {"text", ""}});
        QJsonObject rename = o.value(QStringLiteral("rename")).toObject();
        QJsonObject serialize = rename.value(QStringLiteral("serialize")).toObject();
        // rule.mid(7) skips "serial ", seven characters, so "serial 4" gives 4. Place "rename"
        // makes the serial the whole name, as 1.txt to 4.txt shows.
        if (rule.startsWith(QLatin1String("serial "))) {
            serialize.insert(QStringLiteral("place"), QStringLiteral("rename"));
            serialize.insert(QStringLiteral("startNumber"), rule.mid(7).toInt());
        } else {
            // The find-and-replace job is marked version 2 with serials off, so only the pattern
            // renames.
            serialize.insert(QStringLiteral("on"), false);
            o.insert(QStringLiteral("version"), 2);
            rename.insert(QStringLiteral("findReplace"), QJsonObject{{"on", true},
                                                                     {"find", rule.section(QLatin1Char('/'), 0, 0)},
                                                                     {"replace", rule.section(QLatin1Char('/'), 1)},
                                                                     {"extension", false}});
        }
        rename.insert(QStringLiteral("serialize"), serialize);
        o.insert(QStringLiteral("rename"), rename);
        const QString job = root.path() + QStringLiteral("/overlap.qbjob");
        saveJob(job, QString::fromUtf8(QJsonDocument(o).toJson()));

        // The preview must list the final names in entry order and leave the folder as it was.
        const Result preview = quillbarrow({QStringLiteral("--job"), job, QStringLiteral("--preview")});
        QCOMPARE(preview.status, 0);
        QStringList lines{QStringLiteral("---Begin")};
        for (int i = 0; i < names.size(); ++i)
            lines << names[i] + QStringLiteral(",--->,") + after[i] + QLatin1Char(',');
        lines << QStringLiteral("-----End----------------");
        QCOMPARE(preview.out, lines);
        QCOMPARE(readTree(src), before);

        // Every --json line must report renamed, and the folder must hold exactly the planned
        // names and bytes.
        const Result run = quillbarrow({QStringLiteral("--job"), job, QStringLiteral("--run"), QStringLiteral("--json")});
        QCOMPARE(run.status, 0);
        QCOMPARE(readTree(src), planned);
        QCOMPARE(int(run.out.size()), names.size());
        for (const QString &line : run.out)
            QCOMPARE(QJsonDocument::fromJson(line.toUtf8()).object().value(QStringLiteral("outcome")).toString(),
                     QStringLiteral("renamed"));

        // --undo without a job takes back the newest run in the shared state folder, which is the
        // run just made.
        const Result undo = quillbarrow({QStringLiteral("--undo")});
        QCOMPARE(undo.status, 0);
        QCOMPARE(readTree(src), before);
    }

    // 0 when every file was copied, 2 before anything is touched for a bad job or bad arguments.
    void statuses()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, err);
        QTemporaryDir root;
        const QString r = root.path();
        const QString job = r + QStringLiteral("/j.qbjob");
        writeFile(r + QStringLiteral("/src/one.txt"), "1");
        writeFile(r + QStringLiteral("/src/two.txt"), "2");
        QDir().mkpath(r + QStringLiteral("/dst"));
        // Two entries, one.txt and two.txt, go into an existing dst. jobText's backup extension
        // bak stays on, so the copies are named one.txt.bak and two.txt.bak.
        QJsonObject o = QJsonDocument::fromJson(jobText(r, false, false, false, r + QStringLiteral("/dst")).toUtf8()).object();
        o.insert(QStringLiteral("entries"),
                 QJsonArray{QJsonObject{{"folder", r + "/src"}, {"name", "one.txt"}},
                            QJsonObject{{"folder", r + "/src"}, {"name", "two.txt"}}});
        if (kind == QLatin1String("bad"))
            o.remove(QStringLiteral("overwrite"));
        if (kind == QLatin1String("nodst"))
            o.insert(QStringLiteral("pivot"), QJsonObject{{"on", true}, {"source", r + "/src"}, {"destination", r + "/none"}});
        saveJob(job, QString::fromUtf8(QJsonDocument(o).toJson()));
        // args is the test's own copy of the row, so replacing JOB in place leaves the row's data
        // as it was.
        for (QString &a : args)
            a.replace(QStringLiteral("JOB"), job);
        err.replace(QStringLiteral("JOB"), job);

        const Result res = quillbarrow(args);
        QCOMPARE(res.exit, QProcess::NormalExit);
        QCOMPARE(res.status, status);
        // An empty expected err means standard error must be exactly empty. Otherwise only the
        // given piece is looked for, and the whole text is printed on failure.
        if (err.isEmpty())
            QCOMPARE(res.err, QString());
        else
            QVERIFY2(res.err.contains(err), qPrintable(res.err));
        const Tree dst = readTree(r + QStringLiteral("/dst"));
        // Only a good job run with status 0 copies anything: 5 lines, two per file plus the END
        // line. Every other row, previews included, must leave dst empty and never create
        // root/none.
        if (kind == QLatin1String("good") && args.contains(QStringLiteral("--run")) && status == 0) {
            QCOMPARE(dst, (Tree{{"one.txt.bak", "1"}, {"two.txt.bak", "2"}}));
            QCOMPARE(res.out.size(), 5);
            QCOMPARE(res.out.last(), QStringLiteral("END ------------------------------------"));
        } else {
            QCOMPARE(dst, Tree());
            QVERIFY(!QFileInfo::exists(r + QStringLiteral("/none")));
        }
        // A good preview lists each entry with its backup name.
        if (args.contains(QStringLiteral("--preview")) && status == 0)
            QCOMPARE(res.out, (QStringList{"---Begin", "one.txt,--->,one.txt.bak,", "two.txt,--->,two.txt.bak,",
                                           "-----End----------------"}));
    }

    // A run from the command line, seen from outside (strace on the real program): it is on
    // the device when it ends (a syncfs of the destination after the last copy got its name),
    // and its journal holds, before each source was erased, an erase line, then an outcome
    // for every entry with the verified copy's hash; Undo takes the whole run back from it.
    void runIsFlushedRecordedAndUndoable_data()
    {
        QTest::addColumn<bool>("serial");
        QTest::newRow("one at a time") << true;
        QTest::newRow("copies at once") << false;
    }
    void runIsFlushedRecordedAndUndoable()
    {
        QFETCH(bool, serial);
        // An empty path from tool() fails the test with the message below.
        const QString strace = tool(QStringLiteral("strace"));
        QVERIFY2(!strace.isEmpty(), "strace is not installed (scripts/test installs it)");
        QTemporaryDir root;
        const QString r = root.path();
        makeFixture(r, serial);
        const Tree sources = readTree(r + QStringLiteral("/src"));
        const Tree before = readTree(r + QStringLiteral("/dst"));
        // Overwrite on, delete on, destination root/dst, serials as the row says; the backup
        // makeFixture left in dst/sub has the third entry's name and is replaced.
        QJsonObject o = QJsonDocument::fromJson(jobText(r, serial, true, true, r + QStringLiteral("/dst")).toUtf8()).object();
        QJsonArray entries = o.value(QStringLiteral("entries")).toArray();
        entries.removeAt(3); // gone.txt: every entry copies
        o.insert(QStringLiteral("entries"), entries);
        // With verify on, each outcome carries the hash checked against the source below.
        o.insert(QStringLiteral("verify"), true);
        const QString job = r + QStringLiteral("/j.qbjob");
        saveJob(job, QString::fromUtf8(QJsonDocument(o).toJson()));
        const QString trace = r + QStringLiteral("/trace");

        QProcess p;
        QProcessEnvironment env = noDisplay();
        // LeakSanitizer cannot look for leaks in a traced process; the runs above check them.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + QStringLiteral(":detect_leaks=0"));
        p.setProcessEnvironment(env);
        // Standard error is forwarded to the test's own, so messages show in the test log;
        // standard output is not read.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -f follows threads and children, -qq drops attach and exit notes, -y prints the path
        // behind each descriptor as <path>, -e keeps only syncfs and the link and rename calls
        // that give a copy its name, and -o writes the trace to a file.
        p.start(strace, {"-f", "-qq", "-y", "-e", "trace=syncfs,linkat,renameat,renameat2,rename", "-o", trace,
                         QStringLiteral(QB_PROGRAM), "--job", job, "--run"});
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const Tree moved = readTree(r + QStringLiteral("/dst"));
        // Four files in dst: the four copies, one of them in place of the backup that makeFixture
        // left there.
        QCOMPARE(int(moved.size()), 4);
        QCOMPARE(readTree(r + QStringLiteral("/src")), Tree());

        // The last call that names a file in the destination comes before a syncfs of it.
        QFile t(trace);
        QVERIFY(t.open(QIODevice::ReadOnly));
        const QList<QByteArray> calls = t.readAll().split('\n');
        const QByteArray dst = QFile::encodeName(r + QStringLiteral("/dst"));
        // lastCopy is the last traced call naming a path inside dst or dst's own descriptor;
        // lastSync is the last syncfs whose descriptor lies on dst or a folder above it. A call
        // naming dst after that syncfs fails the test.
        qsizetype lastCopy = -1, lastSync = -1;
        for (qsizetype i = 0; i < calls.size(); ++i) {
            const QByteArray &c = calls[i];
            if (c.contains(" syncfs(")) {
                // from > 0 holds only when '<' was found, because a missing '<' gives -1 + 1.
                const int from = c.indexOf('<') + 1, to = c.indexOf('>', from);
                const QByteArray folder = c.mid(from, to - from);
                // (dst + '/').startsWith(folder + '/') accepts dst itself or any folder above it:
                // /tmp/r for /tmp/r/dst, but not /tmp/rx.
                if (from > 0 && to > from && (dst + '/').startsWith(folder + '/'))
                    lastSync = i;
            } else if (c.contains(dst + '/') || c.contains(dst + '>')) {
                lastCopy = i;
            }
        }
        QVERIFY2(lastCopy >= 0, qPrintable(QString::fromUtf8(calls.join('\n'))));
        QVERIFY2(lastSync > lastCopy, qPrintable(QString::fromUtf8(calls.join('\n'))));

        // From here on this process reads the same state folder as the traced program, so
        // Undo::lastRun finds its journal.
        ProgramHomes homes;
        const QString journal = Undo::lastRun();
        QVERIFY(!journal.isEmpty());
        const JournalRead j = readJournal(journal);
        QVERIFY2(j.usable(), qPrintable(j.problem));
        QVERIFY(j.ended);
        QCOMPARE(j.header.value(QStringLiteral("entries")).toInt(), 4);
        // plannedSource maps each plan record's number to its source, and the checks look it up by
        // the entry number of erase and outcome records, so plan numbers and entry numbers must
        // agree.
        QHash<int, QString> plannedSource;
        QSet<int> erasedFirst, outcomes;
        for (const QJsonObject &rec : j.records) {
            const int e = rec.value(QStringLiteral("entry")).toInt(-1);
            if (rec.contains(QStringLiteral("plan")))
                plannedSource.insert(rec.value(QStringLiteral("plan")).toInt(), rec.value(QStringLiteral("source")).toString());
            // An erase record must name the planned source and come before that entry's outcome.
            // The outcome must say the source was erased and carry the XXH3-128 of the source's
            // original bytes, found in sources by the path relative to src.
            if (rec.value(QStringLiteral("step")).toString() == QLatin1String("erase")) {
                QCOMPARE(rec.value(QStringLiteral("source")).toString(), plannedSource.value(e));
                erasedFirst.insert(e);
            }
            if (rec.contains(QStringLiteral("outcome"))) {
                QVERIFY2(erasedFirst.contains(e), "an outcome before its erase line");
                QVERIFY(rec.value(QStringLiteral("erased")).toBool());
                const QString rel = QDir(r + QStringLiteral("/src")).relativeFilePath(plannedSource.value(e));
                QCOMPARE(rec.value(QStringLiteral("xxh128")).toString().toLatin1(), xxh128Text(sources.value(rel)));
                outcomes.insert(e);
            }
        }
        // Each of the four entries has exactly one outcome set in the journal.
        QCOMPARE(outcomes, (QSet<int>{0, 1, 2, 3}));

        // Undo plans from the journal and runs in this process; every counted change must be
        // undone, leaving src and dst as they were before the run.
        const UndoPlan plan = Undo::plan(journal);
        QVERIFY2(plan.undoable(), qPrintable(plan.problem));
        const UndoResult undone = Undo::run(plan);
        QCOMPARE(undone.undone, undone.total);
        QCOMPARE(undone.total, 4 + 1); // the sources put back from their copies, the replaced file
        QCOMPARE(readTree(r + QStringLiteral("/src")), sources);
        QCOMPARE(readTree(r + QStringLiteral("/dst")), before);
    }

    // A reader that goes away early (quillbarrow ... | head -c 1) does not end the run halfway.
    void readerGoesAway()
    {
        QTemporaryDir root;
        const QString r = root.path();
        constexpr int kFiles = 2000; // their log is larger than a pipe holds
        QJsonArray entries;
        for (int i = 0; i < kFiles; ++i) {
            const QString name = QStringLiteral("file%1.dat").arg(i);
            // Each file holds only its index, so the run's output, not its copying, is what is
            // large.
            writeFile(r + QStringLiteral("/src/") + name, QByteArray::number(i));
            entries.append(QJsonObject{{"folder", r + "/src"}, {"name", name}});
        }
        QDir().mkpath(r + QStringLiteral("/dst"));
        QJsonObject o = QJsonDocument::fromJson(jobText(r, false, false, false, r + QStringLiteral("/dst")).toUtf8()).object();
        o.insert(QStringLiteral("entries"), entries);
        const QString job = r + QStringLiteral("/j.qbjob");
        saveJob(job, QString::fromUtf8(QJsonDocument(o).toJson()));
        QProcess p;
        p.setProcessEnvironment(noDisplay());
        // As a shell in a terminal starts it: the test's own process ignores SIGPIPE, and a
        // child would inherit that.
        p.setChildProcessModifier([] { ::signal(SIGPIPE, SIG_DFL); });
        // bash gets the program as $0 and the job as $1. head exits after one byte and closes the
        // pipe, and exit ${PIPESTATUS[0]} returns the program's status rather than head's.
        p.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("\"$0\" --job \"$1\" --run | head -c 1 >/dev/null; exit ${PIPESTATUS[0]}"),
                                         QStringLiteral(QB_PROGRAM), job});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        // All 2000 copies exist, so writing to the closed pipe did not end the run.
        QCOMPARE(int(readTree(r + QStringLiteral("/dst")).size()), kFiles);
    }

    void stopMidway_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("json");
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGINT, --json") << int(SIGINT) << true;
    }

    // A signal stops the run as "Stop" does: what was copied is whole, nothing else is left.
    // With --json every file has its line, in list order, those never reached cancelled.
    void stopMidway()
    {
        QFETCH(int, signal);
        QFETCH(bool, json);
        QTemporaryDir root;
        const QString r = root.path();
        // 6000 files of 16 KiB plus their index, spread over folders f0 to f19 by i % 20, make a
        // run long enough to be stopped partway.
        constexpr int kFiles = 6000;
        const QByteArray content(16 * 1024, 'q');
        QJsonArray entries;
        for (int i = 0; i < kFiles; ++i) {
            const QString folder = r + QStringLiteral("/src/f%1").arg(i % 20);
            const QString name = QStringLiteral("file%1.dat").arg(i);
            writeFile(folder + QLatin1Char('/') + name, content + QByteArray::number(i));
            entries.append(QJsonObject{{"folder", folder}, {"name", name}});
        }
        QDir().mkpath(r + QStringLiteral("/dst"));
        QJsonObject o = QJsonDocument::fromJson(jobText(r, false, false, false, r + QStringLiteral("/dst")).toUtf8()).object();
        o.insert(QStringLiteral("entries"), entries);
        // No backup extension, so each copy keeps its source name and the destination paths
        // checked below are predictable.
        o.insert(QStringLiteral("backupExtension"), QJsonObject{{"on", false}, {"text", ""}});
        const QString job = r + QStringLiteral("/big.qbjob");
        saveJob(job, QString::fromUtf8(QJsonDocument(o).toJson()));

        QProcess p;
        p.setProcessEnvironment(noDisplay());
        QStringList args{QStringLiteral("--job"), job, QStringLiteral("--run")};
        if (json)
            args.append(QStringLiteral("--json"));
        p.start(QStringLiteral(QB_PROGRAM), args);
        QVERIFY(p.waitForStarted());
        // Once the first files are reported, the run is under way.
        QVERIFY(p.waitForReadyRead(60000));
        ::kill(pid_t(p.processId()), signal);
        // The program must handle the signal itself and end normally with status 1, not be killed
        // by it.
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QString err;
        // notProcessed holds the per-file lines; err gets the rest, which must begin with the
        // stopped message.
        const QStringList notProcessed = errorLines(QString::fromUtf8(p.readAllStandardError()), &err);
        QVERIFY2(err.startsWith(QStringLiteral("The run was stopped.\n")), qPrintable(err));
        QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
        // Output ends in a newline, so the last split piece is empty and dropped.
        out.removeLast();
        // Every entry must have exactly one line, in entry order. It is copied when its file
        // exists in dst and cancelled otherwise, cancelled lines carry the fixed message, and
        // their count must match the per-file error lines.
        if (json) {
            QCOMPARE(int(out.size()), kFiles);
            const Tree dst = readTree(r + QStringLiteral("/dst"));
            int cancelled = 0;
            for (int i = 0; i < kFiles; ++i) {
                const QJsonObject line = QJsonDocument::fromJson(out[i].toUtf8()).object();
                const QString name = QStringLiteral("file%1.dat").arg(i);
                QCOMPARE(line.value(QStringLiteral("entry")).toInt(-1), i);
                QCOMPARE(line.value(QStringLiteral("source")).toString(), r + QStringLiteral("/src/f%1/").arg(i % 20) + name);
                QCOMPARE(line.value(QStringLiteral("destination")).toString(), r + QStringLiteral("/dst/f%1/").arg(i % 20) + name);
                const QString outcome = line.value(QStringLiteral("outcome")).toString();
                QVERIFY2(outcome == QLatin1String(dst.contains(QStringLiteral("f%1/").arg(i % 20) + name) ? "copied" : "cancelled"),
                         qPrintable(out[i]));
                if (outcome == QLatin1String("cancelled")) {
                    ++cancelled;
                    QCOMPARE(line.value(QStringLiteral("message")).toString(),
                             QStringLiteral("The run was stopped before this file was processed."));
                }
            }
            qInfo("stopped after %d of %d files", kFiles - cancelled, kFiles);
            // At least one file copied and one cancelled, so the signal arrived while the run was
            // under way.
            QVERIFY(cancelled > 0 && cancelled < kFiles);
            QCOMPARE(int(notProcessed.size()), cancelled);
            return;
        }
        QCOMPARE(out.last(), QStringLiteral("END ------------------------------------"));
        // Plain output has two lines per copied file and one END line, so 201 lines mean 100
        // copies.
        const int copied = int(out.size() - 1) / 2;
        QVERIFY2(copied > 0 && copied < kFiles, qPrintable(QString::number(copied)));
        qInfo("stopped after %d of %d files", copied, kFiles);
        QVERIFY(err.contains(QStringLiteral(" of 6000 files were processed.")));
        // Each file not reached is named.
        QCOMPARE(int(notProcessed.size()), kFiles - copied);
        for (const QString &l : notProcessed)
            QVERIFY2(l.endsWith(QStringLiteral(".dat: The run was stopped before this file was processed.")), qPrintable(l));

        // Every copy that has its name is whole; no temporary file is left beside them.
        const Tree dst = readTree(r + QStringLiteral("/dst"));
        QCOMPARE(int(dst.size()), copied);
        for (auto it = dst.begin(); it != dst.end(); ++it) {
            const QString name = QFileInfo(it.key()).fileName();
            QVERIFY2(name.startsWith(QStringLiteral("file")) && name.endsWith(QStringLiteral(".dat")), qPrintable(it.key()));
            // Content is the 16 KiB block plus the index taken from the name: file123.dat gives
            // mid(4) "123.dat", then chopped(4) "123".
            QCOMPARE(it.value(), content + name.mid(4).chopped(4).toLatin1());
        }
        // The log names exactly the files that are there.
        for (int i = 1; i + 1 < out.size(); i += 2) {
            // Destination lines are the odd-numbered ones; the loop stops before the END line.
            const QString dest = out[i].mid(QStringLiteral("------>").size());
            QVERIFY2(dest.endsWith(QStringLiteral(".dat")), qPrintable(dest));
        }
    }

    // --json: one object a line per file, with host paths, the outcome, the bytes and, for
    // verified content, its XXH3-128 as xxhsum gives it; the file not processed has its line on
    // standard error. A second run with only changed files finds every copy the same.
    void jsonLines()
    {
        QTemporaryDir root;
        const QString r = root.path();
        writeFile(r + QStringLiteral("/src/new.txt"), "fresh");
        writeFile(r + QStringLiteral("/src/sub/kept.txt"), "kept already");
        writeFile(r + QStringLiteral("/dst/sub/kept.txt"), "kept already");
        setTime(r + QStringLiteral("/dst/sub/kept.txt"), 1000000000); // verify: dates do not matter
        // A content one of whose hash's halves begins with a zero digit, which must be kept.
        QByteArray padded;
        // Tries "padded 0", "padded 1" and so on, up to 1000, and keeps the first content whose
        // hash has 0 as the first digit of either half, at index 0 or 16. The test fails if none
        // is found.
        for (int i = 0; padded.isEmpty() && i < 1000; ++i) {
            const QByteArray c = "padded " + QByteArray::number(i);
            const QByteArray h = xxh128Text(c);
            if (h.at(0) == '0' || h.at(16) == '0')
                padded = c;
        }
        QVERIFY(!padded.isEmpty());
        writeFile(r + QStringLiteral("/src/padded.txt"), padded);
        // Entries new.txt, sub/kept.txt, gone.txt (never written) and padded.txt; overwrite on,
        // delete off, verify on, only changed files on.
        const QString job = simpleJob(r, {"new.txt", "sub/kept.txt", "gone.txt", "padded.txt"}, true, false, true, true);
        // The second pass runs the same job again, and every copy the first pass made must then be
        // reported same.
        for (int pass = 0; pass < 2; ++pass) {
            const Result res = quillbarrow({QStringLiteral("--job"), job, QStringLiteral("--run"), QStringLiteral("--json")});
            QCOMPARE(res.exit, QProcess::NormalExit);
            // Status 1 in both passes comes from gone.txt.
            QCOMPARE(res.status, 1);
            QCOMPARE(int(res.out.size()), 4);
            QStringList outcomes;
            for (const QString &line : res.out) {
                QJsonParseError e;
                const QJsonObject o = QJsonDocument::fromJson(line.toUtf8(), &e).object();
                QVERIFY2(e.error == QJsonParseError::NoError, qPrintable(line));
                const QString source = o.value(QStringLiteral("source")).toString();
                const QString dest = o.value(QStringLiteral("destination")).toString();
                // The destination is dst plus the source path after root/src. For
                // root/src/sub/kept.txt, mid(r.size() + 4) skips the root and "/src" and leaves
                // /sub/kept.txt.
                QCOMPARE(dest, r + QStringLiteral("/dst") + source.mid(r.size() + 4));
                outcomes.append(QFileInfo(source).fileName() + QLatin1Char(' ') + o.value(QStringLiteral("outcome")).toString());
                if (source.endsWith(QStringLiteral("gone.txt"))) {
                    QVERIFY(!o.contains(QStringLiteral("xxh128")));
                    continue;
                }
                QCOMPARE(o.value(QStringLiteral("bytes")).toInteger(), QFileInfo(source).size());
                const QString hash = o.value(QStringLiteral("xxh128")).toString();
                QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(hash).hasMatch(), qPrintable(line));
                // The reported hash must equal xxhsum's for the destination file, leading zeros
                // included.
                QCOMPARE(hash, xxh128Of(dest));
            }
            QCOMPARE(outcomes, (QStringList{pass ? "new.txt same" : "new.txt copied", "kept.txt same", "gone.txt failed",
                                            pass ? "padded.txt same" : "padded.txt copied"}));
            QString rest;
            // Only gone.txt has a file line; the rest still holds the box text.
            QCOMPARE(errorLines(res.err, &rest),
                     QStringList{"quillbarrow: " + r + "/src/gone.txt: File copying is unsuccessful. Source File is not located."});
            QVERIFY(!rest.isEmpty()); // the box text as before
        }
    }

    // --undo takes the last run back as the window's menu does: 0 when all was undone, 1 with
    // the reasons on standard error when something was left, 2 when there is nothing to undo.
    void undo_data()
    {
        QTest::addColumn<bool>("changeOne");
        QTest::newRow("all undone") << false;
        QTest::newRow("a copy changed since") << true;
    }
    void undo()
    {
        QFETCH(bool, changeOne);
        QTemporaryDir root;
        const QString r = root.path();
        // b.txt already exists in dst with other content, so the run replaces it. --undo then has
        // three changes to take back: two sources and the replaced b.txt.
        writeFile(r + QStringLiteral("/src/a.txt"), "alpha");
        writeFile(r + QStringLiteral("/src/b.txt"), "beta");
        writeFile(r + QStringLiteral("/dst/b.txt"), "old beta");
        const Tree srcBefore = readTree(r + QStringLiteral("/src")), dstBefore = readTree(r + QStringLiteral("/dst"));
        // Overwrite on and delete on make a move, so src is empty after the run.
        const QString job = simpleJob(r, {"a.txt", "b.txt"}, true, true, false, false);
        QCOMPARE(quillbarrow({QStringLiteral("--job"), job, QStringLiteral("--run")}).status, 0);
        QCOMPARE(readTree(r + QStringLiteral("/src")), Tree());
        // Editing a's copy after the run is the change --undo must detect and leave alone.
        if (changeOne)
            writeFile(r + QStringLiteral("/dst/a.txt"), "alpha, edited");

        const Result res = quillbarrow({QStringLiteral("--undo")});
        QCOMPARE(res.exit, QProcess::NormalExit);
        if (!changeOne) {
            QCOMPARE(res.status, 0);
            QCOMPARE(res.err, QString());
            QCOMPARE(int(res.out.size()), 3); // two sources back, one replaced file restored
            QCOMPARE(readTree(r + QStringLiteral("/src")), srcBefore);
            QCOMPARE(readTree(r + QStringLiteral("/dst")), dstBefore);
        } else {
            QCOMPARE(res.status, 1);
            // As the window's run log names it.
            const QString shown = QStringLiteral("c:") + QString(r).replace(QLatin1Char('/'), QLatin1Char('\\')) + QStringLiteral("\\dst\\a.txt");
            QVERIFY2(res.err.contains(QStringLiteral("KEPT, changed since the run: ") + shown),
                     qPrintable(res.err));
            QVERIFY2(res.err.contains(QStringLiteral("2 of 3 changes were undone.")), qPrintable(res.err));
            // a.txt stays edited in dst and is not put back in src; b.txt's source is back and the
            // old b.txt is restored, 2 of 3 changes.
            QCOMPARE(readTree(r + QStringLiteral("/src")), (Tree{{"b.txt", "beta"}}));
            QCOMPARE(readTree(r + QStringLiteral("/dst")), (Tree{{"a.txt", "alpha, edited"}, {"b.txt", "old beta"}}));
        }
        // A second --undo finds the run undone already, and --undo together with --job is refused;
        // both give status 2.
        const Result again = quillbarrow({QStringLiteral("--undo")});
        QCOMPARE(again.status, 2);
        QVERIFY2(again.err.contains(QStringLiteral("undone already")), qPrintable(again.err));
        QCOMPARE(quillbarrow({QStringLiteral("--undo"), QStringLiteral("--job"), job}).status, 2);
    }

    // A job of 40,000 entries in 400 folders runs whole, its number serials going on past 32767
    // with exact names at the boundary, and --undo takes it all back.
    void fortyThousandEntries()
    {
        QTemporaryDir root;
        const QString r = root.path();
        QStringList names;
        // 400 folders d000 to d399 of 100 empty files f00 to f99 make 40000 entries in list order:
        // entry e is folder e / 100, file e % 100.
        for (int k = 0; k < 400; ++k) {
            const QString folder = QStringLiteral("d%1/").arg(k, 3, 10, QLatin1Char('0'));
            QVERIFY(QDir().mkpath(r + QStringLiteral("/src/") + folder));
            for (int i = 0; i < 100; ++i) {
                names << folder + QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
                QFile file(r + QStringLiteral("/src/") + names.last());
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
        QVERIFY(QDir().mkpath(r + QStringLiteral("/dst")));
        // The simpleJob file is read back and patched: rename on, with the serial placed after the
        // name. jobText left number serials starting at 1.
        const QString job = simpleJob(r, names, false, false, false, false);
        QFile file(job);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QJsonObject rename = o.value(QStringLiteral("rename")).toObject();
        QJsonObject serialize = rename.value(QStringLiteral("serialize")).toObject();
        serialize.insert(QStringLiteral("place"), QStringLiteral("back"));
        rename.insert(QStringLiteral("serialize"), serialize);
        rename.insert(QStringLiteral("on"), true);
        o.insert(QStringLiteral("rename"), rename);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(o).toJson());
        file.close();

        const Result res = quillbarrow({QStringLiteral("--job"), job, QStringLiteral("--run")});
        QCOMPARE(res.exit, QProcess::NormalExit);
        QVERIFY2(res.status == 0, qPrintable(res.err));
        // One destination line per entry. d327/f66 is entry 327 * 100 + 66 = 32766, so its serial
        // 32767 gives f6632767.txt; the next gives f6732768.txt, and d399/f99, entry 39999, gives
        // f9940000.txt.
        QCOMPARE(int(res.out.filter(QStringLiteral("------>")).size()), 40000);
        // Entry e is named with serial e + 1.
        for (const char *made : {"d000/f001.txt", "d327/f6632767.txt", "d327/f6732768.txt", "d399/f9940000.txt"})
            QVERIFY2(QFile::exists(r + QStringLiteral("/dst/") + QLatin1String(made)), made);
        const Tree copied = readTree(r + QStringLiteral("/dst"));
        QCOMPARE(int(copied.size()), 40000);

        // --undo removes all 40000 copies and touches no source, since this job copied without
        // deleting.
        const Result undone = quillbarrow({QStringLiteral("--undo")});
        QCOMPARE(undone.exit, QProcess::NormalExit);
        QVERIFY2(undone.status == 0, qPrintable(undone.err));
        QCOMPARE(readTree(r + QStringLiteral("/dst")), Tree());
        QCOMPARE(int(readTree(r + QStringLiteral("/src")).size()), 40000);
    }

    // A second run that finds every file the same changes nothing, yet it is the last run: --undo
    // says so and takes nothing of the run before it back.
    void undoAfterARunThatChangedNothing()
    {
        QTemporaryDir root;
        const QString r = root.path();
        writeFile(r + QStringLiteral("/src/a.txt"), "alpha");
        writeFile(r + QStringLiteral("/src/sub/b.txt"), "beta");
        QDir().mkpath(r + QStringLiteral("/dst"));
        // Overwrite off, delete off, verify off, only changed files on.
        const QString job = simpleJob(r, {"a.txt", "sub/b.txt"}, false, false, false, true);
        QCOMPARE(quillbarrow({QStringLiteral("--job"), job, QStringLiteral("--run")}).status, 0);
        const Tree copied = readTree(r + QStringLiteral("/dst"));
        QCOMPARE(copied, readTree(r + QStringLiteral("/src")));
        // The first run's journal, so the check after the second run shows that the second run
        // wrote a new one.
        const QString first = newestJournal();

        const Result second = quillbarrow({QStringLiteral("--job"), job, QStringLiteral("--run"), QStringLiteral("--json")});
        QCOMPARE(second.status, 0);
        QCOMPARE(int(second.out.size()), 2);
        for (const QString &line : second.out)
            QCOMPARE(QJsonDocument::fromJson(line.toUtf8()).object().value(QStringLiteral("outcome")).toString(),
                     QStringLiteral("same"));
        QVERIFY(newestJournal() != first);

        // --undo looks at the newest run, the one that changed nothing, and refuses with status 2
        // instead of reaching back to the first run's copies.
        const Result res = quillbarrow({QStringLiteral("--undo")});
        QCOMPARE(res.status, 2);
        QVERIFY2(res.err.contains(QStringLiteral("The last run changed no files.")), qPrintable(res.err));
        QCOMPARE(readTree(r + QStringLiteral("/dst")), copied);
        QCOMPARE(readTree(r + QStringLiteral("/src")), copied);
    }

    // A run killed midway (SIGKILL) is finished by --resume exactly as planned: the files it
    // did not process and no others; the next --resume finds nothing to do.
    void resumeAfterKill_data()
    {
        QTest::addColumn<bool>("onlyChanged");
        QTest::newRow("move") << false;
        QTest::newRow("move, only changed files") << true;
    }
    void resumeAfterKill()
    {
        QFETCH(bool, onlyChanged);
        QTemporaryDir root;
        const QString r = root.path();
        // 3000 files of 8 KiB plus their index in folders f0 to f9: i = 23 gives f3/file23.dat.
        constexpr int kFiles = 3000;
        QStringList names;
        Tree expected;
        for (int i = 0; i < kFiles; ++i) {
            const QString name = QStringLiteral("f%1/file%2.dat").arg(i % 10).arg(i);
            const QByteArray content = QByteArray(8192, 'r') + QByteArray::number(i);
            writeFile(r + QStringLiteral("/src/") + name, content);
            names.append(name);
            expected.insert(name, content);
        }
        QDir().mkpath(r + QStringLiteral("/dst"));
        // A move flushes every copy and the journal before each source goes: slow enough to
        // be killed in the middle.
        const QString job = simpleJob(r, names, false, true, false, onlyChanged);
        QProcess p;
        p.setProcessEnvironment(noDisplay());
        // The newest journal before the start, so the polling below ignores journals of earlier
        // tests.
        const QString before = newestJournal();
        p.start(QStringLiteral(QB_PROGRAM), {QStringLiteral("--job"), job, QStringLiteral("--run")});
        QVERIFY(p.waitForStarted());
        int outcomes = 0;
        // Polls every 2 ms, up to 20000 times, until the new journal holds 200 "outcome" keys, so
        // the kill comes while later files are still pending.
        for (int i = 0; i < 20000 && outcomes < 200; ++i) {
            QThread::msleep(2);
            const QString j = newestJournal();
            if (j.isEmpty() || j == before)
                continue;
            QFile f(j);
            if (f.open(QIODevice::ReadOnly))
                outcomes = int(f.readAll().count("\"outcome\""));
        }
        ::kill(pid_t(p.processId()), SIGKILL);
        QVERIFY(p.waitForFinished(60000));
        // SIGKILL cannot be handled, so the program ends with a crash exit and its journal stays
        // as it was at that moment.
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        const Tree leftInSource = readTree(r + QStringLiteral("/src"));
        // More than one and fewer than all sources remain, so the run was cut off partway.
        QVERIFY2(leftInSource.size() > 1 && leftInSource.size() < kFiles, qPrintable(QString::number(leftInSource.size())));

        // --resume takes no job; it continues the last run from its journal.
        const Result res = quillbarrow({QStringLiteral("--resume"), QStringLiteral("--json")});
        QCOMPARE(res.exit, QProcess::NormalExit);
        QCOMPARE(res.status, 0);
        QVERIFY2(res.err.startsWith(QStringLiteral("Resuming the last run: ")), qPrintable(res.err));
        // Only what the killed run left: every source still there, and at most the one in hand
        // whose source was erased but not recorded.
        QSet<QString> resumed;
        // Relative source paths of the resumed entries; equal set and line counts mean no entry
        // was processed twice.
        for (const QString &line : res.out)
            resumed.insert(QDir(r + QStringLiteral("/src")).relativeFilePath(
                QJsonDocument::fromJson(line.toUtf8()).object().value(QStringLiteral("source")).toString()));
        QCOMPARE(int(resumed.size()), int(res.out.size()));
        for (auto it = leftInSource.begin(); it != leftInSource.end(); ++it)
            QVERIFY2(resumed.contains(it.key()), qPrintable(it.key()));
        // Fewer entries than the job had, so files the killed run finished are not redone.
        QVERIFY(resumed.size() < kFiles);
        // Every source is gone and dst holds all 3000 files with their original bytes.
        QCOMPARE(readTree(r + QStringLiteral("/src")), Tree());
        QCOMPARE(readTree(r + QStringLiteral("/dst")), expected);

        const Result again = quillbarrow({QStringLiteral("--resume")});
        QCOMPARE(again.status, 2);
        QVERIFY2(again.err.contains(QStringLiteral("nothing to resume")), qPrintable(again.err));
    }

    // A destination that refuses the copy says so, in the error line and --json, with the box
    // of copy errors; a source that cannot be read keeps the message it always had. A
    // read-only file system (tmpfs mounted read-only), a read-only file in the way, and as a
    // normal user a folder without write permission.
    void destinationRefuses_data()
    {
        // message is the text expected both in the --json line and in the file line on standard
        // error; only the unreadable source keeps the older wording.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        const QString refused = QStringLiteral("Destination cannot be written. File is not copied.");
        const QString old = QStringLiteral("File copying is unsuccessful. Source File is not located.");
        QTest::newRow("read-only file system") << "ro" << refused;
        QTest::newRow("read-only file in the way") << "file" << refused;
        QTest::newRow("folder without write permission") << "folder" << refused;
        QTest::newRow("unreadable source") << "source" << old;
    }
    void destinationRefuses()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir root;
        const QString r = root.path();
        const QString dst = r + QStringLiteral("/dst");
        // Opens the temporary root to every user before anything is created in it.
        QVERIFY(::chmod(QFile::encodeName(r).constData(), 0777) == 0);
        writeFile(r + QStringLiteral("/src/a.txt"), "alpha");
        QVERIFY(QDir().mkpath(dst));
        // A read-only copy (mode 0444) is in the way, and the job overwrites.
        if (kind == QLatin1String("file")) {
            writeFile(dst + QStringLiteral("/a.txt"), "old");
            QVERIFY(::chmod(QFile::encodeName(dst + QStringLiteral("/a.txt")).constData(), 0444) == 0);
        }
        // Unmounts with MNT_DETACH when the test leaves this scope, also when a QVERIFY returns
        // early, so a failed test does not leave the tmpfs mounted over dst.
        struct Unmount {
            QByteArray at;
            ~Unmount()
            {
                if (!at.isEmpty())
                    ::umount2(at.constData(), MNT_DETACH);
            }
        } unmount;
        if (kind == QLatin1String("ro")) {
            QProcess mount;
            // A 1 MiB read-only tmpfs is mounted on dst; before is read after mounting, so it is
            // the empty tmpfs.
            mount.start(tool(QStringLiteral("mount")), {"-t", "tmpfs", "-o", "ro,size=1m", "tmpfs", dst});
            QVERIFY(mount.waitForFinished());
            QVERIFY2(mount.exitCode() == 0, mount.readAllStandardError().constData());
            unmount.at = QFile::encodeName(dst);
        }
        const QString job = simpleJob(r, {"a.txt"}, true, false, false, false);
        const Tree before = readTree(dst);
        QStringList prefix;
        QProcessEnvironment env = noDisplay();
        // These two kinds run as uid and gid 65534 through setpriv. Journals, data and HOME move
        // into r, which that user owns after the chown.
        if (kind == QLatin1String("folder") || kind == QLatin1String("source")) {
            // As a normal user: root writes and reads whatever the permissions say.
            QProcess chown;
            chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), r});
            QVERIFY(chown.waitForFinished() && chown.exitCode() == 0);
            // folder: dst goes back to owner 0 with mode 0755, readable but not writable for the
            // user. source: the source file gets mode 0 and cannot be read.
            if (kind == QLatin1String("folder"))
                QVERIFY(::chown(QFile::encodeName(dst).constData(), 0, 0) == 0 && ::chmod(QFile::encodeName(dst).constData(), 0755) == 0);
            else
                QVERIFY(::chmod(QFile::encodeName(r + QStringLiteral("/src/a.txt")).constData(), 0) == 0);
            env.insert(QStringLiteral("XDG_STATE_HOME"), r + QStringLiteral("/state"));
            env.insert(QStringLiteral("XDG_DATA_HOME"), r + QStringLiteral("/data"));
            env.insert(QStringLiteral("HOME"), r);
            prefix = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                 QStringLiteral("--clear-groups")};
        }
        const Result res = quillbarrow({QStringLiteral("--job"), job, QStringLiteral("--run"), QStringLiteral("--json")}, prefix, env);
        QCOMPARE(res.exit, QProcess::NormalExit);
        // One entry, and it failed, so status 1.
        QCOMPARE(res.status, 1);
        QCOMPARE(int(res.out.size()), 1);
        const QJsonObject o = QJsonDocument::fromJson(res.out[0].toUtf8()).object();
        QCOMPARE(o.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
        QCOMPARE(o.value(QStringLiteral("message")).toString(), message);
        QString rest;
        QCOMPARE(errorLines(res.err, &rest), QStringList{"quillbarrow: " + r + "/src/a.txt: " + message});
        QCOMPARE(rest, QString(RunText::CopyErrorBox).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) + QLatin1Char('\n'));
        // Nothing changed in dst, and the source is still there.
        QCOMPARE(readTree(dst), before);
        QVERIFY(QFileInfo::exists(r + QStringLiteral("/src/a.txt")));
    }

    // Onto a stick that keeps neither extended attributes nor ACLs the copies are still made:
    // --json names what was not kept on exactly the entries concerned, and the plain run says it
    // once per drive and kind after the run's own lines. Sources that carry nothing of the kind
    // add nothing.
    void attributesTheStickCannotKeep()
    {
        // MOUNT_STICK gives stick, a mounted "FAT" image whose path() holds the destination.
        MOUNT_STICK(stick, QStringLiteral("FAT"), 16);
        QTemporaryDir root;
        const QString r = root.path();
        const QStringList names{"both.txt", "plain.txt", "acl.txt", "xattr.txt", "second-xattr.txt"};
        for (const QString &n : names)
            writeFile(r + QStringLiteral("/src/") + n, n.toUtf8());
        // both.txt, xattr.txt and second-xattr.txt carry a 5-byte user.comment extended attribute;
        // both.txt and acl.txt get an ACL entry giving user nobody read access.
        for (const char *n : {"both.txt", "xattr.txt", "second-xattr.txt"})
            QVERIFY(::setxattr(QFile::encodeName(r + QStringLiteral("/src/") + QLatin1String(n)).constData(), "user.comment",
                               "hello", 5, 0) == 0);
        for (const char *n : {"both.txt", "acl.txt"}) {
            QProcess setfacl;
            setfacl.start(tool(QStringLiteral("setfacl")), {"-m", "u:nobody:r", r + QStringLiteral("/src/") + QLatin1String(n)});
            QVERIFY2(setfacl.waitForFinished() && setfacl.exitCode() == 0, "setfacl is missing (scripts/test installs acl)");
        }
        const QString dst = stick->path() + QStringLiteral("/dst");
        QVERIFY(QDir().mkpath(dst));
        // Copy only: overwrite, delete, verify and only changed files all off.
        const QString job = simpleJob(r, names, false, false, false, false, dst);

        const Result json = quillbarrow({QStringLiteral("--job"), job, QStringLiteral("--run"), QStringLiteral("--json")});
        // Attributes that cannot be kept do not fail the run: standard error stays empty and the
        // status is 0.
        QCOMPARE(json.err, QString());
        QCOMPARE(json.status, 0);
        QMap<QString, QJsonValue> notKept;
        for (const QString &line : json.out) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            QCOMPARE(o.value(QStringLiteral("outcome")).toString(), QStringLiteral("copied"));
            notKept.insert(QFileInfo(o.value(QStringLiteral("source")).toString()).fileName(), o.value(QStringLiteral("notKept")));
        }
        // Every entry has a line. notKept lists xattr before acl, and an entry that lost nothing
        // has no notKept field at all.
        QCOMPARE(int(notKept.size()), names.size());
        QCOMPARE(notKept.value("both.txt").toArray(), QJsonArray({"xattr", "acl"}));
        QCOMPARE(notKept.value("xattr.txt").toArray(), QJsonArray({"xattr"}));
        QCOMPARE(notKept.value("second-xattr.txt").toArray(), QJsonArray({"xattr"}));
        QCOMPARE(notKept.value("acl.txt").toArray(), QJsonArray({"acl"}));
        QVERIFY(notKept.value("plain.txt").isUndefined());
        for (const QString &n : names)
            QCOMPARE(readTree(dst).value(n), n.toUtf8());

        // The plain run: the run's own lines, one line per kind for the drive, then the end.
        QVERIFY(QDir(dst).removeRecursively() && QDir().mkpath(dst));
        const Result plain = quillbarrow({QStringLiteral("--job"), job, QStringLiteral("--run")});
        QCOMPARE(plain.status, 0);
        QCOMPARE(plain.err, QString());
        // Each entry's two run-log lines, in the window's path form: c: plus the host path with
        // backslashes.
        QStringList own;
        for (const QString &n : names)
            own << QStringLiteral("c:") + QString(r + QStringLiteral("/src/") + n).replace(QLatin1Char('/'), QLatin1Char('\\'))
                << QStringLiteral("------>c:") + QString(dst + QLatin1Char('/') + n).replace(QLatin1Char('/'), QLatin1Char('\\'));
        // Three files lost xattrs and two lost ACLs, yet only one line per kind for drive c:
        // follows the entries, then the end line.
        QCOMPARE(plain.out, own + (QStringList{RunText::notKeptLine(QStringLiteral("c:"), CopyResult::ExtendedAttributes),
                                               RunText::notKeptLine(QStringLiteral("c:"), CopyResult::Acl), RunText::EndLine}));

        // Only files without attributes: the same lines as ever, no note, no field.
        QVERIFY(QDir(dst).removeRecursively() && QDir().mkpath(dst));
        // plain.txt is names[1], so its two log lines are own[2] and own[3], which own.mid(2, 2)
        // takes.
        const QString plainJob = simpleJob(r, {"plain.txt"}, false, false, false, false, dst);
        const Result quiet = quillbarrow({QStringLiteral("--job"), plainJob, QStringLiteral("--run")});
        QCOMPARE(quiet.status, 0);
        QCOMPARE(quiet.out, own.mid(2, 2) + QStringList{RunText::EndLine});
        QVERIFY(QDir(dst).removeRecursively() && QDir().mkpath(dst));
        const Result quietJson = quillbarrow({QStringLiteral("--job"), plainJob, QStringLiteral("--run"), QStringLiteral("--json")});
        QCOMPARE(quietJson.status, 0);
        QCOMPARE(int(quietJson.out.size()), 1);
        // A file without attributes gets no notKept field.
        QVERIFY2(!QJsonDocument::fromJson(quietJson.out[0].toUtf8()).object().contains(QStringLiteral("notKept")),
                 qPrintable(quietJson.out[0]));
    }

    // A same file is expected but cannot be read (as a normal user; root reads anything): the
    // entry fails as a copy there would, with its line, and its source stays.
    void unreadableDestination()
    {
        QTemporaryDir root;
        const QString r = root.path();
        // Opens the temporary root to every user before anything is created in it.
        QVERIFY(::chmod(QFile::encodeName(r).constData(), 0777) == 0);
        writeFile(r + QStringLiteral("/src/a.txt"), "alpha");
        writeFile(r + QStringLiteral("/dst/a.txt"), "alpha");
        // Overwrite, delete, verify and only changed files all on, with an equal file already in
        // dst, so the destination must be read to be compared.
        const QString job = simpleJob(r, {"a.txt"}, true, true, true, true);
        QProcess chown;
        chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), r});
        QVERIFY(chown.waitForFinished() && chown.exitCode() == 0);
        // After the chown, dst/a.txt gets mode 0200: its owner 65534 can write it but not read it.
        QVERIFY(::chmod(QFile::encodeName(r + QStringLiteral("/dst/a.txt")).constData(), 0200) == 0);
        QProcessEnvironment env = noDisplay();
        env.insert(QStringLiteral("XDG_STATE_HOME"), r + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), r + QStringLiteral("/data"));
        env.insert(QStringLiteral("HOME"), r);
        // Runs as uid and gid 65534, with journals, data and HOME inside r.
        const Result res = quillbarrow({QStringLiteral("--job"), job, QStringLiteral("--run"), QStringLiteral("--json")},
                                       {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                        QStringLiteral("--clear-groups")},
                                       env);
        QCOMPARE(res.exit, QProcess::NormalExit);
        QCOMPARE(res.status, 1);
        QCOMPARE(int(res.out.size()), 1);
        QCOMPARE(QJsonDocument::fromJson(res.out[0].toUtf8()).object().value(QStringLiteral("outcome")).toString(),
                 QStringLiteral("failed"));
        // The entry fails with the missing-source message, and its source is not erased even
        // though the job is a move.
        QCOMPARE(errorLines(res.err),
                 QStringList{"quillbarrow: " + r + "/src/a.txt: File copying is unsuccessful. Source File is not located."});
        QFile src(r + QStringLiteral("/src/a.txt"));
        QVERIFY(src.open(QIODevice::ReadOnly));
        QCOMPARE(src.readAll(), QByteArray("alpha"));
    }
};

// QTEST_MAIN supplies main() for the slots; the generated moc file is included below because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
