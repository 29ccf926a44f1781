/*
 * Runs each command-line command without windows. Execute sends escaped exceptions to standard
 * error, reports wrong usage and dispatches. Commands that need the database build a RunEngine
 * through StartEngine, which logs and prints a failure to reach it. The dry run and the run hand
 * the engine's database and query to DryRun or UpdateRun, with a ConsoleDialogue in place of
 * boxes. Undo logs in, then plans and applies the undo under the run lock, and a guard object logs
 * its report on every way out. Status only reads, and ranks its findings into one exit code.
 */
#include "app/ConsoleCommands.h"

#include "app/CatalogueDownload.h"
#include "app/ConsoleDialogue.h"
#include "app/DryRun.h"
#include "app/RunEngine.h"
#include "app/RunLog.h"
#include "app/RunUndo.h"
#include "app/UpdateRun.h"
#include "db/TDatabase.h"
#include "db/TQuery.h"
#include "db/TRunLockScope.h"
#include "db/TTable.h"
#include "db/drivers/OpenConnection.h"
#include "platform/base/Exception.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"
#include "platform/events/MessageWindow.h"

#include <cstdio>
#include <exception>
#include <memory>

#ifndef MMW_VERSION
#error "MMW_VERSION must name the program's version"
#endif

namespace app {
namespace {

using platform::Pl;

// Goes through ConsoleDialogue::Say, which converts the code-page text to UTF-8 and ends it with
// exactly one newline.
void Say(const std::string& text) {
    ConsoleDialogue::Say(stdout, text);
}

// A failure that ends a command before it could say more: the message on
// standard error, in the words the box would have had.
int DatabaseFailure(const std::string& message) {
    // Always returns kExitDatabase, so callers can return its result directly.
    std::string line = "mmw: ";
    line += message;
    ConsoleDialogue::Say(stderr, line);
    return kExitDatabase;
}

// For example, 52341 gives "52341 B".
std::string Bytes(std::uint64_t bytes) {
    std::string text = std::to_string(bytes);
    text += " B";
    return text;
}

// "MARKI: 40" and the new names under it.
void PrintInserted(const ImportedRows& rows) {
    // Rows 40 with keys 101 to 140 print "MARKI: 40 (klucze 101..140)". With zero rows, the key
    // range is left out.
    auto count = [](const char* table, const TableInserts& inserts) {
        std::string line = table;
        line += ": ";
        line += std::to_string(inserts.rows);
        if (inserts.rows > 0) {
            line += " (klucze ";
            line += std::to_string(inserts.lowestKey);
            line += "..";
            line += std::to_string(inserts.highestKey);
            line += ')';
        }
        Say(line);
    };
    Say(Pl("Zostałoby dodane:"));
    count("MARKI", rows.makes);
    count("MODELE", rows.models);
    count("WERSJE", rows.versions);
    if (!rows.newMakes.empty()) {
        Say("Nowe marki:");
        for (const std::string& name : rows.newMakes)
            Say("  " + name);
    }
    if (!rows.newModels.empty()) {
        Say("Nowe modele:");
        for (const std::string& name : rows.newModels)
            Say("  " + name);
    }
}

// A record of a command that ended before its run could begin.
void LogEarlyEnd(const std::string& kind, RunOutcome outcome, const std::string& message) {
    // The record holds only kind, database text, outcome and message: no staff id or counts, since
    // no run began.
    RunReport report;
    report.kind = kind;
    report.database = RunEngine::DatabaseText();
    report.outcome = outcome;
    report.message = message;
    RunLog::Append(report);
}

// The engine objects of a command, or none when the database cannot be
// reached: then the failure is recorded as the command's and said.
std::unique_ptr<RunEngine> StartEngine(const std::string& kind) {
    // A failure in the engine's constructor is logged under the command's kind and printed. The
    // null result tells the caller to return kExitDatabase.
    try {
        return std::make_unique<RunEngine>();
    } catch (const std::exception& e) {
        LogEarlyEnd(kind, RunOutcome::DatabaseFailed, e.what());
        DatabaseFailure(e.what());
        return nullptr;
    }
}

} // namespace

int ConsoleCommands::Execute(const CommandLine& line) {
    // No window shows here: an exception that escapes a handler of the
    // network's hidden windows is said on standard error, not in a box.
    platform::SetExceptionDisplay([](const std::string& message) {
        std::string text = "mmw: ";
        text += message;
        ConsoleDialogue::Say(stderr, text);
    });
    // The error is already UTF-8, so it is printed directly rather than through Say's code-page
    // conversion.
    if (!line.error.empty()) {
        std::fprintf(stderr, "mmw: %s\nPolecenia opisuje: mmw --help\n", line.error.c_str());
        return kExitUsage;
    }
    switch (line.command) {
    case Command::Version:
        return Version();
    case Command::Help:
        return Help();
    case Command::Status:
        return Status();
    case Command::DryRun:
        return DryRun(line.useEarlierFile);
    case Command::Run:
        return Run(line.useEarlierFile);
    case Command::Undo:
        return Undo(line.copy, line.yes);
    case Command::Windows:
        break;
    }
    return kExitUsage;
}

int ConsoleCommands::Version() {
    std::printf("mmw %s\n", MMW_VERSION);
    // The address is code-page text, converted for printing.
    std::printf("Adres aktualizacji: %s\n", platform::Win1250ToUtf8(UpdateAddress()).c_str());
    std::string drivers;
    for (const std::string& driver : db::DriverVersions()) {
        if (!drivers.empty())
            drivers += ", ";
        drivers += driver;
    }
    std::printf("Sterowniki baz danych: %s\n", drivers.c_str());
    return kExitSuccess;
}

int ConsoleCommands::Help() {
    std::fputs(CommandLine::Usage().c_str(), stdout);
    return kExitSuccess;
}

// code starts at success, and worse replaces it only with a higher-ranked finding. A held lock
// (rank 2) followed by a silent server (rank 1) leaves kExitLocked.
int ConsoleCommands::Status() {
    int code = kExitSuccess;
    // The worst finding decides the code: the database before the marker,
    // the marker before the lock, the lock before the server.
    auto worse = [&code](int found) {
        auto rank = [](int c) {
            switch (c) {
            case kExitDatabase:
                return 4;
            case kExitAlreadyDone:
                return 3;
            case kExitLocked:
                return 2;
            case kExitDownload:
                return 1;
            default:
                return 0;
            }
        };
        if (rank(found) > rank(code))
            code = found;
    };

    Say("Baza danych: " + RunEngine::DatabaseText());
    try {
        // The engine is built inside the try. If it cannot be built or opened, the marker and lock
        // go unchecked and the result ranks as kExitDatabase, but the server is still probed.
        RunEngine engine;
        engine.Database().Open();
        engine.Query().setSQL(UpdateRun::GuardStatement());
        engine.Query().Open();
        // Any row from the guard statement means the marker is present.
        const bool done = engine.Query().getRecordCount() != 0;
        engine.Query().Close();
        std::string marker = "Znacznik ";
        marker += UpdateRun::kMarkerName;
        marker += Pl(done ? ": jest (aktualizacja została już wykonana)"
                          : ": brak (aktualizację można wykonać)");
        Say(marker);
        if (done)
            worse(kExitAlreadyDone);
        // Taken and let go at once: nothing is written under it.
        if (engine.Database().TryLockRun()) {
            engine.Database().ReleaseRunLock();
            Say("Blokada aktualizacji: wolna");
        } else {
            Say(Pl("Blokada aktualizacji: zajęta (aktualizację wykonuje inne stanowisko)"));
            worse(kExitLocked);
        }
    } catch (const std::exception& e) {
        Say(Pl("Baza danych niedostępna: ") + e.what());
        worse(kExitDatabase);
    }

    const std::string url = UpdateAddress();
    try {
        const CatalogueProbe probe = ProbeCatalogue(url);
        std::string line = "Serwer aktualizacji: ";
        // The probe's own URL is shown when it has one, otherwise the configured address.
        line += probe.url.empty() ? url : probe.url;
        line += ": ";
        line += probe.statusLine.empty() ? std::string("(bez wiersza stanu)") : probe.statusLine;
        line += Pl(", długość katalogu: ");
        line += probe.length ? Bytes(*probe.length) : std::string("nieznana");
        Say(line);
        // A status line without " 200 " or " 203 " counts as a download problem, for example
        // "HTTP/1.1 404 Not Found". An empty status line does not count.
        if (!probe.statusLine.empty() && probe.statusLine.find(" 200 ") == std::string::npos &&
            probe.statusLine.find(" 203 ") == std::string::npos)
            worse(kExitDownload);
    } catch (const platform::ETerminated&) {
        // Termination is passed on, not reported as a server that does not answer.
        throw;
    } catch (const std::exception& e) {
        Say(Pl("Serwer aktualizacji: ") + url + " nie odpowiada: " + e.what());
        worse(kExitDownload);
    }
    return code;
}

int ConsoleCommands::DryRun(bool useEarlierFile) {
    ConsoleDialogue dialogue(useEarlierFile);
    const std::unique_ptr<RunEngine> engine = StartEngine("--dry-run");
    if (!engine)
        return kExitDatabase;
    app::DryRun run(engine->Database(), engine->Query(), dialogue);
    RunOutcome outcome = RunOutcome::DatabaseFailed;
    try {
        outcome = run.Run();
    } catch (const std::exception& e) {
        // The partial report is logged even when the run throws. The message then goes to standard
        // error with kExitDatabase.
        RunLog::Append(run.Report());
        return DatabaseFailure(e.what());
    }
    RunLog::Append(run.Report());
    // Counts are printed only for a finished dry run that has recorded inserts.
    if (run.Report().inserted && outcome == RunOutcome::Done)
        PrintInserted(*run.Report().inserted);
    // Where the dry run stopped at a box, the box has said why; the import's
    // failure box has said its part.
    if (outcome == RunOutcome::Done)
        Say(run.Report().message);
    else if (outcome == RunOutcome::ImportFailed)
        Say(Pl("Próba przerwana na błędzie wczytywania; nic nie zapisano."));
    return ExitCode(outcome);
}

int ConsoleCommands::Run(bool useEarlierFile) {
    ConsoleDialogue dialogue(useEarlierFile);
    const std::unique_ptr<RunEngine> engine = StartEngine("--run");
    if (!engine)
        return kExitDatabase;
    // Any exception escaping the run becomes a standard-error message and kExitDatabase.
    UpdateRun run(engine->Database(), engine->Query(), engine->Personel(), dialogue, "--run");
    try {
        return ExitCode(RunLogged(run));
    } catch (const std::exception& e) {
        return DatabaseFailure(e.what());
    }
}

int ConsoleCommands::UndoPlanned(db::TDatabase& database, const std::string& copy, bool yes,
                                 RunReport& report) {
    // Held from the plan to the deletes: no run may start in between, and
    // none may be under way.
    const db::TRunLockScope runLock(database);
    // A lock that was not taken means another station is running. The outcome is Locked and
    // nothing is planned.
    if (!runLock.Taken()) {
        report.outcome = RunOutcome::Locked;
        report.message = Pl("Aktualizacja jest już wykonywana na innym stanowisku.");
        Say(report.message);
        return kExitLocked;
    }
    // A refused plan is thrown as EUndoRefused, which Undo catches and reports with its reason.
    const UndoPlan plan = PlanUndo(database, copy);
    if (plan.refused)
        throw EUndoRefused(plan.reason);
    // Each row prints as table, key and name, before the summary.
    for (const UndoRow& row : plan.rows)
        Say(row.table + " " + std::to_string(row.key) + " " + row.name);
    std::string counts = std::to_string(plan.counts.makes) + " MARKI, ";
    counts += std::to_string(plan.counts.models) + " MODELE, ";
    counts += std::to_string(plan.counts.versions) + " WERSJE";
    if (plan.marker)
        counts += Pl(" i znacznik ") + UpdateRun::kMarkerName + Pl(" w UPGRADE");
    // Without yes, the outcome is still Done and the exit code is success; only the plan was
    // printed.
    if (!yes) {
        report.outcome = RunOutcome::Done;
        report.message = Pl("Do usunięcia: ") + counts +
                         Pl(". Nic nie usunięto: powtórz polecenie z --yes, aby usunąć.");
        Say(report.message);
        return kExitSuccess;
    }
    // Applied from the copy path, while the run lock taken above is still held.
    ApplyUndo(database, copy);
    report.outcome = RunOutcome::Done;
    report.message = Pl("Usunięto: ") + counts + Pl(". Aktualizację można przeprowadzić ponownie.");
    Say(report.message);
    return kExitSuccess;
}

// kind carries the copy path, so every log record of this undo names its copy.
int ConsoleCommands::Undo(const std::string& copy, bool yes) {
    std::string kind = "--undo ";
    kind += copy;
    // A missing copy file is refused before the database is touched, and logged as an early end.
    if (!platform::FileExists(copy)) {
        const std::string text = Pl("Nie ma pliku kopii ") + platform::ShownPath(copy) +
                                 Pl(": podaj ścieżkę pliku "
                                    "kopia-*.sqlite.");
        Say(text);
        LogEarlyEnd(kind, RunOutcome::UndoRefused, text);
        return kExitUndoRefused;
    }
    // Only Login is used here, so the earlier-file answer plays no part.
    ConsoleDialogue dialogue(false);
    const std::unique_ptr<RunEngine> engine = StartEngine(kind);
    if (!engine)
        return kExitDatabase;
    RunReport report;
    report.kind = kind;
    report.database = RunEngine::DatabaseText();
    report.copyPath = copy;
    // The destructor appends the report when Undo returns, after any catch handler has set the
    // final outcome. Every path out of the try is therefore logged with its result.
    struct Logged {
        RunReport& report;
        ~Logged() { RunLog::Append(report); }
    } logged{report};
    try {
        engine->Personel().Open();
        const std::optional<std::string> staffId = dialogue.Login(engine->Personel());
        if (!staffId) {
            report.outcome = RunOutcome::LoginRefused;
            report.message = Pl("Nie zalogowano administratora.");
            return kExitLoginRefused;
        }
        // The staff id is stored before planning, so refused and failed undos also record who
        // asked.
        report.staffId = *staffId;
        return UndoPlanned(engine->Database(), copy, yes, report);
    } catch (const EUndoRefused& e) {
        report.outcome = RunOutcome::UndoRefused;
        report.message = e.what();
        Say(report.message);
        return kExitUndoRefused;
    } catch (const std::exception& e) {
        report.outcome = RunOutcome::DatabaseFailed;
        report.message = e.what();
        return DatabaseFailure(e.what());
    }
}

} // namespace app
