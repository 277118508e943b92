/*
 * Runs the copy from start to finish on temporary drives and checks every trace it leaves: the
 * result table CPLsT, the run log, the message boxes the test support captures, the file list
 * FNameList, and the files on disk. Bench wraps a TestApp and is used in a fixed order: list
 * entries with add, which may create the file, then call stage3 to make and pick both pivots, then
 * set the options, then call start. Expected texts come from RunTexts, so each message, box and
 * summary is compared with the run's own strings. The rename tests change the global Rules() and
 * App() state before start.
 */
#include "RunTexts.h"
#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/reports/ReportModel.h"
#include "engine/rename/RenameRules.h"
#include "engine/run/RunThread.h"
#include "window/selection/Browsers.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace RunTexts;

namespace {



// A started program with files on the temporary drives, driven to stage 3 and run.
struct Bench {
    TestApp app;
    // Declared after app, so it is initialized from the app once the app is built.
    Form1 *f = app.form1();

    // Maps a drive path such as c:\src to its host path under the temporary root, for direct
    // file-system calls.
    QString host(const QString &p) const { return app.drives.host(p); }

    // Lists an entry; the file is made unless content is null.
    void add(const QString &folder, const QString &name, const QByteArray &content = QByteArray("src"))
    {
        // A null content lists a name with no file behind it. The run reports that as a failed
        // copy, M6 with box B2 in outcomes.
        if (!content.isNull())
            app.drives.makeFile(folder + QLatin1Char('\\') + name, content);
        // AppendEntry takes the name first and the folder second.
        f->AppendEntry(name, folder);
    }

    bool moveFolderBox(const QString &folder) { return ::moveFolderBox(f, folder); }

    // "Files Selected", both pivots through the folder box; options stay "No".
    void stage3(const QString &src = QStringLiteral("c:\\src"), const QString &dst = QStringLiteral("d:\\dst"))
    {
        // Both pivot folders are created first so that pickPivots can move the folder box onto
        // them.
        app.drives.makeDir(src);
        app.drives.makeDir(dst);
        QVERIFY(pickPivots(f, src, dst));
    }
    // Each option is a pair of radio buttons, so turning it on or off means clicking the matching
    // button of the pair.
    void overwrite(bool on) { (on ? f->OvwrY : f->OvwrN)->click(); }
    void deleteSource(bool on) { (on ? f->Option6 : f->Option5)->click(); }
    void extension(const QString &typed)
    {
        // Option1 turns the extension on before the combo text is typed.
        f->Option1->click();
        f->ComboExtFile->setEditText(typed);
    }
    void start()
    {
        // Boxes raised while setting up are dropped, so only the run's own boxes are compared.
        app.drives.messages.boxes.clear();
        f->StartCmd_Click();
    }

    QStringList column(int n) const
    {
        QStringList out;
        for (int r = 0; r < f->CPLsT->count(); ++r)
            out.append(f->CPLsT->subItem(r, n));
        return out;
    }
    // Column 5 holds each row's message.
    QStringList messages() const { return column(5); }
    QStringList boxes() const
    {
        QStringList out;
        for (const auto &b : app.drives.messages.boxes)
            out.append(b.text);
        return out;
    }
    QStringList log() const { return f->runLogLines(); }
    QStringList listed() const { return f->FNameList; }
    // Every entry of a host folder, hidden ones included.
    QStringList entries(const QString &drivePath) const
    {
        // Sorted by name and including hidden and system entries, so a leftover temporary file
        // would show up in the comparison.
        return QDir(host(drivePath)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                QDir::Name);
    }
};

// Changes the mode of a host path with chmod. A failing call is recorded as a test failure.
void setMode(const QString &host, mode_t mode) { QVERIFY(::chmod(QFile::encodeName(host).constData(), mode) == 0); }

QString existsLine(const QString &folder, const QString &name)
{
    // The log line for a destination that exists while overwrite is off. For example, ("d:\dst",
    // "a.txt") gives "------>d:\dst->a.txt EXISTS!. NOT Copied, Overwrite disabled."
    return QStringLiteral("------>") + folder + QStringLiteral("->") + name
        + QStringLiteral(" EXISTS!. NOT Copied, Overwrite disabled.");
}

} // namespace

class TestCopyRun : public QObject {
    Q_OBJECT
private slots:
    // One entry c:\src\a.txt into d:\dst, for each outcome of a copy.
    void outcomes_data()
    {
        // The columns are the two options, whether d:\dst\a.txt exists beforehand, the source
        // state, the expected message, which log lines appear, the boxes, whether the source
        // remains, and what the destination holds afterwards.
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("deleteOn");
        QTest::addColumn<bool>("destExists");
        QTest::addColumn<QString>("source"); // normal, readonly, missing
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged"); // copied, exists, none
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("sourceStays");
        QTest::addColumn<QByteArray>("destAfter");

        const QStringList none;
        // Messages add up. A copy over an existing file adds M8 to M7, a deletion adds M10, and a
        // deletion refused on a read-only source adds M9.
        QTest::newRow("copied") << false << false << false << "normal" << M7 << "copied" << none << true
                                << QByteArray("src");
        QTest::newRow("copied over") << true << false << true << "normal" << M7 + M8 << "copied" << none << true
                                     << QByteArray("src");
        QTest::newRow("copied, deleted") << false << true << false << "normal" << M7 + M10 << "copied" << none
                                         << false << QByteArray("src");
        QTest::newRow("copied over, deleted") << true << true << true << "normal" << M7 + M8 + M10 << "copied"
                                              << none << false << QByteArray("src");
        // A read-only source is copied but not deleted. B3 is raised, no log lines are written,
        // and the entry stays listed because only a logged copy counts as success.
        QTest::newRow("copied, not deleted") << false << true << false << "readonly" << M7 + M9 << "none"
                                             << QStringList{B3} << true << QByteArray("src");
        QTest::newRow("copied over, not deleted") << true << true << true << "readonly" << M7 + M8 + M9 << "none"
                                                  << QStringList{B3} << true << QByteArray("src");
        // With overwrite off, the existing file keeps its old content, S2 is shown and the
        // existence line is logged. Turning delete on changes none of this.
        QTest::newRow("exists, overwrite off") << false << false << true << "normal" << M3 << "exists"
                                               << QStringList{S2} << true << QByteArray("old");
        QTest::newRow("exists, overwrite off, delete on") << false << true << true << "normal" << M3 << "exists"
                                                          << QStringList{S2} << true << QByteArray("old");
        // A missing source gives M6 and B2 and leaves nothing at the destination. A null destAfter
        // means the file must not exist.
        QTest::newRow("copy failed") << true << true << false << "missing" << M6 << "none" << QStringList{B2}
                                     << false << QByteArray();
    }

    void outcomes()
    {
        QFETCH(bool, overwrite);
        QFETCH(bool, deleteOn);
        QFETCH(bool, destExists);
        QFETCH(QString, source);
        QFETCH(QString, logged);
        QFETCH(bool, sourceStays);
        QFETCH(QByteArray, destAfter);

        Bench b;
        // "missing" lists the entry without creating the file.
        b.add(QStringLiteral("c:\\src"), QStringLiteral("a.txt"),
              source == QLatin1String("missing") ? QByteArray() : QByteArray("src"));
        if (source == QLatin1String("readonly"))
            setMode(b.host(QStringLiteral("c:\\src\\a.txt")), 0444);
        if (destExists)
            b.app.drives.makeFile(QStringLiteral("d:\\dst\\a.txt"), "old");
        b.stage3();
        b.overwrite(overwrite);
        b.deleteSource(deleteOn);
        b.start();

        // The entry row plus an "-END-" row whose other cells are empty.
        QCOMPARE(b.f->CPLsT->count(), 2);
        QCOMPARE(b.column(0), (QStringList{QStringLiteral("1"), QStringLiteral("-END-")}));
        QCOMPARE(b.column(1), (QStringList{QStringLiteral("c:\\src"), QString()}));
        QCOMPARE(b.column(2), (QStringList{QStringLiteral("a.txt"), QString()}));
        QCOMPARE(b.column(3), (QStringList{QStringLiteral("d:\\dst"), QString()}));
        QCOMPARE(b.column(4), (QStringList{QStringLiteral("a.txt"), QString()}));
        QTEST(b.messages().value(0), "message");
        QCOMPARE(b.column(6), (QStringList{QString(), QString()}));
        QTEST(b.boxes(), "boxes");
        // Every captured box has the same title and no icon.
        for (const auto &box : b.app.drives.messages.boxes) {
            QCOMPARE(box.title, QStringLiteral("Quillbarrow"));
            QCOMPARE(box.icon, MessageService::NoIcon);
        }

        QStringList log;
        if (logged == QLatin1String("copied"))
            log << QStringLiteral("c:\\src\\a.txt") << QStringLiteral("------>d:\\dst\\a.txt");
        else if (logged == QLatin1String("exists"))
            log << QStringLiteral("c:\\src\\a.txt") << existsLine(QStringLiteral("d:\\dst"), QStringLiteral("a.txt"));
        // The log always ends with kEnd, even when nothing was logged for the entry.
        log << kEnd;
        QCOMPARE(b.log(), log);

        // Only a logged copy is a success. It removes the entry from FNameList and sets NumBCKLbl
        // to the count of successes.
        const bool success = logged == QLatin1String("copied");
        QCOMPARE(b.listed(), success ? QStringList() : QStringList{QStringLiteral("a.txt")});
        QCOMPARE(b.f->NumBCKLbl->text(), success ? QStringLiteral("1") : QString());
        QCOMPARE(b.app.drives.exists(QStringLiteral("c:\\src\\a.txt")), sourceStays);
        QCOMPARE(b.app.drives.exists(QStringLiteral("d:\\dst\\a.txt")), !destAfter.isNull());
        QCOMPARE(b.app.drives.read(QStringLiteral("d:\\dst\\a.txt")), destAfter);
        if (sourceStays && source != QLatin1String("missing"))
            QCOMPARE(b.app.drives.read(QStringLiteral("c:\\src\\a.txt")), QByteArray("src"));
        // No temporary copy left behind.
        QCOMPARE(b.entries(QStringLiteral("d:\\dst")), destAfter.isNull() ? QStringList() : QStringList{"a.txt"});
    }

    // A file outside the source pivot: full row, M1, deselected so it stays listed, no log line.
    void sourcePivotFailure()
    {
        Bench b;
        b.add(QStringLiteral("c:\\other"), QStringLiteral("b.txt"));
        b.add(QStringLiteral("c:\\src\\sub"), QStringLiteral("a.txt"));
        // b.txt, selected, fails the pivot test and still stays listed. selectionAfterTheRun
        // relies on this for selected M1 entries.
        b.f->List2->setItemSelected(0, true);
        b.stage3();
        b.start();
        // The row for the entry outside the pivot still shows a destination folder, d:\dst\r, but
        // that folder is never created, as checked below.
        QCOMPARE(b.column(3).mid(0, 2), (QStringList{QStringLiteral("d:\\dst\\r"), QStringLiteral("d:\\dst\\sub")}));
        QCOMPARE(b.column(4).mid(0, 2), (QStringList{QStringLiteral("b.txt"), QStringLiteral("a.txt")}));
        QCOMPARE(b.messages().mid(0, 2), (QStringList{M1, M7}));
        QCOMPARE(b.log(), (QStringList{QStringLiteral("c:\\src\\sub\\a.txt"),
                                       QStringLiteral("------>d:\\dst\\sub\\a.txt"), kEnd}));
        // A pivot failure raises the summary S1 after the run and no box during it.
        QCOMPARE(b.boxes(), QStringList{S1});
        QCOMPARE(b.listed(), QStringList{QStringLiteral("b.txt")});
        QVERIFY(!b.app.drives.exists(QStringLiteral("d:\\dst\\r")));
        QCOMPARE(b.app.drives.read(QStringLiteral("d:\\dst\\sub\\a.txt")), QByteArray("src"));
    }

    // The list selection before the run decides what stays for the entries that neither
    // succeed nor fail the pivot test.
    void selectionAfterTheRun()
    {
        Bench b;
        b.add(QStringLiteral("c:\\src"), QStringLiteral("gone1.txt"), QByteArray());   // selected, M6: leaves
        b.add(QStringLiteral("c:\\src"), QStringLiteral("gone2.txt"), QByteArray());   // not selected, M6: stays
        b.add(QStringLiteral("c:\\other"), QStringLiteral("out.txt"));                 // selected, M1: stays
        b.add(QStringLiteral("c:\\src"), QStringLiteral("ok.txt"));                    // success: leaves
        b.f->List2->setItemSelected(0, true);
        b.f->List2->setItemSelected(2, true);
        b.stage3();
        b.start();
        QCOMPARE(b.messages().mid(0, 4), (QStringList{M6, M6, M1, M7}));
        QCOMPARE(b.listed(), (QStringList{QStringLiteral("gone2.txt"), QStringLiteral("out.txt")}));
        // FPathList shrinks in step with FNameList, so each remaining name keeps its own folder.
        QCOMPARE(b.f->FPathList, (QStringList{QStringLiteral("c:\\src"), QStringLiteral("c:\\other")}));
        // The label counts the two entries left in the list.
        QCOMPARE(b.f->NumlistLabel->text(), QStringLiteral("Quantity selected is 2"));
    }

    void identicalPaths_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("deleteOn");
        QTest::newRow("overwrite off") << false << false;
        QTest::newRow("overwrite on") << true << false;
        QTest::newRow("overwrite on, delete on") << true << true;
    }

    // Equal pivots, no renaming, no extension: each file is its own destination.
    void identicalPaths()
    {
        QFETCH(bool, overwrite);
        QFETCH(bool, deleteOn);
        Bench b;
        b.add(QStringLiteral("c:\\src"), QStringLiteral("a.txt"), "one");
        b.add(QStringLiteral("c:\\src"), QStringLiteral("b.txt"), "two");
        b.stage3(QStringLiteral("c:\\src"), QStringLiteral("c:\\src"));
        b.overwrite(overwrite);
        b.deleteSource(deleteOn);
        b.start();
        const QString a = QStringLiteral("c:\\src\\a.txt"), bb = QStringLiteral("c:\\src\\b.txt");
        // A file is its own destination, not a file in the way: renamed in place whatever
        // the overwrite setting, as the preview shows it.
        QCOMPARE(b.messages(), (QStringList{M5, M5, QString()}));
        QCOMPARE(b.log(), (QStringList{a, "------>" + a, bb, "------>" + bb, kEnd}));
        QCOMPARE(b.listed(), QStringList());
        // Both in-place renames count as successes.
        QCOMPARE(b.f->NumBCKLbl->text(), QStringLiteral("2"));
        QCOMPARE(b.boxes(), QStringList());
        QCOMPARE(b.app.drives.read(a), QByteArray("one"));
        QCOMPARE(b.app.drives.read(bb), QByteArray("two"));
        // No temporary or duplicate file appears beside the originals.
        QCOMPARE(b.entries(QStringLiteral("c:\\src")), (QStringList{"a.txt", "b.txt"}));
    }

    // The in-place rename fails for a source that is gone or is a folder: M4 and one box.
    void identicalPathRenameFails()
    {
        Bench b;
        b.add(QStringLiteral("c:\\src"), QStringLiteral("gone.txt"), QByteArray());
        b.app.drives.makeDir(QStringLiteral("c:\\src\\folder"));
        // "folder" is listed like a file name, with a real directory behind it.
        b.add(QStringLiteral("c:\\src"), QStringLiteral("folder"), QByteArray());
        b.stage3(QStringLiteral("c:\\src"), QStringLiteral("c:\\src"));
        b.overwrite(true);
        b.start();
        // Both entries fail with M4, but B2 is raised only once.
        QCOMPARE(b.messages(), (QStringList{M4, M4, QString()}));
        QCOMPARE(b.boxes(), QStringList{B2});
        // Failed renames write no log lines, only the end line.
        QCOMPARE(b.log(), QStringList{kEnd});
        QCOMPARE(b.listed().size(), 2);
        // The directory is left where it was.
        QVERIFY(QFileInfo(b.host(QStringLiteral("c:\\src\\folder"))).isDir());
    }

    void sameFileTwiceWithDelete_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("overwrite on") << true;
        QTest::newRow("overwrite off") << false;
    }

    // The second entry would land where the first one's copy is: it is refused and stays.
    void sameFileTwiceWithDelete()
    {
        QFETCH(bool, overwrite);
        Bench b;
        b.add(QStringLiteral("c:\\src"), QStringLiteral("a.txt"));
        // The same folder and name listed twice, with no new file made. With delete on, the first
        // entry's copy has already removed the source by the time the second comes up.
        b.add(QStringLiteral("c:\\src"), QStringLiteral("a.txt"), QByteArray());
        b.stage3();
        b.overwrite(overwrite);
        b.deleteSource(true);
        b.start();
        // The second entry gets kSameDestination whatever overwrite is, since its destination is
        // the first entry's copy.
        QCOMPARE(b.messages(), (QStringList{M7 + M10, kSameDestination, QString()}));
        QCOMPARE(b.boxes(), QStringList{kSameDestinationBox});
        QVERIFY(!b.app.drives.exists(QStringLiteral("c:\\src\\a.txt")));
        QCOMPARE(b.app.drives.read(QStringLiteral("d:\\dst\\a.txt")), QByteArray("src"));
        // Only the refused entry stays listed, and the copy keeps the first entry's content.
        QCOMPARE(b.listed(), QStringList{QStringLiteral("a.txt")});
    }

    // Existence is a listed name equal without regard to case (any letter), hidden files too.
    void fileExistIgnoresCase_data()
    {
        QTest::addColumn<QString>("present");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("exists");
        QTest::newRow("A to Z") << "A.TXT" << "a.txt" << true;
        QTest::newRow("beyond A to Z") << QString::fromUtf8("ÄÖ.txt") << QString::fromUtf8("äö.txt") << true;
        QTest::newRow("hidden") << ".Hidden" << ".hidden" << true;
        QTest::newRow("longer name") << "a.txt.bak" << "a.txt" << false;
        QTest::newRow("shorter name") << "a.tx" << "a.txt" << false;
        // An empty "present" means a folder with the source's name stands at the destination
        // instead of a file.
        QTest::newRow("folder of that name") << "" << "a.txt" << false;
    }

    void fileExistIgnoresCase()
    {
        QFETCH(QString, present);
        QFETCH(QString, source);
        QFETCH(bool, exists);
        Bench b;
        if (present.isEmpty())
            b.app.drives.makeDir(QStringLiteral("d:\\dst\\") + source);
        else
            b.app.drives.makeFile(QStringLiteral("d:\\dst\\") + present, "old");
        b.add(QStringLiteral("c:\\src"), source);
        b.stage3();
        b.start();
        // Overwrite is off by default, so a match gives M3. A longer or shorter name is no match
        // and the copy succeeds with M7.
        if (exists)
            QCOMPARE(b.messages().value(0), M3);
        else if (present.isEmpty())
            QCOMPARE(b.messages().value(0), M6); // a folder stands where the copy should go
        else
            QCOMPARE(b.messages().value(0), M7);
        // The file already at the destination is never changed.
        if (!present.isEmpty())
            QCOMPARE(b.app.drives.read(QStringLiteral("d:\\dst\\") + present), QByteArray("old"));
    }

    // With the pivot off two files of one name (letter case aside) meet: the second never
    // replaces the first, whatever the options, and stays in the list.
    void laterEntriesSeeEarlierCopies_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("deleteOn");
        QTest::newRow("overwrite off") << false << false;
        QTest::newRow("overwrite on") << true << false;
        QTest::newRow("overwrite on, delete on") << true << true;
    }

    void laterEntriesSeeEarlierCopies()
    {
        QFETCH(bool, overwrite);
        QFETCH(bool, deleteOn);
        Bench b;
        b.add(QStringLiteral("c:\\src\\x"), QStringLiteral("n.txt"), "first");
        b.add(QStringLiteral("c:\\src\\y"), QStringLiteral("N.TXT"), "second");
        b.stage3();
        // With the pivot off, the subfolders x and y are not recreated under d:\dst, so both files
        // map straight into d:\dst and meet by name.
        b.f->cmdPvtN_Click();
        b.overwrite(overwrite);
        b.deleteSource(deleteOn);
        b.start();
        // The first file is copied, with M10 when delete is on. The second is refused with
        // kSameDestination even when overwrite is on.
        QCOMPARE(b.messages().mid(0, 2), (QStringList{deleteOn ? M7 + M10 : M7, kSameDestination}));
        // Only the first spelling, n.txt, exists, holding the first file's content.
        QCOMPARE(b.entries(QStringLiteral("d:\\dst")), QStringList{"n.txt"});
        QCOMPARE(b.app.drives.read(QStringLiteral("d:\\dst\\n.txt")), QByteArray("first"));
        QCOMPARE(b.app.drives.read(QStringLiteral("c:\\src\\y\\N.TXT")), QByteArray("second"));
        QCOMPARE(b.listed(), QStringList{QStringLiteral("N.TXT")});
    }

    // A source the run deleted from a folder it writes to no longer counts as existing there.
    void deletedSourceNoLongerExists()
    {
        Bench b;
        // The first source lies in the destination folder itself.
        b.add(QStringLiteral("d:\\dst"), QStringLiteral("q.bck"), "first");
        b.add(QStringLiteral("c:\\a"), QStringLiteral("q"), "second");
        b.stage3();
        b.f->cmdPvtN_Click();
        b.extension(QStringLiteral("bck"));
        b.deleteSource(true);
        b.start();
        // With extension bck, q.bck becomes q.bck.bck and q becomes q.bck, which is the first
        // entry's own source name.
        QCOMPARE(b.column(4).mid(0, 2), (QStringList{"q.bck.bck", "q.bck"}));
        // The first source was deleted before the second entry came up, so its name counts as
        // free: both succeed, and q.bck now holds the second file.
        QCOMPARE(b.messages().mid(0, 2), (QStringList{M7 + M10, M7 + M10}));
        QCOMPARE(b.app.drives.read(QStringLiteral("d:\\dst\\q.bck")), QByteArray("second"));
        QCOMPARE(b.app.drives.read(QStringLiteral("d:\\dst\\q.bck.bck")), QByteArray("first"));
    }

    // Several failures of each kind: each box once, in the order of the first failures, and
    // the summaries after the run: S1, the folder one, the same-destination one, then S2.
    void boxesOncePerRun()
    {
        Bench b;
        const QString src = QStringLiteral("c:\\src");
        b.add(src, QStringLiteral("missing1.txt"), QByteArray());
        b.add(src, QStringLiteral("ro1.txt"));
        b.add(src, QStringLiteral("missing2.txt"), QByteArray());
        b.add(src, QStringLiteral("ro2.txt"));
        b.add(QStringLiteral("c:\\elsewhere"), QStringLiteral("p1.txt"));
        b.add(QStringLiteral("c:\\elsewhere"), QStringLiteral("p2.txt"));
        b.add(src, QStringLiteral("e1.txt"));
        b.add(src, QStringLiteral("e2.txt"));
        // "blocked" is created below as a file at the destination, so this subfolder cannot be
        // made and both entries get kNoFolder.
        b.add(src + QStringLiteral("\\blocked"), QStringLiteral("f1.txt"));
        b.add(src + QStringLiteral("\\blocked"), QStringLiteral("f2.txt"));
        b.add(src, QStringLiteral("ok.txt"));
        b.add(src, QStringLiteral("ok.txt"), QByteArray()); // the same destination
        for (const char *n : {"ro1.txt", "ro2.txt"})
            setMode(b.host(src + QLatin1Char('\\') + QLatin1String(n)), 0444);
        b.app.drives.makeFile(QStringLiteral("d:\\dst\\e1.txt"), "old");
        b.app.drives.makeFile(QStringLiteral("d:\\dst\\e2.txt"), "old");
        b.app.drives.makeFile(QStringLiteral("d:\\dst\\blocked"), "a file where a folder should be");
        b.stage3();
        b.deleteSource(true);
        b.start();

        QCOMPARE(b.boxes(), (QStringList{B2, B3, S1, SF, kSameDestinationBox, S2}));
        // Missing sources give M6, read-only ones are copied but not deleted (M7 + M9), p1 and p2
        // fail the pivot (M1), e1 and e2 exist (M3), the blocked pair gets kNoFolder, ok.txt
        // succeeds, and its duplicate is refused.
        QCOMPARE(b.messages(), (QStringList{M6, M7 + M9, M6, M7 + M9, M1, M1, M3, M3, kNoFolder, kNoFolder,
                                            M7 + M10, kSameDestination, QString()}));
        // No line for the folder failures; the success is counted once.
        QCOMPARE(b.log(), (QStringList{"c:\\src\\e1.txt", existsLine("d:\\dst", "e1.txt"), "c:\\src\\e2.txt",
                                       existsLine("d:\\dst", "e2.txt"), "c:\\src\\ok.txt", "------>d:\\dst\\ok.txt",
                                       kEnd}));
        // ok.txt is the only logged copy, so the count is 1.
        QCOMPARE(b.f->NumBCKLbl->text(), QStringLiteral("1"));
        // Every entry but the one success stays: twelve listed, minus one, leaves eleven.
        QCOMPARE(b.listed().size(), 11);
        // The file standing where the folder should be is left as a file.
        QVERIFY(QFileInfo(b.host(QStringLiteral("d:\\dst\\blocked"))).isFile());
    }

    void emptyListRun()
    {
        Bench b;
        b.stage3();
        b.start();
        // With nothing listed, the run still writes its end line and end row and raises no box.
        QCOMPARE(b.log(), QStringList{kEnd});
        QCOMPARE(b.column(0), QStringList{QStringLiteral("-END-")});
        QCOMPARE(b.boxes(), QStringList());
    }

    // Rows and lines accumulate over runs, numbered afresh; "&Restart" empties both.
    void runsAccumulateUntilRestart()
    {
        Bench b;
        b.add(QStringLiteral("c:\\src"), QStringLiteral("a.txt"));
        b.add(QStringLiteral("c:\\src"), QStringLiteral("b.txt"), QByteArray());
        b.stage3();
        b.start();
        QCOMPARE(b.f->NumBCKLbl->text(), QStringLiteral("1"));
        // stage3 again, since a run ends back at stage 1, as endOfRun checks.
        b.stage3();
        b.start();
        // The second run lists only b.txt, which failed and stayed. a.txt left the list on
        // success.
        QCOMPARE(b.column(0), (QStringList{"1", "2", "-END-", "1", "-END-"}));
        QCOMPARE(b.column(2), (QStringList{"a.txt", "b.txt", "", "b.txt", ""}));
        QCOMPARE(b.messages(), (QStringList{M7, M6, "", M6, ""}));
        QCOMPARE(b.log(), (QStringList{"c:\\src\\a.txt", "------>d:\\dst\\a.txt", kEnd, kEnd}));
        // A run without a success leaves the count of the last one that had one.
        QCOMPARE(b.f->NumBCKLbl->text(), QStringLiteral("1"));

        // Restart empties the table but keeps its seven columns.
        b.f->mnuRestart->trigger();
        QCOMPARE(b.f->CPLsT->count(), 0);
        QCOMPARE(b.f->CPLsT->columns().size(), 7);
        QCOMPARE(b.log(), QStringList());
        QCOMPARE(b.f->NumBCKLbl->text(), QString());
    }

    // After the run: stage 1, renaming off, the browsers back on the folder box's folder,
    // which now shows the folders the run made.
    void endOfRun()
    {
        Bench b;
        // The source lies in subfolder "new", so the run must create d:\dst\new.
        b.add(QStringLiteral("c:\\src\\new"), QStringLiteral("a.txt"));
        b.stage3();
        // RenameOn set before the run is turned back to kOff by the run.
        App().RenameOn = kOn;
        b.start();
        QCOMPARE(App().RenameOn, kOff);
        QVERIFY(!b.f->StartCmd->isVisibleTo(b.f));
        QVERIFY(!b.f->Frame1->isVisibleTo(b.f));
        QVERIFY(b.f->List2->isEnabled());
        QVERIFY(b.f->File1->isEnabled());
        QVERIFY(b.f->Addfile->isEnabled());
        QVERIFY(b.f->BCKList->isVisibleTo(b.f));
        // Both browsers end on the destination pivot, d:\dst.
        QCOMPARE(b.f->Dir1->path(), QStringLiteral("d:\\dst"));
        QCOMPARE(b.f->File1->path(), QStringLiteral("d:\\dst"));
        QVERIFY(b.f->Dir1->subFolders().contains(QStringLiteral("new")));
        QVERIFY(b.f->isShown());
    }

    void failedCopyLeavesNothing_data()
    {
        QTest::addColumn<QString>("blocker"); // what stands at the destination
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("message");
        // The report blames the destination where it refused the copy.
        QTest::newRow("read-only destination") << "readonly" << "" << kDestinationRefused;
        QTest::newRow("folder in the way") << "folder" << "" << M6;
        // A 300-character extension gives a destination name the copy cannot create.
        QTest::newRow("over-long name") << "" << QString(300, QLatin1Char('x')) << M6;
    }

    void failedCopyLeavesNothing()
    {
        QFETCH(QString, blocker);
        QFETCH(QString, ext);
        QFETCH(QString, message);
        Bench b;
        // A 200000-byte source, so that any partial destination file would be visible afterwards.
        b.add(QStringLiteral("c:\\src"), QStringLiteral("a.txt"), QByteArray(200000, 'n'));
        const QString dest = QStringLiteral("d:\\dst\\a.txt");
        if (blocker == QLatin1String("readonly")) {
            b.app.drives.makeFile(dest, "old");
            setMode(b.host(dest), 0444);
        } else if (blocker == QLatin1String("folder")) {
            b.app.drives.makeDir(dest);
        }
        b.stage3();
        if (!ext.isEmpty())
            b.extension(ext);
        // Overwrite and delete are both on: the failure must neither replace the blocker nor
        // delete the source.
        b.overwrite(true);
        b.deleteSource(true);
        b.start();
        QCOMPARE(b.messages().value(0), message);
        QCOMPARE(b.boxes(), QStringList{B2});
        // Only the blocker remains at the destination, with no temporary file beside it.
        QCOMPARE(b.entries(QStringLiteral("d:\\dst")), blocker.isEmpty() ? QStringList() : QStringList{"a.txt"});
        if (blocker == QLatin1String("readonly"))
            QCOMPARE(b.app.drives.read(dest), QByteArray("old"));
        // The source is kept byte for byte despite delete being on.
        QCOMPARE(b.app.drives.read(QStringLiteral("c:\\src\\a.txt")), QByteArray(200000, 'n'));
    }

    void copyKeepsTimeModeAndContent()
    {
        Bench b;
        QByteArray content;
        for (int i = 0; i < 300000; ++i)
            content.append(char(qint64(i) * 7919 % 251)); // 64-bit: the product passes 2^31
        b.add(QStringLiteral("c:\\src"), QStringLiteral("data.bin"), content);
        const QString src = b.host(QStringLiteral("c:\\src\\data.bin"));
        // An unusual mode, so that a default mode on the copy cannot match by chance.
        setMode(src, 0751);
        // Access and modification times for utimensat. The modification time carries a half-second
        // fraction, to check that sub-second precision is kept.
        const struct timespec times[2] = {{981158400, 0}, {981158400, 500000000}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(src).constData(), times, 0) == 0);
        b.stage3();
        b.extension(QStringLiteral("bak"));
        b.start();
        QCOMPARE(b.messages().value(0), M7);
        const QString dst = b.host(QStringLiteral("d:\\dst\\data.bin.bak"));
        QCOMPARE(b.app.drives.read(QStringLiteral("d:\\dst\\data.bin.bak")), content);
        struct stat ss, ds;
        QVERIFY(::stat(QFile::encodeName(src).constData(), &ss) == 0);
        QVERIFY(::stat(QFile::encodeName(dst).constData(), &ds) == 0);
        // The permission bits are copied.
        QCOMPARE(ds.st_mode & 07777, mode_t(0751));
        QCOMPARE(qint64(ds.st_mtim.tv_sec), qint64(981158400));
        // The nanosecond part matches the source's.
        QCOMPARE(ds.st_mtim.tv_nsec, ss.st_mtim.tv_nsec);
    }

    // A destination name that is not one path component is refused before anything is made.
    void destinationNameNotOneComponent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::newRow("backslash in the extension") << "a.txt" << "a\\b";
        QTest::newRow("slash in the extension") << "a.txt" << "a/b";
        // The "." and ".." names are listed without a file behind them.
        QTest::newRow("dot") << "." << "";
        QTest::newRow("dot dot") << ".." << "";
    }

    void destinationNameNotOneComponent()
    {
        QFETCH(QString, name);
        QFETCH(QString, ext);
        Bench b;
        b.add(QStringLiteral("c:\\src\\sub"), name, name.startsWith('.') ? QByteArray() : QByteArray("src"));
        // A folder that the name would reach if it were taken apart.
        b.app.drives.makeDir(QStringLiteral("d:\\dst\\sub\\a.txt.a"));
        b.stage3();
        if (!ext.isEmpty())
            b.extension(ext);
        b.overwrite(true);
        b.start();
        // Refused with M6 and B2, with no log line. Below, the helper folder stays empty and
        // nothing else is made.
        QCOMPARE(b.messages().value(0), M6);
        QCOMPARE(b.boxes(), QStringList{B2});
        QCOMPARE(b.entries(QStringLiteral("d:\\dst\\sub\\a.txt.a")), QStringList());
        QCOMPARE(b.entries(QStringLiteral("d:\\dst\\sub")), QStringList{"a.txt.a"});
        QCOMPARE(b.entries(QStringLiteral("d:\\dst")), QStringList{"sub"});
        QCOMPARE(b.log(), QStringList{kEnd});
    }

    void deleteThroughLinkKeepsSource_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("deleteOn");
        QTest::newRow("overwrite on, delete on") << true << true;
        QTest::newRow("overwrite on, delete off") << true << false;
        QTest::newRow("overwrite off, delete on") << false << true;
    }

    // The destination folder is a link to the source folder: the destination is the source
    // file itself. It is never copied onto itself (a hard link to it stays one) nor deleted.
    void deleteThroughLinkKeepsSource()
    {
        QFETCH(bool, overwrite);
        QFETCH(bool, deleteOn);
        Bench b;
        b.add(QStringLiteral("c:\\src"), QStringLiteral("a.txt"), "precious");
        const QByteArray source = QFile::encodeName(b.host(QStringLiteral("c:\\src\\a.txt")));
        const QByteArray twin = QFile::encodeName(b.app.drives.root.path() + QStringLiteral("/c/twin.txt"));
        QVERIFY(::link(source.constData(), twin.constData()) == 0);
        // On this host QFile::link makes a symbolic link, so d:\link\a.txt is the source file
        // itself.
        QVERIFY(QFile::link(b.host(QStringLiteral("c:\\src")), b.app.drives.root.path() + QStringLiteral("/d/link")));
        // The pivots are picked step by step: files selected, c:\src as the source pivot, d:\link
        // as the destination pivot.
        b.f->FSelectedCmd_Click();
        QVERIFY(b.moveFolderBox(QStringLiteral("c:\\src")));
        b.f->PPSCmd_Click();
        QVERIFY(b.moveFolderBox(QStringLiteral("d:\\link")));
        b.f->PPBCmd_Click();
        b.overwrite(overwrite);
        b.deleteSource(deleteOn);
        b.start();
        // With overwrite on, the file is taken as its own destination (M5) and logged as a copy.
        // With overwrite off, it merely exists there (M3).
        if (overwrite) {
            QCOMPARE(b.messages().value(0), M5);
            QCOMPARE(b.boxes(), QStringList());
            QCOMPARE(b.log(), (QStringList{"c:\\src\\a.txt", "------>d:\\link\\a.txt", kEnd}));
        } else {
            QCOMPARE(b.messages().value(0), M3);
        }
        QCOMPARE(b.app.drives.read(QStringLiteral("c:\\src\\a.txt")), QByteArray("precious"));
        QCOMPARE(b.entries(QStringLiteral("c:\\src")), QStringList{"a.txt"});
        struct stat a, t;
        QVERIFY(::stat(source.constData(), &a) == 0 && ::stat(twin.constData(), &t) == 0);
        // The inode is still shared and the link count is still 2, so the file was neither
        // replaced nor removed.
        QCOMPARE(a.st_ino, t.st_ino);
        QCOMPARE(int(a.st_nlink), 2);
    }

    // The same through a link, for a source that appears after the run read the folder: the
    // run cannot know it is its own destination and copies it onto itself, but never erases
    // it, since it is the only copy.
    void sourceAppearingThroughLinkIsKept()
    {
        Bench b;
        b.add(QStringLiteral("c:\\src"), QStringLiteral("a.txt"), "first");
        // b.txt is listed before it exists.
        b.add(QStringLiteral("c:\\src"), QStringLiteral("b.txt"), QByteArray());
        QVERIFY(QFile::link(b.host(QStringLiteral("c:\\src")), b.app.drives.root.path() + QStringLiteral("/d/link")));
        QVERIFY(pickPivots(b.f, QStringLiteral("c:\\src"), QStringLiteral("d:\\link")));
        b.overwrite(true);
        b.deleteSource(true);
        // RunThread::inHand is a static hook called with each entry's index. Here it creates b.txt
        // just as entry 1 comes up.
        RunThread::inHand = [&b](RunThread &, int i) {
            if (i == 1)
                b.app.drives.makeFile(QStringLiteral("c:\\src\\b.txt"), "only copy");
        };
        b.start();
        // Cleared so the hook does not reach later tests.
        RunThread::inHand = nullptr;
        // a.txt is its own destination (M5). b.txt is copied onto itself (M7 + M8), and its
        // deletion is refused (M9) with box B3.
        QCOMPARE(b.messages(), (QStringList{M5, M7 + M8 + M9, QString()}));
        QCOMPARE(b.boxes(), QStringList{B3});
        QCOMPARE(b.app.drives.read(QStringLiteral("c:\\src\\b.txt")), QByteArray("only copy"));
        QCOMPARE(b.entries(QStringLiteral("c:\\src")), (QStringList{"a.txt", "b.txt"}));
    }

    // The pivot test is on text only, so a pivot may end inside a folder name; what follows
    // it still lands below the destination pivot or is refused.
    // A Latin-1 name beside its U+FFFD look-alike, everything in the source folder picked in
    // the file box: the look-alike is copied once; the Latin-1 file is never touched, and one
    // already at the destination does not make the look-alike "exist" there.
    void namesThatAreNotUtf8_data()
    {
        QTest::addColumn<bool>("latin1AtDestination");
        QTest::newRow("empty destination") << false;
        QTest::newRow("Latin-1 name at the destination") << true;
    }

    void namesThatAreNotUtf8()
    {
        QFETCH(bool, latin1AtDestination);
        const QByteArray latin1("caf\xe9.txt"), lookAlike("caf\xef\xbf\xbd.txt");
        const QString src = QStringLiteral("c:\\src"), dst = QStringLiteral("d:\\dst");
        Bench b;
        b.app.drives.makeRawFile(src, latin1, "latin-1 source");
        b.app.drives.makeRawFile(src, lookAlike, "look-alike");
        if (latin1AtDestination)
            b.app.drives.makeRawFile(dst, latin1, "latin-1 destination");
        QVERIFY(b.moveFolderBox(src));
        // refresh so the file box lists the raw files just made.
        b.f->File1->refresh();
        b.f->File1->selectAll();
        b.f->Addfile->click();
        // Both raw names read as the same text, and the list holds it once.
        QCOMPARE(b.listed(), QStringList{QStringLiteral("caf\uFFFD.txt")});
        b.stage3(src, dst);
        b.overwrite(false);
        b.deleteSource(true);
        b.start();

        QCOMPARE(b.column(4), (QStringList{QStringLiteral("caf\uFFFD.txt"), QString()}));
        QCOMPARE(b.messages(), (QStringList{M7 + M10, QString()}));
        QCOMPARE(b.boxes(), QStringList());
        QCOMPARE(b.log(), (QStringList{src + QStringLiteral("\\caf\uFFFD.txt"),
                                       QStringLiteral("------>d:\\dst\\caf\uFFFD.txt"), kEnd}));
        // Only the Latin-1 file is left in the source folder: the look-alike was copied and then
        // deleted.
        QCOMPARE(b.app.drives.rawEntries(src), QList<QByteArray>{latin1});
        QCOMPARE(b.app.drives.readRaw(src, latin1), QByteArray("latin-1 source"));
        QCOMPARE(b.app.drives.readRaw(dst, lookAlike), QByteArray("look-alike"));
        if (latin1AtDestination) {
            QCOMPARE(b.app.drives.rawEntries(dst), (QList<QByteArray>{latin1, lookAlike}));
            QCOMPARE(b.app.drives.readRaw(dst, latin1), QByteArray("latin-1 destination"));
        } else {
            QCOMPARE(b.app.drives.rawEntries(dst), QList<QByteArray>{lookAlike});
        }
    }

    // Destination folders whose resolved names read alike as text (one is not UTF-8, reached
    // through a link) keep listings of their own: a file in one never hides one in the other.
    void foldersThatReadAlikeAreNotConfused()
    {
        Bench b;
        b.add(QStringLiteral("c:\\src\\a"), QStringLiteral("x.txt"), "new x");
        b.add(QStringLiteral("c:\\src\\b"), QStringLiteral("keep.txt"), "new keep");
        // A raw-named folder on d:, and a second folder whose name is the same text with U+FFFD.
        b.app.drives.makeRawDir(QStringLiteral("d:\\"), "caf\xe9");
        b.app.drives.makeFile(QStringLiteral("d:\\caf\uFFFD\\keep.txt"), "old");
        b.app.drives.makeDir(QStringLiteral("d:\\dst"));
        const QByteArray d = QFile::encodeName(b.host(QStringLiteral("d:\\")));
        // d:\dst\a links to the raw-named folder and d:\dst\b to the U+FFFD one, so source
        // subfolders a and b map to different real folders.
        QVERIFY(::symlink(d + "/caf\xe9", QFile::encodeName(b.host(QStringLiteral("d:\\dst"))) + "/a") == 0);
        QVERIFY(::symlink(d + "/caf\xef\xbf\xbd", QFile::encodeName(b.host(QStringLiteral("d:\\dst"))) + "/b") == 0);
        b.stage3();
        b.overwrite(false);
        b.start();
        // x.txt is copied into the raw folder. keep.txt meets the old file in the other folder and
        // is not copied (M3).
        QCOMPARE(b.messages(), (QStringList{M7, M3, QString()}));
        QCOMPARE(b.app.drives.readRaw(QStringLiteral("d:\\"), "caf\xe9/x.txt"), QByteArray("new x"));
        QCOMPARE(b.app.drives.read(QStringLiteral("d:\\caf\uFFFD\\keep.txt")), QByteArray("old"));
        // x.txt did not land in the U+FFFD folder.
        QVERIFY(!b.app.drives.exists(QStringLiteral("d:\\caf\uFFFD\\x.txt")));
    }

    void pivotEndingInsideAName_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("landed"); // where the copy is, or empty
        // The pivot is cut off as text together with the character after it. "c:\srcxy\abc" minus
        // "c:\src" and "x" leaves "y\abc", so the copy lands in d:\dst\in\y\abc.
        QTest::newRow("rest of a name") << "c:\\srcxy\\abc" << M7 << "d:\\dst\\in\\y\\abc\\a.txt";
        QTest::newRow("name ends at the pivot") << "c:\\srcx" << M7 << "d:\\dst\\in\\a.txt";
        // Here the remainder is "." and in the next row "..". Neither is taken as a folder: both
        // get kNoFolder and nothing is created.
        QTest::newRow("dot left over") << "c:\\src.." << kNoFolder << "";
        QTest::newRow("dot dot left over") << "c:\\src..." << kNoFolder << "";
    }

    void pivotEndingInsideAName()
    {
        QFETCH(QString, folder);
        QFETCH(QString, landed);
        Bench b;
        b.add(folder, QStringLiteral("a.txt"));
        b.stage3(QStringLiteral("c:\\src"), QStringLiteral("d:\\dst\\in"));
        b.start();
        QTEST(b.messages().value(0), "message");
        // Nothing is created beside "in" or above it.
        QCOMPARE(b.entries(QStringLiteral("d:\\dst")), QStringList{"in"});
        QCOMPARE(b.entries(QStringLiteral("d:")), QStringList{"dst"});
        if (landed.isEmpty())
            QCOMPARE(b.entries(QStringLiteral("d:\\dst\\in")), QStringList());
        else
            QCOMPARE(b.app.drives.read(landed), QByteArray("src"));
    }

    // Outside a run the existence test reads the folder through the file box.
    void fileExistOutsideARun()
    {
        Bench b;
        b.app.drives.makeFile(QStringLiteral("d:\\dst\\Report.TXT"));
        // The case of the name is ignored, and the call also moves the file box to the folder it
        // checked.
        QCOMPARE(b.f->FileExist(QStringLiteral("d:\\dst"), QStringLiteral("report.txt")), kOn);
        QCOMPARE(b.f->File1->path(), QStringLiteral("d:\\dst"));
        // A prefix of a listed name is not a match.
        QCOMPARE(b.f->FileExist(QStringLiteral("d:\\dst"), QStringLiteral("report.tx")), kOff);
        // A folder that does not exist gives kOff.
        QCOMPARE(b.f->FileExist(QStringLiteral("d:\\nowhere"), QStringLiteral("report.txt")), kOff);
        b.app.drives.makeFile(QStringLiteral("d:\\root.txt"));
        // A drive written without a trailing backslash is read as its root.
        QCOMPARE(b.f->FileExist(QStringLiteral("d:"), QStringLiteral("ROOT.txt")), kOn);
    }

    // ---- with the rename pipeline

    void illegalNameBoxOnce()
    {
        Bench b;
        b.add(QStringLiteral("c:\\src"), QStringLiteral("a.txt"));
        b.add(QStringLiteral("c:\\src"), QStringLiteral("b.txt"));
        b.stage3();
        Rules().RemoveOn = kOn;
        // Removing 99 characters leaves no usable name, so both entries get M2 and B1 is raised
        // once.
        App().RemoveCount = 99;
        App().RenameOn = kOn;
        b.start();
        QCOMPARE(b.messages(), (QStringList{M2, M2, QString()}));
        QCOMPARE(b.boxes(), QStringList{B1});
        QCOMPARE(b.log(), QStringList{kEnd});
        QCOMPARE(b.entries(QStringLiteral("d:\\dst")), QStringList());
        // No copy is made and both entries stay listed.
        QCOMPARE(b.listed().size(), 2);
    }

    // Removing one character from the front of "\U0001F600x.txt" leaves half a surrogate pair,
    // which the disk would get as U+FFFD: it must not write over the file of that name.
    void renameSplittingASurrogatePair()
    {
        Bench b;
        b.add(QStringLiteral("c:\\src"), QStringLiteral("\U0001F600x.txt"), "new");
        b.app.drives.makeFile(QStringLiteral("d:\\dst\\\uFFFDx.txt"), "old");
        b.stage3();
        b.overwrite(false);
        Rules().RemoveOn = kOn;
        Rules().RemoveFromFront = kOn;
        App().RemoveCount = 1;
        App().RenameOn = kOn;
        b.start();
        // Refused with M6 and B2. The existing file keeps its content and the source is untouched.
        QCOMPARE(b.messages(), (QStringList{M6, QString()}));
        QCOMPARE(b.boxes(), QStringList{B2});
        QCOMPARE(b.entries(QStringLiteral("d:\\dst")), QStringList{QStringLiteral("\uFFFDx.txt")});
        QCOMPARE(b.app.drives.read(QStringLiteral("d:\\dst\\\uFFFDx.txt")), QByteArray("old"));
        QCOMPARE(b.app.drives.read(QStringLiteral("c:\\src\\\U0001F600x.txt")), QByteArray("new"));
    }

    // Failed entries leave no gap in the serials.
    void serialAdvancesOnlyOnSuccess()
    {
        Bench b;
        b.add(QStringLiteral("c:\\src"), QStringLiteral("a.txt"), "A");
        b.add(QStringLiteral("c:\\src"), QStringLiteral("b.txt"), QByteArray());
        b.add(QStringLiteral("c:\\src"), QStringLiteral("c.txt"), "C");
        b.stage3();
        App().RenameOn = kOn;
        App().SerialStartNum = 1;
        Rules().SerializeOn = kOn;
        Rules().SerialFormat = SerialFormatKind::NumberFormat;
        Rules().SerialPlace = SerialPlaceKind::Rename;
        b.start();
        // b.txt fails but still shows 2.txt. c.txt then takes 2.txt because the serial did not
        // advance.
        QCOMPARE(b.column(4), (QStringList{"1.txt", "2.txt", "2.txt", ""}));
        QCOMPARE(b.messages(), (QStringList{M7, M6, M7, ""}));
        QCOMPARE(b.app.drives.read(QStringLiteral("d:\\dst\\1.txt")), QByteArray("A"));
        QCOMPARE(b.app.drives.read(QStringLiteral("d:\\dst\\2.txt")), QByteArray("C"));
    }

    void caseOnlyRenameInPlace_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("overwrite on") << true;
        QTest::newRow("overwrite off") << false;
    }

    void caseOnlyRenameInPlace()
    {
        QFETCH(bool, overwrite);
        Bench b;
        b.add(QStringLiteral("c:\\src"), QStringLiteral("abc.txt"), "content");
        b.stage3(QStringLiteral("c:\\src"), QStringLiteral("c:\\src"));
        b.overwrite(overwrite);
        b.deleteSource(true);
        App().RenameOn = kOn;
        Rules().LetterCase = LetterCaseKind::Capital;
        b.start();
        QCOMPARE(b.column(4).value(0), QStringLiteral("ABC.txt"));
        // With overwrite on, the case-only change is an in-place rename (M5). With it off, the
        // differently cased name counts as existing (M3) and nothing changes.
        if (overwrite) {
            QCOMPARE(b.messages().value(0), M5);
            QCOMPARE(b.entries(QStringLiteral("c:\\src")), QStringList{"ABC.txt"});
            QCOMPARE(b.app.drives.read(QStringLiteral("c:\\src\\ABC.txt")), QByteArray("content"));
        } else {
            QCOMPARE(b.messages().value(0), M3);
            QCOMPARE(b.entries(QStringLiteral("c:\\src")), QStringList{"abc.txt"});
        }
    }
};

// Builds the test executable's main with an application object for the widgets.
QTEST_MAIN(TestCopyRun)
#include "tst_copyrun.moc"
