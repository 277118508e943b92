#pragma once
#include <QString>
#include <QStringList>

// The command line: quillbarrow --job FILE --preview | --run [--json], --undo, --resume [--json].
// It needs no display: it runs on QCoreApplication over the same engine as the window.

// Whether the arguments ask for the command line rather than the window.
bool wantsCommandLine(int argc, char **argv);

// Runs it; the process's exit status: 0 when every entry succeeded (or for a preview), 1 when
// some did not or the run was stopped (or an undo left something), 2 for a bad job or bad
// arguments, or when there is no run to undo or resume.
int runCommandLine(int argc, char **argv);

// The window's own arguments after QApplication took its options: none, or one job file.
// False (with a message on standard error) for anything else.
bool windowArguments(const QStringList &arguments, QString *jobFile);
