#pragma once
// The low-speed limit of a connection: given up on when the bytes it moved
// over the last window average below a minimum rate, so that a trickle of
// bytes that keeps restarting the time-out cannot hold a download for ever.
// Only time spent inside send and receive operations counts: an idle
// connection is no slow one.
//
// Pure: the socket component ticks it with the clock and its byte count.

#include <cstdint>
#include <deque>
#include <utility>

namespace net {

class TransferWatch {
public:
    // How often a watch wants its tick: this many times per window.
    static constexpr int kTicksPerWindow = 60;

    // minRate bytes per second over windowMs; minRate 0 watches nothing.
    void Configure(int minRate, int windowMs);
    int MinRate() const { return FMinRate; }
    int WindowMs() const { return FWindowMs; }
    bool Watching() const { return FMinRate > 0; }
    // Milliseconds between ticks.
    int TickMs() const;

    // A connection starts (or ends: Stop) at now, with moved bytes so far.
    void Start(std::int64_t now, std::int64_t moved);
    void Stop() { FSamples.clear(); }
    // A tick at now with moved bytes so far; busy: a send or receive runs.
    // True when the last whole window fell below the minimum; the watch
    // then starts afresh, should the connection be used on.
    bool TooSlow(std::int64_t now, std::int64_t moved, bool busy);

private:
    int FMinRate = 0;
    int FWindowMs = 60000;
    // (now, moved) at the ticks, oldest first, reaching back just over a
    // window.
    std::deque<std::pair<std::int64_t, std::int64_t>> FSamples;
};

} // namespace net
