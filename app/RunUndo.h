#pragma once
// The way back from a run: with the copy the run took (RunCopy), removes
// exactly the rows the run inserted and its marker. These are the rows of
// kind 0 whose key lies below the copy's smallest key of kind 0 of their
// table, and they must be as the copy recorded them at the run's end. Rows
// of other workshop tables that point at them are not looked at.

#include "app/RunCopy.h"
#include "platform/base/Exception.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace db {
class TDatabase;
}

namespace app {

// An undo that is refused; its text says why and what to do.
class EUndoRefused : public platform::Exception {
public:
    using Exception::Exception;
};

// One row an undo would remove.
struct UndoRow {
    std::string table; // MARKI, MODELE or WERSJE
    std::int64_t key = 0;
    std::string name; // NAZWA, Windows-1250
};

struct UndoPlan {
    bool refused = false;
    std::string reason; // Windows-1250, when refused
    InsertedCounts counts;
    bool marker = false; // the marker is there, and was not before the run
    // Makes, then models, then versions, each by key from the highest.
    std::vector<UndoRow> rows;
    // Per table of db::kCatalogueTables: the run's keys lie below it.
    std::array<std::int64_t, 3> keysBelow{};
};

// What undoing the run that made the copy would remove, or why it is
// refused: a file that is no copy or cannot be read; a copy of another
// database; a copy without recorded inserts (its run did not end); a row
// the run inserted that has since been changed or removed, or a row among
// the run's keys that the run did not insert. Only reads.
UndoPlan PlanUndo(db::TDatabase& database, const std::string& copyPath);

// Plans again and, unless refused, deletes the versions, then the models,
// then the makes, then the marker, in one transaction, its commit durable.
// It runs under the database's run lock, as the update does: taken here
// when the caller does not hold it, and then given back. Raises
// EUndoRefused with the reason when refused, platform::Exception when
// another workstation holds the run lock, and the engine's error when a
// statement fails; then nothing is removed. After it, the update can run
// again.
void ApplyUndo(db::TDatabase& database, const std::string& copyPath);

} // namespace app
