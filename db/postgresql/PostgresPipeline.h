#pragma once
// What is on its way between the driver and the server, and the one place
// where a statement of the driver begins. Over a network every answer the
// program waits for costs a round trip, so two kinds of statement travel
// along with another one, in libpq's pipeline mode, each with a sync of its
// own (each runs and commits on its own, also when one before it fails):
//   - a select sent early, after the select it is predicted to follow: its
//     answer is kept for that select, and dropped when any other statement
//     comes first or when a write is sent (it would be stale);
//   - a write whose answer nobody waits for (deferred writes): it is
//     collected with the answer of the next statement. A write is never sent
//     while another one's answer is out, so a failed write ends the work
//     before anything after it is written. Its failure is raised by the call
//     that collects it, as an EEarlierStatementError.
// Everything else (prepare, describe, the driver's own commands) needs the
// connection to itself: Exec collects whatever is on its way first and
// leaves pipeline mode. The answers come back in the order the statements
// were sent, so the queue below is all the state there is.

#include "db/postgresql/LibpqHandles.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace db {

class PostgresPipeline {
public:
    using Values = std::vector<std::optional<std::string>>; // UTF-8; nullopt is NULL
    // A prepared statement with its values, and the key it is known by.
    struct Statement {
        const std::string* name = nullptr; // the prepared statement's, "" unnamed
        const std::string* key = nullptr;
        const Values* values = nullptr;
    };
    struct Hooks {
        // Waits until the connection has something to read; may raise.
        std::function<void()> await;
        // Whether the connection is gone (broken, or given up).
        std::function<bool()> lost;
        // Raises the failure of a result (nullptr: the connection's own);
        // earlier: of a deferred write, collected by a later statement.
        std::function<void(const PGresult*, bool earlier)> fail;
    };

    PostgresPipeline(PGconn* connection, Hooks hooks);

    // Runs what send sends on a connection that has nothing on its way (a
    // prepare, a describe, a command, a statement outside the pipeline) and
    // collects its answer as PQexec would: the last result, or the one at
    // which a copy began or the connection broke. Whatever was on its way
    // is collected first, and a deferred write's failure raised.
    PgResultHandle Exec(const std::function<bool(PGconn*)>& send);
    // Collects everything on its way and leaves pipeline mode; raises a
    // deferred write's failure.
    void Quiet();

    // The answer of a select sent early for statement (key and values), if
    // that is what was sent last; any other early answer is dropped. Only what
    // was sent before the early select is collected on the way.
    PgResultHandle TakeEarly(const Statement& statement);
    // Runs a statement, with next (a select, when given) sent early behind
    // it; the statement's result, failed or not. A deferred write before it
    // is collected in the same wait, and its failure raised.
    PgResultHandle Run(const Statement& statement, const Statement* next);
    // Sends a write without waiting for its answer.
    void SendWrite(const Statement& statement);
    // Drops the early answers: what follows may change what they read.
    void DropEarly();
    // Whether a write's answer is still to be collected.
    bool WritePending() const;
    // The connection was opened afresh: nothing is on its way.
    void Reset();
    // The connection to use from now on, in place of one given up (after
    // Reset).
    void Attach(PGconn* connection) { FConnection = connection; }

    // Round trips waited for: sends followed by the reading of an answer.
    std::size_t Waits() const { return FWaits; }

private:
    enum class Kind { Answer, Early, Write };
    struct Pending {
        Kind kind;
        std::string key;
        Values values;
        bool stale = false; // an early answer no one may use
    };

    bool SendPrepared(const Statement& statement);
    void Await();
    // The answer of the oldest statement in the pipeline, read up to its
    // sync: its result or its error.
    PgResultHandle AnswerToSync();
    // Collects the oldest statement's answer into place.
    void CollectFront();
    // Raises a deferred write's failure, once; leaves pipeline mode when
    // nothing is on its way.
    void Finish();

    PGconn* FConnection;
    Hooks FHooks;
    std::deque<Pending> FQueue;
    // A collected early answer, for the select it was sent for.
    PgResultHandle FEarly;
    std::string FEarlyKey;
    Values FEarlyValues;
    // The failure of a deferred write, to be raised; lostWrite when the
    // connection broke before its answer came.
    PgResultHandle FFailedWrite;
    bool FLostWrite = false;
    bool FSent = false; // something was sent since the last wait
    std::size_t FWaits = 0;
};

} // namespace db
