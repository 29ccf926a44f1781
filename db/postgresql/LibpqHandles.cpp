/*
 * Deleters that hand libpq connections and results to PQfinish and PQclear.
 */
#include "db/postgresql/LibpqHandles.h"

#include <libpq-fe.h>

namespace db {

void PgConnCloser::operator()(PGconn* connection) const {
    PQfinish(connection);
}

void PgResultCloser::operator()(PGresult* result) const {
    PQclear(result);
}

} // namespace db
