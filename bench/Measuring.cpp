#include "bench/Measuring.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Writes out what earlier phases left in the page cache before the clock
// starts: the kernel writes dirty pages behind a process, and throttles the
// next one that writes while many are still waiting, so a phase that follows
// heavy writing would pay for them.
std::chrono::steady_clock::time_point Settled() {
    ::sync();
    return std::chrono::steady_clock::now();
}

} // namespace

Stopwatch::Stopwatch() : FWall(Settled()), FCpu(ProcessorSeconds()), FSystem(SystemSeconds()) {}

Timing Stopwatch::elapsed() const {
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - FWall;
    return {wall.count(), ProcessorSeconds() - FCpu, SystemSeconds() - FSystem};
}

namespace {
double Seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}
} // namespace

double Stopwatch::ProcessorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double Stopwatch::SystemSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_stime);
}

long long Stopwatch::PeakResident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    return 0;
}

bool Stopwatch::ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

long long Stopwatch::FileBytes(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<long long>(size);
}
