#include "net/TransferWatch.h"

#include <algorithm>

namespace net {

void TransferWatch::Configure(int minRate, int windowMs) {
    FMinRate = minRate;
    FWindowMs = windowMs;
}

int TransferWatch::TickMs() const {
    return std::max(1, FWindowMs / kTicksPerWindow);
}

void TransferWatch::Start(std::int64_t now, std::int64_t moved) {
    FSamples.assign(1, {now, moved});
}

bool TransferWatch::TooSlow(std::int64_t now, std::int64_t moved, bool busy) {
    if (!busy || FSamples.empty()) {
        // Outside the send and receive operations nobody waits for the peer:
        // the watch starts afresh.
        FSamples.assign(1, {now, moved});
        return false;
    }
    FSamples.emplace_back(now, moved);
    // Keep the newest sample that is at least a window old, and nothing older.
    while (FSamples.size() > 2 && now - FSamples[1].first >= FWindowMs)
        FSamples.pop_front();
    const auto [since, movedBefore] = FSamples.front();
    const std::int64_t span = now - since;
    if (span < FWindowMs)
        return false; // not yet a whole window to judge
    if ((moved - movedBefore) * 1000 >= static_cast<std::int64_t>(FMinRate) * span)
        return false;
    FSamples.assign(1, {now, moved});
    return true;
}

} // namespace net
