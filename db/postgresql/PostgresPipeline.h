#pragma once
// What is on its way between the driver and the server, and the one place
// where a statement of the driver begins. Over a network every answer the
// program waits for costs a round trip, so statements travel together in
// libpq's pipeline mode:
//   - a select sent ahead of its turn (SendAhead), with a sync of its own:
//     it runs and commits on its own, and its failure touches nothing else.
//     Its answer is kept for the select of the same statement and values
//     that comes later (TakeAhead), and may be read before that
//     (ReadAhead). The caller that sends one allows for writes it makes in
//     between, which the answer may not have seen; nothing here drops it
//     for them.
//   - writes whose answers nobody waits for (deferred writes): the writes
//     sent one after another share a sync, so that when one fails the
//     server skips those after it. A sync also ends the transaction it
//     commits them in, so the ones before the failure were undone with it:
//     they are sent again, each on its own, before the failure is raised. A
//     new group of writes waits until every earlier group has answered, so
//     a failed write ends the work before anything after it is written. Its
//     failure is raised by the call that collects it, as an
//     EEarlierStatementError.
// Everything else (prepare, describe, the driver's own commands) needs the
// connection to itself: Exec collects whatever is on its way first and
// leaves pipeline mode. The answers come back in the order the statements
// were sent, so the queue below is all the state there is.

#include "db/postgresql/LibpqHandles.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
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
        // Waits until the connection takes more of what is to be sent, or
        // has something to read (read then); may raise.
        std::function<void()> awaitSending;
        // Whether the connection is gone (broken, or given up).
        std::function<bool()> lost;
        // Raises the failure of a result (nullptr: the connection's own);
        // earlier: of a deferred write, collected by a later statement, the
        // write-th since deferring began (0: not known).
        std::function<void(const PGresult*, bool earlier, std::size_t write)> fail;
    };

    PostgresPipeline(PGconn* connection, Hooks hooks);

    // Runs what send sends on a connection that has nothing on its way (a
    // prepare, a describe, a command, a statement outside the pipeline) and
    // collects its answer as PQexec would: the last result, or the one at
    // which a copy began or the connection broke. Whatever was on its way
    // is collected first (answers sent ahead are kept), and a deferred
    // write's failure raised.
    PgResultHandle Exec(const std::function<bool(PGconn*)>& send);
    // Collects everything on its way and leaves pipeline mode; raises a
    // deferred write's failure. Answers sent ahead are kept.
    void Quiet();

    // Sends a select ahead of its turn.
    void SendAhead(const Statement& statement);
    // The answer of the oldest select sent ahead for statement (key and
    // values), waited for when it is still on its way, and kept for
    // TakeAhead; nullptr when none was sent, or the connection broke before
    // it came. found: whether one had been sent.
    const PGresult* ReadAhead(const Statement& statement, bool& found);
    // The same answer, taken: the next one is the next select sent ahead
    // for that statement. Empty when none was sent (or it was lost).
    PgResultHandle TakeAhead(const Statement& statement);
    // Drops every answer sent ahead, on its way or in.
    void DropAhead();

    // Runs a statement to its answer; the statement's result, failed or
    // not. Writes before it are collected in the same wait, and a failure
    // among them raised.
    PgResultHandle Run(const Statement& statement);
    // Sends a write without waiting for its answer.
    void SendWrite(const Statement& statement);
    // Deferring begins: writes are counted from here.
    void CountWrites() { FWritesSent = 0; }
    // Whether a write's answer is still to be collected.
    bool WritePending() const;
    // The connection was opened afresh: nothing is on its way.
    void Reset();
    // The connection to use from now on, in place of one given up (after
    // Reset).
    void Attach(PGconn* connection);

    // Round trips waited for: sends followed by the reading of an answer.
    std::size_t Waits() const { return FWaits; }

private:
    // A select sent ahead, and its answer once it is in.
    struct Ahead {
        std::string key;
        Values values;
        PgResultHandle answer;
        bool in = false;
    };
    // Answer: a select run now, with its sync; Ahead: a select sent ahead,
    // with its sync; Write: a deferred write; GroupEnd: the sync after a
    // group of writes.
    enum class Kind { Answer, Ahead, Write, GroupEnd };
    struct Pending {
        Kind kind;
        std::shared_ptr<Ahead> ahead; // Ahead
        std::string name;             // Write: to send it again
        Values values;
        std::size_t write = 0; // Write: its number since deferring began
        std::size_t sent = 0;  // the sends up to it (FSends)
    };

    bool SendPrepared(const std::string& name, const Values& values);
    bool SendPrepared(const Statement& statement);
    void EnterPipeline();
    // Ends the group of writes under way with a sync.
    void EndWriteGroup();
    // Sends a statement in the pipeline under a sync of its own, after the
    // group of writes under way; a send that fails drops everything on its
    // way and raises the connection's failure.
    void SendAlone(const Statement& statement);
    // Sends what libpq holds for the server. The connection does not
    // block: a server busy with a statement (one that waits for a lock,
    // say) takes no more until it is done, and whatever the driver has
    // queued behind it then waits in a wait of the driver, where the
    // windows live and the run lock is watched. Raises the connection's
    // failure when it cannot go out.
    void Flush();
    // Forgets everything on its way, with the answers sent ahead, and the
    // open group of writes: the connection broke, or is to be reset.
    void DropOnItsWay();
    // Waits for an answer to what was sent up to send number sent.
    void Await(std::size_t sent);
    // The answer of the oldest statement in the pipeline, read up to its
    // sync: its result or its error.
    PgResultHandle AnswerToSync(std::size_t sent);
    // The result of the oldest statement, which has no sync of its own.
    PgResultHandle StatementResult(std::size_t sent);
    // Collects the oldest statement's answer into place.
    void CollectFront();
    // The oldest answer sent ahead for statement, collected; nullptr when
    // none was sent.
    std::deque<std::shared_ptr<Ahead>>::iterator FindAhead(const Statement& statement);
    // Raises a deferred write's failure, once, after sending again the
    // writes its group undid; leaves pipeline mode when nothing is on its
    // way.
    void Finish();
    void RunAgain(const Pending& write);

    PGconn* FConnection;
    Hooks FHooks;
    std::deque<Pending> FQueue;
    // Answers sent ahead, oldest first.
    std::deque<std::shared_ptr<Ahead>> FAhead;
    bool FGroupOpen = false; // writes sent since the last sync
    // Of the group of writes being collected: the writes that succeeded,
    // and whether one failed.
    std::vector<Pending> FGroupDone;
    bool FGroupFailed = false;
    // The writes a failure undid, to be sent again.
    std::vector<Pending> FUndone;
    // The failure of a deferred write, to be raised; lostWrite when the
    // connection broke before its answer came.
    PgResultHandle FFailedWrite;
    std::size_t FFailedNumber = 0;
    bool FLostWrite = false;
    std::size_t FWritesSent = 0;
    // Statements sent, and how many of them had been sent when an answer
    // was last waited for.
    std::size_t FSends = 0;
    std::size_t FWaitedFor = 0;
    std::size_t FWaits = 0;
};

} // namespace db
