#include "db/sqlite/TextWidths.h"

#include "db/api/EDBEngineError.h"
#include "db/sql/SqlTokenizer.h"
#include "platform/base/Win1250.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace db {
namespace {

// An SQL string literal of a UTF-8 text.
std::string Literal(const std::string& text) {
    std::string out = "'";
    for (char ch : text) {
        out += ch;
        if (ch == '\'')
            out += ch;
    }
    return out + "'";
}

// A quoted identifier.
std::string Name(const std::string& name) {
    std::string out = "\"";
    for (char ch : name) {
        out += ch;
        if (ch == '"')
            out += ch;
    }
    return out + "\"";
}

// Every value of every row, row after row, as UTF-8 text.
std::vector<std::string> Rows(sqlite3* database, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    std::vector<std::string> values;
    if (sqlite3_prepare_v2(database, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw EDBEngineError(platform::Utf8ToWin1250(sqlite3_errmsg(database)));
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, &sqlite3_finalize);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(raw); ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
            values.emplace_back(text ? text : "");
        }
    if (rc != SQLITE_DONE)
        throw EDBEngineError(platform::Utf8ToWin1250(sqlite3_errmsg(database)));
    return values;
}

// The server's words for a value too long for the width.
constexpr const char* kTooLongPrefix = "value too long for type ";

std::string TooLong(const TextWidths::Width& width) {
    return std::string(kTooLongPrefix) + (width.padded ? "character(" : "character varying(") +
           std::to_string(width.characters) + ")";
}

// The characters of a text once its trailing blanks are gone.
std::size_t Characters(std::string_view text, TextWidths::Encoding encoding) {
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (encoding == TextWidths::Encoding::Win1250)
        return text.size();
    std::size_t count = 0;
    for (const char ch : text)
        count += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    return count;
}

// The characters of an integer written out, as a text column stores it.
std::size_t Digits(std::int64_t value) {
    std::size_t count = value < 0 ? 2 : 1;
    for (; value <= -10 || value >= 10; value /= 10)
        ++count;
    return count;
}

// A select writes nothing; most statements of a run are lookups, and this
// plans them without the tokenizer.
bool IsPlainSelect(std::string_view statement) {
    std::size_t i = 0;
    while (i < statement.size() && std::isspace(static_cast<unsigned char>(statement[i])))
        ++i;
    constexpr std::string_view kSelect = "select";
    if (statement.size() - i <= kSelect.size())
        return false;
    // ASCII letters only: setting bit 5 makes each one small.
    for (std::size_t k = 0; k < kSelect.size(); ++k)
        if ((static_cast<unsigned char>(statement[i + k]) | 0x20) != kSelect[k])
            return false;
    return !IsSqlWordPart(static_cast<unsigned char>(statement[i + kSelect.size()]));
}

// Statements that write no value into a row of their own: the triggers of
// the database's own, which a delete may set off, hold the columns from the
// start (HasOwnTriggers).
bool WritesNoValue(const SqlToken& first) {
    for (const char* word : {"select", "delete", "pragma", "begin", "commit", "end", "rollback",
                             "savepoint", "release"})
        if (first.isWord(word))
            return true;
    return false;
}

} // namespace

TextWidths::Plan TextWidths::MakePlan(std::string_view statement, const ColumnLookup& columns) {
    Plan plan;
    if (IsPlainSelect(statement))
        return plan;
    const std::vector<SqlToken> t = SqlTokenizer::Significant(statement);
    if (t.empty() || WritesNoValue(t.front()))
        return plan;
    plan.seen = false;
    const auto insert = InsertStatement::Parse(t);
    if (!insert || insert->values.empty())
        return plan;
    // Into a table of the database itself: the triggers hold no other.
    std::size_t into = 0;
    while (into < t.size() && !t[into].isWord("into"))
        ++into;
    if (into + 2 < t.size() && t[into + 2].isPunctuation('.') &&
        UpperAscii(t[into + 1].name()) != "MAIN")
        return plan;
    // Nothing after the last list: an upsert's update or a RETURNING would
    // be more than values.
    std::size_t end = insert->values.back().last + 1;
    while (end < t.size() && t[end].isPunctuation(';'))
        ++end;
    if (end != t.size())
        return plan;
    plan.seen = true;
    const auto tableColumns = columns(insert->table);
    if (!tableColumns)
        return plan; // no such table: the statement fails on its own
    const std::vector<std::optional<std::string>> types = insert->DeclaredTypes(*tableColumns);
    for (const InsertStatement::Item& value : insert->values) {
        if (value.column >= types.size() || !types[value.column])
            continue;
        const std::optional<Width> width = DeclaredWidth(*types[value.column]);
        if (!width)
            continue;
        const SqlToken& first = t[value.first];
        if (value.size() == 1 && first.kind == SqlToken::Kind::String) {
            if (!plan.failure &&
                Characters(first.stringValue(), Encoding::Utf8) > width->characters)
                plan.failure = TooLong(*width);
        } else if (value.size() == 1 && first.isWord("null")) {
            continue;
        } else if (value.size() == 2 && first.isPunctuation('?') &&
                   t[value.first + 1].kind == SqlToken::Kind::Number &&
                   t[value.first + 1].text.find_first_not_of("0123456789") ==
                       std::string_view::npos &&
                   t[value.first + 1].text.size() <= 6) {
            const auto k =
                static_cast<std::size_t>(std::stoul(std::string(t[value.first + 1].text)));
            plan.bound.push_back({k, *width});
        } else {
            // An expression, a bare or named parameter, a number: its text
            // is SQLite's to make.
            plan.seen = false;
            return plan;
        }
    }
    return plan;
}

bool TextWidths::Holds(const Plan& plan, const std::vector<Value>& values, Encoding encoding) {
    if (!plan.seen)
        return false;
    if (plan.failure)
        throw EDBEngineError(*plan.failure, EngineFailure::ValueTooLong);
    for (const Plan::Bound& bound : plan.bound) {
        if (bound.parameter == 0 || bound.parameter > values.size())
            continue; // not bound: NULL
        const Value& value = values[bound.parameter - 1];
        std::size_t characters = 0;
        switch (value.kind()) {
        case Value::Kind::Null:
            continue;
        case Value::Kind::Integer:
            characters = Digits(value.integer());
            break;
        case Value::Kind::Float:
            // Written out as SQLite writes a real: the triggers know how.
            return false;
        case Value::Kind::Text:
            // No text has more characters than bytes: most are counted
            // by their size alone.
            if (value.text().size() <= bound.width.characters)
                continue;
            characters = Characters(value.text(), encoding);
            break;
        }
        if (characters > bound.width.characters)
            throw EDBEngineError(TooLong(bound.width), EngineFailure::ValueTooLong);
    }
    return true;
}

bool TextWidths::IsTooLong(const std::string& message) {
    return message.rfind(kTooLongPrefix, 0) == 0;
}

bool TextWidths::HasOwnTriggers(sqlite3* database) {
    return !Rows(database, "select name from main.sqlite_master where type = 'trigger' limit 1")
                .empty();
}

std::optional<TextWidths::Width> TextWidths::DeclaredWidth(const std::string& declaredType) {
    std::string type = UpperAscii(declaredType);
    const auto open = type.find('(');
    const auto close = type.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos)
        return std::nullopt;
    std::string name = type.substr(0, open);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    bool padded;
    if (name == "VARCHAR" || name == "CHARACTER VARYING" || name == "NVARCHAR" ||
        name == "VARYING CHARACTER")
        padded = false;
    else if (name == "CHAR" || name == "CHARACTER" || name == "NCHAR")
        padded = true;
    else
        return std::nullopt;
    std::size_t width = 0;
    for (std::size_t i = open + 1; i < close; ++i) {
        if (type[i] == ' ')
            continue;
        if (!std::isdigit(static_cast<unsigned char>(type[i])))
            return std::nullopt;
        width = width * 10 + static_cast<std::size_t>(type[i] - '0');
    }
    if (width == 0)
        return std::nullopt;
    return Width{width, padded};
}

void TextWidths::HoldColumns(sqlite3* database) {
    // Columns by the message their overflow gives, per table.
    std::map<std::string, std::map<std::string, std::vector<std::string>>> checks;
    for (const std::string& table : Rows(database, "select name from main.sqlite_master where "
                                                   "type = 'table' and name not like 'sqlite_%'")) {
        const auto types = Rows(database, "select name, type from pragma_table_info(" +
                                              Literal(table) + ", 'main')");
        for (std::size_t i = 0; i + 1 < types.size(); i += 2) {
            const auto width = DeclaredWidth(types[i + 1]);
            if (!width)
                continue;
            checks[table][TooLong(*width)].push_back("length(rtrim(NEW." + Name(types[i]) +
                                                     ", ' ')) > " +
                                                     std::to_string(width->characters));
        }
    }
    std::string sql;
    int number = 0;
    for (const auto& [table, byMessage] : checks) {
        for (const auto& [message, tests] : byMessage) {
            std::string when;
            for (const std::string& test : tests)
                when += (when.empty() ? "" : " or ") + test;
            // "if not exists": a making cut short (a busy file, say) is
            // completed by the next statement that needs the triggers.
            for (const char* event : {"insert", "update"}) {
                sql += "create temp trigger if not exists " +
                       Name("mmw_width_" + std::to_string(++number)) + " before " + event +
                       " on main." + Name(table) + " when " + when + " begin select raise(abort, " +
                       Literal(message) + "); end;";
            }
        }
    }
    char* error = nullptr;
    if (sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw EDBEngineError(platform::Utf8ToWin1250(message));
    }
}

} // namespace db
