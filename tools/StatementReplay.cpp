/*
 * Replays a record of statements three ways and returns how many ran. ForEach reads the record
 * statement by statement, converts each to UTF-8 and takes its shape from the memo, from
 * LiteralParameters, or as the whole text with no values. OnSqlite keeps one prepared statement
 * per shape text and binds the values. NaiveOnServer ignores the shape and sends each translated
 * text with PQexec. PipelinedOnServer prepares each shape under a generated name and streams the
 * executions, reading results back only every kPipelineDepth statements and at the end.
 */
#include "tools/StatementReplay.h"

#include "db/api/Value.h"
#include "db/postgresql/PostgresDialect.h"
#include "db/sql/LiteralParameters.h"
#include "db/sql/ShapeMemo.h"
#include "db/sqlite/SqliteConnection.h"
#include "platform/base/Win1250.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tools {

namespace {

// Parameter type OIDs for PQsendPrepare: int4, int8, and 0, which leaves a parameter's type for
// the server to infer from the statement.
constexpr Oid kUnknown = 0, kInt4 = 23, kInt8 = 20;

// A pipeline is drained after this many statements, so neither side's
// buffers grow without end.
constexpr long long kPipelineDepth = 3000;

using PgHandle = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using PgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

// PQconnectdb returns a connection object even on failure, so the handle owns it before the status
// check, and PQfinish runs when the throw unwinds.
PgHandle Connect(const std::string& conninfo) {
    PgHandle connection(PQconnectdb(conninfo.c_str()), &PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot connect: ") +
                                 PQerrorMessage(connection.get()));
    // The session as the driver sets it up for the import.
    for (const char* setting : {"SET client_encoding = 'UTF8'", "SET synchronous_commit = off"}) {
        const PgResult result(PQexec(connection.get(), setting), &PQclear);
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            throw std::runtime_error(PQerrorMessage(connection.get()));
    }
    return connection;
}

void SqliteExec(sqlite3* database, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(database, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error(text + " in: " + sql);
    }
}

// Parameters go to the server as text, so an integer is sent as its decimal digits.
std::string ServerValue(const db::Value& value) {
    return value.kind() == db::Value::Kind::Integer ? std::to_string(value.integer())
                                                    : value.text();
}

// The name of the shape's statement prepared on the server; a shape not
// seen before is prepared first, in the stream, under a new name.
const std::string& PreparedName(PGconn* c, const db::StatementShape& shape,
                                std::unordered_map<std::string, std::string>& names,
                                std::vector<Oid>& types) {
    // Example: a shape with the values 7 and "x" gives the key text + "\x01it" and the types
    // {int4, unknown}. With 5000000000 in place of 7 the key is text + "\x01lt", a second prepared
    // statement, since an int4 parameter could not take that value.
    std::string key = shape.text + '\x01';
    for (const db::Value& value : shape.values) {
        if (value.kind() != db::Value::Kind::Integer) {
            types.push_back(kUnknown);
            key += 't';
            continue;
        }
        const bool small = value.integer() >= std::numeric_limits<std::int32_t>::min() &&
                           value.integer() <= std::numeric_limits<std::int32_t>::max();
        types.push_back(small ? kInt4 : kInt8);
        key += small ? 'i' : 'l';
    }
    const auto [found, added] = names.try_emplace(std::move(key));
    if (added) {
        char name[24];
        // Names come from the map's size after insertion: r1 for the first shape, r2 for the next.
        // The map only grows, so no name repeats.
        std::snprintf(name, sizeof name, "r%zu", names.size());
        found->second = name;
        const std::string sql =
            db::PostgresDialect::Translate(shape.text, db::ServerEncoding::Utf8);
        // In pipeline mode this only queues the prepare. No sync follows it, so its result comes
        // back in the same sync segment as the execution queued right after it, and drain accepts
        // it as PGRES_COMMAND_OK.
        if (!PQsendPrepare(c, found->second.c_str(), sql.c_str(), static_cast<int>(types.size()),
                           types.data()))
            throw std::runtime_error(PQerrorMessage(c) + (" in: " + sql));
    }
    return found->second;
}

} // namespace

StatementReplay::StatementReplay(std::string recordFile) : FRecordFile(std::move(recordFile)) {}

template <class Run> long long StatementReplay::ForEach(Run run) const {
    std::ifstream record(FRecordFile, std::ios::binary);
    if (!record)
        throw std::runtime_error("cannot read " + FRecordFile);
    db::ShapeMemo memo;
    std::string win1250;
    long long count = 0;
    // Each NUL ends one statement; a last statement without a trailing NUL is still read, since
    // getline also stops at end of file.
    while (std::getline(record, win1250, '\0')) {
        const std::string utf8 = platform::Win1250ToUtf8(win1250);
        std::optional<db::StatementShape> shape = memo.Match(utf8);
        if (!shape) {
            shape = db::LiteralParameters::Shape(utf8);
            if (shape)
                memo.Remember(utf8, *shape);
            else
                shape = db::StatementShape{utf8, {}};
        }
        // The count is returned only when the whole record has run; a failing statement throws out
        // of run and ends the replay.
        run(utf8, *shape);
        ++count;
    }
    return count;
}

long long StatementReplay::OnSqlite(const std::string& tablesFile) const {
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(tablesFile.c_str(), &raw, db::SqliteConnection::OpenFlags(), nullptr);
    const db::SqliteHandle database(raw);
    if (rc != SQLITE_OK)
        throw std::runtime_error("cannot open " + tablesFile + ": " + sqlite3_errstr(rc));
    // The file as the driver keeps it on a local disk: its log, the
    // commits it flushes and how often the log is copied back are SQLite's
    // cost, not the engine's.
    for (const char* setting : db::SqliteConnection::Settings(false))
        SqliteExec(raw, setting);
    db::SqliteConnection::RegisterUpper(raw);

    // Statements are cached by shape text alone, because SQLite takes each value's type when it is
    // bound, so one prepared statement serves any mix of integer and text values. operator[] adds
    // an empty handle for a new text, and it is filled on first use.
    std::unordered_map<std::string, db::StatementHandle> prepared;
    return ForEach([&](const std::string&, const db::StatementShape& shape) {
        db::StatementHandle& handle = prepared[shape.text];
        if (!handle) {
            sqlite3_stmt* fresh = nullptr;
            if (sqlite3_prepare_v2(raw, shape.text.c_str(), -1, &fresh, nullptr) != SQLITE_OK)
                throw std::runtime_error(std::string(sqlite3_errmsg(raw)) + " in: " + shape.text);
            handle.reset(fresh);
        }
        sqlite3_stmt* s = handle.get();
        // Parameter indices start at 1. SQLITE_STATIC is enough because the shape outlives the
        // step, and the bindings are cleared before the lambda returns.
        for (std::size_t k = 0; k < shape.values.size(); ++k) {
            const db::Value& value = shape.values[k];
            const int index = static_cast<int>(k + 1);
            if (value.kind() == db::Value::Kind::Integer)
                sqlite3_bind_int64(s, index, value.integer());
            else
                sqlite3_bind_text64(s, index, value.text().data(), value.text().size(),
                                    SQLITE_STATIC, SQLITE_UTF8);
        }
        int step;
        // Any rows a statement yields are stepped through and discarded, so each statement runs to
        // completion.
        while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        }
        if (step != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(raw));
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    });
}

long long StatementReplay::NaiveOnServer(const std::string& conninfo) const {
    const PgHandle connection = Connect(conninfo);
    PGconn* c = connection.get();
    return ForEach([c](const std::string& utf8, const db::StatementShape&) {
        const std::string sql = db::PostgresDialect::Translate(utf8, db::ServerEncoding::Utf8);
        const PgResult result(PQexec(c, sql.c_str()), &PQclear);
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw std::runtime_error(PQerrorMessage(c) + (" in: " + sql));
    });
}

long long StatementReplay::PipelinedOnServer(const std::string& conninfo) const {
    const PgHandle connection = Connect(conninfo);
    PGconn* c = connection.get();
    if (!PQenterPipelineMode(c))
        throw std::runtime_error("no pipeline mode");
    long long pending = 0;
    // drain sends what is buffered, then reads results until one PGRES_PIPELINE_SYNC has come back
    // for each sync sent. PQgetResult returns null between the results of one query and the next,
    // and the loop skips those.
    auto drain = [c, &pending] {
        if (PQflush(c) != 0)
            throw std::runtime_error(PQerrorMessage(c));
        while (pending > 0) {
            const PgResult result(PQgetResult(c), &PQclear);
            if (!result)
                continue;
            const ExecStatusType status = PQresultStatus(result.get());
            if (status == PGRES_PIPELINE_SYNC)
                --pending;
            else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
                throw std::runtime_error(std::string("pipelined replay: ") + PQerrorMessage(c));
        }
    };
    // The shapes prepared so far, by the driver's key: the text and the
    // types of the values; each is prepared in the stream, before its first
    // statement.
    std::unordered_map<std::string, std::string> names;
    std::vector<std::string> values;
    std::vector<const char*> pointers;
    const long long run = ForEach([&](const std::string&, const db::StatementShape& shape) {
        std::vector<Oid> types;
        const std::string& name = PreparedName(c, shape, names, types);
        values.clear();
        pointers.clear();
        // values is filled completely before any pointer is taken, because growing it afterwards
        // could move the strings and invalidate the c_str pointers.
        for (const db::Value& value : shape.values)
            values.push_back(ServerValue(value));
        for (const std::string& value : values)
            pointers.push_back(value.c_str());
        // Null lengths and formats send every parameter as text. A sync after each execution makes
        // each statement its own transaction.
        if (!PQsendQueryPrepared(c, name.c_str(), static_cast<int>(pointers.size()),
                                 pointers.data(), nullptr, nullptr, 0) ||
            !PQpipelineSync(c))
            throw std::runtime_error(PQerrorMessage(c));
        // Example: with 7000 statements, drain runs after the 3000th and the 6000th, and the drain
        // after ForEach reads the last 1000.
        if (++pending >= kPipelineDepth)
            drain();
    });
    drain();
    return run;
}

} // namespace tools
