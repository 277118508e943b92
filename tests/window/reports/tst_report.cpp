/*
 * Tests the report window that the main window opens for the copy results, and the two models
 * behind it. Each test builds a TestApp and fills Form1's result table CPLsT, either row by row as
 * a run writes it (addRun) or in a single setRows call (fillTable). It then calls CopiedDCmd_Click
 * and inspects the Form4 that the frame holds: its ListViewXModel, its filledText, and the Text1
 * view that Command1 switches to. The report leaves out only the end row of the last run. Earlier
 * end rows stay as rows and turn into blank fields in the text. The last two tests work on
 * ReportModel and LinesModel directly, without any window.
 */
#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/reports/LinesModel.h"
#include "window/reports/ReportModel.h"
#include "window/reports/ReportView.h"
#include "window/reports/Form4.h"

#include <QAction>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// One result row as a run writes it: source folder and name, destination folder and name, and the
// message cell.
struct Entry {
    const char *folder, *name, *destFolder, *destName, *message;
};

// Appends one run's rows to the result table as the run writes them, then its end row.
void addRun(Form1 *f, const QVector<Entry> &entries)
{
    // The first cell is the 1-based position within this run, so every run starts again at "1".
    // The message goes through appendToSubItem rather than setSubItem, the same call the model
    // offers for adding to a cell that already holds text.
    ReportModel *t = f->CPLsT;
    for (int i = 0; i < entries.size(); ++i) {
        const int r = t->addRow(QString::number(i + 1));
        t->setSubItem(r, 1, QLatin1String(entries[i].folder));
        t->setSubItem(r, 2, QLatin1String(entries[i].name));
        t->setSubItem(r, 3, QLatin1String(entries[i].destFolder));
        t->setSubItem(r, 4, QLatin1String(entries[i].destName));
        t->appendToSubItem(r, 5, QLatin1String(entries[i].message));
    }
    // The end row sets only its first cell, so its other cells read back empty. This is why the
    // two-run test expects the text line "4,,,--->,,," for it.
    t->addRow(QStringLiteral("-END-"));
}

// A large table in one go: rows "1".."n-1" and a closing end row.
void fillTable(Form1 *f, int rows)
{
    // The loop runs from 1 to rows-1, so fillTable(f, 40001) gives rows "1".."40000" plus the end
    // row, 40001 rows in all.
    QVector<ReportModel::Row> all;
    all.reserve(rows);
    for (int i = 1; i < rows; ++i)
        all.append({QString::number(i), QStringLiteral("c:\\s"), QStringLiteral("f%1.txt").arg(i), QStringLiteral("d:"),
                    QStringLiteral("f%1.txt.bck").arg(i), QStringLiteral("Source File copied to Destination File. ")});
    all.append({QStringLiteral("-END-")});
    f->CPLsT->setRows(std::move(all));
}

// Reads cell n of every row, so a whole column can be checked in one QCOMPARE.
QStringList column(const ReportModel *m, int n)
{
    QStringList out;
    for (int r = 0; r < m->count(); ++r)
        out << m->subItem(r, n);
    return out;
}

// The exact message texts, trailing blank included, because the report must reproduce each one
// unchanged.
const char *const kCopied = "Source File copied to Destination File. ";
const char *const kPivot = "Source File Error. Please reselect Pivot Path for Source ";
const char *const kIdentical = "Source File and Destination File are identical, but file renaming FAILED. ";

} // namespace

// Each slot makes its own TestApp or bare model, so nothing carries over from one test to the
// next.
class TestReport : public QObject {
    Q_OBJECT
private slots:
    void beforeAnyRunTheReportIsEmpty();
    void oneRunLeavesOutItsEndRow();
    void twoRunsNumberTheTextOverTheWholeTable();
    void tableLongerThanSixteenBitsIsShownWhole();
    void copyTextSwitchesAndCloseShowsMainWindow();
    void frameCloseDiscardsTheWindow();
    void textRefusesTyping();
    void refreshAfterARun();
    void cellsComeBackAsTheyWereGiven();
    void runLogLinesComeBackAsTheyWereGiven();
};

void TestReport::beforeAnyRunTheReportIsEmpty()
{
    TestApp app;
    Form1 *f = app.form1();
    // Opening the report on an empty table still creates Form4, maximized in the frame, and hides
    // the main window.
    f->CopiedDCmd_Click();

    Form4 *w = app.frame->existingForm4();
    QVERIFY(w && w->isShown());
    QVERIFY(w->subWindow()->isMaximized());
    QVERIFY(!f->isShown());
    QCOMPARE(w->ListViewXModel->count(), 0);
    QCOMPARE(w->ListViewXModel->columns().size(), 7);
    QCOMPARE(w->ListViewXModel->columns().at(5).caption, QStringLiteral("Message"));
    // filledText uses CRLF line ends. The text view reads back LF because QPlainTextEdit joins its
    // blocks with "\n".
    QCOMPARE(w->filledText(), QStringLiteral("---Begin\r\n-----End----------------\r\n"));
    w->Command1->click(); // the text view, filled when shown
    QCOMPARE(w->Text1->toPlainText(), QStringLiteral("---Begin\n-----End----------------\n"));
    // The second click switches back to the list, so the window is left as it opened.
    w->Command1->click();
    QVERIFY(app.drives.messages.boxes.isEmpty());

    // A run over an empty list leaves only its end row, which is not shown.
    addRun(f, {});
    // Reopening reuses the same window and reloads it from the table. An empty run adds nothing
    // shown and no text line.
    f->CopiedDCmd_Click();
    QCOMPARE(w->ListViewXModel->count(), 0);
    QCOMPARE(w->filledText(), QStringLiteral("---Begin\r\n-----End----------------\r\n"));
}

void TestReport::oneRunLeavesOutItsEndRow()
{
    TestApp app;
    Form1 *f = app.form1();
    // The second name holds a comma. filledText writes fields without quoting, so that line has
    // more comma-separated fields than the others.
    addRun(f, {{"c:\\xyz\\abc", "a.txt", "d:\\mno\\abc", "a.txt.bck", kCopied},
               {"c:\\other", "b,c.txt", "d:\\mno\\r", "b,c.txt.bck", kPivot},
               {"c:", "x.txt", "c:", "X.txt", kIdentical}});
    f->CopiedDCmd_Click();

    Form4 *w = app.frame->existingForm4();
    // Three rows: the end row that addRun wrote is not shown, and the numbers are kept as the run
    // wrote them.
    QCOMPARE(column(w->ListViewXModel, 0), (QStringList{"1", "2", "3"}));
    QCOMPARE(column(w->ListViewXModel, 2), (QStringList{"a.txt", "b,c.txt", "x.txt"}));
    QCOMPARE(column(w->ListViewXModel, 5), (QStringList{kCopied, kPivot, kIdentical}));
    // The seventh column stays blank for every run row.
    QCOMPARE(column(w->ListViewXModel, 6), (QStringList{"", "", ""}));
    // Fields as they stand: commas stay, a message keeps its trailing blank.
    QCOMPARE(w->filledText(),
             QStringLiteral("---Begin\r\n"
                            "1,c:\\xyz\\abc,a.txt,--->,d:\\mno\\abc,a.txt.bck,Source File copied to Destination File. \r\n"
                            "2,c:\\other,b,c.txt,--->,d:\\mno\\r,b,c.txt.bck,Source File Error. Please reselect Pivot Path for Source \r\n"
                            "3,c:,x.txt,--->,c:,X.txt,Source File and Destination File are identical, but file renaming FAILED. \r\n"
                            "-----End----------------\r\n"));
    QCOMPARE(f->CPLsT->count(), 4); // the window only reads the table
}

void TestReport::twoRunsNumberTheTextOverTheWholeTable()
{
    TestApp app;
    Form1 *f = app.form1();
    addRun(f, {{"c:\\a", "1.txt", "d:", "1.txt", kCopied}, {"c:\\a", "2.txt", "d:", "2.txt", kCopied},
               {"c:\\a", "3.txt", "d:", "3.txt", kPivot}});
    addRun(f, {{"c:\\b", "4.txt", "d:", "4.txt", kCopied}, {"c:\\b", "5.txt", "d:", "5.txt", kCopied}});
    f->CopiedDCmd_Click();

    Form4 *w = app.frame->existingForm4();
    // Only the last run's end row is dropped. The first run's "-END-" stays a row, and the second
    // run's own numbering follows it.
    QCOMPARE(column(w->ListViewXModel, 0), (QStringList{"1", "2", "3", "-END-", "1", "2"}));
    const QStringList lines = w->filledText().split(QStringLiteral("\r\n"));
    // Splitting on CRLF leaves an empty last element because the text ends with a line break.
    QCOMPARE(lines, (QStringList{"---Begin",
                                 "1,c:\\a,1.txt,--->,d:,1.txt,Source File copied to Destination File. ",
                                 "2,c:\\a,2.txt,--->,d:,2.txt,Source File copied to Destination File. ",
                                 "3,c:\\a,3.txt,--->,d:,3.txt,Source File Error. Please reselect Pivot Path for Source ",
                                 "4,,,--->,,,",
                                 "5,c:\\b,4.txt,--->,d:,4.txt,Source File copied to Destination File. ",
                                 "6,c:\\b,5.txt,--->,d:,5.txt,Source File copied to Destination File. ",
                                 "-----End----------------",
                                 ""}));
}

void TestReport::tableLongerThanSixteenBitsIsShownWhole()
{
    TestApp app;
    Form1 *f = app.form1();
    // 40001 rows in the table, 40000 once the end row is left out. Index 32767 is the first row
    // past the signed 16-bit range, and it must read "32768".
    fillTable(f, 40001);
    f->CopiedDCmd_Click();

    Form4 *w = app.frame->existingForm4();
    QCOMPARE(w->ListViewXModel->count(), 40000);
    QCOMPARE(w->ListViewXModel->text(32767), QStringLiteral("32768"));
    QCOMPARE(w->ListViewXModel->text(39999), QStringLiteral("40000"));
    QVERIFY(w->filledText().endsWith(
        QStringLiteral("40000,c:\\s,f40000.txt,--->,d:,f40000.txt.bck,Source File copied to Destination File. \r\n"
                       "-----End----------------\r\n")));
    // One CRLF for each of the 40000 rows, plus the Begin and End lines.
    QCOMPARE(w->filledText().count(QStringLiteral("\r\n")), 40000 + 2);
    w->Command1->click(); // the text view, filled when shown
    QCOMPARE(w->Text1->document()->blockCount(), 40000 + 3); // the last line break opens an empty block
    QVERIFY(app.drives.messages.boxes.isEmpty());
    // Showing a large table raises no box and leaves the main window hidden.
    QVERIFY(!f->isShown());
}

void TestReport::copyTextSwitchesAndCloseShowsMainWindow()
{
    TestApp app;
    Form1 *f = app.form1();
    addRun(f, {{"c:", "a.txt", "d:", "a.txt", kCopied}});
    f->CopiedDCmd_Click();
    Form4 *w = app.frame->existingForm4();

    // Command1 toggles between the list and the text. Its caption names the other view: "Copied
    // Details" while the text shows, "Copy Text" while the list shows.
    w->Command1->click();
    QVERIFY(w->Text1->isVisibleTo(w));
    QVERIFY(!w->ListViewX->isVisibleTo(w));
    QCOMPARE(w->Command1->text(), QStringLiteral("Copied Details"));
    w->Command1->click();
    QVERIFY(w->ListViewX->isVisibleTo(w));
    QCOMPARE(w->Command1->text(), QStringLiteral("Copy Text"));

    // Closing from the text view. The next opening must still start on the list.
    w->Command1->click();
    w->cmdClose->click();
    QVERIFY(!w->isShown());
    QVERIFY(f->isShown());
    // The main window comes back shown but not maximized, while the report had it hidden.
    QVERIFY(!f->subWindow()->isMaximized());

    addRun(f, {{"c:", "b.txt", "d:", "b.txt", kCopied}});
    f->CopiedDCmd_Click();
    // The same Form4 is reused rather than built again.
    QCOMPARE(app.frame->existingForm4(), w);
    QVERIFY(w->ListViewX->isVisibleTo(w));
    QVERIFY(!w->Text1->isVisibleTo(w));
    QCOMPARE(w->Command1->text(), QStringLiteral("Copy Text"));
    QVERIFY(!f->isShown());
    // The text view shown again holds the new table, not the one it showed before.
    w->Command1->click();
    QVERIFY(w->Text1->toPlainText().contains(QStringLiteral("b.txt")));
    QCOMPARE(w->Text1->toPlainText(), QString(w->filledText()).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    w->Command1->click();

    // The menu close behaves like cmdClose: it hides the report and brings back the main window.
    w->mnuF4Close->trigger();
    QVERIFY(!w->isShown());
    QVERIFY(f->isShown());
}

void TestReport::frameCloseDiscardsTheWindow()
{
    TestApp app;
    Form1 *f = app.form1();
    f->CopiedDCmd_Click();
    // Closing the subwindow through the frame discards Form4, unlike cmdClose, which keeps it.
    // QTRY_VERIFY keeps processing events until the frame no longer holds one.
    app.frame->existingForm4()->subWindow()->close();
    QVERIFY(f->isShown());
    QVERIFY(!f->subWindow()->isMaximized());
    QTRY_VERIFY(!app.frame->existingForm4());

    addRun(f, {{"c:", "a.txt", "d:", "a.txt", kCopied}});
    f->CopiedDCmd_Click();
    // The next opening builds a new Form4, which reads the table as it is now.
    QCOMPARE(app.frame->existingForm4()->ListViewXModel->count(), 1);
}

void TestReport::textRefusesTyping()
{
    TestApp app;
    Form1 *f = app.form1();
    addRun(f, {{"c:", "a.txt", "d:", "a.txt", kCopied}});
    f->CopiedDCmd_Click();
    Form4 *w = app.frame->existingForm4();
    // Show the text view first so the keys go to Text1.
    w->Command1->click();
    const QString before = w->Text1->toPlainText();
    w->Text1->setFocus();
    QTest::keyClicks(w->Text1, QStringLiteral("typed"));
    QTest::keyClick(w->Text1, Qt::Key_Backspace);
    QTest::keyClick(w->Text1, Qt::Key_Return);
    // Typed text, Backspace and Return all leave the text unchanged. Keyboard selection stays on,
    // so the text can still be selected and copied.
    QCOMPARE(w->Text1->toPlainText(), before);
    QCOMPARE(w->Text1->textInteractionFlags() & Qt::TextSelectableByKeyboard, Qt::TextSelectableByKeyboard);
}

void TestReport::refreshAfterARun()
{
    TestApp app;
    Form1 *f = app.form1();
    addRun(f, {{"c:", "a.txt", "d:", "a.txt", kCopied}});
    f->CopiedDCmd_Click();
    Form4 *w = app.frame->existingForm4();
    QCOMPARE(w->ListViewXModel->count(), 1);

    // The run ends with the main window in front and the report still open.
    f->showNormalInFrame();
    addRun(f, {{"c:", "b.txt", "d:", "b.txt", kCopied}, {"c:", "c.txt", "d:", "c.txt", kCopied}});
    // CopiedDCmd1 is reached by name through the meta-object system, so it must stay an invokable
    // slot. It reloads the already open window from the table.
    QVERIFY(QMetaObject::invokeMethod(w, "CopiedDCmd1"));
    // The first run's end row is now an ordinary row. The second run's end row is the one dropped.
    QCOMPARE(column(w->ListViewXModel, 0), (QStringList{"1", "-END-", "1", "2"}));
    // Four rows shown, plus the Begin and End lines.
    QCOMPARE(w->filledText().count(QStringLiteral("\r\n")), 4 + 2);
    QVERIFY(w->isShown());
    QVERIFY(!f->isShown());
}

// Rows are kept compact (numbers as numbers, repeated texts once): every cell still reads back
// exactly as it was given, a shared copy is not changed by its source, and the longest texts
// of a column are found without building each row's.
void TestReport::cellsComeBackAsTheyWereGiven()
{
    ReportModel m;
    // First cells chosen to test storing numbers as numbers: values at the 16- and 32-bit limits,
    // a leading zero, zero, a minus sign, a digit outside ASCII, empty text and mixed text. Each
    // must read back character for character.
    const QStringList firsts{"1", "32768", "999999999", "1000000000", "2147483648", "007", "0", "-END-", "", "12a",
                             "-1", "\u0661"};
    QVector<ReportModel::Row> rows;
    for (int i = 0; i < firsts.size(); ++i)
        rows.append({firsts[i], i % 2 ? QStringLiteral("c:\\a") : QStringLiteral("c:\\b"), QStringLiteral("f%1.txt").arg(i),
                     QStringLiteral("d:"), i == 3 ? QStringLiteral("f3.txt") : QStringLiteral("g%1").arg(i),
                     i == 5 ? QStringLiteral("a long message, of its own") : QStringLiteral("ok"),
                     i == 6 ? QStringLiteral("hidden") : QString()});
    // rows is passed as an lvalue and still used below to check each row.
    m.setRows(rows);
    QCOMPARE(m.count(), firsts.size());
    for (int i = 0; i < firsts.size(); ++i)
        QCOMPARE(m.row(i), rows[i]);

    // Results as the run hands them over, after the rows above.
    QVector<ReportModel::Result> results{{40000, "c:\\a", "x.jpg", "d:\\out", "x.jpg", "copied"},
                                         {3000000000LL, "c:\\a", "y.jpg", "d:\\out", "z.jpg", ""}};
    // appendResults takes the results over and leaves the vector empty. Their 64-bit numbers,
    // 40000 and 3000000000, come back as the texts "40000" and "3000000000".
    m.appendResults(results);
    QVERIFY(results.isEmpty());
    QCOMPARE(m.row(firsts.size()), (ReportModel::Row{"40000", "c:\\a", "x.jpg", "d:\\out", "x.jpg", "copied", ""}));
    QCOMPARE(m.row(firsts.size() + 1), (ReportModel::Row{"3000000000", "c:\\a", "y.jpg", "d:\\out", "z.jpg", "", ""}));

    // A shared copy of all but the last row, its hidden cell blank; changes on either side
    // stay there.
    ReportModel shown;
    shown.shareRows(m, m.count() - 1, true);
    QCOMPARE(shown.count(), m.count() - 1);
    // Row 6 is the one whose seventh cell was "hidden". The copy reads it blank, while the source
    // keeps it.
    QCOMPARE(shown.subItem(6, 6), QString());
    QCOMPARE(m.subItem(6, 6), QStringLiteral("hidden"));
    // Changes to m after sharing must not reach shown, for either setSubItem or appendToSubItem.
    m.setSubItem(0, 1, QStringLiteral("c:\\changed"));
    m.appendToSubItem(0, 2, QStringLiteral(".old"));
    QCOMPARE(shown.subItem(0, 1), QStringLiteral("c:\\b"));
    QCOMPARE(shown.subItem(0, 2), QStringLiteral("f0.txt"));
    QCOMPARE(m.subItem(0, 1), QStringLiteral("c:\\changed"));
    QCOMPARE(m.subItem(0, 2), QStringLiteral("f0.txt.old"));

    // The longest texts: the longest numbers, the long message, the long name; a text no
    // row shows any more is not among them.
    QVERIFY(m.longestTexts(0, 3).contains(QStringLiteral("3000000000")));
    QVERIFY(m.longestTexts(0, 3).contains(QStringLiteral("999999999")));
    QCOMPARE(m.longestTexts(5, 1), QStringList{QStringLiteral("a long message, of its own")});
    // The longest name is f0.txt.old, the text appended after sharing, not the f0.txt it replaced.
    QCOMPARE(m.longestTexts(2, 1), QStringList{QStringLiteral("f0.txt.old")});
    m.setSubItem(5, 5, QStringLiteral("ok"));
    // Once row 5's message is set back to "ok", the long message has no row left and must drop
    // out, even when asking for ten texts.
    QVERIFY(!m.longestTexts(5, 10).contains(QStringLiteral("a long message, of its own")));
    // The copy had column 6 blanked, so it has no texts to report there.
    QCOMPARE(shown.longestTexts(6, 10), QStringList());
}

// The run log keeps its lines packed in blocks: every line reads back exactly, across blocks,
// with any characters (a lone surrogate included), and a line longer than a block.
void TestReport::runLogLinesComeBackAsTheyWereGiven()
{
    LinesModel m;
    // An empty line, a path with non-ASCII characters, a lone high surrogate, and a
    // 600000-character line longer than a block.
    QStringList lines{QString(), QStringLiteral("c:\\src\\a.txt"), QString::fromUtf8("------>d:\\caf\xc3\xa9\\\xe6\x97\xa5\xf0\x9f\x93\xb7.jpg"),
                      QStringLiteral("odd ") + QChar(0xd800) + QStringLiteral(" name"), QString(600000, QLatin1Char('x'))};
    // 40000 further lines make the list span many blocks.
    for (int i = 0; i < 40000; ++i)
        lines << QStringLiteral("c:\\folder %1\\a rather long file name number %1.txt").arg(i);
    lines << QStringLiteral("END ------------------------------------");
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    // Two appends, each of which must emit rowsInserted once.
    m.append(lines.mid(0, 3));
    m.append(lines.mid(3));
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(m.rowCount(), lines.size());
    QCOMPARE(m.stringList(), lines);
    // The line with the lone surrogate, read through the item interface, must come back unchanged
    // too.
    QCOMPARE(m.index(3).data().toString(), lines[3]);
    QCOMPARE(m.index(lines.size() - 1).data().toString(), lines.last());
    // setStringList replaces every line, including the 40000 appended ones.
    m.setStringList({QStringLiteral("one")});
    QCOMPARE(m.stringList(), QStringList{QStringLiteral("one")});
}

// Builds the test executable's main with an application object, as the widgets under test need.
QTEST_MAIN(TestReport)
#include "tst_report.moc"
