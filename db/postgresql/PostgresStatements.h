#pragma once
// The server driver's statements and their preparation. A statement of the
// program's text is prepared on the server once and run again with its
// values: its literals become parameters (LiteralParameters, remembered
// by shape in ShapeMemo), each typed as the server would type the literal
// where it stands, and the prepared statements are kept under names of
// this process's own, the most recently used of them (LruMap). A text the
// server rejects as a shape runs as written, prepared for that one run.
// Texts and values cross in UTF-8; the dialect points of PostgresDialect
// are rewritten on the way in. The rows of an answer come back as the
// embedded driver gives them.

#include "db/api/Connection.h"
#include "db/postgresql/LibpqHandles.h"
#include "db/postgresql/PostgresDialect.h"
#include "db/postgresql/PostgresPipeline.h"
#include "db/sql/LruMap.h"
#include "db/sql/ShapeMemo.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace db {

class PostgresStatements {
public:
    struct Prepared {
        std::string name;
        std::vector<std::string> columns; // the result's, as Select names them
        bool readOnly = false;            // a select that changes nothing, safe to send ahead
    };
    using Values = PostgresPipeline::Values;
    // A statement ready to run: prepared under a name, with its values.
    struct Run {
        const Prepared* prepared = nullptr;
        std::string key; // of the prepared statement; empty for the unnamed one
        Values values;
    };
    struct Hooks {
        // Whether the connection is gone (broken, or given up).
        std::function<bool()> lost;
        // Raises the failure of a result (nullptr: the connection's own).
        std::function<void(const PGresult*)> fail;
    };

    PostgresStatements(PostgresPipeline& pipeline, Hooks hooks);

    // The statement (Windows-1250) with its values, prepared when it is
    // new; raises the server's error when it cannot be.
    Run Prepare(const std::string& sql, const std::vector<Value>& params, ServerEncoding encoding);
    // The server forgot every prepared statement (a new session).
    void Forget();

    static PostgresPipeline::Statement StatementOf(const Run& run);
    // The rows of an answer, named and typed as the embedded driver gives
    // them.
    static ResultSet Rows(const PGresult* result, const Prepared& prepared);
    // The mark the names of this process's prepared statements begin with.
    static const std::string& Prefix();

private:
    static constexpr std::size_t kCapacity = 64;

    // Prepares and describes a statement under a name ("" for the unnamed
    // one): its result's column names, or nullopt with the server's error.
    std::optional<std::vector<std::string>> PrepareNamed(const std::string& name,
                                                         const std::string& serverSql,
                                                         const std::vector<Oid>& types,
                                                         PgResultHandle& error);
    // Prepares a statement under a name of its own, kept for reuse;
    // nullptr with the server's error when it is rejected.
    const Prepared* PrepareShape(const std::string& serverSql, const std::vector<Oid>& types,
                                 const std::string& key, PgResultHandle& error);
    // Prepares the text unnamed, for one use; nullptr with the server's
    // error when it is rejected.
    const Prepared* PrepareOnce(const std::string& serverSql, const std::vector<Oid>& types,
                                PgResultHandle& error);
    // Lets a prepared statement go on the server.
    void Deallocate(const std::string& name);

    PostgresPipeline& FPipeline;
    Hooks FHooks;
    ShapeMemo FShapes;
    // Prepared statements by their key (server text and parameter types).
    LruMap<std::string, Prepared> FPrepared;
    Prepared FOnce; // the unnamed statement
    unsigned long FNextName = 0;
};

} // namespace db
