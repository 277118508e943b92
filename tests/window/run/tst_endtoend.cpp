/*
 * Drives the main window through one complete backup run with simulated mouse clicks and key
 * presses, on test drives filled with a few small files. The helpers act only as a person could:
 * `click` refuses hidden or disabled buttons, `goTo` types a folder and presses Go, and `pick`
 * selects files by their shown names. The test adds files from two folders, sets the ".old"
 * extension with overwrite off, and sets the source and destination pivots before starting. It
 * then checks the copies on the drives, the run log, the report rows and the warning box. Last, it
 * checks that the window has gone back to its first stage.
 */
#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/reports/ReportModel.h"
#include "window/selection/Browsers.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>
#include <QtTest>

namespace {

void click(QAbstractButton *b)
{
    // Both checks fail the test if no person could press the button, instead of reaching its slot
    // anyway.
    QVERIFY(b->isVisible());
    QVERIFY(b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
}

// Types a folder into the custom path box and presses "Go".
void goTo(Form1 *f, const QString &folder)
{
    f->Combo2->lineEdit()->clear();
    QTest::keyClicks(f->Combo2->lineEdit(), folder);
    // Confirms the typed text reached the combo before Go is pressed, so a later failure points at
    // Go and not at typing.
    QCOMPARE(f->Combo2->currentText(), folder);
    click(f->GoCmd);
    QCOMPARE(f->Dir1->path(), folder);
}

// Selects the named files in the file box as a person does.
void pick(Form1 *f, const QStringList &names)
{
    QAbstractItemModel *m = f->File1->model();
    f->File1->selectionModel()->clearSelection();
    for (const QString &name : names) {
        // The search starts at row 0 and stops at the first exact match, so a name missing from
        // the folder fails the size check below.
        const QModelIndexList hit = m->match(m->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
        QCOMPARE(hit.size(), 1);
        // The Select flag adds to the selection, so every listed name ends up selected; the
        // selection is cleared first so picks from the previous folder do not carry over.
        f->File1->selectionModel()->select(hit.first(), QItemSelectionModel::Select);
    }
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void wholeRunThroughTheControls()
    {
        TestApp app;
        Form1 *f = app.form1();
        TestDrives &d = app.drives;
        d.makeFile(QStringLiteral("c:\\src\\a.txt"), "alpha");
        d.makeFile(QStringLiteral("c:\\src\\b.txt"), "beta");
        d.makeFile(QStringLiteral("c:\\src\\c.txt"), "gamma");
        d.makeFile(QStringLiteral("c:\\src\\sub\\d.txt"), "delta");
        // An existing c.txt.old in the destination means that, with overwrite off, c.txt must be
        // skipped; b.txt is never picked, so it must not appear in the destination either.
        d.makeFile(QStringLiteral("d:\\backup\\c.txt.old"), "kept");

        // Stage 1: pick files from two folders.
        goTo(f, QStringLiteral("c:\\src"));
        pick(f, {QStringLiteral("a.txt"), QStringLiteral("c.txt")});
        click(f->Addfile);
        goTo(f, QStringLiteral("c:\\src\\sub"));
        pick(f, {QStringLiteral("d.txt")});
        click(f->Addfile);
        QCOMPARE(f->List2Model->stringList(), (QStringList{"a.txt", "c.txt", "d.txt"}));

        // Stage 2: options and pivots.
        click(f->FSelectedCmd);
        click(f->Option1);
        f->ComboExtFile->lineEdit()->clear();
        QTest::keyClicks(f->ComboExtFile->lineEdit(), QStringLiteral("old"));
        // Overwrite starts off; pressing Yes and then No checks that the switch can be turned back
        // off.
        QVERIFY(f->OvwrN->isChecked());
        click(f->OvwrY);
        click(f->OvwrN);
        goTo(f, QStringLiteral("c:\\src"));
        click(f->PPSCmd);
        QCOMPARE(f->PPSLabel->text(), QStringLiteral("c:\\src"));
        d.makeDir(QStringLiteral("d:\\backup"));
        goTo(f, QStringLiteral("d:\\backup"));
        // Start stays hidden until the destination pivot is set by the next click.
        QVERIFY(!f->StartCmd->isVisible());
        click(f->PPBCmd);

        // Stage 3: run.
        click(f->StartCmd);

        QCOMPARE(d.read(QStringLiteral("d:\\backup\\a.txt.old")), QByteArray("alpha"));
        QCOMPARE(d.read(QStringLiteral("d:\\backup\\c.txt.old")), QByteArray("kept"));
        // The path below the source pivot is kept: c:\src\sub\d.txt is sub\d.txt under c:\src, so
        // it lands at d:\backup\sub\d.txt.old.
        QCOMPARE(d.read(QStringLiteral("d:\\backup\\sub\\d.txt.old")), QByteArray("delta"));
        QVERIFY(!d.exists(QStringLiteral("d:\\backup\\b.txt.old")));
        QVERIFY(d.exists(QStringLiteral("c:\\src\\a.txt")));

        // Each entry logs its source and then a "------>" line, either with the copy or with the
        // reason it was skipped; the log ends with an END line.
        QCOMPARE(f->runLogLines(),
                 (QStringList{"c:\\src\\a.txt", "------>d:\\backup\\a.txt.old", "c:\\src\\c.txt",
                              "------>d:\\backup->c.txt.old EXISTS!. NOT Copied, Overwrite disabled.",
                              "c:\\src\\sub\\d.txt", "------>d:\\backup\\sub\\d.txt.old",
                              "END ------------------------------------"}));
        // Counts the copies made (a.txt and d.txt), not the three entries.
        QCOMPARE(f->NumBCKLbl->text(), QStringLiteral("2"));

        QVector<ReportModel::Row> rows;
        for (int r = 0; r < f->CPLsT->count(); ++r)
            rows.append(f->CPLsT->row(r));
        // Three entry rows plus one closing "-END-" row.
        QCOMPARE(rows.size(), 4);
        const QStringList msgs{QStringLiteral("Source File copied to Destination File. "),
                               QStringLiteral("File is not copied. Overwrite is disabled. Destination file is not created."),
                               QStringLiteral("Source File copied to Destination File. ")};
        const QStringList folders{"c:\\src", "c:\\src", "c:\\src\\sub"};
        const QStringList destFolders{"d:\\backup", "d:\\backup", "d:\\backup\\sub"};
        for (int r = 0; r < 3; ++r) {
            QCOMPARE(rows[r][0], QString::number(r + 1));
            QCOMPARE(rows[r][1], folders[r]);
            QCOMPARE(rows[r][3], destFolders[r]);
            // Column 4, the destination name, is column 2 with ".old" appended.
            QCOMPARE(rows[r][4], f->CPLsT->subItem(r, 2) + QStringLiteral(".old"));
            QCOMPARE(rows[r][5], msgs[r]);
        }
        QCOMPARE(rows[3][0], QStringLiteral("-END-"));

        QCOMPARE(app.drives.messages.boxes.size(), 1);
        QVERIFY(app.drives.messages.boxes[0].text.startsWith(QStringLiteral("At least one destination file exists")));

        // Back in stage 1 with the skipped entry still listed.
        QCOMPARE(f->List2Model->stringList(), QStringList{"c.txt"});
        QCOMPARE(f->NumlistLabel->text(), QStringLiteral("Quantity selected is 1"));
        QVERIFY(!f->StartCmd->isVisible());
        QVERIFY(!f->Frame2->isVisible());
        QVERIFY(f->FSelectedCmd->isVisible());
        QVERIFY(f->Addfile->isEnabled());
        QVERIFY(f->List2->isEnabled());
        QVERIFY(f->BCKList->isVisible());
        // The file box stays in the last folder visited.
        QCOMPARE(f->File1->path(), QStringLiteral("d:\\backup"));
        QCOMPARE(App().RenameOn, kOff);
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
