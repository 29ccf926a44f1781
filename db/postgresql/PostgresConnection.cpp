#include "db/postgresql/PostgresConnection.h"

#include "db/api/EDBEngineError.h"
#include "db/api/EEarlierStatementError.h"
#include "db/api/StatementTrace.h"
#include "db/postgresql/PostgresDialect.h"
#include "db/postgresql/PostgresPipeline.h"
#include "db/postgresql/PostgresRunLock.h"
#include "db/postgresql/PostgresSettings.h"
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <random>
#include <thread>

namespace db {

namespace {

// Type oids of the parameters the driver binds (pg_type.h).
constexpr Oid kUnknown = 0; // the server infers it from its place, as for a literal
constexpr Oid kInt2 = 21, kInt4 = 23, kInt8 = 20, kBool = 16;
constexpr Oid kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

constexpr std::size_t kPreparedCapacity = 64;
// How long closing the program waits for the server to take the
// cancellation of a statement under way.
constexpr auto kCancelWait = std::chrono::milliseconds(1500);

bool IsAscii(std::string_view text) {
    for (const char ch : text)
        if (static_cast<unsigned char>(ch) >= 0x80)
            return false;
    return true;
}

// The conversions of every statement and every value, with the plain ASCII
// they nearly always are passed through as it is: both encodings agree on it.
std::string ToServer(std::string_view text) {
    return IsAscii(text) ? std::string(text) : platform::Win1250ToUtf8(text);
}

std::string FromServer(std::string_view utf8) {
    return IsAscii(utf8) ? std::string(utf8) : platform::Utf8ToWin1250(utf8);
}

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

Value CellValue(const PGresult* result, int row, int column) {
    if (PQgetisnull(result, row, column))
        return Value();
    const char* text = PQgetvalue(result, row, column);
    switch (PQftype(result, column)) {
    case kInt2:
    case kInt4:
    case kInt8:
        return Value(static_cast<std::int64_t>(std::strtoll(text, nullptr, 10)));
    case kBool:
        return Value(text[0] == 't' ? 1 : 0);
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return Value(std::strtod(text, nullptr));
    default:
        return Value(FromServer(
            std::string_view(text, static_cast<std::size_t>(PQgetlength(result, row, column)))));
    }
}

// The result columns of a described statement, named as the embedded driver
// names them: the server folds a name written without quotes to lower case,
// and the workshop's field names are upper case.
std::vector<std::string> ColumnNames(const PGresult* described) {
    std::vector<std::string> names;
    const int columns = PQnfields(described);
    names.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c)
        names.push_back(UpperAscii(FromServer(PQfname(described, c))));
    return names;
}

// A select that can run before it is asked for: it reads and changes
// nothing, calls no function but the plain ones of a lookup, and locks no
// row.
bool ReadOnlySelect(std::string_view serverSql) {
    static const char* const kKeywords[] = {
        "select", "from", "where", "and", "or", "not", "in", "exists", "any", "all", "on", "join",
        "as", "when", "then", "else", "case", "is", "between", "like", "by",
        // the functions of lookups, and of upper() as the dialect writes it
        "min", "max", "count", "sum", "avg", "upper", "lower", "coalesce", "translate",
        "octet_length", "char_length"};
    const std::vector<SqlToken> t = SqlTokenizer::Significant(serverSql);
    if (t.empty() || !t.front().isWord("select"))
        return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].isWord("into") || t[i].isWord("for") || t[i].kind == SqlToken::Kind::Unterminated)
            return false;
        // A name before "(" calls a function: only the listed ones.
        const bool call = i + 1 < t.size() && t[i + 1].isPunctuation('(');
        if (call && t[i].kind == SqlToken::Kind::QuotedName)
            return false;
        if (call && t[i].kind == SqlToken::Kind::Word &&
            std::none_of(std::begin(kKeywords), std::end(kKeywords),
                         [&](const char* k) { return t[i].isWord(k); }))
            return false;
    }
    return true;
}

// The names of this process's prepared statements begin with a mark of its
// own: behind a pooler that shares server connections, a statement of
// another client under the same name must never be run by mistake.
const std::string& StatementPrefix() {
    static const std::string prefix = [] {
        std::random_device device;
        char text[32];
        std::snprintf(text, sizeof text, "mmw_%08x%08x_", device(), device());
        return std::string(text);
    }();
    return prefix;
}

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
    : FConnection(std::move(connection)), FPrepared(kPreparedCapacity) {
    PQsetNoticeProcessor(FConnection.get(), PostgresSettings::QuietNotice, nullptr);
    FPipeline = std::make_unique<PostgresPipeline>(
        FConnection.get(),
        PostgresPipeline::Hooks{[this] { AwaitAnswer(); }, [this] { AwaitSending(); },
                                [this] { return Lost(); },
                                [this](const PGresult* result, bool earlier, std::size_t write) {
                                    Fail(result, earlier, write);
                                }});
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
    const std::string message = FailureMessage(result);
    if (earlier)
        throw EEarlierStatementError(message, write);
    throw EDBEngineError(message);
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
        (std::strstr(primary, StatementPrefix().c_str()) ||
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
        throw EDBEngineError(FailureMessage(nullptr));
    PgConnHandle fresh;
    {
        const Flag waiting(FWaiting);
        fresh = PostgresSettings::Connect(FConninfo);
    }
    Adopt(std::move(fresh));
    // The server forgot everything of the old session.
    FPrepared.Clear();
    SetUpSession();
}

void PostgresConnection::Adopt(PgConnHandle connection) {
    FPipeline->Reset();
    FConnection = std::move(connection);
    PQsetNoticeProcessor(FConnection.get(), PostgresSettings::QuietNotice, nullptr);
    FPipeline->Attach(FConnection.get());
    FAbandoned = false;
}

std::optional<std::vector<std::string>>
PostgresConnection::PrepareNamed(const std::string& name, const std::string& serverSql,
                                 const std::vector<Oid>& types, PgResultHandle& error) {
    PgResultHandle prepared = FPipeline->Exec([&](PGconn* c) {
        return PQsendPrepare(c, name.c_str(), serverSql.c_str(), static_cast<int>(types.size()),
                             types.empty() ? nullptr : types.data());
    });
    if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
        error = std::move(prepared);
        return std::nullopt;
    }
    PgResultHandle described =
        FPipeline->Exec([&](PGconn* c) { return PQsendDescribePrepared(c, name.c_str()); });
    if (!described || PQresultStatus(described.get()) != PGRES_COMMAND_OK) {
        error = std::move(described);
        return std::nullopt;
    }
    return ColumnNames(described.get());
}

const PostgresConnection::Prepared* PostgresConnection::PrepareOnce(const std::string& serverSql,
                                                                    const std::vector<Oid>& types,
                                                                    PgResultHandle& error) {
    auto columns = PrepareNamed("", serverSql, types, error);
    if (!columns)
        return nullptr;
    FOnce = {"", std::move(*columns)};
    return &FOnce;
}

const PostgresConnection::Prepared* PostgresConnection::PrepareShape(const std::string& serverSql,
                                                                     const std::vector<Oid>& types,
                                                                     const std::string& key,
                                                                     PgResultHandle& error) {
    const std::string name = StatementPrefix() + std::to_string(++FNextName);
    auto columns = PrepareNamed(name, serverSql, types, error);
    if (!columns)
        return nullptr;
    return FPrepared.Insert(
        key, Prepared{name, std::move(*columns), ReadOnlySelect(serverSql)},
        [this](auto& old) { Command(("DEALLOCATE " + old.second.name).c_str()); });
}

PostgresConnection::Run PostgresConnection::PrepareRun(const std::string& sql,
                                                       const std::vector<Value>& params) {
    const std::string plain = ToServer(sql);
    Run run;
    std::vector<Oid> types;
    std::string key;
    std::optional<StatementShape> shape;
    if (params.empty()) {
        shape = FShapes.Match(plain);
        if (!shape) {
            if (!PostgresDialect::SingleStatement(plain))
                throw EDBEngineError("Only one statement can be run at a time");
            shape = LiteralParameters::Shape(plain);
            if (shape)
                FShapes.Remember(plain, *shape);
        }
    } else if (!PostgresDialect::SingleStatement(plain)) {
        throw EDBEngineError("Only one statement can be run at a time");
    }
    // Each literal typed as the server would type it where it stands: a
    // whole number as an integer of its size, a string as of unknown type,
    // which its place decides.
    if (shape) {
        key = shape->text;
        key += '\x01';
        for (const Value& v : shape->values) {
            if (v.kind() == Value::Kind::Integer) {
                const bool small = v.integer() >= std::numeric_limits<std::int32_t>::min() &&
                                   v.integer() <= std::numeric_limits<std::int32_t>::max();
                types.push_back(small ? kInt4 : kInt8);
                key += small ? 'i' : 'l';
                run.values.emplace_back(std::to_string(v.integer()));
            } else {
                types.push_back(kUnknown);
                key += 't';
                run.values.emplace_back(v.text());
            }
        }
    } else {
        key = plain;
        key += '\x02';
        for (const Value& v : params) {
            switch (v.kind()) {
            case Value::Kind::Null:
                types.push_back(kUnknown);
                key += 'n';
                run.values.emplace_back(std::nullopt);
                break;
            case Value::Kind::Integer:
                types.push_back(kInt8);
                key += 'l';
                run.values.emplace_back(std::to_string(v.integer()));
                break;
            case Value::Kind::Float: {
                char buffer[40];
                std::snprintf(buffer, sizeof buffer, "%.17g", v.real());
                types.push_back(kFloat8);
                key += 'f';
                run.values.emplace_back(buffer);
                break;
            }
            case Value::Kind::Text:
                types.push_back(kUnknown);
                key += 't';
                run.values.emplace_back(ToServer(v.text()));
                break;
            }
        }
    }
    if (const Prepared* found = FPrepared.Find(key)) {
        run.prepared = found;
        run.key = std::move(key);
        return run;
    }
    PgResultHandle error;
    if (shape || !params.empty()) {
        const std::string serverSql =
            PostgresDialect::Translate(shape ? shape->text : plain, FEncoding);
        if ((run.prepared = PrepareShape(serverSql, types, key, error))) {
            run.key = std::move(key);
            return run;
        }
        // A shape the server rejects (a parameter whose type nothing
        // decides, say) runs as written, and a failure is then reported
        // about the text the user wrote.
        if (Lost() || !shape)
            Fail(error.get());
        run.values.clear();
    }
    // Nothing to share: prepared for this one run.
    if (!(run.prepared = PrepareOnce(PostgresDialect::Translate(plain, FEncoding), {}, error)))
        Fail(error.get());
    return run;
}

PostgresPipeline::Statement PostgresConnection::StatementOf(const Run& run) {
    return {&run.prepared->name, &run.key, &run.values};
}

PgResultHandle PostgresConnection::Exec(const Run& run) {
    PgResultHandle result = FPipeline->Run(StatementOf(run));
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
    throw EDBEngineError(RunLockLostMessage());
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

ResultSet PostgresConnection::Rows(const PGresult* result, const Prepared& prepared) {
    ResultSet out;
    const int columns = PQnfields(result);
    const int rows = PQntuples(result);
    out.columns = prepared.columns;
    out.rows.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        std::vector<Value>& row = out.rows.emplace_back();
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c)
            row.push_back(CellValue(result, r, c));
    }
    return out;
}

ResultSet PostgresConnection::Select(const std::string& sql, const std::vector<Value>& params) {
    CheckIdle();
    TraceStatement(sql);
    Begin(Begins::Statement);
    PgResultHandle result;
    const Prepared* prepared = nullptr;
    for (int attempt = 0;; ++attempt) {
        try {
            const Run run = PrepareRun(sql, params);
            if (run.prepared->columns.empty())
                throw EDBEngineError("The statement returns no result set, so it cannot be opened");
            PgResultHandle ahead;
            if (attempt == 0 && !run.key.empty())
                ahead = FPipeline->TakeAhead(StatementOf(run));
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
    return Rows(result.get(), *prepared);
}

bool PostgresConnection::SendAhead(const std::string& sql) {
    CheckIdle();
    Begin(Begins::Statement);
    const Run run = PrepareRun(sql, {});
    if (run.key.empty() || !run.prepared->readOnly || run.prepared->columns.empty())
        return false;
    FPipeline->SendAhead(StatementOf(run));
    return true;
}

ResultSet PostgresConnection::ReadAhead(const std::string& sql) {
    CheckIdle();
    Begin(Begins::Statement);
    const Run run = PrepareRun(sql, {});
    bool sent = false;
    const PGresult* result =
        run.key.empty() ? nullptr : FPipeline->ReadAhead(StatementOf(run), sent);
    if (!sent)
        throw EDBEngineError("The statement was not sent ahead of its turn");
    if (!result || PQresultStatus(result) != PGRES_TUPLES_OK)
        Fail(result);
    return Rows(result, *run.prepared);
}

int PostgresConnection::Execute(const std::string& sql, const std::vector<Value>& params) {
    CheckIdle();
    TraceStatement(sql);
    Begin(Begins::Statement);
    const Run run = PrepareRun(sql, params);
    if (FDeferWrites) {
        FPipeline->SendWrite(StatementOf(run));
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
            throw EDBEngineError(RunLockLostMessage());
        }
    }
    Command(PostgresSettings::SynchronousCommit(durable));
}

} // namespace db
