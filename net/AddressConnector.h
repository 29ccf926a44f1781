#pragma once
// The connect to a host of several addresses, as RFC 8305 ("Happy Eyeballs
// version 2") has it: a name whose first address never answers (an AAAA
// record over a broken IPv6 route is the common case) costs a quarter of a
// second, not the whole time-out. Each address gets an attempt of its own;
// the next one starts when the one before has not connected within the
// attempt delay (at once when it failed), and the earlier attempts go on.
// The first to connect wins, and the others are closed.
//
// Plain non-blocking POSIX sockets; the waits keep the application's
// windows painting (platform::WaitReady).

#include <cstddef>
#include <functional>
#include <vector>

#include <sys/socket.h>

namespace net {

class AddressConnector {
public:
    static constexpr int kAttemptDelayMs = 250;

    struct Outcome {
        int descriptor = -1;   // the connected socket, non-blocking; -1 when none
        std::size_t index = 0; // of the address it connected to
        int error = 0;         // errno of the last attempt that failed; 0 when given up
    };

    // addresses in the order of the attempts, their ports set. giveUp is
    // asked while the attempts wait (a time-out, a cancel): when it says so,
    // every attempt is closed and the outcome has no descriptor and no error.
    static Outcome Connect(const std::vector<sockaddr_storage>& addresses,
                           const std::function<bool()>& giveUp,
                           int attemptDelayMs = kAttemptDelayMs);

    // The resolver's order with the families taken in turn, the family of
    // the first address first (RFC 8305, section 4): one broken family then
    // delays every other attempt by one delay at most.
    static std::vector<sockaddr_storage>
    Interleaved(const std::vector<sockaddr_storage>& addresses);
};

} // namespace net
