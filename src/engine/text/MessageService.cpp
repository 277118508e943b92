/*
 * Routes boxes, questions, and file and text prompts to one MessageService. An installed service
 * is used first, then the window's default, then a fallback that prints to standard error. The
 * free functions supply the application title when none is given.
 */
#include "engine/text/MessageService.h"

#include <cstdio>

const char *const kAppTitle = "Quillbarrow";

static MessageService *g_service = nullptr;
static MessageService *g_default = nullptr;

namespace {
// Without a window: boxes are printed, questions answered No, no file chosen.
class StderrService : public MessageService {
public:
    void show(const QString &text, const QString &title, Icon) override
    {
        std::fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    }
    bool ask(const QString &text, const QString &title) override
    {
        show(text, title, Question);
        return false;
    }
};
} // namespace

void setMessageService(MessageService *service) { g_service = service; }

void setDefaultMessageService(MessageService *service) { g_default = service; }

MessageService &messageService()
{
    static StderrService plain;
    // The fallback is built on first use. It keeps the base chooseFile and askText, so no file is
    // ever chosen and text questions count as cancelled.
    return g_service ? *g_service : g_default ? *g_default : plain;
}

void ShowMessage(const QString &text, MessageService::Icon icon, const QString &title)
{
    messageService().show(text, title.isEmpty() ? QString::fromLatin1(kAppTitle) : title, icon);
}

bool AskYesNo(const QString &text, const QString &title)
{
    return messageService().ask(text, title.isEmpty() ? QString::fromLatin1(kAppTitle) : title);
}

QString ChooseFile(const QString &title, const QString &filter, bool save)
{
    // Unlike the other calls, the title is passed on unchanged, even when it is empty.
    return messageService().chooseFile(title, filter, save);
}

bool AskText(const QString &text, const QString &title, QString *answer)
{
    return messageService().askText(text, title.isEmpty() ? QString::fromLatin1(kAppTitle) : title, answer);
}
