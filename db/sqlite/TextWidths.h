#pragma once
// The declared widths of text columns, held on whatever is written. A
// PostgreSQL server refuses a text longer than its VARCHAR(n) or CHAR(n)
// column; SQLite would store it whole. The embedded driver refuses it too,
// with the server's words, so that both drivers keep the same rows: a name
// cut to its column's width would no longer be found by the lookup that
// compares the whole name, and every run would insert it again.
//
// Two ways hold a width, and the cheap one comes first:
//   - the driver's own check of the values an insert writes straight into
//     its columns (a literal, a bound parameter, each a value of its own),
//     before the statement runs;
//   - temporary triggers of the connection, which see every row written,
//     whatever gives its values: an expression, a select, an update, a
//     trigger of the database's own. A trigger runs a program of its own
//     for every row inserted, even when its condition holds nothing back;
//     so they are made only when the connection first meets a statement
//     the driver cannot see through, and from then on they hold everything.
// A connection whose statements are all lookups and plain inserts (an
// import) never pays for the triggers.

#include "db/api/Connection.h"
#include "db/api/Value.h"
#include "db/sql/InsertStatement.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace db {

class TextWidths {
public:
    using ColumnLookup = InsertStatement::ColumnLookup;

    // The encoding of the values handed to Holds: a shape's literals are
    // UTF-8, a caller's parameters Windows-1250 (one byte a character).
    enum class Encoding { Utf8, Win1250 };

    // What a statement text writes into columns of a width, worked out
    // once per text: the driver keeps it with the prepared statement.
    struct Width {
        std::size_t characters;
        bool padded;
    };
    struct Plan {
        bool seen = true;                   // false: it may write what only the triggers see
        std::optional<std::string> failure; // a literal of its text too long
        struct Bound {
            std::size_t parameter; // ?k, from 1
            Width width;
        };
        std::vector<Bound> bound;
    };
    // The plan of a statement as it will be prepared (UTF-8). A select
    // writes nothing: its plan holds nothing back. columns may run
    // statements of its own.
    static Plan MakePlan(std::string_view statement, const ColumnLookup& columns);

    // Checks the values bound to ?1, ?2, ... of a statement by its plan.
    // Raises EDBEngineError "value too long for type character varying(n)"
    // ("character(n)" for CHAR) when a value it writes into a column has
    // more characters than the width (trailing blanks beyond it aside,
    // which the server drops). Returns false when the statement may write
    // a text that this check cannot see: the triggers must hold it.
    static bool Holds(const Plan& plan, const std::vector<Value>& values, Encoding encoding);

    // Holds every column of the database's tables that declares a width to
    // it, for every insert and update on this connection, by temporary
    // triggers of the connection: nothing is written to the database file.
    // A value too long fails its statement with the same message as Check,
    // and nothing of the statement is written.
    static void HoldColumns(sqlite3* database);

    // Whether the database has triggers of its own, which may write rows
    // that no statement of this connection names.
    static bool HasOwnTriggers(sqlite3* database);

    // Whether message is the refusal of a text too long for its column,
    // as the checks and the triggers word it.
    static bool IsTooLong(const std::string& message);

    // The width a declared type allows, and whether it pads (CHAR);
    // nullopt for a type without a width.
    static std::optional<Width> DeclaredWidth(const std::string& declaredType);
};

} // namespace db
