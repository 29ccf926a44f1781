/*
 * Sets up the session, database, staff table and work query the way the update run does, then runs
 * the catalogue import through them while timing it and recording its statements. The constructor
 * gives all of them the same session and database names and opens the staff table. Run imports
 * through the work query, and DryRun hands the database to the rolled-back import.
 */
#include "bench/EngineImport.h"

#include "app/CatalogueImport.h"
#include "app/DryRun.h"
#include "app/WorkshopTables.h"
#include "bench/BenchProgress.h"
#include "bench/StatementRecord.h"
#include "tools/DemoDatabase.h"

EngineImport::EngineImport(const std::string& privateDir) {
    FSession.setSessionName("Kalvomer");
    FSession.setKeepConnections(false);
    FSession.setPrivateDir(privateDir);
    FDatabase.setAliasName(tools::DemoDatabase::kAliasName);
    FDatabase.setDatabaseName("KALVOMER");
    FDatabase.setSessionName("Kalvomer");
    FDatabase.setKeepConnection(false);
    FDatabase.setLoginPrompt(false);
    FDatabase.setTransIsolation(db::tiDirtyRead);
    FPersonel.setTableName("Personel.DB");
    FPersonel.setDatabaseName("KALVOMER");
    FPersonel.setSessionName("Kalvomer");
    db::DeclarePersonelFields(FPersonel);
    FPersonel.Open();
    FWork.setDatabaseName(FDatabase.getDatabaseName());
    FWork.setSessionName(FDatabase.getSessionName());
}

// Closes the query and then the table. The database and session members are destroyed after them,
// in reverse order of declaration.
EngineImport::~EngineImport() {
    FWork.Close();
    FPersonel.Close();
}

bool EngineImport::Run(const std::string& catalogue, StatementRecord& record, Timing& timing,
                       const std::string& watchedFile) {
    BenchProgress progress;
    app::TCatalogueImport import(FWork, progress);
    record.Start(watchedFile);
    // The stopwatch starts after record.Start and is read before record.Stop, so starting and
    // stopping the record stay out of the timing.
    const Stopwatch watch;
    const bool completed = import.Run(catalogue);
    timing = watch.elapsed();
    record.Stop();
    return completed;
}

bool EngineImport::DryRun(const std::string& catalogue, StatementRecord& record, Timing& timing,
                          app::ImportedRows& inserted) {
    BenchProgress progress;
    record.Start();
    const Stopwatch watch;
    // Goes through FDatabase rather than FWork. The dry-run import then runs its transaction and
    // rollback on that connection.
    const bool completed = app::DryRun::ImportRolledBack(FDatabase, catalogue, progress, inserted);
    timing = watch.elapsed();
    record.Stop();
    return completed;
}
