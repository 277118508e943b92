#pragma once
#include <QMainWindow>
#include <QPointer>

class QAction;
class QIcon;
class QMdiArea;
class QMdiSubWindow;
class ChildForm;
class Form1;
class Form2;
class Form3;
class Form4;
class Form5;
class Form6;
class Form7;
class Form8;

// The frame window. It holds every child window in one QMdiArea; each child is a single
// instance made on first use. A secondary window closed with the frame's own close control
// is discarded and made afresh when next used.
class MDIForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit MDIForm1(QWidget *parent = nullptr);
    ~MDIForm1() override;

    static MDIForm1 *instance(); // the one frame of the process, or nullptr
    static QIcon appIcon();

    void MDIForm_Load();
    void mnuStart_Click();
    void mnuMDIExit_Click();

    QMdiArea *mdiArea() const { return m_area; }

    Form1 *form1();
    Form2 *form2();
    Form3 *form3();
    Form4 *form4();
    Form5 *form5();
    Form6 *form6();
    Form7 *form7();
    Form8 *form8();
    // The window if it exists now, without making it.
    Form2 *existingForm2() const;
    Form3 *existingForm3() const;
    Form4 *existingForm4() const;
    Form5 *existingForm5() const;
    Form6 *existingForm6() const;
    Form7 *existingForm7() const;
    Form8 *existingForm8() const;

    void updateMenus();
    // Hides the guides, About, report, preview and path details windows where they exist.
    void hideSecondaryWindows();

private:
    QMdiSubWindow *addForm(ChildForm *form);
    template <class T> T *ensure(QPointer<T> &slot);

    QMdiArea *m_area;
    QAction *m_mnuStart;
    QAction *m_mnuMDIExit;
    QPointer<Form1> m_form1;
    QPointer<Form2> m_form2;
    QPointer<Form3> m_form3;
    QPointer<Form4> m_form4;
    QPointer<Form5> m_form5;
    QPointer<Form6> m_form6;
    QPointer<Form7> m_form7;
    QPointer<Form8> m_form8;
};

// The start-up routine after the frame exists: load it, then the rename defaults.
void StartUp(MDIForm1 &frame);
