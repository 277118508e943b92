// File > Save Job and Open Job of the main window.
#include "window/main/Form1.h"
#include "engine/text/MessageService.h"
#include "engine/job/Job.h"
#include "window/run/ApplyJob.h"
#include "window/main/AppState.h"
#include "window/main/MDIForm1.h"
#include "engine/fs/FileSystem.h"
#include "window/rename/Form2.h"
#include "window/selection/Browsers.h"
#include "engine/text/LetterSerial.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QFileInfo>

namespace {
// The filter is shared by both dialogs, so saving and opening offer the same extension.
const QString kJobFilter = QStringLiteral("Quillbarrow jobs (*.qbjob)");
}

void Form1::mnuSaveJob_Click()
{
    if (!mnuSaveJob->isEnabled())
        return;
    QString path = ChooseFile(QStringLiteral("Save Job"), kJobFilter, true);
    if (path.isEmpty())
        return;
    // The extension is added only when the chosen name has none: "run" becomes "run.qbjob", and
    // "run.txt" is kept as is.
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
    // The job is built from the hidden folder and name lists, not from the visible list.
    if (currentJob(FPathList, FNameList).save(path, &error))
        return true;
    ShowMessage(QStringLiteral("The job could not be saved.\r\n") + error, MessageService::Warning,
                QStringLiteral("Save Job"));
    return false;
}

bool Form1::openJob(const QString &path)
{
    Job job;
    QString error;
    // If loading fails, `applyJob` is never reached, and `error` holds the message of whichever
    // step failed.
    if (Job::load(path, &job, &error) && applyJob(this, job, job.entries, &error))
        return true;
    ShowMessage(QStringLiteral("The job could not be opened.\r\n") + error, MessageService::Warning,
                QStringLiteral("Open Job"));
    return false;
}

bool applyJob(Form1 *f, const Job &job, const QVector<JobEntry> &entries, QString *error)
{
    // Everything that can fail comes first, so a failure changes nothing.
    QStringList folders, names;
    QString src, dst;
    // Both steps only read the job, so a failure here returns before any widget or state is
    // touched.
    if (!job.driveEntries(entries, &folders, &names, error) || !job.drivePivots(&src, &dst, error))
        return false;
    if (names.isEmpty()) {
        *error = QStringLiteral("the job lists no files");
        return false;
    }

    // The button is checked with its signals blocked, and the matching `_Click` handler is then
    // called by hand, so each option's handler runs once.
    auto choose = [](QRadioButton *b) {
        const QSignalBlocker block(b);
        b->setChecked(true);
    };
    AppState &s = App();

    // Stage 1: the list.
    f->BackCmd_Click();
    f->Clearfile_Click();
    f->AppendEntries(names, folders);

    // Stage 2: "Files Selected" sets every option to "No"; then the job's choices.
    s.SrcPivot = src;
    s.DstPivot = dst;
    f->FSelectedCmd_Click();
    if (job.backupOn) {
        choose(f->Option1);
        f->Option1_Click();
        {
            // Signals are blocked while the text is set, and `ComboExtFile_Change` then applies it
            // once. This replaces the ".bck" from `Option1_Click`: "old" gives ".old", and an
            // empty text clears the extension.
            const QSignalBlocker block(f->ComboExtFile);
            f->ComboExtFile->setEditText(job.backupText);
        }
        f->ComboExtFile_Change();
    }
    if (job.overwrite) {
        choose(f->OvwrY);
        f->OvwrY_Click();
    }
    if (job.deleteSource) {
        choose(f->Option6);
        f->Option6_Click();
    }
    if (job.verify) {
        choose(f->VrfyY);
        f->VrfyY_Click();
    }
    if (job.onlyChanged) {
        choose(f->ChngY);
        f->ChngY_Click();
    }

    // The rules as Continue leaves them, so the setup window shows them when opened.
    Rules() = job.rules;
    s.SerialStartNum = job.serialStartNum;
    s.SerialStartStr = job.serialStartStr;
    s.SerialStartValue = LettersToNumber(job.serialStartStr);
    // The end is the start plus the selected count less one, never before the start. For example,
    // a start value of 5 with 3 selected gives the letters for 7.
    s.SerialEndStr = NumberToLetters(s.SerialStartValue + double(qMax(s.SelectedCount - 1, 0)));
    s.AddString = job.addString;
    // The job keeps the extension without its dot. For example, "txt" becomes ".txt".
    s.NewExt = QLatin1Char('.') + job.newExt;
    s.RemoveCount = job.removeCount;
    s.FindReplace = job.findReplace;
    s.DateName = job.date;
    s.ByDate = job.byDate;
    s.DatePattern = job.datePattern;
    s.SetupAccepted = kOn;
    if (MDIForm1 *frame = MDIForm1::instance()) {
        // Opening the setup window marks every choice from the rules but the serial's case.
        if (Form2 *setup = frame->existingForm2()) {
            if (job.rules.SerialCase == LetterCaseKind::Capital)
                choose(setup->OPBgCAP);
            else
                choose(setup->OPSmCAP);
        }
    }
    if (job.renameOn) {
        // The rename option is checked without its handler, and `RenameOn` is set directly.
        choose(f->Option4);
        s.RenameOn = kOn;
    }

    // The pivots, as picked in the folder box.
    if (!job.pivotOn)
        f->cmdPvtN_Click();
    // The browsers move only to a destination that exists as a folder, with its first two
    // characters as the drive, such as "D:".
    if (FileSystem::instance().isFolder(dst)) {
        f->Drive1->setDrive(dst.left(2));
        f->Dir1->setPath(dst);
    }
    f->PPBLabel->setText(s.DstPivot);
    f->ShowDateFolders();
    f->ShowRunGroup(kOn);
    return true;
}
