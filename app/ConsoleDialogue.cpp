/*
 * Stands in for the run's boxes on the console. Every message goes out through Say, converted from
 * the code page to UTF-8. Login takes the staff id from MMW_STAFF and the password as one line of
 * input. Ask answers Confirm with yes, and other questions with yes only under --use-earlier-file.
 * Waits and progress go to the error stream, leaving the output stream to messages and answers.
 */
#include "app/ConsoleDialogue.h"

#include "app/UpdateRun.h"
#include "login/StaffLogin.h"
#include "platform/base/Win1250.h"
#include "platform/events/MessageWindow.h"

#include <cstdlib>

#include <termios.h>
#include <unistd.h>

namespace app {

ConsoleDialogue::ConsoleDialogue(bool useEarlierFile, std::FILE* input, std::FILE* out,
                                 std::FILE* err)
    : FUseEarlierFile(useEarlierFile), FInput(input), FOut(out), FErr(err) {}

// Trailing newlines are stripped and exactly one is written. Flushing keeps output and error lines
// in order when both go to one terminal.
void ConsoleDialogue::Say(std::FILE* stream, const std::string& text) {
    std::string line = platform::Win1250ToUtf8(text);
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
}

std::optional<std::string> ConsoleDialogue::ReadSecretLine(std::FILE* input, std::FILE* prompt) {
    const int descriptor = ::fileno(input);
    termios saved{};
    // The prompt is shown and echo turned off only when input is a terminal whose settings could
    // be read. Piped input is read silently.
    const bool terminal = ::isatty(descriptor) && ::tcgetattr(descriptor, &saved) == 0;
    if (terminal) {
        std::fprintf(prompt, "Hasło: ");
        std::fflush(prompt);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(descriptor, TCSAFLUSH, &quiet);
    }
    std::string line;
    bool any = false;
    // Reads up to a newline or end of input. any tells an empty line, an empty password, from no
    // input at all, which gives nullopt.
    for (int ch; (ch = std::fgetc(input)) != EOF;) {
        any = true;
        if (ch == '\n')
            break;
        line += static_cast<char>(ch);
    }
    // Restores the saved settings, then writes the newline the hidden typing did not echo.
    if (terminal) {
        ::tcsetattr(descriptor, TCSAFLUSH, &saved);
        std::fprintf(prompt, "\n");
    }
    if (!any)
        return std::nullopt;
    // Drops the carriage return of CRLF input.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::string> ConsoleDialogue::Login(db::TTable& personel) {
    const char* staff = std::getenv("MMW_STAFF");
    if (!staff || !*staff) {
        Say(FOut, platform::Pl("Brak identyfikatora pracownika: podaj go w zmiennej MMW_STAFF "
                               "(MMW_STAFF=AD mmw --run), a hasło na standardowym wejściu."));
        return std::nullopt;
    }
    const std::optional<std::string> password = ReadSecretLine(FInput, FErr);
    if (!password) {
        Say(FOut, platform::Pl("Brak hasła: podaj je jako jeden wiersz na standardowym wejściu "
                               "(nigdy jako argument)."));
        return std::nullopt;
    }
    // What the dialog's boxes would hold had the same been typed there.
    const std::string identifier = login::AsTyped(platform::Utf8ToWin1250(staff));
    const login::LoginAnswer answer = login::CheckStaffLogin(
        personel, identifier, login::AsTyped(platform::Utf8ToWin1250(*password)));
    if (answer != login::LoginAnswer::Admitted) {
        Say(FOut, login::RefusalText(answer));
        return std::nullopt;
    }
    return identifier;
}

bool ConsoleDialogue::Ask(RunQuestion question, const std::string& text, const std::string&, int) {
    // Confirm is always answered yes. Any other question is answered yes only under
    // --use-earlier-file, and the answer is printed after the question.
    const bool yes = question == RunQuestion::Confirm || FUseEarlierFile;
    Say(FOut, text);
    Say(FOut,
        yes ? "Tak" : platform::Pl("Nie (wcześniejszy plik wczytuje tylko --use-earlier-file)"));
    return yes;
}

void ConsoleDialogue::Box(const std::string& text, const std::string&, int) {
    Say(FOut, text);
}

void ConsoleDialogue::Wait(const std::string& text) {
    Say(FErr, text);
}

void ConsoleDialogue::StopWaiting() {}

void ConsoleDialogue::Progress(const std::string& text) {
    // "Wczytuje marki, modele i werjse\n100 z 250" on one line.
    std::string line = text;
    // Progress text of two lines is printed as one, with the line break turned into a space.
    for (char& ch : line)
        if (ch == '\n')
            ch = ' ';
    Say(FErr, line);
}

void ConsoleDialogue::Pump() {
    platform::ProcessMessages();
}

void ConsoleDialogue::Failed(const std::exception& failure) {
    // Without the window's next step: a dry run has nothing to finish, and
    // the command's exit code says what became of a run.
    std::string text = UpdateRun::ImportFailureText(failure.what());
    text.pop_back();
    Say(FOut, text);
}

} // namespace app
