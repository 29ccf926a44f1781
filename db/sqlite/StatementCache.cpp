#include "db/sqlite/StatementCache.h"

#include <sqlite3.h>

namespace db {

void StatementFinalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

sqlite3_stmt* StatementCache::Find(const std::string& text) {
    StatementHandle* found = FEntries.Find(text);
    return found ? found->get() : nullptr;
}

sqlite3_stmt* StatementCache::Insert(const std::string& text, StatementHandle statement) {
    return FEntries.Insert(text, std::move(statement))->get();
}

} // namespace db
