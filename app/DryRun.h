#pragma once
// The dry run: what the update would insert, found by running the import's
// own statements in one transaction that is rolled back. Nothing of the
// database changes (a SQLite file stays byte for byte the same), no marker
// is written, and the run lock is let go at the end.

#include "app/CatalogueImport.h"
#include "app/RunReport.h"

#include <string>

namespace db {
class TDatabase;
class TQuery;
} // namespace db

namespace app {

class ImportProgress;
class RunDialogue;

class DryRun {
public:
    // Not owned: the connection and guard query of whoever runs it, and
    // how it talks to the person.
    DryRun(db::TDatabase& database, db::TQuery& query1, RunDialogue& dialogue);

    // Run lock, one-time guard, the catalogue as the run would take it, the
    // import rolled back. Failures of the database leave as exceptions.
    RunOutcome Run();

    // The import of file through a work query of database, inside a
    // transaction that is rolled back, whatever happens; returns completed
    // and sets `inserted` to what it would have inserted.
    static bool ImportRolledBack(db::TDatabase& database, const std::string& file,
                                 ImportProgress& progress, ImportedRows& inserted);

    const RunReport& Report() const { return FReport; }

private:
    RunOutcome Said(RunOutcome outcome, const std::string& text);

    db::TDatabase& FDatabase;
    db::TQuery& FQuery1;
    RunDialogue& FDialogue;
    RunReport FReport;
};

} // namespace app
