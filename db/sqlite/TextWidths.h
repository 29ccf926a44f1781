#pragma once
// The declared widths of text columns, held on whatever is written. A
// PostgreSQL server refuses a text longer than its VARCHAR(n) or CHAR(n)
// column; SQLite would store it whole. The embedded driver refuses it too,
// with the server's words, so that both drivers keep the same rows: a name
// cut to its column's width would no longer be found by the lookup that
// compares the whole name, and every run would insert it again.

#include <cstddef>
#include <optional>
#include <string>

struct sqlite3;

namespace db {

class TextWidths {
public:
    // Holds every column of the database's tables that declares a width to
    // it, for every insert and update on this connection, whatever gives
    // the value: a literal, a bound parameter, an expression. A value with
    // more characters than the width (trailing blanks beyond it aside,
    // which the server drops) fails its statement with "value too long for
    // type character varying(n)" ("character(n)" for CHAR), and nothing of
    // the statement is written. The checks are temporary triggers of this
    // connection: nothing is written to the database file.
    static void HoldColumns(sqlite3* database);

    // The width a declared type allows, and whether it pads (CHAR);
    // nullopt for a type without a width.
    struct Width {
        std::size_t characters;
        bool padded;
    };
    static std::optional<Width> DeclaredWidth(const std::string& declaredType);
};

} // namespace db
