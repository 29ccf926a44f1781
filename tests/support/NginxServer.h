#pragma once
// A throwaway nginx of Debian's own binary (/usr/sbin/nginx), for tests that
// need a real web server in front of the program's HTTP client: one
// configuration, log and set of temporary directories of its own in a fresh
// temporary directory, listening on 127.0.0.1 (or the address the options
// name) at a free port, serving the files under root(), over TLS when the
// options give a certificate. The caller adds what it tests as directives
// of the server block (locations and the like). Stopped when the object goes.
//
// Files may be put under root() at any time: nginx reads them per request.

#include "tests/support/TempDir.h"

#include <QProcess>

#include <string>

namespace testsupport {

class NginxServer {
public:
    struct Options {
        std::string address = "127.0.0.1"; // an IPv6 one without brackets
        // PEM files; with both, the port speaks TLS (https).
        std::string certificate;
        std::string key;
    };

    // Starts the server and waits until its port accepts connections;
    // throws std::runtime_error with nginx's error log when it does not.
    explicit NginxServer(const std::string& serverDirectives = {});
    NginxServer(const std::string& serverDirectives, const Options& options);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // The directory served at "/", without a trailing "/".
    const std::string& root() const { return FRoot; }
    int port() const { return FPort; }
    // "http://127.0.0.1:<port>" + path ("https://", "[::1]" as the options say).
    std::string Url(const std::string& path) const;

private:
    void Stop();
    // The error log and whatever nginx wrote to its output.
    std::string Log();

    TempDir FDir;
    Options FOptions;
    std::string FRoot;
    int FPort = 0;
    QProcess FProcess;
};

} // namespace testsupport
