#pragma once
#include "window/main/ChildForm.h"

class QAction;
class QLabel;
class QPushButton;

// "About This Program".
class Form3 : public ChildForm {
    Q_OBJECT
public:
    explicit Form3(QWidget *parent = nullptr);

    // Shows the window in front and sets its three labels.
    void AboutPRGM();
    void cmdClose_Click();
    void mnuF3Close_Click();

    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QPushButton *cmdClose;
    QAction *mnuF3Close;

private:
    void setLabels();
};
