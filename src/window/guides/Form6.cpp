/*
 * Builds the Drag and Drop guide window: a guide text area, a button that switches to the manual
 * guide, and Close as both a button and a menu action. The main window fills the text before each
 * showing, and the window is fixed at 620 by 420.
 */
#include "window/guides/Form6.h"

#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/guides/GuideWindow.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>

Form6::Form6(QWidget *parent) : ChildForm(QStringLiteral("Drag and Drop"), parent)
{
    setObjectName(QStringLiteral("Form6"));
    Text1 = makeGuideText(this, QStringLiteral("Drag and Drop"));
    cmdMSlc = makeButton(this, "cmdMSlc", QStringLiteral("Manual Selection"));
    cmdClose = makeButton(this, "cmdClose", QStringLiteral("Close"));
    layOutGuide(this, Text1, cmdMSlc, cmdClose);
    setFixedSize(620, 420);

    mnuF6Close = new QAction(QStringLiteral("&Close"), this);
    mnuF6Close->setObjectName(QStringLiteral("mnuF6Close"));
    addMenuAction(mnuF6Close);

    connect(cmdMSlc, &QPushButton::clicked, this, &Form6::cmdMSlc_Click);
    connect(cmdClose, &QPushButton::clicked, this, &Form6::cmdClose_Click);
    connect(mnuF6Close, &QAction::triggered, this, &Form6::mnuF6Close_Click);
}

// Goes through the main window so the manual guide is filled and shown the same way; without a
// frame nothing happens.
void Form6::cmdMSlc_Click()
{
    if (MDIForm1 *frame = MDIForm1::instance())
        frame->form1()->mnuMSlcX();
}

void Form6::cmdClose_Click() { mnuF6Close_Click(); }

void Form6::mnuF6Close_Click() { hideInFrame(); }
