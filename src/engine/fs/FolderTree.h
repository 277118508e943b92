#pragma once
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>

// Which file names a list of patterns takes: "*.jpg;*.cr3", "?" and "*" as wildcards, the
// case of letters ignored; no pattern (an empty text) takes every name, as "*" and "*.*" do.
class NameFilter {
public:
    explicit NameFilter(const QString &patterns = QString());
    bool matches(const QString &name) const;
    bool takesAll() const { return m_all; }

private:
    bool m_all = false;
    QStringList m_endings;              // "*.jpg" is a name ending in ".jpg": no expression needed
    QVector<QRegularExpression> m_rest; // every other pattern
};

// The files below a folder in the order the browsers show them: a folder's files as the file
// box sorts them, then each of its subfolders in turn, as the folder box sorts them, before
// the next. Names the browsers leave out are left out here too. A folder reached twice (through
// a link) is walked once, so a link back up the tree ends nothing and repeats nothing.
struct FolderTree {
    QStringList names;
    QStringList folders; // each entry's folder (stored form); entries of one folder share one text
    int foldersWalked = 0;
    int foldersUnreadable = 0; // could not be listed: their files are missing
    bool stopped = false;      // stop was set: the files found until then are here

    // progress, when given, is called on the walking thread after each folder.
    static FolderTree walk(const QString &folder, const NameFilter &filter, const std::atomic<bool> *stop = nullptr,
                           const std::function<void(int folders, int files, const QString &current)> &progress = {});
};
