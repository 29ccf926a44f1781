#pragma once
// The reply header of an HTTP server, read line by line as the lines arrive:
// the status code and the fields the client acts on, within the bounds that
// keep a hostile or broken server from filling memory (those of curl: a
// line of at most 100 KiB, a header of at most 300 KiB in all).
//
// Pure: it sees only the texts it is given, so every rule of the reading is
// testable (and fuzzable) without a socket.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net {

class ReplyHeader {
public:
    static constexpr std::size_t kMaxLineBytes = std::size_t{100} * 1024;
    static constexpr std::size_t kMaxHeaderBytes = std::size_t{300} * 1024;
    // Cookies keep the length the component has always given them.
    static constexpr std::size_t kMaxCookieLength = 256;

    // Starts a new reply.
    void Reset();

    // The status line as read, with its line end (empty: the server closed
    // without a byte). Code becomes its second blank-separated field, 0 when
    // that is no number.
    void TakeStatusLine(std::string_view line);
    // One header line as read, with its line end. False for the line that
    // ends the header: the blank line, or the empty text of a closed
    // connection. Raises platform::Exception when the header outgrows
    // kMaxHeaderBytes, or when a length or a transfer coding cannot be read.
    bool TakeLine(std::string_view line);

    // The message of a line that outgrew kMaxLineBytes before its end came.
    static std::string LineTooLong();

    // What the reply said. A field that came twice keeps its last value.
    int Code = 0;
    bool HasLocation = false;
    std::string Location;           // as sent, without the blanks around it
    std::string Cookie;             // at most kMaxCookieLength characters
    std::string ContentType;        // empty when none was named
    std::string ContentEncoding;    // empty when none was named
    std::int32_t ContentLength = 0; // the declared length, held at the largest 32-bit value
    // How the body ends: after BodyLength bytes, with the last chunk of a
    // chunked body, or with the connection.
    std::optional<std::uint64_t> BodyLength;
    bool Chunked = false;

private:
    void TakeField(std::string_view name, std::string_view value);
    void Count(std::size_t bytes);

    std::size_t FBytes = 0;
    bool FHasContentLength = false;
};

} // namespace net
