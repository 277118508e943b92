// The command line alone, linked against the engine with no widget library: built where Qt
// Widgets is not available, it shows that a job runs without it.
#include "cli/CommandLine.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    if (!wantsCommandLine(argc, argv)) {
        std::fputs("usage: quillbarrow_headless --job FILE --preview | --run\n", stderr);
        return 2;
    }
    return runCommandLine(argc, argv);
}
