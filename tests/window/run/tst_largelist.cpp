#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/reports/Form4.h"
#include "window/reports/ReportModel.h"
#include "window/rename/Form2.h"
#include "window/selection/Browsers.h"
#include "window/selection/Form7.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>
#include <QtTest>

namespace {

// 400 folders of 100 files below c:\tree (20 folders of 20): 75 photos and 25 texts each.
constexpr int kFolders = 400, kPerFolder = 100, kPhotos = 75;

QString folderOf(int k) { return QStringLiteral("c:\\tree\\a%1\\b%2").arg(k / 20, 2, 10, QLatin1Char('0')).arg(k % 20, 2, 10, QLatin1Char('0')); }
// The names sort as made: "p00.jpg" ... "p74.jpg", "q00.TXT" ... "q24.TXT".
QString nameOf(int i)
{
    return i < kPhotos ? QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'))
                       : QStringLiteral("q%1.TXT").arg(i - kPhotos, 2, 10, QLatin1Char('0'));
}

void makeTree(TestDrives &d)
{
    for (int k = 0; k < kFolders; ++k) {
        const QString dir = d.host(folderOf(k));
        QVERIFY(QDir().mkpath(dir));
        for (int i = 0; i < kPerFolder; ++i) {
            QFile f(dir + QLatin1Char('/') + nameOf(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }
}

// Every entry's "folder\name", as the walk must give them.
QStringList expected(bool photosOnly)
{
    QStringList out;
    for (int k = 0; k < kFolders; ++k)
        for (int i = 0; i < (photosOnly ? kPhotos : kPerFolder); ++i)
            out << folderOf(k) + QLatin1Char('\\') + nameOf(i);
    return out;
}

QStringList listed(Form1 *f)
{
    QStringList out;
    out.reserve(f->FNameList.size());
    for (int i = 0; i < f->FNameList.size(); ++i)
        out << f->FPathList[i] + QLatin1Char('\\') + f->FNameList[i];
    return out;
}

// Entry e (0-based) of the whole tree with a number serial from 1 at the back of its name.
QString renamed(int e)
{
    const QString n = nameOf(e % kPerFolder);
    const int dot = n.lastIndexOf(QLatin1Char('.'));
    return n.left(dot) + QString::number(e + 1) + n.mid(dot);
}

int filesBelow(const QString &host)
{
    int n = 0;
    for (QDirIterator it(host, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++n;
    return n;
}

} // namespace

class TestLargeList : public QObject {
    Q_OBJECT
private slots:
    // 40,000 files added as a tree, previewed, run with number serials past 32767, shown in
    // Copied Details and taken back by Undo.
    void fortyThousandFilesFromATree()
    {
        TestApp app;
        Form1 *f = app.form1();
        TestDrives &d = app.drives;
        makeTree(d);
        const int total = kFolders * kPerFolder;
        QVERIFY(moveFolderBox(f, QStringLiteral("c:\\tree")));

        // With a filter: the photos alone, in order.
        d.messages.textAnswer = QStringLiteral("*.JPG");
        f->AddFolderCmd->click();
        QCOMPARE(listed(f), expected(true));
        QCOMPARE(App().SelectedCount, kFolders * kPhotos);
        f->Clearfile->click();

        // Without: every file.
        d.messages.textAnswer = QString();
        f->mnuAFS->trigger();
        QCOMPARE(listed(f), expected(false));
        QCOMPARE(f->List2Model->rowCount(), total);
        QCOMPARE(f->NumlistLabel->text(), QStringLiteral("Quantity selected is 40000"));
        QCOMPARE(d.messages.boxes.size(), 2); // the two questions

        // View Path Details: a row for every entry.
        f->ListViewCmd->click();
        Form7 *details = app.frame->existingForm7();
        QVERIFY(details);
        QCOMPARE(details->ListView1Model->count(), total);
        QCOMPARE(details->ListView1Model->text(total - 1), nameOf(kPerFolder - 1));
        QCOMPARE(details->ListView1Model->subItem(total - 1, 1), folderOf(kFolders - 1));
        QCOMPARE(details->ListView1Model->subItem(32767, 1), folderOf(327));
        details->cmdCloseF7->click();

        // Serial numbers from 1 at the back of each name, copied below d:\out.
        d.makeDir(QStringLiteral("d:\\out"));
        QVERIFY(pickPivots(f, QStringLiteral("c:\\tree"), QStringLiteral("d:\\out")));
        f->Option4->click();
        f->CmdRenFls->click();
        Form2 *setup = app.frame->findChild<Form2 *>(QStringLiteral("Form2"));
        QVERIFY(setup);
        setup->findChild<QRadioButton *>(QStringLiteral("OPSrYes"))->click();
        setup->findChild<QRadioButton *>(QStringLiteral("OPNum"))->click();
        setup->findChild<QRadioButton *>(QStringLiteral("OpSBK"))->click();
        setup->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(QStringLiteral("1"));
        setup->CmdCont->click();
        QCOMPARE(App().RenameOn, kOn);

        // The preview: exact names on both sides of 32767, and the last.
        f->CmdPrv->click();
        const ReportModel *preview = f->PreVW;
        QVERIFY(preview->count() >= total);
        for (int e : {0, 32766, 32767, total - 1}) {
            QCOMPARE(preview->subItem(e, 3), QStringLiteral("d:\\out") + folderOf(e / kPerFolder).mid(7));
            QCOMPARE(preview->subItem(e, 4), renamed(e));
        }
        QCOMPARE(renamed(32766), QStringLiteral("p6632767.jpg"));
        QCOMPARE(renamed(32767), QStringLiteral("p6732768.jpg"));

        // The run.
        d.messages.boxes.clear();
        f->StartCmd->click();
        for (int e : {0, 32766, 32767, total - 1})
            QVERIFY2(d.exists(QStringLiteral("d:\\out") + folderOf(e / kPerFolder).mid(7) + QLatin1Char('\\') + renamed(e)),
                     qPrintable(renamed(e)));
        QCOMPARE(filesBelow(d.host(QStringLiteral("d:\\out"))), total);
        QCOMPARE(f->NumBCKLbl->text(), QStringLiteral("40000"));
        const ReportModel *rows = f->CPLsT;
        QCOMPARE(rows->count(), total + 1);
        QCOMPARE(rows->subItem(32767, 0), QStringLiteral("32768"));
        QCOMPARE(rows->subItem(32767, 4), renamed(32767));
        QCOMPARE(f->List2Model->rowCount(), 0); // every entry succeeded

        // Copied Details shows every row, with no box.
        f->CopiedDCmd->click();
        Form4 *report = app.frame->existingForm4();
        QCOMPARE(report->ListViewXModel->count(), total);
        QCOMPARE(report->ListViewXModel->subItem(total - 1, 4), renamed(total - 1));
        QVERIFY(report->filledText().endsWith(QStringLiteral("-----End----------------\r\n")));
        report->cmdClose->click();

        // Undo takes every copy back; the sources stay.
        f->mnuUndo->trigger();
        QCOMPARE(filesBelow(d.host(QStringLiteral("d:\\out"))), 0);
        QCOMPARE(filesBelow(d.host(QStringLiteral("c:\\tree"))), total);
    }
};

QTEST_MAIN(TestLargeList)
#include "tst_largelist.moc"
