// The "Rename File?" choices of the main window.
#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/rename/Form2.h"

#include <QRadioButton>

// "No" keeps the rules; only the run stops using them.
void Form1::Option3_Click() { App().RenameOn = kOff; }

void Form1::Option4_Click()
{
    App().RenameOn = kOn;
    MDIForm1 *frame = MDIForm1::instance();
    if (!frame)
        return;
    hideInFrame();
    Form2 *setup = frame->form2();
    setup->useFixedBorder();
    setup->showMaximizedInFrame();
    setup->Form2Init();
}

void Form1::CmdRenFls_Click()
{
    {
        const QSignalBlocker block(Option4);
        Option4->setChecked(true);
    }
    Option4_Click();
}
