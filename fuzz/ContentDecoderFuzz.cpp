// TContentDecoder decodes a body the same way however it arrives: the body
// given in the blocks the input chooses yields the same bytes, and the same
// failure, as the body given in one block. Without a coding the bytes are
// the body itself. The only failure it may raise is platform::Exception.
//
// Input: one byte choosing the coding, then a BlockSplit.

#include "fuzz/BlockSplit.h"
#include "fuzz/Property.h"
#include "net/ContentDecoder.h"
#include "platform/base/Exception.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

using net::TContentDecoder;

namespace {

// The Content-Encoding values of the decoder's test table, and one it refuses.
const char* const kCodings[] = {"", "identity", "gzip", " X-Gzip ", "deflate", "gzip, br"};

struct Outcome {
    std::string bytes;
    bool failed = false;
    std::string failure;
};

Outcome Decode(const std::string& coding, const fuzz::BlockSplit& input, bool whole) {
    Outcome outcome;
    try {
        TContentDecoder decoder(coding, [&outcome](const char* bytes, std::size_t size) {
            outcome.bytes.append(bytes, size);
        });
        if (whole)
            decoder.Write(input.Body().data(), input.Body().size());
        else
            input.Feed(
                [&decoder](const char* bytes, std::size_t size) { decoder.Write(bytes, size); });
        decoder.Finish();
    } catch (const platform::Exception& e) {
        outcome.failed = true;
        outcome.failure = e.Message();
    }
    return outcome;
}

std::string Described(const Outcome& outcome) {
    return (outcome.failed ? "failure \"" + outcome.failure + "\"" : std::string("success")) +
           " after " + std::to_string(outcome.bytes.size()) + " bytes";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string coding = kCodings[data[0] % std::size(kCodings)];
    const fuzz::BlockSplit input(data + 1, size - 1);

    const Outcome whole = Decode(coding, input, true);
    const Outcome blocks = Decode(coding, input, false);
    fuzz::Require(whole.failed == blocks.failed && whole.failure == blocks.failure &&
                      whole.bytes == blocks.bytes,
                  "coding \"" + coding + "\": in one block " + Described(whole) + ", in blocks " +
                      Described(blocks));
    if (coding.empty() || coding == "identity")
        fuzz::Require(!whole.failed && whole.bytes == input.Body(),
                      "without a coding the decoded bytes are not the body");
    return 0;
}
