/*
 * Measures the catalogue import on a throwaway PostgreSQL server reached through a delay relay. It
 * covers several one-way delays and two lookahead modes, each combination in a fresh server
 * database. Measure points the alias at the relay, builds the engine objects and calls ImportOnce
 * twice: once into the empty database and once again, when every line is found. It then measures a
 * plain round trip. LatencyFigures prints a row per point and counts failed or inconsistent
 * passes. It fits each mode's seconds against the round trip, extrapolates to 20,000 lines over 20
 * ms and returns 0 or 1.
 */
#include "bench/LatencyFigures.h"

#include "app/CatalogueImport.h"
#include "app/ImportProgress.h"
#include "bench/DelayRelay.h"
#include "db/TDatabase.h"
#include "db/TQuery.h"
#include "db/TSession.h"
#include "db/api/StatementTrace.h"
#include "db/postgresql/PostgresConnection.h"
#include "platform/base/Win1250.h"
#include "tools/DemoCatalogue.h"
#include "tools/DemoDatabase.h"
#include "tools/PostgresCluster.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// The import's progress, unseen; a failure is kept for the report.
struct QuietProgress final : app::ImportProgress {
    // Kept so that ImportOnce can print the reason when the import returns not completed.
    std::string failure;
    void Progress(const std::string&) override {}
    void Pump() override {}
    void Failed(const std::exception& e) override { failure = e.what(); }
};

// The processor time of this thread: the import's, not the relay's.
double ThreadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Pass {
    double seconds = 0;
    double processor = 0;
    long long statements = 0;
    long long inserts = 0;
    // Counts the connection's waits over the pass, measured as the counter's difference from
    // before to after.
    long long waits = 0;
    bool completed = false;
};

struct Point {
    double delayMs = 0;
    double roundTripMs = 0;
    Pass fresh; // into a fresh database: new rows
    Pass again; // the same file again: every line found
};

// The round trip of one select through the driver, as the import waits
// for one.
double RoundTripMs(const std::string& conninfo) {
    // Opens a connection of its own; the first select is left out of the timing.
    const auto connection = db::PostgresConnection::Open(conninfo);
    connection->Select("select 1 where 1 = 1", {});
    constexpr int kRounds = 200;
    const Clock::time_point start = Clock::now();
    for (int k = 0; k < kRounds; ++k)
        connection->Select("select 1 where 1 = 1", {});
    // The total is divided by the 200 rounds; for example, 100 ms gives 0.5 ms per round trip.
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kRounds;
}

Pass ImportOnce(db::TDatabase& database, db::TQuery& work, const std::string& catalogue,
                std::size_t lookahead) {
    Pass pass;
    // The observer counts every statement and, as inserts, those whose text begins with lowercase
    // "insert". The previous observer is put back once the import ends.
    const db::StatementObserver previous =
        db::SetStatementObserver([&pass](const std::string& sql) {
            ++pass.statements;
            pass.inserts += sql.rfind("insert", 0) == 0;
        });
    const auto waits = [&database] {
        // Connections that are not PostgresConnection count 0 waits.
        const auto* server = dynamic_cast<const db::PostgresConnection*>(&database.getConnection());
        return server ? static_cast<long long>(server->Waits()) : 0LL;
    };
    const long long before = waits();
    QuietProgress progress;
    app::TCatalogueImport import(work, progress);
    import.SetLookahead(lookahead);
    const Clock::time_point start = Clock::now();
    const double startProcessor = ThreadSeconds();
    // Only the import itself falls inside both clocks; building it and restoring the observer stay
    // outside.
    pass.completed = import.Run(catalogue);
    pass.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    pass.processor = ThreadSeconds() - startProcessor;
    pass.waits = waits() - before;
    db::SetStatementObserver(previous);
    if (!pass.completed)
        std::fprintf(stderr, "import failed: %s\n",
                     platform::Win1250ToUtf8(progress.failure).c_str());
    return pass;
}

// Both imports through the engine, as the update run has them, with the
// alias naming the database through the relay.
Point Measure(const std::string& conninfo, const std::filesystem::path& root,
              const std::string& catalogue, std::size_t lookahead) {
    const std::string aliasFile = (root / "aliases-latency.ini").string();
    // The alias file and DBENGINE_CONFIG must be in place before database.Open, which goes through
    // the alias.
    tools::DemoDatabase::WriteServerAliasFile(aliasFile, conninfo);
    ::setenv("DBENGINE_CONFIG", aliasFile.c_str(), 1);
    db::TSession session;
    session.setSessionName("Latency");
    db::TDatabase database;
    database.setAliasName(tools::DemoDatabase::kAliasName);
    database.setDatabaseName("LATENCY");
    database.setSessionName("Latency");
    database.Open();
    db::TQuery work;
    work.setDatabaseName(database.getDatabaseName());
    work.setSessionName(database.getSessionName());
    Point point;
    point.fresh = ImportOnce(database, work, catalogue, lookahead);
    // The same database and query are used again, so this pass finds every line the first one
    // inserted.
    point.again = ImportOnce(database, work, catalogue, lookahead);
    database.Close();
    // Measured after the database is closed, on a connection of its own, through the same relay.
    point.roundTripMs = RoundTripMs(conninfo);
    return point;
}

// The least-squares slope of the import's time against the round trip:
// seconds per millisecond of round trip.
double Slope(const std::vector<Point>& points) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Point& p : points) {
        sx += p.roundTripMs;
        sy += p.fresh.seconds;
        sxx += p.roundTripMs * p.roundTripMs;
        sxy += p.roundTripMs * p.fresh.seconds;
    }
    const double n = static_cast<double>(points.size());
    // For example, points (0 ms, 1 s), (1 ms, 3 s) and (2 ms, 5 s) give n = 3, sx = 3, sy = 9, sxx
    // = 5 and sxy = 13. That makes (39 − 27) / (15 − 9) = 2 s per ms.
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

double Per(long long part, long long whole) {
    // Returns 0 for an empty whole instead of dividing.
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

} // namespace

int LatencyFigures(const std::filesystem::path& root, int lines) {
    const std::string catalogue = (root / "latency.csv").string();
    // This catalogue is its own file, with as many lines as this run is given.
    tools::WriteDemoCatalogue(catalogue, lines);
    tools::PostgresCluster server({/*listenTcp=*/true, /*defaults=*/true});
    const double delaysMs[] = {0.0, 0.5, 2.0};
    struct Mode {
        const char* name;
        std::size_t lookahead; // lines
        std::vector<Point> points;
    };
    Mode modes[] = {{"lookups at their turn", 0, {}},
                    {"lookahead (now)", app::TCatalogueImport::kLookahead, {}}};
    // A running number that gives each point its own database name.
    int database = 0;
    // The delays interleaved, every mode at each: a machine that slows
    // down meanwhile slows them all.
    for (const double delayMs : delaysMs)
        for (Mode& mode : modes) {
            const std::string name = "latency_" + std::to_string(++database);
            server.Admin("CREATE DATABASE " + name);
            tools::DemoDatabase::CreateOnServer(server.Conninfo(name));
            // The relay runs for one iteration only, and Measure reaches the server through its
            // port. A delay of 0.5 ms is passed as 500 microseconds.
            const DelayRelay relay("127.0.0.1", server.port(),
                                   std::chrono::microseconds(static_cast<long>(delayMs * 1000)));
            Point point =
                Measure(server.TcpConninfo(name) + " port=" + std::to_string(relay.port()), root,
                        catalogue, mode.lookahead);
            point.delayMs = delayMs;
            mode.points.push_back(point);
        }

    int failures = 0;
    std::printf("\nThe import over a delay relay on TCP loopback, %d lines, a fresh server "
                "database each:\n",
                lines);
    std::printf("%-26s %8s %9s %9s %9s %9s %9s %9s %9s %9s\n", "import", "one-way", "round",
                "import", "processor", "new rows", "waited", "per line", "again", "per line");
    std::printf("%-26s %8s %9s %9s %9s %9s %9s %9s %9s %9s\n", "", "delay ms", "trip ms", "s", "s",
                "", "answers", "new", "s", "found");
    for (const Mode& mode : modes)
        for (const Point& p : mode.points) {
            std::printf("%-26s %8.1f %9.3f %9.3f %9.3f %9lld %9lld %9.3f %9.3f %9.3f\n", mode.name,
                        p.delayMs, p.roundTripMs, p.fresh.seconds, p.fresh.processor,
                        p.fresh.inserts, p.fresh.waits, Per(p.fresh.waits, lines), p.again.seconds,
                        Per(p.again.waits, lines));
            if (!p.fresh.completed || !p.again.completed)
                ++failures;
            if (p.again.inserts != 0)
                ++failures;
            // Every pass must run as many statements as the first at-their-turn pass, so lookahead
            // changes when statements run and not which ones.
            if (p.fresh.statements != modes[0].points.front().fresh.statements) {
                std::printf("FAILED: %lld statements, %lld at their turn\n", p.fresh.statements,
                            modes[0].points.front().fresh.statements);
                ++failures;
            }
        }
    // Seconds per ms of round trip for 1,000 lines.
    const double per1000 = 1000.0 / lines;
    const double before = Slope(modes[0].points) * per1000;
    const double now = Slope(modes[1].points) * per1000;
    std::printf("slope, s per ms of round trip per 1,000 lines: %.4f at their turn, %.4f now\n",
                before, now);
    // 20,000 lines behind a 20 ms round trip: the time without delay, per
    // line, and the slope's share.
    const double floor20k = modes[1].points.front().fresh.seconds / lines * 20000;
    // The slope per 1000 lines is multiplied by 20 ms and by 20 thousands of lines. For example, a
    // floor of 4 s and a slope of 0.05 give 4 + 0.05 × 400 = 24 s, which meets the target.
    const double wan = floor20k + now * 20 * 20;
    std::printf("20,000 new lines over a 20 ms round trip, extrapolated: %.1f s (target <= 30 s: "
                "%s)\n",
                wan, wan <= 30 ? "met" : "NOT MET");
    failures += wan <= 30 ? 0 : 1;
    double worst = 0;
    // Only the lookahead mode is held to this, over both its fresh and its repeated passes.
    for (const Point& p : modes[1].points)
        worst = std::max({worst, Per(p.fresh.waits, lines), Per(p.again.waits, lines)});
    std::printf("waited answers per line, new or found, at most: %.3f (target <= 0.05: %s)\n",
                worst, worst <= 0.05 ? "met" : "NOT MET");
    failures += worst <= 0.05 ? 0 : 1;
    // The failures are counted one by one, but the caller is only told 0 or 1.
    return failures == 0 ? 0 : 1;
}

} // namespace bench
