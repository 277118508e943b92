#pragma once

class ChildForm;
class QPushButton;
class QString;

// Gives a child's frame window a border the user cannot drag and only the title-bar buttons
// asked for (close is always there). Call while the window is hidden.
void setFixedFrame(ChildForm *form, bool minimizeButton, bool maximizeButton);

// Sets a button's caption; its accessible name follows the caption.
void setCaption(QPushButton *button, const QString &caption);
