#pragma once
// The engine as the update run has it, on the alias file that
// DBENGINE_CONFIG names when it is made: the session and connection of the
// main window, the staff table holding the connection open, and a work query
// bound to the database's names; and the catalogue import through that
// query, timed, with its statements recorded.

#include "bench/Measuring.h"
#include "db/TDatabase.h"
#include "db/TQuery.h"
#include "db/TSession.h"
#include "db/TTable.h"

#include <string>

class StatementRecord;

namespace app {
struct ImportedRows;
}

class EngineImport {
public:
    explicit EngineImport(const std::string& privateDir);
    ~EngineImport();
    EngineImport(const EngineImport&) = delete;
    EngineImport& operator=(const EngineImport&) = delete;

    // Imports the catalogue, recording its statements (and the largest size
    // of the watched file, when one is named). Returns completed; a failure
    // is printed as the import reports it.
    bool Run(const std::string& catalogue, StatementRecord& record, Timing& timing,
             const std::string& watchedFile = {});

    // The same import as the dry run makes it: in one transaction that is
    // rolled back. Sets inserted to what it would have inserted.
    bool DryRun(const std::string& catalogue, StatementRecord& record, Timing& timing,
                app::ImportedRows& inserted);

    db::TDatabase& database() { return FDatabase; }

private:
    db::TSession FSession;
    db::TDatabase FDatabase;
    db::TTable FPersonel;
    db::TQuery FWork;
};
