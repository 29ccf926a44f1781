#pragma once
// The commands of the command line (CommandLine), run without windows: each
// prints what it has to say and returns its exit code. Every command that
// touches the database appends its record to the log (RunLog).

#include "app/CommandLine.h"

#include <string>

namespace db {
class TDatabase;
} // namespace db

namespace app {

struct RunReport;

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

private:
    // The undo once logged in: under the run lock, the plan printed and,
    // with yes, applied. Raises EUndoRefused with the plan's reason.
    static int UndoPlanned(db::TDatabase& database, const std::string& copy, bool yes,
                           RunReport& report);
};

} // namespace app
