// The selected list, the browsers and the drop onto the selected list.
#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "engine/text/MessageService.h"
#include "window/selection/Browsers.h"
#include "window/selection/Form7.h"
#include "engine/text/PathUtil.h"
#include "engine/text/TextUtil.h"

#include <QComboBox>
#include <QLabel>
#include <QStringListModel>

namespace {

void showCount(Form1 &f)
{
    f.NumlistLabel->setText(QStringLiteral("Quantity selected is ") + NumberText(App().SelectedCount));
}

// The append step for many files at once: one insertion into List2, so an addition stays
// linear and the entries already selected keep their marks.
void appendEntries(Form1 &f, const QStringList &names, const QStringList &folders)
{
    const int n = int(names.size());
    if (n > 0) {
        f.FNameList.append(names);
        App().SelectedCount = int(f.FNameList.size());
        showCount(f);
        f.FPathList.append(folders);
        const int at = f.List2Model->rowCount();
        // Into an empty list in one reset: no marks to keep, and no signal for each row.
        if (at == 0) {
            f.List2Model->setStringList(f.FNameList);
            return;
        }
        f.List2Model->insertRows(at, n);
        for (int i = 0; i < n; ++i)
            f.List2Model->setData(f.List2Model->index(at + i), names[i]);
    }
}

} // namespace

void Form1::AppendEntry(const QString &name, const QString &folder)
{
    appendEntries(*this, QStringList(name), QStringList(folder));
}

void Form1::AppendEntries(const QStringList &names, const QStringList &folders)
{
    appendEntries(*this, names, folders);
    if (App().SelectedCount > 0)
        ShowStageButtons(kOn);
    RefreshPathDetailsIfShown();
}

void Form1::Addfile_Click()
{
    // 1: the file box's own order, not the order of picking
    const QStringList names = File1->selectedNames();
    const QString folder = NormalizeFolder(File1->path());
    QStringList folders;
    folders.reserve(names.size());
    for (int i = 0; i < names.size(); ++i)
        folders.append(folder);
    appendEntries(*this, names, folders);
    // 2
    if (App().SelectedCount > 0)
        ShowStageButtons(kOn);
    // 3
    RefreshPathDetailsIfShown();
}

void Form1::Clearfile_Click()
{
    // 1
    List2Model->setStringList(QStringList());
    FPathList.clear();
    FNameList.clear();
    // 2
    App().SelectedCount = 0;
    ShowStageButtons(kOff);
    // 3
    showCount(*this);
    // 4
    RefreshPathDetailsIfShown();
}

void Form1::ClearSelectedFiles_Click()
{
    // 1: the marks are read once from the selection ranges
    const QVector<bool> marks = List2->selectionMarks();
    // 2, 3
    TempFList.clear();
    TempPList.clear();
    TempFList.reserve(FNameList.size());
    TempPList.reserve(FNameList.size());
    for (int i = 0; i < FNameList.size(); ++i) {
        if (i < marks.size() && marks[i])
            continue;
        TempFList.append(FNameList[i]);
        TempPList.append(FPathList.value(i));
    }
    List2Model->setStringList(TempFList); // a reset: no entry stays selected
    // 4
    App().SelectedCount = int(TempFList.size());
    showCount(*this);
    // 5
    FNameList = TempFList;
    FPathList = TempPList;
    // 6
    RefreshPathDetailsIfShown();
    // 7
    ShowStageButtons(App().SelectedCount > 0 ? kOn : kOff);
}

void Form1::RefreshPathDetailsIfShown()
{
    MDIForm1 *frame = MDIForm1::instance();
    Form7 *details = frame ? frame->existingForm7() : nullptr;
    if (details && details->isShown())
        ListViewCmd_Click();
    bringToFront();
}

void Form1::ListViewCmd_Click()
{
    if (MDIForm1 *frame = MDIForm1::instance())
        frame->form7()->ShowPathDetails(FNameList, FPathList);
}

void Form1::List2_OLEDragDrop(const QStringList &drivePaths)
{
    AppState &s = App();
    // 1
    bool refused = false;
    // 2
    QStringList names, folders;
    for (const QString &p : drivePaths) {
        QString folder, name;
        SplitFolderAndName(p, folder, name);
        // A path that can no longer be read is passed over as if it had not been dropped.
        if (!TestIsFolder(folder + QLatin1Char('\\') + name))
            continue;
        if (s.IsFolder) {
            refused = true;
            continue;
        }
        if (name.isEmpty())
            continue;
        names.append(name);
        folders.append(folder);
    }
    appendEntries(*this, names, folders);
    if (s.SelectedCount > 0)
        ShowStageButtons(kOn);
    // 3
    RefreshPathDetailsIfShown();
    // 4
    if (refused && s.FolderWarnPending) {
        ShowMessage(QStringLiteral("Only files are allowed to be selected.") + QStringLiteral("\r\n")
                    + QStringLiteral("Directory selection is presently not allowed."));
        s.FolderWarnPending = kOff;
    }
}

// ---------------------------------------------------------------- browsers

void Form1::Drive1_Change()
{
    // 1
    if (Dir1->setPath(Drive1->drive()))
        return;
    // 2: a drive that is not ready; the box goes back to the folder shown, silently
    const QSignalBlocker block(Drive1);
    Drive1->setDrive(Dir1->path());
}

void Form1::Dir1_Change()
{
    // 1
    File1->setPath(Dir1->path());
    // 2: only names the drive; the folder box stays where it is
    const QSignalBlocker block(Drive1);
    Drive1->setDrive(Dir1->path().left(2));
}

void Form1::GoCmd_Click()
{
    const QString t = Combo2->currentText();
    // 1
    if (t.isEmpty())
        return;
    // 2, 3: every failure puts the folder shown in place of the typed text
    if (!Drive1->setDrive(t.left(2)) || !Dir1->setPath(t))
        Combo2->setEditText(Dir1->path());
}
