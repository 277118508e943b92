/*
 * Splits and builds backslash paths that start with a drive letter or a network prefix.
 * MakeFolderChain passes a folder to SplitFirstComponent one component at a time, creating and
 * entering each folder through the shared FileSystem.
 */
#include "engine/text/PathUtil.h"

#include "engine/rename/RenameRules.h"

#include "engine/fs/FileSystem.h"

void SplitFirstComponent(const QString &p, QString &firstName, QString &rest)
{
    const QChar bs = QLatin1Char('\\');
    firstName.clear();
    rest.clear();
    if (p.size() >= 3 && p[1] == QLatin1Char(':') && p[2] == bs) {
        // A drive path gives no first name, only the rest from its first backslash on.
        rest = p.mid(2);
        return;
    }
    int start;
    if (p.size() >= 2 && p[0] == bs && p[1] == bs)
        start = 2;
    else if (p.size() >= 1 && p[0] == bs)
        start = 1;
    else
        return;
    const int q = p.indexOf(bs, start);
    if (q >= 0) {
        firstName = p.mid(start, q - start);
        rest = p.mid(q);
    } else {
        firstName = p.mid(start);
    }
}

void SplitFolderAndName(const QString &path, QString &folder, QString &name)
{
    QString p = path;
    // One backslash right after the colon is dropped: "c:\\x" becomes "c:\x", which gives folder
    // "c:" and name "x".
    if (p.mid(1, 4) == QLatin1String(":\\\\\\"))
        p = p.left(4) + p.mid(5);
    else if (p.mid(1, 3) == QLatin1String(":\\\\"))
        p = p.left(3) + p.mid(4);
    const int q = p.lastIndexOf(QLatin1Char('\\'));
    if (q < 0) { // no caller passes such a text: all of it is the name
        folder.clear();
        name = p;
        return;
    }
    folder = p.left(q);
    name = p.mid(q + 1);
}

bool MakeFolderChain(const QString &folder)
{
    FileSystem &fs = FileSystem::instance();
    const QString drive = folder.left(2);
    const QString root = drive + QLatin1Char('\\');
    if (driveOf(drive).isEmpty() || !fs.ChangeDrive(drive) || !fs.ChangeFolder(root))
        return false;
    // A run makes the same chain for file after file: when the whole chain stands already,
    // walking it would create and enter nothing new.
    if (fs.isFolder(folder))
        return true;
    QString name, rest;
    SplitFirstComponent(folder, name, rest);
    for (;;) {
        if (!name.isEmpty()) {
            fs.MakeFolder(name); // most often the folder exists already
            if (!fs.ChangeFolder(name))
                return false;
        }
        QString next;
        // For "c:\a\b" the first split gave no name. Here "a" comes off "\a\b", then "b" comes off
        // "\b", and an empty rest ends the loop.
        SplitFirstComponent(rest, name, next);
        rest = next;
        if (name.isEmpty())
            break;
    }
    // Returns to the drive's root, so the current folder is the same after a call whether the
    // chain was made or already stood.
    fs.ChangeDrive(drive);
    fs.ChangeFolder(root);
    return true;
}

bool TestIsFolder(const QString &path, qint16 &isFolder)
{
    int attributes = 0;
    if (!FileSystem::instance().GetAttributes(path, &attributes))
        return false;
    isFolder = (attributes & FileSystem::kFolderBit) ? kOn : kOff;
    return true;
}

QString NormalizeFolder(const QString &folder)
{
    // "c:\" becomes "c:" and "c:\\" becomes "c:\"; any other length passes through unchanged.
    if (folder.size() == 3 && folder.mid(1, 2) == QLatin1String(":\\"))
        return folder.left(2);
    if (folder.size() == 4 && folder.mid(1, 3) == QLatin1String(":\\\\"))
        return folder.left(3);
    return folder;
}
