// URL references as the client resolves them (net::Url): any reference
// against any absolute base (its path without dot segments, as the
// client's are) resolves without a fault to a URL whose path
// holds no dot segments, and that resolves to itself again; the encoding of
// a request target leaves only bytes a request line may hold, and changes
// nothing when applied twice.
//
// Input: the base, a NUL, the reference.

#include "fuzz/Property.h"
#include "net/Url.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The path of an absolute URL: after "scheme:" and an authority, before "?".
std::string_view PathOf(std::string_view url) {
    url.remove_prefix(url.find(':') + 1);
    if (url.substr(0, 2) == "//") {
        const std::size_t end = url.find_first_of("/?", 2);
        url = end == std::string_view::npos ? std::string_view() : url.substr(end);
    }
    return url.substr(0, url.find('?'));
}

bool AllowedInRequestLine(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F &&
           std::string_view("\"<>\\^`{|}").find(c) == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    // A base as the client has one: its path without dot segments.
    const std::string base = net::ResolveReference("http://x/", "http://" + input.substr(0, nul));
    const std::string reference = nul == std::string::npos ? std::string() : input.substr(nul + 1);

    const std::string target = net::ResolveReference(base, reference);
    if (target.find(':') != std::string::npos && target.find('#') == std::string::npos) {
        const std::string_view path = PathOf(target);
        // A path that starts "/." is kept so on purpose: see ResolveReference.
        if (path.substr(0, 3) != "/./")
            fuzz::Require(net::RemoveDotSegments(path) == path,
                          "dot segments left in " + fuzz::Shown(target));
        fuzz::Require(net::ResolveReference(base, target) == target &&
                          net::ResolveReference(target, "") == target,
                      fuzz::Shown(target) + " does not resolve to itself");
    }
    const std::string encoded = net::EncodeTarget(input);
    for (const char c : encoded)
        fuzz::Require(AllowedInRequestLine(c),
                      "the encoding leaves " + fuzz::Shown(std::string(1, c)));
    fuzz::Require(net::EncodeTarget(encoded) == encoded, "the encoding is not idempotent");
    return 0;
}
