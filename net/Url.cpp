/*
 * Splits the base and the reference into scheme, authority, path and query with Split.
 * ResolveReference then takes each part of the target from the reference or from the base, joins a
 * relative path to the base path with Merge, and takes out dot segments with RemoveDotSegments. At
 * the end it writes the parts back as one text. EncodeTarget stands apart and is applied to a
 * finished target. The views in Parts point into the caller's texts, so they are used only while
 * those texts live.
 */
#include "net/Url.h"

#include <optional>

namespace net {
namespace {

// The five parts of a reference (section 3), each absent or present (and
// then possibly empty). The fragment is not kept.
struct Parts {
    std::optional<std::string_view> scheme;
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> query;
};

bool IsSchemeCharacter(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

Parts Split(std::string_view text) {
    Parts parts;
    // The fragment goes first, so a ":" or "?" inside it can never be read as a scheme or a query.
    text = text.substr(0, text.find('#'));
    // Only the first colon can end a scheme. It must have text before it, and every byte before it
    // must be a scheme character: "mailto:x" has scheme "mailto", while "./a:b" and ":x" have none
    // and stay whole as a path.
    if (const std::size_t colon = text.find(':'); colon != std::string_view::npos && colon > 0) {
        bool scheme = true;
        for (std::size_t i = 0; i < colon && scheme; ++i)
            scheme = IsSchemeCharacter(text[i], i == 0);
        if (scheme) {
            parts.scheme = text.substr(0, colon);
            text.remove_prefix(colon + 1);
        }
    }
    // "//" at the start, or right after the scheme, opens an authority that runs to the next "/"
    // or "?": "//h/p?q" gives authority "h", path "/p" and query "q".
    if (text.substr(0, 2) == "//") {
        text.remove_prefix(2);
        const std::size_t end = text.find_first_of("/?");
        parts.authority = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    }
    // A "?" at the very end gives a query that is present but empty, and it is written back as
    // "?".
    const std::size_t question = text.find('?');
    parts.path = text.substr(0, question);
    if (question != std::string_view::npos)
        parts.query = text.substr(question + 1);
    return parts;
}

// Section 5.2.3: the reference's path after the base path's last "/".
// Appended piece by piece: g++ 12 misreads "/" + path as an overlapping
// copy at -O3.
std::string Merge(const Parts& base, std::string_view path) {
    std::string merged;
    if (base.authority && base.path.empty())
        merged += '/';
    else if (const std::size_t slash = base.path.rfind('/'); slash != std::string_view::npos)
        merged.append(base.path.data(), slash + 1);
    merged.append(path.data(), path.size());
    return merged;
}

// Drops the last segment of output and its "/" before it.
void DropLastSegment(std::string& output) {
    const std::size_t slash = output.rfind('/');
    // With no "/" the whole output goes: "a" becomes "".
    output.erase(slash == std::string::npos ? 0 : slash);
}

} // namespace

std::string RemoveDotSegments(std::string_view path) {
    std::string output;
    std::string_view input = path;
    // Each step either moves the leading segment of input to output or drops it. For example,
    // "/a/b/../c" moves "/a" and "/b", turns "/../c" into "/c" and drops "/b", then moves "/c",
    // which gives "/a/c".
    while (!input.empty()) {
        // Removing only two bytes of "/./" and three of "/../" leaves their "/" at the front of
        // input, where it starts the next segment.
        if (input.substr(0, 3) == "../") {
            input.remove_prefix(3);
        } else if (input.substr(0, 2) == "./" || input.substr(0, 3) == "/./") {
            input.remove_prefix(2);
        } else if (input == "/.") {
            output += '/';
            input = {};
        } else if (input.substr(0, 4) == "/../") {
            input.remove_prefix(3);
            DropLastSegment(output);
        } else if (input == "/..") {
            DropLastSegment(output);
            output += '/';
            input = {};
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The search starts at 1, so the segment's own leading "/" moves with it.
            const std::size_t end = input.find('/', 1);
            output += input.substr(0, end);
            input = end == std::string_view::npos ? std::string_view() : input.substr(end);
        }
    }
    return output;
}

std::string ResolveReference(std::string_view base, std::string_view reference) {
    const Parts b = Split(base);
    const Parts r = Split(reference);
    Parts t;
    std::string path;
    if (r.scheme) {
        t = r;
        path = RemoveDotSegments(r.path);
    } else {
        t.scheme = b.scheme;
        if (r.authority) {
            t.authority = r.authority;
            path = RemoveDotSegments(r.path);
            t.query = r.query;
        } else {
            t.authority = b.authority;
            if (r.path.empty()) {
                path = b.path;
                t.query = r.query ? r.query : b.query;
            } else {
                path = RemoveDotSegments(r.path.front() == '/' ? std::string(r.path)
                                                               : Merge(b, r.path));
                t.query = r.query;
            }
        }
    }
    // A path that begins with "//" would read as an authority once written
    // after the scheme alone: "/." keeps it a path, and means the same.
    if (!t.authority && path.compare(0, 2, "//") == 0)
        path.insert(0, "/.");
    // Each part is written only when it is present, so an empty authority still gives "//" and an
    // empty query still gives "?".
    std::string target;
    if (t.scheme) {
        target += *t.scheme;
        target += ':';
    }
    if (t.authority) {
        target += "//";
        target += *t.authority;
    }
    target += path;
    if (t.query) {
        target += '?';
        target += *t.query;
    }
    return target;
}

std::string EncodeTarget(std::string_view target) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(target.size());
    for (const char c : target) {
        // The byte is read as unsigned so that values above 0x7F compare as such and index the
        // digit table.
        const auto byte = static_cast<unsigned char>(c);
        const bool unsafe = byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>' ||
                            c == '\\' || c == '^' || c == '`' || c == '{' || c == '|' || c == '}';
        if (!unsafe) {
            encoded += c;
            continue;
        }
        // A blank, 0x20, becomes "%20", and byte 0xC3 becomes "%C3".
        encoded += '%';
        encoded += kHex[byte >> 4];
        encoded += kHex[byte & 0x0F];
    }
    return encoded;
}

} // namespace net
