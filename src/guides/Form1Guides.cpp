// Guide and About windows, opened from the main window's menus.
#include "app/Form1.h"
#include "app/MDIForm1.h"
#include "guides/Form3.h"
#include "guides/Form5.h"
#include "guides/Form6.h"

// Each of these three handlers does nothing when MDIForm1::instance() returns null. Otherwise it
// asks the frame for its child form and shows it normally inside the frame.
void Form1::mnuMSlc_Click()
{
    if (MDIForm1 *frame = MDIForm1::instance())
        frame->form5()->showNormalInFrame();
}

void Form1::mnuDrag_Click()
{
    if (MDIForm1 *frame = MDIForm1::instance())
        frame->form6()->showNormalInFrame();
}

void Form1::mnuAbout_Click()
{
    if (MDIForm1 *frame = MDIForm1::instance())
        frame->form3()->showNormalInFrame();
}
