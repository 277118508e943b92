// The run engine: its construction, the keys that tell files apart, and one entry at a time.
#include "engine/run/RunEngine.h"

#include "engine/fs/FileSystem.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cstdlib>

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
    // Read through a const view: the list is shared with the caller's snapshot, and a
    // writable walk would copy all of it.
    for (const RunEntry &e : std::as_const(m_snap.entries)) {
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
    planMoves();
    if (m_moves.active)
        return nextPlanned();
    Ticket t = take();
    decide(t);
    Done d = execute(t, &m_folders);
    commit(t, d);
    return finish(t, d);
}
