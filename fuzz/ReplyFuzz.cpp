// A server's reply as the client reads it: the header line by line
// (net::ReplyHeader, within its bounds), then the body framed as the header
// says (net::BodyFraming). The body given in the blocks the input chooses
// yields the same bytes, the same end and the same failure as the body
// given in one block; no more than a declared length is taken; the only
// failure raised is platform::Exception.
//
// Input: a BlockSplit whose body is the reply: header lines up to the first
// empty line, then the raw body.

#include "fuzz/BlockSplit.h"
#include "fuzz/Property.h"
#include "net/BodyFraming.h"
#include "net/ReplyHeader.h"
#include "platform/base/Exception.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

struct Outcome {
    std::string bytes;
    bool complete = false;
    std::string failure; // empty when none
};

std::string Described(const Outcome& outcome) {
    return std::to_string(outcome.bytes.size()) + " bytes" +
           (outcome.complete ? ", complete" : "") +
           (outcome.failure.empty() ? "" : ", failure \"" + outcome.failure + "\"");
}

// The header as ReadLn hands it over: lines up to and with their LF, none
// longer than the bound. Returns where the body starts, or npos when the
// header fails or never ends.
std::size_t ReadHeader(std::string_view reply, net::ReplyHeader& header) {
    std::size_t at = 0;
    bool first = true;
    for (;;) {
        const std::size_t lf = reply.find('\n', at);
        const std::size_t end = lf == std::string_view::npos ? reply.size() : lf + 1;
        if (end - at > net::ReplyHeader::kMaxLineBytes)
            return std::string_view::npos; // the line's bound
        const std::string_view line =
            lf == std::string_view::npos ? std::string_view() : reply.substr(at, end - at);
        try {
            if (first)
                header.TakeStatusLine(line);
            else if (!header.TakeLine(line))
                return lf == std::string_view::npos ? std::string_view::npos : end;
        } catch (const platform::Exception&) {
            return std::string_view::npos;
        }
        if (lf == std::string_view::npos)
            return std::string_view::npos;
        first = false;
        at = end;
    }
}

Outcome FrameWhole(const net::ReplyHeader& header, const std::string& body) {
    Outcome outcome;
    net::BodyFraming framing(header.BodyLength, header.Chunked);
    try {
        framing.Take(body.data(), body.size(), [&outcome](const char* bytes, std::size_t size) {
            outcome.bytes.append(bytes, size);
        });
        outcome.complete = framing.Complete();
        framing.Finish();
    } catch (const platform::Exception& e) {
        outcome.failure = e.Message();
    }
    fuzz::Require(framing.BodyBytes() == outcome.bytes.size(),
                  "the framing counts other bytes than it gave");
    return outcome;
}

// The same body as it comes in the input's blocks (cut from the whole
// reply, so that the cuts fall anywhere): the bytes before start skipped,
// and none taken once the body is complete, as the client reads no more.
Outcome FrameInBlocks(const net::ReplyHeader& header, const fuzz::BlockSplit& input,
                      std::size_t start) {
    Outcome outcome;
    net::BodyFraming framing(header.BodyLength, header.Chunked);
    std::size_t seen = 0;
    try {
        input.Feed([&](const char* bytes, std::size_t n) {
            const std::size_t from = seen < start ? std::min(n, start - seen) : 0;
            seen += n;
            if (from < n && !framing.Complete())
                framing.Take(bytes + from, n - from, [&outcome](const char* b, std::size_t k) {
                    outcome.bytes.append(b, k);
                });
        });
        outcome.complete = framing.Complete();
        framing.Finish();
    } catch (const platform::Exception& e) {
        outcome.failure = e.Message();
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::BlockSplit input(data, size);
    const std::string& reply = input.Body();
    net::ReplyHeader header;
    const std::size_t start = ReadHeader(reply, header);
    if (start == std::string_view::npos)
        return 0;
    fuzz::Require(!(header.Chunked && header.BodyLength), "a chunked body with a length as well");
    const std::string body = reply.substr(start);
    const Outcome whole = FrameWhole(header, body);
    const Outcome blocks = FrameInBlocks(header, input, start);
    fuzz::Require(whole.bytes == blocks.bytes && whole.complete == blocks.complete &&
                      whole.failure == blocks.failure,
                  "in one block " + Described(whole) + ", in blocks " + Described(blocks));
    if (header.BodyLength)
        fuzz::Require(whole.bytes.size() <= *header.BodyLength, "more than the declared length");
    if (!header.Chunked && !header.BodyLength)
        fuzz::Require(whole.bytes == body && whole.failure.empty(),
                      "a body to the connection's end is not the bytes as they came");
    return 0;
}
