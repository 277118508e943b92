#pragma once
#include <QList>
#include <QWidget>

class QAction;
class QMdiSubWindow;

// A child window of the frame. Its top-level menu actions take the place of the frame's
// menus while it is the active child.
class ChildForm : public QWidget {
    Q_OBJECT
public:
    explicit ChildForm(const QString &caption, QWidget *parent = nullptr);
    QList<QAction *> menuActions() const { return m_menuActions; }
    QMdiSubWindow *subWindow() const;
    bool isShown() const; // shown inside the frame (the sub-window is visible)
    void showNormalInFrame();
    void showMaximizedInFrame();
    void hideInFrame();
    void bringToFront();

    // Runs when the frame's own close control closes the window (the unload event).
    virtual void Form_Unload() {}
    // Whether that close discards the window; a kept window is only hidden.
    virtual bool discardOnClose() const { return true; }

signals:
    void menusChanged();

protected:
    // Adds a top-level menu (or a plain action for a menu without entries).
    void addMenuAction(QAction *action);

private:
    QList<QAction *> m_menuActions;
};
