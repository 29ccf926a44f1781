#pragma once
// TProxyEnvironment: the proxies the environment names, read as curl reads
// them: http_proxy for http URLs (in lower case only: a CGI environment sets
// HTTP_PROXY from a request's "Proxy:" header, so a server's client could
// choose the proxy), https_proxy or HTTPS_PROXY for https ones, all_proxy or
// ALL_PROXY for either when its own is unset (the lower-case name first),
// and no_proxy / NO_PROXY, a list of host names, domain suffixes, addresses
// and address ranges in CIDR form (192.168.0.0/16, fd00::/8), separated by
// commas or blanks, that are reached directly ("*" alone: every host).
//
// A proxy is given as [http://|https://][user[:password]@]host[:port][/],
// the host a name, an IPv4 address or an IPv6 address in brackets; without
// a port it is 1080 for http and 443 for https. With https the connection
// to the proxy runs TLS, and the proxy's certificate must name it. User and
// password may be percent-encoded.

#include <string>

namespace net {

// A proxy to go through; an empty Host is none.
struct TProxyServer {
    std::string Host; // without brackets
    int Port = 0;
    std::string UserId;
    std::string Password;
    bool Secure = false; // TLS to the proxy itself
};

class TProxyEnvironment {
public:
    TProxyEnvironment() = default;
    // The values of the variables; empty ones are unset. A proxy that cannot
    // be read raises platform::Exception naming the variable (never the
    // password).
    TProxyEnvironment(const std::string& httpProxy, const std::string& httpsProxy,
                      const std::string& noProxy, const std::string& allProxy = {});
    // From the process's environment.
    static TProxyEnvironment FromEnvironment();

    // The proxy for a URL of that scheme on host (a name or an address,
    // brackets or not); none when the host is reached directly.
    TProxyServer For(bool secure, const std::string& host) const;

private:
    TProxyServer FHttp;
    TProxyServer FHttps;
    std::string FNoProxy;
};

} // namespace net
