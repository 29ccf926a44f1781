/*
 * Reads DRIVER from the alias's parameter lines. POSTGRESQL in any case requires CONNINFO. A
 * missing or empty DRIVER, or SQLITE, requires PATH, and any other value raises. OpenConnection
 * and DescribeDatabase make the same choice and raise the same errors: one opens the connection,
 * the other builds readable text about it. DriverVersions and SetScratchDirectory pass straight
 * through to the driver classes.
 */
#include "db/drivers/OpenConnection.h"

#include "db/api/EDBEngineError.h"
#include "db/config/EngineConfig.h"
#include "db/postgresql/PostgresConnection.h"
#include "db/sqlite/ScratchDirectory.h"
#include "db/sqlite/SqliteConnection.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"

namespace db {

std::unique_ptr<Connection> OpenConnection(const std::string& aliasName,
                                           const std::vector<std::string>& aliasParams) {
    // The alias names its driver: DRIVER=POSTGRESQL with the server's
    // CONNINFO, or none (the embedded default, also DRIVER=SQLITE), where
    // PATH is the directory holding tables.sqlite.
    const auto driver = EngineConfig::Parameter(aliasParams, "DRIVER");
    // The driver name compares without regard to case, so "postgresql" also selects the server
    // driver.
    if (driver && platform::AnsiSameText(*driver, "POSTGRESQL")) {
        const auto conninfo = EngineConfig::Parameter(aliasParams, "CONNINFO");
        if (!conninfo)
            throw EDBEngineError("Alias " + aliasName + " has no CONNINFO parameter");
        return PostgresConnection::Open(*conninfo);
    }
    // A DRIVER= line with an empty value is treated the same as having no DRIVER line at all.
    if (driver && !driver->empty() && !platform::AnsiSameText(*driver, "SQLITE"))
        throw EDBEngineError("Alias " + aliasName + " names an unknown driver: " + *driver);
    const auto path = EngineConfig::Parameter(aliasParams, "PATH");
    if (!path)
        throw EDBEngineError("Alias " + aliasName + " has no PATH parameter");
    // PATH reaches the driver in the file's own bytes, exactly as EngineConfig keeps it.
    return SqliteConnection::Open(*path);
}

std::string DescribeDatabase(const std::string& aliasName,
                             const std::vector<std::string>& aliasParams) {
    const auto driver = EngineConfig::Parameter(aliasParams, "DRIVER");
    std::string text;
    if (driver && platform::AnsiSameText(*driver, "POSTGRESQL")) {
        const auto conninfo = EngineConfig::Parameter(aliasParams, "CONNINFO");
        if (!conninfo)
            throw EDBEngineError("Alias " + aliasName + " has no CONNINFO parameter");
        text = "PostgreSQL: ";
        // Passwords in the connection string are masked before the text is shown.
        text += PostgresConnection::MaskedConninfo(*conninfo);
        return text;
    }
    if (driver && !driver->empty() && !platform::AnsiSameText(*driver, "SQLITE"))
        throw EDBEngineError("Alias " + aliasName + " names an unknown driver: " + *driver);
    const auto path = EngineConfig::Parameter(aliasParams, "PATH");
    if (!path)
        throw EDBEngineError("Alias " + aliasName + " has no PATH parameter");
    text = "SQLite: ";
    // The text names the tables file that PATH leads to, not the directory itself.
    text += platform::ShownPath(SqliteConnection::TablesFile(*path));
    return text;
}

std::vector<std::string> DriverVersions() {
    std::string sqlite = "SQLite ";
    sqlite += SqliteConnection::LibraryVersion();
    std::string postgres = "PostgreSQL (libpq ";
    postgres += PostgresConnection::LibraryVersion();
    postgres += ')';
    // The result always holds these two entries, SQLite first.
    return {sqlite, postgres};
}

void SetScratchDirectory(const std::string& dir) {
    // Only the embedded driver uses a scratch directory.
    SetSqliteScratchDirectory(dir);
}

} // namespace db
