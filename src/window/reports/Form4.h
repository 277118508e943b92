#pragma once
#include "window/main/ChildForm.h"

#include <functional>

class QAction;
class QPlainTextEdit;
class QPushButton;
class ReportModel;
class ReportView;

// "Copied File Details": the result table of every run since start-up, as a grid or as
// read-only text for copying.
class Form4 : public ChildForm {
    Q_OBJECT
public:
    explicit Form4(QWidget *parent = nullptr);

    // Fills the grid and the text from the main window's result table, every row but the last,
    // and shows this window.
    void PreviewCPLST();

    void Command1_Click(); // "Copy Text": grid <-> text
    // "Save Checksums...": asks for a file and writes the last run's verified copies to it.
    void cmdSaveSums_Click();
    // Writes them to a host path, in the line form that `xxhsum -H2` writes and `xxhsum -c`
    // checks in the destination pivot folder.
    bool SaveChecksums(const QString &hostPath) const;
    // Asks where to save (a save dialog); tests answer in its place. Empty: cancelled.
    static std::function<QString(QWidget *parent, const QString &suggested)> askSaveFile;
    void cmdClose_Click();
    void mnuF4Close_Click();
    void Form_Unload() override;

    // The text of the rows the last fill showed, lines ended by CR LF; written when first asked for.
    QString filledText() const;

    ReportView *ListViewX;
    ReportModel *ListViewXModel;
    QPlainTextEdit *Text1;
    QPushButton *Command1;
    QPushButton *cmdSaveSums;
    QPushButton *cmdClose;
    QAction *mnuF4Close;

public slots:
    // Does what pressing "Copied Details" does; the run calls it when it ends while this is shown.
    void CopiedDCmd1();

private:
    mutable QString m_text;
    bool m_filled = false;               // rows shown since the window was last closed
    mutable bool m_textWritten = false;  // m_text holds their text
    bool m_textPending = false; // m_text is not in the text view yet
};
