/*
 * Gives each test its own demo database and alias file, on SQLite or on PostgreSQL. For SQLite the
 * constructor writes the database files into the fixture's temporary directory. For PostgreSQL it
 * creates a database with a unique name on one server shared by the whole process, made on the
 * first call to TestServer, and the destructor drops that database again. exec, rows and scalar
 * each open a fresh direct connection, so nothing stays open between calls.
 */
#include "tests/support/DemoWorkshop.h"

#include "tools/DirectDatabase.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>

#include <unistd.h>

namespace testsupport {

Driver DemoWorkshop::SuiteDriver() {
    const char* driver = std::getenv("MMW_TEST_DRIVER");
    return driver && std::string(driver) == "postgresql" ? Driver::Postgres : Driver::Sqlite;
}

tools::PostgresCluster& DemoWorkshop::TestServer() {
    // Static: the server is adopted or started on the first call and then kept for the rest of the
    // process.
    static std::optional<tools::PostgresCluster> server;
    if (!server) {
        std::string directory;
        // The variable names a state file whose first word is the cluster's directory; a missing
        // or empty file leaves directory empty, and a new cluster is started instead.
        if (const char* state = std::getenv("MMW_TEST_POSTGRES"); state && *state)
            std::ifstream(state) >> directory;
        if (!directory.empty()) {
            server.emplace(tools::PostgresCluster::Adopt(directory));
            server->Detach(); // the fixture stops it
        } else {
            server.emplace(tools::PostgresCluster::Options{});
        }
    }
    return *server;
}

DemoWorkshop::DemoWorkshop(Driver driver, const std::string& locale, const std::string& encoding)
    : FDriver(driver), FDatabaseDir(FDir.file("kalvomer")), FAliasFile(FDir.file("aliases.ini")),
      FConfig("DBENGINE_CONFIG", FAliasFile) {
    if (driver == Driver::Sqlite) {
        tools::DemoDatabase::Create(FDatabaseDir);
        tools::DemoDatabase::WriteAliasFile(FAliasFile, FDatabaseDir);
        return;
    }
    static std::atomic<int> counter{0};
    // Process id plus a per-process counter keeps names apart across parallel test processes and
    // within one; for example, the third fixture in pid 4211 gets mmw_test_4211_3.
    FDatabaseName = "mmw_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    tools::PostgresCluster& server = TestServer();
    // A locale or encoding that differs from template1's can only be copied from template0, so the
    // TEMPLATE clause comes with them; with no locale the server's defaults apply.
    server.Admin("CREATE DATABASE " + FDatabaseName +
                 (locale.empty()
                      ? std::string()
                      : " TEMPLATE template0 ENCODING '" + encoding + "' LOCALE '" + locale + "'"));
    FConninfo = server.Conninfo(FDatabaseName);
    tools::DemoDatabase::CreateOnServer(FConninfo);
    tools::DemoDatabase::WriteServerAliasFile(FAliasFile, FConninfo);
}

DemoWorkshop::~DemoWorkshop() {
    if (FDriver != Driver::Postgres)
        return;
    try {
        // FORCE ends any session still on the database so the drop can go through; failures are
        // swallowed because a destructor must not throw.
        TestServer().Admin("DROP DATABASE IF EXISTS " + FDatabaseName + " WITH (FORCE)");
    } catch (const std::exception&) {
        // The server goes at the end of the suite, and the database with it.
    }
}

std::string DemoWorkshop::tablesFile() const {
    return tools::DemoDatabase::TablesFile(FDatabaseDir);
}

// A connection of its own per call: nothing of the fixture stays open
// between the engine's statements and the test's.
tools::DirectDatabase DemoWorkshop::direct() const {
    return onServer() ? tools::DirectDatabase::Connect(FConninfo)
                      : tools::DirectDatabase::OpenFile(tablesFile());
}

void DemoWorkshop::exec(const std::string& utf8Sql) const {
    direct().exec(utf8Sql);
}

QList<QStringList> DemoWorkshop::rows(const std::string& utf8Sql) const {
    return direct().rows(utf8Sql);
}

QString DemoWorkshop::scalar(const std::string& utf8Sql) const {
    const QList<QStringList> result = rows(utf8Sql);
    // A result with no row, or a first row with no column, gives a null QString, the same as a
    // NULL value.
    return result.isEmpty() || result.front().isEmpty() ? QString() : result.front().front();
}

void DemoWorkshop::refuseInserts(const std::string& table, const std::string& message) const {
    // PostgreSQL needs a plpgsql function, named after the table, for its trigger to call; SQLite
    // raises the abort inside the trigger body itself.
    if (onServer())
        exec("create function refuse_" + table + "() returns trigger language plpgsql as $$ " +
             "begin raise exception '" + message + "'; end $$; create trigger refuse before " +
             "insert on " + table + " for each row execute function refuse_" + table + "()");
    else
        exec("create trigger refuse before insert on " + table + " begin select raise(abort, '" +
             message + "'); end");
}

std::string DemoWorkshop::AdvisoryLockHolders(long long key) {
    // The key is split into 32-bit halves through an unsigned cast, so negative keys work too:
    // 0x100000002 gives classid 1 and objid 2, and -1 gives 4294967295 for both.
    const auto bits = static_cast<unsigned long long>(key);
    return "from pg_locks l join pg_database d on d.oid = l.database "
           "where l.locktype = 'advisory' and l.granted and l.objsubid = 1 "
           "and d.datname = current_database() and l.classid = " +
           std::to_string(bits >> 32) + " and l.objid = " + std::to_string(bits & 0xFFFFFFFFu);
}

} // namespace testsupport
