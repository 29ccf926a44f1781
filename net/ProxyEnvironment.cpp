/*
 * Turns proxy variable values into one proxy server for http URLs and one for https URLs, and
 * decides per host whether either is bypassed. The constructor parses each value with ParseProxy,
 * falling back to all_proxy when the scheme's own value is empty. For picks the server by scheme
 * and checks the host against the no_proxy list with Bypassed. Bypassed matches exact names,
 * domain suffixes and CIDR ranges, the last through AddressOf, RangeOf and InRange. A value that
 * cannot be parsed raises platform::Exception already in the constructor.
 */
#include "net/ProxyEnvironment.h"

#include "platform/base/Exception.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <arpa/inet.h>

namespace net {

namespace {

// The value of the first of the names that is set and not empty; upper may
// be null.
std::string Variable(const char* lower, const char* upper) {
    // The lower-case name is tried first, so it wins when both are set; an empty value counts as
    // unset and falls through to the next name.
    for (const char* name : {lower, upper})
        if (const char* value = name ? std::getenv(name) : nullptr; value && *value)
            return value;
    return {};
}

std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting bit 0x20 folds 'A'-'F' onto 'a'-'f', so both cases give 10 to 15.
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string PercentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after the '%'; otherwise the '%' is kept as it stands, so
        // "a%40b" gives "a@b" but "a%4" stays "a%4".
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
            HexDigit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// A URL's scheme: a letter, then letters, digits, "+", "-" or "." (RFC 3986).
// Only such a word before "://" is a kind of proxy: a "://" further on lies
// in the credentials or the path, and a message that quoted what stands
// before it would show the password.
bool IsSchemeName(std::string_view text) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !letter(text.front()))
        return false;
    for (const char c : text)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// Reads one proxy variable's value; name is the variable, for the message.
TProxyServer ParseProxy(const std::string& value, const char* name) {
    TProxyServer proxy;
    if (value.empty())
        return proxy;
    // The message carries the variable's name and the reason, never the value, which may hold a
    // password.
    const auto invalid = [name](const std::string& why) {
        return platform::Exception(std::string("The proxy in ") + name + " " + why);
    };
    std::string_view rest = value;
    // A scheme is recognised only when the text before the first "://" is a scheme name; otherwise
    // nothing is stripped and the proxy is taken as http.
    if (const std::size_t scheme = rest.find("://");
        scheme != std::string_view::npos && IsSchemeName(rest.substr(0, scheme))) {
        const std::string word = AsciiLower(rest.substr(0, scheme));
        if (word != "http" && word != "https")
            throw invalid("is of the kind \"" + word + "\", which the program cannot use");
        proxy.Secure = word == "https";
        rest.remove_prefix(scheme + 3);
    }
    rest = rest.substr(0, rest.find('/'));
    // The last '@' ends the credentials and the first ':' ends the user, so "u:p@ss@h:8080" gives
    // user u, password p@ss, host h and port 8080.
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view credentials = rest.substr(0, at);
        const std::size_t colon = credentials.find(':');
        proxy.UserId = PercentDecoded(credentials.substr(0, colon));
        if (colon != std::string_view::npos)
            proxy.Password = PercentDecoded(credentials.substr(colon + 1));
        rest.remove_prefix(at + 1);
    }
    std::string_view port;
    // A bracketed IPv6 host is stored without its brackets, and only ":" with a port may follow
    // the "]".
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            throw invalid("lacks the \"]\" of its address");
        proxy.Host = std::string(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        if (!rest.empty() && rest.front() == ':')
            port = rest.substr(1);
        else if (!rest.empty())
            throw invalid("has something after its address");
    } else {
        const std::size_t colon = rest.find(':');
        proxy.Host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos)
            port = rest.substr(colon + 1);
    }
    if (proxy.Host.empty())
        throw invalid("names no host");
    // The default port applies when no port is given, or when it is empty as in "host:".
    proxy.Port = proxy.Secure ? 443 : 1080;
    if (!port.empty()) {
        long number = 0;
        // Testing number > 65535 before each step keeps the value small, and 0 is refused
        // afterwards; "99999" passes the loop but fails the range check.
        for (const char c : port) {
            if (c < '0' || c > '9' || number > 65535)
                throw invalid("has no valid port number");
            number = number * 10 + (c - '0');
        }
        if (number < 1 || number > 65535)
            throw invalid("has no valid port number");
        proxy.Port = static_cast<int>(number);
    }
    return proxy;
}

// The bytes of an IPv4 or IPv6 address literal; their count is 0 for a
// name.
struct Address {
    unsigned char bytes[16] = {};
    int size = 0;
};

Address AddressOf(const std::string& text) {
    Address address;
    if (::inet_pton(AF_INET, text.c_str(), address.bytes) == 1)
        address.size = 4;
    else if (::inet_pton(AF_INET6, text.c_str(), address.bytes) == 1)
        address.size = 16;
    return address;
}

// An address range, "address/bits": the network's bytes and the bits that
// count; a network of no size when entry is none.
struct Range {
    Address network;
    int bits = 0;
};

Range RangeOf(const std::string& entry) {
    const std::size_t slash = entry.find('/');
    // Without a '/', with an invalid address, a prefix that is not one to three digits, or more
    // bits than the address has, the entry is no range; the empty Range has network size 0.
    if (slash == std::string::npos)
        return {};
    const Address network = AddressOf(entry.substr(0, slash));
    const std::string bitsText = entry.substr(slash + 1);
    if (network.size == 0 || bitsText.empty() || bitsText.size() > 3 ||
        bitsText.find_first_not_of("0123456789") != std::string::npos)
        return {};
    // At most three digits, so stoi cannot overflow here.
    const int bits = std::stoi(bitsText);
    if (bits > network.size * 8)
        return {};
    return {network, bits};
}

// Whether host, an address, lies in range.
bool InRange(const Address& host, const Range& range) {
    const Address& network = range.network;
    const int bits = range.bits;
    // An IPv4 host never lies in an IPv6 range or the reverse, and a name (size 0) lies in none.
    if (network.size != host.size)
        return false;
    const int whole = bits / 8;
    if (std::memcmp(host.bytes, network.bytes, static_cast<std::size_t>(whole)) != 0)
        return false;
    const int rest = bits % 8;
    if (rest == 0)
        return true;
    const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (host.bytes[whole] & mask) == (network.bytes[whole] & mask);
}

// Whether host is one that no_proxy's list sends directly.
bool Bypassed(const std::string& noProxy, std::string host) {
    // The host is normalised like each entry below, so "[::1]" and "Example.COM." are compared as
    // "::1" and "example.com".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    host = AsciiLower(host);
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    std::string_view list = noProxy;
    while (!list.empty()) {
        // Commas, spaces and tabs all separate entries; runs of them give empty entries, which are
        // skipped.
        const std::size_t end = list.find_first_of(", \t");
        std::string entry = AsciiLower(list.substr(0, end));
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        if (entry.empty())
            continue;
        // Only "*" standing alone bypasses every host; inside a longer entry it is compared
        // literally.
        if (entry == "*")
            return true;
        if (entry.size() > 2 && entry.front() == '[' && entry.find(']') != std::string::npos)
            entry = entry.substr(1, entry.find(']') - 1);
        // Stripping leading dots makes ".example.com" act like "example.com", matching the domain
        // and its subdomains.
        while (!entry.empty() && entry.front() == '.')
            entry.erase(0, 1);
        while (!entry.empty() && entry.back() == '.')
            entry.pop_back();
        if (entry.empty())
            continue;
        if (host == entry)
            return true;
        // An address range holds addresses only: a name never lies in one.
        if (const Range range = RangeOf(entry); range.network.size != 0) {
            if (InRange(AddressOf(host), range))
                return true;
            continue;
        }
        if (host.size() > entry.size() &&
            host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
            host[host.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

} // namespace

// When both the http and the https value are empty, all_proxy is parsed for each, and any message
// then names all_proxy.
TProxyEnvironment::TProxyEnvironment(const std::string& httpProxy, const std::string& httpsProxy,
                                     const std::string& noProxy, const std::string& allProxy)
    : FHttp(httpProxy.empty() ? ParseProxy(allProxy, "all_proxy")
                              : ParseProxy(httpProxy, "http_proxy")),
      FHttps(httpsProxy.empty() ? ParseProxy(allProxy, "all_proxy")
                                : ParseProxy(httpsProxy, "https_proxy")),
      FNoProxy(noProxy) {}

TProxyEnvironment TProxyEnvironment::FromEnvironment() {
    // HTTP_PROXY is left alone, as curl leaves it (see the header).
    return TProxyEnvironment(Variable("http_proxy", nullptr),
                             Variable("https_proxy", "HTTPS_PROXY"),
                             Variable("no_proxy", "NO_PROXY"), Variable("all_proxy", "ALL_PROXY"));
}

TProxyServer TProxyEnvironment::For(bool secure, const std::string& host) const {
    // A server without a host, or a bypassed host, gives the empty TProxyServer, which means
    // connect directly.
    const TProxyServer& proxy = secure ? FHttps : FHttp;
    if (proxy.Host.empty() || Bypassed(FNoProxy, host))
        return {};
    return proxy;
}

} // namespace net
