// The rename setup window's Find and Replace and Date in Name groups.
#include "window/rename/Form2.h"

#include "window/main/AppState.h"
#include "engine/rename/RenameRules.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

// ---------------------------------------------------------------- find and replace, date

void Form2::OPFRYes_Click()
{
    select(OPFRYes);
    FrameFRD->show();
    // Opening the panel restores the stored scope, name only or extension too, by running its
    // handler.
    if (App().FindReplace.extensionToo)
        OPFRExt_Click();
    else
        OPFRName_Click();
    // Turning the rule on or off changes whether Continue may be used, so the check runs again.
    updateContinue();
    UDatDsp(App().ExampleName);
}

void Form2::OPFRNo_Click()
{
    select(OPFRNo);
    FrameFRD->hide();
    updateContinue();
    UDatDsp(App().ExampleName);
}

void Form2::OPFRName_Click()
{
    select(OPFRName);
    UDatDsp(App().ExampleName);
}

void Form2::OPFRExt_Click()
{
    select(OPFRExt);
    UDatDsp(App().ExampleName);
}

void Form2::TextFind_Change()
{
    // The find text is stored as typed, even when it does not parse; updateContinue then judges
    // it.
    App().FindReplace.find = TextFind->text();
    updateContinue();
    UDatDsp(App().ExampleName);
}

void Form2::TextReplace_Change()
{
    App().FindReplace.replace = TextReplace->text();
    UDatDsp(App().ExampleName);
}

void Form2::updateContinue()
{
    const FindReplaceRule &f = App().FindReplace;
    QString error;
    const QRegularExpression re = FindExpression(f, &error);
    // An empty find text takes precedence over any parse error in the message.
    if (f.find.isEmpty())
        error = QStringLiteral("Type what to find.");
    else if (!re.isValid())
        error = QStringLiteral("Not a regular expression: ") + error;
    // With the rule off, Continue stays enabled whatever the find box holds; with it on, any error
    // disables it. For example, "IMG_(" fails to parse and turns off both Continue and its menu
    // action.
    const bool usable = !f.on || error.isEmpty();
    // An expression that can match nothing is allowed, but the names it meets are refused.
    if (error.isEmpty() && re.match(QString()).hasMatch())
        LabelFindError->setText(QStringLiteral("Matches an empty text: such names are not copied."));
    else
        LabelFindError->setText(error);
    CmdCont->setEnabled(usable);
    mnuFrm2Contn->setEnabled(usable);
}

void Form2::selectDatePlacement()
{
    // Runs the handler of the stored placement, which marks its button and, through select, writes
    // the same value back into DateName.place.
    switch (App().DateName.place) {
    case SerialPlaceKind::Front:
        OpDFR_Click();
        break;
    case SerialPlaceKind::Back:
        OpDBK_Click();
        break;
    case SerialPlaceKind::Rename:
        OpDNrm_Click();
        break;
    }
}

void Form2::OPDtNo_Click()
{
    select(OPDtNo);
    FrameDTD->hide();
    UDatDsp(App().ExampleName);
}

void Form2::OPDtTaken_Click()
{
    select(OPDtTaken);
    FrameDTD->show();
    selectDatePlacement();
    UDatDsp(App().ExampleName);
}

void Form2::OPDtMod_Click()
{
    select(OPDtMod);
    FrameDTD->show();
    selectDatePlacement();
    UDatDsp(App().ExampleName);
}

void Form2::OpDFR_Click()
{
    select(OpDFR);
    UDatDsp(App().ExampleName);
}

void Form2::OpDBK_Click()
{
    select(OpDBK);
    UDatDsp(App().ExampleName);
}

void Form2::OpDNrm_Click()
{
    select(OpDNrm);
    UDatDsp(App().ExampleName);
}

void Form2::TextDate_Change()
{
    AppState &s = App();
    s.DateName.format = TextDate->text();
    // The letters stand for numbers; what is left stays as typed, and a drive may refuse it.
    static const QRegularExpression letters(QStringLiteral("'[^']*'|[yMdhHmsz]+|[^yMdhHmsz']+"));
    bool separator = false;
    // Parts are quoted literals, runs of the format letters and runs of anything else.
    // "yyyy-MM-dd" gives five parts with no separator, while "hh:mm" yields ":" and shows the
    // warning.
    QRegularExpressionMatchIterator it = letters.globalMatch(s.DateName.format);
    while (it.hasNext()) {
        const QString part = it.next().captured();
        if (part.contains(QLatin1Char('/')) || part.contains(QLatin1Char('\\')) || part.contains(QLatin1Char(':')))
            separator = true;
    }
    // The format was stored above either way; the label only warns.
    LabelDateWarn->setText(separator ? QStringLiteral("Names cannot hold / or \\, and many drives refuse :")
                                     : QString());
    UDatDsp(s.ExampleName);
}
