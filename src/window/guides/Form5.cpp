/*
 * Builds the Manual Guide window: a guide text area, a button that switches to the drag and drop
 * guide, and Close as both a button and a menu action. The main window fills the text before each
 * showing, and the window is fixed at 760 by 560.
 */
#include "window/guides/Form5.h"

#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/guides/GuideWindow.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>

Form5::Form5(QWidget *parent) : ChildForm(QStringLiteral("Manual Guide"), parent)
{
    setObjectName(QStringLiteral("Form5"));
    Text1 = makeGuideText(this, QStringLiteral("Manual Guide"));
    cmdDrag = makeButton(this, "cmdDrag", QStringLiteral("Drag and Drop"));
    cmdClose = makeButton(this, "cmdClose", QStringLiteral("Close"));
    layOutGuide(this, Text1, cmdDrag, cmdClose);
    setFixedSize(760, 560);

    mnuF5Close = new QAction(QStringLiteral("&Close"), this);
    mnuF5Close->setObjectName(QStringLiteral("mnuF5Close"));
    addMenuAction(mnuF5Close);

    connect(cmdDrag, &QPushButton::clicked, this, &Form5::cmdDrag_Click);
    connect(cmdClose, &QPushButton::clicked, this, &Form5::cmdClose_Click);
    connect(mnuF5Close, &QAction::triggered, this, &Form5::mnuF5Close_Click);
}

// Goes through the main window so the other guide is filled and shown the same way; without a
// frame nothing happens.
void Form5::cmdDrag_Click()
{
    if (MDIForm1 *frame = MDIForm1::instance())
        frame->form1()->mnuDragX();
}

void Form5::cmdClose_Click() { mnuF5Close_Click(); }

void Form5::mnuF5Close_Click() { hideInFrame(); }
