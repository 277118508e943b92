// Guide and About windows, opened from the main window's menus.
#include "app/Form1.h"
#include "app/MDIForm1.h"
#include "guides/Form3.h"
#include "guides/Form5.h"
#include "guides/Form6.h"
#include "guides/GuideTexts.h"
#include "guides/WindowFrame.h"

#include <QPlainTextEdit>

void Form1::mnuMSlc_Click()
{
    MDIForm1 *frame = MDIForm1::instance();
    if (!frame)
        return;
    Form5 *guide = frame->form5();
    guide->Text1->setPlainText(ManualGuideText());
    setFixedFrame(guide, true, false);
    guide->showNormalInFrame();
    guide->bringToFront();
}

void Form1::mnuDrag_Click()
{
    MDIForm1 *frame = MDIForm1::instance();
    if (!frame)
        return;
    Form6 *guide = frame->form6();
    guide->Text1->setPlainText(DragDropGuideText());
    setFixedFrame(guide, true, false);
    guide->showNormalInFrame();
    guide->bringToFront();
}

void Form1::mnuMSlcX() { mnuMSlc_Click(); }

void Form1::mnuDragX() { mnuDrag_Click(); }

void Form1::mnuAbout_Click()
{
    if (MDIForm1 *frame = MDIForm1::instance())
        frame->form3()->AboutPRGM();
}
