// Drives the program's windows into their states on demonstration files and saves a PNG of
// the frame for each: quillbarrow_screens <output folder>.
#include "app/AppState.h"
#include "app/Form1.h"
#include "app/MDIForm1.h"
#include "platform/FileSystem.h"
#include "platform/MessageService.h"
#include "selection/Browsers.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

QString g_out;
MDIForm1 *g_frame = nullptr;

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

void shot(const QString &name)
{
    settle();
    g_frame->grab().save(g_out + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void makeFile(const QString &host, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(host).path());
    QFile f(host);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

// Types a folder into the custom path box and presses "Go", as a person would.
void go(Form1 *f, const QString &folder)
{
    f->Combo2->setEditText(folder);
    f->GoCmd->click();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(g_out);

    QTemporaryDir root;
    FileSystem::DriveTable t;
    t.insert(QLatin1Char('c'), root.path() + QStringLiteral("/c"));
    t.insert(QLatin1Char('d'), root.path() + QStringLiteral("/d"));
    const QStringList names = {"agenda.txt", "budget-2026.xlsx", "holiday photo.jpg", "invoice-0042.pdf",
                               "letter.doc", "minutes.txt", "notes.md", "plan.odt", "report.lmn",
                               "scan-001.png", "scan-002.png", "summary.txt"};
    for (const QString &n : names)
        makeFile(root.path() + QStringLiteral("/c/projects/osprey/") + n, QByteArray(2048, 'x'));
    QDir().mkpath(root.path() + QStringLiteral("/c/projects/lantern"));
    QDir().mkpath(root.path() + QStringLiteral("/d/backup"));
    FileSystem::instance().setDrives(t);
    RecordingMessageService boxes;
    setMessageService(&boxes);

    MDIForm1 frame;
    g_frame = &frame;
    frame.resize(1280, 1000);
    StartUp(frame);
    frame.show();
    Form1 *f = frame.form1();
    shot(QStringLiteral("main-stage1-start"));

    go(f, QStringLiteral("c:\\projects\\osprey"));
    f->File1->selectAll();
    f->Addfile->click();
    shot(QStringLiteral("main-stage1-files"));

    f->FSelectedCmd->click();
    shot(QStringLiteral("main-stage2"));

    go(f, QStringLiteral("c:\\projects"));
    f->PPSCmd->click();
    go(f, QStringLiteral("d:\\backup"));
    f->PPBCmd->click();
    shot(QStringLiteral("main-stage3"));

    setMessageService(nullptr);
    return 0;
}
