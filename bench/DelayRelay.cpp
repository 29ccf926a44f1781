/*
 * Forwards each accepted loopback connection to the target through a single poll loop. Every chunk
 * read is stamped with the current time plus the delay, and it is written only once due, in order,
 * per direction. The loop sleeps until the earliest held chunk is due or a socket is ready; a byte
 * on the wake pipe ends it. A direction whose source closes is half-closed toward its peer once
 * its held chunks are out, and a pair is dropped when both directions are.
 */
#include "bench/DelayRelay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// The bytes of one read, the time they may be sent, and how many of them earlier partial sends
// have already written.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    std::size_t sent = 0;
};

// One direction of a relayed connection: what was read from `from`, held
// until it is due, then written to `to`.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Chunk> held;
    bool ended = false;    // `from` has closed its side
    bool shutDown = false; // and `to` has been told, after the last chunk
};

// Both directions use the same two sockets with their roles swapped, so the destructor closes only
// up's two descriptors; closing down's as well would close each one twice.
struct Pair {
    Direction up, down; // client to server, server to client
    ~Pair() {
        ::close(up.from);
        ::close(up.to);
    }
};

// Non-blocking, so a read with nothing waiting or a send into a full buffer returns EAGAIN instead
// of stalling the single loop. TCP_NODELAY sends small chunks as soon as they are due, without
// coalescing them.
void NonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

DelayRelay::DelayRelay(const std::string& targetAddress, int targetPort,
                       std::chrono::microseconds oneWayDelay)
    : FTargetAddress(targetAddress), FTargetPort(targetPort), FDelay(oneWayDelay) {
    // The zeroed address leaves the port at 0, so the kernel picks a free one; getsockname then
    // reads it back into address.
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(FListen, 16) != 0 ||
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(FWake, O_CLOEXEC) != 0) {
        // Closes the listening socket only if socket() itself succeeded.
        if (FListen >= 0)
            ::close(FListen);
        throw std::runtime_error("the delay relay cannot listen on loopback");
    }
    FPort = ntohs(address.sin_port);
    // The thread starts last, once every member it reads has been set.
    FThread = std::thread([this] { Loop(); });
}

DelayRelay::~DelayRelay() {
    // Any byte on the wake pipe makes the loop return. join waits for that before the descriptors
    // the loop polls are closed.
    const char stop = 's';
    (void)!::write(FWake[1], &stop, 1);
    FThread.join();
    ::close(FWake[0]);
    ::close(FWake[1]);
    ::close(FListen);
}

void DelayRelay::Loop() {
    // Owned by the loop, so returning from it closes every relayed socket through ~Pair.
    std::vector<std::unique_ptr<Pair>> pairs;
    for (;;) {
        // The watch list is rebuilt on each pass: the wake pipe at index 0, the listener at 1,
        // then every direction that is still reading.
        std::vector<pollfd> watched{{FWake[0], POLLIN, 0}, {FListen, POLLIN, 0}};
        // Becomes the earliest due time among the heads of the held queues; only the head matters,
        // because each queue is in due order.
        Clock::time_point next = Clock::time_point::max();
        for (const auto& pair : pairs)
            for (Direction* d : {&pair->up, &pair->down}) {
                if (!d->ended)
                    watched.push_back({d->from, POLLIN, 0});
                if (!d->held.empty())
                    next = std::min(next, d->held.front().due);
            }
        timespec wait{};
        const timespec* timeout = nullptr;
        // With nothing held, the wait has no timeout. Otherwise it is the time left, clamped to
        // zero when already past and split into seconds and nanoseconds: e.g. 1.5 ms left gives 0
        // s and 1500000 ns.
        if (next != Clock::time_point::max()) {
            const auto left = std::max(Clock::duration::zero(), next - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = static_cast<time_t>(ns / 1000000000);
            wait.tv_nsec = static_cast<long>(ns % 1000000000);
            timeout = &wait;
        }
        // An interrupted wait simply runs the pass again; any other poll error ends the loop.
        if (::ppoll(watched.data(), watched.size(), timeout, nullptr) < 0 && errno != EINTR)
            return;
        if (watched[0].revents)
            return;
        if (watched[1].revents & POLLIN) {
            const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // The connection to the target is made while the socket still blocks. If it fails,
                // the client is closed at once and sees its connection end.
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in target{};
                target.sin_family = AF_INET;
                target.sin_port = htons(static_cast<std::uint16_t>(FTargetPort));
                ::inet_pton(AF_INET, FTargetAddress.c_str(), &target.sin_addr);
                if (server < 0 ||
                    ::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
                    ::close(client);
                    if (server >= 0)
                        ::close(server);
                } else {
                    NonBlocking(client);
                    NonBlocking(server);
                    auto pair = std::make_unique<Pair>();
                    pair->up.from = pair->down.to = client;
                    pair->up.to = pair->down.from = server;
                    pairs.push_back(std::move(pair));
                }
            }
        }
        // Read whatever arrived, stamped with the time it is due.
        const Clock::time_point now = Clock::now();
        for (const auto& pair : pairs)
            for (Direction* d : {&pair->up, &pair->down}) {
                // One read per direction per pass, of up to 64 KiB, and all chunks of a pass share
                // one due time. got == 0 is an orderly close; an error other than EAGAIN also ends
                // the direction, while EAGAIN means nothing was waiting.
                if (d->ended)
                    continue;
                char buffer[65536];
                const ssize_t got = ::read(d->from, buffer, sizeof buffer);
                if (got > 0)
                    d->held.push_back(
                        {now + FDelay, std::string(buffer, static_cast<std::size_t>(got))});
                else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    d->ended = true;
            }
        // Write what is due, in order; a full socket keeps the rest.
        const Clock::time_point later = Clock::now();
        for (const auto& pair : pairs)
            for (Direction* d : {&pair->up, &pair->down}) {
                // A partial send advances chunk.sent and stops; the next pass resumes the chunk
                // from that offset.
                while (!d->held.empty() && d->held.front().due <= later) {
                    Chunk& chunk = d->held.front();
                    const ssize_t put = ::send(d->to, chunk.bytes.data() + chunk.sent,
                                               chunk.bytes.size() - chunk.sent, MSG_NOSIGNAL);
                    // The peer's buffer is full: the chunk stays at the front to be retried on a
                    // later pass.
                    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        break;
                    if (put < 0) {
                        // The other end is gone: so is what was held for it.
                        d->held.clear();
                        d->ended = true;
                        break;
                    }
                    chunk.sent += static_cast<std::size_t>(put);
                    if (chunk.sent < chunk.bytes.size())
                        break;
                    d->held.pop_front();
                }
                // Once the source has ended and everything held has gone out, the write side
                // toward the peer is shut, so the peer sees end of stream after the last byte;
                // this happens once.
                if (d->ended && d->held.empty() && !d->shutDown) {
                    ::shutdown(d->to, SHUT_WR);
                    d->shutDown = true;
                }
            }
        // A pair is removed only when both directions are shut down; its destructor then closes
        // both sockets.
        std::erase_if(pairs, [](const std::unique_ptr<Pair>& pair) {
            return pair->up.shutDown && pair->down.shutDown;
        });
    }
}

} // namespace bench
