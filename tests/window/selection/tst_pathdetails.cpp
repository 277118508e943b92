/*
 * Checks the window that lists every entry of Form1's list with its folder, size in kB and time of
 * last change. It tests the two formatting helpers on their own, then the window as Form1's
 * ListViewCmd opens, refills, hides and discards it. Each test builds a TestApp with its own
 * drives and message recorder, creates files there, and drops or adds them to Form1's list. It
 * then reads the rows back from the window's ReportModel. The rules pinned down are that the table
 * is read only while the window is shown, that a failing entry ends the table with a message box,
 * and that closing through the frame deletes the window until the next click creates it again.
 */
#include "SelectionHelpers.h"
#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/reports/ReportModel.h"
#include "window/reports/ReportView.h"
#include "window/selection/Form7.h"

#include <QAction>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>
#include <memory>

namespace {

// A file with a given size and time of last change.
void makeDated(TestApp &app, const QString &path, int size, const QDateTime &changed)
{
    // The content is written first, because any later write would move the modification time set
    // below.
    app.drives.makeFile(path, QByteArray(size, 'x'));
    QFile f(app.drives.host(path));
    // A failed QVERIFY here records the failure and returns from this helper only; the calling
    // test keeps running.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(changed, QFileDevice::FileModificationTime));
}

void dropFiles(Form1 *f, const QStringList &paths)
{
    // The MIME data is held by unique_ptr, so it is freed whether or not the verification below
    // passes.
    std::unique_ptr<QMimeData> data(filesData(paths));
    // Drops on List2's viewport, as a drag would, and requires the drop to be accepted.
    QVERIFY(dropOn(f->List2->viewport(), data.get()).accepted);
}

// Collects the five columns of one row as shown text, so a whole row compares in one QCOMPARE.
QStringList rowOf(ReportModel *m, int row)
{
    QStringList out;
    for (int c = 0; c < 5; ++c)
        out.append(m->subItem(row, c));
    return out;
}

} // namespace

class TestPathDetails : public QObject {
    Q_OBJECT
private slots:
    // Pins the kB rounding: sizes round to the nearest kB with halves going up, so 511 bytes
    // (0.499 kB) shows nothing, 512 (0.5) shows 1 and 1536 (1.5) shows 2. A result of 0 kB shows
    // as empty text rather than 0.
    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "";
        QTest::newRow("100") << qint64(100) << "";
        QTest::newRow("511") << qint64(511) << "";
        QTest::newRow("512, a half") << qint64(512) << "1";
        QTest::newRow("600") << qint64(600) << "1";
        QTest::newRow("1536, a half") << qint64(1536) << "2";
        QTest::newRow("2048") << qint64(2048) << "2";
        // 5 GiB is 5 × 1024 × 1024 kB = 5242880; the byte count exceeds 32 bits, so the product is
        // built in qint64 from the first factor on.
        QTest::newRow("5 GiB") << qint64(5) * 1024 * 1024 * 1024 << "5242880";
    }
    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(Form7::SizeText(bytes), text);
    }

    void dateText()
    {
        // Month and hour carry no leading zero, while day and minute always have two digits and
        // the year has two: 9 March 2002 14:05 gives 3/09/02 14:05, and 00:07 gives 0:07.
        QCOMPARE(Form7::DateText(QDateTime(QDate(2002, 3, 9), QTime(14, 5))), QStringLiteral("3/09/02 14:05"));
        QCOMPARE(Form7::DateText(QDateTime(QDate(2010, 12, 31), QTime(0, 7))), QStringLiteral("12/31/10 0:07"));
    }

    void showsEveryEntryWithFolderSizeAndDate()
    {
        TestApp app;
        Form1 *f = app.form1();
        const QDateTime t1(QDate(2002, 3, 9), QTime(14, 5));
        const QDateTime t2(QDate(2019, 11, 1), QTime(9, 30));
        makeDated(app, QStringLiteral("c:\\a.txt"), 100, t1);
        makeDated(app, QStringLiteral("d:\\data\\a.txt"), 600, t2);
        makeDated(app, QStringLiteral("d:\\data\\b.txt"), 2048, t2);
        // c:\a.txt is dropped twice and the list keeps duplicates, so the table gets four rows in
        // list order.
        dropFiles(f, {"c:\\a.txt", "d:\\data\\a.txt", "d:\\data\\b.txt", "c:\\a.txt"});

        f->ListViewCmd->click();
        Form7 *details = app.frame->existingForm7();
        QVERIFY(details && details->isShown());
        QCOMPARE(details->windowTitle(), QStringLiteral("Complete File Path Details"));
        QCOMPARE(app.frame->mdiArea()->activeSubWindow(), details->subWindow());
        ReportModel *m = details->ListView1Model;
        QCOMPARE(details->ListView1->model(), m);
        const QVector<ReportModel::Column> &cols = m->columns();
        QCOMPARE(cols.size(), 5);
        // The last column has no caption and, like the last value of every row checked below,
        // stays empty.
        const QStringList captions = {"Filename", "Filepath", "Size (kB)", "Date", ""};
        // Widths are in twips and the view converts each with twipsToPixels; the two text columns
        // align left, size, date and the last one right.
        const int widths[] = {1500, 1000, 1000, 2000, 1000};
        for (int c = 0; c < 5; ++c) {
            QCOMPARE(cols[c].caption, captions[c]);
            QCOMPARE(cols[c].widthTwips, widths[c]);
            QCOMPARE(cols[c].alignment, c < 2 ? Qt::AlignLeft : Qt::AlignRight);
            QCOMPARE(details->ListView1->columnWidth(c), twipsToPixels(widths[c]));
        }
        QCOMPARE(m->count(), 4);
        // A file in a drive's root shows its folder as the bare drive c:, and 100 bytes rounds to
        // 0 kB, shown as empty text.
        QCOMPARE(rowOf(m, 0), QStringList({"a.txt", "c:", "", "3/09/02 14:05", ""}));
        // 600 bytes is 0.59 kB and rounds to 1; 2048 bytes is exactly 2.
        QCOMPARE(rowOf(m, 1), QStringList({"a.txt", "d:\\data", "1", "11/01/19 9:30", ""}));
        QCOMPARE(rowOf(m, 2), QStringList({"b.txt", "d:\\data", "2", "11/01/19 9:30", ""}));
        QCOMPARE(rowOf(m, 3), rowOf(m, 0));
        // Every entry could be read, so no message box was raised.
        QVERIFY(app.drives.messages.boxes.isEmpty());
    }

    void unreadableFileStopsTheTable()
    {
        TestApp app;
        Form1 *f = app.form1();
        const QDateTime t(QDate(2021, 6, 15), QTime(8, 0));
        for (int i = 1; i <= 5; ++i)
            makeDated(app, QStringLiteral("c:\\f%1.txt").arg(i), 1024 * i, t);
        dropFiles(f, {"c:\\f1.txt", "c:\\f2.txt", "c:\\f3.txt", "c:\\f4.txt", "c:\\f5.txt"});
        // f3 is deleted only after the drop, so it is in the list but can no longer be read when
        // the window fills.
        QVERIFY(QFile::remove(app.drives.host(QStringLiteral("c:\\f3.txt"))));

        f->ListViewCmd->click();
        Form7 *details = app.frame->existingForm7();
        ReportModel *m = details->ListView1Model;
        // Three rows: f1 and f2 complete, f3 with empty size and date, and f4 and f5 left out.
        QCOMPARE(m->count(), 3);
        QCOMPARE(rowOf(m, 0), QStringList({"f1.txt", "c:", "1", "6/15/21 8:00", ""}));
        QCOMPARE(rowOf(m, 1), QStringList({"f2.txt", "c:", "2", "6/15/21 8:00", ""}));
        QCOMPARE(rowOf(m, 2), QStringList({"f3.txt", "c:", "", "", ""}));
        QCOMPARE(app.drives.messages.boxes.size(), 1);
        const auto &box = app.drives.messages.boxes[0];
        QCOMPARE(box.title, QStringLiteral("Selected File Details Error"));
        // The count in the message includes the failing row, 3, after the fixed text and a line
        // break.
        QCOMPARE(box.text, QStringLiteral("Too many selected files to be displayed!\r\nNumber of files displayed is \r\n3"));
        QCOMPARE(box.icon, MessageService::Information);
        QVERIFY(details->isShown());

        // A folder in a file's place fails the same way.
        app.drives.makeDir(QStringLiteral("c:\\f3.txt"));
        f->ListViewCmd->click();
        QCOMPARE(m->count(), 3);
        QCOMPARE(app.drives.messages.boxes.size(), 2);
    }

    void emptyListShowsHeadersOnly()
    {
        TestApp app;
        Form1 *f = app.form1();
        // With an empty list the window still gets its five columns, but no rows and no message.
        f->ListViewCmd->click();
        Form7 *details = app.frame->existingForm7();
        QCOMPARE(details->ListView1Model->columns().size(), 5);
        QCOMPARE(details->ListView1Model->count(), 0);
        QVERIFY(app.drives.messages.boxes.isEmpty());
    }

    // Close (button or menu) hides and empties; a later Show reads everything anew.
    void closeThenShow()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeFile(QStringLiteral("c:\\a.txt"), QByteArray(600, 'a'));
        dropFiles(f, {"c:\\a.txt"});
        f->ListViewCmd->click();
        Form7 *details = app.frame->existingForm7();
        const QStringList before = rowOf(details->ListView1Model, 0);
        // The window's menu holds exactly one action, the Close entry.
        QCOMPARE(details->menuActions(), QList<QAction *>({details->mnu_Form7Close}));

        // Closing via the menu hides the window and drops both rows and columns.
        details->mnu_Form7Close->trigger();
        QVERIFY(!details->isShown());
        QCOMPARE(details->ListView1Model->count(), 0);
        QCOMPARE(details->ListView1Model->columns().size(), 0);
        f->ListViewCmd->click();
        // Showing again rebuilds the same row from the file.
        QCOMPARE(rowOf(details->ListView1Model, 0), before);

        // The file is rewritten to 4096 bytes before the next Show, so a size of 4 kB proves the
        // row is read anew.
        app.drives.makeFile(QStringLiteral("c:\\a.txt"), QByteArray(4096, 'a'));
        details->cmdCloseF7->click();
        QVERIFY(!details->isShown());
        dropFiles(f, {"c:\\a.txt"}); // a hidden window is not filled
        QCOMPARE(details->ListView1Model->count(), 0);
        f->ListViewCmd->click();
        // Two rows: the entry dropped while hidden appears now, and row 0 reads 4096 / 1024 = 4.
        QCOMPARE(details->ListView1Model->count(), 2);
        QCOMPARE(details->ListView1Model->subItem(0, 2), QStringLiteral("4"));
    }

    // The frame's own close control discards the window; list changes do not bring it back.
    void frameCloseDiscards()
    {
        TestApp app;
        Form1 *f = app.form1();
        // The file exists but is not in the list, so the first table is empty.
        app.drives.makeFile(QStringLiteral("c:\\a.txt"));
        f->ListViewCmd->click();
        // QPointer turns null once the window is deleted, which lets the deletion be observed.
        QPointer<Form7> details = app.frame->existingForm7();
        QVERIFY(details->subWindow()->close());
        // The window goes through a deferred delete, which only happens once those posted events
        // are processed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!details);
        QVERIFY(!app.frame->existingForm7());
        // A list change with no window does not create one; only the click does, and then with the
        // one dropped entry.
        dropFiles(f, {"c:\\a.txt"});
        QVERIFY(!app.frame->existingForm7());
        f->ListViewCmd->click();
        QVERIFY(app.frame->existingForm7() && app.frame->existingForm7()->isShown());
        QCOMPARE(app.frame->existingForm7()->ListView1Model->count(), 1);
    }

    // A list change brings a minimised window back to its normal size, behind the main window.
    void minimizedWindowIsRestoredBehindTheMainWindow()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeFile(QStringLiteral("c:\\a.txt"));
        f->ListViewCmd->click();
        Form7 *details = app.frame->existingForm7();
        // Minimises the sub-window so that the drop below has to restore it.
        details->subWindow()->showMinimized();
        QVERIFY(details->subWindow()->isMinimized());
        dropFiles(f, {"c:\\a.txt"});
        QVERIFY(!details->subWindow()->isMinimized());
        QCOMPARE(details->ListView1Model->count(), 1);
        // The restored window stays behind: Form1's sub-window remains the active one.
        QCOMPARE(app.frame->mdiArea()->activeSubWindow(), f->subWindow());
    }
    // The fixed window shows its five columns whole. With QB_SCREENSHOT_DIR set, the frame is
    // saved as a picture before and after the window opens, to be looked at.
    void windowShowsAllColumns()
    {
        TestApp app;
        Form1 *f = app.form1();
        const QString shots = qEnvironmentVariable("QB_SCREENSHOT_DIR");
        // Twelve files of 700·i² bytes, from 700 up to 100800, so the size column holds values of
        // different widths.
        for (int i = 1; i <= 12; ++i)
            app.drives.makeFile(QStringLiteral("d:\\Projects\\Reports\\report-%1.txt").arg(i, 2, 10, QLatin1Char('0')),
                                QByteArray(700 * i * i, 'r'));
        // The two folders sit beside the files; the count of 12 below shows that only the files
        // entered the list.
        app.drives.makeDir(QStringLiteral("d:\\Projects\\Reports\\Archive"));
        app.drives.makeDir(QStringLiteral("d:\\Projects\\Reports\\Drafts"));
        f->Combo2->setEditText(QStringLiteral("d:\\Projects\\Reports"));
        f->GoCmd->click();
        f->File1->selectAll();
        f->Addfile->click();
        QCOMPARE(f->FNameList.size(), 12);
        f->File1->clearSelection();
        // Leaves a selection in both the file box and the list, so a saved picture shows the main
        // window in use.
        pickFiles(f, {QStringLiteral("report-03.txt"), QStringLiteral("report-04.txt")});
        selectInList(f, {2, 5});
        if (!shots.isEmpty()) {
            app.frame->activateWindow();
            QVERIFY(QTest::qWaitForWindowExposed(app.frame.get()));
            QVERIFY(app.frame->grab().save(shots + QStringLiteral("/main.png")));
        }

        f->ListViewCmd->click();
        Form7 *details = app.frame->existingForm7();
        // Equal minimum and maximum sizes mean the window cannot be resized, so the columns must
        // fit its fixed width.
        QCOMPARE(details->minimumSize(), details->maximumSize());
        QCOMPARE(details->ListView1Model->count(), 12);
        int columns = 0;
        for (int c = 0; c < 5; ++c)
            columns += details->ListView1->columnWidth(c);
        // The sum of all five column widths must not exceed the viewport width; the failure
        // message shows both numbers.
        QVERIFY2(columns <= details->ListView1->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(columns).arg(details->ListView1->viewport()->width())));
        QVERIFY(!details->ListView1->horizontalScrollBar()->isVisible());
        if (!shots.isEmpty()) {
            QVERIFY(app.frame->grab().save(shots + QStringLiteral("/details.png")));
            QVERIFY(details->subWindow()->grab().save(shots + QStringLiteral("/details-window.png")));
        }
    }
};

QTEST_MAIN(TestPathDetails)
#include "tst_pathdetails.moc"
