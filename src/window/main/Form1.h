#pragma once
#include "window/main/ChildForm.h"

#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QGroupBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QRadioButton;
class QStringListModel;
class LinesModel;
class ReportModel;
class DriveBox;
class DirBox;
class FileBox;
class SelectedListView;
struct Destination;
struct RunSnapshot;

// The main window: selection (stage 1), options and pivots (stage 2), ready (stage 3).
// Handlers are named after their control and event; each subsystem implements its own
// in its folder (selection/, rename/, run/, reports/, guides/).
class Form1 : public ChildForm {
    Q_OBJECT
public:
    explicit Form1(QWidget *parent = nullptr);
    ~Form1() override;
    bool discardOnClose() const override { return false; }

    // --- start-up and stages (app/)
    void Initialization();
    void ResetDriveDir();
    void ShowStageButtons(qint16 visible);
    void ShowExtChoice(qint16 visible);
    void ShowRunGroup(qint16 visible);
    void ShowBrowseGroup(qint16 visible);
    void ShowOptionGroup(qint16 visible);
    void FSelectedCmd_Click();
    void BackCmd_Click();
    void mnuRestart_Click();
    void mnuUndo_Click();
    // At start: a run that did not end is reported, and its entries not processed can be put
    // back into the list with its options, pivots and rules. True when they were.
    bool ResumeUnfinishedRun();
    void UpdateUndoMenu(); // enabled when the last run can be taken back, with the reason when not
    void mnuExit_Click();

    // --- selection (selection/)
    void Addfile_Click();
    // "Add Folder and Subfolders...": every file below the folder shown whose name the asked
    // filter takes, walked on a thread of its own with a progress window; Stop keeps the files
    // found until then.
    void AddFolderCmd_Click();
    // Called on the walking thread after each folder with the folders walked so far (tests).
    std::function<void(int folders)> onFolderWalked;
    void Clearfile_Click();
    void ClearSelectedFiles_Click();
    void AppendEntry(const QString &name, const QString &folder); // the append step
    void AppendEntries(const QStringList &names, const QStringList &folders); // many at once, as Add does
    void Drive1_Change();
    void Dir1_Change();
    void GoCmd_Click();
    void ListViewCmd_Click();
    void RefreshPathDetailsIfShown(); // rebuild the path details when shown, then come to the front
    void List2_OLEDragDrop(const QStringList &drivePaths); // paths already in drive-letter form

    // --- run options and pivots (run/)
    void Option1_Click();
    void Option2_Click();
    void ComboExtFile_Click();
    void ComboExtFile_Change();
    void OvwrY_Click();
    void OvwrN_Click();
    void Option5_Click();
    void Option6_Click();
    void VrfyN_Click();
    void VrfyY_Click();
    void ChngN_Click();
    void ChngY_Click();
    void PPSCmd_Click();
    void PPBCmd_Click();
    void cmdPvtN_Click();
    void cmdPvtY_Click();
    void chkPvtDate_Click();
    void TextPvtDate_Change();
    // Shows the date folder settings as they stand.
    void ShowDateFolders();
    void RefreshExtLabel();

    // --- renaming (rename/)
    void Option3_Click();
    void Option4_Click();
    void CmdRenFls_Click();

    // --- the run (run/)
    void StartCmd_Click();
    int runProgressDelayMs = 500; // a run shows its progress window once it lasts this long
    int runViewUpdateMs = 200;    // the log and the list follow a run this often; 0: at its end
    qint16 FileExist(const QString &path1, const QString &file1x);

    // --- jobs (run/): the handlers ask for a file, the rest takes a path
    void mnuSaveJob_Click();
    void mnuOpenJob_Click();
    bool saveJob(const QString &path);
    bool openJob(const QString &path);

    // --- reports and guides (reports/, guides/)
    void CmdPrv_Click();
    void CopiedDCmd_Click();
    void mnuMSlc_Click();
    void mnuDrag_Click();
    void mnuAbout_Click();
    void mnuMSlcX();
    void mnuDragX();

    // --- controls (their names are their objectNames)
    QLabel *InputFilepath;
    QComboBox *Combo2;
    QPushButton *GoCmd;
    DriveBox *Drive1;
    DirBox *Dir1;
    FileBox *File1;

    QPushButton *Addfile;
    QPushButton *AddFolderCmd;
    QPushButton *ListViewCmd;
    QPushButton *Clearfile;
    QPushButton *ClearSelectedFiles;
    QPushButton *FSelectedCmd;
    QPushButton *BackCmd;
    QPushButton *StartCmd;
    QPushButton *CmdPrv;
    QLabel *NumlistLabel;
    QLabel *Label1;
    SelectedListView *List2;
    QStringListModel *List2Model;

    QGroupBox *Frame1;
    QRadioButton *Option1;
    QRadioButton *Option2;
    QLabel *LabelExtFile;
    QComboBox *ComboExtFile;
    QGroupBox *Frame2;
    QRadioButton *OvwrY;
    QRadioButton *OvwrN;
    QGroupBox *Frame3;
    QRadioButton *Option4;
    QRadioButton *Option3;
    QPushButton *CmdRenFls;
    QGroupBox *Frame4;
    QRadioButton *Option6;
    QRadioButton *Option5;
    QGroupBox *Frame5;
    QRadioButton *VrfyY;
    QRadioButton *VrfyN;
    QGroupBox *Frame6;
    QRadioButton *ChngY;
    QRadioButton *ChngN;
    QPushButton *PPSCmd;
    QLabel *PPSLabel;
    QPushButton *PPBCmd;
    QLabel *PPBLabel;
    QPushButton *cmdPvtN;
    QPushButton *cmdPvtY;
    QCheckBox *chkPvtDate;   // Folders by Date
    QLineEdit *TextPvtDate;  // its pattern

    QLabel *BCKLabel;
    QLabel *NumBCKLbl;
    QPushButton *CopiedDCmd;
    QListView *BCKList;
    LinesModel *BCKModel;

    QAction *mnuFile;
    QAction *mnuRestart;
    QAction *mnuSaveJob;
    QAction *mnuOpenJob;
    QAction *mnuUndo;
    QAction *mnuExit;
    QAction *mnuAction;
    QAction *mnuAFL;
    QAction *mnuAFS;
    QAction *mnuCSL;
    QAction *mnuEFL;
    QAction *mnuGuide;
    QAction *mnuMSlc;
    QAction *mnuDrag;
    QAction *mnuAbout;

    // Hidden lists and tables, kept as plain models.
    QStringList FNameList;
    QStringList FPathList;
    QStringList TempFList;
    QStringList TempPList;
    ReportModel *CPLsT;
    ReportModel *PreVW;
    // The verified copies of the last run: path below the destination pivot ('/' between
    // names) and XXH3-128 of the content.
    struct VerifiedCopy {
        QString path;
        quint64 hashHigh = 0, hashLow = 0;
    };
    QVector<VerifiedCopy> LastRunChecksums;
    QString LastRunDstPivot; // the destination pivot they are below

    // Adds a run-log line at the end of BCKList.
    void AddRunLogLine(const QString &line);
    void AddRunLogLines(const QStringList &lines); // many at once
    QStringList runLogLines() const;

    // What a run would take now; after a resume, with the interrupted run's plan while the list
    // and the settings are still as "Yes" put them back.
    RunSnapshot runSnapshot();

private:
    struct ResumeKept;
    std::shared_ptr<ResumeKept> m_resumeKept; // until Start, or until the list or a setting changes

    void buildLayout();
    void buildMenus();
    void connectHandlers();
};
