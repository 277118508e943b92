// The rename setup window's Add String, Change File Extension, Remove and Change Letters groups,
// and the rule that offers the last two only while the first three are off.
#include "window/rename/Form2.h"
#include "window/rename/Form2Internal.h"

#include "window/main/AppState.h"
#include "engine/text/MessageService.h"
#include "engine/rename/RenameRules.h"
#include "engine/text/TextUtil.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>

using form2internal::spelledNumber;

namespace {

// Shown by Text3_Change when the first character of the front string fails the letter check.
const char *const kFirstCharMsg = "First Character cannot be a number!";
// Shown by Text5_Change when spelledNumber reports a count above 32767, the most a qint16
// RemoveCount can hold.
const char *const kRemoveCountLimitMsg = "The number of characters to be removed cannot be more than 32767.";
// The fourteen entries OPFExtYes_Click puts into Combo1, written without the dot that
// Combo1_Change adds.
const char *const kExtensions[] = {"gif", "jpg", "csv", "jpe", "mp3", "mpg", "wav",
                                   "doc", "ppt", "xls", "txt", "sys", "pdf", "bmp"};

} // namespace

// ---------------------------------------------------------------- group rule

void Form2::ApplyGroupRule()
{
    const RenameRules &r = Rules();
    // Remove and Change Letters are offered only while Serialize, Add String and Change File
    // Extension are all off; turning any of those three on hides both groups.
    if (!r.SerializeOn && !r.AddStringOn && !r.ChangeExtOn) {
        ShowRemoveGroup();
        ShowLettersGroup();
    } else {
        HideRemoveAndLetters();
    }
}

void Form2::ShowRemoveGroup()
{
    Frame4->show();
    // Re-running the handler that matches the stored rule brings Frame5 and the front or back
    // choice back into line with it.
    if (Rules().RemoveOn) {
        OPRmvYes_Click();
        OPRmvYes->setFocus();
    } else {
        OPRmvNo_Click();
        OPRmvNo->setFocus();
    }
    UDatDsp(App().ExampleName);
}

void Form2::ShowLettersGroup()
{
    Frame11->show();
    // The stored case picks the handler, so the marked button and the rule agree once the group
    // reappears.
    switch (Rules().LetterCase) {
    case LetterCaseKind::Capital:
        OPExCap_Click();
        OPExCap->setFocus();
        break;
    case LetterCaseKind::Small:
        OPExSm_Click();
        OPExSm->setFocus();
        break;
    case LetterCaseKind::Unchanged:
        OPExNoCg_Click();
        OPExNoCg->setFocus();
        break;
    }
    UDatDsp(App().ExampleName);
}

void Form2::HideRemoveAndLetters()
{
    // These go through select before hiding, so RemoveOn is set off and LetterCase to Unchanged,
    // and the hidden groups leave no removal or case change in the rules.
    OPRmvNo_Click();
    Frame4->hide();
    OPExNoCg_Click();
    Frame11->hide();
    UDatDsp(App().ExampleName);
}

// ---------------------------------------------------------------- Add String

void Form2::OPAdStYes_Click()
{
    // select sets AddStringOn before ApplyGroupRule reads it below; the front or back handler then
    // fills its box from App().AddString.
    select(OPAdStYes);
    Frame7->show();
    if (Rules().AddAtFront)
        OPFrnt_Click();
    else
        OPBck_Click();
    ApplyGroupRule();
    UDatDsp(App().ExampleName);
}

void Form2::OPAdStNo_Click()
{
    select(OPAdStNo);
    Frame7->hide();
    ApplyGroupRule();
    UDatDsp(App().ExampleName);
}

void Form2::OPFrnt_Click()
{
    select(OPFrnt);
    Frame10->show();
    // Both boxes show the same App().AddString, so switching sides carries the typed string over.
    Text3->setText(App().AddString);
    Frame12->hide();
    UDatDsp(App().ExampleName);
}

void Form2::OPBck_Click()
{
    select(OPBck);
    Frame10->hide();
    Frame12->show();
    Text4->setText(App().AddString);
    UDatDsp(App().ExampleName);
}

// ---------------------------------------------------------------- Change File Extension

void Form2::OPFExtYes_Click()
{
    select(OPFExtYes);
    Label22->show();
    Combo1->show();
    {
        // Refilling must not pass through the extension handler with a passing text.
        const QSignalBlocker block(Combo1);
        Combo1->clear();
        for (const char *e : kExtensions)
            Combo1->addItem(QLatin1String(e));
    }
    // NewExt is stored with its leading dot, and mid(1) drops it, so ".jpg" shows as "jpg".
    Combo1->setEditText(App().NewExt.mid(1));
    ApplyGroupRule();
    UDatDsp(App().ExampleName);
}

void Form2::OPFExtNo_Click()
{
    select(OPFExtNo);
    Combo1->hide();
    Label22->hide();
    ApplyGroupRule();
    UDatDsp(App().ExampleName);
}

// ---------------------------------------------------------------- Remove and Change Letters

void Form2::OPRmvYes_Click()
{
    select(OPRmvYes);
    Frame5->show();
    // RemoveFromFront picks the handler; both fill Text5 with the same RemoveCount, so only the
    // rule field differs between them.
    if (Rules().RemoveFromFront)
        OPRFrnt_Click();
    else
        OPRBck_Click();
    UDatDsp(App().ExampleName);
}

void Form2::OPRmvNo_Click()
{
    select(OPRmvNo);
    Frame5->hide();
    UDatDsp(App().ExampleName);
}

void Form2::OPRFrnt_Click()
{
    select(OPRFrnt);
    Text5->setText(NumberText(App().RemoveCount));
    UDatDsp(App().ExampleName);
}

void Form2::OPRBck_Click()
{
    select(OPRBck);
    Text5->setText(NumberText(App().RemoveCount));
    UDatDsp(App().ExampleName);
}

void Form2::OPExCap_Click()
{
    select(OPExCap);
    UDatDsp(App().ExampleName);
}

void Form2::OPExSm_Click()
{
    select(OPExSm);
    UDatDsp(App().ExampleName);
}

void Form2::OPExNoCg_Click()
{
    select(OPExNoCg);
    UDatDsp(App().ExampleName);
}

// ---------------------------------------------------------------- boxes

void Form2::Text3_Change()
{
    AppState &s = App();
    const QString text = Text3->text();
    // The whole text is checked with IsLettersOrDigits and its first character alone with
    // IsLettersOnly; only when both pass is the text stored.
    const bool allowed = IsLettersOrDigits(text, true);
    const bool letterFirst = IsLettersOnly(text.left(1), false);
    if (allowed && letterFirst)
        s.AddString = text;
    if (!allowed)
        Text3->setText(s.AddString);
    if (!letterFirst) {
        ShowMessage(QLatin1String(kFirstCharMsg));
        // The box is read again, so after the reset above this trims the stored string, not the
        // rejected text. Leading ASCII digits are cut: "12ab" becomes "ab", and "123" leaves
        // nothing, so "a" is stored instead.
        QString rest = Text3->text();
        qsizetype i = 0;
        while (i < rest.size() && rest.at(i).unicode() >= '0' && rest.at(i).unicode() <= '9')
            ++i;
        rest = rest.mid(i);
        s.AddString = rest.isEmpty() ? QStringLiteral("a") : rest;
        Text3->setText(s.AddString);
    }
    UDatDsp(s.ExampleName);
}

void Form2::Text4_Change()
{
    AppState &s = App();
    const QString text = Text4->text();
    // The back string has no first-character rule; only the IsLettersOrDigits check applies.
    if (IsLettersOrDigits(text, true))
        s.AddString = text;
    else
        Text4->setText(s.AddString);
    UDatDsp(s.ExampleName);
}

void Form2::Text5_Change()
{
    AppState &s = App();
    const QString text = Text5->text();
    if (IsDigitsOnly(text, true)) {
        // IsDigitsOnly passed, so spelledNumber sees only digits: "120" gives 120, "40000" gives
        // -1, and an empty box gives 0.
        const int v = spelledNumber(text);
        if (v < 0) {
            ShowMessage(QLatin1String(kRemoveCountLimitMsg));
            Text5->setText(NumberText(s.RemoveCount));
        } else {
            // v is between 0 and 32767 here, so the cast to qint16 keeps it.
            s.RemoveCount = qint16(v);
        }
    } else {
        Text5->setText(NumberText(s.RemoveCount));
    }
    UDatDsp(s.ExampleName);
}

void Form2::Combo1_Change()
{
    // The dot is added here, so typing "txt" stores ".txt".
    App().NewExt = QLatin1Char('.') + Combo1->currentText();
    UDatDsp(App().ExampleName);
}

void Form2::Combo1_Click() { Combo1_Change(); }
