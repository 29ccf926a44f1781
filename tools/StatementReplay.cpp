#include "tools/StatementReplay.h"

#include "db/api/Value.h"
#include "db/postgresql/PostgresDialect.h"
#include "db/sql/LiteralParameters.h"
#include "db/sqlite/SqliteConnection.h"
#include "platform/base/Win1250.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace tools {

namespace {

constexpr Oid kUnknown = 0, kInt4 = 23, kInt8 = 20;

// A pipeline is drained after this many statements, so neither side's
// buffers grow without end.
constexpr long long kPipelineDepth = 3000;

using PgHandle = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using PgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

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

std::string ServerValue(const db::Value& value) {
    return value.kind() == db::Value::Kind::Integer ? std::to_string(value.integer())
                                                    : value.text();
}

} // namespace

struct StatementReplay::Shapes {
    struct Shape {
        std::string text;       // UTF-8, ?1, ?2, ... for the values
        std::string serverText; // as the driver translates it, $1, $2, ...
        std::vector<Oid> types; // of the values, as the driver types them
        std::string name;       // prepared on the server under it
    };
    struct Statement {
        std::size_t shape = 0;
        std::vector<db::Value> values; // texts in UTF-8
        std::string serverText;        // the whole statement, values in place
    };
    std::vector<Shape> shapes;
    std::vector<Statement> statements;

    void Add(const std::string& win1250, std::unordered_map<std::string, std::size_t>& shapeIndex);
};

void StatementReplay::Shapes::Add(const std::string& win1250,
                                  std::unordered_map<std::string, std::size_t>& shapeIndex) {
    const std::string utf8 = platform::Win1250ToUtf8(win1250);
    std::optional<db::StatementShape> shape = db::LiteralParameters::Shape(utf8);
    if (!shape)
        shape = db::StatementShape{utf8, {}};
    // Keyed as the driver keys its prepared statements: the text and the
    // types of the values.
    std::string key = shape->text + '\x01';
    std::vector<Oid> types;
    for (const db::Value& value : shape->values) {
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
    const auto [found, added] = shapeIndex.try_emplace(key, shapes.size());
    if (added) {
        std::string name = "r";
        name += std::to_string(found->second);
        shapes.push_back({shape->text,
                          db::PostgresDialect::Translate(shape->text, db::ServerEncoding::Utf8),
                          std::move(types), std::move(name)});
    }
    statements.push_back({found->second, std::move(shape->values),
                          db::PostgresDialect::Translate(utf8, db::ServerEncoding::Utf8)});
}

StatementReplay::StatementReplay(const std::vector<std::string>& win1250Statements)
    : FShapes(std::make_unique<Shapes>()) {
    std::unordered_map<std::string, std::size_t> shapeIndex;
    FShapes->statements.reserve(win1250Statements.size());
    for (const std::string& statement : win1250Statements)
        FShapes->Add(statement, shapeIndex);
}

StatementReplay::~StatementReplay() = default;

std::size_t StatementReplay::size() const {
    return FShapes->statements.size();
}

long long StatementReplay::OnSqlite(const std::string& tablesFile) const {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(tablesFile.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const db::SqliteHandle database(raw);
    if (rc != SQLITE_OK)
        throw std::runtime_error("cannot open " + tablesFile + ": " + sqlite3_errstr(rc));
    SqliteExec(raw, "PRAGMA journal_mode=WAL");
    SqliteExec(raw, "PRAGMA synchronous=NORMAL");
    SqliteExec(raw, "PRAGMA wal_autocheckpoint=10000");
    db::SqliteConnection::RegisterUpper(raw);

    std::vector<db::StatementHandle> prepared(FShapes->shapes.size());
    long long run = 0;
    for (const Shapes::Statement& statement : FShapes->statements) {
        db::StatementHandle& handle = prepared[statement.shape];
        if (!handle) {
            const std::string& text = FShapes->shapes[statement.shape].text;
            sqlite3_stmt* fresh = nullptr;
            if (sqlite3_prepare_v2(raw, text.c_str(), -1, &fresh, nullptr) != SQLITE_OK)
                throw std::runtime_error(std::string(sqlite3_errmsg(raw)) + " in: " + text);
            handle.reset(fresh);
        }
        sqlite3_stmt* s = handle.get();
        for (std::size_t k = 0; k < statement.values.size(); ++k) {
            const db::Value& value = statement.values[k];
            const int index = static_cast<int>(k + 1);
            if (value.kind() == db::Value::Kind::Integer)
                sqlite3_bind_int64(s, index, value.integer());
            else
                sqlite3_bind_text64(s, index, value.text().data(), value.text().size(),
                                    SQLITE_STATIC, SQLITE_UTF8);
        }
        int step;
        while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        }
        if (step != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(raw));
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        ++run;
    }
    return run;
}

long long StatementReplay::NaiveOnServer(const std::string& conninfo) const {
    const PgHandle connection = Connect(conninfo);
    PGconn* c = connection.get();
    long long run = 0;
    for (const Shapes::Statement& statement : FShapes->statements) {
        const PgResult result(PQexec(c, statement.serverText.c_str()), &PQclear);
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw std::runtime_error(PQerrorMessage(c) + (" in: " + statement.serverText));
        ++run;
    }
    return run;
}

long long StatementReplay::PipelinedOnServer(const std::string& conninfo) const {
    const PgHandle connection = Connect(conninfo);
    PGconn* c = connection.get();
    for (const Shapes::Shape& shape : FShapes->shapes) {
        const PgResult prepared(PQprepare(c, shape.name.c_str(), shape.serverText.c_str(),
                                          static_cast<int>(shape.types.size()), shape.types.data()),
                                &PQclear);
        if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
            throw std::runtime_error(PQerrorMessage(c) + (" in: " + shape.serverText));
    }
    if (!PQenterPipelineMode(c))
        throw std::runtime_error("no pipeline mode");
    long long pending = 0;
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
    long long run = 0;
    std::vector<std::string> values;
    std::vector<const char*> pointers;
    for (const Shapes::Statement& statement : FShapes->statements) {
        values.clear();
        pointers.clear();
        for (const db::Value& value : statement.values)
            values.push_back(ServerValue(value));
        for (const std::string& value : values)
            pointers.push_back(value.c_str());
        const std::string& name = FShapes->shapes[statement.shape].name;
        if (!PQsendQueryPrepared(c, name.c_str(), static_cast<int>(pointers.size()),
                                 pointers.data(), nullptr, nullptr, 0) ||
            !PQpipelineSync(c))
            throw std::runtime_error(PQerrorMessage(c));
        ++run;
        if (++pending >= kPipelineDepth)
            drain();
    }
    drain();
    return run;
}

} // namespace tools
