#pragma once
// A TCP relay on loopback that holds every chunk it forwards for a fixed
// time, in each direction: a network with that one-way delay, for a client
// and a server on this machine (this kernel has no netem). It listens on
// 127.0.0.1 at a free port and opens a connection to the target for each
// one it accepts. One thread of its own forwards everything, waking for
// the next chunk that is due; stopped, and every socket closed, when the
// object goes.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace bench {

class DelayRelay {
public:
    // target: an IPv4 address and port. Raises std::runtime_error when it
    // cannot listen.
    DelayRelay(const std::string& targetAddress, int targetPort,
               std::chrono::microseconds oneWayDelay);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    int port() const { return FPort; }

private:
    void Loop();

    std::string FTargetAddress;
    int FTargetPort;
    std::chrono::microseconds FDelay;
    int FListen = -1;
    int FWake[2] = {-1, -1}; // a pipe that ends the loop
    int FPort = 0;
    std::thread FThread;
};

} // namespace bench
