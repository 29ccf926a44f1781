/*
 * Reads an insert's target table, its column list and the token range of each VALUES item, and
 * maps value positions to the table's declared column types. Parse walks the significant tokens
 * once with an index, and DeclaredTypes then gives a type for each column position the parsed
 * items carry.
 */
#include "db/sql/InsertStatement.h"

namespace db {
namespace {

bool IsName(const SqlToken& t) {
    return t.kind == SqlToken::Kind::Word || t.kind == SqlToken::Kind::QuotedName;
}

} // namespace

std::optional<InsertStatement> InsertStatement::Parse(const std::vector<SqlToken>& t) {
    std::size_t i = 0;
    auto at = [&](std::size_t k) -> const SqlToken* { return k < t.size() ? &t[k] : nullptr; };

    if (!at(i) || !(at(i)->isWord("insert") || at(i)->isWord("replace")))
        return std::nullopt;
    ++i;
    // The conflict word after OR is skipped without being looked at.
    if (at(i) && at(i)->isWord("or"))
        i += 2;
    if (!at(i) || !at(i)->isWord("into"))
        return std::nullopt;
    ++i;
    if (!at(i) || !IsName(*at(i)))
        return std::nullopt;
    InsertStatement insert;
    insert.table = at(i)->name();
    ++i;
    // A schema-qualified name keeps only the table part.
    if (at(i) && at(i)->isPunctuation('.') && at(i + 1) && IsName(*at(i + 1))) {
        insert.table = at(i + 1)->name();
        i += 2;
    }
    if (at(i) && at(i)->isWord("as"))
        i += 2;

    if (at(i) && at(i)->isPunctuation('(')) {
        ++i;
        while (at(i) && IsName(*at(i))) {
            insert.named.push_back(UpperAscii(at(i)->name()));
            ++i;
            if (at(i) && at(i)->isPunctuation(','))
                ++i;
            else
                break;
        }
        if (!at(i) || !at(i)->isPunctuation(')'))
            return std::nullopt;
        ++i;
    }
    if (!at(i) || !at(i)->isWord("values"))
        return std::nullopt;
    ++i;

    while (at(i) && at(i)->isPunctuation('(')) {
        ++i;
        std::size_t column = 0;
        std::size_t start = i;
        // Depth keeps commas and parentheses inside a value, as in f(2, 3), from ending it: (1,
        // f(2, 3)) gives two items, column 0 and column 1.
        int depth = 0;
        for (; at(i); ++i) {
            const SqlToken& token = *at(i);
            if (token.kind == SqlToken::Kind::Unterminated)
                return std::nullopt;
            if (token.isPunctuation('('))
                ++depth;
            else if (depth > 0 && token.isPunctuation(')'))
                --depth;
            else if (depth == 0 && (token.isPunctuation(',') || token.isPunctuation(')'))) {
                // An empty list () still gives one item, with no tokens.
                insert.values.push_back({column++, start, i});
                start = i + 1;
                if (token.isPunctuation(')'))
                    break;
            }
        }
        if (!at(i))
            return std::nullopt;
        ++i; // past ")"
        // Without a comma the lists end, and whatever follows is not looked at.
        if (at(i) && at(i)->isPunctuation(','))
            ++i;
        else
            break;
    }
    return insert;
}

std::vector<std::optional<std::string>>
InsertStatement::DeclaredTypes(const std::vector<ColumnInfo>& tableColumns) const {
    std::vector<std::optional<std::string>> types;
    // With no column list, each position writes the table column at that index.
    if (named.empty()) {
        for (const ColumnInfo& c : tableColumns)
            types.emplace_back(c.declaredType);
        return types;
    }
    for (const std::string& name : named) {
        std::optional<std::string> type;
        for (const ColumnInfo& c : tableColumns)
            if (UpperAscii(c.name) == name)
                type = c.declaredType;
        types.push_back(std::move(type));
    }
    return types;
}

} // namespace db
