#pragma once
// The import's progress as the benchmark takes it: nothing shown, nothing to
// pump, and a failure kept and printed at once.

#include "app/ImportProgress.h"

#include <string>

class BenchProgress final : public app::ImportProgress {
public:
    void Progress(const std::string&) override {}
    void Pump() override {}
    void Failed(const std::exception& failure) override;

    // The message of the failure that ended the import; empty when none did.
    const std::string& failure() const { return FFailure; }

private:
    std::string FFailure;
};
