#pragma once
// Everything an update run says to the person who runs it, and everything it
// asks: the login, its questions, its boxes and the progress of the long
// steps. The main window answers through its windows (WindowDialogue), the
// command line through the terminal (ConsoleDialogue); the run itself knows
// neither.
//
// Texts are Windows-1250; captions and flags are those of the boxes
// (platform::MessageBox), so every implementation says the same.

#include "app/ImportProgress.h"
#include "app/NextStep.h"

#include <optional>
#include <string>

namespace db {
class TTable;
}

namespace app {

// The run's questions, so that an answer can follow from what was asked for
// and not from a box's text.
enum class RunQuestion {
    Confirm,          // go on with the download and the import
    ImportEarlierFile // the download failed: import the file standing there
};

class RunDialogue : public ImportProgress {
public:
    // The login against the open staff table: the staff identifier of the
    // administrator who logged in, or none (a cancelled or refused login,
    // whose reason has been said).
    virtual std::optional<std::string> Login(db::TTable& personel) = 0;
    // Asks a Yes/No question; true for Yes.
    virtual bool Ask(RunQuestion question, const std::string& text, const std::string& caption,
                     int flags) = 0;
    // A box that only says something.
    virtual void Box(const std::string& text, const std::string& caption, int flags) = 0;
    // Shows the wait text and lets the windows repaint; StopWaiting ends it.
    virtual void Wait(const std::string& text) = 0;
    virtual void StopWaiting() = 0;
    // ImportProgress: the import's progress and its failure box.
};

// The import's progress passed on to a dialogue, with the failure that
// ended the import kept for the record of the run.
class NotedProgress final : public ImportProgress {
public:
    explicit NotedProgress(ImportProgress& to) : FTo(to) {}
    void Progress(const std::string& text) override { FTo.Progress(text); }
    void Pump() override { FTo.Pump(); }
    void Failed(const std::exception& failure) override {
        FFailure = failure.what();
        FStep = NextStepAfterImport(failure);
        FTo.Failed(failure);
    }
    // The failure's message; empty while none ended the import.
    const std::string& Failure() const { return FFailure; }
    // What the administrator does after it.
    NextStep Step() const { return FStep; }

private:
    ImportProgress& FTo;
    std::string FFailure;
    NextStep FStep = NextStep::PressStartAgain;
};

} // namespace app
