// The window's settings as the engine takes them: read at the moment of each call.
#include "TestSupport.h"

#include "window/main/AppState.h"

#include <QtTest>

class TestWindowSettings : public QObject {
    Q_OBJECT
private slots:
    // Resets both global objects around each case, so a setting changed in one case cannot leak
    // into the next. AddString is set to "g" so the examples have a known added text.
    void init()
    {
        resetAppState();
        resetRenameRules();
        App().AddString = QStringLiteral("g");
    }
    void cleanup()
    {
        resetAppState();
        resetRenameRules();
    }

    void pipelineReadsSettingsAtCallTime()
    {
        // FrmtF renames its argument in place from the current App() and Rules() values, so each
        // call sees whatever the case changed just before it.
        auto renamed = [](const QString &name) {
            QString n = name;
            FrmtF(n, 0);
            return n;
        };
        // With adding on and AddString "g", "a.b" becomes "ag.b": the text goes after the base
        // name and before the extension.
        Rules().AddStringOn = kOn;
        QCOMPARE(renamed(QStringLiteral("a.b")), QStringLiteral("ag.b"));
        App().AddString = QStringLiteral("zz");
        QCOMPARE(renamed(QStringLiteral("a.b")), QStringLiteral("azz.b"));
        Rules().AddAtFront = kOn;
        QCOMPARE(renamed(QStringLiteral("a.b")), QStringLiteral("zza.b"));
        // RemoveFailed describes the last call; removal off clears it.
        Rules().RemoveOn = kOn;
        // Nine characters cannot be removed from the one-letter base "a", so this call sets
        // RemoveFailed.
        App().RemoveCount = 9;
        renamed(QStringLiteral("a.b"));
        QCOMPARE(App().RemoveFailed, kOn);
        Rules().RemoveOn = kOff;
        renamed(QStringLiteral("a.b"));
        QCOMPARE(App().RemoveFailed, kOff);
    }

    // The pipeline runs for every entry while renaming is on, a failed one included, and not
    // at all while it is off (RemoveFailed is left alone then).
    void mappingSetsRemoveFailedOnlyWhileRenaming()
    {
        AppState &s = App();
        s.SrcPivot = QStringLiteral("c:\\xyz");
        s.DstPivot = QStringLiteral("d:");
        s.PivotOn = kOn;
        // Starts as kOn so that kOff can only come from the later call made with renaming on.
        s.RemoveFailed = kOn;
        s.RenameOn = kOff;
        MapDestination(QStringLiteral("c:\\other"), QStringLiteral("a.txt"), 0);
        QCOMPARE(s.RemoveFailed, kOn);
        s.RenameOn = kOn;
        const Destination d = MapDestination(QStringLiteral("c:\\other"), QStringLiteral("a.txt"), 0);
        // c:\other lies outside the source pivot c:\xyz, so the mapping reports that the pivot was
        // not passed.
        QVERIFY(!d.pivotPassed);
        QCOMPARE(s.RemoveFailed, kOff);
    }

    void snapshotAndJobTakeTheSettings()
    {
        TestDrives drives;
        drives.makeDir("c:\\src");
        drives.makeDir("d:\\dst");
        AppState &s = App();
        s.SrcPivot = QStringLiteral("c:\\src");
        s.DstPivot = QStringLiteral("d:\\dst");
        s.PivotOn = kOn;
        s.OverwriteOn = kOn;
        s.VerifyOn = kOn;
        s.RenameOn = kOn;
        s.BackupExt = QStringLiteral(".bak");
        Rules().AddStringOn = kOn;
        const QStringList folders{QStringLiteral("c:\\src")}, names{QStringLiteral("a.txt")};
        // Worked value: folder c:\src, name a.txt, AddString "g" and backup ".bak" give
        // d:\dst\ag.txt.bak.
        const RunSnapshot snap = currentSnapshot(folders, names);
        QCOMPARE(snap.entries.size(), 1);
        QVERIFY(snap.overwriteOn && snap.verifyOn && !snap.deleteSourceOn);
        QCOMPARE(MapDestination(snap.map, folders[0], names[0], 0).destPath, QStringLiteral("d:\\dst\\ag.txt.bak"));
        const Job job = currentJob(folders, names);
        QCOMPARE(job.entries.size(), 1);
        // Job entries carry TestDrives host paths rather than drive-letter paths, and backupText
        // holds the extension without its leading dot.
        QCOMPARE(job.entries[0].folder, drives.host("c:\\src"));
        QCOMPARE(job.backupText, QStringLiteral("bak"));
        QVERIFY(job.overwrite && job.verify && job.renameOn && job.rules.AddStringOn);
        // The job gives the engine the same run as the window's settings.
        RunSnapshot fromJob;
        QString error;
        QVERIFY2(job.snapshot(&fromJob, &error), qPrintable(error));
        QCOMPARE(MapDestination(fromJob.map, fromJob.entries[0].folder, fromJob.entries[0].name, 0).destPath,
                 QStringLiteral("d:\\dst\\ag.txt.bak"));
    }

    void isFolderIntoSettings()
    {
        TestDrives drives;
        drives.makeFile("c:\\data\\a.txt");
        // Set to kOn first so that testing a file has to clear it.
        App().IsFolder = kOn;
        QVERIFY(TestIsFolder("c:\\data\\a.txt"));
        QCOMPARE(App().IsFolder, kOff);
        QVERIFY(TestIsFolder("c:\\data"));
        QCOMPARE(App().IsFolder, kOn);
    }
};

QTEST_MAIN(TestWindowSettings)
#include "tst_windowsettings.moc"
