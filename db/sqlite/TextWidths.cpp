#include "db/sqlite/TextWidths.h"

#include "db/api/EDBEngineError.h"
#include "db/sql/SqlTokenizer.h"
#include "platform/base/Win1250.h"

#include <sqlite3.h>

#include <cctype>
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

} // namespace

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
            const std::string message = std::string("value too long for type ") +
                                        (width->padded ? "character(" : "character varying(") +
                                        std::to_string(width->characters) + ")";
            checks[table][message].push_back("length(rtrim(NEW." + Name(types[i]) + ", ' ')) > " +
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
            for (const char* event : {"insert", "update"}) {
                sql += "create temp trigger " + Name("mmw_width_" + std::to_string(++number)) +
                       " before " + event + " on main." + Name(table) + " when " + when +
                       " begin select raise(abort, " + Literal(message) + "); end;";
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
