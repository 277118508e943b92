/*
 * Sets which title-bar buttons a child's sub-window shows, and keeps a button's accessible name
 * equal to its caption.
 */
#include "window/guides/WindowFrame.h"

#include "window/main/ChildForm.h"

#include <QMdiSubWindow>
#include <QPushButton>

void setFixedFrame(ChildForm *form, bool minimizeButton, bool maximizeButton)
{
    QMdiSubWindow *sub = form->subWindow();
    if (!sub)
        return;
    Qt::WindowFlags flags = Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (minimizeButton)
        flags |= Qt::WindowMinimizeButtonHint;
    if (maximizeButton)
        flags |= Qt::WindowMaximizeButtonHint;
    // Flags are set only when they differ, since setWindowFlags hides the window it changes.
    if (sub->windowFlags() != flags)
        sub->setWindowFlags(flags);
}

void setCaption(QPushButton *button, const QString &caption)
{
    button->setText(caption);
    button->setAccessibleName(caption);
}
