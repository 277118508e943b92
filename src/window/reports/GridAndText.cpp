/*
 * Builds the body both report windows share and hands back its parts, so each window keeps its own
 * pointers. Every part is parented to the form, directly or through the layout set on it.
 */
#include "window/reports/GridAndText.h"

#include "window/guides/WindowFrame.h"
#include "window/reports/ReportModel.h"
#include "window/reports/ReportView.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

GridAndText buildGridAndText(QWidget *form, const QString &name, const char *leftName, const QString &leftCaption,
                             const char *rightName, const QString &rightCaption)
{
    GridAndText g;
    g.model = new ReportModel(form);
    g.grid = new ReportView(form);
    g.grid->setObjectName(QStringLiteral("ListViewX"));
    g.grid->setAccessibleName(name);
    g.grid->setReportModel(g.model);
    g.grid->setColumnsFitTexts(true);

    g.text = new QPlainTextEdit(form);
    g.text->setObjectName(QStringLiteral("Text1"));
    g.text->setAccessibleName(name + QStringLiteral(" Text"));
    // No wrapping and scroll bars always shown keep each row on one line; the text starts hidden,
    // so the grid shows first.
    g.text->setLineWrapMode(QPlainTextEdit::NoWrap);
    g.text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    g.text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    g.text->hide();

    g.left = new QPushButton(form);
    g.left->setObjectName(QLatin1String(leftName));
    setCaption(g.left, leftCaption);
    g.right = new QPushButton(form);
    g.right->setObjectName(QLatin1String(rightName));
    setCaption(g.right, rightCaption);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(g.left);
    buttons->addStretch(1);
    buttons->addWidget(g.right);
    g.buttons = buttons;
    auto *top = new QVBoxLayout(form);
    // Both get the same stretch, so whichever one is visible takes the space above the buttons.
    top->addWidget(g.grid, 1);
    top->addWidget(g.text, 1);
    top->addLayout(buttons);
    return g;
}
