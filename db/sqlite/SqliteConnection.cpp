#include "db/sqlite/SqliteConnection.h"

#include "db/api/StatementTrace.h"

#include "db/api/EDBEngineError.h"
#include "db/sql/LiteralParameters.h"
#include "db/sql/SqlTokenizer.h"
#include "db/sqlite/DateLiteralRewriter.h"
#include "db/sqlite/TextWidths.h"
#include "platform/base/FileServices.h"
#include "platform/base/FileSystemKind.h"
#include "platform/base/Win1250.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace db {

void SqliteCloser::operator()(sqlite3* database) const {
    sqlite3_close_v2(database);
}
namespace {

// Resets a statement when its use ends, so that a finished select holds no
// read transaction open and the next use starts from clean bindings.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : FStatement(statement) {}
    ~StatementUse() {
        sqlite3_reset(FStatement);
        sqlite3_clear_bindings(FStatement);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* FStatement;
};

// Upper case of a UTF-8 text by the Windows-1250 table: each character the
// code page has goes through its upper-case byte; every other character, and
// any byte that is not well-formed UTF-8, stays as it is.
void UpperUtf8(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // ASCII, most of every catalogue name, maps onto itself in the code
        // page: only a-z change.
        if (const auto ch = static_cast<unsigned char>(text[i]); ch < 0x80) {
            out.push_back(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32)
                                                 : static_cast<char>(ch));
            ++i;
            continue;
        }
        const auto [cp, length] = platform::DecodeUtf8(text, i);
        if (length == 0) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        const int byte = platform::UnicodeToWin1250(cp);
        platform::AppendUtf8(out, byte < 0 ? cp
                                           : platform::Win1250ToUnicode(platform::AnsiUpperChar(
                                                 static_cast<unsigned char>(byte))));
        i += length;
    }
}

void UpperFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!text) {
        sqlite3_result_error_nomem(context);
        return;
    }
    // One buffer for every call: the function runs for each row a lookup
    // compares, and SQLite copies the result anyway.
    thread_local std::string upper;
    UpperUtf8(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))),
              upper);
    sqlite3_result_text64(context, upper.data(), upper.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Only blanks, comments and semicolons.
bool IsEmptyTail(std::string_view tail) {
    for (const SqlToken& token : SqlTokenizer::Significant(tail))
        if (!token.isPunctuation(';'))
            return false;
    return true;
}

Value ColumnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return Value(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return Value(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
        return Value(platform::Utf8ToWin1250(std::string_view(text ? text : "", size)));
    }
    case SQLITE_BLOB: {
        // Bytes are not text: handed on unchanged.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
        return Value(std::string(data ? data : "", data ? size : 0));
    }
    default:
        return Value();
    }
}

SqliteConnection::NetworkProbe networkProbe = nullptr;

// How long a statement waits for another connection's lock.
constexpr int kBusyTimeoutMs = 5000;

// The pause in milliseconds before attempt number `attempt` (from 0) again
// of a step that SQLite tries once, without its busy wait: the pauses of
// SQLite's own busy handler, growing from 1 ms to 100 ms, each drawn between
// half and one and a half times its length, so that two programs that failed
// together do not try again together.
int RetryPause(int attempt) {
    static constexpr int kPauses[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int kLast = static_cast<int>(std::size(kPauses)) - 1;
    const int nominal = kPauses[std::min(attempt, kLast)];
    thread_local std::minstd_rand random(std::random_device{}());
    return std::max(std::uniform_int_distribution<int>(nominal / 2, nominal + nominal / 2)(random),
                    1);
}

} // namespace

void SqliteConnection::SetNetworkProbe(NetworkProbe probe) {
    networkProbe = probe;
}

bool SqliteConnection::OnNetworkShare(const std::string& directory) {
    return networkProbe ? networkProbe(directory) : platform::OnNetworkFileSystem(directory);
}

void SqliteConnection::RegisterUpper(sqlite3* database) {
    sqlite3_create_function_v2(database, "upper", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               UpperFunction, nullptr, nullptr, nullptr);
}

std::vector<const char*> SqliteConnection::Settings(bool network) {
    // On a local disk, WAL lets the workshop application's workstations read
    // while an import writes. Every insert of an import commits on its own:
    // with synchronous=NORMAL a commit is written but not flushed, and the
    // log is flushed when it is copied back into the file. A commit lost to
    // a power cut takes every later one with it, so the file stays
    // consistent, and a new import merges what was lost again. The log is
    // copied back every 1800 pages (7 MiB) and never kept larger than
    // 8 MiB, so an import needs little more room than its rows; copying
    // back more often costs a flush each time. The end of a run cuts it back
    // to nothing.
    //
    // WAL needs memory shared between the processes of one host, which a
    // network file system cannot give: there the file keeps (or gets back)
    // a rollback journal, and every commit is flushed.
    if (network)
        return {"PRAGMA journal_mode=DELETE", "PRAGMA synchronous=FULL"};
    return {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
            "PRAGMA wal_autocheckpoint=1800", "PRAGMA journal_size_limit=8388608"};
}

std::string SqliteConnection::TablesFile(const std::string& directory) {
    return directory + (directory.empty() || directory.back() != '/' ? "/" : "") + kFileName;
}

std::string SqliteConnection::LibraryVersion() {
    return sqlite3_libversion();
}

std::unique_ptr<SqliteConnection> SqliteConnection::Open(const std::string& directory) {
    const std::string path = TablesFile(directory);
    auto refuse = [&](const std::string& reason) {
        throw EDBEngineError("Cannot open the database " + platform::ShownPath(path) + ": " +
                             reason);
    };

    // The file belongs to the workshop application: it is never created
    // here, and an empty one is no database either (SQLite would make it
    // one). A file or directory the program may not write is refused before
    // SQLite sees it: SQLite would open it read-only, leave a read-only
    // shared-memory file beside it that outlives the cause, and fail only at
    // the first insert.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        refuse(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        refuse("it is not a file");
    if (status.st_size == 0)
        refuse("the file is empty, so it is no database");
    if (::access(path.c_str(), W_OK) != 0)
        refuse(errno == EROFS ? "the file is read-only (its file system is mounted read-only)"
                              : "the file is read-only");
    if (::access(platform::ExtractFileDir(path).c_str(), W_OK | X_OK) != 0)
        refuse("the directory " + platform::ShownPath(platform::ExtractFileDir(path)) +
               " is read-only, and the database's journal is written there");
    // The log and its shared memory, which an earlier program may have left
    // read-only behind it.
    for (const char* suffix : {"-wal", "-shm"})
        if (const std::string companion = path + suffix;
            ::access(companion.c_str(), F_OK) == 0 && ::access(companion.c_str(), W_OK) != 0)
            refuse("the file " + platform::ShownPath(companion) + " beside it is read-only");

    const std::string dir = platform::ExtractFileDir(path);
    const bool network = OnNetworkShare(dir);
    SqliteHandle database;
    auto fail = [&](int code) {
        refuse(database ? platform::Utf8ToWin1250(sqlite3_errmsg(database.get()))
                        : sqlite3_errstr(code));
    };
    // A handle of its own; the one before it goes first, and with it every
    // lock it held.
    auto connect = [&] {
        database.reset();
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(path.c_str(), &raw, OpenFlags(), nullptr);
        database.reset(raw);
        if (rc != SQLITE_OK)
            fail(rc);
        sqlite3_extended_result_codes(database.get(), 1);
        sqlite3_busy_timeout(database.get(), kBusyTimeoutMs);
    };
    connect();
    // The first pragma is also the first read of the file, so a file that
    // is no database fails here, with its name in the message.
    const std::vector<const char*> pragmas = Settings(network);
    auto run = [&](const char* pragma) {
        return sqlite3_exec(database.get(), pragma, nullptr, nullptr, nullptr);
    };
    // Leaving WAL needs the file to itself, and SQLite asks for that once,
    // without the busy wait: another workstation starting at the same
    // moment, or a reader, makes it fail at once. A failed attempt keeps the
    // shared lock it took, and two starts that both failed would hold each
    // other off for good: the handle goes before the pause, and the next
    // attempt is made on a new one, within the bound of every other
    // statement.
    int code = run(pragmas.front());
    for (int attempt = 0, waitedMs = 0;
         network && (code & 0xFF) == SQLITE_BUSY && waitedMs < kBusyTimeoutMs; ++attempt) {
        database.reset();
        const int pause = std::min(RetryPause(attempt), kBusyTimeoutMs - waitedMs);
        sqlite3_sleep(pause);
        waitedMs += pause;
        connect();
        code = run(pragmas.front());
    }
    if (code != SQLITE_OK)
        fail(code);
    for (auto pragma = pragmas.begin() + 1; pragma != pragmas.end(); ++pragma)
        if (const int rc = run(*pragma); rc != SQLITE_OK)
            fail(rc);
    if (network) {
        // Leaving WAL needs the file to itself; while another connection
        // has it open in WAL mode, the pragma answers "wal" and changes
        // nothing.
        sqlite3_stmt* raw = nullptr;
        sqlite3_prepare_v2(database.get(), "PRAGMA journal_mode", -1, &raw, nullptr);
        StatementHandle mode(raw);
        if (mode && sqlite3_step(mode.get()) == SQLITE_ROW &&
            std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0))) ==
                "wal")
            refuse("it lies on a network file system and is still in WAL mode, held open by "
                   "another program on this computer");
    }
    RegisterUpper(database.get());
    // Rows the database's own triggers write are no statement's that the
    // driver could look into: the triggers of the widths hold from the start.
    const bool ownTriggers = TextWidths::HasOwnTriggers(database.get());
    if (ownTriggers)
        TextWidths::HoldColumns(database.get());
    return std::unique_ptr<SqliteConnection>(
        new SqliteConnection(std::move(database), dir, network, ownTriggers));
}

std::string SqliteConnection::Identity() const {
    // The path in the system's bytes, links resolved, so that the same file
    // reached through another alias path names the same database.
    const std::string file = TablesFile(FDirectory);
    std::string identity = "SQLite ";
    if (char* resolved = ::realpath(file.c_str(), nullptr)) {
        identity += resolved;
        std::free(resolved);
    } else {
        identity += file;
    }
    return identity;
}

bool SqliteConnection::TryLockRun() {
    // The lock file stays after the run, and the next run may be another
    // user's: whoever may write the tables may take the lock. A lock file
    // that user cannot open (an older run made it under its own umask) is
    // made anew; the database's own write lock keeps two workstations from
    // doing so at once, and nothing is written under it.
    return FRunLock.TryLock(FDirectory + "/" + kRunLockName, TablesFile(FDirectory),
                            [this](const std::function<void()>& step) {
                                if (sqlite3_exec(FDatabase.get(), "BEGIN IMMEDIATE", nullptr,
                                                 nullptr, nullptr) != SQLITE_OK)
                                    Fail();
                                struct Rollback {
                                    sqlite3* database;
                                    ~Rollback() {
                                        sqlite3_exec(database, "ROLLBACK", nullptr, nullptr,
                                                     nullptr);
                                    }
                                } rollback{FDatabase.get()};
                                step();
                            });
}

void SqliteConnection::ReleaseRunLock() {
    // The run is over, however it ended: its log is copied back and cut to
    // nothing, so that a failed run leaves no large file behind. Only when
    // nobody else is reading (a reader would be waited for, with the window
    // unanswering): otherwise the log stays until the next copy. A failure
    // here changes nothing that was committed, and is not the run's.
    if (!FNetwork) {
        sqlite3_busy_timeout(FDatabase.get(), 0);
        sqlite3_wal_checkpoint_v2(FDatabase.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                  nullptr);
        sqlite3_busy_timeout(FDatabase.get(), kBusyTimeoutMs);
    }
    FRunLock.Unlock();
}

int SqliteConnection::OpenFlags() {
    return SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
}

void SqliteConnection::SetDurableCommits(bool durable) {
    // synchronous=FULL flushes the log (or the journal and the file) at
    // every commit, so the statement's change is on disk when it returns.
    // On a network share every commit is flushed anyway.
    const char* pragma =
        durable || FNetwork ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL";
    if (sqlite3_exec(FDatabase.get(), pragma, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail();
}

void SqliteConnection::Fail() const {
    sqlite3* database = FDatabase.get();
    std::string message = platform::Utf8ToWin1250(sqlite3_errmsg(database));
    EngineFailure kind = EngineFailure::Other;
    if (sqlite3_errcode(database) == SQLITE_FULL)
        kind = EngineFailure::DiskFull;
    else if (sqlite3_extended_errcode(database) == SQLITE_CONSTRAINT_TRIGGER &&
             TextWidths::IsTooLong(message))
        kind = EngineFailure::ValueTooLong; // a width trigger's refusal
    throw EDBEngineError(std::move(message), kind);
}

CachedStatement* SqliteConnection::Held(CachedStatement* cached, const std::vector<Value>& values,
                                        TextWidths::Encoding encoding) {
    if (!cached || FWidthsByTriggers || TextWidths::Holds(*cached->widths, values, encoding))
        return cached;
    // Values the check cannot see (a real, say): the statement is prepared
    // again, with the triggers.
    HoldWidthsByTriggers();
    return nullptr;
}

std::optional<TextWidths::Plan> SqliteConnection::PlanWidths(const std::string& utf8,
                                                             const std::vector<Value>& values,
                                                             TextWidths::Encoding encoding) {
    if (FWidthsByTriggers)
        return std::nullopt;
    TextWidths::Plan plan = TextWidths::MakePlan(utf8, FColumnLookup);
    if (TextWidths::Holds(plan, values, encoding))
        return plan;
    HoldWidthsByTriggers();
    return std::nullopt;
}

void SqliteConnection::HoldWidthsByTriggers() {
    TextWidths::HoldColumns(FDatabase.get());
    FWidthsByTriggers = true;
    // Every statement prepared so far is prepared again, with the triggers;
    // none is in use: this runs before the statement at hand is prepared.
    FStatements.Clear();
}

CachedStatement& SqliteConnection::Prepare(const std::string& utf8,
                                           const std::vector<Value>& values,
                                           TextWidths::Encoding encoding) {
    if (CachedStatement* cached = Held(FStatements.Find(utf8), values, encoding))
        return *cached;
    // Planned first: the column lookup runs statements of its own.
    std::optional<TextWidths::Plan> widths = PlanWidths(utf8, values, encoding);
    const char* tail = nullptr;
    StatementHandle statement = Compile(utf8, tail);
    if (!statement)
        Fail();
    return Accept(utf8, std::move(statement), tail, std::move(widths));
}

StatementHandle SqliteConnection::Compile(const std::string& utf8, const char*& tail) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v3(FDatabase.get(), utf8.data(), static_cast<int>(utf8.size()),
                                      SQLITE_PREPARE_PERSISTENT, &raw, &tail);
    StatementHandle statement(raw);
    if (rc != SQLITE_OK)
        return nullptr;
    if (!statement)
        throw EDBEngineError("The statement is empty");
    return statement;
}

CachedStatement& SqliteConnection::Accept(const std::string& utf8, StatementHandle statement,
                                          const char* tail,
                                          std::optional<TextWidths::Plan> widths) {
    // The engine runs one statement per call; a second one after it would
    // otherwise be dropped without a word.
    if (!IsEmptyTail(
            std::string_view(tail, static_cast<std::size_t>(utf8.data() + utf8.size() - tail))))
        throw EDBEngineError("Only one statement can be run at a time");
    CachedStatement entry;
    entry.statement = std::move(statement);
    entry.widths = std::move(widths);
    return FStatements.Insert(utf8, std::move(entry));
}

CachedStatement& SqliteConnection::PrepareShape(ShapeRoom& room, const std::string& utf8) {
    constexpr auto kUtf8 = TextWidths::Encoding::Utf8;
    const StatementShape& shape = room.shape();
    if (CachedStatement* cached = Held(FindShape(shape), shape.values, kUtf8))
        return *cached;
    std::optional<TextWidths::Plan> widths = PlanWidths(shape.text, shape.values, kUtf8);
    const char* tail = nullptr;
    if (StatementHandle statement = Compile(shape.text, tail)) {
        CachedStatement& entry = Accept(shape.text, std::move(statement), tail, std::move(widths));
        if (shape.skeleton != 0)
            FLinks[shape.skeleton % FLinks.size()] = {shape.skeleton, FStatements.generation(),
                                                      &entry};
        return entry;
    }
    // The shape did not compile, where the text as written may: the text
    // runs as written, and a failure is reported about it, in SQLite's words
    // for what the user wrote.
    room.used = false;
    return Prepare(utf8, {}, kUtf8);
}

CachedStatement* SqliteConnection::FindShape(const StatementShape& shape) {
    if (shape.skeleton == 0)
        return FStatements.Find(shape.text);
    ShapeLink& link = FLinks[shape.skeleton % FLinks.size()];
    if (link.skeleton == shape.skeleton && link.generation == FStatements.generation())
        return link.entry;
    // Found by its text, which also makes it the most recently used: an
    // entry used through its link is found so again after every insert, so
    // the cache never lets a statement in use go first.
    CachedStatement* found = FStatements.Find(shape.text);
    if (found)
        link = {shape.skeleton, FStatements.generation(), found};
    return found;
}

const std::vector<std::string>& SqliteConnection::ColumnNames(CachedStatement& entry) {
    sqlite3_stmt* statement = entry.statement.get();
    const int prepared = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (prepared == entry.namesPrepared)
        return entry.names;
    const int columns = sqlite3_column_count(statement);
    entry.names.resize(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c)
        entry.names[static_cast<std::size_t>(c)] =
            platform::Utf8ToWin1250(sqlite3_column_name(statement, c));
    entry.namesPrepared = prepared;
    return entry.names;
}

// Each literal bound as SQLite would have read it: a whole number as an
// integer, a string as UTF-8 text. The texts are bound in place, not
// copied: the shape that holds them outlives the statement's use, whose end
// (StatementUse) clears the bindings.
void SqliteConnection::BindLiterals(sqlite3_stmt* statement, const std::vector<Value>& literals) {
    for (std::size_t k = 0; k < literals.size(); ++k) {
        const int index = static_cast<int>(k + 1);
        const Value& value = literals[k];
        const int rc = value.kind() == Value::Kind::Integer
                           ? sqlite3_bind_int64(statement, index, value.integer())
                           : sqlite3_bind_text64(statement, index, value.text().data(),
                                                 value.text().size(), SQLITE_STATIC, SQLITE_UTF8);
        if (rc != SQLITE_OK)
            Fail();
    }
}

void SqliteConnection::Bind(sqlite3_stmt* statement, const std::vector<Value>& params) {
    for (std::size_t k = 0; k < params.size(); ++k) {
        const int index = static_cast<int>(k + 1);
        const Value& value = params[k];
        int rc = SQLITE_OK;
        switch (value.kind()) {
        case Value::Kind::Null:
            rc = sqlite3_bind_null(statement, index);
            break;
        case Value::Kind::Integer:
            rc = sqlite3_bind_int64(statement, index, value.integer());
            break;
        case Value::Kind::Float:
            rc = sqlite3_bind_double(statement, index, value.real());
            break;
        case Value::Kind::Text: {
            const std::string utf8 = platform::Win1250ToUtf8(value.text());
            rc = sqlite3_bind_text64(statement, index, utf8.data(), utf8.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        }
        if (rc != SQLITE_OK)
            Fail();
    }
}

std::optional<std::vector<ColumnInfo>> SqliteConnection::Columns(const std::string& table) {
    const std::string key = UpperAscii(table);
    if (const auto found = FColumns.find(key); found != FColumns.end())
        return found->second;
    // The driver's own look at the table is none of the statements the
    // caller ran.
    struct Quiet {
        StatementObserver saved = SetStatementObserver({});
        ~Quiet() { SetStatementObserver(std::move(saved)); }
    } quiet;
    try {
        TableInfo info = DescribeTable(platform::Utf8ToWin1250(table));
        for (ColumnInfo& column : info.columns)
            column.name = platform::Win1250ToUtf8(column.name);
        return FColumns.emplace(key, std::move(info.columns)).first->second;
    } catch (const EDBEngineError&) {
        // No such table: the statement itself will say so.
        return std::nullopt;
    }
}

std::string SqliteConnection::RewriteDates(const std::string& utf8) {
    return DateLiteralRewriter::Rewrite(utf8, FColumnLookup);
}

bool SqliteConnection::StepRow(sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        Fail();
    return false;
}

CachedStatement& SqliteConnection::PrepareRun(const std::string& sql,
                                              const std::vector<Value>& params, ShapeRoom& room) {
    constexpr auto kUtf8 = TextWidths::Encoding::Utf8;
    // A statement of plain ASCII, as most are, reads the same in both
    // encodings: it is not copied.
    std::string converted;
    const std::string& plain =
        platform::IsAscii(sql) ? sql : (converted = platform::Win1250ToUtf8(sql));
    // A caller's own parameters are bound to the text as written.
    if (!params.empty())
        return Prepare(RewriteDates(plain), params, TextWidths::Encoding::Win1250);
    // A statement of a shape seen lately. A literal that reads as a date
    // takes the long way, where a DATE column turns it into an ISO date.
    StatementShape& shape = room.shape();
    if (FShapes.Match(plain, shape)) {
        bool dates = false;
        for (const Value& value : shape.values)
            dates = dates || (value.kind() == Value::Kind::Text &&
                              DateLiteralRewriter::IsoDate(value.text()));
        if (!dates) {
            room.used = true;
            return PrepareShape(room, plain);
        }
    }
    const std::string utf8 = RewriteDates(plain);
    std::optional<StatementShape> fresh = LiteralParameters::Shape(utf8);
    if (!fresh)
        return Prepare(utf8, {}, kUtf8);
    if (utf8 == plain)
        FShapes.Remember(utf8, *fresh);
    shape = std::move(*fresh);
    room.used = true;
    return PrepareShape(room, utf8);
}

void SqliteConnection::BindRun(sqlite3_stmt* statement, const std::vector<Value>& params,
                               const ShapeRoom& room) {
    if (room.used)
        BindLiterals(statement, room.shape().values);
    else
        Bind(statement, params);
}

ResultSet SqliteConnection::Select(const std::string& sql, const std::vector<Value>& params) {
    ResultSet result;
    SelectInto(sql, params, result);
    return result;
}

void SqliteConnection::SelectInto(const std::string& sql, const std::vector<Value>& params,
                                  ResultSet& into) {
    TraceStatement(sql);
    // Declared before the use, so the texts bound from it outlive it.
    ShapeRoom room(*this);
    CachedStatement& entry = PrepareRun(sql, params, room);
    sqlite3_stmt* statement = entry.statement.get();
    StatementUse use(statement);
    if (sqlite3_column_count(statement) == 0)
        throw EDBEngineError("The statement returns no result set, so it cannot be opened");
    BindRun(statement, params, room);
    // The columns are read after the first step: SQLite prepares a statement
    // again there when the schema has changed since, and its columns may
    // have changed with it (a "*" over a table with a new column).
    bool row = StepRow(statement);
    const int columns = sqlite3_column_count(statement);
    // A run of selects of one statement has the same columns each time.
    if (const std::vector<std::string>& names = ColumnNames(entry); into.columns != names)
        into.columns = names;
    // The rows the result set held are filled again before new ones are
    // made, and those it no longer needs are kept for the next select.
    std::size_t rows = 0;
    for (; row; row = StepRow(statement)) {
        if (rows == into.rows.size()) {
            if (FSpareRows.empty()) {
                into.rows.emplace_back();
            } else {
                into.rows.push_back(std::move(FSpareRows.back()));
                FSpareRows.pop_back();
            }
        }
        std::vector<Value>& values = into.rows[rows++];
        values.clear();
        values.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c)
            values.push_back(ColumnValue(statement, c));
    }
    while (into.rows.size() > rows && FSpareRows.size() < kSpareRows) {
        into.rows.back().clear();
        FSpareRows.push_back(std::move(into.rows.back()));
        into.rows.pop_back();
    }
    into.rows.resize(rows);
}

int SqliteConnection::Execute(const std::string& sql, const std::vector<Value>& params) {
    TraceStatement(sql);
    const bool inTransaction = sqlite3_get_autocommit(FDatabase.get()) == 0;
    int changes = 0;
    {
        // Declared before the use, so the texts bound from it outlive it.
        ShapeRoom room(*this);
        sqlite3_stmt* statement = PrepareRun(sql, params, room).statement.get();
        StatementUse use(statement);
        BindRun(statement, params, room);
        while (StepRow(statement)) {
        }
        changes = sqlite3_changes(FDatabase.get());
    }
    // Triggers of the widths made inside a transaction that was rolled
    // back went with it; they are made again, so that the widths hold.
    if (inTransaction && FWidthsByTriggers && sqlite3_get_autocommit(FDatabase.get()) != 0)
        TextWidths::HoldColumns(FDatabase.get());
    return changes;
}

TableInfo SqliteConnection::DescribeTable(const std::string& table) {
    const ResultSet info =
        Select("select name, type, pk from pragma_table_info(?1) order by cid", {Value(table)});
    if (info.rows.empty())
        throw EDBEngineError("no such table: " + table);
    TableInfo result;
    result.name = table;
    std::vector<std::pair<std::int64_t, std::string>> key;
    for (const auto& row : info.rows) {
        result.columns.push_back({row[0].text(), row[1].isNull() ? std::string() : row[1].text()});
        if (row[2].integer() > 0)
            key.emplace_back(row[2].integer(), row[0].text());
    }
    std::sort(key.begin(), key.end());
    for (auto& [position, name] : key)
        result.primaryKey.push_back(std::move(name));
    return result;
}

} // namespace db
