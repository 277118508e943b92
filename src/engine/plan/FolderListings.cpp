#include "engine/plan/FolderListings.h"

#include "engine/fs/FileSystem.h"

#include <QFile>
#include <QStringList>

#include <cstdlib>

QString FolderListings::key(const QString &folder)
{
    // Resolving links reads every name of the path: once per folder is enough for a run.
    auto it = m_keys.constFind(folder);
    if (it != m_keys.constEnd())
        return *it;
    QString host;
    if (!FileSystem::instance().toHost(folder, &host))
        return QString();
    // Keyed by the resolved path's bytes: as text, a name that is not UTF-8 reads like its
    // U+FFFD look-alike, and two folders must never share one listing.
    char *resolved = ::realpath(QFile::encodeName(host).constData(), nullptr);
    if (!resolved)
        return QString();
    const QString k = QString::fromLatin1(resolved);
    ::free(resolved);
    m_keys.insert(folder, k);
    return k;
}

bool FolderListings::contains(const QString &folder, const QString &lowerName)
{
    if (m_lastListing && folder == m_lastFolder)
        return m_lastListing->lowerCounts.value(lowerName) > 0;
    const QString k = key(folder);
    if (k.isEmpty())
        return false;
    auto it = m_listings.find(k);
    if (it == m_listings.end()) {
        QStringList names;
        if (!FileSystem::instance().FileNames(folder, &names)) // no order needed: a set is made of it
            return false; // not kept: a later call reads the folder again
        Listing l;
        l.names.reserve(names.size());
        l.lowerCounts.reserve(names.size());
        for (const QString &name : names) {
            l.names.insert(name);
            ++l.lowerCounts[name.toLower()];
        }
        it = m_listings.insert(k, std::move(l));
    }
    m_lastFolder = folder;
    m_lastListing = &*it;
    return it->lowerCounts.value(lowerName) > 0;
}

void FolderListings::removed(const QString &folder, const QString &name)
{
    Listing *l = m_lastListing && folder == m_lastFolder ? m_lastListing : nullptr;
    if (!l) {
        auto it = m_listings.find(key(folder));
        if (it == m_listings.end())
            return;
        l = &*it;
        m_lastFolder = folder;
        m_lastListing = l;
    }
    if (!l->names.remove(name))
        return;
    const QString lower = name.toLower();
    auto count = l->lowerCounts.find(lower);
    if (count != l->lowerCounts.end() && --*count <= 0)
        l->lowerCounts.erase(count);
}
