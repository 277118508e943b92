#pragma once
// Helpers the parts of FileSystem share: path checks, host names, file identities, where a
// drive path is on this system, temporary names and the loops that copy and hash content.
#include "engine/fs/FileSystem.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <xxhash.h>

namespace FileSystemInternal {

bool validComponent(QStringView c);
QByteArray enc(const QString &host);
bool decodeHost(QByteArrayView bytes, QString *text);
bool statPath(const QString &host, struct stat *st);
FileIdentity identityOf(const struct stat &st);

// A file's folder as a handle and its name in it: from the caller's open folders when it
// keeps them, otherwise the whole path from the working folder.
struct At {
    int dir = AT_FDCWD;
    QByteArray name;   // the name within dir (the whole path without a handle)
    QByteArray folder; // the folder's own path
};

At locateWhole(const QByteArray &path);
bool locate(const QString &drivePath, FolderHandles *folders, At *at, bool needName);

bool temporaryName(const At &dest, QByteArray *name);

enum class CopyEnd { Done, Failed, Cancelled };
CopyEnd copyContents(int in, int out, off_t size, const std::atomic<bool> *cancel);
CopyEnd copySparse(int in, int out, off_t size, const std::atomic<bool> *cancel, XXH3_state_t *hash);
CopyEnd copyHashing(int in, int out, off_t size, const std::atomic<bool> *cancel, XXH3_state_t *hash);
CopyEnd readBack(int fd, off_t size, const std::atomic<bool> *cancel, XXH128_hash_t *hash);
CopyEnd hashRead(int fd, off_t size, const std::atomic<bool> *cancel, XXH128_hash_t *hash);

} // namespace FileSystemInternal
