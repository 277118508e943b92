#include "run/Resume.h"

#include "run/RunJournal.h"
#include "text/TextUtil.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <sys/stat.h>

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
    if (!snapshotFromSetup(j.header.value(QStringLiteral("setup")).toObject(), &p.snapshot)) {
        p.problem = QStringLiteral("The run's drives or settings cannot be read back.");
        return p;
    }
    p.total = j.header.value(QStringLiteral("entries")).toInt();
    QHash<int, QString> outcome;
    QHash<int, QJsonObject> erase;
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
        if (r.contains(QStringLiteral("outcome")))
            outcome.insert(e.toInt(), r.value(QStringLiteral("outcome")).toString());
        else if (r.value(QStringLiteral("step")).toString() == QLatin1String("erase"))
            erase.insert(e.toInt(), r);
    }
    const FileSystem &fs = FileSystem::instance();
    // Serials are given afresh to the entries put back; names from dates are not.
    const bool fixedNames = p.snapshot.map.readsDates()
        && !(p.snapshot.map.renameOn && p.snapshot.map.rename.rules.SerializeOn);
    QJsonArray jobEntries;
    for (int i = 0; i < p.total; ++i) {
        const QJsonObject &plan = planned[i];
        const QString source = plan.value(QStringLiteral("source")).toString();
        if (source.isEmpty())
            continue; // its plan line was lost: never guessed at
        if (auto it = outcome.constFind(i); it != outcome.constEnd() && *it != QLatin1String("cancelled"))
            continue;
        struct stat src, dst;
        const bool sourceThere = statHost(source, &src);
        // The erase was recorded before it was done: a source gone is an entry done.
        if (erase.contains(i) && !sourceThere)
            continue;
        // A copy whose record did not reach the disk: its destination stands with the
        // source's size and time, which a copy keeps.
        const QString dest = plan.value(QStringLiteral("destination")).toString();
        if (sourceThere && statHost(dest, &dst) && dst.st_size == src.st_size
            && dst.st_mtim.tv_sec == src.st_mtim.tv_sec && dst.st_mtim.tv_nsec == src.st_mtim.tv_nsec) {
            if (!p.snapshot.deleteSourceOn)
                continue;
            // Copied, but the source was still to go: the entry runs again, from scratch.
            if (sameBytes(source, dest))
                p.staleCopies.append({source, dest});
        }
        QString drivePath;
        if (!fs.fromHost(source, &drivePath))
            continue;
        const qsizetype slash = drivePath.lastIndexOf(QLatin1Char('\\'));
        QString folder = drivePath.left(slash);
        if (folder.size() == 2)
            folder = folder.left(2); // a drive root is stored as "c:"
        RunEntry entry{folder, drivePath.mid(slash + 1), QString()};
        // Numbered names depend on the whole list: the entries put back keep the plan's.
        QString plannedDrive;
        if (fixedNames && !dest.isEmpty() && fs.fromHost(dest, &plannedDrive)) {
            entry.planned = plannedDrive;
            p.planned.insert(drivePath, plannedDrive);
        }
        p.snapshot.entries.append(entry);
        const qsizetype hostSlash = source.lastIndexOf(QLatin1Char('/'));
        jobEntries.append(QJsonObject{{QStringLiteral("folder"), hostSlash > 0 ? source.left(hostSlash) : QStringLiteral("/")},
                                      {QStringLiteral("name"), source.mid(hostSlash + 1)}});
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
