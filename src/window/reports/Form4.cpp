/*
 * Shows the main window's result table of copied files as a grid or, on request, as CR LF text,
 * and saves the last run's verified checksums. PreviewCPLST shares the table's rows into this
 * window's model and marks the text as not yet written. filledText builds the text from those rows
 * the first time it is asked for, and Command1_Click puts it into the text view once per fill.
 * PreviewCPLST enables the save button only when the main window holds checksums. Form_Unload
 * drops the shared rows and the text and shows the main window again.
 */
#include "window/reports/Form4.h"

#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/guides/WindowFrame.h"
#include "engine/fs/FileSystem.h"
#include "engine/text/MessageService.h"
#include "window/reports/ReportModel.h"
#include "window/reports/ReportView.h"
#include "window/reports/GridAndText.h"
#include "engine/text/TextUtil.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>

#include <cstdio>

namespace {
const QString kCopyText = QStringLiteral("Copy Text");
const QString kShowGrid = QStringLiteral("Copied Details");
} // namespace

Form4::Form4(QWidget *parent) : ChildForm(QStringLiteral("Copied File Details"), parent)
{
    setObjectName(QStringLiteral("Form4"));

    // The shared builder lays out the grid, the text view and two buttons; the save button is then
    // put in right after the Copy Text button.
    const GridAndText body = buildGridAndText(this, QStringLiteral("Copied File Details"), "Command1", kCopyText,
                                              "cmdClose", QStringLiteral("Close"));
    ListViewXModel = body.model;
    ListViewX = body.grid;
    Text1 = body.text;
    Command1 = body.left;
    cmdClose = body.right;
    cmdSaveSums = new QPushButton(this);
    cmdSaveSums->setObjectName(QStringLiteral("cmdSaveSums"));
    setCaption(cmdSaveSums, QStringLiteral("Save Checksums..."));
    cmdSaveSums->setToolTip(QStringLiteral("Save the checksums of the copies verified by the last run"));
    // Stays disabled until PreviewCPLST finds checksums from a run.
    cmdSaveSums->setEnabled(false);
    body.buttons->insertWidget(body.buttons->indexOf(Command1) + 1, cmdSaveSums);
    Text1->setReadOnly(true);
    // Read-only, but the user still selects and copies with the keyboard.
    Text1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    mnuF4Close = new QAction(QStringLiteral("&Close"), this);
    mnuF4Close->setObjectName(QStringLiteral("mnuF4Close"));
    addMenuAction(mnuF4Close);

    connect(Command1, &QPushButton::clicked, this, &Form4::Command1_Click);
    connect(cmdClose, &QPushButton::clicked, this, &Form4::cmdClose_Click);
    connect(cmdSaveSums, &QPushButton::clicked, this, &Form4::cmdSaveSums_Click);
    connect(mnuF4Close, &QAction::triggered, this, &Form4::mnuF4Close_Click);
}

void Form4::PreviewCPLST()
{
    MDIForm1 *frame = MDIForm1::instance();
    if (!frame)
        return;
    const ReportModel *table = frame->form1()->CPLsT;

    // Set again on each fill: enabled only when the last run recorded verified copies.
    cmdSaveSums->setEnabled(!frame->form1()->LastRunChecksums.isEmpty());
    // 1
    ListViewX->show();
    Text1->hide();
    setCaption(Command1, kCopyText);
    setFixedFrame(this, false, true);
    showMaximizedInFrame();

    // 2
    ListViewXModel->clearRows();
    ListViewXModel->clearColumns();
    // Each width is multiplied by 15 before it goes to the model, and a seventh, untitled column
    // follows these six.
    for (const auto &[caption, pixels] : {std::pair{"Count", 50}, {"Source Path", 150}, {"Source Filename", 100},
                                          {"Destination Path", 160}, {"Destination Filename", 140}, {"Message", 350}})
        ListViewXModel->addColumn(QLatin1String(caption), pixels * 15);
    ListViewXModel->addColumn(QString(), 100 * 15, Qt::AlignRight);

    // 4: every row but the last, shown as the table holds them; the text is written when asked for.
    ListViewXModel->shareRows(*table, table->count() - 1, true);
    // Text from an earlier fill is dropped; m_textPending makes the next switch to text write it
    // anew.
    m_text = QString();
    m_filled = true;
    m_textWritten = false;
    m_textPending = true;
    Text1->clear();
}

QString Form4::filledText() const
{
    // Before any fill, or once the text is written, the cached text is returned as it is, so the
    // rows are walked at most once per fill.
    if (!m_filled || m_textWritten)
        return m_text;
    // 3 to 5: one pass to size the text, one to write it.
    const ReportModel *rows = ListViewXModel;
    const int shown = rows->count();
    static const QString begin = QStringLiteral("---Begin\r\n");
    static const QString end = QStringLiteral("-----End----------------\r\n");
    static const QString comma = QStringLiteral(",");
    static const QString arrow = QStringLiteral("--->,");
    static const QString crlf = QStringLiteral("\r\n");
    qsizetype size = begin.size() + end.size();
    for (int k = 0; k < shown; ++k) {
        // The estimate allows ten digits for the row number; the text of columns 1 to 5 is counted
        // exactly.
        size += 10 + 6 + arrow.size() + crlf.size(); // a number of up to ten digits, six commas
        for (int n = 1; n <= 5; ++n)
            size += rows->subItem(k, n).size();
    }
    QString text;
    text.reserve(size);
    text += begin;
    for (int k = 0; k < shown; ++k) {
        // Each line holds the row's position, not column 0, then columns 1 and 2, an arrow, then
        // columns 3 to 5: row 0 gives "1,a,b,--->,c,d,e" and CR LF.
        text += NumberText(k + 1);
        text += comma;
        text += rows->subItem(k, 1);
        text += comma;
        text += rows->subItem(k, 2);
        text += comma;
        text += arrow;
        text += rows->subItem(k, 3);
        text += comma;
        text += rows->subItem(k, 4);
        text += comma;
        text += rows->subItem(k, 5);
        text += crlf;
    }
    text += end;
    m_text = text;
    m_textWritten = true;
    return m_text;
}

void Form4::Command1_Click()
{
    // The text view is filled only on the first switch after a fill; later switches only change
    // which view is visible.
    if (Text1->isVisibleTo(this)) {
        Text1->hide();
        ListViewX->show();
        setCaption(Command1, kCopyText);
    } else {
        if (m_textPending) {
            Text1->setPlainText(filledText());
            m_textPending = false;
        }
        Text1->show();
        ListViewX->hide();
        setCaption(Command1, kShowGrid);
    }
}

// A replaceable static; the default opens a save dialog, which gives an empty path when cancelled.
std::function<QString(QWidget *, const QString &)> Form4::askSaveFile = [](QWidget *parent, const QString &suggested) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save Checksums"), suggested,
                                        QStringLiteral("XXH128 checksums (*.xxh128);;All files (*)"));
};

void Form4::cmdSaveSums_Click()
{
    // Suggested in the destination pivot folder, where `xxhsum -c` is to be run.
    QString folder;
    MDIForm1 *frame = MDIForm1::instance();
    // The home folder is suggested when there is no main frame or when the pivot cannot be turned
    // into a host path.
    if (!frame || !FileSystem::instance().toHost(frame->form1()->LastRunDstPivot, &folder))
        folder = QDir::homePath();
    const QString path = askSaveFile(this, QDir(folder).filePath(QStringLiteral("checksums.xxh128")));
    if (path.isEmpty())
        return;
    if (!SaveChecksums(path))
        ShowMessage(QStringLiteral("The checksums cannot be saved.\r\n") + QDir::toNativeSeparators(path));
}

bool Form4::SaveChecksums(const QString &hostPath) const
{
    MDIForm1 *frame = MDIForm1::instance();
    if (!frame)
        return false;
    QByteArray text;
    const auto &sums = frame->form1()->LastRunChecksums;
    text.reserve(sums.size() * 80);
    char hex[33];
    for (const Form1::VerifiedCopy &c : sums) {
        // Thirty-two lowercase hex digits, high half first; the 33-byte buffer holds them plus the
        // terminator.
        std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(c.hashHigh),
                      static_cast<unsigned long long>(c.hashLow));
        QByteArray name = QFile::encodeName(c.path);
        // A name with a newline or a backslash is escaped and its line marked with a leading
        // backslash, as the checksum tools do; other lines are left plain for older readers.
        const bool escaped = name.contains('\n') || name.contains('\\');
        if (escaped) {
            name.replace("\\", "\\\\");
            name.replace("\n", "\\n");
            // For example, a name a\b is written as a\\b, and its line begins with a backslash.
            text += '\\';
        }
        text += hex;
        text += "  ";
        text += name;
        text += '\n';
    }
    QSaveFile file(hostPath);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // open, a short write or a failed commit leaves any old file in place and gives false.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

void Form4::cmdClose_Click() { Form_Unload(); }

void Form4::mnuF4Close_Click() { Form_Unload(); }

void Form4::Form_Unload()
{
    // Hidden first: a maximised window still showing would maximise the main window too.
    hideInFrame();
    // The rows stay in the main window's table; this copy of them and its text go, so the
    // next run adds to the table without copying it.
    ListViewXModel->clearRows();
    // All flags are cleared, so filledText gives an empty string until the next fill.
    m_text = QString();
    m_filled = m_textWritten = m_textPending = false;
    Text1->clear();
    if (MDIForm1 *frame = MDIForm1::instance())
        frame->form1()->showNormalInFrame();
}

void Form4::CopiedDCmd1()
{
    if (MDIForm1 *frame = MDIForm1::instance())
        frame->form1()->CopiedDCmd_Click();
}
