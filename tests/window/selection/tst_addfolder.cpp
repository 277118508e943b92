/*
 * Runs the "Add Folder and Subfolders" command of Form1 on scratch drives, with a messages stub
 * that records each box and answers the filter question. Each test builds a small tree, sets the
 * stub's answer, clicks the button or triggers the menu item, and then checks the lists through
 * listed() and checkAligned(). The tests cover where the command sits and when it is enabled, the
 * order in which files are added under a filter, a result with no files, and a walk stopped part
 * way through its progress dialog.
 */
#include "TestSupport.h"
#include "SelectionHelpers.h"

#include "window/main/MDIForm1.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const QString kTitle = QStringLiteral("Add Folder and Subfolders");

void makeTree(TestDrives &d)
{
    // The names mix upper and lower case in both stem and extension, and Sub1 and sub2 differ only
    // in case, so the expected orders and the filter rows show that sorting and matching ignore
    // case.
    for (const char *p : {"c:\\t\\zeta.JPG", "c:\\t\\B.cr3", "c:\\t\\a.jpg", "c:\\t\\notes.txt", "c:\\t\\sub2\\x.jpg",
                          "c:\\t\\Sub1\\deep\\y.Jpg", "c:\\t\\Sub1\\b.txt", "c:\\t\\Sub1\\A.CR3"})
        d.makeFile(QString::fromLatin1(p));
}

QStringList listed(Form1 *f)
{
    QStringList out;
    // Pairs FPathList[i] with FNameList[i] through a backslash, so it relies on the two lists
    // having the same length.
    for (int i = 0; i < f->FNameList.size(); ++i)
        out << f->FPathList[i] + QLatin1Char('\\') + f->FNameList[i];
    return out;
}

} // namespace

class TestAddFolder : public QObject {
    Q_OBJECT
private slots:
    // The button sits right under "Add to File List" and the menu item right after it; both
    // follow it when the stages change.
    void placeAndStages()
    {
        TestApp app;
        Form1 *f = app.form1();
        QLayout *middle = nullptr;
        // Looks at every layout under the button's parent, so the check works however deeply the
        // layout that holds Addfile is nested.
        for (QLayout *l : f->Addfile->parentWidget()->findChildren<QLayout *>())
            if (l->indexOf(f->Addfile) >= 0)
                middle = l;
        QVERIFY(middle);
        QCOMPARE(middle->indexOf(f->AddFolderCmd), middle->indexOf(f->Addfile) + 1);
        QCOMPARE(f->AddFolderCmd->text(), QStringLiteral("Add Folder and Subfolders..."));
        const QList<QAction *> actions = f->mnuAction->menu()->actions();
        QCOMPARE(actions.indexOf(f->mnuAFS), actions.indexOf(f->mnuAFL) + 1);

        app.drives.makeFile(QStringLiteral("c:\\t\\a.txt"));
        addFrom(f, QStringLiteral("c:\\t"), {QStringLiteral("a.txt")});
        QVERIFY(f->AddFolderCmd->isVisible() && f->AddFolderCmd->isEnabled() && f->mnuAFS->isEnabled());
        // Moving on to the selected stage disables both the button and the menu item, and Back
        // enables them again.
        f->FSelectedCmd->click();
        QVERIFY(!f->AddFolderCmd->isEnabled() && !f->mnuAFS->isEnabled());
        f->BackCmd->click();
        QVERIFY(f->AddFolderCmd->isEnabled() && f->mnuAFS->isEnabled());
    }

    // The filter question; the files below the folder shown go after the entries already
    // listed, in the browsers' order; Cancel adds nothing.
    void addsTheTreeAfterTheList_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("added");
        // The folder's own files come first, sorted without regard to case, then each subfolder in
        // that order, depth first, so Sub1 and Sub1\deep come before sub2; notes.txt is added
        // again although it is already listed.
        QTest::newRow("all files") << ""
                                   << QStringList{"c:\\t\\a.jpg",        "c:\\t\\B.cr3",       "c:\\t\\notes.txt",
                                                  "c:\\t\\zeta.JPG",     "c:\\t\\Sub1\\A.CR3", "c:\\t\\Sub1\\b.txt",
                                                  "c:\\t\\Sub1\\deep\\y.Jpg", "c:\\t\\sub2\\x.jpg"};
        // The space after the semicolon is accepted, and *.jpg also matches .JPG and .Jpg, so only
        // notes.txt and b.txt are left out.
        QTest::newRow("photos") << "*.jpg; *.CR3"
                                << QStringList{"c:\\t\\a.jpg",        "c:\\t\\B.cr3",           "c:\\t\\zeta.JPG",
                                               "c:\\t\\Sub1\\A.CR3", "c:\\t\\Sub1\\deep\\y.Jpg", "c:\\t\\sub2\\x.jpg"};
    }
    void addsTheTreeAfterTheList()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, added);
        TestApp app;
        Form1 *f = app.form1();
        makeTree(app.drives);
        addFrom(f, QStringLiteral("c:\\t"), {QStringLiteral("notes.txt")});
        // Marks the first row so the test can show that adding files keeps existing selection
        // marks.
        selectInList(f, {0});

        // Cancelling the question records one box and adds nothing.
        app.drives.messages.textAccepted = false;
        f->AddFolderCmd->click();
        QCOMPARE(app.drives.messages.boxes.size(), 1);
        QCOMPARE(app.drives.messages.boxes[0].title, kTitle);
        QCOMPARE(app.drives.messages.boxes[0].text,
                 QStringLiteral("Every file in c:\\t and in all its subfolders is added.\r\n"
                                "Names to add (for example *.jpg;*.cr3); empty adds all files:"));
        QCOMPARE(f->FNameList.size(), 1);

        app.drives.messages.textAccepted = true;
        app.drives.messages.textAnswer = filter;
        f->mnuAFS->trigger();
        // A successful add shows no closing message, so the only new box is the second question.
        QCOMPARE(app.drives.messages.boxes.size(), 2); // the question alone
        QCOMPARE(listed(f), QStringList{"c:\\t\\notes.txt"} + added);
        checkAligned(f);
        QVERIFY(f->FSelectedCmd->isVisible());
        QCOMPARE(f->List2->selectionMarks().value(0), true);
    }

    void nothingMatchesSaysSo()
    {
        TestApp app;
        Form1 *f = app.form1();
        makeTree(app.drives);
        QVERIFY(f->Dir1->setPath(QStringLiteral("c:\\t")));
        // Nothing in the tree matches *.png, so the second box is the result message, and the
        // empty list keeps the next-stage button hidden.
        app.drives.messages.textAnswer = QStringLiteral("*.png");
        f->AddFolderCmd->click();
        QCOMPARE(app.drives.messages.boxes.size(), 2);
        QCOMPARE(app.drives.messages.boxes[1].text,
                 QStringLiteral("No file in this folder or its subfolders matches. No file is added."));
        QVERIFY(f->FNameList.isEmpty());
        QVERIFY(!f->FSelectedCmd->isVisible());
    }

    // A long walk shows its progress with Stop; Stop keeps the files found until then, and
    // the box says so.
    void stopKeepsTheFilesFound()
    {
        TestApp app;
        Form1 *f = app.form1();
        makeTree(app.drives);
        QVERIFY(f->Dir1->setPath(QStringLiteral("c:\\t")));
        // Set to zero, so even this small walk brings up the RunProgress dialog that the timer
        // waits for.
        f->runProgressDelayMs = 0;
        std::atomic<bool> stopped{false};
        // At two folders (c:\t, then Sub1) the hook waits in 5 ms steps until Stop is seen, for at
        // most 1000 steps, so a missed Stop cannot hang the test.
        f->onFolderWalked = [&](int folders) {
            // Held after the second folder until Stop is pressed.
            for (int k = 0; folders == 2 && k < 1000 && !stopped; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        QString shown;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto *w = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!w || w->objectName() != QLatin1String("RunProgress"))
                return;
            auto *stop = w->findChild<QPushButton *>(QStringLiteral("StopCmd"));
            shown = w->findChild<QLabel *>(QStringLiteral("RunProgressLabel"))->text();
            // Six files is the four in c:\t plus A.CR3 and b.txt in Sub1; the trailing space keeps
            // a larger count, such as 60, from matching.
            if (!stop->isEnabled() || !shown.startsWith(QLatin1String("Found 6 ")))
                return;
            QTest::mouseClick(stop, Qt::LeftButton);
            stopped = true;
        });
        timer.start();
        // An empty answer adds all files.
        app.drives.messages.textAnswer = QString();
        f->AddFolderCmd->click();
        timer.stop();
        QVERIFY(stopped);
        QCOMPARE(shown, QStringLiteral("Found 6 files. Stop adds the files found so far.\nc:\\t\\Sub1"));
        // Only the six files found before Stop are added, because Sub1\deep and sub2 are never
        // reached.
        QCOMPARE(listed(f), (QStringList{"c:\\t\\a.jpg", "c:\\t\\B.cr3", "c:\\t\\notes.txt", "c:\\t\\zeta.JPG",
                                         "c:\\t\\Sub1\\A.CR3", "c:\\t\\Sub1\\b.txt"}));
        checkAligned(f);
        QCOMPARE(app.drives.messages.boxes.size(), 2);
        QCOMPARE(app.drives.messages.boxes[1].text,
                 QStringLiteral("Adding was stopped. The 6 files found before the stop are added to the Selected "
                                "Source File Box."));
        // The progress dialog is closed once the result box has been shown.
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(TestAddFolder)
#include "tst_addfolder.moc"
