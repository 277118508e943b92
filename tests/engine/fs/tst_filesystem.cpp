/*
 * Checks the drive-letter layer of FileSystem: how paths such as "d:\a\b.txt" map onto host paths
 * and back, which names listings show and in what order, and how copies, deletes, renames,
 * attributes and the trash behave. Each test first makes a TestDrives, whose root holds the
 * folders that drives c:, d: and e: map to, as toHost's expectations show. Files are made and
 * checked on the host with POSIX calls and Qt, so each FileSystem result is compared with what is
 * really on disk.
 */
#include "EngineSupport.h"
#include "StickImages.h"

#include "engine/fs/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestFileSystem : public QObject {
    Q_OBJECT
private:
    // Every test works through the one shared instance; drive table changes go through setDrives.
    static FileSystem &fs() { return FileSystem::instance(); }

private slots:
    void defaultTableMapsCToRoot()
    {
        // The built-in table, not the one TestDrives installs: c: is the host root, and every
        // other letter lies under a removable-media or mount folder.
        const FileSystem::DriveTable t = FileSystem::defaultDrives();
        QCOMPARE(t.value('c'), QStringLiteral("/"));
        for (auto it = t.begin(); it != t.end(); ++it)
            if (it.key() != 'c')
                QVERIFY(it.value().startsWith("/media/") || it.value().startsWith("/run/media/") || it.value().startsWith("/mnt/"));
    }

    void toHost_data()
    {
        QTest::addColumn<QString>("drivePath");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("hostRel"); // relative to the test root
        QTest::newRow("root") << "c:\\" << true << "c";
        QTest::newRow("bare drive") << "d:" << true << "d";
        QTest::newRow("nested") << "d:\\a\\b.txt" << true << "d/a/b.txt";
        // Drive letters match without case and appear lower-case in the host path, so "D:\a" gives
        // root + "/d/a".
        QTest::newRow("upper-case drive") << "D:\\a" << true << "d/a";
        // Empty components from doubled or trailing backslashes are dropped rather than refused.
        QTest::newRow("doubled backslash") << "d:\\a\\\\b" << true << "d/a/b";
        QTest::newRow("trailing backslash") << "d:\\a\\" << true << "d/a";
        QTest::newRow("unknown drive") << "q:\\a" << false << "";
        QTest::newRow("network") << "\\\\server\\share" << false << "";
        QTest::newRow("relative") << "a\\b" << false << "";
        // Every "." or ".." component is refused, so a drive path cannot leave its drive's folder.
        QTest::newRow("dot-dot") << "d:\\a\\..\\..\\x" << false << "";
        QTest::newRow("dot") << "d:\\." << false << "";
        // A forward slash would split one name into two host components, so it is refused.
        QTest::newRow("slash inside a name") << "d:\\a/b" << false << "";
        // A drive letter followed by a name without a backslash is refused; only the bare "d:" is
        // accepted.
        QTest::newRow("drive-relative") << "d:a" << false << "";
        // Half a surrogate pair would be written as U+FFFD: another file's name.
        QTest::newRow("surrogate pair") << QStringLiteral("d:\\\U0001F600x") << true << QStringLiteral("d/\U0001F600x");
        QTest::newRow("high surrogate alone") << QString("d:\\x" + QString(QChar(0xD83D))) << false << "";
        QTest::newRow("low surrogate alone") << QString("d:\\" + QString(QChar(0xDE00)) + "x\\y") << false << "";
    }
    void toHost()
    {
        QFETCH(QString, drivePath);
        QFETCH(bool, ok);
        QFETCH(QString, hostRel);
        TestDrives drives;
        QString host;
        // host is compared only in rows where the conversion is meant to succeed.
        QCOMPARE(fs().toHost(drivePath, &host), ok);
        if (ok)
            QCOMPARE(host, drives.root.path() + "/" + hostRel);
    }

    void fromHost()
    {
        TestDrives drives;
        FileSystem::DriveTable t = fs().drives();
        t.insert('f', drives.root.path() + "/d/mounted"); // nested: the longest directory wins
        fs().setDrives(t);
        QString p;
        // The test root's d folder maps back to d:, with '/' turned into '\'.
        QVERIFY(fs().fromHost(drives.root.path() + "/d/x/y.txt", &p));
        QCOMPARE(p, QStringLiteral("d:\\x\\y.txt"));
        QVERIFY(fs().fromHost(drives.root.path() + "/d/mounted/z", &p));
        QCOMPARE(p, QStringLiteral("f:\\z"));
        // A drive's own folder gives the drive root, with its trailing backslash.
        QVERIFY(fs().fromHost(drives.root.path() + "/e", &p));
        QCOMPARE(p, QStringLiteral("e:\\"));
        // A backslash inside a host name has no drive-path form, so the path is refused.
        QVERIFY(!fs().fromHost(drives.root.path() + "/d/back\\slash", &p));
        QVERIFY(!fs().fromHost("/elsewhere/entirely", &p));
        QVERIFY(!fs().fromHost("relative/path", &p));
    }

    void listings()
    {
        TestDrives drives;
        drives.makeFile("d:\\dir\\b.txt");
        drives.makeFile("d:\\dir\\A.txt");
        drives.makeFile("d:\\dir\\.hidden");
        drives.makeFile("d:\\dir\\noext");
        drives.makeDir("d:\\dir\\Sub");
        drives.makeDir("d:\\dir\\.hiddendir");
        // Made on the host directly, since no drive path can name a file with a backslash in it.
        QFile(drives.host("d:\\dir") + "/back\\slash").open(QIODevice::WriteOnly);
        QVERIFY(QFile::link(drives.host("d:\\dir\\b.txt"), drives.host("d:\\dir") + "/link.txt"));
        QStringList files, folders;
        QVERIFY(fs().ListFiles("d:\\dir", &files));
        // Hidden files and links to files are listed, the backslash name is not, and the order
        // ignores case: A.txt comes before b.txt.
        QCOMPARE(files, QStringList({".hidden", "A.txt", "b.txt", "link.txt", "noext"}));
        QVERIFY(fs().ListFolders("d:\\dir", &folders));
        QCOMPARE(folders, QStringList({".hiddendir", "Sub"}));
        QVERIFY(!fs().ListFiles("d:\\missing", &files));
        // Only the letters TestDrives maps.
        QCOMPARE(fs().ListDrives(), QStringList({"c:", "d:", "e:"}));
    }

    // Listings are in Qt's case-insensitive order, ties in the order of the characters' codes.
    void listingOrder()
    {
        TestDrives drives;
        // Names picked to cause case ties, punctuation, digits, accented and decomposed letters.
        const QStringList names = {"b.txt", "B.TXT", "a", "A", "_x", "[y", "ab", "AB.txt", "a b", "a-b", "Zeta",
                                   QStringLiteral("\u00e9t\u00e9"), QStringLiteral("\u00c9T\u00c9"),
                                   QStringLiteral("e\u0301"), QStringLiteral("\u00dfe"), "ss", "10", "9",
                                   QStringLiteral("a\u00e9"), QStringLiteral("A\u00c9b"), "~", "@"};
        for (const QString &n : names)
            drives.makeFile("d:\\dir\\" + n);
        QStringList expected = names;
        // A case-insensitive tie such as "b.txt" against "B.TXT" falls to code order, so "B.TXT"
        // (0x42) comes before "b.txt" (0x62).
        std::sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) {
            const int c = QString::compare(a, b, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a < b;
        });
        QStringList files;
        QVERIFY(fs().ListFiles("d:\\dir", &files));
        QCOMPARE(files, expected);
    }

    // A name that is not valid UTF-8 reads like its U+FFFD look-alike, a real and different
    // file: it is left out of listings and drops, so the look-alike's text means the look-alike.
    void namesThatAreNotUtf8()
    {
        TestDrives drives;
        drives.makeRawFile("d:\\dir", "caf\xe9.txt", "latin-1");
        drives.makeRawFile("d:\\dir", "caf\xef\xbf\xbd.txt", "look-alike");
        drives.makeRawFile("d:\\dir", "\xed\xa0\x80.txt");                    // an encoded surrogate
        drives.makeRawFile("d:\\dir", "\xef\xbb\xbf" "bom.txt", "with mark"); // valid: kept whole
        drives.makeRawFile("d:\\dir", "bom.txt", "without");
        drives.makeRawDir("d:\\dir", "sub\xe9");
        drives.makeRawDir("d:\\dir", "sub\xef\xbf\xbd");
        const QString lookAlike = QStringLiteral("caf\uFFFD.txt");
        const QString marked = QStringLiteral("\uFEFFbom.txt");
        QStringList files, folders;
        QVERIFY(fs().ListFiles("d:\\dir", &files));
        // Three files remain: the two byte names that are not UTF-8 are left out, and the valid
        // name with the mark stays distinct from bom.txt.
        QCOMPARE(files, QStringList({"bom.txt", lookAlike, marked}));
        QVERIFY(fs().ListFolders("d:\\dir", &folders));
        // Of the two folders, only the one with a valid UTF-8 name is listed.
        QCOMPARE(folders, QStringList({QStringLiteral("sub\uFFFD")}));
        // Each listed name reaches its own file.
        qint64 len = 0;
        QVERIFY(fs().FileLength("d:\\dir\\" + lookAlike, &len));
        // 10 is the length of "look-alike", not of "latin-1" (7), so the listed name reached its
        // own file.
        QCOMPARE(len, qint64(10));
        QVERIFY(fs().FileLength("d:\\dir\\" + marked, &len));
        // 9 is the length of "with mark", not of "without" (7), so the marked name was not folded
        // into bom.txt.
        QCOMPARE(len, qint64(9));

        // URLs as a file manager writes them: the path's bytes percent-encoded.
        const QByteArray dir = QFile::encodeName(drives.host("d:\\dir"));
        const auto url = [&](const QByteArray &rest) {
            // Percent-encodes the raw path bytes, keeping '/', so bytes that are not UTF-8 reach
            // fromUrl unchanged.
            return QUrl::fromEncoded("file://" + (dir + '/' + rest).toPercentEncoding("/"));
        };
        QString p;
        QVERIFY(!fs().fromUrl(url("caf\xe9.txt"), &p));
        // A bad byte in a folder component refuses the whole URL as well.
        QVERIFY(!fs().fromUrl(url("sub\xe9/x.txt"), &p));
        QVERIFY(!fs().fromUrl(url("\xed\xa0\x80.txt"), &p));
        // The look-alike's own valid bytes map to its drive path.
        QVERIFY(fs().fromUrl(url("caf\xef\xbf\xbd.txt"), &p));
        QCOMPARE(p, "d:\\dir\\" + lookAlike);
        QVERIFY(fs().fromUrl(QUrl::fromLocalFile(drives.host("d:\\dir\\bom.txt")), &p));
        QCOMPARE(p, QStringLiteral("d:\\dir\\bom.txt"));
        // Only file URLs are accepted.
        QVERIFY(!fs().fromUrl(QUrl(QStringLiteral("https://example.org/a.txt")), &p));
    }

    void currentDriveAndFolder()
    {
        TestDrives drives;
        drives.makeDir("d:\\a\\b");
        QVERIFY(fs().ChangeDrive("d:\\"));
        QCOMPARE(fs().currentFolder(), QStringLiteral("d:\\"));
        // A relative name is resolved from the current folder.
        QVERIFY(fs().ChangeFolder("a"));
        QCOMPARE(fs().currentFolder(), QStringLiteral("d:\\a"));
        QVERIFY(fs().MakeFolder("new"));
        QVERIFY(!fs().MakeFolder("new")); // exists
        QVERIFY(QFileInfo(drives.host("d:\\a\\new")).isDir());
        // A failed change leaves the current folder where it was.
        QVERIFY(!fs().ChangeFolder("missing"));
        QCOMPARE(fs().currentFolder(), QStringLiteral("d:\\a"));
        QVERIFY(fs().ChangeFolder("c:\\"));
        QCOMPARE(fs().currentDrive(), QStringLiteral("d:")); // a folder on another drive is that drive's own
        // ChangeFolder to another drive's folder is recorded as that drive's current folder.
        QCOMPARE(fs().currentFolderOf("c:"), QStringLiteral("c:\\"));
        QVERIFY(!fs().ChangeDrive("q:"));

        FileSystem::DriveTable t = fs().drives();
        // A drive whose folder does not exist is not ready and cannot become current.
        t.insert('f', drives.root.path() + "/not-there");
        fs().setDrives(t);
        QVERIFY(!fs().isDriveReady("f:"));
        QVERIFY(!fs().ChangeDrive("f:"));
        QVERIFY(fs().isDriveReady("d:"));
    }

    void copyKeepsContentTimeAndMode()
    {
        TestDrives drives;
        drives.makeFile("c:\\src\\a.txt", "hello world");
        const QString src = drives.host("c:\\src\\a.txt");
        QVERIFY(::chmod(QFile::encodeName(src).constData(), 0640) == 0);
        // utimensat takes the access time first and the modification time second; only the second
        // is checked after the copy.
        const struct timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(src).constData(), times, 0) == 0);
        drives.makeDir("d:\\dst");
        QVERIFY(fs().CopyFile("c:\\src\\a.txt", "d:\\dst\\a.txt"));
        QCOMPARE(drives.read("d:\\dst\\a.txt"), QByteArray("hello world"));
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(drives.host("d:\\dst\\a.txt")).constData(), &st) == 0);
        // Masking with 07777 compares only the permission bits, not the file type.
        QCOMPARE(int(st.st_mode & 07777), 0640);
        QCOMPARE(qint64(st.st_mtim.tv_sec), qint64(1234567890));

        // Replaces an existing destination, durable or not; no temporary file stays behind.
        drives.makeFile("c:\\src\\a.txt", "second");
        QVERIFY(fs().CopyFile("c:\\src\\a.txt", "d:\\dst\\a.txt", true));
        QCOMPARE(drives.read("d:\\dst\\a.txt"), QByteArray("second"));
        // The listing includes hidden entries, so a hidden temporary file left behind would show
        // up.
        QCOMPARE(QDir(drives.host("d:\\dst")).entryList(QDir::Files | QDir::Hidden), QStringList({"a.txt"}));
    }

    void copyFailuresLeaveNothing()
    {
        TestDrives drives;
        drives.makeFile("c:\\src\\a.txt", "new content");
        drives.makeFile("d:\\dst\\keep.txt", "old content");
        drives.makeDir("d:\\dst\\adir");
        QVERIFY(!fs().CopyFile("c:\\src\\missing.txt", "d:\\dst\\x.txt"));        // missing source
        QVERIFY(!fs().CopyFile("c:\\src", "d:\\dst\\x.txt"));                    // a folder as source
        QVERIFY(!fs().CopyFile("c:\\src\\a.txt", "d:\\dst\\adir"));               // a folder in the way
        QVERIFY(!fs().CopyFile("c:\\src\\a.txt", "d:\\nofolder\\x.txt"));         // no destination folder
        // 300 characters, past the 255-byte name limit of common Linux file systems.
        QVERIFY(!fs().CopyFile("c:\\src\\a.txt", "d:\\dst\\" + QString(300, 'n'))); // name too long
        QVERIFY(!fs().CopyFile("c:\\src\\a.txt", "d:\\dst\\..\\x.txt"));           // not one component
        QVERIFY(!fs().CopyFile("c:\\src\\a.txt", "d:\\"));                         // no name
        // Read-only destination is not replaced.
        const QByteArray keep = QFile::encodeName(drives.host("d:\\dst\\keep.txt"));
        QVERIFY(::chmod(keep.constData(), 0444) == 0);
        QVERIFY(!fs().CopyFile("c:\\src\\a.txt", "d:\\dst\\keep.txt"));
        QCOMPARE(drives.read("d:\\dst\\keep.txt"), QByteArray("old content"));
        // The folder is unchanged after all the failures: no partial copy and no temporary file.
        QCOMPARE(QDir(drives.host("d:\\dst")).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList({"adir", "keep.txt"}));
    }

    void deleteAndRename()
    {
        TestDrives drives;
        drives.makeFile("d:\\f\\a.txt", "a");
        drives.makeFile("d:\\f\\ro.txt", "r");
        // Two files whose names differ only in case, used by the rename check below.
        drives.makeFile("d:\\f\\Other.txt", "o");
        drives.makeFile("d:\\f\\other.TXT", "p");
        QVERIFY(::chmod(QFile::encodeName(drives.host("d:\\f\\ro.txt")).constData(), 0444) == 0);
        QVERIFY(!fs().DeleteFile("d:\\f\\missing.txt"));
        QVERIFY(!fs().DeleteFile("d:\\f\\ro.txt")); // read-only
        QVERIFY(drives.exists("d:\\f\\ro.txt"));
        QVERIFY(!fs().DeleteFile("d:\\f"));         // a folder
        QVERIFY(fs().DeleteFile("d:\\f\\a.txt"));
        QVERIFY(!drives.exists("d:\\f\\a.txt"));

        drives.makeFile("d:\\f\\Name.txt", "n");
        // A rename that changes only the case of a file's own name succeeds.
        QVERIFY(fs().RenameFile("d:\\f\\Name.txt", "d:\\f\\NAME.TXT"));
        QCOMPARE(drives.read("d:\\f\\NAME.TXT"), QByteArray("n"));
        QVERIFY(fs().RenameFile("d:\\f\\NAME.TXT", "d:\\f\\NAME.TXT")); // onto itself
        // Another file of the same name apart from case is never replaced.
        QVERIFY(!fs().RenameFile("d:\\f\\Other.txt", "d:\\f\\other.TXT"));
        QCOMPARE(drives.read("d:\\f\\other.TXT"), QByteArray("p"));
        // A missing source fails, even when the target differs only in case.
        QVERIFY(!fs().RenameFile("d:\\f\\gone.txt", "d:\\f\\GONE.txt"));
    }

    void attributesLengthDate()
    {
        TestDrives drives;
        drives.makeFile("d:\\f\\a.txt", QByteArray(1536, 'x'));
        int a = 0;
        QVERIFY(fs().GetAttributes("d:\\f\\a.txt", &a));
        QCOMPARE(a & FileSystem::kFolderBit, 0);
        QVERIFY(fs().GetAttributes("d:\\f", &a));
        QVERIFY(a & FileSystem::kFolderBit);
        // The drive root counts as a folder too.
        QVERIFY(fs().GetAttributes("d:\\", &a));
        QVERIFY(a & FileSystem::kFolderBit);
        QVERIFY(!fs().GetAttributes("d:\\none", &a));
        qint64 len = 0;
        QVERIFY(fs().FileLength("d:\\f\\a.txt", &len));
        QCOMPARE(len, qint64(1536));
        QVERIFY(!fs().FileLength("d:\\none", &len));
        QDateTime dt;
        QVERIFY(fs().FileDateTime("d:\\f\\a.txt", &dt));
        // The file was just made, so its date must lie within an hour of now.
        QVERIFY(qAbs(dt.secsTo(QDateTime::currentDateTime())) < 3600);
        QVERIFY(!fs().FileDateTime("d:\\none", &dt));
    }

    void sameFileThroughLink()
    {
        TestDrives drives;
        drives.makeFile("d:\\f\\a.txt", "a");
        // A link in e:'s folder to d:\f, so paths on two different drives reach one file.
        QVERIFY(QFile::link(drives.host("d:\\f"), drives.host("e:\\") + "/link"));
        QVERIFY(fs().sameFile("d:\\f\\a.txt", "e:\\link\\a.txt"));
        drives.makeFile("e:\\b.txt", "a");
        // Equal content is not enough: b.txt is a different file.
        QVERIFY(!fs().sameFile("d:\\f\\a.txt", "e:\\b.txt"));
    }

    // A trashed file goes back only to a free path: what took the path since stays, and so do
    // the trashed file and its .trashinfo; once the path is free, it goes back and the
    // .trashinfo goes.
    // On the disk and on a stick, whose file system may lack the rename that refuses to replace.
    void trashRestoreNeedsAFreePath_data()
    {
        QTest::addColumn<QString>("taker");
        QTest::addColumn<QString>("where");
        QTest::newRow("a new file") << "file" << "disk";
        QTest::newRow("a link to nowhere") << "link" << "disk";
        QTest::newRow("a new file, on a stick") << "file" << "FAT";
    }
    void trashRestoreNeedsAFreePath()
    {
        QFETCH(QString, taker);
        QFETCH(QString, where);
        TestDrives drives;
        // When a stick is mounted, it becomes drive s:, and stickFolder names the folder the test
        // works in.
        MOUNT_STICK(stick, where, 16);
        if (stick) {
            FileSystem::DriveTable t = FileSystem::instance().drives();
            t.insert(QLatin1Char('s'), stick->path());
            FileSystem::instance().setDrives(t);
        }
        const QString at = stickFolder + QStringLiteral("\\a.txt");
        drives.makeFile(at, "old");
        const QByteArray host = QFile::encodeName(drives.host(at));
        struct stat st;
        QVERIFY(::stat(host.constData(), &st) == 0);
        TrashSpot spot;
        // reserve picks a trash spot for the file's device and fills spot with the paths of the
        // trashed file and its .trashinfo.
        QVERIFY(Trash::reserve(host, st.st_dev, &spot));
        // With AT_FDCWD, an absolute host path is used as given.
        QVERIFY(Trash::move(AT_FDCWD, host, spot));
        QVERIFY(!QFileInfo::exists(drives.host(at)));
        auto read = [](const QByteArray &path) {
            QFile f(QFile::decodeName(path));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
        };
        const QByteArray info = read(spot.info);
        // A stick's trash names the file by its place on the stick, wherever it is mounted.
        const QByteArray place = stick ? QFile::encodeName(QDir(stick->path()).relativeFilePath(QFile::decodeName(host))) : host;
        // Path= holds the percent-encoded path with '/' kept, between newlines, so a longer path
        // that merely starts the same does not match.
        QVERIFY2(info.contains("\nPath=" + place.toPercentEncoding("/") + '\n'), info.constData());

        // The link points nowhere, so stat would call the path free, but lstat sees it and restore
        // must too.
        if (taker == QLatin1String("file"))
            drives.makeFile(at, "new");
        else
            QVERIFY(::symlink("nowhere", host.constData()) == 0);
        // Restore refuses, and whatever took the path stays.
        QVERIFY(!Trash::restore(spot, host));
        QVERIFY(::lstat(host.constData(), &st) == 0);
        if (taker == QLatin1String("file"))
            QCOMPARE(drives.read(at), QByteArray("new"));
        else
            QVERIFY(S_ISLNK(st.st_mode));
        // Both the trashed file and its .trashinfo are untouched by the refused restore.
        QCOMPARE(read(spot.file), QByteArray("old"));
        QCOMPARE(read(spot.info), info);

        QVERIFY(::unlink(host.constData()) == 0);
        // Once the path is free, restore succeeds and removes both the file and the .trashinfo
        // from the trash.
        QVERIFY(Trash::restore(spot, host));
        QCOMPARE(drives.read(at), QByteArray("old"));
        QVERIFY(::lstat(spot.file.constData(), &st) != 0);
        QVERIFY(::lstat(spot.info.constData(), &st) != 0);
    }
};

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
