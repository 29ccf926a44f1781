#pragma once
// Statements the engine ran, run again straight on the database's library:
// the import benchmark's floors. Each statement comes as the engine saw it
// (Windows-1250); its literals are taken out as the drivers take them
// (db::LiteralParameters), so that statements differing only in their values
// share one prepared shape. Nothing here knows the import: the keys its
// inserts carry are the keys it found, and replaying into a database like
// the one it ran on leaves the same rows.

#include <memory>
#include <string>
#include <vector>

namespace tools {

class StatementReplay {
public:
    // Shapes every statement; the shapes are ready before any floor runs.
    explicit StatementReplay(const std::vector<std::string>& win1250Statements);
    ~StatementReplay();
    StatementReplay(const StatementReplay&) = delete;
    StatementReplay& operator=(const StatementReplay&) = delete;

    std::size_t size() const;

    // On a SQLite tables file, in the log mode the engine keeps: each shape
    // prepared once, its values bound, every statement committed on its own.
    // Returns the number of statements run.
    long long OnSqlite(const std::string& tablesFile) const;

    // On a server (a libpq connection string), each statement's text as the
    // driver translates it, sent on its own and waited for, committed on its
    // own with synchronous_commit off, as the driver's session has it: what a
    // client that neither prepares nor pipelines takes.
    long long NaiveOnServer(const std::string& conninfo) const;

    // On a server, each shape prepared once as the driver prepares it, every
    // statement sent in one stream without waiting for any answer, each
    // committed on its own with synchronous_commit off: the server's own
    // work, which no client can go below.
    long long PipelinedOnServer(const std::string& conninfo) const;

private:
    struct Shapes;
    std::unique_ptr<Shapes> FShapes;
};

} // namespace tools
