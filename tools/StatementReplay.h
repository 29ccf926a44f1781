#pragma once
// Statements the engine ran, run again straight on the database's library:
// the import benchmark's floors. The statements are read one after the other
// from a record file, each as the engine saw it (Windows-1250) and ended by
// a NUL, so a replay holds no more than one statement at a time. Their
// literals are taken out as the drivers take them (db::LiteralParameters,
// with the drivers' memo of recent shapes), so that statements differing
// only in their values share one prepared shape. Nothing here knows the
// import: the keys its inserts carry are the keys it found, and replaying
// into a database like the one it ran on leaves the same rows.

#include <string>

namespace tools {

class StatementReplay {
public:
    explicit StatementReplay(std::string recordFile);

    // On a SQLite tables file, set up as the driver sets up one on a local
    // disk (its log, its flushes): each shape prepared once, its values
    // bound, every statement committed on its own.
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
    // Calls run(utf8, shape) for every statement of the record, in order;
    // a statement without literals to take is its own shape.
    template <class Run> long long ForEach(Run run) const;

    std::string FRecordFile;
};

} // namespace tools
