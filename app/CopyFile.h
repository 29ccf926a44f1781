#pragma once
// The file a run's copy lives in: a small SQLite file of the program's own,
// reached through SQLite's library directly. It is no workshop database: no
// alias names it, and none of the engine's ways with the workshop's file
// (its journal mode, the run lock, the widths of its columns) belong to it.
// Its tables have no declared types, so every value keeps the kind it had
// in the workshop database. Texts are stored in UTF-8, so other tools read
// the file, and come back in the program's Windows-1250.

#include "db/api/Connection.h"

#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace db {
class TDataSet;
}

namespace app {

class CopyFile {
public:
    // A new file at path; one there already is refused. Raises
    // platform::EFileError with the system's reason (a directory that may
    // not be written, a full disk).
    static CopyFile Create(const std::string& path);
    // An existing file, for reading and writing. Raises EFileError when it
    // is missing or no SQLite file.
    static CopyFile Open(const std::string& path);

    CopyFile(CopyFile&&) noexcept;
    CopyFile& operator=(CopyFile&&) noexcept;
    ~CopyFile();

    const std::string& Path() const { return FPath; }

    // Runs statements (plain ASCII SQL, several separated by ";").
    void Exec(const std::string& sql);
    // Creates the table with the open data set's columns, when it is not
    // there yet, and appends every record of the data set to it.
    void CopyRows(const std::string& table, db::TDataSet& rows);
    // Every row of a select; the columns as the select names them.
    db::ResultSet Select(const std::string& sql, const std::vector<db::Value>& params = {});
    bool HasTable(const std::string& table);

private:
    struct Closer {
        void operator()(sqlite3* database) const;
    };
    CopyFile(std::string path, std::unique_ptr<sqlite3, Closer> database);
    [[noreturn]] void Fail() const;

    std::string FPath; // in the system's bytes
    std::unique_ptr<sqlite3, Closer> FDatabase;
};

} // namespace app
