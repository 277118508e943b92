// Guide and About windows, opened from the main window's menus.
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/guides/Form3.h"
#include "window/guides/Form5.h"
#include "window/guides/Form6.h"
#include "window/guides/GuideTexts.h"
#include "window/guides/WindowFrame.h"

#include <QPlainTextEdit>

// Refills the manual guide's text before every showing, then fixes its frame, shows it and raises
// it. Does nothing when no frame exists.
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

// Same order for the drag and drop guide.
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

// Called by each guide's switch button, so either guide can open the other.
void Form1::mnuMSlcX() { mnuMSlc_Click(); }

void Form1::mnuDragX() { mnuDrag_Click(); }

// Form3 fills its own labels when shown.
void Form1::mnuAbout_Click()
{
    if (MDIForm1 *frame = MDIForm1::instance())
        frame->form3()->AboutPRGM();
}
