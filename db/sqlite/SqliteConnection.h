#pragma once
// The SQLite driver: the tables of an alias live in one file, tables.sqlite,
// in the alias's directory. Statements arrive in Windows-1250 and are handed
// to SQLite as written, in UTF-8, with the two dialect points the program
// relies on made to hold: upper() upper-cases by the Windows-1250 table, and
// a month/day/year literal inserted into a DATE column is stored as an ISO
// date.

#include "db/api/Connection.h"
#include "db/sql/LiteralParameters.h"
#include "db/sql/ShapeMemo.h"
#include "db/sqlite/StatementCache.h"
#include "db/sqlite/TextWidths.h"

#include "platform/base/FileLock.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// SQLite's own handles; only the driver's sources see the library itself.
struct sqlite3;
struct sqlite3_stmt;

namespace db {

struct SqliteCloser {
    void operator()(sqlite3* database) const;
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

class SqliteConnection final : public Connection {
public:
    static constexpr const char* kFileName = "tables.sqlite";
    // The file beside the tables that a run holds locked.
    static constexpr const char* kRunLockName = "mmw-update.lock";

    // Opens <directory>/tables.sqlite for reading and writing; it is never
    // created here. Failures raise EDBEngineError naming the file.
    static std::unique_ptr<SqliteConnection> Open(const std::string& directory);
    // <directory>/tables.sqlite, with one separator between.
    static std::string TablesFile(const std::string& directory);
    // The version of the SQLite library linked in, "3.40.1".
    static std::string LibraryVersion();

    ResultSet Select(const std::string& sql, const std::vector<Value>& params) override;
    void SelectInto(const std::string& sql, const std::vector<Value>& params,
                    ResultSet& into) override;
    int Execute(const std::string& sql, const std::vector<Value>& params) override;
    TableInfo DescribeTable(const std::string& table) override;
    // The run lock is an exclusive lock on kRunLockName in the database's
    // directory: a lock of the open file, which the file system carries to
    // every host that shares the directory. The file stays, with the
    // tables' group and read/write bits, so that every user who may write
    // the tables may take it next.
    bool TryLockRun() override;
    void ReleaseRunLock() override;
    void SetDurableCommits(bool durable) override;
    // Every statement runs to its end here: the file answers at once.
    void SetWritesDeferred(bool) override {}
    std::string Identity() const override;

    std::size_t CachedStatements() const { return FStatements.size(); }

    // Tells the driver whether a database directory lies on a network file
    // system; by default the file system is asked. For tests, which can
    // mount no share; nullptr restores the default.
    using NetworkProbe = bool (*)(const std::string& directory);
    static void SetNetworkProbe(NetworkProbe probe);
    // Whether the driver takes the directory for a network file system.
    static bool OnNetworkShare(const std::string& directory);

    // Registers the Windows-1250 upper() on a connection, replacing SQLite's
    // ASCII-only one. Every connection this driver opens has it.
    static void RegisterUpper(sqlite3* database);
    // The pragmas every connection of this driver starts with, the journal
    // mode first: on a local disk, or on a network file system.
    static std::vector<const char*> Settings(bool network);
    // How the driver opens a file. A connection is used by one thread only
    // (the program's), so SQLite need not lock it around every call.
    static int OpenFlags();

private:
    // Where the shape of the statement at hand is read: into the shape an
    // earlier statement left (FShapeRoom), over its texts and values, so
    // that a run of statements allocates nothing for its shapes. A statement
    // run inside another (the driver's own look at a table) finds that one
    // taken and uses one of its own. Declared before the statement's use,
    // so the texts bound from it outlive it.
    class ShapeRoom {
    public:
        explicit ShapeRoom(SqliteConnection& connection) {
            if (!connection.FShapeRoomTaken) {
                connection.FShapeRoomTaken = true;
                FTaken = &connection.FShapeRoomTaken;
                FShape = &connection.FShapeRoom;
            }
        }
        ~ShapeRoom() {
            if (FTaken)
                *FTaken = false;
        }
        ShapeRoom(const ShapeRoom&) = delete;
        ShapeRoom& operator=(const ShapeRoom&) = delete;
        StatementShape& shape() { return *FShape; }
        const StatementShape& shape() const { return *FShape; }
        bool used = false; // the statement runs by the shape

    private:
        bool* FTaken = nullptr;
        StatementShape FOwn;
        StatementShape* FShape = &FOwn;
    };

    SqliteConnection(SqliteHandle database, std::string directory, bool network,
                     bool widthsByTriggers)
        : FDatabase(std::move(database)), FWidthsByTriggers(widthsByTriggers),
          FDirectory(std::move(directory)), FNetwork(network) {}

    // The statement of a UTF-8 text, from the cache or fresh, with the
    // widths of what it writes held for the values that will be bound to it
    // (TextWidths): by the driver's own check while it can see what the
    // statement writes, else by the triggers from then on.
    CachedStatement& Prepare(const std::string& utf8, const std::vector<Value>& values,
                             TextWidths::Encoding encoding);
    // A cached statement found, its widths held for the values; nullptr
    // when none was found, or when it is to be prepared again with the
    // triggers.
    CachedStatement* Held(CachedStatement* cached, const std::vector<Value>& values,
                          TextWidths::Encoding encoding);
    // The cached statement of a shape: through the link of its skeleton
    // while the cache has not changed since, else by its text.
    CachedStatement* FindShape(const StatementShape& shape);
    // The plan of the widths of a text about to be prepared, held for the
    // values; none once the triggers hold the widths.
    std::optional<TextWidths::Plan> PlanWidths(const std::string& utf8,
                                               const std::vector<Value>& values,
                                               TextWidths::Encoding encoding);
    // Makes the triggers hold the widths from now on.
    void HoldWidthsByTriggers();
    // A fresh statement; nullptr when SQLite rejects the text (its message
    // is then the connection's error).
    StatementHandle Compile(const std::string& utf8, const char*& tail);
    // Checks that nothing but blanks follows the statement, and caches it
    // with the plan of its widths.
    CachedStatement& Accept(const std::string& utf8, StatementHandle statement, const char* tail,
                            std::optional<TextWidths::Plan> widths);
    // The statement of the room's shape, from the cache or fresh. A shape
    // SQLite rejects is dropped (room.used cleared), and the text as
    // written is prepared.
    CachedStatement& PrepareShape(ShapeRoom& room, const std::string& utf8);
    // The statement a call runs: by the shape of its literals when the
    // caller binds nothing of its own (room.used set), else as written.
    CachedStatement& PrepareRun(const std::string& sql, const std::vector<Value>& params,
                                ShapeRoom& room);
    void BindRun(sqlite3_stmt* statement, const std::vector<Value>& params, const ShapeRoom& room);
    void Bind(sqlite3_stmt* statement, const std::vector<Value>& params);
    void BindLiterals(sqlite3_stmt* statement, const std::vector<Value>& literals);
    // The names of a select's result columns, read from SQLite only when
    // the statement is new or SQLite has prepared it again.
    static const std::vector<std::string>& ColumnNames(CachedStatement& entry);
    // A UTF-8 statement with its month/day/year literals of DATE columns
    // made ISO dates.
    std::string RewriteDates(const std::string& utf8);
    // One step: true on a row, false at the end; a failure raises.
    bool StepRow(sqlite3_stmt* statement);
    std::optional<std::vector<ColumnInfo>> Columns(const std::string& table);
    [[noreturn]] void Fail() const;

    // Declared first, so the statements (which belong to it) go before it.
    SqliteHandle FDatabase;
    StatementCache FStatements;
    ShapeMemo FShapes;
    StatementShape FShapeRoom; // see ShapeRoom
    bool FShapeRoomTaken = false;
    // Column lists of the tables date literals were checked against,
    // keyed by the upper-cased table name.
    std::map<std::string, std::vector<ColumnInfo>> FColumns;
    // Columns, as the checks of widths and dates ask for them: made once,
    // not at every statement.
    const TextWidths::ColumnLookup FColumnLookup = [this](const std::string& table) {
        return Columns(table);
    };
    // The cached statements of the shapes the memo read lately, by their
    // skeleton: the memo has told the shape already, and its statement is
    // found without comparing texts again.
    struct ShapeLink {
        std::uint64_t skeleton = 0;
        std::uint64_t generation = 0; // StatementCache::generation()
        CachedStatement* entry = nullptr;
    };
    std::array<ShapeLink, 16> FLinks{};
    // Rows of earlier selects, kept with their room for the rows of the
    // next ones: a lookup that finds nothing and one that finds a row
    // follow each other all through an import.
    static constexpr std::size_t kSpareRows = 16;
    std::vector<std::vector<Value>> FSpareRows;
    // Whether triggers hold the widths of text columns: they do once a
    // statement needs them, for the connection's life; until then the
    // driver checks them (the plans in the statement cache).
    bool FWidthsByTriggers;
    std::string FDirectory; // Windows-1250, as the alias gives it
    bool FNetwork;          // on a network file system: rollback journal
    platform::FileLock FRunLock;
};

} // namespace db
