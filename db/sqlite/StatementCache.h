#pragma once
// The prepared statements of one SQLite connection, keyed by their exact
// UTF-8 text and kept in least-recently-used order. An import runs the same
// few lookups hundreds of thousands of times; preparing each once saves most
// of SQLite's work, and whatever else the driver works out about a text is
// kept with its statement, found by the same lookup. The cache owns its
// statements and must go before the connection they belong to.

#include "db/sql/LruMap.h"
#include "db/sqlite/TextWidths.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace db {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const;
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

struct CachedStatement {
    StatementHandle statement;
    // What the text writes into columns of a width; none when the triggers
    // held the widths as it was prepared.
    std::optional<TextWidths::Plan> widths;
    // The names of its result columns (Windows-1250), as read when SQLite
    // had prepared it the number of times in namesPrepared; a statement
    // SQLite prepares again after a change of the schema may name others.
    std::vector<std::string> names;
    int namesPrepared = -1;
};

class StatementCache {
public:
    // Room for one statement at least: the one just inserted.
    explicit StatementCache(std::size_t capacity = 64) : FEntries(capacity ? capacity : 1) {}

    // The cached statement for this text, now the most recently used;
    // nullptr when not cached. It is reset and its bindings are cleared:
    // the connection does both when each use of a statement ends.
    CachedStatement* Find(const std::string& text);

    // Takes a fresh statement in, dropping the least recently used one when
    // the cache is full. Returns the entry, which the cache keeps.
    CachedStatement& Insert(const std::string& text, CachedStatement entry);

    std::size_t size() const { return FEntries.size(); }
    // Finalizes every statement: none may be in use.
    void Clear() {
        FEntries.Clear();
        ++FGeneration;
    }

    // Moves on at every insert and clear, the only calls after which an
    // entry found before may be gone: an entry found in the same
    // generation is still there.
    std::uint64_t generation() const { return FGeneration; }

private:
    LruMap<std::string, CachedStatement> FEntries;
    std::uint64_t FGeneration = 0;
};

} // namespace db
