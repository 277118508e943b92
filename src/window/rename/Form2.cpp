// The rename setup window: its construction, opening and closing, and the example lines.
#include "window/rename/Form2.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "engine/rename/RenameRules.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace {

// The sample name the two example lines are built from; Form2Init writes it to ExampleName each
// time the window opens.
const char *const kExampleName = "abcdee29.lmn";

} // namespace

Form2::Form2(QWidget *parent) : ChildForm(QStringLiteral("Renaming Files"), parent)
{
    setObjectName(QStringLiteral("Form2"));
    buildLayout();
    buildMenus();
    // Runs before the handlers are connected, and marks the buttons with their signals blocked, so
    // building the window leaves the rules untouched.
    selectFromRules();

    // Text boxes run their handlers on every change, typed or written by code.
    connect(Text1, &QLineEdit::textChanged, this, [this] { Text1_Change(); });
    connect(Text2, &QLineEdit::textChanged, this, [this] { Text2_Change(); });
    connect(Text3, &QLineEdit::textChanged, this, [this] { Text3_Change(); });
    connect(Text4, &QLineEdit::textChanged, this, [this] { Text4_Change(); });
    connect(Text5, &QLineEdit::textChanged, this, [this] { Text5_Change(); });
    connect(Combo1, &QComboBox::editTextChanged, this, [this] { Combo1_Change(); });
    // activated fires when an entry is picked from the list, editTextChanged when the text is
    // typed.
    connect(Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });
    connect(CmdCont, &QPushButton::clicked, this, &Form2::CmdCont_Click);
    connect(CmdCncl, &QPushButton::clicked, this, &Form2::CmdCncl_Click);
}

// The buttons start out showing the rules as they stand.
void Form2::selectFromRules()
{
    const RenameRules &r = Rules();
    auto mark = [](QRadioButton *b) {
        const QSignalBlocker block(b);
        b->setChecked(true);
    };
    mark(r.SerializeOn ? OPSrYes : OPSrNo);
    mark(r.SerialFormat == SerialFormatKind::NumberFormat ? OPNum : OPChr);
    mark(r.SerialCase == LetterCaseKind::Capital ? OPBgCAP : OPSmCAP);
    // Three-way choice: Front, Back, and any other placement shows the normal button.
    mark(r.SerialPlace == SerialPlaceKind::Front ? OpSFR : r.SerialPlace == SerialPlaceKind::Back ? OpSBK : OpSNrm);
    mark(r.AddStringOn ? OPAdStYes : OPAdStNo);
    mark(r.AddAtFront ? OPFrnt : OPBck);
    mark(r.ChangeExtOn ? OPFExtYes : OPFExtNo);
    mark(r.RemoveOn ? OPRmvYes : OPRmvNo);
    mark(r.RemoveFromFront ? OPRFrnt : OPRBck);
    mark(r.LetterCase == LetterCaseKind::Capital ? OPExCap : r.LetterCase == LetterCaseKind::Small ? OPExSm : OPExNoCg);
}

void Form2::select(QRadioButton *b)
{
    {
        const QSignalBlocker block(b);
        b->setChecked(true);
    }
    // Unlike the silent marking in selectFromRules, this then runs the setter stored for that
    // button in m_setField, so the rule follows the button.
    m_setField.value(b)();
}

void Form2::useFixedBorder()
{
    const Qt::WindowFlags fixed = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                  | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    QMdiSubWindow *sub = subWindow();
    // Compared first because setting window flags re-parents the subwindow, which hides it;
    // repeating the set on every opening would hide a shown window.
    if (sub && sub->windowFlags() != fixed)
        sub->setWindowFlags(fixed);
}

// ---------------------------------------------------------------- opening and closing

void Form2::Form2Init()
{
    AppState &s = App();
    const RenameRules &r = Rules();
    // 1
    Frame6->hide();
    Frame7->hide();
    Frame5->hide();
    // 2, 3
    if (s.SetupAccepted) {
        if (!r.SerializeOn)
            OPSrNo_Click();
        else
            OPSrYes_Click();
        if (!r.AddStringOn)
            OPAdStNo_Click();
        else
            OPAdStYes_Click();
        if (!r.ChangeExtOn)
            OPFExtNo_Click();
        else
            OPFExtYes_Click();
        Label22->setVisible(r.ChangeExtOn);
        Combo1->setVisible(r.ChangeExtOn);
    } else {
        OPSrNo_Click();
        OPSrNo->setFocus();
        OPAdStNo_Click();
        OPAdStNo->setFocus();
        OPFExtNo_Click();
        OPFExtNo->setFocus();
    }
    // Find and Replace and Date in Name follow the three groups above.
    if (s.SetupAccepted) {
        if (s.FindReplace.on)
            OPFRYes_Click();
        else
            OPFRNo_Click();
        if (s.DateName.source == DateSourceKind::Taken)
            OPDtTaken_Click();
        else if (s.DateName.source == DateSourceKind::Modified)
            OPDtMod_Click();
        else
            OPDtNo_Click();
    } else {
        OPFRNo_Click();
        OPDtNo_Click();
    }
    {
        // Written with signals blocked so their change handlers do not fire once per box;
        // TextDate_Change is then run once by hand.
        const QSignalBlocker b1(TextFind), b2(TextReplace), b3(TextDate);
        TextFind->setText(s.FindReplace.find);
        TextReplace->setText(s.FindReplace.replace);
        TextDate->setText(s.DateName.format);
    }
    TextDate_Change();
    updateContinue();
    // Taken at each opening so the date examples use the current time.
    s.ExampleDate = QDateTime::currentDateTime();
    // 4
    s.ExampleName = QLatin1String(kExampleName);
    Label18->setText(s.ExampleName);
    Label20->clear();
    Label21->clear();
    // 5, 6
    ApplyGroupRule();
    UDatDsp(s.ExampleName);
}

void Form2::Form_Unload()
{
    // Closing by the frame's control must hand the main window back, as Cancel does.
    if (isShown())
        CmdCncl_Click();
}

void Form2::CmdCont_Click()
{
    // The menu item reaches this too, so the disabled state is checked here and not only by the
    // button.
    if (!CmdCont->isEnabled())
        return; // the find expression cannot be used
    App().SetupAccepted = kOn;
    hideInFrame();
    MDIForm1 *frame = MDIForm1::instance();
    if (!frame)
        return;
    Form1 *f1 = frame->form1();
    f1->showNormalInFrame();
    // Focus goes back to whichever rename choice is checked in the main window.
    if (f1->Option4->isChecked())
        f1->Option4->setFocus();
    else
        f1->Option3->setFocus();
}

void Form2::CmdCncl_Click()
{
    hideInFrame();
    if (MDIForm1 *frame = MDIForm1::instance()) {
        Form1 *f1 = frame->form1();
        f1->showNormalInFrame();
        {
            const QSignalBlocker block(f1->Option3);
            // Checked silently and the handler called by hand, so RenameOn goes off exactly once
            // whether or not the button was already checked.
            f1->Option3->setChecked(true);
        }
        f1->Option3_Click();
        f1->Option3->setFocus();
    }
    App().SetupAccepted = kOff;
}

void Form2::mnuFrm2Contn_Click() { CmdCont_Click(); }

void Form2::mnucncl_Click() { CmdCncl_Click(); }

// ---------------------------------------------------------------- example lines

void Form2::UDatDsp(const QString &exampleName)
{
    QString start = exampleName;
    ::FrmtF(start, 0);
    Label20->setText(start);
    QString end = exampleName;
    ::FrmtF(end, qMax(App().SelectedCount - 1, 0));
    Label21->setText(end);
}

// Forwards to the free function of the same name.
void Form2::FrmtF(QString &fileXNM, int cnx) { ::FrmtF(fileXNM, cnx); }
