#include "db/postgresql/PostgresSettings.h"

#include "db/api/EDBEngineError.h"
#include "db/postgresql/PostgresWait.h"
#include "platform/base/Win1250.h"

#include <libpq-fe.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace db {
namespace {

// The connect_timeout a connection runs with (the string's, the
// environment's or the driver's), in seconds as libpq reads it: 0 for no
// limit, and never less than 2.
int ConnectLimitSeconds(PGconn* connection) {
    int seconds = 0;
    if (PQconninfoOption* options = PQconninfo(connection)) {
        for (const PQconninfoOption* o = options; o->keyword; ++o)
            if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val)
                seconds = std::atoi(o->val);
        PQconninfoFree(options);
    }
    return seconds <= 0 ? 0 : std::max(seconds, 2);
}

// The server a connect tries at the moment.
std::string HostAndPort(PGconn* connection) {
    const char* host = PQhost(connection);
    const char* port = PQport(connection);
    return std::string(host ? host : "") + '\n' + (port ? port : "");
}

// libpq skips a password file that others may read, and says so only on
// standard error; the login then fails for want of a password. The reason,
// found as libpq finds it, for the message.
std::string PasswordFileReason(PGconn* connection) {
    if (!std::strstr(PQerrorMessage(connection), "no password supplied"))
        return {};
    std::string path;
    if (PQconninfoOption* options = PQconninfo(connection)) {
        for (const PQconninfoOption* o = options; o->keyword; ++o)
            if (std::strcmp(o->keyword, "passfile") == 0 && o->val)
                path = o->val;
        PQconninfoFree(options);
    }
    if (path.empty()) {
        const char* named = std::getenv("PGPASSFILE");
        const char* home = std::getenv("HOME");
        if (named && *named)
            path = named;
        else if (home && *home)
            path = std::string(home) + "/.pgpass";
    }
    struct stat file {};
    if (path.empty() || ::stat(path.c_str(), &file) != 0)
        return {};
    if (!S_ISREG(file.st_mode))
        return "\nThe password file " + path + " was not read: it is not a plain file.";
    if (file.st_mode & (S_IRWXG | S_IRWXO))
        return "\nThe password file " + path +
               " was not read: it has group or world access; its permissions should be u=rw "
               "(0600) or less.";
    return {};
}

} // namespace

std::string PostgresSettings::Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

const char* PostgresSettings::SynchronousCommit(bool durable) {
    return durable ? "SET synchronous_commit = on" : "SET synchronous_commit = off";
}

void PostgresSettings::QuietNotice(void*, const char*) {}

std::string PostgresSettings::SessionSetup(bool durable) {
    std::string sql = "SET client_encoding = 'UTF8'; SET standard_conforming_strings = on; ";
    sql += "SET DateStyle = 'ISO, MDY'; ";
    sql += SynchronousCommit(durable);
    sql += "; ";
    sql += kSessionLimits;
    return sql;
}

void PostgresSettings::CheckReadable(const std::string& conninfo) {
    const std::string utf8 = platform::Win1250ToUtf8(conninfo);
    // A string libpq cannot read may be quoted back in its message, and
    // with it a password: that message is shown only when none is there.
    char* parseError = nullptr;
    if (PQconninfoOption* options = PQconninfoParse(utf8.c_str(), &parseError)) {
        PQconninfoFree(options);
    } else {
        const std::string detail = parseError ? Trimmed(parseError) : std::string();
        PQfreemem(parseError);
        throw EDBEngineError("The connection string of the database server cannot be read" +
                             (MayHoldPassword(conninfo) || detail.empty()
                                  ? std::string()
                                  : ": " + platform::Utf8ToWin1250(detail)));
    }
}

bool PostgresSettings::MayHoldPassword(const std::string& conninfo) {
    std::string lower = conninfo;
    for (char& ch : lower)
        ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    return lower.find("password") != std::string::npos || lower.find('@') != std::string::npos;
}

std::string PostgresSettings::LibraryVersion() {
    // major * 10000 + minor since version 10.
    const int version = PQlibVersion();
    std::string text = std::to_string(version / 10000);
    text += '.';
    text += std::to_string(version % 10000);
    return text;
}

std::string PostgresSettings::MaskedConninfo(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(platform::Win1250ToUtf8(conninfo).c_str(), &error);
    PQfreemem(error);
    if (!options)
        return "(a connection string that cannot be read)";
    std::string out;
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val || !*o->val)
            continue;
        if (!out.empty())
            out += ' ';
        out += o->keyword;
        out += '=';
        out += std::strcmp(o->keyword, "password") == 0 ? "********" : o->val;
    }
    PQconninfoFree(options);
    return platform::Utf8ToWin1250(out);
}

PgConnHandle PostgresSettings::Connect(const std::string& utf8) {
    // A server that does not answer at all ends the attempt after 10
    // seconds, unless PGCONNECT_TIMEOUT or the string says otherwise.
    const char* timeout = std::getenv("PGCONNECT_TIMEOUT");
    const bool ownTimeout = !timeout || !*timeout;
    // The string comes last, so that its own values win over these.
    std::vector<const char*> keywords, values;
    const auto set = [&](const char* keyword, const char* value) {
        keywords.push_back(keyword);
        values.push_back(value);
    };
    set("fallback_application_name", "mmw");
    if (ownTimeout)
        set("connect_timeout", "10");
    // The workstation notices a server that vanished as the server notices
    // a vanished workstation (kSessionLimits), instead of waiting for an
    // answer for hours.
    set("keepalives", "1");
    set("keepalives_idle", "30");
    set("keepalives_interval", "10");
    set("keepalives_count", "6");
    set("tcp_user_timeout", "90000");
    set("dbname", utf8.c_str());
    set(nullptr, nullptr);
    PgConnHandle connection(PQconnectStartParams(keywords.data(), values.data(), 1));
    if (!connection)
        throw EDBEngineError("Cannot connect to the database server: out of memory");
    PGconn* c = connection.get();
    PQsetNoticeProcessor(c, QuietNotice, nullptr);

    // libpq's non-blocking connect, in the driver's one wait, so that the
    // windows live and closing the program gives the connect up at once.
    // libpq's blocking connect keeps connect_timeout for each address it
    // tries; this one keeps it for each host and port. When it runs out,
    // the attempt's socket is shut. An attempt still connecting (a host
    // that is down or dropped by a firewall) then fails as a refused
    // connect, and libpq goes on to the next address or host as it would;
    // a server that took the connection and stays silent ends the connect
    // (libpq goes on from a made connection only in its own blocking wait).
    const int limitMs = ConnectLimitSeconds(c) * 1000;
    PostgresPollingStatusType state =
        PQstatus(c) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    std::string attempt;    // host and port that the limit runs for
    std::string timedOutOn; // the attempt the limit ended last
    auto until = std::chrono::steady_clock::now();
    while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        const std::string now = HostAndPort(c);
        if (now != attempt || !timedOutOn.empty()) {
            attempt = now;
            until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        }
        timedOutOn.clear();
        const int socket = PQsocket(c);
        int ready = 0;
        if (socket >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            ready = limitMs <= 0 ? AwaitReady({{socket, state == PGRES_POLLING_WRITING}})
                    : left <= 0  ? -1
                                 : AwaitReady({{socket, state == PGRES_POLLING_WRITING}},
                                              static_cast<int>(left));
        }
        if (ready < 0) {
            ::shutdown(socket, SHUT_RDWR);
            timedOutOn = attempt;
        }
        state = PQconnectPoll(c);
    }
    if (state == PGRES_POLLING_FAILED) {
        // libpq reads the shut socket as a server that closed it: the
        // reason was the time.
        if (!timedOutOn.empty() && timedOutOn == HostAndPort(c))
            throw EDBEngineError("Cannot connect to " + Describe(c) +
                                 ": timeout expired (no answer within " +
                                 std::to_string(limitMs / 1000) + " s)");
        throw EDBEngineError(ConnectionMessage("Cannot connect to", c));
    }
    return connection;
}

std::string PostgresSettings::Identity(PGconn* c) {
    // As libpq connected: a host given as a socket directory stays one, so
    // a database reached once over the socket and once over TCP names two.
    const char* host = PQhost(c);
    const char* port = PQport(c);
    const char* name = PQdb(c);
    std::string identity = "PostgreSQL ";
    identity += host && *host ? host : "localhost";
    identity += ':';
    identity += port && *port ? port : "5432";
    identity += '/';
    identity += name ? name : "";
    return identity;
}

std::string PostgresSettings::Describe(PGconn* c) {
    const char* host = PQhost(c);
    const char* port = PQport(c);
    const char* name = PQdb(c);
    return platform::Utf8ToWin1250(std::string("the database ") + (name ? name : "") +
                                   " on server " + (host && *host ? host : "localhost") +
                                   (port && *port ? std::string(":") + port : std::string()));
}

std::string PostgresSettings::ConnectionMessage(const std::string& what, PGconn* connection) {
    // libpq's own words: the server it tried and why it failed. They never
    // carry a password.
    return what + " " + Describe(connection) + ": " +
           platform::Utf8ToWin1250(Trimmed(PQerrorMessage(connection)) +
                                   PasswordFileReason(connection));
}

} // namespace db
