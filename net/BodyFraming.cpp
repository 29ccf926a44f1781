/*
 * Decodes a reply body's framing with a byte-driven state machine. The constructor picks a
 * fixed-length, open or chunked start. Take then hands runs of body data to TakeData and every
 * other byte to TakeFramingByte, which routes it to the size-line, chunk-end or trailer handler.
 * EndLine resets the per-line counters and sets the next state. Done stops Take, so later bytes
 * are ignored. Damaged framing throws at once, and Finish checks at connection end that a chunked
 * body did not stop mid-chunk.
 */
#include "net/BodyFraming.h"

#include "net/ReplyHeader.h"
#include "platform/base/Exception.h"

#include <algorithm>

namespace net {
namespace {

// A chunk size of more hexadecimal digits than this would not fit 64 bits.
constexpr int kMaxSizeDigits = 15;

// Maps one hexadecimal digit of either case to 0..15 and any other character to -1, which
// TakeSizeLineByte reads as the end of the size digits.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Chunked wins over a length. A declared length of 0 without chunking starts in Done, so an empty
// body is complete before any byte arrives; no length gives Open, where nothing is counted.
BodyFraming::BodyFraming(std::optional<std::uint64_t> length, bool chunked)
    : FState(chunked  ? State::Size
             : length ? State::Length
                      : State::Open),
      FRemaining(chunked || !length ? 0 : *length) {
    if (FState == State::Length && FRemaining == 0)
        FState = State::Done;
}

void BodyFraming::Damaged(const std::string& what) {
    throw platform::Exception("the reply's chunked body is damaged (" + what + ")");
}

void BodyFraming::Finish() const {
    if (FState != State::Open && FState != State::Length && FState != State::Done)
        throw platform::Exception("the reply's chunked body ended before its last chunk");
}

// Alternates between runs of data, of which TakeData consumes as many bytes as its state allows,
// and framing bytes taken one at a time; stopping at Done leaves bytes after the body unexamined.
void BodyFraming::Take(const char* bytes, std::size_t size, const Sink& sink) {
    std::size_t i = 0;
    while (i < size && FState != State::Done) {
        if (FState == State::Open || FState == State::Length || FState == State::Data)
            i += TakeData(bytes + i, size - i, sink);
        else
            TakeFramingByte(bytes[i++]);
    }
}

// In Open every byte is body; otherwise at most FRemaining bytes go out. For example, 10 bytes
// with 4 remaining passes 4 and returns 4, leaving the rest to the framing. Reaching zero ends a
// Length body or moves a chunk to its line end.
std::size_t BodyFraming::TakeData(const char* bytes, std::size_t size, const Sink& sink) {
    const std::size_t count =
        FState == State::Open ? size
                              : static_cast<std::size_t>(std::min<std::uint64_t>(size, FRemaining));
    if (count > 0)
        sink(bytes, count);
    FBodyBytes += count;
    if (FState != State::Open) {
        FRemaining -= count;
        if (FRemaining == 0)
            FState = FState == State::Length ? State::Done : State::DataEnd;
    }
    return count;
}

// The framing around the chunks' data, a byte at a time:
//   size [; extension] CRLF data CRLF ... 0 [; extension] CRLF trailer-lines CRLF
// A bare LF ends a line as well, as it does in the header.
void BodyFraming::TakeFramingByte(char c) {
    // CR and LF are not counted, so the limit applies to the line's content only.
    if (c != '\n' && c != '\r' && ++FLineBytes > ReplyHeader::kMaxLineBytes)
        Damaged("a line longer than " + std::to_string(ReplyHeader::kMaxLineBytes / 1024) + " KiB");
    switch (FState) {
    case State::Size:
    case State::Extension:
        TakeSizeLineByte(c);
        return;
    case State::DataEnd:
        // The line end after a chunk's data, and nothing else.
        if (c == '\r' && !FAfterCr) {
            FAfterCr = true;
        } else if (c == '\n') {
            EndLine(State::Size);
        } else {
            Damaged("a chunk longer than its size");
        }
        return;
    case State::Trailer:
        TakeTrailerByte(c);
        return;
    case State::Open:
    case State::Length:
    case State::Data:
    case State::Done:
        return;
    }
}

void BodyFraming::TakeSizeLineByte(char c) {
    if (FState == State::Size) {
        // A digit after a CR is not part of the size. Each digit shifts the size by four bits:
        // "1A" gives 1*16+10 = 26.
        if (const int digit = HexValue(c); digit >= 0 && !FAfterCr) {
            if (++FSizeDigits > kMaxSizeDigits)
                Damaged("a chunk size of more than " + std::to_string(kMaxSizeDigits) + " digits");
            FRemaining = FRemaining * 16 + static_cast<std::uint64_t>(digit);
            return;
        }
        if (FSizeDigits == 0)
            Damaged("a chunk without its size");
        // Only a line end, the start of an extension or a blank may follow the digits.
        if (c != '\r' && c != '\n' && c != ';' && c != ' ' && c != '\t')
            Damaged("a chunk size that is no hexadecimal number");
        FState = State::Extension;
    }
    // An extension, after the size, is ignored.
    if (c == '\r') {
        FAfterCr = true;
    } else if (c == '\n') {
        FSizeDigits = 0;
        // A size of zero marks the last chunk, after which trailer lines follow; any other size
        // leads to that many data bytes.
        EndLine(FRemaining == 0 ? State::Trailer : State::Data);
    } else if (FAfterCr) {
        Damaged("a CR inside a chunk's size line");
    }
}

void BodyFraming::TakeTrailerByte(char c) {
    // Every trailer byte, line ends included, counts against the header's size limit.
    if (++FTrailerBytes > ReplyHeader::kMaxHeaderBytes)
        Damaged("a trailer larger than " + std::to_string(ReplyHeader::kMaxHeaderBytes / 1024) +
                " KiB");
    // TakeFramingByte has already counted this line's non-CR/LF bytes, so a line holding only CR
    // LF leaves FLineBytes at zero.
    if (c == '\r')
        FAfterCr = true;
    else if (c == '\n')
        // An empty line ends the trailer, and the body with it.
        EndLine(FLineBytes == 0 ? State::Done : State::Trailer);
}

// Clears the CR flag and the line count shared by all framing lines, so each line starts fresh.
void BodyFraming::EndLine(State next) {
    FAfterCr = false;
    FLineBytes = 0;
    FState = next;
}

} // namespace net
