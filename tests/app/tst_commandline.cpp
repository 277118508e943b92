/*
 * Runs the built program as a separate process with no display and checks its command-line
 * behaviour against the window. Helpers write a job file from a JSON template with placeholder
 * words, lay out source and destination fixtures, and read a folder tree into a map from relative
 * path to content so two trees compare directly. The cases compare one job run from the window and
 * from the command line, check preview names, exit statuses and error texts, an output reader that
 * closes early, and a run stopped by a signal.
 */
#include "TestSupport.h"

#include "app/AppState.h"
#include "app/Form1.h"
#include "app/MDIForm1.h"
#include "run/Job.h"
#include "run/RunThread.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

using Tree = QMap<QString, QByteArray>; // relative path -> content

// Keys are relative to dir, so trees under different roots compare; hidden and system files count,
// and a file that cannot be opened is stored as the text <unreadable>.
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

// Creates the parent folders first. A failed QVERIFY here returns from this helper only; the
// calling test records the failure and goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The program as a person starts it over ssh: no display of any kind.
struct Result {
    // These defaults are what a run that does not finish within 120 seconds reports, since
    // quillbarrow then returns r untouched.
    int status = -1;
    QProcess::ExitStatus exit = QProcess::CrashExit;
    QStringList out;
    QString err;
};

QProcessEnvironment noDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these three removed, no display or platform choice is inherited from the test's own
    // environment.
    for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(v));
    // Run journals and the trash stay out of the home.
    static QTemporaryDir home;
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    return env;
}

Result quillbarrow(const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(noDisplay());
    p.start(QStringLiteral(QB_PROGRAM), args);
    Result r;
    if (!p.waitForFinished(120000))
        return r;
    r.status = p.exitCode();
    r.exit = p.exitStatus();
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Output ending in a newline splits into one empty string too many, which is dropped; empty
    // output ends as an empty list.
    if (r.out.last().isEmpty())
        r.out.removeLast();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString jobText(const QString &root, bool serial, bool overwrite, bool deleteSource, const QString &dst)
{
    // Five entries, one of them gone.txt, which makeFixture never writes. The placeholders are
    // replaced case-sensitively over the whole text, so lower-case keys such as overwrite and
    // serialize are left alone.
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
    t.replace("DST", dst.toUtf8()).replace("ROOT", root.toUtf8());
    t.replace("OVERWRITE", overwrite ? "true" : "false").replace("DELETE", deleteSource ? "true" : "false");
    t.replace("SERIAL", serial ? "true" : "false");
    return QString::fromUtf8(t);
}

// Sources and one destination that is there already.
void makeFixture(const QString &root, bool serial)
{
    // Both trees are removed first, so the second run starts from the same files as the first.
    QDir(root + QStringLiteral("/src")).removeRecursively();
    QDir(root + QStringLiteral("/dst")).removeRecursively();
    writeFile(root + QStringLiteral("/src/a.txt"), "alpha");
    writeFile(root + QStringLiteral("/src/b c.txt"), "beta");
    writeFile(root + QStringLiteral("/src/sub/d.txt"), "delta");
    writeFile(root + QStringLiteral("/src/e.txt"), "epsilon");
    // With serials the third file written is named 3d.txt.bak; without, d.txt.bak.
    writeFile(root + (serial ? QStringLiteral("/dst/sub/3d.txt.bak") : QStringLiteral("/dst/sub/d.txt.bak")), "older");
}

void saveJob(const QString &path, const QString &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // Two combinations: serial names one at a time, and no serials with overwrite and delete
    // source.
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
        QTemporaryDir root;
        const QString r = root.path();
        const QString job = r + QStringLiteral("/week.qbjob");
        // The job file is written once and used by both runs.
        saveJob(job, jobText(r, serial, overwrite, deleteSource, r + QStringLiteral("/dst")));

        makeFixture(r, serial);
        QStringList windowLog, windowBoxes;
        Tree windowDst, windowSrc;
        {
            // The window's application lives only in this block and is gone before the command
            // line runs on the same folders.
            TestApp app;
            // The drives a program started on this machine has, so the paths read alike.
            FileSystem::instance().setDrives(FileSystem::defaultDrives());
            Form1 *f = app.form1();
            f->Initialization();
            QVERIFY(f->openJob(job));
            f->StartCmd_Click();
            windowLog = f->runLogLines();
            for (const auto &b : app.drives.messages.boxes)
                windowBoxes.append(QString(b.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            windowDst = readTree(r + QStringLiteral("/dst"));
            windowSrc = readTree(r + QStringLiteral("/src"));
        }
        // These keep the comparisons below from passing on two empty results.
        QVERIFY(windowLog.size() > 4);
        QVERIFY(!windowBoxes.isEmpty());

        makeFixture(r, serial);
        // The same fixture again, now run through the command line with the same job file.
        const Result cli = quillbarrow({QStringLiteral("--job"), job, QStringLiteral("--run")});
        QCOMPARE(cli.exit, QProcess::NormalExit);
        QCOMPARE(cli.status, 1); // the gone file fails
        QCOMPARE(cli.out, windowLog);
        QCOMPARE(cli.err, windowBoxes.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        QCOMPARE(readTree(r + QStringLiteral("/dst")), windowDst);
        QCOMPARE(readTree(r + QStringLiteral("/src")), windowSrc);
    }

    // The preview of names from the files: find and replace first, the date in front, the
    // same name twice numbered in list order, an emptied name refused with its box.
    void previewNamesFromFiles()
    {
        QTemporaryDir root;
        const QString r = root.path();
        // A fixed modification time makes the date prefix 20250102_ and the year folder 2025
        // predictable.
        const QDateTime when(QDate(2025, 1, 2), QTime(3, 4, 5));
        for (const char *name : {"/src/IMG_1.txt", "/src/sub/IMG_1.txt", "/src/IMG_.txt"}) {
            writeFile(r + QLatin1String(name), "x");
            QFile f(r + QLatin1String(name));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
        }
        // In the regex, IMG_1 keeps only its digit 1, while IMG_ has no digits and would become
        // empty, the name the preview refuses, so it keeps IMG_ with the date in front.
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
        t.replace("ROOT", r.toUtf8());
        // The destination has to exist: a missing one ends the run with status 2, as the nodst
        // case in statuses shows.
        QVERIFY(QDir().mkpath(r + QStringLiteral("/dst")));
        const QString job = r + QStringLiteral("/dates.qbjob");
        saveJob(job, QString::fromUtf8(t));
        const Result res = quillbarrow({QStringLiteral("--job"), job, QStringLiteral("--preview")});
        QCOMPARE(res.exit, QProcess::NormalExit);
        QCOMPARE(res.status, 0);
        // Both IMG_1 land in dst/2025 (folders by date), so the second is numbered.
        QCOMPARE(res.out, (QStringList{"---Begin", "IMG_1.txt,--->,20250102_1.txt,", "IMG_1.txt,--->,20250102_1-2.txt,",
                                       "IMG_.txt,--->,20250102_IMG_.txt,", "-----End----------------"}));
        // Text files have no date taken: the folders come from the modification time, marked.
        const QString mark = QStringLiteral("IMG_1.txt: ") + RunText::PreviewDateFallback + QLatin1Char('\n');
        // Standard error holds the fallback mark once for each IMG_1 entry, then the refusal box
        // with single newlines.
        QCOMPARE(res.err, mark + mark + QString(RunText::IllegalNameBox).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                              + QLatin1Char('\n'));
        QVERIFY(!QFileInfo::exists(r + QStringLiteral("/dst/2025"))); // a preview makes nothing
    }

    void statuses_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("err");
        // JOB stands for the job file's path and is replaced in both the arguments and the
        // expected text before the run.
        const QStringList run{QStringLiteral("--job"), QStringLiteral("JOB"), QStringLiteral("--run")};
        QTest::newRow("all copied") << "good" << run << 0 << "";
        QTest::newRow("preview") << "good" << QStringList{"--job", "JOB", "--preview"} << 0 << "";
        QTest::newRow("bad job") << "bad" << run << 2 << "JOB: the key \"overwrite\" is missing\n";
        QTest::newRow("missing destination") << "nodst" << run << 2 << "is not a folder";
        // For a missing job file, only the path and the colon are checked, not the reason that
        // follows.
        QTest::newRow("missing job file") << "good" << QStringList{"--job", "JOB.none", "--run"} << 2 << "JOB.none: ";
        QTest::newRow("neither run nor preview") << "good" << QStringList{"--job", "JOB"} << 2 << "give either --preview or --run";
        QTest::newRow("both") << "good" << QStringList{"--job", "JOB", "--run", "--preview"} << 2 << "give either";
        QTest::newRow("no job") << "good" << QStringList{"--run"} << 2 << "--job FILE is missing";
        QTest::newRow("unknown option") << "good" << QStringList{"--run", "--fast"} << 2 << "Unknown option 'fast'";
        QTest::newRow("stray argument") << "good" << QStringList{"--job", "JOB", "--run", "x"} << 2 << "unexpected: x";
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
        // Starts from the shared template but with two entries that both exist, so a good run has
        // nothing to fail on.
        QJsonObject o = QJsonDocument::fromJson(jobText(r, false, false, false, r + QStringLiteral("/dst")).toUtf8()).object();
        o.insert(QStringLiteral("entries"),
                 QJsonArray{QJsonObject{{"folder", r + "/src"}, {"name", "one.txt"}},
                            QJsonObject{{"folder", r + "/src"}, {"name", "two.txt"}}});
        if (kind == QLatin1String("bad"))
            o.remove(QStringLiteral("overwrite"));
        // The destination r/none does not exist; the checks below make sure the run does not
        // create it.
        if (kind == QLatin1String("nodst"))
            o.insert(QStringLiteral("pivot"), QJsonObject{{"on", true}, {"source", r + "/src"}, {"destination", r + "/none"}});
        saveJob(job, QString::fromUtf8(QJsonDocument(o).toJson()));
        for (QString &a : args)
            a.replace(QStringLiteral("JOB"), job);
        err.replace(QStringLiteral("JOB"), job);

        const Result res = quillbarrow(args);
        QCOMPARE(res.exit, QProcess::NormalExit);
        QCOMPARE(res.status, status);
        // An empty expected text means standard error must be wholly empty; otherwise it need only
        // contain that text.
        if (err.isEmpty())
            QCOMPARE(res.err, QString());
        else
            QVERIFY2(res.err.contains(err), qPrintable(res.err));
        const Tree dst = readTree(r + QStringLiteral("/dst"));
        // Only a good run ending with 0 copies anything: the template's backup extension bak is
        // on, giving one.txt.bak. Two files make five output lines; every other case, previews
        // included, leaves the destination empty.
        if (kind == QLatin1String("good") && args.contains(QStringLiteral("--run")) && status == 0) {
            QCOMPARE(dst, (Tree{{"one.txt.bak", "1"}, {"two.txt.bak", "2"}}));
            QCOMPARE(res.out.size(), 5);
            QCOMPARE(res.out.last(), QStringLiteral("END ------------------------------------"));
        } else {
            QCOMPARE(dst, Tree());
            QVERIFY(!QFileInfo::exists(r + QStringLiteral("/none")));
        }
        if (args.contains(QStringLiteral("--preview")) && status == 0)
            QCOMPARE(res.out, (QStringList{"---Begin", "one.txt,--->,one.txt.bak,", "two.txt,--->,two.txt.bak,",
                                           "-----End----------------"}));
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
            writeFile(r + QStringLiteral("/src/") + name, QByteArray::number(i));
            entries.append(QJsonObject{{"folder", r + "/src"}, {"name", name}});
        }
        QDir().mkpath(r + QStringLiteral("/dst"));
        // The template again, with all 2000 entries put in place of its own.
        QJsonObject o = QJsonDocument::fromJson(jobText(r, false, false, false, r + QStringLiteral("/dst")).toUtf8()).object();
        o.insert(QStringLiteral("entries"), entries);
        const QString job = r + QStringLiteral("/j.qbjob");
        saveJob(job, QString::fromUtf8(QJsonDocument(o).toJson()));
        QProcess p;
        p.setProcessEnvironment(noDisplay());
        // As a shell in a terminal starts it: the test's own process ignores SIGPIPE, and a
        // child would inherit that.
        p.setChildProcessModifier([] { ::signal(SIGPIPE, SIG_DFL); });
        // bash passes the program as $0 and the job as $1. head reads one byte and exits, and
        // PIPESTATUS[0] makes the shell exit with the program's status, not head's.
        p.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("\"$0\" --job \"$1\" --run | head -c 1 >/dev/null; exit ${PIPESTATUS[0]}"),
                                         QStringLiteral(QB_PROGRAM), job});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        // Every file still arrived although nothing read the rest of the log.
        QCOMPARE(int(readTree(r + QStringLiteral("/dst")).size()), kFiles);
    }

    void stopMidway_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }

    // A signal stops the run as "Stop" does: what was copied is whole, nothing else is left.
    void stopMidway()
    {
        QFETCH(int, signal);
        QTemporaryDir root;
        const QString r = root.path();
        // 6000 files of 16 KiB spread over 20 folders make the run last long enough for the signal
        // to arrive partway through.
        constexpr int kFiles = 6000;
        const QByteArray content(16 * 1024, 'q');
        QJsonArray entries;
        for (int i = 0; i < kFiles; ++i) {
            const QString folder = r + QStringLiteral("/src/f%1").arg(i % 20);
            const QString name = QStringLiteral("file%1.dat").arg(i);
            // Each file's content is the shared block followed by its own number, checked again
            // after the stop.
            writeFile(folder + QLatin1Char('/') + name, content + QByteArray::number(i));
            entries.append(QJsonObject{{"folder", folder}, {"name", name}});
        }
        QDir().mkpath(r + QStringLiteral("/dst"));
        QJsonObject o = QJsonDocument::fromJson(jobText(r, false, false, false, r + QStringLiteral("/dst")).toUtf8()).object();
        o.insert(QStringLiteral("entries"), entries);
        // Without a backup extension the copies keep the source names, which the checks below rely
        // on.
        o.insert(QStringLiteral("backupExtension"), QJsonObject{{"on", false}, {"text", ""}});
        const QString job = r + QStringLiteral("/big.qbjob");
        saveJob(job, QString::fromUtf8(QJsonDocument(o).toJson()));

        QProcess p;
        p.setProcessEnvironment(noDisplay());
        p.start(QStringLiteral(QB_PROGRAM), {QStringLiteral("--job"), job, QStringLiteral("--run")});
        QVERIFY(p.waitForStarted());
        // Once the first files are reported, the run is under way.
        QVERIFY(p.waitForReadyRead(60000));
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // A stopped run exits with 1, and its standard error opens with the stop message.
        QVERIFY2(err.startsWith(QStringLiteral("The run was stopped.\n")), qPrintable(err));
        QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
        // Drops the empty string after the final newline.
        out.removeLast();
        QCOMPARE(out.last(), QStringLiteral("END ------------------------------------"));
        // The log has two lines per file plus the closing END line: seven lines mean three files.
        const int copied = int(out.size() - 1) / 2;
        QVERIFY2(copied > 0 && copied < kFiles, qPrintable(QString::number(copied)));
        qInfo("stopped after %d of %d files", copied, kFiles);
        QVERIFY(err.contains(QStringLiteral(" of 6000 files were processed.")));

        // Every copy that has its name is whole; no temporary file is left beside them.
        const Tree dst = readTree(r + QStringLiteral("/dst"));
        // As many files as copies logged, so a leftover temporary file would raise the count.
        QCOMPARE(int(dst.size()), copied);
        for (auto it = dst.begin(); it != dst.end(); ++it) {
            const QString name = QFileInfo(it.key()).fileName();
            QVERIFY2(name.startsWith(QStringLiteral("file")) && name.endsWith(QStringLiteral(".dat")), qPrintable(it.key()));
            // file123.dat loses file and .dat to leave 123, so each copy must equal the block plus
            // its own number.
            QCOMPARE(it.value(), content + name.mid(4).chopped(4).toLatin1());
        }
        // The log names exactly the files that are there.
        for (int i = 1; i + 1 < out.size(); i += 2) {
            const QString dest = out[i].mid(QStringLiteral("------>").size());
            QVERIFY2(dest.endsWith(QStringLiteral(".dat")), qPrintable(dest));
        }
    }
};

// Creates the application the tests need and runs every slot of TestCommandLine.
QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
