#include "db/sqlite/ScratchDirectory.h"

#include <sqlite3.h>

namespace db {
namespace {

// The text we handed SQLite is ours to free when we replace it.
char* gTempDirectory = nullptr;

} // namespace

void SetSqliteScratchDirectory(const std::string& dir) {
    char* copy = sqlite3_mprintf("%s", dir.c_str());
    if (!copy)
        return;
    if (sqlite3_temp_directory == gTempDirectory) {
        sqlite3_temp_directory = copy;
        sqlite3_free(gTempDirectory);
    } else {
        sqlite3_temp_directory = copy;
    }
    gTempDirectory = copy;
}

std::string SqliteScratchDirectory() {
    return sqlite3_temp_directory ? std::string(sqlite3_temp_directory) : std::string();
}

} // namespace db
