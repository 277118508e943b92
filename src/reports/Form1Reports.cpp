// Preview and copied details, started from the main window.
#include "app/AppState.h"
#include "app/Form1.h"
#include "app/MDIForm1.h"
#include "platform/MessageService.h"
#include "platform/ReportModel.h"
#include "reports/Form4.h"
#include "reports/Form8.h"
#include "run/MapDestination.h"
#include "selection/Browsers.h"
#include "text/TextUtil.h"


namespace {
// Message-column texts for preview rows whose entry failed the pivot test or the removal check.
const char *const kPreviewPivotError = "Source File Error. Please reselect Pivot Path for Source";
const char *const kPreviewRemoveError = "Too many characters to be removed. String removal is not performed.";
// Deselects the given rows of the list in one linear selection change.
void deselectEntries(SelectedListView *list, const QVector<int> &rows)
{
    // Changes a copy of all the marks and sets it back once, so the list updates a single time.
    // Indexes past the end are skipped.
    QVector<bool> marks = list->selectionMarks();
    for (int i : rows)
        if (i < marks.size())
            marks[i] = false;
    list->setSelectionMarks(marks);
}

} // namespace

// Rebuilds the preview from the chosen files. Each entry is mapped to its destination and failures
// get a message in the last column. The table is then filled in one call, failed-pivot entries are
// deselected, and the preview window is refreshed.
void Form1::CmdPrv_Click()
{
    AppState &s = App();
    // 1
    PreVW->clearRows();
    PreVW->clearColumns();
    // Columns are rebuilt on each preview, so the table always has these six; the numbers are the
    // widths given to addColumn.
    PreVW->addColumn(QStringLiteral("Count"), 15);
    PreVW->addColumn(QStringLiteral("Source Path"), 20);
    PreVW->addColumn(QStringLiteral("Source Filename"), 30);
    PreVW->addColumn(QStringLiteral("Destination Path"), 20);
    PreVW->addColumn(QStringLiteral("Destination Filename"), 30);
    PreVW->addColumn(QStringLiteral("Message"), 17, Qt::AlignRight);

    // 2
    qint16 counter = 0;
    bool pivotFailed = false;
    bool removeBoxShown = false;

    // 3: rows are gathered and put into the table in one go.
    const int n = int(qMin(FNameList.size(), FPathList.size()));
    QVector<ReportModel::Row> rows;
    rows.reserve(n);
    QVector<int> outside; // entries that failed the pivot test
    for (int i = 0; i < n; ++i) {
        ReportModel::Row row(ReportModel::kCells);
        row[0] = NumberText(i + 1);
        row[1] = FPathList[i];
        row[2] = FNameList[i];
        // Only entries passing both checks raise the counter, so failures use up no serial. If the
        // second of three files fails the pivot, the first and third are mapped with 0 and 1.
        const Destination d = MapDestination(FPathList[i], FNameList[i], counter);
        row[3] = d.destFolder;
        row[4] = d.destName;
        if (!d.pivotPassed) {
            outside.append(i);
            pivotFailed = true;
            row[5] = QLatin1String(kPreviewPivotError);
        } else if (s.RenameOn && s.RemoveFailed) {
            // Shown at the first such name, while the walk goes on.
            if (!removeBoxShown) {
                ShowMessage(QStringLiteral("One or more files have too many characters to \r\n"
                                           "be removed or, removal causes creation of an invalid filename :\r\n"
                                           "this file will not be copied/renamed."));
                removeBoxShown = true;
            }
            row[5] = QLatin1String(kPreviewRemoveError);
        } else {
            ++counter;
        }
        rows.append(std::move(row));
    }
    PreVW->setRows(std::move(rows));
    // Only entries that failed the pivot lose their selection in the source list.
    if (!outside.isEmpty())
        deselectEntries(List2, outside);

    // 4
    if (pivotFailed)
        ShowMessage(QStringLiteral("Some files are not copied.\r\n"
                                   "Pivot Path for Source Does not Exist.\r\n"
                                   "Please reselect Pivot Path for Source."));
    // 5
    if (MDIForm1 *frame = MDIForm1::instance())
        frame->form8()->PreviewLST();
}

void Form1::CopiedDCmd_Click()
{
    MDIForm1 *frame = MDIForm1::instance();
    // Without a frame there is no report window, so nothing happens.
    if (!frame)
        return;
    Form4 *report = frame->form4();
    // 1
    report->bringToFront();
    // 2
    report->showMaximizedInFrame();
    const qint32 stoppedAt = report->PreviewCPLST();
    // A zero from PreviewCPLST means the table was shown whole, so the main window is hidden.
    // Otherwise the stop count goes through HalfRoundedToEven for the message.
    if (stoppedAt == 0) {
        hideInFrame();
        return;
    }
    // 3: the table is too long for the row counter; the main window stays.
    ShowMessage(QStringLiteral("Too many copied files to be displayed!\r\n"
                               "Number of files displayed is about \r\n")
                    + NumberText(HalfRoundedToEven(stoppedAt)),
                MessageService::Information, QStringLiteral("Copied File Details"));
}
