/*
 * Builds the CONNECT request and reads the proxy's answer line by line. The first line goes to the
 * status parser and is kept for messages, and later lines go to the header parser, which decides
 * when the answer ends.
 */
#include "net/ProxyTunnel.h"

namespace net {

std::string ProxyTunnel::Request(const std::string& target, const std::string& credentials) {
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!credentials.empty())
        request += "Proxy-Authorization: " + credentials + "\r\n";
    return request;
}

bool ProxyTunnel::TakeLine(std::string_view line) {
    if (!FFirst)
        return FHeader.TakeLine(line);
    FFirst = false;
    // An empty first line means the proxy closed, which ends the answer and leaves FStatus empty
    // for Refusal.
    FHeader.TakeStatusLine(line);
    FStatus = line.substr(0, line.find_first_of("\r\n"));
    // The answer's header lines follow; a body does not come with a 2xx.
    return !line.empty();
}

std::string ProxyTunnel::Refusal(const std::string& target) const {
    return "The proxy did not open a tunnel to " + target + ": " +
           (FStatus.empty() ? std::string("it closed the connection") : FStatus);
}

} // namespace net
