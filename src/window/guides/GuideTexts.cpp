/*
 * Holds the text of the two guide windows as lists of lines, joined with CR LF into one string on
 * each request. Each list is a function-local static, built once on first use and kept for the
 * program's life, so the returned references stay valid. Empty QStrings become blank lines between
 * paragraphs. The manual text walks through four numbered steps, and the drag and drop text points
 * back to it for the steps after selection.
 */
#include "window/guides/GuideTexts.h"

#include <QStringList>

namespace {

// Lines are in display order, and each step opens with a row of asterisks around its number. Many
// lines end in a space, which joining keeps just before the break.
const QStringList &manualLines()
{
    // In the literals each doubled backslash shows as one backslash and each escaped quote as a
    // quote. The pivot lines describe swapping the source pivot prefix for the destination pivot:
    // with c:\xyz and d:\mno, c:\xyz\abc\f becomes d:\mno\abc\f. The rule is only described here,
    // not applied.
    static const QStringList lines = {
        QStringLiteral("*********************************** Step 1 ******************************************"),
        QStringLiteral("Select the files you need by changing drives and/or directory, if necessary."),
        QStringLiteral("Click on \"Add File\" button. The Files to be copied will be shown in \"Selected Source File Box.\""),
        QStringLiteral("Continue selecting as many files as you like to copy."),
        QString(),
        QStringLiteral("Click on \"Clear Entire File List\" button to remove the entire list of selected files."),
        QString(),
        QStringLiteral("In order to selectively remove the selected files, select any files in the \"Selected Source File Box\". "),
        QStringLiteral("Click on \"Clear Selected File List\" button. "),
        QString(),
        QStringLiteral("Click on \"View Path Details\" button to display the path details of the selected files. "),
        QString(),
        QStringLiteral("*********************************** Step 2 ******************************************"),
        QStringLiteral("Click on \"Files Selected\" button to proceed. "),
        QStringLiteral("The program allows you to add in file extension to the destination file. Select the appropriate "),
        QStringLiteral("file extension by clicking on the desired file extension shown at the right side."),
        QStringLiteral("Select \"No\" if you do not want to add the file extension."),
        QString(),
        QStringLiteral("If you do not want to overwrite any existing destination file, click on \"No\" in \"Overwrite File?\" option."),
        QStringLiteral("Click \"Yes\" if you would like to update the old destination file, if it exists."),
        QString(),
        QStringLiteral("Click on \"Reselect Files\" button to reselect files. "),
        QString(),
        QStringLiteral("*********************************** Step 3 ******************************************"),
        QStringLiteral("Select the directories to pivot by changing the desired drives and the directories, "),
        QStringLiteral("followed by clicking on \"Source Path Pivot\" and \"Destination Path Pivot\" buttons."),
        QStringLiteral("The selected pivot paths to be used will be displayed to the right of the buttons."),
        QString(),
        QStringLiteral("Example: Set Source Path Pivot to \"c:\\\" and Destination Path Pivot to \"d:\\\" would "),
        QStringLiteral("copy the selected files from   \"c:\\xyz\\abc\\....  \" to  \"d:\\xyz\\abc\\....\"  ."),
        QString(),
        QStringLiteral("Changing Source Path Pivot to  \"c:\\xyz\"  and Destination Path Pivot to  \"d:\\mno\"  would "),
        QStringLiteral("copy the selected files from  \"c:\\xyz\\abc\\.... \"  to  \"d:\\mno\\abc\\....\"  ."),
        QString(),
        QStringLiteral("In essence, this Pivot Function works like this :"),
        QStringLiteral("Let Source Path Pivot = SPP and Destination Path Pivot =BPP, then copying files produces "),
        QString(),
        QStringLiteral("SPP\\...(other subsequent directory paths)...\\Filename --> "),
        QStringLiteral("BPP\\...exact replica of the above \"other subsequent directory paths\"...\\Filename."),
        QString(),
        QStringLiteral("Note that files will not be copied if SPP does not exist in selected file directories."),
        QStringLiteral("Unsuccessful files will remain in \"Selected Source File Box\"."),
        QString(),
        QStringLiteral("When \"Destination Path Pivot\" button is pressed, the \"Start\" button will appear."),
        QString(),
        QStringLiteral("*********************************** Step 4 ******************************************"),
        QStringLiteral("Click on \"Start\" button to start backing up files ...."),
        QString(),
        QStringLiteral("Click on \"Copied Details\" button to display the list of succesful files copied. "),
        QStringLiteral("Unsuccesful files will remain in the \"Selected Source File Box\". "),
        QString(),
        QStringLiteral("For \"Drag and Drop\" function click on \"Guide\" menu, followed by \"Drag-Drop\", "),
        QStringLiteral("or click the button below."),
    };
    // The static list is returned by reference, so every caller shares the one list and nothing is
    // copied here.
    return lines;
}

const QStringList &dragDropLines()
{
    // Same form as the manual lines; its last line refers to the switch button under the text in
    // the Drag and Drop window.
    static const QStringList lines = {
        QStringLiteral("You can drag files from Windows File Explorer, File Finders, "),
        QStringLiteral("and Windows File Folders into the \"Selected Source File Box\". "),
        QStringLiteral("Just select the files to be copied, and drag them into "),
        QStringLiteral("the \"Selected Source File Box\"."),
        QString(),
        QStringLiteral("Dragged files will be displayed inside the \"Selected Source File Box\"."),
        QStringLiteral("Click on \"View Path Details\" button to display the full path of the "),
        QStringLiteral("files dragged."),
        QString(),
        QStringLiteral("If you want to copy the latest files created or modified, "),
        QStringLiteral("use \"Find/Search\" found by clicking on Windows \"Start\" button."),
        QString(),
        QStringLiteral("In \"Find/Search\", remember to select the proper \"drives!\""),
        QStringLiteral("when searching the files! Use the \"Look in\" function."),
        QString(),
        QStringLiteral("Press \"View Path Details\" button to display the details of "),
        QStringLiteral("the selected files in the \"Selected Source File Box\"."),
        QString(),
        QStringLiteral("Click on \"Files Selected\" button to proceed."),
        QString(),
        QStringLiteral("Refer to \"Manual Selection\" in \"Guide\" menu for details of "),
        QStringLiteral("the next steps, or click the button below."),
    };
    // Returned by reference like the manual list.
    return lines;
}

} // namespace

// A join puts breaks only between lines. For example, the lines "a", "" and "b" give "a", CR LF,
// CR LF, "b", with no break at the end. A new string is built on each call.
QString ManualGuideText() { return manualLines().join(QStringLiteral("\r\n")); }

// Same join for the drag and drop text.
QString DragDropGuideText() { return dragDropLines().join(QStringLiteral("\r\n")); }
