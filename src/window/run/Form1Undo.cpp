// File > Undo Last Run.
#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/AppState.h"
#include "engine/text/MessageService.h"
#include "window/run/ApplyJob.h"
#include "engine/journal/Resume.h"
#include "engine/journal/RunJournal.h"
#include "window/run/RunProgress.h"
#include "window/common/FreedMemory.h"
#include "engine/journal/Undo.h"
#include "window/selection/Browsers.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <QJsonObject>

#include <atomic>
#include <mutex>

struct Form1::ResumeKept {
    RunSnapshot snapshot; // planned entries
    QJsonObject setup;    // the settings as "Yes" left them
    QHash<QString, QString> parked; // listed source -> the parked name the run takes it from
};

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
    // Reading the journal and the files it names is the disk's work, not the window's.
    const UndoPlan plan = offWindowThread([] { return Undo::plan(Undo::lastRun()); });
    if (!plan.undoable()) {
        ShowMessage(plan.problem);
        UpdateUndoMenu();
        return;
    }
    if (!AskYesNo(Undo::question(plan)))
        return;

    // Undone as a run is done: on a thread of its own, with the progress window and Stop once
    // it lasts a while; until then the window paints and takes no input.
    std::atomic<bool> stop{false};
    std::mutex lock;
    int done = 0;
    QString current;
    std::future<UndoResult> undoing = std::async(std::launch::async, [&] {
        return Undo::run(plan, &stop, [&](int index, const QString &path) {
            std::lock_guard<std::mutex> hold(lock);
            done = index + 1;
            current = path;
        });
    });
    std::unique_ptr<RunProgress> progress;
    QElapsedTimer started;
    started.start();
    while (undoing.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (!progress && started.elapsed() >= runProgressDelayMs) {
            progress = std::make_unique<RunProgress>(plan.total(), this, RunProgress::Kind::Undo);
            connect(progress.get(), &RunProgress::stopRequested, this, [&stop] { stop = true; });
            progress->show();
        }
        if (progress) {
            std::lock_guard<std::mutex> hold(lock);
            progress->setProgress(done, current);
        }
        QCoreApplication::processEvents(progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
    const UndoResult r = undoing.get();
    progress.reset();
    AddRunLogLines(r.log);
    Dir1->refresh();
    Dir1_Change();
    ShowMessage(Undo::resultBox(r));
    UpdateUndoMenu();
    QTimer::singleShot(0, this, [] { giveBackFreedMemory(); });
}

bool Form1::ResumeUnfinishedRun()
{
    Undo::removeStaleTemporaries(Undo::lastRun());
    const QString path = unfinishedRunJournal();
    if (path.isEmpty())
        return false;
    // Its temporary files go whatever the answer; it is asked about once. Every entry's files
    // are looked at, on a thread of its own.
    const ResumePlan plan = offWindowThread([&path] { return Resume::plan(path); });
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
    Resume::clearStaleCopies(plan);
    m_resumeKept.reset();
    if (plan.snapshot.planned) {
        m_resumeKept = std::make_shared<ResumeKept>();
        m_resumeKept->snapshot = plan.snapshot;
        m_resumeKept->parked = plan.parked;
        m_resumeKept->setup = snapshotSetup(currentSnapshot(FPathList, FNameList));
    }
    return true;
}

RunSnapshot Form1::runSnapshot()
{
    RunSnapshot s = currentSnapshot(FPathList, FNameList);
    if (!m_resumeKept)
        return s;
    // Anything changed since makes it a new run, mapped as any other.
    const RunSnapshot &planned = m_resumeKept->snapshot;
    if (s.entries.size() != planned.entries.size() || snapshotSetup(s) != m_resumeKept->setup) {
        m_resumeKept.reset();
        return s;
    }
    QHash<QString, int> at;
    at.reserve(planned.entries.size());
    for (int i = 0; i < planned.entries.size(); ++i)
        at.insert(planned.entries[i].folder + QLatin1Char('\\') + planned.entries[i].name, i);
    for (RunEntry &e : s.entries) {
        const QString listed = e.folder + QLatin1Char('\\') + e.name;
        const auto it = at.constFind(m_resumeKept->parked.value(listed, listed));
        if (it == at.constEnd()) {
            m_resumeKept.reset();
            return currentSnapshot(FPathList, FNameList);
        }
        const RunEntry &p = planned.entries[*it];
        e.folder = p.folder; // a parked file is taken from its temporary name
        e.name = p.name;
        e.plannedFolder = p.plannedFolder;
        e.plannedName = p.plannedName;
        e.plannedRemoveFailed = p.plannedRemoveFailed;
    }
    s.planned = true;
    s.kept = planned.kept;
    return s;
}
