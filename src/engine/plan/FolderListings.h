#pragma once
#include <QHash>
#include <QSet>
#include <QString>

// The file listings of the folders a run writes to, each read once and then kept current
// with the names the run takes away (a name it writes is claimed, so no later entry asks for
// it), so that an existence test does not list the folder again for every file. Folders are keyed by their resolved host path, so two ways
// of writing one folder (a doubled backslash, a linked folder) share one listing.
class FolderListings {
public:
    FolderListings() = default;
    FolderListings(const FolderListings &) = delete; // it points into its own listings
    FolderListings &operator=(const FolderListings &) = delete;
    // Whether the folder's listing holds a name equal to lowerName without regard to case
    // (lowerName already lower-cased with the full mapping).
    bool contains(const QString &folder, const QString &lowerName);
    void removed(const QString &folder, const QString &name);

private:
    struct Listing {
        QSet<QString> names;           // as on disk
        QHash<QString, int> lowerCounts; // lower-cased name -> how many names fold to it
    };
    QString key(const QString &folder);
    QHash<QString, Listing> m_listings;
    // The folder asked last and its listing: a run's entries come folder by folder. Set anew
    // whenever a listing is added (which may move the others).
    QString m_lastFolder;
    Listing *m_lastListing = nullptr;
    QHash<QString, QString> m_keys; // folder as written -> resolved host path, for the run
};
