// Run options and path pivots of the main window.
#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/selection/Browsers.h"
#include "engine/text/PathUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

// The label always shows `App().BackupExt` in quotes, so every handler that changes it calls this
// afterwards.
void Form1::RefreshExtLabel()
{
    LabelExtFile->setText(QStringLiteral("New File\r\nExtension \r\n\"") + App().BackupExt + QLatin1Char('"'));
}

void Form1::Option1_Click()
{
    ShowExtChoice(kOn);
    ComboExtFile->setFocus();
    // Choosing a backup starts with ".bck" until the combo's text replaces it.
    App().BackupExt = QStringLiteral(".bck");
    RefreshExtLabel();
}

void Form1::Option2_Click()
{
    App().BackupExt.clear();
    ShowExtChoice(kOff);
}

void Form1::ComboExtFile_Click()
{
    // Unlike `ComboExtFile_Change`, a click adds the dot even to an empty text, which gives ".".
    App().BackupExt = QLatin1Char('.') + ComboExtFile->currentText();
    RefreshExtLabel();
}

void Form1::ComboExtFile_Change()
{
    const QString text = ComboExtFile->currentText();
    // An empty edit clears the extension instead of leaving a lone dot.
    if (!text.isEmpty())
        App().BackupExt = QLatin1Char('.') + text;
    else
        App().BackupExt.clear();
    RefreshExtLabel();
}

void Form1::OvwrY_Click() { App().OverwriteOn = kOn; }
void Form1::OvwrN_Click() { App().OverwriteOn = kOff; }
void Form1::Option5_Click() { App().DeleteSourceOn = kOff; }
void Form1::Option6_Click() { App().DeleteSourceOn = kOn; }
void Form1::VrfyN_Click() { App().VerifyOn = kOff; }
void Form1::VrfyY_Click() { App().VerifyOn = kOn; }
void Form1::ChngN_Click() { App().OnlyChangedOn = kOff; }
void Form1::ChngY_Click() { App().OnlyChangedOn = kOn; }

void Form1::PPSCmd_Click()
{
    // Both pivots are taken from the folder browser's current path, normalised the same way.
    App().SrcPivot = NormalizeFolder(Dir1->path());
    PPSLabel->setText(App().SrcPivot);
}

void Form1::PPBCmd_Click()
{
    App().DstPivot = NormalizeFolder(Dir1->path());
    PPBLabel->setText(App().DstPivot);
    // Choosing the destination pivot is what brings up the run group.
    ShowRunGroup(kOn);
}

// This and `cmdPvtY_Click` are opposites: each enables the other's button and disables its own, so
// only one of the two can be clicked at a time.
void Form1::cmdPvtN_Click()
{
    App().PivotOn = kOff;
    PPSCmd->setEnabled(false);
    PPSCmd->setText(QStringLiteral("Pivot Disabled"));
    // The accessible name follows the new caption, so screen readers announce the button as it now
    // reads.
    PPSCmd->setAccessibleName(PPSCmd->text());
    PPBCmd->setText(QStringLiteral("Destination Path"));
    PPBCmd->setAccessibleName(PPBCmd->text());
    PPSLabel->setText(QStringLiteral("Source Path Pivot is Disabled.\r\n"
                                     "Source directories will not be copied.\r\n"
                                     "Only source files will be copied/renamed!"));
    cmdPvtN->setEnabled(false);
    cmdPvtY->setEnabled(true);
}

void Form1::cmdPvtY_Click()
{
    App().PivotOn = kOn;
    PPSCmd->setEnabled(true);
    PPSCmd->setText(QStringLiteral("Source Path Pivot"));
    PPSCmd->setAccessibleName(PPSCmd->text());
    PPBCmd->setText(QStringLiteral("Destination Path Pivot"));
    PPBCmd->setAccessibleName(PPBCmd->text());
    // The source pivot kept in `App()` while the pivot was off is shown again.
    PPSLabel->setText(App().SrcPivot);
    cmdPvtN->setEnabled(true);
    cmdPvtY->setEnabled(false);
}

void Form1::chkPvtDate_Click()
{
    App().ByDate = chkPvtDate->isChecked();
    TextPvtDate->setEnabled(App().ByDate);
}

void Form1::TextPvtDate_Change() { App().DatePattern = TextPvtDate->text(); }

void Form1::ShowDateFolders()
{
    // The widgets are set from `App()` with their signals blocked, so no connected handler writes
    // the same values back or reacts to them.
    const QSignalBlocker b1(chkPvtDate), b2(TextPvtDate);
    chkPvtDate->setChecked(App().ByDate);
    TextPvtDate->setText(App().DatePattern);
    TextPvtDate->setEnabled(App().ByDate);
}
