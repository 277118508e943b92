#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/reports/ReportModel.h"
#include "window/reports/ReportView.h"
#include "window/common/WideText.h"
#include "window/reports/Form4.h"
#include "window/reports/Form8.h"
#include "window/selection/Browsers.h"

#include <QHeaderView>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStringListModel>
#include <QtTest>

namespace {

const QString kLong = QStringLiteral("------>d:\\backup\\lantern\\minutes of the spring planning meeting with the "
                                     "whole lantern team.txt EXISTS!. NOT Copied, Overwrite disabled.");

// The row's width once the view has laid itself out again.
int rowWidth(QListView *view, int row)
{
    QCoreApplication::processEvents();
    view->doItemsLayout();
    return view->visualRect(view->model()->index(row, 0)).width();
}

int textWidth(const QWidget *w, const QString &text) { return w->fontMetrics().horizontalAdvance(text); }

// Counts the texts read, to see how often a list is measured.
class CountingModel : public QStringListModel {
public:
    using QStringListModel::QStringListModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole)
            ++reads;
        return QStringListModel::data(index, role);
    }
    mutable qint64 reads = 0;
};

} // namespace

class TestWideText : public QObject {
    Q_OBJECT
private slots:
    void widestAmongMany_data();
    void widestAmongMany();
    void uniformListTakesItsWidestRow();
    void listEmptiedByBlocksIsNotMeasuredEachTime();
    void mainWindowListsScrollSideways_data();
    void mainWindowListsScrollSideways();
    void reportColumnsGrowToTheirTexts();
    void previewAndReportGridsShowWholeTexts();
};

void TestWideText::widestAmongMany_data()
{
    QTest::addColumn<QStringList>("texts");
    QStringList many;
    for (int i = 0; i < 500; ++i)
        many << QStringLiteral("file %1.txt").arg(i);
    QStringList longInMiddle = many;
    longInMiddle[250] = kLong;
    // Narrow glyphs in the longest text; wide ones in a slightly shorter one.
    QStringList glyphs = many;
    glyphs[10] = QString(40, QLatin1Char('i'));
    glyphs[20] = QString(36, QLatin1Char('W'));
    QTest::newRow("none") << QStringList();
    QTest::newRow("one") << QStringList{QStringLiteral("a.txt")};
    QTest::newRow("long in the middle") << longInMiddle;
    QTest::newRow("wide glyphs, fewer characters") << glyphs;
}

void TestWideText::widestAmongMany()
{
    QFETCH(QStringList, texts);
    QWidget w;
    const QFontMetrics fm = w.fontMetrics();
    int expected = 0;
    for (const QString &t : texts)
        expected = qMax(expected, fm.horizontalAdvance(t));
    QCOMPARE(WidestTextWidth(fm, int(texts.size()), [&texts](int i) { return texts[i]; }), expected);
}

void TestWideText::uniformListTakesItsWidestRow()
{
    QListView view;
    auto *model = new QStringListModel({"a.txt", "b.txt", "END"}, &view);
    view.setModel(model);
    view.setUniformItemSizes(true);
    view.setItemDelegate(new WideTextDelegate(&view));
    view.resize(200, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int shortWidth = rowWidth(&view, 0);

    // Rows added the way the run log adds them: inserted empty, then given their text.
    model->insertRows(1, 1);
    model->setData(model->index(1), kLong);
    QVERIFY(rowWidth(&view, 0) >= textWidth(&view, kLong));
    QVERIFY(rowWidth(&view, 3) >= textWidth(&view, kLong));
    QVERIFY(view.horizontalScrollBar()->maximum() > 0);

    // A new list measures anew.
    model->setStringList({"a.txt", "END"});
    QCOMPARE(rowWidth(&view, 0), shortWidth);

    // Rows going a block at a time, as a run empties the list: the long row's width is kept
    // while it is shown, and the rest is measured anew once the list is down to half.
    model->setStringList({"a.txt", "b.txt", kLong, "c.txt", "d.txt", "END"});
    QVERIFY(rowWidth(&view, 0) >= textWidth(&view, kLong));
    model->removeRows(0, 1);
    QVERIFY(rowWidth(&view, 0) >= textWidth(&view, kLong));
    model->removeRows(0, 2);
    QCOMPARE(model->rowCount(), 3);
    QVERIFY(rowWidth(&view, 0) < textWidth(&view, kLong));
}

// A list emptied from the front a block at a time, its size asked after each block (as a run
// leaves its list): the rest is not read again at every block, which grew with the square of
// the list.
void TestWideText::listEmptiedByBlocksIsNotMeasuredEachTime()
{
    QStringList names;
    for (int i = 0; i < 2000; ++i)
        names << QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0'));
    CountingModel model(names);
    QListView view;
    view.setModel(&model);
    view.setUniformItemSizes(true);
    auto *delegate = new WideTextDelegate(&view);
    view.setItemDelegate(delegate);
    QStyleOptionViewItem option;
    option.initFrom(&view);
    delegate->sizeHint(option, model.index(0));
    model.reads = 0;
    for (int block = 0; block < 190; ++block) {
        model.removeRows(0, 10);
        delegate->sizeHint(option, model.index(0));
    }
    // Once when down to half, once when down to a quarter, and so on: under 2,000 reads, where
    // measuring at every block read about 190,000.
    QVERIFY2(model.reads < 2500, qPrintable(QString::number(model.reads)));
}

void TestWideText::mainWindowListsScrollSideways_data()
{
    QTest::addColumn<QString>("list");
    QTest::newRow("run log") << QStringLiteral("BCKList");
    QTest::newRow("file box") << QStringLiteral("File1");
    QTest::newRow("selected list") << QStringLiteral("List2");
}

void TestWideText::mainWindowListsScrollSideways()
{
    QFETCH(QString, list);
    TestApp app;
    Form1 *f = app.form1();
    const QString name = QStringLiteral("minutes of the spring planning meeting with the whole lantern team, "
                                        "second draft.txt");
    app.drives.makeFile(QStringLiteral("c:\\data\\a.txt"));
    app.drives.makeFile(QStringLiteral("c:\\data\\") + name);
    app.drives.makeFile(QStringLiteral("c:\\data\\z.txt"));
    f->Dir1->setPath(QStringLiteral("c:\\data"));
    f->File1->selectAll();
    f->Addfile->click();
    f->AddRunLogLine(QStringLiteral("c:\\data\\a.txt"));
    f->AddRunLogLine(QStringLiteral("------>d:\\") + name);
    f->AddRunLogLine(QStringLiteral("END ------------------------------------"));

    auto *view = f->findChild<QListView *>(list);
    QVERIFY(view);
    QStringList rows;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        rows.append(view->model()->index(r, 0).data().toString());
    const int longRow = int(rows.indexOf(QRegularExpression(QStringLiteral(".*second draft.txt$"))));
    QVERIFY(longRow > 0 && longRow < rows.size() - 1);
    QVERIFY(view->width() < textWidth(view, rows[longRow]));
    QVERIFY(rowWidth(view, longRow) >= textWidth(view, rows[longRow]));
    QVERIFY(view->horizontalScrollBar()->maximum() > 0);
}

void TestWideText::reportColumnsGrowToTheirTexts()
{
    ReportModel model;
    ReportView view;
    view.setReportModel(&model);
    model.addColumn(QStringLiteral("Count"), 800);
    model.addColumn(QStringLiteral("A very long caption for a narrow column"), 600);
    model.addColumn(QStringLiteral("Message"), 1500);
    QVector<ReportModel::Row> rows;
    for (int i = 0; i < 100; ++i)
        rows.append(ReportModel::Row{QString::number(i + 1), QString(), i == 60 ? kLong : QStringLiteral("ok")});
    model.setRows(rows);

    // Off, as the path details use it: the given widths only.
    QCOMPARE(view.columnWidth(1), twipsToPixels(600));
    QCOMPARE(view.columnWidth(2), twipsToPixels(1500));

    view.setColumnsFitTexts(true);
    QCOMPARE(view.columnWidth(0), twipsToPixels(800)); // short texts keep the given width
    QVERIFY(view.columnWidth(1) >= view.horizontalHeader()->sectionSizeHint(1));
    QVERIFY(view.columnWidth(2) > textWidth(&view, kLong));

    // The next fill measures anew.
    rows[60][2] = QStringLiteral("ok");
    model.setRows(rows);
    QCOMPARE(view.columnWidth(2), twipsToPixels(1500));
}

void TestWideText::previewAndReportGridsShowWholeTexts()
{
    TestApp app;
    Form1 *f = app.form1();
    App().SrcPivot = QStringLiteral("c:\\projects");
    App().DstPivot = QStringLiteral("d:");
    App().PivotOn = kOn;
    const QString name = QStringLiteral("minutes of the spring planning meeting with the whole lantern team.txt");
    f->AppendEntry(name, QStringLiteral("c:\\inbox"));
    f->CmdPrv_Click();
    Form8 *preview = app.frame->existingForm8();
    QVERIFY(preview);
    const QString message = preview->ListViewXModel->subItem(0, 5);
    QVERIFY(!message.isEmpty());
    QVERIFY(preview->ListViewX->columnWidth(2) > textWidth(preview->ListViewX, name));
    QVERIFY(preview->ListViewX->columnWidth(5) > textWidth(preview->ListViewX, message));
    preview->Command1->click();

    f->CPLsT->addRow(QStringLiteral("1"));
    f->CPLsT->setSubItem(0, 2, name);
    f->CPLsT->setSubItem(0, 5, kLong);
    f->CPLsT->addRow(QStringLiteral("-END-"));
    f->CopiedDCmd_Click();
    Form4 *report = app.frame->existingForm4();
    QVERIFY(report);
    QVERIFY(report->ListViewX->columnWidth(2) > textWidth(report->ListViewX, name));
    QVERIFY(report->ListViewX->columnWidth(5) > textWidth(report->ListViewX, kLong));
}

QTEST_MAIN(TestWideText)
#include "tst_widetext.moc"
