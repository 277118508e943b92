/*
 * Declares the Qt dialog side of MessageService: four overrides, each opening a modal box or file
 * dialog.
 */
#pragma once
#include "engine/text/MessageService.h"

// Shows a real QMessageBox.
class QtMessageService : public MessageService {
public:
    void show(const QString &text, const QString &title, Icon icon) override;
    bool ask(const QString &text, const QString &title) override;
    QString chooseFile(const QString &title, const QString &filter, bool save) override;
    bool askText(const QString &text, const QString &title, QString *answer) override;
};
