#include "app/MDIForm1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillbarrow"));
    QApplication::setApplicationVersion(QStringLiteral("4.1"));
    MDIForm1 frame;
    StartUp(frame);
    frame.showMaximized();
    return app.exec();
}
