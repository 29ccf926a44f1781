#pragma once
// The update run: login, the one-time guard, the question, the download of
// the catalogue, the import, the marker and the boxes that report it. The
// main window's button runs it through its windows, the command line
// through the terminal; both hand it the same engine objects and a
// RunDialogue.
//
// Failures before the question (the staff table cannot be opened, the guard
// cannot run) are not caught: they leave Run as exceptions, for the caller's
// standard display. What the run did so far is in Report() either way.

#include "app/RunCopy.h"
#include "app/RunReport.h"

#include <optional>
#include <string>

namespace db {
class TDatabase;
class TQuery;
class TTable;
} // namespace db

namespace app {

class RunDialogue;

class UpdateRun {
public:
    // The row of UPGRADE that records this modification, and its fixed date
    // (12 June 2013, in the engine's month/day/year order).
    static constexpr const char* kMarkerName = "DBU_12062013";
    static constexpr const char* kMarkerDate = "06/12/2013";

    // Not owned: the connection, the guard's query and the staff table of
    // whoever runs it, and how it talks to the person.
    // kind names the way it was started, for the record ("okna", "--run").
    UpdateRun(db::TDatabase& database, db::TQuery& query1, db::TTable& personel,
              RunDialogue& dialogue, const std::string& kind = "okna");

    // The whole run; returns how it ended (also in Report()).
    RunOutcome Run();

    const RunReport& Report() const { return FReport; }

    // The guard's statement and the marker's.
    static std::string GuardStatement();
    static std::string MarkerStatement();
    // The success box's text. With a copy taken before the first write, a
    // line follows with what was inserted and where the copy is.
    static std::string SuccessText(const std::string& copyPath, int makes, int models,
                                   int versions);

    // The text of the import's failure box, its sentence and its cause, up
    // to the line break after the cause; the box adds the next step
    // (WithNextStep).
    static std::string ImportFailureText(const std::string& message);
    // The boxes of a run that another workstation holds, and of an update
    // done before, with what to do next.
    static std::string LockedText();
    static std::string AlreadyDoneText();

    // The download of the catalogue and the choice of the file to import,
    // as a run makes it, asking through dialogue and noting it in report;
    // empty text when there is none to import (the reason has been said).
    static std::string FetchCatalogue(RunDialogue& dialogue, RunReport& report);

private:
    RunOutcome Steps();
    // Before the first write: the copy of the catalogue tables as they are.
    // None, when it cannot be written: the box has said why.
    std::optional<RunCopy> TakeCopy();
    // After the import: its rows go into the copy, and the run's counts
    // and keys come from there. The text of what failed, or empty.
    std::string RecordInserted(RunCopy& copy);
    RunOutcome Said(RunOutcome outcome, const std::string& text);

    db::TDatabase& FDatabase;
    db::TQuery& FQuery1;
    db::TTable& FPersonel;
    RunDialogue& FDialogue;
    RunReport FReport;
};

// Runs it and appends the record of the run to the log, however the run
// ends; what it raises goes on to the caller.
RunOutcome RunLogged(UpdateRun& run);

} // namespace app
