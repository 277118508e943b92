// The rename setup window's Serialize group: its buttons and the start number and string boxes.
#include "window/rename/Form2.h"
#include "window/rename/Form2Internal.h"

#include "window/main/AppState.h"
#include "engine/text/MessageService.h"
#include "engine/rename/RenameRules.h"
#include "engine/text/LetterSerial.h"
#include "engine/text/TextUtil.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

using form2internal::spelledNumber;

namespace {

// Shown when the typed start number spells more than kLargestCount; the stored number is then left
// as it was.
const char *const kStartNumberLimitMsg = "The Start Number cannot be more than 32767.";
// 26 to the power 6, less 75: the start string given back when the serials would not fit.
constexpr double kStartStrCeiling = 308915701.0;
// The highest start number accepted; Text1_Change stores the value in a qint16, whose maximum this
// is.
constexpr int kLargestCount = 32767;

// Puts a serial string in the case the rules choose: upper for Capital, lower for any other case.
QString inSerialCase(const QString &text)
{
    return Rules().SerialCase == LetterCaseKind::Capital ? ToUpperAscii(text) : ToLowerAscii(text);
}

} // namespace

namespace form2internal {

// The number a text of digits spells (0 when empty), or -1 when it is above 32767.
int spelledNumber(const QString &digits)
{
    // Leading zeros are skipped first, so "00042" is read as 42 and a string of only zeros as 0.
    qsizetype i = 0;
    while (i < digits.size() && digits.at(i) == QLatin1Char('0'))
        ++i;
    const QString significant = digits.mid(i);
    // Over five significant digits cannot be 32767 or less. Checking the length first also keeps
    // QString::toInt, which gives 0 on overflow, from reading a huge number as 0.
    if (significant.size() > 5)
        return -1;
    const int v = significant.isEmpty() ? 0 : significant.toInt();
    return v > kLargestCount ? -1 : v;
}

} // namespace form2internal

// ---------------------------------------------------------------- Serialize

void Form2::reapplyPlacement()
{
    // Clicks the placement button the rules hold, so that button is selected and the example name
    // is redrawn.
    switch (Rules().SerialPlace) {
    case SerialPlaceKind::Front:
        OpSFR_Click();
        break;
    case SerialPlaceKind::Back:
        OpSBK_Click();
        break;
    case SerialPlaceKind::Rename:
        OpSNrm_Click();
        break;
    }
}

void Form2::OPSrYes_Click()
{
    select(OPSrYes);
    Frame6->show();
    Frame14->show();
    reapplyPlacement();
    // The number or letter group follows the rules' serial format; each of those handlers calls
    // reapplyPlacement again.
    if (Rules().SerialFormat == SerialFormatKind::NumberFormat) {
        OPNum_Click();
        OPNum->setFocus();
    } else {
        OPChr_Click();
        OPChr->setFocus();
    }
    ApplyGroupRule();
    UDatDsp(App().ExampleName);
}

void Form2::OPSrNo_Click()
{
    select(OPSrNo);
    Frame6->hide();
    Frame14->hide();
    // With no serial, the placement falls back to the Rename button.
    OpSNrm_Click();
    ApplyGroupRule();
    UDatDsp(App().ExampleName);
}

void Form2::OPNum_Click()
{
    AppState &s = App();
    select(OPNum);
    Frame8->show();
    Label7->setText(NumberText(s.SelectedCount));
    Text1->setText(NumberText(s.SerialStartNum));
    // The end number is count + start - 1: 10 files starting at 5 end at 14.
    Label5->setText(NumberText(qint64(s.SelectedCount) + s.SerialStartNum - 1));
    Frame9->hide();
    reapplyPlacement();
    UDatDsp(s.ExampleName);
}

void Form2::OPChr_Click()
{
    AppState &s = App();
    Frame8->hide();
    select(OPChr);
    Frame9->show();
    Label9->setText(NumberText(s.SelectedCount));
    reapplyPlacement();
    if (Rules().SerialCase == LetterCaseKind::Capital) {
        Text2->setText(ToUpperAscii(s.SerialStartStr));
        OPBgCAP->setFocus();
    } else {
        Text2->setText(ToLowerAscii(s.SerialStartStr));
        OPSmCAP->setFocus();
    }
    // Run through the box's own check, so the stored start string is validated and the end string
    // in Label12 is worked out.
    Text2_Change();
    UDatDsp(s.ExampleName);
}

void Form2::OPBgCAP_Click()
{
    AppState &s = App();
    // The stored start string itself is recased, not only the text in the box.
    s.SerialStartStr = ToUpperAscii(s.SerialStartStr);
    Text2->setText(s.SerialStartStr);
    select(OPBgCAP);
    UDatDsp(s.ExampleName);
}

void Form2::OPSmCAP_Click()
{
    AppState &s = App();
    s.SerialStartStr = ToLowerAscii(s.SerialStartStr);
    Text2->setText(s.SerialStartStr);
    select(OPSmCAP);
    UDatDsp(s.ExampleName);
}

void Form2::OpSFR_Click()
{
    select(OpSFR);
    UDatDsp(App().ExampleName);
}

void Form2::OpSBK_Click()
{
    select(OpSBK);
    UDatDsp(App().ExampleName);
}

void Form2::OpSNrm_Click()
{
    select(OpSNrm);
    UDatDsp(App().ExampleName);
}

// ---------------------------------------------------------------- boxes

void Form2::Text1_Change()
{
    AppState &s = App();
    const QString text = Text1->text();
    // Text that is not all digits leaves the stored number unchanged; the box is reset to it
    // below.
    if (IsDigitsOnly(text, true)) {
        const int v = spelledNumber(text);
        if (v < 0)
            ShowMessage(QLatin1String(kStartNumberLimitMsg));
        else
            s.SerialStartNum = qint16(v);
    }
    // The box is always rewritten from the stored number, so a rejected entry is replaced by the
    // last accepted one.
    Text1->setText(NumberText(s.SerialStartNum));
    // Shown in full: a start near 32767 must not wrap into a negative end number.
    Label5->setText(NumberText(qint64(s.SelectedCount) + s.SerialStartNum - 1));
    UDatDsp(s.ExampleName);
}

void Form2::Text2_Change()
{
    AppState &s = App();
    const QString text = Text2->text();
    const bool letters = IsLettersOnly(text, true);
    // Only a non-empty, all-letter entry is taken; anything else puts back the stored start
    // string.
    if (!text.isEmpty() && letters) {
        s.SerialStartStr = inSerialCase(StripLeadingA(text));
        Text2->setText(s.SerialStartStr);
    } else {
        Text2->setText(s.SerialStartStr);
    }
    // The last file's serial; with no files the start itself is the last one.
    const qint64 lastOffset = qMax<qint64>(s.SelectedCount - 1, 0);
    bool tooLarge = false;
    // This first pass only detects overflow. With 5 files the offset is 4, and it is added to the
    // start's value before that value is turned back into letters.
    s.SerialEndStr = NumberToLetters(LettersToNumber(s.SerialStartStr) + double(lastOffset), &tooLarge);
    if (tooLarge) {
        // The start is pulled back by the file count below the ceiling, and the user is shown this
        // largest allowed start.
        s.SerialStartStr = NumberToLetters(kStartStrCeiling - s.SelectedCount);
        ShowMessage(QStringLiteral("The Start string is too long!\r\n"
                                   "Try typing LESS than 5 characters long.\r\n"
                                   "Reduce the number of characters further if necessary.\r\n"
                                   "The maximum allowable start string is >")
                    + s.SerialStartStr);
        Text2->setText(inSerialCase(s.SerialStartStr));
    }
    // Value and end are recomputed from the start as finally stored, whether or not it was pulled
    // back.
    s.SerialStartValue = LettersToNumber(s.SerialStartStr);
    s.SerialEndStr = NumberToLetters(s.SerialStartValue + double(lastOffset));
    Label12->setText(inSerialCase(s.SerialEndStr));
    UDatDsp(s.ExampleName);
}
