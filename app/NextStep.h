#pragma once
// What the administrator does after a failure: one Polish line under the
// text and the cause of every failure box. The lines are those of the
// administrator's guide (docs/administrator.md, its "Co zrobić" column),
// word for word; the tests hold the two together.

#include <exception>
#include <string>

namespace app {

enum class NextStep {
    WaitForTheOtherRun,  // another workstation is running the update
    NothingLeftToDo,     // the update was done before
    CheckTheNetwork,     // the update server could not be reached, or the transfer broke off
    SignInToTheNetwork,  // something else came in place of the catalogue: a captive portal's page
    CallTheItService,    // a setting, a right or a server refused: only the IT service mends it
    PressStartAgain,     // the import stopped half-way: a new run finishes it
    CatalogueDoesNotFit, // a name of the catalogue is longer than its column
    FreeDiskSpace,       // the disk of the database (or of the program's files) is full
};

// The line, in the program's own text (Windows-1250).
std::string NextStepLine(NextStep step);

// text, then the line below it.
std::string WithNextStep(const std::string& text, NextStep step);

// The step after a failed download, by what failed (the client's kind, a
// refused status, a reply that is no catalogue, a file that cannot be
// written).
NextStep NextStepAfterDownload(const std::exception& failure);

// The step after a failed import or a failure between it and the marker,
// by what failed: the database's kind of failure, or the catalogue file.
NextStep NextStepAfterImport(const std::exception& failure);

} // namespace app
