/*
 * Builds the About window: three plain-text labels, the middle one word-wrapped, above a centred
 * Close button, plus a Close menu action. The constructor fills the labels before fixing the
 * window size, so the size is measured from the real text. AboutPRGM shows the window in front and
 * fills the labels again. The button and the menu action both hide the window in its frame rather
 * than destroy it.
 */
#include "window/guides/Form3.h"

#include "window/guides/GuideWindow.h"
#include "window/guides/WindowFrame.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

Form3::Form3(QWidget *parent) : ChildForm(QStringLiteral("About This Program"), parent)
{
    setObjectName(QStringLiteral("Form3"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label2->setWordWrap(true);
    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Plain text keeps the labels from reading their text as rich text.
    for (QLabel *l : {Label1, Label2, Label3})
        l->setTextFormat(Qt::PlainText);
    cmdClose = makeButton(this, "cmdClose", QStringLiteral("Close"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdClose);
    buttons->addStretch(1);
    auto *top = new QVBoxLayout(this);
    top->addWidget(Label1);
    top->addSpacing(8);
    top->addWidget(Label2);
    top->addWidget(Label3);
    top->addSpacing(8);
    top->addLayout(buttons);

    mnuF3Close = new QAction(QStringLiteral("&Close"), this);
    mnuF3Close->setObjectName(QStringLiteral("mnuF3Close"));
    addMenuAction(mnuF3Close);

    // A fixed border that fits the wrapped text in the font at hand; wider when a line that
    // does not wrap needs it in a larger font.
    setLabels();
    // The width is at least 640, or wider when the layout's minimum needs it. A layout holding the
    // word-wrapped label reports height-for-width, so the height is what the wrapped text needs at
    // that width; otherwise the size hint's height is used.
    QLayout *l = layout();
    const int width = qMax(640, l->totalMinimumSize().width());
    setFixedSize(width, l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->totalSizeHint().height());

    connect(cmdClose, &QPushButton::clicked, this, &Form3::cmdClose_Click);
    connect(mnuF3Close, &QAction::triggered, this, &Form3::mnuF3Close_Click);
}

void Form3::AboutPRGM()
{
    setFixedFrame(this, true, false);
    showNormalInFrame();
    bringToFront();
    setLabels();
}

void Form3::setLabels()
{
    // Each call rebuilds the same text from literals, so calling again changes nothing visible.
    // Label2 ends in two breaks, leaving a gap above Label3.
    const QString crlf = QStringLiteral("\r\n");
    Label1->setText(QStringLiteral("Quillbarrow Ver 4.1 was written by Merrow Kettlewell") + crlf
                    + QStringLiteral("of the Quillbarrow workshop, November 1, 2002."));
    Label2->setText(QStringLiteral("This program allows users to copy a list of ")
                    + QStringLiteral("files through the drag and drop function. ") + crlf
                    + QStringLiteral("The list of files can originate from different directories. This allows for ")
                    + QStringLiteral("simultaneous mass copying/renaming from multiple directories!. ") + crlf + crlf
                    + QStringLiteral("Users can selectively copy the original ")
                    + QStringLiteral("directory structures of the files. ")
                    + QStringLiteral("Users can selectively rename the files too.") + crlf
                    + QStringLiteral("The functions available for renaming are :") + crlf
                    + QStringLiteral("Serialization (in number or string format), ")
                    + QStringLiteral("String Addition, New File Extension, Filename Reduction.") + crlf + crlf);
    Label3->setText(QStringLiteral("Author: Merrow Kettlewell") + crlf
                    + QStringLiteral("Comments and suggestions are welcome at merrow.kettlewell@quillbarrow.example") + crlf
                    + QStringLiteral("Quillbarrow is free to use and to pass on to others."));
}

// The button and the menu action share one close path.
void Form3::cmdClose_Click() { mnuF3Close_Click(); }

void Form3::mnuF3Close_Click() { hideInFrame(); }
