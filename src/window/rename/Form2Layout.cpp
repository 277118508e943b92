// The rename setup window's controls: each group built, laid out and wired to its rule.
#include "window/rename/Form2.h"

#include "window/main/AppState.h"
#include "engine/rename/RenameRules.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Gives a widget the objectName its member is known by and returns it, so creating and naming fit
// in one expression.
template <class W> W *named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// A hidden panel keeps its place, so the window does not jump as groups switch.
void keepPlace(QWidget *w)
{
    QSizePolicy p = w->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    w->setSizePolicy(p);
}

// A framed subpanel that keeps its place; the option handlers show and hide these as choices
// change.
QFrame *panel(const char *name, QWidget *parent)
{
    auto *f = named(new QFrame(parent), name);
    f->setFrameShape(QFrame::StyledPanel);
    keepPlace(f);
    return f;
}

// An empty tip leaves the group without a tooltip, as for Change Letters; the caption also serves
// as the accessible name.
QGroupBox *group(const char *name, const QString &caption, const QString &tip, QWidget *parent)
{
    auto *g = named(new QGroupBox(caption, parent), name);
    if (!tip.isEmpty())
        g->setToolTip(tip);
    g->setAccessibleName(caption);
    return g;
}

// The label text becomes the accessible name; the visible caption is made separately by caption().
QLineEdit *box(const char *name, const QString &label, int width, QWidget *parent)
{
    auto *e = named(new QLineEdit(parent), name);
    e->setAccessibleName(label);
    e->setMinimumWidth(width);
    return e;
}

// With a buddy the label is tied to that widget; nullptr makes a plain caption.
QLabel *caption(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    if (buddy)
        l->setBuddy(buddy);
    return l;
}

// A label that shows a value; its changing text is what a screen reader reads.
QLabel *valueLabel(const char *name, QWidget *parent)
{
    auto *l = named(new QLabel(parent), name);
    l->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    l->setMargin(2);
    l->setMinimumWidth(90);
    // Selectable by mouse but not editable, so a count or end name can be copied.
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

// Makes a radio button, stores in m_setField the lambda that writes its rule field, and connects
// it. Qt makes radio buttons exclusive among siblings, so the parent passed here decides the
// group: OPSrNo and OPSrYes in Frame1 form one group, OPNum and OPChr in Frame6 another.
QRadioButton *Form2::option(const char *name, const QString &caption, QWidget *parent,
                            std::function<void()> setField, void (Form2::*handler)())
{
    auto *b = named(new QRadioButton(caption, parent), name);
    b->setAccessibleName(caption);
    m_setField.insert(b, std::move(setField));
    // The rule follows the button as soon as a person selects it, then the handler runs.
    connect(b, &QRadioButton::toggled, this, [this, b, handler](bool on) {
        // toggled also fires for the button being unmarked; returning on false keeps each change
        // to one rule write and one handler run.
        if (!on)
            return;
        // The field is written first because handlers read the rules: OPAdStYes_Click calls
        // ApplyGroupRule, which needs AddStringOn already on.
        m_setField.value(b)();
        (this->*handler)();
    });
    return b;
}

void Form2::buildLayout()
{
    // Each lambda below writes through this reference when its button is selected, so the rules
    // object has to stay alive as long as the buttons.
    RenameRules &r = Rules();
    using SF = SerialFormatKind;
    using LC = LetterCaseKind;
    using SP = SerialPlaceKind;

    // ---- Serialize
    Frame1 = group("Frame1", QStringLiteral("Serialize"),
                   QStringLiteral("Defiene the serial format and the starting string/number"), this);
    // Each on/off pair lists Disable first; the lambda sets the rule field, and the member pointer
    // names the handler that then updates the panels.
    OPSrNo = option("OPSrNo", QStringLiteral("Disable"), Frame1, [&r] { r.SerializeOn = kOff; }, &Form2::OPSrNo_Click);
    OPSrYes = option("OPSrYes", QStringLiteral("Enable"), Frame1, [&r] { r.SerializeOn = kOn; }, &Form2::OPSrYes_Click);

    // Frame6 holds the number or string choice; like every subpanel it is hidden at the end of
    // this method until a handler shows it.
    Frame6 = panel("Frame6", Frame1);
    OPNum = option("OPNum", QStringLiteral("Number Format"), Frame6,
                   [&r] { r.SerialFormat = SF::NumberFormat; }, &Form2::OPNum_Click);
    OPChr = option("OPChr", QStringLiteral("String Format"), Frame6,
                   [&r] { r.SerialFormat = SF::StringFormat; }, &Form2::OPChr_Click);

    Frame8 = panel("Frame8", Frame6);
    Text1 = box("Text1", QStringLiteral("Start Number"), 100, Frame8);
    Label7 = valueLabel("Label7", Frame8);
    Label5 = valueLabel("Label5", Frame8);
    auto *g8 = new QGridLayout(Frame8);
    g8->addWidget(caption(QStringLiteral("Start Number"), Text1, Frame8), 0, 0);
    g8->addWidget(Text1, 0, 1);
    g8->addWidget(caption(QStringLiteral("Number of selected files :"), nullptr, Frame8), 1, 0);
    g8->addWidget(Label7, 1, 1);
    g8->addWidget(caption(QStringLiteral("End Number"), nullptr, Frame8), 2, 0);
    g8->addWidget(Label5, 2, 1);
    g8->setColumnStretch(2, 1);
    // Rows 3 and 4 are empty; stretching row 4 keeps the three used rows packed at the top of the
    // panel.
    g8->setRowStretch(4, 1);

    Frame9 = panel("Frame9", Frame6);
    Label9 = valueLabel("Label9", Frame9);
    OPBgCAP = option("OPBgCAP", QStringLiteral("Capital Letters"), Frame9,
                     [&r] { r.SerialCase = LC::Capital; }, &Form2::OPBgCAP_Click);
    OPSmCAP = option("OPSmCAP", QStringLiteral("Small Letters"), Frame9,
                     [&r] { r.SerialCase = LC::Small; }, &Form2::OPSmCAP_Click);
    Text2 = box("Text2", QStringLiteral("Start String"), 140, Frame9);
    Text2->setToolTip(QStringLiteral("If you are trying to type \"a\" try typing \"ba\" then remove \"b\""));
    Label12 = valueLabel("Label12", Frame9);
    auto *g9 = new QGridLayout(Frame9);
    g9->addWidget(caption(QStringLiteral("Number of selected files :"), nullptr, Frame9), 0, 0);
    g9->addWidget(Label9, 0, 1);
    auto *caseRow = new QHBoxLayout;
    caseRow->addWidget(OPBgCAP);
    caseRow->addWidget(OPSmCAP);
    caseRow->addStretch(1);
    // The case pair spans all three columns of row 1 in its own row layout.
    g9->addLayout(caseRow, 1, 0, 1, 3);
    g9->addWidget(caption(QStringLiteral("Start String"), Text2, Frame9), 2, 0);
    g9->addWidget(Text2, 2, 1);
    g9->addWidget(caption(QStringLiteral("End String"), nullptr, Frame9), 3, 0);
    g9->addWidget(Label12, 3, 1);
    g9->setColumnStretch(2, 1);

    auto *l6 = new QHBoxLayout(Frame6);
    auto *formats = new QVBoxLayout;
    formats->addWidget(OPNum);
    formats->addWidget(OPChr);
    formats->addStretch(1);
    l6->addLayout(formats);
    auto *shared6 = new QGridLayout; // the number and string panels take turns here
    // Both panels share cell 0,0; because panel() keeps their place when hidden, the cell stays
    // sized for the larger one and the window does not resize when the format changes.
    shared6->addWidget(Frame8, 0, 0);
    shared6->addWidget(Frame9, 0, 0);
    l6->addLayout(shared6, 1);

    // Frame14 is a sibling of Frame6 inside Frame1, so its Front, Back and Rename buttons form
    // their own exclusive group.
    Frame14 = panel("Frame14", Frame1);
    OpSFR = option("OpSFR", QStringLiteral("Front"), Frame14, [&r] { r.SerialPlace = SP::Front; }, &Form2::OpSFR_Click);
    OpSBK = option("OpSBK", QStringLiteral("Back"), Frame14, [&r] { r.SerialPlace = SP::Back; }, &Form2::OpSBK_Click);
    OpSNrm = option("OpSNrm", QStringLiteral("Rename"), Frame14, [&r] { r.SerialPlace = SP::Rename; }, &Form2::OpSNrm_Click);
    auto *l14 = new QVBoxLayout(Frame14);
    l14->addWidget(new QLabel(QStringLiteral("Add to the"), Frame14));
    l14->addWidget(OpSFR);
    l14->addWidget(OpSBK);
    l14->addWidget(OpSNrm);
    l14->addStretch(1);

    // Frame1 runs left to right: the on/off pair, the format panel and the placement panel.
    auto *l1 = new QHBoxLayout(Frame1);
    auto *onOff1 = new QVBoxLayout;
    onOff1->addWidget(OPSrNo);
    onOff1->addWidget(OPSrYes);
    onOff1->addStretch(1);
    l1->addLayout(onOff1);
    // Frame6 gets three parts of the spare width to Frame14's one, with one more part left as
    // trailing space.
    l1->addWidget(Frame6, 3);
    l1->addWidget(Frame14, 1);
    l1->addStretch(1);

    // ---- Add String
    Frame2 = group("Frame2", QStringLiteral("Add String"), QStringLiteral("Enter the string to be added"), this);
    OPAdStNo = option("OPAdStNo", QStringLiteral("Disable"), Frame2, [&r] { r.AddStringOn = kOff; }, &Form2::OPAdStNo_Click);
    OPAdStYes = option("OPAdStYes", QStringLiteral("Enable"), Frame2, [&r] { r.AddStringOn = kOn; }, &Form2::OPAdStYes_Click);
    Frame7 = panel("Frame7", Frame2);
    // Front and back both write AddAtFront: kOn for front, kOff for back.
    OPFrnt = option("OPFrnt", QStringLiteral("Add to the Front"), Frame7, [&r] { r.AddAtFront = kOn; }, &Form2::OPFrnt_Click);
    OPBck = option("OPBck", QStringLiteral("Add to the Back"), Frame7, [&r] { r.AddAtFront = kOff; }, &Form2::OPBck_Click);
    // Frame10 and Frame12 are plain frames rather than panels: they keep their place but have no
    // frame shape, and with zero margins the boxes sit flush inside Frame7.
    Frame10 = named(new QFrame(Frame7), "Frame10");
    keepPlace(Frame10);
    Text3 = box("Text3", QStringLiteral("String to be added to the Front"), 200, Frame10);
    auto *l10 = new QVBoxLayout(Frame10);
    l10->setContentsMargins(0, 0, 0, 0);
    l10->addWidget(caption(QStringLiteral("String to be added to the Front"), Text3, Frame10));
    l10->addWidget(Text3);
    Frame12 = named(new QFrame(Frame7), "Frame12");
    keepPlace(Frame12);
    Text4 = box("Text4", QStringLiteral("String to be added to the Back"), 200, Frame12);
    auto *l12 = new QVBoxLayout(Frame12);
    l12->setContentsMargins(0, 0, 0, 0);
    l12->addWidget(caption(QStringLiteral("String to be added to the Back"), Text4, Frame12));
    l12->addWidget(Text4);
    auto *l7 = new QVBoxLayout(Frame7);
    l7->addWidget(OPFrnt);
    l7->addWidget(OPBck);
    auto *shared7 = new QGridLayout; // front and back boxes take turns here
    shared7->addWidget(Frame10, 0, 0);
    shared7->addWidget(Frame12, 0, 0);
    l7->addLayout(shared7);
    l7->addStretch(1);
    auto *l2 = new QHBoxLayout(Frame2);
    auto *onOff2 = new QVBoxLayout;
    onOff2->addWidget(OPAdStNo);
    onOff2->addWidget(OPAdStYes);
    onOff2->addStretch(1);
    l2->addLayout(onOff2);
    l2->addWidget(Frame7, 1);

    // ---- Change File Extension
    Frame3 = group("Frame3", QStringLiteral("Change File Extension"), QStringLiteral("Enter the new file extension"), this);
    OPFExtNo = option("OPFExtNo", QStringLiteral("Disable"), Frame3, [&r] { r.ChangeExtOn = kOff; }, &Form2::OPFExtNo_Click);
    OPFExtYes = option("OPFExtYes", QStringLiteral("Enable"), Frame3, [&r] { r.ChangeExtOn = kOn; }, &Form2::OPFExtYes_Click);
    // Editable, so an extension missing from the list can be typed; Combo1_Change then reads
    // currentText.
    Combo1 = named(new QComboBox(Frame3), "Combo1");
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert); // the list keeps its fourteen entries
    Combo1->setMinimumWidth(140);
    Combo1->setAccessibleName(QStringLiteral("Select or enter extension"));
    Combo1->setAccessibleDescription(QStringLiteral("Select or enter extension"));
    // Combo1 and Label22 keep their space when Disable hides them, so Frame3 keeps its size.
    keepPlace(Combo1);
    Label22 = named(caption(QStringLiteral("Select or enter extension"), Combo1, Frame3), "Label22");
    keepPlace(Label22);
    auto *l3 = new QHBoxLayout(Frame3);
    auto *onOff3 = new QVBoxLayout;
    onOff3->addWidget(OPFExtNo);
    onOff3->addWidget(OPFExtYes);
    onOff3->addStretch(1);
    l3->addLayout(onOff3);
    auto *ext = new QVBoxLayout;
    ext->addWidget(Label22);
    ext->addWidget(Combo1);
    ext->addStretch(1);
    l3->addLayout(ext);
    l3->addStretch(1);

    // ---- Remove number of characters
    Frame4 = group("Frame4", QStringLiteral("Remove number of characters"),
                   QStringLiteral("Enter the number of characters to remove from the front and/or back"), this);
    // HideRemoveAndLetters hides Frame4 and Frame11 whole; keeping their place leaves row 3 of the
    // window at the same height.
    keepPlace(Frame4);
    OPRmvNo = option("OPRmvNo", QStringLiteral("Disable"), Frame4, [&r] { r.RemoveOn = kOff; }, &Form2::OPRmvNo_Click);
    OPRmvYes = option("OPRmvYes", QStringLiteral("Enable"), Frame4, [&r] { r.RemoveOn = kOn; }, &Form2::OPRmvYes_Click);
    Frame5 = panel("Frame5", Frame4);
    // RemoveFromFront is kOn for From Front and kOff for From End; the count itself lives in
    // App().RemoveCount, not in the rules.
    OPRFrnt = option("OPRFrnt", QStringLiteral("From Front"), Frame5, [&r] { r.RemoveFromFront = kOn; }, &Form2::OPRFrnt_Click);
    OPRBck = option("OPRBck", QStringLiteral("From End"), Frame5, [&r] { r.RemoveFromFront = kOff; }, &Form2::OPRBck_Click);
    Text5 = box("Text5", QStringLiteral("Number of characters to be removed"), 80, Frame5);
    auto *l5 = new QGridLayout(Frame5);
    l5->addWidget(OPRFrnt, 0, 0);
    l5->addWidget(OPRBck, 0, 1);
    l5->addWidget(caption(QStringLiteral("Number of characters to be removed"), Text5, Frame5), 1, 0, 1, 2);
    l5->addWidget(Text5, 2, 0);
    l5->setColumnStretch(2, 1);
    auto *l4 = new QHBoxLayout(Frame4);
    auto *onOff4 = new QVBoxLayout;
    onOff4->addWidget(OPRmvNo);
    onOff4->addWidget(OPRmvYes);
    onOff4->addStretch(1);
    l4->addLayout(onOff4);
    l4->addWidget(Frame5, 1);

    // ---- Change Letters
    Frame11 = group("Frame11", QStringLiteral("Change Letters"), QString(), this);
    keepPlace(Frame11);
    OPExCap = option("OPExCap", QStringLiteral("Capital Letters"), Frame11, [&r] { r.LetterCase = LC::Capital; }, &Form2::OPExCap_Click);
    OPExSm = option("OPExSm", QStringLiteral("Small Letter"), Frame11, [&r] { r.LetterCase = LC::Small; }, &Form2::OPExSm_Click);
    // Disable here means LetterCase Unchanged, the value HideRemoveAndLetters restores.
    OPExNoCg = option("OPExNoCg", QStringLiteral("Disable"), Frame11, [&r] { r.LetterCase = LC::Unchanged; }, &Form2::OPExNoCg_Click);
    auto *l11 = new QVBoxLayout(Frame11);
    l11->addWidget(OPExCap);
    l11->addWidget(OPExSm);
    l11->addWidget(OPExNoCg);
    l11->addStretch(1);

    // ---- the example lines and the buttons
    auto *exampleHead = new QLabel(QStringLiteral("An example of a filename to be created :"), this);
    // One bold font is shared by the heading and the three example labels.
    QFont bold = exampleHead->font();
    bold.setBold(true);
    exampleHead->setFont(bold);
    Label18 = named(new QLabel(this), "Label18");
    Label20 = named(new QLabel(this), "Label20");
    Label21 = named(new QLabel(this), "Label21");
    // These show the initial, start and end names, matching the captions beside them in the grid
    // below.
    for (QLabel *l : {Label18, Label20, Label21}) {
        l->setFont(bold);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A long added string must not widen the window past the screen.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Each example label keeps at least 300 pixels, the only width it asks for, since its
        // horizontal size hint is ignored.
        l->setMinimumWidth(300);
    }
    CmdCont = named(new QPushButton(QStringLiteral("Continue"), this), "CmdCont");
    CmdCont->setAccessibleName(QStringLiteral("Continue"));
    CmdCncl = named(new QPushButton(QStringLiteral("Cancel"), this), "CmdCncl");
    CmdCncl->setAccessibleName(QStringLiteral("Cancel"));
    for (QPushButton *b : {CmdCont, CmdCncl})
        b->setMinimumWidth(120);

    auto *examples = new QGridLayout;
    examples->addWidget(exampleHead, 0, 0, 1, 2);
    examples->addWidget(new QLabel(QStringLiteral("Initial Filename :"), this), 1, 0);
    examples->addWidget(Label18, 1, 1);
    examples->addWidget(new QLabel(QStringLiteral("Start Filename :"), this), 2, 0);
    examples->addWidget(Label20, 2, 1);
    examples->addWidget(new QLabel(QStringLiteral("End Filename :"), this), 3, 0);
    examples->addWidget(Label21, 3, 1);
    examples->setColumnStretch(1, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CmdCont);
    buttons->addWidget(CmdCncl);

    // The Find and Replace and Date groups must exist before the top grid places FrameFR and
    // FrameDT.
    buildFindAndDate();

    // The grid places Serialize across both columns, then Find and Replace beside Date, Add String
    // beside Change Extension, Remove beside Change Letters, and the examples and buttons at the
    // bottom.
    auto *top = new QGridLayout(this);
    top->addWidget(Frame1, 0, 0, 1, 2);
    top->addWidget(FrameFR, 1, 0);
    top->addWidget(FrameDT, 1, 1);
    top->addWidget(Frame2, 2, 0);
    top->addWidget(Frame3, 2, 1);
    top->addWidget(Frame4, 3, 0);
    top->addWidget(Frame11, 3, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addLayout(examples, 1);
    bottom->addLayout(buttons);
    top->addLayout(bottom, 4, 0, 1, 2);
    top->setColumnStretch(0, 1);
    top->setColumnStretch(1, 1);
    // Row 5 is empty; its stretch takes any extra height, so the groups stay at the top.
    top->setRowStretch(5, 1);

    // Every subpanel starts hidden, and the option handlers show the ones the stored rules call
    // for. The casts give the initializer list a single element type.
    for (QWidget *w : {static_cast<QWidget *>(Frame6), static_cast<QWidget *>(Frame14),
                       static_cast<QWidget *>(Frame8), static_cast<QWidget *>(Frame9),
                       static_cast<QWidget *>(Frame7), static_cast<QWidget *>(Frame10),
                       static_cast<QWidget *>(Frame12), static_cast<QWidget *>(Frame5),
                       static_cast<QWidget *>(Label22), static_cast<QWidget *>(Combo1),
                       static_cast<QWidget *>(FrameFRD), static_cast<QWidget *>(FrameDTD)})
        w->hide();
}

void Form2::buildFindAndDate()
{
    // This part writes to AppState rather than RenameRules, because FindReplace and DateName live
    // there.
    AppState &s = App();
    using SP = SerialPlaceKind;

    // ---- Find and Replace: before every other rule
    FrameFR = group("FrameFR", QStringLiteral("Find and Replace"),
                    QStringLiteral("Replace what a regular expression finds in each name, before the other rules"), this);
    // Same pattern as the other groups, except that these fields are plain bools in
    // App().FindReplace rather than kOn and kOff.
    OPFRNo = option("OPFRNo", QStringLiteral("Disable"), FrameFR, [&s] { s.FindReplace.on = false; }, &Form2::OPFRNo_Click);
    OPFRYes = option("OPFRYes", QStringLiteral("Enable"), FrameFR, [&s] { s.FindReplace.on = true; }, &Form2::OPFRYes_Click);
    FrameFRD = panel("FrameFRD", FrameFR);
    TextFind = box("TextFind", QStringLiteral("Find"), 160, FrameFRD);
    TextFind->setToolTip(QStringLiteral("A regular expression, such as IMG_(\\d+)"));
    TextReplace = box("TextReplace", QStringLiteral("Replace with"), 160, FrameFRD);
    TextReplace->setToolTip(QStringLiteral("\\1 to \\9 stand for the groups of the expression"));
    // Red text that updateContinue fills with the parse error or the empty-match warning; the
    // ignored width lets a long message wrap instead of widening the group.
    LabelFindError = named(new QLabel(FrameFRD), "LabelFindError");
    LabelFindError->setWordWrap(true);
    LabelFindError->setStyleSheet(QStringLiteral("color: #b00000"));
    LabelFindError->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    OPFRName = option("OPFRName", QStringLiteral("Name only"), FrameFRD, [&s] { s.FindReplace.extensionToo = false; },
                      &Form2::OPFRName_Click);
    OPFRExt = option("OPFRExt", QStringLiteral("Extension too"), FrameFRD, [&s] { s.FindReplace.extensionToo = true; },
                     &Form2::OPFRExt_Click);
    auto *gfr = new QGridLayout(FrameFRD);
    gfr->addWidget(caption(QStringLiteral("Find"), TextFind, FrameFRD), 0, 0);
    gfr->addWidget(TextFind, 0, 1);
    // The error label spans the Find and Replace With rows in column 2.
    gfr->addWidget(LabelFindError, 0, 2, 2, 1);
    gfr->addWidget(caption(QStringLiteral("Replace with"), TextReplace, FrameFRD), 1, 0);
    gfr->addWidget(TextReplace, 1, 1);
    auto *scope = new QHBoxLayout;
    scope->addWidget(OPFRName);
    scope->addWidget(OPFRExt);
    scope->addStretch(1);
    gfr->addLayout(scope, 2, 0, 1, 3);
    gfr->setColumnStretch(2, 1);
    auto *lfr = new QHBoxLayout(FrameFR);
    auto *onOffFR = new QVBoxLayout;
    onOffFR->addWidget(OPFRNo);
    onOffFR->addWidget(OPFRYes);
    onOffFR->addStretch(1);
    lfr->addLayout(onOffFR);
    lfr->addWidget(FrameFRD, 1);

    // ---- Date in Name
    FrameDT = group("FrameDT", QStringLiteral("Date in Name"),
                    QStringLiteral("Put the date the photo or video was taken, or the file was modified, into its name"), this);
    // Three sources in one exclusive group: None hides the details, while Taken and Modified show
    // them.
    OPDtNo = option("OPDtNo", QStringLiteral("Disable"), FrameDT, [&s] { s.DateName.source = DateSourceKind::None; },
                    &Form2::OPDtNo_Click);
    OPDtTaken = option("OPDtTaken", QStringLiteral("Date Taken"), FrameDT,
                       [&s] { s.DateName.source = DateSourceKind::Taken; }, &Form2::OPDtTaken_Click);
    OPDtMod = option("OPDtMod", QStringLiteral("Date Modified"), FrameDT,
                     [&s] { s.DateName.source = DateSourceKind::Modified; }, &Form2::OPDtMod_Click);
    FrameDTD = panel("FrameDTD", FrameDT);
    TextDate = box("TextDate", QStringLiteral("Date Format"), 160, FrameDTD);
    auto *letters = new QLabel(QStringLiteral("yyyy year, MM month, dd day, hh hour, mm minute, ss second, "
                                              "zzz milliseconds; other characters stay"),
                               FrameDTD);
    letters->setWordWrap(true);
    // Shows the separator warning from TextDate_Change, laid out like LabelFindError.
    LabelDateWarn = named(new QLabel(FrameDTD), "LabelDateWarn");
    LabelDateWarn->setWordWrap(true);
    LabelDateWarn->setStyleSheet(QStringLiteral("color: #b00000"));
    LabelDateWarn->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The date's placement uses the same SerialPlaceKind values as the serial's, in its own group
    // inside FrameDTD.
    OpDFR = option("OpDFR", QStringLiteral("Front"), FrameDTD, [&s] { s.DateName.place = SP::Front; }, &Form2::OpDFR_Click);
    OpDBK = option("OpDBK", QStringLiteral("Back"), FrameDTD, [&s] { s.DateName.place = SP::Back; }, &Form2::OpDBK_Click);
    OpDNrm = option("OpDNrm", QStringLiteral("Rename"), FrameDTD, [&s] { s.DateName.place = SP::Rename; },
                    &Form2::OpDNrm_Click);
    auto *gdt = new QGridLayout(FrameDTD);
    gdt->addWidget(caption(QStringLiteral("Format"), TextDate, FrameDTD), 0, 0);
    gdt->addWidget(TextDate, 0, 1);
    gdt->addWidget(LabelDateWarn, 0, 2);
    gdt->addWidget(letters, 1, 0, 1, 3);
    auto *place = new QHBoxLayout;
    place->addWidget(new QLabel(QStringLiteral("Add to the"), FrameDTD));
    place->addWidget(OpDFR);
    place->addWidget(OpDBK);
    place->addWidget(OpDNrm);
    place->addStretch(1);
    gdt->addLayout(place, 2, 0, 1, 3);
    gdt->setColumnStretch(2, 1);
    auto *ldt = new QHBoxLayout(FrameDT);
    auto *onOffDT = new QVBoxLayout;
    onOffDT->addWidget(OPDtNo);
    onOffDT->addWidget(OPDtTaken);
    onOffDT->addWidget(OPDtMod);
    onOffDT->addStretch(1);
    ldt->addLayout(onOffDT);
    ldt->addWidget(FrameDTD, 1);

    // The boxes are filled before their textChanged connections are made, so these setText calls
    // run no change handler.
    TextFind->setText(s.FindReplace.find);
    TextReplace->setText(s.FindReplace.replace);
    TextDate->setText(s.DateName.format);
    // From here on, each edit stores the new text and refreshes the example; TextFind also
    // rechecks Continue.
    connect(TextFind, &QLineEdit::textChanged, this, [this] { TextFind_Change(); });
    connect(TextReplace, &QLineEdit::textChanged, this, [this] { TextReplace_Change(); });
    connect(TextDate, &QLineEdit::textChanged, this, [this] { TextDate_Change(); });
}

void Form2::buildMenus()
{
    // The & marks the shortcut letter of each menu entry.
    mnuFrm2Contn = named(new QAction(QStringLiteral("&Continue"), this), "mnuFrm2Contn");
    mnucncl = named(new QAction(QStringLiteral("&Cancel"), this), "mnucncl");
    // The menu entries have their own handlers; updateContinue disables mnuFrm2Contn together with
    // CmdCont.
    connect(mnuFrm2Contn, &QAction::triggered, this, &Form2::mnuFrm2Contn_Click);
    connect(mnucncl, &QAction::triggered, this, &Form2::mnucncl_Click);
    addMenuAction(mnuFrm2Contn);
    addMenuAction(mnucncl);
}
