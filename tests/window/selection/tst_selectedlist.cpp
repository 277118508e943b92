/*
 * Checks how Form1 keeps its selected list: FNameList holds names and FPathList their folders,
 * shown in List2 with a count label and per-row selection marks. Entries come in through Add from
 * the file box, by drop or through menu entries, and leave by removing the marked rows or clearing
 * all. After each change the tests check that the lists stay aligned, the label text and which
 * buttons are visible. The last test ties the list to the path details window, which refreshes on
 * each change only while it is shown.
 */
#include "SelectionHelpers.h"
#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/reports/ReportModel.h"
#include "window/selection/Form7.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <memory>

class TestSelectedList : public QObject {
    Q_OBJECT
private slots:
    // Names picked as c then a are added as a, c, the file box's order, each with the folder it
    // came from.
    void addTakesFileBoxOrderAndFolder()
    {
        TestApp app;
        Form1 *f = app.form1();
        for (const char *n : {"b.txt", "a.txt", "c.txt"})
            app.drives.makeFile(QStringLiteral("c:\\data\\") + QLatin1String(n));
        // The button only becomes visible once the list holds an entry.
        QVERIFY(!f->FSelectedCmd->isVisibleTo(f));
        // Picked c before a: the list still follows the file box.
        addFrom(f, QStringLiteral("c:\\data"), {QStringLiteral("c.txt"), QStringLiteral("a.txt")});
        QCOMPARE(shownNames(f), QStringList({"a.txt", "c.txt"}));
        QCOMPARE(f->FPathList, QStringList({"c:\\data", "c:\\data"}));
        checkAligned(f);
        QCOMPARE(f->NumlistLabel->text(), QStringLiteral("Quantity selected is 2"));
        QVERIFY(f->FSelectedCmd->isVisibleTo(f));
        QVERIFY(f->BackCmd->isVisibleTo(f));
        // Newly added rows come in unmarked.
        QVERIFY(f->List2->selectionMarks() == QVector<bool>(2, false));
    }

    void rootFolderIsStoredAsDrive()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeFile(QStringLiteral("c:\\root.txt"));
        app.drives.makeFile(QStringLiteral("d:\\top.txt"));
        addFrom(f, QStringLiteral("c:\\"), {QStringLiteral("root.txt")});
        addFrom(f, QStringLiteral("d:\\"), {QStringLiteral("top.txt")});
        QCOMPARE(f->FPathList, QStringList({"c:", "d:"}));
        QCOMPARE(f->FPathList[0] + QLatin1Char('\\') + f->FNameList[0], QStringLiteral("c:\\root.txt"));
    }

    void addWithNothingSelectedChangesNothing()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeFile(QStringLiteral("c:\\a.txt"));
        // An Add with nothing picked leaves the list, the label and the button as they were.
        addFrom(f, QStringLiteral("c:\\"), {});
        QVERIFY(f->FNameList.isEmpty());
        QCOMPARE(f->NumlistLabel->text(), QStringLiteral("Quantity selected is 0"));
        QVERIFY(!f->FSelectedCmd->isVisibleTo(f));
    }

    void duplicatesAreKeptAndRemovedOneByOne()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeFile(QStringLiteral("c:\\a.txt"));
        addFrom(f, QStringLiteral("c:\\"), {QStringLiteral("a.txt")});
        // Selects the file box's first row again and adds it, giving a second identical entry.
        f->File1->setItemSelected(0, true);
        f->Addfile->click();
        QCOMPARE(shownNames(f), QStringList({"a.txt", "a.txt"}));
        QCOMPARE(f->NumlistLabel->text(), QStringLiteral("Quantity selected is 2"));
        // Only the marked second copy is removed, so exactly one a.txt stays and the button stays
        // visible.
        selectInList(f, {1});
        f->ClearSelectedFiles->click();
        QCOMPARE(shownNames(f), QStringList({"a.txt"}));
        checkAligned(f);
        QVERIFY(f->FSelectedCmd->isVisibleTo(f));
    }

    void removeSelectedKeepsOrderAndAlignment()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeFile(QStringLiteral("c:\\x\\a"));
        app.drives.makeFile(QStringLiteral("d:\\y\\b"));
        app.drives.makeFile(QStringLiteral("c:\\c"));
        app.drives.makeFile(QStringLiteral("e:\\z\\d"));
        addFrom(f, QStringLiteral("c:\\x"), {QStringLiteral("a")});
        addFrom(f, QStringLiteral("d:\\y"), {QStringLiteral("b")});
        addFrom(f, QStringLiteral("c:\\"), {QStringLiteral("c")});
        // A selection made before an Add survives it.
        selectInList(f, {1});
        addFrom(f, QStringLiteral("e:\\z"), {QStringLiteral("d")});
        // The mark on row 1 (b) survives appending d at row 3, and the new row comes in unmarked.
        QVERIFY(f->List2->selectionMarks() == QVector<bool>({false, true, false, false}));
        f->List2->setItemSelected(3, true);

        // Removes rows 1 and 3, b and d, leaving a and c with their folders in their old order.
        f->ClearSelectedFiles->click();
        QCOMPARE(f->FNameList, QStringList({"a", "c"}));
        QCOMPARE(f->FPathList, QStringList({"c:\\x", "c:"}));
        // The Temp lists end up equal to the main lists after removal.
        QCOMPARE(f->TempFList, f->FNameList);
        QCOMPARE(f->TempPList, f->FPathList);
        checkAligned(f);
        QCOMPARE(f->NumlistLabel->text(), QStringLiteral("Quantity selected is 2"));
        // No marks remain on the two rows that are left.
        QVERIFY(f->List2->selectionMarks() == QVector<bool>(2, false));
    }

    // Entries marked one by one (as a run does) mix with a person's clicks in either order.
    void marksSetOneByOneMeetClicks()
    {
        TestApp app;
        Form1 *f = app.form1();
        for (const char *n : {"0", "1", "2", "3", "4"})
            app.drives.makeFile(QStringLiteral("c:\\") + QLatin1String(n));
        addFrom(f, QStringLiteral("c:\\"), {"0", "1", "2", "3", "4"});
        // Marks set by code and a Ctrl-click on row 3 add up, so rows 0, 2 and 3 end up marked.
        f->List2->setItemSelected(0, true);
        f->List2->setItemSelected(2, true);
        QVERIFY(f->List2->isItemSelected(2));
        QVERIFY(!f->List2->isItemSelected(3));
        const QPoint row3 = f->List2->visualRect(f->List2Model->index(3)).center();
        QTest::mouseClick(f->List2->viewport(), Qt::LeftButton, Qt::ControlModifier, row3);
        QVERIFY(f->List2->selectionMarks() == QVector<bool>({true, false, true, true, false}));
        // A mark set by code is also seen by the view's selection model, so code and clicks share
        // one selection.
        QVERIFY(f->List2->selectionModel()->isSelected(f->List2Model->index(0)));

        f->List2->setItemSelected(3, false);
        // clearSelection drops every mark, whether it was set by code or by a click.
        f->List2->clearSelection();
        QVERIFY(f->List2->selectionMarks() == QVector<bool>(5, false));
        f->List2->setItemSelected(1, true);
        f->List2->setItemSelected(4, true);
        // Removes rows 1 and 4, so entries 0, 2 and 3 remain.
        f->ClearSelectedFiles->click();
        QCOMPARE(f->FNameList, QStringList({"0", "2", "3"}));
        checkAligned(f);
    }

    void removeSelectedWithNoneOrAll()
    {
        TestApp app;
        Form1 *f = app.form1();
        for (const char *n : {"1", "2", "3"})
            app.drives.makeFile(QStringLiteral("c:\\") + QLatin1String(n));
        addFrom(f, QStringLiteral("c:\\"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});

        // Remove with no marked rows changes nothing.
        f->ClearSelectedFiles->click();
        QCOMPARE(shownNames(f), QStringList({"1", "2", "3"}));
        QCOMPARE(f->FPathList, QStringList({"c:", "c:", "c:"}));
        QVERIFY(f->FSelectedCmd->isVisibleTo(f));

        f->List2->selectAll();
        f->mnuCSL->trigger(); // the Action menu entry does what the button does
        // With every row marked, removal empties both lists, resets the label to 0 and hides both
        // buttons.
        QVERIFY(f->FNameList.isEmpty());
        QVERIFY(f->FPathList.isEmpty());
        checkAligned(f);
        QCOMPARE(f->NumlistLabel->text(), QStringLiteral("Quantity selected is 0"));
        QVERIFY(!f->FSelectedCmd->isVisibleTo(f));
        QVERIFY(!f->BackCmd->isVisibleTo(f));
    }

    void clearAllThenAddThree()
    {
        TestApp app;
        Form1 *f = app.form1();
        for (const char *n : {"p", "q", "r", "s"})
            app.drives.makeFile(QStringLiteral("d:\\f\\") + QLatin1String(n));
        addFrom(f, QStringLiteral("d:\\f"), {QStringLiteral("s")});
        f->List2->selectAll();
        // Clearfile empties the names, the folders and what List2 shows.
        f->Clearfile->click();
        QVERIFY(f->FNameList.isEmpty() && f->FPathList.isEmpty() && shownNames(f).isEmpty());
        QCOMPARE(f->NumlistLabel->text(), QStringLiteral("Quantity selected is 0"));
        QVERIFY(!f->FSelectedCmd->isVisibleTo(f));

        f->File1->clearSelection();
        // Picked as r, p, q, the entries appear as p, q, r after the menu's add entry, the same
        // order Add gives.
        pickFiles(f, {QStringLiteral("r"), QStringLiteral("p"), QStringLiteral("q")});
        f->mnuAFL->trigger();
        QCOMPARE(shownNames(f), QStringList({"p", "q", "r"}));
        QCOMPARE(f->NumlistLabel->text(), QStringLiteral("Quantity selected is 3"));
        // mnuEFL empties the list again.
        f->mnuEFL->trigger();
        QVERIFY(f->FNameList.isEmpty());
        checkAligned(f);
    }

    // The list has no 16-bit cap: every file goes in, and more go in after.
    void listGoesPastSixteenBits()
    {
        TestApp app;
        Form1 *f = app.form1();
        // 32770 is past 32767, the largest signed 16-bit value, so a 16-bit count would overflow.
        const int total = 32770;
        const QString dir = app.drives.host(QStringLiteral("c:\\many"));
        QVERIFY(QDir().mkpath(dir));
        for (int i = 0; i < total; ++i) {
            // Names are zero-padded to five digits, f00000 to f32769, so name order matches number
            // order and the last entry is f32769.
            QFile file(dir + QStringLiteral("/f%1").arg(i, 5, 10, QLatin1Char('0')));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        openFolder(f, QStringLiteral("c:\\many"));
        QCOMPARE(f->File1->count(), total);
        f->File1->selectAll();
        f->Addfile->click();
        QCOMPARE(f->FNameList.size(), total);
        QCOMPARE(f->FNameList.last(), QStringLiteral("f32769"));
        QCOMPARE(f->FPathList.last(), QStringLiteral("c:\\many"));
        QCOMPARE(f->NumlistLabel->text(), QStringLiteral("Quantity selected is 32770"));
        checkAligned(f);

        // Adding and dropping go on, and the entries already selected keep their marks.
        QVector<bool> marks(total, false);
        // Marks a row beyond index 32767 to check that marks past 16 bits survive later adds.
        marks[32768] = true;
        f->List2->setSelectionMarks(marks);
        f->File1->clearSelection();
        // Adds f00000 again from the file box, then two more by drop: three appended rows, all
        // unmarked, so the expected marks are padded with false.
        f->File1->setItemSelected(0, true);
        f->Addfile->click();
        std::unique_ptr<QMimeData> dropped(filesData({"c:\\many\\f00000", "c:\\many\\f00001"}));
        QVERIFY(dropOn(f->List2->viewport(), dropped.get()).accepted);
        QCOMPARE(f->FNameList.size(), total + 3);
        // Row order: the Add's f00000 first, then the drop's f00000 and f00001.
        QCOMPARE(f->FNameList.mid(total), (QStringList{"f00000", "f00000", "f00001"}));
        marks.resize(total + 3);
        QVERIFY(f->List2->selectionMarks() == marks);
        QVERIFY(app.drives.messages.boxes.isEmpty());
        checkAligned(f);

        // Removing every other entry keeps the rest in order.
        marks.fill(false);
        // Marks every even index of the 32773 rows, 0 to 32772, so 16387 rows go and 32773 / 2 =
        // 16386 stay.
        for (int i = 0; i < marks.size(); i += 2)
            marks[i] = true;
        f->List2->setSelectionMarks(marks);
        f->ClearSelectedFiles->click();
        QCOMPARE(f->FNameList.size(), (total + 3) / 2);
        // Remaining row k was row 2k+1: row 0 was f00001, row 16384 was 32769 (f32769) and row
        // 16385 was 32771, the dropped f00000.
        QCOMPARE(f->FNameList.first(), QStringLiteral("f00001"));
        QCOMPARE(f->FNameList.mid(16384), (QStringList{"f32769", "f00000"}));
        checkAligned(f);
    }

    void pathDetailsFollowTheListOnlyWhileShown()
    {
        TestApp app;
        Form1 *f = app.form1();
        for (const char *n : {"a", "b", "c"})
            app.drives.makeFile(QStringLiteral("c:\\") + QLatin1String(n));
        addFrom(f, QStringLiteral("c:\\"), {QStringLiteral("a")});
        // The details window is not created until it is first shown.
        QVERIFY(!app.frame->existingForm7()); // never shown: never made
        f->ListViewCmd->click();
        Form7 *details = app.frame->existingForm7();
        QVERIFY(details && details->isShown());
        QCOMPARE(details->ListView1Model->count(), 1);

        f->File1->clearSelection();
        pickFiles(f, {QStringLiteral("b"), QStringLiteral("c")});
        f->Addfile->click();
        // While shown, the window follows each Add: the one entry plus b and c gives three rows.
        QCOMPARE(details->ListView1Model->count(), 3);
        QCOMPARE(app.frame->mdiArea()->activeSubWindow(), f->subWindow()); // main window in front
        selectInList(f, {0, 2});
        f->ClearSelectedFiles->click();
        QCOMPARE(details->ListView1Model->count(), 1);
        // Removing rows 0 and 2 (a and c) leaves b as the only row.
        QCOMPARE(details->ListView1Model->text(0), QStringLiteral("b"));

        details->cmdCloseF7->click();
        f->List2->selectAll();
        f->Clearfile->click();
        pickFiles(f, {QStringLiteral("a")});
        f->Addfile->click();
        // After Close, clearing and re-adding leave the hidden window unfilled, with no columns
        // either.
        QVERIFY(!details->isShown());
        QCOMPARE(details->ListView1Model->count(), 0);
        QCOMPARE(details->ListView1Model->columns().size(), 0);
    }
};

QTEST_MAIN(TestSelectedList)
#include "tst_selectedlist.moc"
