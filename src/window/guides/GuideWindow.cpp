/*
 * Builds the pieces that both guide windows share: a text box the reader can select from but not
 * change, a named button, and a layout that puts the text above a row of buttons. Callers create
 * the text and both buttons on the form first, then pass them to layOutGuide.
 */
#include "window/guides/GuideWindow.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

QPlainTextEdit *makeGuideText(QWidget *form, const QString &accessibleName)
{
    auto *text = new QPlainTextEdit(form);
    text->setObjectName(QStringLiteral("Text1"));
    text->setAccessibleName(accessibleName);
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return text;
}

void layOutGuide(QWidget *form, QPlainTextEdit *text, QPushButton *left, QPushButton *right)
{
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(left);
    // The stretch pushes the two buttons to opposite edges of the row.
    buttons->addStretch(1);
    buttons->addWidget(right);
    auto *top = new QVBoxLayout(form);
    top->addWidget(text, 1);
    top->addLayout(buttons);
}

QPushButton *makeButton(QWidget *form, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, form);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(caption);
    return b;
}
