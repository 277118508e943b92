/*
 * Tests the two guide windows and the about box. The guide texts must match the line lists here
 * exactly: the text functions return them joined by CRLF, and the edits show them as lines split
 * on '\n'. Each test starts its own TestApp, opens a window through Form1's menu actions or a
 * guide's buttons, and checks that it is shown and is the active MDI sub-window. Opening a window
 * again reuses the same form. The close button and close menu only hide a form, while closing its
 * MDI sub-window discards it, so the next open builds a new one.
 */
#include "TestSupport.h"

#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/guides/Form3.h"
#include "window/guides/Form5.h"
#include "window/guides/Form6.h"
#include "window/guides/GuideTexts.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

namespace {

// 53 lines. Each empty QString is a blank line, and trailing spaces belong to their line, because
// every comparison is exact.
const QStringList kManualLines = {
        QStringLiteral("*********************************** Step 1 ******************************************"),
        QStringLiteral("Select the files you need by changing drives and/or directory, if necessary."),
        QStringLiteral("Click on \"Add File\" button. The Files to be copied will be shown in \"Selected Source File Box.\""),
        QStringLiteral("Continue selecting as many files as you like to copy."),
        QString(),
        QStringLiteral("Click on \"Clear Entire File List\" button to remove the entire list of selected files."),
        QString(),
        QStringLiteral("In order to selectively remove the selected files, select any files in the \"Selected Source File Box\". "),
        QStringLiteral("Click on \"Clear Selected File List\" button. "),
        QString(),
        QStringLiteral("Click on \"View Path Details\" button to display the path details of the selected files. "),
        QString(),
        QStringLiteral("*********************************** Step 2 ******************************************"),
        QStringLiteral("Click on \"Files Selected\" button to proceed. "),
        QStringLiteral("The program allows you to add in file extension to the destination file. Select the appropriate "),
        QStringLiteral("file extension by clicking on the desired file extension shown at the right side."),
        QStringLiteral("Select \"No\" if you do not want to add the file extension."),
        QString(),
        QStringLiteral("If you do not want to overwrite any existing destination file, click on \"No\" in \"Overwrite File?\" option."),
        QStringLiteral("Click \"Yes\" if you would like to update the old destination file, if it exists."),
        QString(),
        QStringLiteral("Click on \"Reselect Files\" button to reselect files. "),
        QString(),
        QStringLiteral("*********************************** Step 3 ******************************************"),
        QStringLiteral("Select the directories to pivot by changing the desired drives and the directories, "),
        QStringLiteral("followed by clicking on \"Source Path Pivot\" and \"Destination Path Pivot\" buttons."),
        QStringLiteral("The selected pivot paths to be used will be displayed to the right of the buttons."),
        QString(),
        QStringLiteral("Example: Set Source Path Pivot to \"c:\\\" and Destination Path Pivot to \"d:\\\" would "),
        QStringLiteral("copy the selected files from   \"c:\\xyz\\abc\\....  \" to  \"d:\\xyz\\abc\\....\"  ."),
        QString(),
        QStringLiteral("Changing Source Path Pivot to  \"c:\\xyz\"  and Destination Path Pivot to  \"d:\\mno\"  would "),
        QStringLiteral("copy the selected files from  \"c:\\xyz\\abc\\.... \"  to  \"d:\\mno\\abc\\....\"  ."),
        QString(),
        QStringLiteral("In essence, this Pivot Function works like this :"),
        QStringLiteral("Let Source Path Pivot = SPP and Destination Path Pivot =BPP, then copying files produces "),
        QString(),
        QStringLiteral("SPP\\...(other subsequent directory paths)...\\Filename --> "),
        QStringLiteral("BPP\\...exact replica of the above \"other subsequent directory paths\"...\\Filename."),
        QString(),
        QStringLiteral("Note that files will not be copied if SPP does not exist in selected file directories."),
        QStringLiteral("Unsuccessful files will remain in \"Selected Source File Box\"."),
        QString(),
        QStringLiteral("When \"Destination Path Pivot\" button is pressed, the \"Start\" button will appear."),
        QString(),
        QStringLiteral("*********************************** Step 4 ******************************************"),
        QStringLiteral("Click on \"Start\" button to start backing up files ...."),
        QString(),
        QStringLiteral("Click on \"Copied Details\" button to display the list of succesful files copied. "),
        QStringLiteral("Unsuccesful files will remain in the \"Selected Source File Box\". "),
        QString(),
        QStringLiteral("For \"Drag and Drop\" function click on \"Guide\" menu, followed by \"Drag-Drop\", "),
        QStringLiteral("or click the button below."),
};

// 22 lines of the drag-drop guide, with the same exact-match rules as the manual lines.
const QStringList kDragLines = {
        QStringLiteral("You can drag files from Windows File Explorer, File Finders, "),
        QStringLiteral("and Windows File Folders into the \"Selected Source File Box\". "),
        QStringLiteral("Just select the files to be copied, and drag them into "),
        QStringLiteral("the \"Selected Source File Box\"."),
        QString(),
        QStringLiteral("Dragged files will be displayed inside the \"Selected Source File Box\"."),
        QStringLiteral("Click on \"View Path Details\" button to display the full path of the "),
        QStringLiteral("files dragged."),
        QString(),
        QStringLiteral("If you want to copy the latest files created or modified, "),
        QStringLiteral("use \"Find/Search\" found by clicking on Windows \"Start\" button."),
        QString(),
        QStringLiteral("In \"Find/Search\", remember to select the proper \"drives!\""),
        QStringLiteral("when searching the files! Use the \"Look in\" function."),
        QString(),
        QStringLiteral("Press \"View Path Details\" button to display the details of "),
        QStringLiteral("the selected files in the \"Selected Source File Box\"."),
        QString(),
        QStringLiteral("Click on \"Files Selected\" button to proceed."),
        QString(),
        QStringLiteral("Refer to \"Manual Selection\" in \"Guide\" menu for details of "),
        QStringLiteral("the next steps, or click the button below."),
};

// Label2 of the about box must equal these lines joined by CRLF, followed by two more CRLFs.
const QStringList kAboutLines = {
    QStringLiteral("This program allows users to copy a list of files through the drag and drop function. "),
    QStringLiteral("The list of files can originate from different directories. This allows for simultaneous mass "
                   "copying/renaming from multiple directories!. "),
    QString(),
    QStringLiteral("Users can selectively copy the original directory structures of the files. Users can selectively "
                   "rename the files too."),
    QStringLiteral("The functions available for renaming are :"),
    QStringLiteral("Serialization (in number or string format), String Addition, New File Extension, Filename "
                   "Reduction."),
};

// The frame's active MDI sub-window, or null when none is active.
QMdiSubWindow *active(const TestApp &app) { return app.frame->mdiArea()->activeSubWindow(); }

// The guide's text as lines, and what the user can do with it.
void checkGuideText(QPlainTextEdit *text, const QStringList &expected)
{
    // The text is split on '\n' only, so a '\r' left inside a shown line would make that line
    // differ from the expected one.
    const QStringList shown = text->toPlainText().split(QLatin1Char('\n'));
    // The counts are compared first so that the loop never reads past the end of shown; a failed
    // QCOMPARE returns from the helper.
    QCOMPARE(shown.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(shown[i] == expected[i], qPrintable(QStringLiteral("line %1: \"%2\"").arg(i + 1).arg(shown[i])));
    QVERIFY(text->isReadOnly());
    const QString before = text->toPlainText();
    text->setFocus();
    // Keys are sent after the focus is set, so the check is that the text stays unchanged under
    // real keyboard input, not only that the read-only flag is set.
    QTest::keyClicks(text, QStringLiteral("typed"));
    QTest::keyClick(text, Qt::Key_Delete);
    QCOMPARE(text->toPlainText(), before);
}

// In a narrow box the lines stay whole and the box scrolls sideways.
void checkNoWrapping(QPlainTextEdit *text, int lines)
{
    // 200 pixels is narrower than the long lines. The scroll range is set only after layout, so
    // QTRY_VERIFY polls for it instead of reading it once.
    text->setFixedWidth(200);
    QTRY_VERIFY(text->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(text->document()->blockCount(), lines);
}

} // namespace

class TestGuides : public QObject {
    Q_OBJECT
private slots:
    void guideTextsAreExact();
    void manualGuideOpensOnceAndInFront();
    void dragGuideShowsItsLines();
    void guidesOpenEachOther();
    void closeHidesAndFrameCloseDiscards();
    void aboutBox();
};

void TestGuides::guideTextsAreExact()
{
    // Pinning the sizes makes an added or dropped constant line fail here as a count, before the
    // longer text comparison.
    QCOMPARE(kManualLines.size(), 53);
    QCOMPARE(kDragLines.size(), 22);
    QCOMPARE(ManualGuideText(), kManualLines.join(QStringLiteral("\r\n")));
    QCOMPARE(DragDropGuideText(), kDragLines.join(QStringLiteral("\r\n")));
}

void TestGuides::manualGuideOpensOnceAndInFront()
{
    TestApp app;
    Form1 *f = app.form1();
    f->mnuMSlc->trigger();
    Form5 *g = app.frame->existingForm5();
    QVERIFY(g && g->isShown());
    QCOMPARE(active(app), g->subWindow());
    QVERIFY(f->isShown()); // the guide opens beside the main window
    checkGuideText(g->Text1, kManualLines);
    // A failure inside checkGuideText returns only from that helper, so the test checks
    // currentTestFailed itself and stops here.
    if (QTest::currentTestFailed())
        return;

    // Putting the main window in front makes the second trigger prove that the existing guide is
    // brought back to the front.
    f->showNormalInFrame();
    QCOMPARE(active(app), f->subWindow());
    f->mnuMSlc->trigger();
    QCOMPARE(app.frame->existingForm5(), g);
    QCOMPARE(active(app), g->subWindow());
    // Exactly one Form5 below the frame shows that the second trigger reused the guide instead of
    // building another one.
    QCOMPARE(app.frame->findChildren<Form5 *>().size(), 1);
    checkGuideText(g->Text1, kManualLines);
    if (QTest::currentTestFailed())
        return;
    // 53 is the size of kManualLines: each line stays one block in the narrow box.
    checkNoWrapping(g->Text1, 53);
}

void TestGuides::dragGuideShowsItsLines()
{
    TestApp app;
    app.form1()->mnuDrag->trigger();
    Form6 *g = app.frame->existingForm6();
    QVERIFY(g && g->isShown());
    QCOMPARE(active(app), g->subWindow());
    checkGuideText(g->Text1, kDragLines);
    if (QTest::currentTestFailed())
        return;
    checkNoWrapping(g->Text1, 22);
}

void TestGuides::guidesOpenEachOther()
{
    TestApp app;
    app.form1()->mnuMSlc->trigger();
    Form5 *manual = app.frame->existingForm5();
    // The drag guide opens from the manual guide's button while the manual guide stays shown.
    manual->cmdDrag->click();
    Form6 *drag = app.frame->existingForm6();
    QVERIFY(drag && drag->isShown());
    QVERIFY(manual->isShown());
    QCOMPARE(active(app), drag->subWindow());
    // The lines are compared directly here, since the read-only behaviour was already tested in
    // dragGuideShowsItsLines.
    QCOMPARE(drag->Text1->toPlainText().split(QLatin1Char('\n')), kDragLines);

    // Going back returns the same manual form and makes it active, without hiding the drag guide.
    drag->cmdMSlc->click();
    QCOMPARE(app.frame->existingForm5(), manual);
    QVERIFY(drag->isShown());
    QCOMPARE(active(app), manual->subWindow());
}

void TestGuides::closeHidesAndFrameCloseDiscards()
{
    TestApp app;
    Form1 *f = app.form1();
    f->mnuMSlc->trigger();
    f->mnuDrag->trigger();
    Form5 *manual = app.frame->existingForm5();
    Form6 *drag = app.frame->existingForm6();

    // One guide is closed by its button and the other by its menu; both only hide, so
    // existingForm5 and existingForm6 still return the same objects.
    manual->cmdClose->click();
    drag->mnuF6Close->trigger();
    QVERIFY(!manual->isShown());
    QVERIFY(!drag->isShown());
    QCOMPARE(app.frame->existingForm5(), manual);
    QCOMPARE(app.frame->existingForm6(), drag);
    QVERIFY(f->isShown());

    f->mnuMSlc->trigger();
    QVERIFY(manual->isShown());
    manual->mnuF5Close->trigger();
    QVERIFY(!manual->isShown());

    f->mnuMSlc->trigger();
    // Closing the sub-window discards the form. It may still exist right after close(), so the
    // test polls until existingForm5 returns null.
    manual->subWindow()->close();
    QTRY_VERIFY(!app.frame->existingForm5());
    f->mnuMSlc->trigger();
    // The form built here is a new one, so its text is checked again in full.
    QVERIFY(app.frame->existingForm5()->isShown());
    checkGuideText(app.frame->existingForm5()->Text1, kManualLines);
}

void TestGuides::aboutBox()
{
    TestApp app;
    Form1 *f = app.form1();
    f->mnuAbout->trigger();
    Form3 *a = app.frame->existingForm3();
    QVERIFY(a && a->isShown());
    QCOMPARE(active(app), a->subWindow());
    QVERIFY(f->isShown());

    // Label1 holds exactly two CRLF-separated lines. The first starts with the program name and
    // version and has more text after them.
    const QStringList credit = a->Label1->text().split(QStringLiteral("\r\n"));
    QCOMPARE(credit.size(), 2);
    QVERIFY(credit[0].startsWith(QStringLiteral("Quillbarrow Ver 4.1")));
    QVERIFY(credit[0].size() > QStringLiteral("Quillbarrow Ver 4.1").size());
    QVERIFY(credit[1].endsWith(QStringLiteral("November 1, 2002.")));
    // Label2 ends in two extra CRLFs after the joined about lines.
    QCOMPARE(a->Label2->text(), kAboutLines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n"));
    // Three parts means Label3 has exactly two CRLF separators.
    QCOMPARE(a->Label3->text().split(QStringLiteral("\r\n")).size(), 3);
    // Masking with AlignHorizontal_Mask leaves out the vertical flags, so only horizontal centring
    // is checked.
    QCOMPARE(a->Label1->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(a->Label3->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QVERIFY(a->Label2->wordWrap());

    // The about box's button and menu both hide it, and the next menu trigger shows the same Form3
    // again.
    a->cmdClose->click();
    QVERIFY(!a->isShown());
    f->mnuAbout->trigger();
    QCOMPARE(app.frame->existingForm3(), a);
    QVERIFY(a->isShown());
    a->mnuF3Close->trigger();
    QVERIFY(!a->isShown());
}

QTEST_MAIN(TestGuides)
#include "tst_guides.moc"
