/*
 * Finalizes statements as their handles go, and finds or inserts entries in the
 * least-recently-used map.
 */
#include "db/sqlite/StatementCache.h"

#include <sqlite3.h>

namespace db {

void StatementFinalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

CachedStatement* StatementCache::Find(const std::string& text) {
    return FEntries.Find(text);
}

CachedStatement& StatementCache::Insert(const std::string& text, CachedStatement entry) {
    // Moves on first: the insert may drop an entry found earlier.
    ++FGeneration;
    return *FEntries.Insert(text, std::move(entry));
}

} // namespace db
