#pragma once
// The program's options, for the people who operate it: a check, a dry run,
// a run and an undo without windows, and exit codes that say how they went.
// Without an option of its own ("--..."), the program opens its windows as
// it always has (Qt's own options, "-platform" and the like, go to Qt).

#include "app/RunReport.h"

#include <string>
#include <vector>

namespace app {

enum class Command { Windows, Version, Help, Status, DryRun, Run, Undo };

// The exit codes of the command line.
enum ExitCodes : int {
    kExitSuccess = 0,
    kExitUsage = 1,
    kExitDatabase = 2,
    kExitAlreadyDone = 3,
    kExitLoginRefused = 4,
    kExitDownload = 5,
    kExitImport = 6,
    kExitLocked = 7,
    kExitUndoRefused = 8,
};

struct CommandLine {
    Command command = Command::Windows;
    bool useEarlierFile = false; // --run, --dry-run: import the earlier file
    bool yes = false;            // --undo: do it, not only say what it would do
    std::string copy;            // --undo: the copy file
    std::string error;           // wrong usage: what is wrong (UTF-8)

    // The arguments after the program's name. Any argument that starts with
    // "--" asks for the command line; then every argument must be one of
    // its options.
    static CommandLine Parse(const std::vector<std::string>& arguments);
    static CommandLine Parse(int argc, char** argv);

    // The usage text of every option and exit code (UTF-8, Polish).
    static std::string Usage();
};

// The exit code of a run's outcome.
int ExitCode(RunOutcome outcome);

} // namespace app
