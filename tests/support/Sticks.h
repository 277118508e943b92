/*
 * Bench starts a TestApp and, when given a Stick, adds the stick's mount point to the FileSystem
 * drive table under the letter s, so paths such as s:\dst reach the mounted image. Its helpers
 * work Form1's controls in a person's order. add makes a file on the test drives, sets its mode
 * and appends it to the selected list. stage3 makes both folders and picks them as pivots. start
 * clears the recorded message boxes and presses Start. Results are read back from the copied
 * list's sixth column, the recorded boxes, the host folder tree and stat().
 */
#pragma once
// A started program whose drives include a USB stick (StickImages.h) as s:.
#include "StickImages.h"
#include "TestSupport.h"

#include "window/main/Form1.h"
#include "window/reports/ReportModel.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

// A started program on the test's drives plus the stick, driven through its controls.
struct Bench {
    TestApp app;
    Form1 *f = app.form1();

    // With a null stick the drive table stays as TestApp built it, so only the test's own drives
    // exist; otherwise the table is copied, given s: and written back whole.
    explicit Bench(const Stick *stick)
    {
        if (!stick)
            return;
        FileSystem::DriveTable t = FileSystem::instance().drives();
        t.insert(QLatin1Char('s'), stick->path());
        FileSystem::instance().setDrives(t);
    }

    QString host(const QString &p) const { return app.drives.host(p); }
    QByteArray read(const QString &p) const { return app.drives.read(p); }

    void add(const QString &folder, const QString &name, const QByteArray &content, mode_t mode = 0644)
    {
        const QString path = folder + QLatin1Char('\\') + name;
        app.drives.makeFile(path, content);
        // QVERIFY returns from add when chmod fails, so a file whose mode could not be set is
        // never appended to the selected list.
        QVERIFY(::chmod(QFile::encodeName(host(path)).constData(), mode) == 0);
        f->AppendEntry(name, folder);
    }

    bool moveFolderBox(const QString &folder) { return ::moveFolderBox(f, folder); }

    void stage3(const QString &src, const QString &dst)
    {
        app.drives.makeDir(src);
        app.drives.makeDir(dst);
        QVERIFY(pickPivots(f, src, dst));
        // The pivot label shows the destination in lower case, and a drive root is shown without
        // its backslash: for dst "s:\" the expected text is "s:".
        QCOMPARE(f->PPBLabel->text().toLower(), dst.endsWith(QLatin1Char('\\')) ? dst.left(2) : dst);
    }
    void overwrite(bool on) { (on ? f->OvwrY : f->OvwrN)->click(); }
    void deleteSource(bool on) { (on ? f->Option6 : f->Option5)->click(); }
    void start()
    {
        // Boxes are cleared first so that boxes() afterwards lists only the boxes shown during
        // this run.
        app.drives.messages.boxes.clear();
        f->StartCmd_Click();
    }

    QStringList messages() const
    {
        QStringList out;
        for (int r = 0; r < f->CPLsT->count(); ++r)
            out.append(f->CPLsT->subItem(r, 5));
        return out;
    }
    QStringList boxes() const
    {
        QStringList out;
        for (const auto &b : app.drives.messages.boxes)
            out.append(b.text);
        return out;
    }
    // Everything below a folder, hidden entries included, as sorted relative paths.
    QStringList tree(const QString &drivePath) const
    {
        const QString root = host(drivePath);
        QStringList out;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(root).relativeFilePath(it.next()));
        out.sort();
        return out;
    }
    // When the path does not exist, the zero-filled struct comes back, with st_mode and st_size
    // both 0.
    struct stat stat(const QString &drivePath) const
    {
        struct stat st = {};
        ::stat(QFile::encodeName(host(drivePath)).constData(), &st);
        return st;
    }
};
