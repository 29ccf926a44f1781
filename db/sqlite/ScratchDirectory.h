#pragma once
// SQLite keeps one scratch directory for the whole process (its temporary
// tables and sort files); the session's private directory becomes it.

#include <string>

namespace db {

void SetSqliteScratchDirectory(const std::string& dir);
// The directory SQLite uses now; empty when it was never set.
std::string SqliteScratchDirectory();

} // namespace db
