#pragma once
// What one run of the program did, as its record keeps it (RunLog): filled
// in by the run as it goes, so that a run that ends early leaves what it
// got to.

#include "app/CatalogueImport.h"

#include <cstdint>
#include <optional>
#include <string>

namespace app {

// How a run ended; each has its exit code on the command line.
enum class RunOutcome {
    Done,           // the update (or the dry run, or the undo) went through
    Declined,       // the question was answered No: nothing written
    AlreadyDone,    // the marker was there
    LoginRefused,   // no administrator logged in
    Locked,         // another workstation runs the update
    DownloadFailed, // no catalogue to import
    ImportFailed,   // the import stopped at a line; the lines before stay
    DatabaseFailed, // the database could not be reached or used
    UndoRefused,    // the copy cannot be undone on this database
    WrongUsage      // the command line named nothing the program does
};

struct RunReport {
    std::string kind; // "okna", "--run", "--dry-run", "--undo COPY"
    std::string staffId;
    std::string database; // the alias, its driver and where it points
    // The download: the address, the final reply's status line, the bytes
    // of the catalogue written; empty when there was none.
    std::string url;
    std::string statusLine;
    std::optional<std::uint64_t> bytes;
    // The file imported and its SHA-256, in hex; empty when none was.
    std::string catalogue;
    std::string catalogueSha256;
    std::optional<ImportedRows> inserted;
    std::string copyPath;
    RunOutcome outcome = RunOutcome::DatabaseFailed;
    std::string message; // the last thing said to the user (Windows-1250)
};

} // namespace app
