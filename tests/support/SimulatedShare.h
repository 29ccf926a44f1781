#pragma once
// A directory that the SQLite driver takes for one on a network file system
// while the fixture lives, as no test can mount a share. Every other
// directory is asked of the file system as usual. One at a time.

#include <string>

namespace testsupport {

class SimulatedShare {
public:
    // The directory as the driver names it: without a trailing "/".
    explicit SimulatedShare(const std::string& directory);
    ~SimulatedShare();
    SimulatedShare(const SimulatedShare&) = delete;
    SimulatedShare& operator=(const SimulatedShare&) = delete;
};

} // namespace testsupport
