/*
 * Builds the demo workshop database, either as a SQLite file or inside a PostgreSQL server
 * database, and writes the alias file section that points the engine at it. Create claims the
 * tables file exclusively, opens it with SQLite and sets the journal mode; Fill then runs the
 * schema and inserts kStaff in one transaction, and any failure deletes the file and its side
 * files. CreateOnServer does the same work over libpq inside one transaction, and backs out when
 * any workshop table already exists. Both alias writers go through WriteAlias, which keeps every
 * other section of an existing alias file and replaces only the section named kAliasName.
 */
#include "tools/DemoDatabase.h"

#include "db/api/EDBEngineError.h"
#include "db/config/EngineConfig.h"
#include "db/postgresql/PostgresConnection.h"
#include "db/sqlite/SqliteConnection.h"
#include "platform/base/Exception.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"
#include "tools/Schema.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tools {

using db::EDBEngineError;
using db::EngineConfig;
using db::PgConnHandle;
using db::PgResultHandle;
using db::PostgresConnection;
using db::SqliteConnection;
using db::SqliteHandle;
using db::StatementHandle;

namespace {

// One PERSONEL row. rights and enciphered are written as UPRAWNIENIA and KODOWANIE, and the text
// fields are bound as they are.
struct StaffMember {
    const char* id;
    const char* password;
    const char* name; // UTF-8, as the file stores it
    const char* address;
    const char* phone;
    const char* email;
    int rights;
    const char* position;
    int enciphered;
};

// AD's HASLO is the password 1234 enciphered with the login's fixed key.
constexpr StaffMember kStaff[] = {
    {"AD", "efhbikab", "Adam Dąbrowski", "ul. Łąkowa 5, 90-001 Łódź", "42 631 22 10",
     "adam.dabrowski@warsztat.pl", 1, "Kierownik serwisu", 1},
    {"AP", "ADMIN", "Agnieszka Półtorak", "ul. Źródlana 12, 31-444 Kraków", "12 411 05 07",
     "agnieszka.poltorak@warsztat.pl", 1, "Administrator", 0},
    {"PR", "PRAC", "Przemysław Żółkiewski", "ul. Świętokrzyska 3, 25-001 Kielce", "41 344 90 12",
     "p.zolkiewski@warsztat.pl", 2, "Mechanik", 0},
};

// Makes a directory and its missing parents.
void MakePath(const std::string& directory) {
    // Walks each slash-delimited prefix, starting the search at 1 so a leading slash is not taken
    // as a level: /a/b gives /a, then /a/b once find returns npos.
    for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
        const std::string level = directory.substr(0, slash);
        // A failed CreateDir is only an error when the level still does not exist afterwards, so a
        // directory made meanwhile by another process passes.
        if (!level.empty() && !platform::DirectoryExists(level) && !platform::CreateDir(level) &&
            !platform::DirectoryExists(level))
            throw platform::EFileError("Cannot create directory " + platform::ShownPath(level) +
                                       ": " + std::strerror(errno));
        if (slash == std::string::npos)
            break;
    }
}

// SQLITE_DONE counts as success because sqlite3_step ends an insert with it. The message is turned
// into Windows-1250 for the program's exceptions.
void Check(sqlite3* database, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
        throw EDBEngineError(platform::Utf8ToWin1250(sqlite3_errmsg(database)));
}

void Fill(sqlite3* database) {
    // Schema and staff go in one transaction, so a failure part way commits no partial tables.
    Check(database, sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr));
    Check(database, sqlite3_exec(database, SchemaSql(), nullptr, nullptr, nullptr));
    sqlite3_stmt* raw = nullptr;
    Check(database,
          sqlite3_prepare_v2(database,
                             "insert into PERSONEL (IDENTYFIKATOR, HASLO, NAZWA, ADRES, TELEFON1, "
                             "TELEFON2, EMAIL, PROWIZJA_MATERIAL, PROWIZJA_USLUGA, UPRAWNIENIA, "
                             "STANOWISKO, KODOWANIE, NOWE_UPRAWNIENIA, BLOKADA_INTERFEJSU, "
                             "TYLKO_MENU_WYBRANE) values (?1, ?2, ?3, ?4, ?5, NULL, ?6, 0, 0, ?7, "
                             "?8, ?9, 0, 0, 0)",
                             -1, &raw, nullptr));
    StatementHandle insert(raw);
    // One prepared statement serves every member: it is reset before each step, then all nine
    // placeholders are rebound. SQLITE_STATIC needs no copy because kStaff's strings live for the
    // whole program.
    for (const StaffMember& m : kStaff) {
        sqlite3_reset(insert.get());
        int k = 1;
        // Binds ?1 to ?6 in the order the insert names them; k ends at 7, where the integer rights
        // go.
        for (const char* text : {m.id, m.password, m.name, m.address, m.phone, m.email})
            sqlite3_bind_text(insert.get(), k++, text, -1, SQLITE_STATIC);
        sqlite3_bind_int(insert.get(), 7, m.rights);
        sqlite3_bind_text(insert.get(), 8, m.position, -1, SQLITE_STATIC);
        sqlite3_bind_int(insert.get(), 9, m.enciphered);
        Check(database, sqlite3_step(insert.get()));
    }
    Check(database, sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr));
}

} // namespace

std::string DemoDatabase::TablesFile(const std::string& directory) {
    return SqliteConnection::TablesFile(directory);
}

bool DemoDatabase::Exists(const std::string& directory) {
    return platform::FileExists(TablesFile(directory));
}

void DemoDatabase::Create(const std::string& directory) {
    MakePath(directory);
    const std::string path = TablesFile(directory);
    // Claiming the name with O_EXCL makes "refuse an existing database"
    // hold even against another process creating it at the same moment.
    const int fd = platform::FileOpen(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    // EEXIST means the file was there before this call, so it is reported as kept and never
    // deleted; other errors are file errors.
    if (fd < 0) {
        if (errno == EEXIST)
            throw platform::Exception("The database " + platform::ShownPath(path) +
                                      " exists already; it is kept");
        throw platform::EFileError("Cannot create file " + platform::ShownPath(path) + ": " +
                                   std::strerror(errno));
    }
    ::close(fd);
    // From here on the file is one this call made, so the catch below may delete it.
    try {
        sqlite3* raw = nullptr;
        // Opened without SQLITE_OPEN_CREATE: SQLite treats the empty file made above as a new
        // database.
        const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        SqliteHandle database(raw);
        // When no handle could be allocated there is no connection to ask for a message, so the
        // text for rc is used.
        if (!database)
            throw EDBEngineError(sqlite3_errstr(rc));
        Check(database.get(), rc);
        // As the engine will run it: WAL on a local disk; on a share the
        // rollback journal a new file has, so that the first starts there
        // need not switch it back, which wants the file to itself.
        if (!SqliteConnection::OnNetworkShare(platform::ExtractFileDir(path)))
            Check(database.get(), sqlite3_exec(database.get(), "PRAGMA journal_mode=WAL", nullptr,
                                               nullptr, nullptr));
        Fill(database.get());
    } catch (...) {
        // Removes the tables file together with the WAL, shared-memory and rollback journal side
        // files SQLite may have made, then rethrows the original error.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            platform::DeleteFile(path + suffix);
        throw;
    }
}

void DemoDatabase::WriteAliasFile(const std::string& aliasFile, const std::string& directory) {
    WriteAlias(aliasFile, "PATH=" + directory + "\n", false);
}

void DemoDatabase::WriteServerAliasFile(const std::string& aliasFile, const std::string& conninfo) {
    // conninfo arrives in Windows-1250 and is stored as UTF-8. A string that may hold a password
    // makes WriteAlias write the file for its owner only.
    WriteAlias(aliasFile, "DRIVER=POSTGRESQL\nCONNINFO=" + platform::Win1250ToUtf8(conninfo) + "\n",
               PostgresConnection::MayHoldPassword(conninfo));
}

bool DemoDatabase::CreateOnServer(const std::string& conninfo) {
    // Through the driver's own connection, so a failure to connect reads
    // as the program's does.
    const auto connection = PostgresConnection::Open(platform::Utf8ToWin1250(conninfo));
    // A second, plain libpq connection does the work; the driver's connection above supplies
    // Describe for the error text.
    PgConnHandle raw(PQconnectdb(conninfo.c_str()));
    if (PQstatus(raw.get()) != CONNECTION_OK)
        throw EDBEngineError("Cannot connect to " + connection->Describe() + ": " +
                             PQerrorMessage(raw.get()));
    // Runs one statement with its parameters as text and returns the owned result. An error raises
    // EDBEngineError with the server's primary message, or the connection's message when there is
    // none.
    auto run = [&](const char* sql, int count = 0, const char* const* values = nullptr) {
        PgResultHandle result(
            PQexecParams(raw.get(), sql, count, nullptr, values, nullptr, nullptr, 0));
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char* message = PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY);
            throw EDBEngineError(
                platform::Utf8ToWin1250(message ? message : PQerrorMessage(raw.get())));
        }
        return result;
    };
    run("SET client_encoding = 'UTF8'");
    run("BEGIN");
    // to_regclass yields null for a name with no relation, so the count is how many of the five
    // tables already exist; any count but 0 backs out.
    const PgResultHandle existing =
        run("select count(*) from unnest(array['personel', 'marki', 'modele', 'wersje', "
            "'upgrade']) t where pg_catalog.to_regclass(t) is not null");
    if (std::string(PQgetvalue(existing.get(), 0, 0)) != "0") {
        run("ROLLBACK");
        return false;
    }
    // Plain CREATE TABLE: one made meanwhile by someone else fails the
    // transaction, and nothing of it stays.
    PgResultHandle schema(PQexec(raw.get(), PostgresSchemaSql()));
    if (PQresultStatus(schema.get()) != PGRES_COMMAND_OK)
        throw EDBEngineError(platform::Utf8ToWin1250(PQerrorMessage(raw.get())));
    for (const StaffMember& m : kStaff) {
        // Integers are passed as decimal text, the only form the parameter array takes; the nine
        // values fill $1 to $9 in the insert's order.
        const std::string rights = std::to_string(m.rights);
        const std::string enciphered = std::to_string(m.enciphered);
        const char* values[] = {m.id,    m.password,     m.name,     m.address,         m.phone,
                                m.email, rights.c_str(), m.position, enciphered.c_str()};
        run("insert into PERSONEL (IDENTYFIKATOR, HASLO, NAZWA, ADRES, TELEFON1, TELEFON2, EMAIL, "
            "PROWIZJA_MATERIAL, PROWIZJA_USLUGA, UPRAWNIENIA, STANOWISKO, KODOWANIE, "
            "NOWE_UPRAWNIENIA, BLOKADA_INTERFEJSU, TYLKO_MENU_WYBRANE) values ($1, $2, $3, $4, $5, "
            "NULL, $6, 0, 0, $7, $8, $9, 0, 0, 0)",
            9, values);
    }
    run("COMMIT");
    return true;
}

void DemoDatabase::WriteAlias(const std::string& aliasFile, const std::string& parameterLines,
                              bool secret) {
    std::string kept;
    if (platform::FileExists(aliasFile)) {
        const std::string old = platform::ReadWholeFile(aliasFile);
        bool skipping = false;
        std::size_t start = 0;
        // Splits the old text into lines that keep their own newline; the final line may lack one.
        while (start < old.size()) {
            auto end = old.find('\n', start);
            end = end == std::string::npos ? old.size() : end + 1;
            std::string line = old.substr(start, end - start);
            start = end;
            std::string_view bare(line);
            // bare drops CR and LF, so section headers in a CR LF file are still recognised.
            while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r'))
                bare.remove_suffix(1);
            // Sections as the engine reads them: ours goes, the rest stay.
            if (const auto section = EngineConfig::SectionName(bare))
                skipping = platform::AnsiSameText(*section, kAliasName);
            // Skipping starts at a header naming kAliasName in any letter case and ends at the
            // next other header; lines before the first header are always kept.
            if (!skipping) {
                // A final line without a newline gets one, so the appended section starts on its
                // own line.
                if (line.back() != '\n')
                    line += '\n';
                kept += line;
            }
        }
    } else {
        // A new file starts with a comment header, and its directory is made first.
        kept = "; Database aliases of the workshop database engine: one section per alias,\n"
               "; its parameters as name=value lines.\n";
        const std::string parent = platform::ExtractFileDir(aliasFile);
        if (!parent.empty())
            MakePath(parent);
    }
    // One blank line between the kept aliases and ours.
    if (!kept.empty() && !kept.ends_with("\n\n"))
        kept += '\n';
    // parameterLines are the file's own text (UTF-8).
    const std::string text = kept + "[" + kAliasName + "]\n" + parameterLines;
    // By the blank-line rule above, kept text [A]\nPATH=x\n becomes [A]\nPATH=x\n\n before our
    // section. secret selects the owner-only write.
    if (secret)
        platform::WritePrivateFile(aliasFile, text);
    else
        platform::WriteWholeFile(aliasFile, text);
}

} // namespace tools
