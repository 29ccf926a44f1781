#pragma once
// The import over a network with a round trip of its own: the engine's
// import into a fresh server database through a DelayRelay at several
// one-way delays, with the driver as it is, with its deferred writes turned
// off (as the driver was before them), and without its answer spin, in the
// same run. Prints for each the round trip, the import's wall and processor
// time, the answers it waited for per new row and per found line (the same
// file imported again), and the fitted slope of the time against the round
// trip.

#include <filesystem>

namespace bench {

// Starts a throwaway server (default settings, TCP loopback), writes a
// demo catalogue of `lines` lines under root and measures. Returns 0 when
// every import completed with the same statements in both modes and the
// targets are met, 1 otherwise.
int LatencyFigures(const std::filesystem::path& root, int lines);

} // namespace bench
