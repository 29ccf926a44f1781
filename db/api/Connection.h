#pragma once
// The driver seam: everything the engine's objects need of a database, and
// nothing more. Two drivers implement it, chosen by OpenConnection (db/drivers)
// from the alias's parameters: the embedded SQLite file (the default) and a
// PostgreSQL server (DRIVER=POSTGRESQL); no caller knows which it talks to.
//
// Every text crossing the seam (statements, names, values, messages) is
// Windows-1250; each driver converts to its storage's encoding itself.
// Every failure is an EDBEngineError.

#include "db/api/EDBEngineError.h"
#include "db/api/Value.h"

#include <memory>
#include <string>
#include <vector>

namespace db {

struct ResultSet {
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows; // each row has columns.size() values
};

struct ColumnInfo {
    std::string name;
    std::string declaredType; // as the table's definition writes it
};

struct TableInfo {
    std::string name;
    std::vector<ColumnInfo> columns;     // in the table's order
    std::vector<std::string> primaryKey; // key columns in key order; empty when none
};

class Connection {
public:
    virtual ~Connection() = default;

    // Runs one statement that returns rows and fetches them all. A statement
    // that returns no columns fails before it runs, so an insert handed to
    // Select never takes effect. params bind to ?1, ?2, ...
    virtual ResultSet Select(const std::string& sql, const std::vector<Value>& params) = 0;
    // The same into a result set the caller keeps from one select to the
    // next, whose columns and rows it replaces: a driver may use its room
    // again, so that a run of small selects allocates little. On a failure
    // it holds nothing of use.
    virtual void SelectInto(const std::string& sql, const std::vector<Value>& params,
                            ResultSet& into) {
        into = Select(sql, params);
    }

    // Runs one statement to its end; returns the number of rows it changed.
    virtual int Execute(const std::string& sql, const std::vector<Value>& params) = 0;

    // The columns and primary key of a table; fails when there is no such table.
    virtual TableInfo DescribeTable(const std::string& table) = 0;

    // The run lock of this database: one holder at a time, across the
    // processes and workstations that share it. True when this connection
    // took it (or holds it already), false when someone else holds it; any
    // other failure raises. It goes with ReleaseRunLock, or with the
    // connection, however the process ends.
    virtual bool TryLockRun() = 0;
    // Ends the run, however it went: lets the lock go, after tidying what a
    // driver keeps only while it writes. Never raises.
    virtual void ReleaseRunLock() = 0;

    // Commits are relaxed by default: a crash may lose the last ones, never
    // a commit without the ones before it. With durable set, each statement
    // that follows is on disk when it returns, and nothing after it has to
    // succeed for that to hold.
    virtual void SetDurableCommits(bool durable) = 0;

    // With deferred set, Execute may return before its statement's answer
    // is in, with -1 for the rows changed: the answer is collected with a
    // later statement's, and a failure is raised by that later call, as an
    // EEarlierStatementError with the statement's own message, before
    // anything else is written. Setting it off collects every answer still
    // on its way and raises such a failure; so does any call that is not a
    // select or an Execute. Off by default; a driver that has nothing to
    // gain runs every statement to its end either way.
    virtual void SetWritesDeferred(bool deferred) = 0;

    // A select that the caller runs later (Select, the same text, no
    // parameters), handed over ahead of its turn, so that its answer
    // travels while the answers of the statements before it are still on
    // their way. The driver runs it when it likes, before its turn: it may
    // not see what the caller writes in between, and the caller allows for
    // that. Its answer serves the first Select of that text; one answer for
    // each call. Calls other than Select, Execute and these two drop the
    // answers still kept. Returns false when nothing was sent: a driver
    // that runs every statement at its turn (its file answers at once), or a
    // statement that is no plain lookup.
    virtual bool SendAhead(const std::string&) { return false; }
    // The rows of the oldest select sent ahead with this text, before its
    // turn, waited for if need be; its turn gets the same answer. Fails
    // when none was sent, or with the select's own failure.
    virtual ResultSet ReadAhead(const std::string&) {
        throw EDBEngineError("The statement was not sent ahead of its turn");
    }

    // Which database this connection reaches, the same text for every
    // connection to it from this workstation: "SQLite " and the tables
    // file's absolute path (links resolved), or "PostgreSQL " and the
    // server, port and database name as libpq connected to them. What a
    // file kept beside a run (its copy) names its database by.
    virtual std::string Identity() const = 0;
};

} // namespace db
