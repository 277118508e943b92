/*
 * TestApp resets the app state and rename rules before it builds and starts the frame, and again
 * after destroying it, so no test sees another's settings. The helpers set the drive box before
 * the folder box, as a person does.
 */
#include "TestSupport.h"

#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/main/MDIForm1.h"
#include "window/selection/Browsers.h"

TestApp::TestApp()
{
    resetAppState();
    resetRenameRules();
    frame = std::make_unique<MDIForm1>();
    StartUp(*frame);
}

TestApp::~TestApp()
{
    frame.reset();
    resetAppState();
    resetRenameRules();
}

Form1 *TestApp::form1() const { return frame->form1(); }

bool moveFolderBox(Form1 *f, const QString &folder)
{
    // folder.left(2) takes the drive letter and colon, for example "c:" from "c:\data".
    f->Drive1->setDrive(folder.left(2));
    return f->Dir1->setPath(folder);
}

bool pickPivots(Form1 *f, const QString &src, const QString &dst)
{
    f->FSelectedCmd_Click();
    if (!moveFolderBox(f, src))
        return false;
    f->PPSCmd_Click();
    if (!moveFolderBox(f, dst))
        return false;
    f->PPBCmd_Click();
    return true;
}
