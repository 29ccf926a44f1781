// TProxyEnvironment reads any values without harm, and:
//   - a value it cannot read raises platform::Exception naming the variable
//     and never showing the password;
//   - the proxy it gives for a host is none or the variable's own, with a
//     port between 1 and 65535;
//   - a host is found in no_proxy without regard to ASCII letter case, "*"
//     alone sends every host directly, and a host named in the list is
//     reached directly.
//
// Input: lines (LF) holding http_proxy, https_proxy, no_proxy; then the
// user, the rest of the password and the host of a proxy value with
// credentials, user:<marker><password>@host, whose marker byte is in no other
// place of it; then the hosts to ask for.

#include "fuzz/Property.h"
#include "net/ProxyEnvironment.h"
#include "platform/base/Exception.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using net::TProxyEnvironment;
using net::TProxyServer;

namespace {

constexpr char kMarker = '\x7F';

std::vector<std::string> Lines(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n')
            lines.emplace_back();
        else if (c != kMarker)
            lines.back() += c;
    }
    return lines;
}

std::string Line(const std::vector<std::string>& lines, std::size_t i) {
    return i < lines.size() ? lines[i] : std::string();
}

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool Same(const TProxyServer& a, const TProxyServer& b) {
    return a.Host == b.Host && a.Port == b.Port && a.UserId == b.UserId && a.Password == b.Password;
}

std::string Described(const TProxyServer& proxy) {
    return proxy.Host.empty() ? std::string("direct")
                              : fuzz::Shown(proxy.Host) + " " + std::to_string(proxy.Port);
}

// The environment of the three values, or none when one cannot be read; the
// message of that failure must name a variable and never hold the marker.
std::optional<TProxyEnvironment> Read(const std::string& http, const std::string& https,
                                      const std::string& noProxy) {
    try {
        return TProxyEnvironment(http, https, noProxy);
    } catch (const platform::Exception& e) {
        const std::string& message = e.Message();
        fuzz::Require(message.rfind("The proxy in http_proxy ", 0) == 0 ||
                          message.rfind("The proxy in https_proxy ", 0) == 0,
                      "a message names no variable: " + fuzz::Shown(message));
        fuzz::Require(message.find(kMarker) == std::string::npos,
                      "a message shows a password: " + fuzz::Shown(message));
        return std::nullopt;
    }
}

void Ask(const TProxyEnvironment& environment, const std::string& http, const std::string& https,
         const std::string& noProxy, const std::string& host) {
    for (const bool secure : {false, true}) {
        const TProxyServer proxy = environment.For(secure, host);
        const std::string what =
            std::string(secure ? "https" : "http") + " host \"" + fuzz::Shown(host) + "\": ";
        fuzz::Require(proxy.Host.empty() || (proxy.Port >= 1 && proxy.Port <= 65535),
                      what + "port " + std::to_string(proxy.Port));
        if (!proxy.Host.empty()) {
            const TProxyServer own = environment.For(secure, "");
            fuzz::Require(Same(proxy, own),
                          what + Described(proxy) + " is not the variable's " + Described(own));
        }
        if (host.empty())
            continue;
        fuzz::Require(Same(proxy, environment.For(secure, UpperAscii(host))),
                      what + "another proxy for its name in capitals");
        if (const auto all = Read(http, https, "*"))
            fuzz::Require(all->For(secure, host).Host.empty(), what + "not direct with *");
        const bool plainName = host.find_first_of(", \t[") == std::string::npos &&
                               host.front() != '.' && host.back() != '.';
        if (plainName) {
            const auto listed = Read(http, https, noProxy + "," + host);
            fuzz::Require(listed && listed->For(secure, host).Host.empty(),
                          what + "not direct when no_proxy names it");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> lines = Lines(data, size);
    const std::string http = Line(lines, 0);
    const std::string https = Line(lines, 1);
    const std::string noProxy = Line(lines, 2);

    const std::string withPassword =
        Line(lines, 3) + ":" + kMarker + Line(lines, 4) + "@" + Line(lines, 5);
    Read(withPassword, "", "");
    Read("", withPassword, "");

    const auto environment = Read(http, https, noProxy);
    if (!environment)
        return 0;
    for (std::size_t i = 6; i < lines.size(); ++i)
        Ask(*environment, http, https, noProxy, lines[i]);
    return 0;
}
