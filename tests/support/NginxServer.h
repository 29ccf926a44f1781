#pragma once
// A throwaway nginx of Debian's own binary (/usr/sbin/nginx), for tests that
// need a real web server in front of the program's HTTP client: one
// configuration, log and set of temporary directories of its own in a fresh
// temporary directory, listening on 127.0.0.1 at a free port, serving the
// files under root(). The caller adds what it tests as directives of the
// server block (locations and the like). Stopped when the object goes.
//
// Files may be put under root() at any time: nginx reads them per request.

#include "tests/support/TempDir.h"

#include <QProcess>

#include <string>

namespace testsupport {

class NginxServer {
public:
    // Starts the server and waits until its port accepts connections;
    // throws std::runtime_error with nginx's error log when it does not.
    explicit NginxServer(const std::string& serverDirectives = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // The directory served at "/", without a trailing "/".
    const std::string& root() const { return FRoot; }
    int port() const { return FPort; }
    // "http://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const;

private:
    void WaitUntilListening();
    void Stop();
    // The error log and whatever nginx wrote to its output.
    std::string Log();

    TempDir FDir;
    std::string FRoot;
    int FPort = 0;
    QProcess FProcess;
};

} // namespace testsupport
