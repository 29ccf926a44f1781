#include "db/postgresql/PostgresRunLock.h"

#include "db/api/EDBEngineError.h"
#include "db/postgresql/PostgresWait.h"
#include "platform/base/Win1250.h"

#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

namespace db {
namespace {

// How long a statement of the lock, or of the probe, may wait for its
// answer (the windows painting meanwhile). A pool with no server
// connection to spare for a second client (or for the client whose server
// connection the lock holds) keeps it waiting for good.
constexpr auto kAnswerWait = std::chrono::seconds(10);
constexpr int kProbeRounds = 3;

std::string RandomMark() {
    std::random_device device;
    std::uniform_int_distribution<unsigned long long> digits;
    return std::to_string(digits(device));
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

PostgresRunLock::PostgresRunLock(PgConnHandle connection, std::string describe)
    : FConnection(std::move(connection)), FDescribe(std::move(describe)) {
    PQsetNoticeReceiver(FConnection.get(), &PostgresRunLock::Notice, this);
}

void PostgresRunLock::Notice(void* self, const PGresult* notice) {
    // An error that comes while the connection is idle reaches libpq's
    // notice receiver: the server's word that it ends the session (an
    // administrator's command, an idle time-out, a shutdown). Nothing else
    // is the user's business.
    const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0))
        static_cast<PostgresRunLock*>(self)->FEnded = true;
}

PostgresRunLock::~PostgresRunLock() = default;

PgResultHandle PostgresRunLock::Run(PGconn* c, const std::string& sql, bool& timedOut) {
    timedOut = false;
    if (!PQsendQuery(c, sql.c_str()))
        return {};
    const auto until = std::chrono::steady_clock::now() + kAnswerWait;
    PgResultHandle last;
    for (;;) {
        while (PQisBusy(c)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 ||
                AwaitReady({{PQsocket(c), false}}, static_cast<int>(left.count())) < 0) {
                timedOut = true;
                return {};
            }
            if (!PQconsumeInput(c))
                return {};
        }
        PgResultHandle next(PQgetResult(c));
        if (!next)
            return last;
        // The first failure is the one to report; what follows it is skipped.
        if (!last || PQresultStatus(last.get()) != PGRES_FATAL_ERROR)
            last = std::move(next);
    }
}

void PostgresRunLock::Fail(PGconn* c, const PGresult* result) const {
    if (PQstatus(c) != CONNECTION_OK)
        throw EDBEngineError("Lost the connection to " + FDescribe + ": " +
                                 platform::Utf8ToWin1250(Trimmed(PQerrorMessage(c))),
                             EngineFailure::ConnectionLost);
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    throw EDBEngineError(platform::Utf8ToWin1250(Trimmed(primary ? primary : PQerrorMessage(c))));
}

PostgresRunLock::Sessions PostgresRunLock::Probe(PGconn* session) {
    PGconn* lock = FConnection.get();
    const std::string mark = RandomMark();
    const auto ok = [](const PgResultHandle& r) {
        return r && (PQresultStatus(r.get()) == PGRES_TUPLES_OK ||
                     PQresultStatus(r.get()) == PGRES_COMMAND_OK);
    };
    bool timedOut = false;
    for (int round = 0; round < kProbeRounds; ++round) {
        const std::string value = mark + "." + std::to_string(round);
        // The session's mark, set where its statement runs. A pooler that
        // hands out server connections per transaction returns that one to
        // the pool right after.
        PgResultHandle marked = Run(session,
                                    "select pg_catalog.pg_backend_pid(), "
                                    "pg_catalog.set_config('mmw.session', '" +
                                        value + "', false)",
                                    timedOut);
        if (timedOut)
            return Sessions::Stuck;
        if (!ok(marked) || PQntuples(marked.get()) != 1)
            Fail(session, marked.get());
        const std::string pid = PQgetvalue(marked.get(), 0, 0);
        // This connection takes a server connection into a transaction: a
        // pooler that shares them gives it the one just freed, when it
        // reuses the latest first, as pgbouncer does.
        PgResultHandle pinned =
            Run(lock,
                std::string(PQtransactionStatus(lock) == PQTRANS_INTRANS ? "ROLLBACK; " : "") +
                    "BEGIN; SET idle_in_transaction_session_timeout = 0; "
                    "select pg_catalog.pg_backend_pid()",
                timedOut);
        // A pool with one server connection for this workstation gives it
        // to the session, and the lock's connection waits for it for good.
        if (timedOut)
            throw EDBEngineError(
                "The second connection of the update to " + FDescribe +
                " got no server connection within " + std::to_string(kAnswerWait.count()) +
                " s. Each workstation needs two server connections at once while it runs the "
                "update: one for its work and one for the run lock. Through a connection pooler, "
                "give the pool at least two server connections per workstation (pgbouncer: "
                "default_pool_size, or pool_size of the database), or connect directly to the "
                "database server. The update has changed nothing.");
        // A pooler that hands out server connections per statement refuses
        // the transaction outright, and says why.
        if (!ok(pinned) && std::strstr(PQerrorMessage(lock), "pooling mode"))
            return Sessions::NotKept;
        if (!ok(pinned) || PQntuples(pinned.get()) != 1)
            Fail(lock, pinned.get());
        if (pid == PQgetvalue(pinned.get(), 0, 0))
            return Sessions::NotKept;
        // The session must find its own server session, mark and all.
        PgResultHandle again = Run(session,
                                   "select pg_catalog.pg_backend_pid(), "
                                   "pg_catalog.current_setting('mmw.session', true)",
                                   timedOut);
        if (timedOut)
            return Sessions::Stuck;
        if (!ok(again) || PQntuples(again.get()) != 1)
            Fail(session, again.get());
        if (pid != PQgetvalue(again.get(), 0, 0) || value != PQgetvalue(again.get(), 0, 1))
            return Sessions::NotKept;
    }
    return Sessions::Kept;
}

bool PostgresRunLock::Take(const std::string& sessionLimits) {
    PGconn* lock = FConnection.get();
    bool timedOut = false;
    // The server must not end the transaction for being idle: it is idle
    // for the whole run, by design. A workstation that vanishes is still
    // noticed, by the session limits.
    const std::string begin = PQtransactionStatus(lock) == PQTRANS_INTRANS
                                  ? ""
                                  : "BEGIN; SET idle_in_transaction_session_timeout = 0; ";
    PgResultHandle taken =
        Run(lock,
            begin + sessionLimits + "; select pg_catalog.pg_try_advisory_xact_lock(" +
                std::to_string(kRunLockKey) + ")",
            timedOut);
    if (timedOut)
        throw EDBEngineError("The run lock on " + FDescribe + " got no answer within " +
                             std::to_string(kAnswerWait.count()) + " s");
    if (!taken || PQresultStatus(taken.get()) != PGRES_TUPLES_OK || PQntuples(taken.get()) != 1)
        Fail(lock, taken.get());
    if (PQgetvalue(taken.get(), 0, 0)[0] == 't')
        return true;
    Release();
    return false;
}

bool PostgresRunLock::Held() {
    PGconn* lock = FConnection.get();
    if (Gone())
        return false;
    bool timedOut = false;
    PgResultHandle alive = Run(lock, "select 1", timedOut);
    return alive && PQresultStatus(alive.get()) == PGRES_TUPLES_OK &&
           PQtransactionStatus(lock) == PQTRANS_INTRANS;
}

bool PostgresRunLock::Gone() {
    PGconn* lock = FConnection.get();
    // The transaction is idle for the whole run: anything that can be read
    // is the server's farewell (parsed into the notice receiver) or the
    // close after it.
    for (int k = 0; k < 4 && !FEnded && PQstatus(lock) == CONNECTION_OK; ++k) {
        pollfd ready{PQsocket(lock), POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0 || !PQconsumeInput(lock))
            break;
        while (PGnotify* notice = PQnotifies(lock))
            PQfreemem(notice);
    }
    return FEnded || PQstatus(lock) != CONNECTION_OK ||
           PQtransactionStatus(lock) != PQTRANS_INTRANS;
}

int PostgresRunLock::Socket() const {
    return PQstatus(FConnection.get()) == CONNECTION_OK ? PQsocket(FConnection.get()) : -1;
}

void PostgresRunLock::Release() {
    PGconn* lock = FConnection.get();
    if (PQstatus(lock) != CONNECTION_OK || PQtransactionStatus(lock) == PQTRANS_IDLE)
        return;
    bool timedOut = false;
    // Not answered in time, the connection's end (this object's) ends it.
    Run(lock, "ROLLBACK", timedOut);
}

} // namespace db
