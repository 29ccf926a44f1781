#pragma once
// The import over a network with a round trip of its own: the engine's
// import into a fresh server database through a DelayRelay at several
// one-way delays, with the lookups sent ahead as the import sends them,
// and at their turn (no lookahead), in the same run. Prints for each the
// round trip, the import's wall and processor time, the answers it waited
// for per catalogue line, new and found (the same file imported again),
// the fitted slope of the time against the round trip for 1,000 lines, and
// 20,000 lines behind a 20 ms round trip as the slope extrapolates them.

#include <filesystem>

namespace bench {

// Starts a throwaway server (default settings, TCP loopback), writes a
// demo catalogue of `lines` lines under root and measures. Returns 0 when
// every import completed with the same statements in both modes and the
// targets are met, 1 otherwise.
int LatencyFigures(const std::filesystem::path& root, int lines);

} // namespace bench
