// The copy run of the main window.
#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "engine/text/MessageService.h"
#include "window/reports/ReportModel.h"
#include "window/reports/Form4.h"
#include "window/reports/Form8.h"
#include "engine/job/Job.h"
#include "window/reports/ResultRow.h"
#include "engine/journal/RunJournal.h"
#include "engine/run/RunPhases.h"
#include "engine/run/RunThread.h"
#include "window/run/RunProgress.h"
#include "window/common/FreedMemory.h"
#include "window/selection/Browsers.h"
#include "window/selection/Form7.h"
#include "engine/text/TextUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QStringListModel>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// What the run shows on the main window: log lines, selection marks and the success count
// are gathered and handed to the views in batches, so the views do not redo their work
// for every file. While the run goes on, the selected list shows the entries that have not
// succeeded yet; marks stay by entry index until the end of the run.
class RunOutput {
public:
    RunOutput(Form1 *form, int entries) : m_form(form)
    {
        m_marks = form->List2->selectionMarks();
        m_marks.resize(entries);
        m_shown.resize(size_t(form->List2Model->rowCount()));
        for (size_t k = 0; k < m_shown.size(); ++k)
            m_shown[k] = int(k);
    }

    void log(const QString &line) { m_pendingLog.append(line); }
    void mark(int i, bool selected)
    {
        m_marks[i] = selected;
        m_marksDirty = true;
    }
    void setSuccessCount(int n) { m_successCount = n; }
    // A success: selected, and gone from the list as shown. In list order.
    void leave(int i)
    {
        m_marks[i] = true;
        m_leaving.push_back(i);
    }

    void flush()
    {
        if (!m_leaving.empty())
            removeLeaving();
        if (!m_pendingLog.isEmpty()) {
            m_form->AddRunLogLines(m_pendingLog);
            m_pendingLog.clear();
        }
        if (m_marksDirty) {
            if (m_shown.size() == size_t(m_marks.size())) {
                m_form->List2->setSelectionMarks(m_marks);
            } else {
                QVector<bool> shown(qsizetype(m_shown.size()));
                for (size_t k = 0; k < m_shown.size(); ++k)
                    shown[qsizetype(k)] = m_marks.value(m_shown[k]);
                m_form->List2->setSelectionMarks(shown);
            }
            m_marksDirty = false;
        }
        if (m_successCount > 0 && m_successCount != m_shownCount) {
            m_form->NumBCKLbl->setText(NumberText(m_successCount));
            m_shownCount = m_successCount;
        }
    }

    // The end of the run: the hidden lists lose the successes that the list shows gone, so
    // that they and the marks agree again, entry for row.
    void finish()
    {
        flush();
        QStringList &names = m_form->FNameList, &folders = m_form->FPathList;
        if (m_shown.size() == size_t(names.size()))
            return;
        QStringList keptNames, keptFolders;
        keptNames.reserve(qsizetype(m_shown.size()));
        keptFolders.reserve(qsizetype(m_shown.size()));
        for (int i : m_shown) {
            keptNames.append(names[i]);
            keptFolders.append(folders.value(i));
        }
        names = keptNames;
        folders = keptFolders;
    }

    // A box during the run: the window behind it shows the run as far as it went.
    void showBox(const QString &text)
    {
        flush();
        ShowMessage(text);
    }

private:
    // The rows of the entries that succeeded since the last flush go, a block of rows at a
    // time, from the back so that the rows in front keep their places.
    void removeLeaving()
    {
        std::vector<char> going(m_shown.size(), 0);
        size_t k = 0;
        for (int i : m_leaving) {
            k = size_t(std::lower_bound(m_shown.begin() + qint64(k), m_shown.end(), i) - m_shown.begin());
            if (k < m_shown.size() && m_shown[k] == i)
                going[k] = 1;
        }
        m_leaving.clear();
        QStringListModel *list = m_form->List2Model;
        for (size_t end = m_shown.size(); end > 0;) {
            if (!going[end - 1]) {
                --end;
                continue;
            }
            size_t begin = end - 1;
            while (begin > 0 && going[begin - 1])
                --begin;
            list->removeRows(int(begin), int(end - begin));
            end = begin;
        }
        size_t kept = 0;
        for (size_t r = 0; r < m_shown.size(); ++r)
            if (!going[r])
                m_shown[kept++] = m_shown[r];
        m_shown.resize(kept);
    }

    Form1 *m_form;
    QStringList m_pendingLog;
    QVector<bool> m_marks;
    std::vector<int> m_shown;   // the entry of each row of the list as shown
    std::vector<int> m_leaving; // entries that succeeded, still shown
    bool m_marksDirty = false;
    int m_successCount = 0;
    int m_shownCount = 0;
};

} // namespace

void Form1::StartCmd_Click()
{
    const QChar bs = QLatin1Char('\\');

    RunPhases::mark("Start clicked");
    // The preview's rows are given back to make room for the run's, unless they are on show.
    MDIForm1 *shownIn = MDIForm1::instance();
    if (Form8 *preview = shownIn ? shownIn->existingForm8() : nullptr; !preview)
        PreVW->clearRows();
    else if (!preview->isShown())
        preview->releaseRows();
    // 1: the run takes the lists and settings as they stand now.
    RunSnapshot snapshot = runSnapshot();
    readDatesAside(snapshot);
    RunEngine engine(snapshot, RunEngine::Mode::Copy);
    RunPhases::mark("run: snapshot taken");
    // The journal's plan lines are written by the room check, or worked out beside it.
    engine.startPlan();
    // A run its drives cannot hold starts only when the user says so; "No" touches nothing.
    // Every destination's drive is looked at, on a thread of its own.
    if (const auto shortfall = offWindowThread([&engine] { return engine.spaceShortfall(); });
        !shortfall.empty() && !AskYesNo(RunText::spaceBox(shortfall)))
        return;
    RunPhases::mark("run: room checked");
    // Nothing is touched unless the run can be recorded first.
    RunJournal journal;
    QString why;
    QByteArray planned = engine.planLines();
    RunPhases::mark("run: plan lines worked out");
    // The journal keeps the job's settings; its entries are the plan's lines.
    if (!journal.begin(snapshot, currentJob(QStringList(), QStringList()).toJson(), &why, &planned)) {
        ShowMessage(RunText::journalBox(RunJournal::folder(), why));
        return;
    }
    planned = QByteArray(); // on the disk: not kept for the whole run
    RunPhases::mark("run: journal begun");
    m_resumeKept.reset(); // the resumed plan is run once
    engine.setJournal(&journal);
    const int n = engine.total();
    // Checksums name each verified copy by its path below the destination pivot.
    LastRunDstPivot = App().DstPivot;
    const qsizetype belowPivot = LastRunDstPivot.size() + 1;
    LastRunChecksums.clear();
    RunOutput out(this, n);
    CPLsT->reserve(CPLsT->count() + n + 1); // room for the run's rows and its end row, not grown as they come
    RunThread thread(engine);

    // 2: the engine works on its own thread; its outcomes are put into the result table,
    // the run log and the marks here, in list order. A modal progress window with "Stop"
    // comes up once the run lasts a while; until then the window takes no input.
    std::unique_ptr<RunProgress> progress;
    QElapsedTimer started, sinceUpdate, sinceShown;
    started.start();
    sinceShown.start();
    int done = 0;
    int processed = 0;
    std::vector<char> reached(size_t(n), 0); // entries with an outcome that counts
    QString current;
    std::vector<EntryOutcome> batch;
    QVector<ReportModel::Result> rows; // the result rows of a batch, added in one go
    thread.start();
    while (thread.take(batch, 20)) {
        if (!progress && started.elapsed() >= runProgressDelayMs) {
            progress = std::make_unique<RunProgress>(n, this);
            connect(progress.get(), &RunProgress::stopRequested, this, [&thread] { thread.requestStop(); });
            progress->show();
            sinceUpdate.invalidate();
        }
        const EntryOutcome *last = nullptr; // the progress window names the batch's last file
        for (EntryOutcome &o : batch) {
            // A copy abandoned at Stop is not processed: no row, no line, as if not reached.
            if (o.cancelled)
                continue;
            reached[size_t(o.index)] = 1;
            ++processed;
            rows.append(resultRow(o));
            for (const QString &line : o.log)
                out.log(line);
            if (o.success) {
                out.setSuccessCount(o.successCount);
                out.leave(o.index);
            } else if (o.mark != EntryMark::Unchanged) {
                out.mark(o.index, o.mark == EntryMark::Select);
            }
            if (o.hashed) {
                QString path = o.destPath.mid(belowPivot);
                path.replace(bs, QLatin1Char('/'));
                LastRunChecksums.append({std::move(path), o.hashHigh, o.hashLow});
            }
            done = o.index + 1;
            last = &o;
            if (o.box != RunBox::None) {
                CPLsT->appendResults(rows);
                out.showBox(RunText::boxText(o.box));
                thread.boxShown();
            }
        }
        if (last)
            current = last->folder + bs + last->name;
        batch.clear();
        CPLsT->appendResults(rows);
        if (progress && (!sinceUpdate.isValid() || sinceUpdate.elapsed() >= 100)) {
            progress->setProgress(done, current);
            sinceUpdate.start();
        }
        // The log and the list follow the run a few times a second.
        if (runViewUpdateMs > 0 && sinceShown.elapsed() >= runViewUpdateMs) {
            out.flush();
            sinceShown.start();
        }
        // Before the progress window is up, input waits for the end of the run.
        QCoreApplication::processEvents(progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
    RunPhases::mark("run: last outcome taken");
    const bool stopped = thread.stopRequested();
    // Entries the run did not reach stay in the list as they were, unselected.
    if (processed < n) {
        for (int i = 0; i < n; ++i)
            if (!reached[size_t(i)])
                out.mark(i, false);
    }
    out.finish();
    RunPhases::mark("run: views final");
    // Done means on the device: the end boxes come once the drives hold what the run wrote.
    const bool flushed = flushToDrives(engine, progress, this, runProgressDelayMs);
    progress.reset();
    RunPhases::mark("run: flushed");
    if (!flushed)
        ShowMessage(RunText::FlushFailedBox);

    const RunSummary &sum = engine.summary();
    if (sum.removeFailedSeen)
        App().RemoveFailed = sum.lastRemoveFailed ? kOn : kOff;
    // 3, 4; what a drive could not keep comes after the run's own lines
    for (const QString &line : sum.notKept) {
        AddRunLogLine(line);
        CPLsT->addRow(line);
    }
    AddRunLogLine(RunText::EndLine);
    CPLsT->addRow(RunText::EndRow);
    // 5, then the folder and same-destination summaries, then 6
    if (sum.srcPivotFailed)
        ShowMessage(RunText::SrcPivotBox);
    if (sum.destFolderFailed)
        ShowMessage(RunText::NoFolderBox);
    if (sum.sameDestination)
        ShowMessage(RunText::SameDestinationBox);
    if (sum.overwriteBlocked)
        ShowMessage(RunText::OverwriteBox);
    // 7
    ClearSelectedFiles_Click();
    MDIForm1 *frame = MDIForm1::instance();
    // 8
    if (frame) {
        if (Form4 *form4 = frame->existingForm4(); form4 && form4->isShown())
            form4->CopiedDCmd1();
        // 9
        if (Form7 *form7 = frame->existingForm7(); form7 && form7->isShown())
            ListViewCmd_Click();
    }
    // 10
    bringToFront();
    // 11
    Option3_Click();
    // 12
    BackCmd_Click();
    // 13
    Dir1->refresh();
    Dir1_Change();
    RunPhases::mark("run: window back to its first stage");
    journal.end(stopped ? QStringLiteral("stopped") : QStringLiteral("finished"), processed, n);
    UpdateUndoMenu();
    RunPhases::mark("run: journal ended");
    if (stopped)
        ShowMessage(RunText::stoppedBox(processed, n));
    // Once the engine is gone: what its threads freed goes back to the system, not kept
    // for them in pools no later step draws on.
    QTimer::singleShot(0, this, [] { giveBackFreedMemory(); });
}

qint16 Form1::FileExist(const QString &path1, const QString &file1x)
{
    const QString wanted = file1x.toLower();
    if (!File1->setPath(path1))
        return kOff;
    for (const QString &listed : File1->items())
        if (listed.toLower() == wanted)
            return kOn;
    return kOff;
}
