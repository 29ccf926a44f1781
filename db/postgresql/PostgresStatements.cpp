#include "db/postgresql/PostgresStatements.h"

#include "db/api/EDBEngineError.h"
#include "db/postgresql/PostgresDialect.h"
#include "db/sql/SqlTokenizer.h"
#include "platform/base/Win1250.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

namespace db {
namespace {

// Type oids of the parameters the driver binds (pg_type.h).
constexpr Oid kUnknown = 0; // the server infers it from its place, as for a literal
constexpr Oid kInt2 = 21, kInt4 = 23, kInt8 = 20, kBool = 16;
constexpr Oid kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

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

} // namespace

PostgresStatements::PostgresStatements(PostgresPipeline& pipeline, Hooks hooks)
    : FPipeline(pipeline), FHooks(std::move(hooks)), FPrepared(kCapacity) {}

void PostgresStatements::Forget() {
    FPrepared.Clear();
}

void PostgresStatements::Deallocate(const std::string& name) {
    const std::string sql = "DEALLOCATE " + name;
    const PgResultHandle result =
        FPipeline.Exec([&sql](PGconn* c) { return PQsendQuery(c, sql.c_str()); });
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        FHooks.fail(result.get());
}

// The names of this process's prepared statements begin with a mark of its
// own: behind a pooler that shares server connections, a statement of
// another client under the same name must never be run by mistake.
const std::string& PostgresStatements::Prefix() {
    static const std::string prefix = [] {
        std::random_device device;
        char text[32];
        std::snprintf(text, sizeof text, "mmw_%08x%08x_", device(), device());
        return std::string(text);
    }();
    return prefix;
}

std::optional<std::vector<std::string>>
PostgresStatements::PrepareNamed(const std::string& name, const std::string& serverSql,
                                 const std::vector<Oid>& types, PgResultHandle& error) {
    PgResultHandle prepared = FPipeline.Exec([&](PGconn* c) {
        return PQsendPrepare(c, name.c_str(), serverSql.c_str(), static_cast<int>(types.size()),
                             types.empty() ? nullptr : types.data());
    });
    if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
        error = std::move(prepared);
        return std::nullopt;
    }
    PgResultHandle described =
        FPipeline.Exec([&](PGconn* c) { return PQsendDescribePrepared(c, name.c_str()); });
    if (!described || PQresultStatus(described.get()) != PGRES_COMMAND_OK) {
        error = std::move(described);
        return std::nullopt;
    }
    return ColumnNames(described.get());
}

const PostgresStatements::Prepared* PostgresStatements::PrepareOnce(const std::string& serverSql,
                                                                    const std::vector<Oid>& types,
                                                                    PgResultHandle& error) {
    auto columns = PrepareNamed("", serverSql, types, error);
    if (!columns)
        return nullptr;
    FOnce = {"", std::move(*columns)};
    return &FOnce;
}

const PostgresStatements::Prepared* PostgresStatements::PrepareShape(const std::string& serverSql,
                                                                     const std::vector<Oid>& types,
                                                                     const std::string& key,
                                                                     PgResultHandle& error) {
    const std::string name = Prefix() + std::to_string(++FNextName);
    auto columns = PrepareNamed(name, serverSql, types, error);
    if (!columns)
        return nullptr;
    return FPrepared.Insert(key, Prepared{name, std::move(*columns), ReadOnlySelect(serverSql)},
                            [this](auto& old) { Deallocate(old.second.name); });
}

PostgresStatements::Run PostgresStatements::Prepare(const std::string& sql,
                                                    const std::vector<Value>& params,
                                                    ServerEncoding encoding) {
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
            PostgresDialect::Translate(shape ? shape->text : plain, encoding);
        if ((run.prepared = PrepareShape(serverSql, types, key, error))) {
            run.key = std::move(key);
            return run;
        }
        // A shape the server rejects (a parameter whose type nothing
        // decides, say) runs as written, and a failure is then reported
        // about the text the user wrote.
        if (FHooks.lost() || !shape)
            FHooks.fail(error.get());
        run.values.clear();
    }
    // Nothing to share: prepared for this one run.
    if (!(run.prepared = PrepareOnce(PostgresDialect::Translate(plain, encoding), {}, error)))
        FHooks.fail(error.get());
    return run;
}

PostgresPipeline::Statement PostgresStatements::StatementOf(const Run& run) {
    return {&run.prepared->name, &run.key, &run.values};
}

ResultSet PostgresStatements::Rows(const PGresult* result, const Prepared& prepared) {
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

} // namespace db
