/*
 * Tests the backslash path helpers: splitting off the first component of a path, splitting a path
 * into folder and name, normalising a folder, creating a chain of folders, and asking whether a
 * path is a folder. The last two run on a TestDrives set, whose host() maps a drive path to the
 * host file that the test then inspects. MakeFolderChain is checked for the folders it creates,
 * the current drive and folder it leaves behind, and its failure when a file is in the way, on a
 * network path, on an unknown or unready drive and with an overlong name.
 */
#include "EngineSupport.h"

#include "engine/rename/RenameRules.h"
#include "engine/text/PathUtil.h"

#include <QFile>
#include <QtTest>

class TestPathUtil : public QObject {
    Q_OBJECT
private slots:
    void splitFirstComponent_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("rest");
        // A drive path gives an empty first name; the rest begins at the backslash after the drive
        // letter and colon, and a doubled backslash stays in the rest.
        QTest::newRow("drive path") << "c:\\abc\\def" << "" << "\\abc\\def";
        QTest::newRow("drive, two backslashes") << "c:\\\\abc" << "" << "\\\\abc";
        // After one leading backslash the first name runs up to the next backslash, which starts
        // the rest.
        QTest::newRow("leading backslash") << "\\abc\\def" << "abc" << "\\def";
        QTest::newRow("last name") << "\\def" << "def" << "";
        QTest::newRow("single backslash") << "\\" << "" << "";
        // Both leading backslashes of a network path are consumed, and the server name is the
        // first component.
        QTest::newRow("network") << "\\\\server\\share\\x" << "server" << "\\share\\x";
        QTest::newRow("network server only") << "\\\\server" << "server" << "";
        QTest::newRow("bare drive") << "c:" << "" << "";
        // A relative path yields nothing, not even its first name.
        QTest::newRow("relative") << "abc\\def" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
    }
    void splitFirstComponent()
    {
        QFETCH(QString, path);
        QFETCH(QString, first);
        QFETCH(QString, rest);
        // Both outputs start as junk, so each row proves that SplitFirstComponent writes both of
        // them, even when the results are empty.
        QString f = "junk", r = "junk";
        SplitFirstComponent(path, f, r);
        QCOMPARE(f, first);
        QCOMPARE(r, rest);
    }

    void walkDrivePath()
    {
        QString name, rest;
        // Feeding each rest back in walks d:\a\b as an empty drive part, then a, then b, and stops
        // once the rest is empty.
        SplitFirstComponent("d:\\a\\b", name, rest);
        QStringList names{name};
        while (!rest.isEmpty()) {
            QString next;
            SplitFirstComponent(rest, name, next);
            rest = next;
            names << name;
        }
        QCOMPARE(names, QStringList({"", "a", "b"}));
    }

    void splitFolderAndName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("file") << "c:\\data\\report.txt" << "c:\\data" << "report.txt";
        // A file in the root of a drive gets the bare drive, without a backslash, as its folder.
        QTest::newRow("root file") << "c:\\report.txt" << "c:" << "report.txt";
        QTest::newRow("network") << "\\\\server\\share\\a.doc" << "\\\\server\\share" << "a.doc";
        // A trailing backslash gives an empty name.
        QTest::newRow("trailing backslash") << "c:\\data\\" << "c:\\data" << "";
        QTest::newRow("root") << "d:\\" << "d:" << "";
        // In a run of backslashes one is dropped: two leave one, and three leave two.
        QTest::newRow("two backslashes") << "c:\\\\data\\a.txt" << "c:\\data" << "a.txt";
        QTest::newRow("three backslashes") << "c:\\\\\\data\\a.txt" << "c:\\\\data" << "a.txt";
    }
    void splitFolderAndName()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QString f, n;
        SplitFolderAndName(path, f, n);
        QCOMPARE(f, folder);
        QCOMPARE(n, name);
    }

    void normalizeFolder_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("root") << "c:\\" << "c:";
        // Only one backslash is cut from a root: c: followed by two backslashes keeps one.
        QTest::newRow("root doubled") << "c:\\\\" << "c:\\";
        QTest::newRow("folder") << "c:\\xyz" << "c:\\xyz";
        QTest::newRow("bare drive") << "c:" << "c:";
    }
    void normalizeFolder()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(NormalizeFolder(in), out);
    }

    void makeFolderChain()
    {
        TestDrives drives;
        FileSystem &fs = FileSystem::instance();
        QVERIFY(MakeFolderChain("d:\\new1\\new2"));
        QVERIFY(QFileInfo(drives.host("d:\\new1\\new2")).isDir());
        // After the chain is made, d: is the current drive and its root is the current folder.
        QCOMPARE(fs.currentDrive(), QStringLiteral("d:"));
        QCOMPARE(fs.currentFolder(), QStringLiteral("d:\\"));
        QVERIFY(MakeFolderChain("d:\\new1\\new2")); // again: nothing to make

        // A bare drive or a drive root has nothing to create and succeeds, and its root becomes
        // the current folder.
        QVERIFY(MakeFolderChain("e:"));
        QCOMPARE(fs.currentFolder(), QStringLiteral("e:\\"));
        QVERIFY(MakeFolderChain("e:\\"));

        QVERIFY(MakeFolderChain("d:\\a\\\\b")); // a doubled backslash inside is passed over
        QVERIFY(QFileInfo(drives.host("d:\\a\\b")).isDir());
        QVERIFY(MakeFolderChain("d:\\x\\y\\")); // a trailing backslash changes nothing
        QVERIFY(QFileInfo(drives.host("d:\\x\\y")).isDir());
    }

    void makeFolderChainFailures()
    {
        TestDrives drives;
        drives.makeFile("d:\\block", "file in the way");
        // A file named like a folder of the chain stops it: the file stays a file and nothing is
        // created under it.
        QVERIFY(!MakeFolderChain("d:\\block\\inner"));
        QVERIFY(QFileInfo(drives.host("d:\\block")).isFile());
        QVERIFY(!drives.exists("d:\\block\\inner"));

        // The folders made before the failure stay.
        drives.makeFile("d:\\p\\q", "file");
        QVERIFY(!MakeFolderChain("d:\\p\\q\\r"));
        QVERIFY(QFileInfo(drives.host("d:\\p")).isDir());

        QVERIFY(!MakeFolderChain("\\\\server\\share\\x")); // network path: no drive
        QVERIFY(!MakeFolderChain("q:\\nothing"));           // no such drive
        QVERIFY(!MakeFolderChain("d:\\" + QString(300, 'n'))); // name too long

        FileSystem::DriveTable t = FileSystem::instance().drives();
        // f: is mapped to a host folder that does not exist, so the drive is known but not ready.
        t.insert('f', drives.root.path() + "/missing-drive");
        FileSystem::instance().setDrives(t);
        QVERIFY(!MakeFolderChain("f:\\a")); // drive not ready
    }

    void testIsFolder()
    {
        TestDrives drives;
        drives.makeFile("c:\\data\\a.txt");
        // isFolder starts on, so the first call must switch it off for a file.
        qint16 isFolder = kOn;
        QVERIFY(TestIsFolder("c:\\data\\a.txt", isFolder));
        QCOMPARE(isFolder, kOff);
        QVERIFY(TestIsFolder("c:\\data", isFolder));
        QCOMPARE(isFolder, kOn);
        // Reset to off, so the drive root has to switch it back on.
        isFolder = kOff;
        QVERIFY(TestIsFolder("c:\\", isFolder));
        QCOMPARE(isFolder, kOn);
        QVERIFY(!TestIsFolder("c:\\nothing-here", isFolder)); // keeps the previous answer
        QCOMPARE(isFolder, kOn);
    }
};

QTEST_GUILESS_MAIN(TestPathUtil)
#include "tst_pathutil.moc"
