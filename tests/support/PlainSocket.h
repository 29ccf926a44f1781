#pragma once
// A plain TCP socket bound to an ephemeral loopback port for as long as it
// lives, listening or not. Bound but not listening, it is a port that
// refuses every connection and that no one else can take meanwhile.
// Listening with its queue filled (FillQueue), it is a host that never
// answers a connect: the system drops every further SYN.

#include <string>
#include <vector>

namespace testsupport {

class PlainSocket {
public:
    // host: an IPv4 loopback address; port 0 takes a free one.
    explicit PlainSocket(bool listening, const std::string& host = "127.0.0.1", int port = 0);
    ~PlainSocket();
    PlainSocket(const PlainSocket&) = delete;
    PlainSocket& operator=(const PlainSocket&) = delete;

    int port() const { return FPort; }

    // Listening: fills the queue of connections waiting to be accepted with
    // connections of its own, never accepted, so that a further connect
    // stays unanswered (SYN_SENT) until its own time-out.
    void FillQueue();

    // Whether a server accepts connections at address (IPv4 or IPv6,
    // without brackets) and port now: the probe of servers the tests start.
    static bool Accepts(const std::string& address, int port);

private:
    int FFd;
    std::string FHost;
    int FPort = 0;
    std::vector<int> FFillers;
};

} // namespace testsupport
