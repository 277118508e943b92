// The copy run of the main window.
#include "app/AppState.h"
#include "app/Form1.h"
#include "app/MDIForm1.h"
#include "platform/MessageService.h"
#include "platform/ReportModel.h"
#include "reports/Form4.h"
#include "run/ResultRow.h"
#include "run/RunJournal.h"
#include "run/RunThread.h"
#include "selection/Browsers.h"
#include "selection/Form7.h"
#include "text/TextUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalBlocker>
#include <QStringListModel>

#include <memory>

namespace {

// What the run shows on the main window: log lines, selection marks and the success count
// are gathered and handed to the views in batches, so the views do not redo their work
// for every file.
class RunOutput {
public:
    RunOutput(Form1 *form, int entries) : m_form(form)
    {
        m_marks = form->List2->selectionMarks();
        m_marks.resize(entries);
    }

    void log(const QString &line) { m_pendingLog.append(line); }
    void mark(int i, bool selected)
    {
        m_marks[i] = selected;
        m_marksDirty = true;
    }
    void setSuccessCount(qint16 n) { m_successCount = n; }

    void flush()
    {
        QStringListModel *log = m_form->BCKModel;
        if (!m_pendingLog.isEmpty()) {
            const int at = log->rowCount();
            const int n = int(m_pendingLog.size());
            log->insertRows(at, n);
            // The new rows' texts are announced once, not once a line.
            {
                const QSignalBlocker quiet(log);
                for (int k = 0; k < n; ++k)
                    log->setData(log->index(at + k), m_pendingLog[k]);
            }
            emit log->dataChanged(log->index(at), log->index(at + n - 1), {Qt::DisplayRole, Qt::EditRole});
            m_pendingLog.clear();
        }
        if (m_marksDirty) {
            m_form->List2->setSelectionMarks(m_marks);
            m_marksDirty = false;
        }
        if (m_successCount > 0 && m_successCount != m_shownCount) {
            m_form->NumBCKLbl->setText(NumberText(m_successCount));
            m_shownCount = m_successCount;
        }
    }

    // A box during the run: the window behind it shows the run as far as it went.
    void showBox(const QString &text)
    {
        flush();
        ShowMessage(text);
    }

private:
    Form1 *m_form;
    QStringList m_pendingLog;
    QVector<bool> m_marks;
    bool m_marksDirty = false;
    qint16 m_successCount = 0;
    qint16 m_shownCount = 0;
};

} // namespace

void Form1::StartCmd_Click()
{
    const QChar bs = QLatin1Char('\\');

    // 1: the run takes the lists and settings as they stand now.
    RunSnapshot snapshot = RunSnapshot::current(FPathList, FNameList);
    // Nothing is touched unless the run can be recorded first.
    RunJournal journal;
    QString why;
    if (!journal.begin(snapshot, &why)) {
        ShowMessage(RunText::journalBox(RunJournal::folder(), why));
        return;
    }
    RunEngine engine(std::move(snapshot), RunEngine::Mode::Copy);
    engine.setJournal(&journal);
    const int n = engine.total();
    RunOutput out(this, n);
    RunThread thread(engine);

    // 2: the engine works on its own thread; its outcomes are put into the result table,
    // the run log and the marks here, in list order. A modal progress window with "Stop"
    // comes up once the run lasts a while; until then the window takes no input.
    std::unique_ptr<RunProgress> progress;
    QElapsedTimer started, sinceUpdate;
    started.start();
    int done = 0;
    QString current;
    std::vector<EntryOutcome> batch;
    QVector<ReportModel::Row> rows; // the result rows of a batch, added in one go
    thread.start();
    while (thread.take(batch, 20)) {
        if (!progress && started.elapsed() >= runProgressDelayMs) {
            progress = std::make_unique<RunProgress>(n, this);
            connect(progress.get(), &RunProgress::stopRequested, this, [&thread] { thread.requestStop(); });
            progress->show();
            sinceUpdate.invalidate();
        }
        for (EntryOutcome &o : batch) {
            rows.append(resultRow(o));
            for (const QString &line : o.log)
                out.log(line);
            if (o.mark != EntryMark::Unchanged)
                out.mark(o.index, o.mark == EntryMark::Select);
            if (o.success)
                out.setSuccessCount(o.successCount);
            done = o.index + 1;
            current = o.folder + bs + o.name;
            if (o.box != RunBox::None) {
                CPLsT->appendRows(rows);
                out.showBox(RunText::boxText(o.box));
                thread.boxShown();
            }
        }
        batch.clear();
        CPLsT->appendRows(rows);
        if (progress && (!sinceUpdate.isValid() || sinceUpdate.elapsed() >= 100)) {
            progress->setProgress(done, current);
            sinceUpdate.start();
        }
        // Before the progress window is up, input waits for the end of the run.
        QCoreApplication::processEvents(progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
    const bool stopped = thread.stopRequested();
    const int processed = engine.processed();
    // Entries the run did not reach stay in the list as they were, unselected.
    if (processed < n) {
        for (int i = processed; i < n; ++i)
            out.mark(i, false);
    }
    out.flush();
    progress.reset();

    const RunSummary &sum = engine.summary();
    if (sum.removeFailedSeen)
        App().RemoveFailed = sum.lastRemoveFailed ? kOn : kOff;
    // 3, 4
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
    journal.end(stopped ? QStringLiteral("stopped") : QStringLiteral("finished"), processed, n);
    UpdateUndoMenu();
    if (stopped)
        ShowMessage(RunText::stoppedBox(processed, n));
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
