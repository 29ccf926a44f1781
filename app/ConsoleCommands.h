#pragma once
// The commands of the command line (CommandLine), run without windows: each
// prints what it has to say and returns its exit code. Every command that
// touches the database appends its record to the log (RunLog).

#include "app/CommandLine.h"

namespace app {

class ConsoleCommands {
public:
    // Runs the command; returns the exit code. Needs an application object
    // (QCoreApplication) for the network's waits.
    static int Execute(const CommandLine& line);

    static int Version();
    static int Help();
    static int Status();
    static int DryRun(bool useEarlierFile);
    static int Run(bool useEarlierFile);
    static int Undo(const std::string& copy, bool yes);
};

} // namespace app
