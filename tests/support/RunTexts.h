/*
 * Fixes, once and word for word, the texts a run shows: per-entry messages M1 to M10 and the
 * k-prefixed entry messages, the boxes B1 to B3, S1, S2, SF and the k-prefixed box texts, and the
 * log's closing line. Tests compare whole strings with QCOMPARE, so every space, "\r\n" line break
 * and punctuation mark here must match the program's output exactly. Each constant is an inline
 * variable, so every test including this header shares one instance.
 */
#pragma once
#include <QString>

// The run's messages, boxes and log line as a person reads them, written out once for every
// test of the run (the program keeps its own copies; a test must not borrow them).
namespace RunTexts {
// Most entry messages end with a space after the full stop; M3 and M6 do not, and a comparison
// fails if that is changed on either side.
inline const QString M1 = QStringLiteral("Source File Error. Please reselect \"Source Path Pivot\". ");
inline const QString M2 =
    QStringLiteral("Destination file has been incorrectly renamed. Filename is illegal. File is not copied! ");
inline const QString M3 = QStringLiteral("File is not copied. Overwrite is disabled. Destination file is not created.");
inline const QString M4 = QStringLiteral("Source File and Destination File are identical, but file renaming FAILED. ");
inline const QString M5 = QStringLiteral("Source File and Destination File are identical. File is renamed. ");
inline const QString M6 = QStringLiteral("File copying is unsuccessful. Source File is not located.");
inline const QString M7 = QStringLiteral("Source File copied to Destination File. ");
inline const QString M8 = QStringLiteral("Destination File is overwritten. ");
inline const QString M9 = QStringLiteral("Source File cannot be removed. ");
inline const QString M10 = QStringLiteral("Source File is erased. ");
inline const QString kNoFolder = QStringLiteral("Destination folder cannot be created. File is not copied. ");
inline const QString kSameDestination =
    QStringLiteral("Another file in this run has the same destination. File is not copied. ");
inline const QString kDestinationIsSource =
    QStringLiteral("Destination file is a source file still to be copied. File is not copied. ");
inline const QString kSourceStays =
    QStringLiteral("Destination file is a source file that stays where it is. File is not copied. ");
// Box texts break lines with "\r\n", and some have a space just before a break, as after "to"
// here; those spaces count in a comparison.
inline const QString B1 = QStringLiteral("One or more files have too many characters to \r\n"
                                         "be removed or, removal causes creation of an invalid filename :\r\n"
                                         "this file will not be copied/renamed.");
inline const QString B2 = QStringLiteral("Error copying/renaming files, files not copied.\r\n"
                                         "1. You may have selected the folders and not files, only files are allowed.\r\n"
                                         "2. The Source file to be copied may be opened. You must close the file first.\r\n"
                                         "3. The Source file to be copied could have been deleted!\r\n"
                                         "4. The Source file to be copied could have been renamed!\r\n"
                                         "No file copying/renaming is done!");
inline const QString B3 = QStringLiteral("Error deleting source files.\r\nAt least one file cannot be erased.!");
inline const QString S1 = QStringLiteral("Some files are not copied.\r\nPivot Path for Source Does not Exist.\r\n"
                                         "Please reselect Pivot Path for Source.");
inline const QString S2 = QStringLiteral("At least one destination file exists and overwrite function \r\n"
                                         "is disabled. The affected files are not copied.\r\n"
                                         "Disable overwrite function to copy the files. Click on \"Yes\" \r\n"
                                         "under \"Overwrite Files?\" options.");
inline const QString SF = QStringLiteral("Some files are not copied.\r\n"
                                         "File Destination Directory writing/creating is unsuccessful.\r\n"
                                         "This program CANNOT copy Folders and sub Folders, only files.\r\n"
                                         "Check if Drives are working.");
inline const QString kSameDestinationBox =
    QStringLiteral("Some files are not copied.\r\n"
                   "Two or more files of the list have the same destination.\r\n"
                   "Change the renaming rules or the pivots so that every file has a name of its own.");
inline const QString kDriveName = QStringLiteral("Destination drive does not accept this name. File is not copied. ");
inline const QString kDriveSize = QStringLiteral("File is too large for the destination drive. File is not copied. ");
inline const QString kDriveFull = QStringLiteral("Destination drive is full. File is not copied. ");
inline const QString kDestinationRefused = QStringLiteral("Destination cannot be written. File is not copied. ");
inline const QString kDriveNameBox = QStringLiteral("One or more file names are not accepted by the destination drive.\r\n"
                                                    "Those files are not copied.");
inline const QString kDriveSizeBox = QStringLiteral("One or more files are too large for the destination drive.\r\n"
                                                    "Those files are not copied.");
inline const QString kFlushFailedBox = QStringLiteral("Writing to the drive did not complete.\r\n"
                                                      "Files this run copied there may be missing.");
inline const QString kMismatch = QStringLiteral("Copy does not match Source File. File is not copied. ");
inline const QString kMismatchBox = QStringLiteral("One or more copies did not match their source files.\r\n"
                                                   "Those files are not copied and their sources are kept.");
// The two skip messages for an existing destination follow the same pattern as the other refusals,
// ending with "File is not copied. " and its trailing space.
inline const QString kSame = QStringLiteral("Destination File is the same. File is not copied. ");
inline const QString kNewer = QStringLiteral("Destination File is newer. File is not copied. ");
// Closes the run log; a run stopped part way still ends its log with this line.
inline const QString kEnd = QStringLiteral("END ------------------------------------");
} // namespace RunTexts
