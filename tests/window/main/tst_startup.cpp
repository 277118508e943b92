/*
 * Qt Test cases for the program's start-up and for the main window's stage changes. Each case
 * builds a fresh TestApp, which holds the frame, the main window and simulated drives. It then
 * drives the window only through buttons, menu actions and the global App() and Rules() state. The
 * two helpers reach stage 2 and read the frame's menu bar, so cases can tell whose menus are
 * merged in. App() and Rules() are shared globals, so each case asserts only after its own actions
 * and checks which settings survive Restart or Files Selected.
 */
#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/guides/Form3.h"
#include "window/reports/ReportModel.h"
#include "engine/rename/RenameRules.h"
#include "window/selection/Browsers.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>
#include <QtTest>

namespace {

// Uses isVisibleTo rather than isVisible, so a control counts as shown when it would be visible
// inside the main window, whether or not that window is on screen during the test.
bool shown(QWidget *w, Form1 *f) { return w->isVisibleTo(f); }

// Collects the top-level menu titles in menu-bar order with their ampersand mnemonics, so
// comparisons must spell them as "&File" and not "File".
QStringList menuTitles(MDIForm1 *frame)
{
    QStringList out;
    for (QAction *a : frame->menuBar()->actions())
        out << a->text();
    return out;
}

// Stage 2: one file in the list, then "Files Selected".
void toStage2(TestApp &app)
{
    // Created first so that, once Dir1 points at c:\data, File1 lists a.txt as row 0 for the
    // selection below.
    app.drives.makeFile("c:\\data\\a.txt");
    Form1 *f = app.form1();
    f->Dir1->setPath("c:\\data");
    // Adding the selected row makes SelectedCount 1, and the later cases depend on that count.
    // Files Selected then moves the window into stage 2.
    f->File1->setItemSelected(0, true);
    f->Addfile->click();
    f->FSelectedCmd->click();
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // Checks every default that start-up leaves: the global settings, labels, browser paths, combo
    // contents, and which stage-1 controls are hidden and which are shown and enabled.
    void stateAfterStart()
    {
        TestApp app;
        Form1 *f = app.form1();
        QCOMPARE(app.frame->windowTitle(), QStringLiteral("Quillbarrow Ver 4.1"));
        QCOMPARE(f->windowTitle(), QStringLiteral("Main Program"));
        QVERIFY(f->isShown());

        // Read right after TestApp is built, so these values are the start-up defaults and not the
        // result of any user action.
        const AppState &s = App();
        QCOMPARE(s.SelectedCount, 0);
        QCOMPARE(s.BackupExt, QStringLiteral(".bck"));
        QCOMPARE(s.SrcPivot, QStringLiteral("c:"));
        QCOMPARE(s.DstPivot, QStringLiteral("c:"));
        QCOMPARE(s.RenameOn, kOff);
        QCOMPARE(s.FolderWarnPending, kOn);
        QCOMPARE(s.SerialStartNum, qint16(1));
        QCOMPARE(s.SerialStartStr, QStringLiteral("a"));
        QCOMPARE(s.AddString, QStringLiteral("g"));
        QCOMPARE(s.NewExt, QStringLiteral(".txt"));
        QCOMPARE(s.RemoveCount, qint16(0));
        QCOMPARE(s.PivotOn, kOn);
        QCOMPARE(s.SetupAccepted, kOff);

        QCOMPARE(f->NumlistLabel->text(), QStringLiteral("Quantity selected is 0"));
        QCOMPARE(f->BCKLabel->text(), QStringLiteral("Processed Files"));
        // The processed-files count starts empty rather than "0".
        QCOMPARE(f->NumBCKLbl->text(), QString());
        QCOMPARE(f->List2Model->rowCount(), 0);
        QCOMPARE(f->Dir1->path(), QStringLiteral("c:\\"));
        QCOMPARE(f->File1->path(), QStringLiteral("c:\\"));
        QCOMPARE(f->Drive1->drive(), QStringLiteral("c:"));
        QCOMPARE(f->File1->pattern(), QStringLiteral("*.*"));

        QCOMPARE(f->Combo2->count(), 9);
        QCOMPARE(f->Combo2->itemText(0), QStringLiteral("d:\\MyDoc-Osprey"));
        QCOMPARE(f->Combo2->itemText(8), QStringLiteral("d:\\MyDoc-Osprey\\Webpage\\Attachment\\Business"));
        // Both combos are filled but have no current text, so no path is chosen until the user
        // picks one.
        QCOMPARE(f->Combo2->currentText(), QString());
        QCOMPARE(f->ComboExtFile->count(), 3);
        QCOMPARE(f->ComboExtFile->itemText(1), QStringLiteral("bkp"));
        QCOMPARE(f->ComboExtFile->currentText(), QString());

        // CPLsT starts with its seven column definitions and no rows. restartResetsAndKeeps
        // expects the same layout after Restart.
        QCOMPARE(f->CPLsT->columns().size(), 7);
        QCOMPARE(f->CPLsT->columns()[5].caption, QStringLiteral("Message"));
        QCOMPARE(f->CPLsT->columns()[5].alignment, Qt::Alignment(Qt::AlignRight));
        QCOMPARE(f->CPLsT->count(), 0);

        // Stage-2 and stage-3 controls must all be hidden at start. The object name in the failure
        // message tells which one was not.
        for (QWidget *w : {static_cast<QWidget *>(f->FSelectedCmd), static_cast<QWidget *>(f->BackCmd),
                           static_cast<QWidget *>(f->Frame1), static_cast<QWidget *>(f->Frame4),
                           static_cast<QWidget *>(f->PPSCmd), static_cast<QWidget *>(f->PPBLabel),
                           static_cast<QWidget *>(f->StartCmd), static_cast<QWidget *>(f->CmdPrv),
                           static_cast<QWidget *>(f->ComboExtFile)})
            QVERIFY2(!shown(w, f), qPrintable(w->objectName()));
        // Stage-1 controls, the run log BCKList and its labels included, must be both visible and
        // enabled.
        for (QWidget *w : {static_cast<QWidget *>(f->BCKList), static_cast<QWidget *>(f->BCKLabel),
                           static_cast<QWidget *>(f->NumBCKLbl), static_cast<QWidget *>(f->CopiedDCmd),
                           static_cast<QWidget *>(f->File1), static_cast<QWidget *>(f->Dir1),
                           static_cast<QWidget *>(f->Drive1), static_cast<QWidget *>(f->Combo2),
                           static_cast<QWidget *>(f->GoCmd), static_cast<QWidget *>(f->List2),
                           static_cast<QWidget *>(f->Addfile), static_cast<QWidget *>(f->ListViewCmd)})
            QVERIFY2(shown(w, f) && w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(f->mnuAFL->isEnabled());
        // Form3 may not exist yet, so the check accepts either no instance or a hidden one.
        QVERIFY(!app.frame->existingForm3() || !app.frame->existingForm3()->isShown());
        QVERIFY(f->List2->toolTip().startsWith("You can click on the file(s) in Windows Explorer, File Finders"));
        QCOMPARE(f->File1->toolTip(), QStringLiteral("You can click on the file(s) and drag into Selected File Box"));

        // The main window's menus stand in the frame's menu bar while it is active.
        QCOMPARE(menuTitles(app.frame.get()), QStringList({"&File", "&Action", "&Guide", "&About"}));
    }

    // Walks through the stages. Stage 2 locks the file list and its menu items but leaves
    // navigation free. Setting the destination leads to stage 3. Files Selected and Reselect Files
    // are then checked from inside stage 3.
    void stagesOneTwoThree()
    {
        TestApp app;
        Form1 *f = app.form1();
        toStage2(app);
        QCOMPARE(App().SelectedCount, 1);
        QVERIFY(shown(f->FSelectedCmd, f) && shown(f->BackCmd, f));
        for (QWidget *w : {static_cast<QWidget *>(f->Addfile), static_cast<QWidget *>(f->ClearSelectedFiles),
                           static_cast<QWidget *>(f->Clearfile), static_cast<QWidget *>(f->File1),
                           static_cast<QWidget *>(f->List2)})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        for (QWidget *w : {static_cast<QWidget *>(f->Drive1), static_cast<QWidget *>(f->Dir1),
                           static_cast<QWidget *>(f->Combo2), static_cast<QWidget *>(f->GoCmd),
                           static_cast<QWidget *>(f->ListViewCmd)})
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        // The Add, Clear and Edit file-list menu items follow the list controls and are disabled
        // in stage 2.
        QVERIFY(!f->mnuAFL->isEnabled() && !f->mnuCSL->isEnabled() && !f->mnuEFL->isEnabled());
        QVERIFY(shown(f->Frame1, f) && shown(f->PPSCmd, f) && shown(f->PPBLabel, f));
        QVERIFY(!shown(f->StartCmd, f) && !shown(f->ComboExtFile, f));
        // Entering stage 2 resets every option group to its first choice. Option2 being checked
        // goes together with BackupExt being emptied below.
        QVERIFY(f->OvwrN->isChecked() && f->Option2->isChecked() && f->Option3->isChecked() && f->Option5->isChecked());
        QCOMPARE(App().BackupExt, QString());
        // While pivot is on, only the button that turns it off is offered.
        QVERIFY(f->cmdPvtN->isEnabled() && !f->cmdPvtY->isEnabled());

        // Stage 3.
        f->Dir1->setPath("c:\\data");
        // PPBCmd takes Dir1's current path as DstPivot, which is why the path is set first. The
        // same click reveals Start and Preview.
        f->PPBCmd->click();
        QCOMPARE(App().DstPivot, QStringLiteral("c:\\data"));
        QVERIFY(shown(f->StartCmd, f) && shown(f->CmdPrv, f));

        // "Files Selected" again in stage 3: options back to No, Start stays.
        f->OvwrY->click();
        f->Option6->click();
        QCOMPARE(App().OverwriteOn, kOn);
        QCOMPARE(App().DeleteSourceOn, kOn);
        // Pivot is turned off before Files Selected, so the PivotOn check below shows that Files
        // Selected puts it back to kOn.
        f->cmdPvtN->click();
        f->FSelectedCmd->click();
        QCOMPARE(App().OverwriteOn, kOff);
        QCOMPARE(App().DeleteSourceOn, kOff);
        QCOMPARE(App().PivotOn, kOn);
        QVERIFY(f->OvwrN->isChecked() && f->Option5->isChecked());
        QVERIFY(shown(f->StartCmd, f));

        // "Reselect Files" from stage 3 hides Start and Preview but keeps the run log.
        f->BackCmd->click();
        QVERIFY(!shown(f->StartCmd, f) && !shown(f->CmdPrv, f) && !shown(f->Frame1, f));
        QVERIFY(shown(f->BCKList, f) && shown(f->CopiedDCmd, f) && shown(f->NumBCKLbl, f));
        QVERIFY(f->List2->isEnabled() && f->File1->isEnabled() && f->mnuAFL->isEnabled());
        QVERIFY(shown(f->FSelectedCmd, f)); // the list still has its entry
    }

    // Fills in settings, run log lines, CPLsT rows and the count label, then triggers Restart to
    // see which parts are cleared and which survive.
    void restartResetsAndKeeps()
    {
        TestApp app;
        Form1 *f = app.form1();
        toStage2(app);
        f->Option6->click(); // delete sources on
        App().SerialStartNum = 5;
        App().AddString = "zz";
        App().NewExt = ".doc";
        App().RemoveCount = 3;
        App().SetupAccepted = kOn;
        Rules().SerializeOn = kOn;
        App().SrcPivot = "c:\\x";
        // Two run log lines and two CPLsT rows are added, so finding both empty after Restart
        // proves they were cleared and not just left untouched.
        f->AddRunLogLine("c:\\a.txt");
        f->AddRunLogLine("END ------------------------------------");
        f->CPLsT->addRow("1");
        f->CPLsT->addRow("-END-");
        f->NumBCKLbl->setText("1");
        // Cleared here so that finding kOn after Restart proves Restart sets the folder warning
        // again.
        App().FolderWarnPending = kOff;

        f->mnuRestart->trigger();
        QCOMPARE(App().SrcPivot, QStringLiteral("c:"));
        QCOMPARE(App().SelectedCount, 0);
        QCOMPARE(App().FolderWarnPending, kOn);
        QCOMPARE(f->List2Model->rowCount(), 0);
        QVERIFY(f->FNameList.isEmpty() && f->FPathList.isEmpty());
        QVERIFY(f->runLogLines().isEmpty());
        QCOMPARE(f->CPLsT->count(), 0);
        // The rows go but the column layout stays at seven.
        QCOMPARE(f->CPLsT->columns().size(), 7);
        QCOMPARE(f->NumBCKLbl->text(), QString());
        QVERIFY(!shown(f->FSelectedCmd, f) && !shown(f->Frame1, f));
        // Kept: delete-source (until "Files Selected"), rename settings.
        QCOMPARE(App().DeleteSourceOn, kOn);
        QCOMPARE(App().SerialStartNum, qint16(5));
        QCOMPARE(App().AddString, QStringLiteral("zz"));
        QCOMPARE(App().NewExt, QStringLiteral(".doc"));
        QCOMPARE(App().RemoveCount, qint16(3));
        QCOMPARE(App().SetupAccepted, kOn);
        QCOMPARE(Rules().SerializeOn, kOn);

        // DeleteSourceOn survives Restart but not the next Files Selected.
        toStage2(app);
        QCOMPARE(App().DeleteSourceOn, kOff);
    }

    // Checks the source pivot button and the pivot on/off pair, then how the backup extension box
    // feeds BackupExt.
    void pivotButtonsAndExtension()
    {
        TestApp app;
        Form1 *f = app.form1();
        // Made before toStage2 so that the folder exists when Dir1 is pointed at it below.
        app.drives.makeDir("c:\\xyz");
        toStage2(app);
        f->Dir1->setPath("c:\\");
        f->PPSCmd->click();
        QCOMPARE(App().SrcPivot, QStringLiteral("c:"));
        QCOMPARE(f->PPSLabel->text(), QStringLiteral("c:"));
        f->Dir1->setPath("c:\\xyz");
        f->PPSCmd->click();
        QCOMPARE(App().SrcPivot, QStringLiteral("c:\\xyz"));

        // Pivot off disables PPSCmd and rewrites both captions and the label. The stored SrcPivot
        // is kept, as the check after turning pivot back on shows.
        f->cmdPvtN->click();
        QCOMPARE(App().PivotOn, kOff);
        QVERIFY(!f->PPSCmd->isEnabled());
        QCOMPARE(f->PPSCmd->text(), QStringLiteral("Pivot Disabled"));
        QCOMPARE(f->PPBCmd->text(), QStringLiteral("Destination Path"));
        QCOMPARE(f->PPSLabel->text(), QStringLiteral("Source Path Pivot is Disabled.\r\nSource directories will not be copied.\r\n"
                                                     "Only source files will be copied/renamed!"));
        QVERIFY(!f->cmdPvtN->isEnabled() && f->cmdPvtY->isEnabled());
        f->PPBCmd->click(); // "Destination Path" still leads to stage 3
        QVERIFY(shown(f->StartCmd, f));
        f->cmdPvtY->click();
        QCOMPARE(App().SrcPivot, QStringLiteral("c:\\xyz"));
        QCOMPARE(f->PPSLabel->text(), QStringLiteral("c:\\xyz"));
        QCOMPARE(f->PPSCmd->text(), QStringLiteral("Source Path Pivot"));

        // Extension: Yes with an untouched box, list entry, typed text, emptied box, No.
        f->Option1->click();
        QCOMPARE(App().BackupExt, QStringLiteral(".bck"));
        QVERIFY(shown(f->ComboExtFile, f));
        QCOMPARE(f->LabelExtFile->text(), QStringLiteral("New File\r\nExtension \r\n\".bck\""));
        f->ComboExtFile->setCurrentIndex(1);
        // The click handler is called directly after setCurrentIndex to stand for a user's pick
        // from the list.
        f->ComboExtFile_Click();
        QCOMPARE(App().BackupExt, QStringLiteral(".bkp"));
        // Typed text updates BackupExt on each change, with a dot put in front of any non-empty
        // text: "old" gives ".old", and ".old" gives "..old".
        f->ComboExtFile->setEditText("old");
        QCOMPARE(App().BackupExt, QStringLiteral(".old"));
        f->ComboExtFile->setEditText(".old");
        QCOMPARE(App().BackupExt, QStringLiteral("..old"));
        // An emptied box gives an empty extension rather than a lone dot, and the label then shows
        // empty quotes.
        f->ComboExtFile->setEditText("");
        QCOMPARE(App().BackupExt, QString());
        QCOMPARE(f->LabelExtFile->text(), QStringLiteral("New File\r\nExtension \r\n\"\""));
        f->ComboExtFile->setEditText("old");
        // No clears BackupExt and hides the box but leaves its text as typed.
        f->Option2->click();
        QCOMPARE(App().BackupExt, QString());
        QVERIFY(!shown(f->ComboExtFile, f));
        f->Option1->click(); // Yes again gives .bck while the box still shows old
        QCOMPARE(App().BackupExt, QStringLiteral(".bck"));
        QCOMPARE(f->ComboExtFile->currentText(), QStringLiteral("old"));
    }

    // Closing the main window's subwindow hides Form1 without deleting it. The frame's own Start
    // and Exit menus come back, and Start shows the same Form1 again at stage 1 with the selection
    // count reset.
    void closeMainWindowAndStartAgain()
    {
        TestApp app;
        Form1 *f = app.form1();
        toStage2(app);
        f->subWindow()->close();
        QVERIFY(!f->isShown());
        QCOMPARE(app.frame->form1(), f); // kept, not discarded
        QCOMPARE(menuTitles(app.frame.get()), QStringList({"&Start", "E&xit"}));
        // Found by object name because mnuStart belongs to the frame and not to Form1.
        app.frame->findChild<QAction *>("mnuStart")->trigger();
        QVERIFY(f->isShown());
        QCOMPARE(App().SelectedCount, 0);
        QVERIFY(!shown(f->Frame1, f));
    }

    // Form3 is made on first use and reused while it exists. Restart only hides it, but closing
    // its subwindow destroys it, after which existingForm3 returns null.
    void secondaryWindowsAreMadeOnceAndDiscardedOnClose()
    {
        TestApp app;
        Form1 *f = app.form1();
        f->mnuAbout->trigger();
        auto *about = app.frame->existingForm3();
        QVERIFY(about && about->isShown());
        QCOMPARE(app.frame->form3(), about);
        f->mnuRestart->trigger(); // hides it
        QVERIFY(!about->isShown());
        f->mnuAbout->trigger();
        // The QPointer turns null once the widget is destroyed. QTRY_VERIFY keeps processing
        // events, because destruction may come after close returns.
        QPointer<QWidget> guard(about);
        about->subWindow()->close();
        QTRY_VERIFY(guard.isNull());
        QVERIFY(!app.frame->existingForm3());
    }

    // Maps c: to a folder that does not exist and runs StartUp by hand on a plain MDIForm1.
    // Start-up must still show Form1 with the default pivot and an empty file list.
    void missingDriveCDoesNotEndTheProcess()
    {
        TestDrives drives;
        FileSystem::DriveTable t;
        t.insert('c', drives.root.path() + "/no-such-folder");
        t.insert('d', drives.root.path() + "/d");
        FileSystem::instance().setDrives(t);
        // Resets the global settings before StartUp, so the defaults it sets start from a known
        // state.
        resetAppState();
        MDIForm1 frame;
        StartUp(frame);
        QVERIFY(frame.form1()->isShown());
        QCOMPARE(App().SrcPivot, QStringLiteral("c:"));
        QCOMPARE(frame.form1()->File1->count(), 0);
    }

    // Exit from the main window's menu closes the whole frame. The frame is shown first so that
    // the visibility check can fail.
    void exitClosesTheFrame()
    {
        TestApp app;
        app.frame->show();
        app.form1()->mnuExit->trigger();
        QVERIFY(!app.frame->isVisible());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
