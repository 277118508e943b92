/*
 * Picks file names by semicolon-separated wildcard patterns, and collects the matching files below
 * a folder. NameFilter sorts each pattern once, when it is built: it either takes every name, is a
 * plain ending test, or becomes a case-insensitive regular expression, so matches tries the cheap
 * tests first. walk keeps a stack of folders in drive form and converts each one to its host path
 * to stat it. It skips any folder whose device and inode it has seen already, then lists that
 * folder's files and subfolders through FileSystem. Each file that passes the filter is stored
 * with its folder's normalized text.
 */
#include "engine/fs/FolderTree.h"

#include "engine/fs/FileSystem.h"
#include "engine/fs/FileSystemInternal.h"
#include "engine/text/PathUtil.h"

#include <QSet>

#include <sys/stat.h>

NameFilter::NameFilter(const QString &patterns)
{
    // Blank pieces are skipped, so "*.jpg;;" holds one pattern; a "*" or "*.*" sets m_all, yet the
    // patterns beside it are still stored.
    for (QString p : patterns.split(QLatin1Char(';'))) {
        p = p.trimmed();
        if (p.isEmpty())
            continue;
        if (p == QLatin1String("*") || p == QLatin1String("*.*")) {
            m_all = true;
            continue;
        }
        // For "*.jpg" the tail is ".jpg" and holds no wildcard, so it becomes an ending test;
        // "*.j?g" or "a*" go to an expression instead.
        const QString tail = p.mid(1);
        if (p.startsWith(QLatin1Char('*')) && !tail.contains(QLatin1Char('*')) && !tail.contains(QLatin1Char('?'))
            && !tail.contains(QLatin1Char('['))) {
            m_endings.append(tail);
            continue;
        }
        m_rest.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(p),
                                         QRegularExpression::CaseInsensitiveOption));
    }
    // Only blank patterns, such as " ; ", leave nothing to test, so every name passes.
    if (m_endings.isEmpty() && m_rest.isEmpty())
        m_all = true;
}

bool NameFilter::matches(const QString &name) const
{
    if (m_all)
        return true;
    for (const QString &e : m_endings)
        if (name.endsWith(e, Qt::CaseInsensitive))
            return true;
    for (const QRegularExpression &re : m_rest)
        if (re.isValid() && re.match(name).hasMatch())
            return true;
    return false;
}

FolderTree FolderTree::walk(const QString &folder, const NameFilter &filter, const std::atomic<bool> *stop,
                            const std::function<void(int, int, const QString &)> &progress)
{
    FolderTree t;
    FileSystem &fs = FileSystem::instance();
    // Folders are known by device and inode, so two paths to one folder count once.
    QSet<QPair<quint64, quint64>> seen;
    QStringList pending{folder}; // a stack: the next folder is its last
    QStringList files, subs;
    while (!pending.isEmpty()) {
        if (stop && stop->load()) {
            t.stopped = true;
            break;
        }
        const QString current = pending.takeLast();
        QString host;
        struct stat st;
        // A path with no host form, one that cannot be stat'ed, or one that is not a folder counts
        // as unreadable.
        if (!fs.toHost(current, &host) || !FileSystemInternal::statPath(host, &st)
            || !S_ISDIR(st.st_mode)) {
            ++t.foldersUnreadable;
            continue;
        }
        // A folder seen before is skipped without counting it as walked or as unreadable.
        if (seen.contains({quint64(st.st_dev), quint64(st.st_ino)}))
            continue;
        seen.insert({quint64(st.st_dev), quint64(st.st_ino)});
        // files and subs are reused for each folder. A folder that fails here stays in seen.
        if (!fs.ListFiles(current, &files) || !fs.ListFolders(current, &subs)) {
            ++t.foldersUnreadable;
            continue;
        }
        ++t.foldersWalked;
        // Normalized once per folder, so all of its entries share one text.
        const QString stored = NormalizeFolder(current);
        for (const QString &name : std::as_const(files)) {
            if (filter.matches(name)) {
                t.names.append(name);
                t.folders.append(stored);
            }
        }
        // Pushed last to first, so the first subfolder is walked next.
        const QString below = current.endsWith(QLatin1Char('\\')) ? current : current + QLatin1Char('\\');
        // With subs a, b and c, the loop pushes c, then b, then a, so a is popped next.
        for (qsizetype i = subs.size() - 1; i >= 0; --i)
            pending.append(below + subs[i]);
        if (progress)
            progress(t.foldersWalked, int(t.names.size()), stored);
    }
    return t;
}
