#pragma once
// A plain TCP socket bound to an ephemeral loopback port for as long as it
// lives, listening or not. Bound but not listening, it is a port that
// refuses every connection and that no one else can take meanwhile.

#include <string>

namespace testsupport {

class PlainSocket {
public:
    explicit PlainSocket(bool listening);
    ~PlainSocket();
    PlainSocket(const PlainSocket&) = delete;
    PlainSocket& operator=(const PlainSocket&) = delete;

    int port() const { return FPort; }

    // Whether a server accepts connections at address (IPv4 or IPv6,
    // without brackets) and port now: the probe of servers the tests start.
    static bool Accepts(const std::string& address, int port);

private:
    int FFd;
    int FPort = 0;
};

} // namespace testsupport
