/*
 * Runs SQL straight against a workshop database, either a SQLite file or a PostgreSQL server,
 * behind one Handle. OpenFile sets Handle's file pointer and Connect its server pointer, and every
 * call picks its backend by whether server is non-null. exec runs statements and discards their
 * results; rows returns each cell as a QString, null for SQL NULL. Errors become
 * std::runtime_error carrying the library's message and the SQL.
 */
#include "tools/DirectDatabase.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <stdexcept>

namespace tools {

struct DirectDatabase::Handle {
    sqlite3* file = nullptr;
    PGconn* server = nullptr;

    // Closes whichever connection exists. This also runs when OpenFile or Connect throws, freeing
    // handles the libraries return even on failure.
    ~Handle() {
        if (file)
            sqlite3_close_v2(file);
        if (server)
            PQfinish(server);
    }

    [[noreturn]] void Fail(const std::string& utf8Sql) const {
        const std::string message = file ? sqlite3_errmsg(file) : PQerrorMessage(server);
        throw std::runtime_error(message + " in: " + utf8Sql);
    }

    // The server's answer to the whole text; only its last statement's rows.
    PGresult* Run(const std::string& utf8Sql) const {
        // A null result from PQexec has status PGRES_FATAL_ERROR, so it fails here too; the result
        // is cleared before throwing.
        PGresult* result = PQexec(server, utf8Sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            PQclear(result);
            Fail(utf8Sql);
        }
        return result;
    }
};

// The moves and destructor are defined here, where Handle is complete, because unique_ptr must see
// the whole type to delete it.
DirectDatabase::DirectDatabase(std::unique_ptr<Handle> handle) : FHandle(std::move(handle)) {}
DirectDatabase::DirectDatabase(DirectDatabase&&) noexcept = default;
DirectDatabase& DirectDatabase::operator=(DirectDatabase&&) noexcept = default;
DirectDatabase::~DirectDatabase() = default;

DirectDatabase DirectDatabase::OpenFile(const std::string& tablesFile) {
    auto handle = std::make_unique<Handle>();
    const int rc =
        sqlite3_open_v2(tablesFile.c_str(), &handle->file, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK)
        throw std::runtime_error(
            "cannot open " + tablesFile + ": " +
            (handle->file ? sqlite3_errmsg(handle->file) : sqlite3_errstr(rc)));
    // Waits up to 5000 ms on a locked database before a statement reports busy.
    sqlite3_busy_timeout(handle->file, 5000);
    return DirectDatabase(std::move(handle));
}

DirectDatabase DirectDatabase::Connect(const std::string& conninfo) {
    auto handle = std::make_unique<Handle>();
    handle->server = PQconnectdb(conninfo.c_str());
    if (PQstatus(handle->server) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot connect: ") + PQerrorMessage(handle->server));
    DirectDatabase database(std::move(handle));
    // UTF-8 text both ways, and dates printed in ISO form, year first.
    database.exec("SET client_encoding = 'UTF8'; SET DateStyle = 'ISO, MDY'");
    return database;
}

void DirectDatabase::exec(const std::string& utf8Sql) {
    if (FHandle->server) {
        PQclear(FHandle->Run(utf8Sql));
        return;
    }
    char* error = nullptr;
    if (sqlite3_exec(FHandle->file, utf8Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(message + " in: " + utf8Sql);
    }
}

QList<QStringList> DirectDatabase::rows(const std::string& utf8Sql) {
    QList<QStringList> result;
    if (FHandle->server) {
        // PQclear frees the result when this scope ends, also when building a row throws.
        std::unique_ptr<PGresult, decltype(&PQclear)> answer(FHandle->Run(utf8Sql), &PQclear);
        for (int r = 0; r < PQntuples(answer.get()); ++r) {
            QStringList row;
            for (int c = 0; c < PQnfields(answer.get()); ++c)
                row.append(PQgetisnull(answer.get(), r, c)
                               ? QString()
                               : QString::fromUtf8(PQgetvalue(answer.get(), r, c),
                                                   PQgetlength(answer.get(), r, c)));
            result.append(row);
        }
        return result;
    }
    sqlite3_stmt* raw = nullptr;
    // prepare compiles only the first statement of the text, so rows on the file runs just that
    // one.
    if (sqlite3_prepare_v2(FHandle->file, utf8Sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        FHandle->Fail(utf8Sql);
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, &sqlite3_finalize);
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < sqlite3_column_count(statement.get()); ++c) {
            // NULL is tested before reading text, because sqlite3_column_text gives no string for
            // it. The byte length is passed, so zero bytes inside a value survive.
            if (sqlite3_column_type(statement.get(), c) == SQLITE_NULL) {
                row.append(QString());
                continue;
            }
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), c));
            row.append(QString::fromUtf8(text, sqlite3_column_bytes(statement.get(), c)));
        }
        result.append(row);
    }
    if (rc != SQLITE_DONE)
        FHandle->Fail(utf8Sql);
    return result;
}

} // namespace tools
