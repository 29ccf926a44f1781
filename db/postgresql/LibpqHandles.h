#pragma once
// libpq's own handles, named as libpq names them, each owned by a
// unique_ptr that frees it as libpq frees it; only the driver's source sees
// the library itself.

#include <memory>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;
typedef unsigned int Oid;

namespace db {

struct PgConnCloser {
    void operator()(PGconn* connection) const;
};
using PgConnHandle = std::unique_ptr<PGconn, PgConnCloser>;

struct PgResultCloser {
    void operator()(PGresult* result) const;
};
using PgResultHandle = std::unique_ptr<PGresult, PgResultCloser>;

} // namespace db
