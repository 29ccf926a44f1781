#pragma once
// The catalogue import's progress in the run's wait window, its failure in
// the warning box the administrator reads.

#include "app/ImportProgress.h"

class TWaitMessage;

namespace app {

class WaitWindowProgress final : public ImportProgress {
public:
    // The window is not owned; none shows no progress (the failure box
    // still shows).
    explicit WaitWindowProgress(TWaitMessage* komunikat) : FKomunikat(komunikat) {}

    void Progress(const std::string& text) override;
    void Pump() override;
    void Failed(const std::exception& failure) override;

private:
    TWaitMessage* FKomunikat;
};

} // namespace app
