// The texts of outcomes and boxes.
#include "engine/run/RunEngine.h"

#include "engine/text/TextUtil.h"

#include <QLocale>

namespace RunText {

namespace {
// Each piece becomes one line, converted as Latin-1 and joined with CRLF. A piece that ends
// mid-sentence, as in several boxes below, still breaks the line there. An empty list gives an
// empty string.
QString lines(std::initializer_list<const char *> parts)
{
    QStringList l;
    for (const char *p : parts)
        l.append(QString::fromLatin1(p));
    return l.join(QLatin1String("\r\n"));
}
} // namespace

// The outcome and preview texts are fixed strings. Several end in a space and others do not, so
// anything appended directly after one reads differently depending on which text it is.
const QString SrcPivot = QStringLiteral("Source File Error. Please reselect \"Source Path Pivot\". ");
const QString IllegalName =
    QStringLiteral("Destination file has been incorrectly renamed. Filename is illegal. File is not copied! ");
const QString Exists = QStringLiteral("File is not copied. Overwrite is disabled. Destination file is not created.");
const QString RenameFailed =
    QStringLiteral("Source File and Destination File are identical, but file renaming FAILED. ");
const QString Renamed = QStringLiteral("Source File and Destination File are identical. File is renamed. ");
const QString CopyFailed = QStringLiteral("File copying is unsuccessful. Source File is not located.");
const QString Copied = QStringLiteral("Source File copied to Destination File. ");
const QString Overwritten = QStringLiteral("Destination File is overwritten. ");
const QString NotDeleted = QStringLiteral("Source File cannot be removed. ");
const QString Deleted = QStringLiteral("Source File is erased. ");
const QString NoFolder = QStringLiteral("Destination folder cannot be created. File is not copied. ");
const QString SameDestination =
    QStringLiteral("Another file in this run has the same destination. File is not copied. ");
const QString DestinationIsSource =
    QStringLiteral("Destination file is a source file still to be copied. File is not copied. ");
const QString SourceStays =
    QStringLiteral("Destination file is a source file that stays where it is. File is not copied. ");
const QString Same = QStringLiteral("Destination File is the same. File is not copied. ");
const QString Newer = QStringLiteral("Destination File is newer. File is not copied. ");
const QString DriveName = QStringLiteral("Destination drive does not accept this name. File is not copied. ");
const QString DriveSize = QStringLiteral("File is too large for the destination drive. File is not copied. ");
const QString DriveFull = QStringLiteral("Destination drive is full. File is not copied. ");
const QString DestinationRefused = QStringLiteral("Destination cannot be written. File is not copied. ");
const QString PreviewSrcPivot = QStringLiteral("Source File Error. Please reselect Pivot Path for Source");
const QString PreviewRemoval = QStringLiteral("Too many characters to be removed. String removal is not performed.");
const QString PreviewIllegalName = QStringLiteral("Filename is illegal. File will not be copied.");
const QString PreviewDateFallback = QStringLiteral("No date taken: modification time used.");

// Box texts are built by lines(), one piece per line. This one shows three lines, the first break
// falling inside its sentence.
const QString IllegalNameBox = lines({"One or more files have too many characters to ",
                                      "be removed or, removal causes creation of an invalid filename :",
                                      "this file will not be copied/renamed."});
const QString CopyErrorBox = lines({"Error copying/renaming files, files not copied.",
                                    "1. You may have selected the folders and not files, only files are allowed.",
                                    "2. The Source file to be copied may be opened. You must close the file first.",
                                    "3. The Source file to be copied could have been deleted!",
                                    "4. The Source file to be copied could have been renamed!",
                                    "No file copying/renaming is done!"});
const QString DeleteErrorBox = lines({"Error deleting source files.", "At least one file cannot be erased.!"});
const QString SrcPivotBox = lines({"Some files are not copied.", "Pivot Path for Source Does not Exist.",
                                   "Please reselect Pivot Path for Source."});
const QString NoFolderBox = lines({"Some files are not copied.",
                                   "File Destination Directory writing/creating is unsuccessful.",
                                   "This program CANNOT copy Folders and sub Folders, only files.",
                                   "Check if Drives are working."});
const QString SameDestinationBox =
    lines({"Some files are not copied.", "Two or more files of the list have the same destination.",
           "Change the renaming rules or the pivots so that every file has a name of its own."});
// The last two pieces break the sentence before "under", so that word starts the fourth line of
// the box.
const QString OverwriteBox = lines({"At least one destination file exists and overwrite function ",
                                    "is disabled. The affected files are not copied.",
                                    "Disable overwrite function to copy the files. Click on \"Yes\" ",
                                    "under \"Overwrite Files?\" options."});

const QString DriveNameBox =
    lines({"One or more file names are not accepted by the destination drive.", "Those files are not copied."});
const QString DriveSizeBox =
    lines({"One or more files are too large for the destination drive.", "Those files are not copied."});
const QString WritingToDrive = QStringLiteral("Writing to the drive...");
const QString FlushFailedBox =
    lines({"Writing to the drive did not complete.", "Files this run copied there may be missing."});
const QString Mismatch = QStringLiteral("Copy does not match Source File. File is not copied. ");
const QString MismatchBox =
    lines({"One or more copies did not match their source files.", "Those files are not copied and their sources are kept."});

const QString EndLine = QStringLiteral("END ------------------------------------");
const QString EndRow = QStringLiteral("-END-");
const QString Arrow = QStringLiteral("------>");

// Maps a RunBox to its text, but only for the six boxes listed. SrcPivotBox, NoFolderBox,
// SameDestinationBox and OverwriteBox are not reachable through this switch.
QString boxText(RunBox box)
{
    switch (box) {
    case RunBox::IllegalName:
        return IllegalNameBox;
    case RunBox::CopyError:
        return CopyErrorBox;
    case RunBox::DeleteError:
        return DeleteErrorBox;
    case RunBox::DriveName:
        return DriveNameBox;
    case RunBox::DriveSize:
        return DriveSizeBox;
    case RunBox::Mismatch:
        return MismatchBox;
    case RunBox::None:
        break;
    }
    // RunBox::None, and any value outside the cases, fall through to a null QString.
    return QString();
}

// Two CRLF-separated lines, with both counts formatted by NumberText. For example, 120 and 500
// give "The run was stopped." then "120 of 500 files were processed.", each number as NumberText
// renders it.
QString stoppedBox(int processed, int total)
{
    return QStringLiteral("The run was stopped.\r\n") + NumberText(processed) + QStringLiteral(" of ")
        + NumberText(total) + QStringLiteral(" files were processed.");
}

// One line per shortfall, then the question last. An empty vector gives just "Start anyway?". The
// shortfall's folder is not shown, only its free and needed sizes.
QString spaceBox(const std::vector<RunEngine::SpaceShortfall> &shortfall)
{
    auto size = [](quint64 bytes) {
        // Uses the C locale, so the decimal point does not follow the user's language. The
        // traditional format divides by 1024 with one decimal: 1,572,864 bytes reads "1.5 MB".
        return QLocale::c().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeTraditionalFormat);
    };
    QStringList l;
    for (const RunEngine::SpaceShortfall &s : shortfall)
        l.append(QStringLiteral("The destination drive has %1 free; this run needs %2.").arg(size(s.free), size(s.needed)));
    l.append(QStringLiteral("Start anyway?"));
    return l.join(QLatin1String("\r\n"));
}

QString journalBox(const QString &folder, const QString &reason)
{
    // The folder stands on a line of its own, followed by the reason, then the advice, all joined
    // by CRLF.
    return QStringLiteral("The run cannot be recorded in the folder\r\n") + folder + QStringLiteral("\r\n") + reason
        + QStringLiteral("\r\nNothing was copied. Make the folder writable, or free space on its drive, and start again.");
}

QString notKeptLine(const QString &drive, int kind)
{
    // Only a kind equal to CopyResult::Acl gives the ACL line. Every other value, whether
    // ExtendedAttributes or a combination of bits, gives the extended-attributes line. The drive
    // text replaces %1.
    return kind == CopyResult::Acl
        ? QStringLiteral("Drive %1 cannot keep ACLs. Files are copied with their permission bits only. ").arg(drive)
        : QStringLiteral("Drive %1 cannot keep extended attributes. Files are copied without them. ").arg(drive);
}

// notKept is tested as a set of bits, extended attributes first. Both bits give ["xattr", "acl"]
// in that order, and zero gives an empty list.
QStringList notKeptNames(int notKept)
{
    QStringList l;
    if (notKept & CopyResult::ExtendedAttributes)
        l.append(QStringLiteral("xattr"));
    if (notKept & CopyResult::Acl)
        l.append(QStringLiteral("acl"));
    return l;
}

} // namespace RunText
