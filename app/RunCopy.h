#pragma once
// The copy a run takes before its first write: the rows of MARKI, MODELE,
// WERSJE and UPGRADE as they were, in a small SQLite file of its own, with
// the database they belong to; and, once the run has written, the rows it
// inserted, so that an undo (RunUndo) can tell them from rows changed since.
// Only these four tables are read, never the rest of the workshop database.
//
// The file (CopyFile) holds the four tables under their own names, the
// inserted rows under "DODANE_" + the table's name, and the table KOPIA of
// NAZWA = WARTOSC lines: BAZA, the database's identity
// (db::Connection::Identity); ZROBIONA, when the copy was taken; and, once
// the inserted rows are recorded, DODANE, when that was.

#include <cstdint>
#include <ctime>
#include <string>

namespace db {
class TDatabase;
struct CatalogueTable;
} // namespace db

namespace app {

class CopyFile;

// The keys of one table's inserted rows, both 0 when there are none. The
// import allocates them downward: the lowest is the last one inserted.
struct KeyRange {
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
};

struct InsertedCounts {
    int makes = 0;
    int models = 0;
    int versions = 0;
    KeyRange makeKeys;
    KeyRange modelKeys;
    KeyRange versionKeys;
};

class RunCopy {
public:
    static constexpr const char* kInfoTable = "KOPIA";
    static constexpr const char* kInsertedPrefix = "DODANE_";

    // Before the run's first write: saves the rows of the four tables into
    // a new file in directory (created when missing), named by FileName.
    // The database is connected when needed; a run holds its run lock, so
    // nothing imports meanwhile. Raises platform::Exception saying why when
    // the copy cannot be made (a directory that may not be written, a full
    // disk, a table that cannot be read); no file is left then, and the
    // database was only read.
    static RunCopy Take(db::TDatabase& database, const std::string& directory);

    // After the run's last write, the marker's or a failed import's: saves
    // the rows the run inserted into the copy (rows of kind 0 whose key
    // lies below the copy's smallest key of kind 0 of their table: by the
    // import's key rule, nobody else's) and returns their counts and keys.
    // A second call records afresh. Raises platform::Exception when the
    // copy cannot be written.
    InsertedCounts RecordInserted(db::TDatabase& database);

    const std::string& Path() const { return FPath; }

    // "kopia-DBU_12062013-20261213-142501.sqlite": the marker's name and
    // the local time.
    static std::string FileName(std::time_t when);

    // The key the run's inserts into a table lie below: the copy's smallest
    // key of kind 0 of that table, or 0 when it had none, as the import
    // reads an empty table's smallest key.
    static std::int64_t KeysBelow(CopyFile& file, const db::CatalogueTable& table);
    // The condition (SQL) of the rows a run inserted into the table: of
    // kind 0, their key below that.
    static std::string InsertedCondition(const db::CatalogueTable& table, std::int64_t below);

private:
    explicit RunCopy(std::string path) : FPath(std::move(path)) {}

    std::string FPath; // in the system's bytes
};

} // namespace app
