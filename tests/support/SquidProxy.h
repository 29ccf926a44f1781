#pragma once
// A throwaway squid (Debian's /usr/sbin/squid) as the forward proxy of a
// network that has no direct route: its configuration, logs and pid file in
// a temporary directory of its own, listening on 127.0.0.1 at a free port,
// caching nothing. Its hosts file is the one place where the given names
// resolve, so a server reached under such a name is reachable only through
// the proxy. Plain requests go to any port, CONNECT tunnels too. Given a
// certificate and its key, it listens for TLS as well (an https proxy) on
// a second port. Run as
// root, squid works as "nobody". Stopped, its shared memory removed, when
// the object goes.

#include "tests/support/TempDir.h"

#include <QProcess>

#include <string>

namespace testsupport {

class SquidProxy {
public:
    // hosts: the lines of squid's hosts file ("127.0.0.1 catalogue.mmw.test").
    // Starts squid and waits until its port accepts connections; throws
    // std::runtime_error with squid's log when it does not.
    // certificate, key: PEM files of the TLS port (none without).
    explicit SquidProxy(const std::string& hosts, const std::string& certificate = {},
                        const std::string& key = {});
    ~SquidProxy();
    SquidProxy(const SquidProxy&) = delete;
    SquidProxy& operator=(const SquidProxy&) = delete;

    int port() const { return FPort; }
    // "http://127.0.0.1:<port>", as the proxy variables name it.
    std::string Url() const;
    // "https://127.0.0.1:<TLS port>": the same proxy reached over TLS.
    std::string TlsUrl() const;
    // The access log so far: one line per request squid served.
    std::string AccessLog() const;

private:
    void Stop();
    std::string Log();

    TempDir FDir;
    std::string FRun; // what squid writes: logs and pid file
    std::string FService;
    int FPort = 0;
    int FTlsPort = 0;
    QProcess FProcess;
};

} // namespace testsupport
