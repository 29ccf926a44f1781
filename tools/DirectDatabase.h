#pragma once
// A workshop database reached past the engine: SQLite's library on
// tables.sqlite, or libpq on a server. UTF-8 SQL in, UTF-8 text out. The
// tests set up and check what the database really holds with it, and a
// session of its own can hold locks while the program runs.

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace tools {

class DirectDatabase {
public:
    // Opens the file (read and write; a busy database is waited for up to
    // 5 s), or connects to the server with a libpq connection string, in
    // UTF-8 and with dates as the engine writes them. Throws
    // std::runtime_error with the library's message when it cannot.
    static DirectDatabase OpenFile(const std::string& tablesFile);
    static DirectDatabase Connect(const std::string& conninfo);

    DirectDatabase(DirectDatabase&&) noexcept;
    DirectDatabase& operator=(DirectDatabase&&) noexcept;
    ~DirectDatabase();

    // Runs UTF-8 statements (several, separated by ";"); throws
    // std::runtime_error with the database's message when one fails.
    void exec(const std::string& utf8Sql);
    // Every row, every column as text (NULL as a null QString).
    QList<QStringList> rows(const std::string& utf8Sql);

private:
    struct Handle;
    explicit DirectDatabase(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> FHandle;
};

} // namespace tools
