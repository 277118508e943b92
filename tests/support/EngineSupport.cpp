/*
 * Points the drive letters c:, d: and e: at folders of one temporary directory, so run code that
 * works on drive-letter paths touches only that tree, and gives tests ways to create, read and
 * list files there by drive path or by raw host bytes. The TestDrives constructor installs the
 * drive table, the recording message service and the redirected state and data folders, and the
 * destructor undoes all three before deleting the tree, so every other helper is valid only
 * between the two. runToEnd pumps a RunThread until it has handed over every outcome, and
 * runWithJournal wraps that pump in a journal begun before the run and ended after it.
 */
#include "EngineSupport.h"

#include "engine/journal/RunJournal.h"
#include "engine/run/RunThread.h"


#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The name bytes are appended untouched after the encoded folder path, so a name that is not valid
// UTF-8 reaches the system call as it was given.
QByteArray rawPath(const QString &folderHost, const QByteArray &name) { return QFile::encodeName(folderHost) + '/' + name; }
} // namespace

TestDrives::TestDrives()
{
    FileSystem::DriveTable t;
    // Each drive's folder is root/<letter>, for example d: becomes root/d; tests that filter the
    // tree by "/c/", "/d/" and "/e/" rely on this layout.
    for (const char *d : {"c", "d", "e"}) {
        const QString dir = root.path() + QLatin1Char('/') + QLatin1String(d);
        QDir().mkpath(dir);
        t.insert(QLatin1Char(d[0]), dir);
    }
    FileSystem::instance().setDrives(t);
    setMessageService(&messages);
    // Run journals and the trash of replaced files stay inside the test's folder.
    m_oldState = qgetenv("XDG_STATE_HOME");
    // qgetenv returns a null array for an unset variable, which the destructor tells apart from
    // one set to an empty value.
    m_oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(root.path() + QStringLiteral("/state")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.path() + QStringLiteral("/data")));
}

TestDrives::~TestDrives()
{
    setMessageService(nullptr);
    FileSystem::instance().setDrives(FileSystem::defaultDrives());
    for (const auto &[name, old] : {std::pair{"XDG_STATE_HOME", m_oldState}, std::pair{"XDG_DATA_HOME", m_oldData}}) {
        // A variable that was unset before the test is removed again rather than left set to an
        // empty value.
        if (old.isNull())
            qunsetenv(name);
        else
            qputenv(name, old);
    }
    // QTemporaryDir removes entries by their text, which misses names that are not UTF-8.
    const auto removeEntry = [](const char *path, const struct stat *, int, struct FTW *) {
        ::remove(path);
        // Returning 0 keeps the walk going when a removal fails; FTW_DEPTH visits each folder's
        // entries before the folder itself so it is empty when removed, and FTW_PHYS stops the
        // walk from following links out of the tree.
        return 0;
    };
    ::nftw(QFile::encodeName(root.path()).constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

QString TestDrives::host(const QString &drivePath) const
{
    QString h;
    // The result of toHost is not checked; callers get whatever it wrote into h, and exists()
    // treats an empty string as absent.
    FileSystem::instance().toHost(drivePath, &h);
    return h;
}

void TestDrives::makeFile(const QString &drivePath, const QByteArray &content)
{
    const QString h = host(drivePath);
    // The parent folders are made first so a file can be placed in a folder that does not exist
    // yet; if the open fails, nothing is written and no error is reported.
    QDir().mkpath(QFileInfo(h).path());
    QFile f(h);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

void TestDrives::makeDir(const QString &drivePath) { QDir().mkpath(host(drivePath)); }

QByteArray TestDrives::read(const QString &drivePath) const
{
    QFile f(host(drivePath));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool TestDrives::exists(const QString &drivePath) const
{
    const QString h = host(drivePath);
    return !h.isEmpty() && QFileInfo::exists(h);
}

void TestDrives::makeRawFile(const QString &folder, const QByteArray &name, const QByteArray &content)
{
    makeDir(folder);
    // O_TRUNC replaces an existing file's content rather than appending to it.
    const int fd = ::open(rawPath(host(folder), name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (::write(fd, content.constData(), size_t(content.size())) != content.size())
        qWarning("short write");
    ::close(fd);
}

void TestDrives::makeRawDir(const QString &folder, const QByteArray &name)
{
    makeDir(folder);
    ::mkdir(rawPath(host(folder), name).constData(), 0755);
}

QByteArray TestDrives::readRaw(const QString &folder, const QByteArray &name) const
{
    const int fd = ::open(rawPath(host(folder), name).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray content(""); // empty, not null, for an empty file
    char buffer[4096];
    ssize_t n;
    // The loop stops at end of file (0) or at an error (-1); on an error, whatever was read so far
    // is returned.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, n);
    ::close(fd);
    return content;
}

QList<QByteArray> TestDrives::rawEntries(const QString &folder) const
{
    QList<QByteArray> out;
    DIR *dir = ::opendir(QFile::encodeName(host(folder)).constData());
    if (!dir)
        return out;
    while (dirent *e = ::readdir(dir))
        if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
            out.append(QByteArray(e->d_name));
    ::closedir(dir);
    // Sorting by bytes gives a fixed order whatever order readdir returns the names in.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<EntryOutcome> runToEnd(RunEngine &engine)
{
    std::vector<EntryOutcome> outcomes;
    RunThread thread(engine);
    thread.start();
    std::vector<EntryOutcome> batch;
    // Each batch is handed over in the order the thread produced it, and outcomes keep that order
    // in the result; the loop ends once take returns false.
    while (thread.take(batch, 20)) {
        for (EntryOutcome &o : batch) {
            // Every outcome that carries a box is acknowledged as soon as it is taken, before the
            // next batch is asked for.
            if (o.box != RunBox::None)
                thread.boxShown();
            outcomes.push_back(std::move(o));
        }
        batch.clear();
    }
    return outcomes;
}

QString runWithJournal(const RunSnapshot &snap, int workers, bool flushed)
{
    RunJournal journal;
    QString why;
    RunEngine engine(snap, RunEngine::Mode::Copy);
    const QByteArray planned = engine.planLines(); // as the window and the command line begin
    // If the journal cannot begin, no run takes place and an empty path is returned.
    if (!journal.begin(snap, QJsonObject(), &why, &planned))
        return QString();
    engine.setJournal(&journal);
    const int saved = RunThread::workers;
    // The thread count is a static shared by every RunThread, so it is set only around this run
    // and restored straight after.
    RunThread::workers = workers;
    runToEnd(engine);
    RunThread::workers = saved;
    if (flushed)
        engine.syncWrittenFileSystems();
    // The journal is ended after any flush, so it records the processed and total counts as they
    // stand once the run is over.
    journal.end(QStringLiteral("finished"), engine.processed(), engine.total());
    return journal.path();
}
