#pragma once
#include "window/main/ChildForm.h"

class QAction;
class QPlainTextEdit;
class QPushButton;

// "Drag and Drop": how to fill the selected list from the desktop, read-only.
class Form6 : public ChildForm {
    Q_OBJECT
public:
    explicit Form6(QWidget *parent = nullptr);

    void cmdMSlc_Click();
    void cmdClose_Click();
    void mnuF6Close_Click();

    QPlainTextEdit *Text1;
    QPushButton *cmdMSlc;
    QPushButton *cmdClose;
    QAction *mnuF6Close;
};
