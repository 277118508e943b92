/*
 * Shows the main window's preview table as a grid or, on request, as text, and hides the main
 * window while it is open. PreviewLST shares every row of the table into this window's model,
 * resets the text state and hides the main window. filledText writes the text from the shared rows
 * the first time the text view asks for it. Closing by button or menu ends in Form_Unload, which
 * hides this window, lets go of the rows here and in the main table, and shows the main window
 * normally.
 */
#include "window/reports/Form8.h"

#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/guides/WindowFrame.h"
#include "window/reports/ReportModel.h"
#include "window/reports/ReportView.h"
#include "window/reports/GridAndText.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
// A function-local static, built on first use.
const QString &begin()
{
    static const QString text = QStringLiteral("---Begin\r\n");
    return text;
}
const QString &end()
{
    static const QString text = QStringLiteral("-----End----------------\r\n");
    return text;
}
const QString kCopyText = QStringLiteral("Copy Text");
const QString kShowGrid = QStringLiteral("Preview Copied Details");
} // namespace

Form8::Form8(QWidget *parent) : ChildForm(QStringLiteral("Preview File List"), parent)
{
    setObjectName(QStringLiteral("Form8"));

    const GridAndText body = buildGridAndText(this, QStringLiteral("Preview File List"), "Command2", kCopyText,
                                              "Command1", QStringLiteral("Close"));
    ListViewXModel = body.model;
    ListViewX = body.grid;
    Text1 = body.text;
    Command2 = body.left;
    Command1 = body.right;

    mnuClose = new QAction(QStringLiteral("&Close"), this);
    mnuClose->setObjectName(QStringLiteral("mnuClose"));
    addMenuAction(mnuClose);

    connect(Command2, &QPushButton::clicked, this, &Form8::Command2_Click);
    connect(Command1, &QPushButton::clicked, this, &Form8::Command1_Click);
    connect(mnuClose, &QAction::triggered, this, &Form8::mnuClose_Click);
}

void Form8::PreviewLST()
{
    MDIForm1 *frame = MDIForm1::instance();
    if (!frame)
        return;
    Form1 *main = frame->form1();
    const ReportModel *table = main->PreVW;

    // 1
    ListViewX->show();
    Text1->hide();
    setCaption(Command2, kCopyText);
    setFixedFrame(this, false, true);
    showMaximizedInFrame();

    // 2
    ListViewXModel->clearRows();
    ListViewXModel->clearColumns();
    ListViewXModel->addColumn(QStringLiteral("Count"), 800);
    ListViewXModel->addColumn(QStringLiteral("Source Path"), 2000);
    ListViewXModel->addColumn(QStringLiteral("Source Filename"), 3000);
    ListViewXModel->addColumn(QStringLiteral("Destination Path"), 2000);
    ListViewXModel->addColumn(QStringLiteral("Destination Filename"), 3000);
    ListViewXModel->addColumn(QStringLiteral("Message"), 2700);
    ListViewXModel->addColumn(QString(), 1000, Qt::AlignRight);

    // 3 to 5: the grid shows the table's rows as they are; the text is written when asked for.
    ListViewXModel->shareRows(*table, table->count(), true);
    m_text = QString();
    m_filled = true;
    m_textWritten = false;
    m_textPending = true;
    Text1->clear();

    // 7
    main->hideInFrame();
}

void Form8::Command2_Click()
{
    if (Text1->isVisibleTo(this)) {
        Text1->hide();
        ListViewX->show();
        setCaption(Command2, kCopyText);
    } else {
        if (m_textPending) {
            Text1->setPlainText(filledText());
            m_textPending = false;
        }
        Text1->show();
        ListViewX->hide();
        setCaption(Command2, kShowGrid);
    }
}

void Form8::Command1_Click() { Form_Unload(); }

// The menu item closes the window the same way the button does.
void Form8::mnuClose_Click() { Command1_Click(); }

QString Form8::filledText() const
{
    if (!m_filled || m_textWritten)
        return m_text;
    // One pass to size the text, one to write it.
    const ReportModel *rows = ListViewXModel;
    const int count = rows->count();
    static const QString arrow = QStringLiteral(",--->,");
    static const QString lineEnd = QStringLiteral(",\r\n");
    qsizetype size = begin().size() + end().size();
    for (int r = 0; r < count; ++r)
        size += rows->subItem(r, 2).size() + arrow.size() + rows->subItem(r, 4).size() + lineEnd.size();
    QString text;
    text.reserve(size);
    text += begin();
    for (int r = 0; r < count; ++r) {
        text += rows->subItem(r, 2);
        text += arrow;
        text += rows->subItem(r, 4);
        text += lineEnd;
    }
    text += end();
    m_text = text;
    m_textWritten = true;
    return m_text;
}

void Form8::releaseRows()
{
    ListViewXModel->clearRows();
    m_text = QString();
    m_filled = m_textWritten = m_textPending = false;
    Text1->clear();
    // The main table is cleared too, so the preview's rows are not kept anywhere after this window
    // closes.
    if (MDIForm1 *frame = MDIForm1::instance())
        frame->form1()->PreVW->clearRows();
}

void Form8::Form_Unload()
{
    // Hidden first: a maximised window still showing would maximise the main window too.
    hideInFrame();
    // Nothing shows the preview's rows any more; a million of them are worth giving back.
    releaseRows();
    if (MDIForm1 *frame = MDIForm1::instance())
        frame->form1()->showNormalInFrame();
}
