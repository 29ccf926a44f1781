#pragma once
// The import on a throwaway PostgreSQL server with its default settings, as
// a workshop installs it (fsync on), against the embedded import:
//   (e) the import through the engine into a fresh server database, over
//       the server's Unix socket, and again over TCP loopback,
//   (f) the naive floor: (a)'s record replayed with PQexec, statement by
//       statement, each committed on its own with synchronous_commit off as
//       the driver's session has it, over the same two ways: what waiting
//       for every answer of an unprepared statement takes,
//   (g) the server's floor: (a)'s record, each shape prepared, streamed over
//       the socket without waiting for any answer: the server's own work.
// Around (e) over the socket, the run's copy (CopyFigures), against (e).
// Prints the times, their ratios, the round trip through the driver and the
// peak memory of (e); counts a failure when (e) does not run (a)'s
// statements or any of them leaves other rows than (a).

#include "bench/CopyFigures.h"
#include "bench/EmbeddedFigures.h"
#include "bench/Measuring.h"
#include "bench/StatementRecord.h"

#include <filesystem>
#include <string>

namespace tools {
class PostgresCluster;
}

class ServerFigures {
public:
    ServerFigures(const EmbeddedFigures& embedded, const std::filesystem::path& root);

    // Starts the server, measures, prints and checks; returns the number of
    // failed checks.
    int Run();

private:
    struct EngineRun {
        Timing time;
        StatementCounts counted;
        bool sameStatements = false; // as (a)'s, text for text
        long long waits = 0;         // answers waited for (round trips)
        long long peak = 0;
        bool completed = false;
    };
    struct Floor {
        Timing time;
        long long statements = 0;
    };

    // With copy, the run's copy is taken around the import.
    EngineRun Engine(const std::string& conninfo, const std::string& name,
                     CopyFigures* copy = nullptr) const;
    void Floors(const tools::PostgresCluster& server);
    void PrintTimes() const;
    void PrintBounds(const tools::PostgresCluster& server) const;
    void Check(const tools::PostgresCluster& server);
    // The wall time of one round trip through the engine's driver.
    static double RoundTrip(const std::string& conninfo);
    void Fail(const std::string& what);

    const EmbeddedFigures& FEmbedded;
    std::filesystem::path FRoot;
    EngineRun FSocket, FTcp;
    Floor FNaiveSocket, FNaiveTcp, FPipelined;
    CopyFigures FCopy;
    int FFailures = 0;
};
