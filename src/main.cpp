/*
 * Serves a command-line request without starting the window toolkit. Otherwise it names the
 * application, parses the window arguments (returning 2 when they are rejected) and shows the
 * maximized frame.
 */
#include "cli/CommandLine.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    // The command line needs no display, so it never starts the window's toolkit.
    if (wantsCommandLine(argc, argv))
        return runCommandLine(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillbarrow"));
    QApplication::setApplicationVersion(QStringLiteral("4.1"));
    QApplication::setDesktopFileName(QStringLiteral("org.quillbarrow.Quillbarrow"));
    QApplication::setWindowIcon(MDIForm1::appIcon());
    QString jobFile;
    if (!windowArguments(QApplication::arguments(), &jobFile))
        return 2;
    MDIForm1 frame;
    StartUp(frame);
    frame.showMaximized();
    // An unfinished earlier run is offered before any job file from the arguments is opened.
    frame.form1()->ResumeUnfinishedRun();
    if (!jobFile.isEmpty())
        frame.form1()->openJob(jobFile);
    return app.exec();
}
