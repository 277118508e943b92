// Where one window's handlers call another's: the end of a run, the preview before a run,
// the rename setup between the stages, Restart over open windows, drops after a run and
// the frame's menus as the windows take turns.
#include "../selection/SelectionHelpers.h"
#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/guides/Form3.h"
#include "window/guides/Form5.h"
#include "window/guides/Form6.h"
#include "window/reports/ReportModel.h"
#include "window/rename/Form2.h"
#include "window/reports/Form4.h"
#include "window/reports/Form8.h"
#include "window/selection/Browsers.h"
#include "window/selection/Form7.h"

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

#include <memory>

namespace {

const QStringList kMainMenus{"&File", "&Action", "&Guide", "&About"};

QStringList menuTitles(MDIForm1 *frame)
{
    QStringList out;
    for (QAction *a : frame->menuBar()->actions())
        out << a->text();
    return out;
}

// "Files Selected", then both pivots through the folder box: stage 3.
void toStage3(Form1 *f, const QString &src, const QString &dst)
{
    f->FSelectedCmd->click();
    QVERIFY2(moveFolderBox(f, src), qPrintable(src));
    f->PPSCmd->click();
    QVERIFY2(moveFolderBox(f, dst), qPrintable(dst));
    f->PPBCmd->click();
    QVERIFY(f->StartCmd->isVisibleTo(f));
}

// Stage 1 as the window shows it.
void checkStage1(Form1 *f)
{
    QVERIFY(f->isShown());
    QVERIFY(!f->subWindow()->isMaximized());
    QVERIFY(!f->StartCmd->isVisibleTo(f));
    QVERIFY(!f->Frame1->isVisibleTo(f));
    QVERIFY(f->Addfile->isEnabled());
    QVERIFY(f->List2->isEnabled());
    QVERIFY(f->File1->isEnabled());
    QVERIFY(f->mnuAFL->isEnabled());
    QVERIFY(f->BCKList->isVisibleTo(f));
    QVERIFY(f->CopiedDCmd->isVisibleTo(f));
}

QStringList column(const ReportModel *m, int n)
{
    QStringList out;
    for (int r = 0; r < m->count(); ++r)
        out.append(m->subItem(r, n));
    return out;
}

} // namespace

class TestIntegration : public QObject {
    Q_OBJECT
private slots:
    // A run with the path details open, renaming on: the copied entries leave the list and
    // the details, the main window comes back in front in stage 1, and the folder box shows
    // the folder the run made.
    void endOfRunRefreshesPathDetails()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeFile(QStringLiteral("c:\\src\\new\\a.txt"));
        app.drives.makeFile(QStringLiteral("c:\\src\\new\\b.txt"));
        app.drives.makeFile(QStringLiteral("c:\\other\\c.txt"));
        app.drives.makeDir(QStringLiteral("d:\\dst"));
        addFrom(f, QStringLiteral("c:\\src\\new"), {"a.txt", "b.txt"});
        addFrom(f, QStringLiteral("c:\\other"), {"c.txt"});
        f->ListViewCmd->click();
        Form7 *details = app.frame->existingForm7();
        QVERIFY(details && details->isShown());
        QCOMPARE(details->ListView1Model->count(), 3);

        toStage3(f, QStringLiteral("c:\\src"), QStringLiteral("d:\\dst"));
        f->Option4->click(); // rename: the setup window, then back with Continue
        Form2 *setup = app.frame->existingForm2();
        QVERIFY(setup && setup->isShown());
        setup->CmdCont->click();
        QCOMPARE(App().RenameOn, kOn);
        app.drives.messages.boxes.clear();
        f->StartCmd->click();

        QVERIFY(app.drives.exists(QStringLiteral("d:\\dst\\new\\a.txt")));
        QVERIFY(app.drives.exists(QStringLiteral("d:\\dst\\new\\b.txt")));
        QCOMPARE(f->FNameList, QStringList{"c.txt"});
        checkAligned(f);
        QVERIFY(details->isShown());
        QCOMPARE(column(details->ListView1Model, 0), QStringList{"c.txt"});
        QCOMPARE(column(details->ListView1Model, 1), QStringList{"c:\\other"});
        QCOMPARE(App().RenameOn, kOff);
        checkStage1(f);
        QVERIFY(f->FSelectedCmd->isVisibleTo(f));
        QCOMPARE(app.frame->mdiArea()->activeSubWindow(), f->subWindow());
        QCOMPARE(menuTitles(app.frame.get()), kMainMenus);
        QCOMPARE(f->NumBCKLbl->text(), QStringLiteral("2"));
        QCOMPARE(f->File1->path(), f->Dir1->path());
        QVERIFY(f->Dir1->subFolders().contains(QStringLiteral("new")));

        // The report opened now shows both rows of the run.
        f->CopiedDCmd->click();
        Form4 *report = app.frame->existingForm4();
        QCOMPARE(column(report->ListViewXModel, 2), (QStringList{"a.txt", "b.txt", "c.txt"}));
    }

    // The preview deselects the entries outside the source pivot; the run that follows
    // removes exactly the entries it copied and those the user had selected.
    void previewThenRun()
    {
        TestApp app;
        Form1 *f = app.form1();
        for (const char *p : {"c:\\src\\a.txt", "c:\\other\\b.txt", "c:\\src\\c.txt", "c:\\src\\d.txt",
                              "c:\\src\\e.txt", "d:\\dst\\d.txt", "d:\\dst\\e.txt"})
            app.drives.makeFile(QLatin1String(p));
        addFrom(f, QStringLiteral("c:\\src"), {"a.txt"});
        addFrom(f, QStringLiteral("c:\\other"), {"b.txt"});
        addFrom(f, QStringLiteral("c:\\src"), {"c.txt", "d.txt", "e.txt"});
        // b is outside the pivot, d will exist; both picked by the user in stage 1.
        selectInList(f, {1, 3});
        toStage3(f, QStringLiteral("c:\\src"), QStringLiteral("d:\\dst"));

        f->CmdPrv->click();
        Form8 *preview = app.frame->existingForm8();
        QVERIFY(preview && preview->isShown());
        QVERIFY(!f->isShown());
        QCOMPARE(f->List2->selectionMarks(), (QVector<bool>{false, false, false, true, false}));
        preview->Command1->click();
        QVERIFY(f->isShown());
        QVERIFY(!f->subWindow()->isMaximized());
        QVERIFY(f->StartCmd->isVisibleTo(f)); // back in stage 3

        f->StartCmd->click();
        // a and c copied; b outside the pivot stays; d (exists, overwrite off) goes because it
        // was selected; e (exists) stays.
        QCOMPARE(f->FNameList, (QStringList{"b.txt", "e.txt"}));
        QCOMPARE(f->FPathList, (QStringList{"c:\\other", "c:\\src"}));
        checkAligned(f);
        QVERIFY(!f->List2->selectionMarks().contains(true));
        checkStage1(f);
    }

    // The setup window opened from stage 2 or 3 hands back the same stage, with the focus
    // on the rename choice made.
    void renameSetupKeepsTheStage_data()
    {
        QTest::addColumn<bool>("stage3");
        QTest::newRow("stage 2") << false;
        QTest::newRow("stage 3") << true;
    }
    void renameSetupKeepsTheStage()
    {
        QFETCH(bool, stage3);
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeFile(QStringLiteral("c:\\src\\a.txt"));
        app.drives.makeDir(QStringLiteral("d:\\dst"));
        addFrom(f, QStringLiteral("c:\\src"), {"a.txt"});
        if (stage3)
            toStage3(f, QStringLiteral("c:\\src"), QStringLiteral("d:\\dst"));
        else
            f->FSelectedCmd->click();
        const QString dst = App().DstPivot;

        auto checkStage = [&] {
            QVERIFY(f->isShown());
            QVERIFY(!f->subWindow()->isMaximized());
            QVERIFY(f->Frame3->isVisibleTo(f));
            QVERIFY(!f->Addfile->isEnabled());
            QVERIFY(!f->List2->isEnabled());
            QVERIFY(!f->mnuAFL->isEnabled());
            QCOMPARE(f->StartCmd->isVisibleTo(f), stage3);
            QCOMPARE(f->CmdPrv->isVisibleTo(f), stage3);
            QCOMPARE(App().DstPivot, dst);
            QCOMPARE(menuTitles(app.frame.get()), kMainMenus);
        };

        f->Option4->click();
        Form2 *setup = app.frame->existingForm2();
        QVERIFY(setup && setup->isShown());
        QVERIFY(!f->isShown());
        QCOMPARE(menuTitles(app.frame.get()), (QStringList{"&Continue", "&Cancel"}));
        setup->CmdCont->click();
        QVERIFY(!setup->isShown());
        checkStage();
        QVERIFY(f->Option4->isChecked());
        QCOMPARE(app.frame->focusWidget(), f->Option4);
        QCOMPARE(App().RenameOn, kOn);

        f->CmdRenFls->click();
        QVERIFY(setup->isShown());
        setup->CmdCncl->click();
        checkStage();
        QVERIFY(f->Option3->isChecked());
        QCOMPARE(app.frame->focusWidget(), f->Option3);
        QCOMPARE(App().RenameOn, kOff);

        // The frame's close control on the setup window acts as Cancel.
        f->Option4->click();
        QVERIFY(setup->subWindow()->close());
        checkStage();
        QVERIFY(f->Option3->isChecked());
        QCOMPARE(App().RenameOn, kOff);
    }

    // Restart with a secondary window open: the main window is back, unmaximised, in stage
    // 1 with empty lists, and the report, preview and path details windows are hidden.
    void restartOverOpenWindows_data()
    {
        QTest::addColumn<QString>("open");
        QTest::newRow("path details") << "Form7";
        QTest::newRow("preview") << "Form8";
        QTest::newRow("copied details") << "Form4";
        QTest::newRow("guide and about") << "Form3";
        QTest::newRow("rename setup") << "Form2";
    }
    void restartOverOpenWindows()
    {
        QFETCH(QString, open);
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeFile(QStringLiteral("c:\\src\\a.txt"));
        app.drives.makeDir(QStringLiteral("d:\\dst"));
        addFrom(f, QStringLiteral("c:\\src"), {"a.txt"});
        toStage3(f, QStringLiteral("c:\\src"), QStringLiteral("d:\\dst"));

        ChildForm *w = nullptr;
        if (open == QLatin1String("Form7")) {
            f->ListViewCmd->click();
            w = app.frame->existingForm7();
        } else if (open == QLatin1String("Form8")) {
            f->CmdPrv->click();
            w = app.frame->existingForm8();
        } else if (open == QLatin1String("Form4")) {
            f->CopiedDCmd->click();
            w = app.frame->existingForm4();
        } else if (open == QLatin1String("Form2")) {
            f->FSelectedCmd->click();
            f->Option4->click();
            w = app.frame->existingForm2();
        } else {
            f->mnuMSlc->trigger();
            f->mnuAbout->trigger();
            w = app.frame->existingForm3();
        }
        QVERIFY(w && w->isShown());

        f->mnuRestart->trigger();
        if (open == QLatin1String("Form2")) {
            // The setup window is left as it is; it still hands back the main window.
            QVERIFY(w->isShown());
            app.frame->existingForm2()->CmdCncl->click();
            QVERIFY(!w->isShown());
        }
        QVERIFY(!w->isShown());
        if (Form5 *guide = app.frame->existingForm5())
            QVERIFY(!guide->isShown());
        checkStage1(f);
        QVERIFY(f->FNameList.isEmpty());
        QVERIFY(!f->FSelectedCmd->isVisibleTo(f));
        QCOMPARE(App().DstPivot, QStringLiteral("c:"));
        QCOMPARE(menuTitles(app.frame.get()), kMainMenus);

        // The window opens again as before.
        if (open == QLatin1String("Form8")) {
            f->CmdPrv->click();
            QVERIFY(w->isShown());
            QVERIFY(w->subWindow()->isMaximized());
            QVERIFY(!f->isShown());
        }
    }

    // The path details stay beside the main window while the preview, the report and the
    // rename setup come and go maximised.
    void pathDetailsStayNormal()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeFile(QStringLiteral("c:\\src\\a.txt"));
        app.drives.makeDir(QStringLiteral("d:\\dst"));
        addFrom(f, QStringLiteral("c:\\src"), {"a.txt"});
        f->ListViewCmd->click();
        Form7 *details = app.frame->existingForm7();
        toStage3(f, QStringLiteral("c:\\src"), QStringLiteral("d:\\dst"));

        f->CmdPrv->click();
        app.frame->existingForm8()->Command1->click();
        f->CopiedDCmd->click();
        app.frame->existingForm4()->cmdClose->click();
        f->Option4->click();
        app.frame->existingForm2()->CmdCont->click();
        QVERIFY(details->isShown());
        QVERIFY(!details->subWindow()->isMaximized());
        QVERIFY(f->isShown());
        QVERIFY(!f->subWindow()->isMaximized());
        QVERIFY(f->StartCmd->isVisibleTo(f));
    }

    // After a run the list takes drops again, and a second run copies the dropped files.
    void dropAfterARun()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeFile(QStringLiteral("c:\\src\\a.txt"));
        app.drives.makeFile(QStringLiteral("c:\\src\\sub\\b.txt"));
        app.drives.makeDir(QStringLiteral("c:\\src\\folder"));
        app.drives.makeDir(QStringLiteral("d:\\dst"));
        addFrom(f, QStringLiteral("c:\\src"), {"a.txt"});
        toStage3(f, QStringLiteral("c:\\src"), QStringLiteral("d:\\dst"));

        // While the run stage lasts, the list takes no drop.
        std::unique_ptr<QMimeData> early(filesData({"c:\\src\\sub\\b.txt"}));
        dropOn(f->List2->viewport(), early.get());
        QCOMPARE(f->FNameList, QStringList{"a.txt"});

        f->StartCmd->click();
        QVERIFY(f->FNameList.isEmpty());
        QVERIFY(!f->FSelectedCmd->isVisibleTo(f));

        app.drives.messages.boxes.clear();
        std::unique_ptr<QMimeData> data(filesData({"c:\\src\\sub\\b.txt", "c:\\src\\folder"}));
        const DropOutcome out = dropOn(f->List2->viewport(), data.get());
        QVERIFY(out.accepted);
        QCOMPARE(f->FNameList, QStringList{"b.txt"});
        QCOMPARE(f->FPathList, QStringList{"c:\\src\\sub"});
        checkAligned(f);
        QVERIFY(f->FSelectedCmd->isVisibleTo(f));
        QCOMPARE(app.drives.messages.boxes.size(), 1); // the folder warning, first time

        toStage3(f, QStringLiteral("c:\\src"), QStringLiteral("d:\\dst"));
        f->StartCmd->click();
        QVERIFY(app.drives.exists(QStringLiteral("d:\\dst\\sub\\b.txt")));
        QVERIFY(f->FNameList.isEmpty());
        QCOMPARE(f->runLogLines().size(), 6);
    }

    // The frame shows the menus of the window in front, and the main window's again when a
    // secondary window closes.
    void menusFollowTheWindowInFront()
    {
        TestApp app;
        Form1 *f = app.form1();
        MDIForm1 *frame = app.frame.get();
        app.drives.makeFile(QStringLiteral("c:\\src\\a.txt"));
        app.drives.makeDir(QStringLiteral("d:\\dst"));
        addFrom(f, QStringLiteral("c:\\src"), {"a.txt"});
        QCOMPARE(menuTitles(frame), kMainMenus);

        f->ListViewCmd->click();
        QCOMPARE(menuTitles(frame), QStringList{"Close"});
        app.frame->existingForm7()->cmdCloseF7->click();
        QCOMPARE(menuTitles(frame), kMainMenus);

        f->mnuMSlc->trigger();
        QCOMPARE(menuTitles(frame), QStringList{"&Close"});
        app.frame->existingForm5()->mnuF5Close->trigger();
        QCOMPARE(menuTitles(frame), kMainMenus);

        f->mnuDrag->trigger();
        QCOMPARE(menuTitles(frame), QStringList{"&Close"});
        app.frame->existingForm6()->mnuF6Close->trigger();
        QCOMPARE(menuTitles(frame), kMainMenus);

        f->mnuAbout->trigger();
        QCOMPARE(menuTitles(frame), QStringList{"&Close"});
        app.frame->existingForm3()->mnuF3Close->trigger();
        QCOMPARE(menuTitles(frame), kMainMenus);

        f->CopiedDCmd->click();
        QCOMPARE(menuTitles(frame), QStringList{"&Close"});
        app.frame->existingForm4()->mnuF4Close->trigger();
        QVERIFY(f->isShown());
        QCOMPARE(menuTitles(frame), kMainMenus);

        toStage3(f, QStringLiteral("c:\\src"), QStringLiteral("d:\\dst"));
        f->CmdPrv->click();
        QCOMPARE(menuTitles(frame), QStringList{"&Close"});
        app.frame->existingForm8()->mnuClose->trigger();
        QCOMPARE(menuTitles(frame), kMainMenus);

        // Closed by the frame's own control, the preview and report windows go; the main
        // window's menus come back.
        f->CmdPrv->click();
        QVERIFY(app.frame->existingForm8()->subWindow()->close());
        QVERIFY(f->isShown());
        QVERIFY(!f->subWindow()->isMaximized());
        f->CopiedDCmd->click();
        QCOMPARE(menuTitles(frame), QStringList{"&Close"});
        QVERIFY(app.frame->existingForm4()->subWindow()->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
        QVERIFY(!app.frame->existingForm8() && !app.frame->existingForm4());
        QVERIFY(f->isShown());
        QVERIFY(f->StartCmd->isVisibleTo(f));
        QCOMPARE(menuTitles(frame), kMainMenus);

        // The frame's own close on the main window leaves the frame's menus.
        QVERIFY(f->subWindow()->close());
        QVERIFY(!f->isShown());
        QCOMPARE(menuTitles(frame), (QStringList{"&Start", "E&xit"}));
        frame->findChild<QAction *>(QStringLiteral("mnuStart"))->trigger();
        checkStage1(f);
        QCOMPARE(menuTitles(frame), kMainMenus);
    }
};

QTEST_MAIN(TestIntegration)
#include "tst_integration.moc"
