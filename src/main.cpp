#include "app/MDIForm1.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillbarrow"));
    QApplication::setApplicationVersion(QStringLiteral("4.1"));
    QApplication::setDesktopFileName(QStringLiteral("org.quillbarrow.Quillbarrow"));
    QApplication::setWindowIcon(MDIForm1::appIcon());
    MDIForm1 frame;
    StartUp(frame);
    frame.showMaximized();
    return app.exec();
}
