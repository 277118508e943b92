/*
 * Builds the path details window: a report table with five fixed columns, a Close button and a
 * matching menu action, in a window whose size is fixed to fit those columns. ShowPathDetails
 * fixes the sub-window frame once and shows the window. It then rebuilds the columns and reads
 * each file's size and date through the file-system service. It stops at the first file it cannot
 * read and hands all gathered rows to the model in one call. Closing hides the window and empties
 * the model, so every showing starts from fresh columns.
 */
#include "window/selection/Form7.h"

#include "engine/fs/FileSystem.h"
#include "engine/text/MessageService.h"
#include "window/reports/ReportModel.h"
#include "window/reports/ReportView.h"
#include "engine/text/TextUtil.h"

#include <QAction>
#include <QDateTime>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// widthTwips is used twice: converted to pixels to size the window, and passed unconverted to the
// model's addColumn.
struct ColumnDef {
    const char *caption;
    int widthTwips;
    Qt::Alignment alignment;
};

// ShowPathDetails fills only the first four cells; the untitled fifth column only adds width.
const ColumnDef kColumns[] = {
    {"Filename", 1500, Qt::AlignLeft},
    {"Filepath", 1000, Qt::AlignLeft},
    {"Size (kB)", 1000, Qt::AlignRight},
    {"Date", 2000, Qt::AlignRight},
    {"", 1000, Qt::AlignRight},
};

} // namespace

Form7::Form7(QWidget *parent) : ChildForm(QStringLiteral("Complete File Path Details"), parent)
{
    setObjectName(QStringLiteral("Form7"));

    ListView1Model = new ReportModel(this);
    ListView1Model->setObjectName(QStringLiteral("ListView1Model"));
    ListView1 = new ReportView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setAccessibleName(QStringLiteral("Complete File Path Details"));
    ListView1->setReportModel(ListView1Model);

    cmdCloseF7 = new QPushButton(QStringLiteral("Close"), this);
    cmdCloseF7->setObjectName(QStringLiteral("cmdCloseF7"));
    cmdCloseF7->setAccessibleName(QStringLiteral("Close"));

    mnu_Form7Close = new QAction(QStringLiteral("Close"), this);
    mnu_Form7Close->setObjectName(QStringLiteral("mnu_Form7Close"));
    addMenuAction(mnu_Form7Close);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdCloseF7);
    buttons->addStretch(1);
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(6, 6, 6, 6);
    top->addWidget(ListView1, 1);
    top->addLayout(buttons);

    // A fixed border: the table shows its five columns whole, beside a vertical scroll bar.
    int columnsWidth = 0;
    for (const ColumnDef &c : kColumns)
        columnsWidth += twipsToPixels(c.widthTwips);
    // Adds the scroll bar extent, the table's frame on both sides and 4 spare pixels; the 12 added
    // below match the 6-pixel layout margins on each side.
    const int tableWidth = columnsWidth + style()->pixelMetric(QStyle::PM_ScrollBarExtent)
        + 2 * ListView1->frameWidth() + 4;
    setFixedSize(tableWidth + 12, 340);

    connect(cmdCloseF7, &QPushButton::clicked, this, &Form7::cmdCloseF7_Click);
    connect(mnu_Form7Close, &QAction::triggered, this, &Form7::mnu_Form7Close_Click);
}

QString Form7::SizeText(qint64 bytes)
{
    // Adding 512 rounds to the nearest kB: 511 bytes give 0 and so an empty cell, 512 give 1, 1535
    // give 1, 1536 give 2.
    const qint64 kb = (bytes + 512) / 1024;
    return kb == 0 ? QString() : NumberText(kb);
}

QString Form7::DateText(const QDateTime &dateTime)
{
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    // Month and hour are not padded and the year keeps two digits: 2025-01-02 03:04 gives 1/02/25
    // 3:04.
    return QString::asprintf("%d/%02d/%02d %d:%02d", d.month(), d.day(), d.year() % 100, t.hour(), t.minute());
}

void Form7::resetColumns()
{
    ListView1Model->clearRows();
    ListView1Model->clearColumns();
    for (const ColumnDef &c : kColumns)
        ListView1Model->addColumn(QLatin1String(c.caption), c.widthTwips, c.alignment);
}

void Form7::ShowPathDetails(const QStringList &names, const QStringList &folders)
{
    // 1: a fixed border, so no maximise button
    if (QMdiSubWindow *sub = subWindow(); sub && !m_fixedFrame) {
        sub->setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
        m_fixedFrame = true;
    }
    showNormalInFrame();
    // 2
    resetColumns();
    // 3: rows are gathered first and handed over in one batch.
    FileSystem &fs = FileSystem::instance();
    QVector<ReportModel::Row> rows;
    rows.reserve(names.size());
    // Index of the first entry whose size or date could not be read. That entry's row is still
    // added and the loop stops, so a failure at i = 2 shows three rows and the message reports 3.
    int failedAt = -1;
    for (int i = 0; i < names.size(); ++i) {
        ReportModel::Row row(ReportModel::kCells);
        row[0] = names[i];
        row[1] = folders.value(i);
        const QString full = row[1] + QLatin1Char('\\') + row[0];
        qint64 length = 0;
        QDateTime changed;
        const bool lengthRead = fs.FileLength(full, &length);
        if (lengthRead)
            row[2] = SizeText(length);
        // Only tried after the size was read, so a missing file leaves both cells empty.
        const bool dateRead = lengthRead && fs.FileDateTime(full, &changed);
        if (dateRead)
            row[3] = DateText(changed);
        rows.append(std::move(row));
        if (!dateRead) {
            failedAt = i;
            break;
        }
    }
    ListView1Model->setRows(std::move(rows));
    if (failedAt >= 0) {
        const QString crlf = QStringLiteral("\r\n");
        ShowMessage(QStringLiteral("Too many selected files to be displayed!") + crlf
                        + QStringLiteral("Number of files displayed is ") + crlf + NumberText(failedAt + 1),
                    MessageService::Information, QStringLiteral("Selected File Details Error"));
    }
}

void Form7::cmdCloseF7_Click()
{
    hideInFrame();
    ListView1Model->clearColumns();
    ListView1Model->clearRows();
}

void Form7::mnu_Form7Close_Click() { cmdCloseF7_Click(); }
