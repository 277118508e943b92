/*
 * Checks that backup jobs survive being saved to JSON files and opened again, through the window,
 * through Job directly, and when the job file is malformed. `drivesIn` maps drive letters to real
 * folders inside a temporary directory, so that a second `TestApp` started with `restartOn` finds
 * the files the first one saw. `goodJob` builds a valid version-1 job whose folders are set by
 * text replacement. `with` edits a copy of it at a dotted key path to make each variant.
 * `previewRows` runs the preview and flattens each row to one string, so that two previews can be
 * compared as lists.
 */
#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/reports/ReportModel.h"
#include "window/rename/Form2.h"
#include "window/reports/Form8.h"
#include "engine/rename/RenameRules.h"
#include "engine/job/Job.h"
#include "window/selection/Browsers.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>
#include <QtTest>

namespace {

// Drives of a folder the test owns, so that a fresh program can find the same files again.
FileSystem::DriveTable drivesIn(const QString &root)
{
    FileSystem::DriveTable t;
    // Each letter gets its own subfolder: with root "/tmp/x", 'c' maps to "/tmp/x/c".
    for (const char *d : {"c", "d"}) {
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(d));
        t.insert(QLatin1Char(d[0]), root + QLatin1Char('/') + QLatin1String(d));
    }
    return t;
}

void restartOn(TestApp &app, const FileSystem::DriveTable &drives)
{
    // The drive table is replaced first and the form is initialised again afterwards, so its
    // start-up pass runs on the new table.
    FileSystem::instance().setDrives(drives);
    app.form1()->Initialization();
}

void writeFile(const QString &host, const QByteArray &content)
{
    // Parent folders are made first; WriteOnly truncates any existing file, and the QFile closes
    // when it goes out of scope.
    QDir().mkpath(QFileInfo(host).path());
    QFile f(host);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QStringList previewRows(Form1 *f)
{
    f->CmdPrv_Click();
    QStringList out;
    for (int r = 0; r < f->PreVW->count(); ++r)
        out.append(QStringList(f->PreVW->row(r).mid(0, 6)).join(QLatin1Char('|')));
    // When a frame exists, the preview window is unloaded afterwards, so the next call runs its
    // own preview.
    if (MDIForm1 *frame = MDIForm1::instance())
        frame->form8()->Form_Unload();
    return out;
}

void pick(Form1 *f, const QString &folder, const QStringList &names)
{
    QVERIFY(moveFolderBox(f, folder));
    QAbstractItemModel *m = f->File1->model();
    f->File1->selectionModel()->clearSelection();
    for (const QString &name : names) {
        const QModelIndexList hit = m->match(m->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
        QCOMPARE(hit.size(), 1);
        f->File1->selectionModel()->select(hit.first(), QItemSelectionModel::Select);
    }
    // Unlike a person, the slot is called directly once the selection is set.
    f->Addfile_Click();
}

// A job as a person would write it by hand, with the given folder for everything.
QJsonObject goodJob(const QString &src, const QString &dst)
{
    // SRC and DST are placeholders; SRC also appears inside "SRC/sub", so the second entry lies
    // one folder below the first. Serialize is on and remove is off, a pairing the validator
    // accepts.
    const QByteArray text = R"({
      "version": 1,
      "entries": [ {"folder": "SRC", "name": "a.txt"}, {"folder": "SRC/sub", "name": "b.txt"} ],
      "backupExtension": {"on": false, "text": ""},
      "overwrite": false, "deleteSource": false, "verify": false,
      "rename": {
        "on": true,
        "serialize": {"on": true, "format": "string", "case": "small", "place": "front",
                      "startNumber": 1, "startString": "a"},
        "addString": {"on": false, "place": "back", "text": "g"},
        "changeExtension": {"on": false, "extension": "txt"},
        "remove": {"on": false, "from": "end", "count": 0},
        "letters": "unchanged"
      },
      "pivot": {"on": true, "source": "SRC", "destination": "DST"}
    })";
    QByteArray t = text;
    // Each occurrence is replaced: with src "/a", the folders become "/a" and "/a/sub".
    t.replace("SRC", src.toUtf8()).replace("DST", dst.toUtf8());
    return QJsonDocument::fromJson(t).object();
}

// Sets (or with an undefined value, removes) the value at a dotted path such as "rename.remove.count".
QJsonObject with(QJsonObject o, const QStringList &path, const QJsonValue &v)
{
    // Recurses one key per level, rebuilding each object on the way back out: for
    // {"rename","remove","count"} the new value is set inside rename.remove, and rename is
    // reinserted into the top object.
    const QString key = path.first();
    if (path.size() == 1) {
        if (v.isUndefined())
            o.remove(key);
        else
            o.insert(key, v);
        return o;
    }
    // A missing or non-object value becomes an empty object through toObject(), so a path that
    // does not exist yet is created.
    o.insert(key, with(o.value(key).toObject(), path.mid(1), v));
    return o;
}

} // namespace

class TestJob : public QObject {
    Q_OBJECT
private slots:
    // Set up by hand, saved, the program started afresh, opened: the same preview rows, and
    // the window stands as it stood.
    void windowRoundTrip()
    {
        QTemporaryDir root;
        const FileSystem::DriveTable drives = drivesIn(root.path());
        // A folder name with a space and an emoji, and file names with quotes and a newline, test
        // how paths are written to and read from the job file.
        const QString top = QStringLiteral("c:\\my src \U0001F600");
        const QString odd = QStringLiteral("it's \"q\".txt"), nl = QStringLiteral("new\nline.txt");
        // The host path below root/c that stands for the drive path `top`.
        const QString hostTop = root.path() + QStringLiteral("/c/my src \U0001F600");
        writeFile(hostTop + QLatin1Char('/') + odd, "1");
        writeFile(hostTop + QLatin1Char('/') + nl, "2");
        writeFile(hostTop + QStringLiteral("/plain.txt"), "3");
        writeFile(hostTop + QStringLiteral("/sub dir/e.txt"), "4");
        QDir().mkpath(root.path() + QStringLiteral("/d/out"));
        const QString jobPath = root.path() + QStringLiteral("/week.qbjob");

        // Captured inside the first program's scope, which ends before the fresh program is
        // created.
        QStringList rows, list;
        {
            TestApp app;
            restartOn(app, drives);
            Form1 *f = app.form1();
            // Saving is disabled until pivots are set; after that, saving is enabled and opening
            // is disabled.
            QVERIFY(f->mnuOpenJob->isEnabled());
            QVERIFY(!f->mnuSaveJob->isEnabled());
            pick(f, top, {odd, nl, QStringLiteral("plain.txt")});
            pick(f, top + QStringLiteral("\\sub dir"), {QStringLiteral("e.txt")});
            QVERIFY(pickPivots(f, top, QStringLiteral("d:\\out")));
            QVERIFY(f->mnuSaveJob->isEnabled());
            QVERIFY(!f->mnuOpenJob->isEnabled());
            f->Option1->click();
            f->ComboExtFile->lineEdit()->clear();
            QTest::keyClicks(f->ComboExtFile->lineEdit(), QStringLiteral("old"));
            f->OvwrY->click();
            f->Option4->click(); // the setup window opens
            Form2 *setup = app.frame->form2();
            QVERIFY(setup->isShown());
            setup->OPSrYes->click();
            setup->OPNum->click();
            // Numbering starts at 7, so the second entry gets 8: new\nline.txt becomes
            // new\nline8.txt, and then ".old" is appended.
            setup->Text1->setText(QStringLiteral("7"));
            setup->OpSBK->click();
            setup->CmdCont->click();
            rows = previewRows(f);
            list = f->List2Model->stringList();
            QCOMPARE(rows.size(), 4);
            QVERIFY(rows[1].contains(QStringLiteral("new\nline8.txt.old")));
            // File > Save Job: the name typed without its extension gets it.
            app.drives.messages.fileAnswer = root.path() + QStringLiteral("/week");
            f->mnuSaveJob->trigger();
            QCOMPARE(app.drives.messages.fileDialogs, QStringList{"Save Job"});
            QVERIFY(QFileInfo::exists(jobPath));
            QCOMPARE(app.drives.messages.boxes.size(), 0);
        }
        // A fresh program: the rules and options are back at their start-up values.
        TestApp app;
        restartOn(app, drives);
        Form1 *f = app.form1();
        // Shows that the rules are back at their start-up values before the job is opened, so
        // anything checked later comes from the file.
        QCOMPARE(Rules().SerializeOn, kOff);
        app.drives.messages.fileAnswer = jobPath;
        f->mnuOpenJob->trigger();
        QCOMPARE(app.drives.messages.fileDialogs, QStringList{"Open Job"});
        QCOMPARE(app.drives.messages.boxes.size(), 0);
        QCOMPARE(f->List2Model->stringList(), list);
        QCOMPARE(f->NumlistLabel->text(), QStringLiteral("Quantity selected is 4"));
        // The window is back in the state it had after the pivots were set: Start and Preview
        // shown, adding disabled, and the folder box on the destination pivot.
        QVERIFY(f->StartCmd->isVisible());
        QVERIFY(f->CmdPrv->isVisible());
        QVERIFY(f->Frame2->isVisible());
        QVERIFY(!f->Addfile->isEnabled());
        QVERIFY(f->Option1->isChecked());
        QCOMPARE(f->ComboExtFile->currentText(), QStringLiteral("old"));
        QVERIFY(f->OvwrY->isChecked());
        QVERIFY(f->Option4->isChecked());
        QVERIFY(f->Option5->isChecked());
        QCOMPARE(f->PPSLabel->text(), top);
        QCOMPARE(f->PPBLabel->text(), QStringLiteral("d:\\out"));
        QCOMPARE(f->Dir1->path(), QStringLiteral("d:\\out"));
        QVERIFY(f->mnuSaveJob->isEnabled());
        // The same rows as before the save prove that every setting that shapes the preview came
        // back.
        QCOMPARE(previewRows(f), rows);

        // The setup window shows the rules as they were left.
        f->CmdRenFls_Click();
        Form2 *setup = app.frame->form2();
        QVERIFY(setup->OPSrYes->isChecked());
        QVERIFY(setup->OPNum->isChecked());
        QVERIFY(setup->OpSBK->isChecked());
        QCOMPARE(setup->Text1->text(), QStringLiteral("7"));
        QCOMPARE(setup->Label20->text(), QStringLiteral("abcdee297.lmn"));
        // Continuing without changes must leave the rules, and so the preview, as loaded.
        setup->CmdCont->click();
        QCOMPARE(previewRows(f), rows);
    }

    // Files gone and pivots missing: the job opens as a person's setup would, and the preview
    // reports them as it does today.
    void missingFilesAndPivotsStillOpen()
    {
        TestApp app;
        Form1 *f = app.form1();
        // Neither the source nor the destination folder is ever created.
        const QString src = app.drives.host(QStringLiteral("c:")) + QStringLiteral("/nowhere");
        QJsonObject o = goodJob(src, app.drives.host(QStringLiteral("d:")) + QStringLiteral("/none"));
        const QString path = app.drives.root.path() + QStringLiteral("/gone.qbjob");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(o).toJson());
        file.close();
        // A job whose files and pivots are missing still opens.
        QVERIFY(f->openJob(path));
        QCOMPARE(f->List2Model->stringList(), (QStringList{"a.txt", "b.txt"}));
        // The host path is shown back in drive form.
        QCOMPARE(f->PPSLabel->text(), QStringLiteral("c:\\nowhere"));
        QVERIFY(f->StartCmd->isVisible());
        f->StartCmd_Click();
        QCOMPARE(f->List2Model->stringList(), (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(app.drives.messages.boxes.size(), 1);
        QVERIFY(app.drives.messages.boxes[0].text.startsWith(QStringLiteral("Error copying/renaming files")));
        // Searches recursively, hidden files included, so any file written anywhere on d: would
        // fail the check.
        QDirIterator written(app.drives.host(QStringLiteral("d:")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY(!written.hasNext());
    }

    // Every field of a job survives a file, paths with spaces, quotes, newlines and emoji too.
    void fileRoundTrip()
    {
        TestDrives d;
        const QString c = d.host(QStringLiteral("c:"));
        Job j;
        j.entries = {{c + QStringLiteral("/a b/it's \"q\""), QStringLiteral("new\nline \U0001F600.txt")},
                     {c, QStringLiteral("plain")}};
        j.backupOn = true;
        j.backupText = QStringLiteral(".old");
        j.overwrite = j.deleteSource = j.verify = j.renameOn = j.onlyChanged = true;
        j.rules.RemoveOn = kOn;
        j.rules.RemoveFromFront = kOn;
        j.rules.LetterCase = LetterCaseKind::Small;
        j.rules.SerialFormat = SerialFormatKind::NumberFormat;
        j.rules.SerialCase = LetterCaseKind::Capital;
        j.rules.SerialPlace = SerialPlaceKind::Back;
        j.rules.AddAtFront = kOn;
        j.serialStartNum = 32767;
        j.serialStartStr = QStringLiteral("ZZ");
        j.addString = QStringLiteral("x9");
        // An empty new extension, to check that an empty value round-trips.
        j.newExt = QString();
        j.removeCount = 3;
        j.findReplace = FindReplaceRule{true, QStringLiteral("^(\\w+)_(\\d+)$"), QStringLiteral("\\2-\\1"), true};
        j.date = DateRule{DateSourceKind::Modified, QStringLiteral("yyyyMMdd'T'hhmm"), SerialPlaceKind::Front};
        j.byDate = true;
        j.datePattern = QStringLiteral("yyyy/MM");
        j.pivotOn = false;
        j.srcPivot = c + QStringLiteral("/a b");
        j.dstPivot = c + QStringLiteral("/\U0001F600 out");
        const QString path = d.root.path() + QStringLiteral("/all.qbjob");
        QString error;
        QVERIFY2(j.save(path, &error), qPrintable(error));
        Job back;
        QVERIFY2(Job::load(path, &back, &error), qPrintable(error));
        // toJson equality cannot catch a field that toJson never writes, so several fields are
        // also checked directly on the loaded job.
        QCOMPARE(back.toJson(), j.toJson());
        QCOMPARE(back.entries, j.entries);
        QCOMPARE(back.rules.LetterCase, LetterCaseKind::Small);
        QCOMPARE(back.serialStartStr, QStringLiteral("ZZ"));
        QVERIFY(back.onlyChanged);
        QCOMPARE(back.findReplace.replace, QStringLiteral("\\2-\\1"));
        QVERIFY(back.findReplace.extensionToo);
        QCOMPARE(back.date.source, DateSourceKind::Modified);
        QCOMPARE(back.date.place, SerialPlaceKind::Front);
        QCOMPARE(back.datePattern, QStringLiteral("yyyy/MM"));

        // Keys new in version 2 may be left out, in a version 2 job as in a version 1 job: off.
        QJsonObject bare = j.toJson();
        bare = with(bare, {"rename", "findReplace"}, QJsonValue::Undefined);
        bare = with(bare, {"rename", "date"}, QJsonValue::Undefined);
        bare = with(bare, {"pivot", "byDate"}, QJsonValue::Undefined);
        Job old;
        QVERIFY2(Job::fromJson(bare, &old, &error), qPrintable(error));
        QVERIFY(!old.findReplace.on);
        QVERIFY(!old.date.on());
        QVERIFY(!old.byDate);
        RunSnapshot snap;
        QVERIFY2(old.snapshot(&snap, &error), qPrintable(error));
        // With no date rule and no date folders, the snapshot reads no file dates.
        QVERIFY(!snap.map.readsDates());
        QVERIFY2(back.snapshot(&snap, &error), qPrintable(error));
        QVERIFY(snap.map.byDate);
        QCOMPARE(snap.map.rename.findReplace.find, j.findReplace.find);
        QCOMPARE(snap.map.rename.date.format, j.date.format);
    }

    // A job with the rules of names and folders from the files opens into the window as set.
    void namesFromFilesOpenInWindow()
    {
        TestApp app;
        const QString c = app.drives.host(QStringLiteral("c:"));
        writeFile(c + QStringLiteral("/IMG_0001.txt"), "x");
        QJsonObject o = goodJob(c, c);
        // Version 2 is set because the job uses the newer keys findReplace, date and byDate.
        o = with(o, {"version"}, 2);
        o = with(o, {"entries"}, QJsonArray{QJsonObject{{QStringLiteral("folder"), c}, {QStringLiteral("name"), QStringLiteral("IMG_0001.txt")}}});
        // Serialize is off, so the new name comes only from find-and-replace and the date:
        // IMG_0001.txt becomes p0001.txt, with the year and "_" in front.
        o = with(o, {"rename", "serialize", "on"}, false);
        o = with(o, {"rename", "findReplace"},
                 QJsonObject{{QStringLiteral("on"), true}, {QStringLiteral("find"), QStringLiteral("IMG_")},
                             {QStringLiteral("replace"), QStringLiteral("p")}, {QStringLiteral("extension"), false}});
        o = with(o, {"rename", "date"},
                 QJsonObject{{QStringLiteral("source"), QStringLiteral("modified")},
                             {QStringLiteral("format"), QStringLiteral("yyyy_")},
                             {QStringLiteral("place"), QStringLiteral("front")}});
        o = with(o, {"pivot", "byDate"},
                 QJsonObject{{QStringLiteral("on"), true}, {QStringLiteral("pattern"), QStringLiteral("yyyy/MM")}});
        const QString path = app.drives.root.path() + QStringLiteral("/dates.qbjob");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(o).toJson());
        file.close();
        Form1 *f = app.form1();
        QVERIFY(f->openJob(path));
        QVERIFY(f->chkPvtDate->isChecked());
        QCOMPARE(f->TextPvtDate->text(), QStringLiteral("yyyy/MM"));
        QFileInfo info(c + QStringLiteral("/IMG_0001.txt"));
        // The file's own modification time is read, so the expected year and month match whenever
        // the test runs.
        const QDateTime m = info.lastModified();
        const QStringList rows = previewRows(f);
        QCOMPARE(rows.size(), 1);
        // The pattern "yyyy/MM" turns into two nested folders under the destination pivot c:\,
        // such as c:\<year>\<month>.
        const QString folder = QStringLiteral("c:\\") + m.toString(QStringLiteral("yyyy")) + QLatin1Char('\\')
            + m.toString(QStringLiteral("MM"));
        // From field 3 on, the row holds the destination folder, the new name and the note that
        // the modification time was used.
        QCOMPARE(rows[0].section(QLatin1Char('|'), 3), folder + QLatin1Char('|') + m.toString(QStringLiteral("yyyy_"))
                                                        + QStringLiteral("p0001.txt|No date taken: modification time used."));
        // The setup window shows the rules as the job left them.
        f->CmdRenFls->click();
        Form2 *setup = MDIForm1::instance()->form2();
        QVERIFY(setup->OPFRYes->isChecked());
        QCOMPARE(setup->TextFind->text(), QStringLiteral("IMG_"));
        QVERIFY(setup->OPDtMod->isChecked());
        QVERIFY(setup->OpDFR->isChecked());
        QCOMPARE(setup->TextDate->text(), QStringLiteral("yyyy_"));
        // And saved again it holds the same keys.
        const Job saved = currentJob(QStringList(), QStringList());
        QCOMPARE(saved.toJson().value(QStringLiteral("rename")).toObject().value(QStringLiteral("findReplace")),
                 o.value(QStringLiteral("rename")).toObject().value(QStringLiteral("findReplace")));
        QCOMPARE(saved.toJson().value(QStringLiteral("pivot")).toObject().value(QStringLiteral("byDate")),
                 o.value(QStringLiteral("pivot")).toObject().value(QStringLiteral("byDate")));
    }

    // "onlyChanged" came with version 2: left out it is off; a version 1 job has no such key.
    void onlyChangedKey_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QJsonValue>("value"); // undefined: left out
        QTest::addColumn<int>("expected");     // 1 on, 0 off, -1 refused
        // A version 1 job ignores the key even when it is true; only version 2 reads it.
        QTest::newRow("version 1, left out") << 1 << QJsonValue(QJsonValue::Undefined) << 0;
        QTest::newRow("version 1, true") << 1 << QJsonValue(true) << 0;
        QTest::newRow("version 2, left out") << 2 << QJsonValue(QJsonValue::Undefined) << 0;
        QTest::newRow("version 2, false") << 2 << QJsonValue(false) << 0;
        QTest::newRow("version 2, true") << 2 << QJsonValue(true) << 1;
        // A value that is not a boolean refuses the whole job.
        QTest::newRow("version 2, text") << 2 << QJsonValue(QStringLiteral("yes")) << -1;
    }
    void onlyChangedKey()
    {
        QFETCH(int, version);
        QFETCH(QJsonValue, value);
        QFETCH(int, expected);
        QJsonObject o = with(goodJob(QStringLiteral("/src"), QStringLiteral("/dst")), {"version"}, version);
        o = with(o, {"onlyChanged"}, value);
        Job j;
        QString error;
        const bool read = Job::fromJson(o, &j, &error);
        // Reading succeeds exactly when the row expects on or off.
        QCOMPARE(read, expected >= 0);
        if (!read) {
            QVERIFY2(error.contains(QStringLiteral("\"onlyChanged\" must be true or false")), qPrintable(error));
            return;
        }
        QCOMPARE(j.onlyChanged, expected == 1);
        // A job read as version 1 is written back as version 2.
        QCOMPARE(j.toJson().value(QStringLiteral("version")).toInt(), 2);
        QCOMPARE(j.toJson().value(QStringLiteral("onlyChanged")).toBool(), expected == 1);
    }

    void badJobs_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        const QString src = QStringLiteral("/SRC"), dst = QStringLiteral("/DST");
        const QJsonObject good = goodJob(src, dst);
        auto doc = [](const QJsonObject &o) { return QJsonDocument(o).toJson(); };
        // Splits the dotted name into a path for `with`; the message only has to appear somewhere
        // in the error.
        auto row = [&](const char *name, const QString &path, const QJsonValue &v, const char *message) {
            QTest::newRow(name) << doc(with(good, path.split(QLatin1Char('.')), v)) << QString::fromUtf8(message);
        };
        // The text ends in the middle of the object.
        QTest::newRow("not JSON") << QByteArray("{\"version\": 1,") << QStringLiteral("not a JSON text");
        QTest::newRow("not an object") << QByteArray("[1, 2]") << QStringLiteral("not a JSON object");
        row("no version", QStringLiteral("version"), QJsonValue::Undefined, "the key \"version\" is missing");
        // Only versions 1 and 2 are read, and a fraction such as 1.5 is refused even though it
        // lies between them.
        row("version 3", QStringLiteral("version"), 3, "it has the version 3; this program reads versions 1 to 2");
        row("version 0", QStringLiteral("version"), 0, "it has the version 0; this program reads versions 1 to 2");
        row("version 1.5", QStringLiteral("version"), 1.5, "it has the version 1.5; this program reads versions 1 to 2");
        row("version as text", QStringLiteral("version"), QStringLiteral("1"), "\"version\" must be a number");
        row("missing key", QStringLiteral("overwrite"), QJsonValue::Undefined, "the key \"overwrite\" is missing");
        row("missing inner key", QStringLiteral("rename.remove.from"), QJsonValue::Undefined,
            "the key \"rename.remove.from\" is missing");
        row("wrong type", QStringLiteral("deleteSource"), QStringLiteral("yes"), "\"deleteSource\" must be true or false");
        // Every other switch, each read with its own check: a text, a number, null.
        const QList<QPair<const char *, QJsonValue>> switches = {
            {"backupExtension.on", QStringLiteral("true")}, {"overwrite", 1}, {"verify", QStringLiteral("yes")},
            {"rename.on", 1}, {"rename.serialize.on", QJsonValue::Null}, {"rename.addString.on", QStringLiteral("false")},
            {"rename.changeExtension.on", 0}, {"rename.remove.on", QStringLiteral("no")}, {"pivot.on", QJsonValue::Null}};
        // Each switch gets a value of another type (text, number or null), and each must be
        // refused with its own key named.
        for (const auto &[key, value] : switches)
            QTest::addRow("wrong type: %s", key) << doc(with(good, QString::fromLatin1(key).split(QLatin1Char('.')), value))
                                                 << QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(key));
        row("entries not a list", QStringLiteral("entries"), 3, "\"entries\" must be a list");
        row("no entries", QStringLiteral("entries"), QJsonArray(), "\"entries\" lists no files");
        row("relative folder", QStringLiteral("entries"),
            QJsonArray{QJsonObject{{QStringLiteral("folder"), QStringLiteral("src")}, {QStringLiteral("name"), QStringLiteral("a")}}},
            "\"entries[0].folder\" must be an absolute path, not \"src\"");
        row("backslash in a folder", QStringLiteral("entries"),
            QJsonArray{QJsonObject{{QStringLiteral("folder"), QStringLiteral("/a\\b")}, {QStringLiteral("name"), QStringLiteral("a")}}},
            "\"entries[0].folder\" holds a path this program cannot work with: \"/a\\b\"");
        row("name with a slash", QStringLiteral("entries"),
            QJsonArray{QJsonObject{{QStringLiteral("folder"), src}, {QStringLiteral("name"), QStringLiteral("x/y")}}},
            "\"entries[0].name\" is not a file name: \"x/y\"");
        row("name ..", QStringLiteral("entries"),
            QJsonArray{QJsonObject{{QStringLiteral("folder"), src}, {QStringLiteral("name"), QStringLiteral("..")}}},
            "\"entries[0].name\" is not a file name");
        row("start string not letters", QStringLiteral("rename.serialize.startString"), QStringLiteral("a1"),
            "\"rename.serialize.startString\" must hold letters from \"a\" to \"z\" only, not \"a1\"");
        row("start string empty", QStringLiteral("rename.serialize.startString"), QString(),
            "\"rename.serialize.startString\" must hold letters");
        // goodJob has 2 entries, so the check looks at whether the serials for 2 files fit from
        // this seven-letter start.
        row("start string too long", QStringLiteral("rename.serialize.startString"), QStringLiteral("gytisyy"),
            "is too long: the serials of 2 files would not fit");
        row("removal count as text", QStringLiteral("rename.remove.count"), QStringLiteral("3"),
            "\"rename.remove.count\" must be a whole number from 0 to 32767");
        // Only the start of the message is given, so these rows pass whatever range the error goes
        // on to name.
        row("removal count negative", QStringLiteral("rename.remove.count"), -1, "\"rename.remove.count\" must be a whole number");
        row("removal count fraction", QStringLiteral("rename.remove.count"), 2.5, "\"rename.remove.count\" must be a whole number");
        row("start number too large", QStringLiteral("rename.serialize.startNumber"), 32768,
            "\"rename.serialize.startNumber\" must be a whole number from 0 to 32767");
        row("unknown place", QStringLiteral("rename.serialize.place"), QStringLiteral("middle"),
            "\"rename.serialize.place\" must be one of \"front\", \"back\", \"rename\"");
        row("add string not letters", QStringLiteral("rename.addString.text"), QStringLiteral("a-b"),
            "\"rename.addString.text\" must hold only letters");
        {
            QJsonObject o = with(good, {"rename", "addString", "place"}, QStringLiteral("front"));
            // The front text may hold only letters and may not start with a digit.
            QTest::newRow("front string with a digit first")
                << doc(with(o, {"rename", "addString", "text"}, QStringLiteral("9ab")))
                << QStringLiteral("its first character cannot be a number");
            // goodJob already has serialize on; turning remove on as well is refused.
            QTest::newRow("serialize and remove")
                << doc(with(good, {"rename", "remove", "on"}, true)) << QStringLiteral("which the setup window does not allow");
        }
        row("pivot not a path", QStringLiteral("pivot.destination"), 5, "\"pivot.destination\" must be a text");
        row("find not an expression", QStringLiteral("rename.findReplace"),
            QJsonObject{{QStringLiteral("on"), true}, {QStringLiteral("find"), QStringLiteral("(a")},
                        {QStringLiteral("replace"), QString()}, {QStringLiteral("extension"), false}},
            "\"rename.findReplace.find\" is not a regular expression: missing closing parenthesis");
        row("find without replace", QStringLiteral("rename.findReplace"),
            QJsonObject{{QStringLiteral("on"), true}, {QStringLiteral("find"), QStringLiteral("a")},
                        {QStringLiteral("extension"), false}},
            "the key \"rename.findReplace.replace\" is missing");
        row("unknown date source", QStringLiteral("rename.date"),
            QJsonObject{{QStringLiteral("source"), QStringLiteral("exif")}, {QStringLiteral("format"), QStringLiteral("yyyy")},
                        {QStringLiteral("place"), QStringLiteral("front")}},
            "\"rename.date.source\" must be one of \"none\", \"taken\", \"modified\"");
        // The pattern "//" holds only separators, so it names no folder.
        row("date folders without a folder", QStringLiteral("pivot.byDate"),
            QJsonObject{{QStringLiteral("on"), true}, {QStringLiteral("pattern"), QStringLiteral("//")}},
            "\"pivot.byDate.pattern\" makes no folder");
    }

    // No 16-bit limit: a job past 32767 entries loads whole and opens into the list whole.
    void manyEntries_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("padMiB"); // white space after the JSON: the size of a million entries
        // 32768 is one more than the largest signed 16-bit value.
        QTest::newRow("32768") << 32768 << 0;
        QTest::newRow("40000") << 40000 << 0;
        // Whitespace after the JSON value is allowed, so the padding makes the file over 100 MiB
        // without changing the job.
        QTest::newRow("40000, file past 100 MiB") << 40000 << 100;
    }
    void manyEntries()
    {
        QFETCH(int, count);
        QFETCH(int, padMiB);
        TestApp app;
        const QString c = app.drives.host(QStringLiteral("c:"));
        QJsonArray many;
        // Names run f0 to f(count-1), so the last entry proves none were dropped.
        for (int i = 0; i < count; ++i)
            many.append(QJsonObject{{QStringLiteral("folder"), c}, {QStringLiteral("name"), QStringLiteral("f%1").arg(i)}});
        const QString path = app.drives.root.path() + QStringLiteral("/many.qbjob");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(with(goodJob(c, c), {QStringLiteral("entries")}, many)).toJson());
        for (int k = 0; k < padMiB; ++k)
            file.write(QByteArray(1 << 20, ' '));
        file.close();
        Job j;
        QString error;
        QVERIFY2(Job::load(path, &j, &error), qPrintable(error));
        QCOMPARE(int(j.entries.size()), count);
        QCOMPARE(j.entries.last().name, QStringLiteral("f%1").arg(count - 1));
        Form1 *f = app.form1();
        QVERIFY(f->openJob(path));
        // Both the window's name list and the shared selected count must reach the full count.
        QCOMPARE(int(f->FNameList.size()), count);
        QCOMPARE(App().SelectedCount, count);
        QCOMPARE(f->FNameList.last(), QStringLiteral("f%1").arg(count - 1));
        QVERIFY(app.drives.messages.boxes.isEmpty());
    }

    // Refused with the file and the fault named: the window shows it in a box and keeps its
    // list as it was.
    void badJobs()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        TestApp app;
        const QString c = app.drives.host(QStringLiteral("c:"));
        // The placeholders become the host path of c:, so every folder in the job is absolute on
        // this machine.
        text.replace("/SRC", c.toUtf8()).replace("/DST", c.toUtf8());
        const QString path = app.drives.root.path() + QStringLiteral("/bad.qbjob");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();

        Job j;
        QString error;
        QVERIFY(!Job::load(path, &j, &error));
        // Every load error begins with the file's path and ": ", and then names the fault.
        QVERIFY2(error.startsWith(path + QStringLiteral(": ")), qPrintable(error));
        QVERIFY2(error.contains(message), qPrintable(error));

        Form1 *f = app.form1();
        // An entry is added first, so the test can show that a refused job leaves the list as it
        // was.
        app.drives.makeFile(QStringLiteral("c:\\keep.txt"));
        f->AppendEntry(QStringLiteral("keep.txt"), QStringLiteral("c:"));
        QVERIFY(!f->openJob(path));
        QCOMPARE(app.drives.messages.boxes.size(), 1);
        QVERIFY(app.drives.messages.boxes[0].text.contains(error));
        QCOMPARE(f->List2Model->stringList(), QStringList{"keep.txt"});
        QVERIFY(f->Addfile->isEnabled());
        // The window stays in its first stage, with adding enabled and Start hidden.
        QVERIFY(!f->StartCmd->isVisible());
    }
};

QTEST_MAIN(TestJob)
#include "tst_job.moc"
