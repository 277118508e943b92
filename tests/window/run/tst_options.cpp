/*
 * Drives Form1's stage-2 option controls through a TestApp and checks what each click or edit
 * leaves in the shared App() state and on screen. Each test builds its own TestApp and reaches
 * stage 2 through toStage2 before it touches any option. Entering stage 2 gives the starting
 * values that stage2StartsWithEveryOptionOff checks. The tests cover the backup extension,
 * overwrite, delete-source and the two pivots. They also check how a later FSelectedCmd or BackCmd
 * puts some options back while keeping the combo box text and the pivot paths.
 */
#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/selection/Browsers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

// Stage 2 with one listed file.
void toStage2(TestApp &app)
{
    // The file is made on the test drive before it is listed, in the same folder that AppendEntry
    // is given.
    app.drives.makeFile(QStringLiteral("c:\\src\\a.txt"));
    app.form1()->AppendEntry(QStringLiteral("a.txt"), QStringLiteral("c:\\src"));
    app.form1()->FSelectedCmd->click();
}

QString extLabel(const QString &ext)
{
    // Builds the exact label text, with CRLF breaks and a space after Extension. For example,
    // extLabel(".bck") ends its third line with ".bck" in double quotes, and an empty ext gives
    // two quotes with nothing between them.
    return QStringLiteral("New File\r\nExtension \r\n\"") + ext + QLatin1Char('"');
}

} // namespace

class TestOptions : public QObject {
    Q_OBJECT
private slots:
    void stage2StartsWithEveryOptionOff()
    {
        TestApp app;
        Form1 *f = app.form1();
        toStage2(app);
        QCOMPARE(App().BackupExt, QString());
        QCOMPARE(App().OverwriteOn, kOff);
        QCOMPARE(App().DeleteSourceOn, kOff);
        QCOMPARE(App().RenameOn, kOff);
        // The pivot is the one setting that starts on, so of its two buttons only cmdPvtN, which
        // turns it off, is enabled.
        QCOMPARE(App().PivotOn, kOn);
        QVERIFY(!f->ComboExtFile->isVisibleTo(f));
        QVERIFY(f->cmdPvtN->isEnabled());
        QVERIFY(!f->cmdPvtY->isEnabled());
    }

    void extensionChoices()
    {
        TestApp app;
        Form1 *f = app.form1();
        toStage2(app);

        // Option1 is the Yes choice: it shows the combo box and label and stores the default .bck
        // at once, before anything is typed.
        f->Option1->click();
        QCOMPARE(App().BackupExt, QStringLiteral(".bck"));
        QVERIFY(f->ComboExtFile->isVisibleTo(f));
        QVERIFY(f->LabelExtFile->isVisibleTo(f));
        QCOMPARE(f->LabelExtFile->text(), extLabel(QStringLiteral(".bck")));

        // A list entry chosen with the keyboard.
        f->ComboExtFile->setCurrentIndex(0);
        // From index 0, one Down arrow selects the second list entry, bkp. The stored value is
        // that text with a dot put in front.
        QTest::keyClick(f->ComboExtFile, Qt::Key_Down);
        QCOMPARE(f->ComboExtFile->currentText(), QStringLiteral("bkp"));
        QCOMPARE(App().BackupExt, QStringLiteral(".bkp"));
        QCOMPARE(f->LabelExtFile->text(), extLabel(QStringLiteral(".bkp")));

        f->ComboExtFile->lineEdit()->clear();
        // Typing old stores .old: the dot is added to whatever the box holds, on each edit.
        QTest::keyClicks(f->ComboExtFile->lineEdit(), QStringLiteral("old"));
        QCOMPARE(App().BackupExt, QStringLiteral(".old"));
        f->ComboExtFile->setEditText(QStringLiteral(".old"));
        // The dot is added without looking at the text, so a typed leading dot gives two.
        QCOMPARE(App().BackupExt, QStringLiteral("..old"));

        // Cleared box: nothing appended though "Yes" stays chosen.
        f->ComboExtFile->setEditText(QString());
        QCOMPARE(App().BackupExt, QString());
        QVERIFY(f->Option1->isChecked());
        QCOMPARE(f->LabelExtFile->text(), extLabel(QString()));

        // "No" empties it whatever the box shows; "Yes" again gives .bck, the box keeps old.
        f->ComboExtFile->setEditText(QStringLiteral("old"));
        // Option2 (No) empties BackupExt and hides the box, but leaves the box's text old in
        // place.
        f->Option2->click();
        QCOMPARE(App().BackupExt, QString());
        QVERIFY(!f->ComboExtFile->isVisibleTo(f));
        f->Option1->click();
        // Yes again ignores the leftover text and stores .bck.
        QCOMPARE(App().BackupExt, QStringLiteral(".bck"));
        QCOMPARE(f->ComboExtFile->currentText(), QStringLiteral("old"));
        QCOMPARE(f->LabelExtFile->text(), extLabel(QStringLiteral(".bck")));

        // Next stage 2 puts the option back to "No" but the box keeps its text.
        f->FSelectedCmd->click();
        // A fresh FSelectedCmd resets the choice to No even though Yes was checked before.
        QVERIFY(f->Option2->isChecked());
        QCOMPARE(App().BackupExt, QString());
        QCOMPARE(f->ComboExtFile->currentText(), QStringLiteral("old"));
    }

    void overwriteAndDelete()
    {
        TestApp app;
        Form1 *f = app.form1();
        toStage2(app);
        // Each radio pair writes kOn or kOff on every click, so the value follows the last button
        // pressed. OvwrY/OvwrN set overwrite, and Option6/Option5 set delete-source.
        f->OvwrY->click();
        QCOMPARE(App().OverwriteOn, kOn);
        f->OvwrN->click();
        QCOMPARE(App().OverwriteOn, kOff);
        f->Option6->click();
        QCOMPARE(App().DeleteSourceOn, kOn);
        f->Option5->click();
        QCOMPARE(App().DeleteSourceOn, kOff);
    }

    void pivotsTakeTheFolderBox_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("stored");
        QTest::newRow("root") << "c:\\" << "c:";
        QTest::newRow("folder") << "c:\\xyz" << "c:\\xyz";
        QTest::newRow("other drive") << "d:\\mno\\p" << "d:\\mno\\p";
    }

    void pivotsTakeTheFolderBox()
    {
        QFETCH(QString, folder);
        QFETCH(QString, stored);
        TestApp app;
        Form1 *f = app.form1();
        // The folder must exist before moveFolderBox. That call reports whether the folder box
        // reached it, and the test stops if it did not.
        app.drives.makeDir(folder);
        toStage2(app);
        QVERIFY(moveFolderBox(f, folder));
        f->PPSCmd->click();
        QCOMPARE(App().SrcPivot, stored);
        QCOMPARE(f->PPSLabel->text(), stored);
        // StartCmd stays hidden after only the source pivot is set. It appears once the
        // destination is set too.
        QVERIFY(!f->StartCmd->isVisibleTo(f));
        f->PPBCmd->click();
        QCOMPARE(App().DstPivot, stored);
        QCOMPARE(f->PPBLabel->text(), stored);
        QVERIFY(f->StartCmd->isVisibleTo(f));
        QVERIFY(f->CmdPrv->isVisibleTo(f));
    }

    void disableAndEnablePivot()
    {
        TestApp app;
        Form1 *f = app.form1();
        app.drives.makeDir(QStringLiteral("c:\\xyz"));
        app.drives.makeDir(QStringLiteral("d:\\out"));
        toStage2(app);
        QVERIFY(moveFolderBox(f, QStringLiteral("c:\\xyz")));
        f->PPSCmd->click();

        // Turning the pivot off keeps SrcPivot's value. It disables PPSCmd, relabels both buttons
        // and shows a warning in PPSLabel instead of the path.
        f->cmdPvtN->click();
        QCOMPARE(App().PivotOn, kOff);
        QCOMPARE(App().SrcPivot, QStringLiteral("c:\\xyz"));
        QVERIFY(!f->PPSCmd->isEnabled());
        QCOMPARE(f->PPSCmd->text(), QStringLiteral("Pivot Disabled"));
        QCOMPARE(f->PPBCmd->text(), QStringLiteral("Destination Path"));
        QCOMPARE(f->PPSLabel->text(), QStringLiteral("Source Path Pivot is Disabled.\r\n"
                                                     "Source directories will not be copied.\r\n"
                                                     "Only source files will be copied/renamed!"));
        QVERIFY(!f->cmdPvtN->isEnabled());
        QVERIFY(f->cmdPvtY->isEnabled());

        // "Destination Path" still sets the destination and leads to stage 3.
        QVERIFY(moveFolderBox(f, QStringLiteral("d:\\out")));
        f->PPBCmd->click();
        QCOMPARE(App().DstPivot, QStringLiteral("d:\\out"));
        QVERIFY(f->StartCmd->isVisibleTo(f));

        f->cmdPvtY->click();
        QCOMPARE(App().PivotOn, kOn);
        QVERIFY(f->PPSCmd->isEnabled());
        QCOMPARE(f->PPSCmd->text(), QStringLiteral("Source Path Pivot"));
        QCOMPARE(f->PPSCmd->accessibleName(), QStringLiteral("Source Path Pivot"));
        QCOMPARE(f->PPBCmd->text(), QStringLiteral("Destination Path Pivot"));
        // Turning it back on restores the kept path to PPSLabel, since SrcPivot was never cleared.
        QCOMPARE(f->PPSLabel->text(), QStringLiteral("c:\\xyz"));
        QVERIFY(f->cmdPvtN->isEnabled());
        QVERIFY(!f->cmdPvtY->isEnabled());

        // Back to stage 1 and into stage 2 again: the pivot is enabled again, values kept.
        f->cmdPvtN->click();
        f->BackCmd->click();
        // Going back to stage 1 turns PivotOn on again, although cmdPvtN was the last pivot button
        // clicked.
        QCOMPARE(App().PivotOn, kOn);
        f->FSelectedCmd->click();
        // Both pivot labels still show the earlier paths on the next entry to stage 2.
        QCOMPARE(f->PPSLabel->text(), QStringLiteral("c:\\xyz"));
        QCOMPARE(f->PPBLabel->text(), QStringLiteral("d:\\out"));
        QVERIFY(f->PPSCmd->isEnabled());
    }
};

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
