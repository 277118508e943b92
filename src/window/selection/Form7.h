#pragma once
#include "window/main/ChildForm.h"

#include <QStringList>

class QAction;
class QDateTime;
class QPushButton;
class ReportModel;
class ReportView;

// The path details window: every entry of the selected list with its folder, size and date.
class Form7 : public ChildForm {
    Q_OBJECT
public:
    explicit Form7(QWidget *parent = nullptr);

    // Shows the window in its normal state and fills the table from the selected list,
    // reading every file's size and date anew.
    void ShowPathDetails(const QStringList &names, const QStringList &folders);
    void cmdCloseF7_Click();
    void mnu_Form7Close_Click();

    // Bytes / 1024, nearest whole number with a half rounding up; empty when that is 0.
    static QString SizeText(qint64 bytes);
    // "m/dd/yy h:mm" with a 24-hour clock: 3/09/02 14:05.
    static QString DateText(const QDateTime &dateTime);

    ReportView *ListView1;
    ReportModel *ListView1Model;
    QPushButton *cmdCloseF7;
    QAction *mnu_Form7Close;

private:
    void resetColumns();
    bool m_fixedFrame = false;
};
