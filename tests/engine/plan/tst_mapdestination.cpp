/*
 * Checks MapDestination's mapping of a source folder and name to a destination, and checks
 * ClashNames against a plain reference numberer. Each mapping test fills fields of the shared
 * MapSettings g_map, calls map() and compares the Destination fields it gets back. init() resets
 * g_map before every test function. The clash test feeds the fast and the reference numberer the
 * same seeded random sequence of folders and names, and requires the same name from both on every
 * call.
 */
#include "engine/rename/RenameRules.h"
#include "engine/plan/MapDestination.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// ClashNames as it was first written, one string key for each name, to hold the faster one to.
class ReferenceClashNames {
public:
    // Returns destName the first time its folder and lowercased name are seen. Otherwise it
    // returns the first numbered candidate whose key is free. The counter stored under the first
    // name's key advances with each try and keeps its value, so the next clash of that name starts
    // past every number already tried: if the first clash takes number 2, the next one tries 3.
    QString take(const QString &folder, const QString &destName, const QString &backupExt)
    {
        // Folder and name are both lowercased and joined with a backslash, so "D:\A" and "d:\a"
        // share their keys, and an empty folder still gives keys that begin with a backslash.
        const QString folderKey = folder.toLower() + QLatin1Char('\\');
        const QString first = folderKey + destName.toLower();
        auto it = m_used.find(first);
        if (it == m_used.end()) {
            m_used.insert(first, 2);
            return destName;
        }
        // Inserts happen only just before a return, so the iterator is never stepped after the
        // hash may have grown.
        for (;;) {
            const QString candidate = NumberedName(destName, backupExt, (*it)++);
            const QString key = folderKey + candidate.toLower();
            if (!m_used.contains(key)) {
                m_used.insert(key, 2);
                return candidate;
            }
        }
    }

private:
    // The value is the next number to try for that name. Numbered candidates are stored with 2 as
    // well, so a candidate that is given again later numbers its own clashes from 2.
    QHash<QString, int> m_used;
};

// Read by every map() call; init() resets it so one test's settings don't reach the next.
MapSettings g_map;
Destination map(const QString &folder, const QString &name, int serialIndex)
{
    return MapDestination(g_map, folder, name, serialIndex);
}
} // namespace

class TestMapDestination : public QObject {
    Q_OBJECT
private slots:
    void init() { g_map = MapSettings(); }

    void mapping_data()
    {
        QTest::addColumn<QString>("srcPivot");
        QTest::addColumn<QString>("dstPivot");
        QTest::addColumn<bool>("pivotOn");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("backupExt");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("destFolder");
        QTest::addColumn<QString>("destPath");

        // No backup extension: the destination name is the source name unchanged.
        const QString no;
        QTest::newRow("root pivots") << "c:" << "d:" << true << "c:\\xyz\\abc" << no << true << "xyz\\abc"
                                     << "d:\\xyz\\abc" << "d:\\xyz\\abc\\abcdee29.lmn";
        QTest::newRow("folder pivots") << "c:\\xyz" << "d:\\mno" << true << "c:\\xyz\\abc" << no << true << "abc"
                                       << "d:\\mno\\abc" << "d:\\mno\\abc\\abcdee29.lmn";
        // A folder equal to the pivot has an empty relative part and lands directly in the
        // destination pivot.
        QTest::newRow("file in the pivot") << "c:\\xyz" << "d:\\mno" << true << "c:\\xyz" << no << true << ""
                                           << "d:\\mno" << "d:\\mno\\abcdee29.lmn";
        // With the pivot off, the relative part is still reported, but every file goes straight
        // into dstPivot.
        QTest::newRow("pivot off") << "c:\\xyz" << "d:\\mno" << false << "c:\\xyz\\abc" << no << true << "abc"
                                   << "d:\\mno" << "d:\\mno\\abcdee29.lmn";
        QTest::newRow("pivot off, other folder") << "c:\\xyz" << "d:\\mno" << false << "e:\\qqq\\rr" << no << true
                                                 << "rr" << "d:\\mno" << "d:\\mno\\abcdee29.lmn";
        QTest::newRow("drive roots") << "c:" << "d:" << true << "c:" << no << true << "" << "d:"
                                     << "d:\\abcdee29.lmn";
        QTest::newRow("backup extension") << "c:\\xyz" << "d:\\mno" << true << "c:\\xyz\\abc" << ".bck" << true
                                          << "abc" << "d:\\mno\\abc" << "d:\\mno\\abc\\abcdee29.lmn.bck";
        QTest::newRow("failed entry") << "c:\\xyz" << "d:\\mno" << true << "c:\\other" << no << false << "r"
                                      << "d:\\mno\\r" << "d:\\mno\\r\\abcdee29.lmn";
        // The pivot matches without regard to letter case, while the relative part keeps the
        // source's case.
        QTest::newRow("letter case") << "c:\\xyz" << "d:\\mno" << true << "C:\\XYZ\\Abc" << no << true << "Abc"
                                     << "d:\\mno\\Abc" << "d:\\mno\\Abc\\abcdee29.lmn";
        QTest::newRow("pivot ends inside a name") << "c:\\xy" << "d:\\mno" << true << "c:\\xyz\\abc" << no << true
                                                  << "\\abc" << "d:\\mno\\\\abc" << "d:\\mno\\\\abc\\abcdee29.lmn";
        // Case is folded beyond ASCII too: "ÄÖ" matches "äö".
        QTest::newRow("case beyond A to Z") << QString::fromUtf8("c:\\ÄÖ") << "d:" << true
                                            << QString::fromUtf8("c:\\äö\\x") << no << true << "x" << "d:\\x"
                                            << "d:\\x\\abcdee29.lmn";
        // A pivot longer than the folder fails the entry; the relative part is then empty and the
        // destination is the pivot itself.
        QTest::newRow("longer than the folder") << "c:\\xyz\\abc\\def" << "d:" << true << "c:\\xyz" << no << false
                                                << "" << "d:" << "d:\\abcdee29.lmn";
    }

    void mapping()
    {
        QFETCH(QString, srcPivot);
        QFETCH(QString, dstPivot);
        QFETCH(bool, pivotOn);
        QFETCH(QString, folder);
        QFETCH(QString, backupExt);
        MapSettings &s = g_map;
        s.srcPivot = srcPivot;
        s.dstPivot = dstPivot;
        s.pivotOn = pivotOn;
        s.backupExt = backupExt;
        // Rename is off, so destName is only the source name plus backupExt, which the last two
        // checks rely on.
        s.renameOn = false;

        const Destination d = map(folder, QStringLiteral("abcdee29.lmn"), 0);
        QTEST(d.pivotPassed, "passes");
        QTEST(d.relativePart, "relative");
        QTEST(d.destFolder, "destFolder");
        QTEST(d.destPath, "destPath");
        QCOMPARE(d.destName, QStringLiteral("abcdee29.lmn") + backupExt);
        QCOMPARE(d.sourcePath, folder + QStringLiteral("\\abcdee29.lmn"));
    }

    void rootSourcePathHasOneBackslash()
    {
        g_map.srcPivot = QStringLiteral("c:");
        g_map.dstPivot = QStringLiteral("d:");
        g_map.pivotOn = true;
        // Joining a drive root and a name must not double the separator: "c:" and "a.txt" give
        // "c:\a.txt".
        QCOMPARE(map(QStringLiteral("c:"), QStringLiteral("a.txt"), 0).sourcePath,
                 QStringLiteral("c:\\a.txt"));
    }

    void pivotOffSameNamesMeet()
    {
        g_map.srcPivot = QStringLiteral("c:\\xyz");
        g_map.dstPivot = QStringLiteral("d:\\mno");
        g_map.pivotOn = false;
        // Both entries get the same path whatever their serial index; MapDestination itself
        // numbers no clashes.
        QCOMPARE(map(QStringLiteral("c:\\xyz\\a"), QStringLiteral("n.txt"), 0).destPath,
                 QStringLiteral("d:\\mno\\n.txt"));
        QCOMPARE(map(QStringLiteral("c:\\q"), QStringLiteral("n.txt"), 1).destPath,
                 QStringLiteral("d:\\mno\\n.txt"));
    }

    // Needs the rename pipeline: the backup extension goes after the new extension.
    void backupExtAfterRenamedExtension()
    {
        MapSettings &s = g_map;
        s.srcPivot = QStringLiteral("c:");
        s.dstPivot = QStringLiteral("d:");
        s.pivotOn = true;
        s.renameOn = true;
        s.backupExt = QStringLiteral(".bck");
        s.rename.NewExt = QStringLiteral(".txt");
        s.rename.rules.ChangeExtOn = kOn;
        const Destination d = map(QStringLiteral("c:\\a"), QStringLiteral("abcdee29.lmn"), 0);
        // The rule turns .lmn into .txt, then .bck is appended; sourcePath keeps the old name.
        QCOMPARE(d.destName, QStringLiteral("abcdee29.txt.bck"));
        QCOMPARE(d.destPath, QStringLiteral("d:\\a\\abcdee29.txt.bck"));
        QCOMPARE(d.sourcePath, QStringLiteral("c:\\a\\abcdee29.lmn"));
    }

    // Needs the rename pipeline: the serial index reaches it as CNX.
    // Names given twice are numbered as the plain one-key-per-name version numbers them: names
    // that look numbered already, letter case, letters outside ASCII, backup extensions, folders
    // in turn, names without an extension or with a backslash.
    void clashNamesAsReference()
    {
        // Folders that differ only by case, including letters outside ASCII, plus an empty folder.
        const QStringList folders{"d:\\a", "D:\\A", "d:\\b", "d:\\a\\x", "d:\\\u00c4rger", "d:\\\u00e4rger", ""};
        const QStringList names{"2026.jpg",   "2026.JPG",   "2026-2.jpg", "2026-2-2.jpg", "2026-3.JPG", "2026",
                                "2026-2",     ".jpg",       "x\\2026.jpg", "\u00c9t\u00e9.jpg", "\u00e9T\u00c9.JPG",
                                "a.b.c",      "a.b-2.c",    "",           "K.jpg",        "\u212a.jpg", "\U0001F600.png",
                                "\U0001F600-2.png"};
        const QStringList backups{"", ".bak"};
        // The fixed seed makes the sequence, and any failure, repeatable.
        QRandomGenerator random(7);
        for (const QString &backup : backups) {
            // A fresh pair for each backup extension, so numbers from one pass don't carry into
            // the next.
            ClashNames fast;
            ReferenceClashNames reference;
            QString folder = folders[0];
            for (int i = 0; i < 4000; ++i) {
                // Mostly one folder and a few names at a time, as runs come.
                if (random.bounded(8) == 0)
                    folder = folders[int(random.bounded(folders.size()))];
                // For the first 2000 calls only the first four names are used, which already look
                // numbered, so clashes pile onto each other; after that every name is used.
                QString name = names[int(random.bounded(i < 2000 ? 4 : names.size()))] + backup;
                if (random.bounded(3) == 0)
                    name = QString(name); // its own copy of the same text
                const QString expected = reference.take(folder, name, backup);
                QStringView lower;
                // take also hands back the taken name in lowercase through lower, and that must
                // equal taken.toLower().
                const QString taken = fast.take(folder, name, backup, &lower);
                QCOMPARE(taken, expected);
                QCOMPARE(lower.toString(), taken.toLower());
            }
        }
        // Room asked for ahead changes nothing.
        ClashNames reserved;
        // Only three slots are reserved, while all 50 takes below share one key because the two
        // folders differ only in case.
        reserved.reserve(3);
        ReferenceClashNames reference;
        for (int i = 0; i < 50; ++i)
            QCOMPARE(reserved.take(folders[i % 2], names[0], QString()), reference.take(folders[i % 2], names[0], QString()));
    }

    void serialIndexReachesPipeline()
    {
        MapSettings &s = g_map;
        s.srcPivot = QStringLiteral("c:");
        s.dstPivot = QStringLiteral("d:");
        s.pivotOn = true;
        s.renameOn = true;
        s.rename.SerialStartNum = 1;
        s.rename.rules.SerializeOn = kOn;
        s.rename.rules.SerialFormat = SerialFormatKind::NumberFormat;
        s.rename.rules.SerialPlace = SerialPlaceKind::Rename;
        // Serial start 1 plus index 4 gives 5, which replaces the name and keeps the extension.
        QCOMPARE(map(QStringLiteral("c:"), QStringLiteral("x.lmn"), 4).destName, QStringLiteral("5.lmn"));
    }
};

QTEST_GUILESS_MAIN(TestMapDestination)
#include "tst_mapdestination.moc"
