/*
 * Lets a form act on the QMdiSubWindow that holds it when there is one, and on itself otherwise.
 * Each show, hide and raise ends by emitting menusChanged so listeners can rebuild menus.
 * bringToFront emits only when it actually acts.
 */
#include "window/main/ChildForm.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>

ChildForm::ChildForm(const QString &caption, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(caption);
}

QMdiSubWindow *ChildForm::subWindow() const { return qobject_cast<QMdiSubWindow *>(parentWidget()); }

bool ChildForm::isShown() const
{
    // Shown in the frame, whether or not the frame itself is on screen yet.
    QMdiSubWindow *sub = subWindow();
    return sub ? !sub->isHidden() : !isHidden();
}

void ChildForm::showNormalInFrame()
{
    if (QMdiSubWindow *sub = subWindow()) {
        // showNormal restores a minimized or maximized frame, and show makes a hidden frame
        // appear; making it the active sub-window brings its menus forward.
        sub->showNormal();
        sub->show();
        sub->raise();
        if (sub->mdiArea())
            sub->mdiArea()->setActiveSubWindow(sub);
    } else {
        show();
    }
    emit menusChanged();
}

void ChildForm::showMaximizedInFrame()
{
    if (QMdiSubWindow *sub = subWindow()) {
        sub->showMaximized();
        sub->raise();
        if (sub->mdiArea())
            sub->mdiArea()->setActiveSubWindow(sub);
    } else {
        showMaximized();
    }
    emit menusChanged();
}

void ChildForm::hideInFrame()
{
    if (QMdiSubWindow *sub = subWindow())
        sub->hide();
    else
        hide();
    emit menusChanged();
}

void ChildForm::bringToFront()
{
    if (QMdiSubWindow *sub = subWindow()) {
        // A hidden frame stays hidden and nothing is emitted.
        if (sub->isHidden())
            return;
        sub->raise();
        if (sub->mdiArea())
            sub->mdiArea()->setActiveSubWindow(sub);
    } else {
        raise();
    }
    emit menusChanged();
}

void ChildForm::addMenuAction(QAction *action)
{
    // Actions are appended in call order, which becomes the order of the menus.
    m_menuActions.append(action);
    emit menusChanged();
}
