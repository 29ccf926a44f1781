#pragma once
// The update run through the program's windows: the login dialog, the
// application's message boxes and the wait window.

#include "app/RunDialogue.h"
#include "app/WaitWindowProgress.h"

class TWaitMessage;

namespace app {

class WindowDialogue final : public RunDialogue {
public:
    // The wait window is the main window's; not owned.
    explicit WindowDialogue(TWaitMessage* komunikat);

    // The login dialog FLogowanie, shown modally.
    std::optional<std::string> Login(db::TTable& personel) override;
    bool Ask(RunQuestion question, const std::string& text, const std::string& caption,
             int flags) override;
    void Box(const std::string& text, const std::string& caption, int flags) override;
    void Wait(const std::string& text) override;
    void StopWaiting() override;

    void Progress(const std::string& text) override { FProgress.Progress(text); }
    void Pump() override { FProgress.Pump(); }
    void Failed(const std::exception& failure) override { FProgress.Failed(failure); }

private:
    TWaitMessage* FKomunikat;
    WaitWindowProgress FProgress;
};

} // namespace app
