#pragma once
// The download of the catalogue file from the vendor's update server.

#include "platform/base/Exception.h"

#include <cstdint>
#include <optional>
#include <string>

namespace app {

// A reply whose status refuses the catalogue (403, 404, 407, 500, ...): the
// message is its status line.
class EReplyRefused : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// The path of the catalogue on the update server.
inline constexpr const char* kUpdatePath = "/.kalvomer/.kalvomer.3.4/mmw.csv";

// The update server, [scheme://]host[:port] (an IPv6 address in brackets):
// the environment variable MMW_UPDATE_HOST when it is set and not empty,
// else the host the program was built with.
std::string UpdateHost();

// "http://" + UpdateHost() + kUpdatePath; an UpdateHost that names its
// scheme ("https://host") keeps it.
std::string UpdateAddress();

// When a download gives up on the server.
struct DownloadLimits {
    int timeOutMs = 30000; // a wait this long without a byte
    // A transfer slower than minRate bytes per second on average over the
    // last rateWindowMs (a trickle that keeps the time-out from firing).
    int rateWindowMs = 60000;
    int minRate = 64;
    // A body larger than this, as it arrives or once decoded, is no
    // catalogue (a real one is a few MiB): the download stops there.
    std::uint64_t maxBytes = std::uint64_t{256} << 20;
};

// Fetches url into target whole or not at all. The reply body goes into a
// part file beside target, "." + target's name + ".part-" + six letters or
// digits, made with the mode of any file the program writes; part files of
// that form that killed downloads left, over an hour old, are removed
// first. The body is decoded from gzip or deflate as it arrives. Only a
// complete reply with the status 200 or 203 (and, where the server declared
// one, a body of the declared length) that reads as a catalogue
// (CatalogueCheck: not an HTML page, text within limits.maxBytes, every line
// that is not blank a complete catalogue line) is flushed to disk and
// renamed over target. Anything else deletes the part file, leaves target
// as it was and raises: the client's own exception (net::ESockError),
// EReplyRefused for an error status (its status line), ENotTheCatalogue for
// a reply that is something else, or platform::Exception naming what else
// was wrong with the reply. A silent or trickling server is given up on by
// limits. The proxies of the environment (http_proxy, https_proxy,
// no_proxy) are used; no message names a proxy's password.
void DownloadCatalogue(const std::string& url, const std::string& target,
                       const DownloadLimits& limits = {});

// What a download got to, for the record of the run: the address of the
// last request (after redirections), the status line of its reply, and
// the bytes of the catalogue written (once it is in place).
struct DownloadReport {
    std::string url;
    std::string statusLine;
    std::optional<std::uint64_t> bytes;
};

// The same, filling report as far as the download gets, also when it fails.
void DownloadCatalogue(const std::string& url, const std::string& target, DownloadReport& report,
                       const DownloadLimits& limits = {});

// What the update server says of the catalogue without sending it: the
// status line of its answer to HEAD (after redirections) and the length
// it declares, if any. Raises as DownloadCatalogue does when the server
// cannot be reached.
struct CatalogueProbe {
    std::string url;
    std::string statusLine;
    std::optional<std::uint64_t> length;
};
CatalogueProbe ProbeCatalogue(const std::string& url, const DownloadLimits& limits = {});

} // namespace app
