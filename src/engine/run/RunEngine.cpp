#include "engine/run/RunEngine.h"
#include "engine/run/RunPhases.h"
#include "engine/run/Shares.h"

#include "engine/fs/FileSystem.h"
#include "engine/plan/MediaDates.h"
#include "engine/journal/RunJournal.h"
#include "engine/text/PathUtil.h"
#include "engine/text/TextUtil.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringBuilder>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <thread>

namespace RunText {

namespace {
QString lines(std::initializer_list<const char *> parts)
{
    QStringList l;
    for (const char *p : parts)
        l.append(QString::fromLatin1(p));
    return l.join(QLatin1String("\r\n"));
}
} // namespace

const QString SrcPivot = QStringLiteral("Source File Error. Please reselect \"Source Path Pivot\". ");
const QString IllegalName =
    QStringLiteral("Destination file has been incorrectly renamed. Filename is illegal. File is not copied! ");
const QString Exists = QStringLiteral("File is not copied. Overwrite is disabled. Destination file is not created.");
const QString RenameFailed =
    QStringLiteral("Source File and Destination File are identical, but file renaming FAILED. ");
const QString Renamed = QStringLiteral("Source File and Destination File are identical. File is renamed. ");
const QString CopyFailed = QStringLiteral("File copying is unsuccessful. Source File is not located.");
const QString Copied = QStringLiteral("Source File copied to Destination File. ");
const QString Overwritten = QStringLiteral("Destination File is overwritten. ");
const QString NotDeleted = QStringLiteral("Source File cannot be removed. ");
const QString Deleted = QStringLiteral("Source File is erased. ");
const QString NoFolder = QStringLiteral("Destination folder cannot be created. File is not copied. ");
const QString SameDestination =
    QStringLiteral("Another file in this run has the same destination. File is not copied. ");
const QString DestinationIsSource =
    QStringLiteral("Destination file is a source file still to be copied. File is not copied. ");
const QString Same = QStringLiteral("Destination File is the same. File is not copied. ");
const QString Newer = QStringLiteral("Destination File is newer. File is not copied. ");
const QString DriveName = QStringLiteral("Destination drive does not accept this name. File is not copied. ");
const QString DriveSize = QStringLiteral("File is too large for the destination drive. File is not copied. ");
const QString DriveFull = QStringLiteral("Destination drive is full. File is not copied. ");
const QString PreviewSrcPivot = QStringLiteral("Source File Error. Please reselect Pivot Path for Source");
const QString PreviewRemoval = QStringLiteral("Too many characters to be removed. String removal is not performed.");
const QString PreviewIllegalName = QStringLiteral("Filename is illegal. File will not be copied.");
const QString PreviewDateFallback = QStringLiteral("No date taken: modification time used.");

const QString IllegalNameBox = lines({"One or more files have too many characters to ",
                                      "be removed or, removal causes creation of an invalid filename :",
                                      "this file will not be copied/renamed."});
const QString CopyErrorBox = lines({"Error copying/renaming files, files not copied.",
                                    "1. You may have selected the folders and not files, only files are allowed.",
                                    "2. The Source file to be copied may be opened. You must close the file first.",
                                    "3. The Source file to be copied could have been deleted!",
                                    "4. The Source file to be copied could have been renamed!",
                                    "No file copying/renaming is done!"});
const QString DeleteErrorBox = lines({"Error deleting source files.", "At least one file cannot be erased.!"});
const QString SrcPivotBox = lines({"Some files are not copied.", "Pivot Path for Source Does not Exist.",
                                   "Please reselect Pivot Path for Source."});
const QString NoFolderBox = lines({"Some files are not copied.",
                                   "File Destination Directory writing/creating is unsuccessful.",
                                   "This program CANNOT copy Folders and sub Folders, only files.",
                                   "Check if Drives are working."});
const QString SameDestinationBox =
    lines({"Some files are not copied.", "Two or more files of the list have the same destination.",
           "Change the renaming rules or the pivots so that every file has a name of its own."});
const QString OverwriteBox = lines({"At least one destination file exists and overwrite function ",
                                    "is disabled. The affected files are not copied.",
                                    "Disable overwrite function to copy the files. Click on \"Yes\" ",
                                    "under \"Overwrite Files?\" options."});

const QString DriveNameBox =
    lines({"One or more file names are not accepted by the destination drive.", "Those files are not copied."});
const QString DriveSizeBox =
    lines({"One or more files are too large for the destination drive.", "Those files are not copied."});
const QString WritingToDrive = QStringLiteral("Writing to the drive...");
const QString FlushFailedBox =
    lines({"Writing to the drive did not complete.", "Files this run copied there may be missing."});
const QString Mismatch = QStringLiteral("Copy does not match Source File. File is not copied. ");
const QString MismatchBox =
    lines({"One or more copies did not match their source files.", "Those files are not copied and their sources are kept."});

const QString EndLine = QStringLiteral("END ------------------------------------");
const QString EndRow = QStringLiteral("-END-");
const QString Arrow = QStringLiteral("------>");

QString boxText(RunBox box)
{
    switch (box) {
    case RunBox::IllegalName:
        return IllegalNameBox;
    case RunBox::CopyError:
        return CopyErrorBox;
    case RunBox::DeleteError:
        return DeleteErrorBox;
    case RunBox::DriveName:
        return DriveNameBox;
    case RunBox::DriveSize:
        return DriveSizeBox;
    case RunBox::Mismatch:
        return MismatchBox;
    case RunBox::None:
        break;
    }
    return QString();
}

QString stoppedBox(int processed, int total)
{
    return QStringLiteral("The run was stopped.\r\n") + NumberText(processed) + QStringLiteral(" of ")
        + NumberText(total) + QStringLiteral(" files were processed.");
}

QString spaceBox(const std::vector<RunEngine::SpaceShortfall> &shortfall)
{
    auto size = [](quint64 bytes) {
        return QLocale::c().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeTraditionalFormat);
    };
    QStringList l;
    for (const RunEngine::SpaceShortfall &s : shortfall)
        l.append(QStringLiteral("The destination drive has %1 free; this run needs %2.").arg(size(s.free), size(s.needed)));
    l.append(QStringLiteral("Start anyway?"));
    return l.join(QLatin1String("\r\n"));
}

QString journalBox(const QString &folder, const QString &reason)
{
    return QStringLiteral("The run cannot be recorded in the folder\r\n") + folder + QStringLiteral("\r\n") + reason
        + QStringLiteral("\r\nNothing was copied. Make the folder writable, or free space on its drive, and start again.");
}

} // namespace RunText

RunEngine::RunEngine(RunSnapshot snapshot, Mode mode) : m_snap(std::move(snapshot)), m_mode(mode)
{
    m_previous.index = -1;
    const int n = total();
    m_sourceKeys.reserve(n);
    m_pendingSources.reserve(n);
    m_claimed.reserve(n);
    m_serials = !m_snap.planned && m_snap.map.renameOn && m_snap.map.rename.rules.SerializeOn != 0;
    // A planned run takes its numbered names from the plan.
    m_numberClashes = !m_snap.planned && m_snap.map.readsDates();
    if (m_numberClashes)
        m_clashNames.reserve(n);
    bool sharedSource = false;
    for (const RunEntry &e : m_snap.entries) {
        const quint64 k = fileKey(e.folder, e.name);
        sharedSource |= ++m_pendingSources[k] > 1;
        m_sourceKeys.append(k);
    }
    m_canOverlap = mode == Mode::Copy && !m_serials && !sharedSource;
    // What the interrupted run made counts as claimed: no entry replaces it.
    for (const QString &kept : std::as_const(m_snap.kept)) {
        const qsizetype slash = kept.lastIndexOf(QLatin1Char('\\'));
        if (slash > 0)
            m_claimed.insert(fileKey(kept.left(slash), kept.mid(slash + 1)));
    }
}

// A folder as the disk sees it: links resolved for the part that exists, the rest as
// written, lower-cased. Two ways of writing one folder (a doubled backslash, a linked
// folder) meet here.
quint64 RunEngine::folderKey(const QString &folder)
{
    // Entries come folder by folder.
    if (m_lastKeyed.first == folder)
        return m_lastKeyed.second;
    auto it = m_folderKeys.constFind(folder);
    if (it != m_folderKeys.constEnd()) {
        m_lastKeyed = {folder, *it};
        return *it;
    }
    auto keyOf = [](const QString &text) { return quint64(qHash(text.toLower(), size_t(0x9e3779b97f4a7c15ULL))); };
    QString host;
    if (!FileSystem::instance().toHost(folder, &host))
        return keyOf(QStringLiteral("?") + folder); // never written to: the run refuses such folders
    QString existing = QDir::cleanPath(host), rest;
    for (;;) {
        char resolved[PATH_MAX];
        if (::realpath(QFile::encodeName(existing).constData(), resolved)) {
            const quint64 key = keyOf(QFile::decodeName(resolved) + rest);
            // A folder made later by the run may resolve otherwise; a preview makes none.
            if (rest.isEmpty() || m_mode == Mode::Preview)
                m_folderKeys.insert(folder, key);
            return key;
        }
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            const quint64 key = keyOf(QDir::cleanPath(host));
            if (m_mode == Mode::Preview)
                m_folderKeys.insert(folder, key);
            return key;
        }
        rest.prepend(existing.mid(slash));
        existing.truncate(slash);
    }
}

quint64 RunEngine::nameKey(QStringView lowerName) { return quint64(qHash(lowerName, size_t(0x51ed270b27c8a3e5ULL))); }

quint64 RunEngine::fileKey(quint64 folderKey, quint64 nameKey)
{
    quint64 k = folderKey ^ (nameKey + 0x9e3779b97f4a7c15ULL + (folderKey << 6) + (folderKey >> 2));
    k ^= k >> 33; // spread: entries of one folder differ only in the name part
    k *= 0xff51afd7ed558ccdULL;
    return k ^ (k >> 33);
}

quint64 RunEngine::fileKey(const QString &folder, const QString &name)
{
    // Most names are ASCII: lower-cased here without a string of their own.
    constexpr qsizetype kShort = 128;
    if (name.size() <= kShort) {
        char16_t lower[kShort];
        const char16_t *c = reinterpret_cast<const char16_t *>(name.utf16());
        qsizetype i = 0;
        for (; i < name.size() && c[i] < 0x80; ++i)
            lower[i] = c[i] >= u'A' && c[i] <= u'Z' ? char16_t(c[i] + 32) : c[i];
        if (i == name.size())
            return fileKey(folderKey(folder), nameKey(QStringView(lower, i)));
    }
    return fileKey(folderKey(folder), nameKey(name.toLower()));
}

void RunEngine::raise(EntryOutcome &o, RunBox box)
{
    bool *shown = box == RunBox::IllegalName ? &m_illegalNameShown
        : box == RunBox::CopyError          ? &m_copyErrorShown
        : box == RunBox::DriveName          ? &m_driveNameShown
        : box == RunBox::DriveSize          ? &m_driveSizeShown
        : box == RunBox::Mismatch           ? &m_mismatchShown
                                            : &m_deleteErrorShown;
    if (!*shown) {
        *shown = true;
        o.box = box;
    }
}

EntryOutcome RunEngine::next()
{
    Ticket t = take();
    decide(t);
    Done d = execute(t, &m_folders);
    commit(t, d);
    return finish(t, d);
}

RunEngine::Prepared RunEngine::prepare(int index, qint16 serial, const Prepared *previous) const
{
    // Mapped by the room check already; each entry is prepared once, on one thread.
    if (size_t(index) < m_prepared.size() && m_prepared[size_t(index)].index == index) {
        Prepared p = std::move(m_prepared[size_t(index)]);
        m_prepared[size_t(index)].index = -1;
        return p;
    }
    return mapEntry(index, serial, previous);
}

RunEngine::Prepared RunEngine::mapEntry(int index, qint16 serial, const Prepared *previous) const
{
    const RunEntry &e = m_snap.entries[index];
    Prepared p;
    p.index = index;
    p.folder = e.folder;
    p.name = e.name;
    if (m_snap.planned && !e.plannedFolder.isEmpty()) {
        const QChar bs = QLatin1Char('\\');
        p.d.pivotPassed = true;
        p.d.removeFailed = e.plannedRemoveFailed;
        p.d.destFolder = e.plannedFolder;
        p.d.destName = e.plannedName;
        p.d.destPath = e.plannedFolder + bs + e.plannedName;
        p.d.sourcePath = e.folder + bs + e.name;
    } else if (previous && previous->folder == e.folder && !m_snap.planned) {
        p.d.pivotPassed = previous->d.pivotPassed;
        p.d.relativePart = previous->d.relativePart;
        p.d.destFolder = previous->d.destFolder;
        MapName(m_snap.map, e.folder, e.name, serial, &p.d, index);
    } else {
        p.d = MapFolder(m_snap.map, e.folder);
        MapName(m_snap.map, e.folder, e.name, serial, &p.d, index);
        if (m_snap.planned)
            p.d.pivotPassed = false; // planned without a destination: its pivot did not pass
    }
    // Where clashes are numbered the name may still change: claim() works these out once.
    if (!m_numberClashes)
        nameKeys(p);
    return p;
}

void RunEngine::nameKeys(Prepared &p)
{
    p.lowerName = p.d.destName.toLower();
    p.nameKey = nameKey(p.lowerName);
    p.validName = FileSystem::isValidName(p.d.destName);
    p.samePathText = EqualIgnoringAsciiCase(p.d.sourcePath, p.d.destPath);
    p.keyed = true;
}

RunEngine::Ticket RunEngine::take()
{
    Prepared p = prepare(m_next, m_summary.successCount, m_previous.index >= 0 ? &m_previous : nullptr);
    m_previous.index = p.index;
    m_previous.folder = p.folder;
    m_previous.d.pivotPassed = p.d.pivotPassed;
    m_previous.d.relativePart = p.d.relativePart;
    m_previous.d.destFolder = p.d.destFolder;
    return claim(std::move(p));
}

RunEngine::Ticket RunEngine::claim(Prepared &&prep)
{
    const int i = m_next++;
    Q_ASSERT(prep.index == i);
    const bool preview = m_mode == Mode::Preview;
    const Destination &d = prep.d;
    Ticket p;
    EntryOutcome &o = p.out;
    o.index = i;
    o.folder = std::move(prep.folder);
    o.name = std::move(prep.name);
    // From here on this entry's own source no longer counts as one still to be read.
    if (auto it = m_pendingSources.find(m_sourceKeys[i]); it != m_pendingSources.end() && --*it <= 0)
        m_pendingSources.erase(it);

    // Entries of one folder share its text, which tens of thousands of result rows keep.
    if (d.destFolder != m_lastDestFolder) {
        m_lastDestFolder = d.destFolder;
        m_lastFolder = {};
    }
    o.destFolder = m_lastDestFolder;
    o.destName = std::move(prep.d.destName);
    o.sourcePath = std::move(prep.d.sourcePath);
    o.destPath = std::move(prep.d.destPath);
    p.lowerName = std::move(prep.lowerName);
    p.samePathText = prep.samePathText;
    if (m_snap.map.renameOn) {
        m_summary.removeFailedSeen = true;
        m_summary.lastRemoveFailed = d.removeFailed;
    }

    if (!d.pivotPassed) {
        o.mark = EntryMark::Deselect;
        o.message = preview ? RunText::PreviewSrcPivot : RunText::SrcPivot;
        m_summary.srcPivotFailed = true;
        return p;
    }
    if ((m_snap.map.renameOn && d.removeFailed) || d.nameIllegal) {
        o.message = !preview ? RunText::IllegalName
            : d.removeFailed  ? RunText::PreviewRemoval
                              : RunText::PreviewIllegalName;
        raise(o, RunBox::IllegalName);
        return p;
    }
    o.dateFallback = d.dateFallback;
    QStringView lowered; // the name taken, lower-cased
    if (m_numberClashes) {
        QString taken = m_clashNames.take(o.destFolder, o.destName, m_snap.map.backupExt, &lowered);
        if (taken != o.destName) {
            o.destName = std::move(taken);
            o.destPath = JoinedPath(o.destFolder, o.destName);
        }
    }
    if (!prep.keyed) {
        // Only a run looks the name up in the folder's listing.
        if (!preview)
            p.lowerName = lowered.toString();
        prep.nameKey = nameKey(lowered);
        prep.validName = FileSystem::isValidName(o.destName);
        p.samePathText = EqualIgnoringAsciiCase(o.sourcePath, o.destPath);
    }
    // A name that is not one path component would put the copy somewhere else.
    if (!preview && !prep.validName) {
        o.message = RunText::CopyFailed;
        raise(o, RunBox::CopyError);
        return p;
    }
    // What the destination's file system cannot hold is refused before anything is written.
    if (!m_lastFolder.drive) {
        m_lastFolder.info = &m_drives.of(o.destFolder);
        // A drive not found out now is asked again for the next file.
        m_lastFolder.drive = m_lastFolder.info->known();
    }
    p.drive = m_lastFolder.info;
    if (refusedByDrive(o, *p.drive))
        return p;
    if (!m_lastFolder.keyed) {
        m_lastFolder.key = folderKey(o.destFolder);
        // A folder the run is still to make may resolve otherwise once it stands.
        m_lastFolder.keyed = m_lastFolder.chain || preview;
    }
    const quint64 key = fileKey(m_lastFolder.key, prep.nameKey);
    if (m_claimed.contains(key) || m_pendingSources.contains(key)) {
        o.message = m_claimed.contains(key) ? RunText::SameDestination : RunText::DestinationIsSource;
        if (!preview)
            o.mark = EntryMark::Deselect; // stays in the list
        m_summary.sameDestination = true;
        return p;
    }
    m_claimed.insert(key);
    p.claimed = true;
    p.claim = key;

    if (preview) {
        if (m_snap.onlyChangedOn && !p.samePathText) {
            const CompareResult c = FileSystem::instance().compare(o.sourcePath, o.destPath, compareRequest(p, nullptr));
            if (c.status == CompareResult::Status::Same) {
                o.message = RunText::Same;
            } else if (c.status == CompareResult::Status::Differs && c.newer) {
                o.message = RunText::Newer;
                o.successCount = m_summary.successCount;
                return p;
            }
        }
        o.success = true;
        o.successCount = ++m_summary.successCount;
        if (o.dateFallback)
            o.message = RunText::PreviewDateFallback;
        return p;
    }
    // A folder this run made or found already is not walked again for every file.
    const QStringView drive = QStringView(o.destFolder).left(2);
    if (!m_lastFolder.chain
        && (drive.compare(m_chainDrive, Qt::CaseInsensitive) != 0 || !m_chains.contains(o.destFolder))) {
        const bool made = m_journal ? makeRecordedFolders(o.destFolder) : MakeFolderChain(o.destFolder);
        if (!made) {
            o.message = RunText::NoFolder;
            m_summary.destFolderFailed = true;
            return p;
        }
        if (drive.compare(m_chainDrive, Qt::CaseInsensitive) != 0) {
            m_chains.clear(); // the current drive changes; keep leaving it as a fresh walk does
            m_chainDrive = drive.toString().toLower();
        }
        m_chains.insert(o.destFolder);
    }
    m_lastFolder.chain = true;
    p.decided = false;
    return p;
}

// Whether the destination is the source of an earlier entry still in flight, which may be
// deleted, renamed or still be read: then that entry must be done first.
bool RunEngine::dependsOnInFlight(const Ticket &t) const
{
    return !t.decided && t.claimed && std::find(m_inFlight.begin(), m_inFlight.end(), t.claim) != m_inFlight.end();
}

void RunEngine::decide(Ticket &p)
{
    if (p.decided)
        return;
    p.decided = true;
    EntryOutcome &o = p.out;
    const quint64 srcKey = m_sourceKeys[o.index];
    // The room check's look at the destination stands until the run takes a name away (a
    // rename in place): the file it found is there, and its folder need not be read.
    p.trustLooks = !m_namesTaken && m_mode == Mode::Copy;
    const FileIdentity *seen = p.trustLooks && sourceLook(o.index) ? &m_looks[size_t(o.index)].destination : nullptr;
    p.exists = (seen && seen->size >= 0) || m_listings.contains(o.destFolder, p.lowerName);
    // Only changed files: what stands there is compared first, off this thread.
    if (p.exists && !m_snap.overwriteOn && !m_snap.onlyChangedOn) {
        o.log = QStringList{o.sourcePath, RunText::Arrow + o.destFolder + QStringLiteral("->") + o.destName
                                              + QStringLiteral(" EXISTS!. NOT Copied, Overwrite disabled.")};
        o.message = RunText::Exists;
        m_summary.overwriteBlocked = true;
        return;
    }
    // The same path apart from the case of A to Z: rename in place, never copy over itself,
    // never delete. The very same file reached another way is found in execute().
    p.action = p.samePathText ? Action::Rename : Action::Copy;
    p.compare = m_snap.onlyChangedOn && p.exists;
    m_inFlight.push_back(srcKey);
}

RunEngine::Done RunEngine::execute(Ticket &p, FolderHandles *folders) const
{
    FileSystem &fs = FileSystem::instance();
    Done d;
    EntryOutcome &o = p.out;
    // The very same file reached another way (a linked folder, a hard link) is renamed in
    // place as well.
    // Only changed files finds it in its own look at both.
    if (p.action == Action::Copy && p.exists && !p.compare && fs.sameFile(o.sourcePath, o.destPath))
        p.action = Action::Rename;
    if (p.action == Action::None)
        return d;
    // Stopped before its work began: the entry counts as not reached.
    if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
        d.cancelled = true;
        return d;
    }
    if (p.compare && p.action == Action::Copy) {
        d.compared = fs.compare(o.sourcePath, o.destPath, compareRequest(p, folders));
        using Status = CompareResult::Status;
        if (d.compared.sameFile
            || (d.compared.status == Status::Failed && fs.sameFile(o.sourcePath, o.destPath))) {
            p.action = Action::Rename; // as above: the very same file, renamed in place
            d.compared = CompareResult();
        }
        if (p.action == Action::Copy) {
            switch (d.compared.status) {
            case Status::Cancelled:
                d.cancelled = true;
                return d;
            case Status::Failed: // a folder, a link or an unreadable file where a file was expected
                o.message = RunText::CopyFailed;
                if (m_journal)
                    d.record = outcomeRecord(p, d);
                return d;
            case Status::Missing: // gone since the folder was listed
                p.exists = false;
                break;
            case Status::Same:
                d.kept = Done::Kept::Same;
                break;
            case Status::Differs:
                // Newer work is never replaced with older.
                if (d.compared.newer)
                    d.kept = Done::Kept::Newer;
                else if (!m_snap.overwriteOn)
                    d.kept = Done::Kept::Exists;
                break;
            }
        }
        if (d.kept == Done::Kept::Same && m_snap.deleteSourceOn && m_journal) {
            // The source goes once the record naming the file that stays is on the disk.
            JournalLine line;
            line.num("entry", o.index)
                .str("step", "erase")
                .str("source", journalHost(o.sourcePath))
                .str("destination", journalHost(o.destPath))
                .identity("copy", d.compared.destination)
                .boolean("same", true);
            d.commitSeq = m_journal->append(line.done());
            d.pending = true;
            return d;
        }
        if (d.kept != Done::Kept::No) {
            settleKept(p, d);
            return d;
        }
    }
    // Nothing is changed before the run as planned is on the disk.
    if (m_journal && !m_journal->planOnDisk()) {
        o.message = p.action == Action::Rename ? RunText::RenameFailed : RunText::CopyFailed;
        d.record = outcomeRecord(p, d);
        return d;
    }
    switch (p.action) {
    case Action::None:
        return d;
    case Action::Rename:
        d.ok = fs.RenameFile(o.sourcePath, o.destPath);
        o.message = d.ok ? RunText::Renamed : RunText::RenameFailed;
        if (d.ok && m_journal)
            fs.identity(o.destPath, &d.renamed);
        if (d.ok)
            o.log = QStringList{o.sourcePath, RunText::Arrow + o.destPath};
        if (m_journal)
            d.record = outcomeRecord(p, d);
        return d;
    case Action::Copy:
        break;
    }
    CopyRequest request;
    request.durable = m_snap.deleteSourceOn; // flushed to disk first when the source is to go
    request.verify = m_snap.verifyOn;
    request.folders = folders;
    request.expectNew = !p.exists;
    request.cancel = m_cancel;
    if (!m_snap.overwriteOn) // a file that stands there after all is not this run's to replace
        request.beforeReplace = [](int, const QByteArray &, const QByteArray &, const QByteArray &,
                                   const FileIdentity &) { return false; };
    if (m_journal) {
        // A file that stands at the destination is replaced, and a source erased, only once
        // the journal's record naming it is on the disk: the copy waits under its temporary
        // name, and the records of several entries share one flush.
        request.deferReplace = true;
        // Where the disk has no nameless files, the copy has a temporary name throughout: the
        // journal names it first, so that a start after a crash can remove it.
        request.onTemporary = [&](const QByteArray &temporary) {
            m_journal->makeDurable(
                m_journal->append(JournalLine().num("entry", o.index).str("temporary", temporary).done()));
        };
    }
    d.copy = fs.copy(o.sourcePath, o.destPath, request);
    d.ok = d.copy.ok();
    if (d.copy.status == CopyResult::Status::Cancelled) {
        d.cancelled = true;
        return d;
    }
    if (!d.ok) {
        // A copy that did not verify stays in the list; nothing of it stands anywhere.
        if (d.copy.status == CopyResult::Status::Mismatch) {
            o.message = RunText::Mismatch;
            o.mark = EntryMark::Deselect;
        } else if (d.copy.noRoom) {
            o.message = RunText::DriveFull;
        } else {
            o.message = RunText::CopyFailed;
        }
        if (m_journal)
            d.record = outcomeRecord(p, d);
        return d;
    }
    o.hashed = d.copy.hashed;
    o.hashHigh = d.copy.hashHigh;
    o.hashLow = d.copy.hashLow;
    if (!m_journal) {
        settle(p, d);
        return d;
    }
    if (d.copy.pending()) {
        // The file replaced goes to the trash of its drive, the copy's drive: the copy is
        // renamed over it.
        d.trashed = Trash::reserve(d.copy.pendingDestination, dev_t(d.copy.made.dev), &d.trash);
        JournalLine line;
        line.num("entry", o.index).str("step", "replace").str("destination", d.copy.pendingDestination);
        // The copy's temporary name, or the one a nameless copy takes just before the rename:
        // a start after a crash removes it.
        const QByteArray &temporary = d.copy.pendingTemporary.isEmpty() ? d.copy.pendingName : d.copy.pendingTemporary;
        if (!temporary.isEmpty())
            line.str("temporary", temporary);
        line.identity("copy", d.copy.made);
        if (d.trashed)
            line.str("trash", d.trash.file).str("trashinfo", d.trash.info);
        else
            line.null("trash");
        d.commitSeq = m_journal->append(line.done());
        d.pending = true;
    }
    if (m_snap.deleteSourceOn) {
        JournalLine line;
        line.num("entry", o.index)
            .str("step", "erase")
            .str("source", journalHost(o.sourcePath))
            .str("destination", journalHost(o.destPath))
            .identity("copy", d.copy.made);
        d.commitSeq = m_journal->append(line.done());
        d.pending = true;
    }
    if (!d.pending)
        settle(p, d);
    return d;
}

void RunEngine::commit(Ticket &p, Done &d) const
{
    if (!d.pending)
        return;
    d.pending = false;
    FileSystem &fs = FileSystem::instance();
    const EntryOutcome &o = p.out;
    if (d.kept == Done::Kept::Same) {
        if (m_journal->makeDurable(d.commitSeq))
            d.deleted = eraseCompared(o.sourcePath, d.compared.source);
        settleKept(p, d);
        return;
    }
    if (d.copy.pending()) {
        FileIdentity made;
        const bool durable = m_snap.deleteSourceOn;
        // Where the old file cannot go to the trash, it is replaced as it always was.
        bool moved = false;
        auto toTrash = [&] {
            if (d.trashed) {
                const QByteArray &dest = d.copy.pendingDestination;
                d.trashed = moved = Trash::move(AT_FDCWD, dest, d.trash);
            }
        };
        if (m_journal && !m_journal->makeDurable(d.commitSeq)) {
            fs.abandonReplace(d.copy);
            d.ok = false;
        } else {
            d.ok = fs.commitReplace(d.copy, durable, toTrash, &made);
        }
        if (!d.ok) {
            // The file that was to be replaced goes back to its place; should that fail, it stays
            // in the trash with its .trashinfo, where a file manager shows it.
            if (moved)
                Trash::restore(d.trash, d.copy.pendingDestination);
            else if (d.trashed)
                Trash::release(d.trash);
            d.trashed = false;
            p.out.message = RunText::CopyFailed;
            if (m_journal)
                d.record = outcomeRecord(p, d);
            return;
        }
        d.copy.made = made;
        d.copy.pendingTemporary.clear();
        d.copy.pendingFd = -1;
    }
    // Through a link the destination may still be the source itself: keep it.
    if (m_snap.deleteSourceOn && !fs.sameFile(o.sourcePath, o.destPath))
        d.deleted = (!m_journal || m_journal->makeDurable(d.commitSeq)) && fs.DeleteFile(o.sourcePath);
    settle(p, d);
}

// The message, log lines and record of a copy whose steps are all done.
void RunEngine::settle(Ticket &p, Done &d) const
{
    FileSystem &fs = FileSystem::instance();
    EntryOutcome &o = p.out;
    if (!m_journal && m_snap.deleteSourceOn && !fs.sameFile(o.sourcePath, o.destPath))
        d.deleted = fs.DeleteFile(o.sourcePath);
    o.message = p.exists || d.copy.replaced ? RunText::Copied + RunText::Overwritten : RunText::Copied;
    if (m_snap.deleteSourceOn)
        o.message += d.deleted ? RunText::Deleted : RunText::NotDeleted;
    if (!m_snap.deleteSourceOn || d.deleted)
        o.log = QStringList{o.sourcePath, RunText::Arrow + o.destPath};
    if (m_journal)
        d.record = outcomeRecord(p, d);
}

CompareRequest RunEngine::compareRequest(const Ticket &p, FolderHandles *folders) const
{
    CompareRequest r;
    r.granularityNs = p.drive ? p.drive->timeGranularityNs() : 1;
    r.byContent = m_snap.verifyOn;
    r.confirmContent = m_snap.deleteSourceOn; // a source is never erased on dates alone
    r.folders = folders;
    r.cancel = m_cancel;
    r.source = sourceLook(p.out.index);
    if (r.source && p.trustLooks) {
        const FileIdentity &d = m_looks[size_t(p.out.index)].destination;
        r.destination = d.size >= 0 ? &d : nullptr;
    }
    return r;
}

bool RunEngine::settledByLooks(const Ticket &p) const
{
    if (!p.compare || !p.trustLooks || p.action != Action::Copy || !p.exists)
        return false;
    const CompareRequest r = compareRequest(p, nullptr);
    return r.destination && FileSystem::sameByLooks(r);
}

bool RunEngine::sourceSize(const EntryOutcome &o, qint64 *size) const
{
    if (const FileIdentity *known = sourceLook(o.index)) {
        *size = known->size;
        return true;
    }
    return FileSystem::instance().FileLength(o.sourcePath, size);
}

int RunEngine::lookTrustMs = 2000;

const FileIdentity *RunEngine::sourceLook(int index) const
{
    // A size of -1: the source was not looked at, or was no plain file. A look taken longer
    // ago than a comparison's own would be, in a long run, is taken again.
    if (size_t(index) >= m_looks.size() || m_looks[size_t(index)].source.size < 0
        || std::chrono::steady_clock::now() > m_looksUntil)
        return nullptr;
    return &m_looks[size_t(index)].source;
}

// Erases a source beside the file found the same, only while it is still the file compared.
bool RunEngine::eraseCompared(const QString &source, const FileIdentity &compared)
{
    FileSystem &fs = FileSystem::instance();
    FileIdentity now;
    return fs.identity(source, &now) && now == compared && fs.DeleteFile(source);
}

// The message, log lines and record of an entry whose destination was kept.
void RunEngine::settleKept(Ticket &p, Done &d) const
{
    EntryOutcome &o = p.out;
    // Built in one piece: a run that finds every file the same makes one for each.
    auto at = [&o](QLatin1String what) -> QString {
        return RunText::Arrow % o.destFolder % QLatin1String("->") % o.destName % what;
    };
    switch (d.kept) {
    case Done::Kept::No:
        return;
    case Done::Kept::Same:
        if (!m_journal && m_snap.deleteSourceOn)
            d.deleted = eraseCompared(o.sourcePath, d.compared.source);
        o.message = RunText::Same;
        if (m_snap.deleteSourceOn)
            o.message += d.deleted ? RunText::Deleted : RunText::NotDeleted;
        if (!m_snap.deleteSourceOn || d.deleted)
            o.log = QStringList{o.sourcePath, at(QLatin1String(" SAME. NOT Copied."))};
        o.hashed = d.compared.hashed;
        o.hashHigh = d.compared.hashHigh;
        o.hashLow = d.compared.hashLow;
        break;
    case Done::Kept::Newer:
        o.message = RunText::Newer;
        o.log = QStringList{o.sourcePath, at(QLatin1String(" NEWER. NOT Copied."))};
        break;
    case Done::Kept::Exists:
        o.message = RunText::Exists;
        o.log = QStringList{o.sourcePath, at(QLatin1String(" EXISTS!. NOT Copied, Overwrite disabled."))};
        break;
    }
    if (m_journal)
        d.record = outcomeRecord(p, d);
}

const char *RunEngine::outcomeName(const Ticket &p, const Done &d)
{
    switch (d.kept) {
    case Done::Kept::Same:
        return "same";
    case Done::Kept::Newer:
        return "newer";
    case Done::Kept::Exists:
        return "refused";
    case Done::Kept::No:
        break;
    }
    if (p.action == Action::Rename)
        return d.ok ? "renamed" : "failed";
    if (p.action == Action::Copy)
        return !d.ok ? (d.copy.status == CopyResult::Status::Cancelled || d.cancelled ? "cancelled" : "failed")
            : d.copy.replaced ? "overwritten"
                              : "copied";
    return p.out.message == RunText::CopyFailed ? "failed" : "refused";
}

// What an entry did, for the journal.
QByteArray RunEngine::outcomeRecord(const Ticket &p, const Done &d) const
{
    const EntryOutcome &o = p.out;
    JournalLine line;
    line.num("entry", o.index);
    line.str("outcome", outcomeName(p, d));
    // The plan line holds the source, and the destination unless serials moved it.
    if (m_serials) {
        const QByteArray dest = journalHost(o.destPath);
        if (!dest.isEmpty())
            line.str("destination", dest);
    }
    if (d.kept == Done::Kept::Same) {
        line.identity("file", d.compared.destination);
        if (m_snap.deleteSourceOn)
            line.boolean("erased", d.deleted);
        if (d.compared.hashed)
            line.str("xxh128", QByteArray::number(d.compared.hashHigh, 16).rightJustified(16, '0')
                                   + QByteArray::number(d.compared.hashLow, 16).rightJustified(16, '0'));
    } else if (d.kept != Done::Kept::No) {
        line.str("message", o.message);
    } else if (p.action == Action::Rename && d.ok) {
        line.identity("file", d.renamed);
    } else if (p.action == Action::Copy && d.ok) {
        line.identity("copy", d.copy.made);
        if (m_snap.deleteSourceOn)
            line.boolean("erased", d.deleted);
        if (d.copy.replaced) {
            if (d.trashed)
                line.str("trash", d.trash.file).str("trashinfo", d.trash.info);
            else
                line.null("trash"); // the replaced file is gone
        }
        if (d.copy.hashed)
            line.str("xxh128", QByteArray::number(d.copy.hashHigh, 16).rightJustified(16, '0')
                                   + QByteArray::number(d.copy.hashLow, 16).rightJustified(16, '0'));
    }
    if (!d.ok && p.action == Action::None)
        line.str("message", o.message);
    return line.done();
}

// Makes the destination folder's missing chain, and records each folder made, so that an
// undo can remove what the run added.
bool RunEngine::makeRecordedFolders(const QString &destFolder)
{
    FileSystem &fs = FileSystem::instance();
    QStringList missing;
    QString f = destFolder;
    while (f.size() > 3 && !fs.isFolder(f)) {
        missing.prepend(f);
        const qsizetype slash = f.lastIndexOf(QLatin1Char('\\'));
        if (slash < 2)
            break;
        f.truncate(slash);
    }
    if (!missing.isEmpty() && !m_journal->planOnDisk())
        return false;
    const bool ok = MakeFolderChain(destFolder);
    for (const QString &m : missing)
        if (fs.isFolder(m))
            m_journal->append(JournalLine().str("folder", journalHost(m)).done());
    return ok;
}

EntryOutcome RunEngine::finish(Ticket &p, const Done &d)
{
    EntryOutcome &o = p.out;
    if (p.action != Action::None) {
        const quint64 srcKey = m_sourceKeys[o.index];
        auto it = std::find(m_inFlight.begin(), m_inFlight.end(), srcKey);
        if (it != m_inFlight.end()) {
            *it = m_inFlight.back();
            m_inFlight.pop_back();
        }
    }
    const bool wrote = d.ok; // a copy or a rename in place stands at the destination
    if (wrote) {
        const DriveInfo *drive = p.drive && p.drive->known() ? p.drive : &m_drives.of(o.destFolder);
        noteWritten(drive);
        if (drive->writesThroughDaemon()) {
            auto it = std::find_if(m_daemonFiles.begin(), m_daemonFiles.end(), [&](const auto &x) { return x.first == drive; });
            if (it == m_daemonFiles.end())
                it = m_daemonFiles.insert(m_daemonFiles.end(), {drive, {}});
            it->second.push_back(journalHost(o.destPath));
        }
    }
    if (d.deleted)
        noteWritten(&m_drives.of(o.folder));
    if (m_mode == Mode::Copy && m_serials && !wrote && d.kept != Done::Kept::Same && p.claimed)
        m_claimed.remove(p.claim);
    o.outcome = outcomeName(p, d);
    o.bytes = d.kept == Done::Kept::Same ? d.compared.destination.size
        : !d.ok                          ? 0
        : p.action == Action::Copy       ? d.copy.made.size
                                         : d.renamed.size;
    if (d.cancelled) {
        o.cancelled = true;
        o.message.clear();
        o.log.clear();
        o.mark = EntryMark::Deselect; // stays listed, unselected, as the entries not reached
        o.successCount = m_summary.successCount;
        return std::move(o);
    }
    // A file the run writes needs no note in the listings: its name is claimed, so no later
    // entry asks for it. A name the run takes away does.
    bool done = false;
    // The source, when the entry was to erase it: an erase that failed raises its box, and
    // the entry is not done.
    auto sourceSettled = [&] {
        if (!m_snap.deleteSourceOn)
            return true;
        if (!d.deleted) {
            raise(o, RunBox::DeleteError);
            return false;
        }
        m_listings.removed(o.folder, o.name);
        m_namesTaken = true;
        return true;
    };
    switch (d.kept) {
    case Done::Kept::No:
        break;
    case Done::Kept::Same:
        done = sourceSettled();
        break;
    case Done::Kept::Exists:
        m_summary.overwriteBlocked = true;
        break;
    case Done::Kept::Newer:
        break;
    }
    switch (d.kept != Done::Kept::No ? Action::None : p.action) {
    case Action::None:
        break;
    case Action::Rename:
        if (!d.ok) {
            raise(o, RunBox::CopyError);
            break;
        }
        m_listings.removed(o.folder, o.name);
        m_namesTaken = true;
        done = true;
        break;
    case Action::Copy:
        if (!d.ok) {
            raise(o, d.copy.status == CopyResult::Status::Mismatch ? RunBox::Mismatch : RunBox::CopyError);
            break;
        }
        done = sourceSettled();
        break;
    }
    if (m_journal)
        m_journal->append(d.record.isEmpty() ? outcomeRecord(p, d) : d.record);
    if (done) {
        o.mark = EntryMark::Select;
        o.success = true;
        o.successCount = ++m_summary.successCount;
    } else if (!o.success) {
        o.successCount = m_summary.successCount;
    }
    return std::move(o);
}

bool RunEngine::refusedByDrive(EntryOutcome &o, const DriveInfo &drive)
{
    RunBox box = RunBox::None;
    qint64 size = 0;
    if (!drive.accepts(o.destName)) {
        o.message = RunText::DriveName;
        box = RunBox::DriveName;
    } else if (drive.sizeLimit > 0 && sourceSize(o, &size) && size >= drive.sizeLimit) {
        o.message = RunText::DriveSize;
        box = RunBox::DriveSize;
    } else {
        return false;
    }
    if (m_mode == Mode::Copy)
        o.mark = EntryMark::Deselect; // stays in the list
    m_summary.driveRefused = true;
    raise(o, box);
    return true;
}

void RunEngine::noteWritten(const DriveInfo *drive)
{
    if (drive && drive->known() && std::find(m_written.begin(), m_written.end(), drive) == m_written.end())
        m_written.push_back(drive);
}

// A bound on the room a run needs, without the names: every entry whose folder passes the
// pivot counted whole. Names only take entries out (refused, or the same file already there),
// so a bound that fits every drive means the run fits. False when it does not fit or cannot be
// worked out this way; then the names are worked out.
bool RunEngine::roomSurelyEnough()
{
    if (m_snap.planned || m_snap.map.byDate)
        return false; // destinations from a plan or from each file's date
    const int n = total();
    std::vector<const DriveInfo *> driveOf(size_t(qMax(n, 0)), nullptr);
    QString lastFolder;
    const DriveInfo *lastDrive = nullptr;
    for (int i = 0; i < n; ++i) {
        const RunEntry &e = m_snap.entries[i];
        if (i == 0 || e.folder != lastFolder) {
            const Destination d = MapFolder(m_snap.map, e.folder);
            lastDrive = d.pivotPassed ? &m_drives.of(d.destFolder) : nullptr;
            lastFolder = e.folder;
        }
        driveOf[size_t(i)] = lastDrive;
    }
    struct Need {
        const DriveInfo *drive;
        quint64 needed, free, block;
    };
    std::vector<Need> needs;
    for (const DriveInfo *drive : driveOf) {
        if (!drive || !drive->known()
            || std::any_of(needs.begin(), needs.end(), [&](const Need &x) { return x.drive == drive; }))
            continue;
        Need x{drive, 0, 0, 1};
        if (!drive->freeSpace(&x.free, &x.block))
            return false;
        needs.push_back(x);
    }
    if (needs.empty())
        return true;
    // Sizes on every core, a share of the list each, each folder opened once.
    const int parts = sharesFor(n, 256, 8);
    std::vector<std::vector<quint64>> partNeeds(size_t(parts), std::vector<quint64>(needs.size(), 0));
    FileSystem &fs = FileSystem::instance();
    auto work = [&](int part, int from, int to) {
        std::vector<quint64> &mine = partNeeds[size_t(part)];
        const DriveInfo *drive = nullptr;
        size_t k = 0;
        const QString *folder = nullptr;
        FolderHandles folders; // each source folder opened once, each file looked up in it
        const FolderHandles::Folder *open = nullptr;
        for (int i = from; i < to; ++i) {
            if (!driveOf[size_t(i)] || !driveOf[size_t(i)]->known())
                continue;
            if (driveOf[size_t(i)] != drive) {
                drive = driveOf[size_t(i)];
                k = size_t(std::find_if(needs.begin(), needs.end(), [&](const Need &x) { return x.drive == drive; })
                           - needs.begin());
            }
            const RunEntry &e = m_snap.entries[i];
            if (!folder || e.folder != *folder) {
                open = folders.get(e.folder);
                folder = &e.folder;
            }
            qint64 size = 0;
            if (fs.FileLength(open, e.name, &size))
                mine[k] += (quint64(size) + needs[k].block - 1) / needs[k].block * needs[k].block;
        }
    };
    inShares(n, parts, work);
    for (size_t k = 0; k < needs.size(); ++k) {
        quint64 needed = 0;
        for (const std::vector<quint64> &p : partNeeds)
            needed += p[k];
        if (needed > needs[k].free)
            return false;
    }
    return true;
}

std::vector<RunEngine::SpaceShortfall> RunEngine::spaceShortfall()
{
    // Only changed files take the looks and the mapped entries of the full pass below.
    if (!m_snap.onlyChangedOn && roomSurelyEnough())
        return {};
    // Names and sizes are worked out on every core, a share of the list each: for 10,000
    // files this is most of the wait before a run starts. The drives are looked up here after.
    struct Item {
        QString folder, name;
        QString destPath; // only changed files: looked at when the room seems short
        qint64 size = -1; // -1: not counted
    };
    const int n = total();
    std::vector<Item> items(size_t(qMax(n, 0)));
    FileSystem &fs = FileSystem::instance();
    // Only changed files: the looks at each source and at what stands at its destination are
    // the ones its comparison takes, so a run that finds every file the same looks at each
    // file once, here, on several threads. The destination is looked at only where its name
    // does not depend on the run's outcomes (serials, names the dates give twice).
    Looks unknown;
    unknown.source.size = unknown.destination.size = -1;
    m_looks.assign(m_snap.onlyChangedOn ? size_t(qMax(n, 0)) : 0, unknown);
    const bool lookAtDestinations = !m_serials && !m_numberClashes;
    // Only changed files, where names do not depend on the run's outcomes: the run takes the
    // entries as mapped here, which a run that compares and copies nothing spends a good part
    // of its time on.
    const bool keep = m_snap.onlyChangedOn && !m_serials && m_mode == Mode::Copy;
    Prepared none;
    none.index = -1;
    m_prepared.assign(keep ? size_t(qMax(n, 0)) : 0, none);
    // The journal's plan lines are written here, each part of the list its own share.
    const bool plan = plansInRoomCheck();
    const bool removal = m_snap.map.renameOn && m_snap.map.rename.rules.RemoveOn != 0;
    const int parts = sharesFor(n, 256, 8);
    std::vector<QByteArray> planned(size_t(plan ? parts : 0));
    auto work = [&](int part, int from, int to) {
        Prepared previous;
        FolderHandles folders; // files follow one another folder by folder
        JournalHostPaths sources, destinations;
        QByteArray *text = plan ? &planned[size_t(part)] : nullptr;
        if (text)
            text->reserve(qsizetype(to - from) * 160);
        for (int i = from; i < to; ++i) {
            Prepared p = prepare(i, 0, i > from ? &previous : nullptr);
            if (!p.keyed)
                nameKeys(p);
            const Destination &d = p.d;
            if (text)
                RunJournal::appendPlanLine(text, i, sources.of(p.folder, p.name),
                                           d.pivotPassed ? destinations.of(d.destFolder, d.destName) : QByteArray(),
                                           removal, m_snap.planned ? m_snap.entries[i].plannedRemoveFailed : d.removeFailed);
            if (d.pivotPassed && !(m_snap.map.renameOn && d.removeFailed) && !d.nameIllegal && p.validName
                && !p.samePathText) {
                Item &item = items[size_t(i)];
                FileLook look;
                if (fs.look(d.sourcePath, &folders, &look) && !look.folder)
                    item.size = look.id.size;
                if (look.regular && m_snap.onlyChangedOn) {
                    m_looks[size_t(i)].source = look.id;
                    FileLook there;
                    if (lookAtDestinations && fs.look(d.destPath, &folders, &there, false) && there.regular)
                        m_looks[size_t(i)].destination = there.id;
                }
                if (m_snap.onlyChangedOn)
                    item.destPath = d.destPath;
                item.folder = d.destFolder;
                item.name = d.destName;
            }
            if (keep)
                m_prepared[size_t(i)] = p;
            previous = std::move(p);
        }
    };
    inShares(n, parts, work);
    if (plan) {
        m_planLines = joined(planned);
        m_planMade = true;
    }

    struct Need {
        const DriveInfo *drive;
        QString folder;
        quint64 needed, free, block;
    };
    std::vector<Need> needs;
    for (const Item &item : items) {
        if (item.folder.isNull())
            continue;
        const DriveInfo &drive = m_drives.of(item.folder);
        auto need = std::find_if(needs.begin(), needs.end(), [&](const Need &x) { return x.drive == &drive; });
        if (need == needs.end() && drive.known()) {
            Need x{&drive, item.folder, 0, 0, 1};
            if (drive.freeSpace(&x.free, &x.block))
                need = needs.insert(needs.end(), x);
        }
        if (need != needs.end() && drive.accepts(item.name) && item.size >= 0
            && !(drive.sizeLimit > 0 && item.size >= drive.sizeLimit))
            need->needed += (quint64(item.size) + need->block - 1) / need->block * need->block;
    }
    // Only changed files: a file of the same size that stands there is most likely the same, and
    // left alone it needs no room. Looked at only for a drive that seems too small.
    if (m_snap.onlyChangedOn) {
        for (const Item &item : items) {
            if (item.folder.isNull() || item.size < 0)
                continue;
            const DriveInfo &drive = m_drives.of(item.folder);
            auto need = std::find_if(needs.begin(), needs.end(), [&](const Need &x) { return x.drive == &drive; });
            qint64 standing = -1;
            if (need != needs.end() && need->needed > need->free && drive.accepts(item.name)
                && fs.FileLength(item.destPath, &standing) && standing == item.size)
                need->needed -= qMin(need->needed, (quint64(item.size) + need->block - 1) / need->block * need->block);
        }
    }
    std::vector<SpaceShortfall> out;
    for (const Need &x : needs)
        if (x.needed > x.free) {
            out.push_back({x.folder, x.needed, x.free});
            if (std::find(m_filling.begin(), m_filling.end(), x.drive) == m_filling.end())
                m_filling.push_back(x.drive);
        }
    // A run that waits for an answer first looks at its sources again.
    if (!out.empty())
        m_looks.clear();
    m_looksUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(lookTrustMs);
    return out;
}

void RunEngine::startPlan()
{
    if (plansInRoomCheck() || m_planAside.valid())
        return;
    // Names that depend on the outcomes, or on one another, are worked out by the run itself.
    if (m_mode != Mode::Copy || m_serials || m_numberClashes || m_snap.planned) {
        m_planAside = std::async(std::launch::async, [this] { return RunJournal::planLines(m_snap); });
        return;
    }
    m_planAside = std::async(std::launch::async, [this] {
        const int n = total();
        Prepared none;
        none.index = -1;
        m_planKept.assign(size_t(qMax(n, 0)), none);
        const bool removal = m_snap.map.renameOn && m_snap.map.rename.rules.RemoveOn != 0;
        // A share of the list on each core: this is the wait before a run's first copy.
        const int parts = sharesFor(n, 1024, 4);
        std::vector<QByteArray> texts(static_cast<size_t>(parts));
        auto work = [&](int part, int from, int to) {
            JournalHostPaths sources, destinations;
            QByteArray &text = texts[size_t(part)];
            text.reserve(qsizetype(to - from) * 160);
            for (int i = from; i < to; ++i) {
                Prepared &p = m_planKept[size_t(i)];
                p = mapEntry(i, 0, i > from ? &m_planKept[size_t(i - 1)] : nullptr);
                const Destination &d = p.d;
                RunJournal::appendPlanLine(&text, i, sources.of(p.folder, p.name),
                                           d.pivotPassed ? destinations.of(d.destFolder, d.destName) : QByteArray(),
                                           removal, d.removeFailed);
            }
        };
        inShares(n, parts, work);
        return joined(texts);
    });
}

QByteArray RunEngine::planLines()
{
    if (m_planAside.valid()) {
        QByteArray text = m_planAside.get();
        if (m_prepared.empty())
            m_prepared = std::move(m_planKept);
        m_planKept.clear();
        return text;
    }
    if (!m_planMade)
        return RunJournal::planLines(m_snap);
    m_planMade = false;
    return std::move(m_planLines);
}

void RunEngine::readDates(const RunSnapshot &snap)
{
    const MapSettings &m = snap.map;
    if (!m.readsDates() || !m.dates)
        return;
    const bool nameDate = m.renameOn && m.rename.date.on();
    const bool taken = (nameDate && m.rename.date.source == DateSourceKind::Taken) || m.byDate;
    const bool modified = nameDate && m.rename.date.source != DateSourceKind::Taken;
    const int n = int(snap.entries.size());
    // Metadata reads wait on the disk more than on the processor.
    const int parts = n < 64 ? 1 : qBound(1, int(std::thread::hardware_concurrency()) * 2, 8);
    m.dates->readList(snap.entries, taken, modified, parts);
}

bool RunEngine::syncWrittenFileSystems() const
{
    bool ok = true;
    for (const DriveInfo *drive : m_written)
        ok = drive->flush() && ok;
    // Done means on the device behind a FUSE daemon too.
    for (const auto &[drive, files] : m_daemonFiles)
        ok = drive->flushThroughDaemon(files) && ok;
    return ok;
}
