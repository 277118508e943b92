/*
 * Checks MapDestination, which turns a source folder, file name and index into a Destination. The
 * Destination holds the source and destination paths, the part of the folder below the source
 * pivot, and whether the pivot matched. MapDestination reads the shared AppState returned by App()
 * and the rename rules from Rules(), so init resets both before each test, and each test writes
 * only the fields it needs. The mapping table covers pivot on and off, drive roots, letter case
 * and backup extensions with renaming off. Later tests switch renaming on to check how the
 * pipeline's result and its RemoveFailed flag reach the destination.
 */
#include "app/AppState.h"
#include "rename/RenameRules.h"
#include "run/MapDestination.h"

#include <QtTest>

class TestMapDestination : public QObject {
    Q_OBJECT
private slots:
    // Both are reset before each test because the tests change the shared state in place.
    void init()
    {
        resetAppState();
        resetRenameRules();
    }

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

        const QString no;
        // Every expected relative part is the folder with the pivot's length plus one characters
        // cut from the front: pivot c: (2 characters) cuts 3 from c:\xyz\abc and leaves xyz\abc.
        // With the pivot on, the destination folder is DstPivot, a backslash, then that part when
        // it is not empty.
        QTest::newRow("root pivots") << "c:" << "d:" << true << "c:\\xyz\\abc" << no << true << "xyz\\abc"
                                     << "d:\\xyz\\abc" << "d:\\xyz\\abc\\abcdee29.lmn";
        QTest::newRow("folder pivots") << "c:\\xyz" << "d:\\mno" << true << "c:\\xyz\\abc" << no << true << "abc"
                                       << "d:\\mno\\abc" << "d:\\mno\\abc\\abcdee29.lmn";
        QTest::newRow("file in the pivot") << "c:\\xyz" << "d:\\mno" << true << "c:\\xyz" << no << true << ""
                                           << "d:\\mno" << "d:\\mno\\abcdee29.lmn";
        QTest::newRow("pivot off") << "c:\\xyz" << "d:\\mno" << false << "c:\\xyz\\abc" << no << true << "abc"
                                   << "d:\\mno" << "d:\\mno\\abcdee29.lmn";
        // With the pivot off, the destination folder is DstPivot whatever the source folder is.
        QTest::newRow("pivot off, other folder") << "c:\\xyz" << "d:\\mno" << false << "e:\\qqq\\rr" << no << true
                                                 << "rr" << "d:\\mno" << "d:\\mno\\abcdee29.lmn";
        QTest::newRow("drive roots") << "c:" << "d:" << true << "c:" << no << true << "" << "d:"
                                     << "d:\\abcdee29.lmn";
        QTest::newRow("backup extension") << "c:\\xyz" << "d:\\mno" << true << "c:\\xyz\\abc" << ".bck" << true
                                          << "abc" << "d:\\mno\\abc" << "d:\\mno\\abc\\abcdee29.lmn.bck";
        // c:\other does not begin with c:\xyz, so pivotPassed is false, yet the relative part is
        // still cut by length, leaving r, and joined to the destination.
        QTest::newRow("failed entry") << "c:\\xyz" << "d:\\mno" << true << "c:\\other" << no << false << "r"
                                      << "d:\\mno\\r" << "d:\\mno\\r\\abcdee29.lmn";
        // The pivot matches regardless of letter case, but the relative part keeps the folder's
        // own case.
        QTest::newRow("letter case") << "c:\\xyz" << "d:\\mno" << true << "C:\\XYZ\\Abc" << no << true << "Abc"
                                     << "d:\\mno\\Abc" << "d:\\mno\\Abc\\abcdee29.lmn";
        // A pivot that ends partway through a folder name still passes; the cut then keeps the
        // separator, and the join yields a doubled backslash.
        QTest::newRow("pivot ends inside a name") << "c:\\xy" << "d:\\mno" << true << "c:\\xyz\\abc" << no << true
                                                  << "\\abc" << "d:\\mno\\\\abc" << "d:\\mno\\\\abc\\abcdee29.lmn";
        // Matching regardless of case also covers letters outside A to Z.
        QTest::newRow("case beyond A to Z") << QString::fromUtf8("c:\\ÄÖ") << "d:" << true
                                            << QString::fromUtf8("c:\\äö\\x") << no << true << "x" << "d:\\x"
                                            << "d:\\x\\abcdee29.lmn";
        // A pivot longer than the folder fails and leaves an empty relative part, so the
        // destination is DstPivot itself.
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
        AppState &s = App();
        s.SrcPivot = srcPivot;
        s.DstPivot = dstPivot;
        s.PivotOn = pivotOn ? kOn : kOff;
        s.BackupExt = backupExt;
        // With renaming off the name is unchanged, so destName is just the name plus any backup
        // extension.
        s.RenameOn = kOff;

        const Destination d = MapDestination(folder, QStringLiteral("abcdee29.lmn"), 0);
        QTEST(d.pivotPassed, "passes");
        QTEST(d.relativePart, "relative");
        QTEST(d.destFolder, "destFolder");
        QTEST(d.destPath, "destPath");
        QCOMPARE(d.destName, QStringLiteral("abcdee29.lmn") + backupExt);
        // The source path joins folder and original name with one backslash.
        QCOMPARE(d.sourcePath, folder + QStringLiteral("\\abcdee29.lmn"));
    }

    void rootSourcePathHasOneBackslash()
    {
        App().SrcPivot = QStringLiteral("c:");
        App().DstPivot = QStringLiteral("d:");
        App().PivotOn = kOn;
        // A drive root such as c: gets a single backslash before the name.
        QCOMPARE(MapDestination(QStringLiteral("c:"), QStringLiteral("a.txt"), 0).sourcePath,
                 QStringLiteral("c:\\a.txt"));
    }

    void pivotOffSameNamesMeet()
    {
        App().SrcPivot = QStringLiteral("c:\\xyz");
        App().DstPivot = QStringLiteral("d:\\mno");
        App().PivotOn = kOff;
        // With the pivot off, entries from different source folders with the same name map to the
        // same destination path.
        QCOMPARE(MapDestination(QStringLiteral("c:\\xyz\\a"), QStringLiteral("n.txt"), 0).destPath,
                 QStringLiteral("d:\\mno\\n.txt"));
        QCOMPARE(MapDestination(QStringLiteral("c:\\q"), QStringLiteral("n.txt"), 1).destPath,
                 QStringLiteral("d:\\mno\\n.txt"));
    }

    // The pipeline runs for every entry while renaming is on, a failed one included, and not
    // at all while it is off (RemoveFailed is left alone then).
    void pipelineRunsOnlyWhileRenaming()
    {
        AppState &s = App();
        s.SrcPivot = QStringLiteral("c:\\xyz");
        s.DstPivot = QStringLiteral("d:");
        s.PivotOn = kOn;
        // Set on beforehand so that a pass of the pipeline shows up as the flag being cleared.
        s.RemoveFailed = kOn;
        s.RenameOn = kOff;
        // With renaming off, this call must leave RemoveFailed untouched.
        MapDestination(QStringLiteral("c:\\other"), QStringLiteral("a.txt"), 0);
        QCOMPARE(s.RemoveFailed, kOn);
        s.RenameOn = kOn;
        // This entry misses the pivot, yet the pipeline still runs for it.
        const Destination d = MapDestination(QStringLiteral("c:\\other"), QStringLiteral("a.txt"), 0);
        QVERIFY(!d.pivotPassed);
        QCOMPARE(s.RemoveFailed, kOff);
    }

    // Needs the rename pipeline: the backup extension goes after the new extension.
    void backupExtAfterRenamedExtension()
    {
        AppState &s = App();
        s.SrcPivot = QStringLiteral("c:");
        s.DstPivot = QStringLiteral("d:");
        s.PivotOn = kOn;
        s.RenameOn = kOn;
        s.BackupExt = QStringLiteral(".bck");
        s.NewExt = QStringLiteral(".txt");
        Rules().ChangeExtOn = kOn;
        // The extension .lmn becomes .txt first, and .bck is appended after it.
        const Destination d = MapDestination(QStringLiteral("c:\\a"), QStringLiteral("abcdee29.lmn"), 0);
        QCOMPARE(d.destName, QStringLiteral("abcdee29.txt.bck"));
        QCOMPARE(d.destPath, QStringLiteral("d:\\a\\abcdee29.txt.bck"));
        // The source path keeps the original name and extension.
        QCOMPARE(d.sourcePath, QStringLiteral("c:\\a\\abcdee29.lmn"));
    }

    // Needs the rename pipeline: the serial index reaches it as CNX.
    void serialIndexReachesPipeline()
    {
        AppState &s = App();
        s.SrcPivot = QStringLiteral("c:");
        s.DstPivot = QStringLiteral("d:");
        s.PivotOn = kOn;
        s.RenameOn = kOn;
        s.SerialStartNum = 1;
        Rules().SerializeOn = kOn;
        Rules().SerialFormat = SerialFormatKind::NumberFormat;
        Rules().SerialPlace = SerialPlaceKind::Rename;
        // Index 4 plus SerialStartNum 1 gives the serial 5, which replaces the base name and keeps
        // .lmn.
        QCOMPARE(MapDestination(QStringLiteral("c:"), QStringLiteral("x.lmn"), 4).destName, QStringLiteral("5.lmn"));
    }
};

// Creates a core application without a GUI for the tests.
QTEST_GUILESS_MAIN(TestMapDestination)
#include "tst_mapdestination.moc"
