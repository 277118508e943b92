// The selected list and the browsers of the main window.
#include "app/AppState.h"
#include "app/Form1.h"
#include "selection/Browsers.h"
#include "text/PathUtil.h"
#include "text/TextUtil.h"

#include <QComboBox>
#include <QLabel>
#include <QStringListModel>

// Appends one entry to the selected list. FNameList and FPathList grow together, so index i in
// both always describes the same entry. The whole name list is pushed to List2Model on each call,
// so adding n files resets the model n times.
void Form1::AppendEntry(const QString &name, const QString &folder)
{
    FNameList.append(name);
    ++App().SelectedCount;
    NumlistLabel->setText(QStringLiteral("Quantity selected is ") + NumberText(App().SelectedCount));
    FPathList.append(folder);
    List2Model->setStringList(FNameList);
}

// Adds every marked row of File1, with File1's folder normalized once for all of them. Duplicates
// are not checked, so adding a file twice lists it twice. The stage buttons are only turned on
// here, never off.
void Form1::Addfile_Click()
{
    const QVector<bool> marks = File1->selectionMarks();
    const QString folder = NormalizeFolder(File1->path());
    for (int i = 0; i < marks.size(); ++i)
        if (marks[i])
            AppendEntry(File1->item(i), folder);
    if (App().SelectedCount > 0)
        ShowStageButtons(kOn);
    RefreshPathDetailsIfShown();
}

void Form1::Clearfile_Click()
{
    List2Model->setStringList({});
    FPathList.clear();
    FNameList.clear();
    App().SelectedCount = 0;
    ShowStageButtons(kOff);
    NumlistLabel->setText(QStringLiteral("Quantity selected is ") + NumberText(0));
    RefreshPathDetailsIfShown();
}

// Rebuilds both lists keeping only unmarked rows; marks missing past the end count as unmarked.
// For example, 5 entries with rows 1 and 3 marked keep rows 0, 2 and 4, and SelectedCount becomes
// 3.
void Form1::ClearSelectedFiles_Click()
{
    const QVector<bool> marks = List2->selectionMarks();
    TempFList.clear();
    TempPList.clear();
    for (int i = 0; i < FNameList.size(); ++i) {
        if (i < marks.size() && marks[i])
            continue;
        TempFList.append(FNameList[i]);
        TempPList.append(FPathList[i]);
    }
    List2Model->setStringList(TempFList);
    App().SelectedCount = qint16(TempFList.size());
    NumlistLabel->setText(QStringLiteral("Quantity selected is ") + NumberText(App().SelectedCount));
    FNameList = TempFList;
    FPathList = TempPList;
    RefreshPathDetailsIfShown();
    ShowStageButtons(App().SelectedCount > 0 ? kOn : kOff);
}

// If the new drive's folder cannot be opened, the drive box goes back to the drive of the folder
// still shown. Its signals are blocked so this handler does not run again.
void Form1::Drive1_Change()
{
    if (!Dir1->setPath(Drive1->drive())) {
        const QSignalBlocker block(Drive1);
        Drive1->setDrive(Dir1->path());
    }
}

// Setting the drive already shown emits no driveChanged, so following the folder does not reopen
// it.
void Form1::Dir1_Change()
{
    File1->setPath(Dir1->path());
    Drive1->setDrive(Dir1->path().left(2));
}

// Takes the first two characters as the drive. Comparing with the lower-cased form checks that the
// drive box really took it: "D:\work" must leave drive() as "d:". On any failure the edit text is
// reset to the folder still shown.
void Form1::GoCmd_Click()
{
    const QString t = Combo2->currentText();
    if (t.isEmpty())
        return;
    if (!Drive1->setDrive(t.left(2)) || Drive1->drive() != t.left(2).toLower() || !Dir1->setPath(t)) {
        Combo2->setEditText(Dir1->path());
        return;
    }
}

void Form1::ListViewCmd_Click() {}

void Form1::RefreshPathDetailsIfShown() { bringToFront(); }

void Form1::List2_OLEDragDrop(const QStringList &) {}
