/*
 * Runs the query's SQL through the database that LookupDatabase finds. Open goes through TDataSet
 * to OpenCursor, which selects into the data set's rows. ExecSQL, SendAhead and SetWritesDeferred
 * go to the database directly and connect first. ExecSQL afterwards lets the connection go under
 * the database's KeepConnection rule.
 */
#include "db/TQuery.h"

#include "db/TDatabase.h"
#include "db/api/EDatabaseError.h"

namespace db {

TQuery::TQuery(QObject* owner) : TDataSet(owner) {}

TQuery::~TQuery() {
    Close();
}

void TQuery::setSQL(const std::string& sql) {
    Close();
    FSQL = sql;
}

void TQuery::CheckStatement() const {
    // Most statements start with their first word.
    if (!FSQL.empty() && FSQL.front() > ' ')
        return;
    if (FSQL.find_first_not_of(" \t\r\n") == std::string::npos)
        throw EDatabaseError("No SQL statement available");
}

void TQuery::OpenCursor(Connection& connection, ResultSet& into) {
    CheckStatement();
    connection.SelectInto(FSQL, {}, into);
}

void TQuery::SetWritesDeferred(bool deferred) {
    TDatabase& database = LookupDatabase();
    if (deferred)
        database.Open();
    else if (!database.getConnected())
        return;
    database.SetWritesDeferred(deferred);
}

bool TQuery::SendAhead(const std::string& sql) {
    TDatabase& database = LookupDatabase();
    database.Open();
    return database.getConnection().SendAhead(sql);
}

ResultSet TQuery::ReadAhead(const std::string& sql) {
    // This does not connect: getConnection raises EDatabaseError while disconnected.
    return LookupDatabase().getConnection().ReadAhead(sql);
}

int TQuery::ExecSQL() {
    CheckStatement();
    TDatabase& database = LookupDatabase();
    database.Open();
    int changed = 0;
    try {
        changed = database.getConnection().Execute(FSQL, {});
    } catch (...) {
        // Releasing on failure as well keeps a failed statement from holding an idle connection.
        database.ReleaseIfIdle();
        throw;
    }
    database.ReleaseIfIdle();
    return changed;
}

} // namespace db
