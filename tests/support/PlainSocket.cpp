/*
 * Wraps an IPv4 TCP socket that stays bound for as long as the object lives. FillQueue saturates
 * the listen backlog with non-blocking connections that are never accepted. Accepts is a one-shot
 * connect probe for an IPv4 or IPv6 address. The destructor closes the filler connections before
 * the socket itself.
 */
#include "tests/support/PlainSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace testsupport {

PlainSocket::PlainSocket(bool listening, const std::string& host, int port)
    : FFd(::socket(AF_INET, SOCK_STREAM, 0)), FHost(host) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    // With port 0 the kernel picks a free port, and getsockname reads back which one it chose.
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind a socket to " + host + ": " + std::strerror(errno));
    socklen_t length = sizeof address;
    ::getsockname(FFd, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
    if (listening)
        ::listen(FFd, 4);
}

PlainSocket::~PlainSocket() {
    for (const int filler : FFillers)
        ::close(filler);
    ::close(FFd);
}

void PlainSocket::FillQueue() {
    // A queue of one; the first connection fills it, the second makes sure.
    ::listen(FFd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, FHost.c_str(), &address.sin_addr);
    address.sin_port = htons(static_cast<std::uint16_t>(FPort));
    for (int k = 0; k < 2; ++k) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Recorded before the connect, so the destructor still closes it if the connect throws.
        FFillers.push_back(filler);
        // Non-blocking: the connection is under way, or queued already.
        if (::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
            errno != EINPROGRESS)
            throw std::runtime_error(std::string("cannot fill the listen queue: ") +
                                     std::strerror(errno));
    }
}

bool PlainSocket::Accepts(const std::string& host, int port) {
    sockaddr_storage address{};
    // The length is set per family; a host that parses as neither family returns false before any
    // socket is made.
    socklen_t length = 0;
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof v4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof v6;
    } else {
        return false;
    }
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A blocking connect: it returns once the handshake completes or is refused, so the result
    // shows whether the port accepts at this moment.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return connected;
}

} // namespace testsupport
