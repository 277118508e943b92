#pragma once
#include "window/main/ChildForm.h"

class QAction;
class QPlainTextEdit;
class QPushButton;
class ReportModel;
class ReportView;

// "Preview File List": the rows of the last preview as a grid or, on request, as text
// that the user can edit and copy.
class Form8 : public ChildForm {
    Q_OBJECT
public:
    explicit Form8(QWidget *parent = nullptr);

    // Fills the grid and the text from the main window's preview table, shows this window
    // maximised with the grid in front and hides the main window.
    void PreviewLST();

    void Command2_Click(); // "Copy Text": grid <-> text
    void Command1_Click(); // "Close"
    void mnuClose_Click(); // "&Close"
    void Form_Unload() override;

    // The text of the rows the last fill showed, lines ended by CR LF; written when first asked for.
    QString filledText() const;
    // Lets go of the preview's rows, here and in the main window's preview table.
    void releaseRows();

    ReportView *ListViewX;
    ReportModel *ListViewXModel;
    QPlainTextEdit *Text1;
    QPushButton *Command2;
    QPushButton *Command1;
    QAction *mnuClose;

private:
    mutable QString m_text;
    bool m_filled = false;               // rows shown since the last release
    mutable bool m_textWritten = false;  // m_text holds their text
    bool m_textPending = false; // m_text is not in the text view yet
};
