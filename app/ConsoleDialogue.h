#pragma once
// The update run on the command line: the staff identifier from MMW_STAFF,
// the password as one line of standard input (never an argument), every
// box's text on standard output and the progress on standard error. The
// first question counts as Tak, since the operator asked for the run; the
// question about an earlier file as Tak only when the operator said so
// (--use-earlier-file).

#include "app/RunDialogue.h"

#include <cstdio>

namespace app {

class ConsoleDialogue final : public RunDialogue {
public:
    // out takes the boxes' texts, err the progress; input the password.
    ConsoleDialogue(bool useEarlierFile, std::FILE* input = stdin, std::FILE* out = stdout,
                    std::FILE* err = stderr);

    // Checks MMW_STAFF and the password exactly as the login dialog does;
    // a refusal prints the dialog's message.
    std::optional<std::string> Login(db::TTable& personel) override;
    bool Ask(RunQuestion question, const std::string& text, const std::string& caption,
             int flags) override;
    void Box(const std::string& text, const std::string& caption, int flags) override;
    void Wait(const std::string& text) override;
    void StopWaiting() override;
    void Progress(const std::string& text) override;
    void Pump() override;
    void Failed(const std::exception& failure) override;

    // Prints a text of the program (Windows-1250) as a line of UTF-8.
    static void Say(std::FILE* stream, const std::string& text);
    // One line of input without its line end; none at the end of input.
    // On a terminal the typing is not echoed.
    static std::optional<std::string> ReadSecretLine(std::FILE* input, std::FILE* prompt);

private:
    bool FUseEarlierFile;
    std::FILE* FInput;
    std::FILE* FOut;
    std::FILE* FErr;
};

} // namespace app
