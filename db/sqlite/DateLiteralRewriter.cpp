/*
 * Rewrites month/day/year string literals in an INSERT's VALUES into ISO dates. Rewrite tokenizes
 * the statement and takes from InsertStatement::Parse each value that is a single string literal
 * IsoDate accepts. Only then does it ask the column lookup for the table. Each candidate in a
 * column declared DATE has its token's span replaced in a copy; every other outcome returns the
 * text unchanged.
 */
#include "db/sqlite/DateLiteralRewriter.h"

#include "db/sql/InsertStatement.h"
#include "db/sql/SqlTokenizer.h"

#include <cstdio>

namespace db {
namespace {

using Kind = SqlToken::Kind;

bool IsDateType(const std::string& declared) {
    // Trims spaces and tabs and compares case-blind: " date " matches, DATETIME or DATE(10) do
    // not, and an all-blank type fails.
    const auto first = declared.find_first_not_of(" \t");
    const auto last = declared.find_last_not_of(" \t");
    return first != std::string::npos &&
           UpperAscii(declared.substr(first, last - first + 1)) == "DATE";
}

// A date literal of a VALUES list, at a column position.
struct Candidate {
    std::size_t column;
    // Points into Rewrite's token vector and lives only as long as it.
    const SqlToken* token;
    std::string iso;
};

} // namespace

std::optional<std::string> DateLiteralRewriter::IsoDate(std::string_view text) {
    // A date is "M/D/YYYY" to "MM/DD/YYYY", eight to ten characters; every
    // value of every insert comes here, and most are told apart at once.
    if (text.size() < 8 || text.size() > 10)
        return std::nullopt;
    int part[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int n = 0;
    for (char ch : text) {
        if (ch == '/') {
            // Stopping at a third slash keeps n within the three parts.
            if (++n > 2)
                return std::nullopt;
        } else if (ch >= '0' && ch <= '9') {
            part[n] = part[n] * 10 + (ch - '0');
            if (++digits[n] > 4)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // Month and day take one or two digits, the year exactly four: 6/12/2013 gives month 6, day
    // 12, year 2013.
    if (n != 2 || digits[0] < 1 || digits[0] > 2 || digits[1] < 1 || digits[1] > 2 ||
        digits[2] != 4)
        return std::nullopt;
    const int month = part[0], day = part[1], year = part[2];
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return std::nullopt;
    // 2/29/2000 passes; 2/29/1900 fails, as 1900 divides by 100 but not 400.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int monthDays = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > monthDays)
        return std::nullopt;
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
    return std::string(buffer);
}

std::string DateLiteralRewriter::Rewrite(const std::string& sql, const ColumnLookup& columns) {
    // Cheap test first: every statement of an import passes through here.
    if (sql.find('/') == std::string::npos)
        return sql;
    const std::vector<SqlToken> t = SqlTokenizer::Significant(sql);
    const auto insert = InsertStatement::Parse(t);
    if (!insert)
        return sql;

    // One string literal standing alone as a value, shaped like a date.
    std::vector<Candidate> candidates;
    for (const InsertStatement::Item& value : insert->values)
        if (value.size() == 1 && t[value.first].kind == Kind::String)
            if (auto iso = IsoDate(t[value.first].stringValue()))
                candidates.push_back({value.column, &t[value.first], *iso});
    if (candidates.empty())
        return sql;

    const auto tableColumns = columns(insert->table);
    if (!tableColumns)
        return sql;
    const std::vector<std::optional<std::string>> types = insert->DeclaredTypes(*tableColumns);

    std::string out;
    std::size_t copied = 0;
    for (const Candidate& c : candidates) {
        // A column past the known types, one of unknown type, or any type but DATE keeps its
        // literal as written.
        if (c.column >= types.size() || !types[c.column] || !IsDateType(*types[c.column]))
            continue;
        out.append(sql, copied, c.token->offset - copied);
        // The ISO text is digits and dashes, so it needs no doubled apostrophes.
        out += '\'' + c.iso + '\'';
        copied = c.token->offset + c.token->text.size();
    }
    // copied still 0 means no candidate sat in a DATE column.
    if (copied == 0)
        return sql;
    out.append(sql, copied, std::string::npos);
    return out;
}

} // namespace db
