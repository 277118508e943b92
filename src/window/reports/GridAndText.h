#pragma once
#include "window/reports/ReportModel.h"

#include <QString>

class QHBoxLayout;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class ReportView;

// The body the preview and the copied details share: a report grid and a text view in one
// place (the text hidden at first), a button at the lower left and one at the lower right.
struct GridAndText {
    ReportModel *model;
    ReportView *grid;
    QPlainTextEdit *text;
    QPushButton *left;
    QPushButton *right;
    QHBoxLayout *buttons; // the row of both buttons
};

GridAndText buildGridAndText(QWidget *form, const QString &name, const char *leftName, const QString &leftCaption,
                             const char *rightName, const QString &rightCaption);
