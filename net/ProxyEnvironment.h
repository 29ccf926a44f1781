#pragma once
// TProxyEnvironment: the proxies the environment names, read as curl reads
// them: http_proxy for http URLs, https_proxy for https ones (each also in
// capitals, the lower-case name first), and no_proxy / NO_PROXY, a list of
// host names, domain suffixes and addresses, separated by commas or blanks,
// that are reached directly ("*" alone: every host).
//
// A proxy is given as [http://][user[:password]@]host[:port][/], the host a
// name, an IPv4 address or an IPv6 address in brackets; without a port it is
// 1080. User and password may be percent-encoded.

#include <string>

// A proxy to go through; an empty Host is none.
struct TProxyServer {
    std::string Host; // without brackets
    int Port = 0;
    std::string UserId;
    std::string Password;
};

class TProxyEnvironment {
public:
    TProxyEnvironment() = default;
    // The values of the variables; empty ones are unset. A proxy that cannot
    // be read raises platform::Exception naming the variable (never the
    // password).
    TProxyEnvironment(const std::string& httpProxy, const std::string& httpsProxy,
                      const std::string& noProxy);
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
