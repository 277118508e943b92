#pragma once
#include <functional>
#include <QString>
#include <QStringList>
#include <QVector>

// Modal, OK-only message boxes. Texts hold their lines joined by CR LF.
class MessageService {
public:
    enum Icon { NoIcon, Information, Warning, Question };
    virtual ~MessageService() = default;
    virtual void show(const QString &text, const QString &title, Icon icon) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool ask(const QString &text, const QString &title) = 0;
    // A file to open or to save as, picked in a file dialog; empty when none was chosen.
    virtual QString chooseFile(const QString & /*title*/, const QString & /*filter*/, bool /*save*/) { return QString(); }
    // A line of text asked for with OK and Cancel, *answer holding the text first offered;
    // false for Cancel.
    virtual bool askText(const QString & /*text*/, const QString & /*title*/, QString * /*answer*/) { return false; }
};

// Records every box and returns at once; used by tests and benchmarks.
class RecordingMessageService : public MessageService {
public:
    struct Box {
        QString title;
        QString text;
        Icon icon;
    };
    void show(const QString &text, const QString &title, Icon icon) override
    {
        boxes.append({title, text, icon});
        if (onShow)
            onShow(boxes.last());
    }
    // A question is recorded as a box with the Question icon and answered by answerFor when
    // set, otherwise by answer.
    bool ask(const QString &text, const QString &title) override
    {
        boxes.append({title, text, Question});
        if (onShow)
            onShow(boxes.last());
        return answerFor ? answerFor(boxes.last()) : answer;
    }
    // A file dialog is recorded by its title and answered with fileAnswer.
    QString chooseFile(const QString &title, const QString &, bool) override
    {
        fileDialogs.append(title);
        return fileAnswer;
    }
    // A text question is recorded as a box with the Question icon and answered with
    // textAnswer, or cancelled when textAccepted is false.
    bool askText(const QString &text, const QString &title, QString *answer) override
    {
        boxes.append({title, text, Question});
        if (onShow)
            onShow(boxes.last());
        if (textAccepted)
            *answer = textAnswer;
        return textAccepted;
    }
    QVector<Box> boxes;
    QStringList fileDialogs;
    QString textAnswer;
    bool textAccepted = true;
    QString fileAnswer;
    std::function<void(const Box &)> onShow; // runs while the box would be up
    bool answer = true;
    std::function<bool(const Box &)> answerFor;
};

extern const char *const kAppTitle; // "Quillbarrow"

// Installs the service that ShowMessage uses; nullptr restores the default one. Not owned.
void setMessageService(MessageService *service);
// The service used when none is installed: the window installs its message boxes here.
// Without one, boxes go to standard error and questions are answered No.
void setDefaultMessageService(MessageService *service);
MessageService &messageService();

// Shows a box; an empty title means the application's own title.
void ShowMessage(const QString &text, MessageService::Icon icon = MessageService::NoIcon,
                 const QString &title = QString());
// Asks a Yes/No question; true for Yes. An empty title means the application's own title.
bool AskYesNo(const QString &text, const QString &title = QString());
// Asks for a file to open (or, with save, to save as); empty when none was chosen.
QString ChooseFile(const QString &title, const QString &filter, bool save);
// Asks for a line of text, offering *answer first; false when cancelled.
bool AskText(const QString &text, const QString &title, QString *answer);
