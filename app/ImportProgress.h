#pragma once
// What the catalogue import needs of whoever runs it, and nothing more: a
// place for its progress text, a point where the program's messages are
// handled, and a place to report the failure that ends it. The import knows
// no window; the update run hands it the wait window (WaitWindowProgress),
// the benchmark a counter of its own.

#include <exception>
#include <string>

namespace app {

class ImportProgress {
public:
    virtual ~ImportProgress() = default;

    // The text that says how far the import is.
    virtual void Progress(const std::string& text) = 0;
    // Handles the messages pending now: the windows repaint. Raises
    // platform::ETerminated once the program is closing, which ends the
    // import as a failure.
    virtual void Pump() = 0;
    // The import ended at a line that failed, with this error (its message
    // is what() of it); the lines before it stay merged.
    virtual void Failed(const std::exception& failure) = 0;
};

} // namespace app
