/*
 * Qt Test cases for the preview command of Form1. Each test builds a TestApp, sets shared settings
 * through App() and Rules(), appends entries to Form1's list and calls CmdPrv_Click. It then
 * checks the hidden PreVW table, the Form8 window's grid model and text, the list's selection
 * marks, and the message boxes recorded by the test drives. The helpers in the anonymous namespace
 * read model columns, set the pivots, select every entry and turn on number serials, so each test
 * states only the settings it depends on.
 */
#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/reports/ReportModel.h"
#include "window/reports/ReportView.h"
#include "engine/rename/RenameRules.h"
#include "window/reports/Form8.h"
#include "engine/plan/MediaDates.h"
#include "engine/run/RunEngine.h"
#include "window/selection/Browsers.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QFile>
#include <QPushButton>
#include <QtTest>

namespace {

// Exact message-column text for a row whose source lies outside the source pivot; the tests
// compare it whole, so the engine's wording must match it character for character.
const QString kPivotMsg = QStringLiteral("Source File Error. Please reselect Pivot Path for Source");
const QString kRemoveMsg = QStringLiteral("Too many characters to be removed. String removal is not performed.");
// Box texts keep their CRLF line breaks, because the recorded box text is compared as one string.
const QString kPivotBox = QStringLiteral("Some files are not copied.\r\n"
                                         "Pivot Path for Source Does not Exist.\r\n"
                                         "Please reselect Pivot Path for Source.");
const QString kRemoveBox = QStringLiteral("One or more files have too many characters to \r\n"
                                          "be removed or, removal causes creation of an invalid filename :\r\n"
                                          "this file will not be copied/renamed.");

// Gathers sub-item n of every row in row order, giving an empty list for an empty model, so whole
// columns can be compared in one QCOMPARE.
QStringList column(const ReportModel *m, int n)
{
    QStringList out;
    for (int r = 0; r < m->count(); ++r)
        out << m->subItem(r, n);
    return out;
}

// Captions in column order, including empty ones, so a missing or extra column fails the
// comparison.
QStringList captions(const ReportModel *m)
{
    QStringList out;
    for (const auto &c : m->columns())
        out << c.caption;
    return out;
}

// Sets both pivots and the pivot switch together, so no test depends on pivots left by an earlier
// one.
void setPivots(const char *src, const char *dst, qint16 on)
{
    App().SrcPivot = QLatin1String(src);
    App().DstPivot = QLatin1String(dst);
    App().PivotOn = on;
}

// The mark vector is sized from FNameList, so call this only after every entry has been appended.
void selectAll(Form1 *f) { f->List2->setSelectionMarks(QVector<bool>(f->FNameList.size(), true)); }

// Number serials from 1 that replace the base name.
void numberSerialsOn()
{
    // With the Rename place the number replaces the base name and keeps the extension, so "a.txt"
    // becomes "1.txt" when no backup extension is set.
    App().RenameOn = kOn;
    App().SerialStartNum = 1;
    Rules().SerializeOn = kOn;
    Rules().SerialFormat = SerialFormatKind::NumberFormat;
    Rules().SerialPlace = SerialPlaceKind::Rename;
}

} // namespace

// QTest runs each private slot as a separate test, in the order declared.
class TestPreview : public QObject {
    Q_OBJECT
private slots:
    void emptyListGivesEmptyGridAndText();
    void rowsAndTextFollowTheList();
    void pivotOffDeselectsNothing();
    void entriesOutsidePivotAreMarkedAndDeselected();
    void removalFailuresShowOneBox();
    void renamingOffIgnoresRemoveFailed();
    void failedRowsDoNotAdvanceTheSerial();
    void duplicatesGiveTwoPassingRows();
    void existingDestinationIsNotTestedAndNothingIsTouched();
    void copyTextSwitchesAndNextPreviewShowsGrid();
    void closeMenuAndFrameCloseShowMainWindow();
    void datesReadBehindTheWalk();
    void rowsAreLetGoWhenTheWindowClosesOrARunStarts();
};

void TestPreview::emptyListGivesEmptyGridAndText()
{
    TestApp app;
    Form1 *f = app.form1();
    // Even with an empty list, the preview creates Form8, shows it maximized and hides Form1.
    f->CmdPrv_Click();

    QCOMPARE(f->PreVW->count(), 0);
    // The hidden table has six columns; the Form8 grid below adds a seventh, untitled and
    // right-aligned.
    QCOMPARE(captions(f->PreVW), (QStringList{"Count", "Source Path", "Source Filename", "Destination Path",
                                              "Destination Filename", "Message"}));
    Form8 *p = app.frame->existingForm8();
    QVERIFY(p);
    QVERIFY(p->isShown());
    QVERIFY(p->subWindow()->isMaximized());
    QVERIFY(!f->isShown());
    QCOMPARE(p->ListViewXModel->count(), 0);
    QCOMPARE(captions(p->ListViewXModel), (QStringList{"Count", "Source Path", "Source Filename", "Destination Path",
                                                       "Destination Filename", "Message", ""}));
    QCOMPARE(p->ListViewXModel->columns().at(6).alignment, Qt::Alignment(Qt::AlignRight));
    // The report text is built with CRLF line ends, while the text view compared below holds plain
    // LF.
    QCOMPARE(p->filledText(), QStringLiteral("---Begin\r\n-----End----------------\r\n"));
    QVERIFY(p->ListViewX->isVisibleTo(p));
    QVERIFY(!p->Text1->isVisibleTo(p));
    p->Command2->click(); // the text view, filled when shown
    QCOMPARE(p->Text1->toPlainText(), QStringLiteral("---Begin\n-----End----------------\n"));
    // A second click returns to the grid; the text view stays editable.
    p->Command2->click();
    QVERIFY(!p->Text1->isReadOnly());
    QCOMPARE(p->Command2->text(), QStringLiteral("Copy Text"));
    QVERIFY(app.drives.messages.boxes.isEmpty());
}

void TestPreview::rowsAndTextFollowTheList()
{
    TestApp app;
    Form1 *f = app.form1();
    // With the pivot off, every destination path is the destination pivot itself, so "c:\y\z" maps
    // to "d:".
    setPivots("c:", "d:", kOff);
    // The backup extension follows the whole name: "a.txt" becomes "a.txt.bck".
    App().BackupExt = QStringLiteral(".bck");
    f->AppendEntry(QStringLiteral("a.txt"), QStringLiteral("c:\\x"));
    f->AppendEntry(QStringLiteral("b.doc"), QStringLiteral("c:\\y\\z"));
    f->AppendEntry(QStringLiteral("x,y.txt"), QStringLiteral("c:"));
    // Records left from a run, added so the test can show that the preview does not touch them.
    f->CPLsT->addRow(QStringLiteral("-END-"));
    f->AddRunLogLine(QStringLiteral("END ------------------------------------"));
    f->CmdPrv_Click();

    Form8 *p = app.frame->existingForm8();
    const ReportModel *g = p->ListViewXModel;
    QCOMPARE(column(g, 0), (QStringList{"1", "2", "3"}));
    QCOMPARE(column(g, 1), (QStringList{"c:\\x", "c:\\y\\z", "c:"}));
    QCOMPARE(column(g, 2), (QStringList{"a.txt", "b.doc", "x,y.txt"}));
    QCOMPARE(column(g, 3), (QStringList{"d:", "d:", "d:"}));
    QCOMPARE(column(g, 4), (QStringList{"a.txt.bck", "b.doc.bck", "x,y.txt.bck"}));
    QCOMPARE(column(g, 5), (QStringList{"", "", ""}));
    QCOMPARE(column(g, 6), (QStringList{"", "", ""}));
    // The hidden table holds the same rows, and no end row.
    for (int n = 0; n <= 5; ++n)
        QCOMPARE(column(f->PreVW, n), column(g, n));
    // Each line is source name, arrow, destination name and message, each followed by a comma; a
    // comma inside a name is not quoted, so "x,y.txt" stays as it is.
    QCOMPARE(p->filledText(), QStringLiteral("---Begin\r\n"
                                             "a.txt,--->,a.txt.bck,\r\n"
                                             "b.doc,--->,b.doc.bck,\r\n"
                                             "x,y.txt,--->,x,y.txt.bck,\r\n"
                                             "-----End----------------\r\n"));
    p->Command2->click(); // the text view, filled when shown
    // The text view must equal the report text with CRLF turned into LF.
    QCOMPARE(p->Text1->toPlainText(), QString(p->filledText()).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    // The run's records are left alone.
    QCOMPARE(f->CPLsT->count(), 1);
    QCOMPARE(f->runLogLines().size(), 1);
    QVERIFY(app.drives.messages.boxes.isEmpty());
}

void TestPreview::pivotOffDeselectsNothing()
{
    TestApp app;
    Form1 *f = app.form1();
    // The pivots are set but switched off, so sources outside c:\xyz get no message and stay
    // selected.
    setPivots("c:\\xyz", "d:\\mno", kOff);
    f->AppendEntry(QStringLiteral("a.txt"), QStringLiteral("c:\\other"));
    f->AppendEntry(QStringLiteral("b.txt"), QStringLiteral("e:\\far\\away"));
    selectAll(f);
    f->CmdPrv_Click();

    QCOMPARE(column(f->PreVW, 5), (QStringList{"", ""}));
    QCOMPARE(column(f->PreVW, 3), (QStringList{"d:\\mno", "d:\\mno"}));
    QCOMPARE(f->List2->selectionMarks(), (QVector<bool>{true, true}));
    QVERIFY(app.drives.messages.boxes.isEmpty());
}

void TestPreview::entriesOutsidePivotAreMarkedAndDeselected()
{
    TestApp app;
    Form1 *f = app.form1();
    // With the pivot on, a source must be the pivot or lie under it. The match ignores case
    // ("C:\XYZ" passes), while a parent ("c:") or another drive ("d:\xyz") fails.
    setPivots("c:\\xyz", "d:\\mno", kOn);
    f->AppendEntry(QStringLiteral("in1.txt"), QStringLiteral("c:\\xyz\\abc"));
    f->AppendEntry(QStringLiteral("out1.txt"), QStringLiteral("c:\\other"));
    f->AppendEntry(QStringLiteral("out2.txt"), QStringLiteral("d:\\xyz"));
    f->AppendEntry(QStringLiteral("out3.txt"), QStringLiteral("c:"));
    f->AppendEntry(QStringLiteral("in2.txt"), QStringLiteral("C:\\XYZ"));
    selectAll(f);
    f->CmdPrv_Click();

    QCOMPARE(column(f->PreVW, 5), (QStringList{"", kPivotMsg, kPivotMsg, kPivotMsg, ""}));
    QCOMPARE(f->List2->selectionMarks(), (QVector<bool>{true, false, false, false, true}));
    // Failed rows still carry a destination.
    QCOMPARE(column(f->PreVW, 3).at(0), QStringLiteral("d:\\mno\\abc"));
    QCOMPARE(column(f->PreVW, 3).at(4), QStringLiteral("d:\\mno"));
    QCOMPARE(column(f->PreVW, 4),
             (QStringList{"in1.txt.bck", "out1.txt.bck", "out2.txt.bck", "out3.txt.bck", "in2.txt.bck"}));
    // A single box covers all pivot failures, titled with the application name, and the preview
    // window still shows.
    QCOMPARE(app.drives.messages.boxes.size(), 1);
    QCOMPARE(app.drives.messages.boxes[0].text, kPivotBox);
    QCOMPARE(app.drives.messages.boxes[0].title, QStringLiteral("Quillbarrow"));
    QVERIFY(app.frame->existingForm8()->isShown());
    // Nothing leaves the list.
    QCOMPARE(f->FNameList.size(), 5);
}

void TestPreview::removalFailuresShowOneBox()
{
    TestApp app;
    Form1 *f = app.form1();
    setPivots("c:\\xyz", "d:", kOn);
    App().BackupExt = QStringLiteral(".bck");
    App().RenameOn = kOn;
    // Removing 5 characters from the base name: "longname" keeps "lon", which the Capital rule
    // turns into "LON". "ab" and "cd" are too short, so their removal fails.
    App().RemoveCount = 5;
    Rules().RemoveOn = kOn;
    Rules().LetterCase = LetterCaseKind::Capital;
    f->AppendEntry(QStringLiteral("ab.txt"), QStringLiteral("c:\\xyz"));
    f->AppendEntry(QStringLiteral("longname.txt"), QStringLiteral("c:\\xyz"));
    f->AppendEntry(QStringLiteral("cd.txt"), QStringLiteral("c:\\xyz"));
    f->AppendEntry(QStringLiteral("outside.txt"), QStringLiteral("c:\\other"));
    f->CmdPrv_Click();

    // The outside row carries the pivot message rather than a removal message.
    QCOMPARE(column(f->PreVW, 5), (QStringList{kRemoveMsg, "", kRemoveMsg, kPivotMsg}));
    // The other rules still apply to a name whose removal failed.
    QCOMPARE(column(f->PreVW, 4).mid(0, 3), (QStringList{"AB.txt.bck", "LON.txt.bck", "CD.txt.bck"}));
    // The removal box comes during the walk, before the pivot box that follows it.
    QCOMPARE(app.drives.messages.boxes.size(), 2);
    // The removal box comes first, and only one is shown for both short names.
    QCOMPARE(app.drives.messages.boxes[0].text, kRemoveBox);
    QCOMPARE(app.drives.messages.boxes[1].text, kPivotBox);
}

void TestPreview::renamingOffIgnoresRemoveFailed()
{
    TestApp app;
    Form1 *f = app.form1();
    setPivots("c:", "d:", kOff);
    // With renaming off, neither the removal rule nor the RemoveFailed flag has any effect: names
    // only get the backup extension, with no message and no box.
    App().RenameOn = kOff;
    App().RemoveFailed = kOn; // left over from the setup window's example
    Rules().RemoveOn = kOn;
    App().RemoveCount = 20;
    f->AppendEntry(QStringLiteral("a.txt"), QStringLiteral("c:\\x"));
    f->AppendEntry(QStringLiteral("b.txt"), QStringLiteral("c:\\x"));
    f->CmdPrv_Click();

    QCOMPARE(column(f->PreVW, 5), (QStringList{"", ""}));
    QCOMPARE(column(f->PreVW, 4), (QStringList{"a.txt.bck", "b.txt.bck"}));
    QVERIFY(app.drives.messages.boxes.isEmpty());
}

void TestPreview::failedRowsDoNotAdvanceTheSerial()
{
    TestApp app;
    Form1 *f = app.form1();
    setPivots("c:\\xyz", "d:\\mno", kOn);
    numberSerialsOn();
    // An empty backup extension leaves the original extension last, as in "1.txt".
    App().BackupExt = QString();
    f->AppendEntry(QStringLiteral("a.txt"), QStringLiteral("c:\\xyz"));
    f->AppendEntry(QStringLiteral("b.doc"), QStringLiteral("c:\\other"));
    f->AppendEntry(QStringLiteral("c.jpg"), QStringLiteral("c:\\elsewhere"));
    f->AppendEntry(QStringLiteral("d.png"), QStringLiteral("c:\\nowhere"));
    f->AppendEntry(QStringLiteral("e.gif"), QStringLiteral("c:\\xyz\\sub"));
    f->AppendEntry(QStringLiteral("e.gif"), QStringLiteral("c:\\xyz\\sub"));
    f->CmdPrv_Click();

    // The three entries outside c:\xyz fail the pivot test; the last two lie under it.
    QCOMPARE(column(f->PreVW, 5), (QStringList{"", kPivotMsg, kPivotMsg, kPivotMsg, "", ""}));
    // Failed rows are mapped with the counter as it stands; the passing ones count on.
    QCOMPARE(column(f->PreVW, 4), (QStringList{"1.txt", "2.doc", "2.jpg", "2.png", "2.gif", "3.gif"}));
    // c:\xyz\sub maps to d:\mno\sub for both copies of e.gif.
    QCOMPARE(column(f->PreVW, 3).mid(4), (QStringList{"d:\\mno\\sub", "d:\\mno\\sub"}));
    QCOMPARE(app.frame->existingForm8()->filledText(), QStringLiteral("---Begin\r\n"
                                                                      "a.txt,--->,1.txt,\r\n"
                                                                      "b.doc,--->,2.doc,\r\n"
                                                                      "c.jpg,--->,2.jpg,\r\n"
                                                                      "d.png,--->,2.png,\r\n"
                                                                      "e.gif,--->,2.gif,\r\n"
                                                                      "e.gif,--->,3.gif,\r\n"
                                                                      "-----End----------------\r\n"));
}

void TestPreview::duplicatesGiveTwoPassingRows()
{
    TestApp app;
    Form1 *f = app.form1();
    // Both entries map to d:\same.txt.bck, so the second row gets the duplicate message, which
    // ends with a space.
    setPivots("c:", "d:", kOn);
    f->AppendEntry(QStringLiteral("same.txt"), QStringLiteral("c:"));
    f->AppendEntry(QStringLiteral("same.txt"), QStringLiteral("c:"));
    selectAll(f);
    f->CmdPrv_Click();

    // One destination for two entries: the run would refuse the second, and so does the preview,
    // which leaves the selection as it was.
    QCOMPARE(f->List2->selectionMarks(), (QVector<bool>{true, true}));
    QCOMPARE(column(f->PreVW, 0), (QStringList{"1", "2"}));
    QCOMPARE(column(f->PreVW, 3), (QStringList{"d:", "d:"}));
    QCOMPARE(column(f->PreVW, 4), (QStringList{"same.txt.bck", "same.txt.bck"}));
    QCOMPARE(column(f->PreVW, 5),
             (QStringList{"", "Another file in this run has the same destination. File is not copied. "}));
    // The duplicate gets one box of its own, separate from the pivot and removal boxes.
    QCOMPARE(app.drives.messages.boxes.size(), 1);
    QCOMPARE(app.drives.messages.boxes[0].text,
             QStringLiteral("Some files are not copied.\r\nTwo or more files of the list have the same destination."
                            "\r\nChange the renaming rules or the pivots so that every file has a name of its own."));

    // With serial numbers the two get names of their own, and both advance the counter.
    app.drives.messages.boxes.clear();
    App().RenameOn = kOn;
    App().SerialStartNum = 1;
    Rules().SerializeOn = kOn;
    Rules().SerialFormat = SerialFormatKind::NumberFormat;
    Rules().SerialPlace = SerialPlaceKind::Front;
    // A third copy is appended, so this preview walks three entries. The Front place puts the
    // number before the name: "1same.txt.bck".
    f->AppendEntry(QStringLiteral("same.txt"), QStringLiteral("c:"));
    f->CmdPrv_Click();
    QCOMPARE(column(f->PreVW, 4), (QStringList{"1same.txt.bck", "2same.txt.bck", "3same.txt.bck"}));
    QCOMPARE(column(f->PreVW, 5), (QStringList{"", "", ""}));
    QVERIFY(app.drives.messages.boxes.isEmpty());
}

void TestPreview::existingDestinationIsNotTestedAndNothingIsTouched()
{
    TestApp app;
    Form1 *f = app.form1();
    setPivots("c:\\xyz", "d:\\mno", kOn);
    // Overwrite off with delete source on makes the run a move. The preview must report the clash
    // with the existing b.txt.bck, yet create no folder, change no file and add no run record.
    App().OverwriteOn = kOff;
    App().DeleteSourceOn = kOn;
    App().BackupExt = QStringLiteral(".bck");
    app.drives.makeFile(QStringLiteral("c:\\xyz\\abc\\a.txt"), "new");
    app.drives.makeFile(QStringLiteral("c:\\xyz\\b.txt"), "new");
    app.drives.makeFile(QStringLiteral("d:\\mno\\b.txt.bck"), "old");
    f->AppendEntry(QStringLiteral("a.txt"), QStringLiteral("c:\\xyz\\abc"));
    f->AppendEntry(QStringLiteral("b.txt"), QStringLiteral("c:\\xyz"));
    f->CmdPrv_Click();

    // A move's preview shows what its run will do: b.txt.bck stands there and overwrite is off.
    QCOMPARE(column(f->PreVW, 5),
             (QStringList{"", "File is not copied. Overwrite is disabled. Destination file is not created."}));
    QVERIFY(!app.drives.exists(QStringLiteral("d:\\mno\\abc")));
    QCOMPARE(app.drives.read(QStringLiteral("d:\\mno\\b.txt.bck")), QByteArray("old"));
    QCOMPARE(app.drives.read(QStringLiteral("c:\\xyz\\abc\\a.txt")), QByteArray("new"));
    QCOMPARE(app.drives.read(QStringLiteral("c:\\xyz\\b.txt")), QByteArray("new"));
    // host() gives the real folder behind a drive path; listing it shows that only the file made
    // before the preview is there.
    QCOMPARE(QDir(app.drives.host(QStringLiteral("d:\\mno"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             (QStringList{"b.txt.bck"}));
    // The run's copy list and run log stay empty after a preview.
    QCOMPARE(f->CPLsT->count(), 0);
    QVERIFY(f->runLogLines().isEmpty());
}

void TestPreview::copyTextSwitchesAndNextPreviewShowsGrid()
{
    TestApp app;
    Form1 *f = app.form1();
    f->AppendEntry(QStringLiteral("a.txt"), QStringLiteral("c:"));
    f->CmdPrv_Click();
    Form8 *p = app.frame->existingForm8();

    // Command2 switches between grid and text, and its caption flips between "Copy Text" and
    // "Preview Copied Details".
    p->Command2->click();
    QVERIFY(p->Text1->isVisibleTo(p));
    QVERIFY(!p->ListViewX->isVisibleTo(p));
    QCOMPARE(p->Command2->text(), QStringLiteral("Preview Copied Details"));
    p->Command2->click();
    QVERIFY(!p->Text1->isVisibleTo(p));
    QVERIFY(p->ListViewX->isVisibleTo(p));
    QCOMPARE(p->Command2->text(), QStringLiteral("Copy Text"));

    // Closing while the text view shows; the next preview must come back on the grid.
    p->Command2->click();
    p->Command1->click();
    QVERIFY(!p->isShown());
    QVERIFY(f->isShown());
    // Form1 comes back restored, not maximized.
    QVERIFY(!f->subWindow()->isMaximized());

    f->CmdPrv_Click();
    // The same Form8 is reused, and its view and button caption are reset to the grid state.
    QCOMPARE(app.frame->existingForm8(), p); // kept, not made again
    QVERIFY(p->isShown());
    QVERIFY(p->ListViewX->isVisibleTo(p));
    QVERIFY(!p->Text1->isVisibleTo(p));
    QCOMPARE(p->Command2->text(), QStringLiteral("Copy Text"));
    // The accessible name follows the caption.
    QCOMPARE(p->Command2->accessibleName(), QStringLiteral("Copy Text"));
    QVERIFY(!f->isShown());
}

void TestPreview::closeMenuAndFrameCloseShowMainWindow()
{
    TestApp app;
    Form1 *f = app.form1();
    f->CmdPrv_Click();
    Form8 *p = app.frame->existingForm8();
    // The preview's subwindow is the active one in the MDI area.
    QCOMPARE(app.frame->mdiArea()->activeSubWindow(), p->subWindow());

    // The Close menu item hides the form but keeps it in the frame.
    p->mnuClose->trigger();
    QVERIFY(!p->isShown());
    QVERIFY(f->isShown());
    QCOMPARE(app.frame->existingForm8(), p);

    f->CmdPrv_Click();
    QVERIFY(!f->isShown());
    // Closing the subwindow shows Form1 again and removes Form8. QTRY_VERIFY keeps processing
    // events until the frame no longer holds the form, since the removal may come after close
    // returns.
    p->subWindow()->close(); // the frame's own close control
    QVERIFY(f->isShown());
    QVERIFY(!f->subWindow()->isMaximized());
    QTRY_VERIFY(!app.frame->existingForm8());

    // With the old form gone, the next preview creates a new one.
    f->CmdPrv_Click();
    QVERIFY(app.frame->existingForm8());
    QVERIFY(app.frame->existingForm8()->isShown());
    QVERIFY(!f->isShown());
}

// The dates taken are read on threads while the walk goes on: the rows are those the engine gives
// with every date read first, the numbering of the names one second gives in list order, files
// without a date taken marked, a file gone since it was listed too.
void TestPreview::datesReadBehindTheWalk()
{
    TestApp app;
    Form1 *f = app.form1();
    setPivots("c:", "d:", kOff);
    App().RenameOn = kOn;
    App().DateName = DateRule{DateSourceKind::Taken, QStringLiteral("yyyyMMdd_hhmmss"), SerialPlaceKind::Rename};
    // Four hundred entries spread over three folders, with modification seconds alternating 0 and
    // 1. Entry 123 is listed but its file is never made.
    for (int i = 0; i < 400; ++i) {
        const QString folder = QStringLiteral("c:\\f%1").arg(i % 3);
        const QString name = QStringLiteral("n%1.txt").arg(i);
        if (i != 123)
            app.drives.makeFile(folder + QLatin1Char('\\') + name, "x");
        // For entry 123 the QFile is built but never opened, so no file appears.
        QFile file(app.drives.host(folder + QLatin1Char('\\') + name));
        if (i != 123) {
            // setFileTime needs an open file, hence ReadWrite.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime(QDate(2025, 5, 6), QTime(7, 8, i % 2)), QFileDevice::FileModificationTime));
        }
        f->AppendEntry(name, folder);
    }
    selectAll(f);
    // Reference rows: every date is read and waited for first, then the engine walks the whole
    // list in Preview mode. The preview, which reads dates while it walks, must give the same
    // names and messages.
    RunSnapshot first = f->runSnapshot();
    RunEngine::readDates(first);
    QVERIFY(first.map.dates->waitList());
    RunEngine engine(first, RunEngine::Mode::Preview);
    QStringList names, messages;
    while (!engine.atEnd()) {
        const EntryOutcome o = engine.next();
        names << o.destName;
        messages << o.message;
    }
    f->CmdPrv_Click();
    QCOMPARE(column(f->PreVW, 4), names);
    QCOMPARE(column(f->PreVW, 5), messages);
    // Names repeat at a given second, so later ones get "-2" in list order: n0 and n2 both fall on
    // 07:08:00, and n2 becomes "20250506_070800-2".
    QCOMPARE(names.mid(0, 4), (QStringList{"20250506_070800.txt.bck", "20250506_070801.txt.bck",
                                           "20250506_070800-2.txt.bck", "20250506_070801-2.txt.bck"}));
    // All 400 rows carry the fallback message, the missing file included.
    QCOMPARE(messages.count(RunText::PreviewDateFallback), 400);
    // The missing file yields no date at all, so its name does not begin with the year.
    QVERIFY(!names[123].startsWith(QLatin1String("2025"))); // gone: no date at all
    QVERIFY(app.drives.messages.boxes.isEmpty());
}

// A million rows are not kept for nothing: the preview's rows go with its window, and with
// a run started while nothing shows them.
void TestPreview::rowsAreLetGoWhenTheWindowClosesOrARunStarts()
{
    TestApp app;
    Form1 *f = app.form1();
    setPivots("c:", "d:", kOff);
    // A real file, so that the Start run later in this test has something to copy.
    app.drives.makeFile(QStringLiteral("c:\\x\\a.txt"), "a");
    f->AppendEntry(QStringLiteral("a.txt"), QStringLiteral("c:\\x"));
    f->CmdPrv_Click();
    Form8 *p = app.frame->existingForm8();
    QCOMPARE(f->PreVW->count(), 1);
    QCOMPARE(p->ListViewXModel->count(), 1);
    p->Command2->click();
    QVERIFY(!p->Text1->toPlainText().isEmpty());
    // Close lets go of every row: the hidden table, the grid model, the report text and the text
    // view.
    p->Command1->click(); // "Close"
    QCOMPARE(f->PreVW->count(), 0);
    QCOMPARE(p->ListViewXModel->count(), 0);
    QVERIFY(p->filledText().isEmpty());
    QVERIFY(p->Text1->toPlainText().isEmpty());

    // Shown again, then put out of sight without closing: Start lets go of the rows.
    f->CmdPrv_Click();
    QCOMPARE(p->ListViewXModel->count(), 1);
    // Hiding the form without closing it keeps its rows until StartCmd_Click clears them.
    p->hideInFrame();
    f->showNormalInFrame();
    f->StartCmd_Click();
    QCOMPARE(f->PreVW->count(), 0);
    QCOMPARE(p->ListViewXModel->count(), 0);
    // The run's copy list holds the source name in column 2 and the destination path in column 3.
    QCOMPARE(f->CPLsT->subItem(0, 2), QStringLiteral("a.txt"));
    QCOMPARE(f->CPLsT->subItem(0, 3), QStringLiteral("d:"));
}

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
