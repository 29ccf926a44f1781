#pragma once
// URL references as a web client must take them (RFC 3986): a Location is
// resolved against the URL it came from, dot segments are removed, and what
// may not stand in a request line is percent-encoded. Pure text functions;
// texts are bytes as they came.

#include <string>
#include <string_view>

namespace net {

// The target URL of reference (absolute, scheme-relative "//host/...",
// absolute path, relative path, query only or empty) against base, an
// absolute URL: section 5.2.2, with the fragment left out, as it is never
// sent. The result's path has no dot segments.
std::string ResolveReference(std::string_view base, std::string_view reference);

// path with its "." and ".." segments taken out (section 5.2.4): "/a/b/../c"
// is "/a/c"; ".." above the root stays at the root.
std::string RemoveDotSegments(std::string_view path);

// target with every byte that may not stand in a request line
// percent-encoded: control characters, the blank, bytes beyond ASCII and
// " < > \ ^ ` { | }. A "%" stays as it is, so an encoded target is not
// encoded twice.
std::string EncodeTarget(std::string_view target);

} // namespace net
