#pragma once
// The PostgreSQL driver: the tables of an alias live on a database server,
// reached through libpq with the alias's CONNINFO (keywords or a URI; the
// PG* environment variables, ~/.pgpass and service files work as libpq has
// them). The program never asks for a password, and no message shows one.
//
// Every statement runs on its own, committed when it returns: no
// transaction is ever opened. Text crosses the border in UTF-8, converted
// by the program's own Windows-1250 table, as the SQLite driver converts
// it, so both drivers store the same characters for every byte. The
// session is set up when the connection opens, for this connection alone,
// and nothing is created in the database:
//   - client_encoding UTF8, standard_conforming_strings on (a backslash in
//     a literal is a backslash, as in the workshop's dialect);
//   - DateStyle ISO, MDY: '06/12/2013' is 12 June 2013, and dates read back
//     as 2013-06-12;
//   - synchronous_commit off until durable commits are asked for.
// The dialect points of PostgresDialect are rewritten on the way in.
//
// The run lock is the advisory lock PostgresRunLock::kRunLockKey, held in
// a transaction of a second connection for the whole run (PostgresRunLock):
// it spans workstations, and goes when the connection does, however the
// workstation ends, behind a pooler too. Taking it first makes sure that this
// connection keeps a server session of its own: a pooler that shares
// server sessions between clients (pgbouncer's transaction pooling) would
// lose the prepared statements and leak the settings to other clients, so
// the run is refused with a message that says what to change, before
// anything is written.
//
// The lock's connection can end while this one still writes (a DBA's
// pg_terminate_backend, a reaper of idle sessions, a NAT time-out), and
// another workstation would then take the lock and import at the same
// time. Two things keep that out:
//   - This connection holds the session-level advisory lock kWriterLockKey,
//     taken right after the run lock, and a new run takes it too. It is a
//     session lock, not a transaction one, because this connection commits
//     every statement on its own and never keeps a transaction open; the
//     session is this client's own for as long as it is connected (the
//     probe has refused pools that share sessions before the lock is taken,
//     and a session pool's reset, DISCARD ALL, lets it go with the client).
//     So whichever of the two connections survives keeps the next run out:
//     the lock's connection with the run lock, this one with its own, until
//     it has stopped writing.
//   - The run stops writing once the lock's connection has gone: before
//     every statement the driver looks at that connection's socket (a poll,
//     no round trip: an ended backend says FATAL and closes), and every wait
//     for an answer watches that socket too. Then the statement under way
//     is cancelled, this connection is closed (its session, and the
//     writer's lock with it, end on the server once that statement has
//     stopped), and the run fails with every statement after it, marker
//     included. The next run connects again.
//
// A caller that knows which selects come next hands them over ahead of
// their turn (SendAhead): each goes out at once, and its answer is kept for
// the select of the same text that comes later, or read before it
// (ReadAhead). Only a plain lookup is sent ahead: a select that reads and
// changes nothing. Its answer is the server's when it ran there, which may
// be before a write the caller makes meanwhile; the caller allows for that.
// With writes deferred (SetWritesDeferred), a write goes out without
// waiting, and its answer comes back with a later statement's.
// PostgresPipeline keeps what is on its way.
//
// A connection the server has closed (a restart, an idle time-out) is
// opened again before the next statement, but never while the run lock is
// held: within a run the loss fails the statement under way and every one
// after it, until the run ends. A statement that was under way when the
// connection broke is not sent again.
//
// While it waits for an answer, or for a connect (libpq's non-blocking one,
// connect_timeout kept per host), the program's windows keep painting;
// closing the program cancels the statement on the server, or gives the
// connect up, and the program ends.

#include "db/api/Connection.h"
#include "db/postgresql/LibpqHandles.h"
#include "db/postgresql/PostgresDialect.h"
#include "db/postgresql/PostgresPipeline.h"
#include "db/postgresql/PostgresRunLock.h"
#include "db/postgresql/PostgresStatements.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace db {

class PostgresConnection final : public Connection {
public:
    // The advisory lock that the writing connection of a run holds in its
    // session from the run lock to the end of the run (see above).
    static constexpr long long kWriterLockKey = PostgresRunLock::kRunLockKey + 1;

    // Connects with a libpq connection string (Windows-1250, as the alias
    // file gives it). A server that cannot be reached or refuses the login
    // raises EDBEngineError naming the server and the database.
    static std::unique_ptr<PostgresConnection> Open(const std::string& conninfo);

    // The connection string with the value of every password in it masked,
    // for a message; a string libpq cannot read is not shown at all.
    static std::string MaskedConninfo(const std::string& conninfo);
    // Whether a password may stand in the connection string: it names the
    // keyword, or has the user part of a URI, where one can follow a ":".
    // It errs on the side of yes.
    static bool MayHoldPassword(const std::string& conninfo);
    // The version of the libpq linked in, "15.5".
    static std::string LibraryVersion();

    ~PostgresConnection() override;

    ResultSet Select(const std::string& sql, const std::vector<Value>& params) override;
    int Execute(const std::string& sql, const std::vector<Value>& params) override;
    TableInfo DescribeTable(const std::string& table) override;
    bool TryLockRun() override;
    void ReleaseRunLock() override;
    // synchronous_commit on or off for the statements that follow.
    void SetDurableCommits(bool durable) override;
    // The writes of Execute go out in the pipeline, behind the statement
    // before them, and their answers come back with the next statement's.
    void SetWritesDeferred(bool deferred) override;
    std::string Identity() const override;

    // A select sent ahead of its turn, when it is a plain lookup (see
    // above); false when it is not, and nothing was sent.
    bool SendAhead(const std::string& sql) override;
    ResultSet ReadAhead(const std::string& sql) override;

    // Round trips waited for since the connection opened: statements sent,
    // then an answer waited for.
    std::size_t Waits() const;
    // "server:port, database name", as the messages name them.
    std::string Describe() const;

private:
    explicit PostgresConnection(PgConnHandle connection);

    void SetUpSession();
    // Why a run cannot go on behind a pooler that shares server sessions;
    // atStart: found before the run wrote anything.
    std::string SessionsNotKept(bool atStart) const;
    // Reopens a connection the server has closed, outside a run; raises
    // when it cannot, and within a run.
    void EnsureConnected();
    // Raises when a statement of this connection is waiting for its answer.
    void CheckIdle() const;
    enum class Begins { Statement, Other };
    // The one place where a call that sends statements begins: a select, a
    // write or a select sent ahead leaves what is on its way; anything else
    // collects it all and drops the answers sent ahead. Then the connection
    // is made sure of.
    void Begin(Begins what);
    // Runs a prepared statement to its answer; raises on failure.
    PgResultHandle Exec(const PostgresStatements::Run& run);
    void AwaitAnswer();
    // Waits until the connection takes more of what is to be sent.
    void AwaitSending();
    // Cancels the statement under way on the server and gives the
    // connection up: the program is closing.
    void Abandon();
    // Runs a statement of the driver's own, raising on failure.
    PgResultHandle Command(const char* sql);
    // earlier: the failure of a deferred write, raised by a later call; the
    // write-th since deferring began.
    [[noreturn]] void Fail(const PGresult* result, bool earlier = false,
                           std::size_t write = 0) const;
    std::string FailureMessage(const PGresult* result) const;
    EngineFailure FailureKind(const PGresult* result) const;
    std::string RunLockLostMessage() const;
    // Within a run: raises when the run lock's connection has gone, after
    // giving this connection up (see above). underWay: a statement of this
    // connection may still be running on the server.
    void WatchRunLock(bool underWay);
    // This connection (a new one) in place of the one before.
    void Adopt(PgConnHandle connection);
    bool Lost() const;

    PgConnHandle FConnection;
    std::string FConninfo;                     // UTF-8, for the run lock's connection
    std::unique_ptr<PostgresRunLock> FRunLock; // while FLocked
    // Statements prepared on the server.
    std::unique_ptr<PostgresStatements> FStatements;
    // What is on its way, and the answers kept.
    std::unique_ptr<PostgresPipeline> FPipeline;
    bool FDeferWrites = false;
    bool FDurable = false;
    ServerEncoding FEncoding = ServerEncoding::Other; // of this database
    bool FLocked = false;
    bool FRunLockLost = false; // within a run: the lock's connection has gone
    bool FWaiting = false;     // in a wait that processes the program's messages
    bool FAbandoned = false;   // given up in the middle of a statement
};

} // namespace db
