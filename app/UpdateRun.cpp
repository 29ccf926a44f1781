#include "app/UpdateRun.h"

#include "app/CatalogueDownload.h"
#include "app/CatalogueFile.h"
#include "app/CatalogueImport.h"
#include "app/NextStep.h"
#include "app/PolishPlural.h"
#include "app/RunDialogue.h"
#include "app/RunEngine.h"
#include "app/RunLog.h"
#include "app/StateDirectory.h"
#include "db/TDatabase.h"
#include "db/TQuery.h"
#include "db/TRunLockScope.h"
#include "db/TTable.h"
#include "platform/base/Exception.h"
#include "platform/base/FileDigest.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"
#include "platform/widgets/Application.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

namespace app {
namespace {

// "1 markę", "3 marki", "40 marek": the number and the noun in the case
// Polish gives it after that number, as the object of "Dodano".
std::string Counted(int count, const char* one, const char* few, const char* many) {
    std::string text = std::to_string(count);
    text += ' ';
    text += platform::Pl(PolishPlural(count, one, few, many));
    return text;
}

} // namespace

UpdateRun::UpdateRun(db::TDatabase& database, db::TQuery& query1, db::TTable& personel,
                     RunDialogue& dialogue, const std::string& kind)
    : FDatabase(database), FQuery1(query1), FPersonel(personel), FDialogue(dialogue) {
    FReport.kind = kind;
}

std::string UpdateRun::GuardStatement() {
    std::string sql = "select * from UPGRADE where NAME = '";
    sql += kMarkerName;
    sql += '\'';
    return sql;
}

std::string UpdateRun::MarkerStatement() {
    std::string sql = "insert into UPGRADE (NAME, DATAWYK) values ('";
    sql += kMarkerName;
    sql += "', '";
    sql += kMarkerDate;
    sql += "')";
    return sql;
}

std::string UpdateRun::SuccessText(const std::string& copyPath, int makes, int models,
                                   int versions) {
    std::string text = platform::Pl("Operacja została przeprowadzona pomyślnie");
    if (copyPath.empty())
        return text;
    text += "\nDodano: ";
    text += Counted(makes, "markę", "marki", "marek");
    text += ", ";
    text += Counted(models, "model", "modele", "modeli");
    text += ", ";
    text += Counted(versions, "wersję", "wersje", "wersji");
    text += platform::Pl(". Kopia danych sprzed aktualizacji: ");
    text += platform::ShownPath(copyPath);
    return text;
}

std::string UpdateRun::LockedText() {
    return WithNextStep(platform::Pl("Aktualizacja jest już wykonywana na innym stanowisku."),
                        NextStep::WaitForTheOtherRun);
}

std::string UpdateRun::AlreadyDoneText() {
    return WithNextStep(platform::Pl("Modyfikację danych można przeprowadzić tylko jeden raz."),
                        NextStep::NothingLeftToDo);
}

std::string UpdateRun::ImportFailureText(const std::string& message) {
    std::string text = platform::Pl("Wystąpił błąd podczas pobierania danych z serwera\n");
    text += message;
    text += '\n';
    return text;
}

std::optional<RunCopy> UpdateRun::TakeCopy() {
    try {
        RunCopy copy = RunCopy::Take(FDatabase, StateDirectory());
        FReport.copyPath = copy.Path();
        return copy;
    } catch (const platform::ETerminated&) {
        throw;
    } catch (const std::exception& e) {
        // The text says where, why and that nothing was changed; the IT
        // service mends the cause.
        const std::string text = WithNextStep(e.what(), NextStep::CallTheItService);
        FDialogue.Box(text, platform::Pl("Błąd!"), 16);
        Said(RunOutcome::DatabaseFailed, text);
        return std::nullopt;
    }
}

std::string UpdateRun::RecordInserted(RunCopy& copy) {
    try {
        const InsertedCounts counts = copy.RecordInserted(FDatabase);
        ImportedRows rows = FReport.inserted.value_or(ImportedRows{});
        const auto take = [](TableInserts& table, int count, const KeyRange& keys) {
            table.rows = count;
            table.lowestKey = static_cast<std::int32_t>(keys.lowest);
            table.highestKey = static_cast<std::int32_t>(keys.highest);
        };
        take(rows.makes, counts.makes, counts.makeKeys);
        take(rows.models, counts.models, counts.modelKeys);
        take(rows.versions, counts.versions, counts.versionKeys);
        FReport.inserted = rows;
        return {};
    } catch (const platform::ETerminated&) {
        throw;
    } catch (const std::exception& e) {
        // The run stands as it ended; only the way back is lost.
        return e.what();
    }
}

RunOutcome UpdateRun::Said(RunOutcome outcome, const std::string& text) {
    FReport.outcome = outcome;
    FReport.message = text;
    return outcome;
}

RunOutcome UpdateRun::Run() {
    try {
        FReport.outcome = Steps();
    } catch (const std::exception& e) {
        Said(RunOutcome::DatabaseFailed, e.what());
        throw;
    } catch (...) {
        Said(RunOutcome::DatabaseFailed, std::string());
        throw;
    }
    return FReport.outcome;
}

RunOutcome UpdateRun::Steps() {
    using platform::Pl;

    FReport.database = RunEngine::DatabaseText();
    FPersonel.Open();
    const std::optional<std::string> staffId = FDialogue.Login(FPersonel);
    if (!staffId)
        return Said(RunOutcome::LoginRefused, Pl("Nie zalogowano administratora."));
    FReport.staffId = *staffId;

    // Two workstations running the update at once would both pass the
    // one-time guard and insert the same makes, models and versions twice.
    // The database's run lock is held from the guard to the end.
    const db::TRunLockScope runLock(FDatabase);
    if (!runLock.Taken()) {
        const std::string text = LockedText();
        FDialogue.Box(text, Pl("Błąd!"), 16);
        return Said(RunOutcome::Locked, text);
    }
    // The catalogue's commits are relaxed; only the marker's is durable. An
    // earlier run that failed at the marker left the connection durable.
    FDatabase.SetDurableCommits(false);

    FQuery1.setActive(false);
    FQuery1.setSQL(GuardStatement());
    FQuery1.Open();
    if (FQuery1.getRecordCount() != 0) {
        const std::string text = AlreadyDoneText();
        FDialogue.Box(text, Pl("Błąd!"), 16);
        return Said(RunOutcome::AlreadyDone, text);
    }

    RunOutcome outcome = RunOutcome::Declined;
    FReport.message = Pl("Odpowiedziano Nie: nic nie zapisano.");
    try {
        if (FDialogue.Ask(RunQuestion::Confirm,
                          Pl("Czy chcesz pobrać i wczytać aktualizację marek, modeli i wersji ?\n"
                             "(Przed wczytaniem należy wykonać kopie danych)"),
                          "Uwaga", 36)) {
            auto workQuery = std::make_unique<db::TQuery>(nullptr);
            workQuery->setDatabaseName(FDatabase.getDatabaseName());
            workQuery->setSessionName(FDatabase.getSessionName());

            FDialogue.Wait("Pobieram marki, modele i werjse\n");

            const std::string file = FetchCatalogue(FDialogue, FReport);
            bool completed = false;
            std::optional<RunCopy> copy;
            if (file.empty()) {
                outcome = RunOutcome::DownloadFailed;
            } else if (copy = TakeCopy(); !copy) {
                outcome = RunOutcome::DatabaseFailed; // said, and nothing written
            } else {
                FReport.catalogue = file;
                try {
                    FReport.catalogueSha256 = platform::Sha256File(file);
                } catch (const std::exception&) {
                    // The import says why the file cannot be read.
                }
                FDialogue.Wait(TCatalogueImport::kReadingMessage);
                NotedProgress progress(FDialogue);
                struct Recorded {
                    TCatalogueImport import;
                    RunReport& report;
                    ~Recorded() { report.inserted = import.Inserted(); }
                } recorded{TCatalogueImport(*workQuery, progress), FReport};
                completed = recorded.import.Run(file);
                if (!completed)
                    outcome =
                        Said(RunOutcome::ImportFailed,
                             WithNextStep(ImportFailureText(progress.Failure()), progress.Step()));
            }
            // What a failed import wrote before its failing line is recorded
            // too, so that such a run can be undone as well.
            if (copy && !completed)
                RecordInserted(*copy);

            if (completed) {
                workQuery->setActive(false);
                workQuery->setSQL(MarkerStatement());
                // The marker forbids every later run: its own commit is the
                // durable step, so that it is on disk when the success box
                // shows, and nothing that could still fail comes between.
                FDatabase.SetDurableCommits(true);
                workQuery->ExecSQL();
                // After the marker: the rows the run inserted are recorded
                // beside the copy, and counted from there.
                const std::string problem = RecordInserted(*copy);
                const ImportedRows& rows = *FReport.inserted;
                std::string text = SuccessText(FReport.copyPath, rows.makes.rows, rows.models.rows,
                                               rows.versions.rows);
                if (!problem.empty()) {
                    text += '\n';
                    text += problem;
                }
                FDialogue.Box(text, "Informacja", 64);
                outcome = Said(RunOutcome::Done, text);
            }
        }
    } catch (const std::exception& e) {
        // Whatever the box's first words say, the run stopped here: the line
        // under them says what finishes it.
        const std::string text =
            WithNextStep(Pl("Wystąpił wyjątek podczas konwersji danych.\n") + e.what() + "\n" +
                             Pl("Konwersja danych będzie kontynuowana!\n") + Pl("Naciśnij OK!"),
                         NextStepAfterImport(e));
        FDialogue.Box(text, "Uwaga", 48);
        outcome = Said(RunOutcome::DatabaseFailed, text);
    }
    FDialogue.StopWaiting();
    return outcome;
}

std::string UpdateRun::FetchCatalogue(RunDialogue& dialogue, RunReport& report) {
    using platform::Pl;
    const std::string target = CatalogueTarget();
    report.url = UpdateAddress();
    std::string failure; // why the download failed
    NextStep step = NextStep::CheckTheNetwork;
    DownloadReport download;
    try {
        DownloadCatalogue(report.url, target, download);
    } catch (const platform::ETerminated&) {
        throw;
    } catch (const std::exception& e) {
        failure = e.what();
        if (failure.empty())
            failure = "the download failed";
        step = NextStepAfterDownload(e);
    }
    report.url = download.url.empty() ? report.url : download.url;
    report.statusLine = download.statusLine;
    if (download.bytes)
        report.bytes = download.bytes;
    const bool downloaded = failure.empty();
    std::string file = CatalogueToImport(target, downloaded);

    // A failed download is said, with its cause. A file from earlier (or
    // one put there by hand, for an update without a network) is imported
    // only when the administrator says so: the update runs once, and a
    // stale catalogue would spend it.
    if (!downloaded && !platform::FileExists(file)) {
        const std::string text = WithNextStep(
            Pl("Wystąpił błąd podczas pobierania danych z serwera\n") + failure + "\n", step);
        dialogue.Box(text, "Uwaga", platform::MB_OK | platform::MB_ICONWARNING);
        report.message = text;
        return {};
    }
    if (!downloaded) {
        const std::string text = Pl("Nie udało się pobrać aktualnego pliku z serwera:\n") +
                                 failure + Pl("\n\nCzy wczytać plik ") + platform::ShownPath(file) +
                                 " z dnia " + ModificationText(file) + "?";
        report.message = text;
        if (!dialogue.Ask(RunQuestion::ImportEarlierFile, text, "Uwaga",
                          platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2))
            return {};
    }
    return file;
}

RunOutcome RunLogged(UpdateRun& run) {
    struct Logged {
        UpdateRun& run;
        ~Logged() { RunLog::Append(run.Report()); }
    } logged{run};
    return run.Run();
}

} // namespace app
