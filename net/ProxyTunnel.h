#pragma once
// The CONNECT tunnel through an http proxy to an https server: the request,
// and the proxy's answer read within the bounds of any reply header. Pure:
// the client sends the text and hands over the lines it reads.

#include "net/ReplyHeader.h"

#include <string>
#include <string_view>

namespace net {

class ProxyTunnel {
public:
    // "CONNECT host:port HTTP/1.1" with its Host line, and
    // Proxy-Authorization when credentials (the header's value) are given;
    // every line ended by CR LF, without the empty line that ends it.
    static std::string Request(const std::string& target, const std::string& credentials);

    // The next line of the proxy's answer, as read (the empty text when the
    // proxy closed). False once the answer's header has ended; raises
    // platform::Exception beyond the reply header's bounds.
    bool TakeLine(std::string_view line);
    // Whether the proxy opened the tunnel (a 2xx), and its status.
    bool Opened() const { return FHeader.Code >= 200 && FHeader.Code <= 299; }
    int Code() const { return FHeader.Code; }
    // Why the tunnel to target is not there, in the proxy's words.
    std::string Refusal(const std::string& target) const;

private:
    ReplyHeader FHeader;
    std::string FStatus; // the status line, without its line end
    bool FFirst = true;
};

} // namespace net
