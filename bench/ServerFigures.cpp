/*
 * Runs the server half of the import benchmark. Run makes five fresh demo databases on one
 * throwaway server, times the engine's import over the socket (with the run's copy around it) and
 * over TCP, then the three replays of (a)'s record, prints times, ratios and bounds, and checks
 * everything against (a) last. Engine and Floors fill the EngineRun and Floor fields that the
 * print and check methods only read, so Run calls them first. Each failed check adds one to
 * FFailures, which Run returns.
 */
#include "bench/ServerFigures.h"

#include "bench/EngineImport.h"
#include "bench/TableContents.h"
#include "db/postgresql/PostgresConnection.h"
#include "tools/DemoDatabase.h"
#include "tools/DirectDatabase.h"
#include "tools/PostgresCluster.h"
#include "tools/StatementReplay.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

ServerFigures::ServerFigures(const EmbeddedFigures& embedded, const std::filesystem::path& root)
    : FEmbedded(embedded), FRoot(root), FCopy((root / "copies-server").string()) {}

void ServerFigures::Fail(const std::string& what) {
    std::printf("FAILED: %s\n", what.c_str());
    ++FFailures;
}

int ServerFigures::Run() {
    tools::PostgresCluster server({/*listenTcp=*/true, /*defaults=*/true});
    // Every measured run gets its own database with the demo schema, so no run finds rows another
    // one inserted; Check reads the same five names back.
    for (const char* name :
         {"import_socket", "import_tcp", "naive_socket", "naive_tcp", "floor_socket"}) {
        server.Admin(std::string("CREATE DATABASE ") + name);
        tools::DemoDatabase::CreateOnServer(server.Conninfo(name));
    }
    // Only the socket import carries the copy, so its time is the one FCopy.Print sets the copy
    // against.
    FSocket = Engine(server.Conninfo("import_socket"), "socket", &FCopy);
    FTcp = Engine(server.TcpConninfo("import_tcp"), "tcp");
    Floors(server);
    PrintTimes();
    PrintBounds(server);
    // Print returns a number of failures, which is added to the checks' own.
    FFailures +=
        FCopy.Print("the run's copy (app::RunCopy) against (e) over the socket:", FSocket.time,
                    FEmbedded.rowsInserted());
    Check(server);
    return FFailures;
}

// The import as the update run has it, with the alias naming the server.
ServerFigures::EngineRun ServerFigures::Engine(const std::string& conninfo, const std::string& name,
                                               CopyFigures* copy) const {
    // The alias file names this run's database, and DBENGINE_CONFIG is replaced on every call
    // (overwrite 1) before the engine is made, so the socket and TCP runs each point at their own
    // database.
    const std::string aliasFile = (FRoot / ("aliases-" + name + ".ini")).string();
    tools::DemoDatabase::WriteServerAliasFile(aliasFile, conninfo);
    ::setenv("DBENGINE_CONFIG", aliasFile.c_str(), 1);
    EngineImport engine(FRoot.string());
    StatementRecord record((FRoot / ("record-" + name)).string());
    EngineRun run;
    // Without the run lock, as (e) has always been measured; the copy
    // needs none.
    if (copy)
        copy->Before(engine.database());
    // Its result is ignored: where the kernel refuses, the peak read after the import covers the
    // whole process so far.
    Stopwatch::ResetPeakResident();
    run.completed = engine.Run(FEmbedded.catalogue(), record, run.time);
    run.peak = Stopwatch::PeakResident();
    if (copy)
        copy->After(engine.database());
    run.counted = record.counts();
    run.sameStatements = record.SameAs(FEmbedded.record());
    // Only a PostgreSQL connection reports its waits; with any other, waits stays 0.
    if (const auto* driver =
            dynamic_cast<const db::PostgresConnection*>(&engine.database().getConnection()))
        run.waits = static_cast<long long>(driver->Waits());
    return run;
}

void ServerFigures::Floors(const tools::PostgresCluster& server) {
    const tools::StatementReplay replay(FEmbedded.record().file());
    // Each replay starts on a fresh Stopwatch, which syncs first, so it does not pay for the pages
    // the imports before it left dirty.
    auto measure = [](Floor& floor, auto&& run) {
        const Stopwatch watch;
        floor.statements = run();
        floor.time = watch.elapsed();
    };
    measure(FNaiveSocket, [&] { return replay.NaiveOnServer(server.Conninfo("naive_socket")); });
    measure(FNaiveTcp, [&] { return replay.NaiveOnServer(server.TcpConninfo("naive_tcp")); });
    measure(FPipelined, [&] { return replay.PipelinedOnServer(server.Conninfo("floor_socket")); });
}

void ServerFigures::PrintTimes() const {
    const double a = FEmbedded.importTime().wall;
    std::printf("PostgreSQL 15 server, default settings, fresh databases:\n");
    std::printf("                              wall        processor (this process)\n");
    std::printf("(e) import, Unix socket:      %8.3f s  %8.3f s  statements %lld\n",
                FSocket.time.wall, FSocket.time.cpu, FSocket.counted.all);
    std::printf("(e) import, TCP loopback:     %8.3f s  %8.3f s  statements %lld\n", FTcp.time.wall,
                FTcp.time.cpu, FTcp.counted.all);
    std::printf("(f) naive PQexec, Unix socket:%8.3f s  %8.3f s  statements %lld\n",
                FNaiveSocket.time.wall, FNaiveSocket.time.cpu, FNaiveSocket.statements);
    std::printf("(f) naive PQexec, TCP:        %8.3f s  %8.3f s  statements %lld\n",
                FNaiveTcp.time.wall, FNaiveTcp.time.cpu, FNaiveTcp.statements);
    std::printf("(g) server floor, pipelined:  %8.3f s  %8.3f s  statements %lld\n",
                FPipelined.time.wall, FPipelined.time.cpu, FPipelined.statements);
    // Only the socket ratio decides the verdict; the TCP one is printed for comparison. For
    // example, 0.9 s against a naive 4.0 s gives 0.225, which is met.
    std::printf("e/f = %.3f over the socket, %.3f over TCP, both with synchronous_commit off "
                "(target <= 0.25: %s)\n",
                FSocket.time.wall / FNaiveSocket.time.wall, FTcp.time.wall / FNaiveTcp.time.wall,
                Verdict(FSocket.time.wall <= 0.25 * FNaiveSocket.time.wall));
    // a is the embedded import's wall time: with a = 2.0 s and 2.8 s over the socket, e/a = 1.40
    // and the target is met.
    std::printf("e/a = %.2f over the socket, %.2f over TCP (target <= 1.5: %s)\n",
                FSocket.time.wall / a, FTcp.time.wall / a, Verdict(FSocket.time.wall <= 1.5 * a));
    // The server runs every statement, one after the other, whatever the
    // client does: (g) bounds (e) from below with no waiting at all.
    std::printf("g/a = %.2f (the server's own work against the whole embedded import); "
                "e/g = %.2f (what waiting for the answers adds)\n",
                FPipelined.time.wall / a, FSocket.time.wall / FPipelined.time.wall);
}

void ServerFigures::PrintBounds(const tools::PostgresCluster& server) const {
    // Measured against the postgres database, so the probe leaves no trace in the databases that
    // Check compares.
    const double trip = RoundTrip(server.Conninfo("postgres"));
    const double tripTcp = RoundTrip(server.TcpConninfo("postgres"));
    // The lower bound is waits times one round trip: 100,000 answers at 50 us each make at least
    // 5.0 s.
    const long long waited = FSocket.waits;
    // The round trips the import waited for bound (e) from below as well.
    std::printf("round trip through the driver (select 1 where 1 = 1): %.1f us over the socket, "
                "%.1f us over TCP; (e) waited for %lld answers: at least %.1f s, %.1f s\n",
                trip * 1e6, tripTcp * 1e6, waited, static_cast<double>(waited) * trip,
                static_cast<double>(waited) * tripTcp);
    // Four times the embedded file plus 32 MiB: a 10 MiB file allows 72 MiB.
    const long long target = 4 * FEmbedded.fileSize() + 32LL * 1024 * 1024;
    std::printf("peak memory of (e) (VmHWM): %.1f MiB; target %.1f MiB: %s\n",
                static_cast<double>(FSocket.peak) / kMiB, static_cast<double>(target) / kMiB,
                Verdict(FSocket.peak <= target));
}

// A select of one row, sent and answered, the least any statement whose
// answer is waited for costs. Its WHERE holds a literal, as the import's
// statements do, so the driver prepares it once.
double ServerFigures::RoundTrip(const std::string& conninfo) {
    const std::unique_ptr<db::PostgresConnection> connection =
        db::PostgresConnection::Open(conninfo);
    // The wall time of 20,000 selects, divided by their number, gives one round trip with the
    // timer's own cost spread thin.
    constexpr int kRounds = 20000;
    const Stopwatch watch;
    for (int k = 0; k < kRounds; ++k)
        connection->Select("select 1 where 1 = 1", {});
    return watch.elapsed().wall / kRounds;
}

void ServerFigures::Check(const tools::PostgresCluster& server) {
    const StatementCounts& a = FEmbedded.record().counts();
    if (!FSocket.completed || !FTcp.completed)
        Fail("(e) did not complete");
    // Both the counts and the recorded text must match (a); a run that ran the same number of
    // statements but different ones still fails.
    for (const EngineRun* run : {&FSocket, &FTcp})
        if (run->counted.all != a.all || run->counted.inserts != a.inserts || !run->sameStatements)
            Fail("a server import ran " + std::to_string(run->counted.all) +
                 " statements, other than (a)'s " + std::to_string(a.all));
    // The floors replay (a)'s record, so they are checked by count alone.
    for (const Floor* floor : {&FNaiveSocket, &FNaiveTcp, &FPipelined})
        if (floor->statements != a.all)
            Fail("a server floor ran " + std::to_string(floor->statements) + " statements, (a) " +
                 std::to_string(a.all));
    // Each of the five server databases must hold row for row, as text, what the embedded file
    // holds.
    tools::DirectDatabase embedded = tools::DirectDatabase::OpenFile(FEmbedded.tablesFile());
    const QList<QStringList> rows = TableContents::Rows(embedded);
    for (const char* name :
         {"import_socket", "import_tcp", "naive_socket", "naive_tcp", "floor_socket"}) {
        tools::DirectDatabase database = tools::DirectDatabase::Connect(server.Conninfo(name));
        if (TableContents::Rows(database) != rows)
            Fail(std::string("the rows of ") + name + " differ from (a)'s");
    }
}
