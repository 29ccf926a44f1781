#pragma once
// The engine objects an update run works through (the session "Kalvomer",
// the connection to the workshop database, the guard's query and the staff
// table), set up as the main window's design sets them up. The main window
// makes its own, as components of the window; a run without windows makes
// them here.

#include <memory>
#include <string>

namespace db {
class TDatabase;
class TQuery;
class TSession;
class TTable;
} // namespace db

namespace app {

class RunEngine {
public:
    // The objects of a run without windows, set up and their directories
    // prepared, as showing the main window prepares them.
    RunEngine();
    ~RunEngine();
    RunEngine(const RunEngine&) = delete;
    RunEngine& operator=(const RunEngine&) = delete;

    db::TSession& Session() const { return *FSession; }
    db::TDatabase& Database() const { return *FDatabase; }
    db::TQuery& Query() const { return *FQuery; }
    db::TTable& Personel() const { return *FPersonel; }

    // The design of each object.
    static void SetUp(db::TSession& session);
    static void SetUp(db::TDatabase& database);
    static void SetUp(db::TQuery& query);
    static void SetUp(db::TTable& personel);

    // The directory an alias points to (its first parameter named exactly
    // "PATH", everything after the first "="), or empty text.
    static std::string AliasPath(const std::string& aliasName);
    // The session's directories from the alias: the network control
    // directory (alias path + "/NetDir", left to the engine) and the private
    // directory (the temporary directory + "/mmw", created when missing).
    static void PrepareDirectories(db::TSession& session);

    // The workshop's database for a person to read: the alias, its driver
    // and the file or server it names (no password); or the alias and why
    // it names none.
    static std::string DatabaseText();

private:
    std::unique_ptr<db::TSession> FSession;
    std::unique_ptr<db::TDatabase> FDatabase;
    std::unique_ptr<db::TQuery> FQuery;
    std::unique_ptr<db::TTable> FPersonel;
};

} // namespace app
