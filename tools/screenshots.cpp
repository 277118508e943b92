// Drives the program's windows into their states on demonstration files and saves a PNG of
// the frame for each: quillbarrow_screens <output folder>. Exits with 1 when a window leaves
// the frame or a caption is cut.
#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/guides/Form3.h"
#include "window/guides/Form5.h"
#include "window/guides/Form6.h"
#include "engine/fs/FileSystem.h"
#include "engine/text/MessageService.h"
#include "window/rename/Form2.h"
#include "window/reports/Form4.h"
#include "window/reports/Form8.h"
#include "engine/plan/MapDestination.h"
#include "window/run/RunProgress.h"
#include "engine/journal/Undo.h"
#include "window/selection/Browsers.h"
#include "window/selection/Form7.h"
#include "window/common/MessageBoxes.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

QString g_out;
MDIForm1 *g_frame = nullptr;
QStringList g_saved;
int g_faults = 0;

void fault(const QString &shotName, const QString &what)
{
    QTextStream(stderr) << shotName << ": " << what << '\n';
    ++g_faults;
}

QString describe(const QWidget *w)
{
    QString name = w->objectName();
    if (name.isEmpty()) {
        if (auto *l = qobject_cast<const QLabel *>(w))
            name = QLatin1Char('"') + l->text() + QLatin1Char('"');
        else
            name = QString::fromLatin1(w->metaObject()->className());
    }
    return name;
}

// What the picture shows but cannot prove: a window that leaves the frame's area, and a
// caption narrower or lower than its text needs.
void checkLayout(const QString &shotName)
{
    const QRect area = g_frame->mdiArea()->viewport()->rect();
    for (QMdiSubWindow *sub : g_frame->mdiArea()->subWindowList()) {
        if (!sub->isVisible())
            continue;
        if (!area.contains(sub->geometry()))
            fault(shotName, QStringLiteral("window %1 at %2,%3 %4x%5 leaves the area %6x%7")
                                .arg(sub->windowTitle()).arg(sub->x()).arg(sub->y()).arg(sub->width())
                                .arg(sub->height()).arg(area.width()).arg(area.height()));
        for (QWidget *w : sub->findChildren<QWidget *>()) {
            if (!w->isVisible())
                continue;
            const bool caption = qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)
                                 || qobject_cast<QGroupBox *>(w);
            if (!caption)
                continue;
            const QSize need = w->minimumSizeHint();
            if (w->width() < need.width() || w->height() < need.height())
                fault(shotName, QStringLiteral("%1 in %2 is %3x%4, its text needs %5x%6")
                                    .arg(describe(w), sub->windowTitle()).arg(w->width()).arg(w->height())
                                    .arg(need.width()).arg(need.height()));
        }
    }
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

void shot(const QString &name)
{
    settle();
    checkLayout(name);
    const QString path = g_out + QLatin1Char('/') + name + QStringLiteral(".png");
    if (g_frame->grab().save(path))
        g_saved << name;
    else
        QTextStream(stderr) << "cannot write " << path << '\n';
}

// The whole screen, for a window of its own over the frame.
void shotScreen(const QString &name)
{
    settle();
    const QString path = g_out + QLatin1Char('/') + name + QStringLiteral(".png");
    if (QGuiApplication::primaryScreen()->grabWindow(0).save(path))
        g_saved << name;
    else
        QTextStream(stderr) << "cannot write " << path << '\n';
}

// Demonstration files share one date, so the path details look the same on every run.
void makeFile(const QString &host, int size)
{
    QDir().mkpath(QFileInfo(host).path());
    QFile f(host);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(QByteArray(size, 'x'));
    f.flush(); // a later write would set the time again
    f.setFileTime(QDateTime(QDate(2026, 3, 14), QTime(9, 30)), QFileDevice::FileModificationTime);
}

// Types a folder into the custom path box and presses "Go", as a person would.
void go(Form1 *f, const QString &folder)
{
    f->Combo2->setEditText(folder);
    f->GoCmd->click();
}

// Selects every file of a folder and adds them to the selected list.
void addFolder(Form1 *f, const QString &folder)
{
    go(f, folder);
    f->File1->selectAll();
    f->Addfile->click();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(g_out);

    QTemporaryDir root;
    const QString c = root.path() + QStringLiteral("/c");
    const QString d = root.path() + QStringLiteral("/d");
    FileSystem::DriveTable t;
    t.insert(QLatin1Char('c'), c);
    t.insert(QLatin1Char('d'), d);
    const QStringList osprey = {"agenda.txt",   "budget.xlsx", "holiday photo.jpg", "invoice.pdf",
                                "letter.doc",   "minutes of the spring meeting.txt", "notes.md", "plan.odt",
                                "report.lmn",   "scan back.png", "scan front.png",  "summary.txt"};
    int size = 1500;
    for (const QString &n : osprey)
        makeFile(c + QStringLiteral("/projects/osprey/") + n, size += 2900);
    for (const char *n : {"drawing.svg", "parts list.csv", "quote.pdf"})
        makeFile(c + QStringLiteral("/projects/lantern/") + QLatin1String(n), size += 41000);
    makeFile(c + QStringLiteral("/inbox/readme.txt"), 900);
    QDir().mkpath(c + QStringLiteral("/projects/lantern/archive"));
    QDir().mkpath(d + QStringLiteral("/backup"));
    FileSystem::instance().setDrives(t);
    RecordingMessageService boxes;
    setMessageService(&boxes);

    MDIForm1 frame;
    g_frame = &frame;
    StartUp(frame);
    frame.show();
    Form1 *f = frame.form1();
    shot(QStringLiteral("01-main-start"));

    // "Add Folder and Subfolders...": its question as the window asks it, then cancelled.
    go(f, QStringLiteral("c:\\projects"));
    {
        QtMessageService asked;
        setMessageService(&asked);
        QTimer::singleShot(300, [] {
            auto *question = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!question) {
                fault(QStringLiteral("01b-add-folder-filter"), QStringLiteral("the question is not shown"));
                return;
            }
            question->setTextValue(QStringLiteral("*.jpg;*.png"));
            shotScreen(QStringLiteral("01b-add-folder-filter"));
            question->reject();
        });
        f->AddFolderCmd->click();
        setMessageService(&boxes);
    }

    // Stage 1: files from three folders; the one in c:\inbox lies outside the source pivot.
    addFolder(f, QStringLiteral("c:\\projects\\osprey"));
    addFolder(f, QStringLiteral("c:\\projects\\lantern"));
    addFolder(f, QStringLiteral("c:\\inbox"));
    go(f, QStringLiteral("c:\\projects\\osprey"));
    shot(QStringLiteral("02-main-files-added"));

    f->ListViewCmd->click();
    shot(QStringLiteral("03-path-details"));
    frame.form7()->cmdCloseF7->click();

    // Stage 2: the options.
    f->FSelectedCmd->click();
    f->Option1->setChecked(true); // shows the backup extension choice
    shot(QStringLiteral("04-main-options"));
    f->Option2->setChecked(true);

    // The rename setup: first as it opens, then serial numbers behind each name.
    f->CmdRenFls->click();
    Form2 *setup = frame.form2();
    shot(QStringLiteral("05-rename-setup"));
    setup->OPSrYes->setChecked(true);
    setup->OPNum->setChecked(true);
    setup->OpSBK->setChecked(true);
    shot(QStringLiteral("06-rename-setup-serialize"));
    setup->OPChr->setChecked(true);
    setup->OPBgCAP->setChecked(true);
    setup->OPAdStYes->setChecked(true);
    setup->OPFExtYes->setChecked(true);
    shot(QStringLiteral("07-rename-setup-string"));
    setup->OPAdStNo->setChecked(true);
    setup->OPFExtNo->setChecked(true);
    // Names from the files themselves: a find and replace, and the date taken in front.
    setup->OPSrNo->setChecked(true);
    setup->OPFRYes->setChecked(true);
    setup->TextFind->setText(QStringLiteral("^([a-z]+)"));
    setup->TextReplace->setText(QStringLiteral("\\1_"));
    setup->OPDtTaken->setChecked(true);
    setup->OpDFR->setChecked(true);
    setup->TextDate->setText(QStringLiteral("yyyy-MM-dd_hhmmss_"));
    shot(QStringLiteral("07b-rename-setup-find-date"));
    setup->TextFind->setText(QStringLiteral("(abc"));
    shot(QStringLiteral("07c-rename-setup-find-error"));
    setup->OPFRNo->setChecked(true);
    setup->OPDtNo->setChecked(true);
    setup->OPNum->setChecked(true);
    setup->CmdCont->click();

    // Stage 3: the pivots.
    go(f, QStringLiteral("c:\\projects"));
    f->PPSCmd->click();
    go(f, QStringLiteral("d:\\backup"));
    f->PPBCmd->click();
    f->VrfyY->setChecked(true); // the run verifies its copies: the report offers their checksums
    shot(QStringLiteral("08-main-ready"));

    f->CmdPrv->click();
    Form8 *preview = frame.form8();
    shot(QStringLiteral("09-preview"));
    preview->Command2->click();
    shot(QStringLiteral("10-preview-text"));
    preview->Command1->click();

    // The last file under the pivot finds its destination taken; overwriting is off.
    const int last = f->FNameList.size() - 2;
    const Destination taken = MapDestination(f->FPathList[last], f->FNameList[last], last);
    QString takenHost;
    if (FileSystem::instance().toHost(taken.destPath, &takenHost))
        makeFile(takenHost, 300);
    f->StartCmd->click();
    shot(QStringLiteral("11-main-after-run"));

    // Back to the pivots with the run log kept.
    f->FSelectedCmd->click();
    go(f, QStringLiteral("d:\\backup"));
    f->PPBCmd->click();
    shot(QStringLiteral("12-main-ready-after-run"));

    f->CopiedDCmd->click();
    Form4 *report = frame.form4();
    shot(QStringLiteral("13-report"));
    report->Command1->click();
    shot(QStringLiteral("14-report-text"));
    report->cmdClose->click();

    f->mnuMSlc->trigger();
    shot(QStringLiteral("15-guide-manual"));
    frame.form5()->cmdClose->click();
    f->mnuDrag->trigger();
    shot(QStringLiteral("16-guide-drag-drop"));
    frame.form6()->cmdClose->click();
    f->mnuAbout->trigger();
    shot(QStringLiteral("17-about"));

    frame.form3()->cmdClose->click();
    // File > Undo Last Run: the undo waits at its fifth change while its progress window is shot.
    std::atomic<bool> reached{false}, shotTaken{false};
    Undo::beforeChange = [&](int index) {
        if (index != 4)
            return;
        reached = true;
        for (int i = 0; i < 500 && !shotTaken; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *progress = f->findChild<RunProgress *>();
        if (shotTaken || !reached || !progress || !progress->isVisible())
            return;
        shotScreen(QStringLiteral("18-undo-progress"));
        shotTaken = true;
    });
    watch.start(20);
    f->runProgressDelayMs = 0;
    f->mnuUndo->trigger();
    watch.stop();
    Undo::beforeChange = nullptr;

    setMessageService(nullptr);
    QTextStream(stdout) << g_saved.size() << " screenshots in " << g_out << '\n';
    return g_saved.size() == 21 && g_faults == 0 ? 0 : 1;
}
