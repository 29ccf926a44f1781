/*
 * Waits for the first of several descriptors to be ready: first a short poll that leaves the
 * program's messages alone, then, if nothing came, the rest of the time through
 * platform::WaitReady.
 */
#include "db/postgresql/PostgresWait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

namespace db {
namespace {

// Past this, a wait keeps the windows alive.
constexpr int kQuietWaitMs = 20;

} // namespace

int AwaitReady(std::initializer_list<platform::Readiness> watched, int timeoutMs) {
    std::vector<pollfd> ready;
    ready.reserve(watched.size());
    for (const platform::Readiness& r : watched)
        ready.push_back({r.descriptor, static_cast<short>(r.write ? POLLOUT : POLLIN), 0});
    // The quick look lasts at most 20 ms: a timeout of 5 ms polls for 5, and one of 500 polls for
    // 20 and leaves the remaining 480 or so to WaitReady.
    const int quiet = timeoutMs < 0 ? kQuietWaitMs : std::min(timeoutMs, kQuietWaitMs);
    const auto start = std::chrono::steady_clock::now();
    int count;
    while ((count = ::poll(ready.data(), ready.size(), quiet)) < 0 && errno == EINTR) {
    }
    if (count < 0)
        return 0; // the next read or connect step tells what failed
    for (std::size_t k = 0; count > 0 && k < ready.size(); ++k)
        if (ready[k].revents != 0)
            return static_cast<int>(k);
    if (timeoutMs < 0)
        return platform::WaitReady(watched);
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    // Time spent in the poll counts against the limit, so a short timeout can end here.
    if (spent >= timeoutMs)
        return -1;
    return platform::WaitReady(watched, timeoutMs - static_cast<int>(spent));
}

} // namespace db
