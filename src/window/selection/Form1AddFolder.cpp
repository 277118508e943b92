// "Add Folder and Subfolders...": a whole folder tree into the selected list.
#include "window/main/AppState.h"
#include "window/main/Form1.h"
#include "window/run/RunProgress.h"
#include "window/selection/Browsers.h"
#include "engine/fs/FolderTree.h"
#include "engine/text/MessageService.h"
#include "engine/text/PathUtil.h"
#include "engine/text/TextUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <future>
#include <mutex>

void Form1::AddFolderCmd_Click()
{
    const QString folder = File1->path();
    if (folder.isEmpty())
        return;
    const QString title = QStringLiteral("Add Folder and Subfolders");
    const QString crlf = QStringLiteral("\r\n");
    // Kept for the life of the program and written back only after the prompt is confirmed, so a
    // cancelled prompt leaves the previous filter on offer.
    static QString filterText; // offered again the next time
    QString typed = filterText;
    if (!AskText(QStringLiteral("Every file in ") + NormalizeFolder(folder) + QStringLiteral(" and in all its subfolders is added.")
                     + crlf + QStringLiteral("Names to add (for example *.jpg;*.cr3); empty adds all files:"),
                 title, &typed))
        return;
    filterText = typed;
    const NameFilter filter(typed);

    // The walk runs on a thread of its own; the window shows how far it got.
    std::atomic<bool> stop{false};
    // Guards found and current, which the walk's callback writes on the worker thread and the
    // polling loop below reads.
    std::mutex lock;
    int found = 0;
    QString current;
    // The worker captures these locals by reference; the loop below does not leave until the
    // future is ready, so they outlive the walk. The callback, onFolderWalked included, runs on
    // the worker thread.
    std::future<FolderTree> walking = std::async(std::launch::async, [&] {
        return FolderTree::walk(folder, filter, &stop, [&](int folders, int files, const QString &at) {
            {
                std::lock_guard<std::mutex> hold(lock);
                found = files;
                current = at;
            }
            if (onFolderWalked)
                onFolderWalked(folders);
        });
    });
    std::unique_ptr<RunProgress> progress;
    QElapsedTimer started;
    started.start();
    // Polls every 20 ms. Until the progress window exists, only non-input events are processed, so
    // the form takes no clicks or keys. Once it is shown, all events pass, which lets its stop
    // request through.
    while (walking.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (!progress && started.elapsed() >= runProgressDelayMs) {
            progress = std::make_unique<RunProgress>(0, this, RunProgress::Kind::Add);
            // Only sets the atomic flag; the walk reads it through the pointer passed to it above.
            connect(progress.get(), &RunProgress::stopRequested, this, [&stop] { stop = true; });
            progress->show();
        }
        if (progress) {
            std::lock_guard<std::mutex> hold(lock);
            progress->setProgress(found, current);
        }
        QCoreApplication::processEvents(progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
    const FolderTree tree = walking.get();
    progress.reset();

    // Files found before a stop are added too; the messages below only report what happened.
    AppendEntries(tree.names, tree.folders);
    const QString added = NumberText(qint64(tree.names.size()));
    if (tree.stopped)
        ShowMessage(QStringLiteral("Adding was stopped. The ") + added
                        + QStringLiteral(" files found before the stop are added to the Selected Source File Box."),
                    MessageService::Information, title);
    else if (tree.names.isEmpty())
        ShowMessage(QStringLiteral("No file in this folder or its subfolders matches. No file is added."),
                    MessageService::Information, title);
    // Checked apart from the two cases above, so this warning can follow either message.
    if (tree.foldersUnreadable > 0)
        ShowMessage(QStringLiteral("Folders that could not be read: ") + NumberText(tree.foldersUnreadable)
                        + QStringLiteral(". Their files are not added."),
                    MessageService::Warning, title);
}
