#pragma once
// The prepared statements of one SQLite connection, keyed by their exact
// UTF-8 text and kept in least-recently-used order. An import runs the same
// few lookups hundreds of thousands of times; preparing each once saves most
// of SQLite's work. The cache owns its statements and must go before the
// connection they belong to.

#include "db/sql/LruMap.h"

#include <cstddef>
#include <memory>
#include <string>

struct sqlite3_stmt;

namespace db {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const;
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

class StatementCache {
public:
    // Room for one statement at least: the one just inserted.
    explicit StatementCache(std::size_t capacity = 64) : FEntries(capacity ? capacity : 1) {}

    // The cached statement for this text, now the most recently used;
    // nullptr when not cached. It is reset and its bindings are cleared:
    // the connection does both when each use of a statement ends.
    sqlite3_stmt* Find(const std::string& text);

    // Takes a fresh statement in, dropping the least recently used one when
    // the cache is full. Returns the statement, which the cache keeps.
    sqlite3_stmt* Insert(const std::string& text, StatementHandle statement);

    std::size_t size() const { return FEntries.size(); }
    // Finalizes every statement: none may be in use.
    void Clear() { FEntries.Clear(); }

private:
    LruMap<std::string, StatementHandle> FEntries;
};

} // namespace db
