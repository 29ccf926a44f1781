#include "db/sqlite/StatementCache.h"

#include <sqlite3.h>

namespace db {

void StatementFinalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

sqlite3_stmt* StatementCache::Find(const std::string& text) {
    StatementHandle* found = FEntries.Find(text);
    if (!found)
        return nullptr;
    sqlite3_stmt* statement = found->get();
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return statement;
}

sqlite3_stmt* StatementCache::Insert(const std::string& text, StatementHandle statement) {
    return FEntries.Insert(text, std::move(statement))->get();
}

} // namespace db
