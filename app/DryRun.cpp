/*
 * Runs the update as a trial that changes nothing. It takes the run lock and checks the one-time
 * guard as the update run does, fetches the catalogue, then imports it inside a transaction that
 * is always rolled back. Every way out of Run passes through Said, so the report holds the outcome
 * and the text that goes with it. Database failures are recorded and then rethrown.
 */
#include "app/DryRun.h"

#include "app/RunDialogue.h"
#include "app/RunEngine.h"
#include "app/UpdateRun.h"
#include "db/TDatabase.h"
#include "db/TQuery.h"
#include "db/TRunLockScope.h"
#include "platform/base/FileDigest.h"
#include "platform/base/Win1250.h"

#include <exception>
#include <memory>

namespace app {

DryRun::DryRun(db::TDatabase& database, db::TQuery& query1, RunDialogue& dialogue)
    : FDatabase(database), FQuery1(query1), FDialogue(dialogue) {
    FReport.kind = "--dry-run";
}

// Returning the outcome lets every exit of Run record its result and return in a single statement.
RunOutcome DryRun::Said(RunOutcome outcome, const std::string& text) {
    FReport.outcome = outcome;
    FReport.message = text;
    return outcome;
}

bool DryRun::ImportRolledBack(db::TDatabase& database, const std::string& file,
                              ImportProgress& progress, ImportedRows& inserted) {
    // The work query names the same database and session as the connection, so its statements run
    // inside the transaction started below.
    auto workQuery = std::make_unique<db::TQuery>(nullptr);
    workQuery->setDatabaseName(database.getDatabaseName());
    workQuery->setSessionName(database.getSessionName());
    database.StartTransaction();
    struct RolledBack {
        db::TDatabase& database;
        db::TQuery& query;
        ~RolledBack() {
            // The query lets its result go before the transaction ends.
            query.Close();
            // If the transaction has already ended, there is nothing left to roll back.
            if (!database.InTransaction())
                return;
            try {
                database.Rollback();
            } catch (...) {
                // The connection goes with the run, and with it the
                // transaction: nothing of it stays either way.
                database.Close();
            }
        }
    } rolledBack{database, *workQuery};
    TCatalogueImport import(*workQuery, progress);
    const bool completed = import.Run(file);
    inserted = import.Inserted();
    return completed;
}

RunOutcome DryRun::Run() {
    using platform::Pl;
    FReport.database = RunEngine::DatabaseText();
    try {
        // The dry run's transaction holds the database's write lock while
        // it imports: it keeps out of a run's way, and a run out of its way.
        const db::TRunLockScope runLock(FDatabase);
        // A lock held elsewhere ends the trial before anything is read or fetched.
        if (!runLock.Taken()) {
            const std::string text = UpdateRun::LockedText();
            FDialogue.Box(text, Pl("Błąd!"), 16);
            return Said(RunOutcome::Locked, text);
        }

        FQuery1.setActive(false);
        FQuery1.setSQL(UpdateRun::GuardStatement());
        FQuery1.Open();
        // Any row returned by the guard statement means the marker is already there, so the update
        // counts as done.
        const bool done = FQuery1.getRecordCount() != 0;
        FQuery1.Close();
        if (done) {
            const std::string text = UpdateRun::AlreadyDoneText();
            FDialogue.Box(text, Pl("Błąd!"), 16);
            return Said(RunOutcome::AlreadyDone, text);
        }

        FDialogue.Wait("Pobieram marki, modele i werjse\n");
        const std::string file = UpdateRun::FetchCatalogue(FDialogue, FReport);
        // On an empty name FetchCatalogue has already put the reason into the report's message,
        // and Said keeps it.
        if (file.empty())
            return Said(RunOutcome::DownloadFailed, FReport.message);
        FReport.catalogue = file;
        try {
            FReport.catalogueSha256 = platform::Sha256File(file);
        } catch (const std::exception&) {
            // The import says why the file cannot be read.
        }
        FDialogue.Wait(TCatalogueImport::kReadingMessage);
        ImportedRows inserted;
        NotedProgress progress(FDialogue);
        const bool completed = ImportRolledBack(FDatabase, file, progress, inserted);
        // Set even when the import stops early, so the report shows what was inserted before the
        // failing line.
        FReport.inserted = inserted;
        FDialogue.StopWaiting();
        if (!completed) {
            std::string text = UpdateRun::ImportFailureText(progress.Failure());
            text += Pl("Próba przerwana na błędzie wczytywania; nic nie zapisano.");
            return Said(RunOutcome::ImportFailed, text);
        }
        return Said(RunOutcome::Done, Pl("Próba bez zmian w bazie danych: wszystko wycofano."));
    } catch (const std::exception& e) {
        // Recording the failure before rethrowing leaves a report with the exception's text; the
        // run lock's scope still releases it as the exception passes through.
        Said(RunOutcome::DatabaseFailed, e.what());
        throw;
    }
}

} // namespace app
