#pragma once
#include "EngineSupport.h"

#include <memory>

class MDIForm1;
class Form1;

// A started program (frame, main window in stage 1) on a temporary drive table.
class TestApp {
public:
    TestApp();
    ~TestApp();
    TestDrives drives;
    std::unique_ptr<MDIForm1> frame;
    Form1 *form1() const;
};

// Shows a drive path in the drive box first, as a person does, then the folder box; false
// when the folder box cannot show it.
bool moveFolderBox(Form1 *f, const QString &folder);
// "Files Selected", then both pivots picked in the folder boxes, as a person does.
bool pickPivots(Form1 *f, const QString &src, const QString &dst);
