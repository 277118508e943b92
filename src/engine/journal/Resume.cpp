#include "engine/journal/Resume.h"

#include "engine/journal/RunJournal.h"
#include "engine/text/TextUtil.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool statHost(const QString &host, struct stat *st) { return !host.isEmpty() && ::stat(host.toUtf8().constData(), st) == 0; }

bool sameBytes(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(1 << 20), y = fb.read(1 << 20);
        if (x != y || x.isEmpty())
            return false;
    }
    return true;
}

} // namespace

void Resume::clearStaleCopies(const ResumePlan &p)
{
    // Checked again: only a file that still holds its source's bytes goes.
    for (const auto &[source, copy] : p.staleCopies)
        if (sameBytes(source, copy))
            QFile::remove(copy);
}

ResumePlan Resume::plan(const QString &runJournal)
{
    ResumePlan p;
    p.journal = runJournal;
    const JournalRead j = readJournal(runJournal);
    if (!j.usable()) {
        p.problem = j.problem;
        return p;
    }
    p.removedTemporaries = removeJournalTemporaries(j);
    // A replace killed after its .trashinfo was written and before its file moved leaves the
    // .trashinfo alone: a file manager would list a file that is not there, and the name
    // stays taken.
    for (const QJsonObject &r : j.records) {
        if (r.value(QStringLiteral("step")).toString() != QLatin1String("replace"))
            continue;
        const QByteArray file = r.value(QStringLiteral("trash")).toString().toUtf8();
        const QByteArray info = r.value(QStringLiteral("trashinfo")).toString().toUtf8();
        // Only the .trashinfo that goes with the file, in the trash's own layout.
        const int files = file.lastIndexOf("/files/");
        struct stat st;
        if (files > 0 && info == file.left(files) + "/info/" + file.mid(files + 7) + ".trashinfo"
            && ::lstat(file.constData(), &st) != 0 && errno == ENOENT)
            ::unlink(info.constData());
    }
    if (!snapshotFromSetup(j.header.value(QStringLiteral("setup")).toObject(), &p.snapshot)) {
        p.problem = QStringLiteral("The run's drives or settings cannot be read back.");
        return p;
    }
    p.total = j.header.value(QStringLiteral("entries")).toInt();
    QHash<int, QJsonObject> outcome;
    QHash<int, QJsonObject> erase;
    QHash<int, QJsonObject> renamed; // moves recorded just before their rename
    QHash<int, QString> parked; // entries whose source was moved aside to break a cycle
    QVector<QJsonObject> planned(p.total);
    for (const QJsonObject &r : j.records) {
        if (r.contains(QStringLiteral("plan"))) {
            const int i = r.value(QStringLiteral("plan")).toInt(-1);
            if (i >= 0 && i < p.total)
                planned[i] = r;
            continue;
        }
        const QJsonValue e = r.value(QStringLiteral("entry"));
        if (!e.isDouble())
            continue;
        if (r.value(QStringLiteral("step")).toString() == QLatin1String("park"))
            parked.insert(e.toInt(), r.value(QStringLiteral("parked")).toString());
        else if (r.contains(QStringLiteral("outcome")))
            outcome.insert(e.toInt(), r);
        else if (r.value(QStringLiteral("step")).toString() == QLatin1String("erase"))
            erase.insert(e.toInt(), r);
        else if (r.value(QStringLiteral("step")).toString() == QLatin1String("rename"))
            renamed.insert(e.toInt(), r);
    }
    const FileSystem &fs = FileSystem::instance();
    // Drive form of a host path: folder ("c:" for a drive root) and name.
    auto split = [&fs](const QString &host, QString *folder, QString *name) {
        QString drivePath;
        if (!fs.fromHost(host, &drivePath))
            return false;
        const qsizetype slash = drivePath.lastIndexOf(QLatin1Char('\\'));
        if (slash < 2)
            return false;
        *folder = drivePath.left(slash);
        *name = drivePath.mid(slash + 1);
        return true;
    };
    // The entries run again go exactly where the plan put them, and what the run made stays.
    p.snapshot.planned = true;
    auto keep = [&](const QString &host) {
        QString folder, name;
        if (split(host, &folder, &name))
            p.snapshot.kept.append(folder + QLatin1Char('\\') + name);
    };
    QJsonArray jobEntries;
    for (int i = 0; i < p.total; ++i) {
        const QJsonObject &plan = planned[i];
        QString source = plan.value(QStringLiteral("source")).toString();
        const QString listed = source; // the name a person knows it by
        if (source.isEmpty())
            continue; // its plan line was lost: never guessed at
        // A file parked under a temporary name is the entry's source from there on, while it is
        // there: its own name may hold another entry's file by now.
        if (auto it = parked.constFind(i); it != parked.constEnd()) {
            struct stat st;
            if (statHost(*it, &st))
                source = *it;
        }
        const QString dest = plan.value(QStringLiteral("destination")).toString();
        if (auto it = outcome.constFind(i); it != outcome.constEnd()) {
            const QString what = it->value(QStringLiteral("outcome")).toString();
            if (what != QLatin1String("cancelled")) {
                if (what == QLatin1String("copied") || what == QLatin1String("overwritten") || what == QLatin1String("renamed"))
                    keep(it->contains(QStringLiteral("destination")) ? it->value(QStringLiteral("destination")).toString() : dest);
                continue;
            }
        }
        // A move made as a rename: done when its new name holds the file and its old one does
        // not (on a FUSE stick, where numbers change, by size and time).
        if (auto it = renamed.constFind(i); it != renamed.constEnd() && !erase.contains(i)) {
            FileIdentity was;
            const QString from = it->value(QStringLiteral("source")).toString();
            const QString to = it->value(QStringLiteral("destination")).toString();
            auto holds = [&](const QString &host) {
                struct stat st;
                if (!identityFrom(it->value(QStringLiteral("file")), &was) || host.isEmpty()
                    || ::lstat(host.toUtf8().constData(), &st) != 0)
                    return false;
                const qint64 mtime = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
                if (FileIdentity::numbersLastAt(host.toUtf8()))
                    return quint64(st.st_dev) == was.dev && quint64(st.st_ino) == was.ino;
                return qint64(st.st_size) == was.size && mtime == was.mtimeNs;
            };
            if (holds(to) && !holds(from)) {
                keep(to);
                continue;
            }
        }
        struct stat src, dst;
        const bool sourceThere = statHost(source, &src);
        // The erase was recorded before it was done: a source gone is an entry done.
        if (erase.contains(i) && !sourceThere) {
            keep(dest);
            continue;
        }
        // A copy whose record did not reach the disk: its destination stands with the
        // source's size and time, which a copy keeps. A new letter case of the source's own
        // name finds the source itself there, never a copy.
        if (sourceThere && source.compare(dest, Qt::CaseInsensitive) != 0 && statHost(dest, &dst)
            && !(dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) && dst.st_size == src.st_size
            && dst.st_mtim.tv_sec == src.st_mtim.tv_sec && dst.st_mtim.tv_nsec == src.st_mtim.tv_nsec) {
            if (!p.snapshot.deleteSourceOn) {
                keep(dest);
                continue;
            }
            // Copied, but the source was still to go: the entry runs again, from scratch. Only
            // changed files finds that copy the same and erases the source beside it; the file
            // may also have stood there before the run.
            if (!p.snapshot.onlyChangedOn && sameBytes(source, dest))
                p.staleCopies.append({source, dest});
        }
        RunEntry entry;
        if (!split(source, &entry.folder, &entry.name))
            continue;
        if (!dest.isEmpty() && !split(dest, &entry.plannedFolder, &entry.plannedName))
            p.snapshot.planned = false; // a destination no drive holds now: mapped again
        const QJsonValue removal = plan.value(QStringLiteral("removeFailed"));
        if (removal.isBool())
            entry.plannedRemoveFailed = removal.toBool();
        else // older plan lines: the removal as the plan mapped it
            entry.plannedRemoveFailed =
                MapDestination(p.snapshot.map, entry.folder, entry.name, i).removeFailed;
        if (source != listed) {
            QString folder, name;
            if (split(listed, &folder, &name))
                p.parked.insert(folder + QLatin1Char('\\') + name, entry.folder + QLatin1Char('\\') + entry.name);
        }
        p.snapshot.entries.append(entry);
        // Listed under its own name; the run takes it from where it is parked.
        const qsizetype hostSlash = listed.lastIndexOf(QLatin1Char('/'));
        jobEntries.append(QJsonObject{{QStringLiteral("folder"), hostSlash > 0 ? listed.left(hostSlash) : QStringLiteral("/")},
                                      {QStringLiteral("name"), listed.mid(hostSlash + 1)}});
    }
    p.job = j.header.value(QStringLiteral("job")).toObject();
    p.job.insert(QStringLiteral("entries"), jobEntries);
    return p;
}

QString Resume::question(const ResumePlan &p)
{
    return QStringLiteral("The last run did not finish: %1 of %2 files were not processed.\r\nPut them back into the list?")
        .arg(NumberText(p.notProcessed()), NumberText(p.total));
}
