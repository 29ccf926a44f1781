/*
 * Writes and reads a run's copy in a SQLite file opened through SQLite's C interface rather than
 * the workshop engine. Create and Open are the only ways to obtain a CopyFile; both end in Open,
 * which makes a first read so that a file that is no database is refused at once. Exec, CopyRows
 * and Select all report failures through Fail, which throws EFileError naming the path. Texts
 * cross the boundary converted: Windows-1250 to UTF-8 going in, and back coming out.
 */
#include "app/CopyFile.h"

#include "db/TDataSet.h"
#include "db/TField.h"
#include "platform/base/Exception.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace app {
namespace {

// A statement finalized with its scope.
struct StatementFinalizer {
    // Lets an early throw from Fail, or a normal return, free the prepared statement without a
    // separate cleanup path.
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// A name as SQL writes it, in double quotes: the workshop's column names
// are whatever its application gave them.
std::string QuotedName(const std::string& name) {
    // Example: the name ab"c becomes "AB""C". Upper-casing keeps the stored name equal to the one
    // HasTable looks up.
    std::string out = "\"";
    for (char ch : platform::Win1250ToUtf8(platform::AnsiUpperCase(name))) {
        out.push_back(ch);
        if (ch == '"')
            out.push_back(ch);
    }
    out.push_back('"');
    return out;
}

} // namespace

void CopyFile::Closer::operator()(sqlite3* database) const {
    sqlite3_close_v2(database);
}

CopyFile::CopyFile(std::string path, std::unique_ptr<sqlite3, Closer> database)
    : FPath(std::move(path)), FDatabase(std::move(database)) {}

CopyFile::CopyFile(CopyFile&&) noexcept = default;
CopyFile& CopyFile::operator=(CopyFile&&) noexcept = default;
CopyFile::~CopyFile() = default;

CopyFile CopyFile::Create(const std::string& path) {
    // Made here, not by SQLite, so that the system's own reason comes back
    // (SQLite says only "unable to open database file"), and a file of that
    // name is never taken over. An empty file is an empty database.
    const int fd = platform::FileOpen(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // O_EXCL makes an existing file of that name fail here with EEXIST, so the file is never taken
    // over.
    if (fd < 0)
        throw platform::EFileError("Cannot create file " + platform::ShownPath(path) + ": " +
                                   std::strerror(errno));
    ::close(fd);
    try {
        return Open(path);
    } catch (...) {
        // Only reached after this call created the file, so the half-made file removed is the
        // run's own.
        platform::DeleteFile(path);
        throw;
    }
}

CopyFile CopyFile::Open(const std::string& path) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // SQLite can hand back a connection even when the open fails; taking it over here closes it on
    // every path.
    std::unique_ptr<sqlite3, Closer> database(raw);
    if (rc != SQLITE_OK)
        throw platform::EFileError(
            "Cannot open file " + platform::ShownPath(path) + ": " +
            (database ? platform::Utf8ToWin1250(sqlite3_errmsg(raw)) : sqlite3_errstr(rc)));
    // Extended codes are switched on, which is why Fail masks the code down to its low byte before
    // comparing it with the primary codes.
    sqlite3_extended_result_codes(raw, 1);
    CopyFile file(path, std::move(database));
    // The first read of the file: one that is no database fails here.
    file.Exec("select count(*) from sqlite_schema");
    return file;
}

void CopyFile::Fail() const {
    std::string message = platform::ShownPath(FPath);
    message += ": ";
    message += platform::Utf8ToWin1250(sqlite3_errmsg(FDatabase.get()));
    // SQLite's "disk I/O error" says nothing of the cause; the system's
    // word does (a full disk, a file-size limit).
    const int code = sqlite3_errcode(FDatabase.get()) & 0xFF;
    // sqlite3_system_errno is zero when no system call failed, and then nothing is appended.
    if (const int error = sqlite3_system_errno(FDatabase.get());
        error != 0 && (code == SQLITE_IOERR || code == SQLITE_FULL)) {
        message += " (";
        message += std::strerror(error);
        message += ")";
    }
    throw platform::EFileError(message);
}

void CopyFile::Exec(const std::string& sql) {
    if (sqlite3_exec(FDatabase.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail();
}

bool CopyFile::HasTable(const std::string& table) {
    // The name is upper-cased to match what CopyRows creates through QuotedName, so a table is
    // found whatever case the caller uses.
    return !Select("select 1 from sqlite_schema where type = 'table' and name = ?1",
                   {platform::AnsiUpperCase(table)})
                .rows.empty();
}

void CopyFile::CopyRows(const std::string& table, db::TDataSet& rows) {
    const int columns = rows.getFieldCount();
    // An existing table is reused as it is: its columns are not checked against the data set, and
    // rows are appended to what is already there.
    if (!HasTable(table)) {
        std::string create = "create table " + QuotedName(table) + " (";
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                create += ", ";
            create += QuotedName(rows.Fields(c)->getFieldName());
        }
        create += ")";
        Exec(create);
    }
    std::string insert = "insert into " + QuotedName(table) + " values (";
    for (int c = 0; c < columns; ++c)
        insert += c == 0 ? "?" : ", ?";
    insert += ")";
    sqlite3_stmt* raw = nullptr;
    // Each row is inserted through one prepared statement that is reset and rebound, rather than
    // prepared again for every record.
    if (sqlite3_prepare_v2(FDatabase.get(), insert.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        Fail();
    const Statement statement(raw);
    // One buffer is shared by every text column; SQLITE_TRANSIENT makes SQLite take its own copy,
    // so overwriting it for the next column is harmless.
    std::string utf8;
    for (rows.First(); !rows.getEof(); rows.Next()) {
        for (int c = 0; c < columns; ++c) {
            const db::Value& value = rows.CurrentValue(static_cast<std::size_t>(c));
            int rc = SQLITE_OK;
            switch (value.kind()) {
            case db::Value::Kind::Null:
                rc = sqlite3_bind_null(raw, c + 1);
                break;
            case db::Value::Kind::Integer:
                rc = sqlite3_bind_int64(raw, c + 1, value.integer());
                break;
            case db::Value::Kind::Float:
                rc = sqlite3_bind_double(raw, c + 1, value.real());
                break;
            case db::Value::Kind::Text:
                utf8 = platform::Win1250ToUtf8(value.text());
                rc = sqlite3_bind_text(raw, c + 1, utf8.data(), static_cast<int>(utf8.size()),
                                       SQLITE_TRANSIENT);
                break;
            }
            if (rc != SQLITE_OK)
                Fail();
        }
        if (sqlite3_step(raw) != SQLITE_DONE)
            Fail();
        // Reset keeps the old bindings, but every column is bound again in the next pass, so no
        // value carries over from the previous record.
        sqlite3_reset(raw);
    }
}

db::ResultSet CopyFile::Select(const std::string& sql, const std::vector<db::Value>& params) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(FDatabase.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        Fail();
    const Statement statement(raw);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const db::Value& value = params[i];
        const int index = static_cast<int>(i) + 1;
        if (value.kind() == db::Value::Kind::Integer)
            sqlite3_bind_int64(raw, index, value.integer());
        else if (value.kind() == db::Value::Kind::Text) {
            const std::string utf8 = platform::Win1250ToUtf8(value.text());
            sqlite3_bind_text(raw, index, utf8.data(), static_cast<int>(utf8.size()),
                              SQLITE_TRANSIENT);
        } else
            sqlite3_bind_null(raw, index);
    }
    db::ResultSet result;
    // Column names are known once the statement is prepared, so an empty result still carries
    // them.
    const int columns = sqlite3_column_count(raw);
    for (int c = 0; c < columns; ++c)
        result.columns.push_back(platform::Utf8ToWin1250(sqlite3_column_name(raw, c)));
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        std::vector<db::Value>& row = result.rows.emplace_back();
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(raw, c)) {
            case SQLITE_INTEGER:
                row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(raw, c)));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(raw, c));
                break;
            case SQLITE_NULL:
                row.emplace_back();
                break;
            // Any other storage class is read as bytes of the stated length and converted from
            // UTF-8.
            default:
                row.emplace_back(platform::Utf8ToWin1250(
                    std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(raw, c)),
                                     static_cast<std::size_t>(sqlite3_column_bytes(raw, c)))));
            }
        }
    }
    // Stepping stops on the first result other than a row; any code except SQLITE_DONE throws, and
    // the rows read so far are dropped.
    if (rc != SQLITE_DONE)
        Fail();
    return result;
}

} // namespace app
