#pragma once
// A statement run on the database: Open runs a select and holds its rows,
// ExecSQL runs any other statement. The text is replaced whole; replacing it
// closes the query.

#include "db/TDataSet.h"

namespace db {

class TQuery : public TDataSet {
    Q_OBJECT
public:
    explicit TQuery(QObject* owner = nullptr);
    ~TQuery() override;

    // Windows-1250, as every statement of the program.
    const std::string& getSQL() const { return FSQL; }
    void setSQL(const std::string& sql);

    // Runs the statement as one that returns no rows. With KeepConnection
    // false and no data set open, the database disconnects afterwards.
    // Returns the number of rows changed.
    int ExecSQL();

    // Whether ExecSQL on this query's database may return before its
    // statement's answer is in, -1 for the rows changed; the answer comes
    // with a later statement's (Connection::SetWritesDeferred). Connects
    // first when needed. Turning it off collects every answer still out,
    // and raises an EEarlierStatementError for a statement that failed.
    void SetWritesDeferred(bool deferred);

    // A select this query opens later, handed to its database ahead of its
    // turn (Connection::SendAhead); connects first when needed. False when
    // nothing was sent: the database answers every statement at its turn.
    bool SendAhead(const std::string& sql);
    // The rows of a select handed over by SendAhead, before its turn
    // (Connection::ReadAhead); opening it at its turn gives the same answer.
    ResultSet ReadAhead(const std::string& sql);

protected:
    void OpenCursor(Connection& connection, ResultSet& into) override;

private:
    void CheckStatement() const;

    std::string FSQL;
};

} // namespace db
