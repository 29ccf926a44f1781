/*
 * Implements the database: a process-wide registry of live databases that sessions and data sets
 * search by name, and a connection opened with the alias parameters of the database's session.
 * Creating, destroying or renaming a database raises the session names generation, so data sets
 * look up their database again. Data sets attach when they open and detach when they close. The
 * run lock, deferred writes and an open transaction each keep the connection, and ReleaseIfIdle
 * runs after each of them ends. Close closes every attached data set first, then drops the
 * connection and clears those flags.
 */
#include "db/TDatabase.h"

#include "db/TDataSet.h"
#include "db/TSession.h"
#include "db/api/EDatabaseError.h"
#include "db/drivers/OpenConnection.h"
#include "platform/base/Win1250.h"

#include <algorithm>

namespace db {
namespace {

// A function-local static is built on first use; DefaultSession touches it before building its own
// instance, so the registry is destroyed after the default session.
std::vector<TDatabase*>& Registry() {
    static std::vector<TDatabase*> databases;
    return databases;
}

} // namespace

const std::vector<TDatabase*>& TDatabase::Databases() {
    return Registry();
}

TDatabase::TDatabase(QObject* owner) : QObject(owner) {
    Registry().push_back(this);
    TSession::NamesChanged();
}

TDatabase::~TDatabase() {
    // Closing before unregistering closes every attached data set, so none is left pointing at
    // this database.
    Close();
    std::erase(Registry(), this);
    TSession::NamesChanged();
}

void TDatabase::CheckDisconnected() const {
    if (FConnection)
        throw EDatabaseError("Cannot perform this operation on an open database");
}

void TDatabase::setAliasName(const std::string& alias) {
    CheckDisconnected();
    FAliasName = alias;
}

void TDatabase::setDatabaseName(const std::string& name) {
    CheckDisconnected();
    FDatabaseName = name;
    TSession::NamesChanged();
}

void TDatabase::setSessionName(const std::string& name) {
    CheckDisconnected();
    FSessionName = name;
    TSession::NamesChanged();
}

void TDatabase::setKeepConnection(bool keep) {
    FKeepConnection = keep;
    if (!keep)
        ReleaseIfIdle();
}

void TDatabase::setConnected(bool connected) {
    if (connected)
        Open();
    else
        Close();
}

void TDatabase::Connect() {
    // An empty FSessionName finds the default session.
    TSession* session = TSession::FindSession(FSessionName);
    if (!session)
        throw EDatabaseError("Unknown session: " + FSessionName);
    // Two databases of one name in one session would leave it to chance
    // which one a data set gets.
    for (const TDatabase* other : Registry())
        if (other != this && platform::AnsiSameText(other->FDatabaseName, FDatabaseName) &&
            TSession::FindSession(other->FSessionName) == session)
            throw EDatabaseError("Duplicate database name '" + FDatabaseName + "'");
    session->Open();
    std::vector<std::string> params;
    session->GetAliasParams(FAliasName, params);
    // If OpenConnection raises, FConnection stays empty and the database remains disconnected.
    FConnection = OpenConnection(FAliasName, params);
}

void TDatabase::Close() {
    // Erasing after Close makes each pass shrink the list; when the data set has already detached
    // itself, the erase finds nothing.
    while (!FDataSets.empty()) {
        TDataSet* dataSet = FDataSets.back();
        dataSet->Close(); // detaches itself
        std::erase(FDataSets, dataSet);
    }
    FConnection.reset();
    // The flags described the connection just dropped, so they are cleared with it.
    FRunLocked = false;
    FWritesDeferred = false;
    FInTransaction = false;
}

void TDatabase::StartTransaction() {
    if (FInTransaction)
        throw EDatabaseError("A transaction is already active on database " + FDatabaseName);
    if (!FConnection)
        Open();
    getConnection().Execute("begin", {});
    // This is set only after begin succeeds, so a failed begin leaves no transaction recorded.
    FInTransaction = true;
}

void TDatabase::Commit() {
    EndTransaction("commit");
}

void TDatabase::Rollback() {
    EndTransaction("rollback");
}

void TDatabase::EndTransaction(const char* statement) {
    if (!FInTransaction)
        throw EDatabaseError("No transaction is active on database " + FDatabaseName);
    // Answers still on their way belong to the transaction: collected
    // first, and a failure among them undoes it all the same.
    Connection& connection = getConnection();
    // This is cleared before anything below can raise, so every path out of here has ended the
    // transaction and ReleaseIfIdle can let the connection go.
    FInTransaction = false;
    try {
        connection.SetWritesDeferred(false);
    } catch (...) {
        connection.Execute("rollback", {});
        FWritesDeferred = false;
        ReleaseIfIdle();
        throw;
    }
    FWritesDeferred = false;
    try {
        connection.Execute(statement, {});
    } catch (...) {
        ReleaseIfIdle();
        throw;
    }
    ReleaseIfIdle();
}

bool TDatabase::TryLockRun() {
    if (!FConnection)
        Open();
    // This holds whatever the connection answered, so a refused lock does not keep the connection.
    FRunLocked = getConnection().TryLockRun();
    return FRunLocked;
}

void TDatabase::ReleaseRunLock() {
    // This is cleared first so that ReleaseIfIdle below may disconnect.
    FRunLocked = false;
    if (FConnection)
        FConnection->ReleaseRunLock();
    ReleaseIfIdle();
}

void TDatabase::SetDurableCommits(bool durable) {
    getConnection().SetDurableCommits(durable);
}

void TDatabase::SetWritesDeferred(bool deferred) {
    // While answers are on their way the connection stays.
    Connection& connection = getConnection();
    // The flag is set before the call, so when turning off fails the catch still sees it false and
    // may release the connection.
    FWritesDeferred = deferred;
    if (deferred) {
        connection.SetWritesDeferred(true);
        return;
    }
    try {
        connection.SetWritesDeferred(false);
    } catch (...) {
        ReleaseIfIdle();
        throw;
    }
    ReleaseIfIdle();
}

void TDatabase::NotConnected() const {
    throw EDatabaseError("Database " + FDatabaseName + " is not connected");
}

void TDatabase::AttachDataSet(TDataSet* dataSet) {
    // Attaching the same data set twice keeps a single entry.
    if (std::find(FDataSets.begin(), FDataSets.end(), dataSet) == FDataSets.end())
        FDataSets.push_back(dataSet);
}

void TDatabase::DetachDataSet(TDataSet* dataSet) {
    std::erase(FDataSets, dataSet);
    ReleaseIfIdle();
}

} // namespace db
