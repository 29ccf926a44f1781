/*
 * Connects a TCP socket to one of several addresses by starting non-blocking attempts one after
 * another and keeping the first that succeeds. Attempts owns the descriptors of the attempts still
 * pending and closes them when Connect returns; a connected descriptor is handed out through
 * Outcome instead. Connect starts the next address when an attempt fails, or when the delay has
 * passed without an answer. It stops when one connects, when every address has failed (with the
 * last error), or when giveUp returns true. Interleaved reorders a list so that address families
 * alternate.
 */
#include "net/AddressConnector.h"

#include "platform/events/MessageWindow.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <netinet/in.h>
#include <unistd.h>

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// With every attempt started, the wait still looks up this often whether
// it has been given up on.
constexpr int kGiveUpCheckMs = 100;

// Only AF_INET6 gets the larger length; any other family is given IPv4's length.
socklen_t LengthOf(const sockaddr_storage& address) {
    return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// The attempts under way; every descriptor is closed unless handed out.
class Attempts {
public:
    struct Attempt {
        int descriptor;
        std::size_t index;
    };

    explicit Attempts(const std::vector<sockaddr_storage>& addresses) : FAddresses(addresses) {}
    // The winner is never in FRunning when it is handed out, so only the losers are closed here.
    ~Attempts() {
        for (const Attempt& attempt : FRunning)
            ::close(attempt.descriptor);
    }
    Attempts(const Attempts&) = delete;
    Attempts& operator=(const Attempts&) = delete;

    // Starts the next address's attempt; one that fails at once moves on to
    // the address after it. An attempt that connects at once is the
    // outcome. False when no address is left.
    bool StartNext(AddressConnector::Outcome& outcome) {
        // A failure when creating or connecting moves straight on to the next address, and FError
        // keeps only the latest errno.
        while (FNext < FAddresses.size()) {
            const std::size_t index = FNext++;
            const sockaddr_storage& address = FAddresses[index];
            const int descriptor =
                ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (descriptor < 0) {
                FError = errno;
                continue;
            }
            if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address),
                          LengthOf(address)) == 0) {
                outcome = {descriptor, index, 0};
                return true;
            }
            if (errno == EINPROGRESS) {
                FRunning.push_back({descriptor, index});
                return true;
            }
            FError = errno;
            ::close(descriptor);
        }
        return false;
    }

    // What became of the attempt at position: connected (the outcome), or
    // failed and gone.
    bool Settle(std::size_t position, AddressConnector::Outcome& outcome) {
        // The attempt is copied before erase. position indexes FRunning in the same order as
        // Watched, so WaitReady's answer maps onto it directly.
        const Attempt attempt = FRunning[position];
        FRunning.erase(FRunning.begin() + static_cast<std::ptrdiff_t>(position));
        int error = 0;
        socklen_t length = sizeof error;
        // SO_ERROR holds the deferred result of the non-blocking connect, and 0 means connected.
        // If getsockopt itself fails, its errno is taken as the attempt's error.
        if (::getsockopt(attempt.descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error == 0) {
            outcome = {attempt.descriptor, attempt.index, 0};
            return true;
        }
        FError = error;
        ::close(attempt.descriptor);
        return false;
    }

    std::vector<platform::Readiness> Watched() const {
        std::vector<platform::Readiness> watched;
        for (const Attempt& attempt : FRunning)
            watched.push_back({attempt.descriptor, true});
        return watched;
    }
    bool Running() const { return !FRunning.empty(); }
    bool AllStarted() const { return FNext >= FAddresses.size(); }
    int Error() const { return FError; }

private:
    const std::vector<sockaddr_storage>& FAddresses;
    std::vector<Attempt> FRunning;
    std::size_t FNext = 0;
    // This is the error reported when no attempt has recorded one.
    int FError = ECONNREFUSED;
};

} // namespace

AddressConnector::Outcome AddressConnector::Connect(const std::vector<sockaddr_storage>& addresses,
                                                    const std::function<bool()>& giveUp,
                                                    int attemptDelayMs) {
    Attempts attempts(addresses);
    Outcome outcome;
    const auto delay = std::chrono::milliseconds(attemptDelayMs);
    Clock::time_point nextStart = Clock::now() + delay;
    if (!attempts.StartNext(outcome) || outcome.descriptor >= 0)
        return outcome.descriptor >= 0 ? outcome : Outcome{-1, 0, attempts.Error()};
    while (!(giveUp && giveUp())) {
        // Until all attempts have started, the wait ends when the next start is due, clamped to
        // the range 0 to the delay. For example, with a delay of 250 and 90 ms gone, the timeout
        // is 160.
        int timeout = kGiveUpCheckMs;
        if (!attempts.AllStarted()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextStart - Clock::now());
            timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, attemptDelayMs));
        }
        const int ready =
            attempts.Running() ? platform::WaitReady(attempts.Watched(), timeout, giveUp) : -1;
        // Checked again after the wait, so that a request to give up made during it starts no
        // further attempt.
        if (giveUp && giveUp())
            break;
        // A failed attempt starts the next at once; a slow one after the delay.
        bool startNext = !attempts.Running() || (ready < 0 && Clock::now() >= nextStart);
        if (ready >= 0) {
            if (attempts.Settle(static_cast<std::size_t>(ready), outcome))
                return outcome;
            startNext = true;
        }
        if (startNext) {
            // A false result with attempts still running keeps the loop waiting on them.
            if (!attempts.StartNext(outcome) && !attempts.Running())
                return Outcome{-1, 0, attempts.Error()};
            if (outcome.descriptor >= 0)
                return outcome;
            nextStart = Clock::now() + delay;
        }
    }
    // Given up: the default Outcome is returned, and the destructor of attempts closes every
    // pending descriptor.
    return Outcome{};
}

// Keeps the order within each group: A1 A2 A3 B1 becomes A1 B1 A2 A3. Every family other than the
// first one's goes into the second group.
std::vector<sockaddr_storage>
AddressConnector::Interleaved(const std::vector<sockaddr_storage>& addresses) {
    if (addresses.empty())
        return {};
    const sa_family_t first = addresses.front().ss_family;
    std::vector<sockaddr_storage> same, other, ordered;
    for (const sockaddr_storage& address : addresses)
        (address.ss_family == first ? same : other).push_back(address);
    for (std::size_t i = 0; i < std::max(same.size(), other.size()); ++i) {
        if (i < same.size())
            ordered.push_back(same[i]);
        if (i < other.size())
            ordered.push_back(other[i]);
    }
    return ordered;
}

} // namespace net
