// Preview and copied details, started from the main window.
#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "engine/text/MessageService.h"
#include "window/reports/ReportModel.h"
#include "window/reports/Form4.h"
#include "window/reports/Form8.h"
#include "engine/plan/MediaDates.h"
#include "window/reports/ResultRow.h"
#include "window/selection/Browsers.h"
#include "engine/text/TextUtil.h"

#include <QCoreApplication>
#include <QEventLoop>


namespace {

// Deselects the given rows of the list in one linear selection change.
void deselectEntries(SelectedListView *list, const QVector<int> &rows)
{
    QVector<bool> marks = list->selectionMarks();
    for (int i : rows)
        if (i < marks.size())
            marks[i] = false;
    list->setSelectionMarks(marks);
}

} // namespace

void Form1::CmdPrv_Click()
{
    // 1
    PreVW->clearRows();
    PreVW->clearColumns();
    PreVW->addColumn(QStringLiteral("Count"), 15);
    PreVW->addColumn(QStringLiteral("Source Path"), 20);
    PreVW->addColumn(QStringLiteral("Source Filename"), 30);
    PreVW->addColumn(QStringLiteral("Destination Path"), 20);
    PreVW->addColumn(QStringLiteral("Destination Filename"), 30);
    PreVW->addColumn(QStringLiteral("Message"), 17, Qt::AlignRight);

    // 2, 3: the run's own steps, touching nothing; rows go into the table in one go.
    RunSnapshot snapshot = runSnapshot();
    // The dates are read on threads of their own while the walk goes on behind them; where it
    // catches up with them it waits, the window drawing itself meanwhile.
    const std::shared_ptr<DateCache> dates = snapshot.map.readsDates() ? snapshot.map.dates : nullptr;
    RunEngine::readDates(snapshot);
    RunEngine engine(std::move(snapshot), RunEngine::Mode::Preview);
    // Rows go in a block at a time, so the table is all there is of them at the end.
    constexpr int kBlock = 4096;
    QVector<ReportModel::Result> rows;
    rows.reserve(kBlock);
    PreVW->reserve(engine.total());
    QVector<int> outside; // entries that failed the pivot test
    while (!engine.atEnd()) {
        while (dates && !dates->waitRead(engine.processed(), 5))
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const EntryOutcome o = engine.next();
        if (o.mark == EntryMark::Deselect)
            outside.append(o.index);
        // Shown at the first such name, while the walk goes on.
        if (o.box != RunBox::None)
            ShowMessage(RunText::boxText(o.box));
        rows.append(resultRow(o));
        if (rows.size() == kBlock)
            PreVW->appendResults(rows);
    }
    PreVW->appendResults(rows);
    if (!outside.isEmpty())
        deselectEntries(List2, outside);
    const RunSummary &sum = engine.summary();
    if (sum.removeFailedSeen)
        App().RemoveFailed = sum.lastRemoveFailed ? kOn : kOff;

    // 4, then the same-destination summary
    if (sum.srcPivotFailed)
        ShowMessage(RunText::SrcPivotBox);
    if (sum.sameDestination)
        ShowMessage(RunText::SameDestinationBox);
    // 5
    if (MDIForm1 *frame = MDIForm1::instance())
        frame->form8()->PreviewLST();
}

void Form1::CopiedDCmd_Click()
{
    MDIForm1 *frame = MDIForm1::instance();
    if (!frame)
        return;
    Form4 *report = frame->form4();
    // 1
    report->bringToFront();
    // 2
    report->showMaximizedInFrame();
    report->PreviewCPLST();
    hideInFrame();
}
