#pragma once
// What the import benchmark measures with: wall-clock and processor time of
// a phase, the process's peak memory, the size of a file.

#include <chrono>
#include <string>

constexpr double kMiB = 1024.0 * 1024.0;

// Wall-clock and processor time of one phase, in seconds; of the processor
// time, what the kernel spent for the process (writes, flushes, locks).
struct Timing {
    double wall = 0;
    double cpu = 0;
    double system = 0;
};

class Stopwatch {
public:
    // Starts once the page cache is written out (sync): what an earlier
    // phase wrote is not flushed within this one.
    Stopwatch();
    Timing elapsed() const;

    // The processor time (user and system) of the process so far. On a
    // shared machine it moves much less with other load than the wall clock.
    static double ProcessorSeconds();
    // The part of it spent in the kernel.
    static double SystemSeconds();

    // The peak resident size of the process in bytes, 0 when unknown.
    static long long PeakResident();
    // Starts a new peak from the present size; false where the kernel does
    // not allow it (the peak then covers the whole process so far).
    static bool ResetPeakResident();

    // The size of a file in bytes, 0 when it is missing.
    static long long FileBytes(const std::string& path);

private:
    std::chrono::steady_clock::time_point FWall;
    double FCpu;
    double FSystem;
};

inline const char* Verdict(bool met) {
    return met ? "met" : "NOT MET";
}
