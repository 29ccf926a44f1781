#pragma once
// A throwaway pgbouncer (Debian's /usr/sbin/pgbouncer) in front of a test
// server: its configuration in a temporary directory of its own, listening
// on 127.0.0.1 at a free port, every database of the server behind it in
// the given pool mode, its clients admitted as the server's own user,
// without a password unless one is given. Run as root, pgbouncer works as "nobody". Stopped
// when the object goes.

#include "tests/support/TempDir.h"
#include "tools/PostgresCluster.h"

#include <QProcess>

#include <string>

namespace testsupport {

class PgBouncer {
public:
    // poolMode: "session", "transaction" or "statement". Starts pgbouncer
    // and waits until its port accepts connections; throws
    // std::runtime_error with its log when it does not.
    // With a password, pgbouncer asks its clients for it (md5). poolSize:
    // the server connections of a pool (default_pool_size).
    PgBouncer(const tools::PostgresCluster& server, const std::string& poolMode,
              const std::string& password = {}, int poolSize = 10);
    ~PgBouncer();
    PgBouncer(const PgBouncer&) = delete;
    PgBouncer& operator=(const PgBouncer&) = delete;

    int port() const { return FPort; }
    // A libpq connection string for a database of the server, through the pool.
    std::string Conninfo(const std::string& database) const;

private:
    void Stop();

    TempDir FDir;
    int FPort = 0;
    QProcess FProcess;
};

} // namespace testsupport
