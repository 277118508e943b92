#pragma once
#include <QString>

class QPlainTextEdit;
class QPushButton;
class QWidget;

// The shared layout of the two guides: a read-only text that scrolls sideways instead of
// wrapping, above a button on the left and "Close" on the right.
QPlainTextEdit *makeGuideText(QWidget *form, const QString &accessibleName);
void layOutGuide(QWidget *form, QPlainTextEdit *text, QPushButton *left, QPushButton *right);
QPushButton *makeButton(QWidget *form, const char *name, const QString &caption);
