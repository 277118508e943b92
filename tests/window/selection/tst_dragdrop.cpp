/*
 * Drops file URLs onto Form1's selected-file list (List2) through dropOn, which sends an enter
 * event and then a drop event, as the window system does. Each test checks which dropped entries
 * become rows of FNameList and FPathList, what the events report back, and which boxes the
 * messages stub records. Folders, drive roots, vanished files, paths outside the scratch drives
 * and names that are not UTF-8 are left out, and only folders raise the warning, once until
 * Restart. The file box's own drag data, the list's text-only drag data and the refresh of the
 * details window are checked as well.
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
#include <QPushButton>
#include <QtTest>
#include <memory>

namespace {

// Text of the warning that a dropped folder or drive root raises.
const QString kWarning = QStringLiteral("Only files are allowed to be selected.\r\nDirectory selection is presently not allowed.");

using Mime = std::unique_ptr<QMimeData>;

} // namespace

class TestDragDrop : public QObject {
    Q_OBJECT
private slots:
    void filesAndAFolderWarnOnceUntilRestart()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeFile(QStringLiteral("c:\\a.txt"));
        app.drives.makeFile(QStringLiteral("d:\\data\\b.txt"));
        app.drives.makeFile(QStringLiteral("e:\\c.txt"));
        app.drives.makeDir(QStringLiteral("c:\\dir"));
        auto &boxes = app.drives.messages.boxes;

        // Shift proposes a move; the drop is still taken as a copy.
        Mime data(filesData({"d:\\data\\b.txt", "c:\\dir", "c:\\a.txt", "e:\\c.txt"}));
        const DropOutcome out = dropOn(f->List2->viewport(), data.get(), Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier);
        QVERIFY(out.entered);
        QVERIFY(out.accepted);
        // The drop reports a copy even though Shift asked for a move.
        QCOMPARE(out.action, Qt::CopyAction);
        QCOMPARE(f->FNameList, QStringList({"b.txt", "a.txt", "c.txt"}));
        QCOMPARE(f->FPathList, QStringList({"d:\\data", "c:", "e:"}));
        checkAligned(f);
        QCOMPARE(f->NumlistLabel->text(), QStringLiteral("Quantity selected is 3"));
        QVERIFY(f->FSelectedCmd->isVisibleTo(f));
        QVERIFY(f->BackCmd->isVisibleTo(f));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, kWarning);
        QCOMPARE(boxes[0].title, QStringLiteral("Quillbarrow"));
        QCOMPARE(boxes[0].icon, MessageService::NoIcon);
        // The source file is still there, so nothing was moved.
        QVERIFY(app.drives.host(QStringLiteral("c:\\a.txt")).size() > 0 && app.drives.exists(QStringLiteral("c:\\a.txt")));

        // A second folder is refused silently; a file listed already is listed again.
        Mime again(filesData({"c:\\dir", "c:\\a.txt"}));
        // The warning has already been shown since the last Restart, so this folder adds no box,
        // while a.txt is appended a second time.
        QVERIFY(dropOn(f->List2->viewport(), again.get()).accepted);
        QCOMPARE(f->FNameList, QStringList({"b.txt", "a.txt", "c.txt", "a.txt"}));
        QCOMPARE(boxes.size(), 1);

        // Restart empties the list and lets the warning show again for the next folder.
        f->mnuRestart->trigger();
        QVERIFY(f->FNameList.isEmpty());
        Mime folderOnly(filesData({"c:\\dir"}));
        dropOn(f->List2->viewport(), folderOnly.get());
        QVERIFY(f->FNameList.isEmpty());
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1].text, kWarning);
        // A drop that adds nothing leaves the next-stage button hidden.
        QVERIFY(!f->FSelectedCmd->isVisibleTo(f));
    }

    // Roots count as folders; vanished files and paths that cannot be written with a drive
    // letter are passed over without a trace.
    void pathsThatAreNotTaken()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeFile(QStringLiteral("d:\\top.txt"));
        // A real file under the scratch root but outside every drive's folder, so it has no path
        // with a drive letter.
        const QString outside = app.drives.root.path() + QStringLiteral("/outside.txt");
        // A real file in c:'s folder whose name contains a backslash, which a drive-letter path
        // would read as a separator.
        const QString backslashed = app.drives.host(QStringLiteral("c:\\")) + QStringLiteral("/we\\ird.txt");
        for (const QString &p : {outside, backslashed}) {
            QFile file(p);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Both host paths start with '/', so filesData takes them as they are; c:\gone.txt was
        // never created.
        Mime gone(filesData({"c:\\gone.txt", outside, backslashed}));
        // The drop is accepted but adds nothing and shows no box.
        QVERIFY(dropOn(f->List2->viewport(), gone.get()).accepted);
        QVERIFY(f->FNameList.isEmpty());
        QVERIFY(app.drives.messages.boxes.isEmpty());
        QVERIFY(!f->FSelectedCmd->isVisibleTo(f));

        Mime root(filesData({"c:\\", "d:\\top.txt"}));
        QVERIFY(dropOn(f->List2->viewport(), root.get()).accepted);
        QCOMPARE(f->FNameList, QStringList({"top.txt"}));
        QCOMPARE(f->FPathList, QStringList({"d:"}));
        QCOMPARE(app.drives.messages.boxes.size(), 1);
        QCOMPARE(app.drives.messages.boxes[0].text, kWarning);
    }

    // A file manager drops a Latin-1 name as its percent-encoded bytes; it reads like its
    // U+FFFD look-alike, which is a file of its own. Only the look-alike is taken, once.
    void namesThatAreNotUtf8AreSkipped()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeRawFile(QStringLiteral("c:\\in"), "caf\xe9.txt");
        app.drives.makeRawFile(QStringLiteral("c:\\in"), "caf\xef\xbf\xbd.txt");
        app.drives.makeRawDir(QStringLiteral("c:\\in"), "old\xe9"); // a folder name that is not UTF-8
        app.drives.makeRawFile(QStringLiteral("c:\\in"), "old\xe9/inside.txt");
        app.drives.makeRawFile(QStringLiteral("c:\\in"), "plain.txt");
        // Percent-encodes the host path of c:\in while leaving '/' as it is, so raw name bytes can
        // go into a URI list written by hand rather than through a QString.
        const QByteArray in = QFile::encodeName(app.drives.host(QStringLiteral("c:\\in"))).toPercentEncoding("/");
        Mime data(new QMimeData);
        data->setData(QStringLiteral("text/uri-list"), "file://" + in + "/caf%E9.txt\r\n"
                                                       "file://" + in + "/caf%EF%BF%BD.txt\r\n"
                                                       "file://" + in + "/old%E9/inside.txt\r\n"
                                                       "file://" + in + "/plain.txt\r\n");
        QVERIFY(dropOn(f->List2->viewport(), data.get()).accepted);
        // Only the U+FFFD name and plain.txt are added; the file inside the folder whose name is
        // not UTF-8 is skipped too, and no box is shown.
        QCOMPARE(f->FNameList, QStringList({QStringLiteral("caf\uFFFD.txt"), QStringLiteral("plain.txt")}));
        QCOMPARE(f->FPathList, QStringList({QStringLiteral("c:\\in"), QStringLiteral("c:\\in")}));
        checkAligned(f);
        QVERIFY(app.drives.messages.boxes.isEmpty());
    }

    void dropsWithoutLocalFilesChangeNothing()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeFile(QStringLiteral("c:\\a.txt"));
        Mime text(new QMimeData);
        text->setText(QStringLiteral("c:\\a.txt"));
        Mime web(new QMimeData);
        web->setUrls({QUrl(QStringLiteral("https://example.org/a.txt"))});
        // Plain text and a URL that is not a local file are both turned away on entering.
        for (QMimeData *d : {text.get(), web.get()}) {
            const DropOutcome out = dropOn(f->List2->viewport(), d);
            QVERIFY(!out.entered);
            QVERIFY(!out.accepted);
        }
        // A source that only lets its files be moved away is refused.
        Mime moveOnly(filesData({"c:\\a.txt"}));
        // When only a move is offered, the list refuses the drop.
        QVERIFY(!dropOn(f->List2->viewport(), moveOnly.get(), Qt::MoveAction).accepted);
        QVERIFY(f->FNameList.isEmpty());
        QVERIFY(app.drives.messages.boxes.isEmpty());

        // Names dragged out of the list are text only: dropped back, they add nothing.
        Mime first(filesData({"c:\\a.txt"}));
        dropOn(f->List2->viewport(), first.get());
        f->List2->selectAll();
        // Drag data for the selected rows, which here is the single a.txt.
        Mime out(f->List2->dragData());
        QVERIFY(out);
        QVERIFY(!out->hasUrls());
        QCOMPARE(out->text(), QStringLiteral("a.txt"));
        // Because it holds text only, it is not taken back, and the list keeps one row.
        QVERIFY(!dropOn(f->List2->viewport(), out.get()).accepted);
        QCOMPARE(f->FNameList.size(), 1);
    }

    void disabledListTakesNoDrop()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeFile(QStringLiteral("c:\\a.txt"));
        Mime data(filesData({"c:\\a.txt"}));
        dropOn(f->List2->viewport(), data.get());
        f->FSelectedCmd->click();
        // In the selected stage the list refuses the drag as soon as it enters.
        const DropOutcome out = dropOn(f->List2->viewport(), data.get());
        QVERIFY(!out.entered);
        QVERIFY(!out.accepted);
        QCOMPARE(f->FNameList.size(), 1);
        f->BackCmd->click();
        // After Back the same data is taken again, which adds a second row.
        QVERIFY(dropOn(f->List2->viewport(), data.get()).accepted);
        QCOMPARE(f->FNameList.size(), 2);
    }

    // The program's own file box offers its selected files as file URLs, in its own order.
    void fileBoxDraggedOntoTheList()
    {
        TestApp app;
        Form1 *f = app.form1();
        for (const char *n : {"a.txt", "b.txt", "c.txt"})
            app.drives.makeFile(QStringLiteral("d:\\data\\") + QLatin1String(n));
        openFolder(f, QStringLiteral("d:\\data"));
        // Null while nothing in the file box is selected.
        QVERIFY(!f->File1->dragData());
        pickFiles(f, {QStringLiteral("c.txt"), QStringLiteral("a.txt")});
        Mime data(f->File1->dragData());
        QVERIFY(data);
        // c.txt was picked before a.txt, but the URLs follow the box's order, with a.txt first.
        QCOMPARE(data->urls(), QList<QUrl>({QUrl::fromLocalFile(app.drives.host(QStringLiteral("d:\\data\\a.txt"))),
                                            QUrl::fromLocalFile(app.drives.host(QStringLiteral("d:\\data\\c.txt")))}));
        // Sent to the list itself rather than its viewport, it is taken the same way.
        QVERIFY(dropOn(f->List2, data.get()).accepted);
        QCOMPARE(f->FNameList, QStringList({"a.txt", "c.txt"}));
        QCOMPARE(f->FPathList, QStringList({"d:\\data", "d:\\data"}));
    }

    void dropRebuildsShownPathDetails()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeFile(QStringLiteral("c:\\a.txt"), QByteArray(2048, 'a'));
        f->ListViewCmd->click();
        // The details window that ListViewCmd opened, which has no rows yet.
        Form7 *details = app.frame->existingForm7();
        QVERIFY(details);
        QCOMPARE(details->ListView1Model->count(), 0);
        Mime data(filesData({"c:\\a.txt"}));
        dropOn(f->List2->viewport(), data.get());
        // The drop updates the model of the details window that is already open, without reopening
        // it; sub-item 2 of the new row reads 2 for the 2048-byte file.
        QCOMPARE(details->ListView1Model->count(), 1);
        QCOMPARE(details->ListView1Model->subItem(0, 2), QStringLiteral("2"));
    }
};

QTEST_MAIN(TestDragDrop)
#include "tst_dragdrop.moc"
