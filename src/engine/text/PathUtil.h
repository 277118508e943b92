#pragma once
#include <QString>
#include <QtGlobal>

// Takes the first folder name off a drive-letter or network path.
void SplitFirstComponent(const QString &path, QString &firstName, QString &rest);
// Splits a full path at its last backslash into folder (no trailing backslash) and name.
void SplitFolderAndName(const QString &path, QString &folder, QString &name);
// Creates every missing folder of an absolute drive path, outermost first. Returns false
// when a folder can neither be created nor entered, or the path has no drive.
bool MakeFolderChain(const QString &folder);
// Sets isFolder (-1 for a folder, 0 otherwise) for an existing path; returns false (isFolder
// untouched) when it cannot be read.
bool TestIsFolder(const QString &path, qint16 &isFolder);
// The stored folder form: "c:\" becomes "c:", other folders stay as they are.
QString NormalizeFolder(const QString &folder);
