#pragma once
#include "window/main/ChildForm.h"

class QAction;
class QPlainTextEdit;
class QPushButton;

// "Manual Guide": the four steps of a run, read-only.
class Form5 : public ChildForm {
    Q_OBJECT
public:
    explicit Form5(QWidget *parent = nullptr);

    void cmdDrag_Click();
    void cmdClose_Click();
    void mnuF5Close_Click();

    QPlainTextEdit *Text1;
    QPushButton *cmdDrag;
    QPushButton *cmdClose;
    QAction *mnuF5Close;
};
