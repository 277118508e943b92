/*
 * Implements the message service with modal Qt dialogs parented to the active window. show and ask
 * share prepare, which turns CR LF breaks into newlines and shows the text as plain text; askText
 * does the same conversion itself. chooseFile picks a save or open dialog by its flag.
 */
#include "window/common/MessageBoxes.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace {
// A modal box with the text's CR LF line breaks shown as lines.
void prepare(QMessageBox &box, const QString &text, const QString &title)
{
    box.setWindowTitle(title);
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    box.setText(shown);
    box.setTextFormat(Qt::PlainText);
}
} // namespace

void QtMessageService::show(const QString &text, const QString &title, Icon icon)
{
    QMessageBox box(QApplication::activeWindow());
    prepare(box, text, title);
    // Any icon other than Information or Warning shows none.
    box.setIcon(icon == Information ? QMessageBox::Information
                : icon == Warning   ? QMessageBox::Warning
                                    : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool QtMessageService::ask(const QString &text, const QString &title)
{
    QMessageBox box(QApplication::activeWindow());
    prepare(box, text, title);
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // No is the default button, so pressing Enter alone answers no.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString QtMessageService::chooseFile(const QString &title, const QString &filter, bool save)
{
    return save ? QFileDialog::getSaveFileName(QApplication::activeWindow(), title, QString(), filter)
                : QFileDialog::getOpenFileName(QApplication::activeWindow(), title, QString(), filter);
}

bool QtMessageService::askText(const QString &text, const QString &title, QString *answer)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    bool ok = false;
    // *answer is both the starting text and, only on OK, the result, so answer must not be null.
    // On Cancel it keeps its old value and false is returned.
    const QString typed = QInputDialog::getText(QApplication::activeWindow(), title, shown, QLineEdit::Normal, *answer, &ok);
    if (ok)
        *answer = typed;
    return ok;
}
