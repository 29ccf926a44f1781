#include "db/postgresql/PostgresConnection.h"

#include "db/api/EDBEngineError.h"
#include "db/api/EEarlierStatementError.h"
#include "db/api/StatementTrace.h"
#include "db/postgresql/PostgresDialect.h"
#include "db/postgresql/PostgresPipeline.h"
#include "db/postgresql/PostgresRunLock.h"
#include "db/postgresql/PostgresSettings.h"
#include "db/postgresql/PostgresStatements.h"
#include "db/postgresql/PostgresWait.h"
#include "db/sql/SqlTokenizer.h"
#include "platform/base/Exception.h"
#include "platform/base/Win1250.h"
#include "platform/events/MessageWindow.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

namespace db {

namespace {

// How long closing the program waits for the server to take the
// cancellation of a statement under way.
constexpr auto kCancelWait = std::chrono::milliseconds(1500);

// A flag set for a scope, and put back as it was however the scope ends.
class Flag {
public:
    explicit Flag(bool& flag) : FFlag(flag), FBefore(flag) { flag = true; }
    ~Flag() { FFlag = FBefore; }
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;

private:
    bool& FFlag;
    bool FBefore;
};

} // namespace

bool PostgresConnection::MayHoldPassword(const std::string& conninfo) {
    return PostgresSettings::MayHoldPassword(conninfo);
}

std::string PostgresConnection::LibraryVersion() {
    return PostgresSettings::LibraryVersion();
}

std::string PostgresConnection::MaskedConninfo(const std::string& conninfo) {
    return PostgresSettings::MaskedConninfo(conninfo);
}

std::string PostgresConnection::Identity() const {
    return PostgresSettings::Identity(FConnection.get());
}

std::unique_ptr<PostgresConnection> PostgresConnection::Open(const std::string& conninfo) {
    const std::string utf8 = platform::Win1250ToUtf8(conninfo);
    PostgresSettings::CheckReadable(conninfo);
    auto result = std::unique_ptr<PostgresConnection>(
        new PostgresConnection(PostgresSettings::Connect(utf8)));
    result->FConninfo = utf8;
    result->SetUpSession();
    return result;
}

PostgresConnection::PostgresConnection(PgConnHandle connection)
    : FConnection(std::move(connection)) {
    PQsetNoticeProcessor(FConnection.get(), PostgresSettings::QuietNotice, nullptr);
    FPipeline = std::make_unique<PostgresPipeline>(
        FConnection.get(),
        PostgresPipeline::Hooks{[this] { AwaitAnswer(); }, [this] { AwaitSending(); },
                                [this] { return Lost(); },
                                [this](const PGresult* result, bool earlier, std::size_t write) {
                                    Fail(result, earlier, write);
                                }});
    FStatements = std::make_unique<PostgresStatements>(
        *FPipeline, PostgresStatements::Hooks{[this] { return Lost(); },
                                              [this](const PGresult* result) { Fail(result); }});
}

PostgresConnection::~PostgresConnection() = default;

std::string PostgresConnection::Describe() const {
    return PostgresSettings::Describe(FConnection.get());
}

std::string PostgresConnection::SessionsNotKept(bool atStart) const {
    return "The connection to " + Describe() +
           " does not keep a server session of its own: it goes through a connection pooler "
           "that shares server sessions between clients (pgbouncer with pool_mode = "
           "transaction or statement). The update needs a session of its own for the whole "
           "run" +
           std::string(atStart ? ", and has changed nothing" : "") +
           ". Connect directly to the database server, or through a pool with pool_mode = "
           "session.";
}

bool PostgresConnection::Lost() const {
    return FAbandoned || PQstatus(FConnection.get()) != CONNECTION_OK;
}

void PostgresConnection::Fail(const PGresult* result, bool earlier, std::size_t write) const {
    std::string message = FailureMessage(result);
    const EngineFailure kind = FailureKind(result);
    if (earlier)
        throw EEarlierStatementError(std::move(message), write, kind);
    throw EDBEngineError(std::move(message), kind);
}

EngineFailure PostgresConnection::FailureKind(const PGresult* result) const {
    if (FRunLockLost || Lost())
        return EngineFailure::ConnectionLost;
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state ? PostgresDialect::FailureOfState(state) : EngineFailure::Other;
}

std::string PostgresConnection::RunLockLostMessage() const {
    return "Lost the connection to " + Describe() +
           ": the connection that holds the run lock has ended";
}

std::string PostgresConnection::FailureMessage(const PGresult* result) const {
    if (FRunLockLost)
        return RunLockLostMessage();
    if (Lost())
        return PostgresSettings::ConnectionMessage("Lost the connection to", FConnection.get());
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    // A statement this connection prepared, gone from its session: the
    // session is not its own (see SessionsNotKept).
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (state && std::strcmp(state, "26000") == 0 && primary &&
        (std::strstr(primary, PostgresStatements::Prefix().c_str()) ||
         std::strstr(primary, "unnamed prepared statement")))
        return SessionsNotKept(false);
    return platform::Utf8ToWin1250(
        PostgresSettings::Trimmed(primary ? primary : PQerrorMessage(FConnection.get())));
}

PgResultHandle PostgresConnection::Command(const char* sql) {
    PgResultHandle result = FPipeline->Exec([sql](PGconn* c) { return PQsendQuery(c, sql); });
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        Fail(result.get());
    return result;
}

void PostgresConnection::SetUpSession() {
    const char* encoding = PQparameterStatus(FConnection.get(), "server_encoding");
    FEncoding = PostgresDialect::EncodingNamed(encoding ? encoding : "");
    Command(PostgresSettings::SessionSetup(FDurable).c_str());
}

void PostgresConnection::CheckIdle() const {
    // The windows live while a statement waits for its answer, and one of
    // their handlers must not start another on the same connection.
    if (FWaiting)
        throw EDBEngineError("A statement on " + Describe() + " is still under way");
}

void PostgresConnection::EnsureConnected() {
    PGconn* c = FConnection.get();
    // A server that closed the connection while it was idle has said so on
    // the socket: its farewell, then the end. Read what waits there.
    for (int k = 0; k < 4 && PQstatus(c) == CONNECTION_OK; ++k) {
        pollfd ready{PQsocket(c), POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0)
            break;
        if (!PQconsumeInput(c))
            break;
        while (PGnotify* notice = PQnotifies(c))
            PQfreemem(notice);
    }
    if (!Lost())
        return;
    // A write whose answer was still to come fails as itself, once.
    if (FPipeline->WritePending()) {
        FPipeline->Reset();
        Fail(nullptr, true);
    }
    // Within a run, a new connection would carry on as if nothing had
    // happened: without the run lock, which went with the old session,
    // and after a server crash that may have lost the last relaxed commits
    // while the import still holds their keys. The run fails instead, and
    // the next one connects again and finds what is missing.
    if (FLocked)
        throw EDBEngineError(FailureMessage(nullptr), EngineFailure::ConnectionLost);
    PgConnHandle fresh;
    {
        const Flag waiting(FWaiting);
        fresh = PostgresSettings::Connect(FConninfo);
    }
    Adopt(std::move(fresh));
    // The server forgot everything of the old session.
    FStatements->Forget();
    SetUpSession();
}

void PostgresConnection::Adopt(PgConnHandle connection) {
    FPipeline->Reset();
    FConnection = std::move(connection);
    PQsetNoticeProcessor(FConnection.get(), PostgresSettings::QuietNotice, nullptr);
    FPipeline->Attach(FConnection.get());
    FAbandoned = false;
}

PgResultHandle PostgresConnection::Exec(const PostgresStatements::Run& run) {
    PgResultHandle result = FPipeline->Run(PostgresStatements::StatementOf(run));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        Fail(result.get());
    return result;
}

void PostgresConnection::Begin(Begins what) {
    // Every call that sends a statement starts here. Within a run, nothing
    // is sent once the run lock's connection has gone; a write still on
    // its way may be running on the server.
    WatchRunLock(FPipeline->WritePending());
    // A statement outside the pipeline (prepare, describe, a command)
    // collects what is on its way by itself (PostgresPipeline::Exec); this
    // decides what may stay.
    if (what == Begins::Other) {
        FPipeline->DropAhead();
        FPipeline->Quiet();
    }
    EnsureConnected();
}

std::size_t PostgresConnection::Waits() const {
    return FPipeline->Waits();
}

void PostgresConnection::AwaitAnswer() {
    PGconn* c = FConnection.get();
    // It sleeps until the answer arrives, however long the server takes:
    // a slow server is not given up on. Past a short while the
    // windows are kept alive meanwhile, and closing the program cancels the
    // statement. Within a run the wait watches the run lock's connection
    // too, and gives the statement up once that has gone.
    while (PQisBusy(c) && PQconsumeInput(c) && PQisBusy(c)) {
        const int lock = FLocked && FRunLock ? FRunLock->Socket() : -1;
        int ready = 0;
        try {
            const Flag waiting(FWaiting);
            ready = lock < 0 ? AwaitReady({{PQsocket(c), false}})
                             : AwaitReady({{PQsocket(c), false}, {lock, false}});
        } catch (const platform::ETerminated&) {
            Abandon();
            throw;
        }
        if (ready == 1)
            WatchRunLock(true);
    }
}

void PostgresConnection::AwaitSending() {
    PGconn* c = FConnection.get();
    // As for an answer: the windows live, closing the program gives the
    // statement up, and so does the end of the run lock's connection.
    // What the server answers meanwhile is read, so that it goes on.
    const int lock = FLocked && FRunLock ? FRunLock->Socket() : -1;
    int ready = 0;
    try {
        const Flag waiting(FWaiting);
        ready = lock < 0 ? AwaitReady({{PQsocket(c), true}, {PQsocket(c), false}})
                         : AwaitReady({{PQsocket(c), true}, {PQsocket(c), false}, {lock, false}});
    } catch (const platform::ETerminated&) {
        Abandon();
        throw;
    }
    if (ready == 1)
        PQconsumeInput(c);
    else if (ready == 2)
        WatchRunLock(true);
}

void PostgresConnection::WatchRunLock(bool underWay) {
    if (!FLocked || !FRunLock)
        return;
    if (!FRunLockLost && !FRunLock->Gone())
        return;
    if (!FRunLockLost) {
        FRunLockLost = true;
        // Nothing more goes out on this connection: what may still run on
        // the server is cancelled, and the connection is shut, so that its
        // session (and the writer's lock) ends there as soon as that has
        // stopped. The next statement outside the run connects again.
        if (!FAbandoned) {
            if (underWay)
                Abandon();
            FAbandoned = true;
            if (PQsocket(FConnection.get()) >= 0)
                ::shutdown(PQsocket(FConnection.get()), SHUT_RDWR);
        }
    }
    throw EDBEngineError(RunLockLostMessage(), EngineFailure::ConnectionLost);
}

void PostgresConnection::Abandon() {
    // The statement under way is cancelled on the server, which would
    // otherwise carry it on (or keep waiting in a lock queue) after this
    // process has gone; the connection is then of no further use. The
    // cancellation opens a connection of its own, which a vanished server
    // can keep waiting: it gets a bounded while, then is left to itself.
    FAbandoned = true;
    PGcancel* cancel = PQgetCancel(FConnection.get());
    if (!cancel)
        return;
    std::packaged_task<void()> send([cancel] {
        char error[256];
        PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
    });
    std::future<void> sent = send.get_future();
    std::thread(std::move(send)).detach();
    sent.wait_for(kCancelWait);
}

ResultSet PostgresConnection::Select(const std::string& sql, const std::vector<Value>& params) {
    CheckIdle();
    TraceStatement(sql);
    Begin(Begins::Statement);
    PgResultHandle result;
    const PostgresStatements::Prepared* prepared = nullptr;
    for (int attempt = 0;; ++attempt) {
        try {
            const PostgresStatements::Run run = FStatements->Prepare(sql, params, FEncoding);
            if (run.prepared->columns.empty())
                throw EDBEngineError("The statement returns no result set, so it cannot be opened");
            PgResultHandle ahead;
            if (attempt == 0 && !run.key.empty())
                ahead = FPipeline->TakeAhead(PostgresStatements::StatementOf(run));
            if (ahead) {
                // Sent ahead of its turn: its answer is here.
                result = std::move(ahead);
                if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
                    Fail(result.get());
            } else {
                result = Exec(run);
            }
            prepared = run.prepared;
            break;
        } catch (const EEarlierStatementError&) {
            throw;
        } catch (const EDBEngineError&) {
            // A select changes nothing: one that met a connection the
            // server had just closed runs again on a new one, outside a
            // run (see EnsureConnected).
            if (attempt > 0 || !Lost() || FLocked)
                throw;
            EnsureConnected();
        }
    }
    return PostgresStatements::Rows(result.get(), *prepared);
}

bool PostgresConnection::SendAhead(const std::string& sql) {
    CheckIdle();
    Begin(Begins::Statement);
    const PostgresStatements::Run run = FStatements->Prepare(sql, {}, FEncoding);
    if (run.key.empty() || !run.prepared->readOnly || run.prepared->columns.empty())
        return false;
    FPipeline->SendAhead(PostgresStatements::StatementOf(run));
    return true;
}

ResultSet PostgresConnection::ReadAhead(const std::string& sql) {
    CheckIdle();
    Begin(Begins::Statement);
    const PostgresStatements::Run run = FStatements->Prepare(sql, {}, FEncoding);
    bool sent = false;
    const PGresult* result = run.key.empty()
                                 ? nullptr
                                 : FPipeline->ReadAhead(PostgresStatements::StatementOf(run), sent);
    if (!sent)
        throw EDBEngineError("The statement was not sent ahead of its turn");
    if (!result || PQresultStatus(result) != PGRES_TUPLES_OK)
        Fail(result);
    return PostgresStatements::Rows(result, *run.prepared);
}

int PostgresConnection::Execute(const std::string& sql, const std::vector<Value>& params) {
    CheckIdle();
    TraceStatement(sql);
    Begin(Begins::Statement);
    const PostgresStatements::Run run = FStatements->Prepare(sql, params, FEncoding);
    if (FDeferWrites) {
        FPipeline->SendWrite(PostgresStatements::StatementOf(run));
        return -1;
    }
    PgResultHandle result = Exec(run);
    return std::atoi(PQcmdTuples(result.get()));
}

void PostgresConnection::SetWritesDeferred(bool deferred) {
    CheckIdle();
    if (deferred && !FDeferWrites)
        FPipeline->CountWrites();
    FDeferWrites = deferred;
    if (!deferred)
        Begin(Begins::Other);
}

TableInfo PostgresConnection::DescribeTable(const std::string& table) {
    CheckIdle();
    Begin(Begins::Other);
    // Names compare without regard to case: the table as an unquoted name
    // would find it, its columns in their order with the key's positions.
    static const char* kColumns =
        "select a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), "
        "(select k.n from pg_catalog.pg_index i, unnest(i.indkey) with ordinality k(attnum, n) "
        "where i.indrelid = a.attrelid and i.indisprimary and k.attnum = a.attnum) "
        "from pg_catalog.pg_attribute a "
        "where a.attrelid = pg_catalog.to_regclass(pg_catalog.quote_ident(pg_catalog.lower($1))) "
        "and a.attnum > 0 and not a.attisdropped order by a.attnum";
    const std::string name = platform::Win1250ToUtf8(table);
    const char* values[] = {name.c_str()};
    PgResultHandle result = FPipeline->Exec([&](PGconn* c) {
        return PQsendQueryParams(c, kColumns, 1, nullptr, values, nullptr, nullptr, 0);
    });
    if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        Fail(result.get());
    if (PQntuples(result.get()) == 0)
        throw EDBEngineError("no such table: " + table);
    TableInfo info;
    info.name = table;
    std::vector<std::pair<long, std::string>> key;
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        std::string column = UpperAscii(platform::Utf8ToWin1250(PQgetvalue(result.get(), r, 0)));
        info.columns.push_back(
            {column, UpperAscii(platform::Utf8ToWin1250(PQgetvalue(result.get(), r, 1)))});
        if (!PQgetisnull(result.get(), r, 2))
            key.emplace_back(std::atol(PQgetvalue(result.get(), r, 2)), std::move(column));
    }
    std::sort(key.begin(), key.end());
    for (auto& [position, column] : key)
        info.primaryKey.push_back(std::move(column));
    return info;
}

bool PostgresConnection::TryLockRun() {
    CheckIdle();
    Begin(Begins::Other);
    if (FLocked)
        return true;
    // The windows live while the lock's connection is made and its
    // statements wait; this connection is not to be used meanwhile.
    const Flag waiting(FWaiting);
    std::unique_ptr<PostgresRunLock> lock;
    try {
        lock = std::make_unique<PostgresRunLock>(PostgresSettings::Connect(FConninfo), Describe());
        switch (lock->Probe(FConnection.get())) {
        case PostgresRunLock::Sessions::Kept:
            break;
        case PostgresRunLock::Sessions::Stuck:
            // Its statement still waits somewhere in the pool: the
            // connection is given up, and opened afresh for the next
            // statement.
            FAbandoned = true;
            [[fallthrough]];
        case PostgresRunLock::Sessions::NotKept:
            throw EDBEngineError(SessionsNotKept(true));
        }
        if (!lock->Take(PostgresSettings::kSessionLimits))
            return false;
    } catch (const platform::ETerminated&) {
        // A statement of the probe may still be on its way here.
        FAbandoned = true;
        throw;
    }
    // The writer's lock, in this connection's own session: a run whose
    // lock's connection has gone still keeps the next one out with it
    // while it may write (see the header).
    PgResultHandle writer = Command(
        ("select pg_catalog.pg_try_advisory_lock(" + std::to_string(kWriterLockKey) + ")").c_str());
    if (PQntuples(writer.get()) != 1 || PQgetvalue(writer.get(), 0, 0)[0] != 't') {
        lock->Release();
        return false;
    }
    FRunLock = std::move(lock);
    FLocked = true;
    FRunLockLost = false;
    return true;
}

void PostgresConnection::ReleaseRunLock() {
    // The run ends however it went: what is still on its way is collected
    // and nothing more is raised.
    FDeferWrites = false;
    const bool closing = FWaiting || platform::Terminated();
    try {
        if (!closing) {
            FPipeline->DropAhead();
            FPipeline->Quiet();
        }
    } catch (...) {
    }
    // The writer's lock first, then the run lock: in between, a new run
    // is still kept out by the run lock, and never turned away by a
    // writer's lock that is about to go. A connection given up lets it go
    // on the server when its session ends.
    try {
        if (FLocked && !closing && !Lost())
            Command(("select pg_catalog.pg_advisory_unlock(" + std::to_string(kWriterLockKey) + ")")
                        .c_str());
    } catch (...) {
    }
    FLocked = false;
    FRunLockLost = false;
    // A closing program leaves it to the connection's end, which ends the
    // lock's transaction on the server however it comes.
    if (FRunLock && !closing)
        FRunLock->Release();
    FRunLock.reset();
}

void PostgresConnection::SetDurableCommits(bool durable) {
    CheckIdle();
    Begin(Begins::Other);
    FDurable = durable;
    // Durable commits come before the step that must not happen without
    // the run lock (the marker): a lock whose connection has gone is a run
    // that has lost its connection. The look of every statement sees a
    // backend that was ended; this one round trip also sees one that
    // vanished without a word (a NAT time-out, a cable).
    if (durable && FLocked) {
        bool held = false;
        {
            const Flag waiting(FWaiting);
            held = FRunLock->Held();
        }
        if (!held) {
            WatchRunLock(false);
            throw EDBEngineError(RunLockLostMessage(), EngineFailure::ConnectionLost);
        }
    }
    Command(PostgresSettings::SynchronousCommit(durable));
}

} // namespace db
