#pragma once
#include <QByteArray>
#include <QString>

#include <sys/types.h>

// The freedesktop.org trash of the volume a file is on: the home trash for the home file
// system, $topdir/.Trash/$uid or $topdir/.Trash-$uid for any other, with a .trashinfo for
// each file, so the desktop's file manager shows it and can put it back.
struct TrashSpot {
    QByteArray file; // where the file goes: <trash>/files/<name>
    QByteArray info; // its <trash>/info/<name>.trashinfo, written when the spot is taken
};

namespace Trash {
// Takes a place for the file at host path (it must exist, on device dev) in the trash of its
// volume and writes its .trashinfo. False when no trash can be made there.
bool reserve(const QByteArray &host, dev_t dev, TrashSpot *spot);
// Moves the file (named in dir, as openat takes it) into its spot; on failure the spot is
// given up.
bool move(int dir, const QByteArray &name, const TrashSpot &spot);
// Gives up a spot whose file never came.
void release(const TrashSpot &spot);
// Puts a trashed file back at host path, which must be free; the .trashinfo goes.
bool restore(const TrashSpot &spot, const QByteArray &host);
// The home trash folder ($XDG_DATA_HOME/Trash).
QByteArray homeTrash();
} // namespace Trash
