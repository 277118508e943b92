#include "TestSupport.h"

#include "app/AppState.h"
#include "app/Form1.h"
#include "app/MDIForm1.h"
#include "rename/RenameRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TestDrives::TestDrives()
{
    FileSystem::DriveTable t;
    for (const char *d : {"c", "d", "e"}) {
        const QString dir = root.path() + QLatin1Char('/') + QLatin1String(d);
        QDir().mkpath(dir);
        t.insert(QLatin1Char(d[0]), dir);
    }
    FileSystem::instance().setDrives(t);
    setMessageService(&messages);
}

TestDrives::~TestDrives()
{
    setMessageService(nullptr);
    FileSystem::instance().setDrives(FileSystem::defaultDrives());
}

QString TestDrives::host(const QString &drivePath) const
{
    QString h;
    FileSystem::instance().toHost(drivePath, &h);
    return h;
}

void TestDrives::makeFile(const QString &drivePath, const QByteArray &content)
{
    const QString h = host(drivePath);
    QDir().mkpath(QFileInfo(h).path());
    QFile f(h);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

void TestDrives::makeDir(const QString &drivePath) { QDir().mkpath(host(drivePath)); }

QByteArray TestDrives::read(const QString &drivePath) const
{
    QFile f(host(drivePath));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool TestDrives::exists(const QString &drivePath) const
{
    const QString h = host(drivePath);
    return !h.isEmpty() && QFileInfo::exists(h);
}

TestApp::TestApp()
{
    resetAppState();
    resetRenameRules();
    frame = std::make_unique<MDIForm1>();
    StartUp(*frame);
}

TestApp::~TestApp()
{
    frame.reset();
    resetAppState();
    resetRenameRules();
}

Form1 *TestApp::form1() const { return frame->form1(); }
