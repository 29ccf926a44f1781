/*
 * Turns the arguments after the program's name into one CommandLine, and gives the usage text and
 * the exit code of a run's outcome. Parse first checks whether any argument starts with "--". If
 * none does, it returns the Windows command with no error. Otherwise it walks the arguments,
 * letting set record the command and note a second, different one. After the walk it checks that
 * some command was given, and that --use-earlier-file and --yes go with the commands they belong
 * to.
 */
#include "app/CommandLine.h"

namespace app {
namespace {

// The option text of a command, used only in the two-commands message; Windows has no option of
// its own and gives an empty string.
const char* Name(Command command) {
    switch (command) {
    case Command::Version:
        return "--version";
    case Command::Help:
        return "--help";
    case Command::Status:
        return "--status";
    case Command::DryRun:
        return "--dry-run";
    case Command::Run:
        return "--run";
    case Command::Undo:
        return "--undo";
    case Command::Windows:
        break;
    }
    return "";
}

} // namespace

// Skips argv[0], the program's name, so both overloads parse the same list.
CommandLine CommandLine::Parse(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return Parse(arguments);
}

CommandLine CommandLine::Parse(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool asked = false;
    for (const std::string& argument : arguments)
        asked = asked || argument.rfind("--", 0) == 0;
    if (!asked)
        return line;

    // Sets the error and returns a copy of line, so a branch can end Parse at once; fields parsed
    // so far stay in the copy.
    auto wrong = [&line](const std::string& what) {
        line.error = what;
        return line;
    };
    // Repeating the same command ("--run --run") is accepted. A different one sets the error,
    // naming the earlier command first because line.command is read before it is overwritten. The
    // loop condition then stops the walk at the next argument.
    auto set = [&line](Command command) {
        if (line.command != Command::Windows && line.command != command) {
            std::string what = "podano dwa polecenia naraz: ";
            what += Name(line.command);
            what += " i ";
            what += Name(command);
            line.error = what;
        }
        line.command = command;
    };
    bool yes = false;
    bool earlier = false;
    for (std::size_t i = 0; i < arguments.size() && line.error.empty(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--version")
            set(Command::Version);
        else if (a == "--help")
            set(Command::Help);
        else if (a == "--status")
            set(Command::Status);
        else if (a == "--dry-run")
            set(Command::DryRun);
        else if (a == "--run")
            set(Command::Run);
        else if (a == "--use-earlier-file")
            earlier = true;
        else if (a == "--yes")
            yes = true;
        else if (a == "--undo" || a.rfind("--undo=", 0) == 0) {
            set(Command::Undo);
            // "--undo=kopia.sqlite" takes what follows the 7 characters of "--undo=". A bare
            // "--undo" takes the next argument only when it does not start with "--", and ++i
            // keeps that argument from being parsed as an option.
            if (a != "--undo")
                line.copy = a.substr(7);
            else if (i + 1 < arguments.size() && arguments[i + 1].rfind("--", 0) != 0)
                line.copy = arguments[++i];
            // An empty path, from "--undo=", a trailing "--undo", or "--undo" before an option, is
            // wrong usage. The error test keeps a two-commands error already set from being
            // replaced.
            if (line.copy.empty() && line.error.empty())
                return wrong("--undo wymaga ścieżki pliku kopii: --undo PLIK");
        } else {
            // Once the command line is asked for, anything else, single-dash arguments included,
            // is refused.
            std::string what = "nieznana opcja: ";
            what += a;
            return wrong(what);
        }
    }
    // A two-commands error from set reaches here, because set does not return from Parse.
    if (!line.error.empty())
        return line;
    // Only modifiers such as "--yes" were given.
    if (line.command == Command::Windows)
        return wrong("brak polecenia: podaj jedno z --status, --dry-run, --run, --undo, "
                     "--version, --help");
    if (earlier && line.command != Command::Run && line.command != Command::DryRun)
        return wrong("--use-earlier-file działa tylko z --run i --dry-run");
    if (yes && line.command != Command::Undo)
        return wrong("--yes działa tylko z --undo");
    // The flags are stored only after every check passes, so a result with an error keeps them
    // false.
    line.useEarlierFile = earlier;
    line.yes = yes;
    return line;
}

std::string CommandLine::Usage() {
    return R"(Użycie: mmw [POLECENIE]

Bez polecenia mmw otwiera okno programu: przycisk "Rozpocznij" wykonuje
aktualizację katalogu marek, modeli i wersji.

Polecenia (żadne nie potrzebuje ekranu):
  --version            wypisuje wersję programu, adres serwera aktualizacji
                       i sterowniki baz danych
  --help               wypisuje ten opis
  --status             sprawdza, niczego nie zapisując i bez logowania: bazę
                       danych (alias, sterownik, plik lub serwer), znacznik
                       wykonanej aktualizacji, blokadę aktualizacji i to, czy
                       serwer aktualizacji odpowiada (wiersz stanu i długość
                       katalogu, z zapytania HEAD)
  --dry-run [--use-earlier-file]
                       pobiera katalog (lub bierze plik, który już jest, jak
                       robi to aktualizacja), wczytuje go w jednej transakcji,
                       którą wycofuje, i wypisuje, co zostałoby dodane: liczby
                       wierszy tabel i nazwy nowych marek i modeli; baza danych
                       zostaje bez zmian
  --run [--use-earlier-file]
                       wykonuje aktualizację bez okien; identyfikator
                       pracownika z MMW_STAFF, hasło jako jeden wiersz na
                       standardowym wejściu (nigdy jako argument); pierwsze
                       pytanie ma odpowiedź Tak, treść każdego komunikatu idzie
                       na standardowe wyjście; gdy pobieranie się nie uda,
                       wcześniejszy plik jest wczytywany tylko z
                       --use-earlier-file
  --undo KOPIA [--yes] usuwa dokładnie to, co dodała aktualizacja, która
                       utworzyła plik KOPIA, i jej znacznik; bez --yes tylko
                       wypisuje, co by usunęła; logowanie jak przy --run

Kody wyjścia:
  0  powodzenie albo gotowość do aktualizacji
  1  błędne wywołanie
  2  baza danych nieosiągalna albo nie nadaje się do użycia
  3  aktualizacja była już wykonana
  4  logowanie odrzucone
  5  pobieranie katalogu nie powiodło się
  6  wczytywanie katalogu nie powiodło się (wiersze wcześniejszych linii zostają)
  7  aktualizację wykonuje inne stanowisko
  8  cofnięcie odrzucone (z podanym powodem)

Każde uruchomienie dopisuje wpis do $XDG_STATE_HOME/mmw/mmw.log
(domyślnie ~/.local/state/mmw/mmw.log) i jeden wiersz do dziennika systemu.
)";
}

// Declined and WrongUsage share kExitUsage. A value outside the listed outcomes falls through to
// kExitDatabase.
int ExitCode(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Done:
        return kExitSuccess;
    case RunOutcome::Declined:
    case RunOutcome::WrongUsage:
        return kExitUsage;
    case RunOutcome::AlreadyDone:
        return kExitAlreadyDone;
    case RunOutcome::LoginRefused:
        return kExitLoginRefused;
    case RunOutcome::Locked:
        return kExitLocked;
    case RunOutcome::DownloadFailed:
        return kExitDownload;
    case RunOutcome::ImportFailed:
        return kExitImport;
    case RunOutcome::DatabaseFailed:
        return kExitDatabase;
    case RunOutcome::UndoRefused:
        return kExitUndoRefused;
    }
    return kExitDatabase;
}

} // namespace app
