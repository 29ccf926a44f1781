#pragma once
// The run lock on a server: the advisory lock kRunLockKey taken at
// transaction level, in a transaction that a connection of its own keeps
// open from the start of the run to its end.
//
// Why not a session lock on the connection that writes: behind a pooler
// that hands server connections out per transaction (pgbouncer with
// pool_mode = transaction), a session lock is taken on whatever server
// connection served that one statement. Other clients then run on it (and
// pass the lock, as it is "theirs"), and the lock stays with the pool's
// connection after the workstation has gone. An open transaction, on the
// other hand, pins its client to one server connection in every pool mode,
// and whoever ends the client (the program, the pooler, the server, a
// vanished workstation's time-out) ends the transaction and the lock with
// it. A transaction lock conflicts with a session lock of the same key, so
// a tool that holds pg_try_advisory_lock(kRunLockKey) still keeps a run out.
//
// The same connection tells whether the way to the server keeps a session
// per client at all (see Probe): the writing connection relies on it for
// its prepared statements and its settings.
//
// The lock goes with this connection, and nothing keeps that connection
// alive: an administrator's pg_terminate_backend, a reaper of idle sessions
// or a pooler can end it at any time, and a second workstation then takes
// the lock. So the writing connection holds a second lock of its own
// (PostgresConnection::kWriterLockKey, see there), which a new run takes
// too, and watches this connection without a round trip (Gone): whatever
// arrives on the connection of an idle transaction is its end, the
// server's farewell and then the close.
//
// Every wait of it keeps the program's windows painting (AwaitReady), and
// closing the program raises ETerminated out of it.

#include "db/postgresql/LibpqHandles.h"

#include <string>

namespace db {

class PostgresRunLock {
public:
    // The key of the advisory lock that is the run lock, for every tool
    // that must keep out of a run: pg_try_advisory_lock(kRunLockKey).
    static constexpr long long kRunLockKey = 0x6D6D77'12062013LL;

    // How the probe found the sessions of this workstation.
    enum class Sessions {
        Kept,    // each client keeps its server session
        NotKept, // statements of one client run on other server sessions
        Stuck,   // the client's statement got no server session in time
    };

    // connection: open, and used by nothing else. describe names the
    // server and the database in messages.
    PostgresRunLock(PgConnHandle connection, std::string describe);
    ~PostgresRunLock();
    PostgresRunLock(const PostgresRunLock&) = delete;
    PostgresRunLock& operator=(const PostgresRunLock&) = delete;

    // Whether session (idle, in no pipeline) keeps its server session: a
    // few times over, it marks its session and reads the mark back while
    // this connection holds a server connection in a transaction, the one
    // the pool would otherwise hand to the next statement. Raises
    // EDBEngineError when a connection fails. Leaves this connection's
    // transaction open for Take.
    Sessions Probe(PGconn* session);
    // Takes the lock in the transaction, with the given statement of
    // session limits run there too (time-outs of a vanished peer). False,
    // the transaction ended, when another session holds the lock.
    bool Take(const std::string& sessionLimits);
    // Whether the transaction that holds the lock is still there: one
    // statement on its connection.
    bool Held();
    // Whether the connection has ended, from what has arrived on it: no
    // round trip, a look at the socket. Once true, it stays true.
    bool Gone();
    // The connection's socket, for a wait that watches it; -1 once it has
    // ended.
    int Socket() const;
    // Ends the transaction, and the lock with it. The connection's end
    // would do as much; this lets a pooler keep the server connection.
    void Release();

private:
    PgResultHandle Run(PGconn* connection, const std::string& sql, bool& timedOut);
    [[noreturn]] void Fail(PGconn* connection, const PGresult* result) const;
    static void Notice(void* self, const PGresult* notice);

    PgConnHandle FConnection;
    std::string FDescribe;
    bool FEnded = false; // the server said it ends the connection
};

} // namespace db
