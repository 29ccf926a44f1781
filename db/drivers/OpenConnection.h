#pragma once
// The choice of a driver: the engine names an alias, the drivers open what
// it describes. Nothing above this knows which driver it talks to.

#include "db/api/Connection.h"

#include <memory>
#include <string>
#include <vector>

namespace db {

// Opens the database an alias describes. aliasParams are the alias's
// parameter lines (name=value) as the engine configuration holds them; the
// alias name only serves the messages.
std::unique_ptr<Connection> OpenConnection(const std::string& aliasName,
                                           const std::vector<std::string>& aliasParams);

// Where an alias's database is, for a person to read: "SQLite: " + the
// tables file, or "PostgreSQL: " + the connection string with every
// password masked. Raises as OpenConnection would for an alias that names
// no database.
std::string DescribeDatabase(const std::string& aliasName,
                             const std::vector<std::string>& aliasParams);

// The drivers of this build with their client libraries' versions:
// "SQLite 3.40.1", "PostgreSQL (libpq 15.5)".
std::vector<std::string> DriverVersions();

// The session's private directory, where a driver puts the scratch files
// it needs (the embedded driver's temporary tables). An empty text leaves
// the driver's own choice.
void SetScratchDirectory(const std::string& dir);

} // namespace db
