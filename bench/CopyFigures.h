#pragma once
// The copy a run takes (app::RunCopy) around an import through the engine:
//   before  the copy taken before the import's first write,
//   record  the rows the import inserted added to it after the import,
//   full    a copy taken over the tables the import filled: what a run
//           costs on a workshop whose catalogue already holds that much.
// Prints the times against the import's, with the target: a run's copy
// (before + record) and the full copy each within 10 % of the import;
// counts a failure when the record's counts are not the rows the import
// inserted.

#include "app/RunCopy.h"
#include "bench/Measuring.h"

#include <optional>
#include <string>

namespace db {
class TDatabase;
}

class CopyFigures {
public:
    // The copies go into directory.
    explicit CopyFigures(std::string directory) : FDirectory(std::move(directory)) {}

    // Before the import: takes the run's copy.
    void Before(db::TDatabase& database);
    // After it: records what it inserted, then takes the full copy.
    void After(db::TDatabase& database);

    // Prints under the title against the import's time, and checks the
    // counts against the rows inserted; returns the number of failed checks
    // (the time's target is reported, not counted: it is the machine's).
    int Print(const char* title, const Timing& import, long long rowsInserted) const;

private:
    std::string FDirectory;
    std::optional<app::RunCopy> FRunCopy;
    Timing FBefore, FRecord, FFull;
    app::InsertedCounts FCounts;
    long long FRecordPeak = 0;
    long long FRunBytes = 0, FFullBytes = 0;
};
