// The copy run of the main window.
#include "app/AppState.h"
#include "app/Form1.h"
#include "app/MDIForm1.h"
#include "platform/FileSystem.h"
#include "platform/MessageService.h"
#include "platform/ReportModel.h"
#include "reports/Form4.h"
#include "run/FolderListings.h"
#include "run/MapDestination.h"
#include "selection/Browsers.h"
#include "selection/Form7.h"
#include "text/PathUtil.h"
#include "text/TextUtil.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QStringListModel>

#include <memory>

namespace {

const QString kSrcPivotMsg = QStringLiteral("Source File Error. Please reselect \"Source Path Pivot\". ");
const QString kIllegalNameMsg = QStringLiteral(
    "Destination file has been incorrectly renamed. Filename is illegal. File is not copied! ");
const QString kExistsMsg = QStringLiteral("File is not copied. Overwrite is disabled. Destination file is not created.");
const QString kRenameFailedMsg = QStringLiteral("Source File and Destination File are identical, but file renaming FAILED. ");
const QString kRenamedMsg = QStringLiteral("Source File and Destination File are identical. File is renamed. ");
const QString kCopyFailedMsg = QStringLiteral("File copying is unsuccessful. Source File is not located.");
const QString kCopiedMsg = QStringLiteral("Source File copied to Destination File. ");
const QString kOverwrittenMsg = QStringLiteral("Destination File is overwritten. ");
const QString kNotDeletedMsg = QStringLiteral("Source File cannot be removed. ");
const QString kDeletedMsg = QStringLiteral("Source File is erased. ");
const QString kNoFolderMsg = QStringLiteral("Destination folder cannot be created. File is not copied. ");

const QString kEndLine = QStringLiteral("END ------------------------------------");
const QString kEndRow = QStringLiteral("-END-");
const QString kArrow = QStringLiteral("------>");

QString lines(std::initializer_list<const char *> parts)
{
    QStringList l;
    for (const char *p : parts)
        l.append(QString::fromLatin1(p));
    return l.join(QLatin1String("\r\n"));
}

const QString kIllegalNameBox = lines({"One or more files have too many characters to ",
                                       "be removed or, removal causes creation of an invalid filename :",
                                       "this file will not be copied/renamed."});
const QString kCopyErrorBox = lines({"Error copying/renaming files, files not copied.",
                                     "1. You may have selected the folders and not files, only files are allowed.",
                                     "2. The Source file to be copied may be opened. You must close the file first.",
                                     "3. The Source file to be copied could have been deleted!",
                                     "4. The Source file to be copied could have been renamed!",
                                     "No file copying/renaming is done!"});
const QString kDeleteErrorBox = lines({"Error deleting source files.", "At least one file cannot be erased.!"});
const QString kSrcPivotBox = lines({"Some files are not copied.", "Pivot Path for Source Does not Exist.",
                                    "Please reselect Pivot Path for Source."});
const QString kNoFolderBox = lines({"Some files are not copied.",
                                    "File Destination Directory writing/creating is unsuccessful.",
                                    "This program CANNOT copy Folders and sub Folders, only files.",
                                    "Check if Drives are working."});
const QString kOverwriteBox = lines({"At least one destination file exists and overwrite function ",
                                     "is disabled. The affected files are not copied.",
                                     "Disable overwrite function to copy the files. Click on \"Yes\" ",
                                     "under \"Overwrite Files?\" options."});

// The listings of the current run; FileExist answers from them while a run is going on.
FolderListings *g_runListings = nullptr;

// A run cannot be cancelled halfway, so the window ignores Escape and its close control.
class RunProgressDialog : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;
    void reject() override {}

protected:
    void closeEvent(QCloseEvent *e) override { e->ignore(); }
};

// What the run shows on the main window: log lines, selection marks and the success count
// are gathered and handed to the views in batches, so the views do not redo their work
// for every file.
class RunOutput {
public:
    RunOutput(Form1 *form, int entries) : m_form(form), m_total(entries)
    {
        m_marks = form->List2->selectionMarks();
        m_marks.resize(entries);
        m_started.start();
    }
    ~RunOutput() { closeProgress(); }

    void log(const QString &line) { m_pendingLog.append(line); }
    void mark(int i, bool selected)
    {
        m_marks[i] = selected;
        m_marksDirty = true;
    }
    void setSuccessCount(qint16 n) { m_successCount = n; }

    void flush()
    {
        QStringListModel *log = m_form->BCKModel;
        if (!m_pendingLog.isEmpty()) {
            const int at = log->rowCount();
            log->insertRows(at, m_pendingLog.size());
            for (int k = 0; k < m_pendingLog.size(); ++k)
                log->setData(log->index(at + k), m_pendingLog[k]);
            m_pendingLog.clear();
        }
        if (m_marksDirty) {
            m_form->List2->setSelectionMarks(m_marks);
            m_marksDirty = false;
        }
        if (m_successCount > 0 && m_successCount != m_shownCount) {
            m_form->NumBCKLbl->setText(NumberText(m_successCount));
            m_shownCount = m_successCount;
        }
    }

    // A box during the run: the window behind it shows the run as far as it went.
    void showBox(const QString &text)
    {
        flush();
        ShowMessage(text);
    }

    // After each entry: a modal progress window once the run lasts over half a second,
    // refreshed at most every 100 ms. Only the progress window repaints meanwhile; the
    // main window's log and list catch up at a box or at the end.
    void progress(int done, const QString &current)
    {
        if (m_started.elapsed() < 500)
            return;
        if (m_dialog && m_sinceUpdate.elapsed() < 100)
            return;
        if (!m_dialog) {
            m_dialog = std::make_unique<RunProgressDialog>(m_form);
            m_dialog->setWindowTitle(QString::fromLatin1(kAppTitle));
            m_dialog->setWindowModality(Qt::ApplicationModal);
            m_dialog->setCancelButton(nullptr);
            m_dialog->setAutoClose(false);
            m_dialog->setAutoReset(false);
            m_dialog->setMinimumDuration(0);
            m_dialog->setRange(0, m_total);
            m_dialog->setMinimumWidth(420);
            m_dialog->show();
        }
        m_dialog->setLabelText(QStringLiteral("Processed %1 of %2 files\n%3")
                                   .arg(NumberText(done), NumberText(m_total), current));
        m_dialog->setValue(done);
        QCoreApplication::processEvents();
        m_sinceUpdate.start();
    }

    void closeProgress() { m_dialog.reset(); }

private:
    Form1 *m_form;
    int m_total;
    QStringList m_pendingLog;
    QVector<bool> m_marks;
    bool m_marksDirty = false;
    qint16 m_successCount = 0;
    qint16 m_shownCount = 0;
    QElapsedTimer m_started;
    QElapsedTimer m_sinceUpdate;
    std::unique_ptr<RunProgressDialog> m_dialog;
};

} // namespace

void Form1::StartCmd_Click()
{
    FileSystem &fs = FileSystem::instance();
    const AppState &s = App();
    const QChar bs = QLatin1Char('\\');

    // 1: the per-run state.
    qint16 successCount = 0;
    bool srcPivotFailed = false;
    bool overwriteBlocked = false;
    bool destFolderFailed = false;
    bool illegalNameShown = false;
    bool copyErrorShown = false;
    bool deleteErrorShown = false;

    const int n = FNameList.size();
    FolderListings listings;
    struct ListingsScope {
        explicit ListingsScope(FolderListings *l) { g_runListings = l; }
        ~ListingsScope() { g_runListings = nullptr; }
    } listingsScope(&listings);
    RunOutput out(this, n);
    const bool deleting = s.DeleteSourceOn != kOff;

    auto copyFailure = [&] {
        if (!copyErrorShown) {
            out.showBox(kCopyErrorBox);
            copyErrorShown = true;
        }
    };

    // Sources are read ahead a few entries early, so the disk works while files are copied.
    constexpr int kReadAhead = 32;
    auto prefetch = [&](int j) {
        if (j < n)
            fs.prefetch(FPathList[j] + bs + FNameList[j]);
    };
    for (int j = 0; j < kReadAhead; ++j)
        prefetch(j);

    // 2
    for (int i = 0; i < n; ++i) {
        prefetch(i + kReadAhead);
        const QString folder = FPathList.value(i);
        const QString name = FNameList.value(i);
        // 2.1
        const int row = CPLsT->addRow(NumberText(i + 1));
        CPLsT->setSubItem(row, 1, folder);
        CPLsT->setSubItem(row, 2, name);
        // 2.2
        const Destination d = MapDestination(folder, name, successCount);
        const bool removeFailed = s.RenameOn != kOff && s.RemoveFailed != kOff;
        // 2.3, 2.4
        CPLsT->setSubItem(row, 3, d.destFolder);
        CPLsT->setSubItem(row, 4, d.destName);
        auto message = [&](const QString &m) { CPLsT->appendToSubItem(row, 5, m); };

        [&] {
            if (!d.pivotPassed) {
                out.mark(i, false);
                message(kSrcPivotMsg);
                srcPivotFailed = true;
                return;
            }
            // 2.5
            if (removeFailed) {
                message(kIllegalNameMsg);
                if (!illegalNameShown) {
                    out.showBox(kIllegalNameBox);
                    illegalNameShown = true;
                }
                return;
            }
            // A name that is not one path component would put the copy somewhere else.
            if (!FileSystem::isValidName(d.destName)) {
                message(kCopyFailedMsg);
                copyFailure();
                return;
            }
            // 2.6
            if (!MakeFolderChain(d.destFolder)) {
                message(kNoFolderMsg);
                destFolderFailed = true;
                return;
            }
            // 2.7
            const bool exists = FileExist(d.destFolder, d.destName) != kOff;
            // 2.8
            if (exists && s.OverwriteOn == kOff) {
                out.log(d.sourcePath);
                out.log(kArrow + d.destFolder + QStringLiteral("->") + d.destName
                        + QStringLiteral(" EXISTS!. NOT Copied, Overwrite disabled."));
                message(kExistsMsg);
                overwriteBlocked = true;
                return;
            }
            // 2.9: the same path apart from the case of A to Z: rename in place, never delete.
            if (ToLowerAscii(d.sourcePath) == ToLowerAscii(d.destPath)) {
                if (!fs.RenameFile(d.sourcePath, d.destPath)) {
                    message(kRenameFailedMsg);
                    copyFailure();
                    return;
                }
                listings.removed(folder, name);
                listings.added(d.destFolder, d.destName);
                message(kRenamedMsg);
            } else {
                // 2.10: flushed to disk first when the source is to go.
                if (!fs.CopyFile(d.sourcePath, d.destPath, deleting)) {
                    message(kCopyFailedMsg);
                    copyFailure();
                    return;
                }
                listings.added(d.destFolder, d.destName);
                message(kCopiedMsg);
                if (exists)
                    message(kOverwrittenMsg);
                if (deleting) {
                    // Through a link the destination may be the source itself: keep it.
                    if (fs.sameFile(d.sourcePath, d.destPath) || !fs.DeleteFile(d.sourcePath)) {
                        message(kNotDeletedMsg);
                        if (!deleteErrorShown) {
                            out.showBox(kDeleteErrorBox);
                            deleteErrorShown = true;
                        }
                        return;
                    }
                    listings.removed(folder, name);
                    message(kDeletedMsg);
                }
            }
            // 2.11
            out.log(d.sourcePath);
            out.log(kArrow + d.destPath);
            out.mark(i, true);
            ++successCount;
            out.setSuccessCount(successCount);
        }();
        out.progress(i + 1, folder + bs + name);
    }
    out.flush();
    out.closeProgress();

    // 3, 4
    AddRunLogLine(kEndLine);
    CPLsT->addRow(kEndRow);
    // 5, then the folder summary, then 6
    if (srcPivotFailed)
        ShowMessage(kSrcPivotBox);
    if (destFolderFailed)
        ShowMessage(kNoFolderBox);
    if (overwriteBlocked)
        ShowMessage(kOverwriteBox);
    // 7
    ClearSelectedFiles_Click();
    MDIForm1 *frame = MDIForm1::instance();
    // 8
    if (frame) {
        if (Form4 *form4 = frame->existingForm4(); form4 && form4->isShown())
            form4->CopiedDCmd1();
        // 9
        if (Form7 *form7 = frame->existingForm7(); form7 && form7->isShown())
            ListViewCmd_Click();
    }
    // 10
    bringToFront();
    // 11
    Option3_Click();
    // 12
    BackCmd_Click();
    // 13
    Dir1->refresh();
    Dir1_Change();
}

qint16 Form1::FileExist(const QString &path1, const QString &file1x)
{
    const QString wanted = file1x.toLower();
    if (g_runListings)
        return g_runListings->contains(path1, wanted) ? kOn : kOff;
    if (!File1->setPath(path1))
        return kOff;
    for (const QString &listed : File1->items())
        if (listed.toLower() == wanted)
            return kOn;
    return kOff;
}
