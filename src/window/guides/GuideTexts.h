#pragma once
#include <QString>

// The guide texts: lines joined by CR LF, no line break after the last.
QString ManualGuideText();
QString DragDropGuideText();
