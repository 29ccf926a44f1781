/*
 * RunEngine creates the session, the connection, the query and the staff table, and gives each its
 * fixed setup through the matching SetUp overload. The objects find each other only through the
 * session and database names set there. PrepareDirectories then points the session's network and
 * private directories at paths derived from the workshop alias. Teardown runs in the reverse order
 * of dependency. DatabaseText turns a failure to describe the alias into text instead of an
 * exception.
 */
#include "app/RunEngine.h"

#include "app/WorkshopTables.h"
#include "db/TDatabase.h"
#include "db/TQuery.h"
#include "db/TSession.h"
#include "db/TTable.h"
#include "db/config/EngineConfig.h"
#include "db/drivers/OpenConnection.h"
#include "platform/base/FileServices.h"

#include <exception>
#include <vector>

namespace app {

RunEngine::RunEngine()
    : FSession(std::make_unique<db::TSession>()), FDatabase(std::make_unique<db::TDatabase>()),
      FQuery(std::make_unique<db::TQuery>()), FPersonel(std::make_unique<db::TTable>()) {
    SetUp(*FSession);
    SetUp(*FDatabase);
    SetUp(*FQuery);
    SetUp(*FPersonel);
    // This runs after the session's SetUp, so the private directory "./" set there is replaced
    // whenever a temporary path is available.
    PrepareDirectories(*FSession);
}

RunEngine::~RunEngine() {
    // The data sets before the connection they use, that before its session.
    FPersonel.reset();
    FQuery.reset();
    FDatabase.reset();
    FSession.reset();
}

void RunEngine::SetUp(db::TSession& session) {
    session.setSessionName("Kalvomer");
    session.setKeepConnections(false);
    session.setPrivateDir("./");
}

void RunEngine::SetUp(db::TDatabase& database) {
    database.setAliasName(db::kWorkshopAlias);
    database.setDatabaseName("KALVOMER");
    database.setSessionName("Kalvomer");
    database.setKeepConnection(false);
    database.setLoginPrompt(false);
    database.setTransIsolation(db::tiDirtyRead);
}

void RunEngine::SetUp(db::TQuery& query) {
    query.setDatabaseName("Kalvomer");
    query.setSessionName("Kalvomer");
}

void RunEngine::SetUp(db::TTable& personel) {
    personel.setTableName("Personel.DB");
    personel.setDatabaseName("KALVOMER");
    personel.setSessionName("Kalvomer");
    db::DeclarePersonelFields(personel);
}

std::string RunEngine::AliasPath(const std::string& aliasName) {
    // Through the engine's default session, not the run's.
    std::vector<std::string> params;
    db::DefaultSession().GetAliasParams(aliasName, params);
    // When no PATH parameter exists the result is empty, and the network directory becomes
    // "/NetDir".
    return db::EngineConfig::Parameter(params, "PATH").value_or(std::string());
}

void RunEngine::PrepareDirectories(db::TSession& session) {
    const std::string path = AliasPath(db::kWorkshopAlias);
    session.setActive(false);
    // Not checked and not created: the engine makes what it needs there.
    session.setNetFileDir(path + "/NetDir");
    char buffer[512];
    // When no temporary path is returned, the private directory stays "./" from SetUp.
    if (platform::GetTempPathA(sizeof buffer, buffer) == 0)
        return;
    // The temporary path ends in "/", so the result holds a doubled
    // separator; it names the same directory.
    const std::string dir = std::string(buffer) + "/mmw";
    if (!platform::DirectoryExists(dir))
        platform::CreateDir(dir);
    session.setPrivateDir(dir);
}

std::string RunEngine::DatabaseText() {
    std::string text = db::kWorkshopAlias;
    text += ", ";
    try {
        // A failure to describe the alias is appended as text, so the result always starts with
        // the alias and ", ".
        text += db::DescribeDatabase(db::kWorkshopAlias,
                                     db::EngineConfig::AliasParams(db::kWorkshopAlias));
    } catch (const std::exception& e) {
        text += e.what();
    }
    return text;
}

} // namespace app
