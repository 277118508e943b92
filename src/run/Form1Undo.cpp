// File > Undo Last Run.
#include "app/AppState.h"
#include "app/Form1.h"
#include "platform/MessageService.h"
#include "run/ApplyJob.h"
#include "run/Resume.h"
#include "run/RunJournal.h"
#include "run/Undo.h"
#include "selection/Browsers.h"

#include <QAction>
#include <QApplication>

// Enables Undo only when a last run is recorded, its journal header reads without problem, and it
// was not undone already. Otherwise the reason becomes both the tooltip and the status tip.
void Form1::UpdateUndoMenu()
{
    const QString last = Undo::lastRun();
    QString why;
    if (last.isEmpty())
        why = QStringLiteral("No run has been recorded yet.");
    else if (why = journalHeaderProblem(last); why.isEmpty() && Undo::wasUndone(last))
        why = QStringLiteral("The last run was undone already.");
    mnuUndo->setEnabled(why.isEmpty());
    const QString tip = why.isEmpty() ? QStringLiteral("Take back what the last run did") : why;
    mnuUndo->setToolTip(tip);
    mnuUndo->setStatusTip(tip);
}

void Form1::mnuUndo_Click()
{
    // The plan is built afresh on each click; when it cannot be undone, the menu is refreshed to
    // show why.
    const UndoPlan plan = Undo::plan(Undo::lastRun());
    if (!plan.undoable()) {
        ShowMessage(plan.problem);
        UpdateUndoMenu();
        return;
    }
    if (!AskYesNo(Undo::question(plan)))
        return;
    // The wait cursor covers only the blocking undo call.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const UndoResult r = Undo::run(plan);
    QApplication::restoreOverrideCursor();
    for (const QString &line : r.log)
        AddRunLogLine(line);
    Dir1->refresh();
    Dir1_Change();
    ShowMessage(Undo::resultBox(r));
    UpdateUndoMenu();
}

// Returns true only when the unfinished run's record reads back, some entries remain, the user
// agrees, and its job is put back into the list.
bool Form1::ResumeUnfinishedRun()
{
    const QString path = unfinishedRunJournal();
    if (path.isEmpty())
        return false;
    // Its temporary files go whatever the answer; it is asked about once.
    const ResumePlan plan = Resume::plan(path);
    closeUnfinishedJournal(path, QStringLiteral("interrupted"));
    UpdateUndoMenu();
    if (!plan.problem.isEmpty()) {
        ShowMessage(QStringLiteral("The last run did not finish, and its record cannot be read back:\r\n") + plan.problem);
        return false;
    }
    if (plan.notProcessed() == 0 || !AskYesNo(Resume::question(plan)))
        return false;
    Job job;
    QString error;
    if (!Job::fromJson(plan.job, &job, &error) || !applyJob(this, job, job.entries, &error)) {
        ShowMessage(QStringLiteral("The files of the last run cannot be put back into the list:\r\n") + error);
        return false;
    }
    // The planned destinations are restored before stale copies are cleared.
    App().PlannedDest = plan.planned;
    Resume::clearStaleCopies(plan);
    return true;
}
