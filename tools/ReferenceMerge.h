#pragma once
// The catalogue merged by plain SQL on SQLite's library, in one transaction:
// the import benchmark's yardstick for what a set-based merge of the same
// lines takes. It leaves the tables as the import leaves them.

#include <string>

namespace tools {

class ReferenceMerge {
public:
    // Merges the lines of the catalogue file into a tables file: makes,
    // models and versions are found by kind 0 and upper-cased name under
    // their parent, and whatever is missing gets a key below the table's
    // smallest one of kind 0, in the order of the lines that name it first,
    // with the data of that line. Throws std::runtime_error when SQLite
    // fails.
    static void Run(const std::string& catalogue, const std::string& tablesFile);
};

} // namespace tools
