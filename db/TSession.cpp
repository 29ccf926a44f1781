#include "db/TSession.h"

#include "db/TDatabase.h"
#include "db/api/EDatabaseError.h"
#include "db/config/EngineConfig.h"
#include "db/drivers/OpenConnection.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"

#include <algorithm>
#include <string_view>

namespace db {
namespace {

// Every live session; a session is findable once it has a name.
std::vector<TSession*>& Sessions() {
    static std::vector<TSession*> sessions;
    return sessions;
}

} // namespace

TSession::TSession(QObject* owner) : QObject(owner) {
    Sessions().push_back(this);
    NamesChanged();
}

TSession::~TSession() {
    Close();
    std::erase(Sessions(), this);
    NamesChanged();
}

TSession* TSession::FindSession(const std::string& name) {
    const std::string_view wanted = name.empty() ? std::string_view(kDefaultName) : name;
    if (platform::AnsiSameText(wanted, kDefaultName))
        DefaultSession();
    for (TSession* session : Sessions())
        if (!session->FSessionName.empty() && platform::AnsiSameText(session->FSessionName, wanted))
            return session;
    return nullptr;
}

TSession& DefaultSession() {
    static TSession& session = []() -> TSession& {
        // The database registry must outlive the default session, whose
        // destructor closes its databases: touching it first constructs it
        // first, so it is destroyed after.
        TDatabase::Databases();
        static TSession instance;
        // Set directly: setSessionName would look the name up, and so
        // come back here.
        instance.FSessionName = TSession::kDefaultName;
        TSession::NamesChanged();
        return instance;
    }();
    return session;
}

void TSession::CheckInactive() const {
    if (FActive)
        throw EDatabaseError("Cannot perform this operation on an active session");
}

void TSession::setSessionName(const std::string& name) {
    if (name == FSessionName)
        return;
    CheckInactive();
    if (!name.empty()) {
        const TSession* other = FindSession(name);
        if (other && other != this)
            throw EDatabaseError("Duplicate session name '" + name + "'");
    }
    FSessionName = name;
    NamesChanged();
}

void TSession::setNetFileDir(const std::string& dir) {
    CheckInactive();
    FNetFileDir = dir;
}

void TSession::setPrivateDir(const std::string& dir) {
    CheckInactive();
    FPrivateDir = dir;
}

void TSession::setActive(bool active) {
    if (active)
        Open();
    else
        Close();
}

void TSession::Open() {
    if (FActive)
        return;
    if (!FPrivateDir.empty() && platform::DirectoryExists(FPrivateDir))
        SetScratchDirectory(FPrivateDir);
    FActive = true;
}

void TSession::Close() {
    for (TDatabase* database : TDatabase::Databases())
        if (FindSession(database->getSessionName()) == this)
            database->Close();
    FActive = false;
}

void TSession::GetAliasParams(const std::string& alias, std::vector<std::string>& list) const {
    list = EngineConfig::AliasParams(alias);
}

bool TSession::Named(const std::string& name) const {
    // Session names are unique (setSessionName refuses a second one), so
    // this is FindSession(name) == this without a walk over the sessions.
    return !FSessionName.empty() &&
           platform::AnsiSameText(FSessionName,
                                  name.empty() ? std::string_view(kDefaultName) : name);
}

TDatabase* TSession::FindDatabase(const std::string& databaseName) const {
    for (TDatabase* database : TDatabase::Databases())
        if (platform::AnsiSameText(database->getDatabaseName(), databaseName) &&
            Named(database->getSessionName()))
            return database;
    return nullptr;
}

} // namespace db
