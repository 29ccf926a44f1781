#include "net/ReplyHeader.h"

#include "platform/base/Exception.h"
#include "platform/base/Win1250.h"

#include <algorithm>
#include <climits>

namespace net {
namespace {

std::string_view WithoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// How much of a value a message shows.
std::string Shown(std::string_view value) {
    constexpr std::size_t kShown = 60;
    return value.size() <= kShown ? std::string(value)
                                  : std::string(value.substr(0, kShown)) + "...";
}

// A decimal length of at most 18 digits (a body of an exabyte is no reply);
// nothing else, no sign, no blanks inside.
std::optional<std::uint64_t> Length(std::string_view text) {
    constexpr std::size_t kMaxDigits = 18;
    if (text.empty() || text.size() > kMaxDigits)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// The status code: the second blank-separated field, when it is a number
// that fits the component's 16-bit code.
int StatusCode(std::string_view line) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos)
        return 0;
    std::string_view field = line.substr(blank + 1);
    field = field.substr(0, field.find(' '));
    std::size_t i = !field.empty() && (field[0] == '+' || field[0] == '-') ? 1 : 0;
    if (i == field.size())
        return 0;
    long long value = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9')
            return 0;
        value = std::min<long long>(value * 10 + (field[i] - '0'), INT_MAX);
    }
    if (field[0] == '-')
        value = -value;
    if (value > SHRT_MAX || value < SHRT_MIN)
        throw platform::ERangeError();
    return static_cast<int>(value);
}

} // namespace

void ReplyHeader::Reset() {
    *this = ReplyHeader();
}

std::string ReplyHeader::LineTooLong() {
    return "the reply's header has a line longer than " + std::to_string(kMaxLineBytes / 1024) +
           " KiB: it is no reply of a web server";
}

void ReplyHeader::Count(std::size_t bytes) {
    FBytes += bytes;
    if (FBytes > kMaxHeaderBytes)
        throw platform::Exception("the reply's header is larger than " +
                                  std::to_string(kMaxHeaderBytes / 1024) +
                                  " KiB: it is no reply of a web server");
}

void ReplyHeader::TakeStatusLine(std::string_view line) {
    Reset();
    Count(line.size());
    Code = StatusCode(WithoutLineEnd(line));
}

bool ReplyHeader::TakeLine(std::string_view line) {
    Count(line.size());
    const std::string_view text = WithoutLineEnd(line);
    if (text.empty())
        return false;
    // A name is the text before the colon, with no blank in it; a line
    // without one (a folded continuation, garbage) names nothing.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return true;
    const std::string_view name = text.substr(0, colon);
    if (name.find_first_of(" \t") != std::string_view::npos)
        return true;
    TakeField(name, Trimmed(text.substr(colon + 1)));
    return true;
}

void ReplyHeader::TakeField(std::string_view name, std::string_view value) {
    constexpr std::size_t kMaxTypeLength = 256;
    if (platform::AnsiSameText(name, "Location")) {
        Location = value;
        HasLocation = true;
    } else if (platform::AnsiSameText(name, "Set-Cookie")) {
        Cookie = value.substr(0, kMaxCookieLength);
    } else if (platform::AnsiSameText(name, "Content-Type")) {
        ContentType = value.substr(0, kMaxTypeLength);
    } else if (platform::AnsiSameText(name, "Content-Encoding")) {
        ContentEncoding = value.substr(0, kMaxTypeLength);
    } else if (platform::AnsiSameText(name, "Content-Length")) {
        const std::optional<std::uint64_t> length = Length(value);
        // Two different lengths leave the body's end in doubt: a reply
        // that is smuggled, or broken.
        if (!length || (FHasContentLength && length != BodyLength))
            throw platform::Exception("the reply's Content-Length '" + Shown(value) +
                                      "' is not the length of one body");
        FHasContentLength = true;
        ContentLength = static_cast<std::int32_t>(std::min<std::uint64_t>(*length, INT32_MAX));
        if (!Chunked)
            BodyLength = length;
    } else if (platform::AnsiSameText(name, "Transfer-Encoding")) {
        // Only chunked (and identity, which is none) can be undone; with
        // chunked the length does not count.
        if (platform::AnsiSameText(value, "chunked")) {
            Chunked = true;
            BodyLength.reset();
        } else if (!platform::AnsiSameText(value, "identity")) {
            throw platform::Exception("the reply is sent in the transfer coding '" + Shown(value) +
                                      "', which the program cannot decode");
        }
    }
}

} // namespace net
