// File > Undo Last Run.
#include "app/Form1.h"
#include "platform/MessageService.h"
#include "run/RunJournal.h"
#include "run/Undo.h"
#include "selection/Browsers.h"

#include <QAction>
#include <QApplication>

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
    const UndoPlan plan = Undo::plan(Undo::lastRun());
    if (!plan.undoable()) {
        ShowMessage(plan.problem);
        UpdateUndoMenu();
        return;
    }
    if (!AskYesNo(Undo::question(plan)))
        return;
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
