/*
 * Main program window. It builds its widgets in three columns, then its menus, then its signal
 * links, and moves between two stages. In the selection stage (BackCmd_Click) the browsers and
 * list buttons are live. FSelectedCmd_Click locks the list, shows the option frames and resets
 * each option to No by running its handler. Option handlers write AppState, which the engine reads
 * at run time. Initialization must run after construction to set widgets and AppState to their
 * start values; Restart runs it again.
 */
#include "window/main/Form1.h"

#include "window/main/AppState.h"
#include "window/main/MDIForm1.h"
#include "engine/fs/FileSystem.h"
#include "window/reports/LinesModel.h"
#include "window/reports/ReportModel.h"
#include "window/common/WideText.h"
#include "window/selection/Browsers.h"
#include "engine/text/TextUtil.h"

#include <QAction>
#include <QCoreApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>
#include <QVBoxLayout>

namespace {

// Gives a widget the object name it can be found by and hands the same pointer back, so creating
// and naming fit in one expression.
template <class W> W *named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// The accessible name follows the caption, so both read the same.
QPushButton *button(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = named(new QPushButton(caption, parent), name);
    b->setAccessibleName(caption);
    return b;
}

QRadioButton *option(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = named(new QRadioButton(caption, parent), name);
    b->setAccessibleName(caption);
    return b;
}

// A titled box with a tooltip; radio buttons created inside it exclude each other.
QGroupBox *frame(const char *name, const QString &caption, const QString &tip, QWidget *parent)
{
    auto *g = named(new QGroupBox(caption, parent), name);
    g->setToolTip(tip);
    g->setAccessibleName(caption);
    return g;
}

// A hidden control keeps its place, as a form's controls do.
void keepPlace(QWidget *w)
{
    // Without this, a hidden widget gives its space to its neighbours, so hiding one stage's
    // controls would shift everything else.
    QSizePolicy p = w->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    w->setSizePolicy(p);
}

// The path choices that Initialization lists in Combo2, in this order.
const char *const kPresetPaths[] = {
    "d:\\MyDoc-Osprey",   "d:\\MyDoc-Osprey\\Others", "f:\\MyDoc-Lantern",
    "g:\\MyDoc-Lantern",  "h:\\MyDoc-Lantern",        "i:\\MyDoc-Lantern",
    "j:\\MyDoc-Lantern",  "k:\\MyDoc-Lantern",        "d:\\MyDoc-Osprey\\Webpage\\Attachment\\Business",
};

} // namespace

Form1::Form1(QWidget *parent) : ChildForm(QStringLiteral("Main Program"), parent)
{
    // The two report models are created before the layout, and no view shows them here. The order
    // of the three calls matters: connectHandlers reads pointers that buildLayout and buildMenus
    // set.
    setObjectName(QStringLiteral("Form1"));
    CPLsT = new ReportModel(this);
    CPLsT->setObjectName(QStringLiteral("CPLsT"));
    PreVW = new ReportModel(this);
    PreVW->setObjectName(QStringLiteral("PreVW"));
    buildLayout();
    buildMenus();
    connectHandlers();
}

Form1::~Form1() = default;

void Form1::buildLayout()
{
    // ---- left column: custom path and browsers
    InputFilepath = named(new QLabel(QStringLiteral("Customized File Path "), this), "InputFilepath");
    Combo2 = named(new QComboBox(this), "Combo2");
    // Editable with NoInsert: the user may type any path, but typed text is never added to the
    // list.
    Combo2->setEditable(true);
    Combo2->setInsertPolicy(QComboBox::NoInsert);
    Combo2->setAccessibleName(QStringLiteral("Customized File Path"));
    Combo2->setAccessibleDescription(QStringLiteral("Customized File Path"));
    // The buddy links the label to the box it names.
    InputFilepath->setBuddy(Combo2);
    GoCmd = button("GoCmd", QStringLiteral("Go"), this);
    Drive1 = named(new DriveBox(this), "Drive1");
    Drive1->setAccessibleName(QStringLiteral("Drive"));
    Dir1 = named(new DirBox(this), "Dir1");
    Dir1->setAccessibleName(QStringLiteral("Folder"));
    File1 = named(new FileBox(this), "File1");
    File1->setAccessibleName(QStringLiteral("Files"));

    auto *left = new QVBoxLayout;
    left->addWidget(InputFilepath);
    auto *goRow = new QHBoxLayout;
    goRow->addWidget(Combo2, 1);
    goRow->addWidget(GoCmd);
    left->addLayout(goRow);
    left->addWidget(Drive1);
    // Extra height goes 2 parts to the folder tree and 3 to the file list; for example, 100 spare
    // pixels give 40 and 60.
    left->addWidget(Dir1, 2);
    left->addWidget(File1, 3);

    // ---- middle column: list buttons, stage buttons and the selected list
    Addfile = button("Addfile", QStringLiteral("Add to File List"), this);
    AddFolderCmd = button("AddFolderCmd", QStringLiteral("Add Folder and Subfolders..."), this);
    AddFolderCmd->setToolTip(QStringLiteral("Click here to add every file in the folder shown and in all its subfolders"));
    ListViewCmd = button("ListViewCmd", QStringLiteral("View Path Details"), this);
    Clearfile = button("Clearfile", QStringLiteral("Clear Entire File List"), this);
    ClearSelectedFiles = button("ClearSelectedFiles", QStringLiteral("Clear Selected File List"), this);
    FSelectedCmd = button("FSelectedCmd", QStringLiteral("Files Selected"), this);
    BackCmd = button("BackCmd", QStringLiteral("Reselect Files"), this);
    StartCmd = button("StartCmd", QStringLiteral("Start"), this);
    StartCmd->setToolTip(QStringLiteral("Press to copy/rename files"));
    QFont bold = StartCmd->font();
    bold.setBold(true);
    StartCmd->setFont(bold);
    CmdPrv = button("CmdPrv", QStringLiteral("Preview Results"), this);
    CmdPrv->setToolTip(QStringLiteral("Click here to preview results first"));
    // These four are shown and hidden by stage; keeping their place stops the list below from
    // jumping.
    for (QWidget *w : {static_cast<QWidget *>(FSelectedCmd), static_cast<QWidget *>(BackCmd),
                       static_cast<QWidget *>(StartCmd), static_cast<QWidget *>(CmdPrv)})
        keepPlace(w);
    NumlistLabel = named(new QLabel(this), "NumlistLabel");
    Label1 = named(new QLabel(QStringLiteral("Selected Source File Box"), this), "Label1");
    Label1->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    List2 = named(new SelectedListView(this), "List2");
    // List2 shows List2Model, a plain string list behind the selected-file box.
    List2Model = new QStringListModel(this);
    List2->setModel(List2Model);
    List2->setAccessibleName(QStringLiteral("Selected Source File Box"));
    Label1->setBuddy(List2);

    auto *middle = new QVBoxLayout;
    middle->addWidget(Addfile);
    middle->addWidget(AddFolderCmd);
    middle->addWidget(ListViewCmd);
    middle->addWidget(Clearfile);
    middle->addWidget(ClearSelectedFiles);
    auto *stageRow = new QHBoxLayout;
    stageRow->addWidget(FSelectedCmd);
    stageRow->addWidget(BackCmd);
    middle->addLayout(stageRow);
    auto *runRow = new QHBoxLayout;
    runRow->addWidget(StartCmd);
    runRow->addWidget(CmdPrv);
    middle->addLayout(runRow);
    middle->addWidget(NumlistLabel);
    middle->addWidget(Label1);
    middle->addWidget(List2, 1);

    // ---- right side: option frames
    Frame2 = frame("Frame2", QStringLiteral("Overwrite Files?"),
                   QStringLiteral("Click Yes to overwrite files that exist in Destination Path"), this);
    // Radio buttons that share a parent exclude each other, so each frame holds exactly one Yes/No
    // choice.
    OvwrY = option("OvwrY", QStringLiteral("Yes"), Frame2);
    OvwrN = option("OvwrN", QStringLiteral("No"), Frame2);
    Frame1 = frame("Frame1", QStringLiteral("Add File Extension ?"), QStringLiteral("Click Yes to add a file extension"), this);
    Option1 = option("Option1", QStringLiteral("Yes"), Frame1);
    Option2 = option("Option2", QStringLiteral("No"), Frame1);
    LabelExtFile = named(new QLabel(this), "LabelExtFile");
    ComboExtFile = named(new QComboBox(this), "ComboExtFile");
    ComboExtFile->setEditable(true);
    ComboExtFile->setInsertPolicy(QComboBox::NoInsert);
    ComboExtFile->setAccessibleName(QStringLiteral("New File Extension"));
    ComboExtFile->setAccessibleDescription(QStringLiteral("New File Extension"));
    LabelExtFile->setBuddy(ComboExtFile);
    // ShowExtChoice shows these only on some stages, so both keep their place when hidden.
    keepPlace(LabelExtFile);
    keepPlace(ComboExtFile);
    Frame3 = frame("Frame3", QStringLiteral("Rename File?"), QStringLiteral("Click Yes to enable File Renaming"), this);
    Option4 = option("Option4", QStringLiteral("Yes"), Frame3);
    Option3 = option("Option3", QStringLiteral("No"), Frame3);
    // The Setup button sits inside the Rename frame, next to its Yes/No pair.
    CmdRenFls = button("CmdRenFls", QStringLiteral("Setup"), Frame3);
    CmdRenFls->setToolTip(QStringLiteral("Click Yes to Rename Files"));
    Frame4 = frame("Frame4", QStringLiteral("Delete Source File?"), QStringLiteral("Click Yes to delete Source Files"), this);
    Option6 = option("Option6", QStringLiteral("Yes"), Frame4);
    Option5 = option("Option5", QStringLiteral("No"), Frame4);
    Frame5 = frame("Frame5", QStringLiteral("Verify Copies?"),
                   QStringLiteral("Click Yes to read every copy back from the disk and compare it with its Source File"),
                   this);
    VrfyY = option("VrfyY", QStringLiteral("Yes"), Frame5);
    VrfyN = option("VrfyN", QStringLiteral("No"), Frame5);
    Frame6 = frame("Frame6", QStringLiteral("Only Changed Files?"),
                   QStringLiteral("Click Yes to leave alone the files that are the same in Destination Path"), this);
    ChngY = option("ChngY", QStringLiteral("Yes"), Frame6);
    ChngN = option("ChngN", QStringLiteral("No"), Frame6);

    // Lays out a frame's buttons in one row, with an optional third widget after them and a
    // stretch that keeps the row at the left edge.
    auto yesNo = [](QGroupBox *g, QWidget *a, QWidget *b, QWidget *c = nullptr) {
        auto *l = new QHBoxLayout(g);
        l->addWidget(a);
        l->addWidget(b);
        if (c)
            l->addWidget(c);
        l->addStretch(1);
    };
    yesNo(Frame2, OvwrY, OvwrN);
    yesNo(Frame1, Option1, Option2);
    yesNo(Frame3, Option4, Option3, CmdRenFls);
    yesNo(Frame4, Option6, Option5);
    yesNo(Frame5, VrfyY, VrfyN);
    yesNo(Frame6, ChngY, ChngN);
    // All six frames keep their place when hidden.
    for (QWidget *w : {static_cast<QWidget *>(Frame1), static_cast<QWidget *>(Frame2),
                       static_cast<QWidget *>(Frame3), static_cast<QWidget *>(Frame4)})
        keepPlace(w);
    keepPlace(Frame5);
    keepPlace(Frame6);

    // Overwrite and Rename go in row 0 and Extension and Delete in row 1; the extension choice
    // goes under the left column, and Verify and Only Changed under the right.
    auto *options = new QGridLayout;
    options->addWidget(Frame2, 0, 0);
    options->addWidget(Frame3, 0, 1);
    options->addWidget(Frame1, 1, 0);
    options->addWidget(Frame4, 1, 1);
    auto *extBox = new QVBoxLayout;
    extBox->addWidget(LabelExtFile);
    extBox->addWidget(ComboExtFile);
    options->addLayout(extBox, 2, 0);
    auto *checks = new QVBoxLayout;
    checks->addWidget(Frame5);
    checks->addWidget(Frame6);
    checks->addStretch(1);
    options->addLayout(checks, 2, 1);

    // ---- pivots
    PPSCmd = button("PPSCmd", QStringLiteral("Source Path Pivot"), this);
    PPSCmd->setToolTip(QStringLiteral("Click here to set Source Path Pivot"));
    PPSLabel = named(new QLabel(this), "PPSLabel");
    PPSLabel->setToolTip(QStringLiteral("This displays Source Path Pivot"));
    PPBCmd = button("PPBCmd", QStringLiteral("Destination Path Pivot"), this);
    PPBCmd->setToolTip(QStringLiteral("Click here to set Destination Path Pivot"));
    PPBLabel = named(new QLabel(this), "PPBLabel");
    PPBLabel->setToolTip(QStringLiteral("This displays the destination folder of files and sub folders of Source Path Pivot to be created"));
    cmdPvtN = button("cmdPvtN", QStringLiteral("Disable Pivot"), this);
    cmdPvtN->setToolTip(QStringLiteral("Click here to Disable Pivot"));
    cmdPvtY = button("cmdPvtY", QStringLiteral("Enable Pivot"), this);
    cmdPvtY->setToolTip(QStringLiteral("Click here to Enable Pivot"));
    for (QLabel *l : {PPSLabel, PPBLabel}) {
        l->setFrameShape(QFrame::Box);
        l->setWordWrap(true);
        // Room for three text lines plus 8 pixels; with a 16-pixel line height this is 56 pixels.
        l->setMinimumHeight(l->fontMetrics().height() * 3 + 8);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        keepPlace(l);
    }
    for (QWidget *w : {static_cast<QWidget *>(PPSCmd), static_cast<QWidget *>(PPBCmd),
                       static_cast<QWidget *>(cmdPvtN), static_cast<QWidget *>(cmdPvtY)})
        keepPlace(w);
    auto *pivots = new QGridLayout;
    pivots->addWidget(PPSCmd, 0, 0);
    pivots->addWidget(cmdPvtN, 1, 0);
    // Each pivot label spans two rows, beside its set button and its enable or disable button.
    pivots->addWidget(PPSLabel, 0, 1, 2, 1);
    pivots->addWidget(PPBCmd, 2, 0);
    pivots->addWidget(cmdPvtY, 3, 0);
    pivots->addWidget(PPBLabel, 2, 1, 2, 1);
    // Folders by date take the place of the source's folders below the destination pivot.
    chkPvtDate = named(new QCheckBox(QStringLiteral("Folders by Date"), this), "chkPvtDate");
    chkPvtDate->setAccessibleName(chkPvtDate->text());
    chkPvtDate->setToolTip(QStringLiteral("Click here to put each file into folders named after the date it was "
                                          "taken (else modified), below the Destination Path Pivot"));
    TextPvtDate = named(new QLineEdit(this), "TextPvtDate");
    TextPvtDate->setAccessibleName(QStringLiteral("Date Folder Pattern"));
    TextPvtDate->setToolTip(QStringLiteral("yyyy year, MM month, dd day; / begins a folder below"));
    keepPlace(chkPvtDate);
    keepPlace(TextPvtDate);
    pivots->addWidget(chkPvtDate, 4, 0);
    pivots->addWidget(TextPvtDate, 4, 1);
    // Only column 1, holding the labels and the pattern box, takes spare width.
    pivots->setColumnStretch(1, 1);

    // ---- run log
    BCKLabel = named(new QLabel(this), "BCKLabel");
    NumBCKLbl = named(new QLabel(this), "NumBCKLbl");
    CopiedDCmd = button("CopiedDCmd", QStringLiteral("Copied Details"), this);
    CopiedDCmd->setToolTip(QStringLiteral("Click here to view the files copied/renamed"));
    BCKList = named(new QListView(this), "BCKList");
    BCKModel = new LinesModel(this);
    BCKList->setModel(BCKModel);
    // The run log allows several lines to be selected, is never edited, and uses uniform item
    // sizes, which lets the view skip measuring each line of a long log.
    BCKList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    BCKList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    BCKList->setUniformItemSizes(true);
    BCKList->setItemDelegate(new WideTextDelegate(BCKList));
    BCKList->setToolTip(QStringLiteral("Click on Copied Details to view the results"));
    BCKList->setAccessibleName(QStringLiteral("Processed Files"));
    BCKLabel->setBuddy(BCKList);
    auto *logHead = new QHBoxLayout;
    logHead->addWidget(BCKLabel);
    logHead->addWidget(NumBCKLbl);
    logHead->addStretch(1);
    logHead->addWidget(CopiedDCmd);

    auto *right = new QVBoxLayout;
    right->addLayout(options);
    right->addLayout(pivots);
    right->addLayout(logHead);
    right->addWidget(BCKList, 1);

    auto *top = new QHBoxLayout(this);
    top->addLayout(left, 3);
    top->addLayout(middle, 3);
    // Spare width splits 3:3:4; 1000 spare pixels give 300, 300 and 400.
    top->addLayout(right, 4);
}

void Form1::buildMenus()
{
    auto *file = new QMenu(QStringLiteral("&File"), this);
    // The menu's own action is what addMenuAction takes as a top-level menu, so these menus stand
    // in for the frame's while this form is active.
    mnuFile = file->menuAction();
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuRestart = named(file->addAction(QStringLiteral("&Restart")), "mnuRestart");
    mnuOpenJob = named(file->addAction(QStringLiteral("&Open Job...")), "mnuOpenJob");
    mnuSaveJob = named(file->addAction(QStringLiteral("&Save Job...")), "mnuSaveJob");
    mnuUndo = named(file->addAction(QStringLiteral("&Undo Last Run")), "mnuUndo");
    file->setToolTipsVisible(true); // a disabled "Undo Last Run" says why
    // Undo's state is refreshed each time the File menu is about to open, so it is current
    // whenever it is seen.
    connect(file, &QMenu::aboutToShow, this, &Form1::UpdateUndoMenu);
    mnuExit = named(file->addAction(QStringLiteral("E&xit")), "mnuExit");

    auto *action = new QMenu(QStringLiteral("&Action"), this);
    mnuAction = action->menuAction();
    mnuAction->setObjectName(QStringLiteral("mnuAction"));
    mnuAFL = named(action->addAction(QStringLiteral("Add to File List")), "mnuAFL");
    mnuAFS = named(action->addAction(QStringLiteral("Add &Folder and Subfolders...")), "mnuAFS");
    mnuCSL = named(action->addAction(QStringLiteral("Clear &Selected List")), "mnuCSL");
    mnuEFL = named(action->addAction(QStringLiteral("Clear &Entire File List")), "mnuEFL");

    auto *guide = new QMenu(QStringLiteral("&Guide"), this);
    mnuGuide = guide->menuAction();
    mnuGuide->setObjectName(QStringLiteral("mnuGuide"));
    mnuMSlc = named(guide->addAction(QStringLiteral("&Manual Selection")), "mnuMSlc");
    mnuDrag = named(guide->addAction(QStringLiteral("&Drag-Drop")), "mnuDrag");

    // About has no entries, so it goes in as a plain action rather than a menu.
    mnuAbout = named(new QAction(QStringLiteral("&About"), this), "mnuAbout");

    addMenuAction(mnuFile);
    addMenuAction(mnuAction);
    addMenuAction(mnuGuide);
    // The order of these calls is the order in which the menus appear.
    addMenuAction(mnuAbout);
}

void Form1::connectHandlers()
{
    connect(mnuRestart, &QAction::triggered, this, &Form1::mnuRestart_Click);
    connect(mnuUndo, &QAction::triggered, this, &Form1::mnuUndo_Click);
    connect(mnuExit, &QAction::triggered, this, &Form1::mnuExit_Click);
    connect(mnuOpenJob, &QAction::triggered, this, &Form1::mnuOpenJob_Click);
    connect(mnuSaveJob, &QAction::triggered, this, &Form1::mnuSaveJob_Click);
    // The Action menu's entries share their handlers with the matching buttons below.
    connect(mnuAFL, &QAction::triggered, this, &Form1::Addfile_Click);
    connect(mnuAFS, &QAction::triggered, this, &Form1::AddFolderCmd_Click);
    connect(mnuCSL, &QAction::triggered, this, &Form1::ClearSelectedFiles_Click);
    connect(mnuEFL, &QAction::triggered, this, &Form1::Clearfile_Click);
    connect(mnuMSlc, &QAction::triggered, this, &Form1::mnuMSlc_Click);
    connect(mnuDrag, &QAction::triggered, this, &Form1::mnuDrag_Click);
    connect(mnuAbout, &QAction::triggered, this, &Form1::mnuAbout_Click);

    connect(Addfile, &QPushButton::clicked, this, &Form1::Addfile_Click);
    connect(AddFolderCmd, &QPushButton::clicked, this, &Form1::AddFolderCmd_Click);
    connect(Clearfile, &QPushButton::clicked, this, &Form1::Clearfile_Click);
    connect(ClearSelectedFiles, &QPushButton::clicked, this, &Form1::ClearSelectedFiles_Click);
    connect(ListViewCmd, &QPushButton::clicked, this, &Form1::ListViewCmd_Click);
    connect(GoCmd, &QPushButton::clicked, this, &Form1::GoCmd_Click);
    connect(Drive1, &DriveBox::driveChanged, this, &Form1::Drive1_Change);
    connect(Dir1, &DirBox::pathChanged, this, &Form1::Dir1_Change);
    connect(List2, &SelectedListView::filesDropped, this, &Form1::List2_OLEDragDrop);
    connect(FSelectedCmd, &QPushButton::clicked, this, &Form1::FSelectedCmd_Click);
    connect(BackCmd, &QPushButton::clicked, this, &Form1::BackCmd_Click);
    connect(StartCmd, &QPushButton::clicked, this, &Form1::StartCmd_Click);
    connect(CmdPrv, &QPushButton::clicked, this, &Form1::CmdPrv_Click);
    connect(CopiedDCmd, &QPushButton::clicked, this, &Form1::CopiedDCmd_Click);

    // Option buttons: the handler runs when a person selects the button, by any means.
    auto onSelect = [this](QRadioButton *b, void (Form1::*handler)()) {
        // toggled fires for both the button turned on and the one turned off, but only the true
        // case runs the handler, so one selection runs one handler. Code that calls setChecked
        // also runs it unless signals are blocked, as selectQuietly does.
        connect(b, &QRadioButton::toggled, this, [this, handler](bool on) {
            if (on)
                (this->*handler)();
        });
    };
    onSelect(Option1, &Form1::Option1_Click);
    onSelect(Option2, &Form1::Option2_Click);
    onSelect(OvwrY, &Form1::OvwrY_Click);
    onSelect(OvwrN, &Form1::OvwrN_Click);
    onSelect(Option3, &Form1::Option3_Click);
    onSelect(Option4, &Form1::Option4_Click);
    onSelect(Option5, &Form1::Option5_Click);
    onSelect(Option6, &Form1::Option6_Click);
    onSelect(VrfyN, &Form1::VrfyN_Click);
    onSelect(VrfyY, &Form1::VrfyY_Click);
    onSelect(ChngN, &Form1::ChngN_Click);
    onSelect(ChngY, &Form1::ChngY_Click);
    connect(CmdRenFls, &QPushButton::clicked, this, &Form1::CmdRenFls_Click);
    // activated fires on a pick from the list; editTextChanged fires on every change to the text,
    // whether typed or set by code.
    connect(ComboExtFile, &QComboBox::activated, this, [this] { ComboExtFile_Click(); });
    connect(ComboExtFile, &QComboBox::editTextChanged, this, [this] { ComboExtFile_Change(); });

    connect(PPSCmd, &QPushButton::clicked, this, &Form1::PPSCmd_Click);
    connect(PPBCmd, &QPushButton::clicked, this, &Form1::PPBCmd_Click);
    connect(cmdPvtN, &QPushButton::clicked, this, &Form1::cmdPvtN_Click);
    connect(cmdPvtY, &QPushButton::clicked, this, &Form1::cmdPvtY_Click);
    // Both directions of the check box, on and off, reach chkPvtDate_Click.
    connect(chkPvtDate, &QCheckBox::toggled, this, &Form1::chkPvtDate_Click);
    connect(TextPvtDate, &QLineEdit::textChanged, this, &Form1::TextPvtDate_Change);
}

// Appends without scrolling; AddRunLogLines scrolls to the newest line.
void Form1::AddRunLogLine(const QString &line) { BCKModel->append({line}); }

void Form1::AddRunLogLines(const QStringList &lines)
{
    // An empty batch leaves the log and its scroll position untouched.
    if (lines.isEmpty())
        return;
    BCKModel->append(lines);
    BCKList->scrollToBottom();
}

QStringList Form1::runLogLines() const { return BCKModel->stringList(); }

// ---------------------------------------------------------------- start-up

void Form1::Initialization()
{
    // Sets AppState fields and widgets back to start values. The steps run in this order:
    // ResetDriveDir before the browsers are pointed at c:\, showNormalInFrame before the stage
    // groups are set, and BackCmd_Click last, so the form always ends in the selection stage.
    AppState &s = App();
    // 1
    s.DstPivot = QStringLiteral("c:");
    s.SrcPivot = QStringLiteral("c:");
    s.IsFolder = kOff;
    s.FolderWarnPending = kOn;
    // 2
    NumlistLabel->setText(QStringLiteral("Quantity selected is 0"));
    BCKLabel->setText(QStringLiteral("Processed Files"));
    NumBCKLbl->setText(QString());
    s.SelectedCount = 0;
    // 3
    Combo2->clear();
    // The selected list, the run log and the four hidden name and path lists all start empty.
    List2Model->setStringList({});
    BCKModel->setStringList({});
    TempFList.clear();
    TempPList.clear();
    FNameList.clear();
    FPathList.clear();
    // 4
    CPLsT->clearRows();
    CPLsT->clearColumns();
    CPLsT->addColumn(QStringLiteral("Count"), 150, Qt::AlignLeft);
    CPLsT->addColumn(QStringLiteral("Source Path"), 200, Qt::AlignLeft);
    CPLsT->addColumn(QStringLiteral("Source Filename"), 300, Qt::AlignLeft);
    CPLsT->addColumn(QStringLiteral("Destination Path"), 200, Qt::AlignLeft);
    CPLsT->addColumn(QStringLiteral("Destination Filename"), 300, Qt::AlignLeft);
    CPLsT->addColumn(QStringLiteral("Message"), 170, Qt::AlignRight);
    CPLsT->addColumn(QString(), 100, Qt::AlignRight);
    // 5
    ComboExtFile->clear();
    // The presets are added to the list, then the edit text is emptied so that no preset shows as
    // chosen.
    for (const char *p : kPresetPaths)
        Combo2->addItem(QLatin1String(p));
    Combo2->setEditText(QString());
    // 6
    ResetDriveDir();
    // 7
    ComboExtFile->addItems({QStringLiteral("bck"), QStringLiteral("bkp"), QStringLiteral("bcp")});
    {
        // The blocker keeps editTextChanged from reaching ComboExtFile_Change while the text is
        // emptied.
        const QSignalBlocker block(ComboExtFile);
        ComboExtFile->setEditText(QString());
    }
    // 8
    showNormalInFrame();
    // 9
    File1->setPattern(QStringLiteral("*.*"));
    if (Dir1->path() != QLatin1String("c:\\"))
        Dir1->setPath(QStringLiteral("c:\\"));
    File1->setPath(QStringLiteral("c:\\"));
    // 10
    s.RenameOn = kOff;
    // The backup extension starts as ".bck", dot included; currentJob strips the dot.
    s.BackupExt = QStringLiteral(".bck");
    s.VerifyOn = kOff;
    {
        // VerifyOn is already written above, so the No button is marked with its signal blocked
        // and VrfyN_Click does not run. ChngN below works the same way.
        const QSignalBlocker block(VrfyN);
        VrfyN->setChecked(true);
    }
    s.OnlyChangedOn = kOff;
    {
        const QSignalBlocker block(ChngN);
        ChngN->setChecked(true);
    }
    // A restart forgets the previous run's checksums.
    LastRunChecksums.clear();
    // 11: the hidden lists and tables are models without a view.
    // 12
    ShowBrowseGroup(kOn);
    ShowStageButtons(kOff);
    ShowOptionGroup(kOff);
    ShowExtChoice(kOff);
    // This also hides the run log; BackCmd_Click then shows the log widgets again, leaving Start
    // and Preview hidden.
    ShowRunGroup(kOff);
    BackCmd_Click();
    // 13
    List2->setToolTip(QStringLiteral("You can click on the file(s) in Windows Explorer, ")
                      + QStringLiteral("File Finders (Search) or Document Folders ")
                      + QStringLiteral("and drag into this Selected File Box"));
    File1->setToolTip(QStringLiteral("You can click on the file(s) ") + QStringLiteral("and drag into Selected File Box"));
    // 14
    if (MDIForm1 *frame = MDIForm1::instance()) {
        // Skipped when there is no frame instance.
        frame->hideSecondaryWindows();
    }
}

// Moves the file system's current drive and folder and both browsers to c:\, so they all agree.
void Form1::ResetDriveDir()
{
    FileSystem &fs = FileSystem::instance();
    fs.ChangeDrive(QStringLiteral("c:\\"));
    fs.ChangeFolder(QStringLiteral("c:\\"));
    Drive1->setDrive(QStringLiteral("c:\\"));
    Dir1->setPath(QStringLiteral("c:\\"));
}

// ---------------------------------------------------------------- stages

void Form1::ShowStageButtons(qint16 visible)
{
    // The qint16 becomes a bool here: zero hides, and any other value shows.
    FSelectedCmd->setVisible(visible);
    BackCmd->setVisible(visible);
}

void Form1::ShowExtChoice(qint16 visible)
{
    ComboExtFile->setVisible(visible);
    LabelExtFile->setVisible(visible);
}

void Form1::ShowRunGroup(qint16 visible)
{
    // The run-log widgets belong to this group as well; callers that want the log visible show it
    // again afterwards.
    for (QWidget *w : {static_cast<QWidget *>(StartCmd), static_cast<QWidget *>(CmdPrv),
                       static_cast<QWidget *>(BCKList), static_cast<QWidget *>(BCKLabel),
                       static_cast<QWidget *>(NumBCKLbl), static_cast<QWidget *>(CopiedDCmd)})
        w->setVisible(visible);
}

void Form1::ShowBrowseGroup(qint16 visible)
{
    for (QWidget *w : {static_cast<QWidget *>(File1), static_cast<QWidget *>(Drive1),
                       static_cast<QWidget *>(Dir1), static_cast<QWidget *>(Addfile),
                       static_cast<QWidget *>(AddFolderCmd),
                       static_cast<QWidget *>(Clearfile), static_cast<QWidget *>(InputFilepath),
                       static_cast<QWidget *>(NumlistLabel)})
        w->setVisible(visible);
}

// Only step 1 depends on visible; steps 2 to 4 run whether the group is being shown or hidden.
void Form1::ShowOptionGroup(qint16 visible)
{
    // 1
    for (QWidget *w : {static_cast<QWidget *>(Frame1), static_cast<QWidget *>(Option1),
                       static_cast<QWidget *>(Option2), static_cast<QWidget *>(Frame2),
                       static_cast<QWidget *>(OvwrY), static_cast<QWidget *>(OvwrN),
                       static_cast<QWidget *>(Frame3), static_cast<QWidget *>(Option3),
                       static_cast<QWidget *>(Option4), static_cast<QWidget *>(Frame4),
                       static_cast<QWidget *>(Option5), static_cast<QWidget *>(Option6),
                       static_cast<QWidget *>(PPSCmd), static_cast<QWidget *>(PPBCmd),
                       static_cast<QWidget *>(cmdPvtN), static_cast<QWidget *>(cmdPvtY)})
        w->setVisible(visible);
    Frame5->setVisible(visible);
    Frame6->setVisible(visible);
    // ShowDateFolders runs after the date controls' visibility has been set.
    chkPvtDate->setVisible(visible);
    TextPvtDate->setVisible(visible);
    ShowDateFolders();
    // Disable Pivot is enabled and Enable Pivot disabled before cmdPvtY_Click runs, so each call
    // starts from the same button state.
    cmdPvtN->setEnabled(true);
    cmdPvtY->setEnabled(false);
    // 2
    cmdPvtY_Click();
    // 3
    PPSLabel->setText(App().SrcPivot);
    PPBLabel->setText(App().DstPivot);
    PPSLabel->setVisible(visible);
    PPBLabel->setVisible(visible);
    // 4
    RefreshExtLabel();
}

// Selects an option button as code does: mark it without running its handler twice.
static void selectQuietly(QRadioButton *b)
{
    // With toggled blocked, onSelect's handler does not run; the caller runs the handler directly
    // afterwards, in the order it chooses.
    const QSignalBlocker block(b);
    b->setChecked(true);
}

// Locks the file list and opens the options stage: the list controls, their menu entries and Open
// Job are disabled, and Save Job is enabled.
void Form1::FSelectedCmd_Click()
{
    // 1
    for (QWidget *w : {static_cast<QWidget *>(Addfile), static_cast<QWidget *>(AddFolderCmd),
                       static_cast<QWidget *>(ClearSelectedFiles),
                       static_cast<QWidget *>(Clearfile), static_cast<QWidget *>(File1),
                       static_cast<QWidget *>(List2)})
        w->setEnabled(false);
    mnuAFL->setEnabled(false);
    mnuAFS->setEnabled(false);
    mnuCSL->setEnabled(false);
    mnuEFL->setEnabled(false);
    mnuOpenJob->setEnabled(false);
    mnuSaveJob->setEnabled(true);
    // 2
    ShowOptionGroup(kOn);
    // 3
    selectQuietly(OvwrN);
    // Each option is marked No quietly and then its handler runs, so AppState matches the buttons
    // whatever was chosen before.
    OvwrN_Click();
    selectQuietly(Option2);
    Option2_Click();
    selectQuietly(Option3);
    Option3_Click();
    selectQuietly(Option5);
    Option5_Click();
    selectQuietly(VrfyN);
    VrfyN_Click();
    selectQuietly(ChngN);
    ChngN_Click();
    OvwrN_Click();
    // Focus lands on the No button of Delete Source File.
    Option5->setFocus();
    // 4
    BCKList->setVisible(true);
    // The run log stays visible and usable in the options stage.
    BCKList->setEnabled(true);
}

// Returns to the selection stage. It enables what FSelectedCmd_Click disabled, plus Go and the
// path box, and disables Save Job.
void Form1::BackCmd_Click()
{
    // 1
    for (QWidget *w : {static_cast<QWidget *>(GoCmd), static_cast<QWidget *>(Addfile),
                       static_cast<QWidget *>(AddFolderCmd),
                       static_cast<QWidget *>(ClearSelectedFiles), static_cast<QWidget *>(Clearfile),
                       static_cast<QWidget *>(Combo2), static_cast<QWidget *>(File1),
                       static_cast<QWidget *>(List2)})
        w->setEnabled(true);
    mnuAFL->setEnabled(true);
    mnuAFS->setEnabled(true);
    mnuCSL->setEnabled(true);
    mnuEFL->setEnabled(true);
    mnuOpenJob->setEnabled(true);
    mnuSaveJob->setEnabled(false);
    // 2
    ShowOptionGroup(kOff);
    ShowExtChoice(kOff);
    // This hides the log along with Start and Preview; step 3 then shows the log, its labels and
    // Copied Details again.
    ShowRunGroup(kOff);
    // 3
    BCKList->setVisible(true);
    BCKList->setEnabled(true);
    BCKLabel->setVisible(true);
    NumBCKLbl->setVisible(true);
    CopiedDCmd->setVisible(true);
}

// Restart clears the lists and the run log as well as the settings.
void Form1::mnuRestart_Click() { Initialization(); }

void Form1::mnuExit_Click()
{
    // Closes the frame and every child window, then ends the process.
    if (MDIForm1 *frame = MDIForm1::instance())
        frame->close();
    // quit runs even when no frame exists.
    QCoreApplication::quit();
}
