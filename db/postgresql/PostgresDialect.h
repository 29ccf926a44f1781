#pragma once
// The workshop's SQL dialect on a PostgreSQL server. Statements arrive as the
// program writes them (UTF-8 here, after the driver's border); three points
// of the dialect mean something else to the server and are rewritten before
// it sees them:
//   - upper(x) upper-cases by the Windows-1250 table, whatever the server's
//     locale: it becomes translate(x, <lower>, <upper>) over the code page's
//     letters, which no locale changes; in a UTF-8 database, upper() of a
//     column takes a quicker way for values of plain ASCII; in a SQL_ASCII
//     database, which takes every byte for a character, a letter of more
//     than one byte is replaced whole instead;
//   - names compare without regard to letter case: a quoted name ("MARKI")
//     is folded to lower case, as the server folds an unquoted one;
//   - parameters are numbered ?1, ?2, ...: they become $1, $2, ...
// The month/day/year date literal needs no rewriting: the driver's session
// reads dates as MDY.

#include "db/api/EDBEngineError.h"

#include <string>
#include <string_view>

namespace db {

// How a database's encoding matters to upper().
enum class ServerEncoding {
    Utf8,     // a value is plain ASCII when it has as many bytes as characters
    SqlAscii, // no encoding at all: every byte is a character of its own
    Other,    // a character set of its own, converted from UTF-8 by the server
};

class PostgresDialect {
public:
    // The statement as the server is to read it, for a database of that
    // encoding.
    static std::string Translate(std::string_view utf8Sql, ServerEncoding encoding);
    // The encoding of a database that reports server_encoding as name.
    static ServerEncoding EncodingNamed(std::string_view name);

    // False when a second statement follows the first (blanks, comments and
    // semicolons after it are no statement).
    static bool SingleStatement(std::string_view utf8Sql);

    // What the failure that the server reports with this SQLSTATE means
    // to a caller.
    static EngineFailure FailureOfState(std::string_view sqlState);
};

} // namespace db
