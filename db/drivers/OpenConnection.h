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

// The session's private directory, where a driver puts the scratch files
// it needs (the embedded driver's temporary tables). An empty text leaves
// the driver's own choice.
void SetScratchDirectory(const std::string& dir);

} // namespace db
