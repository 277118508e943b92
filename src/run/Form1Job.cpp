// File > Save Job and Open Job of the main window.
#include "app/Form1.h"
#include "platform/MessageService.h"
#include "run/Job.h"

#include <QAction>
#include <QFileInfo>

namespace {
// Both file dialogs use this filter.
const QString kJobFilter = QStringLiteral("Quillbarrow jobs (*.qbjob)");
}

void Form1::mnuSaveJob_Click()
{
    // The handler returns at once while its menu item is disabled, whoever calls it.
    if (!mnuSaveJob->isEnabled())
        return;
    QString path = ChooseFile(QStringLiteral("Save Job"), kJobFilter, true);
    if (path.isEmpty())
        return;
    // A typed name with no suffix gets .qbjob; a name with any other suffix is kept as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".qbjob");
    saveJob(path);
}

void Form1::mnuOpenJob_Click()
{
    if (!mnuOpenJob->isEnabled())
        return;
    const QString path = ChooseFile(QStringLiteral("Open Job"), kJobFilter, false);
    if (!path.isEmpty())
        openJob(path);
}

bool Form1::saveJob(const QString &path)
{
    QString error;
    // Writes the current path and name lists as a job. On failure, the error text follows a fixed
    // first line.
    if (Job::current(FPathList, FNameList).save(path, &error))
        return true;
    ShowMessage(QStringLiteral("The job could not be saved.\r\n") + error, MessageService::Warning,
                QStringLiteral("Save Job"));
    return false;
}

bool Form1::openJob(const QString &path)
{
    Job job;
    QString error;
    // Both loading and applying to the lists must succeed; either failure fills error.
    if (Job::load(path, &job, &error) && applyJob(this, job, job.entries, &error))
        return true;
    ShowMessage(QStringLiteral("The job could not be opened.\r\n") + error, MessageService::Warning,
                QStringLiteral("Open Job"));
    return false;
}
