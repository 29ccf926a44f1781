#pragma once
// Where a reply body ends: after the length its header declared, with the
// last chunk of a chunked body (whose framing it takes off), or with the
// connection. The client reads until Complete, so a server that keeps the
// connection open after the body is not waited for, and a TLS server that
// closes without its close_notify after a whole body is not read into.
//
// Pure: raw bytes in, body bytes out, so that however the network splits
// the bytes the body is the same.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace net {

class BodyFraming {
public:
    using Sink = std::function<void(const char* bytes, std::size_t size)>;

    // length: the declared length, none when the body ends with the
    // connection; chunked: the body comes in chunks (the length is then
    // none).
    BodyFraming(std::optional<std::uint64_t> length, bool chunked);

    // The next raw bytes of the connection; the body's bytes among them go
    // to sink. Bytes after the end are ignored. A chunked body whose framing
    // is damaged raises platform::Exception.
    void Take(const char* bytes, std::size_t size, const Sink& sink);
    // Whether the end of the body has been read.
    bool Complete() const { return FState == State::Done; }
    // The connection has ended: raises platform::Exception when a chunked
    // body stops before its last chunk. A body shorter than its declared
    // length is the caller's to judge (BodyBytes against the length).
    void Finish() const;
    // The body's bytes so far (without the chunks' framing).
    std::uint64_t BodyBytes() const { return FBodyBytes; }

private:
    enum class State { Open, Length, Size, Extension, Data, DataEnd, Trailer, Done };

    std::size_t TakeData(const char* bytes, std::size_t size, const Sink& sink);
    void TakeFramingByte(char c);
    void TakeSizeLineByte(char c);
    void TakeTrailerByte(char c);
    // A framing line has ended: the state after it.
    void EndLine(State next);
    [[noreturn]] static void Damaged(const std::string& what);

    State FState;
    std::uint64_t FRemaining = 0; // of the declared length or of the current chunk
    std::uint64_t FBodyBytes = 0;
    int FSizeDigits = 0;
    std::size_t FLineBytes = 0;    // of the current size or trailer line
    std::size_t FTrailerBytes = 0; // of the trailer section
    bool FAfterCr = false;         // the last framing byte was a CR
};

} // namespace net
