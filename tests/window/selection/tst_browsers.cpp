/*
 * Checks that Form1's drive box (Drive1), folder tree (Dir1), file box (File1) and path box with
 * its Go button (Combo2, GoCmd) stay in step on scratch drives. makeTree gives d: a current folder
 * of its own and removes e:'s directory, so Go and drive changes can be tried on good, missing and
 * unready targets. Each test works the widgets as a user would, with clicks, key presses and edit
 * text, and then compares the drive, the folder shown and the names listed. The Go rows and the
 * unready drive also expect no message box.
 */
#include "SelectionHelpers.h"
#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "engine/fs/FileSystem.h"

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QtTest>

namespace {

// d:\data holds three files (one hidden) and a folder; d:'s own current folder is d:\cur;
// e: is not ready (its directory is gone).
void makeTree(TestApp &app)
{
    app.drives.makeFile(QStringLiteral("d:\\data\\b.txt"));
    app.drives.makeFile(QStringLiteral("d:\\data\\a.txt"));
    app.drives.makeFile(QStringLiteral("d:\\data\\.hidden"));
    app.drives.makeDir(QStringLiteral("d:\\data\\inner"));
    app.drives.makeFile(QStringLiteral("d:\\cur\\here.txt"));
    app.drives.makeFile(QStringLiteral("c:\\data\\c1.txt"));
    app.drives.makeFile(QStringLiteral("c:\\data\\sub\\x.txt"));
    // Makes d:\cur the folder that d: opens at when only the drive is given or a typed folder is
    // missing.
    QVERIFY(FileSystem::instance().ChangeFolder(QStringLiteral("d:\\cur")));
    // Deleting e:'s host directory leaves the drive in the list but not ready.
    QVERIFY(QDir(app.drives.host(QStringLiteral("e:\\"))).removeRecursively());
}

// Row of a drive in the drive box, found by its item data, or -1 when the drive is not listed.
int driveIndex(Form1 *f, const QString &drive) { return f->Drive1->findData(drive); }

QTreeWidgetItem *folderItem(Form1 *f, const QString &path)
{
    // Searches every item of the tree at any depth. The match is on the full path kept in
    // UserRole, because the item text shows only the last part, and null means the folder has no
    // node.
    const QList<QTreeWidgetItem *> all = f->Dir1->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive);
    for (QTreeWidgetItem *i : all)
        if (i->data(0, Qt::UserRole).toString() == path)
            return i;
    return nullptr;
}

} // namespace

class TestBrowsers : public QObject {
    Q_OBJECT
private slots:
    void go_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("textAfter");
        // Rows: an empty box changes nothing. A folder typed in another case or with a trailing
        // backslash opens as d:\data, while the box keeps the text as typed. A bare drive opens
        // its current folder, d:\cur.
        QTest::newRow("empty") << "" << "c:" << "c:\\" << "";
        QTest::newRow("existing folder") << "d:\\data" << "d:" << "d:\\data" << "d:\\data";
        QTest::newRow("other spelling") << "D:\\data\\" << "d:" << "d:\\data" << "D:\\data\\";
        QTest::newRow("same drive") << "c:\\data\\sub" << "c:" << "c:\\data\\sub" << "c:\\data\\sub";
        QTest::newRow("bare drive") << "d:" << "d:" << "d:\\cur" << "d:";
        QTest::newRow("missing folder, drive ready") << "d:\\missing" << "d:" << "d:\\cur" << "d:\\cur";
        QTest::newRow("a file, not a folder") << "d:\\data\\a.txt" << "d:" << "d:\\cur" << "d:\\cur";
        QTest::newRow("missing drive") << "q:\\x" << "c:" << "c:\\" << "c:\\";
        QTest::newRow("drive not ready") << "e:\\x" << "c:" << "c:\\" << "c:\\";
        QTest::newRow("no drive") << "data" << "c:" << "c:\\" << "c:\\";
    }

    void go()
    {
        QFETCH(QString, typed);
        QFETCH(QString, drive);
        QFETCH(QString, folder);
        QFETCH(QString, textAfter);
        TestApp app;
        Form1 *f = app.form1();
        makeTree(app);
        f->Combo2->setEditText(typed);
        f->GoCmd->click();
        QCOMPARE(f->Drive1->drive(), drive);
        QCOMPARE(f->Dir1->path(), folder);
        // File1 must show the same folder as Dir1 in every row.
        QCOMPARE(f->File1->path(), folder);
        QCOMPARE(f->Combo2->currentText(), textAfter);
        QVERIFY(app.drives.messages.boxes.isEmpty());
        // Hidden files are listed, and the name with a leading dot sorts first.
        if (folder == QLatin1String("d:\\data"))
            QCOMPARE(f->File1->items(), QStringList({".hidden", "a.txt", "b.txt"}));
    }

    void presetChangesNothingUntilGo()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeDir(QStringLiteral("d:\\MyDoc-Osprey"));
        // Nine preset folders are offered; picking one only fills the edit text, and Dir1 and
        // Drive1 stay on c: until Go is clicked.
        QCOMPARE(f->Combo2->count(), 9);
        f->Combo2->setCurrentIndex(0);
        QCOMPARE(f->Combo2->currentText(), QStringLiteral("d:\\MyDoc-Osprey"));
        QCOMPARE(f->Dir1->path(), QStringLiteral("c:\\"));
        QCOMPARE(f->Drive1->drive(), QStringLiteral("c:"));
        f->GoCmd->click();
        QCOMPARE(f->Dir1->path(), QStringLiteral("d:\\MyDoc-Osprey"));
        QCOMPARE(f->Drive1->drive(), QStringLiteral("d:"));
    }

    void openingAFolderListsItWithNothingSelected()
    {
        TestApp app;
        Form1 *f = app.form1();
        makeTree(app);
        f->Dir1->refresh(); // c:\ got its folder after start
        QTreeWidgetItem *data = folderItem(f, QStringLiteral("c:\\data"));
        QVERIFY(data);
        // A double click as the system delivers it: press and release, then the second press.
        const QPoint at = f->Dir1->visualItemRect(data).center();
        QTest::mouseClick(f->Dir1->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f->Dir1->path(), QStringLiteral("c:\\")); // one click only selects
        // A double click opens the folder, lists its files in File1 and puts its subfolders in the
        // tree.
        QTest::mouseDClick(f->Dir1->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f->Dir1->path(), QStringLiteral("c:\\data"));
        QCOMPARE(f->File1->items(), QStringList({"c1.txt"}));
        QCOMPARE(f->Dir1->subFolders(), QStringList({"sub"}));
        // Selected here to show that opening the next folder clears the file selection.
        f->File1->setItemSelected(0, true);

        // The keyboard opens a folder too.
        QTreeWidgetItem *sub = folderItem(f, QStringLiteral("c:\\data\\sub"));
        QVERIFY(sub);
        f->Dir1->setCurrentItem(sub);
        // Return on the current item opens it the same way a double click does.
        QTest::keyClick(f->Dir1, Qt::Key_Return);
        QCOMPARE(f->Dir1->path(), QStringLiteral("c:\\data\\sub"));
        QCOMPARE(f->File1->items(), QStringList({"x.txt"}));
        QVERIFY(f->File1->selectedNames().isEmpty());
        // The tree runs from the root down to the folder shown.
        QTreeWidgetItem *top = f->Dir1->topLevelItem(0);
        QCOMPARE(top->text(0), QStringLiteral("c:\\"));
        QCOMPARE(top->child(0)->text(0), QStringLiteral("data"));
        QCOMPARE(top->child(0)->child(0), f->Dir1->currentItem());

        // Opening a folder on the way back up works the same way.
        f->Dir1->setCurrentItem(top);
        // Opening the root also brings the drive box back to c:.
        QTest::keyClick(f->Dir1, Qt::Key_Return);
        QCOMPARE(f->Dir1->path(), QStringLiteral("c:\\"));
        QCOMPARE(f->Drive1->drive(), QStringLiteral("c:"));
    }

    // A Latin-1 name beside its U+FFFD look-alike: only the look-alike, a real file of its
    // own, is shown; the folder box leaves out a Latin-1 folder the same way.
    void namesThatAreNotUtf8AreLeftOut()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeRawFile(QStringLiteral("d:\\data"), "caf\xe9.txt");
        app.drives.makeRawFile(QStringLiteral("d:\\data"), "caf\xef\xbf\xbd.txt");
        app.drives.makeFile(QStringLiteral("d:\\data\\plain.txt"));
        app.drives.makeRawDir(QStringLiteral("d:\\data"), "old\xe9");
        app.drives.makeDir(QStringLiteral("d:\\data\\inner"));
        openFolder(f, QStringLiteral("d:\\data"));
        // Only the U+FFFD name and plain.txt are listed; the name that is not valid UTF-8 is
        // dropped, not shown with a replacement character.
        QCOMPARE(f->File1->items(), QStringList({QStringLiteral("caf\uFFFD.txt"), QStringLiteral("plain.txt")}));
        QCOMPARE(f->Dir1->subFolders(), QStringList({QStringLiteral("inner")}));
        QVERIFY(folderItem(f, QStringLiteral("d:\\data\\inner")));
        // The d:\data node holds only inner, so the folder whose name is not UTF-8 gets no node.
        QCOMPARE(f->Dir1->topLevelItem(0)->child(0)->childCount(), 1);

        // Picking everything picks the look-alike once.
        f->File1->selectAll();
        f->Addfile->click();
        // selectAll picks both listed names, and Add puts each of them in FNameList once.
        QCOMPARE(f->FNameList, QStringList({QStringLiteral("caf\uFFFD.txt"), QStringLiteral("plain.txt")}));
    }

    void driveChange()
    {
        TestApp app;
        Form1 *f = app.form1();
        makeTree(app);
        // The list holds c:, d: and e:, and the unready e: is still offered.
        QCOMPARE(f->Drive1->count(), 3);
        // Switching to d: opens d:'s current folder, not its root.
        f->Drive1->setCurrentIndex(driveIndex(f, QStringLiteral("d:")));
        QCOMPARE(f->Dir1->path(), QStringLiteral("d:\\cur"));
        QCOMPARE(f->File1->items(), QStringList({"here.txt"}));
        f->File1->setItemSelected(0, true);

        // A drive that is not ready: the drive box goes back, the other boxes stay as they were.
        f->Drive1->setCurrentIndex(driveIndex(f, QStringLiteral("e:")));
        QCOMPARE(f->Drive1->drive(), QStringLiteral("d:"));
        QCOMPARE(f->Dir1->path(), QStringLiteral("d:\\cur"));
        QCOMPARE(f->File1->path(), QStringLiteral("d:\\cur"));
        // The file selection in d:\cur survives the refused drive change.
        QCOMPARE(f->File1->selectedNames(), QStringList({"here.txt"}));
        QVERIFY(app.drives.messages.boxes.isEmpty());
    }

    void settingTheSameDriveKeepsTheFolder()
    {
        TestApp app;
        Form1 *f = app.form1();
        makeTree(app);
        openFolder(f, QStringLiteral("d:\\data"));
        QCOMPARE(f->Drive1->drive(), QStringLiteral("d:"));
        // Setting the drive that is already shown returns true and keeps d:\data, instead of
        // jumping to d:\cur.
        QVERIFY(f->Drive1->setDrive(QStringLiteral("d:")));
        QCOMPARE(f->Dir1->path(), QStringLiteral("d:\\data"));
        f->Combo2->setEditText(QStringLiteral("d:\\data\\inner"));
        f->GoCmd->click();
        QCOMPARE(f->Dir1->path(), QStringLiteral("d:\\data\\inner"));
    }

    void browsersStayUsableAfterFilesSelected()
    {
        TestApp app;
        Form1 *f = app.form1();
        makeTree(app);
        addFrom(f, QStringLiteral("d:\\data"), {QStringLiteral("a.txt")});
        f->FSelectedCmd->click();
        // In the selected stage the file box and the list are disabled, but Go and the drive box
        // can still move the browsers.
        QVERIFY(!f->File1->isEnabled());
        QVERIFY(!f->List2->isEnabled());
        f->Combo2->setEditText(QStringLiteral("c:\\data"));
        f->GoCmd->click();
        QCOMPARE(f->Dir1->path(), QStringLiteral("c:\\data"));
        QCOMPARE(f->Drive1->drive(), QStringLiteral("c:"));
        f->Drive1->setCurrentIndex(driveIndex(f, QStringLiteral("d:")));
        QCOMPARE(f->Dir1->path(), QStringLiteral("d:\\cur"));
    }
};

QTEST_MAIN(TestBrowsers)
#include "tst_browsers.moc"
