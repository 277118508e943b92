/*
 * Hosts every child form in one QMdiArea and keeps the process's single frame in a file-scope
 * pointer, so subwindows and other code can reach it. Forms are made on first request, each
 * wrapped in a FormSubWindow and added hidden; closing one with the frame's control runs the
 * form's unload step and then deletes or only hides it, as the form asks. The menu bar is rebuilt
 * on activation, hiding, a form's menusChanged signal and subwindow destruction, and shows the
 * chosen child's actions or Start and Exit. StartUp needs the frame to exist, loads it first and
 * then writes the rename defaults.
 */
#include "window/main/MDIForm1.h"

#include "window/main/AppState.h"
#include "window/main/ChildForm.h"
#include "window/main/Form1.h"
#include "window/guides/Form3.h"
#include "window/common/MessageBoxes.h"
#include "window/guides/Form5.h"
#include "window/guides/Form6.h"
#include "window/rename/Form2.h"
#include "window/reports/Form4.h"
#include "window/reports/Form8.h"
#include "window/selection/Form7.h"

#include <QAction>
#include <QCloseEvent>
#include <QIcon>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>

namespace {

// Set by the constructor and cleared by the destructor only while it still points at that frame;
// FormSubWindow checks it for null because hiding can happen while the frame is going away.
MDIForm1 *g_frame = nullptr;

// Runs the form's unload step when the frame's own close control closes it, and then
// discards or only hides the form as the form asks.
class FormSubWindow : public QMdiSubWindow {
public:
    explicit FormSubWindow(ChildForm *form) : m_form(form) {}

protected:
    void closeEvent(QCloseEvent *event) override
    {
        const bool discard = m_form->discardOnClose();
        m_form->Form_Unload();
        // The attribute is set before the base handler so the close that follows deletes the
        // subwindow, and the form inside it, only when the form asks to be discarded; otherwise
        // the subwindow is just hidden.
        setAttribute(Qt::WA_DeleteOnClose, discard);
        QMdiSubWindow::closeEvent(event);
    }
    void hideEvent(QHideEvent *event) override
    {
        QMdiSubWindow::hideEvent(event);
        // Hiding a child can change which child is the topmost shown, so the menu bar must follow.
        if (g_frame)
            g_frame->updateMenus();
    }

private:
    ChildForm *m_form;
};

} // namespace

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in a global function that appIcon
// calls before each lookup.
static void initResources() { Q_INIT_RESOURCE(app); }

QIcon MDIForm1::appIcon()
{
    initResources();
    return QIcon(QStringLiteral(":/quillbarrow.png"));
}

MDIForm1::MDIForm1(QWidget *parent) : QMainWindow(parent), m_area(new QMdiArea(this))
{
    g_frame = this;
    // Boxes are the window's own from here on; tests install recording ones over them.
    static QtMessageService boxes;
    setDefaultMessageService(&boxes);
    setWindowIcon(appIcon());
    setObjectName(QStringLiteral("MDIForm1"));
    m_area->setObjectName(QStringLiteral("MDIArea"));
    m_area->setBackground(QColor(0x80, 0x80, 0x80));
    // Each window says how it is shown; one left maximised must not maximise the next.
    m_area->setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    setCentralWidget(m_area);
    m_mnuStart = new QAction(QStringLiteral("&Start"), this);
    m_mnuStart->setObjectName(QStringLiteral("mnuStart"));
    m_mnuMDIExit = new QAction(QStringLiteral("E&xit"), this);
    m_mnuMDIExit->setObjectName(QStringLiteral("mnuMDIExit"));
    connect(m_mnuStart, &QAction::triggered, this, &MDIForm1::mnuStart_Click);
    connect(m_mnuMDIExit, &QAction::triggered, this, &MDIForm1::mnuMDIExit_Click);
    connect(m_area, &QMdiArea::subWindowActivated, this, &MDIForm1::updateMenus);
    updateMenus();
    resize(1280, 980);
}

MDIForm1::~MDIForm1()
{
    // Child forms go with the area; make sure nothing reaches the frame meanwhile.
    disconnect(m_area, nullptr, this, nullptr);
    // Cleared only when equal, so a newer frame that took the slot keeps it.
    if (g_frame == this)
        g_frame = nullptr;
}

MDIForm1 *MDIForm1::instance() { return g_frame; }

void MDIForm1::MDIForm_Load()
{
    setWindowTitle(QStringLiteral("Quillbarrow Ver 4.1"));
    // form1() makes the main window on first use, so the first load both creates and initialises
    // it; later Start clicks initialise the same form again.
    form1()->Initialization();
    if (!isVisible())
        show();
}

void MDIForm1::mnuStart_Click() { MDIForm_Load(); }

void MDIForm1::mnuMDIExit_Click() { close(); }

QMdiSubWindow *MDIForm1::addForm(ChildForm *form)
{
    auto *sub = new FormSubWindow(form);
    sub->setWidget(form);
    // Kept on close by default; FormSubWindow decides per close from discardOnClose.
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    sub->setWindowTitle(form->windowTitle());
    sub->setWindowIcon(appIcon());
    m_area->addSubWindow(sub);
    // Added hidden, so a form appears only when its own show call runs.
    sub->hide();
    connect(form, &ChildForm::menusChanged, this, &MDIForm1::updateMenus);
    // Queued, so the rebuild runs after the deletion has finished rather than while the subwindow
    // is still being destroyed.
    connect(sub, &QObject::destroyed, this, [this] { updateMenus(); }, Qt::QueuedConnection);
    return sub;
}

template <class T> T *MDIForm1::ensure(QPointer<T> &slot)
{
    // The QPointer goes null once the form is deleted, for example after a discarding close, so
    // the next call makes a fresh form.
    if (!slot) {
        slot = new T();
        addForm(slot);
    }
    return slot;
}

Form1 *MDIForm1::form1()
{
    // Made without ensure so it gets its own size (1240 by 900 inside the 1280 by 980 frame); its
    // discardOnClose is false, so it is only ever hidden.
    if (!m_form1) {
        m_form1 = new Form1();
        QMdiSubWindow *sub = addForm(m_form1);
        sub->resize(1240, 900);
    }
    return m_form1;
}
Form2 *MDIForm1::form2() { return ensure(m_form2); }
Form3 *MDIForm1::form3() { return ensure(m_form3); }
Form4 *MDIForm1::form4() { return ensure(m_form4); }
Form5 *MDIForm1::form5() { return ensure(m_form5); }
Form6 *MDIForm1::form6() { return ensure(m_form6); }
Form7 *MDIForm1::form7() { return ensure(m_form7); }
Form8 *MDIForm1::form8() { return ensure(m_form8); }

Form2 *MDIForm1::existingForm2() const { return m_form2.data(); }
Form3 *MDIForm1::existingForm3() const { return m_form3.data(); }
Form4 *MDIForm1::existingForm4() const { return m_form4.data(); }
Form5 *MDIForm1::existingForm5() const { return m_form5.data(); }
Form6 *MDIForm1::existingForm6() const { return m_form6.data(); }
Form7 *MDIForm1::existingForm7() const { return m_form7.data(); }
Form8 *MDIForm1::existingForm8() const { return m_form8.data(); }

void MDIForm1::hideSecondaryWindows()
{
    for (ChildForm *f : {static_cast<ChildForm *>(m_form3.data()), static_cast<ChildForm *>(m_form4.data()),
                         static_cast<ChildForm *>(m_form5.data()), static_cast<ChildForm *>(m_form6.data()),
                         static_cast<ChildForm *>(m_form7.data()), static_cast<ChildForm *>(m_form8.data())})
        if (f)
            f->hideInFrame();
}

void MDIForm1::updateMenus()
{
    QMenuBar *bar = menuBar();
    bar->clear();
    // The active child, or while the frame itself is not active, the topmost shown child.
    QMdiSubWindow *active = m_area->activeSubWindow();
    // activeSubWindow is null while the frame itself is not active. StackingOrder runs from bottom
    // to top, so the reverse walk picks the topmost visible child: with A shown, B hidden and C
    // shown, from bottom up, C is chosen.
    if (!active || !active->isVisibleTo(this)) {
        active = nullptr;
        const QList<QMdiSubWindow *> stack = m_area->subWindowList(QMdiArea::StackingOrder);
        for (auto it = stack.rbegin(); it != stack.rend() && !active; ++it)
            if ((*it)->isVisibleTo(this))
                active = *it;
    }
    ChildForm *form = active ? qobject_cast<ChildForm *>(active->widget()) : nullptr;
    // A child with no menu actions of its own gets the frame's Start and Exit.
    if (form && !form->menuActions().isEmpty()) {
        bar->addActions(form->menuActions());
    } else {
        bar->addAction(m_mnuStart);
        bar->addAction(m_mnuMDIExit);
    }
}

void StartUp(MDIForm1 &frame)
{
    // 1
    frame.MDIForm_Load();
    // 2
    AppState &s = App();
    // With SetupAccepted off, the rename setup opens with every group set to No instead of
    // replaying the stored rules.
    s.SetupAccepted = kOff;
    s.SerialStartNum = 1;
    s.SerialStartStr = QStringLiteral("a");
    s.AddString = QStringLiteral("g");
    s.NewExt = QStringLiteral(".txt");
    s.RemoveCount = 0;
    s.RemoveFailed = kOff;
    s.PivotOn = kOn;
}
