#pragma once
// The settings of a connection to the server and their text: the
// connection string as libpq reads it (and as a message may show it, every
// password masked), the connect with the driver's own limits, the session
// the driver sets up on every connection, and the words that name the
// server and the database in messages.

#include "db/postgresql/LibpqHandles.h"

#include <string>

namespace db {

class PostgresSettings {
public:
    // Where the server's own settings leave them at their defaults, the
    // session's: a statement that waits for another session's lock gives up
    // after 30 s (a lock taken by hand and forgotten would otherwise hold the
    // run forever), and a workstation that vanishes from the network (power,
    // cable) is noticed by the server within about 90 s (30 s idle, then 6
    // probes 10 s apart; or 90 s of data unacknowledged), so that the run lock
    // it held goes with it. Settings the server does not know (an older
    // version) are left out, and the keepalive settings do nothing on a Unix
    // socket. A lock_timeout the database, the role or PGOPTIONS set stays.
    static constexpr const char* kSessionLimits =
        "select pg_catalog.set_config(name, setting, false) from (values ('lock_timeout', '30s'), "
        "('tcp_keepalives_idle', '30'), ('tcp_keepalives_interval', '10'), "
        "('tcp_keepalives_count', '6'), ('tcp_user_timeout', '90000')) v(name, setting) "
        "where pg_catalog.current_setting(name, true) is not null "
        "and (name <> 'lock_timeout' or pg_catalog.current_setting(name) = '0')";

    // The session's settings, run once on every new connection: the text
    // conversions, the date style, the commits (durable or relaxed) and
    // the limits above.
    static std::string SessionSetup(bool durable);
    // The session setting that makes commits durable or relaxed.
    static const char* SynchronousCommit(bool durable);
    // Notices (a dropped lock that was not held, say) are not the user's
    // business, and the program writes no log.
    static void QuietNotice(void*, const char*);

    // Raises EDBEngineError when libpq cannot read the connection string
    // (Windows-1250); the message quotes libpq's reason only when no
    // password may stand in the string.
    static void CheckReadable(const std::string& conninfo);
    // A connection with the string (UTF-8), open; raises EDBEngineError
    // naming the server when it cannot be made, and ETerminated when the
    // program closes meanwhile. The windows live while it waits; a
    // server that does not answer ends the attempt after connect_timeout
    // (10 s unless the string or PGCONNECT_TIMEOUT say otherwise), kept for
    // each host as libpq keeps it.
    static PgConnHandle Connect(const std::string& utf8);

    // See PostgresConnection::MaskedConninfo, MayHoldPassword and
    // LibraryVersion.
    static std::string MaskedConninfo(const std::string& conninfo);
    static bool MayHoldPassword(const std::string& conninfo);
    static std::string LibraryVersion();

    // "PostgreSQL host:port/name" (Connection::Identity).
    static std::string Identity(PGconn* connection);
    // "the database ... on server ...", of a connection made or tried.
    static std::string Describe(PGconn* connection);
    // what, the server and libpq's reason, for a connection that failed.
    static std::string ConnectionMessage(const std::string& what, PGconn* connection);
    // The text without its trailing blanks and line ends.
    static std::string Trimmed(std::string text);
};

} // namespace db
